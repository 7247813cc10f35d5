#include "PDF/Render/Rasterizer.h"

#include <agg_basics.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_trans_affine.h>
#include <agg_gamma_functions.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <mutex>
#include <optional>
#include <vector>

#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/BoundedRasterizer.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Render/ImageSampler.h"
#include "Common/Exception.h"
#include "Common/WideScanline.h"

namespace kyv {
namespace PDF {
namespace Render {

void PathData::Rect(double x, double y, double w, double h) {
  Reserve(5, 8);
  MoveTo(x, y);
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  Close();
}

void PathData::AppendTransformed(const PathData& path, const Common::Matrix2D& m) {
  const std::vector<double>& p = path.Points();
  size_t k = 0;
  auto x = [&](size_t i) { return m.a * p[i] + m.c * p[i + 1] + m.h; };
  auto y = [&](size_t i) { return m.b * p[i] + m.d * p[i + 1] + m.v; };
  for (UChar op : path.Ops()) {
    switch (op) {
      case kMoveTo:
        MoveTo(x(k), y(k));
        k += 2;
        break;
      case kLineTo:
        LineTo(x(k), y(k));
        k += 2;
        break;
      case kCurveTo:
        CurveTo(x(k), y(k), x(k + 2), y(k + 2), x(k + 4), y(k + 4));
        k += 6;
        break;
      case kClose:
        Close();
        break;
    }
  }
}

namespace {

inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline UChar ToByte(double v) { return static_cast<UChar>(std::lround(Clamp01(v) * 255.0)); }

// Device coordinates beyond this are clamped: AGG keeps cell coordinates in
// 24.8 fixed point, and a hostile CTM must not overflow them.
constexpr double kCoordLimit = 4.0e6;
inline double Limit(double v) {
  if (!(v == v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

using Rasterizer = BoundedRasterizer;

// Segments for a curve whose control polygon is `len` device pixels long;
// the count is worked out in doubles, as a huge or NaN length must not
// reach an int.
inline int CurveSegments(double len) {
  const double n = std::sqrt(len) * 1.5 + 1;
  if (!(n >= 1)) return 1;
  return n < 256 ? static_cast<int>(n) : 256;
}

}  // namespace

int CurveSegmentCount(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                      double scale) {
  // The count is the whole part of a value near a small number. Square roots
  // of sums of squares are within a few units in the last place of the
  // library's hypot, so their count is the same unless the value lies within
  // a hair of a whole number (or anything overflowed or is not a number):
  // only then is the exact length worked out, at several times the cost.
  const double ax = x1 - x0, ay = y1 - y0, bx = x2 - x1, by = y2 - y1, cx = x3 - x2, cy = y3 - y2;
  const double quick = (std::sqrt(ax * ax + ay * ay) + std::sqrt(bx * bx + by * by) +
                        std::sqrt(cx * cx + cy * cy)) * scale;
  const double n = std::sqrt(quick) * 1.5 + 1;
  if (n >= 1 && n < 1e6) {
    if (n >= 257) return 256;
    const double part = n - std::floor(n);
    if (part > 1e-6 && part < 1 - 1e-6) return n < 256 ? static_cast<int>(n) : 256;
  }
  return CurveSegments((std::hypot(ax, ay) + std::hypot(bx, by) + std::hypot(cx, cy)) * scale);
}

namespace {

void AddCurve(Rasterizer& ras, double x0, double y0, double x1, double y1, double x2, double y2,
              double x3, double y3) {
  // Enough segments that each is under about half a pixel of deviation.
  const int n = CurveSegmentCount(x0, y0, x1, y1, x2, y2, x3, y3, 1);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    ras.line_to_d(Limit(a * x0 + b * x1 + c * x2 + d * x3), Limit(a * y0 + b * y1 + c * y2 + d * y3));
  }
}

// Calls fn(y, x, len, covers) for the part of a span within `width` columns.
template <class Fn>
inline void EmitInWidth(int y, int x, int len, agg::int8u* covers, UInt32 width, Fn& fn) {
  if (x < 0) {
    covers -= x;
    len += x;
    x = 0;
  }
  if (x + len > static_cast<int>(width)) len = static_cast<int>(width) - x;
  if (len > 0) fn(y, x, len, covers);
}

// Dense paths (text) are summed per pixel: rows(x0, y0, w, h, covers) is
// called with the coverage of the path's cells' box, `w` bytes a row,
// writable. 1 when it was called, 0 when the path covers nothing, -1 when
// the path is left to the sweep.
template <class Rows>
int WithDenseCoverage(Rasterizer& ras, Rows&& rows) {
  constexpr long long kDensePixels = 1 << 20;
  if (!ras.DenseFits(kDensePixels)) return -1;
  // The rows are kept by the thread from fill to fill; a fill made while
  // they are handed out (from inside `rows`) takes rows of its own.
  thread_local std::vector<UChar> kept;
  thread_local bool lent = false;
  std::vector<UChar> own;
  std::vector<UChar>& dense = lent ? own : kept;
  struct Lend {
    bool& flag;
    bool was;
    explicit Lend(bool& f) : flag(f), was(f) { flag = true; }
    ~Lend() { flag = was; }
  } lend(lent);
  int x0 = 0, y0 = 0;
  unsigned w = 0, h = 0;
  const int made = ras.DenseCoverage(kDensePixels, x0, y0, w, h, dense);
  if (made == 1) rows(x0, y0, w, h, dense.data());
  return made;
}

// Calls fn(y, x, len, covers) for each span the rasteriser sweeps, cut to
// the buffer's `width` columns and `height` rows. `dense_declined` says the
// held path was offered to WithDenseCoverage and left to the sweep: it
// would be again, after summing the whole path once more.
template <class Fn>
void ForEachSpan(Rasterizer& ras, UInt32 width, UInt32 height, Fn&& fn, bool dense_declined = false) {
  // The spans of a dense path are the runs of pixels whose cover is not 0,
  // which are found in its rows.
  const auto rows = [&](int x0, int y0, unsigned w, unsigned h, UChar* dense) {
    for (unsigned r = 0; r < h; ++r) {
      const int y = y0 + static_cast<int>(r);
      if (y < 0 || static_cast<UInt32>(y) >= height) continue;
      UChar* row = dense + size_t(r) * w;
      unsigned i = 0;
      while (i < w) {
        while (i < w && row[i] == 0) ++i;
        const unsigned start = i;
        while (i < w && row[i] != 0) ++i;
        if (i == start) break;
        EmitInWidth(y, x0 + static_cast<int>(start), static_cast<int>(i - start), row + start, width, fn);
      }
    }
  };
  if (!dense_declined && WithDenseCoverage(ras, rows) >= 0) return;
  if (!ras.rewind_scanlines()) return;
  Common::WithScanline(ras, [&](auto& sl) {
    while (ras.sweep_scanline(sl)) {
      const int y = sl.y();
      if (y < 0 || static_cast<UInt32>(y) >= height) continue;
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span) EmitInWidth(y, span->x, span->len, span->covers, width, fn);
    }
  });
}

// Blends `cover` (0..255) of the colour bytes into a pixel. The per-pixel
// image and pattern loops take it inline whatever the compiler would choose;
// elsewhere it is BlendBGRA below, left to the compiler.
[[gnu::always_inline]] inline void BlendBGRAInline(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
    p[3] = 255;
    return;
  }
  const unsigned da = p[3];
  if (da == 255) {
    for (int i = 0; i < 3; ++i) p[i] = static_cast<UChar>(p[i] + ((colour[i] - p[i]) * static_cast<int>(cover) + 127) / 255);
    return;
  }
  // Straight alpha over a partly transparent pixel.
  const unsigned out_a = cover + da * (255 - cover) / 255;
  if (out_a == 0) return;
  for (int i = 0; i < 3; ++i)
    p[i] = static_cast<UChar>((colour[i] * cover + p[i] * da * (255 - cover) / 255 + out_a / 2) / out_a);
  p[3] = static_cast<UChar>(out_a);
}

inline void BlendBGRA(UChar* p, const UChar* colour, unsigned cover) { BlendBGRAInline(p, colour, cover); }

// BlendBGRA of one colour (alpha 255) through covers, four pixels at a
// time in 16-bit lanes. Over an opaque pixel BlendBGRA adds
// ((colour - p) * cover + 127) / 255, the division truncating towards zero:
// for colour >= p that is floor((e * cover + 127) / 255) with e = colour - p,
// else minus floor(max(e * cover - 127, 0) / 255) with e = p - colour, and
// both fit 16 bits. A full cover stores the colour.
inline __m128i Div255(__m128i x) {
  // floor(x / 255) for x up to 65152: x * 32897 / 2^23 errs by under
  // 0.004, less than the gap below the next whole number.
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// `covers`: each pixel's cover in its four bytes.
[[gnu::always_inline]] inline __m128i BlendFourOpaque(__m128i p, __m128i colour, __m128i covers) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i hi = _mm_max_epu8(colour, p), lo = _mm_min_epu8(colour, p);
  const __m128i e = _mm_sub_epi8(hi, lo);
  const __m128i rises = _mm_cmpeq_epi8(hi, colour);
  const __m128i prod_lo = _mm_mullo_epi16(_mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(covers, zero));
  const __m128i prod_hi = _mm_mullo_epi16(_mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(covers, zero));
  const __m128i half = _mm_set1_epi16(127);
  const __m128i up =
      _mm_packus_epi16(Div255(_mm_add_epi16(prod_lo, half)), Div255(_mm_add_epi16(prod_hi, half)));
  const __m128i down =
      _mm_packus_epi16(Div255(_mm_subs_epu16(prod_lo, half)), Div255(_mm_subs_epu16(prod_hi, half)));
  const __m128i blended =
      _mm_or_si128(_mm_and_si128(rises, _mm_add_epi8(p, up)), _mm_andnot_si128(rises, _mm_sub_epi8(p, down)));
  const __m128i full = _mm_cmpeq_epi8(covers, _mm_set1_epi8(-1));
  return _mm_or_si128(_mm_and_si128(full, colour), _mm_andnot_si128(full, blended));
}

// A colour (alpha 255) as BlendColourRow takes it: its bytes, the same four
// times in lanes and, where given, its blend over opaque white by each
// cover (OverWhiteTable).
struct RowColour {
  const UChar* bytes;
  __m128i four;
  const UInt32* over_white;
  RowColour(const UChar* colour, const UInt32* table) : bytes(colour), over_white(table) {
    UInt32 solid;
    std::memcpy(&solid, colour, 4);
    four = _mm_set1_epi32(static_cast<int>(solid));
  }
};

// `count` (1, 2 or 4) pixels of `p` under their covers (one byte each in
// `cover4`): over white taken from the table, blended in lanes when all are
// opaque, else one by one. Only those pixels are read and written.
template <int count>
[[gnu::always_inline]] inline void BlendLanes(UChar* p, UInt32 cover4, const RowColour& colour) {
  __m128i px;
  if constexpr (count == 4) {
    px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    UInt64 bytes = 0;
    std::memcpy(&bytes, p, count * 4);
    // The lanes past the pixels count as white (their covers are 0).
    px = _mm_or_si128(_mm_cvtsi64_si128(static_cast<long long>(bytes)),
                      count == 2 ? _mm_set_epi32(-1, -1, 0, 0) : _mm_set_epi32(-1, -1, -1, 0));
  }
  const __m128i ones = _mm_set1_epi32(-1);
  if (colour.over_white && _mm_movemask_epi8(_mm_cmpeq_epi8(px, ones)) == 0xFFFF) {
    const UInt32* table = colour.over_white;
    if constexpr (count == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                       _mm_set_epi32(static_cast<int>(table[cover4 >> 24]), static_cast<int>(table[(cover4 >> 16) & 255]),
                                     static_cast<int>(table[(cover4 >> 8) & 255]), static_cast<int>(table[cover4 & 255])));
    } else {
      for (int i = 0; i < count; ++i) std::memcpy(p + 4 * i, &table[(cover4 >> (8 * i)) & 255], 4);
    }
    return;
  }
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(px, alpha), alpha)) == 0xFFFF) {
    __m128i covers = _mm_cvtsi32_si128(static_cast<int>(cover4));
    covers = _mm_unpacklo_epi8(covers, covers);
    covers = _mm_unpacklo_epi16(covers, covers);
    const __m128i out = BlendFourOpaque(px, colour.four, covers);
    if constexpr (count == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    } else {
      const UInt64 bytes = static_cast<UInt64>(_mm_cvtsi128_si64(out));
      std::memcpy(p, &bytes, count * 4);
    }
    return;
  }
  for (int i = 0; i < count; ++i) BlendBGRAInline(p + 4 * i, colour.bytes, (cover4 >> (8 * i)) & 255);
}

