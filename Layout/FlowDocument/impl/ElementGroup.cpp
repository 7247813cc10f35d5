#include "Layout/FlowDocument/impl/ElementGroup.h"

#include <algorithm>
#include <utility>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/NullElement.h"

namespace kyv {
namespace Layout {

namespace {

constexpr char kPotentialBreak[] = "{{PotentialParaBreak}}";

Int32 Clamp32(Int64 v) {
  return v < -0x7FFFFFFFLL ? -0x7FFFFFFF : v > 0x7FFFFFFFLL ? 0x7FFFFFFF : static_cast<Int32>(v);
}

bool TooDeep(const PaginationCtx& ctx) {
  return ctx.m_depth > kMaxPlacementDepth || ctx.CheckState(Direction(eRightDir), PaginationCtx::eStopPlacement);
}

}  // namespace

Int32 PlacedHeight(const ResultBox& box) {
  if (!box.m_content.IsValid()) return 0;
  const ContentBlock& b = box.Block();
  return Clamp32(static_cast<Int64>(b.m_extent.up) + b.m_extent.down + b.m_extent_offset.up + b.m_extent_offset.down);
}

Int32 PlacedWidth(const ResultBox& box) {
  if (!box.m_content.IsValid()) return 0;
  const ContentBlock& b = box.Block();
  return Clamp32(static_cast<Int64>(b.m_extent.left) + b.m_extent.right);
}

void CommitChild(ResultBox& child, Int32 x, Int32 y) {
  if (!child.m_content.IsValid()) return;
  if (iDrawableBox* drawable = std::exchange(child.m_drawable, nullptr)) {
    ContentBlock& block = child.Block();
    NestableContentBufferSink* header = nullptr;
    if (!block.m_pre_buffer_collection.empty() && block.m_state == ContentBlock::eWaitingOnPreMove)
      header = child.m_stream->GetBuffer(block.m_pre_buffer_collection.Front());
    const PaddingX4 extent = block.m_extent;
    if (header != nullptr) {
      drawable->Draw(extent, block, *header);
    } else {
      drawable->Draw(extent, block, block);
    }
  }
  child.SetPreMove(x, y);
  ContentBlock& block = child.Block();
  block.m_post_move.m_value[0] = Clamp32(-static_cast<Int64>(x));
  block.m_post_move.m_value[1] = Clamp32(-static_cast<Int64>(y));
  block.FinalizeContent();
  child.ReleaseContentBlock();
}

GroupColumns ComputeGroupColumns(Int32 count, Int32 extent, Int32 spacing) {
  GroupColumns c;
  const Int64 n = std::max<Int32>(1, count);
  const Int64 f = extent;
  const Int64 gap = std::min<Int64>(spacing, (f - 2 * n) / n);
  const Int64 gaps = (n - 1) * gap;
  const Int64 width = ((2 * n + f - gaps - 1) / (2 * n)) * 2;
  c.gap = Clamp32(gap);
  c.width = Clamp32(width);
  c.remainder = Clamp32(f - width * n - gaps);
  return c;
}

// ---- Groups ----------------------------------------------------------------

MutableElementGroup::MutableElementGroup(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                         const iConstElement* model, iConstElement* first_child, UInt8 horizontal,
                                         UInt8 vertical)
    : iMutableElement(pool, ctx, prev, model), m_model(model), m_first(first_child) {
  m_align[0] = horizontal;
  m_align[1] = vertical;
}

MutableElementGroup::MutableElementGroup(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                         const MutableElementGroup& other)
    : iMutableElement(pool, ctx, prev, other.m_model),
      m_model(other.m_model),
      m_column_count(other.m_column_count),
      m_column_spacing(other.m_column_spacing),
      m_column_index(other.m_column_index),
      m_break_search(other.m_break_search) {
  m_align[0] = other.m_align[0];
  m_align[1] = other.m_align[1];
  m_first = CloneList(other.m_first, ctx);
  m_overstack = other.m_overstack == other.m_first ? m_first : CloneList(other.m_overstack, ctx);
}

iMutableElement* MutableElementGroup::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<MutableElementGroup>(ctx, prev, *this);
}

void MutableElementGroup::KeepChildrenAlive() {
  KeepListAlive(m_first);
  KeepListAlive(m_overstack);
}

void MutableElementGroup::FlushPage() {
  if (m_overstack == nullptr) return;
  if (iMutableElement* head = m_overstack->TryMutable()) {
    // A section never continues inside a group.
    KYV_LAYOUT_ASSERT(head->ElementType() != kMutableSectionKind);
  }
  m_first = std::exchange(m_overstack, nullptr);
}

Int32 MutableElementGroup::PlaceColumn(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 width) {
  PaginationContextCore& core = ctx.Core();
  const Direction down(eDownDir);
  const Int32 height = ctx.Height();
  const bool emit_breaks = ((ctx.m_state[0] | ctx.m_state[1]) & kEmitPotentialBreaks) != 0;
  bool force_first = ctx.CheckState(down, PaginationCtx::eForceFirst);
  Int32 used = 0;
  iConstElement* source = m_first;
  iMutableElement* current = nullptr;
  while (source != nullptr && !core.Stopped()) {
    PaginationCtx child_ctx = ctx.Deeper();
    child_ctx.SetArea(ctx.m_ref[0] + x, ctx.m_ref[1] + used, width, std::max(0, height - used));
    child_ctx.ClearState(down, PaginationCtx::eForceFirst);
    if (force_first) child_ctx.SetState(down, PaginationCtx::eForceFirst);

    iMutableElement* element = source->TryMutable();
    if (element == nullptr) {
      element = source->AsMutable(current, child_ctx);
      KYV_LAYOUT_ASSERT(element != nullptr);
    }
    if (current == nullptr) m_first = element;

    ResultBox child(*box.m_stream, box);
    element->PlaceOrSkip(child_ctx, child);
    if (child.m_flags & PaginationError) {
      child.DiscardContentBlock();
      box.m_flags = PaginationError;
      return used;
    }
    if (child.m_flags & CouldNotPlace) {
      // The child and everything after it go on in the next column or page.
      child.DiscardContentBlock();
      DetachFromPrev(element);
      m_overstack = element;
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      return used;
    }
    const Int32 h = PlacedHeight(child);
    const UInt32 flags = child.m_flags;
    iConstElement* next = child.m_next;
    iConstElement* continuation = (flags & OverStack) ? child.m_overstack_next : nullptr;
    CommitChild(child, x, used);
    used = Clamp32(static_cast<Int64>(used) + h);
    if (emit_breaks) {
      ContentBlock& block = box.Block();
      block.MoveBy(x, used);
      block.OnSignal(StringRef(kPotentialBreak));
      block.MoveBy(-x, -used);
    }
    box.m_flags |= flags & (HasTrailingPageBreak | PlacedLine | HasWrappedText);
    if (!(flags & ZeroSizeContent)) force_first = false;
    current = element;
    if (continuation != nullptr) {
      DetachFromPrev(continuation);
      m_overstack = continuation;
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      return used;
    }
    if ((flags & HasTrailingPageBreak) && next != nullptr) {
      DetachFromPrev(next);
      m_overstack = next;
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      return used;
    }
    source = next;
  }
  return used;
}

ResultBox& MutableElementGroup::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  if (TooDeep(ctx)) {
    box.m_flags = PaginationError;
    return box;
  }
  const Int32 count = static_cast<Int32>(std::min<UInt32>(std::max<UInt32>(m_column_count, 1), 1000));
  const Int32 width = ctx.Width();
  Int32 used = 0;
  if (count == 1) {
    FlushPage();
    used = PlaceColumn(ctx, box, 0, width);
  } else {
    const GroupColumns columns = ComputeGroupColumns(count, width, m_column_spacing);
    for (Int32 k = std::clamp(m_column_index, 0, count - 1); k < count; ++k) {
      FlushPage();
      box.m_flags &= ~static_cast<UInt32>(OverStack);
      box.m_overstack_next = nullptr;
      PaginationCtx column_ctx = ctx;
      if (k + 1 < count) column_ctx.ClearStateBoth(PaginationCtx::eNoContinuation);
      const Int32 w = k + 1 == count ? columns.width + columns.remainder : columns.width;
      used = std::max(used, PlaceColumn(column_ctx, box, columns.Offset(k), std::max(0, w)));
      if (box.m_flags & PaginationError) return box;
      if (!(box.m_flags & OverStack)) break;
    }
    m_column_index = 0;
  }
  if (box.m_flags & PaginationError) return box;
  box.Block().m_extent = PaddingX4(0, 0, width, used);
  if (used == 0 && !(box.m_flags & OverStack)) box.m_flags |= ZeroSizeContent;
  return box;
}

