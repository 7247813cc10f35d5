/*
 * Does the arithmetic of box shapes, where each side has a hard and a soft extent: shapes are
 * merged, and sizes and free room are worked out from them. Sums run in 64 bits and are brought
 * back to Int32 at the end, so extreme lengths saturate instead of wrapping. Both size queries
 * return width from left and right, and height from up and down.
 */
#include "Layout/FlowDocument/PaddingX4.h"

#include <algorithm>
#include <cstdlib>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

bool PaddingX4::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kLeft: left = PropertyToInt32(value); return true;
    case PropertyKey::kUp: up = PropertyToInt32(value); return true;
    case PropertyKey::kRight: right = PropertyToInt32(value); return true;
    case PropertyKey::kDown: down = PropertyToInt32(value); return true;
    default: return false;
  }
}

namespace {
Int32 SaturatedSum(Int32 a, Int32 b) {
  const Int64 s = static_cast<Int64>(a) + b;
  if (s > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (s < -0x7FFFFFFFLL - 1) return static_cast<Int32>(-0x7FFFFFFFLL - 1);
  return static_cast<Int32>(s);
}
constexpr auto Saturate = Common::ClampToInt32;

// Two soft extents: the larger when both are non-negative, else their sum.
Int64 CollapseSoft(Int64 a, Int64 b) { return std::min(std::max(a, b), a + b); }

}  // namespace

void MergeShapeAxis(Shape& shape, Int32 axis, const Shape& other) {
  // Axis 0 visits sides 0 and 2, axis 1 visits sides 1 and 3.
  for (Int32 side : {axis & 1, (axis & 1) + 2}) {
    const Int64 hard = shape.HardExtent[side], soft = shape.SoftExtent[side];
    const Int64 other_hard = other.HardExtent[side], other_soft = other.SoftExtent[side];
    const Int64 total = std::max(hard + soft, other_hard + other_soft);
    if (soft >= 0 && other_soft >= 0) {
      // Hard 100 with soft 20 against hard 90 with soft 50 reaches 140: hard becomes 100 and soft
      // the remaining 40, which cannot be negative here.
      const Int64 h = std::max(hard, other_hard);
      shape.HardExtent[side] = Saturate(h);
      shape.SoftExtent[side] = Saturate(total - h);
    } else {
      // With a negative soft extent the whole reach becomes hard, and the lower soft extent is
      // kept.
      shape.HardExtent[side] = Saturate(total);
      shape.SoftExtent[side] = Saturate(std::min(soft, other_soft));
    }
  }
}

ShapeSize FreeSizeWithin(const Shape& shape, const PaddingX4& margins) {
  const PaddingX4& h = shape.HardExtent;
  const PaddingX4& s = shape.SoftExtent;
  // Soft 100 against margin 60 takes 100 off the room; soft 100 against margin -30 takes 70.
  return ShapeSize{Saturate(static_cast<Int64>(h.left) + h.right - CollapseSoft(s.left, margins.left) -
                            CollapseSoft(s.right, margins.right)),
                   Saturate(static_cast<Int64>(h.up) + h.down - CollapseSoft(s.up, margins.up) -
                            CollapseSoft(s.down, margins.down))};
}

Int32 FreeSpace(const Shape& outer, Int32 side, const Shape& inner) {
  const Int32 s = side & 3, o = (s + 2) & 3;
  // Extents are signed, so the sum may be negative; its magnitude is the child's size.
  const Int64 inner_size = std::llabs(static_cast<Int64>(inner.HardExtent[s]) + inner.HardExtent[o]);
  return Saturate(static_cast<Int64>(outer.HardExtent[s]) + outer.HardExtent[o] -
                  CollapseSoft(outer.SoftExtent[s], inner.SoftExtent[s]) -
                  CollapseSoft(outer.SoftExtent[o], inner.SoftExtent[o]) - inner_size);
}

ShapeSize FreeSpaceFor(const Shape& outer, const Shape& inner) {
  // Sides 0 and 1 are enough, since each call also covers the opposite side.
  return ShapeSize{FreeSpace(outer, 0, inner), FreeSpace(outer, 1, inner)};
}

ShapeSize ShapeOuterSize(const Shape& shape) {
  const PaddingX4& h = shape.HardExtent;
  const PaddingX4& s = shape.SoftExtent;
  return ShapeSize{Saturate(static_cast<Int64>(h.left) + h.right + s.left + s.right),
                   Saturate(static_cast<Int64>(h.up) + h.down + s.up + s.down)};
}

Shape Shape::Collapse() const {
  return Shape(PaddingX4(SaturatedSum(HardExtent.left, SoftExtent.left), SaturatedSum(HardExtent.up, SoftExtent.up),
                         SaturatedSum(HardExtent.right, SoftExtent.right),
                         SaturatedSum(HardExtent.down, SoftExtent.down)),
               PaddingX4());
}

}  // namespace Layout
}  // namespace kyv
