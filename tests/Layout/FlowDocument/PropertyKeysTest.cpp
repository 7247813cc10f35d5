/*
 * Checks the table that ties property keys to names, and the number conversions that property
 * values go through. Names are read in both directions: GetPropertyName turns a key into text,
 * GetPropertyKey turns text into a key, and the lookups of StyleDeserializer and ElementModifier
 * have to agree with the latter. A key without a name gives empty text and an unknown name gives
 * 0, so 0 cannot stand for a real property.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Layout/FlowDocument/ElementModifier.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/StyleDeserializer.h"

namespace kyv {
namespace Layout {
namespace {

TEST(PropertyKeysTest, NamesOfTheTable) {
  struct Case {
    UInt16 key;
    const char* name;
  };
  const Case cases[] = {
      {0, "INVALID"},   {1, "Type"},      {2, ""},        {34, "FontSize"},        {144, "PreferredWidth"},
      {181, ""},        {180, "FooterEvenPage"}, {182, "NotePosition"}, {199, "PreAndPostSerialized"},
      {200, ""},        {0xFFFF, ""},
  };
  for (const Case& c : cases) {
    const StringRef name = GetPropertyName(c.key);
    EXPECT_EQ(name.ToStdString(), c.name) << c.key;
    if (c.name[0] == 0) {
      EXPECT_EQ(name.Size(), 0u) << c.key;
    }
  }
}

TEST(PropertyKeysTest, EveryAssignedKeyButTwoHasANameOfItsOwn) {
  for (UInt16 key = 1; key < 200; ++key) {
    if (key == 2 || key == 181) continue;
    EXPECT_GT(GetPropertyName(key).Size(), 0u) << key;
  }
}

// One table reads names back: every name gives its key, the text style's
// own names give theirs, and the style and tracked-change readers agree.
TEST(PropertyKeysTest, NamesReadBackToTheirKeys) {
  for (UInt16 key = 1; key < 200; ++key) {
    const StringRef name = GetPropertyName(key);
    if (name.Size() == 0) continue;
    const UInt16 back = GetPropertyKey(name);
    // A name given twice reads back as its first key.
    EXPECT_EQ(GetPropertyName(back).ToStdString(), name.ToStdString()) << key;
    EXPECT_LE(back, key) << key;
    EXPECT_EQ(StyleDeserializer::KeyToProperty(name), back) << key;
    EXPECT_EQ(ElementModifier::KeyId(name), back) << key;
  }
  struct Alias {
    const char* name;
    UInt16 key;
  };
  const Alias aliases[] = {{"Family", PropertyKey::kFontFamily},       {"SuperScript", PropertyKey::kSuperscript},
                           {"SubScript", PropertyKey::kSubscript},     {"SpacingAdjust", PropertyKey::kSpacingAdjustment},
                           {"StrikeThrough", PropertyKey::kStrikethrough},
                           {"DoubleStrikeThrough", PropertyKey::kDoubleStrikethrough},
                           {"ContextualAlternates", PropertyKey::kContextualAlternatives}};
  for (const Alias& a : aliases) {
    EXPECT_EQ(GetPropertyKey(StringRef(a.name)), a.key) << a.name;
    EXPECT_EQ(ElementModifier::KeyId(StringRef(a.name)), a.key) << a.name;
  }
  // Matching is exact: "fontsize" fails on its case and "FontSize " on the trailing blank.
  // "INVALID" is the text of key 0, so it reads back as 0 just like an unknown name.
  for (const char* none : {"", "INVALID", "fontsize", "FontSize ", "NoSuchKey"}) {
    EXPECT_EQ(GetPropertyKey(StringRef(none)), 0) << none;
  }
}

TEST(PropertyKeysTest, PointsRoundToFortiethsTiesToEvenAndSaturate) {
  struct Case {
    double points;
    Int32 units;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {12.0125, 480}, {12.0375, 482}, {12.0, 480}, {-0.0125, 0}, {-0.0375, -2}, {0.0374, 1},
      {1e12, std::numeric_limits<Int32>::max()}, {-1e12, std::numeric_limits<Int32>::min()},
      {inf, std::numeric_limits<Int32>::max()},  {-inf, std::numeric_limits<Int32>::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PointsToUnits(c.points), c.units) << c.points;
  EXPECT_DOUBLE_EQ(UnitsToPoints(481), 12.025);
}

// Fractions are cut towards zero, so -7.9 gives -7. Text is not parsed: "12" gives 0. For the
// unsigned form 1e20 saturates, while -1 arrives at the same 0xFFFFFFFF.
TEST(PropertyKeysTest, ValueConversions) {
  EXPECT_EQ(PropertyToInt32(MakeNumberValue(-7.9)), -7);
  EXPECT_EQ(PropertyToInt32(MakeNumberValue(3e10)), std::numeric_limits<Int32>::max());
  EXPECT_EQ(PropertyToInt32(MakeNumberValue(std::nan(""))), 0);
  EXPECT_EQ(PropertyToInt32(PropertyValue::Text("12")), 0);
  EXPECT_EQ(PropertyToUInt32(MakeNumberValue(4294967295.0)), 0xFFFFFFFFu);
  EXPECT_EQ(PropertyToUInt32(MakeNumberValue(1e20)), 0xFFFFFFFFu);
  EXPECT_EQ(PropertyToUInt32(MakeNumberValue(-1)), 0xFFFFFFFFu);
  EXPECT_TRUE(PropertyToBool(PropertyValue::Bool(true)));
  // A number is not taken for a truth value, not even 1.
  EXPECT_FALSE(PropertyToBool(MakeNumberValue(1)));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
