/*
 * Lays out a clone of an element one context level deeper, reads flags, shortfall, extents and
 * margins off its result box, then destroys the clone and puts the core's placement state and two
 * counters back, on the normal way out and on a throw alike.
 */
#include "Layout/FlowDocument/impl/MeasureClone.h"

#include <algorithm>

#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

Int32 MeasuredPlacement::Height() const {
  // Summed in 64 bits: four Int32 values can overflow 32.
  const Int64 h = static_cast<Int64>(extent.up) + extent.down + margins.up + margins.down;
  return static_cast<Int32>(std::clamp<Int64>(h, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
}

MeasuredPlacement MeasureClone(iMutableElement& element, PaginationCtx& ctx, ResultBox& box) {
  PaginationContextCore& core = ctx.Core();
  const PlacementState saved = core.m_placement;
  // Saved before Clone, because constructing the clone already takes a serial number from
  // m_element_counter.
  const Int32 saved_counter = core.m_element_counter;
  const UInt32 saved_links = core.m_link_counter;
  ResultBox child(box.Ref());
  iMutableElement* copy = element.Clone(ctx, nullptr);
  PaginationCtx measuring = ctx.Deeper();
  measuring.SetStateBoth(kMeasuringPass);
  MeasuredPlacement out;
  try {
    copy->PlaceOrSkip(measuring, child);
  } catch (...) {
    if (child.m_content.IsValid()) child.DiscardContentBlock();
    copy->DestroySelf();
    core.m_placement = saved;
    core.m_element_counter = saved_counter;
    core.m_link_counter = saved_links;
    throw;
  }
  out.flags = child.m_flags;
  out.short_down = child.m_shortfall[1];
  // The sizes are read before the block is discarded; without content they stay at their defaults.
  if (child.m_content.IsValid()) {
    const ContentBlock& block = child.Block();
    out.extent = block.m_extent;
    out.margins = block.m_extent_offset;
  }
  out.complete = (out.flags & (CouldNotPlace | OverStack | PaginationError)) == 0;
  if (child.m_content.IsValid()) child.DiscardContentBlock();
  copy->DestroySelf();
  core.m_placement = saved;
  core.m_element_counter = saved_counter;
  core.m_link_counter = saved_links;
  return out;
}

}  // namespace Layout
}  // namespace kyv
