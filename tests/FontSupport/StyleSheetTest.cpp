// Web-font style sheets: rules, sources by format, sheet-wide ranges, the
// score of a rule against a request, the provider's cache of sheets, the
// server's index, font-file URLs and the process's memory cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/StyleSheet.h"
#include "FontSupport/WebFontProvider.h"

namespace kyv::FontSupport {
namespace {

// Weight 400 sets no weight flag, so the description leaves the weight to its default, which the
// score test below shows to count as 500. Other numbers go through WeightCodeFromNumber, since the
// style flags hold a weight code and not the number itself.
FontDescription Request(const char* family, Int32 weight = 400, bool italic = false) {
  FontDescription d;
  d.SetName(family);
  if (weight != 400) d.SetStyleFlags(FontDescription::WeightCodeFromNumber(weight));
  if (italic) d.SetStyleFlags(kStyleItalic);
  return d;
}

// The newline before the closing brace also ends a last declaration written without a ";", which
// the first test uses to see what becomes of such a field.
std::string Rule(const std::string& declarations) { return "@font-face {\n" + declarations + "\n}\n"; }

// One text is parsed twice, with and without the Brotli preference, so a difference between the
// two results can only come from that flag. The two rules differ on purpose: the first has its
// fields complete, the second leaves out the family, writes the weight as a word and ends without
// a semicolon.
TEST(StyleSheetTest, RulesTakeTheirFieldsAndASourceByFormat) {
  StyleSheetEntry sheet;
  sheet.m_preferBrotli = true;
  const std::string text =
      "/* Sans, upright */\n" +
      Rule("font-family: 'Sans Demo'; font-weight: 0x2BC; font-style: normal;\n"
           "src: url(sans.ttf) format(\"truetype\"), url(sans.ttf.brotli) format(\"brotli truetype\");") +
      Rule("font-weight: bold; src: local(Local Face), url(face.otf) format('opentype');\n"
           "font-style: italic");
  // An ASSERT, because the checks below index into m_rules, which stays empty when parsing fails.
  ASSERT_TRUE(sheet.Parse(text));
  ASSERT_EQ(sheet.m_rules.size(), 2u);
  const CSSFont& first = sheet.m_rules[0];
  // The comment before a rule is kept with its opening mark but without the closing one and the
  // space before it.
  EXPECT_EQ(first.m_comment.ToStdString(), "/* Sans, upright");
  EXPECT_EQ(first.m_family.ToStdString(), "Sans Demo");
  // The weight is written in hexadecimal in the sheet: 0x2BC = 2 * 256 + 11 * 16 + 12 = 700.
  EXPECT_EQ(first.m_weight, 700);
  EXPECT_EQ(first.m_style.ToStdString(), "normal");
  // The Brotli source stands second in the src list, so the preference wins over the order of the
  // sources.
  EXPECT_EQ(first.m_url.ToStdString(), "sans.ttf.brotli");  // Brotli preferred
  EXPECT_EQ(first.m_format, 3);
  const CSSFont& second = sheet.m_rules[1];
  EXPECT_EQ(second.m_family.ToStdString(), "Local Face");  // no family: the local name
  // A weight that cannot be read as a number falls back to 500, the same value a plain request
  // counts as, so such a rule is neither favoured nor punished for a regular request.
  EXPECT_EQ(second.m_weight, 500);                         // "bold" is no number
  EXPECT_EQ(second.m_style.ToStdString(), "");             // no ";" after it
  // The local() source gives no URL; the search goes on to the url() that follows it.
  EXPECT_EQ(second.m_url.ToStdString(), "face.otf");

  // Without the preference the plain TrueType source is taken.
  StyleSheetEntry plain;
  // m_preferBrotli is left as the constructor sets it, which is off: the same two sources now give
  // the first one.
  ASSERT_TRUE(plain.Parse(text));
  EXPECT_EQ(plain.m_rules[0].m_url.ToStdString(), "sans.ttf");

  // Only woff2 sources: no rule, and the sheet does not parse.
  StyleSheetEntry woff2;
  // Parse reports success only when at least one rule with a usable source was found, so a
  // well-formed rule can still make the whole sheet fail.
  EXPECT_FALSE(woff2.Parse(Rule("font-family: X; src: url(x.woff2) format('woff2');")));
  EXPECT_TRUE(woff2.m_rules.empty());
  EXPECT_FALSE(StyleSheetEntry().Parse(""));

  // A source without format() has none, whatever an earlier search left.
  CSSFont font;
  // The same CSSFont serves the three searches, so a format read by one could leak into the next.
  // Here 3 does not accept a 'truetype' source, but the search has read that format all the same.
  EXPECT_FALSE(font.FindSource(StringRef("url(a.ttf) format('truetype')"), 3));
  EXPECT_FALSE(font.FindSource(StringRef("url(b.dat)"), 5));
  // The source without a format() is stepped over and does not end the search: with 5, 'truetype'
  // is accepted and c.ttf is taken.
  EXPECT_TRUE(font.FindSource(StringRef("url(b.dat), url(c.ttf) format('truetype')"), 5));
  EXPECT_EQ(font.m_url.ToStdString(), "c.ttf");
}

// A symbol range is paired with the Unicode range at the same place in the list, and only when the
// lists have the same count and the ranges the same length. Otherwise no pair is made, but the
// sheet still parses and keeps its Unicode ranges.
TEST(StyleSheetTest, SheetWideRangesPairSymbolsWithUnicode) {
  struct Case {
    const char* ranges;
    size_t pairs;
  };
  // Lengths are end minus start. In the first case 0xF100 - 0xF020 = 0xE0 and 0x100 - 0x20 = 0xE0,
  // so they pair. In the second the added ranges are both 0x10 long. In the third 0x30 - 0x20 =
  // 0x10 does not match 0xE0.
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
    // The ranges stand in front of the rule and outside its braces: they belong to the sheet and
    // not to one font.
    ASSERT_TRUE(sheet.Parse(std::string(c.ranges) + "\n" + Rule("font-family: S; src: url(s.ttf) format('ttf');")));
    EXPECT_EQ(sheet.m_symbolRanges.size(), c.pairs);
    // Holds for the cases without pairs too: failing to pair symbols must not lose the coverage
    // that decides whether the sheet suits a text.
    EXPECT_GT(sheet.m_unicodeRanges.TotalCount(), 0u);
  }
  StyleSheetEntry sheet;
  ASSERT_TRUE(sheet.Parse("unicode-range: U+F020-F100; symbol-range: U+20-100;\n" +
                          Rule("font-family: S; src: url(s.ttf) format('ttf');")));
  ASSERT_EQ(sheet.m_symbolRanges.size(), 1u);
  EXPECT_EQ(sheet.m_symbolRanges[0].first, 0x20);
  // The end is not counted: 0x100 - 0x20 = 0xE0 codes, from 0x20 up to 0xFF. The target is the
  // start of the Unicode range paired with it.
  EXPECT_EQ(sheet.m_symbolRanges[0].count, 0xE0);
  EXPECT_EQ(sheet.m_symbolRanges[0].target, 0xF020u);
}

// The score is (2 * style + 0.8 * family + 2 * weight) / 4.8, with each part from 0 to 1, so a
// perfect match gives 1. The expected values are written out in that form, one term for each part,
// to show which part a failure comes from.
TEST(StyleSheetTest, TheScoreWeighsStyleFamilyAndWeight) {
  StyleSheetEntry sheet;
  // The first and third rules are the same but for their URL, which makes a tie for the check of
  // Best below.
  ASSERT_TRUE(sheet.Parse(Rule("font-family: Serif; font-weight: 500; font-style: normal; src: url(a.ttf) format('ttf');") +
                          Rule("font-family: Serif; font-weight: 700; font-style: Italic; src: url(b.ttf) format('ttf');") +
                          Rule("font-family: Serif; font-weight: 500; font-style: normal; src: url(c.ttf) format('ttf');")));
  ASSERT_EQ(sheet.m_rules.size(), 3u);
  // Exact (a regular request weighs 500): style 1, family 1, weight 1.
  EXPECT_NEAR(sheet.m_rules[0].Score(Request("Serif")), 1.0, 1e-9);
  // Italic against upright, 200 off in weight; one edit in five.
  EXPECT_NEAR(sheet.m_rules[1].Score(Request("Serif")), (0 + 0.8 + 2 * 0.8) / 4.8, 1e-9);
  // "Serf" needs one edit to become "Serif", whose length is 5, so the family part is 4/5. The sum
  // is (2 + 0.64 + 2) / 4.8, about 0.967. For the italic rule above, 200 apart in weight gives
  // 0.8, and the sum is 2.4 / 4.8 = 0.5.
  EXPECT_NEAR(sheet.m_rules[0].Score(Request("Serf")), (2 + 0.8 * 4.0 / 5.0 + 2) / 4.8, 1e-9);
  // The best: bold italic takes the second rule; equal scores keep the earlier.
  EXPECT_EQ(sheet.Best(Request("Serif", 700, true))->m_url.ToStdString(), "b.ttf");
  // The first and third rules both score 1.0 here. The result depends on a later rule having to
  // score strictly higher to replace the one held.
  EXPECT_EQ(sheet.Best(Request("Serif"))->m_url.ToStdString(), "a.ttf");

  // "Franklin" requests are taken 200 heavier against another family.
  StyleSheetEntry franklin;
  // Both rules weigh 700 and have no font-style, so only the family name and the raised weight can
  // set their scores apart. A missing style counts as upright: the style term below is the full 2.
  ASSERT_TRUE(franklin.Parse(Rule("font-family: Franklin Gothic; font-weight: 700; src: url(f.ttf) format('ttf');") +
                             Rule("font-family: Franklin; font-weight: 700; src: url(g.ttf) format('ttf');")));
  const double other = franklin.m_rules[0].Score(Request("Franklin"));
  const double same = franklin.m_rules[1].Score(Request("Franklin"));
  // The weight part is 0.8 for 200 apart, which makes 4.4 / 4.8, about 0.917.
  EXPECT_NEAR(same, (2 + 0.8 + 2 * 0.8) / 4.8, 1e-9);                 // not raised: 500 against 700
  // "Franklin Gothic" has 15 letters and is 7 edits away, so the family part is 8/15. The sum is
  // (2 + 0.427 + 2) / 4.8, about 0.922. The raised weight thus lets the other family score
  // slightly above the rule of the very name requested.
  EXPECT_NEAR(other, (2 + 0.8 * (15.0 - 7.0) / 15.0 + 2 * 1.0) / 4.8, 1e-9);  // raised to 700

  // Both family names empty: no number, never the best.
  StyleSheetEntry empty;
  ASSERT_TRUE(empty.Parse(Rule("src: url(e.ttf) format('ttf');")));
  // The family part divides by the length of the longer name, here 0 / 0. A comparison with NaN is
  // false, so such a score can never beat another.
  EXPECT_TRUE(std::isnan(empty.m_rules[0].Score(Request(""))));
}

// A failed fetch and a failed parse are treated differently. The first leaves nothing behind and
// is tried again; the second is remembered in the sheet, since the same text would fail again.
TEST(StyleSheetTest, TheProviderKeepsEachSheetAndTriesAFailedFetchAgain) {
  WebFontProvider provider;
  int fetches = 0;
  bool serve = false;
  std::string body = "unicode-range: U+20-7F;\n" + Rule("font-family: Demo; src: url(demo.ttf) format('ttf');");
  // The lambda holds its variables by reference, so changing "serve" later changes what the
  // provider sees without setting a new fetcher.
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
  // The URL comes back as the rule writes it. FindCSSFont does not complete it against the sheet
  // or the root; FindFontFile does that.
  EXPECT_EQ(provider.FindCSSFont(latin, url), "demo.ttf");
  EXPECT_EQ(provider.FindCSSFont(latin, url), "demo.ttf");
  // One failed call and one that succeeded; the third call was answered from the sheet already
  // held.
  EXPECT_EQ(fetches, 2);  // kept after the first success
  ASSERT_NE(provider.GetStyleSheet(url), nullptr);
  // The provider turns the Brotli preference on for the sheets it loads, while a StyleSheetEntry
  // made on its own has it off.
  EXPECT_TRUE(provider.GetStyleSheet(url)->m_preferBrotli);
  // Text outside the sheet's range finds no font there.
  FontDescription greek = Request("Demo");
  greek.AddText("\xCE\xB1");
  // U+03B1 lies outside U+20-7F. The sheet's range is checked before its rules, so the matching
  // family name does not help.
  EXPECT_EQ(provider.FindCSSFont(greek, url), "");
  // A sheet that does not parse stays failed and is not fetched again.
  const std::string bad = "https://fonts.example/bad.css";
  EXPECT_EQ(provider.FindCSSFont(latin, bad), "");
  EXPECT_EQ(provider.FindCSSFont(latin, bad), "");
  // Two fetches from before and one for bad.css, though it was asked for twice.
  EXPECT_EQ(fetches, 3);
  EXPECT_TRUE(provider.GetStyleSheet(bad)->m_failed);
}

// A server whose index lists sheets by language, kind and family prefix.
constexpr const char* kIndex = R"({"fonts": [
  {"css": "Arabic.css", "lang": "ar", "coverage": "U+20-7F,U+600-700"},
  {"css": "Mono.css", "mono": true, "coverage": "U+20-7F"},
  {"css": "Wing.css", "startsWith": "Wing", "coverage": "U+20-100"},
  {"css": "SerifA.css", "serif": true, "coverage": "U+20-7F"},
  {"css": "SerifB.css", "serif": true, "coverage": "U+20-7F"},
  {"css": "Greek.css", "coverage": "U+20-7F,U+370-400"},
  {"css": "", "coverage": "U+4E00-4E10"}
]})";

