#include <gtest/gtest.h>

#include "Layout/FlowDocument/PaddingX4.h"

namespace kyv {
namespace Layout {
namespace {

TEST(ShapeRoutines, MergeOneAxis) {
  struct Case {
    Int32 hard, soft, other_hard, other_soft;
    Int32 want_hard, want_soft;
  };
  const Case cases[] = {
      {10, 5, 8, 12, 10, 10},    // both soft extents non-negative: they collapse
      {10, -3, 8, 12, 20, -3},   // a negative one: the outer reach turns hard
      {0, 0, 0, 0, 0, 0},
      {0x7FFFFFF0, 0x7FFFFFF0, 1, 1, 0x7FFFFFF0, 0x7FFFFFF0},  // sums past 32 bits are fine
  };
  for (const Case& c : cases) {
    for (Int32 axis : {0, 1}) {
      Shape shape(PaddingX4(c.hard), PaddingX4(c.soft));
      Shape other(PaddingX4(c.other_hard), PaddingX4(c.other_soft));
      // The other axis keeps its own values.
      Shape before = shape;
      MergeShapeAxis(shape, axis, other);
      for (Int32 side = 0; side < 4; ++side) {
        if ((side & 1) == axis) {
          EXPECT_EQ(shape.HardExtent[side], c.want_hard) << c.hard << " " << c.soft << " axis " << axis;
          EXPECT_EQ(shape.SoftExtent[side], c.want_soft) << c.hard << " " << c.soft << " axis " << axis;
        } else {
          EXPECT_EQ(shape.HardExtent[side], before.HardExtent[side]);
          EXPECT_EQ(shape.SoftExtent[side], before.SoftExtent[side]);
        }
      }
    }
  }
}

TEST(ShapeRoutines, FreeAndOuterSizes) {
  const Shape shape(PaddingX4(100, 0, 300, 0), PaddingX4(10, 0, 10, 0));
  const ShapeSize free = FreeSizeWithin(shape, PaddingX4(6, 0, -4, 0));
  EXPECT_EQ(free.width, 384);  // 400 - max(10, 6) - (10 - 4)
  EXPECT_EQ(free.height, 0);
  const ShapeSize outer = ShapeOuterSize(Shape(PaddingX4(1, 2, 3, 4), PaddingX4(10, 20, 30, 40)));
  EXPECT_EQ(outer.width, 44);
  EXPECT_EQ(outer.height, 66);
  const ShapeSize huge = ShapeOuterSize(Shape(PaddingX4(0x7FFFFFFF), PaddingX4(0x7FFFFFFF)));
  EXPECT_EQ(huge.width, 0x7FFFFFFF);
}

// The room a box leaves for a child: soft extents at each end collapse
// (two non-negative ones to the larger, else they add), then the child's
// own size comes off.
TEST(ShapeRoutines, FreeSpaceBesideAChild) {
  struct Case {
    Int32 outer_soft, inner_soft;
    Int32 free;  // 400 hard, one end collapsing as given, a 50 wide child
  };
  const Case cases[] = {
      {10, 6, 400 - 10 - 50},
      {10, -4, 400 - 6 - 50},
      {-3, -4, 400 + 7 - 50},
      {0, 0, 400 - 50},
  };
  for (const Case& c : cases) {
    const Shape outer(PaddingX4(100, 0, 300, 0), PaddingX4(c.outer_soft, 0, 0, 0));
    const Shape inner(PaddingX4(20, 0, 30, 0), PaddingX4(c.inner_soft, 0, 0, 0));
    EXPECT_EQ(FreeSpace(outer, 0, inner), c.free) << c.outer_soft << " " << c.inner_soft;
    // The side named and its opposite give the same axis.
    EXPECT_EQ(FreeSpace(outer, 2, inner), c.free) << c.outer_soft << " " << c.inner_soft;
  }
  // Both axes at once, horizontal first; a child given with extents of
  // opposite signs counts by the absolute value of their sum.
  const Shape box(PaddingX4(0, 0, 1000, 600), PaddingX4(10, 20, 10, 20));
  const Shape child(PaddingX4(-100, 0, 300, 50), PaddingX4(5, 30, 5, 0));
  const ShapeSize room = FreeSpaceFor(box, child);
  EXPECT_EQ(room.width, 1000 - 10 - 10 - 200);
  EXPECT_EQ(room.height, 600 - 30 - 20 - 50);
  EXPECT_EQ(FreeSpace(box, 1, child), room.height);
  EXPECT_EQ(FreeSpace(Shape(PaddingX4(-0x7FFFFFFF), PaddingX4(0)), 0, Shape(PaddingX4(0x7FFFFFFF), PaddingX4(0))),
            static_cast<Int32>(-0x7FFFFFFFLL - 1));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
