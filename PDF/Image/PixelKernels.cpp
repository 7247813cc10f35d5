/*
 * Halves, copies and blends pixel rows in 16-byte steps with SSE2. HalvePixels drives the halving:
 * for each output row it picks two source rows, sends whole blocks to the kernel for that pixel
 * size and leaves the remaining columns to HalveRowScalar. Both average the rows first and then
 * the neighbours with the same rounding, so the join does not show. Streaming stores are weakly
 * ordered, so the functions that use them finish with a store fence.
 */
#include "PDF/Image/PixelKernels.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/PlatformInfo.h"

namespace kyv {
namespace PDF {

bool HasSSE2() {
#if defined(__SSE2__)
  return PlatformInfo::Get().HasSSE2();
#else
  return false;
#endif
}

namespace {

// Rounds half up as _mm_avg_epu8 does: 1 and 2 give 2.
inline Byte Avg(UInt32 x, UInt32 y) { return Byte((x + y + 1) >> 1); }

#if defined(__SSE2__)
inline __m128i Load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows 0 and 1 averaged, 16 bytes at `at`.
inline __m128i Rows(const Byte* row0, const Byte* row1, UInt64 at) {
  return _mm_avg_epu8(Load(row0 + at), Load(row1 + at));
}

// Chooses the kind of store once, from the alignment of the row's start. This holds for the whole
// row because the kernels put only at multiples of 16 from it; _mm_stream_si128 faults on an
// unaligned address. The fence runs when the kernel returns.
class Writer {
public:
  explicit Writer(Byte* out) : m_stream((reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {}
  ~Writer() {
    if (m_stream) _mm_sfence();
  }
  void Put(Byte* at, __m128i v) const {
    if (m_stream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
  }

private:
  bool m_stream;
};
#endif

}  // namespace

void Halve1SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (!HasSSE2()) return;
#if defined(__SSE2__)
  const Writer w(out);
  const __m128i even = _mm_set1_epi16(0x00FF);
  for (UInt64 b = 0; b < blocks; ++b) {
    _mm_prefetch(reinterpret_cast<const char*>(row0 + 32 * b + 256), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row1 + 32 * b + 256), _MM_HINT_T0);
    const __m128i v0 = Rows(row0, row1, 32 * b), v1 = Rows(row0, row1, 32 * b + 16);
    // Each even byte with the byte after it, then the even bytes kept.
    const __m128i h0 = _mm_and_si128(_mm_avg_epu8(v0, _mm_srli_si128(v0, 1)), even);
    // The zero shifted into byte 15 lands on an odd position, which the mask clears. Each 16-bit
    // lane is then at most 255, so the pack never clamps. Neighbours 10 and 13 give 12.
    const __m128i h1 = _mm_and_si128(_mm_avg_epu8(v1, _mm_srli_si128(v1, 1)), even);
    w.Put(out + 16 * b, _mm_packus_epi16(h0, h1));
  }
#else
  (void)row0, (void)row1, (void)out, (void)blocks;
#endif
}

void Halve2SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (!HasSSE2()) return;
#if defined(__SSE2__)
  const Writer w(out);
  for (UInt64 b = 0; b < blocks; ++b) {
    const __m128i v0 = Rows(row0, row1, 32 * b), v1 = Rows(row0, row1, 32 * b + 16);
    // Each even pixel with the next; the even pixels (low halves of the
    // 32-bit lanes) packed, sign-extended first so that the pack is exact.
    const __m128i h0 = _mm_avg_epu8(v0, _mm_srli_si128(v0, 2));
    const __m128i h1 = _mm_avg_epu8(v1, _mm_srli_si128(v1, 2));
    // Without the sign extension an even pixel of 0xFFFF would enter the signed pack as 65535 and
    // be clamped to 32767; as -1 it packs back to 0xFFFF.
    w.Put(out + 16 * b, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(h0, 16), 16),
                                        _mm_srai_epi32(_mm_slli_epi32(h1, 16), 16)));
  }
#else
  (void)row0, (void)row1, (void)out, (void)blocks;
#endif
}