// An earlier criterion beats a later one, and coverage alone decides only when none of the others
// finds an entry. The requests are built so that several entries could serve them and the order of
// the criteria shows.
TEST(StyleSheetTest, TheServersIndexChoosesASheetByLanguageKindPrefixThenCoverage) {
  WebFontProvider provider(StringRef("https://fonts.example/webfonts/"));
  // Before the index is read every request is served from the default sheet.
  EXPECT_EQ(provider.ChooseStyleSheet(Request("Any")), "https://fonts.example/webfonts/OpenSans.css");
  // Only the index is served. Choosing a sheet needs nothing but the index, so the sheets it names
  // are never fetched here.
  provider.SetFetcher([](const std::string& url, std::string& out) {
    if (url != "https://fonts.example/webfonts/fonts.json") return false;
    out = kIndex;
    return true;
  });
  ASSERT_TRUE(provider.HasFonts());
  ASSERT_NE(provider.GetIndex(), nullptr);
  // The entry with an empty "css" is counted too; it is kept in the list and takes part in the
  // choice.
  ASSERT_EQ(provider.GetIndex()->fonts.size(), 7u);
  EXPECT_FALSE(provider.GetIndex()->invalid);
  EXPECT_EQ(provider.GetIndex()->fonts[1]->flags, 0x80u);
  EXPECT_STREQ(provider.GetIndex()->fonts[0]->lang, "ar");

  struct Case {
    const char* name;
    FontDescription request;
    const char* sheet;
  };
  // The family says nothing about Arabic: the language picks the entry. The character lies in that
  // entry's U+600-700 as well.
  FontDescription arabic = Request("Times");
  arabic.SetLanguage(kLangArabic);
  arabic.AddText("\xD8\xA8");  // U+0628
  FontDescription mono = Request("Courier");
  mono.SetStyleFlags(kStyleMonospace);
  mono.AddText("x");
  FontDescription wing = Request("Wingdings");
  wing.AddText("x");
  // "x" is U+78, which both serif entries cover, so the test shows that a later serif entry
  // replaces an earlier one. That is the opposite of the coverage search, which stops at the
  // first.
  FontDescription serif = Request("Garamond");
  serif.SetStyleFlags(kStyleSerif);
  serif.AddText("x");
  FontDescription greek = Request("Garamond");
  greek.SetStyleFlags(kStyleSerif);
  greek.AddText("\xCE\xB1");  // no serif sheet covers it: the first that does
  // U+4E00 is covered only by the entry whose sheet name is empty. The result is an empty string
  // and not the root with nothing after it.
  FontDescription han = Request("Song");
  han.AddText("\xE4\xB8\x80");  // only an entry without a sheet covers it
  FontDescription thai = Request("Tahoma");
  thai.AddText("\xE0\xB8\x81");  // nothing covers it
  const Case cases[] = {
      {"by language", arabic, "https://fonts.example/webfonts/Arabic.css"},
      {"monospaced", mono, "https://fonts.example/webfonts/Mono.css"},
      {"by family prefix", wing, "https://fonts.example/webfonts/Wing.css"},
      {"serif: the last serif entry", serif, "https://fonts.example/webfonts/SerifB.css"},
      {"by coverage", greek, "https://fonts.example/webfonts/Greek.css"},
      {"an entry without a sheet", han, ""},
      {"nothing covers it", thai, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(provider.ChooseStyleSheet(c.request), c.sheet);
  }
  // The family is the index's prefix and not the requested "Wingdings". The four cases after that
  // one did not clear it, so it tells of the last prefix match and not of the last request.
  EXPECT_EQ(provider.GetSymbolFamily(), "Wing");  // the prefix chosen becomes the symbol family

  // An index without a "fonts" list is flagged invalid: the default sheet.
  WebFontProvider other(StringRef("https://fonts.example/other/"));
  other.SetFetcher([](const std::string&, std::string& out) {
    out = R"({"fonts": 3})";
    return true;
  });
  // The index is read and kept, but a list that is no array makes it useless: HasFonts is false
  // while GetIndex still gives the flagged object.
  EXPECT_FALSE(other.HasFonts());
  ASSERT_NE(other.GetIndex(), nullptr);
  EXPECT_TRUE(other.GetIndex()->invalid);
  // The same request got Mono.css from the good index, so the default here comes from the flag and
  // not from the request.
  EXPECT_EQ(other.ChooseStyleSheet(mono), "https://fonts.example/other/OpenSans.css");
}

// Each case runs the whole way through: index, sheet, best rule, then the rule's URL is completed.
// A root on https also raises an http URL to https, while an http root leaves it as it is.
TEST(StyleSheetTest, AFontFilesURLIsCompletedFromTheRootAndScheme) {
  struct Case {
    const char* root;
    const char* url;  // as the sheet's rule writes it
    const char* full;
  };
  const Case cases[] = {
      {"https://fonts.example/webfonts/", "fonts/a.ttf", "https://fonts.example/webfonts/fonts/a.ttf"},
      // Root-relative: the root's scheme and host.
      {"https://fonts.example/webfonts//", "/fonts/a.ttf", "https://fonts.example/fonts/a.ttf"},
      {"http://fonts.example:8080/webfonts/", "/fonts/a.ttf", "http://fonts.example:8080/fonts/a.ttf"},
      {"file:///srv/fonts/", "/other/a.ttf", "file:///other/a.ttf"},
      {"https://fonts.example/webfonts/", "//cdn.example/a.ttf", "https://cdn.example/a.ttf"},
      {"https://fonts.example/webfonts/", "http://cdn.example/a.ttf", "https://cdn.example/a.ttf"},
      {"http://fonts.example/webfonts/", "http://cdn.example/a.ttf", "http://cdn.example/a.ttf"},
      // A remote server may not name local files; a local root may.
      {"https://fonts.example/webfonts/", "file:///etc/passwd", ""},
      {"file:///srv/fonts/", "file:///srv/other/a.ttf", "file:///srv/other/a.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    WebFontProvider provider{StringRef(c.root)};
    const std::string root = c.root;
    const std::string sheet = Rule(std::string("font-family: Demo; src: url(") + c.url + ") format('ttf');");
    provider.SetFetcher([&](const std::string& url, std::string& out) {
      // The root is joined as written, without tidying its slashes: with ".../webfonts//" the
      // index is asked for at ".../webfonts//fonts.json". The fetcher must build its URLs in the
      // same way.
      if (url == root + "fonts.json") {
        out = R"({"fonts": [{"css": "Demo.css", "coverage": "U+20-7F"}]})";
        return true;
      }
      if (url == root + "Demo.css") {
        out = sheet;
        return true;
      }
      // The font file itself is refused, which does no harm: FindFontFile gives a URL and does not
      // read the file.
      return false;
    });
    FontDescription latin = Request("Demo");
    latin.AddText("Hi");
    // An empty string is the answer for a URL that is turned down, the same as for no font found.
    EXPECT_EQ(provider.FindFontFile(latin), c.full);
  }
}

TEST(StyleSheetTest, ARemoteCataloguesFaceCannotNameALocalFile) {
  // GetFace needs a provider owned by a shared_ptr, because a face keeps it as its source; for any
  // other it throws std::bad_weak_ptr, as a later test shows.
  auto provider = std::make_shared<WebFontProvider>(StringRef("https://fonts.example/"));
  std::vector<std::string> asked;
  provider->SetFetcher([&](const std::string& url, std::string& out) {
    // Recorded before the answer is chosen, so a refused request is seen as well.
    asked.push_back(url);
    if (url != "https://fonts.example/fonts.json") return false;
    out = R"({"families": [{"name": "Demo", "faces": [{"style": "Regular", "url": "file:///etc/passwd"}]}]})";
    return true;
  });
  EXPECT_EQ(provider->GetFace(Request("Demo"), 12, 72), nullptr);
  // A null face alone would not be enough, since the fetcher refuses the file anyway. The point is
  // that the URL was never asked for.
  for (const std::string& url : asked) EXPECT_EQ(url.find("passwd"), std::string::npos) << url;
}

TEST(StyleSheetTest, TheDefaultFetchReadsOnlyBoundedRegularLocalFiles) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path base = fs::path(::testing::TempDir()) / ("webfont_local_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // bytes are on disk before the fetch reads them.
  std::ofstream(base / "small.ttf", std::ios::binary) << "font bytes";
  // Sparse: one byte over the largest download, without the disk space.
  { std::ofstream(base / "huge.ttf", std::ios::binary); }
  // 64 * 1048576 + 1 = 67108865 bytes, the smallest size that must be refused.
  fs::resize_file(base / "huge.ttf", (64u << 20) + 1);
  std::string out;
  EXPECT_TRUE(WebFontProvider::DefaultFetch("file://" + (base / "small.ttf").string(), out));
  EXPECT_EQ(out, "font bytes");
  EXPECT_FALSE(WebFontProvider::DefaultFetch("file://" + (base / "huge.ttf").string(), out));
  EXPECT_FALSE(WebFontProvider::DefaultFetch("file:///dev/zero", out));  // endless
  // Opening a folder can succeed on some systems, so the kind of file has to be checked and not
  // only whether it opens.
  EXPECT_FALSE(WebFontProvider::DefaultFetch("file://" + base.string(), out));  // a folder
  fs::remove_all(base);
}

TEST(StyleSheetTest, TheMemoryCacheKeepsSmallResourcesAndTheTwoLargeFontsUsedLast) {
  // The sizes lie on either side of the limit above which a font counts as large. Only large fonts
  // are held to two; the small font and the sheet survive them.
  const std::string small(1000, 's'), large(300000, 'L');
  WebFontProvider::AddToMemoryCache("mem://cache-test/a.ttf", small);
  WebFontProvider::AddToMemoryCache("mem://cache-test/big.css", large);  // sheets are kept whatever their size
  for (const char* url : {"mem://cache-test/1.ttf", "mem://cache-test/2.ttf", "mem://cache-test/3.ttf"}) {
    // The URL is added to the content so that each entry differs, and a lookup that gave another
    // entry's bytes would be noticed.
    WebFontProvider::AddToMemoryCache(url, large + url);
  }
  std::string out;
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cache-test/a.ttf", out));
  EXPECT_EQ(out, small);
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cache-test/big.css", out));
  EXPECT_FALSE(WebFontProvider::LookupMemoryCache("mem://cache-test/1.ttf", out));  // pushed out
  // This lookup also moves 2 ahead of 3 in the order of use, which the step with the fourth font
  // depends on.
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cache-test/2.ttf", out));
  EXPECT_EQ(out, large + "mem://cache-test/2.ttf");
  // 2 was used last: a new large font pushes 3 out, not 2.
  WebFontProvider::AddToMemoryCache("mem://cache-test/4.ttf", large);
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cache-test/2.ttf", out));
  // After the lookup of 2 the order was 3, then 2; adding 4 drops the older one and leaves 2 and
  // 4.
  EXPECT_FALSE(WebFontProvider::LookupMemoryCache("mem://cache-test/3.ttf", out));
  // The default fetch serves a cached URL without downloading, and nothing
  // else over the network while downloads are off.
  EXPECT_TRUE(WebFontProvider::DefaultFetch("mem://cache-test/a.ttf", out));
  // With downloads on, the call would try a real connection, so the check is made only when they
  // are off.
  if (!WebFontProvider::DownloadsEnabled()) {
    EXPECT_FALSE(WebFontProvider::DefaultFetch("https://127.0.0.1:1/x.css", out));
  }
}

// Sheets are used because the limit of two large fonts does not touch them: what is dropped here
// is dropped for the total size alone.
TEST(StyleSheetTest, TheMemoryCacheHoldsABoundedTotalAndDropsTheLeastRecentlyUsed) {
  const std::string mib(1u << 20, 'c');
  // Eight entries more than the cap has room for, whatever the cap is set to, so the first ones
  // must go.
  const size_t count = WebFontProvider::kMemoryCacheBytes / mib.size() + 8;  // well over the cap
  std::string out;
  WebFontProvider::AddToMemoryCache("mem://cap-test/kept.css", "in use");
  for (size_t i = 0; i < count; ++i) {
    WebFontProvider::AddToMemoryCache("mem://cap-test/" + std::to_string(i) + ".css", mib);
    // Looking it up after each addition keeps this oldest entry among the most recently used. An
    // ASSERT stops the loop at the first addition that pushes it out.
    ASSERT_TRUE(WebFontProvider::LookupMemoryCache("mem://cap-test/kept.css", out));  // used all along
  }
  EXPECT_EQ(out, "in use");
  EXPECT_FALSE(WebFontProvider::LookupMemoryCache("mem://cap-test/0.css", out));  // used least recently
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cap-test/" + std::to_string(count - 1) + ".css", out));
  size_t held = 0;
  for (size_t i = 0; i < count; ++i) {
    // These lookups change the order of use but add nothing, so counting cannot itself push an
    // entry out.
    if (WebFontProvider::LookupMemoryCache("mem://cap-test/" + std::to_string(i) + ".css", out)) held += out.size();
  }
  EXPECT_LE(held, WebFontProvider::kMemoryCacheBytes);
  // Larger than the whole cache: not kept at all.
  WebFontProvider::AddToMemoryCache("mem://cap-test/huge.json", std::string(WebFontProvider::kMemoryCacheBytes + 1, 'j'));
  EXPECT_FALSE(WebFontProvider::LookupMemoryCache("mem://cap-test/huge.json", out));
  // The counting loop left kept.css as the entry used least recently, so it would be the first to
  // go if the oversized one made room for itself before being refused.
  EXPECT_TRUE(WebFontProvider::LookupMemoryCache("mem://cap-test/kept.css", out));
}

// The coverage in the index is only a claim used to choose a sheet. The loaded face is checked
// against the characters of the text before it is handed out.
TEST(StyleSheetTest, AFaceFromTheIndexIsKeptOnlyWhenItCoversTheRequest) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::ifstream in(dejavu, std::ios::binary);
  if (!in) GTEST_SKIP() << "no DejaVu Sans to serve";
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto provider = std::make_shared<WebFontProvider>(StringRef("https://fonts.example/v2/"));
  std::vector<std::string> asked;
  provider->SetFetcher([&](const std::string& url, std::string& out) {
    asked.push_back(url);
    if (url == "https://fonts.example/v2/fonts.json") {
      out = R"({"fonts": [{"css": "Sans.css", "coverage": "U+20-7F,U+4E00-4E10"}]})";
    } else if (url == "https://fonts.example/v2/Sans.css") {
      // The relative URL is completed against the root, which gives the ".../v2/files/sans.ttf"
      // served below.
      out = Rule("font-family: Sans; src: url(files/sans.ttf) format('ttf');");
    } else if (url == "https://fonts.example/v2/files/sans.ttf") {
      out = bytes;
    } else {
      return false;
    }
    return true;
  });
  FontDescription latin = Request("Sans");
  latin.AddText("Hello");
  EXPECT_NE(provider->GetFace(latin, 12, 72), nullptr);
  EXPECT_EQ(asked.back(), "https://fonts.example/v2/files/sans.ttf");
  // The sheet claims Han, the face has none: no face, the next provider is asked.
  FontDescription han = Request("Sans");
  // U+4E00 lies in the claimed U+4E00-4E10, so the index and the sheet both accept the request and
  // only the check of the face can turn it down.
  han.AddText("\xE4\xB8\x80");
  EXPECT_EQ(provider->GetFace(han, 12, 72), nullptr);
}

TEST(StyleSheetTest, WithoutARootTheDefaultServerIsTheRoot) {
  // The environment may name another root, so the test works out what to expect instead of
  // assuming the built-in address.
  const char* set = std::getenv("RASTAVO_WEBFONT_ROOT");
  const std::string expected = set ? set : WebFontProvider::kDefaultRootURL;
  EXPECT_EQ(WebFontProvider::DefaultRootURL(), expected);
  const std::string fixed = WebFontProvider::kDefaultRootURL;
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(fixed.rfind("https://", 0), 0u);
  EXPECT_EQ(fixed.substr(fixed.size() - 13), "/webfonts/v2/");
  WebFontProvider provider;
  EXPECT_EQ(provider.GetRootURL(), expected);
  std::vector<std::string> asked;
  provider.SetFetcher([&](const std::string& url, std::string&) {
    asked.push_back(url);
    return false;
  });
  FontDescription request = Request("Default Root Sans");
  request.AddText("Hi");
  EXPECT_EQ(provider.FindFontFile(request), "");
  // An environment variable set to an empty string leaves no root and so nothing to check about
  // requests.
  if (!expected.empty()) {
    // One request in all: when the index cannot be had, the search ends without asking for a sheet
    // or a font file.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], expected + "fonts.json");
  }
  // A root of its own, then back to the default.
  EXPECT_TRUE(provider.SetRootURL(StringRef("http://own.example/")));
  EXPECT_EQ(provider.GetRootURL(), "http://own.example/");
  // The return value tells whether the given root was taken. False does not mean that nothing
  // changed: the default is put back.
  EXPECT_FALSE(provider.SetRootURL(StringRef()));
  EXPECT_EQ(provider.GetRootURL(), expected);
}

// The font is fetched when a face is made and not when its file is looked up; after that, further
// sizes use what is already held. The symbol family travels behind a "#" in the source's name and
// must be cut off before fetching.
TEST(StyleSheetTest, FacesReadTheirFileWhenMadeOnceAndCarryTheSymbolMap) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::ifstream in(dejavu, std::ios::binary);
  if (!in) GTEST_SKIP() << "no DejaVu Sans to serve";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string root = "https://lazy.example/v2/";
  auto provider = std::make_shared<WebFontProvider>(StringRef(root));
  std::vector<std::string> asked;
  provider->SetFetcher([&](const std::string& url, std::string& out) {
    asked.push_back(url);
    if (url == root + "fonts.json") {
      out = R"({"fonts": [{"css": "sym.css", "startsWith": "LazySymbols", "coverage": "U+20-100"}]})";
    } else if (url == root + "sym.css") {
      // The ranges stand inside the rule here, and the sheet reads them all the same. Both are
      // equal, so each code maps to itself and the face needs no glyphs beyond plain Latin.
      out = Rule("font-family: LazySymbols; src: url(files/sym.ttf) format('ttf');\n"
                 "unicode-range: U+20-100; symbol-range: U+20-100;");
    } else if (url == root + "files/sym.ttf") {
      out = bytes;
    } else {
      return false;
    }
    return true;
  });
  FontDescription request = Request("LazySymbols Two");
  request.AddText("Hi");  // symbol codes 0x48 and 0x69
  // Looking the file up fetches the index and the sheet, not the font.
  EXPECT_EQ(provider->FindFontFile(request), root + "files/sym.ttf");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), root + "files/sym.ttf"), 0);
  std::shared_ptr<FT::FreeTypeFace> face = provider->GetFace(request, 12, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), root + "files/sym.ttf"), 1);
  // The face is the library's, from this provider's source, with the map.
  EXPECT_EQ(face->GetSource().GetName().ToStdString(), root + "files/sym.ttf#LazySymbols");
  ASSERT_TRUE(face->HasSymbolMap());
  EXPECT_EQ(face->GetSymbolMap()->family, "LazySymbols");
  ASSERT_EQ(face->GetSymbolMap()->ranges.size(), 1u);
  // First code 0x20, 0x100 - 0x20 = 0xE0 codes, target 0x20.
  EXPECT_EQ(face->GetSymbolMap()->ranges[0], (SymbolMappedRange{0x20, 0xE0, 0x20}));
  // The same request again, and another size: nothing more is fetched.
  const size_t fetched = asked.size();
  // The very same object, so an equal request is answered from the faces already made.
  EXPECT_EQ(provider->GetFace(request, 12, 72), face);
  EXPECT_NE(provider->GetFace(request, 24, 72), nullptr);
  // The larger size is a new face but reads its bytes from memory, not through the fetcher.
  EXPECT_EQ(asked.size(), fetched);
  // The data the library reads leaves the symbol family out of the URL.
  EXPECT_NE(provider->GetDataForPath((root + "files/sym.ttf#LazySymbols").c_str()), nullptr);
  // The fetcher compares whole URLs, so an address that still had "#LazySymbols" at its end would
  // have been refused and given no data.
  EXPECT_EQ(asked.back(), root + "files/sym.ttf");
  // A provider no shared pointer owns cannot hand itself out as the source.
  WebFontProvider loose{StringRef(root)};
  // The font file is not served, yet an exception is expected and not a null face: the shared
  // owner is needed before the file's bytes are.
  loose.SetFetcher([&](const std::string& url, std::string& out) {
    if (url == root + "fonts.json") out = R"({"fonts": [{"css": "sym.css", "startsWith": "Loose", "coverage": "U+20-7F"}]})";
    else if (url == root + "sym.css") out = Rule("font-family: Loose; src: url(files/loose.ttf) format('ttf');");
    else return false;
    return true;
  });
  FontDescription other = Request("Loose Sans");
  other.AddText("Hi");
  EXPECT_THROW(loose.GetFace(other, 12, 72), std::bad_weak_ptr);
}

