/*
 * Pins small pieces of pixel arithmetic to worked values, calling the functions directly on short
 * arrays instead of drawing pages. The tests go from byte products and complement compositing
 * through row blending, row reuse codes and channel blending to tile coordinates. They share one
 * global, a call counter that has to be zeroed before calls are counted.
 */
#include "PDF/Render/Composite8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "PDF/Render/ImageRowReuse.h"
#include "PDF/Render/TileWrap.h"

namespace kyv {
namespace PDF {
namespace {

TEST(Composite8Test, Mul8Table) {
  struct Case {
    UInt32 x, y, expected;
  };
  for (const Case& c : {Case{255, 255, 255}, Case{128, 255, 128}, Case{1, 127, 0},
                        Case{1, 128, 1}, Case{0, 255, 0}}) {
    EXPECT_EQ(Mul8(c.x, c.y), c.expected) << c.x << "*" << c.y;
  }
  // Rounded to nearest, halves up, for every pair.
  for (UInt32 x = 0; x < 256; ++x) {
    for (UInt32 y = 0; y < 256; ++y) ASSERT_EQ(Mul8(x, y), (x * y * 2 + 255) / 510) << x << " " << y;
  }
}

int g_blend_calls = 0;
void CountingBlend(UInt8* backdrop, const UInt8* source, Int32) {
  ++g_blend_calls;
  backdrop[0] = source[0];
}

TEST(Composite8Test, ComplementFunctions) {
  CompositeContext ctx;
  EXPECT_EQ(CompositeComplementNormal(77, 0, 99, 0), 0);
  EXPECT_EQ(CompositeComplementNormal(77, 0, 99, 5), 99);
  EXPECT_EQ(CompositeComplementNormal(10, 200, 33, 200), 33);
  EXPECT_EQ(ComplementCoverageUpdate(ctx, 0, 255, 255, 0), 0);
  EXPECT_EQ(ComplementCoverageUpdate(ctx, 255, 255, 255, 0), 255);
  CompositeContext faded{0, nullptr};
  EXPECT_EQ(CompositeComplementNormalFaded(faded, 123, 9, 8, 7, 255), 123);
  CompositeContext blended{255, CountingBlend};
  g_blend_calls = 0;
  // With a last argument of 0 the first argument comes back unchanged and the callback is not
  // called; with 255 it runs once.
  EXPECT_EQ(CompositeComplementBlended(blended, 42, 100, 50, 60, 0), 42);
  EXPECT_EQ(g_blend_calls, 0);
  CompositeComplementBlended(blended, 42, 100, 50, 60, 255);
  EXPECT_EQ(g_blend_calls, 1);
}

TEST(Composite8Test, BlendRowsVectorAndBytePathsAgree) {
  // The length, 151, is odd, so a path working in 16-byte blocks leaves a tail; the byte path
  // finishes it from the count returned in done.
  std::vector<UInt8> a(4 * 37 + 3), b(a.size()), v(a.size()), s(a.size());
  std::srand(7);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = UInt8(std::rand());
    b[i] = UInt8(std::rand());
  }
  for (UInt32 w : {0u, 1u, 127u, 128u, 255u, 256u}) {
    const UInt64 done = BlendRowBytesSSE2(w, a.data(), b.data(), v.data(), a.size());
    BlendRowBytes(w, a.data() + done, b.data() + done, v.data() + done, a.size() - done);
    BlendRowBytes(w, a.data(), b.data(), s.data(), a.size());
    EXPECT_EQ(v, s) << w;
  }
  std::vector<UInt8> out(16);
  // Weights run to 256, not 255, so that shifting by 8 returns either input exactly at the ends.
  // The last argument counts four-byte pixels.
  BlendRows4(256, a.data(), b.data(), out.data(), 4);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));
  BlendRows4(0, a.data(), b.data(), out.data(), 4);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), b.begin()));
  BlendRows4(128, a.data(), b.data(), out.data(), 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], (128 * a[i] + 128 * b[i]) >> 8);
}

TEST(ImageRowReuseTest, CodesTable) {
  // Pairs (e, e + k - 1): kind 2 pairs with the next row, 0 with the previous.
  auto entry = [](UInt32 e, UInt32 k) { return e | (k << 30); };
  const std::vector<UInt32> rows = {entry(5, 2), entry(5, 2), entry(6, 0), entry(5, 1),
                                    entry(6, 0), entry(9, 2), entry(9, 1)};
  std::vector<Int32> codes;
  BuildRowReuseCodes(rows, 0, 7, true, codes);
  // Row 1 repeats row 0's pair (5, 6) and gets 5; row 2 holds it swapped, (6, 5), and gets 4; row
  // 5, (9, 10), shares nothing with row 4 and gets 0. Seven rows give eight codes, the last being
  // a closing 5.
  EXPECT_EQ(codes, (std::vector<Int32>{0, 5, 4, 3, 2, 0, 1, 5}));
  BuildRowReuseCodes(rows, 0, 7, false, codes);
  EXPECT_TRUE(codes.empty());
  // The end is exclusive, so this is row 3 alone. It gets 0 although row 2 shares a value with it:
  // nothing before the range is compared.
  BuildRowReuseCodes(rows, 3, 4, true, codes);
  EXPECT_EQ(codes, (std::vector<Int32>{0, 5}));
}

