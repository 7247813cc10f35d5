#include "Apps/BilevelImage.h"

#include <gtest/gtest.h>

#include <vector>

#include "Common/Exception.h"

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

}  // namespace
}  // namespace rastavo