// The end of the name decides the decoder: ".brotli" and ".lzma" are unpacked, other data is
// passed on as it is.
TEST(StyleSheetTest, TheProviderServesDataDecodedByTheName) {
  auto provider = std::make_shared<WebFontProvider>(StringRef("https://fonts.example/"));
  provider->SetFetcher([](const std::string& url, std::string& out) {
    if (url == "https://fonts.example/plain.ttf") {
      out = "plain bytes";
    } else if (url == "https://fonts.example/abc.brotli") {
      // The length is given because the second byte is zero, where a plain C string would end. The
      // literal is split because a, b and c are hexadecimal digits and would otherwise be read as
      // part of "\x10". The count is 3 + 3 + 1 = 7.
      out = std::string("\x20\x00\x10" "abc" "\x03", 7);  // one stored block of "abc"
    } else if (url == "https://fonts.example/bad.brotli" || url == "https://fonts.example/bad.lzma") {
      out = "not compressed at all";
    } else {
      return false;
    }
    return true;
  });
  // Turns each outcome into a string, so that no data, an error while reading and the bytes
  // themselves can be compared in one line.
  auto read = [&](const char* url) -> std::string {
    std::unique_ptr<Filters::Filter> data = provider->GetDataForPath(url);
    if (!data) return "<none>";
    std::vector<UInt8> bytes;
    try {
      Filters::FilterReader(data.get()).ReadAll(bytes);
    } catch (const std::exception&) {
      return "<damaged>";
    }
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(read("https://fonts.example/plain.ttf"), "plain bytes");
  EXPECT_EQ(read("https://fonts.example/abc.brotli"), "abc");
  EXPECT_EQ(read("https://fonts.example/missing.ttf"), "<none>");
  // How damaged data fails is left open: no data, an exception or a short result will do. Only the
  // raw bytes passed on as if decoded would be wrong.
  EXPECT_NE(read("https://fonts.example/bad.brotli"), "not compressed at all");
  EXPECT_NE(read("https://fonts.example/bad.lzma"), "not compressed at all");
}

// An index with "versionMajor" 2 is searched by a matcher and needs no style sheets: the file name
// is put together from the root, the variant and an extension.
TEST(StyleSheetTest, AVersionTwoIndexFindsFilesThroughItsMatcher) {
  // A plain request weighs 500 and so takes the variant "500". The entry "sym" has no files of its
  // own and uses those of its parent "f1". "Wingdings" fits both patterns, and the exact one
  // decides.
  const std::string index = R"({"versionMajor": 2,
    "fontList": [
      {"id": "f1", "family": "Noto Sans", "coverage": "U+20-7F", "ext": ["ttf", "otf"],
       "variants": {"500": "NotoSans-Regular"}},
      {"id": "sym", "parent": "f1", "family": "Wingdings", "coverage": "U+20-7F",
       "remappedRanges": "U+F020-F0FF:0020"}
    ],
    "matchPatterns": [
      {"type": "String", "match": "Wingdings", "target": "sym"},
      {"type": "wildcard", "match": "*", "target": "f1"}
    ]})";
  struct Case {
    const char* root;
    const char* file;  // the file the matcher names for Noto Sans
  };
  // A local folder prefers the uncompressed "otf", then "ttf".
  const Case cases[] = {{"https://fonts.example/v2/", "https://fonts.example/v2/NotoSans-Regular.ttf"},
                        {"file:///srv/fonts/", "file:///srv/fonts/NotoSans-Regular.otf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    WebFontProvider provider{StringRef(c.root)};
    const std::string root = c.root;
    provider.SetFetcher([&](const std::string& url, std::string& out) {
      // Nothing but the index is served, so the file names below come from the index alone.
      if (url != root + "fonts.json") return false;
      out = index;
      return true;
    });
    ASSERT_TRUE(provider.HasFonts());
    ASSERT_NE(provider.GetMatcher(), nullptr);
    FontDescription noto = Request("Noto Sans");
    noto.AddText("Hi");
    EXPECT_EQ(provider.FindFontFile(noto), c.file);
    // Checked before the Wingdings request, which fills the ranges in.
    EXPECT_TRUE(provider.GetSymbolRanges().empty());
    // A symbol font's codes are remapped into its substitute.
    FontDescription wing = Request("Wingdings");
    wing.AddText("Hi");
    EXPECT_FALSE(provider.FindFontFile(wing).empty());
    EXPECT_EQ(provider.GetSymbolFamily(), "Wingdings");
    ASSERT_EQ(provider.GetSymbolRanges().size(), 1u);
  }
}

