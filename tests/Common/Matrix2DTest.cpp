/*
 * Checks the arithmetic of 2D affine matrices and the tolerant floating-point comparisons. The
 * first namespace block covers the comparisons and the basic matrix operations, the second the
 * decompositions. The tests share no state, just small helpers that compare the six entries within
 * a tolerance. A matrix maps x to a*x + c*y + h and y to b*x + d*y + v, and in a product the right
 * operand acts first. The decomposition tests multiply the factors back together in the order
 * their routine defines and compare the result with the input.
 */
#include "Common/Matrix2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

// The tolerance scales with the operands: at 1.0 a gap of 2^-52 passes and 2^-51 does not, while
// at 1e300 the neighbouring double still passes. Near zero it shrinks with the values, so 1e-300
// differs from 0. NaN equals nothing, itself included.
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
  // The origin is first moved by n to (3, 4), then m doubles x, giving (6, 4). In the other order
  // m leaves the origin in place and n moves it to (3, 4).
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
  // Translate acts before the matrix, so its step is scaled: 10 + 2 * 1 = 12. Offset adds to h
  // directly: 10 + 1 = 11.
  translated.Translate(1, 0);
  EXPECT_EQ(translated.h, 12);
  Matrix2D offset(2, 0, 0, 2, 10, 10);
  offset.Offset(1, 0);
  EXPECT_EQ(offset.h, 11);

  Matrix2D scaled(1, 2, 3, 4, 5, 6);
  // Scale also acts first: it multiplies a and b by 10, c and d by 100, and leaves h and v alone.
  scaled.Scale(10, 100);
  ExpectMatrix(scaled, 10, 20, 300, 400, 5, 6);
}

TEST(Matrix2DTest, InverseOfSingularMatrixIsIdentity) {
  Matrix2D singular(2, 0, 0, 0, 5, 5);
  // The determinant is 2 * 0 - 0 * 0 = 0. The identity stands in for the inverse that does not
  // exist, so a caller cannot tell this case from a real identity by the result alone.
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
  // TransformPoint changes x and y in place: (3, 5) goes to (8, 14), and the inverse has to bring
  // that back.
  m.TransformPoint(x, y);
  m.Inverse().TransformPoint(x, y);
  EXPECT_NEAR(x, 3, 1e-12);
  EXPECT_NEAR(y, 5, 1e-12);
}

TEST(Matrix2DTest, RotationsByRadiansAndDegreesAgree) {
  // With y pointing up, a positive angle turns clockwise here: (1, 0) goes to (0, -1). Since kPi /
  // 2 is not exact, its cosine is about 6e-17 and not 0, hence the tolerance on p.x.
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
  // The diagonal may be off by 2^-52, as in ApproxEqual, but 1e-300 in b is enough to fail.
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
  // The factor is 1 / sqrt(2) cut to nine decimals, so a pure rotation yields about 0.99999999974
  // and not 1. The EXPECT_NE below pins that down: a more exact factor would change the results.
  EXPECT_DOUBLE_EQ(Matrix2D(2, 0, 0, 2, 0, 0).GetMeanScale(), 2 * 0.707106781 * std::sqrt(2.0));
  double rotated = Matrix2D::RotationMatrix(0.3).GetMeanScale();
  EXPECT_NEAR(rotated, 0.9999999997, 1e-10);
  EXPECT_NE(rotated, 1.0);
}

