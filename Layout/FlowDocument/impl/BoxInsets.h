#pragma once
// Box geometry of placed children: the insets a child adds to its parent's
// on one side (margins between them collapsing), and how the free space of
// an axis is shared before and after a child by its alignment.
#include <utility>

#include "Layout/FlowDocument/PaddingX4.h"

namespace kyv {
namespace Layout {

struct BoxInsets {
  PaddingX4 m_inset;   // from the box's edge inward, per side
  PaddingX4 m_margin;  // outside the box, per side

  // Stacks `child` on side `side` (0 left, 1 up, 2 right, 3 down): the
  // other axis takes the larger reach of the two, this axis grows by the
  // child's insets and the larger of the two facing margins.
  void Attach(UInt8 side, const BoxInsets& child);
  // Merges one side of `child` into this box's same side.
  void MergeSide(UInt8 side, const BoxInsets& child);
};

// The free space of an axis (0 horizontal, 1 vertical) shared before and
// after the content: alignment 1 puts it all before, 2 halves it (the odd
// unit after), 6 keeps the frame's own insets, any other puts it after.
std::pair<Int32, Int32> AlignOffsets(UInt8 alignment, UInt8 axis, const BoxInsets& content, const BoxInsets& frame);
// The same with a length the content exceeds by the free space.
std::pair<Int32, Int32> AlignOffsets(UInt8 alignment, UInt8 axis, const BoxInsets& content, Int32 limit);

}  // namespace Layout
}  // namespace kyv
