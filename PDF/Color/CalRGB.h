#pragma once
#include "PDF/Color/CalGray.h"

namespace kyv {
namespace PDF {
namespace Color {

// CalRGB: A, B, C through per-component gamma tables and a matrix to XYZ.
class CalRGB : public ColorSpaceImpl {
public:
  explicit CalRGB(SDF::Obj* cs);

  int GetType() const override;
  int GetComponentNum() const override { return 3; }
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;

private:
  void ToXYZ(const ColorPoint& in, double* xyz) const;
  void ToRGB(const ColorPoint& in, double* rgb) const;
  void ToCMYK(const ColorPoint& in, ColorPoint& out) const;

  WhitePoint m_white;
  double m_gamma[3] = {1, 1, 1};
  // XA YA ZA XB YB ZB XC YC ZC.
  double m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Entry i of table c: (i / 256)^gamma c.
  double m_tables[3][256];
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