// The old server keeps answering for the whole test, so anything still taken from it after the
// change of root would show up as a result and not as a failed fetch.
TEST(StyleSheetTest, ANewRootForgetsTheOldServersIndexMatcherAndSymbols) {
  const std::string index = R"({"versionMajor": 2,
    "fontList": [
      {"id": "f1", "family": "Noto Sans", "coverage": "U+20-7F", "ext": ["ttf"], "variants": {"500": "Noto"}},
      {"id": "sym", "parent": "f1", "family": "Wingdings", "coverage": "U+20-7F",
       "remappedRanges": "U+F020-F0FF:0020"}],
    "matchPatterns": [{"type": "wildcard", "match": "*", "target": "sym"}]})";
  WebFontProvider provider(StringRef("https://old.example/"));
  bool new_server_up = false;
  provider.SetFetcher([&](const std::string& url, std::string& out) {
    if (url == "https://old.example/fonts.json") {
      out = index;
      return true;
    }
    if (!new_server_up) return false;
    if (url == "https://new.example/fonts.json") {
      out = R"({"fonts": [{"css": "Demo.css", "coverage": "U+20-7F"}]})";
    } else if (url == "https://new.example/Demo.css") {
      out = Rule("font-family: Demo; src: url(demo.ttf) format('ttf');");
    } else {
      return false;
    }
    return true;
  });
  FontDescription wing = Request("Wingdings");
  wing.AddText("Hi");
  // The ASSERTs make sure that index, matcher and symbol data are filled in first; otherwise
  // finding them empty later would prove nothing.
  ASSERT_EQ(provider.FindFontFile(wing), "https://old.example/Noto.ttf");
  ASSERT_EQ(provider.GetSymbolFamily(), "Wingdings");
  // The new server cannot be reached: nothing of the old one is offered.
  provider.SetRootURL(StringRef("https://new.example/"));
  // Checked straight after SetRootURL, before a new lookup: the old state is dropped by the change
  // itself and not when the next index arrives.
  EXPECT_EQ(provider.GetIndex(), nullptr);
  EXPECT_EQ(provider.GetMatcher(), nullptr);
  EXPECT_EQ(provider.GetSymbolFamily(), "");
  EXPECT_TRUE(provider.GetSymbolRanges().empty());
  EXPECT_FALSE(provider.HasFonts());
  EXPECT_EQ(provider.FindFontFile(wing), "");
  // Once it answers, its own index serves.
  new_server_up = true;
  // The failed attempt for this root is not remembered, so the index is asked for again.
  EXPECT_TRUE(provider.HasFonts());
  // The request still names Wingdings. The new index picks its sheet by coverage, and the sheet's
  // only rule is the best one though its family differs.
  EXPECT_EQ(provider.FindFontFile(wing), "https://new.example/demo.ttf");
}

