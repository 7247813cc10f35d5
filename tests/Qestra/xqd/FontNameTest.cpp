// Font names, styles and kinds; the ligature table and the substitution table.
#include <gtest/gtest.h>

#include <string>

#include "Qestra/xqd/xqfont.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

// Style words leave the family whole: they go from the style part only,
// never from letters of the family itself.
TEST(FontNameTest, FamilyNamesKeepTheirLetters) {
  struct Case {
    const char* name;
    const char* family;
  };
  const Case cases[] = {
      {"Carlito-Bold", "Carlito"},
      {"Carlito", "Carlito"},
      {"Arial-BoldItalic", "Arial"},
      {"TimesNewRomanPS-BoldMT", "TimesNewRoman"},
      {"ABCDEF+Calibri-Light", "CalibriLight"},  // the tag goes; a weight outside the style words stays
      {"Helvetica", "Helvetica"},
      {"Courier-Oblique", "Courier"},
      {"ABCDEF+Helvetica", "Helvetica"},
      {"ABCDEF+", ""},                      // nothing but a tag: no family
      {"Helvetica,BoldItalic", "Helvetica"},
      {"ArialBoldItalic", "Arial"},         // no separator: words ending the name
      {"Summit", "Summit"},                 // a family ending in "it" keeps it
      {"MinionPro-It", "MinionPro"},
      {"Bold", "Bold"},                     // a style word alone is the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xqFontFamilyName(nullptr, c.name), c.family);
  }
}

TEST(FontNameTest, SplitsCleanNamesAndFindFamilies) {
  struct Case {
    const char* name;
    bool strip;
    const char* full;
    const char* family;
  };
  const Case cases[] = {
      {"ABCDEF+Arial-BoldMT", true, "ArialBold", "Arial"},
      {"ABCDEF+Arial-BoldMT", false, "ArialBoldMT", "Arial"},
      {"XYZABC+FPEF", false, "XYZABC", "XYZABC"},  // the tag stays, "+FPEF" goes
      {"Helvetica,Bold", false, "HelveticaBold", "Helvetica"},
      {"Times-Italic", false, "TimesItalic", "Times"},
      {"Arial-BoldItalicMT", true, "ArialBoldItalic", "Arial"},
      {"Bitstream-Roman", false, "BitstreamRoman", "BitstreamRoman"},  // the family keeps its "it"
      {"TimesNewRomanPS-BoldMT", true, "TimesNewRomanBold", "TimesNewRoman"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full, family;
    xqFontSplitName(nullptr, &full, c.name, &family, c.strip, nullptr);
    EXPECT_EQ(full, c.full);
    EXPECT_EQ(family, c.family);
  }
  std::string full, family;
  xqFontSplitName(nullptr, &full, "ABCDEF+Arial-BoldMT", &family, true, "Override");
  EXPECT_EQ(family, "Override");
}

TEST(FontNameTest, StylesFromNames) {
  EXPECT_TRUE(xqFontIsBold(nullptr, nullptr, "Helvetica,Bold"));
  EXPECT_EQ(xqFontStyleOf("Times-Italic", nullptr), 2);
  EXPECT_EQ(xqFontStyleOf("Arial-BoldItalicMT", nullptr), 3);
  EXPECT_EQ(xqFontStyleOf("Arial", nullptr), 0);
  EXPECT_TRUE(xqFontIsBoldWide(nullptr, nullptr, "MyriadMM_565_600"));
  EXPECT_FALSE(xqFontIsBoldWide(nullptr, nullptr, "MyriadMM_215_600"));
  EXPECT_FALSE(xqFontIsBold(nullptr, nullptr, "MyriadMM_565_600"));
  EXPECT_EQ(xqFontNameFlags("Foo-Semibold"), 0x100000u | 0x200u);
  EXPECT_EQ(xqFontStyleOf("Foo-Semibold", nullptr), 1);
  EXPECT_STREQ(xqStyleName(3), "Bold Italic");
  EXPECT_STREQ(xqStyleName(7), "Unknown");

  std::string light = "Roboto-Light";
  EXPECT_TRUE(xqFontStripWeightWord(light));
  EXPECT_EQ(light, "Roboto-");
  std::string face = "Lightface";
  EXPECT_FALSE(xqFontStripWeightWord(face));
  EXPECT_TRUE(xqFontNameIsSymbolic("SymbolMT"));
  EXPECT_TRUE(xqFontNameIsSymbolic("ZapfDingbats"));
  EXPECT_FALSE(xqFontNameIsSymbolic("Arial"));
}

TEST(FontNameTest, LigaturesComposeByTheirBytes) {
  const uint8_t ffi[] = {'f', 'f', 'i'};
  const uint8_t ft[] = {'f', 't'};
  const uint8_t xy[] = {'x', 'y'};
  const uint8_t euro[] = {0x80};
  EXPECT_EQ(xqLigatureLookup(ffi, 3), 0xFB03);
  EXPECT_EQ(xqLigatureLookup(ft, 2), 0xFB05);
  EXPECT_EQ(xqLigatureLookup(xy, 2), -1);
  EXPECT_EQ(xqLigatureLookup(euro, 1), 0x20AC);
}

TEST_F(XqdTest, SubstitutionTable) {
  xqSubstitutionAdd("Arial", "Liberation Sans");
  EXPECT_EQ(xqSubstitutedName("ABCDEF+Arial-BoldMT"), "Liberation Sans");
  EXPECT_EQ(xqSubstitutedName("Courier"), "Courier");
  xqSubstitutionSetGlobal("DejaVu Sans");
  EXPECT_EQ(xqSubstitutedName("Courier"), "DejaVu Sans");

  // One record for a repeated pair; a second target for the same family is
  // stored and never found.
  xqSubstitutionAdd("Arial", "Liberation Sans");
  xqSubstitutionAdd("Arial", "Y");
  const std::string report = xqSubstitutionReport();
  EXPECT_NE(report.find("Global Substitute Font: DejaVu Sans"), std::string::npos);
  EXPECT_NE(report.find("Font Substitution: Arial -> Liberation Sans\n"), std::string::npos);
  EXPECT_NE(report.find("Font Substitution: Arial -> Y\n"), std::string::npos);
  EXPECT_EQ(report.find("Liberation Sans\nFont Substitution: Arial -> Liberation Sans"), std::string::npos);
  EXPECT_EQ(xqSubstitutedName("Arial"), "Liberation Sans");

  const std::string long_name(120, 'x');
  xqSubstitutionAdd(long_name.c_str(), "Z");
  EXPECT_EQ(xqSubstitutedName(long_name.substr(0, 99).c_str()), "Z");
  xqdTerm();
  ASSERT_EQ(xqdInit(), 0);
  EXPECT_EQ(xqSubstitutedName("Arial"), "Arial");
}

}  // namespace
}  // namespace kyv::Qestra
