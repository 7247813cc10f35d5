/*
 * Converts one-component calibrated gray to gray, RGB and CMYK, and holds the white point code
 * that CalRGB uses too. The constructor reads all parameters once, and the conversions only read
 * them. Each colour goes through ToRGB, which applies the gamma, multiplies the white point by the
 * result and lets XYZToRGB encode it. The byte versions run the same point conversions over a row.
 */
#include "PDF/Color/CalGray.h"

#include <cmath>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/RowConversion.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

namespace {

// XYZ to linear RGB, rows R, G, B.
constexpr double kM[3][3] = {{3.240449, -1.537136, -0.498531},
                             {-0.969265, 1.876011, 0.041556},
                             {0.055643, -0.204026, 1.057229}};

}  // namespace

// Takes either the array or the parameter dictionary itself. It throws instead of returning null,
// so callers use the result unchecked.
SDF::Obj* CalibratedDict(SDF::Obj* cs) {
  SDF::Obj* dict = cs;
  if (cs && cs->IsArray()) dict = cs->Size() > 1 ? Direct(cs->GetAt(1)) : nullptr;
  if (!dict || !(dict->IsDict() || dict->IsStream())) {
    KYV_THROW("dict->IsDict()", "The dictionary does not contain required key: WhitePoint");
  }
  return dict;
}

void WhitePoint::Read(SDF::Obj* dict) {
  SDF::Obj* white = GetEntry(dict, SDF::Name(SDF::NameId::WhitePoint));
  if (!white->IsArray() || white->Size() < 3) KYV_THROW("white->Size() >= 3", "Array::GetAt - Index is out of range");
  for (int i = 0; i < 3; ++i) xyz[i] = NumberAt(white, i);
  // A malformed BlackPoint is ignored and leaves the zeros, whereas a malformed WhitePoint throws.
  if (SDF::Obj* black_point = FindEntry(dict, SDF::Name(SDF::NameId::BlackPoint))) {
    if (black_point->IsArray() && black_point->Size() >= 3) {
      for (int i = 0; i < 3; ++i) black[i] = NumberAt(black_point, i);
    }
  }
  // Needs xyz filled in first. Each scale is the reciprocal of the linear channel the white point
  // gives, so that the white point itself comes out as 1 in XYZToRGB.
  for (int c = 0; c < 3; ++c) {
    const double v = kM[c][0] * xyz[0] + kM[c][1] * xyz[1] + kM[c][2] * xyz[2];
    // A degenerate white point maps nothing to white; the scale stays 1.
    scale[c] = v != 0 && std::isfinite(v) ? 1 / v : 1;
  }
}

void WhitePoint::XYZToRGB(double x, double y, double z, double* rgb) const {
  for (int c = 0; c < 3; ++c) {
    const double v = scale[c] * (kM[c][0] * x + kM[c][1] * y + kM[c][2] * z);
    // Clamping comes before the root, so a negative channel gives 0 and not NaN. A linear 0.25 is
    // encoded as 0.5.
    rgb[c] = std::sqrt(Clamp01(v));
  }
}

CalGray::CalGray(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  SDF::Obj* dict = CalibratedDict(cs);
  m_white.Read(dict);
  if (SDF::Obj* gamma = FindEntry(dict, SDF::Name(SDF::NameId::Gamma))) {
    if (gamma->IsNumber()) m_gamma = gamma->GetNumber();
  }
}

int CalGray::GetType() const { return ColorSpace::kCalGray; }

void CalGray::InitColor(ColorPoint& out) const { out.Set(0, 0); }

void CalGray::ToRGB(double a, double* rgb) const {
  // Clamped first, since a negative base with a fractional exponent gives NaN. With gamma 2, 0.5
  // becomes 0.25, and the square root in XYZToRGB brings each channel back to 0.5.
  const double g = std::pow(Clamp01(a), m_gamma);
  m_white.XYZToRGB(g * m_white.xyz[0], g * m_white.xyz[1], g * m_white.xyz[2], rgb);
}

void CalGray::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  double rgb[3];
  ToRGB(in.Get(0), rgb);
  out.Set(0, Luma(rgb[0], rgb[1], rgb[2]));
}

void CalGray::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  double rgb[3];
  ToRGB(in.Get(0), rgb);
  out.Set(0, rgb[0]);
  out.Set(1, rgb[1]);
  out.Set(2, rgb[2]);
}

void CalGray::ToCMYK(const ColorPoint& in, ColorPoint& out) const {
  double rgb[3];
  ToRGB(in.Get(0), rgb);
  // The formula below serves when either the colour management or its transform is unavailable.
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetRGB2CMYKTransform()) {
      double dst[4] = {};
      transform->TransformPoint(rgb, dst);
      out.Set(dst[0], dst[1], dst[2], dst[3]);
      return;
    }
  }
  double cmyk[4];
  RGBToCMYK(rgb[0], rgb[1], rgb[2], cmyk);
  out.Set(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
}

void CalGray::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const { ToCMYK(in, out); }

// The qualified call in the lambda goes straight to this class's point version, without virtual
// dispatch for each pixel.
void CalGray::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertByPoints(in, in_count, out, 1, kToRGB, 1.0 / 255.0,
                  [this](const ColorPoint& s, ColorPoint& d) { CalGray::Convert2RGB(s, d); });
}

void CalGray::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertByPoints(in, in_count, out, 1, kToCMYK, 1.0 / 255.0,
                  [this](const ColorPoint& s, ColorPoint& d) { ToCMYK(s, d); });
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