// A local web-font folder under the test's temporary folder: its
// "fonts.json" and copies of installed fonts; removed when done.
class LocalWebFonts {
public:
  explicit LocalWebFonts(const std::string& name)
      : m_base(std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
    // Clears what an earlier run with the same process id may have left; copy_file throws when its
    // target already exists.
    std::filesystem::remove_all(m_base);
    std::filesystem::create_directories(m_base);
  }
  // Also runs when an ASSERT leaves the test early, so the folder goes in that case too.
  ~LocalWebFonts() { std::filesystem::remove_all(m_base); }
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(m_base / file, std::ios::binary) << text;
  }
  void Copy(const char* font, const std::string& file) const { std::filesystem::copy_file(font, m_base / file); }
  // The slash at the end is required, because the provider appends "fonts.json" and relative URLs
  // directly to the root.
  std::string Root() const { return "file://" + m_base.string() + "/"; }

private:
  std::filesystem::path m_base;
};

const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool HaveBothSans() { return std::ifstream(kLiberationSans).good() && std::ifstream(kDejaVuSans).good(); }

// A null face becomes a readable value, so a comparison fails with a message instead of crashing
// the test.
std::string SourceOf(const std::shared_ptr<FT::FreeTypeFace>& face) {
  return face ? face->GetSource().GetName().ToStdString() : std::string("<none>");
}

