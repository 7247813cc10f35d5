#pragma once
#include "PDF/Color/ColorSpaceImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

// The white point shared by the calibrated and Lab spaces, and the scales
// that map it to RGB white.
struct WhitePoint {
  double xyz[3] = {0.9505, 1, 1.089};
  double black[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};

  // Reads WhitePoint (required) and BlackPoint of a parameter dictionary.
  void Read(SDF::Obj* dict);
  // Linear XYZ to RGB 0..1 (square-root encoded).
  void XYZToRGB(double x, double y, double z, double* rgb) const;
};

// The parameter dictionary of a [/CalGray dict]-style array.
SDF::Obj* CalibratedDict(SDF::Obj* cs);

// CalGray: one component A, g = A^Gamma times the white point.
class CalGray : public ColorSpaceImpl {
public:
  explicit CalGray(SDF::Obj* cs);

  int GetType() const override;
  int GetComponentNum() const override { return 1; }
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;

private:
  void ToRGB(double a, double* rgb) const;
  void ToCMYK(const ColorPoint& in, ColorPoint& out) const;

  WhitePoint m_white;
  double m_gamma = 1;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
