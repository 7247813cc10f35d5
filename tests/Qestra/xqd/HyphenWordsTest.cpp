#include "Qestra/xqd/xqhyphenwords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace kyv::Qestra {
namespace {

using Words = std::unordered_set<std::u32string>;

Words Of(const XQHyphenWordSet& set) {
  Words out;
  for (const auto& word : set) out.emplace(word.begin(), word.end());
  return out;
}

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
      // The rest of a word a line end broke stands alone nowhere: the line
      // cannot tell it from a word after a compound's hyphen.
      {"a word broken over two lines",
       {U"the com-", U"pile runs"},
       {U"the", U"runs"},
       {},
       {U"the", U"runs"}},
      {"spaces after the line's hyphen", {U"a com-   ", U"pile"}, {U"a"}, {}, {U"a"}},
      {"a compound broken at its own hyphen",
       {U"a well-known-", U"word"},
       {U"a"},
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
    EXPECT_EQ(Of(w.whole), c.whole);
    EXPECT_EQ(Of(w.joined), c.joined);
    EXPECT_EQ(Of(w.parts), c.parts);
  }
}

// The words of one line and the next go through the same buffers: a long
// word read before a short one leaves nothing of itself in the short one,
// and a word met again is held once.
TEST(HyphenWordsTest, LongAndShortWordsOfLinesInTurnKeepTheirOwnLetters) {
  const XQHyphenWords w = Read({U"internationalisation counter-revolutionary a-b",
                                U"internationalisation x counter-in", U"re-counter"});
  EXPECT_EQ(Of(w.whole), (Words{U"internationalisation", U"x"}));
  EXPECT_EQ(Of(w.joined), (Words{U"counter-revolutionary", U"a-b", U"counter-in", U"re-counter"}));
  EXPECT_EQ(Of(w.heads), (Words{U"counter", U"a", U"re"}));
  EXPECT_EQ(Of(w.parts), (Words{U"internationalisation", U"counter", U"revolutionary", U"a", U"b", U"x", U"in", U"re"}));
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
      {"both parts are words of the page", {U"floating and point"}, U"floating", U"point", false, false},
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
    EXPECT_EQ(xqHyphenBreaksWord(w, c.before, c.after, 0, 0, XQHyphenReach::kPageWords), c.reflow);
    EXPECT_EQ(xqHyphenBreaksWord(w, c.before, c.after, 0, 0, XQHyphenReach::kFull), c.exported);
  }
}

// The checker's list from the texts of an affix file and a stem list,
// written to a folder of the test's own.
std::shared_ptr<const XQHyphenSpelling> OpenList(const std::string& name, const std::string& affixes,
                                                 const std::string& stems) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("hyphen_words_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path aff = dir / (name + ".aff"), dic = dir / (name + ".dic");
  std::ofstream(aff, std::ios::binary) << affixes;
  std::ofstream(dic, std::ios::binary) << stems;
  auto s = xqHyphenSpellingOpen(aff.string(), dic.string());
  std::filesystem::remove_all(dir);
  return s;
}

// A spelling list in the checker's form: stems with the flags of the
// affixes they take, a prefix and suffixes with their conditions, a name
// that is no word of its own, and a word beside a name ("beck", "Beck")
// that takes fewer affixes than the name.
const XQHyphenSpelling& Spelling() {
  static const std::shared_ptr<const XQHyphenSpelling> s = OpenList(
      "small",
      "SET UTF-8\n"
      "PFX A Y 1\nPFX A 0 re .\n"
      "SFX D Y 4\nSFX D 0 d e\nSFX D y ied [^aeiou]y\nSFX D 0 ed [^ey]\nSFX D 0 ed [aeiou]y\n"
      "SFX G Y 2\nSFX G e ing e\nSFX G 0 ing [^e]\n"
      "SFX R Y 1\nSFX R 0 er .\n"
      "SFX S Y 2\nSFX S 0 s [^sxzhy]\nSFX S y ies [^aeiou]y\n",
      "27\ncompile/ADGS\ncarry/DGS\nfloat/DGS\npoint/DGS\nregister/DGS\nmode/S\npreempt/DGS\nzigzag/S\n"
      "spider/S\nsun/S\ninterpreter/S\ntrace/DGS\nOlaf\nson/S\nemployment/S\nbeck/S\nBeck/R\nover\nall\n"
      "overall/S\nsection/S\nsemi/S\narid\nsemiarid\nmini/S\nmum/S\nminimum/S\n");
  return *s;
}

