/*
 * Checks how a border style and one thickness turn into parallel lines, dashes, side colours and
 * the calls that draw an edge. Make builds the border, the geometry getters are compared with
 * tables, and DrawEdge is run against a CallLog. The lines of a border are indexed from 0 up to
 * GetLineCount. Thickness is the basic unit: widths, gaps and dash lengths are derived from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "tests/Layout/FlowDocument/CallLog.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

SimpleBorder Make(UInt32 style, Int32 t, UInt32 color = 0xFF000000u) {
  SimpleBorder b;
  b.SetStyle(style).SetThickness(t).SetColor(color);
  return b;
}

// Six entries are enough for the longest pattern, DashDotDot. The return value is the number
// written, so a style without dashes gives an empty vector.
std::vector<Int32> Dash(const SimpleBorder& b, UInt32 line) {
  Int32 buf[6];
  const UInt32 n = b.GetDashPattern(buf, 6, line);
  return std::vector<Int32>(buf, buf + n);
}

TEST(SimpleBorderTest, LinesOffsetsWidthsPerStyle) {
  struct Case {
    UInt32 style;
    Int32 t;
    UInt32 lines;
    std::vector<Int32> offsets;
    std::vector<Int32> widths;
    Int32 effective;
  };
  const Case cases[] = {
      {Single, 40, 1, {0}, {40}, 40},
      {Double, 40, 2, {40, -40}, {40, 40}, 120},
      {Triple, 40, 3, {80, 0, -80}, {40, 40, 40}, 200},
      {ThinThickSmallGap, 41, 2, {26, -10}, {10, 41}, 62},
      {ThickThinSmallGap, 41, 2, {10, -26}, {41, 10}, 62},
      {ThinThickThinSmallGap, 40, 3, {35, 0, -35}, {10, 40, 10}, 80},
      {ThinThickMediumGap, 40, 2, {30, -20}, {20, 40}, 80},
      {ThickThinMediumGap, 40, 2, {20, -30}, {40, 20}, 80},
      {ThinThickThinMediumGap, 40, 3, {50, 0, -50}, {20, 40, 20}, 120},
      {SlantDashDot, 41, 2, {20, -20}, {41, 41}, 41},
      {99, 40, 1, {0}, {40}, 40},  // out of range behaves as Single
  };
  for (const Case& c : cases) {
    const SimpleBorder b = Make(c.style, c.t);
    ASSERT_EQ(b.GetLineCount(), c.lines) << c.style;
    for (UInt32 i = 0; i < c.lines; ++i) {
      EXPECT_EQ(b.GetLineOffset(i), c.offsets[i]) << c.style << " line " << i;
      EXPECT_EQ(b.GetLineThickness(i), c.widths[i]) << c.style << " line " << i;
    }
    // One past the last line gives 0 and does not fail.
    EXPECT_EQ(b.GetLineOffset(c.lines), 0) << c.style;
    EXPECT_EQ(iBorder::GetEffectiveWidth(b), c.effective) << c.style;
  }
}

TEST(SimpleBorderTest, DashArrays) {
  // The slanted lines use multiples of the thickness: 10, 2, 4, 2 and 11, 1, 5, 1. Each dash with
  // its gap totals the same on both lines (12, then 6), so the two stay in step.
  EXPECT_EQ(Dash(Make(SlantDashDot, 41), 0), (std::vector<Int32>{410, 82, 164, 82}));
  EXPECT_EQ(Dash(Make(SlantDashDot, 41), 1), (std::vector<Int32>{451, 41, 205, 41}));
  EXPECT_EQ(Dash(Make(Hair, 10), 0), (std::vector<Int32>{10}));
  EXPECT_EQ(Dash(Make(Dashed, 10), 0), (std::vector<Int32>{30}));
  EXPECT_EQ(Dash(Make(Dotted, 10), 0), (std::vector<Int32>{20}));
  EXPECT_EQ(Dash(Make(DashDot, 10), 0), (std::vector<Int32>{90, 30, 30, 30}));
  EXPECT_EQ(Dash(Make(DashDotDot, 10), 0), (std::vector<Int32>{90, 30, 30, 30, 30, 30}));
  EXPECT_EQ(Dash(Make(DashSmallGap, 10), 0), (std::vector<Int32>{40, 10}));
  EXPECT_TRUE(Dash(Make(Double, 10), 0).empty());
}

TEST(SimpleBorderTest, InsetAndOutsetDarkenTheirSides) {
  const UInt32 c = 0xFF4080C0u;
  // Each colour channel is halved and alpha is kept: 40, 80, C0 become 20, 40, 60.
  const UInt32 dark = 0xFF204060u;
  const SimpleBorder inset = Make(Inset, 10, c);
  const SimpleBorder outset = Make(Outset, 10, c);
  const UInt32 insetSides[4] = {c, c, dark, dark};
  const UInt32 outsetSides[4] = {dark, dark, c, c};
  for (Int32 side = 0; side < 4; ++side) {
    EXPECT_EQ(inset.GetLineColor(side), insetSides[side]) << side;
    EXPECT_EQ(outset.GetLineColor(side), outsetSides[side]) << side;
    EXPECT_EQ(Make(Single, 10, c).GetLineColor(side), c);
  }
}

// Equality ignores the offset and the gradient. Copying a border clones its gradient, so the two
// do not share one object.
TEST(SimpleBorderTest, EqualityJoiningAndProperties) {
  SimpleBorder a = Make(Single, 20, 0xFF112233u);
  SimpleBorder b = a;
  b.SetOffset(7);
  EXPECT_TRUE(a.IsEqual(b));
  Gradient g;
  g.m_stops = {{0, 0xFF000000u}, {1, 0xFFFFFFFFu}};
  b.SetGradientColor(&g);
  EXPECT_TRUE(a.IsEqual(b));
  SimpleBorder copy(b);
  ASSERT_NE(copy.GetGradientColor(), nullptr);
  EXPECT_NE(copy.GetGradientColor(), b.GetGradientColor());
  EXPECT_TRUE(copy.IsEqual(b));

  // Mirrored thin and thick styles can be joined without being equal, provided that the thickness
  // matches.
  const SimpleBorder thin = Make(ThinThickMediumGap, 30);
  const SimpleBorder thick = Make(ThickThinMediumGap, 30);
  EXPECT_TRUE(iBorder::AreJoinable(thin, thick));
  EXPECT_FALSE(thin.IsEqual(thick));
  EXPECT_FALSE(iBorder::AreJoinable(thin, Make(ThickThinMediumGap, 31)));
  EXPECT_TRUE(iBorder::IsAsymmetricStyle(ThinThickSmallGap));
  EXPECT_FALSE(iBorder::IsAsymmetricStyle(ThinThickThinSmallGap));

  // A value of the wrong type is accepted and resets the property: a number clears the gradient
  // and text sets the style to 0. Fractions are cut off and 1e30 stops at the largest Int32. A key
  // that a border does not have returns false.
  EXPECT_TRUE(b.SetProperty(PropertyKey::kGradientColor, MakeNumberValue(3)));
  EXPECT_EQ(b.GetGradientColor(), nullptr);
  EXPECT_TRUE(b.SetProperty(PropertyKey::kThickness, MakeNumberValue(12.9)));
  EXPECT_EQ(b.GetThickness(), 12);
  EXPECT_TRUE(b.SetProperty(PropertyKey::kStyle, PropertyValue::Text("x")));
  EXPECT_EQ(b.GetStyle(), 0u);
  EXPECT_TRUE(b.SetProperty(PropertyKey::kThickness, MakeNumberValue(1e30)));
  EXPECT_EQ(b.GetThickness(), 2147483647);
  EXPECT_FALSE(b.SetProperty(PropertyKey::kFontSize, MakeNumberValue(1)));
  EXPECT_EQ(b.GetPropertyObject(PropertyKey::kColor, 0), nullptr);
}

TEST(SimpleBorderTest, SerialisesNonDefaultsOnly) {
  JsonSerializer json(false, false, true);
  // Colour 0 overrides the opaque black from Make and is left out as a default.
  Make(Double, 40, 0).SerializeProperties(json, false);
  EXPECT_EQ(json.Flush().ToStdString(), "{\"Thickness\":40,\"Style\":1}");
}

TEST(SimpleBorderTest, DrawEdgeStrokesAndReturnsToTheNominalEnd) {
  testing::CallLog log;
  // The stroke starts 5 early and runs 5 + 100 + 5 = 110, then the pen steps back 5 to end at 100.
  // The dash of 30 is three times the thickness.
  SimpleBorder::DrawEdge(Make(Dashed, 10, 0xFF0000FFu), 1, 0, 100, 5, 5, log, 0, 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"move -5 0", "width 10", "stroke 4278190335", "dash 30",
                                                 "line 110 0", "move -5 0"}));

  testing::CallLog hidden;
  // Zero or negative thickness, or line index 3 of a three-line style, draws nothing. The pen
  // still advances by the nominal length, without the extensions, so that the next edge starts in
  // the right place.
  SimpleBorder::DrawEdge(Make(Single, 0), 0, -1, 100, 5, 5, hidden, 0, 0);
  SimpleBorder::DrawEdge(Make(Single, -3), 0, 1, 50, 0, 0, hidden, 0, 0);
  SimpleBorder::DrawEdge(Make(ThinThickThinSmallGap, 20), 1, 0, 30, 0, 0, hidden, 3, 0);
  EXPECT_EQ(hidden.calls, (std::vector<std::string>{"move 0 -100", "move 0 50", "move 30 0"}));

  testing::CallLog none;
  EXPECT_LAYOUT_ASSERT(SimpleBorder::DrawEdge(Make(Single, 10), 0, 0, 10, 0, 0, none, 0, 0), "dir.LengthSq() > 0.0");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