// BlendBGRA of `colour` (alpha 255) over opaque white for every cover,
// made once for the runs of text in that colour: the tables of the last
// few colours are kept by the thread. Valid until three other colours
// have been asked for on the thread.
const UInt32* OverWhiteTable(const UChar* colour) {
  struct Kept {
    UInt32 key = 0;
    bool used = false;
    alignas(64) UInt32 blend[256];
  };
  thread_local Kept kept[4];
  thread_local unsigned next = 0;
  UInt32 key;
  std::memcpy(&key, colour, 4);
  for (Kept& k : kept)
    if (k.used && k.key == key) return k.blend;
  Kept& k = kept[next++ % 4];
  k.key = key;
  k.used = true;
  const RowColour lanes(colour, nullptr);
  for (unsigned c = 0; c < 256; c += 4) {
    UChar four[16];
    std::memset(four, 255, sizeof four);
    BlendLanes<4>(four, c | (c + 1) << 8 | (c + 2) << 16 | (c + 3) << 24, lanes);
    std::memcpy(&k.blend[c], four, sizeof four);
  }
  return k.blend;
}

// One colour through `n` covers onto BGRA pixels, as BlendBGRA gives pixel
// by pixel (a cover of 0 leaves a pixel as it is). Eight covers of 0 are
// passed without reading their pixels, and eight full ones store the
// colour. Out of line: byte stores may alias anything in memory, and the
// loop keeps its pointers in registers.
[[gnu::noinline]] void BlendColourRow(UChar* p, const UChar* covers, Int64 n, const RowColour& colour) {
  Int64 x = 0;
  for (; x + 8 <= n; x += 8) {
    UInt64 word;
    std::memcpy(&word, covers + x, 8);
    if (!word) continue;
    UChar* at = p + 4 * x;
    if (word == ~UInt64(0)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), colour.four);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), colour.four);
      continue;
    }
    BlendLanes<4>(at, static_cast<UInt32>(word), colour);
    BlendLanes<4>(at + 16, static_cast<UInt32>(word >> 32), colour);
  }
  Int64 left = n - x;
  if (left == 0) return;
  // The last covers: the row's last eight bytes read at once where there
  // are eight.
  UInt64 word = 0;
  if (n >= 8) {
    std::memcpy(&word, covers + n - 8, 8);
    word >>= 8 * (8 - left);
  } else {
    for (Int64 i = 0; i < left; ++i) word |= UInt64(covers[x + i]) << (8 * i);
  }
  if (!word) return;
  UChar* at = p + 4 * x;
  if (left >= 4) {
    BlendLanes<4>(at, static_cast<UInt32>(word), colour);
    at += 16;
    word >>= 32;
    left -= 4;
  }
  if (left >= 2) {
    BlendLanes<2>(at, static_cast<UInt32>(word & 0xFFFF), colour);
    at += 8;
    word >>= 16;
    left -= 2;
  }
  if (left) BlendLanes<1>(at, static_cast<UInt32>(word & 0xFF), colour);
}

// Per-pixel colours and alphas through a span's covers onto BGRA pixels
// (BlendBGRA of each by its alpha times the cover), out of line for the
// same reason.
[[gnu::noinline]] void BlendSourceSpan(UChar* p, const agg::int8u* covers, int len, const UChar* colour,
                                       const UChar* alpha) {
  // Eight pixels at a time: eight opaque pixels under full covers take
  // their colours, alpha 255, at once.
  for (int i = 0; i < len; i += 8) {
    const int end = std::min(len, i + 8);
    UInt64 covers8 = 0, alpha8 = 0;
    if (end - i == 8) {
      std::memcpy(&covers8, covers + i, 8);
      std::memcpy(&alpha8, alpha + i, 8);
    }
    if ((covers8 & alpha8) == ~UInt64(0)) {
      UChar* q = p + 4 * i;
      std::memcpy(q, colour + 4 * i, 32);
      for (int k = 0; k < 8; ++k) q[4 * k + 3] = 255;
      continue;
    }
    for (int k = i; k < end; ++k) {
      const unsigned a = (unsigned(covers[k]) * alpha[k] + 127) / 255;
      if (a != 0) BlendBGRAInline(p + 4 * k, colour + 4 * k, a);
    }
  }
}

inline void BlendCMYK(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    std::copy(colour, colour + 4, p);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UChar>(p[i] + ((colour[i] - p[i]) * static_cast<int>(cover) + 127) / 255);
}


}  // namespace

void ToRGB(const DeviceColor& color, double rgb[3]) {
  switch (color.space) {
    case DeviceColor::kGray:
      rgb[0] = rgb[1] = rgb[2] = Clamp01(color.c[0]);
      break;
    case DeviceColor::kRGB:
      for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(color.c[i]);
      break;
    case DeviceColor::kCMYK: {
      const double k = Clamp01(color.c[3]);
      for (int i = 0; i < 3; ++i) rgb[i] = (1 - Clamp01(color.c[i])) * (1 - k);
      break;
    }
  }
}

void ToCMYK(const DeviceColor& color, double cmyk[4]) {
  switch (color.space) {
    case DeviceColor::kCMYK:
      for (int i = 0; i < 4; ++i) cmyk[i] = Clamp01(color.c[i]);
      return;
    case DeviceColor::kGray:
      cmyk[0] = cmyk[1] = cmyk[2] = 0;
      cmyk[3] = 1 - Clamp01(color.c[0]);
      return;
    case DeviceColor::kRGB: {
      const double c = 1 - Clamp01(color.c[0]), m = 1 - Clamp01(color.c[1]), y = 1 - Clamp01(color.c[2]);
      const double k = std::min(c, std::min(m, y));
      cmyk[0] = c - k;
      cmyk[1] = m - k;
      cmyk[2] = y - k;
      cmyk[3] = k;
      return;
    }
  }
}

double ToGray(const DeviceColor& color) {
  double rgb[3];
  ToRGB(color, rgb);
  return 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
}

Surface::Surface(UChar* buffer, UInt32 width, UInt32 height, Int64 stride, SurfaceKind kind)
    : m_buffer(buffer), m_width(width), m_height(height), m_stride(stride), m_kind(kind) {
  m_clip[0] = 0;
  m_clip[1] = 0;
  m_clip[2] = width;
  m_clip[3] = height;
  std::copy(m_clip, m_clip + 4, m_base_clip);
  std::copy(m_clip, m_clip + 4, m_extent);
}

void Surface::SetDrawingExtent(const kyv::PDF::Rect& extent) {
  Rect r = extent;
  r.Normalize();
  // It holds the buffer at least.
  m_extent[0] = std::min(0.0, r.x1);
  m_extent[1] = std::min(0.0, r.y1);
  m_extent[2] = std::max(static_cast<double>(m_width), r.x2);
  m_extent[3] = std::max(static_cast<double>(m_height), r.y2);
}

void Surface::CutBox(double box[4]) const {
  box[0] = m_clip[0] <= 0 ? m_extent[0] : m_clip[0];
  box[1] = m_clip[1] <= 0 ? m_extent[1] : m_clip[1];
  box[2] = m_clip[2] >= static_cast<double>(m_width) ? m_extent[2] : m_clip[2];
  box[3] = m_clip[3] >= static_cast<double>(m_height) ? m_extent[3] : m_clip[3];
}

void Surface::SetClip(const kyv::PDF::Rect& device_clip) {
  Rect r = device_clip;
  r.Normalize();
  m_clip[0] = std::max(0.0, r.x1);
  m_clip[1] = std::max(0.0, r.y1);
  m_clip[2] = std::min(static_cast<double>(m_width), r.x2);
  m_clip[3] = std::min(static_cast<double>(m_height), r.y2);
  std::copy(m_clip, m_clip + 4, m_base_clip);
  UpdateClipBox();
}

void Surface::SetClipRegion(std::shared_ptr<const ClipRegion> region) {
  m_region = std::move(region);
  UpdateClipBox();
}

void Surface::UpdateClipBox() {
  std::copy(m_base_clip, m_base_clip + 4, m_clip);
  if (!m_region) return;
  m_clip[0] = std::max<double>(m_clip[0], m_region->X0());
  m_clip[1] = std::max<double>(m_clip[1], m_region->Y0());
  m_clip[2] = std::min<double>(m_clip[2], m_region->X1());
  m_clip[3] = std::min<double>(m_clip[3], m_region->Y1());
}

void Surface::ClipCoverage(Int32 y, Int32 x, Int32 len, UChar* covers) const {
  if (len <= 0) return;
  const Int64 x0 = static_cast<Int64>(std::floor(m_clip[0])), x1 = static_cast<Int64>(std::ceil(m_clip[2]));
  if (y < std::floor(m_clip[1]) || y >= std::ceil(m_clip[3])) {
    std::fill(covers, covers + len, UChar(0));
    return;
  }
  for (Int32 i = 0; i < len; ++i)
    if (x + i < x0 || x + i >= x1) covers[i] = 0;
  if (m_region) m_region->Apply(y, x, len, covers);
}