// ---- Boxes -----------------------------------------------------------------

MutableBox::MutableBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleBox* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

MutableBox::MutableBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableBox& other)
    : iMutableElement(pool, ctx, prev, other.m_model), m_model(other.m_model), m_content_made(other.m_content_made) {
  if (other.m_content != nullptr)
    m_content = static_cast<MutableElementGroup*>(other.m_content->CloneMutablePart(ctx));
}

iConstElement* MutableBox::ConstFirstChild() const { return m_content; }

iMutableElement* MutableBox::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<MutableBox>(ctx, prev, *this);
}

void MutableBox::KeepChildrenAlive() {
  if (m_content != nullptr) KeepSingleAlive(m_content);
}

ResultBox& MutableBox::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  if (TooDeep(ctx)) {
    box.m_flags = PaginationError;
    return box;
  }
  static const Fwips kNoPadding[4] = {0, 0, 0, 0};
  const Fwips* pad = m_model != nullptr ? m_model->padding : kNoPadding;
  const Fwips fixed_w = m_model != nullptr ? std::max<Fwips>(0, m_model->fixed_width) : 0;
  const Fwips fixed_h = m_model != nullptr ? std::max<Fwips>(0, m_model->fixed_height) : 0;
  const bool keep_together = m_model != nullptr && m_model->keep_together;
  const Direction right(eRightDir), down(eDownDir);
  const UInt32 force_bits = PaginationCtx::eForcePlacement | PaginationCtx::eForceFirst;
  const bool forced_down = ctx.CheckState(down, force_bits);
  const Int32 width = fixed_w > 0 ? fixed_w : ctx.Width();

  // The size check: an overflow below 1% passes, as does any forced one.
  const Int64 over_x = static_cast<Int64>(width) - ctx.Width();
  const Int64 over_y = static_cast<Int64>(fixed_h) - ctx.Height();
  const bool x_fails = fixed_w > 0 && over_x >= 1 && !ctx.CheckState(right, force_bits) && over_x * 100 >= width;
  const bool y_fails = fixed_h > 0 && over_y >= 1 && !forced_down && over_y * 100 >= fixed_h;
  if (x_fails || y_fails) {
    box.SetCannotPlace(x_fails ? Clamp32(over_x) : 0, y_fails ? Clamp32(over_y) : 0);
    box.m_element = this;
    box.m_next = this;
    return box;
  }
  if ((fixed_w > 0 && over_x >= 1) || (fixed_h > 0 && over_y >= 1)) box.m_flags |= PlacedOversize;

  if (!m_content_made) {
    m_content_made = true;
    if (m_model != nullptr && m_model->FirstChild() != nullptr)
      m_content = NewPooledElement<MutableElementGroup>(ctx, nullptr, nullptr, m_model->FirstChild());
  }
  Int32 content_h = 0;
  if (m_content != nullptr) {
    const Int32 outer_h = fixed_h > 0 ? fixed_h : ctx.Height();
    PaginationCtx content_ctx = ctx.Deeper();
    content_ctx.SetArea(ctx.m_ref[0] + pad[0], ctx.m_ref[1] + pad[1], std::max(0, width - pad[0] - pad[2]),
                        std::max(0, outer_h - pad[1] - pad[3]));
    // Content of a fixed box stays in it: what does not fit is cut.
    if (fixed_h > 0) content_ctx.SetStateBoth(PaginationCtx::eNoContinuation | PaginationCtx::eForceFirst);
    // A box kept whole may have to go to the next page untouched.
    iMutableElement* saved = keep_together && !forced_down ? m_content->CloneMutablePart(ctx) : nullptr;
    ResultBox child(*box.m_stream, box);
    m_content->PlaceContent(content_ctx, child);
    if (child.m_flags & PaginationError) {
      child.DiscardContentBlock();
      box.m_flags = PaginationError;
      return box;
    }
    const bool split = (child.m_flags & OverStack) != 0 && fixed_h == 0;
    if ((child.m_flags & CouldNotPlace) || (split && keep_together && !forced_down)) {
      const Int32 short_y = std::max<Int32>(1, child.m_shortfall[1]);
      child.DiscardContentBlock();
      if (saved != nullptr) m_content = static_cast<MutableElementGroup*>(saved);
      box.SetCannotPlace(0, short_y);
      box.m_element = this;
      box.m_next = this;
      return box;
    }
    if (split) {
      // The rest of the content goes on in this box on the next page.
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
    }
    content_h = PlacedHeight(child);
    box.m_flags |= child.m_flags & (PlacedLine | HasTrailingPageBreak | HasWrappedText);
    CommitChild(child, pad[0], pad[1]);
  }
  const Int32 height = fixed_h > 0 ? fixed_h : Clamp32(static_cast<Int64>(content_h) + pad[1] + pad[3]);
  box.Block().m_extent = PaddingX4(0, 0, width, height);
  box.m_drawable = this;
  return box;
}

void MutableBox::Draw(const PaddingX4& e, iContentHandler&, iContentHandler& out) const {
  if (m_model == nullptr || m_model->background_argb == 0) return;
  const Int32 w = Clamp32(static_cast<Int64>(e.left) + e.right);
  const Int32 h = Clamp32(static_cast<Int64>(e.up) + e.down);
  out.SetFillColor(m_model->background_argb);
  out.LineBy(w, 0);
  out.LineBy(0, h);
  out.LineBy(-w, 0);
  out.LineBy(0, -h);
  out.ClosePath();
}

// ---- The model's groups and boxes become layout-time elements ----------------

iMutableElement* SimpleGroup::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  if (IsHidden()) return NullElement::Create(ctx, prev, GetNextSibling());
  MutableElementGroup* g = NewPooledElement<MutableElementGroup>(ctx, prev, this, FirstChild());
  g->SetSibling(GetNextSibling());
  return g;
}

iMutableElement* SimpleBox::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  if (IsHidden()) return NullElement::Create(ctx, prev, GetNextSibling());
  MutableBox* b = NewPooledElement<MutableBox>(ctx, prev, this);
  b->SetSibling(GetNextSibling());
  return b;
}

}  // namespace Layout
}  // namespace kyv
