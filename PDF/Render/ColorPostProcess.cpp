/*
 * Recolours BGRA pixels in place, one at a time. An optional clip and limit are first reduced to
 * one region of whole pixels, and the mode then picks inversion, a lookup by luminance or the
 * night conversion. All three walk their pixels through one template that cuts the region to the
 * bitmap again, so a rectangle that sticks out is harmless. The alpha byte is never written. The
 * two converter classes check the view's layout in their constructors, before a pixel changes.
 */
#include "PDF/Render/ColorPostProcess.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

namespace {

// Nearest integer, halves to even; a negative result is 0 and only the low
// eight bits are kept.
inline UChar RoundByte(double v) {
  // Halves go to even under the default rounding mode: 127.5 gives 128 and 126.5 gives 126. The
  // negated test below also turns NaN into 0.
  const double r = std::nearbyint(v);
  if (!(r > 0)) return 0;
  return static_cast<UChar>(static_cast<UInt32>(std::min(r, 4294967295.0)) & 0xFF);
}

// The weights add up to 1, so the result stays within 0..255 and can index a 256-entry table
// directly.
inline UChar Luminance(const UChar* p) { return RoundByte(p[1] * 0.587 + p[2] * 0.299 + p[0] * 0.114); }

struct Region {
  Int32 x = 0, y = 0, width = 0, height = 0;
};

// Rounds outwards so that partly covered pixels are included: x from 2.3 to 5.1 gives x = 2 and
// width = 6 - 2 = 4. An empty intersection returns the zero region, which callers test by width
// and height.
Region RegionOf(const PostProcessView& view, const Common::Matrix2D* mtx, const Rect* clip, const Int32* limit) {
  Rect r(0, 0, view.columns, view.rows);
  if (mtx && clip) {
    double xs[4] = {clip->x1, clip->x2, clip->x2, clip->x1}, ys[4] = {clip->y1, clip->y1, clip->y2, clip->y2};
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    // All four corners are needed, because under a rotation or skew any of them can be the extreme
    // one.
    for (int i = 0; i < 4; ++i) {
      mtx->TransformPoint(xs[i], ys[i]);
      lx = std::min(lx, xs[i]);
      hx = std::max(hx, xs[i]);
      ly = std::min(ly, ys[i]);
      hy = std::max(hy, ys[i]);
    }
    if (!r.IntersectRect(r, Rect(lx, ly, hx, hy))) return {};
  }
  // The limit leaves out its own first column and row: x1 = 9 and x2 = 20 keep columns 10 to 19.
  if (limit && !r.IntersectRect(r, Rect(limit[0] + 1.0, limit[1] + 1.0, limit[2], limit[3]))) return {};
  Region out;
  out.x = static_cast<Int32>(std::floor(std::max(r.x1, 0.0)));
  out.y = static_cast<Int32>(std::floor(std::max(r.y1, 0.0)));
  out.width = std::max(0, static_cast<Int32>(std::ceil(r.x2)) - out.x);
  out.height = std::max(0, static_cast<Int32>(std::ceil(r.y2)) - out.y);
  return out;
}

// The region cut to the bitmap; calls f on each pixel.
template <class F>
void EachPixel(const PostProcessView& v, Int32 x, Int32 y, Int32 width, Int32 height, F&& f) {
  if (!v.data) return;
  const Int64 stride = v.stride ? v.stride : Int64(v.columns) * 4;
  const Int32 x0 = std::max(0, x), y0 = std::max(0, y);
  // Added in 64 bits, so a large x plus width cannot overflow before it is cut to the bitmap.
  const Int32 x1 = std::min<Int64>(v.columns, Int64(x) + width), y1 = std::min<Int64>(v.rows, Int64(y) + height);
  for (Int32 row = y0; row < y1; ++row) {
    UChar* p = v.data + Int64(row) * stride + Int64(x0) * 4;
    for (Int32 col = x0; col < x1; ++col, p += 4) f(p);
  }
}

void CheckStride(const PostProcessView& v, const char* condition) {
  if (v.stride % 4 != 0) KYV_THROW(condition, "This only works on stride alignments divisible by 4");
}

}  // namespace

BitInverter::BitInverter(const PostProcessView& view) : m_view(view) {
  CheckStride(view, "source.Stride()%4 == 0");
}

void BitInverter::Invert(Int32 x, Int32 y, Int32 width, Int32 height) {
  EachPixel(m_view, x, y, width, height, [](UChar* p) {
    p[0] ^= 0xFF;
    p[1] ^= 0xFF;
    p[2] ^= 0xFF;
  });
}