TEST(StyleSheetTest, WhenTheIndexsFaceMissesCharactersTheFamiliesListIsAsked) {
  if (!HaveBothSans()) GTEST_SKIP() << "no Liberation Sans and DejaVu Sans to serve";
  LocalWebFonts folder("webfont_fallthrough");
  folder.Copy(kLiberationSans, "latin.ttf");
  folder.Copy(kDejaVuSans, "wide.ttf");
  // The index holds both kinds of list. The sheet claims Arabic, so it is chosen for both
  // requests, and only the face's own characters can send the second one on to "families".
  folder.Write("fonts.json", R"({"fonts": [{"css": "Mixed.css", "coverage": "U+20-7F,U+600-6FF"}],
    "families": [{"name": "Mixed", "faces": [{"style": "Regular", "url": "wide.ttf"}]}]})");
  folder.Write("Mixed.css", Rule("font-family: Mixed; src: url(latin.ttf) format('ttf');"));
  auto provider = std::make_shared<WebFontProvider>(StringRef(folder.Root()));
  FontDescription latin = Request("Mixed");
  latin.AddText("Hi");
  const auto latin_face = provider->GetFace(latin, 12, 72);
  EXPECT_EQ(SourceOf(latin_face), folder.Root() + "latin.ttf");
  // Liberation Sans has no Arabic: the sheet's face is passed over for the family's.
  FontDescription arabic = Request("Mixed");
  // The text mixes Latin with U+0627: a face that covers only a part of it is not enough.
  arabic.AddText("Hi \xD8\xA7");
  const auto arabic_face = provider->GetFace(arabic, 12, 72);
  EXPECT_EQ(SourceOf(arabic_face), folder.Root() + "wide.ttf");
}

