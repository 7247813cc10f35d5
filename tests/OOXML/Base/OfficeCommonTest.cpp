// Measures, value determinants and theme fonts shared by the converters.
#include <gtest/gtest.h>

#include <cstring>

#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/OOXMLDeterminant.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Base/OfficeMeasures.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace OOXML {
namespace {

// Turns a token into its enum id. Id 0 means the token is unknown, so a misspelt token is reported
// here by its text instead of reaching a mapping as 0.
UInt16 T(const char* text) {
  const UInt16 id = EnumFromToken(text, static_cast<UInt32>(std::strlen(text)));
  EXPECT_NE(id, 0) << text;
  return id;
}

TEST(OfficeMeasuresTest, UniversalMeasures) {
  struct Case {
    const char* text;
    bool pixels;
    Int32 twips;
  };
  // An inch is 1440 twips and a point 20. Lengths with a unit round to the nearest twip: 10 mm is
  // 566.9 and gives 567. A number without a unit is cut, so -7.9 gives -7, unless it counts as
  // pixels, 96 to the inch. An unknown unit is read as points, 5 * 20 = 100, and values too large
  // are held at the ends of Int32.
  const Case cases[] = {
      {"2.5in", false, 3600},   {"12pt", false, 240},      {"914400emu", false, 1440}, {"10mm", false, 567},
      {"3cm", false, 1701},     {"1pc", false, 240},       {"2pi", false, 480},        {"65536fd", false, 1},
      {"abcpt", false, 1},      {"", false, 77},           {"96", true, 1440},         {"x", true, 1440},
      {"x", false, 1},          {"-7.9", false, -7},       {"1e30pt", false, 2147483647},
      {"-1e30in", false, -2147483647 - 1},                 {"5xy", false, 100},        {"nanpt", false, 1},
  };
  // 77 is the fallback passed in by the caller. An unreadable number such as abcpt does not take
  // it but gives 1.
  for (const Case& c : cases) EXPECT_EQ(ParseUniversalMeasure(c.text, c.pixels, 77), c.twips) << c.text;
  // A bare number is in EMU, 12700 to the point, so this is one point or 20 twips. A text with a
  // unit follows its unit.
  EXPECT_EQ(DecodeEmuMeasure("12700"), 20);
  EXPECT_EQ(DecodeEmuMeasure(""), 15);
  EXPECT_EQ(DecodeEmuMeasure("1in"), 1440);
  EXPECT_EQ(GetDrawingPercentage(25000, ""), 25000);
  EXPECT_EQ(GetDrawingPercentage(std::nullopt, "50%"), 50000);
  // Text percentages are scaled to thousandths and cut: 12.3456 % is 12345.6 and gives 12345.
  // Unreadable text gives no value at all, which a caller can tell from 0 %.
  EXPECT_EQ(GetDrawingPercentage(std::nullopt, "12.3456%"), 12345);
  EXPECT_EQ(GetDrawingPercentage(std::nullopt, "abc"), std::nullopt);
  EXPECT_EQ(GetMeasureTwips(std::nullopt, "1in"), 1440);
  EXPECT_EQ(GetMeasureTwips(std::nullopt, ""), 0);
}

TEST(OOXMLDeterminantTest, MappingsAndDefaults) {
  using D = OOXMLDeterminant;
  // The same word gives different codes depending on the flag, so the flag must match the place
  // the value was read from.
  EXPECT_EQ(D::DeterminePageArea("text", true), 4);
  EXPECT_EQ(D::DeterminePageArea("text", false), 7);
  EXPECT_EQ(D::DetermineAlignmentType("from-bottom"), 3);
  // Two tokens may share one code: fill and general both give 1, so the code cannot be turned back
  // into its token.
  EXPECT_EQ(D::DetermineCellHorizontalAlignment(T("fill")), 1);
  EXPECT_EQ(D::DetermineCellHorizontalAlignment(T("general")), 1);
  EXPECT_EQ(D::DetermineCellHorizontalAlignment(T("centerContinuous")), 2);
  EXPECT_EQ(D::DetermineTextDirection(T("tb")), 3);
  EXPECT_EQ(D::DetermineTextDirection(T("lr")), 2);
  EXPECT_EQ(D::DetermineTextDirection(T("btLr")), 1);
  EXPECT_EQ(D::DetermineWrapModeForFrame(T("notBeside")), 6);
  EXPECT_EQ(D::DetermineTextAlignmentType(T("thaiDist")), 5);
  EXPECT_EQ(D::DetermineCNFObjectType(T("seCell")), 11);
  EXPECT_EQ(D::DetermineHorizontalRelativeFrom(T("leftMargin")), 8);
  EXPECT_EQ(D::DetermineHorizontalRelativeFrom(T("paragraph")), 4);
  EXPECT_EQ(D::DetermineVerticalRelativeFrom(T("column")), 2);

  // A value the schema accepts but the mapping does not: the default and a warning.
  OOXMLDeterminant::Warnings warnings;
  // Each value without a mapping adds one entry to the same list, in call order. The list is
  // optional, as the calls above leave it out.
  EXPECT_EQ(D::DetermineVerticalAlignmentForFrame(T("inline"), &warnings), 1);
  EXPECT_EQ(D::DetermineCellVerticalAlignment(T("left"), &warnings), 3);
  EXPECT_EQ(D::DetermineAlignmentType("sideways", &warnings), 1);
  ASSERT_EQ(warnings.size(), 3u);
  // rfind from position 0 tests for a prefix, so only the start of the message is fixed.
  EXPECT_EQ(warnings[0].rfind("What is this alignment type!?", 0), 0u) << warnings[0];

  try {
    // The strict form throws for the same word that gave 1 and a warning above.
    D::DetermineAlignmentTypeStrict("sideways");
    ADD_FAILURE() << "no exception";
  } catch (const OOXMLException& e) {
    EXPECT_STREQ(e.GetMessage(), "Cannot recognized this string");
    EXPECT_STREQ(e.GetCondition(), "(false)");
  }
  EXPECT_EQ(D::GetTwipsValue(std::nullopt, "1in", std::nullopt), 1440);
  // The third argument is the default. With one the call returns it, and without one the same text
  // makes the call throw.
  EXPECT_EQ(D::GetTwipsValue(std::nullopt, "", 0), 0);
  EXPECT_THROW(D::GetTwipsValue(std::nullopt, "", std::nullopt), OOXMLException);
}

TEST(ThemeFontsTest, ScriptsSlotsAndReferences) {
  // The region can decide the script: pa is Arab in PK but Guru in IN. An unknown language gives
  // an empty script.
  EXPECT_EQ(GetScriptForLanguage("ja-JP").ToStdString(), "Jpan");
  EXPECT_EQ(GetScriptForLanguage("zh-TW").ToStdString(), "Hant");
  EXPECT_EQ(GetScriptForLanguage("pa-PK").ToStdString(), "Arab");
  EXPECT_EQ(GetScriptForLanguage("pa-IN").ToStdString(), "Guru");
  EXPECT_EQ(GetScriptForLanguage("xx-YY").ToStdString(), "");

  ThemeFontScheme scheme;
  scheme.minor.latin = "Calibri";
  scheme.minor.east_asian = "MinorEA";
  scheme.minor.scripts[StringRef("Hans")] = "\xE5\xAE\x8B\xE4\xBD\x93";
  scheme.major.latin = "Cambria";
  // The search goes from the special to the general. zh-CN finds the Hans entry, an unknown
  // language falls back to the scheme's East Asian face, a scheme part without one to its Latin
  // face, and an empty scheme to Arial.
  EXPECT_EQ(ResolveThemeFont(scheme, "minorEastAsia", "zh-CN").ToStdString(), "SimSun");
  EXPECT_EQ(ResolveThemeFont(scheme, "minorEastAsia", "xx").ToStdString(), "MinorEA");
  EXPECT_EQ(ResolveThemeFont(scheme, "majorEastAsia", "xx").ToStdString(), "Cambria");
  EXPECT_EQ(ResolveThemeFont(ThemeFontScheme(), "minorAscii", "").ToStdString(), "Arial");
  // Only a reference such as +mj-lt is looked up in the scheme; a real font name comes back
  // unchanged.
  EXPECT_EQ(ResolveThemeFontName(scheme, "Calibri Light", "en-US").ToStdString(), "Calibri Light");
  EXPECT_EQ(ResolveThemeFontName(scheme, "+mj-lt", "en-US").ToStdString(), "Cambria");

  ThemeFontTable table = BuildThemeFontTable(scheme, std::nullopt, StringRef(""), std::nullopt);
  // With these arguments both East Asian entries are Times New Roman, although ResolveThemeFont
  // finds MinorEA in the same scheme. The Latin entry still follows the scheme.
  EXPECT_EQ(table[StringRef("minorEastAsia")].ToStdString(), "Times New Roman");
  EXPECT_EQ(table[StringRef("majorEastAsia")].ToStdString(), "Times New Roman");
  EXPECT_EQ(table[StringRef("minorAscii")].ToStdString(), "Calibri");

  ColorMap map;
  // Short names are stored under their full ones, t1 as tx1 and hyperlink as hlink, and an unknown
  // name is dropped, so four entries leave three.
  ApplyColorSchemeMapping(map, {{"t1", "dark1"}, {"hyperlink", "hlink"}, {"accent3", "accent3"}, {"bogus", "x"}});
  EXPECT_EQ(map.count("t1"), 0u);
  EXPECT_EQ(map["tx1"], "dark1");
  EXPECT_EQ(map["hlink"], "hlink");
  EXPECT_EQ(map.size(), 3u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
