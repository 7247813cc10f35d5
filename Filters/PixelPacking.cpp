#include "Filters/PixelPacking.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kyv {
namespace Filters {

namespace {

// Four-byte B, G, R, A pixels to three-byte R, G, B (or B, G, R) ones, four
// pixels to a shuffle; returns how many pixels it converted (a multiple of
// four). Each group's bytes (16 or 64) are read before its 12 or 48 are
// written, and a write ends before the next group starts, so a row may be
// converted in place or moved down.
// With `kWhiten` (R, G, B only, never in place), each group of the source
// that is not all 0xFF bytes is set back to white once it has been read:
// the page is then white again for the next page without a second pass,
// and groups already white are not written at all.
#if defined(__x86_64__)
template <bool kWhiten>
__attribute__((target("ssse3"))) UInt32 PackRGBGroupsSSSE3(UChar* s, UChar* d, UInt32 x, UInt32 w, bool rgb) {
  const __m128i order = rgb ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                            : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i ones = _mm_set1_epi8(-1);
  s += 4 * size_t(x);
  d += 3 * size_t(x);
  // Sixteen pixels at a time go out as three whole 16-byte stores; their
  // 64 bytes are all read first.
  for (; x + 16 <= w; x += 16, s += 64, d += 48) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    const __m128i q0 = _mm_shuffle_epi8(r0, order), q1 = _mm_shuffle_epi8(r1, order);
    const __m128i q2 = _mm_shuffle_epi8(r2, order), q3 = _mm_shuffle_epi8(r3, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
    if constexpr (kWhiten) {
      const __m128i all = _mm_and_si128(_mm_and_si128(r0, r1), _mm_and_si128(r2, r3));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) != 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 16), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 32), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 48), ones);
      }
    }
  }
  for (; x + 4 <= w; x += 4, s += 16, d += 12) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i q = _mm_shuffle_epi8(raw, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), q);
    const UInt32 tail = static_cast<UInt32>(_mm_cvtsi128_si32(_mm_srli_si128(q, 8)));
    std::memcpy(d + 8, &tail, 4);
    if constexpr (kWhiten) _mm_storeu_si128(reinterpret_cast<__m128i*>(s), ones);
  }
  return x;
}

// Sixteen pixels to a pair of 32-byte reads: each half is shuffled within
// its lanes and its two 12-byte runs closed up, and the 24 bytes go out in a
// 32-byte store whose last 8 bytes the next store (or the groups after the
// loop) write over. The loop stops while at least three pixels of the row
// are left, so those 8 bytes never pass the row's end; they also never
// reach bytes of the source not yet read, so rows may still be converted in
// place.
template <bool kWhiten>
__attribute__((target("avx2"))) UInt32 PackRGBRowAVX2(UChar* s, UChar* d, UInt32 w, bool rgb) {
  const __m256i order =
      rgb ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8,
                             14, 13, 12, -1, -1, -1, -1)
          : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                             12, 13, 14, -1, -1, -1, -1);
  const __m256i close_up = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i ones = _mm256_set1_epi8(-1);
  UInt32 x = 0;
  UChar* src = s;
  UChar* dst = d;
  for (; x + 19 <= w; x += 16, src += 64, dst += 48) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    const __m256i pa = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(a, order), close_up);
    const __m256i pb = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(b, order), close_up);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pa);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24), pb);
    if constexpr (kWhiten) {
      if (!_mm256_testc_si256(_mm256_and_si256(a, b), ones)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(src), ones);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(src + 32), ones);
      }
    }
  }
  // The groups left are coded without VEX: the upper halves are cleared
  // first (the compiler leaves that out before a tail call), or every SSE
  // instruction after, here and in the caller's filters, pays for them.
  _mm256_zeroupper();
  return PackRGBGroupsSSSE3<kWhiten>(s, d, x, w, rgb);
}
#endif

template <bool kWhiten>
UInt32 PackGroups(UChar* s, UChar* d, UInt32 w, bool rgb) {
#if defined(__x86_64__)
  static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
  if (level == 2) return PackRGBRowAVX2<kWhiten>(s, d, w, rgb);
  if (level == 1) return PackRGBGroupsSSSE3<kWhiten>(s, d, 0, w, rgb);
#endif
  const int r = rgb ? 2 : 0, b = 2 - r;
  UInt32 x = 0;
  for (; x + 4 <= w; x += 4, s += 16, d += 12) {
    UChar q[16];
    std::memcpy(q, s, 16);
    const UChar o[12] = {q[r],     q[1], q[b],     q[4 + r],  q[5],  q[4 + b],
                         q[8 + r], q[9], q[8 + b], q[12 + r], q[13], q[12 + b]};
    std::memcpy(d, o, 12);
    if constexpr (kWhiten) std::memset(s, 255, 16);
  }
  return x;
}

}  // namespace

void PackBGRXRow(const UChar* in, UChar* out, UInt32 width, bool rgb) {
  UChar* s = const_cast<UChar*>(in);  // only read: the groups are not whitened
  UInt32 x = PackGroups<false>(s, out, width, rgb);
  // The last pixels one at a time; each pixel's bytes are read before its
  // three are written, so rows may still be converted in place.
  const int r = rgb ? 2 : 0, b = 2 - r;
  for (; x < width; ++x) {
    const UChar* p = in + 4 * size_t(x);
    const UChar first = p[r], second = p[1], third = p[b];
    UChar* q = out + 3 * size_t(x);
    q[0] = first;
    q[1] = second;
    q[2] = third;
  }
}

void PackBGRXRowWhiten(UChar* in, UChar* out, UInt32 width) {
  UInt32 x = PackGroups<true>(in, out, width, true);
  // The last pixels one at a time; the row is then white again, read while
  // it was still in the cache, so the next page starts from a white buffer
  // without reading it from memory.
  for (; x < width; ++x) {
    out[3 * size_t(x)] = in[4 * size_t(x) + 2];
    out[3 * size_t(x) + 1] = in[4 * size_t(x) + 1];
    out[3 * size_t(x) + 2] = in[4 * size_t(x)];
    std::memset(in + 4 * size_t(x), 255, 4);
  }
}

}  // namespace Filters
}  // namespace kyv
