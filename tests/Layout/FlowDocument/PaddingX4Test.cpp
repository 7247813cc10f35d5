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

}  // namespace
}  // namespace Layout
}  // namespace kyv