namespace {

void SetUp(Rasterizer& ras, const double clip[4], FillRule rule, bool anti_alias, double gamma) {
  ras.clip_box(clip[0], clip[1], clip[2], clip[3]);
  ras.filling_rule(rule == FillRule::kEvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  if (!anti_alias)
    ras.gamma(agg::gamma_threshold(0.5));
  else if (gamma > 0 && gamma != 1)
    ras.gamma(agg::gamma_power(gamma));
}

// Adds the path in device space; curves are flattened there. Under the
// identity (`kPlain`) the points are taken as they are: 1 * x + 0 * y + 0
// is x, or a zero of the other sign, which nothing after tells apart.
template <bool kPlain>
void AddDevicePathAs(Rasterizer& ras, const PathData& path, const Common::Matrix2D& ctm) {
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& pts = path.Points();
  size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  auto xf = [&ctm](double x, double y, double& ox, double& oy) {
    if constexpr (kPlain) {
      ox = x;
      oy = y;
    } else {
      ox = ctm.a * x + ctm.c * y + ctm.h;
      oy = ctm.b * x + ctm.d * y + ctm.v;
    }
  };
  for (UChar op : ops) {
    switch (op) {
      case PathData::kMoveTo:
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        sx = cx;
        sy = cy;
        ras.move_to_d(Limit(cx), Limit(cy));
        break;
      case PathData::kLineTo:
        xf(pts[k], pts[k + 1], cx, cy);
        k += 2;
        ras.line_to_d(Limit(cx), Limit(cy));
        break;
      case PathData::kCurveTo: {
        double x1, y1, x2, y2, x3, y3;
        xf(pts[k], pts[k + 1], x1, y1);
        xf(pts[k + 2], pts[k + 3], x2, y2);
        xf(pts[k + 4], pts[k + 5], x3, y3);
        k += 6;
        AddCurve(ras, cx, cy, x1, y1, x2, y2, x3, y3);
        cx = x3;
        cy = y3;
        break;
      }
      case PathData::kClose:
        ras.close_polygon();
        cx = sx;
        cy = sy;
        break;
    }
  }

}

void AddDevicePath(Rasterizer& ras, const PathData& path, const Common::Matrix2D& ctm) {
  if (ctm.a == 1 && ctm.b == 0 && ctm.c == 0 && ctm.d == 1 && ctm.h == 0 && ctm.v == 0)
    AddDevicePathAs<true>(ras, path, ctm);
  else
    AddDevicePathAs<false>(ras, path, ctm);
}

// Ends the spot planes' pending paint however a paint returns.
struct SpotPaintEnd {
  SpotPlanes* spots;
  explicit SpotPaintEnd(SpotPlanes* s) : spots(s) {}
  ~SpotPaintEnd() {
    if (spots) spots->EndPaint();
  }
  SpotPaintEnd(const SpotPaintEnd&) = delete;
  SpotPaintEnd& operator=(const SpotPaintEnd&) = delete;
};

// Blends the rasterised coverage of `color` into the buffer.
// Paints `color` through the coverage of the spans that `for_each_span`
// gives (it calls its argument with y, x, len, covers, within the buffer).
// The colour's bytes in the surface's order.
void ColourBytes(SurfaceKind kind, const DeviceColor& color, UChar colour[4]) {
  if (kind == SurfaceKind::kCMYK) {
    double cmyk[4];
    ToCMYK(color, cmyk);
    for (int i = 0; i < 4; ++i) colour[i] = ToByte(cmyk[i]);
  } else {
    double rgb[3];
    ToRGB(color, rgb);
    colour[0] = ToByte(rgb[2]);
    colour[1] = ToByte(rgb[1]);
    colour[2] = ToByte(rgb[0]);
    colour[3] = 255;
  }
}

// One colour blended straight onto the page through coverage rows: each row
// is blended where it covers, without cutting it into spans. The clip
// multiplies the whole row at once (pixel by pixel, as it would each span),
// and a cover of 0, which a span may hold after the clip, leaves a pixel as
// it is. `cover_row(y)` gives row y's covers, indexed by device x, already
// writable for the clip. `over_white`: whether pixels found white take the
// colour's table of blends over white (made once per colour and kept by
// the thread), which pays for runs of text in the colour.
template <class CoverRow>
void BlendCoverRows(UChar* buffer, Int64 stride, SurfaceKind kind, const UChar colour[4], const ClipRegion* clip,
                    Int64 x0, Int64 y0, Int64 x1, Int64 y1, CoverRow&& cover_row, bool over_white = true) {
  // The page's rows lie a stride apart, mostly out of cache: the pixels of
  // rows a few ahead are asked for while this one is blended, rather than
  // waited for one row at a time.
  constexpr Int64 kAhead = 4;
  auto ask = [&](Int64 y) {
    const UChar* row = buffer + y * stride;
    for (Int64 at = x0 * 4; at < x1 * 4; at += 64) __builtin_prefetch(row + at, 1);
  };
  for (Int64 y = y0 + 1; y < std::min(y1, y0 + kAhead); ++y) ask(y);
  const RowColour lanes(colour, kind == SurfaceKind::kCMYK || !over_white ? nullptr : OverWhiteTable(colour));
  for (Int64 y = y0; y < y1; ++y) {
    UChar* src = cover_row(y);
    if (clip) clip->Apply(static_cast<Int32>(y), static_cast<Int32>(x0), static_cast<Int32>(x1 - x0), src + x0);
    UChar* row = buffer + y * stride;
    if (y + kAhead < y1) ask(y + kAhead);
    if (kind != SurfaceKind::kCMYK) {
      BlendColourRow(row + x0 * 4, src + x0, x1 - x0, lanes);
      continue;
    }
    Int64 x = x0;
    for (; x + 8 <= x1; x += 8) {
      UInt64 word;
      std::memcpy(&word, src + x, 8);
      if (!word) continue;
      // Pixels under a cover of 0 are blended too (they stay as they
      // are): fewer branches that follow the glyphs' shapes.
      for (Int64 i = x; i < x + 8; ++i) BlendCMYK(row + i * 4, colour, src[i]);
    }
    for (; x < x1; ++x)
      if (src[x]) BlendCMYK(row + x * 4, colour, src[x]);
  }
}

// Out of line: inlined into its callers it changed how the compiler laid
// out their own loops (the text coverage loop ran half as fast).
template <class Spans>
[[gnu::noinline]] void PaintSpans(Spans&& for_each_span, UChar* buffer, Int64 stride, SurfaceKind kind,
                                  const DeviceColor& color, const PaintState* paint, const ClipRegion* clip,
                                  SpotPlanes* spots, UChar keep, const SoftMask* cut, TouchedRows* touched) {
  UChar colour[4];
  ColourBytes(kind, color, colour);

  const bool cmyk = kind == SurfaceKind::kCMYK;
  if (!cmyk) keep = 0;
  if (keep == 15) return;  // overprinting no channel at all
  std::vector<UChar> kept;
  for_each_span([&](int y, int x, int len, agg::int8u* covers) {
    UChar* row = buffer + static_cast<Int64>(y) * stride;
    if (touched) touched->Mark(y, x, Int64(x) + len);
    if (clip && !clip->IsBox()) clip->Apply(y, x, len, covers);
    if (cut)
      for (int i = 0; i < len; ++i) covers[i] = static_cast<agg::int8u>(Mul255(covers[i], cut->Value(x + i, y)));
    if (spots) spots->PaintSpan(x, y, len, covers, 255, paint ? paint->alpha : 255, paint ? paint->blend : 1);
    UChar* p = row + static_cast<Int64>(x) * 4;
    if (keep) {
      // Overprint: the span is blended as usual, then the channels the
      // colour leaves get their backdrop back.
      kept.assign(p, p + static_cast<size_t>(len) * 4);
      if (paint && paint->Active())
        paint->BlendSpan(p, x, y, len, covers, colour, cmyk);
      else
        for (int i = 0; i < len; ++i) BlendCMYK(p + i * 4, colour, covers[i]);
      for (int i = 0; i < len * 4; ++i)
        if (keep & (1 << (i & 3))) p[i] = kept[static_cast<size_t>(i)];
      return;
    }
    if (paint && paint->Active()) {
      paint->BlendSpan(p, x, y, len, covers, colour, cmyk);
      return;
    }
    if (cmyk) {
      for (int i = 0; i < len; ++i, p += 4) BlendCMYK(p, colour, covers[i]);
    } else {
      BlendColourRow(p, covers, len, RowColour(colour, nullptr));
    }
  });
}

void PaintCoverage(Rasterizer& ras, UChar* buffer, UInt32 width, UInt32 height, Int64 stride,
                   SurfaceKind kind, const DeviceColor& color, const PaintState* paint,
                   const ClipRegion* clip = nullptr, SpotPlanes* spots = nullptr, UChar keep = 0,
                   const SoftMask* cut = nullptr, TouchedRows* touched = nullptr) {
  // A plain colour paints a dense path's rows whole, as its spans one by
  // one would: covers of 0 leave their pixels as they are.
  const bool cmyk = kind == SurfaceKind::kCMYK;
  bool declined = false;
  if (!(paint && paint->Active()) && !spots && !cut && !(cmyk && keep)) {
    const int made = WithDenseCoverage(ras, [&](int x0, int y0, unsigned w, unsigned h, UChar* dense) {
      const Int64 xa = std::max<Int64>(x0, 0), xb = std::min<Int64>(Int64(x0) + w, width);
      const Int64 ya = std::max<Int64>(y0, 0), yb = std::min<Int64>(Int64(y0) + h, height);
      if (xb <= xa || yb <= ya) return;
      if (touched) touched->MarkBox(xa, ya, xb, yb);
      UChar colour[4];
      ColourBytes(kind, color, colour);
      BlendCoverRows(
          buffer, stride, kind, colour, clip && !clip->IsBox() ? clip : nullptr, xa, ya, xb, yb,
          [&](Int64 y) { return dense + size_t(y - y0) * w - x0; }, false);
    });
    if (made >= 0) return;
    declined = true;
  }
  PaintSpans([&](auto&& fn) { ForEachSpan(ras, width, height, fn, declined); }, buffer, stride, kind, color, paint, clip,
             spots, keep, cut, touched);
}

// The path in user space as AGG vertices, curves flattened finely enough for
// `scale` device pixels per user unit.
void BuildStorage(const PathData& path, double scale, agg::path_storage& out) {
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& pts = path.Points();
  size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  for (UChar op : ops) {
    switch (op) {
      case PathData::kMoveTo:
        cx = sx = pts[k];
        cy = sy = pts[k + 1];
        k += 2;
        out.move_to(cx, cy);
        break;
      case PathData::kLineTo:
        cx = pts[k];
        cy = pts[k + 1];
        k += 2;
        out.line_to(cx, cy);
        break;
      case PathData::kCurveTo: {
        const double x1 = pts[k], y1 = pts[k + 1], x2 = pts[k + 2], y2 = pts[k + 3];
        const double x3 = pts[k + 4], y3 = pts[k + 5];
        k += 6;
        const int n = CurveSegmentCount(cx, cy, x1, y1, x2, y2, x3, y3, scale);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          out.line_to(a * cx + b * x1 + c * x2 + d * x3, a * cy + b * y1 + c * y2 + d * y3);
        }
        cx = x3;
        cy = y3;
        break;
      }
      case PathData::kClose:
        out.close_polygon();
        cx = sx;
        cy = sy;
        break;
    }
  }
}

}  // namespace

