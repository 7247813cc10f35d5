/*
 * Checks how FontDescription turns font names, style words, Windows-style LogFont records and text
 * coverage into a family, weight, slant, vendor tag and language, and how it turns them back into
 * display names, PostScript names and request keys. The name parsers are driven by a table of
 * names with the expected fields; the later tests set fields directly. Equality, ordering and the
 * binary and hex forms are covered as well, including which fields a comparison leaves out and
 * which damaged input is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontSupport/FontDescription.h"

using kyv::StringRef;
using kyv::UInt16;
using kyv::UInt8;
using namespace kyv::FontSupport;

namespace {

struct NameCase {
  const char* name;
  bool postscript;  // ParsePostScriptName rather than ParseName
  const char* family;
  UInt16 weight_code;
  bool italic;
  const char* tag;
  int serif;  // 1 set, 0 clear
};

// Rows that look alike differ on purpose. "Black" and "ExtraBold" stay in the family name as well
// as setting the weight, whereas "Semibold" and "Light" are taken out of it. "Condensed" is
// dropped but "Narrow" is kept. "ArialMT" appears twice because only the PostScript parser treats
// "MT" as a vendor tag; the other one keeps it as a word of the family. "ABCGothic" shows that a
// run of capitals is split before its last letter.
const NameCase kNameCases[] = {
    {"Arial,Bold", false, "Arial", kWeightBold, false, "", 0},
    {"Arial,BoldItalic", false, "Arial", kWeightBold, true, "", 0},
    {"ABCDEF+TimesNewRomanPS-BoldItalicMT", false, "Times New Roman", kWeightBold, true, "PS", 1},
    {"ABCDEF+Minion-Regular", false, "Minion", kWeightRegular, false, "", 0},
    {"Arial Black", false, "Arial Black", kWeightBlack, false, "", 0},
    {"Times New Roman", false, "Times New Roman", kWeightRegular, false, "", 1},
    {"Times-Roman", true, "Times", kWeightRegular, false, "", 1},
    {"Segoe UI Semibold", false, "Segoe UI", kWeightSemiBold, false, "", 0},
    {"MS-Gothic", false, "MS Gothic", kWeightRegular, false, "MS", 0},
    {"Rockwell ExtraBold", false, "Rockwell Extra Bold", kWeightExtraBold, false, "", 0},
    {"Arial Bold Condensed", false, "Arial", kWeightBold, false, "", 0},
    {"Arial Narrow Bold", false, "Arial Narrow", kWeightBold, false, "", 0},
    {"ArialMT", false, "Arial MT", kWeightRegular, false, "", 0},
    {"ArialMT", true, "Arial", kWeightRegular, false, "MT", 0},
    {"Helvetica-Oblique", false, "Helvetica", kWeightRegular, true, "", 0},
    {"Noto Sans Light", false, "Noto Sans", kWeightLight, false, "", 0},
    {"SourceSansPro-ExtraLight", false, "Source Sans Pro", kWeightExtraLight, false, "", 0},
    {"ABCGothic", false, "ABC Gothic", kWeightRegular, false, "", 0},
};

TEST(FontNameParsing, TableOfNames) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(std::string(c.name) + (c.postscript ? " (PostScript)" : ""));
    FontDescription d;
    if (c.postscript) {
      d.ParsePostScriptName(c.name);
    } else {
      d.ParseName(c.name);
    }
    EXPECT_EQ(d.GetName().ToStdString(), c.family);
    EXPECT_EQ(d.GetWeightCode(), c.weight_code);
    EXPECT_EQ(d.IsItalic(), c.italic);
    EXPECT_EQ(d.GetVendorTag().ToStdString(), c.tag);
    // Compared in both directions, so a serif flag set where none is expected fails too. Of these
    // rows only the Times names have it; Minion does not.
    EXPECT_EQ(d.HasStyleFlags(kStyleSerif), c.serif == 1);
  }
}

TEST(FontNameParsing, SubsetPrefixNeedsEightBytesWithPlusAtSeventh) {
  FontDescription eight;
  // Index 6 holds the plus and one byte follows, so the prefix is removed. With seven bytes
  // nothing would remain as a name, and the text is kept whole.
  eight.ParseName("ABCDEF+X");
  EXPECT_EQ(eight.GetName().ToStdString(), "X");
  FontDescription seven;
  seven.ParseName("ABCDEF+");
  EXPECT_EQ(seven.GetName().ToStdString(), "ABCDEF+");
}

TEST(FontNameParsing, ObliqueSetsTheSlantBit) {
  FontDescription d;
  d.ParseName("Courier-BoldOblique");
  EXPECT_EQ(d.GetWeightCode(), kWeightBold);
  // Oblique has a bit of its own, which lets the display name say "Oblique"; the Helvetica-Oblique
  // row above shows that such a font also counts as italic.
  EXPECT_TRUE(d.IsOblique());
  EXPECT_EQ(d.GetDisplayName().ToStdString(), "Courier Bold Oblique");
}

TEST(FontNameParsing, ApplyStyleTextKeepsTheFamily) {
  FontDescription d;
  d.SetName("Foo");
  const std::string style = "Bold Italic";
  d.ApplyStyleText(style.data(), static_cast<int>(style.size()));
  EXPECT_EQ(d.GetName().ToStdString(), "Foo");
  EXPECT_TRUE(d.IsBold());
  EXPECT_TRUE(d.IsItalic());
}

TEST(FontDescription, DefaultsAndRequestKey) {
  FontDescription d;
  EXPECT_EQ(d.GetWeight(), 500u);
  EXPECT_EQ(d.m_request_flags, 1u);
  EXPECT_EQ(d.m_remember_match, 1);
  EXPECT_EQ(d.m_find_compatible, 0);
  EXPECT_EQ(d.GetRequestKey().ToStdString(), "~fn~");
  // Without name, style or coverage the key was just the fallback marker "~fn~". Disallowing
  // fallback removes that too, and a fixed text takes the place of an empty key.
  d.DisallowFallback();
  EXPECT_EQ(d.GetRequestKey().ToStdString(), "empty request");

  FontDescription a;
  a.SetName("Arial");
  a.SetStyleFlags(kWeightBold | kStyleItalic);
  const kyv::UInt32 cps[] = {0x41};
  a.AddCodePoints(cps, 1);
  // Drops the code point added just before, so the coverage in the key comes from the pushed range
  // alone: 26 code points from 0x41, written U+41-5B.
  a.GetCoverage().Clear();
  a.GetCoverage().PushRange(0x41, 26);
  EXPECT_EQ(a.GetRequestKey().ToStdString(), "Arial Bold ItalicU+41-5B~fn~");
}

TEST(FontDescription, WeightCodeFromNumber) {
  // In-between numbers go to the nearer hundred, as 125 gives 1 and 175 gives 2. Codes are not
  // simply the number divided by 100, since 400 gives 3 and 700 gives 6. Numbers outside the scale
  // still give a code: -100 yields 0 and 1200 yields 9.
  const std::pair<int, UInt16> cases[] = {{400, 3}, {450, 0}, {125, 1}, {175, 2},
                                          {1200, 9}, {-100, 0}, {700, 6}, {550, 4}};
  for (auto [number, code] : cases) {
    EXPECT_EQ(FontDescription::WeightCodeFromNumber(number), code) << number;
  }
}

TEST(FontDescription, SetStyleFlags) {
  FontDescription d;
  d.SetStyleFlags(kWeightBold);
  // Flags without a weight leave the weight alone, so the bold set before survives.
  d.SetStyleFlags(kStyleItalic);
  EXPECT_EQ(d.GetWeightCode(), kWeightBold);
  EXPECT_TRUE(d.IsItalic());
  // A new weight replaces the old code; the two are not combined bit by bit.
  d.SetStyleFlags(kWeightSemiBold);
  EXPECT_EQ(d.GetWeightCode(), kWeightSemiBold);
  // Zero is the exception: it resets the weight to regular but leaves the italic bit set, so it
  // cannot be used to clear the slant.
  d.SetStyleFlags(0);
  EXPECT_EQ(d.GetWeightCode(), kWeightRegular);
  EXPECT_TRUE(d.IsItalic());
}

TEST(FontDescription, DisplayAndPostScriptNames) {
  FontDescription black;
  black.SetName("Arial Black");
  black.SetStyleFlags(kWeightBlack);
  EXPECT_EQ(black.GetDisplayName().ToStdString(), "Arial Black");
  // Only the name changes and the black weight stays. The weight word is added when the family
  // does not end in it already, so both descriptions display the same.
  black.SetName("Arial");
  EXPECT_EQ(black.GetDisplayName().ToStdString(), "Arial Black");

  FontDescription tnr;
  tnr.SetName("Times New Roman");
  tnr.SetStyleFlags(kWeightBold | kStyleItalic);
  EXPECT_EQ(tnr.GetPostScriptName().ConvertToUtf8(), "TimesNewRoman-BoldItalic");
  FontDescription foo;
  foo.SetName("Foo");
  // The medium weight leaves no trace in the PostScript name; only the slant follows the hyphen.
  foo.SetStyleFlags(kWeightMedium | kStyleItalic);
  EXPECT_EQ(foo.GetPostScriptName().ConvertToUtf8(), "Foo-Italic");
}

TEST(FontDescription, EqualityIgnoresMatchBytesAndOrderingBoundsCoverage) {
  FontDescription a("Arial,Bold", 10), b("Arial,Bold", 10);
  // The match fields now differ from those of `a`, but neither equality nor ordering may look at
  // them, or two equal requests would be sorted apart.
  b.m_remember_match = 0;
  b.m_find_compatible = 1;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);

  const kyv::UInt32 cps[] = {0x4E00, 0x4E01};
  b.AddCodePoints(cps, 2);
  EXPECT_FALSE(a == b);
  // The bounds form a half-open range around all descriptions that differ from `b` only in
  // coverage. `a`, which covers nothing, and `b`, with two code points, must both fall inside it.
  auto bounds = b.CoverageIndependentBounds();
  EXPECT_FALSE(b < bounds.first);
  EXPECT_TRUE(b < bounds.second);
  EXPECT_FALSE(a < bounds.first);
  EXPECT_TRUE(a < bounds.second);
}

TEST(FontDescription, SerializeRoundTripAndRejects) {
  FontDescription d("ABCDEF+TimesNewRomanPS-BoldItalicMT", 35);
  d.SetLanguage(kLangJapanese);
  // Both match fields get the opposite of their defaults, so a Deserialize that skipped them would
  // be noticed. They are checked one by one below because == ignores them.
  d.m_remember_match = 0;
  d.m_find_compatible = 1;
  d.AddText("Hello");
  std::vector<UInt8> bytes;
  d.Serialize(bytes);
  FontDescription back;
  ASSERT_TRUE(back.Deserialize(bytes.data(), static_cast<kyv::UInt32>(bytes.size())));
  EXPECT_TRUE(back == d);
  EXPECT_EQ(back.m_remember_match, 0);
  EXPECT_EQ(back.m_find_compatible, 1);

  FontDescription rejected;
  EXPECT_FALSE(rejected.Deserialize(bytes.data(), 27));
  // A family length running past the end is refused.
  std::vector<UInt8> bad = bytes;
  // The family length lies in these bytes; filling both with 0xFF makes it far too large in either
  // byte order.
  bad[24] = 0xFF;
  bad[25] = 0xFF;
  EXPECT_FALSE(rejected.Deserialize(bad.data(), static_cast<kyv::UInt32>(bad.size())));

  std::vector<UInt8> padded = bytes;
  // Bytes after the end are tolerated, but they must not be read as further coverage.
  padded.insert(padded.end(), {1, 2, 3});
  FontDescription trailing;
  ASSERT_TRUE(trailing.Deserialize(padded.data(), static_cast<kyv::UInt32>(padded.size())));
  EXPECT_TRUE(trailing.GetCoverage() == d.GetCoverage());

  const std::string hex = d.ToHexString().ToStdString();
  std::string upper = hex;
  // Whatever case ToHexString writes, the parser has to accept capitals. The cast matters because
  // toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FontDescription from_hex;
  ASSERT_TRUE(from_hex.FromHexString(upper.data(), static_cast<kyv::UInt32>(upper.size())));
  EXPECT_TRUE(from_hex == d);
}

}  // namespace

namespace {

TEST(FontDescription, FromLogFont) {
  LogFont lf;
  lf.weight = 400;
  lf.italic = 1;
  lf.charset = 136;
  lf.face_name = u"PMingLiU";
  FontDescription d = FontDescription::FromLogFont(lf);
  EXPECT_EQ(d.GetName().ToStdString(), "PMingLiU");
  EXPECT_EQ(d.GetWeightCode(), kWeightRegular);
  EXPECT_TRUE(d.IsItalic());
  EXPECT_EQ(d.GetLanguage(), kLangTraditionalChinese);
  LogFont symbol;
  // No face name is assigned here: the family "Symbol" has to follow from the character set.
  symbol.charset = 2;
  symbol.weight = 700;
  FontDescription s = FontDescription::FromLogFont(symbol);
  EXPECT_EQ(s.GetName().ToStdString(), "Symbol");
  EXPECT_EQ(s.GetWeightCode(), kWeightBold);
}

TEST(FontDescription, GuessLanguageFromCoverage) {
  // The second text mixes a hiragana letter with an ideograph, and the kana decides for Japanese;
  // an ideograph alone gives Simplified Chinese. Cyrillic is expected to come out as Central
  // European.
  const std::pair<const char*, int> cases[] = {
      {"abc", kLangNone},
      {"\xE3\x81\x82\xE4\xB8\x80", kLangJapanese},
      {"\xEA\xB0\x80", kLangKorean},
      {"\xE4\xB8\xAD", kLangSimplifiedChinese},
      {"\xCE\xB1", kLangGreek},
      {"\xD7\x90", kLangHebrew},
      {"\xD8\xA8", kLangArabic},
      {"\xD0\x96", kLangCentralEuropean},
      {"\xC4\x9F", kLangTurkish},
  };
  for (auto [text, language] : cases) {
    // A new object for each text, since coverage adds up and an earlier script would influence the
    // guess.
    FontDescription d;
    d.AddText(text);
    EXPECT_EQ(d.GuessLanguageFromCoverage(), language) << text;
  }
}

}  // namespace