void Halve3SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (!HasSSE2()) return;
#if defined(__SSE2__)
  alignas(16) Byte pairs[96];
  for (UInt64 b = 0; b < blocks; ++b) {
    __m128i t[7];
    for (int i = 0; i < 6; ++i) t[i] = Rows(row0, row1, 96 * b + 16 * UInt64(i));
    // Takes the place of a block after the last. Its zeros are averaged only into bytes 93 to 95
    // of pairs, and the gather below reads no further than 6 × 15 + 2 = 92.
    t[6] = _mm_setzero_si128();
    // Each byte with the one three on (the same channel of the next pixel),
    // shifted across the 16-byte boundaries.
    for (int i = 0; i < 6; ++i) {
      const __m128i next = _mm_or_si128(_mm_srli_si128(t[i], 3), _mm_slli_si128(t[i + 1], 13));
      _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 16 * i), _mm_avg_epu8(t[i], next));
    }
    Byte* o = out + 48 * b;
    // Every six bytes cover two source pixels, and the first three are their averages, so 96 bytes
    // shrink to 48. These are plain byte stores, so out may have any alignment and no fence is
    // needed.
    for (int j = 0; j < 16; ++j)
      for (int c = 0; c < 3; ++c) o[3 * j + c] = pairs[6 * j + c];
  }
#else
  (void)row0, (void)row1, (void)out, (void)blocks;
#endif
}

void Halve4SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (!HasSSE2()) return;
#if defined(__SSE2__)
  const Writer w(out);
  for (UInt64 b = 0; b < blocks; ++b) {
    _mm_prefetch(reinterpret_cast<const char*>(row0 + 64 * b + 512), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row1 + 64 * b + 512), _MM_HINT_T0);
    __m128i h[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i v = Rows(row0, row1, 64 * b + 16 * UInt64(i));
      // Pixels 0 and 2 of the four, each with the next, moved to the low half.
      h[i] = _mm_shuffle_epi32(_mm_avg_epu8(v, _mm_srli_si128(v, 4)), _MM_SHUFFLE(3, 1, 2, 0));
    }
    // Each h holds two finished pixels in its low half, so a store joins four.
    w.Put(out + 32 * b, _mm_unpacklo_epi64(h[0], h[1]));
    w.Put(out + 32 * b + 16, _mm_unpacklo_epi64(h[2], h[3]));
  }
#else
  (void)row0, (void)row1, (void)out, (void)blocks;
#endif
}

void Halve2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (HasSSE2()) Halve2SSE2(row0, row1, out, blocks);
}

void Halve3(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (HasSSE2()) Halve3SSE2(row0, row1, out, blocks);
}

void Halve4(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks) {
  if (HasSSE2()) Halve4SSE2(row0, row1, out, blocks);
}

void HalveRowScalar(const Byte* row0, const Byte* row1, UInt32 src_width, UInt32 pb, UInt32 from, UInt32 to,
                    Byte* out) {
  if (src_width == 0) return;
  for (UInt32 x = from; x < to; ++x) {
    // For a width of 5, x = 2 pairs pixel 4 with min(5, 4) = 4, so the last pixel is averaged with
    // itself. The zero check above keeps src_width - 1 from wrapping.
    const UInt64 x0 = UInt64(2) * x * pb, x1 = UInt64(std::min(2 * x + 1, src_width - 1)) * pb;
    for (UInt32 c = 0; c < pb; ++c)
      out[UInt64(x) * pb + c] = Avg(Avg(row0[x0 + c], row1[x0 + c]), Avg(row0[x1 + c], row1[x1 + c]));
  }
}

void HalvePixels(const Byte* src, UInt32 src_w, UInt32 src_h, UInt64 src_stride, UInt32 pb, Byte* dst,
                 UInt64 dst_stride) {
  if (src_w == 0 || src_h == 0 || pb == 0) return;
  const UInt32 dst_w = (src_w + 1) / 2, dst_h = (src_h + 1) / 2;
  // Output pixels whose two source columns both exist, in whole blocks.
  const UInt32 per_block = HalvedPixelsPerBlock(pb);
  // Counts by src_w / 2, not dst_w: a 31-pixel row at 1 byte has 16 output pixels, but a block
  // would read 32 bytes. A 37-pixel row at 4 bytes has 18 full pairs, so 2 blocks make pixels 0 to
  // 15 and HalveRowScalar makes 16 to 18.
  const UInt64 blocks = pb <= 4 && HasSSE2() ? (src_w / 2) / per_block : 0;
  for (UInt32 y = 0; y < dst_h; ++y) {
    const Byte* r0 = src + UInt64(2 * y) * src_stride;
    // An odd last row is paired with itself: with 5 rows, y = 2 takes row 4 twice.
    const Byte* r1 = src + UInt64(std::min(2 * y + 1, src_h - 1)) * src_stride;
    Byte* out = dst + UInt64(y) * dst_stride;
    switch (blocks ? pb : 0) {
      case 1:
        Halve1SSE2(r0, r1, out, blocks);
        break;
      case 2:
        Halve2(r0, r1, out, blocks);
        break;
      case 3:
        Halve3(r0, r1, out, blocks);
        break;
      case 4:
        Halve4(r0, r1, out, blocks);
        break;
      default:
        break;
    }
    HalveRowScalar(r0, r1, src_w, pb, UInt32(blocks * per_block), dst_w, out);
  }
}