namespace {

// Geometry that is not finite draws nothing.
bool AllFinite(const PathData& path, const Common::Matrix2D& ctm) {
  for (double v : {ctm.a, ctm.b, ctm.c, ctm.d, ctm.h, ctm.v})
    if (!std::isfinite(v)) return false;
  for (double v : path.Points())
    if (!std::isfinite(v)) return false;
  return true;
}

// A matrix that maps circles to circles (rotation, uniform scale, mirror):
// a stroke through it is the stroke of the transformed path.
bool IsConformal(const Common::Matrix2D& m) {
  const double eps = 1e-9 * (std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d));
  return (std::fabs(m.a - m.d) <= eps && std::fabs(m.b + m.c) <= eps) ||
         (std::fabs(m.a + m.d) <= eps && std::fabs(m.b - m.c) <= eps);
}

void TransformPath(const PathData& path, const Common::Matrix2D& m, PathData& out) {
  out.Clear();
  out.AppendTransformed(path, m);
}

// Gives a subpath of no length a tiny segment, so that its caps paint a dot
// of the line width: a closed one with any caps (a disc, or a square with
// square caps), an open one of coincident points with round caps (the dots
// of a dash pattern with zero-length dashes). A lone move paints nothing.
template <class Source>
class DegenerateSubpaths {
public:
  DegenerateSubpaths(Source& source, bool round_cap) : m_source(source), m_round(round_cap) {}

  void rewind(unsigned id) {
    m_source.rewind(id);
    m_held = false;
    m_open = false;
  }

  unsigned vertex(double* x, double* y) {
    unsigned cmd;
    if (m_held) {
      m_held = false;
      *x = m_hx;
      *y = m_hy;
      cmd = m_hcmd;
    } else {
      cmd = m_source.vertex(x, y);
      const bool ends = agg::is_move_to(cmd) || agg::is_stop(cmd) || agg::is_end_poly(cmd);
      const bool closed = agg::is_end_poly(cmd) && agg::is_closed(cmd);
      if (ends && m_open && m_same && (closed || (m_round && m_points >= 2))) {
        m_held = true;
        m_hcmd = cmd;
        m_hx = *x;
        m_hy = *y;
        m_open = false;
        *x = m_sx;
        *y = std::nextafter(m_sy, 1e14) + 2e-8;
        return agg::path_cmd_line_to;
      }
    }
    if (agg::is_move_to(cmd)) {
      m_open = true;
      m_same = true;
      m_points = 1;
      m_sx = *x;
      m_sy = *y;
    } else if (agg::is_vertex(cmd)) {
      ++m_points;
      if (*x != m_sx || *y != m_sy) m_same = false;
    } else {
      m_open = false;
    }
    return cmd;
  }

private:
  Source& m_source;
  bool m_round;
  bool m_open = false, m_same = true, m_held = false;
  int m_points = 0;
  double m_sx = 0, m_sy = 0;
  unsigned m_hcmd = 0;
  double m_hx = 0, m_hy = 0;
};

}  // namespace

namespace {

// Vertices a stroke may have made for the thread to keep the vertex lists
// and blocks it used (KeptStroker, KeptStrokeStorage): a larger one lets
// them go, so that one huge path does not keep its memory.
constexpr size_t kMaxKeptStrokeVertices = size_t(1) << 14;
thread_local unsigned long long t_stroke_memory_let_go = 0;

// A stroker the thread keeps from stroke to stroke for one kind of source,
// so that its vertex lists are not allocated afresh for every stroke (each
// subpath starts them empty, as a new stroker has them); one asked for
// while the kept one is lent (nothing strokes inside a stroke now) is a
// stroker of its own.
template <class Stroke, class Source>
class KeptStroker {
public:
  explicit KeptStroker(Source& source) {
    std::unique_ptr<Stroke>* const kept = m_loan.Kept();
    std::unique_ptr<Stroke>& slot = kept ? *kept : m_own;
    if (slot)
      slot->attach(source);
    else
      slot = std::make_unique<Stroke>(source);
    m_stroke = slot.get();
  }
  ~KeptStroker() {
    std::unique_ptr<Stroke>* const kept = m_loan.Kept();
    if (kept && m_vertices > kMaxKeptStrokeVertices) {
      kept->reset();
      ++t_stroke_memory_let_go;
    }
  }
  KeptStroker(const KeptStroker&) = delete;
  KeptStroker& operator=(const KeptStroker&) = delete;
  Stroke& operator*() { return *m_stroke; }
  // The vertices the stroke made, counted by its caller.
  size_t& Vertices() { return m_vertices; }

private:
  // First: lent before the rest is set up, and back after it is let go.
  ThreadLoan<std::unique_ptr<Stroke>> m_loan;
  std::unique_ptr<Stroke> m_own;
  Stroke* m_stroke = nullptr;
  size_t m_vertices = 0;
};

// The path a stroke is made of, in vertex blocks the thread keeps from
// stroke to stroke (emptied for each) as KeptStroker keeps its lists.
class KeptStrokeStorage {
public:
  KeptStrokeStorage() {
    m_storage = m_loan.Kept() ? m_loan.Kept() : &m_own.emplace();
    m_storage->remove_all();
  }
  ~KeptStrokeStorage() {
    if (m_loan.Kept() && m_storage->total_vertices() > kMaxKeptStrokeVertices) {
      m_storage->free_all();
      ++t_stroke_memory_let_go;
    }
  }
  KeptStrokeStorage(const KeptStrokeStorage&) = delete;
  KeptStrokeStorage& operator=(const KeptStrokeStorage&) = delete;
  agg::path_storage& operator*() { return *m_storage; }

private:
  ThreadLoan<agg::path_storage> m_loan;
  std::optional<agg::path_storage> m_own;
  agg::path_storage* m_storage = nullptr;
};

template <class Source>
void StrokeInto(Rasterizer& ras, Source& source, const Common::Matrix2D& ctm,
                const Surface::StrokeStyle& style, double scale) {
  DegenerateSubpaths<Source> dots(source, style.cap == 1);
  KeptStroker<agg::conv_stroke<DegenerateSubpaths<Source>>, DegenerateSubpaths<Source>> kept(dots);
  agg::conv_stroke<DegenerateSubpaths<Source>>& stroke = *kept;
  // The width has had the thin-line rules applied (LineWidth).
  double width = std::fabs(style.width);
  if (!(width * scale > 0)) width = 0.01 / scale;
  // Wider than any page: round joins and caps would take without bound.
  if (width * scale > 1e5) width = 1e5 / scale;
  stroke.width(width);
  stroke.line_cap(style.cap == 1 ? agg::round_cap : style.cap == 2 ? agg::square_cap : agg::butt_cap);
  stroke.line_join(style.join == 1   ? agg::round_join
                   : style.join == 2 ? agg::bevel_join
                                     : agg::miter_join_revert);
  stroke.miter_limit(style.miter_limit >= 1 ? style.miter_limit : 1);
  // Very wide round joins get coarser arcs, so that their points stay few.
  stroke.approximation_scale(scale * std::min(1.0, 1000 / (width * scale)));
  agg::trans_affine mtx(ctm.a, ctm.b, ctm.c, ctm.d, ctm.h, ctm.v);
  agg::conv_transform<agg::conv_stroke<DegenerateSubpaths<Source>>> device(stroke, mtx);
  double x, y;
  unsigned cmd;
  device.rewind(0);
  size_t& vertices = kept.Vertices();
  while (!agg::is_stop(cmd = device.vertex(&x, &y))) {
    ++vertices;
    if (agg::is_move_to(cmd))
      ras.move_to_d(Limit(x), Limit(y));
    else if (agg::is_vertex(cmd))
      ras.line_to_d(Limit(x), Limit(y));
    else if (agg::is_close(cmd))
      ras.close_polygon();
  }
}

// The fill's kept rasteriser, handed out with no path and no cover shaping.
struct FillTag {
  static void SetUp(Rasterizer& ras) {
    ras.reset();
    ras.gamma(agg::gamma_none());
    ras.CheckStackedCells(true);
  }
};
using KeptFillRasterizer = KeptRasterizer<FillTag>;

}  // namespace

void Surface::FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                       const DeviceColor& color) {
  const SpotPaintEnd spot_end(m_spots);
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  if (!AllFinite(path, ctm)) return;
  KeptFillRasterizer lease;
  Rasterizer& ras = *lease;
  double box[4];
  CutBox(box);
  SetUp(ras, box, rule, m_anti_alias, m_gamma);
  ras.CheckStackedCells(!m_glyph_fills);
  PathData hinted;
  if (m_hinter) m_hinter->SetClip(m_region.get());
  if (m_hinter && m_hinter->HintFill(path, ctm, rule == FillRule::kNonZero, false, hinted))
    AddDevicePath(ras, hinted, Common::Matrix2D());
  else
    AddDevicePath(ras, path, ctm);
  PaintCoverage(ras, m_buffer, m_width, m_height, m_stride, m_kind, color, m_paint, m_region.get(), m_spots, m_keep,
                nullptr, m_touched);
}

bool Surface::PathCoverage(const PathData& device_path, CoverageMask& out) const {
  out.width = out.height = 0;
  out.covers.clear();
  if (device_path.Empty() || !AllFinite(device_path, Common::Matrix2D())) return false;
  // One rasteriser per thread makes the glyph masks: its cell blocks and
  // sort tables are kept from glyph to glyph instead of allocated for each.
  // A cover shaping left by the last mask is undone first.
  struct Kept {
    Rasterizer ras;
    bool shaped = false;
  };
  thread_local Kept kept;
  Rasterizer& ras = kept.ras;
  const bool shaped = !m_anti_alias || (m_gamma > 0 && m_gamma != 1);
  if (kept.shaped && !shaped) ras.gamma(agg::gamma_none());
  kept.shaped = shaped;
  const double open[4] = {-kCoordLimit, -kCoordLimit, kCoordLimit, kCoordLimit};
  SetUp(ras, open, FillRule::kNonZero, m_anti_alias, m_gamma);
  ras.CheckRepeatedEdges(false);
  AddDevicePath(ras, device_path, Common::Matrix2D());
  {
    int dx0 = 0, dy0 = 0;
    const int made = ras.DenseCoverage(kMaxCoverageMask, dx0, dy0, out.width, out.height, out.covers);
    if (made >= 0) {
      out.x0 = dx0;
      out.y0 = dy0;
      if (made == 0) {
        out.width = out.height = 0;
        out.covers.clear();
      }
      return made == 1;
    }
  }
  if (!ras.rewind_scanlines()) return false;
  const Int64 x0 = ras.min_x(), x1 = Int64(ras.max_x()) + 1, y0 = ras.min_y(), y1 = Int64(ras.max_y()) + 1;
  if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) > kMaxCoverageMask) return false;
  out.x0 = static_cast<Int32>(x0);
  out.y0 = static_cast<Int32>(y0);
  out.width = static_cast<UInt32>(x1 - x0);
  out.height = static_cast<UInt32>(y1 - y0);
  out.covers.assign(size_t(out.width) * out.height, 0);
  Common::WithScanline(ras, [&](auto& sl) {
    while (ras.sweep_scanline(sl)) {
      const Int64 y = sl.y();
      if (y < y0 || y >= y1) continue;
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span) {
        const Int64 x = std::max<Int64>(span->x, x0), end = std::min<Int64>(Int64(span->x) + span->len, x1);
        if (end <= x) continue;
        std::copy(span->covers + (x - span->x), span->covers + (end - span->x),
                  out.covers.begin() + static_cast<std::ptrdiff_t>((y - y0) * out.width + (x - x0)));
      }
    }
  });
  return true;
}

