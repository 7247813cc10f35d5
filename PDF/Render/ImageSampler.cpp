#include "PDF/Render/ImageSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kyv {
namespace PDF {
namespace Render {

ImageFilter ChooseImageFilter(const ImageFilterRequest& r) {
  if (!r.smoothing) return ImageFilter::kNearest;
  if (r.scale > 2) return r.interpolate ? ImageFilter::kBilinear : ImageFilter::kNearest;
  if (r.scale < 1) return ImageFilter::kArea;
  return ImageFilter::kBilinear;
}

double ImageScale(const Common::Matrix2D& ctm, double width, double height) {
  if (width <= 0 || height <= 0) return 0;
  const double sx = std::hypot(ctm.a, ctm.b) / width;
  const double sy = std::hypot(ctm.c, ctm.d) / height;
  const double s = std::max(sx, sy);
  return std::isfinite(s) ? s : 0;
}

namespace {

constexpr UInt32 kMaxPixelBytes = 8;

inline const UChar* PixelAt(const Surface::ImageView& v, Int64 x, Int64 y) {
  x = std::clamp<Int64>(x, 0, Int64(v.width) - 1);
  y = std::clamp<Int64>(y, 0, Int64(v.height) - 1);
  return v.pixels + UInt64(y) * v.stride + UInt64(x) * v.pixel_bytes;
}

// Sums of weighted pixels: colour weighted by weight × alpha when the view
// has alpha, with the plain weighted colour kept for all-transparent areas.
// PB is the pixel size when known at compile time (0: `pb` at run time).
template <UInt32 PB>
struct Accumulator {
  double sum[PB ? PB : kMaxPixelBytes] = {};
  double plain[PB ? PB : kMaxPixelBytes] = {};
  double weight = 0;
  UInt32 pb = PB;

  void Add(const UChar* p, double w) {
    const UInt32 pb = PB ? PB : this->pb;
    if (pb == 1) {
      sum[0] += p[0] * w;
      weight += w;
      return;
    }
    const UInt32 ch = pb - 1;
    const double aw = p[ch] * w;
    for (UInt32 c = 0; c < ch; ++c) {
      sum[c] += p[c] * aw;
      plain[c] += p[c] * w;
    }
    sum[ch] += aw;
    weight += w;
  }

