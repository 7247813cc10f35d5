/*
 * Checks the small numeric helpers of a conversion on fixed inputs: progress fractions, tagged
 * numbers, powers of ten, sizes, angles and a 2x2 transform.
 */
#include "Layout/FlowDocument/ConversionSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kyv {
namespace Layout {
namespace {

TEST(ConversionSupport, ProgressSizesPowersAndAngles) {
  EXPECT_DOUBLE_EQ(ConversionProgress(3, 1, 4), 1.0);
  EXPECT_DOUBLE_EQ(ConversionProgress(3, 1, 8), 0.5);
  EXPECT_DOUBLE_EQ(ConversionProgress(0, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(VariantNumberOr({2, 7.5}, 1), 7.5);
  EXPECT_DOUBLE_EQ(VariantNumberOr({1, 7.5}, 1), 1);
  EXPECT_DOUBLE_EQ(PowerOfTen(-20), 1e-16 * 1e-4);
  EXPECT_DOUBLE_EQ(PowerOfTen(40), 1e16 * 1e16 * 1e8);
  EXPECT_DOUBLE_EQ(PowerOfTen(0), 1);
  EXPECT_EQ(PowerOfTen(100000), INFINITY);
  EXPECT_EQ(PowerOfTen(-100000), 0.0);
  // Kind 1 is a percentage of the second argument, kind 2 the value itself, and kind 3 yields 0.
  EXPECT_DOUBLE_EQ(ResolveSize({1, 50}, 200), 100);
  EXPECT_DOUBLE_EQ(ResolveSize({2, 50}, 200), 50);
  EXPECT_DOUBLE_EQ(ResolveSize({3, 50}, 200), 0);
  EXPECT_NEAR(NormaliseAngleDegrees(-M_PI / 2), 270, 1e-9);
  EXPECT_NEAR(NormaliseAngleDegrees(5 * M_PI / 2), 90, 1e-9);
  // Adding 360 to so small a negative angle rounds to 360 itself, which lies outside the range.
  EXPECT_GE(NormaliseAngleDegrees(-1e-17), 0);
  EXPECT_LT(NormaliseAngleDegrees(-1e-17), 360);
  const Int8 m[4] = {2, -1, 3, 4};
  Int32 x, y;
  Transform2x2(m, 5, 7, x, y);
  EXPECT_EQ(x, 5 * 2 + 7 * 3);
  EXPECT_EQ(y, 5 * -1 + 7 * 4);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