namespace {

#if defined(__SSE2__)
// Aligned 16-byte stores at `dst`, each made from the two aligned source
// blocks it straddles, the source lying `S` bytes past `aligned`.
template <int S>
void CopyShifted(Byte* dst, const Byte* aligned, UInt64 blocks) {
  // Loaded even when blocks is 0, so aligned must point at 16 readable bytes in any case.
  __m128i prev = _mm_load_si128(reinterpret_cast<const __m128i*>(aligned));
  for (UInt64 k = 0; k < blocks; ++k) {
    if constexpr (S == 0) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(aligned + 16 * k)));
    } else {
      // With S = 5 a store takes bytes 5 to 15 of prev and 0 to 4 of next, so one source block
      // beyond the last store's own is read.
      const __m128i next = _mm_load_si128(reinterpret_cast<const __m128i*>(aligned + 16 * (k + 1)));
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                       _mm_or_si128(_mm_srli_si128(prev, S), _mm_slli_si128(next, 16 - S)));
      prev = next;
    }
  }
}

// The byte-shift intrinsics need a compile-time count, so the runtime shift is matched against
// sixteen instantiations and one of them runs.
template <int... S>
void CopyShiftedBy(int shift, Byte* dst, const Byte* aligned, UInt64 blocks, std::integer_sequence<int, S...>) {
  ((shift == S ? CopyShifted<S>(dst, aligned, blocks) : void()), ...);
}
#endif

}  // namespace

int CopyBytesSSE2(Byte* dst, const Byte* src, UInt64 length) {
  if (!HasSSE2()) return 0;
#if defined(__SSE2__)
  UInt64 i = 0;
  // Aligning dst takes at most 15 bytes and the block by hand 16 more, so above 32 neither can
  // pass the end. Shorter copies go straight to the tail loop.
  if (length > 32) {
    while ((reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0) {
      dst[i] = src[i];
      ++i;
    }
    const int shift = int(reinterpret_cast<std::uintptr_t>(src + i) & 15);
    const Byte* aligned = src + i - shift;
    if (aligned < src) {
      // The first aligned block starts before the source: one more block of
      // bytes by hand, so that no load reaches outside it.
      for (const UInt64 end = i + 16; i < end; ++i) dst[i] = src[i];
      aligned += 16;
    }
    // Whole stores whose source blocks, the one after included, lie inside
    // the source.
    const UInt64 reach = length - i + UInt64(shift);
    // reach runs from aligned to the end of the source. Take 100 bytes with dst aligned and src 5
    // past a boundary: 16 bytes go by hand, reach is 89, blocks is 89 / 16 - 1 = 4, and the tail
    // loop copies the last 20.
    UInt64 blocks = shift == 0 ? (length - i) / 16 : (reach >= 32 ? reach / 16 - 1 : 0);
    blocks = std::min(blocks, (length - i) / 16);
    CopyShiftedBy(shift, dst + i, aligned, blocks, std::make_integer_sequence<int, 16>());
    _mm_sfence();
    i += 16 * blocks;
  }
  for (; i < length; ++i) dst[i] = src[i];
  return 1;
#else
  (void)dst, (void)src, (void)length;
  return 0;
#endif
}

void BlendRGBASSE2(const Byte* a, UInt32 weight_a, const Byte* b, UInt32 weight_b, Byte* out, UInt64 blocks) {
  if (!HasSSE2()) return;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(weight_a & 0xFFFF));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(weight_b & 0xFFFF));
  for (UInt64 k = 0; k < blocks; ++k) {
    const __m128i x = Load(a + 16 * k), y = Load(b + 16 * k);
    // The sum is shifted as unsigned, so 64 × 100 + 192 × 200 = 44800 gives 175 although it
    // exceeds 32767. After the shift no lane exceeds 255, so the pack never clamps.
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wb)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wb)),
                                      8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm_packus_epi16(lo, hi));
  }
#else
  (void)a, (void)weight_a, (void)b, (void)weight_b, (void)out, (void)blocks;
#endif
}

}  // namespace PDF
}  // namespace kyv
