#include "PDF/Render/ImageSampler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// so alpha-weighted sums stay within 32 bits. The four pixels around the
// point (left and right above, left and right below) and the point's
// fractions in 128ths.
template <UInt32 PB>
[[gnu::always_inline]] inline void BilinearOf(const UChar* const p[4], UInt32 tx, UInt32 ty, UChar* out) {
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

#if defined(__x86_64__)
// BilinearOf<4> for four opaque pixels, the channels side by side in
// 16-bit lanes: each pair of pixels weighed by one multiply-add, the same
// whole numbers summed (they stay far within 32 bits) and shifted alike;
// alpha comes out 255 as the weights sum to 2^14. False, having written
// nothing, unless all four are opaque.
[[gnu::always_inline]] inline bool BilinearOpaqueLanes(const UChar* const p[4], UInt32 tx, UInt32 ty, UChar* out) {
  UInt32 q[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&q[k], p[k], 4);
  if ((q[0] & q[1] & q[2] & q[3]) >> 24 != 255) return false;
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&](UInt32 a, UInt32 b) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), zero);
  };
  const UInt32 w0 = (128 - tx) * (128 - ty), w1 = tx * (128 - ty), w2 = (128 - tx) * ty, w3 = tx * ty;
  const __m128i above = _mm_madd_epi16(pair(q[0], q[1]), _mm_set1_epi32(int(w1 << 16 | w0)));
  const __m128i below = _mm_madd_epi16(pair(q[2], q[3]), _mm_set1_epi32(int(w3 << 16 | w2)));
  const __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(above, below), _mm_set1_epi32(8192)), 14);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
  const UInt32 pixel = UInt32(_mm_cvtsi128_si32(bytes));
  std::memcpy(out, &pixel, 4);
  return true;
}
#endif

// The fraction in 128ths and the first pixel index of coordinate `c` (held
// within the view) for the bilinear filter.
inline void BilinearAxis(double c, UInt32& t, Int64& i) {
  const double f = std::floor(c - 0.5);
  t = static_cast<UInt32>((c - 0.5 - f) * 128 + 0.5);
  i = static_cast<Int64>(f);
}

template <UInt32 PB>
void BilinearFixed(const Surface::ImageView& v, double x, double y, UChar* out) {
  UInt32 tx, ty;
  Int64 ix, iy;
  BilinearAxis(x, tx, ix);
  BilinearAxis(y, ty, iy);
  const UChar* p[4] = {PixelAt(v, ix, iy), PixelAt(v, ix + 1, iy), PixelAt(v, ix, iy + 1), PixelAt(v, ix + 1, iy + 1)};
  BilinearOf<PB>(p, tx, ty, out);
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

// Pixels of one or four bytes at `L` places (one a lane), as doubles: the
// channels `c[0..PB)`. Plain vector arithmetic, which the compiler gives as
// SSE2 for two lanes and, inside an AVX2 function, as AVX2 for four.
template <int L>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double V __attribute__((vector_size(16)));
  typedef UInt32 U __attribute__((vector_size(8)));
  typedef Int32 I __attribute__((vector_size(8)));
};
template <>
struct LaneTypes<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef UInt32 U __attribute__((vector_size(16)));
  typedef Int32 I __attribute__((vector_size(16)));
};

template <int L, UInt32 PB>
struct LaneLoad {
  using V = typename LaneTypes<L>::V;
  using U = typename LaneTypes<L>::U;
  using I = typename LaneTypes<L>::I;
  [[gnu::always_inline]] static void Load(const UChar* const* p, UInt64 at, V* c) {
    U q;
    if constexpr (PB == 1) {
      for (int l = 0; l < L; ++l) q[l] = p[l][at];
      c[0] = __builtin_convertvector(I(q), V);
    } else if constexpr (PB == 5) {
      // Four inks, then alpha.
      U a;
      for (int l = 0; l < L; ++l) {
        UInt32 u;
        std::memcpy(&u, p[l] + at, 4);
        q[l] = u;
        a[l] = p[l][at + 4];
      }
      c[0] = __builtin_convertvector(I(q & 0xFF), V);
      c[1] = __builtin_convertvector(I((q >> 8) & 0xFF), V);
      c[2] = __builtin_convertvector(I((q >> 16) & 0xFF), V);
      c[3] = __builtin_convertvector(I(q >> 24), V);
      c[4] = __builtin_convertvector(I(a), V);
    } else {
      for (int l = 0; l < L; ++l) {
        UInt32 u;
        std::memcpy(&u, p[l] + at, 4);
        q[l] = u;
      }
      c[0] = __builtin_convertvector(I(q & 0xFF), V);
      c[1] = __builtin_convertvector(I((q >> 8) & 0xFF), V);
      c[2] = __builtin_convertvector(I((q >> 16) & 0xFF), V);
      c[3] = __builtin_convertvector(I(q >> 24), V);
    }
  }
};

// The box sums of `G` groups of `L` points of a level row side by side, one
// point a lane, over the footprint's rows `ay` and `count` columns from each
// point's `first`, weighted by `w` (per group, `count` rows of `L`). Each
// lane adds the products AreaSum adds, in its order, and exact zeros where a
// weight is 0 (columns outside the point's footprint); groups side by side
// only overlap their chains of additions. Writes the points whose sums end
// in a mean and returns a bit per point written (group by group); the
// others (no weight, or all transparent) are left to AreaSum.
// A view of one byte a pixel sampled with the same footprints as the image
// (a soft mask of the image's size), and where its samples go.
struct MaskLanes {
  const Surface::ImageView* view = nullptr;
  UChar* out = nullptr;
};

