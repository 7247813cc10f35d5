#include "Layout/FlowDocument/impl/ElementGroup.h"

#include "Layout/FlowDocument/impl/BoxInsets.h"

#include <algorithm>
#include <utility>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/CustomBorderPainterBox.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/BoxInsets.h"
#include "Layout/FlowDocument/impl/BreakPointSearch.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"

namespace kyv {
namespace Layout {

namespace {

constexpr char kPotentialBreak[] = "{{PotentialParaBreak}}";

constexpr auto Clamp32 = Common::ClampToInt32Symmetric;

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
  FinishChild(child, x, y);
  child.ReleaseContentBlock();
}

void FinishChild(ResultBox& child, Int32 x, Int32 y) {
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
}

void ReplayPlacedContent(const ResultBox& box, iContentHandler& target) {
  if (!box.m_content.IsValid()) return;
  const ContentBlock& block = box.Block();
  // Copies: the lists are small, and replaying must not see them change.
  const FlexVector<ContentHandle> pre = block.m_pre_buffer_collection;
  const FlexVector<ContentHandle> post = block.m_post_buffer_collection;
  box.m_stream->ReplayBuffers(pre.Data(), pre.Size(), target);
  box.m_stream->ReplayBuffers(post.Data(), post.Size(), target);
}

void ReplayPlacedContent(const ResultBox& box, iContentHandler& target, UInt64 kinds) {
  if (!box.m_content.IsValid()) return;
  const ContentBlock& block = box.Block();
  const FlexVector<ContentHandle> pre = block.m_pre_buffer_collection;
  const FlexVector<ContentHandle> post = block.m_post_buffer_collection;
  box.m_stream->ReplayBuffers(pre.Data(), pre.Size(), target, kinds);
  box.m_stream->ReplayBuffers(post.Data(), post.Size(), target, kinds);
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
      m_break_search(other.m_break_search),
      m_justify(other.m_justify),
      m_justify_last(other.m_justify_last) {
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

namespace {

// Children stack down a column: each one's spacing collapses with the
// spacing below the one before, through the context's pending margin.
struct ColumnFlow {
  ColumnFlow(const PaginationCtx& ctx, Int32 x, Int32 width) : flow(ctx.Deeper()) {
    flow.SetArea(ctx.m_ref[0] + x, ctx.m_ref[1], width, std::max(0, ctx.AvailableLength(1)));
    flow.m_margins = PaddingX4();
  }
  // Where a placed child goes (its origin's y from the column top); moves
  // the flow past it.
  Int32 Place(const ResultBox& child) {
    if (!child.m_content.IsValid() || (child.m_flags & ZeroSizeContent)) return used;
    const ContentBlock& b = child.Block();
    const PaginationCtx::Advanced a = flow.Advance(eDownDir, b.m_extent, b.m_extent_offset);
    const Int32 y = Clamp32(static_cast<Int64>(used) + a.gap);
    used = Clamp32(static_cast<Int64>(y) + a.extent);
    return y;
  }
  PaginationCtx flow;
  Int32 used = 0;
};

// A child that placed nothing and names no continuation did not fit.
bool PlacedNothing(const ResultBox& child) {
  return (child.m_flags & CouldNotPlace) ||
         ((child.m_flags & NoContent) && !(child.m_flags & (OverStack | ZeroSizeContent)));
}

// Paragraphs report their lines and keep rules to the break search.
bool CandidateOf(const iMutableElement* element, BreakCandidate& c) {
  if (const auto* reporter = dynamic_cast<const iBreakCandidateSource*>(element))
    return reporter->GetBreakCandidate(c);
  if (const auto* p = dynamic_cast<const MutableParagraph*>(element)) {
    const size_t lines = p->LastPlacedLines().size();
    if (lines == 0) return false;
    const iParagraphStyle& ps = p->Style();
    c.lines = static_cast<UInt32>(lines);
    c.first_limit = std::max<UInt32>(1, ps.GetOrphanLineLimit());
    c.second_limit = std::max<UInt32>(1, ps.GetWidowLineLimit());
    c.keep = ps.GetKeepLinesTogether();
    c.keep_with_next = ps.GetKeepWithNext();
    c.split_line = p->IsComplete() ? -1 : static_cast<Int32>(lines) - 1;
  }
  return true;
}

// A paragraph whose last placed line ended at a column break: the column
// ends there, whatever the keep rules would ask.
bool EndsAtColumnBreak(const iMutableElement* element) {
  const auto* p = dynamic_cast<const MutableParagraph*>(element);
  return p != nullptr && !p->LastPlacedLines().empty() && p->LastPlacedLines().back().line.state == 3;
}

// Where a column may end: below each child, and between the lines of a
// paragraph.
void EmitPotentialBreaks(ContentBlock& block, Int32 x, Int32 child_y, Int32 bottom, const iMutableElement* element) {
  auto emit = [&block, x](Int32 y) {
    block.MoveBy(x, y);
    block.OnSignal(StringRef(kPotentialBreak));
    block.MoveBy(-x, -y);
  };
  if (const auto* p = dynamic_cast<const MutableParagraph*>(element)) {
    const auto& lines = p->LastPlacedLines();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      emit(Clamp32(static_cast<Int64>(child_y) + lines[i].top + lines[i].line.Height()));
  }
  emit(bottom);
}

void LimitLinesOf(iMutableElement* element, UInt32 lines) {
  if (auto* limited = dynamic_cast<iBreakCandidateSource*>(element)) {
    limited->LimitLines(lines);
  } else if (auto* p = dynamic_cast<MutableParagraph*>(element)) {
    p->SetLineLimit(static_cast<Int32>(lines));
  }
}

}  // namespace

Int32 MutableElementGroup::AcrossOffset(const ResultBox& child, Int32 width) const {
  const UInt8 a = m_align[0];
  if (a != SeriesPlacementCentered && a != SeriesPlacementEnd) return 0;
  // A child narrower than its column takes the free width before it (end)
  // or half of it (centred).
  BoxInsets content, frame;
  content.m_inset[0] = PlacedWidth(child);
  frame.m_inset[0] = std::max(0, width);
  return AlignOffsets(a == SeriesPlacementEnd ? 1 : 2, 0, content, frame).first;
}

Int32 MutableElementGroup::PlaceColumn(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 width) {
  if (m_break_search && !ctx.CheckState(Direction(eDownDir), PaginationCtx::eNoContinuation))
    return PlaceColumnWithBreakSearch(ctx, box, x, width);
  PaginationContextCore& core = ctx.Core();
  const Direction down(eDownDir);
  const bool emit_breaks = ((ctx.m_state[0] | ctx.m_state[1]) & kEmitPotentialBreaks) != 0;
  bool force_first = ctx.CheckState(down, PaginationCtx::eForceFirst);
  ColumnFlow column(ctx, x, width);
  iConstElement* source = m_first;
  iMutableElement* current = nullptr;
  while (source != nullptr && !core.Stopped()) {
    PaginationCtx child_ctx = column.flow;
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
      return column.used;
    }
    if (PlacedNothing(child)) {
      // The child and everything after it go on in the next column or page.
      child.DiscardContentBlock();
      DetachFromPrev(element);
      m_overstack = element;
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      break;
    }
    const UInt32 flags = child.m_flags;
    iConstElement* next = child.m_next;
    iConstElement* continuation = (flags & OverStack) ? child.m_overstack_next : nullptr;
    const Int32 y = column.Place(child);
    CommitChild(child, x + AcrossOffset(child, width), y);
    if (emit_breaks) EmitPotentialBreaks(box.Block(), x, y, column.used, element);
    box.m_flags |= flags & (HasTrailingPageBreak | PlacedLine | HasWrappedText);
    if (!(flags & ZeroSizeContent)) force_first = false;
    current = element;
    if (continuation != nullptr || ((flags & HasTrailingPageBreak) && next != nullptr)) {
      iConstElement* rest = continuation != nullptr ? continuation : next;
      DetachFromPrev(rest);
      m_overstack = rest;
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      break;
    }
    source = next;
  }
  m_trailing_margin = column.flow.m_margins.up;
  return column.used;
}

Int32 MutableElementGroup::PlaceColumnWithBreakSearch(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 width) {
  PaginationContextCore& core = ctx.Core();
  const Direction down(eDownDir);
  const bool emit_breaks = ((ctx.m_state[0] | ctx.m_state[1]) & kEmitPotentialBreaks) != 0;
  const bool at_top = ctx.CheckState(down, PaginationCtx::eForceFirst);
  struct Snapshot {
    iConstElement* restart;  // the child as it was before its placement
    PlacementState state;
    ColumnFlow column;
  };
  struct Held {
    ResultBox box;
    Int32 x;
    Int32 y;
    Int32 bottom;
    iMutableElement* element;
  };
  std::vector<Snapshot> snapshots;
  std::vector<Held> held;
  std::vector<BreakCandidate> candidates;
  bool force_first = at_top;
  ColumnFlow column(ctx, x, width);
  iConstElement* source = m_first;
  iMutableElement* current = nullptr;
  bool page_ended = false;
  auto discard_held = [&held](size_t from) {
    for (size_t i = from; i < held.size(); ++i) held[i].box.DiscardContentBlock();
    held.resize(std::min(from, held.size()));
  };
  auto child_context = [&](bool force) {
    PaginationCtx child_ctx = column.flow;
    child_ctx.ClearState(down, PaginationCtx::eForceFirst);
    if (force) child_ctx.SetState(down, PaginationCtx::eForceFirst);
    return child_ctx;
  };
  while (source != nullptr && !core.Stopped()) {
    PaginationCtx child_ctx = child_context(force_first);
    iMutableElement* element = source->TryMutable();
    snapshots.push_back(
        Snapshot{element != nullptr ? element->CloneMutablePart(ctx) : source, core.m_placement, column});
    if (element == nullptr) {
      element = source->AsMutable(current, child_ctx);
      KYV_LAYOUT_ASSERT(element != nullptr);
    }
    if (current == nullptr) m_first = element;

    ResultBox child(box.Ref());
    element->PlaceOrSkip(child_ctx, child);
    if (child.m_flags & PaginationError) {
      child.DiscardContentBlock();
      discard_held(0);
      box.m_flags = PaginationError;
      return column.used;
    }
    if (PlacedNothing(child)) {
      child.DiscardContentBlock();
      DetachFromPrev(element);
      m_overstack = element;
      page_ended = true;
      break;
    }
    const UInt32 flags = child.m_flags;
    iConstElement* next = child.m_next;
    iConstElement* continuation = (flags & OverStack) ? child.m_overstack_next : nullptr;
    const Int32 y = column.Place(child);
    const Int32 across = x + AcrossOffset(child, width);
    held.push_back(Held{std::move(child), across, y, column.used, element});
    BreakCandidate candidate;
    if (CandidateOf(element, candidate)) {
      candidate.snapshot = static_cast<Int32>(snapshots.size() - 1);
      candidates.push_back(candidate);
    }
    box.m_flags |= flags & (HasTrailingPageBreak | PlacedLine | HasWrappedText);
    if (!(flags & ZeroSizeContent)) force_first = false;
    current = element;
    if (continuation != nullptr || ((flags & HasTrailingPageBreak) && next != nullptr)) {
      iConstElement* rest = continuation != nullptr ? continuation : next;
      DetachFromPrev(rest);
      m_overstack = rest;
      // Moving a column break back would place it again in the next
      // column, which then ends at once.
      page_ended = !EndsAtColumnBreak(element);
      if (!page_ended) {
        box.m_flags |= OverStack;
        box.m_overstack_next = this;
      }
      break;
    }
    source = next;
  }

  // The page ends inside the group: move the break back where the rules
  // of the children allow it.
  if (page_ended) {
    const BreakChoice choice = ChooseBreak(candidates, at_top, 0, true, false);
    if (choice.IsChosen() && static_cast<size_t>(choice.snapshot) < snapshots.size()) {
      const size_t b = static_cast<size_t>(choice.snapshot);
      const Snapshot& snap = snapshots[b];
      discard_held(b);
      column = snap.column;
      core.m_placement = snap.state;
      iConstElement* restart = snap.restart;
      DetachFromPrev(restart);
      m_overstack = restart;
      if (choice.lines > 0) {
        // The child keeps its first lines on this page and goes on after.
        PaginationCtx child_ctx = child_context(false);
        iMutableElement* element = restart->TryMutable();
        if (element == nullptr) element = restart->AsMutable(nullptr, child_ctx);
        LimitLinesOf(element, choice.lines);
        ResultBox child(box.Ref());
        element->PlaceOrSkip(child_ctx, child);
        if ((child.m_flags & PaginationError) || PlacedNothing(child)) {
          child.DiscardContentBlock();
          m_overstack = element;
        } else {
          iConstElement* rest = (child.m_flags & OverStack) ? child.m_overstack_next : child.m_next;
          const Int32 y = column.Place(child);
          const Int32 across = x + AcrossOffset(child, width);
          held.push_back(Held{std::move(child), across, y, column.used, element});
          if (rest != nullptr) DetachFromPrev(rest);
          m_overstack = rest;
        }
      }
    }
    if (m_overstack != nullptr) {
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
    }
  }
  // Justified: each child after the first moves down by its share of the
  // spare height, so that the last one ends at the foot of the column.
  Int64 spare = 0;
  Int64 gaps = 0;
  const bool page_full = (box.m_flags & OverStack) != 0;
  if (m_justify && (page_full || m_justify_last)) {
    for (size_t i = 1; i < held.size(); ++i)
      if (!(held[i].box.m_flags & ZeroSizeContent)) ++gaps;
    spare = std::max<Int64>(0, static_cast<Int64>(std::max(0, ctx.AvailableLength(1))) - column.used);
  }
  Int64 gap = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    Held& h = held[i];
    if (gaps > 0 && i > 0 && !(h.box.m_flags & ZeroSizeContent)) ++gap;
    const Int32 shift = gaps > 0 ? Clamp32(spare * gap / gaps) : 0;
    FinishChild(h.box, h.x, Clamp32(static_cast<Int64>(h.y) + shift));
    box.AddChildContent(h.box);
    h.box.ReleaseContentBlock();
    if (emit_breaks)
      EmitPotentialBreaks(box.Block(), x, Clamp32(static_cast<Int64>(h.y) + shift),
                          Clamp32(static_cast<Int64>(h.bottom) + shift), h.element);
  }
  m_trailing_margin = column.flow.m_margins.up;
  return gaps > 0 && spare > 0 ? Clamp32(static_cast<Int64>(column.used) + spare) : column.used;
}

ResultBox& MutableElementGroup::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  if (TooDeep(ctx)) {
    box.m_flags = PaginationError;
    return box;
  }
  const Int32 count = static_cast<Int32>(std::min<UInt32>(std::max<UInt32>(m_column_count, 1), 1000));
  const Int32 width = std::max(0, ctx.AvailableLength(0));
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
  // The children placed here are done with: only what continues stays,
  // so that clones and the end-of-page sweep see just that.
  FlushPage();
  box.Block().m_extent = PaddingX4(0, 0, width, used);
  // The spacing below the last child stays a margin, to collapse with
  // what follows (or to fall away at the foot of a page).
  box.Block().m_extent_offset = PaddingX4(0, 0, 0, count == 1 ? std::max(0, m_trailing_margin) : 0);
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
  const Int32 avail_w = ctx.AvailableLength(0);
  const Int32 avail_h = ctx.AvailableLength(1);
  const Int32 width = fixed_w > 0 ? fixed_w : avail_w;