namespace {

}  // namespace

bool Surface::PaintsCoverageDirectly() const {
  const bool overprints = m_kind == SurfaceKind::kCMYK && m_keep != 0;
  return !overprints && !m_spots && !(m_paint && m_paint->Active());
}

void Surface::FillCoverageAt(const CoverageMask& mask, Int64 dx, Int64 dy, const DeviceColor& color) {
  const PlacedMask one{&mask, dx, dy};
  FillCoveragesAt(&one, 1, color);
}

void Surface::FillCoveragesAt(const PlacedMask* placed, size_t count, const DeviceColor& color) {
  const SpotPaintEnd spot_end(m_spots);
  if (count == 0 || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  // What every mask of the run shares: the clip box, the colour and its
  // blend table, made once.
  const Int64 cx0 = std::max<Int64>(0, static_cast<Int64>(std::floor(m_clip[0])));
  const Int64 cy0 = std::max<Int64>(0, static_cast<Int64>(std::floor(m_clip[1])));
  const Int64 cx1 = std::min<Int64>(m_width, static_cast<Int64>(std::ceil(m_clip[2])));
  const Int64 cy1 = std::min<Int64>(m_height, static_cast<Int64>(std::ceil(m_clip[3])));
  UChar colour[4];
  ColourBytes(m_kind, color, colour);
  const ClipRegion* clip = m_region && !m_region->IsBox() ? m_region.get() : nullptr;
  // Each mask cut to the clip box and the page, and the box of them all.
  struct Part {
    const CoverageMask* mask;
    Int64 mx0, my0, x0, y0, x1, y1;
  };
  thread_local std::vector<Part> parts;
  parts.clear();
  Int64 rx0 = m_width, ry0 = m_height, rx1 = 0, ry1 = 0, tallest = 0;
  for (size_t k = 0; k < count; ++k) {
    const CoverageMask& mask = *placed[k].mask;
    if (mask.width == 0 || mask.height == 0) continue;
    const Int64 mx0 = Int64(mask.x0) + placed[k].x, my0 = Int64(mask.y0) + placed[k].y;
    const Int64 x0 = std::max<Int64>(cx0, mx0), x1 = std::min<Int64>(cx1, mx0 + mask.width);
    const Int64 y0 = std::max<Int64>(cy0, my0), y1 = std::min<Int64>(cy1, my0 + mask.height);
    if (x1 <= x0 || y1 <= y0) continue;
    parts.push_back({&mask, mx0, my0, x0, y0, x1, y1});
    Touch(x0, y0, x1, y1);
    rx0 = std::min(rx0, x0);
    ry0 = std::min(ry0, y0);
    rx1 = std::max(rx1, x1);
    ry1 = std::max(ry1, y1);
    tallest = std::max(tallest, y1 - y0);
  }
  if (parts.empty()) return;
  thread_local std::vector<UChar> row;
  // The covers of `part` on row y, indexed by device x; under a clip that
  // is not a box, a copy the clip has worked on.
  auto cover_row = [&](const Part& part, Int64 y) -> UChar* {
    UChar* covers = const_cast<UChar*>(part.mask->covers.data()) + size_t(y - part.my0) * part.mask->width;
    if (!clip) return covers - part.mx0;
    row.resize(static_cast<size_t>(part.x1 - part.x0));
    std::memcpy(row.data(), covers + (part.x0 - part.mx0), row.size());
    return row.data() - part.x0;
  };
  if (m_kind == SurfaceKind::kCMYK || ry1 - ry0 > 2 * tallest) {
    // Mask by mask: CMYK pages, and runs that are not one line of glyphs.
    for (const Part& part : parts)
      BlendCoverRows(m_buffer, m_stride, m_kind, colour, clip, part.x0, part.y0, part.x1, part.y1,
                     [&](Int64 y) { return cover_row(part, y); });
    return;
  }
  // A line of glyphs is painted a page row at a time, from left to right
  // through the masks on it: the page's pixels are read in the order they
  // lie, and rows a few ahead are asked for meanwhile, instead of each
  // glyph waiting for its own. Each pixel still takes the masks over it in
  // their order.
  constexpr Int64 kAhead = 3;
  auto ask = [&](Int64 y) {
    const UChar* at = m_buffer + y * m_stride;
    for (Int64 b = rx0 * 4; b < rx1 * 4; b += 64) __builtin_prefetch(at + b, 1);
    __builtin_prefetch(at + rx1 * 4 - 1, 1);
  };
  for (Int64 y = ry0 + 1; y < std::min(ry1, ry0 + kAhead); ++y) ask(y);
  const RowColour lanes(colour, OverWhiteTable(colour));
  for (Int64 y = ry0; y < ry1; ++y) {
    if (y + kAhead < ry1) ask(y + kAhead);
    UChar* page_row = m_buffer + y * m_stride;
    for (const Part& part : parts) {
      if (y < part.y0 || y >= part.y1) continue;
      UChar* src = cover_row(part, y);
      if (clip)
        clip->Apply(static_cast<Int32>(y), static_cast<Int32>(part.x0), static_cast<Int32>(part.x1 - part.x0),
                    src + part.x0);
      BlendColourRow(page_row + part.x0 * 4, src + part.x0, part.x1 - part.x0, lanes);
    }
  }
}

void Surface::FillCoverage(CoverageMask& mask, const DeviceColor& color) {
  const SpotPaintEnd spot_end(m_spots);
  if (mask.width == 0 || mask.height == 0 || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  // The mask cut to the clip box (whole pixels) and the buffer.
  const Int64 cx0 = std::max<Int64>(0, static_cast<Int64>(std::floor(m_clip[0])));
  const Int64 cy0 = std::max<Int64>(0, static_cast<Int64>(std::floor(m_clip[1])));
  const Int64 cx1 = std::min<Int64>(m_width, static_cast<Int64>(std::ceil(m_clip[2])));
  const Int64 cy1 = std::min<Int64>(m_height, static_cast<Int64>(std::ceil(m_clip[3])));
  const Int64 x0 = std::max<Int64>(cx0, mask.x0), x1 = std::min<Int64>(cx1, Int64(mask.x0) + mask.width);
  const Int64 y0 = std::max<Int64>(cy0, mask.y0), y1 = std::min<Int64>(cy1, Int64(mask.y0) + mask.height);
  if (x1 <= x0 || y1 <= y0) return;
  Touch(x0, y0, x1, y1);
  if (PaintsCoverageDirectly()) {
    UChar colour[4];
    ColourBytes(m_kind, color, colour);
    const ClipRegion* clip = m_region && !m_region->IsBox() ? m_region.get() : nullptr;
    BlendCoverRows(m_buffer, m_stride, m_kind, colour, clip, x0, y0, x1, y1,
                   [&](Int64 y) { return mask.covers.data() + size_t(y - mask.y0) * mask.width - mask.x0; });
    return;
  }
  auto spans = [&](auto&& fn) {
    for (Int64 y = y0; y < y1; ++y) {
      UChar* src = mask.covers.data() + size_t(y - mask.y0) * mask.width - mask.x0;
      // Runs of covered pixels, as the rasteriser's spans would give them;
      // empty stretches are skipped eight bytes at a time.
      Int64 x = x0;
      while (x < x1) {
        while (x + 8 <= x1) {
          UInt64 word;
          std::memcpy(&word, src + x, 8);
          if (word) break;
          x += 8;
        }
        while (x < x1 && src[x] == 0) ++x;
        const Int64 start = x;
        while (x < x1 && src[x] != 0) ++x;
        if (x > start) fn(static_cast<int>(y), static_cast<int>(start), static_cast<int>(x - start), src + start);
      }
    }
  };
  PaintSpans(spans, m_buffer, m_stride, m_kind, color, m_paint, m_region.get(), m_spots, m_keep, nullptr, nullptr);
}

void Surface::DrawImage(const ImageView& image, const ImageView* soft_mask, const Common::Matrix2D& ctm,
                        bool smooth, double opacity) {
  ImageDrawParams params;
  params.filter = params.mask_filter = smooth ? ImageFilter::kBilinear : ImageFilter::kNearest;
  params.opacity = opacity;
  DrawImage(image, soft_mask, ctm, params);
}

namespace {

// The device outline of an image's unit square (device corners xs, ys)
// into `ras`, bounded by `clip`.
void ImageOutline(Rasterizer& ras, const Common::Matrix2D& ctm, const double xs[4], const double ys[4],
                  const double clip[4], bool anti_alias) {
  const double size = std::max(std::fabs(ctm.a) + std::fabs(ctm.b), std::fabs(ctm.c) + std::fabs(ctm.d));
  // Upright, flipped or turned by a quarter: the outline is a device
  // rectangle.
  const bool axis_aligned = (std::fabs(ctm.b) <= 1e-9 * size && std::fabs(ctm.c) <= 1e-9 * size) ||
                            (std::fabs(ctm.a) <= 1e-9 * size && std::fabs(ctm.d) <= 1e-9 * size);
  SetUp(ras, clip, FillRule::kNonZero, anti_alias && !axis_aligned, 0);
  if (axis_aligned) {
    // Whole pixels: an image at least a pixel wide keeps its width, and a
    // thinner one still shows as one pixel.
    double x0 = std::round(Limit(std::min(xs[0], xs[2]))), x1 = std::round(Limit(std::max(xs[0], xs[2])));
    double y0 = std::round(Limit(std::min(ys[0], ys[2]))), y1 = std::round(Limit(std::max(ys[0], ys[2])));
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    ras.move_to_d(x0, y0);
    ras.line_to_d(x1, y0);
    ras.line_to_d(x1, y1);
    ras.line_to_d(x0, y1);
  } else {
    ras.move_to_d(Limit(xs[0]), Limit(ys[0]));
    for (int i = 1; i < 4; ++i) ras.line_to_d(Limit(xs[i]), Limit(ys[i]));
  }
}

// The outline of the unit square mapped by `ctm` into `ras`, ready to
// sweep; false when the square is singular, not finite or misses the clip.
bool AddImageSquare(Rasterizer& ras, const Common::Matrix2D& ctm, const double clip[4], bool anti_alias) {
  const double det = ctm.Determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    ctm.TransformPoint(xs[i], ys[i]);
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return false;
  }
  ImageOutline(ras, ctm, xs, ys, clip, anti_alias);
  ras.close_polygon();
  return ras.rewind_scanlines();
}

// An opacity as 0..255; one that is not a finite number counts as opaque.
unsigned ConstantAlpha(double opacity) {
  return std::isfinite(opacity) ? static_cast<unsigned>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)) : 255;
}