template <int L, UInt32 PB, int G, bool kMask = false>
[[gnu::always_inline]] inline unsigned AreaLanes(const Surface::ImageView& v, const FootprintAxis& ay,
                                                  const Int64* first, const double* w, Int64 count, UChar* out,
                                                  const MaskLanes& mask = {}) {
  using V = typename LaneLoad<L, PB>::V;
  using I = typename LaneLoad<L, PB>::I;
  const UInt64 stride = v.stride;
  const UInt64 mask_stride = kMask ? mask.view->stride : 0;
  const UChar* at[G][L];
  const UChar* mask_at[G][L];
  for (int g = 0; g < G; ++g)
    for (int l = 0; l < L; ++l) {
      at[g][l] = v.pixels + UInt64(ay.first) * stride + UInt64(first[g * L + l]) * PB;
      if (kMask) mask_at[g][l] = mask.view->pixels + UInt64(ay.first) * mask_stride + UInt64(first[g * L + l]);
    }
  V s0[G] = {}, s1[G] = {}, s2[G] = {}, s3[G] = {}, sa[G] = {}, weight[G] = {}, sm[G] = {};
  const Int64 group_weights = count * L;
  for (Int64 r = 0; r < ay.count; ++r) {
    const double wy = ay.w[r];
    if (wy <= 0) continue;
    UInt64 offset = UInt64(r) * stride, mask_offset = UInt64(r) * mask_stride;
    for (Int64 k = 0; k < count; ++k, offset += PB, ++mask_offset) {
#pragma GCC unroll 2
      for (int g = 0; g < G; ++g) {
        V wt;
        std::memcpy(&wt, w + g * group_weights + k * L, sizeof wt);
        wt = wt * wy;
        V c[PB == 1 ? 1 : PB == 5 ? 5 : 4];
        LaneLoad<L, PB>::Load(at[g], offset, c);
        if constexpr (PB == 1) {
          s0[g] += c[0] * wt;
        } else if constexpr (PB == 5) {
          const V aw = c[4] * wt;
          s0[g] += c[0] * aw;
          s1[g] += c[1] * aw;
          s2[g] += c[2] * aw;
          s3[g] += c[3] * aw;
          sa[g] += aw;
        } else {
          const V aw = c[3] * wt;
          s0[g] += c[0] * aw;
          s1[g] += c[1] * aw;
          s2[g] += c[2] * aw;
          sa[g] += aw;
        }
        if constexpr (kMask) {
          // The mask's own sum, as its one-byte sampler makes it.
          V m[1];
          LaneLoad<L, 1>::Load(mask_at[g], mask_offset, m);
          sm[g] += m[0] * wt;
        }
        weight[g] += wt;
      }
    }
  }
  // ByteOf lane by lane: v + 0.5 held to 0..255 and truncated (the means
  // of points written are finite and not negative).
  auto bytes = [](V q) {
    V r = q + 0.5;
    r = r > 255.0 ? V{} + 255.0 : r;
    return __builtin_convertvector(r, I);
  };
  unsigned done = 0;
#pragma GCC unroll 2
  for (int g = 0; g < G; ++g) {
    if constexpr (PB == 1) {
      const I mean = bytes(s0[g] / weight[g]);
      for (int l = 0; l < L; ++l) {
        if (!(weight[g][l] > 0)) continue;
        out[g * L + l] = UChar(mean[l]);
        done |= 1u << (g * L + l);
      }
    } else {
      const I q0 = bytes(s0[g] / sa[g]), q1 = bytes(s1[g] / sa[g]), q2 = bytes(s2[g] / sa[g]);
      const I qa = bytes(sa[g] / weight[g]);
      I q3 = {};
      if constexpr (PB == 5) q3 = bytes(s3[g] / sa[g]);
      I qm = {};
      if constexpr (kMask) qm = bytes(sm[g] / weight[g]);
      for (int l = 0; l < L; ++l) {
        if (!(weight[g][l] > 0) || !(sa[g][l] > 0)) continue;
        UChar* o = out + PB * UInt32(g * L + l);
        o[0] = UChar(q0[l]);
        o[1] = UChar(q1[l]);
        o[2] = UChar(q2[l]);
        if constexpr (PB == 5) o[3] = UChar(q3[l]);
        o[PB - 1] = UChar(qa[l]);
        if constexpr (kMask) mask.out[g * L + l] = UChar(qm[l]);
        done |= 1u << (g * L + l);
      }
    }
  }
  return done;
}

// The groups of a level row made by PrepareColumns, `L` points a group,
// two groups at a time where both can be summed side by side: writes the
// points it can and lists the others in `alone`.
template <int L, UInt32 PB, bool kMask = false>
[[gnu::always_inline]] inline void AreaLevelGroups(const Surface::ImageView& v, const FootprintAxis& ay,
                                                    const Int64* first, const double* w, Int64 count, Int32 n,
                                                    UChar* out, std::vector<Int32>& alone,
                                                    const MaskLanes& mask = {}) {
  const Int32 groups = n / L;
  auto sums = [&](Int32 g) {
    for (int l = 0; l < L; ++l)
      if (first[Int64(g) * L + l] < 0) return false;
    return true;
  };
  for (Int32 g = 0; g < groups;) {
    const Int64 i = Int64(g) * L;
    unsigned done = 0;
    int taken = 1;
    const MaskLanes mask_here = {mask.view, kMask ? mask.out + i : nullptr};
    if (g + 1 < groups && sums(g) && sums(g + 1)) {
      done = AreaLanes<L, PB, 2, kMask>(v, ay, first + i, w + i * count, count, out + size_t(i) * PB, mask_here);
      taken = 2;
    } else if (sums(g)) {
      done = AreaLanes<L, PB, 1, kMask>(v, ay, first + i, w + i * count, count, out + size_t(i) * PB, mask_here);
    }
    for (int l = 0; l < taken * L; ++l)
      if (!(done >> l & 1)) alone.push_back(Int32(i) + l);
    g += taken;
  }
  for (Int32 i = groups * L; i < n; ++i) alone.push_back(i);
}

