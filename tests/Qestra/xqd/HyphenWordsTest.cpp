#include "Qestra/xqd/xqhyphenwords.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace kyv::Qestra {
namespace {

using Words = std::unordered_set<std::u32string>;

XQHyphenWords Read(const std::vector<std::u32string>& lines) {
  XQHyphenWords w;
  bool broken = false;
  for (const std::u32string& l : lines) xqHyphenWordsAddLine(w, l, broken);
  return w;
}

TEST(HyphenWordsTest, ALineGivesItsWordsItsJoinedPairsAndThePartsNoLineEndBroke) {
  struct Case {
    const char* name;
    std::vector<std::u32string> lines;
    Words whole, joined, parts;
  };
  const Case cases[] = {
      {"a compound", {U"well-known words"}, {U"words"}, {U"well-known"}, {U"well", U"known", U"words"}},
      {"a word broken over two lines",
       {U"the com-", U"pile runs"},
       {U"the", U"pile", U"runs"},
       {},
       {U"the", U"runs"}},
      {"spaces after the line's hyphen", {U"a com-   ", U"pile"}, {U"a", U"pile"}, {}, {U"a"}},
      {"a compound broken at its own hyphen",
       {U"a well-known-", U"word"},
       {U"a", U"word"},
       {U"well-known"},
       {U"a", U"well"}},
      {"each pair of a long compound",
       {U"state-of-the-art"},
       {},
       {U"state-of", U"of-the", U"the-art"},
       {U"state", U"of", U"the", U"art"}},
      {"a hyphen standing for a word's end within a line",
       {U"pre- and post-war"},
       {U"and"},
       {U"post-war"},
       {U"pre", U"and", U"post", U"war"}},
      {"a hyphen with no letter before it", {U"- a -b", U"next"}, {U"a", U"b", U"next"}, {}, {U"a", U"b", U"next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XQHyphenWords w = Read(c.lines);
    EXPECT_EQ(w.whole, c.whole);
    EXPECT_EQ(w.joined, c.joined);
    EXPECT_EQ(w.parts, c.parts);
  }
}

TEST(HyphenWordsTest, TheReflowAndTheExportDecideALineEndHyphenInOneOrder) {
  struct Case {
    const char* name;
    std::vector<std::u32string> page;
    std::u32string before, after;
    bool reflow, exported;  // whether the layout broke one word
  };
  const Case cases[] = {
      {"the page writes the word whole", {U"we compile it"}, U"com", U"pile", true, true},
      {"the page writes the word whole, in capitals", {U"Compile"}, U"Com", U"pile", true, true},
      {"the page hyphenates the word within a line", {U"a type-unstable value"}, U"type", U"unstable", false, false},
      {"the page writes both: the reflow reads the case", {U"compile", U"com-pile"}, U"com", U"pile", true, false},
      {"both parts are words of the page", {U"floating and point"}, U"floating", U"point", true, false},
      {"parts a line end broke make no compound", {U"the equ-", U"al ation"}, U"equ", U"ation", true, true},
      {"a capital after the hyphen", {}, U"data", U"Base", false, false},
      {"a small letter before a capital", {}, U"Mc", U"Donald", false, false},
      {"a continuation that is a word's ending", {}, U"equ", U"ation", true, true},
      {"no letters before the hyphen, a small one after", {}, U"", U"pile", true, false},
      {"no letters before the hyphen, a capital after", {}, U"", U"Pile", false, false},
      {"no letters after the hyphen", {U"com"}, U"com", U"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XQHyphenWords w = Read(c.page);
    EXPECT_EQ(xqHyphenBreaksWord(w, c.before, c.after, XQHyphenReach::kPageWords), c.reflow);
    EXPECT_EQ(xqHyphenBreaksWord(w, c.before, c.after, XQHyphenReach::kFull), c.exported);
  }
}

TEST(HyphenWordsTest, ALigatureIsSpeltOutAndOnlyLettersCount) {
  EXPECT_EQ(xqHyphenLettersOf(0xFB01), U"fi");
  EXPECT_EQ(xqHyphenLettersOf(0xFB03), U"ffi");
  EXPECT_EQ(xqHyphenLettersOf('Q'), U"q");
  EXPECT_EQ(xqHyphenLettersOf(0xC9), U"\u00E9");
  EXPECT_EQ(xqHyphenLettersOf('3'), U"");
  EXPECT_EQ(xqHyphenLettersOf('-'), U"");
  EXPECT_EQ(xqHyphenLettersOf(0), U"");
}

TEST(HyphenWordsTest, APageOfEndlessNewWordsStopsAtItsBound) {
  XQHyphenWords w;
  bool broken = false;
  bool more = true;
  size_t lines = 0;
  for (uint32_t n = 0; more && n < 200000; ++n, ++lines) {
    std::u32string word;
    for (uint32_t k = n; ; k /= 26) {
      word += char32_t(U'a' + k % 26);
      if (k < 26) break;
    }
    more = xqHyphenWordsAddLine(w, word, broken);
  }
  EXPECT_FALSE(more);
  EXPECT_LT(lines, size_t(200000));
}

}  // namespace
}  // namespace kyv::Qestra