// The alpha an image sample lands with: its own, times the soft mask's
// sample (when there is one), the constant alpha, the outline's coverage
// and the clip's (when there is one), each rounded as it multiplies in.
[[gnu::always_inline]] inline unsigned SampleAlpha(unsigned alpha, const UChar* mask, unsigned constant_alpha,
                                                   unsigned cover, const UChar* clip) {
  if (mask) alpha = (alpha * *mask + 127) / 255;
  if (constant_alpha < 255) alpha = (alpha * constant_alpha + 127) / 255;
  if (cover < 255) alpha = (alpha * cover + 127) / 255;
  if (clip) alpha = (alpha * *clip + 127) / 255;
  return alpha;
}

// Eight BGRA samples blended onto eight pixels as BlendImageSpan blends
// each: SampleAlpha's products in 16-bit lanes (each factor of 255 leaves
// a product as it is, so every factor is taken, and a cover of 0 gives
// alpha 0), then four pixels at a time through BlendFourOpaque where all
// four are opaque (the samples' alpha bytes set to 255, as BlendBGRA
// leaves an opaque pixel's alpha), else one by one.
template <bool kMask, bool kClip>
[[gnu::always_inline]] inline void BlendEightSamples(UChar* p, const UChar* covers, const UChar* samples,
                                                     const UChar* mask, unsigned constant_alpha, const UChar* clip) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(127);
  const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16));
  __m128i a = _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
  auto times = [&](__m128i factor) { return Div255(_mm_add_epi16(_mm_mullo_epi16(a, factor), half)); };
  auto bytes8 = [&](const UChar* b) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
  };
  if (kMask) a = times(bytes8(mask));
  if (constant_alpha < 255) a = times(_mm_set1_epi16(static_cast<short>(constant_alpha)));
  a = times(bytes8(covers));
  if (kClip) a = times(bytes8(clip));
  const __m128i alphas = _mm_packus_epi16(a, a);
  const UInt64 eight = static_cast<UInt64>(_mm_cvtsi128_si64(alphas));
  if (eight == 0) return;
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i spread = _mm_unpacklo_epi8(alphas, alphas);
  for (int h = 0; h < 2; ++h) {
    const UInt32 four = static_cast<UInt32>(eight >> (32 * h));
    if (four == 0) continue;
    UChar* at = p + 16 * h;
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(px, opaque), opaque)) == 0xFFFF) {
      const __m128i cover4 = h ? _mm_unpackhi_epi16(spread, spread) : _mm_unpacklo_epi16(spread, spread);
      const __m128i colour = _mm_or_si128(h ? s1 : s0, opaque);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), BlendFourOpaque(px, colour, cover4));
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const unsigned alpha = (four >> (8 * k)) & 255;
      if (alpha != 0) BlendBGRAInline(at + 4 * k, samples + 16 * h + 4 * k, alpha);
    }
  }
}

// A span of image samples (and soft mask samples, when kMask) blended
// straight onto the page, each by SampleAlpha's product. Out of line with
// its choices as template arguments: the loop keeps its pointers in
// registers and tests per pixel only what it must. Eight opaque samples
// under full covers (no clip, constant alpha 1) are stored at once, as
// blending each gives.
template <bool kMask, bool kClip, bool kCMYK>
[[gnu::noinline]] void BlendImageSpan(UChar* p, const agg::int8u* covers, int len, const UChar* samples,
                                      const UChar* mask, unsigned constant_alpha, const UChar* clip) {
  constexpr UInt32 pb = kCMYK ? 5 : 4;
  const bool whole = !kCMYK && !kClip && constant_alpha == 255;
  for (int i = 0; i < len; i += 8) {
    const int end = std::min(len, i + 8);
    if (kMask && end - i == 8) {
      // Eight samples masked out land with alpha 0: nothing to blend.
      UInt64 m8;
      std::memcpy(&m8, mask + i, 8);
      if (m8 == 0) continue;
    }
    if (whole && end - i == 8) {
      UInt64 eight = ~UInt64(0);
      std::memcpy(&eight, covers + i, 8);
      if (kMask) {
        UInt64 m8;
        std::memcpy(&m8, mask + i, 8);
        eight &= m8;
      }
      if (eight == ~UInt64(0)) {
        UInt64 px[4];
        std::memcpy(px, samples + size_t(i) * 4, 32);
        constexpr UInt64 kAlphas = 0xFF000000FF000000ull;
        if ((px[0] & px[1] & px[2] & px[3] & kAlphas) == kAlphas) {
          std::memcpy(p + size_t(i) * 4, px, 32);
          continue;
        }
      }
    }
    if (!kCMYK && end - i == 8) {
      BlendEightSamples<kMask, kClip>(p + size_t(i) * 4, covers + i, samples + size_t(i) * 4, kMask ? mask + i : nullptr,
                                      constant_alpha, kClip ? clip + i : nullptr);
      continue;
    }
    for (int k = i; k < end; ++k) {
      const unsigned cover = covers[k];
      if (cover == 0) continue;
      const UChar* px = samples + size_t(k) * pb;
      const unsigned alpha =
          SampleAlpha(px[pb - 1], kMask ? mask + k : nullptr, constant_alpha, cover, kClip ? clip + k : nullptr);
      if (alpha == 0) continue;
      if (kCMYK)
        BlendCMYK(p + size_t(k) * 4, px, alpha);
      else
        BlendBGRAInline(p + size_t(k) * 4, px, alpha);
    }
  }
}

}  // namespace

