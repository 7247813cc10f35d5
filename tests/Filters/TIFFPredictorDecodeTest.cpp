/*
 * Checks that undoing horizontal differencing, where a sample is stored as its difference from the
 * same component one pixel to the left, gives back the samples. Hand-worked rows cover the sample
 * widths and the wrap-around, and strips differenced by libtiff then serve as an independent
 * reference. Decode builds the filter over a byte source and drains it, so a test compares whole
 * outputs.
 */
#include "Filters/TIFFPredictorDecode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "CodecsKit.h"
#include "TiffReference.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& rows, Int32 columns, Int32 colors, Int32 bpc, UInt32 window = 1 << 20) {
  TIFFPredictorDecode d(Source(rows, window), columns, colors, bpc);
  return Drain(d);
}

TEST(TIFFPredictorDecodeTest, SmallKnownRows) {
  // Sums wrap at the sample width. In the first nibble row the samples 1, 15, 15 become 1, 16 mod
  // 16 = 0, then 15. In the 1-bit row 10011 turns into 11101. The short row holds one whole 16-bit
  // sample, and its odd third byte passes through unchanged.
  struct Case {
    Bytes rows;
    Int32 columns, colors, bpc;
    Bytes decoded;
  } cases[] = {
      {{10, 1, 1, 255}, 4, 1, 8, {10, 11, 12, 11}},
      {{10, 1, 1, 255, 5, 5}, 4, 1, 8, {10, 11, 12, 11, 5, 10}},  // sums start afresh
      {{1, 2, 3, 1, 1, 1}, 2, 3, 8, {1, 2, 3, 2, 3, 4}},          // per component
      {{0x1F, 0xF0}, 3, 1, 4, {0x10, 0xF0}},                      // nibbles mod 16, pad 0
      {{0x1F, 0xFF}, 3, 1, 4, {0x10, 0xF0}},                      // padding cleared
      {{0x00, 0x01, 0x00, 0x02}, 2, 1, 16, {0x00, 0x01, 0x00, 0x03}},
      {{0xFF, 0xFF, 0x00, 0x02}, 2, 1, 16, {0xFF, 0xFF, 0x00, 0x01}},
      {{0b10011000}, 5, 1, 1, {0b11101000}},                          // bits: running xor
      {{0b01101100, 0b10000000}, 3, 1, 3, {0b01111011, 0b10000000}},  // 3, 3+3, 1+6
      {{1, 2, 3}, 2, 1, 16, {1, 2, 3}},                               // short row: whole samples
      {{}, 4, 1, 8, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.rows, c.columns, c.colors, c.bpc), c.decoded);
}

TEST(TIFFPredictorDecodeTest, Wide32BitSamples) {
  // 0xFFFFFFFF + 2 wraps to 1, so the carry has to run through all four bytes of the sample.
  Bytes rows = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(Decode(rows, 2, 1, 32), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));
  // 12-bit samples straddle bytes: 0x001, then 0x002 + 0x001.
  EXPECT_EQ(Decode({0x00, 0x10, 0x02}, 2, 1, 12), (Bytes{0x00, 0x10, 0x03}));
}

// libtiff writes horizontal differencing with Deflate; the inflated strip is
// the predictor's input. Big-endian files keep 16-bit samples in PDF's order.
TEST(TIFFPredictorDecodeTest, LibtiffDifferencedStripsDecodeToTheirPixels) {
  const UInt32 width = 41, height = 9;
  for (UInt16 samples : {1, 3, 4}) {
    Bytes pixels = RandomBytes(size_t(width) * height * samples, samples);
    // A slow ramp with 0 to 3 of noise gives mostly small differences, and the cast to a byte
    // makes the ramp wrap for 3 and 4 samples.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<UChar>(i / 3 + (pixels[i] & 3));
    Bytes strip = TiffRawStrip(pixels, width, height, samples, 8, COMPRESSION_ADOBE_DEFLATE, 2);
    ASSERT_FALSE(strip.empty());
    Bytes rows = ZlibUncompress(strip);
    ASSERT_EQ(rows.size(), pixels.size());
    // Shows that libtiff really applied the predictor; otherwise a decoder that only copied its
    // input would pass.
    EXPECT_NE(rows, pixels);
    EXPECT_EQ(Decode(rows, width, samples, 8), pixels);
    // A window of 5 divides none of the row lengths 41, 123 and 164, and the result may not depend
    // on it.
    EXPECT_EQ(Decode(rows, width, samples, 8, 5), pixels);

    std::vector<UInt16> wide(size_t(width) * height * samples);
    Bytes expected;
    for (size_t i = 0; i < wide.size(); ++i) {
      // The cast wraps the ramp from i = 66 on, as 66 * 997 = 65802, so 16-bit overflow is covered
      // too.
      wide[i] = static_cast<UInt16>(i * 997 + pixels[i]);
      expected.push_back(static_cast<UChar>(wide[i] >> 8));
      expected.push_back(static_cast<UChar>(wide[i]));
    }
    Bytes native(wide.size() * 2);
    // libtiff takes 16-bit samples in the host's byte order and swaps them for the file itself, so
    // it gets a native copy while expected holds the high byte first.
    std::memcpy(native.data(), wide.data(), native.size());
    strip = TiffRawStrip(native, width, height, samples, 16, COMPRESSION_ADOBE_DEFLATE, 2, true);
    rows = ZlibUncompress(strip);
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(Decode(rows, width, samples, 16), expected);
  }
}

TEST(TIFFPredictorDecodeTest, UnusableParametersDeliverNothing) {
  const Bytes rows = {0, 1, 2, 3, 4};
  // The last set needs 0x7FFFFFFF * 32 * 16 bits for a row, far more than 32 bits can count. Each
  // set must end in empty output, not in an exception.
  for (auto p : {std::array<Int32, 3>{0, 1, 8},
                 {4, 0, 8},
                 {4, 1, 0},
                 {4, 1, 33},
                 {-1, 1, 8},
                 {0x7FFFFFFF, 32, 16}})
    EXPECT_EQ(Decode(rows, p[0], p[1], p[2]), Bytes{});
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
