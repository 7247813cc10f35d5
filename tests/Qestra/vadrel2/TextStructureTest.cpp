// Word runs, line assembly, the paragraph break decision, paragraphs and
// galleys over hand-built fragments.
#include <gtest/gtest.h>

#include "FakePage.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

std::u16string RunText(const WordRun* r) { return r->text; }

// ---- Word runs: the space threshold is the font size over the gap ratio ----

struct GapCase {
  int32_t ratio;
  float size;
  float gap;
  bool space;
};

class WordRunGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(WordRunGaps, InferredSpaceOnlyPastTheThreshold) {
  const GapCase c = GetParam();
  FakePage p;
  toolkitSetParam(p.toolkit, kFontSizeGapRatio, c.ratio);
  TextFragment* a = p.Add(u"ab", 100, 500, c.size, 10);
  TextFragment* b = p.Add(u"cd", 110 + c.gap, 500, c.size, 10);
  WordRun* r = wordRunStart(&p.page, a);
  wordRunAddFragment(p.toolkit, r, b);
  const std::u16string joined = std::u16string(u"ab") + kFragmentSeparator + u"cd";
  const std::u16string spaced = std::u16string(u"ab") + kFragmentSeparator + kInferredSpace + u"cd";
  EXPECT_EQ(RunText(r), c.space ? spaced : joined);
  EXPECT_EQ(a->spaceFollows, c.space ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, WordRunGaps,
    ::testing::Values(GapCase{75, 10, 1.3f, false}, GapCase{75, 10, 1.4f, true},     // 10 / 7.5 = 1.33
                      GapCase{75, 12, 1.6f, false}, GapCase{75, 12, 1.61f, true},    // exactly S joins
                      GapCase{0, 8.9f, 0.99f, false}, GapCase{0, 8.9f, 1.01f, true},  // divisor 8.9
                      GapCase{60, 6, 0.99f, false}, GapCase{60, 6, 1.01f, true}));   // S = size / 6

TEST(WordRuns, OverprintedLetterIsDroppedAndEmptyFragmentLeavesTheText) {
  FakePage p;
  TextFragment* a = p.Add(u"W", 100, 500, 10, 8);
  TextFragment* b = p.Add(u"W", 100.5f, 500, 10, 8);  // fake bold: within 1/8 of the width
  WordRun* r = wordRunStart(&p.page, a);
  wordRunAddFragment(p.toolkit, r, b);
  EXPECT_EQ(r->FragmentCount(), 1);
  EXPECT_EQ(RunText(r), u"W");
  TextFragment* empty = p.Add(u"", 109, 500, 14, 0, "Other");
  wordRunAddFragment(p.toolkit, r, empty);
  EXPECT_EQ(RunText(r), u"W");
  EXPECT_EQ(r->FragmentCount(), 1);
  EXPECT_EQ(r->curFontName, "Other");  // the font is still tracked
}

TEST(WordRuns, ChainWordCountSkipsInferredSpacesAndSeparators) {
  FakePage p;
  WordRun* r = wordRunAlloc(&p.page);
  r->text = std::u16string(u"ab") + kInferredSpace + u"c" + kFragmentSeparator + u"d e";
  EXPECT_EQ(wordRunChainWordCount(r), 3);
  EXPECT_EQ(wordRunChainTextLength(r), 7);
}

// ---- Line assembly ----

TEST(LineAssembly, BackwardStepAndGapLimits) {
  // The run "one two" ends at 135; the last fragment starts at 130.
  struct Case {
    const char* what;
    float x, y;
    bool accepted;
  };
  const Case cases[] = {
      {"next word on the line", 136, 500, true},
      {"0.05 left of the last fragment's left", 129.95f, 500, true},
      {"0.11 left of the last fragment's left", 129.89f, 500, false},
      {"gap of six sizes", 194, 500, true},
      {"gap beyond six sizes", 196, 500, false},
      {"next line", 100, 486, false},
  };
  for (const Case& c : cases) {
    FakePage p;
    WordRun* r = wordRunStart(&p.page, p.Add(u"one", 100, 500, 10, 30));
    wordRunAddFragment(p.toolkit, r, p.Add(u"two", 130, 500, 10, 5));
    TextFragment* f = p.Add(u"next", c.x, c.y, 10, 20);
    YzvRect rr = wordRunRect(r);
    int split = 0;
    EXPECT_EQ(wordRunAcceptsFragment(r, &rr, f, &split) != 0, c.accepted) << c.what;
  }
}

// Sorting articles orders a page's boxes, not how its glyphs make lines:
// a gap parts a line at more than six sizes in article mode as without it
// (a table row's figures, a line a forced break ended, read as one line
// sorted and as two unsorted).
TEST(LineAssembly, ArticleModeReadsWideGapsAsPlainModeDoes) {
  struct Case {
    float size, gap;
    bool accepted;
  };
  const Case cases[] = {{14, 73, true}, {10, 59, true}, {10, 61, false}, {18, 110, false}};
  for (const Case& c : cases) {
    for (const uint32_t features : {kDefaultFeatures, kDefaultFeatures | kFeatArticleSorting}) {
      FakePage p(features);
      WordRun* r = wordRunStart(&p.page, p.Add(u"one two", 100, 500, c.size, 40));
      wordRunAddFragment(p.toolkit, r, p.Add(u"x", 140, 500, c.size, 5));
      TextFragment* f = p.Add(u"next", 145 + c.gap, 500, c.size, 20);
      YzvRect rr = wordRunRect(r);
      int split = 0;
      EXPECT_EQ(wordRunAcceptsFragment(r, &rr, f, &split) != 0, c.accepted)
          << c.size << " " << c.gap << ((features & kFeatArticleSorting) ? " sorted" : "");
    }
  }
}

TEST(LineAssembly, BaselineAngleLimitIsATenthOfADegree) {
  for (const auto& [degrees, accepted] : std::vector<std::pair<float, bool>>{{0.1f, true}, {0.11f, false}}) {
    FakePage p;
    WordRun* r = wordRunStart(&p.page, p.Add(u"one", 100, 500, 10, 30));
    TextFragment* f = p.Add(u"two", 131, 500, 10, 30);
    const float a = degrees * float(M_PI) / 180;
    f->quad.corner[3] = YzvPoint{131 + 30 * std::cos(a), 498 + 30 * std::sin(a)};
    f->quad.corner[0].y = 498;
    f->rect = quadRect(f->quad);
    YzvRect rr = wordRunRect(r);
    int split = 0;
    EXPECT_EQ(wordRunAcceptsFragment(r, &rr, f, &split) != 0, accepted) << degrees;
  }
}

TEST(LineAssembly, VerticalRuleSplitsALineUnlessADotLeaderRunsUpToIt) {
  for (const auto& [text, split_wanted] :
       std::vector<std::pair<std::u16string, bool>>{{u"Name..", true}, {u"Name...", false}}) {
    FakePage p;
    Rule rule;
    rule.rect = YzvRect{520, 200, 480, 200};
    rule.vertical = 1;
    p.page.rules.push_back(rule);
    WordRun* r = wordRunStart(&p.page, p.Add(text, 100, 500, 10, 60));
    YzvRect rr = wordRunRect(r);
    int split = 0;
    wordRunAcceptsFragment(r, &rr, p.Add(u"12", 210, 500, 10, 10), &split);
    EXPECT_EQ(split != 0, split_wanted);
  }
}

// A run changed after a script test (a larger fragment put before or
// among its own, fragments added after) answers the test as a run built
// with those fragments at once.
TEST(LineAssembly, ARunChangedAfterAScriptTestAnswersAsOneBuiltSo) {
  enum Change { kPrepend, kInsert, kAdd };
  for (const Change change : {kPrepend, kInsert, kAdd}) {
    SCOPED_TRACE(int(change));
    FakePage p;
    WordRun* changed = wordRunStart(&p.page, p.Add(u"x", 100, 500, 6, 4));
    wordRunAddFragment(p.toolkit, changed, p.Add(u"y", 104, 500, 6, 4));
    TextFragment* probe = p.Add(u"2", 121, 504, 6, 3);
    EXPECT_EQ(isSuperscriptFragment(changed, wordRunRect(changed), probe), 0);
    TextFragment* big = p.Add(u"box", change == kAdd ? 108 : 80, 500, 10, 12);
    if (change == kPrepend) wordRunPrependFragment(p.toolkit, changed, big);
    if (change == kInsert) wordRunInsertFragment(p.toolkit, changed, big);
    if (change == kAdd) wordRunAddFragment(p.toolkit, changed, big);
    FakePage q;
    WordRun* built = wordRunStart(&q.page, q.Add(u"x", 100, 500, 6, 4));
    built->fragments = changed->fragments;
    built->quad = changed->quad;
    built->text = changed->text;
    built->kinds = changed->kinds;
    built->advance = changed->advance;
    ASSERT_EQ(built->sizeCovers, 0u);
    EXPECT_EQ(isSuperscriptFragment(changed, wordRunRect(changed), probe),
              isSuperscriptFragment(built, wordRunRect(built), probe));
    EXPECT_EQ(changed->largestSize, 10);
  }
}

TEST(LineAssembly, RaisedDigitAfterALetterIsASuperscriptButNotAfterABullet) {
  for (const auto& [text, super] : std::vector<std::pair<std::u16string, bool>>{{u"box", true}, {u"x \u2022", false}}) {
    FakePage p;
    WordRun* r = wordRunStart(&p.page, p.Add(text, 100, 500, 10, 20));
    TextFragment* f = p.Add(u"2", 121, 504, 6, 3);
    YzvRect rr = wordRunRect(r);
    EXPECT_EQ(isSuperscriptFragment(r, rr, f) != 0, super);
  }
}

// ---- Paragraph break decision ----

TEST(ParagraphBreak, ListLabelKinds) {
  FakePage p;
  const std::vector<std::pair<std::u16string, int>> cases = {
      {u"\u2022 item", 1}, {u"* item", 1},  {u"3. Item", 2},   {u"(12) Item", 2}, {u"iv) Item", 8},
      {u"a) Item", 4},     {u"e.g. this", 0}, {u"1 Item", 0},  {u"12 Item", 2},   {u"- Item", 2},
      {u"- item", 0},      {u"Plain", 0},   {u"100. Item", 0},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(listLabelKind(&p.doc, text), kind) << std::string(text.begin(), text.end());
  p.doc.features2 = 0;
  EXPECT_EQ(listLabelKind(&p.doc, u"3. Item"), 0);
}

TEST(ParagraphBreak, LeadersAndSentenceEnds) {
  EXPECT_EQ(textHasLeader(u"Contents . . . . . 7"), 1);
  EXPECT_EQ(textHasLeader(u"Contents ....7"), 0);
  EXPECT_EQ(textHasLeader(u"_____"), 1);
  EXPECT_TRUE(textEndsSentence(u"The end. "));
  EXPECT_TRUE(textEndsSentence(u"Really?"));
  EXPECT_FALSE(textEndsSentence(u"and so,"));
  EXPECT_FALSE(textEndsSentence(u"word"));
  EXPECT_EQ(textEndsWithHyphen(std::u16string(u"inter-") + kFragmentSeparator + u" "), 1);
  EXPECT_EQ(textEndsWithHyphen(u"inter"), 0);
  EXPECT_EQ(textEndsWithHyphen(u""), 0);
}

struct BreakCase {
  const char* what;
  std::u16string first_line;
  std::u16string next;
  float x, dy;  // the next fragment's left and how far below the line
  int breaks;
  uint32_t reason;
};

class ParagraphBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(ParagraphBreaks, ReasonCodes) {
  const BreakCase& c = GetParam();
  FakePage p;
  // A wide first line: the indent threshold is a sixtieth of 400.
  TextFragment* a = p.Add(c.first_line, 100, 500, 10, 400);
  p.page.head.next = wordRunStart(&p.page, a);
  TextFragment* f = p.Add(c.next, c.x, 500 - c.dy, 10, 100);
  uint32_t reason = 0;
  EXPECT_EQ(isNewParagraph(&p.page, f, &reason, 0), c.breaks) << c.what;
  EXPECT_EQ(reason, c.reason) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParagraphBreaks,
    ::testing::Values(
        BreakCase{"a plain next line", u"words and more words", u"more", 100, 12, 0, 0},
        BreakCase{"indented capital", u"words and more words", u"More", 110, 12, 1, 0x80},
        BreakCase{"indented list label", u"words and more words", u"2. Item", 110, 12, 1, 0x1000},
        BreakCase{"1.5 line heights", u"words and more words", u"more", 100, 15, 1, 0x800},
        BreakCase{"1.45 line heights", u"words and more words", u"more", 100, 14.5f, 0, 0},
        BreakCase{"same baseline beyond a wide gap", u"words and more words", u"more", 520, 0, 1, 0x200},
        BreakCase{"after a leader", u"Chapter . . . . . 7", u"more", 100, 12, 1, 0x100}));

// ---- Galleys ----

ParaInfo* Para(FakePage& p, float top, float size = 10, float left = 100, float width = 300) {
  TextFragment* f = p.Add(u"words of a line", left, top - 0.8f * size, size, width);
  p.page.head.next = nullptr;
  p.page.current = &p.page.head;
  WordRun* r = wordRunStart(&p.page, f);
  p.page.head.next = r;
  ParaInfo* para = pageAddParagraph(&p.page, r);
  pageResetWordRuns(&p.page);
  return para;
}

TEST(Galleys, TheHundredAndFiftiethParagraphStartsANewGalley) {
  FakePage p;
  float top = 800;
  ASSERT_NE(galleyCreate(&p.page, Para(p, top)), nullptr);
  for (int i = 1; i < 160; ++i) {
    top -= 0.1f;  // lines packed tightly enough to continue
    ParaInfo* para = Para(p, top);
    // Paragraphs must end lower: each sits a little below the last.
    for (int k = 0; k < 4; ++k) para->firstRun->quad.corner[k].y -= float(i) * 0.001f;
    para->item.rect = wordRunChainRect(para->firstRun);
    if (isPartOfGalley(&p.page, para)) galleyAppendPara(&p.page.info, para);
    else galleyCreate(&p.page, para);
  }
  ASSERT_GE(p.page.info.galleys.size(), 2u);
  EXPECT_EQ(p.page.info.galleys[0]->paraCount, kMaxParasPerGalley);
}

TEST(Galleys, ContinuationRules) {
  struct Case {
    const char* what;
    float gap_lines;
    float size;
    float left;
    float width;
    bool continues;
  };
  const Case cases[] = {
      {"directly under, same font and width", 0.2f, 10, 100, 300, true},
      {"more than 7 line heights down", 7.2f, 10, 100, 300, false},
      {"four times the font size", 0.2f, 40, 100, 300, false},
      {"starting more than 15 sizes left", 0.2f, 10, -60, 460, false},
      {"both edges more than 72 away", 0.2f, 10, 20, 500, false},
  };
  for (const Case& c : cases) {
    FakePage p;
    galleyCreate(&p.page, Para(p, 700));
    const float line = 10;  // the galley line's height
    const float top = 700 - line - c.gap_lines * line;
    ParaInfo* next = Para(p, top, c.size, c.left, c.width);
    EXPECT_EQ(isPartOfGalley(&p.page, next) != 0, c.continues) << c.what;
  }
}

TEST(Galleys, VerticalRelationOfGalleysTouchingAtOneLine) {
  FakePage p;
  Galley* a = galleyCreate(&p.page, Para(p, 700));
  Galley* b = galleyCreate(&p.page, Para(p, 693));
  EXPECT_EQ(galleyVerticalRelation(a, b), 3);
  Galley* far = galleyCreate(&p.page, Para(p, 300));
  EXPECT_EQ(galleyVerticalRelation(a, far), 1);
}

TEST(Galleys, SingleColumnVerdictAtNinetyPercent) {
  for (const auto& [side_words, single] : std::vector<std::pair<int, bool>>{{9, true}, {11, false}}) {
    FakePage p;
    auto galley = [&](float left, int words) {
      std::u16string text;
      for (int i = 0; i < words; ++i) text += u"w ";
      TextFragment* f = p.Add(text, left, 600, 10, 200);
      p.page.head.next = nullptr;
      p.page.current = &p.page.head;
      WordRun* r = wordRunStart(&p.page, f);
      galleyCreate(&p.page, pageAddParagraph(&p.page, r));
    };
    galley(50, 91 - (side_words == 9 ? 0 : 2));
    galley(320, side_words);
    EXPECT_EQ(isSingleColumnPage(&p.page) != 0, single) << side_words;
  }
}

// One column holds all of a page's words: it is a single column when it
// holds any, and not when its text is all spaces.
TEST(Galleys, OneColumnIsSingleOnlyWithAWord) {
  for (const auto& [text, single] : std::vector<std::pair<std::u16string, bool>>{{u"   ", false}, {u"  w ", true}}) {
    FakePage p;
    for (float top : {600.0f, 580.0f}) {
      TextFragment* f = p.Add(text, 50, top, 10, 200);
      p.page.head.next = nullptr;
      p.page.current = &p.page.head;
      galleyCreate(&p.page, pageAddParagraph(&p.page, wordRunStart(&p.page, f)));
    }
    EXPECT_EQ(isSingleColumnPage(&p.page) != 0, single) << int(text.size());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A text column broken by a two-line quote in a larger face.
TEST(GalleyClasses, AQuoteBetweenTwoGalleysOfOneTextIsABreakOut) {
  for (const auto& [quote, breakout] : std::vector<std::pair<std::u16string, bool>>{
           {u"\u201cA short quote", true}, {u"A plain heading", false}}) {
    test::FakePage p;
    p.doc.bodySize = 10;
    auto galley = [&](const std::vector<std::u16string>& lines, float top, float size, uint32_t flags) {
      Galley* g = nullptr;
      p.page.head.next = nullptr;
      p.page.current = &p.page.head;
      WordRun* first = nullptr;
      for (size_t i = 0; i < lines.size(); ++i) {
        WordRun* r = wordRunStart(&p.page, p.Add(lines[i], 100, top - float(i) * size * 1.2f, size, 300));
        r->flags |= flags;
        if (!first) first = r;
      }
      p.page.head.next = first;
      g = galleyCreate(&p.page, pageAddParagraph(&p.page, first));
      return g;
    };
    galley({u"body text line one", u"body text line two"}, 700, 10, 0);
    Galley* b = galley({quote, u"in two lines\u201d"}, 660, 16, kRunHeading);
    galley({u"body text goes on", u"and on"}, 600, 10, 0);
    findBreakOuts(&p.page, 4);
    EXPECT_EQ(b->item.entity == 4, breakout) << std::string(quote.begin() + 1, quote.end());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

WordRun* Line(test::FakePage& p, const std::u16string& text, float x, float y, float width) {
  return wordRunStart(&p.page, p.Add(text, x, y, 10, width));
}

TEST(ParagraphPasses, HangingIndentJoinsAndSpeechMarksBreak) {
  test::FakePage p;
  // A one-line paragraph whose continuation is indented by 20.
  p.page.current = &p.page.head;
  WordRun* a = Line(p, u"Term: the start", 100, 700, 300);
  p.page.head.next = a;
  Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, a));
  p.page.head.next = nullptr;
  p.page.current = &p.page.head;
  WordRun* b = Line(p, u"and its hanging rest", 120, 688, 250);
  b->flags |= kRunIndent | kRunParaStart;
  p.page.head.next = b;
  galleyAppendPara(&p.page.info, pageAddParagraph(&p.page, b));
  ASSERT_EQ(g->paraCount, 2);
  paraJoinHangingIndents(&p.page);
  EXPECT_EQ(g->paraCount, 1);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->flags & (kRunIndent | kRunParaStart), 0u);
  EXPECT_NE(b->flags & kRunLineBreak, 0u);  // the right edges differ by more than 10
  // A quotation that opens after a sentence end starts a paragraph.
  WordRun* c = Line(p, u"\u201cQuoted,\u201d she said.", 100, 676, 200);
  b->next = c;
  c->owner = a->owner;
  WordRun* d = Line(p, u"\u2014 and a dash", 100, 664, 200);
  c->next = d;
  paraSpeechMarkBreaks(&p.page);
  EXPECT_EQ(c->flags & kRunParaStart, 0u);  // "rest" ends no sentence
  EXPECT_NE(d->flags & kRunParaStart, 0u);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST(ParagraphPasses, ALineSplitBetweenTwoGalleysGoesBackTogether) {
  test::FakePage p;
  auto galley = [&](const std::u16string& text, float x, float y, float width) {
    p.page.head.next = nullptr;
    p.page.current = &p.page.head;
    WordRun* r = Line(p, text, x, y, width);
    p.page.head.next = r;
    return galleyCreate(&p.page, pageAddParagraph(&p.page, r));
  };
  Galley* a = galley(u"the first half of", 100, 700, 100);
  galley(u"the line", 205, 700, 50);
  Galley* far = galley(u"elsewhere", 100, 400, 60);  // not on the same baseline
  paraJoinSplitLines(&p.page);
  ASSERT_EQ(p.page.info.galleys.size(), 2u);
  EXPECT_EQ(p.page.info.galleys[1], far);
  std::u16string visible;
  for (char16_t c : a->paras[0]->text) {
    if (c != kFragmentSeparator) visible += c;
  }
  EXPECT_EQ(visible, std::u16string(u"the first half of") + kInferredSpace + u"the line");
  EXPECT_EQ(a->paras[0]->FragmentCount(), 2);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {
namespace centred_frames {

// Where a point of the upright page lands on the page's own space: drawn
// so that a page turned by /Rotate 90 or 270 shows it upright again.
struct Drawn {
  const char* what;
  float xx, xy, yx, yy, ex, ey;  // X = xx x + yx y + ex, Y = xy x + yy y + ey
};
constexpr Drawn kDrawn[] = {
    {"upright", 1, 0, 0, 1, 0, 0},
    {"turned back under /Rotate 90", 0, 1, -1, 0, 842, 0},
    {"turned back under /Rotate 270", 0, -1, 1, 0, 0, 595},
};

// A line of `width` from x at the baseline y on the upright page, drawn so.
WordRun* DrawnLine(test::FakePage& p, const Drawn& d, const std::u16string& text, float x, float y, float width) {
  TextFragment* f = p.Add(text, x, y, 10, width);
  for (YzvPoint& c : f->quad.corner) {
    const YzvPoint u = c;
    c = YzvPoint{d.xx * u.x + d.yx * u.y + d.ex, d.xy * u.x + d.yy * u.y + d.ey};
  }
  f->rect = quadRect(f->quad);
  p.page.head.next = nullptr;
  p.page.current = &p.page.head;
  WordRun* r = wordRunStart(&p.page, f);
  p.page.head.next = r;
  return r;
}

// A centred line under another about the same middle joins its paragraph
// however the page draws them upright; one set from the same left does
// not. Turned a quarter, the lines were measured across the page, where
// each stands beside the other, and a centred title stayed a paragraph
// apart from the lines above it, set from the left when an edit grew it.
TEST(ParagraphPasses, ACentredLineJoinsTheCentredLineAboveItHoweverThePageIsDrawnUpright) {
  for (const Drawn& d : kDrawn) {
    for (const bool centred : {true, false}) {
      SCOPED_TRACE(std::string(d.what) + (centred ? ", centred" : ", from the same left"));
      test::FakePage p;
      WordRun* a = DrawnLine(p, d, u"ninety days within any six months", 200, 700, 180);
      Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, a));
      WordRun* b = DrawnLine(p, d, u"Pro - Visa Application Form", centred ? 205 : 200, 686, 170);
      b->flags |= kRunIndent | kRunParaStart;
      galleyAppendPara(&p.page.info, pageAddParagraph(&p.page, b));
      ASSERT_EQ(g->paraCount, 2);
      paraJoinCentredLines(&p.page);
      EXPECT_EQ(g->paraCount, centred ? 1 : 2);
      EXPECT_EQ(a->next == b, centred);
    }
  }
}

}  // namespace centred_frames
}  // namespace
}  // namespace kyv::Qestra