template <UInt32 PB, bool kMask = false>
void AreaLevelGroups2(const Surface::ImageView& v, const FootprintAxis& ay, const Int64* first, const double* w,
                      Int64 count, Int32 n, UChar* out, std::vector<Int32>& alone, const MaskLanes& mask = {}) {
  AreaLevelGroups<2, PB, kMask>(v, ay, first, w, count, n, out, alone, mask);
}

// Four lanes where the processor has AVX2 (AVX2 without FMA: every product
// and sum is rounded on its own, as in the two-lane form).
template <UInt32 PB, bool kMask = false>
#if defined(__x86_64__)
__attribute__((target("avx2")))
#endif
void AreaLevelGroups4(const Surface::ImageView& v, const FootprintAxis& ay, const Int64* first, const double* w,
                      Int64 count, Int32 n, UChar* out, std::vector<Int32>& alone, const MaskLanes& mask = {}) {
  AreaLevelGroups<4, PB, kMask>(v, ay, first, w, count, n, out, alone, mask);
}

std::atomic<bool> g_two_lanes{false};
std::atomic<bool> g_doubles{false};

#if defined(__x86_64__)
// How far from a half level a single-precision mean must lie to give the
// byte the double sums give, for `terms` products summed. Every term is
// the product of non-negative values each rounded once to a float (the
// weights, their product, the alpha weight, the colour product: at most 5
// roundings of relative error 2^-24), and sums of non-negative terms keep
// a relative error of at most (terms + 5) × 2^-24; the quotient of two such
// sums, taken as a product by a rounded reciprocal (two more roundings), is
// within (2 × terms + 16) × 2^-24 of the exact mean of the same double
// weights, a mean of at most 255. The double sums are within far less of
// it (2^-53 a step). Twice that bound, and a little for the doubles, is
// the margin.
inline double FloatMargin(Int64 terms) { return 255.0 * double(2 * terms + 16) * 0x1p-23 + 0x1p-30; }

// The bytes at `at[0..8)` from `p`, as floats.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256 BytesAt(const UChar* p, const Int32* at) {
  return _mm256_cvtepi32_ps(
      _mm256_setr_epi32(p[at[0]], p[at[1]], p[at[2]], p[at[3]], p[at[4]], p[at[5]], p[at[6]], p[at[7]]));
}

// The four-byte words at byte offsets `at[0..8)` from `p` (loads one by
// one: a gather is slower on many processors).
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i WordsAt(const UChar* p, const Int32* at) {
  UInt32 w[8];
  for (int l = 0; l < 8; ++l) std::memcpy(&w[l], p + at[l], 4);
  return _mm256_setr_epi32(Int32(w[0]), Int32(w[1]), Int32(w[2]), Int32(w[3]), Int32(w[4]), Int32(w[5]),
                           Int32(w[6]), Int32(w[7]));
}

// Eight values of 0..255 as eight bytes (the low half).
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128i EightBytes(__m256i v) {
  const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(words, words);
}

// Bytes idx[0..8) of the 16 from `p`, as floats.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256 BytesNear(const UChar* p, __m128i idx) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, idx)));
}

// A mean's nearest whole value (at most 255); lanes of `good` are cleared
// where the mean is not below `sure` from it (too near a half level).
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i NearestByte(__m256 q, __m256 sure,
                                                                                   __m256& good) {
  const __m256 whole = _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 off = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(q, whole));
  good = _mm256_and_ps(good, _mm256_cmp_ps(off, sure, _CMP_LT_OQ));
  return _mm256_min_epi32(_mm256_cvttps_epi32(whole), _mm256_set1_epi32(0xFF));
}

