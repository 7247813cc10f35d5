#include "PDF/Render/PixelView.h"

#include <gtest/gtest.h>

#include <vector>

namespace kyv {
namespace PDF {
namespace {

TEST(PixelViewTest, SubViews) {
  std::vector<UInt8> pixels(4 * 10 * 10);
  PixelBuffer buffer{pixels.data(), 10, 10, 0};
  PixelView v = buffer.SubView({0, 0, 0, 5});
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.stride, 0);
  v = buffer.SubView({0, 0, 10, 2});
  EXPECT_EQ(v.stride, 40);
  buffer.stride = 40;
  v = buffer.SubView({2, 3, 4, 5});
  EXPECT_EQ(v.data, pixels.data() + 3 * 40 + 8);
  EXPECT_EQ(v.width, 4);
  EXPECT_EQ(v.height, 5);
  PixelBuffer empty{nullptr, 10, 10, 40};
  EXPECT_EQ(empty.SubView({1, 1, 2, 2}).data, nullptr);
}

TEST(PixelViewTest, ColorantPlanesAndChannelCounts) {
  const UInt8 px = 0;
  ColorantPlane a{"Gold", &px}, b{"Gold", &px}, c{"Silver", &px};
  const std::vector<const ColorantPlane*> list = {&c, &a, &b};
  EXPECT_EQ(FindColorantPlane(list, b), 1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"Gold", nullptr}), -1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"", &px}), -1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"Copper", &px}), -1);

  CachedImageInfo info;
  info.components = 3;
  EXPECT_EQ(info.GetChannelCount(), 3);
  info.flags = CachedImageInfo::kAlpha | CachedImageInfo::kSingleChannelA;
  EXPECT_EQ(info.GetChannelCount(), 4);
  info.flags = CachedImageInfo::kSingleChannelB;
  EXPECT_EQ(info.GetChannelCount(), 1);
  info.flags = CachedImageInfo::kResolvedCount;
  info.resolved_components = 4;
  EXPECT_EQ(info.GetChannelCount(), 4);
  info.resolved_components = 0;
  EXPECT_EQ(info.GetChannelCount(), 3);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