void Surface::DrawImage(const ImageView& image, const ImageView* soft_mask, const Common::Matrix2D& ctm,
                        const ImageDrawParams& params) {
  const SpotPaintEnd spot_end(m_spots);
  const unsigned constant_alpha = ConstantAlpha(params.opacity);
  if (constant_alpha == 0) return;
  const UInt32 pb = image.gray ? image.gray->pixel_bytes : image.pixel_bytes;
  if (!image.pixels || image.width == 0 || image.height == 0 || pb < 2 || pb > 5) return;
  if (image.gray && (image.pixel_bytes != 1 || image.gray->pixel[pb - 1] != 255)) return;
  if (image.bit_values && !image.gray) return;
  if (m_kind == SurfaceKind::kBGRA ? pb != 4 : pb != 5) return;
  if (soft_mask && (!soft_mask->pixels || soft_mask->width == 0 || soft_mask->height == 0 ||
                    soft_mask->pixel_bytes != 1))
    soft_mask = nullptr;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  // The outline's coverage comes from the scanline rasteriser, bounded by
  // the clip, so the work is bounded by the page whatever the scale.
  Rasterizer ras;
  if (!AddImageSquare(ras, ctm, m_clip, m_anti_alias)) return;

  const Common::Matrix2D inv = ctm.Inverse();
  // Samples per unit of the square, for the image and for its mask.
  auto extent = [](const ImageView& view, double& sx, double& sy) {
    const double du = view.u1 - view.u0, dv = view.v1 - view.v0;
    sx = du > 0 ? view.width / du : view.width;
    sy = dv > 0 ? view.height / dv : view.height;
  };
  double w, h, mw = 0, mh = 0;
  extent(image, w, h);
  if (soft_mask) extent(*soft_mask, mw, mh);
  // The footprint of one device pixel in samples (half extents).
  const double ex = 0.5 * (std::fabs(inv.a) + std::fabs(inv.c)) * w;
  const double ey = 0.5 * (std::fabs(inv.b) + std::fabs(inv.d)) * h;
  const double mex = 0.5 * (std::fabs(inv.a) + std::fabs(inv.c)) * mw;
  const double mey = 0.5 * (std::fabs(inv.b) + std::fabs(inv.d)) * mh;
  // Each span is sampled a row at a time: the sample points first, then the
  // image's and the mask's samples, then the blend.
  const ViewRowSampler image_sampler(image, params.filter, ex, ey);
  std::optional<ViewRowSampler> mask_sampler;
  if (soft_mask) mask_sampler.emplace(*soft_mask, params.mask_filter, mex, mey);
  std::vector<double> xs, ys, mxs, mys;
  std::vector<UChar> samples, mask_samples;
  // The sample point of the device pixel (px, py): image rows run from the
  // top of the square down, and pixels the edge only grazes sample the
  // nearest edge sample.
  auto point = [&](int px, int py, double& x, double& y, double& mx, double& my) {
    double u = px + 0.5, v = py + 0.5;
    inv.TransformPoint(u, v);
    u = std::clamp(u, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
    x = (u - image.u0) * w;
    y = (image.v1 - v) * h;
    if (soft_mask) {
      mx = (u - soft_mask->u0) * mw;
      my = (soft_mask->v1 - v) * mh;
    }
  };
  // Upright: a pixel's x in the square comes from its column alone (the
  // row's share, inv.c times a positive number, is a zero of one sign) and
  // its y from its row alone, so the points' xs are made once per column,
  // bit for bit what each pixel would make.
  const bool upright = inv.b == 0 && inv.c == 0;
  Int64 col0 = 0;
  std::vector<double> col_xs, col_mxs;
  if (upright) {
    col0 = std::max(0, ras.min_x());
    const Int64 col1 = std::min<Int64>(m_width, Int64(ras.max_x()) + 1);
    for (Int64 c = col0; c < col1; ++c) {
      double x, y, mx = 0, my = 0;
      point(static_cast<int>(c), 0, x, y, mx, my);
      col_xs.push_back(x);
      if (soft_mask) col_mxs.push_back(mx);
    }
  }
  // A soft mask of the image's size over the same part of the square, box
  // filtered like the image, has the image's sample points and footprints
  // (the same numbers from the same arithmetic): both are summed in one pass.
  const bool shared_footprints = soft_mask && params.filter == ImageFilter::kArea &&
                                 params.mask_filter == ImageFilter::kArea && soft_mask->width == image.width &&
                                 soft_mask->height == image.height && soft_mask->u0 == image.u0 &&
                                 soft_mask->v1 == image.v1 && mw == w && mh == h;
  // No spot planes, overprint or transparency: each pixel only blends.
  const bool cmyk = m_kind == SurfaceKind::kCMYK;
  const bool plain = !m_spots && !(m_keep && cmyk) && !(m_paint && m_paint->Active());
  ForEachSpan(ras, m_width, m_height, [&](int py, int x, int len, agg::int8u* covers) {
    UChar* row = m_buffer + static_cast<Int64>(py) * m_stride;
    if (m_touched) m_touched->Mark(py, x, Int64(x) + len);
    const UChar* clip_row = m_region ? m_region->Row(static_cast<Int32>(py)) : nullptr;
    const size_t n = static_cast<size_t>(len);
    if (xs.size() < n) {
      xs.resize(n);
      ys.resize(n);
      samples.resize(n * pb);
      if (soft_mask) {
        mxs.resize(n);
        mys.resize(n);
        mask_samples.resize(n);
      }
    }
    const double* span_xs = xs.data();
    const double* span_mxs = mxs.data();
    if (upright && x >= col0 && Int64(x) + len <= col0 + Int64(col_xs.size())) {
      double px, y, mx = 0, my = 0;
      point(x, py, px, y, mx, my);
      std::fill(ys.begin(), ys.begin() + len, y);
      span_xs = col_xs.data() + (x - col0);
      if (soft_mask) {
        std::fill(mys.begin(), mys.begin() + len, my);
        span_mxs = col_mxs.data() + (x - col0);
      }
    } else {
      for (int i = 0; i < len; ++i) {
        double mx = 0, my = 0;
        point(x + i, py, xs[size_t(i)], ys[size_t(i)], mx, my);
        if (soft_mask) {
          mxs[size_t(i)] = mx;
          mys[size_t(i)] = my;
        }
      }
    }
    if (!(shared_footprints && image_sampler.SampleRowWithMask(span_xs, ys.data(), len, samples.data(), *soft_mask,
                                                                 mask_samples.data()))) {
      image_sampler.SampleRow(span_xs, ys.data(), len, samples.data());
      if (soft_mask) mask_sampler->SampleRow(span_mxs, mys.data(), len, mask_samples.data());
    }
    if (plain) {
      // Straight onto the page: the choices below, made once.
      const Int64 clip_x0 = m_region ? m_region->X0() : 0;
      const UChar* mask = soft_mask ? mask_samples.data() : nullptr;
      const UChar* clip = clip_row ? clip_row + (x - clip_x0) : nullptr;
      UChar* p = row + static_cast<Int64>(x) * 4;
      auto blend = [&]<bool kMask, bool kClip>() {
        if (cmyk)
          BlendImageSpan<kMask, kClip, true>(p, covers, len, samples.data(), mask, constant_alpha, clip);
        else
          BlendImageSpan<kMask, kClip, false>(p, covers, len, samples.data(), mask, constant_alpha, clip);
      };
      if (mask)
        clip ? blend.operator()<true, true>() : blend.operator()<true, false>();
      else
        clip ? blend.operator()<false, true>() : blend.operator()<false, false>();
      return;
    }
    for (int i = 0; i < len; ++i) {
      const unsigned cover = covers[i];
      if (cover == 0) continue;
      const UChar* px = &samples[size_t(i) * pb];
      const unsigned alpha =
          SampleAlpha(px[pb - 1], soft_mask ? &mask_samples[size_t(i)] : nullptr, constant_alpha, cover,
                      clip_row ? &clip_row[x + i - m_region->X0()] : nullptr);
      if (alpha == 0) continue;
      if (m_spots) m_spots->PaintSpan(x + i, py, 1, nullptr, static_cast<UChar>(alpha));
      UChar* p = row + static_cast<Int64>(x + i) * 4;
      if (m_keep && m_kind == SurfaceKind::kCMYK) {
        // Overprint (an image mask's colour): the channels the colour
        // leaves keep the backdrop.
        UChar kept[4];
        std::copy(p, p + 4, kept);
        if (m_paint && m_paint->Active())
          m_paint->BlendImagePixel(p, x + i, py, px, alpha, true);
        else
          BlendCMYK(p, px, alpha);
        for (int k = 0; k < 4; ++k)
          if (m_keep & (1 << k)) p[k] = kept[k];
        continue;
      }
      if (m_paint && m_paint->Active()) {
        m_paint->BlendImagePixel(p, x + i, py, px, alpha, m_kind == SurfaceKind::kCMYK);
        continue;
      }
      if (m_kind == SurfaceKind::kCMYK)
        BlendCMYK(p, px, alpha);
      else
        BlendBGRA(p, px, alpha);
    }
  });
}

namespace {

// A path of one point given twice: a dot.
bool IsDot(const PathData& path) {
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& p = path.Points();
  return ops.size() == 2 && ops[0] == PathData::kMoveTo && ops[1] == PathData::kLineTo && p.size() == 4 &&
         p[0] == p[2] && p[1] == p[3];
}

// The device width of a stroke `scale` device pixels per user unit wide,
// after the thin-line rules.
double LineWidth(const PathData& path, const Surface::StrokeStyle& style, double scale,
                 const Surface::ThinLines& thin) {
  const double shrink = thin.page_scale > 0 && thin.page_scale < 1 ? std::sqrt(thin.page_scale) : 1;
  if (style.width == 0) {
    const double hairline = std::fabs(thin.hairline_scale);
    double d = 0.35 * hairline;
    if (thin.grid_fit)
      d = std::ceil(d) + 0.4;
    else if (IsDot(path))
      d *= std::clamp(4.6 - 0.6 * hairline, 1.0, 4.0);
    return d * shrink;
  }
  const double d = std::fabs(style.width) * scale;
  if (d < 1 && thin.stroke_adjust && !style.glyph_outline) return shrink;
  return d;
}

// The outline of `path` stroked with `user_style` through `ctm`, into `ras`;
// false when there is nothing to paint.
bool BuildStrokeOutline(Rasterizer& ras, const PathData& path, const Common::Matrix2D& ctm,
                        const Surface::StrokeStyle& user_style, PathHinter* hinter, const double clip[4],
                        bool anti_alias, double gamma, const Surface::ThinLines& thin) {
  double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  // Through a matrix that keeps circles round the stroke is made in device
  // pixels, where it can be snapped to the pixel grid.
  const PathData* source = &path;
  Common::Matrix2D ctm_used = ctm;
  Surface::StrokeStyle style = user_style;
  style.width = LineWidth(path, user_style, scale, thin) / scale;
  PathData device_path;
  if (IsConformal(ctm)) {
    style.width = LineWidth(path, user_style, scale, thin);
    for (double& d : style.dashes) d *= scale;
    style.dash_phase *= scale;
    double width = style.width;
    // Glyph outlines keep their width: the hinter would give them a pixel.
    if (hinter && !style.glyph_outline && hinter->HintStroke(path, ctm, width, device_path)) {
      style.width = width;
    } else {
      TransformPath(path, ctm, device_path);
    }
    source = &device_path;
    ctm_used = Common::Matrix2D();
    scale = 1;
  }
  KeptStrokeStorage kept_storage;
  agg::path_storage& storage = *kept_storage;
  BuildStorage(*source, scale, storage);
  if (style.dashes.empty()) {
    // A line far wider than the path's own extent covers the path's box
    // grown by half the width; stroking it would turn the inner side of
    // closed outlines inside out.
    double half = std::fabs(style.width) * scale / 2;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    const std::vector<double>& p = source->Points();
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      double x = p[i], y = p[i + 1];
      ctm_used.TransformPoint(x, y);
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
    if (half > 1e4 && box[0] <= box[2] && half >= std::hypot(box[2] - box[0], box[3] - box[1])) {
      half = std::min(half, kCoordLimit);
      SetUp(ras, clip, FillRule::kNonZero, anti_alias, gamma);
      ras.move_to_d(Limit(box[0] - half), Limit(box[1] - half));
      ras.line_to_d(Limit(box[2] + half), Limit(box[1] - half));
      ras.line_to_d(Limit(box[2] + half), Limit(box[3] + half));
      ras.line_to_d(Limit(box[0] - half), Limit(box[3] + half));
      ras.close_polygon();
      return true;
    }
  }
  // A dash array with no length, or with a negative entry, draws solid.
  double dash_total = 0;
  bool dash_valid = !style.dashes.empty();
  for (double d : style.dashes) {
    if (!(d >= 0) || !std::isfinite(d)) dash_valid = false;
    dash_total += d;
  }
  // Dashes shorter than half a pixel on average would only make noise
  // and take without bound.
  if (dash_valid && !(dash_total * scale >= 0.5 * static_cast<double>(style.dashes.size())))
    dash_valid = false;
  SetUp(ras, clip, FillRule::kNonZero, anti_alias, gamma);
  if (dash_valid) {
    agg::conv_dash<agg::path_storage> dashed(storage);
    const size_t n = style.dashes.size();
    // An odd count repeats once, so that on and off alternate.
    for (size_t i = 0; i < (n % 2 ? 2 * n : n); i += 2)
      dashed.add_dash(style.dashes[i % n], style.dashes[(i + 1) % n]);
    double phase = std::fmod(style.dash_phase, dash_total * (n % 2 ? 2 : 1));
    if (phase < 0) phase += dash_total * (n % 2 ? 2 : 1);
    if (!std::isfinite(phase)) phase = 0;
    dashed.dash_start(phase);
    StrokeInto(ras, dashed, ctm_used, style, scale);
  } else {
    StrokeInto(ras, storage, ctm_used, style, scale);
  }
  return true;
}

}  // namespace

void Surface::StrokePath(const PathData& path, const Common::Matrix2D& ctm,
                         const StrokeStyle& user_style, const DeviceColor& color) {
  const SpotPaintEnd spot_end(m_spots);
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  if (!AllFinite(path, ctm)) return;
  KeptFillRasterizer lease;
  Rasterizer& ras = *lease;
  double box[4];
  CutBox(box);
  if (!BuildStrokeOutline(ras, path, ctm, user_style, m_hinter, box, m_anti_alias, m_gamma, m_thin)) return;
  PaintCoverage(ras, m_buffer, m_width, m_height, m_stride, m_kind, color, m_paint, m_region.get(), m_spots, m_keep,
                nullptr, m_touched);
}

void Surface::FillPathOutsideStroke(const PathData& path, const Common::Matrix2D& ctm, FillRule rule,
                                    const DeviceColor& color, const StrokeStyle& style) {
  const SpotPaintEnd spot_end(m_spots);
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  if (!AllFinite(path, ctm)) return;
  // The stroke's coverage over its box, as the part the fill leaves.
  SoftMask cut;
  cut.outside = 255;
  Rasterizer stroke;
  double stroke_box[4];
  CutBox(stroke_box);
  if (BuildStrokeOutline(stroke, path, ctm, style, m_hinter, stroke_box, m_anti_alias, m_gamma, m_thin)) {
    struct Span {
      int y, x, len;
      size_t at;
    };
    std::vector<Span> spans;
    std::vector<UChar> covers;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    ForEachSpan(stroke, m_width, m_height, [&](int y, int x, int len, agg::int8u* c) {
      spans.push_back({y, x, len, covers.size()});
      covers.insert(covers.end(), c, c + len);
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + len);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
    });
    if (!spans.empty()) {
      cut.x0 = x0;
      cut.y0 = y0;
      cut.width = static_cast<UInt32>(x1 - x0);
      cut.height = static_cast<UInt32>(y1 - y0);
      cut.data.assign(size_t(cut.width) * cut.height, 255);
      for (const Span& s : spans) {
        UChar* row = cut.data.data() + size_t(s.y - y0) * cut.width + size_t(s.x - x0);
        for (int i = 0; i < s.len; ++i) row[i] = static_cast<UChar>(255 - covers[s.at + size_t(i)]);
      }
    }
  }
  KeptFillRasterizer lease;
  Rasterizer& ras = *lease;
  double box[4];
  CutBox(box);
  SetUp(ras, box, rule, m_anti_alias, m_gamma);
  ras.CheckStackedCells(!m_glyph_fills);
  AddDevicePath(ras, path, ctm);
  PaintCoverage(ras, m_buffer, m_width, m_height, m_stride, m_kind, color, m_paint, m_region.get(), m_spots, m_keep,
                cut.data.empty() ? nullptr : &cut, m_touched);
}

