/*
 * Computes SHA-1 over a message fed in pieces. Update keeps a bit count and passes the bytes
 * through FeedBlocks to Compress, which mixes each 64-byte block into five state words. Final
 * closes the message by feeding padding and the length through Update. Words and length are
 * big-endian, unlike in MD5.
 */
#include "Common/Crypto/SHA1.h"

#include "Common/Crypto/detail/BlockFeed.h"

#include <cstring>

namespace kyv {
namespace Crypto {

namespace {

static_assert(sizeof(SHA1Context) == 92, "SHA-1 context layout");

inline UInt32 Rotl(UInt32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline UInt32 LoadBE32(const UChar* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

void Compress(UInt32 state[5], const UChar* block) {
  UInt32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  // Each later word depends on words 3, 8, 14 and 16 places back, so the schedule has to be filled
  // in ascending order.
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  UInt32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    UInt32 f, k;
    if (i < 20) {
      f = d ^ (b & (c ^ d));
      k = 0x5a827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1u;
    } else if (i < 60) {
      // Majority of b, c and d: a result bit is 1 when at least two inputs have it set.
      f = (b & c) | (d & (b | c));
      k = 0x8f1bbcdcu;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6u;
    }
    UInt32 t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void SHA1Init(SHA1Context& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xefcdab89u;
  ctx.state[2] = 0x98badcfeu;
  ctx.state[3] = 0x10325476u;
  ctx.state[4] = 0xc3d2e1f0u;
  ctx.count[0] = ctx.count[1] = 0;
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void SHA1Update(SHA1Context& ctx, const void* data, size_t length) {
  if (length == 0) return;
  const UChar* in = static_cast<const UChar*>(data);
  size_t used = (ctx.count[0] >> 3) & 63;
  UInt64 bits = (UInt64(ctx.count[1]) << 32 | ctx.count[0]) + (UInt64(length) << 3);
  ctx.count[0] = UInt32(bits);
  ctx.count[1] = UInt32(bits >> 32);
  detail::FeedBlocks<64>(ctx.buffer, used, in, length,
                         [&ctx](const UChar* block) { Compress(ctx.state, block); });
}

void SHA1Final(UChar out[20], SHA1Context& ctx) {
  UChar length_field[8];
  // Writes the high count word first, before the padding changes the count. A 3-byte message has
  // 24 bits, giving seven zero bytes and then 0x18.
  for (int i = 0; i < 8; ++i)
    length_field[i] = UChar(ctx.count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
  static const UChar kPadding[64] = {0x80};
  const size_t used = (ctx.count[0] >> 3) & 63;
  // The padding is 1 byte at 55 used bytes and 64 at 56, so the table's 64 bytes cover the whole
  // range.
  SHA1Update(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
  SHA1Update(ctx, length_field, 8);
  for (int i = 0; i < 20; ++i) out[i] = UChar(ctx.state[i >> 2] >> ((3 - (i & 3)) * 8));
  std::memset(&ctx, 0, sizeof ctx);
}

}  // namespace Crypto
}  // namespace kyv