// Faces are kept for later requests, so what they are kept under must include where they came
// from. The same request is made under two roots and from two providers to show that none is given
// another's face.
TEST(StyleSheetTest, AfterANewRootTheNewRootsFaceIsServed) {
  if (!HaveBothSans()) GTEST_SKIP() << "no Liberation Sans and DejaVu Sans to serve";
  LocalWebFonts first("webfont_root_a"), second("webfont_root_b");
  first.Copy(kLiberationSans, "twin.ttf");
  second.Copy(kDejaVuSans, "twin-b.ttf");
  first.Write("fonts.json", R"({"families": [{"name": "Twin", "faces": [{"style": "Regular", "url": "twin.ttf"}]}]})");
  second.Write("fonts.json",
               R"({"families": [{"name": "Twin", "faces": [{"style": "Regular", "url": "twin-b.ttf"}]}]})");
  FontDescription request = Request("Twin");
  request.AddText("Hi");
  auto provider = std::make_shared<WebFontProvider>(StringRef(first.Root()));
  const auto old_face = provider->GetFace(request, 12, 72);
  EXPECT_EQ(SourceOf(old_face), first.Root() + "twin.ttf");
  // Shows that the face is kept at all; without that the checks after the change of root would say
  // little.
  EXPECT_EQ(provider->GetFace(request, 12, 72), old_face);
  provider->SetRootURL(StringRef(second.Root()));
  const auto new_face = provider->GetFace(request, 12, 72);
  EXPECT_EQ(SourceOf(new_face), second.Root() + "twin-b.ttf");
  // Another provider's face for an equal request is not this one's either.
  auto other = std::make_shared<WebFontProvider>(StringRef(first.Root()));
  EXPECT_EQ(SourceOf(other->GetFace(request, 12, 72)), first.Root() + "twin.ttf");
  // Asked again after the other provider made its face for an equal request, which must not have
  // replaced this one.
  EXPECT_EQ(SourceOf(provider->GetFace(request, 12, 72)), second.Root() + "twin-b.ttf");
}

