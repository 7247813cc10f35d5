/*
 * Hashes messages in 128-byte blocks for SHA-384 and SHA-512, which share all the code here and
 * differ in their eight starting words and in how many words are written out. An Init call must
 * come first, as it sets the state and the byte count. Update passes whole blocks to Compress
 * through detail::FeedBlocks and leaves the tail in the context. Final pads that tail, writes the
 * state in big-endian order and starts the context again for the same digest, so Init and Final
 * must belong to the same variant.
 */
#include "Common/Crypto/SHA512.h"

#include "Common/Crypto/detail/BlockFeed.h"

#include <cstring>

namespace kyv {
namespace Crypto {

namespace {

// The SHA-512 round constants: the first 64 bits of the fractional parts of the
// cube roots of the first 80 primes.
constexpr UInt64 kK[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr UInt64 kInitial384[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

constexpr UInt64 kInitial512[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// n must lie between 1 and 63: with 0 the left shift would be by 64, which is undefined. The
// counts used below run from 1 to 61.
inline UInt64 Rotr(UInt64 x, int n) { return (x >> n) | (x << (64 - n)); }

// Works byte by byte, so the block may sit at any address, as it does when FeedBlocks passes the
// caller's memory on directly.
inline UInt64 LoadBE64(const UChar* p) {
  UInt64 v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Fills from the last byte back: 0x0102 gives p[7] = 2, p[6] = 1 and zeros before them.
inline void StoreBE64(UChar* p, UInt64 v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = UChar(v);
    v >>= 8;
  }
}

inline UInt64 BigSigma0(UInt64 x) { return Rotr(x, 28) ^ Rotr(x, 34) ^ Rotr(x, 39); }
inline UInt64 BigSigma1(UInt64 x) { return Rotr(x, 14) ^ Rotr(x, 18) ^ Rotr(x, 41); }
// The last term is a plain shift, not a rotation as in the big sigmas.
inline UInt64 SmallSigma0(UInt64 x) { return Rotr(x, 1) ^ Rotr(x, 8) ^ (x >> 7); }
inline UInt64 SmallSigma1(UInt64 x) { return Rotr(x, 19) ^ Rotr(x, 61) ^ (x >> 6); }
// Takes the bit of y where x is 1 and that of z where x is 0: for x = 1, z ^ (y ^ z) leaves y.
inline UInt64 Ch(UInt64 x, UInt64 y, UInt64 z) { return z ^ (x & (y ^ z)); }
inline UInt64 Maj(UInt64 x, UInt64 y, UInt64 z) { return (x & y) | (z & (x | y)); }

// One round; the caller rotates the roles of the working variables.
#define KYV_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                   \
  do {                                                                \
    UInt64 t1 = h + BigSigma1(e) + Ch(e, f, g) + kK[i] + w[i];        \
    d += t1;                                                          \
    h = t1 + BigSigma0(a) + Maj(a, b, c);                             \
  } while (0)

// Reads exactly 128 bytes at block. The sums rely on unsigned wrap-around modulo 2^64.
void Compress(UInt64 state[8], const UChar* block) {
  UInt64 w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE64(block + 8 * i);
  // Must run upwards, since each word needs earlier ones: w[16] comes from w[14], w[9], w[1] and
  // w[0].
  for (int i = 16; i < 80; ++i)
    w[i] = SmallSigma1(w[i - 2]) + w[i - 7] + SmallSigma0(w[i - 15]) + w[i - 16];

  UInt64 a = state[0], b = state[1], c = state[2], d = state[3];
  UInt64 e = state[4], f = state[5], g = state[6], h = state[7];
  // Shifting the names by one place per round saves moving eight values. After eight rounds they
  // are back in place, so a to h match state[0] to state[7] again.
  for (int i = 0; i < 80; i += 8) {
    KYV_SHA512_ROUND(a, b, c, d, e, f, g, h, i + 0);
    KYV_SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);
    KYV_SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);
    KYV_SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);
    KYV_SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);
    KYV_SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);
    KYV_SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);
    KYV_SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7);
  }
  // Adding the old state keeps the rounds from being simply run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#undef KYV_SHA512_ROUND

void Init(SHA512Context& ctx, const UInt64 initial[8]) {
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
  std::memcpy(ctx.state, initial, sizeof ctx.state);
  ctx.count = 0;
}

// Pads the last block and compresses it; the state then holds the digest words.
void Finish(SHA512Context& ctx) {
  // The fill level FeedBlocks left, 0 to 127, so there is room for the 0x80 marker.
  size_t used = size_t(ctx.count & 127);
  ctx.buffer[used++] = 0x80;
  // The length needs the last 16 bytes. A tail of 111 bytes gives used = 112 and fits in one
  // block; 112 bytes give 113 and need a second one.
  if (used > 112) {
    std::memset(ctx.buffer + used, 0, 128 - used);
    Compress(ctx.state, ctx.buffer);
    used = 0;
  }
  std::memset(ctx.buffer + used, 0, 112 - used);
  // The length field is 128 bits wide: its upper half takes the bits that the
  // byte count loses on its way to a bit count.
  StoreBE64(ctx.buffer + 112, ctx.count >> 61);
  StoreBE64(ctx.buffer + 120, ctx.count << 3);
  Compress(ctx.state, ctx.buffer);
}

}  // namespace

void SHA384Init(SHA512Context& ctx) { Init(ctx, kInitial384); }

void SHA512Init(SHA512Context& ctx) { Init(ctx, kInitial512); }

void SHA512Update(SHA512Context& ctx, const void* data, size_t length) {
  // Taken before count moves on, because FeedBlocks needs the old fill level: at count 130 it is
  // 2, and 126 more bytes complete a block.
  const size_t used = size_t(ctx.count & 127);
  ctx.count += length;
  detail::FeedBlocks<128>(ctx.buffer, used, static_cast<const UChar*>(data), length,
                          [&ctx](const UChar* block) { Compress(ctx.state, block); });
}

void SHA384Final(SHA512Context& ctx, UChar out[48]) {
  Finish(ctx);
  // Six of the eight words make the 48 bytes; the last two are dropped.
  for (int i = 0; i < 6; ++i) StoreBE64(out + 8 * i, ctx.state[i]);
  SHA384Init(ctx);
}

void SHA512Final(SHA512Context& ctx, UChar out[64]) {
  Finish(ctx);
  for (int i = 0; i < 8; ++i) StoreBE64(out + 8 * i, ctx.state[i]);
  SHA512Init(ctx);
}

}  // namespace Crypto
}  // namespace kyv
