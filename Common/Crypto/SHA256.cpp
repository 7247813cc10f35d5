/*
 * Computes SHA-256 over a message fed in pieces, with two interchangeable block functions. Update
 * counts bytes and sends blocks through FeedBlocks to CompressBlock, which uses the processor's
 * SHA instructions when CPUID reports them and the portable rounds otherwise. Final pads directly
 * in the context's buffer instead of going through Update. Both block functions read and leave the
 * state as a to h in memory, so they can be swapped at any block boundary.
 */
#include "Common/Crypto/SHA256.h"

#include "Common/Crypto/detail/BlockFeed.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kyv {
namespace Crypto {

namespace {

// The SHA-256 round constants: the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.
constexpr UInt32 kK[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u,
    0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u,
    0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu,
    0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u,
    0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u,
    0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u,
    0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u,
    0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

constexpr UInt32 kInitial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

inline UInt32 Rotr(UInt32 x, int n) { return (x >> n) | (x << (32 - n)); }

inline UInt32 LoadBE32(const UChar* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

inline void StoreBE32(UChar* p, UInt32 v) {
  p[0] = UChar(v >> 24);
  p[1] = UChar(v >> 16);
  p[2] = UChar(v >> 8);
  p[3] = UChar(v);
}

inline UInt32 BigSigma0(UInt32 x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
inline UInt32 BigSigma1(UInt32 x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
inline UInt32 SmallSigma0(UInt32 x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
inline UInt32 SmallSigma1(UInt32 x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }
// Takes the bit of y where x is 1 and of z where x is 0.
inline UInt32 Ch(UInt32 x, UInt32 y, UInt32 z) { return z ^ (x & (y ^ z)); }
inline UInt32 Maj(UInt32 x, UInt32 y, UInt32 z) { return (x & y) | (z & (x | y)); }

// The message schedule lives in a 16-word ring: rounds 0 to 15 load their word
// big-endian straight from the block, later rounds extend the ring in place.
#define KYV_SHA256_W(i)                                                             \
  ((i) < 16 ? (w[(i)&15] = LoadBE32(block + 4 * (i)))                               \
            : (w[(i)&15] += SmallSigma1(w[((i)-2) & 15]) + w[((i)-7) & 15] +        \
                            SmallSigma0(w[((i)-15) & 15])))

// One round; the caller rotates the roles of the eight working variables so no
// values are moved between rounds.
#define KYV_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                           \
  do {                                                                        \
    UInt32 t1 = h + BigSigma1(e) + Ch(e, f, g) + kK[i] + KYV_SHA256_W(i);     \
    d += t1;                                                                  \
    h = t1 + BigSigma0(a) + Maj(a, b, c);                                     \
  } while (0)

// Eight rounds turn the roles full circle, so every variable is back under its own name and the
// macro can be repeated as it stands. A group of any other size would leave them shifted.
#define KYV_SHA256_EIGHT(i)                          \
  KYV_SHA256_ROUND(a, b, c, d, e, f, g, h, (i) + 0); \
  KYV_SHA256_ROUND(h, a, b, c, d, e, f, g, (i) + 1); \
  KYV_SHA256_ROUND(g, h, a, b, c, d, e, f, (i) + 2); \
  KYV_SHA256_ROUND(f, g, h, a, b, c, d, e, (i) + 3); \
  KYV_SHA256_ROUND(e, f, g, h, a, b, c, d, (i) + 4); \
  KYV_SHA256_ROUND(d, e, f, g, h, a, b, c, (i) + 5); \
  KYV_SHA256_ROUND(c, d, e, f, g, h, a, b, (i) + 6); \
  KYV_SHA256_ROUND(b, c, d, e, f, g, h, a, (i) + 7)

void Compress(UInt32 state[8], const UChar* block) {
  UInt32 w[16];
  UInt32 a = state[0], b = state[1], c = state[2], d = state[3];
  UInt32 e = state[4], f = state[5], g = state[6], h = state[7];
  // The groups must run in ascending order because each round past 15 overwrites a ring slot.
  // Round 16 adds to the old word 0 in slot 0, reading slots 14, 9 and 1.
  KYV_SHA256_EIGHT(0);
  KYV_SHA256_EIGHT(8);
  KYV_SHA256_EIGHT(16);
  KYV_SHA256_EIGHT(24);
  KYV_SHA256_EIGHT(32);
  KYV_SHA256_EIGHT(40);
  KYV_SHA256_EIGHT(48);
  KYV_SHA256_EIGHT(56);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#undef KYV_SHA256_EIGHT
#undef KYV_SHA256_ROUND
#undef KYV_SHA256_W

#if defined(__x86_64__)
// The processor's SHA-256 instructions, where it has them: about four times
// the rounds above, for a document's revision 6 key derivation above all.
bool HaveSHAInstructions() {
  // Asked of CPUID itself: not every compiler knows "sha" as a feature name.
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // SSE4.1 is tested too, because the instruction path is built for both features and uses its
    // blend.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
    // Fails when the processor has no leaf 7, which then counts as having no SHA instructions.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;  // SHA extensions
  }();
  return have;
}

// The state is kept as ABEF and CDGH, the order the instructions take; each
// group of four rounds extends the message schedule four words ahead.
__attribute__((target("sha,sse4.1"))) void CompressInstructions(UInt32 state[8], const UChar* block) {
  // Reverses the bytes within each 32-bit word, turning the big-endian message into the
  // processor's order.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);  // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);       // CDGH
  // The incoming state is kept for the final addition that chains this block to the one before.
  const __m128i abef = s0, cdgh = s1;
  __m128i msg[4];
#pragma GCC unroll 16
  for (int q = 0; q < 16; ++q) {
    if (q < 4) msg[q] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * q)), swap);
    // msg is a ring of four vectors; from q = 4 on, the slot read here was completed by the
    // previous pass.
    const __m128i m = msg[q & 3];
    __m128i k = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * q)));
    // The instruction does two rounds with the low two words of k. The shuffle below brings the
    // upper two down for the other two rounds, after which s0 and s1 hold ABEF and CDGH again.
    s1 = _mm_sha256rnds2_epu32(s1, s0, k);
    // Completes the vector for the next pass: q = 3 makes words 16 to 19 and q = 14 makes words 60
    // to 63, the last ones needed.
    if (q >= 3 && q <= 14) {
      const __m128i t = _mm_alignr_epi8(m, msg[(q + 3) & 3], 4);
      msg[(q + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(msg[(q + 1) & 3], t), m);
    }
    k = _mm_shuffle_epi32(k, 0x0E);
    s0 = _mm_sha256rnds2_epu32(s0, s1, k);
    // Starts the vector needed three passes later. It must follow the step above, which still
    // reads this slot's unmodified words. After q = 12 no further words are required.
    if (q >= 1 && q <= 12) msg[(q + 3) & 3] = _mm_sha256msg1_epu32(msg[(q + 3) & 3], m);
  }
  s0 = _mm_add_epi32(s0, abef);
  s1 = _mm_add_epi32(s1, cdgh);
  // Undoes the shuffles made on entry, so that a to d go to the first four state words and e to h
  // to the last four.
  tmp = _mm_shuffle_epi32(s0, 0x1B);    // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);     // DCHG
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);  // DCBA
  s1 = _mm_alignr_epi8(s1, tmp, 8);     // ABEF
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}
#endif

void CompressBlock(UInt32 state[8], const UChar* block) {
#if defined(__x86_64__)
  // The test is made per block but costs little, since CPUID is asked only once and the answer is
  // kept.
  if (HaveSHAInstructions()) {
    CompressInstructions(state, block);
    return;
  }
#endif
  Compress(state, block);
}

}  // namespace

