/*
 * Parses label patterns into parts, composes labels from counters, and checks how list levels are
 * created, serialised, copied and tied to counted style references. A pattern is split into
 * placeholders, each with the literal text that follows it, and ComposeLabel later fills counters
 * into them. Creating a level can move the existing ones, so references are taken after the
 * highest level has been created. Spacing lengths are stored in whole fortieths, which explains
 * the odd values used for them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "tests/Layout/FlowDocument/LayoutAssert.h"

namespace kyv {
namespace Layout {
namespace {

// Writes a part as [level|text]. Level -1 marks literal text that stands before the first
// placeholder.
std::string Parts(const SimpleListStyleLevel& level) {
  UInt32 n = 0;
  const iListStyle::iLevel::FormatPart* parts = level.GetFormatParts(&n);
  std::string out;
  for (UInt32 i = 0; i < n; ++i) {
    out += '[';
    out += std::to_string(parts[i].level);
    out += '|';
    out.append(parts[i].text.Data(), parts[i].text.Size());
    out += ']';
  }
  return out;
}

std::string Json(const SimpleListStyleLevel& level, UInt32 flags = 0) {
  JsonSerializer json(false, false, true);
  level.Serialize(json, flags);
  return json.Flush().ToStdString();
}

TEST(SimpleListStyleTest, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* parts;
    const char* readBack;
  };
  // Parsing stops at the first placeholder that is not a number and keeps what it has: {0}.{x}{1}
  // gives [0|.], while {x}.{1} gives nothing. Hexadecimal numbers are accepted and read back as
  // decimal, {0x2} as {2}.
  const Case cases[] = {
      {"{0}.", "[0|.]", "{0}."},
      {"Item {0}.{1})", "[-1|Item ][0|.][1|)]", "Item {0}.{1})"},
      {"{x}.{1}", "", ""},
      {"{0}.{x}{1}", "[0|.]", "{0}."},
      {"plain", "[-1|plain]", "plain"},
      {"", "", ""},
      {"{0x2}-", "[2|-]", "{2}-"},
      {"{3", "", ""},
  };
  for (const Case& c : cases) {
    SimpleListStyleLevel level(0);
    level.SetFormat(c.pattern);
    EXPECT_EQ(Parts(level), c.parts) << c.pattern;
    std::string back;
    level.GetFormat(&back);
    EXPECT_EQ(back, c.readBack) << c.pattern;
  }
  SimpleListStyleLevel twice(0);
  twice.SetFormat("{0}.");
  // SetFormat adds to the parts already there, so the second pattern follows the first.
  twice.SetFormat("{1})");
  EXPECT_EQ(Parts(twice), "[0|.][1|)]");
}

TEST(SimpleListStyleTest, LevelDefaultsAndSerialisation) {
  SimpleListStyle list;
  EXPECT_EQ(list.GetOrCreateLevel(0).GetRestartLevel(), -1);
  // Creating levels may move the earlier ones: fetch them again afterwards.
  EXPECT_EQ(Json(list.GetOrCreateLevel(3)), "{\"Format\":\"\",\"RestartLevel\":2}");
  SimpleListStyleLevel& level0 = list.GetLevel(0);
  EXPECT_EQ(level0.GetNumberingStart(), 1);
  EXPECT_EQ(level0.GetNumberFormat(), 1);
  EXPECT_EQ(level0.GetSeparator().ToStdString(), "\t");
  EXPECT_FALSE(level0.IsOrdered());
  EXPECT_EQ(Json(level0), "{\"Format\":\"\"}");
  EXPECT_EQ(list.GetLevelCount(), 4u);

  SimpleListStyle five;
  five.GetOrCreateLevel(4);
  ASSERT_EQ(five.GetLevelCount(), 5u);
  for (Int32 i = 0; i < 5; ++i) EXPECT_EQ(five.GetLevel(i).GetLevelIndex(), i);

  iSettableProperties* spacing = level0.GetPropertyObject(139, 0);
  ASSERT_NE(spacing, nullptr);
  // 480.7 is cut to 480 fortieths, and 480 / 40 = 12.0. Setting the space does not switch the
  // spacing on.
  EXPECT_TRUE(spacing->SetProperty(140, MakeNumberValue(480.7)));
  EXPECT_EQ(level0.GetLegacySpacing().space, 12.0);
  EXPECT_FALSE(level0.GetLegacySpacing().on);
  // 12.0125 * 40 = 480.5 is cut to 480, and 3 * 40 = 120.
  level0.SetLegacySpacing(iListStyle::iLevel::LegacySpacingInfo(true, 12.0125, 3));
  EXPECT_EQ(Json(level0), "{\"Format\":\"\",\"LegacySpacing\":{\"Space\":480,\"Indent\":120}}");
  EXPECT_TRUE(level0.SetProperty(139, MakeNumberValue(0)));
  EXPECT_FALSE(level0.GetLegacySpacing().on);

  EXPECT_TRUE(level0.SetProperty(129, PropertyValue::Bool(true)));
  EXPECT_TRUE(level0.SetProperty(134, PropertyValue::Text("{0}.")));
  EXPECT_FALSE(level0.SetProperty(PropertyKey::kFontSize, MakeNumberValue(3)));
  SimpleListStyle copy(list);
  EXPECT_TRUE(copy.GetLevel(0).IsOrdered());
  EXPECT_EQ(Parts(copy.GetLevel(0)), "[0|.]");
}

TEST(SimpleListStyleTest, LevelsOutsideTheListAreRefused) {
  SimpleListStyle list;
  list.GetOrCreateLevel(1);
  EXPECT_LAYOUT_ASSERT(list.GetLevel(2), "index >= 0 && static_cast<UInt32>(index) < m_levels.Size()");
  EXPECT_LAYOUT_ASSERT(list.GetLevel(-1), "index >= 0 && static_cast<UInt32>(index) < m_levels.Size()");
  EXPECT_LAYOUT_ASSERT(list.GetOrCreateLevel(1 << 30), "index >= 0 && index < kMaxLevels");
  // Unlike GetLevel, GetPropertyObject creates a missing level: the list had levels 0 and 1, and
  // index 2 adds the third.
  iSettableProperties* created = list.GetPropertyObject(128, 2);
  EXPECT_EQ(created, &list.GetLevel(2));
  EXPECT_EQ(list.GetPropertyObject(3, 0), nullptr);
}

TEST(SimpleListStyleTest, LevelsCountTheirParagraphStyles) {
  // Declared first, so it is destroyed last, after the style references that it counts.
  FrugalStyleManager manager;
  StyleRef<iParagraphStyle> style = manager.CreateParagraphStyle();
  style->SetFontFace("Times");
  {
    SimpleListStyleLevel level(0);
    level.SetParagraphStyle(style);
    EXPECT_EQ(level.GetParagraphStyle(), style);
    const std::string json = Json(level);
    EXPECT_NE(json.find("\"ParagraphStyle\":{\"PStyle\":{"), std::string::npos) << json;
    // A plain number for the style key drops the reference; an empty reference has the identifier
    // -1.
    EXPECT_TRUE(level.SetProperty(136, MakeNumberValue(1)));
    EXPECT_TRUE(level.GetParagraphStyle().IsEmpty());
    EXPECT_EQ(level.GetParagraphStyle().GetId(), -1);
  }

  StyleRef<iListStyle> list = manager.CreateListStyle();
  EXPECT_EQ(manager.GetListStyleRefCount(list.GetId()), 1);
  {
    StyleRef<iListStyle> copy = list;
    EXPECT_EQ(manager.GetListStyleRefCount(list.GetId()), 2);
    // Self-assignment must leave the count at 2. The end of the block then gives back the copy's
    // share, which brings it to 1.
    copy.Assign(copy);
    EXPECT_EQ(manager.GetListStyleRefCount(list.GetId()), 2);
  }
  EXPECT_EQ(manager.GetListStyleRefCount(list.GetId()), 1);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

#include "Layout/FlowDocument/ListNumberFormat.h"

namespace kyv {
namespace Layout {
namespace {

TEST(SimpleListStyleTest, ComposedLabels) {
  SimpleListStyle style;
  // Created first because l0 and l1 are held for the whole test, and growing the list later could
  // leave them dangling.
  style.GetOrCreateLevel(2);
  iListStyle::iLevel& l0 = style.GetLevel(0);
  l0.SetOrdered(true);
  l0.SetFormat("{0}.");
  iListStyle::iLevel& l1 = style.GetLevel(1);
  l1.SetOrdered(true);
  l1.SetNumberFormat(LowerLetter);
  l1.SetFormat("Item {0}.{1}){2}");
  style.GetLevel(2).SetFormat("[{2}]");  // not ordered
  // Counters are indexed by level: {0} takes 2, {1} takes 3, written as the letter c, and {2}
  // takes 4.
  const Int32 counters[] = {2, 3, 4};
  struct Case {
    Int32 level;
    UInt32 count;
    bool ordered_only;
    const char* label;
  } cases[] = {
      {0, 3, true, "2."},
      // {2} lies beyond level 1: only its literal (empty here) remains.
      {1, 3, true, "Item 2.c)"},
      // Fewer counters than levels: the missing number is left out.
      {1, 1, true, "Item 2.)"},
      // An unordered level gives only its literals, unless every level counts.
      {2, 3, true, "[]"},
      {2, 3, false, "[4]"},
      {3, 3, true, ""},
      {-1, 3, true, ""},
  };
  // Levels 3 and -1 lie outside the list and give an empty label here, where GetLevel would
  // assert.
  for (const Case& c : cases) {
    EXPECT_EQ(style.ComposeLabel(c.level, counters, c.count, StringRef(), c.ordered_only), c.label) << c.level;
  }
  // Legal numbering writes every outer number in decimal, but keeps the
  // zero-padded decimal form.
  l0.SetNumberFormat(UpperRoman);
  EXPECT_EQ(style.ComposeLabel(1, counters, 3, StringRef()), "Item II.c)");
  // The flag is set on the level being composed, not on the outer one: II becomes 2 and l1's own
  // letter c becomes 3, while l0 keeps its roman format.
  l1.SetLegalNumFormat(true);
  EXPECT_EQ(style.ComposeLabel(1, counters, 3, StringRef()), "Item 2.3)");
  l0.SetNumberFormat(DecimalZero);
  EXPECT_EQ(style.ComposeLabel(1, counters, 3, StringRef()), "Item 02.3)");
  // Word formats speak the given language.
  l0.SetNumberFormat(OrdinalText);
  const Int32 thirteen[] = {13};
  EXPECT_EQ(style.ComposeLabel(0, thirteen, 1, StringRef("de")), "dreizehnte.");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
