/*
 * Checks four rendering helpers: cutting a view out of a pixel buffer, finding a colorant plane in
 * a list, sizing a group mask's row buffer and resetting path fill state. The tests share nothing
 * and can run in any order. Rectangles are x, y, width, height and a pixel takes four bytes, which
 * gives the expected offsets and strides.
 */
#include "PDF/Render/PixelView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
  // A buffer stride of 0 counts as packed rows, so the view gets 10 × 4 = 40.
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

TEST(PixelViewTest, ColorantPlanesMatchTheFirstOfTheirName) {
  const UInt8 px = 0;
  ColorantPlane a{"Gold", &px}, b{"Gold", &px}, c{"Silver", &px};
  const std::vector<const ColorantPlane*> list = {&c, &a, &b};
  // Planes match by name, not by address: looking up b stops at a, index 1.
  EXPECT_EQ(FindColorantPlane(list, b), 1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"Gold", nullptr}), -1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"", &px}), -1);
  EXPECT_EQ(FindColorantPlane(list, ColorantPlane{"Copper", &px}), -1);
}

TEST(PixelViewTest, GroupMaskRegionsMakeAMaskRowOnlyWhereTheClipCutsThem) {
  struct Case {
    std::optional<Common::SimpleIntRect> clip;
    UInt32 row;
  };
  const Case cases[] = {
      {std::nullopt, 0},                    // no clip
      {Common::SimpleIntRect{}, 0},         // a clip without area
      {Common::SimpleIntRect{0, 0, 200, 200}, 0},  // holds the region
      {Common::SimpleIntRect{20, 10, 30, 40}, 0},  // exactly the region
      {Common::SimpleIntRect{25, 10, 30, 40}, 30}, // cuts its left side
      {Common::SimpleIntRect{20, 10, 30, 5}, 30},  // cuts its rows
  };
  for (const Case& c : cases) {
    GroupMaskRegion region(c.clip, 30, 40, 20, 10, 128);
    // The row holds one region width, 30. The clip starting at x = 25 spans 25 .. 55 and so misses
    // columns 20 to 24 of the region.
    EXPECT_EQ(region.mask_row.Capacity(), c.row);
    EXPECT_EQ(region.mask_row.IsEmpty(), c.row == 0);
    if (c.row) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(region.mask_row.Data()) % 16, 0u);
    }
    EXPECT_EQ(region.region, (Common::SimpleIntRect{20, 10, 30, 40}));
    EXPECT_EQ(region.clip, c.clip.value_or(Common::SimpleIntRect{}));
    EXPECT_EQ(region.index, -1);
    EXPECT_EQ(region.opacity, 128);
  }
}

TEST(PixelViewTest, FillStateIsResetOnEveryExit) {
  PathFillState state;
  auto dirty = [&] {
    state.active = true;
    state.count = 9;
    state.mode = 0;
    state.index = 4;
    state.cells.assign(3, 1);
    for (auto& list : state.lists) list.assign(5, 2);
    state.ready = false;
  };
  auto reset = [&] {
    return !state.active && state.count == 0 && state.mode == 2 && state.index == -1 && state.cells.empty() &&
           state.lists[0].empty() && state.lists[3].empty() && state.ready;
  };
  {
    // The guard is made before dirty() runs, so only its destructor can put these values back.
    ResetFillState guard(state);
    dirty();
  }
  EXPECT_TRUE(reset());
  try {
    ResetFillState guard(state);
    dirty();
    // Leaves the block by unwinding, which must reset the state just as a normal exit does.
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(reset());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
