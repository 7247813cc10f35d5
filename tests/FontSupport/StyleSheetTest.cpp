// Web-font style sheets: rules, sources by format, sheet-wide ranges, the
// score of a rule against a request, and the provider's cache of sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FontSupport/FontDescription.h"
#include "FontSupport/StyleSheet.h"
#include "FontSupport/WebFontProvider.h"

namespace kyv::FontSupport {
namespace {

FontDescription Request(const char* family, Int32 weight = 400, bool italic = false) {
  FontDescription d;
  d.SetName(family);
  if (weight != 400) d.SetStyleFlags(FontDescription::WeightCodeFromNumber(weight));
  if (italic) d.SetStyleFlags(kStyleItalic);
  return d;
}

std::string Rule(const std::string& declarations) { return "@font-face {\n" + declarations + "\n}\n"; }

TEST(StyleSheetTest, RulesTakeTheirFieldsAndASourceByFormat) {
  StyleSheetEntry sheet;
  sheet.m_preferBrotli = true;
  const std::string text =
      "/* Sans, upright */\n" +
      Rule("font-family: 'Sans Demo'; font-weight: 0x2BC; font-style: normal;\n"
           "src: url(sans.ttf) format(\"truetype\"), url(sans.ttf.brotli) format(\"brotli truetype\");") +
      Rule("font-weight: bold; src: local(Local Face), url(face.otf) format('opentype');\n"
           "font-style: italic");
  ASSERT_TRUE(sheet.Parse(text));
  ASSERT_EQ(sheet.m_rules.size(), 2u);
  const CSSFont& first = sheet.m_rules[0];
  EXPECT_EQ(first.m_comment.ToStdString(), "/* Sans, upright");
  EXPECT_EQ(first.m_family.ToStdString(), "Sans Demo");
  EXPECT_EQ(first.m_weight, 700);
  EXPECT_EQ(first.m_style.ToStdString(), "normal");
  EXPECT_EQ(first.m_url.ToStdString(), "sans.ttf.brotli");  // Brotli preferred
  EXPECT_EQ(first.m_format, 3);
  const CSSFont& second = sheet.m_rules[1];
  EXPECT_EQ(second.m_family.ToStdString(), "Local Face");  // no family: the local name
  EXPECT_EQ(second.m_weight, 500);                         // "bold" is no number
  EXPECT_EQ(second.m_style.ToStdString(), "");             // no ";" after it
  EXPECT_EQ(second.m_url.ToStdString(), "face.otf");

  // Without the preference the plain TrueType source is taken.
  StyleSheetEntry plain;
  ASSERT_TRUE(plain.Parse(text));
  EXPECT_EQ(plain.m_rules[0].m_url.ToStdString(), "sans.ttf");

  // Only woff2 sources: no rule, and the sheet does not parse.
  StyleSheetEntry woff2;
  EXPECT_FALSE(woff2.Parse(Rule("font-family: X; src: url(x.woff2) format('woff2');")));
  EXPECT_TRUE(woff2.m_rules.empty());
  EXPECT_FALSE(StyleSheetEntry().Parse(""));

  // A source without format() has none, whatever an earlier search left.
  CSSFont font;
  EXPECT_FALSE(font.FindSource(StringRef("url(a.ttf) format('truetype')"), 3));
  EXPECT_FALSE(font.FindSource(StringRef("url(b.dat)"), 5));
  EXPECT_TRUE(font.FindSource(StringRef("url(b.dat), url(c.ttf) format('truetype')"), 5));
  EXPECT_EQ(font.m_url.ToStdString(), "c.ttf");
}

TEST(StyleSheetTest, SheetWideRangesPairSymbolsWithUnicode) {
  struct Case {
    const char* ranges;
    size_t pairs;
  };
  const Case cases[] = {
      {"unicode-range: U+F020-F100; symbol-range: U+20-100;", 1},
      {"unicode-range: U+F020-F100,U+2000-2010; symbol-range: U+20-100,U+0-10;", 2},
      {"unicode-range: U+F020-F100; symbol-range: U+20-30;", 0},             // lengths differ
      {"unicode-range: U+F020-F100; symbol-range: U+20-100,U+0-10;", 0},     // counts differ
      {"unicode-range: U+41-5B;", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges);
    StyleSheetEntry sheet;
    ASSERT_TRUE(sheet.Parse(std::string(c.ranges) + "\n" + Rule("font-family: S; src: url(s.ttf) format('ttf');")));
    EXPECT_EQ(sheet.m_symbolRanges.size(), c.pairs);
    EXPECT_GT(sheet.m_unicodeRanges.TotalCount(), 0u);
  }
  StyleSheetEntry sheet;
  ASSERT_TRUE(sheet.Parse("unicode-range: U+F020-F100; symbol-range: U+20-100;\n" +
                          Rule("font-family: S; src: url(s.ttf) format('ttf');")));
  ASSERT_EQ(sheet.m_symbolRanges.size(), 1u);
  EXPECT_EQ(sheet.m_symbolRanges[0].first, 0x20);
  EXPECT_EQ(sheet.m_symbolRanges[0].count, 0xE0);
  EXPECT_EQ(sheet.m_symbolRanges[0].target, 0xF020u);
}

TEST(StyleSheetTest, TheScoreWeighsStyleFamilyAndWeight) {
  StyleSheetEntry sheet;
  ASSERT_TRUE(sheet.Parse(Rule("font-family: Serif; font-weight: 500; font-style: normal; src: url(a.ttf) format('ttf');") +
                          Rule("font-family: Serif; font-weight: 700; font-style: Italic; src: url(b.ttf) format('ttf');") +
                          Rule("font-family: Serif; font-weight: 500; font-style: normal; src: url(c.ttf) format('ttf');")));
  ASSERT_EQ(sheet.m_rules.size(), 3u);
  // Exact (a regular request weighs 500): style 1, family 1, weight 1.
  EXPECT_NEAR(sheet.m_rules[0].Score(Request("Serif")), 1.0, 1e-9);
  // Italic against upright, 200 off in weight; one edit in five.
  EXPECT_NEAR(sheet.m_rules[1].Score(Request("Serif")), (0 + 0.8 + 2 * 0.8) / 4.8, 1e-9);
  EXPECT_NEAR(sheet.m_rules[0].Score(Request("Serf")), (2 + 0.8 * 4.0 / 5.0 + 2) / 4.8, 1e-9);
  // The best: bold italic takes the second rule; equal scores keep the earlier.
  EXPECT_EQ(sheet.Best(Request("Serif", 700, true))->m_url.ToStdString(), "b.ttf");
  EXPECT_EQ(sheet.Best(Request("Serif"))->m_url.ToStdString(), "a.ttf");

  // "Franklin" requests are taken 200 heavier against another family.
  StyleSheetEntry franklin;
  ASSERT_TRUE(franklin.Parse(Rule("font-family: Franklin Gothic; font-weight: 700; src: url(f.ttf) format('ttf');") +
                             Rule("font-family: Franklin; font-weight: 700; src: url(g.ttf) format('ttf');")));
  const double other = franklin.m_rules[0].Score(Request("Franklin"));
  const double same = franklin.m_rules[1].Score(Request("Franklin"));
  EXPECT_NEAR(same, (2 + 0.8 + 2 * 0.8) / 4.8, 1e-9);                 // not raised: 500 against 700
  EXPECT_NEAR(other, (2 + 0.8 * (15.0 - 7.0) / 15.0 + 2 * 1.0) / 4.8, 1e-9);  // raised to 700

  // Both family names empty: no number, never the best.
  StyleSheetEntry empty;
  ASSERT_TRUE(empty.Parse(Rule("src: url(e.ttf) format('ttf');")));
  EXPECT_TRUE(std::isnan(empty.m_rules[0].Score(Request(""))));
}

TEST(StyleSheetTest, TheProviderKeepsEachSheetAndTriesAFailedFetchAgain) {
  WebFontProvider provider;
  int fetches = 0;
  bool serve = false;
  std::string body = "unicode-range: U+20-7F;\n" + Rule("font-family: Demo; src: url(demo.ttf) format('ttf');");
  provider.SetFetcher([&](const std::string& url, std::string& out) {
    ++fetches;
    if (!serve) return false;
    out = url == "https://fonts.example/bad.css" ? "no rules here" : body;
    return true;
  });
  FontDescription latin = Request("Demo");
  latin.AddText("Hello");
  const std::string url = "https://fonts.example/demo.css";
  EXPECT_EQ(provider.FindCSSFont(latin, url), "");  // the fetch failed
  serve = true;
  EXPECT_EQ(provider.FindCSSFont(latin, url), "demo.ttf");
  EXPECT_EQ(provider.FindCSSFont(latin, url), "demo.ttf");
  EXPECT_EQ(fetches, 2);  // kept after the first success
  ASSERT_NE(provider.GetStyleSheet(url), nullptr);
  EXPECT_TRUE(provider.GetStyleSheet(url)->m_preferBrotli);
  // Text outside the sheet's range finds no font there.
  FontDescription greek = Request("Demo");
  greek.AddText("\xCE\xB1");
  EXPECT_EQ(provider.FindCSSFont(greek, url), "");
  // A sheet that does not parse stays failed and is not fetched again.
  const std::string bad = "https://fonts.example/bad.css";
  EXPECT_EQ(provider.FindCSSFont(latin, bad), "");
  EXPECT_EQ(provider.FindCSSFont(latin, bad), "");
  EXPECT_EQ(fetches, 3);
  EXPECT_TRUE(provider.GetStyleSheet(bad)->m_failed);
}

}  // namespace
}  // namespace kyv::FontSupport