void SHA256Init(SHA256Context& ctx) {
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
  std::memcpy(ctx.state, kInitial, sizeof ctx.state);
  ctx.count = 0;
}

void SHA256Update(SHA256Context& ctx, const void* data, size_t length) {
  // Read before the count moves on, as it says where in the buffer the new bytes belong. This
  // count is in bytes, whereas MD5 and SHA-1 count bits.
  const size_t used = size_t(ctx.count & 63);
  ctx.count += length;
  detail::FeedBlocks<64>(ctx.buffer, used, static_cast<const UChar*>(data), length,
                         [&ctx](const UChar* block) { CompressBlock(ctx.state, block); });
}

void SHA256Final(SHA256Context& ctx, UChar out[32]) {
  UInt64 bits = ctx.count << 3;
  size_t used = size_t(ctx.count & 63);
  // At most 63 bytes are waiting here, so the marker byte still fits.
  ctx.buffer[used++] = 0x80;
  // With 55 waiting bytes the marker makes 56 and the length fits in the same block. With 56 it
  // makes 57, so this block is zero-filled and compressed, and the length goes into another.
  if (used > 56) {
    std::memset(ctx.buffer + used, 0, 64 - used);
    CompressBlock(ctx.state, ctx.buffer);
    used = 0;
  }
  std::memset(ctx.buffer + used, 0, 56 - used);
  StoreBE32(ctx.buffer + 56, UInt32(bits >> 32));
  StoreBE32(ctx.buffer + 60, UInt32(bits));
  CompressBlock(ctx.state, ctx.buffer);
  for (int i = 0; i < 8; ++i) StoreBE32(out + 4 * i, ctx.state[i]);
  // Leaves the context ready for a new message without a separate Init, unlike the MD5 and SHA-1
  // contexts, and clears the buffered bytes.
  SHA256Init(ctx);
}

}  // namespace Crypto
}  // namespace kyv