  void Store(UChar* out) const {
    const UInt32 pb = PB ? PB : this->pb;
    if (weight <= 0) return;
    auto byte = [](double v) { return static_cast<UChar>(std::clamp(v + 0.5, 0.0, 255.0)); };
    if (pb == 1) {
      out[0] = byte(sum[0] / weight);
      return;
    }
    const UInt32 ch = pb - 1;
    const double a = sum[ch];
    for (UInt32 c = 0; c < ch; ++c) out[c] = byte(a > 0 ? sum[c] / a : plain[c] / weight);
    out[ch] = byte(a / weight);
  }
};

// Bilinear sampling in 7-bit fixed point: the four weights sum to 2^14,
// so alpha-weighted sums stay within 32 bits.
template <UInt32 PB>
void BilinearFixed(const Surface::ImageView& v, double x, double y, UChar* out) {
  const double fx = std::floor(x - 0.5), fy = std::floor(y - 0.5);
  const UInt32 tx = static_cast<UInt32>((x - 0.5 - fx) * 128 + 0.5);
  const UInt32 ty = static_cast<UInt32>((y - 0.5 - fy) * 128 + 0.5);
  const Int64 ix = static_cast<Int64>(fx), iy = static_cast<Int64>(fy);
  const UChar* p[4] = {PixelAt(v, ix, iy), PixelAt(v, ix + 1, iy), PixelAt(v, ix, iy + 1), PixelAt(v, ix + 1, iy + 1)};
  const UInt32 w[4] = {(128 - tx) * (128 - ty), tx * (128 - ty), (128 - tx) * ty, tx * ty};
  if constexpr (PB == 1) {
    out[0] = static_cast<UChar>((w[0] * p[0][0] + w[1] * p[1][0] + w[2] * p[2][0] + w[3] * p[3][0] + 8192) >> 14);
  } else {
    constexpr UInt32 ch = PB - 1;
    if ((p[0][ch] & p[1][ch] & p[2][ch] & p[3][ch]) == 255) {
      for (UInt32 c = 0; c < ch; ++c)
        out[c] = static_cast<UChar>((w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c] + 8192) >> 14);
      out[ch] = 255;
      return;
    }
    UInt32 wa[4], sa = 0;
    for (int i = 0; i < 4; ++i) {
      wa[i] = w[i] * p[i][ch];
      sa += wa[i];
    }
    for (UInt32 c = 0; c < ch; ++c) {
      if (sa) {
        const UInt32 sc = wa[0] * p[0][c] + wa[1] * p[1][c] + wa[2] * p[2][c] + wa[3] * p[3][c];
        out[c] = static_cast<UChar>((sc + sa / 2) / sa);
      } else {
        out[c] = static_cast<UChar>((w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c] + 8192) >> 14);
      }
    }
    out[ch] = static_cast<UChar>((sa + 8192) >> 14);
  }
}

inline UChar ByteOf(double v) { return static_cast<UChar>(std::clamp(v + 0.5, 0.0, 255.0)); }

// The samples one axis of a box footprint covers: the first sample's index
// and the weight of each (how much of the sample lies under the footprint).
// At most 66 samples: the half extent is held to 32.
struct FootprintAxis {
  static constexpr Int64 kMax = 72;
  Int64 first = 0;
  Int64 count = 0;
  double w[kMax];
};

// The footprint [c - e, c + e] cut to [0, size], for c within [0, size] and
// e in 0.5..32. Both ends are then finite, lo ≥ 0 and hi > 0, so truncation
// is floor(lo) and ceil(hi) is hi's truncation plus one unless hi is whole.
// No weight is negative (lo ≤ hi, and every sample but the first starts at
// or after lo and before hi), and a weight of 0 adds exactly nothing to the
// sums below, which are never negative.
inline void CoverAxis(double c, double e, double size, FootprintAxis& a) {
  const double lo = std::max(0.0, c - e), hi = std::min(size, c + e);
  const Int64 i0 = static_cast<Int64>(lo);
  Int64 i1 = static_cast<Int64>(hi);
  if (static_cast<double>(i1) < hi) ++i1;
  a.first = i0;
  a.count = std::min<Int64>(i1 - i0, FootprintAxis::kMax);
  for (Int64 i = 0; i < a.count; ++i) {
    const Int64 ix = i0 + i;
    a.w[i] = std::min<double>(ix + 1, hi) - std::max<double>(ix, lo);
  }
}

// Calls `add` with each sample under the footprint and its weight, row by
// row and column by column.
template <UInt32 PB, class Add>
inline void EachSample(const Surface::ImageView& v, const FootprintAxis& ax, const FootprintAxis& ay, Add&& add) {
  const UInt64 step = PB ? PB : v.pixel_bytes;
  const UChar* first = v.pixels + UInt64(ay.first) * v.stride + UInt64(ax.first) * step;
  for (Int64 r = 0; r < ay.count; ++r) {
    const double wy = ay.w[r];
    if (wy <= 0) continue;
    const UChar* p = first + UInt64(r) * v.stride;
    for (Int64 i = 0; i < ax.count; ++i, p += step) add(p, ax.w[i] * wy);
  }
}

// The box filter: the mean of the samples under the footprint, given by its
// two axes, around (x, y), which lie within the view. A footprint of no
// weight takes the sample under (x, y).
template <UInt32 PB>
void AreaSum(const Surface::ImageView& v, UInt32 pb, const FootprintAxis& ax, const FootprintAxis& ay, double x,
             double y, UChar* out) {
  auto nearest = [&] {
    const UChar* p = PixelAt(v, static_cast<Int64>(x), static_cast<Int64>(y));
    std::copy(p, p + pb, out);
  };
  if constexpr (PB == 0) {
    Accumulator<0> acc;
    acc.pb = pb;
    EachSample<0>(v, ax, ay, [&](const UChar* p, double wt) { acc.Add(p, wt); });
    if (acc.weight <= 0) return nearest();
    acc.Store(out);
  } else if constexpr (PB == 1) {
    double sum = 0, weight = 0;
    EachSample<1>(v, ax, ay, [&](const UChar* p, double wt) {
      sum += p[0] * wt;
      weight += wt;
    });
    if (weight <= 0) return nearest();
    out[0] = ByteOf(sum / weight);
  } else if constexpr (PB == 4) {
    // Colour weighted by weight × alpha; the alpha sum rides along as a
    // colour of 1. The same operations, in the same order, as Accumulator,
    // two channels to a vector (each lane is plain double arithmetic).
    using V2 = double __attribute__((vector_size(16)));
    V2 s01 = {0, 0}, s23 = {0, 0};
    double weight = 0;
    EachSample<4>(v, ax, ay, [&](const UChar* p, double wt) {
      const double aw = p[3] * wt;
      const V2 c01 = {double(p[0]), double(p[1])}, c23 = {double(p[2]), 1.0};
      s01 += c01 * aw;
      s23 += c23 * aw;
      weight += wt;
    });
    if (weight <= 0) return nearest();
    const double a = s23[1];
    if (a > 0) {
      const V2 q01 = s01 / a;
      out[0] = ByteOf(q01[0]);
      out[1] = ByteOf(q01[1]);
      out[2] = ByteOf(s23[0] / a);
    } else {
      double plain[3] = {};
      EachSample<4>(v, ax, ay, [&](const UChar* p, double wt) {
        for (UInt32 c = 0; c < 3; ++c) plain[c] += p[c] * wt;
      });
      for (UInt32 c = 0; c < 3; ++c) out[c] = ByteOf(plain[c] / weight);
    }
    out[3] = ByteOf(a / weight);
  } else {
    // Colour weighted by weight × alpha; the alpha sum rides along as a
    // colour of 1. The same operations, in the same order, as Accumulator.
    constexpr UInt32 ch = PB - 1;
    double sum[PB] = {};
    double weight = 0;
    EachSample<PB>(v, ax, ay, [&](const UChar* p, double wt) {
      const double aw = p[ch] * wt;
      double q[PB];
      for (UInt32 c = 0; c < ch; ++c) q[c] = p[c];
      q[ch] = 1;
      for (UInt32 c = 0; c < PB; ++c) sum[c] += q[c] * aw;
      weight += wt;
    });
    if (weight <= 0) return nearest();
    const double a = sum[ch];
    if (a > 0) {
      for (UInt32 c = 0; c < ch; ++c) out[c] = ByteOf(sum[c] / a);
    } else {
      // All transparent: the plain weighted colour, summed only now.
      double plain[PB] = {};
      EachSample<PB>(v, ax, ay, [&](const UChar* p, double wt) {
        for (UInt32 c = 0; c < ch; ++c) plain[c] += p[c] * wt;
      });
      for (UInt32 c = 0; c < ch; ++c) out[c] = ByteOf(plain[c] / weight);
    }
    out[ch] = ByteOf(a / weight);
  }
}

// AreaSum for two neighbouring points of a level row whose footprints
// share their rows and have as many columns: the two sums are made side by
// side (each with the operations, in the order, AreaSum uses), so that
// their chains of additions overlap. Returns false, having written
// nothing, for a footprint AreaSum ends in another way (no weight, or all
// transparent); the caller then samples the points one by one.
template <UInt32 PB>
bool AreaSumPair(const Surface::ImageView& v, const FootprintAxis& ax0, const FootprintAxis& ax1,
                 const FootprintAxis& ay, UChar* out0, UChar* out1) {
  using V2 = double __attribute__((vector_size(16)));
  const UInt64 stride = v.stride;
  const UChar* first0 = v.pixels + UInt64(ay.first) * stride + UInt64(ax0.first) * PB;
  const UChar* first1 = v.pixels + UInt64(ay.first) * stride + UInt64(ax1.first) * PB;
  const Int64 columns = ax0.count;
  if constexpr (PB == 1) {
    V2 sum = {0, 0}, weight = {0, 0};
    for (Int64 r = 0; r < ay.count; ++r) {
      const double wy = ay.w[r];
      if (wy <= 0) continue;
      const UChar* p0 = first0 + UInt64(r) * stride;
      const UChar* p1 = first1 + UInt64(r) * stride;
      for (Int64 i = 0; i < columns; ++i) {
        const V2 wt = {ax0.w[i] * wy, ax1.w[i] * wy};
        const V2 q = {double(p0[i]), double(p1[i])};
        sum += q * wt;
        weight += wt;
      }
    }
    if (!(weight[0] > 0) || !(weight[1] > 0)) return false;
    const V2 mean = sum / weight;
    out0[0] = ByteOf(mean[0]);
    out1[0] = ByteOf(mean[1]);
    return true;
  } else {
    static_assert(PB == 4, "four-byte pixels");
    V2 s01a = {0, 0}, s23a = {0, 0}, s01b = {0, 0}, s23b = {0, 0}, weight = {0, 0};
    for (Int64 r = 0; r < ay.count; ++r) {
      const double wy = ay.w[r];
      if (wy <= 0) continue;
      const UChar* p0 = first0 + UInt64(r) * stride;
      const UChar* p1 = first1 + UInt64(r) * stride;
      for (Int64 i = 0; i < columns; ++i, p0 += 4, p1 += 4) {
        const V2 wt = {ax0.w[i] * wy, ax1.w[i] * wy};
        const double aw0 = p0[3] * wt[0], aw1 = p1[3] * wt[1];
        const V2 a01 = {double(p0[0]), double(p0[1])}, a23 = {double(p0[2]), 1.0};
        const V2 b01 = {double(p1[0]), double(p1[1])}, b23 = {double(p1[2]), 1.0};
        s01a += a01 * aw0;
        s23a += a23 * aw0;
        s01b += b01 * aw1;
        s23b += b23 * aw1;
        weight += wt;
      }
    }
    if (!(weight[0] > 0) || !(weight[1] > 0) || !(s23a[1] > 0) || !(s23b[1] > 0)) return false;
    const V2 alpha = {s23a[1], s23b[1]};
    const V2 q01a = s01a / alpha[0], q01b = s01b / alpha[1];
    const V2 q2 = V2{s23a[0], s23b[0]} / alpha;
    const V2 qa = alpha / weight;
    out0[0] = ByteOf(q01a[0]);
    out0[1] = ByteOf(q01a[1]);
    out0[2] = ByteOf(q2[0]);
    out0[3] = ByteOf(qa[0]);
    out1[0] = ByteOf(q01b[0]);
    out1[1] = ByteOf(q01b[1]);
    out1[2] = ByteOf(q2[1]);
    out1[3] = ByteOf(qa[1]);
    return true;
  }
}

// The box filter around (x, y) within the view, half extents ex, ey already
// held to 0.5..32.
template <UInt32 PB>
void AreaSample(const Surface::ImageView& v, UInt32 pb, double x, double y, double ex, double ey, UChar* out) {
  FootprintAxis ax, ay;
  CoverAxis(x, ex, v.width, ax);
  CoverAxis(y, ey, v.height, ay);
  AreaSum<PB>(v, pb, ax, ay, x, y, out);
}

// The footprint, at least one sample wide and at most 64 samples.
inline double HalfExtent(double e) { return std::isfinite(e) ? std::clamp(e, 0.5, 32.0) : 0.5; }

// (x, y) held within the view; a point that is not a number samples the
// first pixel.
inline void HoldPoint(const Surface::ImageView& v, double& x, double& y) {
  if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
  x = std::clamp(x, 0.0, static_cast<double>(v.width));
  y = std::clamp(y, 0.0, static_cast<double>(v.height));
}

template <UInt32 PB>
void Sample(const Surface::ImageView& v, ImageFilter filter, double x, double y, double ex, double ey, UChar* out) {
  const UInt32 pb = PB ? PB : std::min(v.pixel_bytes, kMaxPixelBytes);
  HoldPoint(v, x, y);
  if (filter == ImageFilter::kNearest) {
    const UChar* p = PixelAt(v, static_cast<Int64>(x), static_cast<Int64>(y));
    std::copy(p, p + pb, out);
    return;
  }
  if (PB && filter == ImageFilter::kBilinear) {
    BilinearFixed<PB>(v, x, y, out);
    return;
  }
  if (filter == ImageFilter::kBilinear) {
    Accumulator<PB> acc;
    acc.pb = pb;
    const double fx = std::floor(x - 0.5), fy = std::floor(y - 0.5);
    const double tx = x - 0.5 - fx, ty = y - 0.5 - fy;
    const Int64 ix = static_cast<Int64>(fx), iy = static_cast<Int64>(fy);
    acc.Add(PixelAt(v, ix, iy), (1 - tx) * (1 - ty));
    acc.Add(PixelAt(v, ix + 1, iy), tx * (1 - ty));
    acc.Add(PixelAt(v, ix, iy + 1), (1 - tx) * ty);
    acc.Add(PixelAt(v, ix + 1, iy + 1), tx * ty);
    acc.Store(out);
    return;
  }
  AreaSample<PB>(v, pb, x, y, HalfExtent(ex), HalfExtent(ey), out);
}

}  // namespace

