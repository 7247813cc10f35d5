/*
 * Pins the rectangle's arithmetic through exact corner values, above all where a rectangle is
 * inverted, that is, where its first corner lies beyond its second. Some operations normalise
 * first and others work on the corners as stored, so most tests feed an inverted rectangle and
 * compare all four fields with ExpectRect. The tests share no state and can run in any order.
 */
#include "Common/Rect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kyv {
namespace PDF {
namespace {

// Compares doubles for exact equality, so expected values must be ones the arithmetic reaches
// without rounding error. The checks are non-fatal, so one bad corner does not hide the others.
void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2) {
  EXPECT_EQ(r.x1, x1);
  EXPECT_EQ(r.y1, y1);
  EXPECT_EQ(r.x2, x2);
  EXPECT_EQ(r.y2, y2);
}

TEST(RectTest, NormalizeAndInflate) {
  Rect r(5, 6, 1, 2);
  EXPECT_EQ(r.Width(), 4);
  EXPECT_EQ(r.Height(), 4);
  r.Normalize();
  ExpectRect(r, 1, 2, 5, 6);
  Rect inflated(5, 6, 1, 2);
  // The corners are put in order before growing: 1, 2, 5, 6 becomes 0, 0, 6, 8. Growing the stored
  // form would have moved the sides inward.
  inflated.Inflate(1, 2);
  ExpectRect(inflated, 0, 0, 6, 8);
}

TEST(RectTest, IntersectRect) {
  struct Case {
    Rect r1, r2;
    bool overlap;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, {1, 0, 2, 1}, false, {0, 0, 0, 0}},  // touching edges only
      {{0, 0, 2, 2}, {3, 3, 1, 1}, true, {1, 1, 2, 2}},   // inverted operand
      {{0, 0, 1, 1}, {5, 5, 6, 6}, false, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    // Starts from nines so that a miss must actively write zeros to pass.
    Rect result(9, 9, 9, 9);
    EXPECT_EQ(result.IntersectRect(c.r1, c.r2), c.overlap);
    ExpectRect(result, c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2);
  }
  // The operands are left as they were.
  Rect r1(0, 0, 2, 2), r2(3, 3, 1, 1);
  Rect result;
  result.IntersectRect(r1, r2);
  ExpectRect(r2, 3, 3, 1, 1);
  // The result may be one of the operands.
  EXPECT_TRUE(r1.IntersectRect(r1, r2));
  ExpectRect(r1, 1, 1, 2, 2);
}

TEST(RectTest, UnionUsesStoredCorners) {
  Rect r(0, 0, 1, 1);
  // The stored second corner (2, 2) is what counts: the maximum is 2, although the argument
  // reaches 5.
  r.Union(Rect(5, 5, 2, 2));
  ExpectRect(r, 0, 0, 2, 2);
}

TEST(RectTest, IncludePointKeepsOrientation) {
  Rect inverted(5, 5, 2, 2);
  inverted.IncludePoint(3, 3);
  ExpectRect(inverted, 5, 5, 2, 2);
  // With x1 as the greater side, 6 replaces x1 and the rectangle stays inverted.
  inverted.IncludePoint(6, 3);
  ExpectRect(inverted, 6, 5, 2, 2);
  inverted.IncludePoint(Point(1, 3));
  ExpectRect(inverted, 6, 5, 1, 2);

  Rect upright(0, 0, 1, 1);
  upright.IncludePoint(-1, 4);
  ExpectRect(upright, -1, 0, 1, 4);
  // Comparisons with NaN are false, so no side moves.
  upright.IncludePoint(std::nan(""), std::nan(""));
  ExpectRect(upright, -1, 0, 1, 4);
}

TEST(RectTest, ContainsTakesBothNormalised) {
  Rect r(10, 10, 0, 0);
  EXPECT_TRUE(r.Contains(0, 10));
  EXPECT_FALSE(r.Contains(-0.1, 5));
  EXPECT_TRUE(r.Contains(Rect(10, 0, 0, 10)));
  EXPECT_FALSE(r.Contains(Rect(1, 1, 11, 2)));
}

TEST(RectTest, MoveToKeepsSignedExtents) {
  Rect r(5, 5, 2, 3);
  // The extents are -3 and -2, so the second corner becomes 10 - 3 = 7 and 20 - 2 = 18.
  r.MoveTo(Point(10, 20));
  ExpectRect(r, 10, 20, 7, 18);
  EXPECT_EQ(r.GetCenter(), Point(8.5, 19));
}

TEST(RectTest, TransformedBBox) {
  Rect inverted(4, 4, 0, 0);
  Rect same = inverted.GetTransformedBBox(Common::Matrix2D());
  ExpectRect(same, 4, 4, 0, 0);  // the identity keeps the stored form
  // The matrix maps (x, y) to (10 - y, x), so the 2 by 1 box becomes x 9 to 10 and y 0 to 2.
  Rect turned = Rect(0, 0, 2, 1).GetTransformedBBox(Common::Matrix2D(0, 1, -1, 0, 10, 0));
  ExpectRect(turned, 9, 0, 10, 2);

  Rect corners(0, 0, 2, 1);
  // Each corner is mapped by itself and not reordered, so x2 may end up below x1.
  corners.TransformCorners(Common::Matrix2D(-1, 0, 0, 1, 0, 0));
  ExpectRect(corners, 0, 0, -2, 1);
}

TEST(RectTest, SnapToIntegersAndIntRect) {
  Rect snapped(-1.5, 0.5, -0.5, 2.5);
  snapped.SnapToIntegers();
  ExpectRect(snapped, -1, 0, -1, 3);

  struct Case {
    Rect r;
    Int32 x, y, width, height;
  };
  const Case cases[] = {
      {{1.0, 0.2, 3.0, 2.0}, 0, 0, 4, 2},
      {{0.1, 0.3, 2.5, 3.2}, 0, 0, 3, 4},
      {{3.0, 2.0, 1.0, 0.2}, 0, 0, 4, 2},  // inverted gives the same
      {{1e300, 0, 2e300, 1}, 0x7FFFFFFF, 0, 0x7FFFFFFF, 2},  // huge values are capped
  };
  // Position and size are capped separately: in the last case both x and width stop at the Int32
  // maximum.
  for (const Case& c : cases) {
    Common::SimpleIntRect ir = c.r.GetIntRect();
    EXPECT_EQ(ir.x, c.x);
    EXPECT_EQ(ir.y, c.y);
    EXPECT_EQ(ir.width, c.width);
    EXPECT_EQ(ir.height, c.height);
  }
}

TEST(RectTest, ApproxEqualsAndIsNear) {
  EXPECT_TRUE(Rect::ApproxEquals(Rect(0, 0, 1, 1), Rect(1, 1, 0, 0)));
  EXPECT_FALSE(Rect::ApproxEquals(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1.0001)));

  Rect a(0, 0, 10, 10);
  Rect b(10.005, 10, 0, 0.001);
  EXPECT_TRUE(a.IsNear(b));
  ExpectRect(b, 0, 0.001, 10.005, 10);  // the argument was normalised
  // A deviation of 0.005 passed above; 0.006 on a single side is enough to fail.
  Rect c(0, 0, 10.006, 10);
  EXPECT_FALSE(a.IsNear(c));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