TEST(ImageRowReuseTest, ProcessChannelsTable) {
  SeparationBlendSettings s;
  s.process_channels = 3;
  s.source_alpha_index = 3;
  s.mode = 1;
  // Blending writes in place, so each case needs a fresh destination.
  UInt8 dst[4] = {10, 20, 30, 0};
  const UInt8 opaque[4] = {0, 0, 0, 255};
  BlendProcessChannels(s, dst, opaque);
  EXPECT_EQ(dst[0], 255);
  EXPECT_EQ(dst[2], 255);
  UInt8 full[4] = {10, 20, 30, 255};
  BlendProcessChannels(s, full, opaque);
  EXPECT_EQ(full[0], 10);

  s.mode = 0;
  UInt8 d2[4] = {100, 200, 50, 80};
  // Source alpha 0 keeps the whole destination and adds the source: 100 + 100 = 200, while 200 +
  // 100 stops at 255.
  const UInt8 clear[4] = {100, 100, 0, 0};
  BlendProcessChannels(s, d2, clear);
  EXPECT_EQ(d2[0], 200);
  EXPECT_EQ(d2[1], 255);
  UInt8 d3[4] = {100, 200, 50, 80};
  const UInt8 solid[4] = {1, 2, 3, 255};
  BlendProcessChannels(s, d3, solid);
  EXPECT_EQ(d3[0], 1);
  EXPECT_EQ(d3[2], 3);
  s.mode = 8;
  s.setting = 1;
  UInt8 d4[4] = {100, 200, 50, 255};
  const UInt8 same[4] = {9, 9, 9, 9};
  BlendProcessChannels(s, d4, same);
  EXPECT_EQ(d4[0], 100);
}

TEST(TileWrapTest, IndexTable) {
  TileWrap w(21, 10.5);
  // The size, 21, is spread over a step of 10.5, two units per coordinate: 10 gives 20, and -1
  // gives -2, which wraps to 19.
  EXPECT_EQ(w.Index(10), 20u);
  EXPECT_EQ(w.Index(21), 0u);
  EXPECT_EQ(w.Index(-1), 19u);
  EXPECT_EQ(TileWrap(64, 1).mask, 63u);
  EXPECT_EQ(TileWrap(60, 1).mask, 0u);
  // This is 60 × 17895697, so adding it leaves a remainder by 60 unchanged.
  EXPECT_EQ(TileWrap(60, 1).add, 1073741820u);
  TileWrap flat(21, 0);
  EXPECT_EQ(flat.Index(12345), 0u);
  EXPECT_EQ(flat.value, 0u);
}

TEST(TileWrapTest, AccessorRepeatsTheTileAcrossSpans) {
  // A 3 × 2 tile of one-byte pixels, stepped by its own size: every span
  // reads the tile periodically from wherever it starts, negative
  // coordinates included; a power-of-two width repeats by its mask.
  const UChar tile[] = {1, 2, 3, 4, 5, 6};
  TileAccessor odd(tile, 3, 2, 3, 1, 7, 3, 2);
  EXPECT_EQ(odd.value, 7);
  UChar out[8];
  // Row 1 is 4, 5, 6, and -2 wraps to column 1, so the span starts at 5.
  odd.Span(-2, 1, 8, out);
  EXPECT_EQ(std::vector<UChar>(out, out + 8), (std::vector<UChar>{5, 6, 4, 5, 6, 4, 5, 6}));
  odd.Span(4, 2, 4, out);
  EXPECT_EQ(std::vector<UChar>(out, out + 4), (std::vector<UChar>{2, 3, 1, 2}));
  const UChar wide[] = {10, 11, 20, 21, 30, 31, 40, 41};
  TileAccessor two(wide, 4, 1, 8, 2, 0, 4, 1);
  EXPECT_EQ(two.x_wrap.mask, 3u);
  UChar pairs[10];
  two.Span(3, 5, 5, pairs);
  EXPECT_EQ(std::vector<UChar>(pairs, pairs + 10), (std::vector<UChar>{40, 41, 10, 11, 20, 21, 30, 31, 40, 41}));
}

TEST(TileWrapTest, RotationsAndClamp) {
  EXPECT_EQ(CombineRotations(3, 2), 1);
  EXPECT_EQ(CombineRotations(0, 3), 3);
  // A rotation outside 0..3 on either side returns the second argument as given; otherwise the sum
  // wraps at 4, as 3 + 2 gives 1.
  EXPECT_EQ(CombineRotations(2, 7), 7);
  EXPECT_EQ(CombineRotations(5, 1), 1);
  struct Case {
    double x;
    Int32 expected;
  };
  // Fractions are cut toward zero. NaN needs its own answer because converting it to an integer is
  // undefined in C++.
  for (const Case& c : {Case{3e9, 2097151}, Case{3000000.7, 2097151}, Case{2097151.9, 2097151},
                        Case{2000000.7, 2000000}, Case{-2.9, -2}, Case{-3e9, -2097151},
                        Case{-2147483000.0, -2097151}, Case{std::nan(""), 0}}) {
    EXPECT_EQ(ClampToInt(c.x), c.expected) << c.x;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