// Eight points of a level row, the groups of four at `first` and `first +
// 4`, summed side by side in single precision with the weights `w0` and
// `w1` (each group's `count` rows of four): writes each point whose
// channel, alpha and mask means all lie more than `margin` from a half
// level (their nearest whole values are then the bytes AreaLanes gives)
// and returns a bit per point written.
template <UInt32 PB, bool kMask>
__attribute__((target("avx2"))) unsigned AreaFloat8(const Surface::ImageView& v, const FootprintAxis& ay,
                                                     const Int64* first, const float* w0, const float* w1,
                                                     Int64 count, float margin, UChar* out, const MaskLanes& mask) {
  const UInt64 stride = v.stride;
  const UChar* base = v.pixels + UInt64(ay.first) * stride;
  const UInt64 mask_stride = kMask ? mask.view->stride : 0;
  const UChar* mask_base = kMask ? mask.view->pixels + UInt64(ay.first) * mask_stride : nullptr;
  alignas(32) Int32 offsets[8];
  Int32 at[8];
  for (int l = 0; l < 8; ++l) {
    at[l] = Int32(first[l]);
    offsets[l] = Int32(first[l] * PB);
  }
  // One-byte samples of points whose columns lie within 16 samples of the
  // first, inside the view (the usual case): each row's 16 bytes are loaded
  // whole and spread to the lanes by a shuffle.
  Int64 lo = first[0], hi = first[0];
  for (int l = 1; l < 8; ++l) {
    lo = std::min(lo, first[l]);
    hi = std::max(hi, first[l]);
  }
  const bool near = hi + count - lo <= 16 && lo + 16 <= Int64(v.width);
  alignas(16) char byte_at[16];
  for (int l = 0; l < 16; ++l) byte_at[l] = l < 8 ? char(first[l] - lo) : char(0x80);
  const __m128i bytes_near = _mm_load_si128(reinterpret_cast<const __m128i*>(byte_at));
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256 zero = _mm256_setzero_ps();
  __m256 s0 = zero, s1 = zero, s2 = zero, sa = zero, sm = zero, weight = zero;
  for (Int64 r = 0; r < ay.count; ++r) {
    const double wy = ay.w[r];
    if (wy <= 0) continue;
    const __m256 fy = _mm256_set1_ps(float(wy));
    const UChar* row = base + UInt64(r) * stride;
    const UChar* mask_row = kMask ? mask_base + UInt64(r) * mask_stride : nullptr;
    for (Int64 k = 0; k < count; ++k) {
      const __m256 wt = _mm256_mul_ps(_mm256_setr_m128(_mm_loadu_ps(w0 + k * 4), _mm_loadu_ps(w1 + k * 4)), fy);
      const __m128i byte_k = _mm_add_epi8(bytes_near, _mm_set1_epi8(char(k)));
      if constexpr (PB == 1) {
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(near ? BytesNear(row + lo, byte_k) : BytesAt(row + k, at), wt));
      } else {
        const __m256i px = WordsAt(row + k * 4, offsets);
        const __m256 c0 = _mm256_cvtepi32_ps(_mm256_and_si256(px, low));
        const __m256 c1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), low));
        const __m256 c2 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), low));
        const __m256 aw = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(px, 24)), wt);
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(c0, aw));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(c1, aw));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(c2, aw));
        sa = _mm256_add_ps(sa, aw);
      }
      if constexpr (kMask)
        sm = _mm256_add_ps(sm,
                           _mm256_mul_ps(near ? BytesNear(mask_row + lo, byte_k) : BytesAt(mask_row + k, at), wt));
      weight = _mm256_add_ps(weight, wt);
    }
  }
  // A mean's nearest whole value, and whether the mean is far enough from
  // a half level for it to be the byte.
  const __m256 sure = _mm256_set1_ps(0.5f - margin);
  __m256 good = _mm256_cmp_ps(weight, zero, _CMP_GT_OQ);
  // Quotients by one reciprocal each: one more rounding, within the margin.
  const __m256 per_weight = _mm256_div_ps(_mm256_set1_ps(1.0f), weight);
  __m256i b0, pixels;
  if constexpr (PB == 1) {
    b0 = NearestByte(_mm256_mul_ps(s0, per_weight), sure, good);
  } else {
    good = _mm256_and_ps(good, _mm256_cmp_ps(sa, zero, _CMP_GT_OQ));
    const __m256 per_alpha = _mm256_div_ps(_mm256_set1_ps(1.0f), sa);
    b0 = NearestByte(_mm256_mul_ps(s0, per_alpha), sure, good);
    const __m256i b1 = NearestByte(_mm256_mul_ps(s1, per_alpha), sure, good);
    const __m256i b2 = NearestByte(_mm256_mul_ps(s2, per_alpha), sure, good);
    const __m256i ba = NearestByte(_mm256_mul_ps(sa, per_weight), sure, good);
    pixels = _mm256_or_si256(_mm256_or_si256(b0, _mm256_slli_epi32(b1, 8)),
                             _mm256_or_si256(_mm256_slli_epi32(b2, 16), _mm256_slli_epi32(ba, 24)));
  }
  __m256i bm = _mm256_setzero_si256();
  if constexpr (kMask) bm = NearestByte(_mm256_mul_ps(sm, per_weight), sure, good);
  const unsigned done = unsigned(_mm256_movemask_ps(good));
  if constexpr (PB == 4) {
    // A masked store is slow on some processors: all eight at once, or
    // one by one.
    if (done == 0xFF) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    } else {
      alignas(32) UInt32 words[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(words), pixels);
      for (int l = 0; l < 8; ++l)
        if (done >> l & 1) std::memcpy(out + 4 * l, &words[l], 4);
    }
  }
  if (done == 0xFF) {
    if constexpr (PB == 1) _mm_storel_epi64(reinterpret_cast<__m128i*>(out), EightBytes(b0));
    if constexpr (kMask) _mm_storel_epi64(reinterpret_cast<__m128i*>(mask.out), EightBytes(bm));
    return done;
  }
  alignas(32) Int32 b0s[8], bms[8];
  if constexpr (PB == 1) _mm256_store_si256(reinterpret_cast<__m256i*>(b0s), b0);
  if constexpr (kMask) _mm256_store_si256(reinterpret_cast<__m256i*>(bms), bm);
  if constexpr (PB == 1 || kMask) {
    for (int l = 0; l < 8; ++l) {
      if (!(done >> l & 1)) continue;
      if constexpr (PB == 1) out[l] = UChar(b0s[l]);
      if constexpr (kMask) mask.out[l] = UChar(bms[l]);
    }
  }
  return done;
}