TEST(HyphenWordsTest, ASpellingListKnowsItsStemsWithTheAffixesTheirFlagsAllow) {
  struct Case {
    const char* name;
    std::u32string word;
    bool known, small;
  };
  const Case cases[] = {
      {"a stem", U"compile", true, true},
      {"a suffix after a stripped letter", U"compiling", true, true},
      {"a suffix replacing a letter", U"carried", true, true},
      {"a suffix its condition refuses", U"carryed", false, false},
      {"a prefix", U"recompile", true, true},
      {"a prefix and a suffix", U"recompiled", true, true},
      {"an affix the stem does not take", U"retrace", false, false},
      {"a name", U"olaf", true, false},
      {"a word's suffix on the name beside it", U"becks", true, true},
      {"a name's suffix on the word beside it", U"becker", true, false},
      {"two stems run together", U"floatingpoint", false, false},
      {"no stem", U"fannkuch", false, false},
      {"nothing", U"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xqHyphenSpellingKnows(Spelling(), c.word, false), c.known);
    EXPECT_EQ(xqHyphenSpellingKnows(Spelling(), c.word, true), c.small);
  }
}

TEST(HyphenWordsTest, NoListOpensFromMissingOrEmptyFiles) {
  EXPECT_EQ(OpenList("empty", "", ""), nullptr);
  EXPECT_EQ(OpenList("no_stem", "SFX D Y 1\nSFX D 0 ed .\n", "0\n"), nullptr);
  EXPECT_EQ(OpenList("counted_only", "SET UTF-8\n", "3\n\n\n"), nullptr);
  EXPECT_EQ(xqHyphenSpellingOpen("/nonexistent/en_US.aff", "/nonexistent/en_US.dic"), nullptr);
  EXPECT_NE(OpenList("no_affixes", "SET UTF-8\n", "1\nword\n"), nullptr);
}

// A list read into the checker by the first letters its words need
// answers each word as the list read whole: a stem, its affixed forms,
// a prefix that begins the stem with another letter, a name in small
// letters and in capitals, a word of other letters than ASCII's, each asked
// of a list opened afresh, whose checker then holds only what that word
// needed.
TEST(HyphenWordsTest, AListReadByLettersAnswersAsTheWholeList) {
  const std::string affixes =
      "SET UTF-8\n"
      "PFX A Y 2\nPFX A 0 re .\nPFX A 0 un .\n"
      "SFX D Y 2\nSFX D y ied [^aeiou]y\nSFX D 0 ed [^y]\n"
      "SFX S Y 1\nSFX S 0 s .\n";
  const std::string stems = "9\ncarry/DS\ndo/AS\nlock/ADS\nOlaf\nzebra/S\nyield/ADS\n\u00e9clair/S\ndone\nunder\n";
  const std::u32string words[] = {U"carry", U"carried", U"carryed", U"undo",   U"redo",     U"relock",
                                  U"unlocked", U"unyielded", U"olaf",  U"OLAF",   U"zebras",   U"reunder",
                                  U"under",  U"done",     U"\u00e9clairs", U"u",   U"re",       U"uncarried"};
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("hyphen_letters_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string aff = (dir / "l.aff").string(), dic = (dir / "l.dic").string();
  std::ofstream(aff, std::ios::binary) << affixes;
  std::ofstream(dic, std::ios::binary) << stems;
  const auto whole = xqHyphenSpellingOpen(aff, dic, true);
  ASSERT_NE(whole, nullptr);
  int known = 0;
  for (const std::u32string& w : words) {
    const auto by_letters = xqHyphenSpellingOpen(aff, dic);
    ASSERT_NE(by_letters, nullptr);
    for (const bool small : {false, true}) {
      SCOPED_TRACE(std::string(w.begin(), w.end()) + (small ? " small" : ""));
      const bool answer = xqHyphenSpellingKnows(*whole, w, small);
      EXPECT_EQ(xqHyphenSpellingKnows(*by_letters, w, small), answer);
      known += answer ? 1 : 0;
    }
  }
  // The table holds words both known and not.
  EXPECT_GT(known, 8);
  EXPECT_LT(known, 30);
  std::filesystem::remove_all(dir);
}

// The same on the machine's English list, where it has one: stems of
// every letter with their affixed and prefixed forms, asked a letter at a
// time of a list opened afresh for each.
TEST(HyphenWordsTest, TheMachinesListReadByLettersAnswersAsTheWholeList) {
  const std::string base = "/usr/share/hunspell/en_US";
  const auto whole = xqHyphenSpellingOpen(base + ".aff", base + ".dic", true);
  if (!whole) GTEST_SKIP() << "no English spelling list installed";
  std::ifstream in(base + ".dic", std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::vector<std::u32string> words;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n % 97 != 0) continue;
    std::u32string stem;
    for (char c : line.substr(0, line.find('/'))) stem += char32_t(static_cast<unsigned char>(c));
    if (stem.empty()) continue;
    std::u32string small = stem, capitals = stem;
    for (char32_t& c : small) c = c >= U'A' && c <= U'Z' ? c + 32 : c;
    for (char32_t& c : capitals) c = c >= U'a' && c <= U'z' ? c - 32 : c;
    for (const std::u32string& w : {small, capitals, small + U"s", small + U"ed", small + U"ing", small + U"ly",
                                    U"re" + small, U"un" + small, U"dis" + small, small.substr(0, small.size() - 1)}) {
      words.push_back(w);
    }
  }
  ASSERT_GT(words.size(), 5000u);
  std::sort(words.begin(), words.end());
  std::shared_ptr<const XQHyphenSpelling> by_letters;
  char32_t letter = 0;
  int differ = 0;
  for (const std::u32string& w : words) {
    if (w.empty()) continue;
    if (w[0] != letter) {
      letter = w[0];
      by_letters = xqHyphenSpellingOpen(base + ".aff", base + ".dic");
      ASSERT_NE(by_letters, nullptr);
    }
    for (const bool small : {false, true}) {
      if (xqHyphenSpellingKnows(*by_letters, w, small) != xqHyphenSpellingKnows(*whole, w, small)) {
        ADD_FAILURE() << std::string(w.begin(), w.end()) << (small ? " small" : "");
        if (++differ > 20) return;
      }
    }
  }
}

// The word each side reads where a line ends in a hyphen, as the export
// writes its unit and the reflow joins it: what the page says first, then
// a part that goes on in a hyphen, then the language's words.
TEST(HyphenWordsTest, ALineEndHyphenIsTheAuthorsWhereThePageOrTheLanguageSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::u32string> page;
    std::u32string before, after;
    uint32_t ahead, behind;  // the characters before the first part and after the second
    const char* reads;       // the export's and the reflow's reading of the pair
  };
  const Case cases[] = {
      {"two words that joined make none", {}, U"floating", U"point", 0, 0, "floating-point"},
      {"a word of the language", {}, U"pre", U"empt", 0, 0, "preempt"},
      {"the page writes the compound", {U"a pre-empt flag"}, U"pre", U"empt", 0, 0, "pre-empt"},
      {"a second part that goes on in a hyphen", {}, U"interpreter", U"to", 0, '-', "interpreter-to"},
      // Unless the two joined are a word and the parts are not both words:
      // the layout broke the compound's first word ("weath-" / "er-related").
      {"a word broken before a compound's next part", {}, U"com", U"pile", 0, '-', "compile"},
      {"two words joining into one before a compound's next part", {}, U"over", U"all", 0, '-', "over-all"},
      {"a word broken before a digit", {}, U"com", U"pile", 0, '3', "com-pile"},
      {"a word broken before a capital and a compound's next part", {}, U"com", U"Pile", 0, '-', "com-Pile"},
      {"a layout's break in a word", {}, U"com", U"pile", 0, 0, "compile"},
      {"the page writes the word whole", {U"a zigzag path"}, U"zig", U"zag", 0, 0, "zigzag"},
      {"a name the page writes whole", {U"the sunspider suite"}, U"Sun", U"Spider", 0, 0, "SunSpider"},
      {"a name the page does not write", {}, U"Sun", U"Spider", 0, 0, "Sun-Spider"},
      {"a name's parts are no evidence", {}, U"Olaf", U"son", 0, 0, "Olafson"},
      {"a compound's last word broken", {}, U"em", U"ployment", '-', 0, "employment"},
      {"a name with a digit", {}, U"d", U"raytrace", '3', 0, "d-raytrace"},
      {"a first part the page joins to other words", {U"a register-file"}, U"register", U"fannkuch", 0, 0,
       "register-fannkuch"},
      // Its rest broken off at the line's end is no word of the page's.
      {"a first part the page joins to other words, broken before an ending",
       {U"described in sec-", U"tions and the sec-mcloud grant"}, U"Sec", U"tions", 0, 0, "Sections"},
      // Answers the page's words give alone, with a list that knows more.
      {"a small letter before a capital", {}, U"float", U"Point", 0, 0, "float-Point"},
      {"a first part too short for a word, before a word", {}, U"re", U"compile", 0, 0, "recompile"},
      {"a first part too short for a word, before an ending", {}, U"re", U"tion", 0, 0, "retion"},
      // No layout breaks a word after or before a single letter.
      {"a single letter before a word of the language", {}, U"e", U"mail", 0, 0, "e-mail"},
      {"a single capital before a word", {}, U"X", U"ray", 0, 0, "X-ray"},
      {"a single letter after the hyphen", {}, U"vitamin", U"b", 0, 0, "vitamin-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQHyphenWords w = Read(c.page);
    w.spelling = &Spelling();
    for (const XQHyphenReach reach : {XQHyphenReach::kFull, XQHyphenReach::kPageWords}) {
      const bool breaks = xqHyphenBreaksWord(w, c.before, c.after, c.ahead, c.behind, reach);
      std::u32string read = c.before + (breaks ? U"" : U"-") + c.after;
      EXPECT_EQ(std::string(read.begin(), read.end()), c.reads) << (reach == XQHyphenReach::kFull ? "export" : "reflow");
    }
  }
}

// A prefix written with its hyphen or without before a word ("semi-" over
// "arid") is the author's but where the page's layout breaks a word
// elsewhere by its letters alone. A line end a capital goes on after, one
// the words take for the author's, and one the reflow set, show no such
// layout.
TEST(HyphenWordsTest, APrefixsLineEndHyphenIsTheLayoutsOnlyOnAPageThatHyphenatesWords) {
  struct Line {
    std::u32string text;
    uint32_t flags;
  };
  struct Case {
    const char* name;
    std::vector<Line> page;
    std::u32string before, after;
    const char* reads;
  };
  const std::vector<Line> hyphenating = {{U"we com-", 0}, {U"pile it", 0}};
  const Case cases[] = {
      {"no line end of the page's", {}, U"semi", U"arid", "semi-arid"},
      {"a prefix opening a sentence", {}, U"Semi", U"arid", "Semi-arid"},
      {"the page's layout breaks a word", hyphenating, U"semi", U"arid", "semiarid"},
      // Letters that open many words of the language alone are no such prefix.
      {"a word's first letters", {}, U"mini", U"mum", "minimum"},
      {"a line end the words give the author", {{U"a float-", 0}, {U"point value", 0}}, U"semi", U"arid",
       "semi-arid"},
      {"a line end a capital goes on after", {{U"we com-", 0}, {U"pile it", kXQHyphenLineCapitalFirst}}, U"semi",
       U"arid", "semi-arid"},
      {"a line end the reflow set", {{U"we com-", kXQHyphenLineOwnHyphen}, {U"pile it", 0}}, U"semi", U"arid",
       "semi-arid"},
      // Two words the language joins, neither a prefix, read whole as ever.
      {"no prefix", {}, U"over", U"all", "overall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQHyphenWords w;
    bool broken = false;
    for (const Line& l : c.page) xqHyphenWordsAddLine(w, l.text, broken, l.flags);
    w.spelling = &Spelling();
    for (const XQHyphenReach reach : {XQHyphenReach::kFull, XQHyphenReach::kPageWords}) {
      const bool breaks = xqHyphenBreaksWord(w, c.before, c.after, 0, 0, reach);
      std::u32string read = c.before + (breaks ? U"" : U"-") + c.after;
      EXPECT_EQ(std::string(read.begin(), read.end()), c.reads)
          << (reach == XQHyphenReach::kFull ? "export" : "reflow");
    }
  }
}

// On a page of a producer that hyphenates only when asked, a line end of
// the page's own that only the letters take for the layout's ("com-" over
// "pile") is the author's while the page's layout breaks no other word: the
// same word broken again is no other. Another word broken by the layout,
// the word written whole on the page, or a line end the reflow set, leave
// the letters to tell.
TEST(HyphenWordsTest, AWordProcessorsOnlyLineEndHyphenIsTheAuthors) {
  struct Line {
    std::u32string text;
    uint32_t flags;
  };
  struct Case {
    const char* name;
    std::vector<Line> page;
    const char* reads;
  };
  const Case cases[] = {
      {"the page's one line end", {{U"we com-", 0}, {U"pile it", 0}}, "com-pile"},
      {"the same word broken twice", {{U"we com-", 0}, {U"pile it and com-", 0}, {U"pile more", 0}}, "com-pile"},
      {"another word the layout breaks", {{U"we com-", 0}, {U"pile it and the equ-", 0}, {U"ation too", 0}},
       "compile"},
      {"the page writes the word whole", {{U"we com-", 0}, {U"pile it and compile", 0}}, "compile"},
      {"a line end the reflow set", {{U"we com-", kXQHyphenLineOwnHyphen}, {U"pile it", 0}}, "compile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQHyphenWords w;
    bool broken = false;
    for (const Line& l : c.page) xqHyphenWordsAddLine(w, l.text, broken, l.flags);
    w.spelling = &Spelling();
    w.hyphenlessLayout = true;
    for (const XQHyphenReach reach : {XQHyphenReach::kFull, XQHyphenReach::kPageWords}) {
      const bool breaks = xqHyphenBreaksWord(w, U"com", U"pile", 0, 0, reach);
      const std::string read = breaks ? "compile" : "com-pile";
      EXPECT_EQ(read, c.reads) << (reach == XQHyphenReach::kFull ? "export" : "reflow");
    }
  }
}

// The line ends a page's lines break with a hyphen, with the hyphens that
// join either part to more: a capital going on after one, and a hyphen the
// reflow set, are left out.
TEST(HyphenWordsTest, ThePagesLineEndsBrokenByAHyphenAreKeptWithTheirParts) {
  XQHyphenWords w;
  bool broken = false;
  const std::pair<std::u32string, uint32_t> lines[] = {
      {U"a self-em-", 0},   {U"ployment-based plan com-", 0}, {U"pared and data-", kXQHyphenLineOwnHyphen},
      {U"base and Sun-", 0}, {U"spider too", kXQHyphenLineCapitalFirst}, {U"no break", 0}};
  for (const auto& [text, flags] : lines) xqHyphenWordsAddLine(w, text, broken, flags);
  ASSERT_EQ(w.breaks.size(), 2u);
  EXPECT_EQ(w.breaks[0].before, U"em");
  EXPECT_EQ(w.breaks[0].after, U"ployment");
  EXPECT_EQ(w.breaks[0].ahead, uint32_t('-'));
  EXPECT_EQ(w.breaks[0].behind, uint32_t('-'));
  EXPECT_EQ(w.breaks[1].before, U"com");
  EXPECT_EQ(w.breaks[1].after, U"pared");
  EXPECT_EQ(w.breaks[1].ahead, 0u);
  EXPECT_EQ(w.breaks[1].behind, 0u);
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
