#include "Common/DIBToBMP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kyv {
namespace PDF {
namespace EMF {
namespace {

UInt32 U32(const UInt8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (UInt32(p[3]) << 24); }
UInt16 U16(const UInt8* p) { return static_cast<UInt16>(p[0] | (p[1] << 8)); }

void Put32(std::vector<UInt8>& v, UInt32 x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<UInt8>(x >> (8 * i)));
}
void Put16(std::vector<UInt8>& v, UInt32 x) {
  v.push_back(static_cast<UInt8>(x));
  v.push_back(static_cast<UInt8>(x >> 8));
}

struct Dib {
  Int32 width = 1;
  Int32 height = 1;
  UInt16 bit_count = 32;
  UInt32 compression = 0;
  Int32 x_res = 0;
  Int32 y_res = 0;
  UInt32 colors_used = 0;
  std::vector<UInt32> table;  // RGBQUAD words
  std::vector<UInt16> indices;  // or 16-bit palette indices
  UInt32 header_size = 40;       // the longer versions are zero-filled past 40

  std::vector<UInt8> Header() const {
    std::vector<UInt8> h;
    Put32(h, header_size);
    Put32(h, static_cast<UInt32>(width));
    Put32(h, static_cast<UInt32>(height));
    Put16(h, 1);
    Put16(h, bit_count);
    Put32(h, compression);
    Put32(h, 0);
    Put32(h, static_cast<UInt32>(x_res));
    Put32(h, static_cast<UInt32>(y_res));
    Put32(h, colors_used);
    Put32(h, 0);
    h.resize(std::max<size_t>(h.size(), header_size), 0);
    for (UInt32 e : table) Put32(h, e);
    for (UInt16 i : indices) Put16(h, i);
    return h;
  }
};

struct Builder {
  PaletteCache cache;
  std::vector<UInt32> palette;
  bool use_cache = false;
  UInt32 background = 0;
  bool to_background = false;

  AlignedBuffer<16> Build(const Dib& dib, const std::vector<UInt8>& bits, Int32 available = 0,
                          UInt32 bits_size = 0xFFFFFFFFu) {
    const std::vector<UInt8> header = dib.Header();
    const UInt32 size = bits_size == 0xFFFFFFFFu ? static_cast<UInt32>(bits.size()) : bits_size;
    return BuildBMPFromDIB(header.data(), static_cast<UInt32>(header.size()), bits.data(), size,
                           palette, cache, use_cache, background, to_background, available);
  }
};

// The pixel at (x, row) of a widened picture, as 0xAARRGGBB.
UInt32 Pixel(const AlignedBuffer<16>& bmp, Int32 width, Int32 x, Int32 row) {
  const UInt8* p = bmp.Data() + U32(bmp.Data() + 10) + (row * width + x) * 4;
  return U32(p);
}

TEST(DIBToBMPTest, WritesTheHeaders) {
  Builder b;
  Dib dib;
  dib.width = 2;
  dib.height = -2;
  dib.bit_count = 24;
  dib.x_res = 3780;
  const std::vector<UInt8> bits(16, 0x7F);  // rows of 6 bytes padded to 8
  const AlignedBuffer<16> bmp = b.Build(dib, bits);
  ASSERT_EQ(bmp.Capacity(), 14u + 56 + 16);
  const UInt8* p = bmp.Data();
  EXPECT_EQ(U16(p), 0x4D42);
  EXPECT_EQ(U32(p + 2), 14u + 56 + 16);
  EXPECT_EQ(U32(p + 6), 0u);
  EXPECT_EQ(U32(p + 10), 70u);
  EXPECT_EQ(U32(p + 14), 56u);
  EXPECT_EQ(static_cast<Int32>(U32(p + 18)), 2);
  EXPECT_EQ(static_cast<Int32>(U32(p + 22)), -2);
  EXPECT_EQ(U16(p + 26), 1);
  EXPECT_EQ(U16(p + 28), 24);
  EXPECT_EQ(U32(p + 30), 0u);
  EXPECT_EQ(U32(p + 34), 16u);
  EXPECT_EQ(U32(p + 38), 3780u);
  EXPECT_EQ(U32(p + 42), 2835u);  // 0 becomes 72 dpi
  EXPECT_EQ(U32(p + 54), 0x0000FF00u);
  EXPECT_EQ(U32(p + 58), 0x00FF0000u);
  EXPECT_EQ(U32(p + 62), 0x000000FFu);
  EXPECT_EQ(U32(p + 66), 0xFF000000u);
  EXPECT_EQ(p[70], 0x7F);
}

TEST(DIBToBMPTest, ExpandsMonochromeByTheTable) {
  Builder b;
  Dib dib;
  dib.width = 2;
  dib.bit_count = 1;
  const std::vector<UInt8> bits = {0x80, 0, 0, 0};  // left pixel set
  dib.table = {0x00000000u, 0x00FFFFFFu};
  AlignedBuffer<16> bmp = b.Build(dib, bits);
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(U16(bmp.Data() + 28), 32);
  // the entries' four bytes are taken as they are, the reserved byte as alpha
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0x00000000u);
  // a table that is not grey is indexed by the inverted bit: bit 1 gives entry 0
  dib.table = {0x00FF0000u, 0x000000FFu};
  bmp = b.Build(dib, bits);
  EXPECT_EQ(Pixel(bmp, 2, 0, 0) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0) & 0xFFFFFFu, 0x0000FFu);
}

