/*
 * Checks how a text style stores, couples, compares and writes out its settings, on style objects
 * used directly without a style manager. Values go in through chained setters, by property key or
 * by copying, and come back through getters, the hash or JSON text. That text is compared whole,
 * so key order and left-out defaults count as behaviour.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

std::string Json(const iTextStyle& style, UInt32 flags = 0) {
  JsonSerializer json(false, false, true);
  style.Serialize(json, flags);
  return json.Flush().ToStdString();
}

TEST(SimpleTextStyleTest, Defaults) {
  const SimpleTextStyle s;
  EXPECT_EQ(s.GetFontSize(), 12.0);
  EXPECT_EQ(s.GetColor().argb, 0xFF000000u);
  EXPECT_TRUE(s.GetColor().isAuto);
  EXPECT_EQ(s.GetXScaling(), 1.0);
  EXPECT_EQ(s.GetFlowDirection(), 2u);
  EXPECT_EQ(s.GetFontFace().Size(), 0u);
  EXPECT_EQ(s.GetPropertyMask(), 0x3FFFFFu);
  // Four entries appear even at their defaults, while the automatic colour and the flow direction
  // of 2 leave none.
  EXPECT_EQ(Json(s), "{\"FontSize\":12.0,\"Family\":\"\",\"SpacingAdjust\":0,\"Locale\":\"\"}");
}

TEST(SimpleTextStyleTest, FontSizeRoundsToFortieths) {
  SimpleTextStyle s;
  s.SetFontFace("Arial");
  // Sizes are kept in fortieths: 12.0125 * 40 = 480.5 gives 480 and 12.0375 * 40 = 481.5 gives
  // 482, so a half goes to the even neighbour.
  EXPECT_EQ(s.SetFontSize(12.0125).GetFontSizeUnits(), 480);
  EXPECT_EQ(s.SetFontSize(12.0375).GetFontSizeUnits(), 482);
  EXPECT_EQ(SimpleTextStyle(s, 481).GetFontSize(), 12.025);
  // An oversized value stops at the largest 32-bit signed integer instead of overflowing.
  EXPECT_EQ(s.SetFontSize(1e300).GetFontSizeUnits(), 2147483647);
}

TEST(SimpleTextStyleTest, FlagCouplings) {
  SimpleTextStyle s;
  s.SetDoubleStrikeout(true).SetStrikeout(true);
  EXPECT_TRUE(s.GetStrikeout());
  EXPECT_FALSE(s.GetDoubleStrikeout());
  s.SetDoubleStrikeout(true);
  EXPECT_FALSE(s.GetStrikeout());
  // Turning either strikeout on clears the other, but turning the single one off leaves the double
  // one alone.
  s.SetStrikeout(false);
  EXPECT_TRUE(s.GetDoubleStrikeout());
  s.SetSuperscript(true).SetSubscript(true);
  EXPECT_TRUE(s.GetSuperscript() && s.GetSubscript());

  const struct {
    UInt32 set;
    UInt32 get;
  } directions[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 2}};
  for (const auto& d : directions) {
    // Starting from 3 exposes a write that changes nothing; 7 reads back as 2, where keeping its
    // two low bits would give 3.
    s.SetFlowDirection(3);
    EXPECT_EQ(s.SetFlowDirection(d.set).GetFlowDirection(), d.get) << d.set;
  }
}

TEST(SimpleTextStyleTest, SetPropertyByKey) {
  SimpleTextStyle s;
  // The match is case-sensitive: "Auto" is accepted, yet ends as a non-automatic colour of 0.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kColor, PropertyValue::Text("Auto")));
  EXPECT_EQ(s.GetColor().argb, 0u);
  EXPECT_FALSE(s.GetColor().isAuto);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kColor, PropertyValue::Text("auto")));
  EXPECT_EQ(s.GetColor().argb, 0xFF000000u);
  EXPECT_TRUE(s.GetColor().isAuto);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kBold, PropertyValue::Bool(true)));
  EXPECT_TRUE(s.GetBold());
  // A number is not read as a boolean, so 1 switches bold off while the call still reports
  // success.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kBold, MakeNumberValue(1)));
  EXPECT_FALSE(s.GetBold());
  EXPECT_TRUE(s.SetProperty(PropertyKey::kFontSize, MakeNumberValue(9.5)));
  EXPECT_EQ(s.GetFontSizeUnits(), 380);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kSpacingAdjustment, MakeNumberValue(-12.7)));
  EXPECT_EQ(s.GetSpacingAdjust(), -12);
  // 259 is 0x103, of which the low byte, 3, is kept.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kFlowDirection, MakeNumberValue(259)));
  EXPECT_EQ(s.GetFlowDirection(), 3u);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kFontFamily, PropertyValue::Text("Arial")));
  EXPECT_EQ(s.GetFontFace().ToStdString(), "Arial");
  EXPECT_LAYOUT_ASSERT(s.SetProperty(PropertyKey::kFontFamily, MakeNumberValue(1)), "face.size()!=0");
  EXPECT_FALSE(s.SetProperty(PropertyKey::kStartIndent, MakeNumberValue(1)));
  EXPECT_TRUE(s.SetProperty(PropertyKey::kUsePreciseAscender, PropertyValue::Null()));

  SimpleBorder border;
  border.SetThickness(8).SetStyle(Double);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kTextBorder, PropertyValue::Object(&border)));
  EXPECT_EQ(s.GetTextBorder()->GetThickness(), 8);
  EXPECT_EQ(s.GetPropertyObject(PropertyKey::kTextBorder, 0), s.GetTextBorderForEdit());
  EXPECT_EQ(s.GetPropertyObject(PropertyKey::kBold, 0), nullptr);
}

TEST(SimpleTextStyleTest, EqualIdenticalHashAndCopy) {
  SimpleTextStyle a;
  a.SetFontFace("Times").SetBold(true).SetFontSize(10);
  SimpleTextStyle b;
  b.CopyFrom(a);
  b.SetName("Other");
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsIdentical(b));
  EXPECT_EQ(a.GetHash(), b.GetHash());
  EXPECT_EQ(b.GetName().Size(), 0u + 5);

  SimpleTextStyle c(a);
  // Locale counts for identity and for the hash but not for IsEqual, so equal styles may hash
  // differently; the name set above counts for identity alone.
  c.SetLocale("de-DE");
  EXPECT_TRUE(a.IsEqual(c));
  EXPECT_FALSE(a.IsIdentical(c));
  EXPECT_NE(a.GetHash(), c.GetHash());

  SimpleTextStyle d(a);
  // IsEqual ignores the colour number while both sides are automatic.
  d.SetColor(ColorValue{0x12345678u, true});
  EXPECT_TRUE(a.IsEqual(d));
  d.SetStrikeout(true);
  SimpleTextStyle e(a);
  e.SetDoubleStrikeout(true);
  EXPECT_FALSE(d.IsEqual(e));

  SimpleTextStyle empty;
  EXPECT_LAYOUT_ASSERT(b.CopyFrom(empty), "face.size()!=0");
  EXPECT_TRUE(a.IsIdentical(SimpleTextStyle(a)));
}

TEST(SimpleTextStyleTest, SerialisesSetValues) {
  SimpleTextStyle s;
  s.SetFontFace("Arial").SetItalic(true).SetFlowDirection(1).SetColor(ColorValue{0xFF102030u, false});
  s.SetVerticalPositionAdjustment(3);
  EXPECT_EQ(Json(s),
            "{\"FontSize\":12.0,\"Family\":\"Arial\",\"FlowDirection\":1,\"Italic\":true,\"SpacingAdjust\":0,"
            "\"Color\":4279246896,\"Locale\":\"\",\"VerticalPositionAdjustment\":3.0}");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