NightModeConverter::NightModeConverter(const PostProcessView& view) : m_view(view) {
  CheckStride(view, "source.Stride() % 4 == 0");
  if (view.components != 4 || view.bits_per_component != 8) {
    KYV_THROW("source.GetNumComponents() == 4 && source.GetBitsPerComponent() == Common::BIT_DEPTH_8",
              "This only works on 8 bit BGRA images");
  }
}

// Grey pixels have S = 0 and take the inverted level e alone: white gives 0, black gives 0.65 *
// 255 = 166. The more saturated a pixel is, the more of its own colour it keeps, up to 65%: pure
// red (255, 0, 0) has e = 116 and becomes (206, 41, 41).
void NightModeConverter::Convert(Int32 x, Int32 y, Int32 width, Int32 height) {
  constexpr double k = 1.0 / 255;
  EachPixel(m_view, x, y, width, height, [](UChar* p) {
    const double L = Luminance(p);
    const double S = (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})) * k;
    const double d = L * k * 0.65 + 0.35;
    const double e = RoundByte((1 - d) * 255);
    const double f = S * 0.65;
    for (int c = 0; c < 3; ++c) p[c] = RoundByte(e * (1 - f) + p[c] * f);
  });
}

// p0 sets how far luminance counts, p1 how much of a saturated colour survives, and p2 the two end
// levels. With p0 = 0.5 and p2 = 1, dark is 255 and white is 0, so a black pixel has l = 0.5 and
// becomes 128, while a white one has l = 1 and becomes 0.
void NightModeConverter::Convert(Int32 x, Int32 y, Int32 width, Int32 height, double p0, double p1, double p2) {
  constexpr double k = 1.0 / 255;
  const double dark = RoundByte(255 * p2), white = RoundByte(255 * (1 - p2));
  EachPixel(m_view, x, y, width, height, [&](UChar* p) {
    const double L = Luminance(p);
    const double S = (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})) * k;
    const double l = 1 - p0 + L * k * p0;
    const double b = RoundByte(dark * (1 - l) + white * l);
    const double f = S * p1;
    for (int c = 0; c < 3; ++c) p[c] = RoundByte(b * (1 - f) + p[c] * f);
  });
}

void ApplyColorPostProcessing(const PostProcessView& bitmap, Int32 mode, const Common::Matrix2D* device_mtx,
                              const Rect* clip, const Int32* limit, const UInt32* table, Int32 entries, double p0,
                              double p1, double p2) {
  if (mode < e_postprocess_invert || mode > e_postprocess_night_mode) return;
  const Region r = RegionOf(bitmap, device_mtx, clip, limit);
  switch (mode) {
    case e_postprocess_invert: {
      // Made before the region is tested, so a bad stride throws even when there is nothing to
      // recolour; the night converter below does the same.
      BitInverter inverter(bitmap);
      if (r.width > 0 && r.height > 0) inverter.Invert(r.x, r.y, r.width, r.height);
      break;
    }
    case e_postprocess_gradient_map: {
      UInt32 ramp[256];
      const UInt32* map = table;
      // A short table is ignored as a whole, not padded. The ramp divides by 256, so its last
      // entry is 254.
      if (!table || entries < 256) {
        for (int i = 0; i < 256; ++i) {
          const UInt32 g = RoundByte(255.0 * i / 256);
          ramp[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
        map = ramp;
      }
      if (r.width <= 0 || r.height <= 0) break;
      EachPixel(bitmap, r.x, r.y, r.width, r.height, [map](UChar* p) {
        const UInt32 c = map[Luminance(p)];
        p[0] = static_cast<UChar>(c & 0xFF);
        p[1] = static_cast<UChar>((c >> 8) & 0xFF);
        p[2] = static_cast<UChar>((c >> 16) & 0xFF);
      });
      break;
    }
    case e_postprocess_night_mode: {
      NightModeConverter converter(bitmap);
      if (r.width <= 0 || r.height <= 0) break;
      // A negative or NaN value in any of the three selects the fixed formula; values above 1 are
      // capped.
      if (p0 >= 0 && p1 >= 0 && p2 >= 0)
        converter.Convert(r.x, r.y, r.width, r.height, std::min(p0, 1.0), std::min(p1, 1.0), std::min(p2, 1.0));
      else
        converter.Convert(r.x, r.y, r.width, r.height);
      break;
    }
    default:
      break;
  }
}

}  // namespace PDF
}  // namespace kyv