TEST(Matrix2DTest, AxisAngles) {
  Matrix2D m(0, 1, -1, 0, 100, 50);  // a quarter turn counter-clockwise
  // The x axis maps to (a, b) = (0, 1) and the y axis to (c, d) = (-1, 0). The y angle is measured
  // from the upright axis, so the identity gives 0 and not kPi / 2.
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

namespace kyv {
namespace Common {
namespace {

void ExpectNear(const Matrix2D& m, const Matrix2D& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(m.a, expected.a, tolerance) << m.ToString();
  EXPECT_NEAR(m.b, expected.b, tolerance) << m.ToString();
  EXPECT_NEAR(m.c, expected.c, tolerance) << m.ToString();
  EXPECT_NEAR(m.d, expected.d, tolerance) << m.ToString();
  EXPECT_NEAR(m.h, expected.h, tolerance) << m.ToString();
  EXPECT_NEAR(m.v, expected.v, tolerance) << m.ToString();
}

TEST(Matrix2DDecomposeTest, RotationScaleShear) {
  const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
  Matrix2D scale, shear, rotation, translation;
  const Matrix2D turn(c30, s30, -s30, c30, 0, 0);
  ASSERT_TRUE(Matrix2D::DecomposeRotationScaleShear(turn, scale, shear, rotation, translation));
  ExpectNear(scale, Matrix2D::Identity());
  ExpectNear(shear, Matrix2D::Identity());
  ExpectNear(rotation, turn);

  const Matrix2D sheared(2, 0, 1, 3, 5, 7);
  // With b = 0 there is no turn, so the scales are 2 and 3 and the shear is c / a = 0.5. Shearing
  // first and scaling after gives 2 * 0.5 = 1 back for c.
  ASSERT_TRUE(Matrix2D::DecomposeRotationScaleShear(sheared, scale, shear, rotation, translation));
  EXPECT_EQ(scale, Matrix2D(2, 0, 0, 3, 0, 0));
  EXPECT_EQ(shear, Matrix2D(1, 0, 0.5, 1, 0, 0));
  EXPECT_EQ(rotation, Matrix2D::Identity());
  EXPECT_EQ(translation, Matrix2D(1, 0, 0, 1, 5, 7));
  EXPECT_EQ(scale * shear, Matrix2D(2, 0, 1, 3, 0, 0));

  // Any matrix with a first column comes back whole.
  const Matrix2D general(1.5, -2, 0.25, 3, -4, 9);
  ASSERT_TRUE(Matrix2D::DecomposeRotationScaleShear(general, scale, shear, rotation, translation));
  ExpectNear(translation * rotation * scale * shear, general);

  // With a and b both 0 there is no direction to take the rotation from. The call fails and resets
  // rotation and scale to the identity, so nothing of the previous result stays in them.
  EXPECT_FALSE(Matrix2D::DecomposeRotationScaleShear(Matrix2D(0, 0, 1, 1, 0, 0), scale, shear, rotation,
                                                     translation));
  EXPECT_EQ(rotation, Matrix2D::Identity());
  EXPECT_EQ(scale, Matrix2D::Identity());
}

TEST(Matrix2DDecomposeTest, DecomposeKeepsScaleMirrorAndTranslationApart) {
  Matrix2D scale, skew, rotation, translation;
  ASSERT_TRUE(Matrix2D::Decompose(Matrix2D(2, 0, 0, 3, 4, 5), scale, skew, rotation, translation));
  ExpectNear(scale, Matrix2D(2, 0, 0, 3, 0, 0));
  ExpectNear(skew, Matrix2D::Identity());
  ExpectNear(rotation, Matrix2D::Identity());
  EXPECT_EQ(translation, Matrix2D(1, 0, 0, 1, 4, 5));

  // The mirror ends up in a scale factor.
  ASSERT_TRUE(Matrix2D::Decompose(Matrix2D(-1, 0, 0, 1, 0, 0), scale, skew, rotation, translation));
  ExpectNear(rotation, Matrix2D::Identity());
  ExpectNear(skew, Matrix2D::Identity());
  EXPECT_NEAR(scale.a, -1, 1e-12);
  EXPECT_NEAR(scale.d, 1, 1e-12);

  EXPECT_FALSE(Matrix2D::Decompose(Matrix2D::ZeroMatrix(), scale, skew, rotation, translation));
}

TEST(Matrix2DDecomposeTest, DecomposeGivesTheMatrixBack) {
  const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
  const std::vector<Matrix2D> cases{
      Matrix2D(c30, s30, -s30, c30, 10, 20),               // a turn
      Matrix2D(2 * c30, 2 * s30, -3 * s30, 3 * c30, 0, 0),  // turn and unequal scale
      Matrix2D(1, 0, 0.7, 1, 0, 0),                         // a shear
      Matrix2D(0.3, -1.2, 2.5, 0.4, -7, 3),                 // anything
      Matrix2D(0, 1, -1, 0, 0, 0),                          // a quarter turn
      Matrix2D(1, 0, 0, -1, 0, 792),                        // the page flip
      Matrix2D(-2, 0, 0, -2, 0, 0),                         // a half turn
  };
  for (const Matrix2D& m : cases) {
    SCOPED_TRACE(m.ToString());
    Matrix2D stretch_t, scale, rotation, translation;
    ASSERT_TRUE(Matrix2D::DecomposePolar(m, stretch_t, scale, rotation, translation));
    ExpectNear(translation * rotation * scale * stretch_t, m, 1e-8);
    // The turns are orthogonal (a mirror may ride in the polar rotation).
    EXPECT_NEAR(std::fabs(rotation.Determinant()), 1, 1e-9);
    EXPECT_NEAR(std::fabs(stretch_t.Determinant()), 1, 1e-9);
    // A determinant of 1 alone would not prove a turn: (2, 0, 0, 0.5) has it too. The first column
    // must also have length 1.
    EXPECT_NEAR(rotation.a * rotation.a + rotation.b * rotation.b, 1, 1e-9);

    Matrix2D skew;
    ASSERT_TRUE(Matrix2D::Decompose(m, scale, skew, rotation, translation));
    // Here the scale acts first and the skew after it, the reverse of DecomposeRotationScaleShear,
    // so the factors of the two routines are not interchangeable.
    ExpectNear(translation * rotation * skew * scale, m, 1e-8);
    EXPECT_EQ(scale.b, 0);
    EXPECT_EQ(scale.c, 0);
  }
}

TEST(Matrix2DDecomposeTest, TinyRotationEntriesComeOutAsZero) {
  // A scale with a turn of 1e-11 radians: the polar split still matches,
  // and the rotation's off-diagonal entries are cleaned to 0.
  const double t = 1e-11;
  // The scale acts first, so b is about 2e-11 and c about -5e-11. Clearing them loses far less
  // than the 1e-9 that ExpectNear allows.
  const Matrix2D m = Matrix2D(std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0) * Matrix2D(2, 0, 0, 5, 0, 0);
  Matrix2D scale, skew, rotation, translation;
  ASSERT_TRUE(Matrix2D::Decompose(m, scale, skew, rotation, translation));
  EXPECT_EQ(rotation.b, 0);
  EXPECT_EQ(rotation.c, 0);
  ExpectNear(scale, Matrix2D(2, 0, 0, 5, 0, 0));
}

TEST(Matrix2DDecomposeTest, SingularAndNonFiniteMatricesFail) {
  Matrix2D stretch_t, scale, rotation, translation;
  EXPECT_FALSE(Matrix2D::DecomposePolar(Matrix2D(1, 0, 0, 0, 0, 0), stretch_t, scale, rotation, translation));
  // No entry is 0 here, yet the second column is twice the first and the determinant is 1 * 4 - 2
  // * 2 = 0.
  EXPECT_FALSE(Matrix2D::DecomposePolar(Matrix2D(1, 2, 2, 4, 0, 0), stretch_t, scale, rotation, translation));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Matrix2D::DecomposePolar(Matrix2D(nan, 0, 0, 1, 0, 0), stretch_t, scale, rotation, translation));
  EXPECT_FALSE(Matrix2D::DecomposePolar(Matrix2D(inf, 0, 0, 1, 0, 0), stretch_t, scale, rotation, translation));
}

}  // namespace
}  // namespace Common
}  // namespace kyv