void SampleImage(const Surface::ImageView& v, ImageFilter filter, double x, double y, double ex, double ey,
                 UChar* out) {
  switch (v.pixel_bytes) {
    case 1: return Sample<1>(v, filter, x, y, ex, ey, out);
    case 4: return Sample<4>(v, filter, x, y, ex, ey, out);
    case 5: return Sample<5>(v, filter, x, y, ex, ey, out);
    default: return Sample<0>(v, filter, x, y, ex, ey, out);
  }
}

template <UInt32 PB, ImageFilter F>
void ImageRowSampler::Row(const ImageRowSampler& s, const double* xs, const double* ys, Int32 n, UChar* out) {
  const Surface::ImageView& v = s.m_view;
  const UInt32 pb = PB ? PB : std::min(v.pixel_bytes, kMaxPixelBytes);
  const UInt32 step = PB ? PB : v.pixel_bytes;
  if constexpr (PB == 0 || F != ImageFilter::kArea) {
    for (Int32 i = 0; i < n; ++i, out += step) Sample<PB>(v, F, xs[i], ys[i], s.m_ex, s.m_ey, out);
  } else {
    // The points of an upright draw share one y: the footprint's rows are
    // worked out once for the row.
    bool level = n > 0 && std::isfinite(ys[0]);
    for (Int32 i = 1; i < n && level; ++i) level = ys[i] == ys[0];
    FootprintAxis ax, ay;
    double level_y = 0;
    if (level) {
      level_y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
      CoverAxis(level_y, s.m_ey, v.height, ay);
    }
    FootprintAxis ax_next;
    for (Int32 i = 0; i < n; ++i, out += step) {
      double x = xs[i], y = ys[i];
      // Two points at once where their footprints have as many columns.
      if constexpr (PB == 1 || PB == 4) {
        if (level && i + 1 < n && std::isfinite(x) && std::isfinite(xs[i + 1])) {
          x = std::clamp(x, 0.0, static_cast<double>(v.width));
          const double x_next = std::clamp(xs[i + 1], 0.0, static_cast<double>(v.width));
          CoverAxis(x, s.m_ex, v.width, ax);
          CoverAxis(x_next, s.m_ex, v.width, ax_next);
          if (ax.count == ax_next.count && AreaSumPair<PB>(v, ax, ax_next, ay, out, out + step)) {
            ++i;
            out += step;
            continue;
          }
          AreaSum<PB>(v, pb, ax, ay, x, level_y, out);
          continue;
        }
      }
      if (level && std::isfinite(x)) {
        x = std::clamp(x, 0.0, static_cast<double>(v.width));
        CoverAxis(x, s.m_ex, v.width, ax);
        AreaSum<PB>(v, pb, ax, ay, x, level_y, out);
      } else {
        HoldPoint(v, x, y);
        AreaSample<PB>(v, pb, x, y, s.m_ex, s.m_ey, out);
      }
    }
  }
}