  // The size check: an overflow below 1% passes, as does any forced one.
  const Int64 over_x = static_cast<Int64>(width) - avail_w;
  const Int64 over_y = static_cast<Int64>(fixed_h) - avail_h;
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
    const Int32 outer_h = fixed_h > 0 ? fixed_h : avail_h;
    PaginationCtx content_ctx = ctx.Deeper();
    content_ctx.SetArea(ctx.m_ref[0] + pad[0], ctx.m_ref[1] + pad[1], std::max(0, width - pad[0] - pad[2]),
                        std::max(0, outer_h - pad[1] - pad[3]));
    content_ctx.m_margins = PaddingX4();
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
  // A background is filled only: the output's default stroke would outline it.
  out.SetStrokeColor(0);
  out.SetFillColor(m_model->background_argb);
  out.LineBy(w, 0);
  out.LineBy(0, h);
  out.LineBy(-w, 0);
  out.LineBy(0, -h);
  out.ClosePath();
}

MutableCustomBorderPainterBox::MutableCustomBorderPainterBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                                             const CustomBorderPainterBox* model)
    : MutableBox(pool, ctx, prev, model), m_painter(model != nullptr ? model->GetPainter() : nullptr) {}

iMutableElement* MutableCustomBorderPainterBox::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<MutableCustomBorderPainterBox>(ctx, prev, *this);
}

ResultBox& MutableCustomBorderPainterBox::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  MutableBox::PlaceContent(ctx, box);
  // The painter draws the frame; the box's own background is not drawn.
  if (box.m_drawable == this) box.m_drawable = m_painter;
  return box;
}

// ---- The model's groups and boxes become layout-time elements ----------------

iMutableElement* SimpleGroup::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  if (IsHidden()) return NullElement::Create(ctx, prev, GetNextSibling());
  MutableElementGroup* g = NewPooledElement<MutableElementGroup>(ctx, prev, this, FirstChild());
  g->SetSibling(GetNextSibling());
  return g;
}

iMutableElement* SimpleBox::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableBox>(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv
