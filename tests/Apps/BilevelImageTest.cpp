#include "Apps/BilevelImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Image/Quantize.h"

namespace rastavo {
namespace {

using kyv::UInt8;

TEST(BilevelImageTest, EmptyHolderHasNoData) {
  BilevelImage empty;
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetWidth(), 0u);
}

TEST(BilevelImageTest, ThresholdedRowsAreInverted) {
  // Left half black, right half white, 64 pixels wide.
  std::vector<UInt8> grey(64 * 2);
  for (int x = 0; x < 64; ++x) grey[x] = grey[64 + x] = x < 32 ? 0 : 255;
  BilevelImage image = BilevelImage::FromGray(grey.data(), 64, 2, 64, false);
  ASSERT_NE(image.GetData(), nullptr);
  EXPECT_EQ(image.GetWidth(), 64u);
  EXPECT_EQ(image.GetBytesPerRow(), 8u);
  // Leptonica keeps the bits in 32-bit words; the first word covers the
  // black half, which the inversion turns to zeros.
  const auto* words = reinterpret_cast<const kyv::UInt32*>(image.GetData());
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0xFFFFFFFFu);
  BilevelImage dithered = BilevelImage::FromGray(grey.data(), 64, 2, 64, true);
  EXPECT_NE(dithered.GetData(), nullptr);
  EXPECT_THROW(BilevelImage::FromGray(grey.data(), 0, 2, 64, false), kyv::Common::Exception);
  EXPECT_THROW(BilevelImage::FromGray(nullptr, 4, 2, 4, false), kyv::Common::Exception);
}

// The bytes the monochrome writers get are those of the library's
// monochrome export, thresholded or dithered, for widths that end inside a
// byte and inside a word.
TEST(BilevelImageTest, RowsAreTheBytesOfTheLibrarysMonochromeExport) {
  for (kyv::UInt32 width : {5u, 37u, 64u}) {
    for (bool dither : {false, true}) {
      SCOPED_TRACE(::testing::Message() << width << (dither ? " dithered" : ""));
      const kyv::UInt32 height = 7, stride = width + 3;
      std::vector<UInt8> grey(size_t(stride) * height);
      for (size_t i = 0; i < grey.size(); ++i) grey[i] = UInt8(i * 53 + i / 5);
      const BilevelImage image = BilevelImage::FromGray(grey.data(), width, height, stride, dither);
      const kyv::Quant::ReducedImage expected =
          kyv::Quant::ReducedImage::ToMonochrome(grey.data(), width, height, stride, dither);
      ASSERT_EQ(image.GetBytesPerRow(), expected.GetStride());
      const size_t row_bytes = (width + 7) / 8;
      for (kyv::UInt32 y = 0; y < height; ++y) {
        const UInt8* got = image.GetData() + size_t(y) * image.GetBytesPerRow();
        const UInt8* want = expected.GetData() + size_t(y) * expected.GetStride();
        EXPECT_TRUE(std::equal(got, got + row_bytes, want)) << "row " << y;
      }
    }
  }
  // The leftmost pixel is the first byte's high bit: black (0) there.
  std::vector<UInt8> grey(8, 255);
  grey[0] = 0;
  const BilevelImage one = BilevelImage::FromGray(grey.data(), 8, 1, 8, false);
  EXPECT_EQ(one.GetData()[0], 0x7F);
}

}  // namespace
}  // namespace rastavo