ImageRowSampler::ImageRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey)
    : m_view(view), m_filter(filter), m_ex(HalfExtent(ex)), m_ey(HalfExtent(ey)) {
  auto pick = [&]<UInt32 PB>() -> RowFn {
    switch (filter) {
      case ImageFilter::kNearest: return &Row<PB, ImageFilter::kNearest>;
      case ImageFilter::kBilinear: return &Row<PB, ImageFilter::kBilinear>;
      default: return &Row<PB, ImageFilter::kArea>;
    }
  };
  switch (view.pixel_bytes) {
    case 1: m_row = pick.operator()<1>(); break;
    case 4: m_row = pick.operator()<4>(); break;
    case 5: m_row = pick.operator()<5>(); break;
    default: m_row = pick.operator()<0>(); break;
  }
}

PackedRowSampler::PackedRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey)
    : m_view(view), m_filter(filter), m_ex(HalfExtent(ex)), m_ey(HalfExtent(ey)) {}

namespace {

// floor and ceil of doubles that are integers' worth (no library call).
inline Int64 Floor(double v) {
  const Int64 t = static_cast<Int64>(v);
  return v < static_cast<double>(t) ? t - 1 : t;
}
inline Int64 Ceil(double v) {
  const Int64 t = static_cast<Int64>(v);
  return v > static_cast<double>(t) ? t + 1 : t;
}

// The pixel a value stands for: a gray template with its varying bytes set
// to the value, built in a word and stored at once; without a template,
// the value's own byte.
struct ValuePixel {
  UInt32 pb = 1;
  UInt64 base = 0, ones = 1;