// AreaLevelGroups4 with pairs of groups summed in single precision first
// (AreaFloat8), the points that does not settle left to AreaSum. Footprints
// of so many samples that the margin grows large go to the doubles.
// With kSureOnly the points it does not settle are all left, none summed
// in doubles, and it does nothing but return false where the margin is
// too large.
template <UInt32 PB, bool kMask = false, bool kSureOnly = false>
__attribute__((target("avx2"))) bool AreaLevelGroupsFloat(const Surface::ImageView& v, const FootprintAxis& ay,
                                                          const Int64* first, const double* w, const float* wf,
                                                          Int64 count, Int32 n, UChar* out,
                                                          std::vector<Int32>& alone, const MaskLanes& mask = {}) {
  Int64 rows = 0;
  bool small = false;
  for (Int64 r = 0; r < ay.count; ++r) {
    if (!(ay.w[r] > 0)) continue;
    ++rows;
    small = small || ay.w[r] < 0x1p-60;
  }
  const double margin = FloatMargin(rows * count);
  if (small || margin > 0.0625) {
    if (kSureOnly) return false;
    AreaLevelGroups<4, PB, kMask>(v, ay, first, w, count, n, out, alone, mask);
    return true;
  }
  const Int32 groups = n / 4;
  auto sums = [&](Int32 g) {
    for (int l = 0; l < 4; ++l)
      if (first[Int64(g) * 4 + l] < 0) return false;
    return true;
  };
  for (Int32 g = 0; g < groups;) {
    const Int64 i = Int64(g) * 4;
    unsigned done = 0;
    int taken = 1;
    const MaskLanes mask_here = {mask.view, kMask ? mask.out + i : nullptr};
    if (g + 1 < groups && sums(g) && sums(g + 1)) {
      done = AreaFloat8<PB, kMask>(v, ay, first + i, wf + i * count, wf + (i + 4) * count, count, float(margin),
                                   out + size_t(i) * PB, mask_here);
      taken = 2;
    } else if (sums(g) && !kSureOnly) {
      done = AreaLanes<4, PB, 1, kMask>(v, ay, first + i, w + i * count, count, out + size_t(i) * PB, mask_here);
    }
    for (int l = 0; l < taken * 4; ++l)
      if (!(done >> l & 1)) alone.push_back(Int32(i) + l);
    g += taken;
  }
  for (Int32 i = groups * 4; i < n; ++i) alone.push_back(i);
  return true;
}
#endif

// The level-row pass the columns serve: single precision first, four or
// two lanes of doubles.
template <UInt32 PB, bool kMask = false>
void AreaLevelRow(const Surface::ImageView& v, const FootprintAxis& ay, const std::vector<Int64>& first,
                  const std::vector<double>& w, const std::vector<float>& wf, Int64 count, Int32 lanes, Int32 n,
                  UChar* out, std::vector<Int32>& alone, const MaskLanes& mask = {}) {
#if defined(__x86_64__)
  // Five-byte pixels (CMYK and alpha) are summed in doubles only.
  if constexpr (PB != 5) {
    if (lanes == 4 && !wf.empty()) {
      AreaLevelGroupsFloat<PB, kMask>(v, ay, first.data(), w.data(), wf.data(), count, n, out, alone, mask);
      return;
    }
  }
#endif
  if (lanes == 4)
    AreaLevelGroups4<PB, kMask>(v, ay, first.data(), w.data(), count, n, out, alone, mask);
  else
    AreaLevelGroups2<PB, kMask>(v, ay, first.data(), w.data(), count, n, out, alone, mask);
}

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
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

namespace {

// Whether the points of a row share one finite y over an image with
// pixels: an upright draw's row, whose image rows are found once.
bool LevelRow(const Surface::ImageView& v, const double* ys, Int32 n) {
  bool level = n > 0 && std::isfinite(ys[0]) && v.width > 0 && v.height > 0;
  for (Int32 i = 1; i < n && level; ++i) level = ys[i] == ys[0];
  return level;
}

}  // namespace