TEST(DIBToBMPTest, ExpandsMonochromeRowsFlippedAndInverted) {
  const UInt8 bits[] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  UInt8 out[2 * 2 * 4];
  ExpandMonochromeBitsNoPalette(bits, 2, -2, out, true, true);
  // row 0 lands at the bottom; invert makes a set bit black
  EXPECT_EQ(U32(out + 8), 0xFF000000u);
  EXPECT_EQ(U32(out + 12), 0xFFFFFFFFu);
  EXPECT_EQ(U32(out + 0), 0xFFFFFFFFu);
  EXPECT_EQ(U32(out + 4), 0xFF000000u);
  // palette bytes of 1 are written as 255
  ExpandMonochromeBits(bits, 2, 1, out, false, false, {0x01010101u, 0x00000000u});
  EXPECT_EQ(U32(out + 4), 0xFFFFFFFFu);
}

TEST(DIBToBMPTest, WidensFourAndSixteenBitPixels) {
  Builder b;
  Dib dib;
  dib.width = 3;
  dib.bit_count = 4;
  dib.colors_used = 3;
  dib.table = {0x00000000u, 0x00112233u, 0x00445566u};
  AlignedBuffer<16> bmp = b.Build(dib, {0x12, 0x30, 0, 0});
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(Pixel(bmp, 3, 0, 0), 0xFF112233u);  // high nibble first
  EXPECT_EQ(Pixel(bmp, 3, 1, 0), 0xFF445566u);
  EXPECT_EQ(Pixel(bmp, 3, 2, 0), 0xFFFFFFFFu);  // index 3 lies outside: white

  Dib d16;
  d16.width = 2;
  d16.bit_count = 16;
  bmp = b.Build(d16, {0xFF, 0x7F, 0x00, 0x80});
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(U16(bmp.Data() + 28), 32);
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x00FFFFFFu);  // 0x7FFF: white, alpha 0
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0xFF000000u);  // 0x8000: black, alpha 255
}

TEST(DIBToBMPTest, PaletteIndicesResolveThroughTheCache) {
  Builder b;
  Dib own;
  own.width = 2;
  own.bit_count = 8;
  own.colors_used = 2;
  own.table = {0x00AA0000u, 0x0000BB00u};
  AlignedBuffer<16> bmp = b.Build(own, {1, 0, 0, 0});
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x0000BB00u);  // the reserved byte is the alpha
  ASSERT_EQ(b.cache[8].size(), 2u);

  Dib indexed;
  indexed.width = 2;
  indexed.bit_count = 8;
  indexed.colors_used = 3;
  indexed.indices = {1, 7, 0, 0};  // 7 lies outside the cached table and adds nothing
  b.use_cache = true;
  bmp = b.Build(indexed, {0, 1, 0, 0});
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x0000BB00u);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0x00AA0000u);

  // without the cache, a current palette resolves them
  Builder p;
  p.palette = {0x00010203u, 0x00040506u};
  bmp = p.Build(indexed, {0, 2, 0, 0});
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x00040506u);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0xFFFFFFFFu);  // only two entries resolved
}

TEST(DIBToBMPTest, ColourTableFollowsALongerHeader) {
  Builder b;
  Dib dib;
  dib.header_size = 124;
  dib.width = 2;
  dib.bit_count = 8;
  dib.colors_used = 2;
  dib.table = {0x00AA0000u, 0x0000BB00u};
  const AlignedBuffer<16> bmp = b.Build(dib, {1, 0, 0, 0});
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x0000BB00u);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0x00AA0000u);
}

TEST(DIBToBMPTest, ThirtyTwoBitTransparentPixelsTakeTheBackground) {
  Builder b;
  b.background = 0x00102030u;
  b.to_background = true;
  Dib dib;
  dib.width = 2;
  const std::vector<UInt8> bits = {1, 2, 3, 0, 4, 5, 6, 7};
  AlignedBuffer<16> bmp = b.Build(dib, bits);
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0xFF102030u);
  EXPECT_EQ(Pixel(bmp, 2, 1, 0), 0x07060504u);
  b.to_background = false;
  bmp = b.Build(dib, bits);
  EXPECT_EQ(Pixel(bmp, 2, 0, 0), 0x00030201u);
}