  explicit ValuePixel(const Surface::GrayPixels* gray) {
    if (!gray) return;
    pb = std::min<UInt32>(gray->pixel_bytes, 8);
    ones = 0;
    for (UInt32 c = 0; c < pb; ++c) {
      if (c + 1 < pb && (gray->varies >> c) & 1)
        ones |= UInt64(1) << (8 * c);
      else
        base |= UInt64(gray->pixel[c]) << (8 * c);
    }
  }
  void Emit(UChar* to, unsigned value) const {
    const UInt64 word = base | ones * value;
    if (pb == 4) {
      const UInt32 w32 = UInt32(word);
      std::memcpy(to, &w32, 4);
    } else {
      for (UInt32 c = 0; c < pb; ++c) to[c] = UChar(word >> (8 * c));
    }
  }
};

// Whether a box-filtered row's points share one y (an upright draw), so
// that the footprint's rows can be worked out once for the row.
inline bool LevelAreaRow(ImageFilter filter, const double* ys, Int32 n) {
  bool one_row = filter == ImageFilter::kArea && n > 1 && std::isfinite(ys[0]);
  for (Int32 i = 1; i < n && one_row; ++i) one_row = ys[i] == ys[0];
  return one_row;
}

// The points of a row sampled from a view of one byte or one bit a pixel.
// `src` reads the view: At(x, y) the value of a pixel (held within the
// view), Row(iy, ix0)[k] the key (byte or bit) of pixel ix0 + k of row iy,
// Value(key) the value a key stands for, and on a level row Column(ix) the
// key the footprint's rows share at column ix (negative where they differ).
// `alpha_weighted`: the values stand for opaque pixels of several bytes,
// and are weighted as the expanded pixels' are.
template <class Src>
void SamplePackedPoints(const Surface::ImageView& v, const Src& src, ImageFilter filter, double ex, double ey,
                        bool one_row, bool alpha_weighted, const ValuePixel& pixel, const double* xs,
                        const double* ys, Int32 n, UChar* out) {
  for (Int32 i = 0; i < n; ++i, out += pixel.pb) {
    double x = xs[i], y = ys[i];
    HoldPoint(v, x, y);
    // Most footprints of a level row, of one value, are known from their
    // columns alone.
    if (one_row && std::isfinite(xs[i])) {
      const double x0 = std::max(0.0, x - ex), x1 = std::min(static_cast<double>(v.width), x + ex);
      const Int64 ix0 = Floor(x0), ix1 = Ceil(x1);
      const Int64 columns = std::min<Int64>(ix1 - ix0, 72);
      int first = -2;
      for (Int64 k = 0; k < columns; ++k) {
        const double wx = std::min<double>(ix0 + k + 1, x1) - std::max<double>(ix0 + k, x0);
        if (wx <= 0) continue;
        const int c = src.Column(ix0 + k);
        if (first == -2) first = c;
        if (c != first || c < 0) {
          first = -1;
          break;
        }
      }
      if (first >= 0) {
        pixel.Emit(out, src.Value(unsigned(first)));
        continue;
      }
    }
    if (filter == ImageFilter::kNearest) {
      pixel.Emit(out, src.At(static_cast<Int64>(x), static_cast<Int64>(y)));
      continue;
    }
    if (filter == ImageFilter::kBilinear) {
      const double fx = static_cast<double>(Floor(x - 0.5)), fy = static_cast<double>(Floor(y - 0.5));
      const UInt32 tx = static_cast<UInt32>((x - 0.5 - fx) * 128 + 0.5);
      const UInt32 ty = static_cast<UInt32>((y - 0.5 - fy) * 128 + 0.5);
      const Int64 ix = static_cast<Int64>(fx), iy = static_cast<Int64>(fy);
      const UInt32 w0 = (128 - tx) * (128 - ty), w1 = tx * (128 - ty), w2 = (128 - tx) * ty, w3 = tx * ty;
      pixel.Emit(out, (w0 * src.At(ix, iy) + w1 * src.At(ix + 1, iy) + w2 * src.At(ix, iy + 1) +
                       w3 * src.At(ix + 1, iy + 1) + 8192) >>
                          14);
      continue;
    }
    // The box filter of AreaSample (the coordinates are within the view,
    // so not below 0).
    const double w = v.width, h = v.height;
    const double x0 = std::max(0.0, x - ex), x1 = std::min(w, x + ex);
    const double y0 = std::max(0.0, y - ey), y1 = std::min(h, y + ey);
    const Int64 ix0 = Floor(x0), ix1 = Ceil(x1);
    const Int64 iy0 = Floor(y0), iy1 = Ceil(y1);
    double wxs[72];
    const Int64 columns = std::min<Int64>(ix1 - ix0, 72);
    for (Int64 k = 0; k < columns; ++k) {
      const Int64 ix = ix0 + k;
      wxs[k] = std::min<double>(ix + 1, x1) - std::max<double>(ix, x0);
    }
    // A footprint of one value gives that value (the weighted mean is
    // within rounding of it, far from half a level): no sums.
    int first = -1;
    bool uniform = true;
    for (Int64 iy = iy0; iy < iy1 && uniform; ++iy) {
      const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
      if (wy <= 0) continue;
      const auto row = src.Row(iy, ix0);
      for (Int64 k = 0; k < columns; ++k) {
        if (wxs[k] <= 0) continue;
        const int key = int(row[k]);
        if (first < 0) first = key;
        if (key != first) {
          uniform = false;
          break;
        }
      }
    }
    if (first < 0) {
      pixel.Emit(out, src.At(static_cast<Int64>(x), static_cast<Int64>(y)));
    } else if (uniform) {
      pixel.Emit(out, src.Value(unsigned(first)));
    } else {
      // Opaque pixels of several bytes: every footprint's alpha is 255,
      // and colour weighted by alpha is the plain weighted colour, summed
      // as the expanded view's is. One-byte pixels take the plain weights
      // (times 1, which is exact).
      const double alpha = alpha_weighted ? 255.0 : 1.0;
      double sum = 0, weight = 0;
      for (Int64 iy = iy0; iy < iy1; ++iy) {
        const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
        if (wy <= 0) continue;
        const auto row = src.Row(iy, ix0);
        for (Int64 k = 0; k < columns; ++k) {
          const double wx = wxs[k];
          if (wx <= 0) continue;
          const double aw = alpha * (wx * wy);
          sum += double(src.Value(row[k])) * aw;
          weight += aw;
        }
      }
      pixel.Emit(out, ByteOf(sum / weight));
    }
  }
}

// A view of one byte a pixel.
struct BytePixels {
  const Surface::ImageView& v;
  const std::vector<Int16>& shared;

