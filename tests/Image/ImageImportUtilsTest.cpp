#include "Image/ImageImportUtils.h"

#include <gtest/gtest.h>

#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace Img {
namespace {

using Bytes = std::vector<UChar>;

TEST(ImageImportUtilsTest, SeparateExtraSamples) {
  Bytes es;
  Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 128};
  UInt64 length = rgba.size();
  EXPECT_FALSE(SeparateES(es, rgba, length, 2, 1, 8, 4, 1, false));
  EXPECT_EQ(Bytes({10, 20, 30, 40, 50, 60}), rgba);
  EXPECT_EQ(6u, length);
  EXPECT_EQ(Bytes({255, 128}), es);
  Bytes opaque = {10, 20, 30, 255, 40, 50, 60, 255};
  length = opaque.size();
  EXPECT_TRUE(SeparateES(es, opaque, length, 2, 1, 8, 4, 1, false));

  // 16-bit gray and alpha: two bytes each way.
  Bytes gray16 = {0x12, 0x34, 0xFF, 0xFF, 0x56, 0x78, 0x00, 0x01};
  length = gray16.size();
  EXPECT_FALSE(SeparateES(es, gray16, length, 2, 1, 16, 2, 1, false));
  EXPECT_EQ(Bytes({0x12, 0x34, 0x56, 0x78}), gray16);
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0x00, 0x01}), es);

  // Five channels and alpha, keeping the last: channel 4 moves out.
  Bytes six = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
  length = six.size();
  SeparateES(es, six, length, 2, 1, 8, 6, 1, true);
  EXPECT_EQ(Bytes({1, 2, 3, 4, 6, 11, 12, 13, 14, 16}), six);
  EXPECT_EQ(Bytes({5, 15}), es);

  // Too little data: refused, nothing changed.
  Bytes short_data = {1, 2, 3};
  length = short_data.size();
  try {
    SeparateES(es, short_data, length, 2, 1, 8, 4, 1, false);
    ADD_FAILURE();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ("The image is invalid because it does not contain enough data.", e.GetMessage());
  }
  EXPECT_EQ(Bytes({1, 2, 3}), short_data);
}

TEST(ImageImportUtilsTest, DepthsToEightBits) {
  Bytes out;
  const Bytes twelve = {0xAB, 0xC0};
  ConvertBitsTo8(out, twelve.data(), twelve.size(), 1, 12, 1);
  EXPECT_EQ(Bytes({0xAB}), out);
  const Bytes three = {0xA0};  // 101 then padding
  ConvertBitsTo8(out, three.data(), 1, 1, 3, 1);
  EXPECT_EQ(Bytes({160}), out);
  // Rows of three 3-bit samples take two bytes; the 7 bits left are skipped.
  const Bytes rows = {0b00101001, 0b10000000, 0b11111000, 0b10000000};
  ConvertBitsTo8(out, rows.data(), rows.size(), 3, 3, 1);
  EXPECT_EQ(Bytes({1 << 5, 2 << 5, 3 << 5, 7 << 5, 6 << 5, 1 << 5}), out);
}

TEST(ImageImportUtilsTest, InvertPremultiplySwapNarrow) {
  Bytes rgba = {0, 10, 255, 77};
  InvertSamples(rgba.data(), rgba.size(), 1, 1, 8, 4, true, {});
  EXPECT_EQ(Bytes({255, 245, 0, 77}), rgba);
  Bytes cmyk_spot = {1, 2, 3, 4, 5};
  InvertSamples(cmyk_spot.data(), cmyk_spot.size(), 1, 1, 8, 5, false, {4});
  EXPECT_EQ(Bytes({1, 2, 3, 4, 250}), cmyk_spot);

  Bytes pre = {64, 32, 0, 128, 9, 9, 9, 0};
  UnpremultiplyAlpha(pre.data(), pre.size(), 2, 1, 8, 4, false);
  EXPECT_EQ(Bytes({127, 63, 0, 128, 255, 255, 255, 0}), pre);
  // Not premultiplied (a colour above its alpha): left alone when checked.
  Bytes plain = {200, 0, 0, 100};
  UnpremultiplyAlpha(plain.data(), plain.size(), 1, 1, 8, 4, true);
  EXPECT_EQ(Bytes({200, 0, 0, 100}), plain);

  Bytes wide = {1, 2, 3, 4, 5, 6};
  SwapSampleBytes(wide.data(), wide.size(), 16);
  EXPECT_EQ(Bytes({2, 1, 4, 3, 6, 5}), wide);
  SwapSampleBytes(wide.data(), wide.size(), 24);
  EXPECT_EQ(Bytes({4, 1, 2, 5, 6, 3}), wide);
  UInt64 length = 4;
  Bytes sixteen = {0x12, 0x34, 0x56, 0x78};
  Convert16To8(sixteen.data(), length);
  EXPECT_EQ(2u, length);
  EXPECT_EQ(0x12, sixteen[0]);
  EXPECT_EQ(0x56, sixteen[1]);
}

}  // namespace
}  // namespace Img
}  // namespace kyv
