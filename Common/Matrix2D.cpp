/*
 * Builds, inverts, measures and splits 2-D affine matrices. Both basic splits copy the translation
 * straight from h and v and factor only the linear part. Decompose starts from DecomposePolar's
 * factors and rearranges them, moving mirrors into the scale and the skew to the left of it. The
 * split functions write their outputs while still reading `m`, so no output may be the same object
 * as the input.
 */
#include "Common/Matrix2D.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "Common/AffineDecomposition.h"
#include "Common/ApproxEqual.h"
#include "Common/DiagnosticHooks.h"

namespace kyv {
namespace Common {

namespace {

// Deliberately the nine-decimal value: line widths throughout the library
// are scaled with it, so a pure rotation gives 0.9999999997, not 1.
constexpr double kMeanScaleFactor = 0.707106781;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOneOver360 = 0.002777777777777778;

}  // namespace

Matrix2D Matrix2D::RotationMatrix(double angle) {
  double cos_angle = std::cos(angle);
  double sin_angle = std::sin(angle);
  return Matrix2D(cos_angle, -sin_angle, sin_angle, cos_angle, 0, 0);
}

Matrix2D Matrix2D::RotationMatrixDegrees(double degrees) {
  // The angle is reduced before cos and sin see it: 450 degrees is 1.25 turns, plus 0.5 gives
  // 1.75, fmod leaves 0.75, and 0.25 turns or 90 degrees remain.
  double turns = std::fmod(degrees * kOneOver360 + 0.5, 1.0) - 0.5;
  return RotationMatrix(turns * kTwoPi);
}

Matrix2D Matrix2D::Inverse() const {
  double det = a * d - b * c;
  // Only an exact zero is caught; a nearly singular matrix yields very large coefficients. The
  // identity is also a valid inverse, so callers that must notice failure check Determinant()
  // first.
  if (det == 0) {
    OnSoftCheckFailed("false", __LINE__, "Common/Matrix2D", "kyv::Common::Matrix2D::Inverse",
                      "non-inv mtx");
    return Identity();
  }
  // The last two terms undo the translation: [2 0 0 4 6 8] has determinant 8 and inverts to [0.5 0
  // 0 0.25 -3 -2].
  return Matrix2D(d / det, -b / det, -c / det, a / det, (c * v - d * h) / det,
                  (b * h - a * v) / det);
}

bool Matrix2D::IsIdentity() const {
  return ApproxEqual(a, 1) && ApproxEqual(b, 0) && ApproxEqual(c, 0) && ApproxEqual(d, 1) &&
         ApproxEqual(h, 0) && ApproxEqual(v, 0);
}

bool Matrix2D::IsZero() const {
  return ApproxEqual(a, 0) && ApproxEqual(b, 0) && ApproxEqual(c, 0) && ApproxEqual(d, 0) &&
         ApproxEqual(h, 0) && ApproxEqual(v, 0);
}

double Matrix2D::GetMeanScale() const {
  // Takes the length of the unit diagonal under the transposed linear part; scale factors 3 and 4
  // give about 3.54.
  double x = (a + b) * kMeanScaleFactor;
  double y = (c + d) * kMeanScaleFactor;
  return std::sqrt(x * x + y * y);
}

double Matrix2D::GetXAxisAngle() const {
  // Through the transformed points, translation included, as callers expect.
  PDF::Point origin = TransformedPoint(PDF::Point(0, 0));
  PDF::Point end = TransformedPoint(PDF::Point(1, 0));
  return std::atan2(end.y - origin.y, end.x - origin.x);
}

double Matrix2D::GetYAxisAngle() const {
  PDF::Point origin = TransformedPoint(PDF::Point(0, 0));
  PDF::Point end = TransformedPoint(PDF::Point(0, 1));
  // The quarter turn makes an unrotated matrix give 0. The difference is not wrapped again, so
  // results run from -3/2 pi to pi/2.
  return std::atan2(end.y - origin.y, end.x - origin.x) - kHalfPi;
}

std::string Matrix2D::ToString() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "<" << a << ", " << b << ", " << c << ", " << d << ", " << h << ", " << v << ">";
  return out.str();
}

namespace {

// The 2-D rotation in the upper-left block of a quaternion's rotation.
Matrix2D RotationOf(const Quaternion& q) {
  // A turn by t about z has z = sin(t/2) and w = cos(t/2), which gives a = cos t and b = sin t,
  // the opposite sign of b to RotationMatrix.
  return Matrix2D(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.z * q.w), 2 * (q.x * q.y - q.z * q.w),
                  1 - 2 * (q.x * q.x + q.z * q.z), 0, 0);
}

}  // namespace

