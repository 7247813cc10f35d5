#include "Common/Matrix2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/ApproxEqual.h"

namespace kyv {
namespace Common {
namespace {

constexpr double kPi = 3.141592653589793;

void ExpectMatrix(const Matrix2D& m, double a, double b, double c, double d, double h, double v) {
  EXPECT_NEAR(m.a, a, 1e-12);
  EXPECT_NEAR(m.b, b, 1e-12);
  EXPECT_NEAR(m.c, c, 1e-12);
  EXPECT_NEAR(m.d, d, 1e-12);
  EXPECT_NEAR(m.h, h, 1e-12);
  EXPECT_NEAR(m.v, v, 1e-12);
}

TEST(ApproxEqualTest, ToleranceRules) {
  struct Case {
    double x, y;
    bool equal;
  };
  const double one_ulp_up = 1 + std::ldexp(1.0, -52);
  const Case cases[] = {
      {0.0, -0.0, true},
      {1e-20, 0.0, false},
      {0.0, 1e-300, false},
      {-1e-300, 1e-300, false},
      {1.0, one_ulp_up, true},
      {1.0, 1 + std::ldexp(1.0, -51), false},
      {1e300, std::nextafter(1e300, 2e300), true},
      {std::nan(""), std::nan(""), false},
      {-5.0, -5.0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApproxEqual(c.x, c.y), c.equal) << c.x << " vs " << c.y;
    EXPECT_EQ(ApproxEqual(c.y, c.x), c.equal) << c.y << " vs " << c.x;
  }
}

TEST(ApproxEqualTest, DefinitelyLessNeedsMoreThanTheTolerance) {
  EXPECT_TRUE(DefinitelyLess(1.0, 1.0001));
  EXPECT_FALSE(DefinitelyLess(1.0, std::nextafter(1.0, 2.0)));
  EXPECT_FALSE(DefinitelyLess(2.0, 1.0));
  EXPECT_FALSE(DefinitelyLess(1.0, 1.0));
}

TEST(Matrix2DTest, ProductAppliesTheRightOperandFirst) {
  Matrix2D m(2, 0, 0, 1, 0, 0);
  Matrix2D n(1, 0, 0, 1, 3, 4);
  PDF::Point p = (m * n).TransformedPoint(PDF::Point(0, 0));
  EXPECT_EQ(p, PDF::Point(6, 4));
  p = (n * m).TransformedPoint(PDF::Point(0, 0));
  EXPECT_EQ(p, PDF::Point(3, 4));

  Matrix2D concat = m;
  concat.Concat(1, 0, 0, 1, 3, 4);
  EXPECT_FALSE(concat != m * n);
  Matrix2D times = m;
  times *= n;
  EXPECT_FALSE(times != m * n);
}

TEST(Matrix2DTest, TranslateComesBeforeTheMatrixAndOffsetAfter) {
  Matrix2D translated(2, 0, 0, 2, 10, 10);
  translated.Translate(1, 0);
  EXPECT_EQ(translated.h, 12);
  Matrix2D offset(2, 0, 0, 2, 10, 10);
  offset.Offset(1, 0);
  EXPECT_EQ(offset.h, 11);

  Matrix2D scaled(1, 2, 3, 4, 5, 6);
  scaled.Scale(10, 100);
  ExpectMatrix(scaled, 10, 20, 300, 400, 5, 6);
}

TEST(Matrix2DTest, InverseOfSingularMatrixIsIdentity) {
  Matrix2D singular(2, 0, 0, 0, 5, 5);
  EXPECT_TRUE(singular.Inverse().IsIdentity());
  EXPECT_TRUE(Matrix2D::ZeroMatrix().Inverse().IsIdentity());

  // A NaN determinant is not "exactly zero": the NaNs come through.
  Matrix2D with_nan(std::nan(""), 0, 0, 1, 0, 0);
  EXPECT_TRUE(std::isnan(with_nan.Inverse().a));
}

TEST(Matrix2DTest, InverseUndoesTheMatrix) {
  Matrix2D m(2, 1, -1, 3, 7, -4);
  Matrix2D product = m * m.Inverse();
  ExpectMatrix(product, 1, 0, 0, 1, 0, 0);
  double x = 3, y = 5;
  m.TransformPoint(x, y);
  m.Inverse().TransformPoint(x, y);
  EXPECT_NEAR(x, 3, 1e-12);
  EXPECT_NEAR(y, 5, 1e-12);
}

TEST(Matrix2DTest, RotationsByRadiansAndDegreesAgree) {
  Matrix2D quarter = Matrix2D::RotationMatrix(kPi / 2);
  ExpectMatrix(quarter, 0, -1, 1, 0, 0, 0);
  PDF::Point p = quarter.TransformedPoint(PDF::Point(1, 0));
  EXPECT_NEAR(p.x, 0, 1e-15);
  EXPECT_EQ(p.y, -1);
  for (double degrees : {90.0, 450.0, -270.0}) {
    SCOPED_TRACE(degrees);
    ExpectMatrix(Matrix2D::RotationMatrixDegrees(degrees), 0, -1, 1, 0, 0, 0);
  }
}

TEST(Matrix2DTest, IdentityTestDemandsExactZeros) {
  EXPECT_TRUE(Matrix2D().IsIdentity());
  EXPECT_FALSE(Matrix2D(1, 1e-300, 0, 1, 0, 0).IsIdentity());
  EXPECT_TRUE(Matrix2D(1 + std::ldexp(1.0, -52), 0, 0, 1, 0, 0).IsIdentity());
  EXPECT_FALSE(Matrix2D(1 + std::ldexp(1.0, -51), 0, 0, 1, 0, 0).IsIdentity());
  EXPECT_TRUE(Matrix2D::ZeroMatrix().IsZero());
  EXPECT_FALSE(Matrix2D(0, 0, 0, 0, 0, 1e-300).IsZero());
}

TEST(Matrix2DTest, NotEqualSeesNaN) {
  Matrix2D m(1, 2, 3, 4, 5, 6);
  EXPECT_FALSE(m != Matrix2D(1, 2, 3, 4, 5, 6));
  EXPECT_TRUE(m != Matrix2D(1, 2, 3, 4, 5, 7));
  Matrix2D with_nan(1, 2, 3, 4, 5, std::nan(""));
  EXPECT_TRUE(with_nan != with_nan);
}

TEST(Matrix2DTest, MeanScaleUsesTheNineDecimalFactor) {
  EXPECT_DOUBLE_EQ(Matrix2D(2, 0, 0, 2, 0, 0).GetMeanScale(), 2 * 0.707106781 * std::sqrt(2.0));
  double rotated = Matrix2D::RotationMatrix(0.3).GetMeanScale();
  EXPECT_NEAR(rotated, 0.9999999997, 1e-10);
  EXPECT_NE(rotated, 1.0);
}

TEST(Matrix2DTest, AxisAngles) {
  Matrix2D m(0, 1, -1, 0, 100, 50);  // a quarter turn counter-clockwise
  EXPECT_NEAR(m.GetXAxisAngle(), kPi / 2, 1e-12);
  EXPECT_NEAR(m.GetYAxisAngle(), kPi / 2, 1e-12);
  EXPECT_NEAR(Matrix2D().GetYAxisAngle(), 0, 1e-15);
}

TEST(Matrix2DTest, ToStringWritesSixSignificantDigits) {
  EXPECT_EQ(Matrix2D().ToString(), "<1, 0, 0, 1, 0, 0>");
  EXPECT_EQ(Matrix2D(0.1234567, 1e20, -2.5, 0, 0, 3).ToString(),
            "<0.123457, 1e+20, -2.5, 0, 0, 3>");
}

}  // namespace
}  // namespace Common
}  // namespace kyv
