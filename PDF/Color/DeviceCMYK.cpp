/*
 * Converts device CMYK colours to gray by formula, to RGB through the colour management module
 * when it offers a transform, and otherwise by the built-in formula. Rows run forwards, which
 * suits in-place use because no output pixel is wider than its four input bytes.
 */
#include "PDF/Color/DeviceCMYK.h"

#include <cstring>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceCMYK::GetType() const { return ColorSpace::kDeviceCMYK; }

// The initial colour is black: no cyan, magenta or yellow, and full black.
void DeviceCMYK::InitColor(ColorPoint& out) const { out.Set(0, 0, 0, 1); }

void DeviceCMYK::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  constexpr double s = 1.0 / 255.0;
  const UInt64 pixels = in_count / 4;
  for (UInt64 p = 0; p < pixels; ++p, in += 4) {
    out[p] = ToByte(CMYKToGray(in[0] * s, in[1] * s, in[2] * s, in[3] * s));
  }
}

void DeviceCMYK::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  out.Set(0, CMYKToGray(in.Get(0), in.Get(1), in.Get(2), in.Get(3)));
}

void DeviceCMYK::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  // Whole pixels only: a trailing partial pixel is never read.
  const UInt64 pixels = in_count / 4;
  if (pixels == 0) return;
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetCMYK2RGBTransform()) {
      transform->TransformBytes(in, pixels * 4, out);
      return;
    }
  }
  // Rendered CMYK rows repeat colours, and the corner interpolation is
  // costly: a pixel equal to the one before reuses its result.
  constexpr double s = 1.0 / 255.0;
  // `last` starts at 0, which is also the value of a pixel without ink. The p == 0 test below
  // forces the first conversion; without it such a pixel would come out as the initial 0, 0, 0.
  UInt32 last = 0;
  Byte r = 0, g = 0, b = 0;
  for (UInt64 p = 0; p < pixels; ++p, in += 4, out += 3) {
    UInt32 value;
    // The four bytes are only compared for equality, so byte order does not matter, and memcpy
    // copes with an unaligned row.
    std::memcpy(&value, in, 4);
    if (p == 0 || value != last) {
      last = value;
      double rgb[3];
      CMYKToRGB(in[0] * s, in[1] * s, in[2] * s, in[3] * s, rgb);
      r = ToByte(rgb[0]);
      g = ToByte(rgb[1]);
      b = ToByte(rgb[2]);
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
}

void DeviceCMYK::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  // All four components are read before `out` is touched, since both may be the same point.
  const double cmyk[4] = {in.Get(0), in.Get(1), in.Get(2), in.Get(3)};
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetCMYK2RGBTransform()) {
      double dst[4] = {};
      transform->TransformPoint(cmyk, dst);
      out.Set(0, dst[0]);
      out.Set(1, dst[1]);
      out.Set(2, dst[2]);
      return;
    }
  }
  double rgb[3];
  CMYKToRGB(cmyk[0], cmyk[1], cmyk[2], cmyk[3], rgb);
  out.Set(0, rgb[0]);
  out.Set(1, rgb[1]);
  out.Set(2, rgb[2]);
}

void DeviceCMYK::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  if (in != out) std::memmove(out, in, size_t(in_count));
}

void DeviceCMYK::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  out.Set(in.Get(0), in.Get(1), in.Get(2), in.Get(3));
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
