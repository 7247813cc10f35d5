/*
 * Draws boxes into two recording contexts, foreground and background, and compares the recorded
 * command strings, so both the order and the exact numbers of the calls are fixed here. Moves and
 * lines are relative, which is why the expected lists walk back to the box origin after a shape.
 * The PaddingX4 given to Draw holds the distances from that origin to the left, top, right and
 * bottom edges. Other tests cover properties, copies, equality, clipping, layers and
 * transformations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "tests/Layout/FlowDocument/CallLog.h"

namespace kyv {
namespace Layout {
namespace {

using testing::CallLog;
using Calls = std::vector<std::string>;

Calls DrawLog(const SimpleBoxBorder& box, const PaddingX4& rect, Calls* background = nullptr) {
  CallLog log;
  CallLog bg;
  box.Draw(rect, log, bg);
  if (background != nullptr) *background = bg.calls;
  return log.calls;
}

TEST(PaddingX4Test, CollapseAndProperties) {
  const Shape s(PaddingX4(1, 2, 3, 4), PaddingX4(10, 20, 30, 40));
  // Collapse adds the soft extent to the hard one, 1 + 10 = 11 for the left side, and leaves the
  // soft extent zero.
  const Shape c = s.Collapse();
  EXPECT_EQ(c.HardExtent, PaddingX4(11, 22, 33, 44));
  EXPECT_EQ(c.SoftExtent, PaddingX4());
  PaddingX4 p;
  // The fraction is cut, not rounded: 7.8 is stored as 7.
  EXPECT_TRUE(p.SetProperty(PropertyKey::kRight, MakeNumberValue(7.8)));
  EXPECT_FALSE(p.SetProperty(PropertyKey::kWidth, MakeNumberValue(7)));
  EXPECT_EQ(p, PaddingX4(0, 0, 7, 0));
}

TEST(SimpleBoxBorderTest, DefaultDrawsOnlyTheFinalDash) {
  Calls bg;
  // The closing dash without a length comes even when no side is drawn, so the other foreground
  // lists end with it too.
  EXPECT_EQ(DrawLog(SimpleBoxBorder(), PaddingX4(100), &bg), (Calls{"dash"}));
  EXPECT_TRUE(bg.empty());
}

TEST(SimpleBoxBorderTest, UniformDoubleSidesAreTwoRectangles) {
  SimpleBoxBorder box;
  box.SetStyle(Double).SetThickness(40).SetColor(0xFF000000u);
  const Calls calls = DrawLog(box, PaddingX4(100));
  // PaddingX4(100) puts the edges 100 from the origin. The outer line is centred at 100 + 40 = 140
  // and covers 120 to 160, the inner one at 100 - 40 = 60 and covers 40 to 80, so a gap of 40
  // stays centred on the edge.
  const Calls expected = {"join 2",       "width 40",       "stroke 4278190080", "dash", "fill 0",
                          "move -140 -140", "line 280 0",   "line 0 280",        "line -280 0", "line 0 -280", "close",
                          "move 140 140",
                          "join 2",       "width 40",       "stroke 4278190080", "dash", "fill 0",
                          "move -60 -60", "line 120 0",     "line 0 120",        "line -120 0", "line 0 -120", "close",
                          "move 60 60",   "dash"};
  EXPECT_EQ(calls, expected);
}

TEST(SimpleBoxBorderTest, DashedSidesGoEdgeByEdge) {
  SimpleBoxBorder box;
  box.SetStyle(Dashed).SetThickness(10).SetColor(0xFF000000u);
  const Calls calls = DrawLog(box, PaddingX4(0, 0, 100, 50));
  // The order is top, right, left, bottom, with a walk back to the origin after each pair.
  // Horizontal lines reach half a thickness past the corners, 5 + 100 + 5 = 110, and vertical ones
  // stop short of them, 50 - 5 - 5 = 40, so the corners are not drawn twice.
  const Calls expected = {"cap 2",     "move 0 0",
                          "move -5 0", "width 10", "stroke 4278190080", "dash 30", "line 110 0", "move -5 0",
                          "move 0 5",  "width 10", "stroke 4278190080", "dash 30", "line 0 40",  "move 0 5",
                          "move -100 -50",
                          "move 0 5",  "width 10", "stroke 4278190080", "dash 30", "line 0 40",  "move 0 5",
                          "move -5 0", "width 10", "stroke 4278190080", "dash 30", "line 110 0", "move -5 0",
                          "move -100 -50", "dash"};
  EXPECT_EQ(calls, expected);
}

TEST(SimpleBoxBorderTest, CornersBelongToTopAndBottom) {
  SimpleBoxBorder box;
  box.SetColor(0xFF000000u);
  box.GetBorder(0).SetThickness(80);
  box.GetBorder(1).SetThickness(40);
  const Calls calls = DrawLog(box, PaddingX4(0, 0, 200, 100));
  // The top line starts half the left thickness before the corner; the left
  // line starts half the up thickness below it.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1], "move 0 0");
  EXPECT_EQ(calls[2], "move -40 0");
  // The top line has width 40, so the first width 80 belongs to the left line. The entry before it
  // is the line's start, 40 / 2 = 20 down; three entries on comes its length, 100 - 20 = 80.
  const auto left = std::find(calls.begin(), calls.end(), "width 80");
  ASSERT_NE(left, calls.end());
  EXPECT_EQ(*(left - 1), "move 0 20");
  EXPECT_EQ(*(left + 3), "line 0 80");
}

TEST(SimpleBoxBorderTest, RoundedOutlineAndBackground) {
  SimpleBoxBorder box;
  box.SetRelativeArcSize(0.25);
  box.SetBackground(0xFF00FF00u);
  Calls bg;
  const Calls calls = DrawLog(box, PaddingX4(0, 0, 400, 200), &bg);
  // The radius comes from the shorter side, 0.25 * 200 = 50, so the straight parts are 400 - 2 *
  // 50 = 300 and 200 - 2 * 50 = 100 long. The outline starts one radius right of the corner.
  const Calls expected = {"stroke 0",     "fill 4278255360", "move 0 0",    "move 50 0",      "line 300 0",
                          "arc 50 50 50 50 3", "line 0 100", "arc 50 50 -50 50 3", "line -300 0",
                          "arc 50 50 -50 -50 3", "line 0 -100", "arc 50 50 50 -50 3", "close", "move -50 0",
                          "move 0 0"};
  EXPECT_EQ(bg, expected);
  EXPECT_EQ(calls, (Calls{"fill 0", "dash"}));
}

TEST(SimpleBoxBorderTest, FloatingObstructionReportsItsBox) {
  SimpleBoxBorder box;
  box.SetFloatingObstruction(true);
  Calls bg;
  DrawLog(box, PaddingX4(10, 20, 30, 40), &bg);
  ASSERT_EQ(bg.size(), 1u);
  // The box starts at the negated left and top, -10 -20, and measures 10 + 30 = 40 by 20 + 40 =
  // 60.
  EXPECT_NE(bg[0].find("-10 -20 40 60 1"), std::string::npos) << bg[0];
}

TEST(SimpleBoxBorderTest, DiagonalsRunCornerToCorner) {
  SimpleBoxBorder box;
  box.GetDiagonal(1).SetThickness(4).SetColor(0xFF0000FFu);
  const Calls calls = DrawLog(box, PaddingX4(0, 0, 100, 50));
  const Calls expected = {"move 0 0", "width 4", "stroke 4278190335", "dash", "line 100 50", "move -100 -50", "dash"};
  EXPECT_EQ(calls, expected);
}

TEST(SimpleBoxBorderTest, PropertiesCopyAndEquality) {
  SimpleBoxBorder box;
  box.SetThickness(5).SetColor(0xFF000000u);
  // A plain number for a side key resets that side instead of setting its thickness: the top goes
  // from 5 to 0, not to 9, while the left keeps 5.
  EXPECT_TRUE(box.SetProperty(PropertyKey::kUp, MakeNumberValue(9)));
  EXPECT_EQ(box.GetBorder(1).GetThickness(), 0);
  EXPECT_EQ(box.GetBorder(0).GetThickness(), 5);
  EXPECT_TRUE(box.SetProperty(PropertyKey::kRelativeArcSize, PropertyValue::Bool(true)));
  EXPECT_EQ(box.GetRelativeArcSize(), 1.0);
  EXPECT_FALSE(box.SetProperty(PropertyKey::kFontSize, MakeNumberValue(1)));
  // The nested object is the box's own side, not a copy, so a property set through it changes the
  // box.
  EXPECT_EQ(box.GetPropertyObject(PropertyKey::kLeft, 0), &box.GetBorder(0));
  EXPECT_EQ(box.GetPropertyObject(107, 0), nullptr);

  SimpleBoxBorder copy;
  copy.CopyFrom(box);
  EXPECT_TRUE(copy.IsEqual(box));
  const PaddingX4 clip(1, 2, 3, 4);
  copy.SetClipping(&clip);
  EXPECT_FALSE(copy.IsEqual(box));
  SimpleBoxBorder again(copy);
  EXPECT_TRUE(again.IsEqual(copy));
  ASSERT_NE(again.GetClipping(), nullptr);
  // The copy constructor clones the insets: equal values at another address, so neither box
  // depends on the other's lifetime.
  EXPECT_NE(again.GetClipping(), copy.GetClipping());
}

TEST(SimpleBoxBorderTest, BackgroundImagesTileOrStretch) {
  const UInt8 bytes[] = {'p', 'n', 'g'};
  ImageFill image;
  image.data = bytes;
  image.length = 3;
  image.width = 100;
  image.height = 50;
  image.tiles_x = 2;
  SimpleBoxBorder box;
  box.SetBackgroundImage(&image);
  image.width = 7;  // the box keeps its own copy
  struct Case {
    Int32 tilesX;
    Int32 width;
    const char* picture;
  };
  // Tiling needs both tiles_x 2 and a width other than 0. Then the picture keeps its 100 by 50;
  // otherwise it is stretched to the box, 350 by 120.
  const Case cases[] = {{2, 100, "picture 100 50 png"}, {1, 100, "picture 350 120 png"}, {2, 0, "picture 350 120 png"}};
  for (const Case& c : cases) {
    ImageFill changed = *box.GetBackgroundImage();
    changed.tiles_x = c.tilesX;
    changed.width = c.width;
    box.SetBackgroundImage(&changed);
    CallLog log;
    CallLog bg;
    box.Draw(PaddingX4(0, 0, 350, 120), log, bg);
    const auto picture = std::find(bg.calls.begin(), bg.calls.end(), std::string(c.picture));
    ASSERT_NE(picture, bg.calls.end()) << c.tilesX << " " << c.width;
    const bool tiled = c.tilesX == 2 && c.width != 0;
    EXPECT_EQ(std::find(bg.calls.begin(), bg.calls.end(), "endclip bg_pattern_clip") != bg.calls.end(), tiled);
  }
}

TEST(SimpleBoxBorderTest, FourTilesAcross) {
  struct Recorder : CallLog {
    Int32 tilesX = 0, tilesY = 0;
    UInt32 flags = 0;
    // Does not forward to CallLog, so the picture leaves no entry in calls; the position counted
    // from the end below relies on that.
    void DrawPicture(const ImageFill& p) override {
      tilesX = p.tiles_x;
      tilesY = p.tiles_y;
      flags = p.flags;
    }
  };
  ImageFill image;
  image.width = 100;
  image.height = 100;
  image.tiles_x = 2;
  SimpleBoxBorder box;
  box.SetBackgroundImage(&image);
  CallLog log;
  Recorder bg;
  box.Draw(PaddingX4(0, 0, 350, 120), log, bg);
  // tiles_x goes in as the mode 2 and comes out as a count. 350 / 100 = 3.5 is rounded up to 4 and
  // 120 / 100 = 1.2 to 2; the clip group cuts off what hangs over the box.
  EXPECT_EQ(bg.tilesX, 4);
  EXPECT_EQ(bg.tilesY, 2);
  EXPECT_TRUE(bg.flags & ImageFill::kTiles);
  EXPECT_EQ(bg.calls[bg.calls.size() - 4], "clipgroup bg_pattern_clip 3 rect 0 0 350 120");
}

TEST(SimpleBoxBorderTest, ClippingInsetsClipTheBox) {
  SimpleBoxBorder box;
  const PaddingX4 insets(5, 5, 5, 5);
  box.SetClipping(&insets);
  CallLog log;
  CallLog bg;
  box.Draw(PaddingX4(0, 0, 100, 50), log, bg);
  ASSERT_EQ(bg.calls.size(), 1u);
  // The insets move the clip outwards: it starts at -5 -5 and measures 5 + 100 + 5 = 110 by 5 + 50
  // + 5 = 60.
  EXPECT_NE(bg.calls[0].find("_clip 3 rect -5 -5 110 60"), std::string::npos) << bg.calls[0];
  ASSERT_EQ(log.calls.size(), 3u);
  // The clip opened in the background is closed in the foreground, so it spans both. rfind from
  // position 0 is a prefix test, since more of the name follows.
  EXPECT_EQ(log.calls[0].rfind("endclip box", 0), 0u);
}

TEST(SimpleBoxBorderTest, TextStyleDrawsItsBackground) {
  SimpleTextStyle style;
  style.SetBackgroundColor(0xFFFFFF00u);
  CallLog log;
  CallLog bg;
  style.Draw(PaddingX4(0, 10, 50, 2), log, bg);
  // Up is 10 and down is 2, so the fill starts at -10 and is 10 + 2 = 12 high.
  EXPECT_EQ(bg.calls, (Calls{"stroke 0", "fill 4294967040", "move 0 -10", "line 50 0", "line 0 12", "line -50 0",
                             "line 0 -12", "close", "move 0 10"}));
  EXPECT_EQ(log.calls, (Calls{"fill 0", "dash"}));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

using testing::CallLog;

TEST(SimpleBoxBorderTest, LayersAndTransformationFrameTheBox) {
  SimpleBoxBorder box;
  // The neutral layer (value 0 with the flag) draws no marks.
  box.SetLayer(0, true);
  CallLog plain, plain_bg;
  box.Draw(PaddingX4(10), plain, plain_bg);
  EXPECT_TRUE(plain_bg.calls.empty());

  const PaddingX4 insets(1, 1, 1, 1);
  box.SetClipping(&insets);
  box.SetLayer(2.5, false);
  box.SetTransformation(Common::Matrix2D(2, 0, 0, 2, 40, 0));
  CallLog log, bg;
  box.Draw(PaddingX4(10), log, bg);
  // The background opens clip, layer and transformation in this order, and the foreground closes
  // them in reverse, like brackets. Swapping two of them in one context would break the nesting.
  ASSERT_EQ(bg.calls.size(), 3u);
  EXPECT_NE(bg.calls[0].find("_clip"), std::string::npos);
  EXPECT_EQ(bg.calls[1], "layerback 2.500000 0");
  EXPECT_EQ(bg.calls[2].rfind("definetransform box", 0), 0u);
  // The command word and its space take 16 characters, so the name runs from there to the next
  // space. The foreground must refer to this same name.
  const std::string name = bg.calls[2].substr(16, bg.calls[2].find(' ', 16) - 16);
  EXPECT_EQ(name.substr(name.size() - 3), "_tf");
  ASSERT_GE(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[0], "usetransform " + name);
  EXPECT_EQ(log.calls[1], "layerfront 2.500000 0");
  EXPECT_EQ(log.calls[2].rfind("endclip box", 0), 0u);
  EXPECT_EQ(log.calls[3], "fill 0");

  // Drawing state: copies of the border keep it, CopyFrom and equality
  // leave it out.
  SimpleBoxBorder copy(box);
  ASSERT_NE(copy.GetTransformation(), nullptr);
  EXPECT_EQ(copy.GetLayerValue(), 2.5);
  SimpleBoxBorder props;
  props.CopyFrom(box);
  EXPECT_EQ(props.GetTransformation(), nullptr);
  // Equal although box has a layer and a transformation; the clipping, which does count, came over
  // with CopyFrom.
  EXPECT_TRUE(props.IsEqual(box));
  box.RemoveTransformation();
  EXPECT_EQ(box.GetTransformation(), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
