#pragma once
// One signed 1/40-point length per side of a box, in the side order left,
// up, right, down; and the shape of a placed box as a hard and a soft extent.
#include "Common/Types.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
namespace Layout {

class PaddingX4 : public iSettableProperties {
public:
  PaddingX4() = default;
  explicit PaddingX4(Int32 all) : left(all), up(all), right(all), down(all) {}
  PaddingX4(Int32 l, Int32 u, Int32 r, Int32 d) : left(l), up(u), right(r), down(d) {}
  PaddingX4(const PaddingX4& o) : iSettableProperties(), left(o.left), up(o.up), right(o.right), down(o.down) {}
  PaddingX4& operator=(const PaddingX4& o) {
    left = o.left, up = o.up, right = o.right, down = o.down;
    return *this;
  }

  // The sides `Left`, `Up`, `Right` and `Down` from a number.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

  // Side 0 left, 1 up, 2 right, 3 down; the opposite of i is (i + 2) % 4.
  Int32& Side(Int32 i) { return i == 0 ? left : i == 1 ? up : i == 2 ? right : down; }
  Int32 Side(Int32 i) const { return i == 0 ? left : i == 1 ? up : i == 2 ? right : down; }
  Int32& operator[](int i) { return Side(i); }
  Int32 operator[](int i) const { return Side(i); }

  friend bool operator==(const PaddingX4& a, const PaddingX4& b) {
    return a.left == b.left && a.up == b.up && a.right == b.right && a.down == b.down;
  }
  friend bool operator!=(const PaddingX4& a, const PaddingX4& b) { return !(a == b); }

  Int32 left = 0;
  Int32 up = 0;
  Int32 right = 0;
  Int32 down = 0;
};

class Shape {
public:
  Shape() = default;
  Shape(const PaddingX4& hard, const PaddingX4& soft) : HardExtent(hard), SoftExtent(soft) {}
  explicit Shape(Int32 all) : HardExtent(all), SoftExtent(all) {}

  // The soft extent counted into the hard one.
  Shape Collapse() const;

  PaddingX4 HardExtent;
  PaddingX4 SoftExtent;
};

struct ShapeSize {
  Int32 width = 0;
  Int32 height = 0;
};

// Merges the two sides of `other` on `axis` (0 left and right, 1 up and
// down) into `shape`: the outer reach of both, with the soft extents
// collapsing when both are non-negative.
void MergeShapeAxis(Shape& shape, Int32 axis, const Shape& other);
// The room the shape leaves for content whose soft extents are `margins`
// (each side's soft extent collapsed with the margin).
ShapeSize FreeSizeWithin(const Shape& shape, const PaddingX4& margins);
// The full size of the shape, soft extents included.
ShapeSize ShapeOuterSize(const Shape& shape);
// The room `outer` leaves beside a child of shape `inner` along the axis of
// `side` (0 to 3): outer's hard extents at both ends, less each end's soft
// extents of the two collapsed, less the child's own hard size on that axis.
Int32 FreeSpace(const Shape& outer, Int32 side, const Shape& inner);
// The same on both axes at once, horizontal first: the room a box has for
// a child of that shape.
ShapeSize FreeSpaceFor(const Shape& outer, const Shape& inner);

}  // namespace Layout
}  // namespace kyv
