/*
 * Checks the decoder that undoes PNG row prediction, where each input row is a type byte followed
 * by the filtered bytes. Small rows worked out by hand pin down the arithmetic, and images
 * filtered by libpng serve as an independent reference. Both go through Decode, which puts the
 * decoder between a Source and Drain. Its window and buffer arguments change how the data is cut
 * up and must not change the result.
 */
#include "Filters/PNGPredictorDecode.h"

#include <gtest/gtest.h>

#include <array>

#include "CodecsKit.h"
#include "PngReference.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& rows, Int32 columns, Int32 colors, Int32 bpc, UInt32 window = 1 << 20,
             UInt32 buffer = 256) {
  PNGPredictorDecode d(Source(rows, window), columns, colors, bpc, buffer);
  return Drain(d);
}

// In the Paeth case the first row gives 10, then 20 + 10 = 30. In the second row 1 + 10 = 11; for
// the last byte left is 11, up 30 and upper left 10, so the estimate is 31, up is nearest, and 1 +
// 30 = 31.
TEST(PNGPredictorDecodeTest, SmallKnownRows) {
  struct Case {
    Bytes rows;
    Int32 columns, colors, bpc;
    Bytes decoded;
  } cases[] = {
      {{2, 1, 1, 1, 1, 2, 1, 1, 1, 1}, 4, 1, 8, {1, 1, 1, 1, 2, 2, 2, 2}},
      {{1, 1, 2, 3, 1, 1, 1}, 2, 3, 8, {1, 2, 3, 2, 3, 4}},  // Sub, 3 bytes back
      {{1, 1, 2, 3, 4}, 2, 1, 16, {1, 2, 4, 6}},             // 16 bits: 2 back
      {{1, 0x0F, 0x01}, 16, 1, 1, {0x0F, 0x10}},             // 1 bit: 1 back
      {{5, 9, 9, 7, 7, 7}, 2, 1, 8, {9, 9, 7, 7}},           // unknown type: None
      {{3, 10, 20, 3, 0, 0}, 2, 1, 8, {10, 25, 5, 15}},      // Average
      {{4, 10, 20, 4, 1, 1}, 2, 1, 8, {10, 30, 11, 31}},     // Paeth
      {{2, 1, 2, 3, 2, 4}, 3, 1, 8, {1, 2, 3, 5}},           // short last row
      {{}, 3, 1, 8, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(c.rows, c.columns, c.colors, c.bpc), c.decoded)
        << int(c.rows.empty() ? 0 : c.rows[0]);
}

TEST(PNGPredictorDecodeTest, LibpngFilteredImagesDecodeToTheirPixels) {
  struct Shape {
    int color_type;
    int bit_depth;
    Int32 colors;
  } shapes[] = {
      {PNG_COLOR_TYPE_RGB, 8, 3},  {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4}, {PNG_COLOR_TYPE_GRAY, 8, 1},
      {PNG_COLOR_TYPE_RGB, 16, 3}, {PNG_COLOR_TYPE_GRAY, 1, 1},      {PNG_COLOR_TYPE_GRAY, 4, 1},
  };
  // A width of 37 leaves the last byte of a row partly used at low depths: 37 bits take 5 bytes,
  // and 148 bits take 19.
  const UInt32 width = 37, height = 23;
  for (const auto& s : shapes) {
    size_t row_bytes = (size_t(width) * s.colors * s.bit_depth + 7) / 8;
    // Smooth gradients with noise, so every filter type has work to do.
    Bytes pixels = RandomBytes(row_bytes * height, 77 + s.bit_depth);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<UChar>((i * 3 + i / row_bytes * 5) + (pixels[i] & 7));
    if (s.bit_depth < 8) {
      // The padding bits of a row are not image data.
      UInt32 bits = width * s.bit_depth % 8;
      // With 1-bit pixels bits is 5, and 0xFF00 >> 5 has the low byte 0xF8, which keeps the top
      // five bits. For 0 the mask would clear a full byte, hence the condition.
      if (bits)
        for (UInt32 y = 0; y < height; ++y)
          pixels[(y + 1) * row_bytes - 1] &= static_cast<UChar>(0xFF00u >> bits);
    }
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                       PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
      Bytes rows = PngFilteredRows(pixels, width, height, s.color_type, s.bit_depth, filter);
      // PngFilteredRows returns no bytes when libpng fails, which stops the test here.
      ASSERT_EQ(rows.size(), (row_bytes + 1) * height);
      EXPECT_EQ(Decode(rows, width, s.colors, s.bit_depth), pixels)
          << s.colors << "x" << s.bit_depth << " filter " << filter;
      // Windows of 3 bytes and a buffer of 1 split rows, and even single pixels, between refills.
      EXPECT_EQ(Decode(rows, width, s.colors, s.bit_depth, 3, 1), pixels);
    }
  }
}

// Zero and negative values are tried, and products too large for 32 and even 64 bits. The decoder
// then ends at once without throwing.
TEST(PNGPredictorDecodeTest, UnusableParametersDeliverNothing) {
  const Bytes rows = {0, 1, 2, 3, 4};
  for (auto p : {std::array<Int32, 3>{0, 1, 8},
                 {4, 0, 8},
                 {4, 1, 0},
                 {-4, 1, 8},
                 {0x7FFFFFFF, 32, 16},
                 {1 << 30, 1 << 30, 1 << 30}})
    EXPECT_EQ(Decode(rows, p[0], p[1], p[2]), Bytes{});
}

TEST(PNGPredictorDecodeTest, StaysEndedAfterItsEnd) {
  PNGPredictorDecode d(Source(Bytes{0, 1, 2, 0, 3}), 2, 1, 8, 256);
  EXPECT_EQ(Drain(d), (Bytes{1, 2, 3}));
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