bool Matrix2D::DecomposeRotationScaleShear(const Matrix2D& m, Matrix2D& scale, Matrix2D& shear,
                                           Matrix2D& rotation, Matrix2D& translation) {
  translation = Matrix2D(1, 0, 0, 1, m.h, m.v);
  rotation = scale = shear = Identity();
  const double r = std::sqrt(m.a * m.a + m.b * m.b);
  if (r == 0) return false;
  // The x axis keeps the positive length r, so a mirror shows as a negative second factor. [0 2 -3
  // 0 0 0] has r = 2 and determinant 6: scale 2 and 3, no shear, rotation [0 1 -1 0 0 0].
  scale = Matrix2D(r, 0, 0, (m.a * m.d - m.b * m.c) / r, 0, 0);
  shear = Matrix2D(1, 0, (m.a * m.c + m.b * m.d) / (r * r), 1, 0, 0);
  rotation = Matrix2D(m.a / r, m.b / r, -m.b / r, m.a / r, 0, 0);
  return true;
}

bool Matrix2D::DecomposePolar(const Matrix2D& m, Matrix2D& stretch_rotation_t, Matrix2D& scale,
                              Matrix2D& rotation, Matrix2D& translation) {
  // Rows for column vectors, hence b and c change places; the third axis is given factor 1.
  const HMatrix homogeneous = {{m.a, m.c, 0, m.h}, {m.b, m.d, 0, m.v}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  AffineParts parts;
  DecomposeAffine(homogeneous, parts);
  translation = Matrix2D(1, 0, 0, 1, m.h, m.v);
  const Matrix2D stretch = RotationOf(parts.u);
  rotation = RotationOf(parts.q) * stretch;
  stretch_rotation_t = Matrix2D(stretch.a, stretch.c, stretch.b, stretch.d, 0, 0);
  if (parts.k.w == 0) {
    scale = Identity();
    return false;
  }
  const double sign = parts.f >= 0 ? 1 : -1;
  scale = Matrix2D(sign * parts.k.x / parts.k.w, 0, 0, sign * parts.k.y / parts.k.w, 0, 0);
  if (std::fabs(scale.a) < 1e-8 || std::fabs(scale.d) < 1e-8) return false;
  // Multiplying back is a real test: a rotation that tips out of the plane loses part of itself in
  // its 2-D block. A NaN fails these comparisons too.
  const Matrix2D p = translation * rotation * scale * stretch_rotation_t;
  constexpr double kTolerance = 1e-8;
  return std::fabs(p.a - m.a) < kTolerance && std::fabs(p.b - m.b) < kTolerance &&
         std::fabs(p.c - m.c) < kTolerance && std::fabs(p.d - m.d) < kTolerance &&
         std::fabs(p.h - m.h) < kTolerance && std::fabs(p.v - m.v) < kTolerance;
}

bool Matrix2D::Decompose(const Matrix2D& m, Matrix2D& scale, Matrix2D& skew, Matrix2D& rotation,
                         Matrix2D& translation) {
  const bool ok = DecomposePolar(m, skew, scale, rotation, translation);
  // A half turn about one axis is a mirror: it moves into the scale.
  if (rotation.b == 0 && rotation.c == 0) {
    if (rotation.a == -1) {
      rotation.a = 1;
      scale.a = -scale.a;
      scale.b = -scale.b;
    }
    if (rotation.d == -1) {
      rotation.d = 1;
      scale.c = -scale.c;
      scale.d = -scale.d;
    }
  }
  if (scale.a == 0 && scale.d == 0) return false;
  // scale * skew becomes skew' * scale.
  skew.b = skew.b * scale.d / scale.a;
  // Conjugating by a diagonal scale changes only the off-diagonal entries: with factors 2 and 4, b
  // doubles and c halves.
  skew.c = skew.c * scale.a / scale.d;
  if (skew.b == 0 && skew.c == 0) {
    if (skew.a == -1) {
      skew.a = 1;
      scale.a = -scale.a;
      scale.c = -scale.c;
    }
    if (skew.d == -1) {
      skew.d = 1;
      scale.b = -scale.b;
      scale.d = -scale.d;
    }
  }
  // Runs last because the mirror tests above compare with exact zeros; rounding noise cleared
  // earlier could change which branch they take.
  for (double* entry : {&rotation.a, &rotation.b, &rotation.c, &rotation.d}) {
    if (std::fabs(*entry) <= 1e-10) *entry = 0;
  }
  return ok;
}

}  // namespace Common
}  // namespace kyv
