/*
 * Lets markers, meta nodes and callback elements act at the moment placement passes them. The
 * AsMutable methods turn model markers into pooled elements; PlaceContent then changes state on
 * the shared pagination core, sends a signal to the box's block or calls the callback, and names
 * the element to go on with. Comment markers and meta nodes do nothing but pass in a measuring
 * pass, while condition markers switch the core's m_hiding there too. Because they act on shared
 * state, the order in which elements are placed matters.
 */
#include "Layout/FlowDocument/impl/MutableMarkers.h"

#include <string>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/impl/MeasureClone.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

namespace {

// The common ending of the markers here: the box names the element and what follows it. With
// `zero_size` the flags are assigned, not added, so earlier flags in the box are lost; without it
// they stay as they were.
ResultBox& Pass(iMutableElement* self, ResultBox& box, bool zero_size) {
  box.m_element = self;
  box.m_next = self->ConstNext();
  if (zero_size) box.m_flags = ZeroSizeContent;
  return box;
}

}  // namespace

// ---- Comment markers ----------------------------------------------------------

MutableCommentMarker::MutableCommentMarker(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                           Int32 comment_id, bool is_end, UInt8 second_flag)
    : iMutableElement(pool, ctx, prev, nullptr), m_comment_id(comment_id), m_is_end(is_end), m_second_flag(second_flag) {}

iMutableElement* MutableCommentMarker::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableCommentMarker* copy = NewPooledElement<MutableCommentMarker>(ctx, prev, m_comment_id, m_is_end, UInt8{0});
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableCommentMarker::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  // A measuring pass may be repeated or thrown away, so it must neither touch the open comments
  // nor send signals.
  if (!ctx.HasFlag(kMeasuringPass)) {
    PaginationContextCore& core = ctx.Core();
    // Normally a start marker opens the comment; with m_comment_inversion set, the end marker does
    // instead. This runs before the loop, which looks the comment up by its id.
    if (!m_is_end != core.m_comment_inversion) core.SetCommentOpen(m_comment_id, true);
    for (PaginationContextCore::OpenComment& c : core.m_open_comments) {
      // The first entry with this id is updated; if there is none, nothing changes.
      if (c.id != m_comment_id) continue;
      c.is_end = m_is_end ? 1 : 0;
      c.second = m_second_flag;
      break;
    }
    const std::string signal =
        std::string(m_is_end ? "{{CommentMarkerEnd}}" : "{{CommentMarkerStart}}") + std::to_string(m_comment_id);
    // The table above is updated even when the box has no content to take the signal. The end of
    // comment 7 is sent as "{{CommentMarkerEnd}}7".
    if (box.m_content.IsValid()) box.Block().OnSignal(StringRef(signal));
  }
  return Pass(this, box, false);
}

// ---- Condition markers ----------------------------------------------------------

MutableConditionMarker::MutableConditionMarker(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                               const SimpleConditionMarker* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

iMutableElement* MutableConditionMarker::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableConditionMarker* copy = NewPooledElement<MutableConditionMarker>(ctx, prev, m_model);
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableConditionMarker::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  PaginationContextCore& core = ctx.Core();
  // With a condition that fails, type 0 sets m_hiding, type 1 clears it and type 2 leaves it
  // clear; with one that holds, the content shows up to type 1 and is hidden from there to type 2.
  // A missing model gives -1 and changes nothing.
  switch (m_model != nullptr ? m_model->GetMarkerType() : -1) {
    case 1: core.m_hiding = !core.m_hiding; break;  // the other branch
    case 2: core.m_hiding = false; break;            // the end
    case 0:
      // A condition met while hiding is not asked.
      if (!core.m_hiding && m_model->GetCondition() != nullptr && !m_model->EvaluateOnPage(PageForConditions(core)))
        core.m_hiding = true;
      break;
    default: break;
  }
  return Pass(this, box, true);
}

void MutableConditionMarker::DumpProperties(KeyValueSerializerBase& out) const {
  out.Put(StringRef("Type"), StringRef("MutableConditionMarker"));
}

iMutableElement* SimpleConditionMarker::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  MutableConditionMarker* m = NewPooledElement<MutableConditionMarker>(ctx, prev, this);
  m->SetSibling(GetNextSibling());
  return m;
}

// The model's m_extra becomes the second flag here; later clones drop it.
iMutableElement* SimpleCommentMarker::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  MutableCommentMarker* m = NewPooledElement<MutableCommentMarker>(ctx, prev, m_comment_id, m_is_end, m_extra);
  m->SetSibling(GetNextSibling());
  return m;
}

iMutableElement* SimpleCommentNode::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  MutableMetaNode* m = NewPooledElement<MutableMetaNode>(ctx, prev, GetText());
  m->SetSibling(GetNextSibling());
  return m;
}

// ---- Meta nodes ------------------------------------------------------------------

MutableMetaNode::MutableMetaNode(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, StringRef text)
    : iMutableElement(pool, ctx, prev, nullptr), m_text(text) {}

iMutableElement* MutableMetaNode::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableMetaNode* copy = NewPooledElement<MutableMetaNode>(ctx, prev, m_text);
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableMetaNode::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  // The text goes out as it stands, with nothing added.
  if (!ctx.HasFlag(kMeasuringPass) && box.m_content.IsValid()) box.Block().OnSignal(m_text);
  return Pass(this, box, true);
}

// ---- Callback elements -------------------------------------------------------------

MutableCallbackElement::MutableCallbackElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                               std::shared_ptr<iContentPlacementCallback> callback)
    : iMutableElement(pool, ctx, prev, nullptr), m_callback(std::move(callback)) {}

iMutableElement* MutableCallbackElement::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  // The copy shares the callback object, so state kept in the callback is common to all copies.
  MutableCallbackElement* copy = NewPooledElement<MutableCallbackElement>(ctx, prev, m_callback);
  copy->SetSibling(ConstNext());
  return copy;
}

ResultBox& MutableCallbackElement::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  // Without a callback the box is returned as it came, with no element or next set.
  if (!m_callback) return box;
  box.m_element = this;
  box.m_next = ConstNext();
  // The element and its next are set before the call, so the callback can replace them.
  return m_callback->Place(ctx, ConstNext(), box);
}

}  // namespace Layout
}  // namespace kyv
