/*
 * Drives the matcher that turns a font request into the path or URL of a substitute font file.
 * Most cases build a matcher from one small JSON index, describe a request by name, style and
 * characters, and compare the joined result. Patterns choose candidate fonts, and coverage and
 * variants then accept or refuse them. The remaining cases cover format preference, the errors
 * thrown for malformed indexes, and URL joining.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "FontSupport/FontMatcher.h"

using namespace kyv;
using namespace kyv::FontSupport;

namespace {

// "child" and "sym" list no variants or extensions of their own and name f1 as parent. The last
// pattern, a bare "*", matches whatever name the earlier ones miss.
const char* kIndex = R"({
  "fontList": [
    {"id": "f1", "family": "Noto Sans", "coverage": "U+20-7F", "ext": ["ttf"],
     "variants": {"700": "NotoSans-Bold", "500": "NotoSans-Regular"}},
    {"id": "child", "parent": "f1", "family": "Noto Child", "coverage": "U+30-3A"},
    {"id": "sym", "parent": "f1", "family": "Wingdings", "remappedRanges": "U+F020-F0FF:0020"},
    {"id": "mono", "family": "Mono Font", "mono": true, "coverage": "U+20-7F",
     "ext": ["otf", "woff2.brotli"], "variants": {"500": "Mono"}}
  ],
  "matchPatterns": [
    {"type": "wildcard", "match": "Noto*", "target": "f1"},
    {"type": "String", "match": "Child", "target": "child"},
    {"type": "String", "match": "Mono Font", "target": "mono"},
    {"type": "WILDCARD", "match": "*", "target": "f1"}
  ]
})";

FontMatcher Make(const char* text) {
  JsonReader json{StringRef(text)};
  return FontMatcher(json);
}

TEST(FontMatcher, WildcardPatternFindsTheBoldVariant) {
  FontMatcher m = Make(kIndex);
  FontDescription request;
  request.SetName("Noto Sans Display");
  request.SetStyleFlags(kWeightBold);
  const UInt32 a = 0x41;
  request.AddCodePoints(&a, 1);
  const SubstituteFont* font = nullptr;
  // "Noto Sans Display" fits "Noto*", bold picks NotoSans-Bold, and the font's "ttf" completes the
  // file name under the base "R".
  EXPECT_EQ(m.FindFont(request, "R", &font).ToStdString(), "R/NotoSans-Bold.ttf");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->m_id, "f1");

  FontDescription han = request;
  han.ClearCoverage();
  // U+4E00 lies outside f1's U+20-7F, so a matching name is not enough.
  const UInt32 cp = 0x4E00;
  han.AddCodePoints(&cp, 1);
  EXPECT_TRUE(m.FindFont(han, "R").IsEmpty());

  FontDescription italic = request;
  // f1 has no italic variant, and PreferNearestVariant does not make an upright file acceptable.
  italic.SetStyleFlags(kStyleItalic);
  italic.PreferNearestVariant();
  EXPECT_TRUE(m.FindFont(italic, "R").IsEmpty());
}

TEST(FontMatcher, CatchAllAndFallback) {
  FontMatcher m = Make(kIndex);
  FontDescription other;
  other.SetName("Unknown Family");
  EXPECT_EQ(m.FindFont(other, "http://host/fonts/").ToStdString(), "http://host/fonts/NotoSans-Regular.ttf");
  // The name matches nothing but the bare "*". With that pattern excluded and fallback disallowed,
  // no route to a font is left.
  other.SetCatchAllExcluded(true);
  other.DisallowFallback();
  EXPECT_TRUE(m.FindFont(other, "R").IsEmpty());
}

TEST(FontMatcher, ChildInheritsFilesButKeepsItsCoverage) {
  FontMatcher m = Make(kIndex);
  FontDescription digits;
  digits.SetName("Child");
  // The digits are U+31 to U+33, inside the child's U+30-3A. The file comes from the parent's
  // variants, while id and family stay the child's.
  digits.AddText("123");
  const SubstituteFont* font = nullptr;
  EXPECT_EQ(m.FindFont(digits, "R", &font).ToStdString(), "R/NotoSans-Regular.ttf");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->m_id, "child");
  EXPECT_EQ(font->GetFamily().ToStdString(), "Noto Child");
  FontDescription letters;
  letters.SetName("Child");
  letters.AddText("ABC");
  letters.DisallowFallback();
  // A, B and C are outside the child's range although the parent covers them, so the child must
  // not be the font reported.
  m.FindFont(letters, "R", &font);
  EXPECT_TRUE(font == nullptr || font->m_id != "child");
}

TEST(FontMatcher, RemappedRangesAndFormats) {
  FontMatcher m = Make(kIndex);
  const SubstituteFont* sym = nullptr;
  for (const SubstituteFont* f : m.GetFonts()) {
    if (f->m_id == "sym") sym = f;
  }
  ASSERT_NE(sym, nullptr);
  auto ranges = sym->GetRemappedRanges();
  ASSERT_EQ(ranges.second, 1u);
  EXPECT_EQ(ranges.first[0].target, 0x20u);
  EXPECT_EQ(ranges.first[0].first, 0xF020u);
  // The count includes both ends: 0xF0FF - 0xF020 + 1 = 0xE0.
  EXPECT_EQ(ranges.first[0].count, 0xE0u);

  EXPECT_TRUE(m.RemoveFormat("brotli"));
  EXPECT_TRUE(m.RemoveFormat("lzma"));
  EXPECT_TRUE(m.RemoveFormat("flate"));
  // The second removal finds nothing left to remove and reports false.
  EXPECT_FALSE(m.RemoveFormat("flate"));
  m.PreferFormat(".ttf");
  // The latest preference goes to the front, so "otf" precedes "ttf".
  m.PreferFormat("otf");
  EXPECT_EQ(m.GetFormats(), (std::vector<std::string>{"otf", "ttf"}));
  FontDescription mono;
  mono.SetName("Mono Font");
  EXPECT_EQ(m.FindFont(mono, "file:///x").ToStdString(), "file:///x/Mono.otf");
}

TEST(FontMatcher, ConstructionErrors) {
  // The messages are compared in full, so rewording one in the matcher means changing it here too.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "Expecting a json dictionary"},
      {R"({"matchPatterns": []})", "Input json missing required array \"fonts\""},
      {R"({"fontList": []})", "Input json missing required array \"matchPatterns\""},
      {R"({"fontList": [{"id": "a", "parent": "zz"}], "matchPatterns": []})",
       "Cannot find parent zz for for font id a"},
      {R"({"fontList": [], "matchPatterns": [{"type": "Regex", "match": "x"}]})",
       "Unrecognized matcher type: Regex"},
      {R"({"fontList": [{"id": "a", "variants": {}}], "matchPatterns": []})",
       "SubstituteFont extension array missing or malformed"},
  };
  for (auto [text, message] : cases) {
    try {
      Make(text);
      ADD_FAILURE() << text;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), message);
    }
  }
}

TEST(FontMatcher, UrlJoin) {
  EXPECT_EQ(JoinUrl("http://h/a/b", ""), "http://h/a/b");
  // A reference starting with "//" brings its own host and takes just the scheme from the base.
  EXPECT_EQ(JoinUrl("https://h/a", "//cdn/x"), "https://cdn/x");
  EXPECT_EQ(JoinUrl("http://h/a/b", "/fonts"), "http://h/fonts");
  // A bare relative name is returned as it stands, not appended to the base.
  EXPECT_EQ(JoinUrl("http://h/a", "other"), "other");
}

}  // namespace
