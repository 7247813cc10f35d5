/*
 * Checks paragraph styles and their tab stops: defaults, the search for the next stop, copying,
 * hashing, setting by property key and JSON output. A style knows which properties were set, and
 * CopyFrom carries over just those, while IsEqualParagraph and GetHash go by the values. Lengths
 * are stored in whole fortieths, so the default tab stop of 36.0 becomes a grid of 36 * 40 = 1440
 * for NextTabStop.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

std::string Json(const Tab& tab, UInt32 flags) {
  JsonSerializer json(false, false, true);
  tab.Serialize(json, flags);
  return json.Flush().ToStdString();
}

TEST(TabTest, PropertiesSerialisationAndEquality) {
  Tab tab(1, 720);
  EXPECT_EQ(Json(tab, 0), "{\"Position\":720}");
  // With flag 1 the fields still at their defaults are written too, the empty fill string
  // included; with flag 0 they are left out.
  EXPECT_EQ(Json(tab, 1), "{\"FillString\":\"\",\"Position\":720,\"Alignment\":1,\"IsListIndentTab\":false}");
  EXPECT_TRUE(tab.SetProperty(PropertyKey::kPosition, MakeNumberValue(719.9)));
  EXPECT_EQ(tab.GetPosition(), 719);
  // Numbers are cut towards zero, so -0.5 becomes 0, not -1.
  EXPECT_TRUE(tab.SetProperty(PropertyKey::kPosition, MakeNumberValue(-0.5)));
  EXPECT_EQ(tab.GetPosition(), 0);
  EXPECT_FALSE(tab.SetProperty(PropertyKey::kFontSize, MakeNumberValue(1)));

  std::string fill = "..";
  Tab dotted(2, 100, StringRef(fill));
  fill = "xx";  // the stop keeps its own copy
  EXPECT_EQ(dotted.GetFillString().ToStdString(), "..");
  Tab other(dotted);
  // The default mark does not count in IsEqual, so a stop taken from the grid can equal one set by
  // hand.
  other.SetDefault(true);
  EXPECT_TRUE(other.IsEqual(dotted));
}

TEST(SimpleParagraphStyleTest, Defaults) {
  const SimpleParagraphStyle s;
  EXPECT_EQ(s.GetLineHeightMode(), 1);
  EXPECT_EQ(s.GetLineHeightMultiple(), 1.0);
  EXPECT_EQ(s.GetDefaultTabStop(), 36.0);
  EXPECT_EQ(s.GetOrphanLineLimit(), 2u);
  EXPECT_EQ(s.GetWidowLineLimit(), 2u);
  EXPECT_EQ(s.GetOutlineLevel(), -1);
  EXPECT_EQ(s.GetJustification(), 1);
  EXPECT_EQ(s.GetStackingDirection(), 3);
  EXPECT_TRUE(s.GetAdjustRightIndent());
  EXPECT_FALSE(s.HasBorders());
  EXPECT_EQ(s.GetFontSize(), 12.0);
  EXPECT_EQ(s.AsParagraphStyle(), &s);
}

TEST(SimpleParagraphStyleTest, TabStopsAfterPositions) {
  SimpleParagraphStyle s;
  struct Case {
    Int32 after;
    Int32 at;
    bool isDefault;
  };
  // A position already on the grid moves on to the next stop: 0 gives 1440 and 1440 gives 2880.
  const Case defaults[] = {{0, 1440, true}, {1440, 2880, true}, {-1440, -1440, true}, {-100, 0, true}};
  for (const Case& c : defaults) {
    const Tab t = s.NextTabStop(c.after);
    EXPECT_EQ(t.GetPosition(), c.at) << c.after;
    EXPECT_EQ(t.IsDefault(), c.isDefault) << c.after;
  }
  s.AddTabStop(Tab(1, 2000));
  s.AddTabStop(Tab(1, 720));
  // Stops are kept sorted, though 2000 was added before 720. Past the last one the grid takes
  // over: 2000 lies between 1440 and 2880, so 2880 follows.
  const Case explicitStops[] = {{0, 720, false}, {720, 2000, false}, {2000, 2880, true}};
  for (const Case& c : explicitStops) {
    const Tab t = s.NextTabStop(c.after);
    EXPECT_EQ(t.GetPosition(), c.at) << c.after;
    EXPECT_EQ(t.IsDefault(), c.isDefault) << c.after;
  }
  // Without a grid there is nothing to step by, so the position itself comes back, even the
  // largest Int32, where adding a step would overflow.
  s.SetDefaultTabStop(0);
  EXPECT_EQ(s.NextTabStop(5000).GetPosition(), 5000);
  EXPECT_EQ(s.NextTabStop(2147483647).GetPosition(), 2147483647);

  // A stop at a position already taken changes the alignment of the old one instead of adding a
  // third.
  s.AddTabStop(Tab(3, 720, StringRef("-")));
  ASSERT_EQ(s.GetTabStops().Size(), 2u);
  EXPECT_EQ(s.GetTabStops()[0].GetAlignment(), 3);
  EXPECT_EQ(s.GetTabStops()[0].GetFillString().Size(), 0u);
}

TEST(SimpleParagraphStyleTest, SpacingLineHeightAndCopy) {
  SimpleParagraphStyle s;
  // Exact and minimum height share one stored value, so the other getter returns 10 as well; the
  // mode, 3 or 2, tells them apart.
  s.SetLineHeightExactly(10);
  EXPECT_EQ(s.GetLineHeightAtLeast(), 10.0);
  EXPECT_EQ(s.GetLineHeightMode(), 3);
  // 12.0125 * 40 = 480.5 is cut to 480, which reads back as 12.0.
  s.SetLineHeightAtLeast(12.0125);
  EXPECT_EQ(s.GetLineHeight(), 12.0);
  EXPECT_EQ(s.GetLineHeightMode(), 2);

  SimpleParagraphStyle target;
  target.SetFontFace("Arial");
  target.SetSpaceAfter(6);
  SimpleParagraphStyle source;
  source.SetFontFace("Times").SetStartIndent(18);
  source.SetSpaceBeforePercent(50);
  target.CopyFrom(static_cast<const iParagraphStyle&>(source));
  // source never set its space after, so target keeps 6, while the font face set in both is
  // overwritten.
  EXPECT_EQ(target.GetSpaceAfter(), 6.0);
  EXPECT_EQ(target.GetStartIndent(), 18.0);
  EXPECT_EQ(target.GetSpaceBeforePercent(), 50.0);
  EXPECT_EQ(target.GetFontFace().ToStdString(), "Times");
  EXPECT_FALSE(target.IsEqualParagraph(source));
  // An explicit 0 equals a value that was never set, and equal styles must have equal hashes.
  target.SetSpaceAfter(0);
  EXPECT_TRUE(target.IsEqualParagraph(source));
  EXPECT_EQ(target.GetHash(), source.GetHash());
  target.SetKeepWithNext(true);
  EXPECT_NE(target.GetHash(), source.GetHash());

  EXPECT_LAYOUT_ASSERT(s.SetFontFace(StringRef()), "face.size() != 0");
}

TEST(SimpleParagraphStyleTest, PropertiesAndNestedObjects) {
  SimpleParagraphStyle s;
  EXPECT_TRUE(s.SetProperty(PropertyKey::kOutlineLevel, MakeNumberValue(-3.7)));
  EXPECT_EQ(s.GetOutlineLevel(), -3);
  EXPECT_TRUE(s.SetProperty(PropertyKey::kKeepWithNext, PropertyValue::Bool(true)));
  EXPECT_TRUE(s.GetKeepWithNext());
  // kBold belongs to the text properties, which a paragraph style accepts along with its own.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kBold, PropertyValue::Bool(true)));
  EXPECT_TRUE(s.GetBold());
  EXPECT_FALSE(s.SetProperty(PropertyKey::kAdjustRightIndent, PropertyValue::Bool(false)));
  EXPECT_FALSE(s.SetProperty(PropertyKey::kThickness, MakeNumberValue(1)));
  EXPECT_TRUE(s.SetProperty(PropertyKey::kTabStops, MakeNumberValue(1)));

  // Index 0 starts a new list and index 1 adds to it. Asking for 0 again below drops both stops
  // and leaves one fresh one, so a stop's pointer should be used before the next request.
  iSettableProperties* tab = s.GetPropertyObject(PropertyKey::kTabStops, 0);
  ASSERT_NE(tab, nullptr);
  tab->SetProperty(PropertyKey::kPosition, MakeNumberValue(300));
  s.GetPropertyObject(PropertyKey::kTabStops, 1)->SetProperty(PropertyKey::kPosition, MakeNumberValue(600));
  EXPECT_EQ(s.GetTabStops().Size(), 2u);
  s.GetPropertyObject(PropertyKey::kTabStops, 0);
  EXPECT_EQ(s.GetTabStops().Size(), 1u);

  EXPECT_FALSE(s.HasBorders());
  // Asking for the borders creates them, so this call changes HasBorders even if nothing is set
  // through it.
  iSettableProperties* borders = s.GetPropertyObject(PropertyKey::kBorders, 0);
  ASSERT_NE(borders, nullptr);
  EXPECT_TRUE(s.HasBorders());
  EXPECT_NE(s.GetPropertyObject(PropertyKey::kTextBorder, 0), nullptr);
}

TEST(SimpleParagraphStyleTest, SerialisesParagraphThenText) {
  SimpleParagraphStyle s;
  JsonSerializer json(false, false, true);
  s.Serialize(json, 0);
  const std::string text = json.Flush().ToStdString();
  EXPECT_EQ(text.rfind("{\"SpaceAfterPercent\":0.0,\"SpaceBeforePercent\":0.0,\"StartIndent\":0.0", 0), 0u) << text;
  EXPECT_NE(text.find("\"DefaultTabStop\":36.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"TabStops\":[]"), std::string::npos) << text;
  // Borders that were never created are left out, whereas the empty tab list is written.
  EXPECT_EQ(text.find("Borders"), std::string::npos) << text;
  // SuppressAutoHyphens ends the paragraph's fields, and FontSize directly after it begins the
  // text's.
  EXPECT_NE(text.find("\"SuppressAutoHyphens\":false,\"FontSize\":12.0"), std::string::npos) << text;
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
