#include "Filters/PixelPacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kyv {
namespace Filters {
namespace {

// Widths about every group size the packing takes (4, 16, and 16 more with
// three pixels to spare), so that each vector loop ends where its scalar
// tail starts; into another buffer, in place, and whitened.
TEST(PixelPackingTest, RowsOfEveryWidthPackLikeOnePixelAtATime) {
  for (UInt32 width = 0; width <= 70; ++width) {
    SCOPED_TRACE(width);
    std::vector<UChar> in(4 * size_t(width) + 8);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<UChar>(i * 37 + 11);
    for (bool rgb : {true, false}) {
      std::vector<UChar> want(3 * size_t(width));
      for (UInt32 x = 0; x < width; ++x) {
        want[3 * x] = in[4 * x + (rgb ? 2 : 0)];
        want[3 * x + 1] = in[4 * x + 1];
        want[3 * x + 2] = in[4 * x + (rgb ? 0 : 2)];
      }
      // Guard bytes past the row stay as they were.
      std::vector<UChar> out(3 * size_t(width) + 32, 0x5A);
      PackBGRXRow(in.data(), out.data(), width, rgb);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << rgb;
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(want.size()), out.end(),
                              [](UChar c) { return c == 0x5A; }));
      std::vector<UChar> same = in;
      PackBGRXRow(same.data(), same.data(), width, rgb);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), same.begin())) << "in place, " << rgb;
      if (!rgb) continue;
      std::vector<UChar> page = in;
      std::vector<UChar> whitened(3 * size_t(width) + 32, 0x5A);
      PackBGRXRowWhiten(page.data(), whitened.data(), width);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), whitened.begin()));
      EXPECT_TRUE(std::all_of(page.begin(), page.begin() + 4 * long(width), [](UChar c) { return c == 0xFF; }));
      EXPECT_TRUE(std::equal(page.begin() + 4 * long(width), page.end(), in.begin() + 4 * long(width)));
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