template <UInt32 PB, ImageFilter F>
void ImageRowSampler::Row(const ImageRowSampler& s, const double* xs, const double* ys, Int32 n, UChar* out) {
  const Surface::ImageView& v = s.m_view;
  const UInt32 pb = PB ? PB : std::min(v.pixel_bytes, kMaxPixelBytes);
  const UInt32 step = PB ? PB : v.pixel_bytes;
  if constexpr ((PB == 1 || PB == 4) && F == ImageFilter::kBilinear) {
    // The points of an upright draw share one y: the two image rows and
    // their weights are found once for the row, each point's columns and
    // weights once for the draw; the same arithmetic as BilinearFixed's.
    if (LevelRow(v, ys, n)) {
      s.PrepareBilinearColumns(xs, n);
      const BilinearColumns& c = s.m_bilinear;
      UInt32 ty;
      Int64 iy;
      BilinearAxis(std::clamp(ys[0], 0.0, static_cast<double>(v.height)), ty, iy);
      const UChar* above = PixelAt(v, 0, iy);
      const UChar* below = PixelAt(v, 0, iy + 1);
      for (Int32 i = 0; i < n; ++i, out += PB) {
        const UInt32 left = c.left[size_t(i)];
        if (left == BilinearColumns::kAlone) {
          Sample<PB>(v, F, xs[i], ys[i], s.m_ex, s.m_ey, out);
          continue;
        }
        const UInt32 right = c.right[size_t(i)];
        const UChar* p[4] = {above + left, above + right, below + left, below + right};
#if defined(__x86_64__)
        if constexpr (PB == 4) {
          if (BilinearOpaqueLanes(p, c.t[size_t(i)], ty, out)) continue;
        }
#endif
        BilinearOf<PB>(p, c.t[size_t(i)], ty, out);
      }
      return;
    }
  }
  if constexpr ((PB == 1 || PB == 4) && F == ImageFilter::kNearest) {
    // An upright draw's level rows: the image row once a row, each point's
    // column once a draw; the same clamps as Sample's.
    if (LevelRow(v, ys, n)) {
      s.PrepareNearestColumns(xs, n);
      const BilinearColumns& c = s.m_bilinear;
      const double y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
      const UChar* row = PixelAt(v, 0, static_cast<Int64>(y));
      for (Int32 i = 0; i < n; ++i, out += PB) {
        const UInt32 left = c.left[size_t(i)];
        if (left == BilinearColumns::kAlone)
          Sample<PB>(v, F, xs[i], ys[i], s.m_ex, s.m_ey, out);
        else
          std::memcpy(out, row + left, PB);
      }
      return;
    }
  }
  if constexpr (PB == 0 || F != ImageFilter::kArea) {
    for (Int32 i = 0; i < n; ++i, out += step) Sample<PB>(v, F, xs[i], ys[i], s.m_ex, s.m_ey, out);
  } else {
    // The points of an upright draw share one y: the footprint's rows are
    // worked out once for the row, and its columns once for the draw.
    bool level = n > 0 && std::isfinite(ys[0]);
    for (Int32 i = 1; i < n && level; ++i) level = ys[i] == ys[0];
    FootprintAxis ax, ay;
    double level_y = 0;
    if (level) {
      level_y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
      CoverAxis(level_y, s.m_ey, v.height, ay);
    }
    if constexpr (PB == 1 || PB == 4 || PB == 5) {
      if (level && v.width > 0 && v.height > 0) {
        s.PrepareColumns(xs, n);
        LevelColumns& c = s.m_columns;
        thread_local std::vector<Int32> alone;
        alone.clear();
        AreaLevelRow<PB>(v, ay, c.first, c.w, c.wf, c.count, c.lanes, n, out, alone);
        s.CountFloatPass(n, alone.size());
        for (const Int32 i : alone) {
          UChar* o = out + size_t(i) * step;
          double x = xs[i];
          if (std::isfinite(x)) {
            x = std::clamp(x, 0.0, static_cast<double>(v.width));
            CoverAxis(x, s.m_ex, v.width, ax);
            AreaSum<PB>(v, pb, ax, ay, x, level_y, o);
          } else {
            double y = ys[i];
            HoldPoint(v, x, y);
            AreaSample<PB>(v, pb, x, y, s.m_ex, s.m_ey, o);
          }
        }
        return;
      }
    }
    for (Int32 i = 0; i < n; ++i, out += step) {
      double x = xs[i], y = ys[i];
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

bool ImageRowSampler::SampleRowWithMask(const double* xs, const double* ys, Int32 n, UChar* out,
                                        const Surface::ImageView& mask, UChar* mask_out) const {
  const Surface::ImageView& v = m_view;
  if (m_filter != ImageFilter::kArea || v.pixel_bytes != 4 || v.gray || v.bit_values || !mask.pixels ||
      mask.pixel_bytes != 1 || mask.gray || mask.bit_values || mask.width != v.width || mask.height != v.height ||
      v.width == 0 || v.height == 0 || n <= 0 || !std::isfinite(ys[0]))
    return false;
  for (Int32 i = 1; i < n; ++i)
    if (ys[i] != ys[0]) return false;
  const double level_y = std::clamp(ys[0], 0.0, static_cast<double>(v.height));
  FootprintAxis ax, ay;
  CoverAxis(level_y, m_ey, v.height, ay);
  PrepareColumns(xs, n);
  const LevelColumns& c = m_columns;
  thread_local std::vector<Int32> alone;
  alone.clear();
  const MaskLanes lanes{&mask, mask_out};
  AreaLevelRow<4, true>(v, ay, c.first, c.w, c.wf, c.count, c.lanes, n, out, alone, lanes);
  CountFloatPass(n, alone.size());
  // The points left: each view on its own, as its sampler would.
  for (const Int32 i : alone) {
    UChar* o = out + size_t(i) * 4;
    double x = xs[i];
    if (std::isfinite(x)) {
      x = std::clamp(x, 0.0, static_cast<double>(v.width));
      CoverAxis(x, m_ex, v.width, ax);
      AreaSum<4>(v, 4, ax, ay, x, level_y, o);
      AreaSum<1>(mask, 1, ax, ay, x, level_y, mask_out + i);
    } else {
      double y = ys[i];
      HoldPoint(v, x, y);
      AreaSample<4>(v, 4, x, y, m_ex, m_ey, o);
      AreaSample<1>(mask, 1, x, y, m_ex, m_ey, mask_out + i);
    }
  }
  return true;
}

bool ImageRowSampler::SampleLevelRowSure(const double* xs, const double* ys, Int32 n, UChar* out,
                                         std::vector<Int32>& left) const {
#if defined(__x86_64__)
  const Surface::ImageView& v = m_view;
  if (m_filter != ImageFilter::kArea || v.pixel_bytes != 1 || v.gray || v.bit_values || v.width == 0 ||
      v.height == 0 || n <= 0 || !std::isfinite(ys[0]))
    return false;
  for (Int32 i = 1; i < n; ++i)
    if (ys[i] != ys[0]) return false;
  PrepareColumns(xs, n);
  const LevelColumns& c = m_columns;
  if (c.lanes != 4 || c.wf.empty()) return false;
  FootprintAxis ay;
  CoverAxis(std::clamp(ys[0], 0.0, static_cast<double>(v.height)), m_ey, v.height, ay);
  left.clear();
  if (!AreaLevelGroupsFloat<1, false, true>(v, ay, c.first.data(), c.w.data(), c.wf.data(), c.count, n, out, left))
    return false;
  CountFloatPass(n, left.size());
  return true;
#else
  (void)xs, (void)ys, (void)n, (void)out, (void)left;
  return false;
#endif
}

void ImageRowSampler::HoldToTwoLanes(bool hold) { g_two_lanes.store(hold, std::memory_order_relaxed); }

void ImageRowSampler::HoldToDoubles(bool hold) { g_doubles.store(hold, std::memory_order_relaxed); }

void ImageRowSampler::CountFloatPass(Int32 n, size_t left) const {
  LevelColumns& c = m_columns;
  if (c.wf.empty()) return;
  c.float_points += n;
  // The points past the last whole pair of groups are always summed apart.
  c.float_left += std::max<Int64>(0, Int64(left) - n % 8);
  // Each point left costs a sum of its own: past one in sixteen the
  // doubles alone are faster.
  if (c.float_points >= 4096 && c.float_left * 16 > c.float_points) c.wf.clear();
}

namespace {

// Keys the columns `c` to the points `xs` and hands `column` each point
// that is sampled by column (a number, in an image whose offsets fit 32
// bits) with its x clamped to the image and the image's bytes a pixel;
// other points are left alone (Sample holds them). Nothing is done when
// `c` already holds these points.
template <class Columns, class Column>
void MakeColumns(Columns& c, const Surface::ImageView& v, const double* xs, size_t count, Column&& column) {
  if (c.xs.size() == count && std::memcmp(c.xs.data(), xs, count * sizeof(double)) == 0) return;
  c.xs.assign(xs, xs + count);
  c.left.resize(count);
  const UInt64 pb = v.pixel_bytes;
  const bool fits = UInt64(v.width) * pb < Columns::kAlone;
  for (size_t i = 0; i < count; ++i) {
    if (!fits || !std::isfinite(xs[i]))
      c.left[i] = Columns::kAlone;
    else
      column(i, std::clamp(xs[i], 0.0, static_cast<double>(v.width)), pb);
  }
}

}  // namespace

void ImageRowSampler::PrepareBilinearColumns(const double* xs, Int32 n) const {
  BilinearColumns& c = m_bilinear;
  c.right.resize(size_t(n));
  c.t.resize(size_t(n));
  const Int64 last = Int64(m_view.width) - 1;
  MakeColumns(c, m_view, xs, size_t(n), [&](size_t i, double x, UInt64 pb) {
    UInt32 t;
    Int64 ix;
    BilinearAxis(x, t, ix);
    c.left[i] = UInt32(UInt64(std::clamp<Int64>(ix, 0, last)) * pb);
    c.right[i] = UInt32(UInt64(std::clamp<Int64>(ix + 1, 0, last)) * pb);
    c.t[i] = t;
  });
}

void ImageRowSampler::PrepareNearestColumns(const double* xs, Int32 n) const {
  BilinearColumns& c = m_bilinear;
  const Int64 last = Int64(m_view.width) - 1;
  MakeColumns(c, m_view, xs, size_t(n), [&](size_t i, double x, UInt64 pb) {
    c.left[i] = UInt32(UInt64(std::clamp<Int64>(static_cast<Int64>(x), 0, last)) * pb);
  });
}

void ImageRowSampler::PrepareColumns(const double* xs, Int32 n) const {
  LevelColumns& c = m_columns;
  const size_t count = size_t(n);
  if (c.xs.size() == count && std::memcmp(c.xs.data(), xs, count * sizeof(double)) == 0) return;
  c.xs.assign(xs, xs + n);
  c.lanes = HasAvx2() && !g_two_lanes.load(std::memory_order_relaxed) ? 4 : 2;
  c.first.assign(count, -1);
  // Each point's footprint as CoverAxis cuts it: its ends and columns.
  thread_local std::vector<double> lo, hi;
  thread_local std::vector<Int64> columns;
  lo.resize(count);
  hi.resize(count);
  columns.assign(count, 0);
  const double width = m_view.width;
  Int64 widest = 1;
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(xs[i])) continue;
    const double x = std::clamp(xs[i], 0.0, width);
    lo[i] = std::max(0.0, x - m_ex);
    hi[i] = std::min(width, x + m_ex);
    const Int64 i0 = static_cast<Int64>(lo[i]);
    Int64 i1 = static_cast<Int64>(hi[i]);
    if (static_cast<double>(i1) < hi[i]) ++i1;
    c.first[i] = i0;
    columns[i] = std::min<Int64>(i1 - i0, FootprintAxis::kMax);
    widest = std::max(widest, columns[i]);
  }
  // Every point takes `widest` columns, within the view: those outside its
  // own footprint weigh 0.
  c.count = widest;
  const Int64 lanes = c.lanes;
  c.w.assign(size_t((count + size_t(lanes) - 1) / size_t(lanes) * size_t(lanes) * size_t(widest)), 0.0);
  for (size_t i = 0; i < count; ++i) {
    if (c.first[i] < 0) continue;
    const Int64 i0 = c.first[i];
    const Int64 from = std::min<Int64>(i0, Int64(m_view.width) - widest);
    double* w = c.w.data() + (Int64(i) / lanes * widest * lanes + Int64(i) % lanes);
    for (Int64 k = 0; k < widest; ++k) {
      const Int64 ix = from + k;
      if (ix >= i0 && ix < i0 + columns[i])
        w[k * lanes] = std::min<double>(ix + 1, hi[i]) - std::max<double>(ix, lo[i]);
    }
    c.first[i] = from;
  }
  // Single-precision weights: every weight of the box filter that is not 0
  // is a difference of sample edges, at least 2^-52; one far smaller would
  // leave a float's range, so such columns keep to the doubles.
  c.wf.clear();
  c.float_points = c.float_left = 0;
  if (lanes == 4 && !g_doubles.load(std::memory_order_relaxed) && m_view.width < (UInt32(1) << 28)) {
    c.wf.resize(c.w.size());
    bool fits = true;
    for (size_t k = 0; k < c.w.size(); ++k) {
      fits = fits && (c.w[k] == 0 || c.w[k] >= 0x1p-60);
      c.wf[k] = static_cast<float>(c.w[k]);
    }
    if (!fits) c.wf.clear();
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
    : m_view(view), m_filter(filter), m_ex(HalfExtent(ex)), m_ey(HalfExtent(ey)) {
  if (view.gray && !view.bit_values && filter == ImageFilter::kArea) {
    m_bytes_view = view;
    m_bytes_view.gray = nullptr;
    m_bytes_view.pixel_bytes = 1;
    m_bytes.emplace(m_bytes_view, filter, ex, ey);
  }
}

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
      // A footprint of some width weighs every column it meets: bits are
      // looked at a word at a time.
      if constexpr (Src::kBitColumns) {
        if (x1 > x0 && columns <= 57) {
          first = src.Columns(ix0, columns);
          if (first >= 0) {
            pixel.Emit(out, src.Value(unsigned(first)));
            continue;
          }
          first = -1;
        }
      }
      for (Int64 k = 0; k < columns && first != -1; ++k) {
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
    // A footprint of one value gives that value (the weighted mean is
    // within rounding of it, far from half a level): no sums. A footprint
    // of some width and height weighs every pixel it meets, so where it is
    // at most a word wide its rows are compared a word at a time (a scan
    // drawn turned is mostly paper or ink all over a footprint).
    int first = -1;
    bool uniform = true;
    if constexpr (Src::kWordRows) {
      if (x1 > x0 && y1 > y0 && columns <= 8) {
        first = int(src.Row(iy0, ix0)[0]);
        if (src.RowsAre(iy0, iy1, ix0, columns, unsigned(first))) {
          pixel.Emit(out, src.Value(unsigned(first)));
          continue;
        }
        uniform = false;
      }
    }
    for (Int64 k = 0; k < columns; ++k) {
      const Int64 ix = ix0 + k;
      wxs[k] = std::min<double>(ix + 1, x1) - std::max<double>(ix, x0);
    }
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

  static constexpr bool kWordRows = true;
  static constexpr bool kBitColumns = false;

  unsigned At(Int64 x, Int64 y) const { return *PixelAt(v, x, y); }
  const UChar* Row(Int64 iy, Int64 ix0) const { return v.pixels + UInt64(iy) * v.stride + UInt64(ix0); }
  static unsigned Value(unsigned key) { return key; }
  int Column(Int64 ix) const { return shared[size_t(ix)]; }
  // Whether columns [ix0, ix0 + columns) of rows [iy0, iy1) all hold
  // `value`, for 1 to 8 columns within the view. A row is read as one word
  // where the word ends within the view's last row.
  bool RowsAre(Int64 iy0, Int64 iy1, Int64 ix0, Int64 columns, unsigned value) const {
    const UInt64 mask = columns >= 8 ? ~UInt64(0) : (UInt64(1) << (8 * columns)) - 1;
    const UInt64 want = (UInt64(value) * 0x0101010101010101ull) & mask;
    const UInt64 end = UInt64(v.height - 1) * v.stride + v.width;
    for (Int64 iy = iy0; iy < iy1; ++iy) {
      const UInt64 at = UInt64(iy) * v.stride + UInt64(ix0);
      const UChar* p = v.pixels + at;
      if (std::endian::native == std::endian::little && at + 8 <= end) {
        UInt64 word;
        std::memcpy(&word, p, 8);
        if ((word & mask) != want) return false;
        continue;
      }
      for (Int64 k = 0; k < columns; ++k)
        if (p[k] != value) return false;
    }
    return true;
  }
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
  static constexpr bool kWordRows = false;
  static constexpr bool kBitColumns = true;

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
  // What Column gives for every one of columns [ix0, ix0 + count), or -1
  // where they differ, for 1 to 57 columns; `agree` and `both` hold 8 bytes
  // past the view's columns.
  int Columns(Int64 ix0, Int64 count) const {
    const size_t at = size_t(ix0 >> 3);
    const unsigned shift = unsigned(ix0 & 7);
    const UInt64 top = ~UInt64(0) << (64 - count);
    const UInt64 a = Word(agree.data() + at) << shift, b = Word(both.data() + at) << shift;
    if ((a & top) != top) return -1;
    if ((b & top) == top) return 1;
    return (b & top) == 0 ? 0 : -1;
  }

private:
  // Eight bytes, the first the most significant.
  static UInt64 Word(const UChar* p) {
    UInt64 w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
};

}  // namespace

void PackedRowSampler::SampleRow(const double* xs, const double* ys, Int32 n, UChar* out) const {
  const Surface::ImageView& v = m_view;
  bool one_row = LevelAreaRow(m_filter, ys, n);
  if (m_bytes && one_row) {
    // The means of the gray bytes are the means of the pixels they stand
    // for: where the single-precision pass settles a point's byte, it is
    // the byte of each varying channel; the rest are summed as the pixels
    // would be.
    thread_local std::vector<Int32> left;
    thread_local std::vector<UChar> bytes, settled;
    bytes.resize(size_t(n));
    if (m_bytes->SampleLevelRowSure(xs, ys, n, bytes.data(), left)) {
      const ValuePixel pixel(v.gray);
      settled.assign(size_t(n), 1);
      for (const Int32 i : left) settled[size_t(i)] = 0;
      for (Int32 i = 0; i < n; ++i)
        if (settled[size_t(i)]) pixel.Emit(out + size_t(i) * pixel.pb, bytes[size_t(i)]);
      static const std::vector<Int16> kNoColumns;
      for (const Int32 i : left)
        SamplePackedPoints(v, BytePixels{v, kNoColumns}, m_filter, m_ex, m_ey, false, true, pixel, xs + i, ys + i, 1,
                           out + size_t(i) * pixel.pb);
      return;
    }
  }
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
    // Eight bytes more, for BitPixels::Columns.
    agree.assign(bytes + 8, 0xFF);
    both.assign(bytes + 8, 0);
    thread_local std::vector<UChar> all_set, any_set;
    all_set.assign(bytes, 0xFF);
    any_set.assign(bytes, 0);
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

bool ViewRowSampler::SampleRowWithMask(const double* xs, const double* ys, Int32 n, UChar* out,
                                       const Surface::ImageView& mask, UChar* mask_out) const {
  return m_plain && m_plain->SampleRowWithMask(xs, ys, n, out, mask, mask_out);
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