TEST(StyleSheetTest, TheCacheFolderKeepsItsVersionAndIsCleanedOtherwise) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(::testing::TempDir()) / ("webfont_cache_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  std::ofstream(base / "unrelated.txt") << "kept";
  WebFontProvider provider;
  // The caller names a parent folder. The provider makes its own folder inside it and marks it
  // with a version file, so cleaning can keep to what is its own.
  provider.SetCacheFolder(StringRef(base.string().c_str()));
  const fs::path folder = base / WebFontProvider::kCacheFolderName;
  ASSERT_EQ(provider.GetCacheFolder(), folder.string());
  // Gives an empty string for a file that cannot be opened, so a missing version file fails the
  // comparison instead of throwing.
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(folder / "version.id"), "2.0");
  // A folder of this version keeps its files.
  std::ofstream(folder / "font.bin") << "x";
  // Setting the same folder again reads the version file; as it matches, the contents stay.
  provider.SetCacheFolder(StringRef(base.string().c_str()));
  EXPECT_TRUE(fs::exists(folder / "font.bin"));
  // Another version: emptied, then marked again.
  std::ofstream(folder / "version.id", std::ios::trunc) << "1.0";
  provider.SetCacheFolder(StringRef(base.string().c_str()));
  EXPECT_FALSE(fs::exists(folder / "font.bin"));
  // The marker is written again after emptying, otherwise the next use would empty the folder once
  // more.
  EXPECT_EQ(read(folder / "version.id"), "2.0");
  // No folder: the old one's content goes; outside it only our own entries do.
  std::ofstream(folder / "font.bin") << "x";
  provider.SetCacheFolder(StringRef(""));
  EXPECT_TRUE(provider.GetCacheFolder().empty());
  EXPECT_FALSE(fs::exists(folder / "font.bin"));
  // Giving up the folder empties it but leaves it standing; CleanCacheFolder below removes it
  // altogether.
  EXPECT_TRUE(fs::exists(folder));
  WebFontProvider::CleanCacheFolder(StringRef(base.string().c_str()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(base / "unrelated.txt"));
  // A folder that cannot be made leaves none.
  provider.SetCacheFolder(StringRef((base / "unrelated.txt").string().c_str()));
  // The parent given is a regular file, in which no folder can be made. The provider then goes on
  // without a cache folder and keeps no path that does not work.
  EXPECT_TRUE(provider.GetCacheFolder().empty());
  fs::remove_all(base);
}

}  // namespace
}  // namespace kyv::FontSupport
