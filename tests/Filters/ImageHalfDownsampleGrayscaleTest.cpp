/*
 * Checks that halving an 8-bit gray image averages each 2 x 2 block and drops the fraction. Shrink
 * runs the pixels through the filter and drains it, so the tests compare whole outputs with
 * hand-worked or recomputed bytes.
 */
#include "Filters/ImageHalfDownsampleGrayscale.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Shrink(const Bytes& pixels, Int32 width, Int32 height, UInt32 window = 1 << 20) {
  ImageHalfDownsampleGrayscale f(Source(pixels, window), width, height, width);
  return Drain(f);
}

TEST(ImageHalfDownsampleGrayscaleTest, TruncatesTheMean) {
  // The sum 102 over 4 is 25.5, so the expected 25 pins truncation; rounding would give 26.
  EXPECT_EQ(Shrink({10, 20, 30, 42}, 2, 2), Bytes{25});
  EXPECT_EQ(Shrink({255, 255, 255, 255}, 2, 2), Bytes{255});
}

TEST(ImageHalfDownsampleGrayscaleTest, OddSizesRepeatTheLastColumnAndRow) {
  // 3 x 3: the last column pairs with itself, the last row with itself.
  Bytes px = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Shrink(px, 3, 3), (Bytes{(1 + 2 + 4 + 5) / 4, (3 + 3 + 6 + 6) / 4, (7 + 8 + 7 + 8) / 4,
                                     (9 + 9 + 9 + 9) / 4}));
}

TEST(ImageHalfDownsampleGrayscaleTest, WideRowsInAnyWindowShape) {
  // Both sizes are odd, so the clamps on x1 and y1 take effect, and 101 is no multiple of the
  // window 13.
  const Int32 w = 101, h = 7;
  Bytes px = RandomBytes(size_t(w) * h, 5);
  Bytes expected;
  for (Int32 y = 0; y < h; y += 2)
    for (Int32 x = 0; x < w; x += 2) {
      Int32 y1 = std::min(y + 1, h - 1), x1 = std::min(x + 1, w - 1);
      expected.push_back(static_cast<UChar>(
          (px[y * w + x] + px[y * w + x1] + px[y1 * w + x] + px[y1 * w + x1]) / 4));
    }
  EXPECT_EQ(Shrink(px, w, h, 13), expected);
}

TEST(ImageHalfDownsampleGrayscaleTest, MissingInputEndsTheOutput) {
  EXPECT_EQ(Shrink({}, 4, 4), Bytes{});
  // One row of two: it is used twice.
  EXPECT_EQ(Shrink({8, 4, 0, 0}, 4, 2), (Bytes{6, 0}));
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
