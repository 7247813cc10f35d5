/*
 * Converts Lab colours to gray, RGB and CMYK, as single points or as rows of three bytes a pixel.
 * Each conversion first asks GetTransform for a cached back-end transform and falls back to the
 * CIE formulas when there is none. The formula path runs from Lab through XYZ to RGB, and gray and
 * CMYK are then derived from that RGB. The cache is shared between threads under m_mutex and
 * belongs to one colour-management epoch.
 */
#include "PDF/Color/Lab.h"

#include <cmath>
#include <vector>

#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/RowConversion.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

// A missing Range, one that is not an array or one with fewer than four entries leaves the -100 to
// 100 defaults. NumberAt throws on a null element.
Lab::Lab(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  SDF::Obj* dict = CalibratedDict(cs);
  m_white.Read(dict);
  if (SDF::Obj* range = FindEntry(dict, SDF::Name(SDF::NameId::Range))) {
    if (range->IsArray() && range->Size() >= 4) {
      m_amin = NumberAt(range, 0);
      m_amax = NumberAt(range, 1);
      m_bmin = NumberAt(range, 2);
      m_bmax = NumberAt(range, 3);
    }
  }
}

Lab::~Lab() = default;

int Lab::GetType() const { return ColorSpace::kLab; }

void Lab::InitColor(ColorPoint& out) const {
  out.Set(0, 0);
  out.Set(1, 0);
  out.Set(2, 0);
}

// The second vector holds widths, not upper bounds: the default Range gives low {0, -100, -100}
// and range {100, 200, 200}.
void Lab::InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const {
  low = {0, m_amin, m_bmin};
  range = {100, m_amax - m_amin, m_bmax - m_bmin};
}

// Makes the transform for one target on first use and keeps it for the current epoch. The epoch is
// read before the back end, so if the state changes in between, the result is filed under the old
// number and the next call makes it again.
CMS::TransformPtr Lab::GetTransform(int target) const {
  // The back end is fetched before the space's lock is taken: fetching it
  // takes the global lock, which a thread holding it may hold while it
  // converts through this space.
  const UInt64 epoch = CMS::GetCMSEpoch();
  CMS::CMSPtr cms = CMS::GetCMS();
  std::lock_guard<std::mutex> hold(m_mutex);
  // Transforms follow the colour-management state: a mode change or new
  // default profiles make them again.
  if (epoch != m_epoch) {
    m_epoch = epoch;
    m_profile.reset();
    for (int i = 0; i < 3; ++i) {
      m_transforms[i].reset();
      m_tried[i] = false;
    }
  }
  if (m_tried[target]) return m_transforms[target];
  // Set before the attempt, so a failure is remembered too: later calls get the null at once
  // instead of building profiles again for every pixel.
  m_tried[target] = true;
  if (!cms) return nullptr;
  // The source profile depends only on the white point, so the three targets share it.
  if (!m_profile) m_profile = cms->CreateLabProfile(m_white.xyz[0], m_white.xyz[1], m_white.xyz[2]);
  CMS::ProfilePtr dst = target == kToGray ? cms->GetGrayProfile()
                        : target == kToRGB ? cms->GetRGBProfile()
                                           : cms->GetCMYKProfile();
  if (m_profile && dst) m_transforms[target] = cms->CreateTransform(*m_profile, *dst);
  return m_transforms[target];
}

// The 8-bit Lab encoding of the engine: L × 255 / 100, a + 128, b + 128.
bool Lab::TransformPoint(int target, const ColorPoint& in, ColorPoint& out) const {
  CMS::TransformPtr transform = GetTransform(target);
  if (!transform) return false;
  const double l = Clamp01(in.Get(0) / 100);
  const double a = in.Get(1) < m_amin ? m_amin : (in.Get(1) > m_amax ? m_amax : in.Get(1));
  const double b = in.Get(2) < m_bmin ? m_bmin : (in.Get(2) > m_bmax ? m_bmax : in.Get(2));
  const double src[3] = {l, Clamp01((a + 128) / 255), Clamp01((b + 128) / 255)};
  double dst[4] = {};
  transform->TransformPoint(src, dst);
  for (int i = 0; i < TargetComps(target); ++i) out.Set(i, dst[i]);
  return true;
}

