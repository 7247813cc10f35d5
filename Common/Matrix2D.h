#pragma once
#include <string>

#include "Common/Point.h"

namespace kyv {
namespace Common {

// The 2-D affine transformation [a b c d h v]: (x, y) maps to
// (a*x + c*y + h, b*x + d*y + v). M * N applies N first, then M; every
// operation that concatenates N onto a matrix makes it this * N.
// Any six doubles are a valid value, singular ones included.
class Matrix2D {
public:
  double a, b, c, d, h, v;

  // The identity.
  constexpr Matrix2D() : a(1), b(0), c(0), d(1), h(0), v(0) {}
  constexpr Matrix2D(double ma, double mb, double mc, double md, double mh, double mv)
      : a(ma), b(mb), c(mc), d(md), h(mh), v(mv) {}

  static constexpr Matrix2D Identity() { return Matrix2D(1, 0, 0, 1, 0, 0); }
  static constexpr Matrix2D ZeroMatrix() { return Matrix2D(0, 0, 0, 0, 0, 0); }

  // Rotation by `angle` radians: a = cos, b = -sin, c = sin, d = cos.
  static Matrix2D RotationMatrix(double angle);
  // Rotation by degrees, the angle first brought into one turn around zero.
  static Matrix2D RotationMatrixDegrees(double degrees);

  void Set(double ma, double mb, double mc, double md, double mh, double mv) {
    a = ma;
    b = mb;
    c = mc;
    d = md;
    h = mh;
    v = mv;
  }

  Matrix2D operator*(const Matrix2D& n) const {
    return Matrix2D(a * n.a + c * n.b, b * n.a + d * n.b, a * n.c + c * n.d, b * n.c + d * n.d,
                    a * n.h + c * n.v + h, b * n.h + d * n.v + v);
  }
  Matrix2D& operator*=(const Matrix2D& n) { return *this = *this * n; }
  Matrix2D& Concat(double ma, double mb, double mc, double md, double mh, double mv) {
    return *this *= Matrix2D(ma, mb, mc, md, mh, mv);
  }

  // Exact comparison; a NaN coefficient makes two matrices differ.
  bool operator!=(const Matrix2D& n) const {
    return a != n.a || b != n.b || c != n.c || d != n.d || h != n.h || v != n.v;
  }
  bool operator==(const Matrix2D& n) const { return !(*this != n); }

  // Translation applied before the matrix: this * [1 0 0 1 dx dy].
  Matrix2D& Translate(double dx, double dy) {
    h += a * dx + c * dy;
    v += b * dx + d * dy;
    return *this;
  }
  // Translation applied after the matrix.
  Matrix2D& Offset(double dx, double dy) {
    h += dx;
    v += dy;
    return *this;
  }
  // Scaling applied before the matrix: this * [sx 0 0 sy 0 0].
  Matrix2D& Scale(double sx, double sy) {
    a *= sx;
    b *= sx;
    c *= sy;
    d *= sy;
    return *this;
  }

  // The inverse; a matrix whose determinant is exactly 0 gives the identity.
  Matrix2D Inverse() const;
  double Determinant() const { return a * d - b * c; }

  // Within ApproxEqual of the identity, so the zero coefficients must be exact.
  bool IsIdentity() const;
  bool IsZero() const;

  void TransformPoint(double& x, double& y) const {
    double old_x = x;
    x = a * old_x + c * y + h;
    y = b * old_x + d * y + v;
  }
  void Mult(double& x, double& y) const { TransformPoint(x, y); }
  PDF::Point TransformedPoint(const PDF::Point& p) const {
    return PDF::Point(a * p.x + c * p.y + h, b * p.x + d * p.y + v);
  }

  // The factor for scaling line widths from user to device space.
  double GetMeanScale() const;
  // Directions in radians of the images of the x and y axes.
  double GetXAxisAngle() const;
  double GetYAxisAngle() const;

  // The matrix split as translation * rotation * scale * shear, with a
  // diagonal scale and shear [1 0 k 1 0 0]; false (identities but for the
  // translation) when a and b are both 0.
  static bool DecomposeRotationScaleShear(const Matrix2D& m, Matrix2D& scale, Matrix2D& shear,
                                          Matrix2D& rotation, Matrix2D& translation);
  // The polar split m = translation * rotation * scale * stretch_rotation_t:
  // rotations, and scale factors along the stretch axes. False when a scale
  // factor is (nearly) 0 or the parts do not give m back within 1e-8; the
  // outputs are filled regardless.
  static bool DecomposePolar(const Matrix2D& m, Matrix2D& stretch_rotation_t, Matrix2D& scale,
                             Matrix2D& rotation, Matrix2D& translation);
  // m = translation * rotation * skew * scale, a mirror kept in the scale.
  // False when DecomposePolar fails or both scale factors are 0; with one of
  // them 0 the skew is not finite.
  static bool Decompose(const Matrix2D& m, Matrix2D& scale, Matrix2D& skew, Matrix2D& rotation,
                        Matrix2D& translation);

  // "<a, b, c, d, h, v>" with six significant digits per value.
  std::string ToString() const;
};

}  // namespace Common
}  // namespace kyv
