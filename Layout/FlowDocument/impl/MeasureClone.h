#pragma once
// Measuring an element by placing a copy of it: the placement a fresh
// start would give, with nothing of it left on the page, in the element or
// in the pagination core.
#include "Layout/FlowDocument/PaddingX4.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iMutableElement;
class PaginationCtx;
class ResultBox;

// Set on both axes of a measuring context: markers and other elements that
// change the core while placed leave it alone.
constexpr UInt32 kMeasuringPass = 0x400000;

// What a measuring placement gave.
struct MeasuredPlacement {
  UInt32 flags = 0;       // the result flags
  PaddingX4 extent;       // the placed box's extents
  PaddingX4 margins;      // and its margins
  Int32 short_down = 0;   // how much height was missing when nothing fitted
  bool complete = false;  // the whole element fitted
  Int32 Height() const;
};

// Places a copy of `element` into the area of `ctx` as a measuring pass
// under `box` and answers what it gave; the copy, its content and every
// change of the placement state are thrown away.
MeasuredPlacement MeasureClone(iMutableElement& element, PaginationCtx& ctx, ResultBox& box);

}  // namespace Layout
}  // namespace kyv
