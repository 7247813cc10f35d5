/*
 * Checks the SSE2 pixel kernels byte for byte against plain scalar arithmetic written in the test
 * itself. Avg and Halved state the expected halving, and the tests compare with them both the
 * block kernels and HalvePixels, which takes whole buffers of odd and even sizes. Copying and
 * blending are checked against the source bytes and short formulas. Tests that call the halving
 * and blending kernels directly skip when HasSSE2 is false, while HalvePixels is tested regardless
 * and the copy must then report 0 and write nothing.
 */
#include "PDF/Image/PixelKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kyv {
namespace PDF {
namespace {

using Bytes = std::vector<Byte>;

// Halves round up, as in SSE2's byte average: 0 and 1 give 1. The sum is formed in 32 bits, so 255
// + 255 + 1 does not overflow.
Byte Avg(UInt32 x, UInt32 y) { return Byte((x + y + 1) >> 1); }

// The halving written out: the rows averaged first, then the neighbours.
Bytes Halved(const Bytes& src, UInt32 w, UInt32 h, UInt32 pb) {
  const UInt32 ow = (w + 1) / 2, oh = (h + 1) / 2;
  Bytes out(size_t(ow) * oh * pb);
  for (UInt32 y = 0; y < oh; ++y)
    for (UInt32 x = 0; x < ow; ++x)
      for (UInt32 c = 0; c < pb; ++c) {
        // An odd last column or row is paired with itself: with w = 5 and x = 2, x0 is 4 and x1 is
        // min(5, 4) = 4.
        const UInt32 x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1), y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
        auto at = [&](UInt32 px, UInt32 py) { return src[(size_t(py) * w + px) * pb + c]; };
        out[(size_t(y) * ow + x) * pb + c] = Avg(Avg(at(x0, y0), at(x0, y1)), Avg(at(x1, y0), at(x1, y1)));
      }
  return out;
}

TEST(PixelKernelsTest, HalvingRoundsTheRowsFirstThenTheNeighbours) {
  if (!HasSSE2()) GTEST_SKIP() << "no SSE2 on this processor";
  // Row averages 1 and 0 give 1, where one rounded mean of four gives 0.
  alignas(16) Byte row0[32] = {0, 0};
  alignas(16) Byte row1[32] = {1, 0};
  alignas(16) Byte out[16] = {};
  Halve1SSE2(row0, row1, out, 1);
  EXPECT_EQ(out[0], 1);
  // 96 bytes of RGB give exactly 16 pixels, none straddling the blocks.
  Bytes rgb0(96), rgb1(96);
  for (int i = 0; i < 96; ++i) {
    rgb0[size_t(i)] = Byte(i * 7 + 3);
    rgb1[size_t(i)] = Byte(i * 13 + 200);
  }
  alignas(16) Byte rgb_out[64] = {};
  std::fill(rgb_out, rgb_out + 64, Byte(0xEE));
  Halve3SSE2(rgb0.data(), rgb1.data(), rgb_out, 1);
  for (int j = 0; j < 16; ++j)
    for (int c = 0; c < 3; ++c) {
      // Output pixel j joins source pixels 2j and 2j + 1, which start at bytes 6j and 6j + 3.
      const size_t a = size_t(6 * j + c), b = a + 3;
      EXPECT_EQ(rgb_out[3 * j + c], Avg(Avg(rgb0[a], rgb1[a]), Avg(rgb0[b], rgb1[b])));
    }
  EXPECT_EQ(rgb_out[48], 0xEE);  // nothing past the block
}

TEST(PixelKernelsTest, WholeBuffersOfEveryWidthHalveAsTheFormulaSays) {
  // Sizes with and without whole blocks, odd ones repeating their last
  // column or row; the source rows start at an odd address.
  for (UInt32 pb = 1; pb <= 5; ++pb) {
    for (UInt32 w : {1u, 2u, 5u, 33u, 70u}) {
      for (UInt32 h : {1u, 3u, 4u}) {
        SCOPED_TRACE(::testing::Message() << pb << " bytes, " << w << " x " << h);
        Bytes store(size_t(w) * h * pb + 1);
        for (size_t i = 0; i < store.size(); ++i) store[i] = Byte(i * 37 + i / 7);
        const Bytes src(store.begin() + 1, store.end());
        const UInt32 ow = (w + 1) / 2, oh = (h + 1) / 2;
        Bytes out(size_t(ow) * oh * pb, 0);
        HalvePixels(store.data() + 1, w, h, UInt64(w) * pb, pb, out.data(), UInt64(ow) * pb);
        EXPECT_EQ(out, Halved(src, w, h, pb));
      }
    }
  }
}

TEST(PixelKernelsTest, CopyEqualsTheByteCopyAtEveryAlignment) {
  if (!HasSSE2()) {
    Byte d[4] = {9, 9, 9, 9};
    const Byte s[4] = {1, 2, 3, 4};
    EXPECT_EQ(CopyBytesSSE2(d, s, 4), 0);
    EXPECT_EQ(d[0], 9);
    return;
  }
  Bytes src(1100), dst(1100);
  for (size_t i = 0; i < src.size(); ++i) src[i] = Byte(i * 11 + 5);
  // Both bases are rounded up to a multiple of 16, so s and d are the true misalignments. That
  // costs up to 15 bytes, and 15 + 15 + 1000 + 1 still fits in 1100.
  const Byte* src_base = src.data() + (16 - reinterpret_cast<std::uintptr_t>(src.data()) % 16) % 16;
  Byte* dst_base = dst.data() + (16 - reinterpret_cast<std::uintptr_t>(dst.data()) % 16) % 16;
  for (UInt64 length : {0u, 1u, 32u, 33u, 1000u}) {
    for (int s = 0; s < 16; ++s) {
      for (int d = 0; d < 16; ++d) {
        std::fill(dst.begin(), dst.end(), Byte(0));
        EXPECT_NE(CopyBytesSSE2(dst_base + d, src_base + s, length), 0);
        EXPECT_TRUE(std::equal(src_base + s, src_base + s + length, dst_base + d))
            << length << " bytes, source +" << s << ", destination +" << d;
        EXPECT_EQ(dst_base[d + int(length)], 0);
      }
    }
  }
}

TEST(PixelKernelsTest, BlendWeighsInSixteenBitLanes) {
  if (!HasSSE2()) GTEST_SKIP() << "no SSE2 on this processor";
  Bytes a(32), b(32), out(32);
  for (int i = 0; i < 32; ++i) {
    a[size_t(i)] = Byte(i * 8);
    b[size_t(i)] = Byte(255 - i);
  }
  BlendRGBASSE2(a.data(), 256, b.data(), 0, out.data(), 2);
  EXPECT_EQ(out, a);
  const Bytes white(16, 255), black(16, 0);
  BlendRGBASSE2(white.data(), 128, black.data(), 128, out.data(), 1);
  // 128 × 255 + 128 × 0 = 32640, and the shift by 8 truncates 127.5 to 127.
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[15], 127);
  // Weights past 256 wrap in the lanes: (300 × 255 mod 65536) >> 8.
  BlendRGBASSE2(white.data(), 300, black.data(), 0, out.data(), 1);
  EXPECT_EQ(out[3], Byte(((300 * 255) % 65536) >> 8));
  for (int i = 0; i < 32; ++i) {
    a[size_t(i)] = Byte(i * 5);
  }
  // Weights adding up to 256 cannot wrap: the sum is at most 256 × 255 = 65280.
  BlendRGBASSE2(a.data() + 1, 100, b.data() + 3, 156, out.data() + 1, 1);  // unaligned
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[size_t(k) + 1], Byte((100 * a[size_t(k) + 1] + 156 * b[size_t(k) + 3]) >> 8));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
