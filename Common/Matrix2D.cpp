#include "Common/Matrix2D.h"

#include <cmath>
#include <locale>
#include <sstream>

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
  double turns = std::fmod(degrees * kOneOver360 + 0.5, 1.0) - 0.5;
  return RotationMatrix(turns * kTwoPi);
}

Matrix2D Matrix2D::Inverse() const {
  double det = a * d - b * c;
  if (det == 0) {
    OnSoftCheckFailed("false", __LINE__, "Common/Matrix2D", "kyv::Common::Matrix2D::Inverse",
                      "non-inv mtx");
    return Identity();
  }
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
  return std::atan2(end.y - origin.y, end.x - origin.x) - kHalfPi;
}

std::string Matrix2D::ToString() const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "<" << a << ", " << b << ", " << c << ", " << d << ", " << h << ", " << v << ">";
  return out.str();
}

}  // namespace Common
}  // namespace kyv
