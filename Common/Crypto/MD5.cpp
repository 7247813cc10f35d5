/*
 * Computes MD5 over a message that may arrive in pieces. Update advances a bit counter and hands
 * the bytes to FeedBlocks along with the partial block kept in the context, and Compress folds
 * each 64-byte block into the four state words. Final sends its padding and length through Update
 * as well, so the closing blocks take the same path as the data. The order for a context is Init,
 * the Updates, then Final.
 */
#include "Common/Crypto/MD5.h"

#include "Common/Crypto/detail/BlockFeed.h"

#include <cstring>

namespace kyv {
namespace Crypto {

namespace {

static_assert(sizeof(MD5Context) == 88, "MD5 context layout");

// The MD5 sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr UInt32 kT[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// The padding of the last block: 0x80 and zeros.
constexpr UChar kPadding[64] = {0x80};

// n must lie between 1 and 31, since a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
inline UInt32 Rotl(UInt32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline UInt32 LoadLE32(const UChar* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

// Each group of 16 steps has its own mixing function and its own order of reading the block. Step
// 17 falls in group 1 and takes word (5 * 17 + 1) & 15 = 6.
void Compress(UInt32 state[4], const UChar* block) {
  UInt32 x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  UInt32 a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    UInt32 f;
    int g;
    switch (i >> 4) {
      case 0:
        // Selects the bit of c where b is 1 and of d where b is 0, with no need for ~b.
        f = d ^ (b & (c ^ d));
        g = i;
        break;
      case 1:
        f = c ^ (d & (b ^ c));
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
    }
    // d is saved before the roles shift, and b is replaced after c has taken its old value.
    UInt32 t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kT[i] + x[g], kShift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(MD5Context& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xefcdab89u;
  ctx.state[2] = 0x98badcfeu;
  ctx.state[3] = 0x10325476u;
  ctx.count[0] = ctx.count[1] = 0;
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void MD5Update(MD5Context& ctx, const void* data, size_t length) {
  if (length == 0) return;
  const UChar* in = static_cast<const UChar*>(data);
  // The fill must be read before the count grows. The count is in bits, so 88 means 11 buffered
  // bytes.
  size_t used = (ctx.count[0] >> 3) & 63;
  UInt64 bits = (UInt64(ctx.count[1]) << 32 | ctx.count[0]) + (UInt64(length) << 3);
  ctx.count[0] = UInt32(bits);
  ctx.count[1] = UInt32(bits >> 32);
  detail::FeedBlocks<64>(ctx.buffer, used, in, length,
                         [&ctx](const UChar* block) { Compress(ctx.state, block); });
}

void MD5Final(UChar out[16], MD5Context& ctx) {
  UChar length_field[8];
  // The length is captured here because the padding below also runs through MD5Update and raises
  // the count.
  for (int i = 0; i < 8; ++i) length_field[i] = UChar(ctx.count[i >> 2] >> ((i & 3) * 8));
  size_t used = (ctx.count[0] >> 3) & 63;
  // Fills up to 56 bytes modulo 64, which leaves 8 for the length: 3 used bytes get 53 of padding,
  // while 60 get 60 and spill into one more block.
  MD5Update(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(ctx, length_field, 8);
  for (int i = 0; i < 16; ++i) out[i] = UChar(ctx.state[i >> 2] >> ((i & 3) * 8));
  std::memset(&ctx, 0, sizeof ctx);
}

void MD5Digest(const void* data, size_t length, UChar out[16]) {
  MD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, data, length);
  MD5Final(out, ctx);
}

}  // namespace Crypto
}  // namespace kyv
