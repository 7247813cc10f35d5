/*
 * Converts three-component calibrated colours to gray, RGB and CMYK. The constructor reads the
 * white point, gammas and matrix and builds the gamma tables from them; after that nothing
 * changes. ToXYZ is the common first step for RGB and CMYK, and the white point then encodes its
 * result as RGB. Gray takes a shorter way that leaves XYZ out.
 */
#include "PDF/Color/CalRGB.h"

#include <cmath>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/RowConversion.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

CalRGB::CalRGB(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  SDF::Obj* dict = CalibratedDict(cs);
  m_white.Read(dict);
  if (SDF::Obj* gamma = FindEntry(dict, SDF::Name(SDF::NameId::Gamma))) {
    // A Gamma or Matrix of the wrong type or too short is ignored as a whole, which keeps the
    // defaults.
    if (gamma->IsArray() && gamma->Size() >= 3) {
      for (int i = 0; i < 3; ++i) m_gamma[i] = NumberAt(gamma, i);
    }
  }
  if (SDF::Obj* matrix = FindEntry(dict, SDF::Name(SDF::NameId::Matrix))) {
    if (matrix->IsArray() && matrix->Size() >= 9) {
      for (int i = 0; i < 9; ++i) m_matrix[i] = NumberAt(matrix, i);
    }
  }
  // Must follow the reading of Gamma. The tables spare a pow per component and pixel: with gamma
  // 2, entry 128 is 0.25.
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) m_tables[c][i] = std::pow(i / 256.0, m_gamma[c]);
  }
}

int CalRGB::GetType() const { return ColorSpace::kCalRGB; }

void CalRGB::InitColor(ColorPoint& out) const {
  out.Set(0, 0);
  out.Set(1, 0);
  out.Set(2, 0);
}

void CalRGB::ToXYZ(const ColorPoint& in, double* xyz) const {
  double v[3];
  for (int c = 0; c < 3; ++c) {
    // 0.5 selects entry 128, and 1 gives index 256, which is held to the last entry, 255.
    double index = in.Get(c) * 256;
    // Truncation toward zero, held to the table (NaN reads entry 0).
    int i = index == index ? (index < 0 ? 0 : (index > 255 ? 255 : static_cast<int>(index))) : 0;
    v[c] = m_tables[c][i];
  }
  // The matrix stores the X, Y, Z triple of one component after the other, so each sum steps
  // through it by 3.
  xyz[0] = m_matrix[0] * v[0] + m_matrix[3] * v[1] + m_matrix[6] * v[2];
  xyz[1] = m_matrix[1] * v[0] + m_matrix[4] * v[1] + m_matrix[7] * v[2];
  xyz[2] = m_matrix[2] * v[0] + m_matrix[5] * v[1] + m_matrix[8] * v[2];
}

void CalRGB::ToRGB(const ColorPoint& in, double* rgb) const {
  double xyz[3];
  ToXYZ(in, xyz);
  m_white.XYZToRGB(xyz[0], xyz[1], xyz[2], rgb);
}

void CalRGB::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  // The components are weighed as given; tables, matrix and white point play no part.
  out.Set(0, Clamp01(Luma(in.Get(0), in.Get(1), in.Get(2))));
}

void CalRGB::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  double rgb[3];
  ToRGB(in, rgb);
  out.Set(0, rgb[0]);
  out.Set(1, rgb[1]);
  out.Set(2, rgb[2]);
}

void CalRGB::ToCMYK(const ColorPoint& in, ColorPoint& out) const {
  double xyz[3];
  ToXYZ(in, xyz);
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetXYZ2CMYKTransform()) {
      auto held = [](double v, double top) { return v < 0 ? 0 : (v > top ? top : v); };
      // Relative to the white point and halved, then held to a limit per channel. The white point
      // itself gives 0.5 three times, of which X is held to 0.481 and Z to 0.41245, while Y stays
      // 0.5.
      const double src[3] = {held(xyz[0] / m_white.xyz[0] * 0.5, 0.481),
                             held(xyz[1] / m_white.xyz[1] * 0.5, 1.0),
                             held(xyz[2] / m_white.xyz[2] * 0.5, 0.41245)};
      double dst[4] = {};
      transform->TransformPoint(src, dst);
      out.Set(dst[0], dst[1], dst[2], dst[3]);
      return;
    }
  }
  double rgb[3];
  // Reuses the XYZ already computed, so the tables are not read a second time.
  m_white.XYZToRGB(xyz[0], xyz[1], xyz[2], rgb);
  double cmyk[4];
  RGBToCMYK(rgb[0], rgb[1], rgb[2], cmyk);
  out.Set(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
}

void CalRGB::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const { ToCMYK(in, out); }

void CalRGB::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertByPoints(in, in_count, out, 3, kToRGB, 1.0 / 255.0,
                  [this](const ColorPoint& s, ColorPoint& d) { CalRGB::Convert2RGB(s, d); });
}

void CalRGB::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertByPoints(in, in_count, out, 3, kToCMYK, 1.0 / 255.0,
                  [this](const ColorPoint& s, ColorPoint& d) { ToCMYK(s, d); });
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