TEST(DIBToBMPTest, BitfieldMasksAreConverted) {
  Builder b;
  Dib dib;
  dib.bit_count = 32;
  dib.compression = 3;
  dib.table = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
  const AlignedBuffer<16> bmp = b.Build(dib, {1, 2, 3, 4});
  ASSERT_FALSE(bmp.IsEmpty());
  EXPECT_EQ(U32(bmp.Data() + 30), 0u);
  EXPECT_EQ(U32(bmp.Data() + 54), 0x00FF0000u);  // blue mask, bytes reversed
  EXPECT_EQ(U32(bmp.Data() + 58), 0x0000FF00u);
  EXPECT_EQ(U32(bmp.Data() + 62), 0x000000FFu);
  EXPECT_EQ(U32(bmp.Data() + 66), 0x00000000u);
}

TEST(DIBToBMPTest, RunLengthKeepsEightBitsAndItsTable) {
  Builder b;
  Dib dib;
  dib.width = 4;
  dib.bit_count = 8;
  dib.compression = 1;
  dib.colors_used = 2;
  dib.table = {0x00112233u, 0x00445566u};
  const std::vector<UInt8> rle = {4, 1, 0, 1};
  AlignedBuffer<16> bmp = b.Build(dib, rle);
  ASSERT_EQ(bmp.Capacity(), 14u + 40 + 8 + 4);
  EXPECT_EQ(U32(bmp.Data() + 10), 62u);
  EXPECT_EQ(U32(bmp.Data() + 14), 40u);
  EXPECT_EQ(U16(bmp.Data() + 28), 8);
  EXPECT_EQ(U32(bmp.Data() + 30), 1u);
  EXPECT_EQ(U32(bmp.Data() + 54), 0x00112233u);
  EXPECT_EQ(bmp.Data()[62], 4);
  // no length in the record: the bytes the record holds are copied
  bmp = b.Build(dib, rle, 4, 0);
  EXPECT_EQ(bmp.Capacity(), 14u + 40 + 8 + 4);
  EXPECT_TRUE(b.Build(dib, rle, 0, 0).IsEmpty());
}

// Records come from files: each of these gives no picture, never a crash or a
// read outside the record.
TEST(DIBToBMPTest, HostileSizesGiveNoPicture) {
  Builder b;
  std::vector<UInt8> bits(64, 0);
  auto build = [&](Dib dib, Int32 available = 0, UInt32 bits_size = 0xFFFFFFFFu) {
    return b.Build(dib, bits, available, bits_size).IsEmpty();
  };
  Dib ok;
  ok.width = 4;
  ok.height = 4;
  EXPECT_FALSE(build(ok));
  for (UInt16 bit_count : {0, 2, 3, 7, 12, 33, 64, 0xFFFF}) {
    Dib d = ok;
    d.bit_count = bit_count;
    EXPECT_TRUE(build(d)) << bit_count;
  }
  for (Int32 width : {0, -1, INT32_MIN}) {
    Dib d = ok;
    d.width = width;
    EXPECT_TRUE(build(d)) << width;
  }
  Dib zero_height = ok;
  zero_height.height = 0;
  EXPECT_TRUE(build(zero_height));
  // a height of INT32_MIN and a huge width ask for far more than the record holds
  Dib tall = ok;
  tall.height = INT32_MIN;
  EXPECT_TRUE(build(tall));
  Dib wide = ok;
  wide.width = INT32_MAX;
  wide.bit_count = 1;
  EXPECT_TRUE(build(wide));
  // a colour table that does not fit in the header's bytes
  Dib big_table = ok;
  big_table.bit_count = 8;
  big_table.colors_used = 0xFFFFFFFFu;
  EXPECT_TRUE(build(big_table));
  Dib implied_table = ok;
  implied_table.bit_count = 8;  // 256 entries implied, none present
  EXPECT_TRUE(build(implied_table));
  Dib table_24 = ok;
  table_24.bit_count = 24;
  table_24.colors_used = 1000;
  EXPECT_TRUE(build(table_24));
  // bits that lie outside the record's bytes
  EXPECT_TRUE(build(ok, 63));      // 4 x 4 x 4 bytes needed, 63 present
  EXPECT_TRUE(build(ok, 0, 32));  // the record counts only 32
  EXPECT_TRUE(build(ok, 0, 0));   // no length at all
  Dib d16 = ok;
  d16.bit_count = 16;
  d16.compression = 3;
  EXPECT_TRUE(build(d16, 0, 16));  // 16 bytes cannot hold 4 rows of 8
  Dib field32 = ok;
  field32.compression = 3;
  field32.table = {0xFF0000u, 0xFF00u, 0xFFu};
  EXPECT_TRUE(build(field32, 16, 64));
  Dib short_masks = field32;
  short_masks.table = {0xFF0000u};
  EXPECT_TRUE(build(short_masks));
  // a null header or one shorter than its 40 bytes
  std::vector<UInt32> none;
  EXPECT_TRUE(BuildBMPFromDIB(nullptr, 40, bits.data(), 64, none, b.cache, false, 0, false, 0)
                  .IsEmpty());
  const std::vector<UInt8> header = ok.Header();
  EXPECT_TRUE(BuildBMPFromDIB(header.data(), 39, bits.data(), 64, none, b.cache, false, 0, false, 0)
                  .IsEmpty());
}

}  // namespace
}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
