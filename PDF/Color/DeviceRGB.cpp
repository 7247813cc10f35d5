/*
 * Converts device RGB colours to gray, RGB and CMYK, each in a byte-row form and a single-colour
 * form. Gray is a luma sum and RGB is a plain copy, so neither asks for colour management. The
 * CMYK methods first try the colour-management back end's RGB to CMYK transform, and use the
 * complement formula when there is no back end or no transform.
 */
#include "PDF/Color/DeviceRGB.h"

#include <cstring>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceRGB::GetType() const { return ColorSpace::kDeviceRGB; }

void DeviceRGB::InitColor(ColorPoint& out) const {
  out.Set(0, 0);
  out.Set(1, 0);
  out.Set(2, 0);
}

void DeviceRGB::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  // Bytes after the last whole pixel are ignored: a count of 8 gives two pixels.
  const UInt64 pixels = in_count / 3;
  for (UInt64 p = 0; p < pixels; ++p, in += 3) {
    out[p] = ToByte(Luma(in[0], in[1], in[2]) * (1.0 / 255.0));
  }
}

void DeviceRGB::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  out.Set(0, Luma(in.Get(0), in.Get(1), in.Get(2)));
}

void DeviceRGB::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  if (in != out) std::memmove(out, in, size_t(in_count));
}

void DeviceRGB::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  out.Set(0, in.Get(0));
  out.Set(1, in.Get(1));
  out.Set(2, in.Get(2));
}

void DeviceRGB::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetRGB2CMYKTransform()) {
      transform->TransformBytes(in, in_count, out);
      return;
    }
  }
  // Integer form of the complement formula: exact for every byte.
  const UInt64 pixels = in_count / 3;
  // Going from the last pixel to the first lets a large enough buffer be converted in place: pixel
  // p writes from byte 4p on, past the bytes 0 to 3p - 1 still to be read. RGB 200, 100, 50 gives
  // complements 55, 155, 205, so k is 55 and the result 0, 100, 150, 55.
  for (UInt64 p = pixels; p-- > 0;) {
    const int c = 255 - in[3 * p];
    const int m = 255 - in[3 * p + 1];
    const int y = 255 - in[3 * p + 2];
    int k = c < m ? c : m;
    if (y < k) k = y;
    out[4 * p] = Byte(c - k);
    out[4 * p + 1] = Byte(m - k);
    out[4 * p + 2] = Byte(y - k);
    out[4 * p + 3] = Byte(k);
  }
}

void DeviceRGB::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  const double rgb[3] = {in.Get(0), in.Get(1), in.Get(2)};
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

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