  unsigned At(Int64 x, Int64 y) const { return *PixelAt(v, x, y); }
  const UChar* Row(Int64 iy, Int64 ix0) const { return v.pixels + UInt64(iy) * v.stride + UInt64(ix0); }
  static unsigned Value(unsigned key) { return key; }
  int Column(Int64 ix) const { return shared[size_t(ix)]; }
};

// A view of one bit a pixel.
struct BitPixels {
  struct BitRow {
    const UChar* line;
    Int64 ix0;
    unsigned operator[](Int64 k) const {
      const Int64 x = ix0 + k;
      return (line[UInt64(x >> 3)] >> (7 - (x & 7))) & 1;
    }
  };
  const Surface::ImageView& v;
  const std::vector<UChar>& agree;
  const std::vector<UChar>& both;

  BitRow Row(Int64 iy, Int64 ix0) const { return {v.pixels + UInt64(iy) * v.stride, ix0}; }
  unsigned At(Int64 x, Int64 y) const {
    x = std::clamp<Int64>(x, 0, Int64(v.width) - 1);
    y = std::clamp<Int64>(y, 0, Int64(v.height) - 1);
    return v.bit_values[Row(y, 0)[x]];
  }
  unsigned Value(unsigned key) const { return v.bit_values[key]; }
  int Column(Int64 ix) const {
    const unsigned shift = 7 - unsigned(ix & 7);
    return (agree[size_t(ix >> 3)] >> shift) & 1 ? int((both[size_t(ix >> 3)] >> shift) & 1) : -1;
  }
};

}  // namespace

