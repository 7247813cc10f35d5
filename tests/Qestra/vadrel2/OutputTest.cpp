// Nozzles, keyword maps, macro expansion, hyphen joining and stemming.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FakePage.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/xqd/xqstem.h"

namespace kyv::Qestra {
namespace {

// Copies by the returned length rather than up to a terminator, then frees the buffer, which
// belongs to the caller. The nozzle itself stays open.
std::u16string Collected(Nozzle* n) {
  int32_t length = 0;
  ichar* text = yzvMemNozzleGetText(n, &length);
  std::u16string out(text, size_t(length));
  std::free(text);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Nozzles, MemoryFileAndNull) {
  Nozzle* m = yzvMemNozzleCreate(7);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->writeText(m, u"ab"), 2);
  EXPECT_EQ(m->writeChar(m, u'c'), 1);
  EXPECT_EQ(Collected(m), u"abc");
  nozzleClose(m);

  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_nozzle.txt";
  // The first pass replaces whatever an earlier run left at this path and the second adds to it,
  // so the file ends up holding the text exactly twice.
  for (int append : {0, 1}) {
    Nozzle* f = yzvFileNozzleCreate(path.c_str(), append, 0);
    ASSERT_NE(f, nullptr);
    f->writeText(f, u"x\u00e9");
    nozzleClose(f);
  }
  EXPECT_EQ(ReadFile(path), "x\xc3\xa9x\xc3\xa9");  // appended once, as UTF-8
  // Opening and closing with no write in between is enough to empty the file.
  Nozzle* again = yzvFileNozzleCreate(path.c_str(), 0, 0);
  nozzleClose(again);
  EXPECT_EQ(ReadFile(path), "");  // replaced without the append flag
  std::remove(path.c_str());

