/*
 * Converts gray values by copying them, spreading them over three RGB channels, or turning them
 * into black ink. RGB goes through the colour management transform when there is one. With one
 * byte a pixel, `in_count` is also the pixel count.
 */
#include "PDF/Color/DeviceGray.h"

#include <cstring>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceGray::GetType() const { return ColorSpace::kDeviceGray; }

void DeviceGray::InitColor(ColorPoint& out) const { out.Set(0, 0); }

void DeviceGray::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  // memmove allows the two buffers to overlap partly; identical buffers need no work.
  if (in != out) std::memmove(out, in, size_t(in_count));
}

void DeviceGray::Convert2Gray(const ColorPoint& in, ColorPoint& out) const { out.Set(0, in.Get(0)); }

void DeviceGray::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetGray2RGBTransform()) {
      transform->TransformBytes(in, in_count, out);
      return;
    }
  }
  // Backwards, so that a buffer converted in place keeps its unread bytes.
  for (UInt64 p = in_count; p-- > 0;) {
    // Read before the writes, because for pixel 0 the output covers the input byte. Running
    // forwards in place, pixel 0 would overwrite bytes 1 and 2 before they were read.
    const Byte g = in[p];
    out[3 * p] = g;
    out[3 * p + 1] = g;
    out[3 * p + 2] = g;
  }
}

void DeviceGray::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  // Taken out first, as `out` may be the same point as `in`.
  const double g = in.Get(0);
  if (CMS::CMSPtr cms = CMS::GetCMS()) {
    if (CMS::TransformPtr transform = cms->GetGray2RGBTransform()) {
      const double src[1] = {g};
      double dst[4] = {};
      transform->TransformPoint(src, dst);
      out.Set(0, dst[0]);
      out.Set(1, dst[1]);
      out.Set(2, dst[2]);
      return;
    }
  }
  out.Set(0, g);
  out.Set(1, g);
  out.Set(2, g);
}

void DeviceGray::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  // Backwards for the same reason as in Convert2RGB: four bytes are written for each one read.
  for (UInt64 p = in_count; p-- > 0;) {
    const Byte g = in[p];
    out[4 * p] = 0;
    out[4 * p + 1] = 0;
    out[4 * p + 2] = 0;
    // Only black ink is used, as the complement of the gray: 200 becomes 55, and white (255)
    // becomes no ink.
    out[4 * p + 3] = Byte(255 - g);
  }
}

void DeviceGray::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  const double g = in.Get(0);
  out.Set(0, 0);
  out.Set(1, 0);
  out.Set(2, 0);
  out.Set(3, 1 - g);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