namespace {

// Blends the rasterised coverage of a per-pixel paint into the buffer: the
// paint's alpha times the coverage.
void PaintCoverageSource(Rasterizer& ras, UChar* buffer, UInt32 width, UInt32 height, Int64 stride,
                         SurfaceKind kind, PaintSource& paint, const PaintState* state,
                         const ClipRegion* clip, SpotPlanes* spots, UChar keep, TouchedRows* touched) {
  const bool cmyk = kind == SurfaceKind::kCMYK;
  if (!cmyk) keep = 0;
  if (keep == 15) return;  // overprinting no channel at all
  std::vector<UChar> colour, alpha;
  // A paint with spot planes of its own (a pattern tile, a shading in spot
  // inks) gives each pixel its tints; other paints knock the planes out,
  // unless they overprint.
  const SpotPlanes* paint_spots = spots ? paint.Spots() : nullptr;
  std::vector<int> ink_map;
  if (paint_spots) ink_map = spots->MapInks(*paint_spots);
  const bool leave_others = spots && spots->LeavesOthers();
  std::vector<int> tints;
  ForEachSpan(ras, width, height, [&](int y, int x, int len, agg::int8u* covers) {
    UChar* row = buffer + static_cast<Int64>(y) * stride;
    if (touched) touched->Mark(y, x, Int64(x) + len);
    if (clip && !clip->IsBox()) clip->Apply(y, x, len, covers);
    if (colour.size() < size_t(len) * 4) {
      colour.resize(size_t(len) * 4);
      alpha.resize(size_t(len));
    }
    // The paint's own bytes where it holds them, else a copy.
    const UChar* span_colour = nullptr;
    const UChar* span_alpha = nullptr;
    if (!paint.SpanInPlace(x, y, len, span_colour, span_alpha)) {
      paint.Span(x, y, len, colour.data(), alpha.data());
      span_colour = colour.data();
      span_alpha = alpha.data();
    }
    if (paint_spots) {
      for (int i = 0; i < len; ++i) {
        UInt32 sx, sy;
        const unsigned a = (unsigned(covers[i]) * span_alpha[i] + 127) / 255;
        if (a == 0 || !paint.SpotPixel(x + i, y, sx, sy)) continue;
        tints.assign(spots->Count(), leave_others ? -1 : 0);
        for (size_t k = 0; k < ink_map.size(); ++k)
          if (ink_map[k] >= 0) tints[size_t(ink_map[k])] = paint_spots->At(k, sx, sy);
        spots->SetNextPaint(tints);
        spots->PaintSpan(x + i, y, 1, nullptr, static_cast<UChar>(a), state ? state->alpha : 255,
                         state ? state->blend : 1);
      }
    } else if (spots) {
      spots->PaintSpan(x, y, len, covers, 255, state ? state->alpha : 255, state ? state->blend : 1);
    }
    UChar* p = row + static_cast<Int64>(x) * 4;
    if (!keep && !cmyk && !(state && state->Active())) {
      // The plain case, with the choices above made once for the span.
      BlendSourceSpan(p, covers, len, span_colour, span_alpha);
      return;
    }
    for (int i = 0; i < len; ++i, p += 4) {
      const unsigned a = (unsigned(covers[i]) * span_alpha[i] + 127) / 255;
      if (a == 0) continue;
      UChar kept[4];
      if (keep) std::copy(p, p + 4, kept);
      if (state && state->Active()) {
        // Opacity, blend mode and soft mask, one pixel at a time.
        const UChar cover = static_cast<UChar>(a);
        state->BlendSpan(p, x + i, y, 1, &cover, span_colour + size_t(i) * 4, cmyk);
      } else if (cmyk) {
        BlendCMYK(p, span_colour + size_t(i) * 4, a);
      } else {
        BlendBGRA(p, span_colour + size_t(i) * 4, a);
      }
      // Overprint: the channels the paint leaves get their backdrop back.
      if (keep)
        for (int k = 0; k < 4; ++k)
          if (keep & (1 << k)) p[k] = kept[k];
    }
  });
}

}  // namespace

void Surface::FillPath(const PathData& path, const Common::Matrix2D& ctm, FillRule rule, PaintSource& paint) {
  const SpotPaintEnd spot_end(m_spots);
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  if (!AllFinite(path, ctm)) return;
  KeptFillRasterizer lease;
  Rasterizer& ras = *lease;
  double box[4];
  CutBox(box);
  SetUp(ras, box, rule, m_anti_alias, m_gamma);
  ras.CheckStackedCells(!m_glyph_fills);
  AddDevicePath(ras, path, ctm);
  PaintCoverageSource(ras, m_buffer, m_width, m_height, m_stride, m_kind, paint, m_paint, m_region.get(), m_spots,
                      m_keep, m_touched);
}

void Surface::DrawStencil(const ImageView& stencil, const Common::Matrix2D& ctm, const ImageDrawParams& params,
                          PaintSource& paint) {
  const unsigned constant_alpha = ConstantAlpha(params.opacity);
  if (constant_alpha == 0) return;
  if (!stencil.pixels || stencil.width == 0 || stencil.height == 0 || stencil.pixel_bytes != 1) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  // The same outline and sampling as DrawImage's mask, so that a stencil
  // lands on the same pixels whatever paints it.
  Rasterizer ras;
  if (!AddImageSquare(ras, ctm, m_clip, m_anti_alias)) return;
  const Common::Matrix2D inv = ctm.Inverse();
  const double du = stencil.u1 - stencil.u0, dv = stencil.v1 - stencil.v0;
  const double w = du > 0 ? stencil.width / du : stencil.width;
  const double h = dv > 0 ? stencil.height / dv : stencil.height;
  const double ex = 0.5 * (std::fabs(inv.a) + std::fabs(inv.c)) * w;
  const double ey = 0.5 * (std::fabs(inv.b) + std::fabs(inv.d)) * h;
  const bool cmyk = m_kind == SurfaceKind::kCMYK;
  const ViewRowSampler sampler(stencil, params.mask_filter, ex, ey);
  std::vector<UChar> covers, colour, alpha, samples;
  std::vector<double> xs, ys;
  ForEachSpan(ras, m_width, m_height, [&](int py, int x, int len, agg::int8u* edge) {
    UChar* row = m_buffer + static_cast<Int64>(py) * m_stride;
    if (m_touched) m_touched->Mark(py, x, Int64(x) + len);
    if (covers.size() < size_t(len)) {
      covers.resize(size_t(len));
      colour.resize(size_t(len) * 4);
      alpha.resize(size_t(len));
      samples.resize(size_t(len));
      xs.resize(size_t(len));
      ys.resize(size_t(len));
    }
    for (int i = 0; i < len; ++i) {
      double u = x + i + 0.5, v = py + 0.5;
      inv.TransformPoint(u, v);
      u = std::clamp(u, 0.0, 1.0);
      v = std::clamp(v, 0.0, 1.0);
      xs[size_t(i)] = (u - stencil.u0) * w;
      ys[size_t(i)] = (stencil.v1 - v) * h;
    }
    sampler.SampleRow(xs.data(), ys.data(), len, samples.data());
    // The stencil's coverage times the outline's and the constant alpha.
    bool any = false;
    for (int i = 0; i < len; ++i) {
      unsigned a = edge[i];
      if (a) {
        a = Mul255(a, samples[size_t(i)]);
        if (constant_alpha < 255) a = Mul255(a, constant_alpha);
      }
      covers[size_t(i)] = static_cast<UChar>(a);
      any = any || a;
    }
    if (!any) return;
    if (m_region && !m_region->IsBox()) m_region->Apply(py, x, len, covers.data());
    paint.Span(x, py, len, colour.data(), alpha.data());
    UChar* p = row + static_cast<Int64>(x) * 4;
    for (int i = 0; i < len; ++i, p += 4) {
      const unsigned a = Mul255(covers[size_t(i)], alpha[size_t(i)]);
      if (a == 0) continue;
      const UChar* c = &colour[size_t(i) * 4];
      if (cmyk && m_keep) {
        // Overprint: the channels the colour leaves keep the backdrop.
        UChar kept[4];
        std::copy(p, p + 4, kept);
        if (m_paint && m_paint->Active())
          m_paint->BlendImagePixel(p, x + i, py, c, a, cmyk);
        else
          BlendCMYK(p, c, a);
        for (int k = 0; k < 4; ++k)
          if (m_keep & (1 << k)) p[k] = kept[k];
        continue;
      }
      // Opacity is already in; the paint state adds its soft mask and
      // blend mode.
      if (m_paint && m_paint->Active())
        m_paint->BlendImagePixel(p, x + i, py, c, a, cmyk);
      else if (cmyk)
        BlendCMYK(p, c, a);
      else
        BlendBGRA(p, c, a);
    }
  });
}

void Surface::StrokePath(const PathData& path, const Common::Matrix2D& ctm, const StrokeStyle& style,
                         PaintSource& paint) {
  const SpotPaintEnd spot_end(m_spots);
  if (path.Empty() || m_width == 0 || m_height == 0) return;
  if (m_clip[2] <= m_clip[0] || m_clip[3] <= m_clip[1]) return;
  if (!AllFinite(path, ctm)) return;
  KeptFillRasterizer lease;
  Rasterizer& ras = *lease;
  double box[4];
  CutBox(box);
  if (!BuildStrokeOutline(ras, path, ctm, style, m_hinter, box, m_anti_alias, m_gamma, m_thin)) return;
  PaintCoverageSource(ras, m_buffer, m_width, m_height, m_stride, m_kind, paint, m_paint, m_region.get(), m_spots,
                      m_keep, m_touched);
}

unsigned long long StrokeMemoryLetGoForTesting() { return t_stroke_memory_let_go; }

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
