#include "Common/ColorPoint.h"

#include <gtest/gtest.h>

namespace kyv {
namespace PDF {
namespace {

TEST(ColorPointTest, EqualityWithinHalfAPercent) {
  EXPECT_EQ(ColorPoint(0.1, 0.2, 0.3, 0), ColorPoint(0.104, 0.2, 0.3, 0));
  EXPECT_NE(ColorPoint(0.1, 0.2, 0.3, 0), ColorPoint(0.106, 0.2, 0.3, 0));
  // Inline points compare all four slots, also past the space's components.
  EXPECT_NE(ColorPoint(0.1, 0.2, 0.3, 0), ColorPoint(0.1, 0.2, 0.3, 1));
}

TEST(ColorPointTest, HeapStorageIsKeptOnceTaken) {
  ColorPoint point;
  EXPECT_TRUE(point.IsInline());
  point.SetNumComps(6);
  EXPECT_FALSE(point.IsInline());
  for (int i = 0; i < 6; ++i) point.Set(i, i);
  point.SetNumComps(3);
  EXPECT_FALSE(point.IsInline());
  EXPECT_EQ(point.GetNumComps(), 3);
  EXPECT_EQ(point.GetCapacity(), 6);
  EXPECT_EQ(point.Get(2), 2);
  // An inline value assigned to a heap point of capacity 6 keeps the array.
  point.SetNumComps(6);
  point = ColorPoint(1, 2, 3, 4);
  EXPECT_FALSE(point.IsInline());
  EXPECT_EQ(point.GetNumComps(), 4);
  EXPECT_EQ(point.GetCapacity(), 6);
  EXPECT_EQ(point.Get(3), 4);
  // A heap colour is never equal to an inline one.
  ColorPoint six;
  six.SetNumComps(6);
  EXPECT_NE(six, ColorPoint());
  EXPECT_NE(ColorPoint(), six);
}

TEST(ColorPointTest, CopiesOfHeapPointsHoldExactlyTheirCount) {
  ColorPoint wide;
  wide.SetNumComps(7);
  for (int i = 0; i < 7; ++i) wide.Set(i, 0.1 * i);
  ColorPoint copy(wide);
  EXPECT_EQ(copy.GetNumComps(), 7);
  EXPECT_EQ(copy.GetCapacity(), 7);
  EXPECT_EQ(copy, wide);
  ColorPoint assigned;
  assigned = wide;
  EXPECT_EQ(assigned, wide);
  assigned.Set(6, 0.9);
  EXPECT_NE(assigned, wide);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