void PackedRowSampler::SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const {
  const Surface::ImageView& v = m_view;
  bool one_row = LevelAreaRow(m_filter, ys, n);
  if (!v.bit_values) {
    // Per sample column of a level row, the value the footprint's rows
    // share (-1 where they differ).
    thread_local std::vector<Int16> shared;
    if (one_row) {
      const double y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
      const double row_y0 = std::max(0.0, y - m_ey);
      const double row_y1 = std::min(static_cast<double>(v.height), y + m_ey);
      const Int64 iy0 = Floor(row_y0), iy1 = Ceil(row_y1);
      shared.assign(v.width, -2);
      for (Int64 iy = iy0; iy < iy1; ++iy) {
        const double wy = std::min<double>(iy + 1, row_y1) - std::max<double>(iy, row_y0);
        if (wy <= 0) continue;
        const UChar* p = v.pixels + UInt64(iy) * v.stride;
        Int16* q = shared.data();
        for (UInt32 k = 0; k < v.width; ++k) q[k] = q[k] == -2 || q[k] == p[k] ? Int16(p[k]) : Int16(-1);
      }
    }
    SamplePackedPoints(v, BytePixels{v, shared}, m_filter, m_ex, m_ey, one_row, true, ValuePixel(v.gray), xs, ys,
                       n, out);
    return;
  }
  // Per sample column of a level row, whether the footprint's rows agree
  // (`agree`) and on what (`both`), 8 columns a byte.
  thread_local std::vector<UChar> agree, both;
  if (one_row) {
    const double y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
    const double y0 = std::max(0.0, y - m_ey), y1 = std::min(static_cast<double>(v.height), y + m_ey);
    const size_t bytes = (size_t(v.width) + 7) / 8;
    agree.assign(bytes, 0xFF);
    both.assign(bytes, 0);
    std::vector<UChar> all_set(bytes, 0xFF), any_set(bytes, 0);
    bool rows = false;
    for (Int64 iy = Floor(y0); iy < Ceil(y1); ++iy) {
      const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
      if (wy <= 0) continue;
      const UChar* p = v.pixels + UInt64(iy) * v.stride;
      for (size_t k = 0; k < bytes; ++k) {
        all_set[k] &= p[k];
        any_set[k] |= p[k];
      }
      rows = true;
    }
    if (rows) {
      for (size_t k = 0; k < bytes; ++k) {
        agree[k] = UChar(~(all_set[k] ^ any_set[k]));
        both[k] = all_set[k];
      }
    } else {
      one_row = false;
    }
  }
  // With a gray template the bits stand for opaque pixels of several bytes;
  // without, for one-byte pixels.
  SamplePackedPoints(v, BitPixels{v, agree, both}, m_filter, m_ex, m_ey, one_row, v.gray != nullptr,
                     ValuePixel(v.gray), xs, ys, n, out);
}

ViewRowSampler::ViewRowSampler(const Surface::ImageView& view, ImageFilter filter, double ex, double ey) {
  if (view.bit_values || view.gray)
    m_packed.emplace(view, filter, ex, ey);
  else
    m_plain.emplace(view, filter, ex, ey);
}

void ViewRowSampler::SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const {
  if (m_packed)
    m_packed->SampleRow(xs, ys, n, out);
  else
    m_plain->SampleRow(xs, ys, n, out);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