  EXPECT_EQ(yzvFileNozzleCreate("/nonexistent-folder/x/y.txt", 0, 0), nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
  // A null nozzle reports the full length as written but has no text to hand back, so asking for
  // it gives null and error 23.
  Nozzle* null = yzvNullNozzleCreate(0);
  EXPECT_EQ(null->writeText(null, u"four"), 4);
  EXPECT_EQ(yzvMemNozzleGetText(null, nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 23);
  nozzleClose(null);
}

TEST(Nozzles, StackLimitsAndTheStopFlag) {
  Toolkit* tk = toolkitCreate(nullptr);
  for (int i = 0; i < kMaxNozzles; ++i) ASSERT_EQ(toolkitPushNozzle(tk, yzvNullNozzleCreate(i)), 0);
  // One nozzle more than the stack holds is refused with 20 and the top index does not move. The
  // refused nozzle never joined the stack, so it is closed here by hand.
  Nozzle* extra = yzvNullNozzleCreate(99);
  EXPECT_EQ(toolkitPushNozzle(tk, extra), 20);
  EXPECT_EQ(tk->nozzleTop, kMaxNozzles - 1);
  nozzleClose(extra);
  while (tk->nozzleTop >= 0) toolkitPopNozzle(tk);
  EXPECT_EQ(toolkitPopNozzle(tk), 21);
  // A stopping nozzle below the top still gets the text; those under it
  // do not.
  Nozzle* bottom = yzvMemNozzleCreate(0);
  Nozzle* stopper = yzvMemNozzleCreate(1);
  Nozzle* top = yzvMemNozzleCreate(2);
  stopper->stop = 1;
  toolkitPushNozzle(tk, bottom);
  toolkitPushNozzle(tk, stopper);
  toolkitPushNozzle(tk, top);
  // Text travels from the top of the stack downwards: top takes it, stopper takes it and ends the
  // walk, and bottom stays empty.
  ASSERT_EQ(outputToNozzles(tk, nullptr, u"text"), 0);
  EXPECT_EQ(Collected(top), u"text");
  EXPECT_EQ(Collected(stopper), u"text");
  EXPECT_EQ(Collected(bottom), u"");
  toolkitFree(tk);
}

TEST(Nozzles, AnEmptyStackWritesOutputTxt) {
  const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_out";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The default file is created in the working directory, so the test moves into a folder of its
  // own and goes back at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Toolkit* tk = toolkitCreate(nullptr);
  EXPECT_EQ(outputToNozzles(tk, nullptr, u"hello"), 0);
  EXPECT_EQ(tk->nozzleTop, 0);  // the file nozzle stays on the stack
  // The file nozzle is still open on the stack until here, so the file is read back only after the
  // toolkit is freed.
  toolkitFree(tk);
  EXPECT_EQ(ReadFile(dir + "/output.txt"), "hello");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(KeywordMaps, PluralsCaseAndWordEnds) {
  const ichar* entries[] = {u"theatre:theater", u"colour:color"};
  KeywordMap* map = keywordMapCreate(entries, 2);
  ASSERT_NE(map, nullptr);
  const ichar* start = nullptr;
  const ichar* end = nullptr;
  const std::u16string text = u"The Colours";
  // The match starts after "The " at offset 4 and spans the 6 units of "Colour". The plural s is
  // accepted but lies outside the reported range.
  const ichar* v = keywordMapFind(text.c_str(), map, 0, &start, &end, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::u16string(v), u"color");
  EXPECT_EQ(start - text.c_str(), 4);
  EXPECT_EQ(end - start, 6);
  // The key must end where the word ends, a plural s aside, so "colourful" does not count as
  // "colour".
  EXPECT_EQ(keywordMapFindAny(u"a colourful day", map), nullptr);
  const std::u16string both = u"Colour and COLOUR";
  keywordMapFind(both.c_str(), map, 1, &start, &end, nullptr);
  EXPECT_EQ(start - both.c_str(), 11);  // two capitals outrank one
  EXPECT_EQ(std::u16string(keywordMapFindAny(u"the theatres", map)), u"theater");
  keywordMapFree(map);
}

TEST(GalleyMacros, ExpansionBufferDoublesUntilTheTextFits) {
  Toolkit* tk = toolkitCreate(nullptr);
  Nozzle* m = yzvMemNozzleCreate(0);
  toolkitPushNozzle(tk, m);
  const std::u16string big(10000, u'x');  // 4096, 8192, then 16384 units
  EXPECT_EQ(outputMacroText(tk, tk->plainStyle.get(), big), 0);
  EXPECT_EQ(Collected(m).size(), 10000u);
  // A style with no macro map is refused with 12, even for text that holds no macro.
  YZVStyle no_map;
  EXPECT_EQ(outputMacroText(tk, &no_map, u"x"), 12);
  toolkitFree(tk);
}

// ---- Hyphen joining ----

TEST(HyphenJoin, Rules) {
  Toolkit* tk = toolkitCreate(nullptr);
  tk->wordList = {"connect", "international", "mother"};
  struct Case {
    std::u16string before, after;
    int join;
  };
  // Only the word next to the hyphen counts on each side: "inter-" and "national day" are tried as
  // "international". In the same way "con-" and "necting rods" give "connecting", whose stem
  // "connect" is in the list.
  const Case cases[] = {
      {u"the inter-", u"national day", 1},      // the joined word is listed
      {u"Anne-", u"Marie came", 0},              // lower case before a capital stays
      {u"in 1990-", u"1995 it", 0},              // digits
      {u"the form-", u"ation of", 1},            // a word ending joins without a lookup
      {u"connect-", u"ions between", 1},         // an ending again
      {u"mother-", u"board", 0},                 // the first part is a listed word
      {u"-", u"x", 0},
      {u"con-", u"necting rods", 1},             // the stem of the joined word is listed
      {u"abc-", std::u16string(1100, u'z'), 0},  // a second part past 1023 units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hyphenJoin(tk, c.before, c.after), c.join) << std::string(c.before.begin(), c.before.end());
  }
  tk->wordList.clear();
  EXPECT_EQ(hyphenJoin(tk, u"exam-", u"ination"), 1);  // an empty list joins
  toolkitFree(tk);
}

TEST(Stemming, PorterTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"caresses", "caress"}, {"ponies", "poni"}, {"agreed", "agre"},   {"hopping", "hop"},
      {"happy", "happi"},     {"relational", "relat"}, {"generalization", "gener"}, {"is", "is"},
      {"connected", "connect"}, {"connecting", "connect"}, {"connection", "connect"},
  };
  for (const auto& [word, stem] : cases) {
    // stemWord shortens the word in place, so it needs a writable copy. The string's size() does
    // not follow the new end, which is why the check compares C strings.
    std::string w = word;
    stemWord(w.data());
    EXPECT_STREQ(w.c_str(), stem) << word;
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST(CharacterMarkup, SizeBandsRunFromTheLargestText) {
  test::FakePage p;
  // Three sizes are in use. Body size 10 takes the normal band 3, the largest size 20 takes band 1
  // and the smallest size 6 takes the last band, 5.
  p.doc.fontStats = {{"Serif", 10, 100, 0, 0}, {"Serif", 20, 5, 1, 0}, {"Serif", 6, 5, 0, 0}};
  p.doc.bodySize = 10;
  YZVStyle style;
  style.bands.resize(5);
  style.normalBand = 3;
  EXPECT_EQ(fontBandFor(&p.doc, &style, 20), 1);
  EXPECT_EQ(fontBandFor(&p.doc, &style, 10), 3);
  EXPECT_EQ(fontBandFor(&p.doc, &style, 6), 5);
  EXPECT_EQ(fontBandFor(&p.doc, &style, 40), 1);  // beyond the largest is the largest
}

TEST(CharacterMarkup, ClosingFollowsNestingLevels) {
  Toolkit* tk = toolkitCreate(nullptr);
  Nozzle* m = yzvMemNozzleCreate(0);
  toolkitPushNozzle(tk, m);
  // Italic sits at level 1. Bold at level 2 nests inside it, so bold can end alone with </b>. Bold
  // at level 0 lies outside, so ending it must first close the italic and then open it again for
  // the y: </i></b><i>y</i>.
  for (const auto& [bold_level, want] :
       std::vector<std::pair<int, std::u16string>>{{2, u"<i><b>x</b>y</i>"}, {0, u"<b><i>x</i></b><i>y</i>"}}) {
    // Works on a copy, so the toolkit's shared plain style keeps its own markups.
    YZVStyle style = *tk->plainStyle;
    style.writeMarkup = 1;
    style.markups[kMarkupBold] = MarkupPair{u"<b>", u"</b>", bold_level};
    style.markups[kMarkupItalic] = MarkupPair{u"<i>", u"</i>", 1};
    ASSERT_EQ(markupOpen(tk, &style, 0x3, 0, 0), 0);
    outputToNozzles(tk, nullptr, u"x");
    // markupClose is given the format that comes next, not the one that ends. It runs before
    // markupOpen, which then reopens any markup that had to be closed only for the sake of
    // nesting.
    ASSERT_EQ(markupClose(tk, &style, 0x2, 0, 10), 0);  // bold italic to italic
    ASSERT_EQ(markupOpen(tk, &style, 0x2, 0, 10), 0);
    outputToNozzles(tk, nullptr, u"y");
    ASSERT_EQ(markupClose(tk, &style, 0, 0, 10), 0);
    int32_t length = 0;
    ichar* text = yzvMemNozzleGetText(m, &length);
    EXPECT_EQ(std::u16string(text, size_t(length)), want) << bold_level;
    std::free(text);
    toolkitPopNozzle(tk);
    // Each round gets an empty memory nozzle, so the text of the first nesting order does not run
    // into the second.
    m = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, m);
  }
  toolkitFree(tk);
}

}  // namespace
}  // namespace kyv::Qestra
