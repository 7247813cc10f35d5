/*
 * Checks box downsampling of interleaved pixels by a factor of 1 << shift. Shrink drains the
 * filter under test, while Reference computes the same blocks directly, so random images can be
 * compared byte for byte. Fixed cases cover rounding, input that stops early and sizes that must
 * be refused.
 */
#include "Filters/ImageHalfDownsample.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Shrink(const Bytes& pixels, Int32 comps, Int32 width, Int32 height, Int32 shift,
             UInt32 window = 1 << 20) {
  Int32 row = comps * width;
  ImageHalfDownsample f(Source(pixels, window), comps, width, height, row, shift);
  return Drain(f);
}

// The box filter written out plainly: the mean of each f x f block with
// rounding, the last row and column repeated past the edge.
Bytes Reference(const Bytes& px, int c, int w, int h, int s) {
  int f = 1 << s;
  // Rounds up so that a partial block still gets an output pixel: w = 5 with f = 2 gives 3.
  int ow = (w + f - 1) / f, oh = (h + f - 1) / f;
  Bytes out;
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox)
      for (int k = 0; k < c; ++k) {
        unsigned sum = 0;
        for (int j = 0; j < f; ++j)
          for (int i = 0; i < f; ++i) {
            int y = std::min(oy * f + j, h - 1), x = std::min(ox * f + i, w - 1);
            sum += px[(size_t(y) * w + x) * c + k];
          }
        // Adds half the block's area before shifting: for s = 1, (102 + 2) >> 2 = 26. Shift 0 is
        // split off because 2 * s - 1 would be a negative shift count.
        unsigned v = s ? (sum + (1u << (2 * s - 1))) >> (2 * s) : sum;
        out.push_back(static_cast<UChar>(std::min(v, 255u)));
      }
  return out;
}

TEST(ImageHalfDownsampleTest, TwoByTwoRoundsTheMean) {
  EXPECT_EQ(Shrink({10, 20, 30, 42}, 1, 2, 2, 1), Bytes{26});
  EXPECT_EQ(Shrink({255, 255, 255, 255}, 1, 2, 2, 1), Bytes{255});
}

TEST(ImageHalfDownsampleTest, MatchesTheBoxFilterForOddSizesAndShifts) {
  struct Shape {
    int comps, width, height, shift;
  } shapes[] = {{1, 5, 3, 1}, {3, 7, 9, 1},  {4, 10, 6, 2},
                {1, 9, 9, 2}, {2, 17, 5, 3}, {3, 4, 4, 0}};
  for (const auto& s : shapes) {
    Bytes px = RandomBytes(size_t(s.comps) * s.width * s.height, s.width);
    EXPECT_EQ(Shrink(px, s.comps, s.width, s.height, s.shift, 7),
              Reference(px, s.comps, s.width, s.height, s.shift))
        << s.comps << " " << s.width << "x" << s.height << " >> " << s.shift;
  }
}

TEST(ImageHalfDownsampleTest, MissingRowsEndTheOutput) {
  Bytes px = RandomBytes(8 * 8, 3);
  Bytes half(px.begin(), px.begin() + 8 * 3);  // three of eight rows
  Bytes out = Shrink(half, 1, 8, 8, 1);
  // Two input rows make the first output row, and the lone third row still yields a second.
  EXPECT_EQ(out.size(), 2u * 4u);
  EXPECT_EQ(Shrink({}, 1, 8, 8, 1), Bytes{});
}

TEST(ImageHalfDownsampleTest, AbsurdSizesAreRefusedBeforeAllocating) {
  // Built directly because Shrink's comps * width would overflow Int32 here.
  auto make = [] { ImageHalfDownsample f(Source(Bytes{}), 4, 0x7FFFFFFF, 10, 0x7FFFFFFF, 8); };
  EXPECT_THROW(make(), Common::BadAllocException);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