// Inverts the CIE L*a*b* formulas after clamping the input. L 100 with a = b = 0 makes fx, fy and
// fz all 1, which is the white point itself; L 0 makes them 16/116, where g is 0, which is black.
void Lab::FormulaRGB(const ColorPoint& in, double* rgb) const {
  double l = in.Get(0);
  double a = in.Get(1);
  double b = in.Get(2);
  l = l < 0 ? 0 : (l > 100 ? 100 : l);
  a = a < m_amin ? m_amin : (a > m_amax ? m_amax : a);
  b = b < m_bmin ? m_bmin : (b > m_bmax ? m_bmax : b);
  const double fy = (l + 16) / 116;
  const double fx = fy + a / 500;
  const double fz = fy - b / 200;
  // The cube holds from 6/29 up; below that a straight line through 4/29 takes over. Both give
  // about 0.008856 at 6/29, so the curve has no step there.
  auto g = [](double t) {
    return t >= 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
  };
  m_white.XYZToRGB(m_white.xyz[0] * g(fx), m_white.xyz[1] * g(fy), m_white.xyz[2] * g(fz), rgb);
}

void Lab::ToRGB(const ColorPoint& in, ColorPoint& out) const {
  if (TransformPoint(kToRGB, in, out)) return;
  double rgb[3];
  FormulaRGB(in, rgb);
  out.Set(0, rgb[0]);
  out.Set(1, rgb[1]);
  out.Set(2, rgb[2]);
}

// Tries three routes in turn: Lab straight to CMYK, Lab to RGB and then the back end's RGB to CMYK
// transform, and last the plain RGB formula.
void Lab::ToCMYK(const ColorPoint& in, ColorPoint& out) const {
  if (TransformPoint(kToCMYK, in, out)) return;
  ColorPoint rgb;
  ToRGB(in, rgb);
  const double src[3] = {rgb.Get(0), rgb.Get(1), rgb.Get(2)};
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetRGB2CMYKTransform()) {
      double dst[4] = {};
      transform->TransformPoint(src, dst);
      out.Set(dst[0], dst[1], dst[2], dst[3]);
      return;
    }
  }
  double cmyk[4];
  RGBToCMYK(src[0], src[1], src[2], cmyk);
  out.Set(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
}

void Lab::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  if (TransformPoint(kToGray, in, out)) return;
  ColorPoint rgb;
  ToRGB(in, rgb);
  out.Set(0, Luma(rgb.Get(0), rgb.Get(1), rgb.Get(2)));
}

void Lab::Convert2RGB(const ColorPoint& in, ColorPoint& out) const { ToRGB(in, out); }

void Lab::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const { ToCMYK(in, out); }

// Bytes 0 to 255 span the whole Range of a and b, so with the default Range byte 255 means a =
// 100. Bytes left over after the last whole pixel are ignored.
void Lab::ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const {
  const UInt64 pixels = in_count / 3;
  const double sa = (m_amax - m_amin) / 255;
  const double sb = (m_bmax - m_bmin) / 255;
  if (CMS::TransformPtr transform = GetTransform(target)) {
    // The whole row in the engine's encoding, then one call.
    std::vector<Byte> encoded(size_t(pixels * 3));
    for (UInt64 p = 0; p < pixels; ++p) {
      const double a = in[3 * p + 1] * sa + m_amin;
      const double b = in[3 * p + 2] * sb + m_bmin;
      // L needs no change, since byte 255 already stands for L 100 in both encodings; a and b move
      // from Range to the +128 offset, so a = 100 becomes byte 228.
      encoded[size_t(3 * p)] = in[3 * p];
      encoded[size_t(3 * p + 1)] = ToByteRounded(Clamp01((a + 128) / 255));
      encoded[size_t(3 * p + 2)] = ToByteRounded(Clamp01((b + 128) / 255));
    }
    // The count is in samples, three a pixel, not in pixels.
    transform->TransformBytes(encoded.data(), pixels * 3, out);
    return;
  }
  ColorPoint src;
  ColorPoint dst;
  for (UInt64 p = 0; p < pixels; ++p) {
    // The factor is 100 / 255, so byte 255 gives L 100.
    src.Set(0, in[3 * p] * 0.39215686274509);
    src.Set(1, in[3 * p + 1] * sa + m_amin);
    src.Set(2, in[3 * p + 2] * sb + m_bmin);
    const int n = TargetComps(target);
    // The two callers pass only kToRGB and kToCMYK, so the other branch is CMYK.
    if (target == kToRGB) {
      ToRGB(src, dst);
    } else {
      ToCMYK(src, dst);
    }
    for (int i = 0; i < n; ++i) out[UInt64(n) * p + UInt64(i)] = ToByte(dst.Get(i));
  }
}

void Lab::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const { ConvertRow(in, in_count, out, kToRGB); }

void Lab::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToCMYK);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
