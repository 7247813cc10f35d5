// The justifier's presets, line fitting, overflow mark and scores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/Hyphenator.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

TEST(JustifyTest, PresetsFollowTheModeTable) {
  const struct {
    char mode;
    float minW, maxW, minC, maxC;
    int hyphens, minWord;
    float hyphenPenalty, splitPenalty;
  } table[] = {{'A', 0.95f, 1.5f, 0.925f, 1.1f, 8, 3, 110, 220}, {'F', 0.95f, 1.5f, 0.925f, 1.1f, 8, 3, 110, 220},
               {'f', 0.95f, 1.5f, 0.925f, 1.1f, 8, 3, 110, 220}, {'C', 1, 1, 1, 2, 0, 100, 200, 400},
               {'L', 1, 100, 1, 100, 1, 3, 200, 400},             {'R', 1, 100, 1, 100, 1, 3, 200, 400},
               {'x', 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const auto& row : table) {
    XQJState js;
    setJStatePreset(&js, row.mode, false, false);
    EXPECT_FLOAT_EQ(js.minWordSpace, row.minW) << row.mode;
    EXPECT_FLOAT_EQ(js.maxWordSpace, row.maxW) << row.mode;
    EXPECT_FLOAT_EQ(js.minCharSpace, row.minC) << row.mode;
    EXPECT_FLOAT_EQ(js.maxCharSpace, row.maxC) << row.mode;
    EXPECT_EQ(js.maxHyphens, row.hyphens) << row.mode;
    EXPECT_EQ(js.minHyphenWord, row.minWord) << row.mode;
    EXPECT_FLOAT_EQ(js.hyphenPenalty, row.hyphenPenalty) << row.mode;
    EXPECT_FLOAT_EQ(js.splitPenalty, row.splitPenalty) << row.mode;
    EXPECT_FLOAT_EQ(js.linePenalty, 0.5f) << row.mode;
  }
  XQJState js;
  setJStatePreset(&js, 'L', true, false);
  EXPECT_EQ(js.maxHyphens, 8);
  setJStatePreset(&js, 'F', false, true);
  EXPECT_FLOAT_EQ(js.minWordSpace, 0.6f);
  EXPECT_FLOAT_EQ(js.minCharSpace, 0.5f);
}

XQJC Glyph(float a) { return XQJC{'a', a, a, 0, nullptr}; }
XQJC Space(float a) { return XQJC{32, a, 0, 0, nullptr}; }

TEST(JustifyTest, ALineIsFittedSpacesFirstThenGlyphGapsWithinTheirBounds) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  const std::vector<XQJC> chars = {Glyph(10), Glyph(10), Space(5), Glyph(10)};
  const XQJFit fit = fitJLine(js, chars, 0, 4, 40);
  EXPECT_TRUE(fit.fits);
  EXPECT_NEAR(fit.glyphExtra, 1.0, 1e-5);  // held at 1.1 of a glyph's advance
  EXPECT_NEAR(fit.spaceExtra, 3.0, 1e-5);
  EXPECT_NEAR(fit.charSpaceRatio, 32.0 / 30.0, 1e-5);
  EXPECT_NEAR(fit.wordSpaceRatio, 1.6, 1e-5);
  // The natural width fits at once with both ratios 1.
  const XQJFit exact = fitJLine(js, chars, 0, 4, 35);
  EXPECT_TRUE(exact.fits);
  EXPECT_NEAR(exact.charSpaceRatio, 1, 1e-5);
  EXPECT_NEAR(exact.wordSpaceRatio, 1, 1e-5);
  EXPECT_FLOAT_EQ(scoreJLine(js, exact, 35, 0, 35, true), 0);
  // Too narrow: the spaces cannot shrink below 0.95.
  EXPECT_FALSE(fitJLine(js, chars, 0, 4, 30).fits);
}

// A thin space the page set between two symbols (a gap made with no
// character, narrower than a word space) keeps its width when its line
// closes up: the line's other spaces close by as much more, and a line
// whose only gaps are such spaces does not close at its spaces at all.
// A line spread to its measure widens it with the others.
TEST(JustifyTest, AThinSpaceKeepsItsWidthWhenItsLineClosesUp) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  js.minWordSpace = 0.6f;  // as a paragraph whose page closed its gaps that far
  XQJC thin = Space(1.6f);
  thin.code = kXQCharSyntheticSpace;
  thin.keepsWidth = true;
  const std::vector<XQJC> chars = {Glyph(10), Space(4), Glyph(10), thin, Glyph(10), Space(4), Glyph(10)};
  // 49.6 at its natural width: 2 points to close at the two word spaces.
  const XQJFit closed = fitJLine(js, chars, 0, 7, 47.6f);
  EXPECT_TRUE(closed.fits);
  EXPECT_NEAR(closed.spaceExtra, -1.0, 1e-4);
  EXPECT_NEAR(closed.glyphExtra, 0, 1e-4);
  EXPECT_NEAR(closed.wordSpaceRatio, 0.75, 1e-4);  // of the spaces that close
  // Not kept, the thin space closed as far as the others, to 0.96.
  std::vector<XQJC> plain = chars;
  plain[3].keepsWidth = false;
  EXPECT_NEAR(fitJLine(js, plain, 0, 7, 47.6f).spaceExtra, -0.64, 1e-4);
  // Spread, every space takes the same room.
  const XQJFit spread = fitJLine(js, chars, 0, 7, 51.1f);
  EXPECT_TRUE(spread.fits);
  EXPECT_NEAR(spread.spaceExtra, 0.5, 1e-4);
  // Only the thin space between two glyphs: the letters close within their
  // bounds and no further, and the line does not fit.
  const std::vector<XQJC> pair = {Glyph(10), thin, Glyph(10)};
  const XQJFit tight = fitJLine(js, pair, 0, 3, 20.6f);
  EXPECT_FALSE(tight.fits);
  EXPECT_GE(tight.spaceExtra, 0);
  EXPECT_GE(tight.charSpaceRatio, js.minCharSpace - 1e-4);
}

// A word alone on a line far wider than the measure closes up only within
// its glyphs' bounds and does not fit: held to the measure, its letters
// would be drawn on one another.
TEST(JustifyTest, AWordWiderThanTheMeasureKeepsItsGlyphsApart) {
  for (const char mode : {'F', 'L', 'C'}) {
    XQJState js;
    setJStatePreset(&js, mode, false, false);
    const std::vector<XQJC> word = {Glyph(7.2f), Glyph(7.2f), Glyph(7.2f), Glyph(7.2f), Glyph(7.2f), Glyph(7.2f)};
    const XQJFit fit = fitJLine(js, word, 0, 6, 14.4f);
    EXPECT_FALSE(fit.fits) << mode;
    EXPECT_GE(fit.glyphExtra, (js.minCharSpace - 1) * 7.2f - 1e-4f) << mode;
    EXPECT_GE(fit.charSpaceRatio, js.minCharSpace - 0.01f) << mode;
  }
}

TEST(JustifyTest, ALineSqueezedPastItsBoundsIsMarkedOverflowing) {
  const struct {
    double charRatio, wordRatio;
    bool overflows;
  } cases[] = {{1, 1, false}, {0.9, 0.6, false}, {0.899, 1, true}, {1, 0.599, true}, {0.95, 0.7, false}};
  for (const auto& c : cases) {
    const XQJFit fit{0, 0, c.charRatio, c.wordRatio, true};
    EXPECT_EQ(xqJLineOverflows(fit), c.overflows) << c.charRatio << " " << c.wordRatio;
  }
}

TEST(JustifyTest, TheLastLinePaysNoFillExceptInModeA) {
  XQJState f, a;
  setJStatePreset(&f, 'F', false, false);
  setJStatePreset(&a, 'A', false, false);
  const XQJFit natural{0, 0, 1, 1, true};
  EXPECT_FLOAT_EQ(scoreJLine(f, natural, 50, 0, 100, false), 0);
  EXPECT_FLOAT_EQ(scoreJLine(f, natural, 50, 0, 100, true), 55);  // half the line free: 0.5 x 110
  EXPECT_FLOAT_EQ(scoreJLine(a, natural, 50, 0, 100, false), 55);
  EXPECT_FLOAT_EQ(scoreJLine(f, natural, 101, 0, 100, true), 5);  // overfull
}

// A line's fit as its rules read one by one: the last glyph, then the
// glyphs' advances (the last one's width) and the spaces between glyphs,
// the spaces before the first glyph taking their width from the room,
// then the spaces held to their bounds, then the glyph gaps.
XQJFit FitByPasses(const XQJState& js, const std::vector<XQJC>& chars, int from, int to, float width) {
  auto space = [](const XQJC& c) { return (c.code == 32 && !c.joined) || c.code == kXQCharSyntheticSpace; };
  auto brk = [](const XQJC& c) {
    return c.code == kXQCharParaEnd || c.code == kXQCharLineBreak || c.code == kXQCharPlaceholder;
  };
  XQJFit f{0, 0, 1, 1, true};
  int last = -1;
  for (int i = from; i < to; ++i) {
    if (!space(chars[size_t(i)]) && !brk(chars[size_t(i)])) last = i;
  }
  double G = 0, S = 0;
  int g = 0, k = 0;
  float lead = 0;
  bool glyph_seen = false;
  for (int i = from; i < to; ++i) {
    const XQJC& c = chars[size_t(i)];
    if (brk(c)) continue;
    if (space(c)) {
      if (!glyph_seen) lead += c.advance;
      if (i < last && g > 0) {
        S += c.advance;
        ++k;
      }
      continue;
    }
    G += i == last ? c.width : c.advance;
    if (!c.joined) ++g;
    glyph_seen = true;
  }
  const float W = width - lead;
  if (G <= 0) return f;
  if (js.minCharSpace > 1 && g > 1) f.charSpaceRatio = js.minCharSpace;
  if (js.minWordSpace > 1 && k > 0) f.wordSpaceRatio = js.minWordSpace;
  if (k == 0 && g == 1) {
    f.fits = S + G - W < 0.1;
    return f;
  }
  double e = 0, T = 0;
  if (k > 0) {
    e = (W - G - S) / k;
    for (int i = from; i < to; ++i) {
      const XQJC& c = chars[size_t(i)];
      if (!space(c) || i >= last) continue;
      const double a = c.advance;
      if (a * js.minWordSpace > a + e) {
        e = (js.minWordSpace - 1) * a;
      } else if (a + e > js.maxWordSpace * a) {
        e = (js.maxWordSpace - 1) * a;
      }
    }
    T = k * e + S;
  }
  double x = g == 1 ? 0 : (W - G - T) / (g - 1);
  if (k == 0) {
    // Glyphs alone close up no further than their bounds.
    for (int i = from; x < 0 && i < to; ++i) {
      const XQJC& c = chars[size_t(i)];
      if (c.code <= 32 || c.code == kXQCharSyntheticSpace || brk(c) || c.joined || i > last) continue;
      if (i + 1 < to && chars[size_t(i + 1)].joined) continue;
      const double a = c.advance;
      if (a * js.minCharSpace - (a + x) > 0.03) x = (js.minCharSpace - 1) * a;
    }
    const double L = (g - 1) * x + G;
    f.glyphExtra = float(x);
    f.charSpaceRatio = L / G;
    f.wordSpaceRatio = 1;
    f.fits = std::fabs(L - W) < 0.1;
    return f;
  }
  for (int i = from; i < to; ++i) {
    const XQJC& c = chars[size_t(i)];
    if (c.code <= 32 || c.code == kXQCharSyntheticSpace || brk(c) || c.joined) continue;
    if (i + 1 < to && chars[size_t(i + 1)].joined) continue;
    const double a = c.advance;
    if (a * js.minCharSpace - (a + x) > 0.03) {
      x = (js.minCharSpace - 1) * a;
    } else if (a + x > js.maxCharSpace * a) {
      x = (js.maxCharSpace - 1) * a;
    }
  }
  f.glyphExtra = float(x);
  const double L = (g - 1) * x + G;
  f.charSpaceRatio = L / G;
  bool fits = true;
  if (S == 0) {
    f.wordSpaceRatio = 1;
  } else {
    e = (W - L - S) / k;
    f.wordSpaceRatio = (W - L) / S;
    if (js.minWordSpace - f.wordSpaceRatio > 0.001) fits = false;
    T = k * e + S;
  }
  f.spaceExtra = float(e);
  f.fits = fits && std::fabs(L + T - W) < 0.1;
  return f;
}

TEST(JustifyTest, ALineIsFittedAsItsRulesReadWhateverSurroundsItsGlyphs) {
  XQJC joined = Glyph(0.5f);
  joined.code = 32;
  joined.joined = true;  // a ligature's stand-in space
  XQJC accent = Glyph(3.3f);
  accent.joined = true;
  const XQJC syn{kXQCharSyntheticSpace, 4.1f, 0, 0, nullptr};
  const XQJC brk{kXQCharLineBreak, 0, 0, 0, nullptr};
  XQJC wide = Glyph(7.3f);
  wide.width = 6.9f;  // a glyph whose box ends before its advance
  const struct {
    const char* what;
    std::vector<XQJC> line;
  } cases[] = {
      {"leading and trailing spaces", {Space(5), Space(3), Glyph(9.7f), Space(5.2f), Glyph(8.1f), Space(4), Space(2)}},
      {"a stand-in space and an accent", {Glyph(9.1f), joined, Glyph(8), Space(5), Glyph(10.3f), accent, Glyph(7)}},
      {"synthetic spaces and a break", {Glyph(9), syn, wide, Space(5.5f), Glyph(6.25f), brk}},
      {"one glyph", {Space(2), Glyph(11.5f), Space(3)}},
      {"glyphs alone", {Glyph(9.9f), Glyph(10.1f), wide, Glyph(3)}},
      {"only spaces", {Space(5), syn, brk}},
      {"a wide glyph last", {Glyph(12), Space(4.75f), Glyph(12), Space(4.75f), wide}},
  };
  for (const char mode : {'F', 'A', 'L', 'C'}) {
    XQJState js;
    setJStatePreset(&js, mode, false, mode == 'A');
    for (const auto& c : cases) {
      const int n = int(c.line.size());
      // Widths in small steps meet every bound of the spacing on the way.
      for (float width = 5; width < 90; width += 0.37f) {
        for (int from = 0; from < n; ++from) {
          for (int to = from + 1; to <= n; ++to) {
            const XQJFit want = FitByPasses(js, c.line, from, to, width);
            const XQJFit got = fitJLine(js, c.line, from, to, width);
            const std::string at = std::string(c.what) + " mode " + mode + " entries " + std::to_string(from) + ".." +
                                   std::to_string(to) + " width " + std::to_string(width);
            EXPECT_EQ(got.fits, want.fits) << at;
            EXPECT_EQ(got.glyphExtra, want.glyphExtra) << at;
            EXPECT_EQ(got.spaceExtra, want.spaceExtra) << at;
            EXPECT_EQ(got.charSpaceRatio, want.charSpaceRatio) << at;
            EXPECT_EQ(got.wordSpaceRatio, want.wordSpaceRatio) << at;
          }
        }
      }
    }
  }
}


// Words of `glyphs` glyphs each `advance` wide, one space of 5 between.
std::vector<XQJC> Paragraph(const std::vector<std::pair<int, float>>& words) {
  std::vector<XQJC> out;
  for (size_t i = 0; i < words.size(); ++i) {
    for (int k = 0; k < words[i].first; ++k) out.push_back(Glyph(words[i].second));
    if (i + 1 < words.size()) out.push_back(Space(5));
  }
  out.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
  return out;
}

// The lines' ends, as entry indices.
std::vector<int> Ends(const std::vector<XQJLine>& lines) {
  std::vector<int> out;
  for (const XQJLine& l : lines) out.push_back(l.to);
  return out;
}

// The total the search minimises, computed line by line from the scores.
float Total(const XQJState& js, const std::vector<XQJC>& chars, const std::vector<XQJLine>& lines, float width) {
  float total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    float pen = 0;
    for (int k = lines[i].from; k < lines[i].to; ++k) pen += chars[size_t(k)].advance;
    XQJFit fit = fitJLine(js, chars, lines[i].from, lines[i].to, width);
    if (last && js.mode != 'A' && (fit.charSpaceRatio > 1 || fit.wordSpaceRatio > 1)) fit = XQJFit{0, 0, 1, 1, true};
    total += scoreJLine(js, fit, pen, 0, width, !last) + js.linePenalty;
  }
  return total;
}

TEST(JustifySearchTest, AWordThatFitsOnlyBySqueezingStaysWhenThatScoresBetter) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  // "aaaa bbbb c dddd" in 100: first fit ends the first line before "c"
  // and stretches it far; squeezing "c" in costs less.
  const std::vector<XQJC> chars = Paragraph({{4, 10}, {4, 10}, {1, 12}, {4, 10}});
  const std::vector<float> widths = {100};
  EXPECT_EQ(Ends(createJLines(chars, widths)), (std::vector<int>{10, 17}));
  XQJSearchInfo info;
  const std::vector<XQJLine> lines = searchJLines(js, chars, widths, &info);
  EXPECT_EQ(Ends(lines), (std::vector<int>{12, 17}));
  EXPECT_FALSE(info.limited);
  EXPECT_NEAR(info.score, Total(js, chars, lines, 100), 1e-3);
  EXPECT_LT(info.score, Total(js, chars, createJLines(chars, widths), 100));
}

TEST(JustifySearchTest, ALooseLineIsAvoidedByBreakingEarlier) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  // First fit fills the first two lines and leaves "eeeeeeeee" alone with a
  // loose second line; the search balances the lines instead.
  const std::vector<XQJC> chars = Paragraph({{3, 10}, {3, 10}, {2, 10}, {3, 10}, {9, 10}, {2, 10}});
  const std::vector<float> widths = {90};
  const std::vector<XQJLine> first_fit = createJLines(chars, widths);
  XQJSearchInfo info;
  const std::vector<XQJLine> lines = searchJLines(js, chars, widths, &info);
  EXPECT_LE(info.score, Total(js, chars, first_fit, 90) + 1e-3);
  EXPECT_NEAR(info.score, Total(js, chars, lines, 90), 1e-3);
  // Every entry is on exactly one line, in order.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().from, 0);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].from, lines[i - 1].to);
  EXPECT_EQ(lines.back().to, int(chars.size()));
  EXPECT_TRUE(lines.back().forced);
}

// Lines given as kept end where they ended, though the search would break
// the paragraph otherwise: only the lines after them are set anew.
TEST(JustifySearchTest, KeptLinesEndWhereTheyEndedWhateverTheRestScores) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  const std::vector<XQJC> chars = Paragraph({{3, 10}, {3, 10}, {2, 10}, {3, 10}, {9, 10}, {2, 10}});
  const std::vector<float> widths = {90};
  // "aaa bbb " kept as a loose first line of its own.
  const std::vector<int> searched = Ends(searchJLines(js, chars, widths));
  ASSERT_NE(searched.front(), 8);
  const std::vector<int> keep = {8};
  const std::vector<XQJLine> lines = searchJLines(js, chars, widths, nullptr, nullptr, &keep);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].to, 8);
  EXPECT_EQ(lines.back().to, int(chars.size()));
  // Ends that do not rise, or lie past the copy, keep nothing.
  for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{int(chars.size()) + 1}}) {
    EXPECT_EQ(Ends(searchJLines(js, chars, widths, nullptr, nullptr, &bad)), searched);
  }
}

// The file's own lines, where their spaces alone still set them, are kept
// though the search alone would pack the words tighter; one its spaces no
// longer set is broken anew.
TEST(JustifySearchTest, TheFilesOwnLinesAreKeptWhereTheirSpacesStillSetThem) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  js.maxWordSpace = 8;  // as loose as the file set its lines
  // Six words of 20 with gaps of 5: three fit a line of 70.
  const std::vector<XQJC> chars = Paragraph({{2, 10}, {2, 10}, {2, 10}, {2, 10}, {2, 10}, {2, 10}});
  const std::vector<float> widths = {70};
  EXPECT_EQ(Ends(searchJLines(js, chars, widths)), (std::vector<int>{9, 18}));
  // The file set two words a line.
  const std::vector<std::pair<int, int>> pairs = {{0, 6}, {6, 12}, {12, 18}};
  EXPECT_EQ(Ends(searchJLines(js, chars, widths, nullptr, nullptr, nullptr, &pairs)), (std::vector<int>{6, 12, 18}));
  // Three words a line no longer fit a line of 60: the lines are set anew,
  // each inside it.
  const std::vector<std::pair<int, int>> wide = {{0, 9}, {9, 18}};
  const std::vector<XQJLine> narrow = searchJLines(js, chars, {60}, nullptr, nullptr, nullptr, &wide);
  ASSERT_GE(narrow.size(), 3u);
  for (const XQJLine& l : narrow) EXPECT_LE(l.natural, 60.01f) << l.from;
}

// Set again after several edits, a file's line is kept where the gaps of
// its paragraph, closed as far as its floor, set it to the measure. A
// line the file left short (a label on a line of its own before the text)
// is set to the measure by no such gaps: kept, its one word gap was spread
// across the whole line. It is broken as any other.
TEST(JustifySearchTest, AFilesLineIsKeptByItsFloorOnlyWhereItsGapsSetIt) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  const std::vector<float> floors = {0.95f, 0.95f, 0.95f};
  // Six words of 20 with gaps of 5, three a line of 70; the file set the
  // first two alone on their line (a label and its number).
  const std::vector<XQJC> six = Paragraph({{2, 10}, {2, 10}, {2, 10}, {2, 10}, {2, 10}, {2, 10}});
  const std::vector<std::pair<int, int>> label_alone = {{0, 6}, {6, 15}, {15, 18}};
  EXPECT_EQ(Ends(searchJLines(js, six, {70}, nullptr, nullptr, nullptr, &label_alone, &floors)),
            (std::vector<int>{9, 18}));
  // Nor is a line of one word, set to the measure by its letters alone.
  const std::vector<std::pair<int, int>> word_alone = {{0, 3}, {3, 12}, {12, 18}};
  EXPECT_NE(Ends(searchJLines(js, six, {70}, nullptr, nullptr, nullptr, &word_alone, &floors)).front(), 3);
  // A line its gaps take to the measure once they close past the state's
  // bound, as far as its floor, keeps its end: three words of 20 are 70
  // wide at their gaps of 5, 66 at 0.6 of them, in a measure of 66.
  const std::vector<XQJC> grown = Paragraph({{1, 20}, {1, 20}, {1, 20}, {1, 20}, {1, 20}});
  const std::vector<std::pair<int, int>> own = {{0, 6}, {6, 10}};
  const std::vector<float> closing = {0.6f, 0.95f};
  EXPECT_EQ(Ends(searchJLines(js, grown, {66}, nullptr, nullptr, nullptr, &own, &closing)), (std::vector<int>{6, 10}));
  EXPECT_NE(Ends(searchJLines(js, grown, {66}, nullptr, nullptr, nullptr, &own)), (std::vector<int>{6, 10}));
}

// A paragraph too long to search is broken line by line, each line taking
// its first end: the lines are the same whether the caller asks for their
// score or not, and a caller that asks gets the score of those lines.
TEST(JustifySearchTest, ALongParagraphBreaksTheSameWhetherItsScoreIsAskedOrNot) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  std::vector<std::pair<int, float>> words;
  for (int i = 0; words.size() < 200; ++i) words.push_back({2 + (i * 7) % 6, 4.5f + float(i % 3)});
  const std::vector<XQJC> chars = Paragraph(words);
  ASSERT_GE(chars.size(), 850u);  // past the length the search tries alternatives for
  const std::vector<float> widths = {180, 150};
  const std::vector<XQJLine> unscored = searchJLines(js, chars, widths);
  XQJSearchInfo info;
  const std::vector<XQJLine> scored = searchJLines(js, chars, widths, &info);
  ASSERT_GT(unscored.size(), 10u);
  EXPECT_EQ(Ends(unscored), Ends(scored));
  // Every line is scored for the caller that asks.
  EXPECT_EQ(info.tried, int64_t(scored.size()));
  EXPECT_GT(info.score, 0);
  EXPECT_LT(info.score, 100000);
}

// The search keeps its tables of states reached and fits found from one
// search to the next: a search answers as it does alone whatever searches
// came before it, a long paragraph that grew the tables among them, and
// paragraphs that ask the same entries and widths of other words.
TEST(JustifySearchTest, ASearchAnswersAsItsOwnWhateverSearchesCameBefore) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  std::vector<std::vector<XQJC>> paragraphs;
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<std::pair<int, float>> words;
    for (int w = 0; w < 12; ++w) words.push_back({2 + (w * (variant + 3)) % 7, 9.0f + float((w + variant) % 3)});
    paragraphs.push_back(Paragraph(words));
  }
  {
    std::vector<std::pair<int, float>> words;
    for (int w = 0; w < 120; ++w) words.push_back({1 + (w * 5) % 9, 8.0f + float(w % 4)});
    paragraphs.push_back(Paragraph(words));
  }
  const std::vector<float> widths = {120, 110};
  struct Answer {
    std::vector<int> ends;
    float score;
    int64_t tried;
  };
  auto search = [&](size_t k) {
    XQJSearchInfo info;
    const std::vector<XQJLine> lines = searchJLines(js, paragraphs[k], widths, &info);
    return Answer{Ends(lines), info.score, info.tried};
  };
  std::vector<Answer> alone;
  for (size_t k = 0; k < paragraphs.size(); ++k) alone.push_back(search(k));
  for (const std::vector<size_t>& order : {std::vector<size_t>{3, 0, 3, 1, 2}, std::vector<size_t>{2, 1, 0, 0, 3}}) {
    for (size_t k : order) {
      SCOPED_TRACE(k);
      const Answer again = search(k);
      EXPECT_EQ(again.ends, alone[k].ends);
      EXPECT_EQ(again.score, alone[k].score);
      EXPECT_EQ(again.tried, alone[k].tried);
    }
  }
  EXPECT_GT(alone[3].ends.size(), 8u);
}

TEST(JustifySearchTest, ALineBreakEndsItsLineAndTheLastLineIsNotStretched) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  std::vector<XQJC> chars = {Glyph(10), Glyph(10), XQJC{kXQCharLineBreak, 0, 0, 0, nullptr}, Glyph(10), Space(5), Glyph(10)};
  XQJSearchInfo info;
  const std::vector<XQJLine> lines = searchJLines(js, chars, {100}, &info);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].to, 3);
  EXPECT_TRUE(lines[0].forced);
  // Neither line is fitted: the first pays its fill (80 of 100 free), the
  // last nothing.
  EXPECT_NEAR(info.score, 0.8f * 110 + 0.5f + 0.5f, 1e-3);
}


// A word of the letters, each glyph `advance` wide, after "aaaa ".
std::vector<XQJC> AfterAaaa(const std::u16string& word, float advance) {
  std::vector<XQJC> out;
  for (int k = 0; k < 4; ++k) out.push_back(Glyph(10));
  out.push_back(Space(5));
  for (char16_t c : word) out.push_back(XQJC{uint16_t(c), advance, advance, 0, nullptr});
  out.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
  return out;
}

float FiveWide(const XQJC&, void*) { return 5; }

TEST(JustifySearchTest, AWordIsHyphenatedWhenThatScoresBetterAndOnlyAsThePartsAllow) {
  yzvHyphenDict* dictionary = yzvHyphenDictLoad(nullptr, nullptr);
  ASSERT_NE(dictionary, nullptr);
  XQJHyphenation hyphenation;
  hyphenation.dictionary = dictionary;
  hyphenation.hyphenAdvance = FiveWide;
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  // "aaaa hyphenation" in 120: whole, the word leaves the first line three
  // quarters empty; "aaaa hyphena-" fills it.
  const std::vector<XQJC> chars = AfterAaaa(u"hyphenation", 10);
  XQJSearchInfo plain, hyphenated;
  const std::vector<XQJLine> without = searchJLines(js, chars, {120}, &plain);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_FALSE(without[0].hyphenated);
  const std::vector<XQJLine> with = searchJLines(js, chars, {120}, &hyphenated, &hyphenation);
  ASSERT_EQ(with.size(), 2u);
  EXPECT_TRUE(with[0].hyphenated);
  EXPECT_GT(with[0].to, 5);                      // inside the word
  EXPECT_LT(with[0].to, int(chars.size()) - 3);  // two letters at least go on
  EXPECT_EQ(with[1].from, with[0].to);
  EXPECT_FALSE(with[1].hyphenated);
  EXPECT_LT(hyphenated.score, plain.score);
  // Never: a capitalised word, a word with a digit, a word of three
  // letters, a centred paragraph, or without a dictionary.
  const struct {
    std::u16string word;
    char mode;
    bool dictionary;
  } never[] = {{u"Hyphenation", 'F', true},
               {u"hyphenati0n", 'F', true},
               {u"hyphenation", 'C', true},
               {u"hyphenation", 'F', false}};
  for (const auto& c : never) {
    XQJState state;
    setJStatePreset(&state, c.mode, false, false);
    XQJHyphenation h = hyphenation;
    if (!c.dictionary) h.dictionary = nullptr;
    for (const XQJLine& l : searchJLines(state, AfterAaaa(c.word, 10), {120}, nullptr, &h)) {
      EXPECT_FALSE(l.hyphenated) << c.mode;
    }
  }
  // Three letters are never broken, whatever the measure.
  for (const XQJLine& l : searchJLines(js, AfterAaaa(u"abc", 10), {60}, nullptr, &hyphenation)) {
    EXPECT_FALSE(l.hyphenated);
  }
  yzvHyphenDictFree(dictionary);
}

// Where the text broke a word with a hyphen of its own at a line's end, a
// line may end there again: in a capitalised word, without a dictionary,
// at no hyphen penalty and outside the hyphen count.
TEST(JustifySearchTest, ALineEndsAgainWhereTheTextSetAHyphenOfItsOwn) {
  XQJHyphenation hyphenation;
  hyphenation.hyphenAdvance = FiveWide;
  int own_hyphen = 0;  // stands for the text's hyphen character
  for (const char mode : {'F', 'L'}) {
    SCOPED_TRACE(mode);
    XQJState js;
    setJStatePreset(&js, mode, false, false);
    js.maxHyphens = 0;
    // "aaaa Hyphen-" / "ation" in 120.
    std::vector<XQJC> chars = AfterAaaa(u"Hyphenation", 10);
    chars[10].hyphen = reinterpret_cast<XQTextVisual*>(&own_hyphen);
    XQJSearchInfo info;
    const std::vector<XQJLine> lines = searchJLines(js, chars, {120}, &info, &hyphenation);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].hyphenated);
    EXPECT_TRUE(lines[0].typedHyphen);
    EXPECT_EQ(lines[0].to, 11);
    EXPECT_LT(info.score, js.hyphenPenalty);
  }
}

// A line that ends in a hyphen is chosen only when it fits as the reflow
// sets it: the hyphen's room kept after the last glyph, with no letter gap
// before the hyphen to close up. Counted as one more glyph, the hyphen's
// gap took part of the squeeze, and the line ran past the measure as set.
TEST(JustifySearchTest, AHyphenatedLineIsKeptOnlyWhereItFitsAsSet) {
  XQJHyphenation hyphenation;
  hyphenation.hyphenAdvance = FiveWide;
  int own_hyphen = 0;
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  js.maxHyphens = 0;
  // "aaaa Hyphen-" / "ation", letters 4 wide, a space of 2: the first line
  // is 47 wide with its hyphen, and closes up to about 44.
  std::vector<XQJC> chars;
  for (int k = 0; k < 4; ++k) chars.push_back(Glyph(4));
  chars.push_back(Space(2));
  for (char16_t c : std::u16string(u"Hyphenation")) chars.push_back(XQJC{uint16_t(c), 4, 4, 0, nullptr});
  chars.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
  chars[10].hyphen = reinterpret_cast<XQTextVisual*>(&own_hyphen);
  const struct {
    float width;
    bool atHyphen;
  } cases[] = {{43.8f, false}, {44.5f, true}, {47, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<XQJLine> lines = searchJLines(js, chars, {c.width}, nullptr, &hyphenation);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].hyphenated, c.atHyphen);
    for (const XQJLine& l : lines) {
      if (l.hyphenated) {
        EXPECT_TRUE(fitJLine(js, chars, l.from, l.to, c.width - 5).fits) << l.to;
      }
    }
  }
}

// A ligature's entry and the stand-in space a file may set inside its box.
XQJC Ligature(uint16_t code, const char16_t* more, float advance) {
  XQJC c{code, advance, advance, 0, nullptr};
  for (int k = 0; k < 3 && more[k]; ++k) c.more[k] = more[k];
  return c;
}
XQJC StandIn(float advance) {
  XQJC c{32, advance, advance, 0, nullptr};
  c.joined = true;
  return c;
}

// A glyph standing for several characters is broken before or after,
// never between them: its stand-in space is no word space, and the
// hyphenator reads the word's letters, its points inside the ligature
// refused.
TEST(JustifySearchTest, ALigatureIsNeverBrokenBetweenItsCharacters) {
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  // "aaaa fi ve" in 70, the space inside the ligature's box: the word goes
  // on whole to the next line.
  std::vector<XQJC> five = AfterAaaa(u"", 10);
  five.insert(five.end() - 1, {Ligature(0xFB01, u"", 10), StandIn(10), Glyph(10), Glyph(10)});
  EXPECT_EQ(createJLines(five, {70}).front().to, 5);
  EXPECT_EQ(searchJLines(js, five, {70}).front().to, 5);
  // Letters through a ligature are not spaced apart.
  const XQJFit fit = fitJLine(js, {Ligature(0xFB01, u"", 10), StandIn(10), Glyph(10), Glyph(10)}, 0, 4, 42);
  EXPECT_TRUE(fit.fits);
  EXPECT_NEAR(fit.glyphExtra, 1.0, 1e-5);

  yzvHyphenDict* dictionary = yzvHyphenDictLoad(nullptr, nullptr);
  ASSERT_NE(dictionary, nullptr);
  XQJHyphenation hyphenation;
  hyphenation.dictionary = dictionary;
  hyphenation.hyphenAdvance = FiveWide;
  // "aaaa official" in 110 ("of-fi-cial") with its "ffi" one glyph, read
  // four ways:
  // the ligature's own character, a glyph mapped to "ffi", and either with
  // a stand-in space. "of-" falls inside the ligature; "offi-" after it.
  const struct {
    XQJC ligature;
    bool standIn;
  } forms[] = {{Ligature(0xFB03, u"", 30), false},
               {Ligature('f', u"fi", 30), false},
               {Ligature(0xFB03, u"", 15), true},
               {Ligature('f', u"fi", 15), true}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.standIn);
    std::vector<XQJC> chars = AfterAaaa(u"o", 10);
    std::vector<XQJC> rest = {f.ligature};
    if (f.standIn) rest.push_back(StandIn(15));
    for (char16_t c : std::u16string(u"cial")) rest.push_back(XQJC{uint16_t(c), 10, 10, 0, nullptr});
    chars.insert(chars.end() - 1, rest.begin(), rest.end());
    const int after_ligature = f.standIn ? 8 : 7;
    const std::vector<XQJLine> lines = searchJLines(js, chars, {110}, nullptr, &hyphenation);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].hyphenated);
    EXPECT_EQ(lines[0].to, after_ligature);
    for (const XQJLine& l : lines) EXPECT_FALSE(l.to < int(chars.size()) && chars[size_t(l.to)].joined);
  }
  yzvHyphenDictFree(dictionary);
}

// A word too wide for a line even alone is broken between its letters,
// with no hyphen, the longest piece that fits on each line, the search and
// the first fit alike; a mark that belongs to its letter, the halves of a
// surrogate pair and a ligature's stand-in stay with the entry before.
// A word that fits alone, or squeezed as justified text allows, is whole,
// as is one whose letters all start inside the line (the last one ends
// past it, as a word set bold a little wider does).
TEST(JustifySearchTest, AWordWiderThanItsLineAloneIsBrokenBetweenLetters) {
  auto letters = [](int count) {
    std::vector<XQJC> out;
    for (int k = 0; k < count; ++k) out.push_back(Glyph(10));
    return out;
  };
  auto with = [](std::vector<XQJC> word, int at, XQJC entry) {
    word.insert(word.begin() + at, entry);
    return word;
  };
  XQJC acute{0x0301, 5, 5, 0, nullptr};
  XQJC high{0xD83D, 5, 5, 0, nullptr}, low{0xDE00, 5, 5, 0, nullptr};
  XQJC slash{'/', 10, 10, 0, nullptr}, hyphen{'-', 10, 10, 0, nullptr};
  const struct {
    const char* name;
    char mode;
    std::vector<XQJC> word;  // after "aaaa "
    float width;
    std::vector<int> ends;   // of every line, entry indices of the paragraph
  } cases[] = {
      // "aaaa " alone, then 25 letters in 100: 10, 10 and 5.
      {"a word over two lines", 'L', letters(25), 100, {5, 15, 25, 31}},
      {"justified, the pieces set to the measure", 'F', letters(25), 100, {5, 15, 25, 31}},
      {"centred", 'C', letters(25), 100, {5, 15, 25, 31}},
      // The tenth letter fits, its accent (set 5 wide) does not: the line
      // ends before the letter, which keeps its accent.
      {"a combining mark", 'L', with(letters(25), 10, acute), 100, {5, 14, 24, 32}},
      // In 95 the line would end between the pair's halves: it goes on whole.
      {"a surrogate pair", 'L', with(with(letters(24), 9, high), 10, low), 95, {5, 14, 24, 32}},
      {"a ligature's stand-in", 'L', with(letters(25), 10, StandIn(0)), 100, {5, 16, 26, 32}},
      // Wider than the measure only by what justified text may close up.
      {"a word that fits squeezed", 'F', letters(20), 186, {5, 26}},
      {"a word that fits alone", 'L', letters(10), 100, {5, 16}},
      // Its last letter ends past the measure but starts inside it.
      {"a word a letter too wide", 'L', letters(10), 95, {5, 16}},
      // An address breaks after its slashes, never inside a name: "aaaaaaa/"
      // and "aaaaaaaa/" each end a line though ten letters would fit.
      {"an address", 'L', with(with(letters(24), 7, slash), 16, slash), 100, {5, 13, 22, 32}},
      {"an address, justified", 'F', with(with(letters(24), 7, slash), 16, slash), 100, {5, 13, 22, 32}},
      // Not between the two slashes of "//"; the piece after the last one
      // that is still too wide is broken between its letters.
      {"a double slash", 'L', with(with(letters(20), 5, slash), 6, slash), 100, {5, 12, 22, 28}},
      // A compound breaks after its hyphen.
      {"a hyphen between letters", 'L', with(letters(18), 6, hyphen), 100, {5, 12, 22, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XQJState js;
    setJStatePreset(&js, c.mode, false, false);
    std::vector<XQJC> chars = letters(4);
    chars.push_back(Space(5));
    chars.insert(chars.end(), c.word.begin(), c.word.end());
    chars.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
    const std::vector<XQJLine> searched = searchJLines(js, chars, {c.width});
    EXPECT_EQ(Ends(searched), c.ends);
    for (size_t i = 0; i < searched.size(); ++i) {
      const bool inside = i > 0 && i + 1 < searched.size();
      EXPECT_EQ(searched[i].split, inside) << i;
      EXPECT_FALSE(searched[i].hyphenated) << i;
      if (inside) { EXPECT_LE(searched[i].natural, c.width + 0.01f) << i; }
    }
    if (c.mode != 'F') { EXPECT_EQ(Ends(createJLines(chars, {c.width})), c.ends); }
  }
  // A first line shorter than the rest (an indent) takes what fits it.
  XQJState js;
  setJStatePreset(&js, 'L', false, false);
  std::vector<XQJC> word = letters(25);
  word.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
  EXPECT_EQ(Ends(searchJLines(js, word, {60, 100})), (std::vector<int>{6, 16, 26}));
  EXPECT_EQ(Ends(createJLines(word, {60, 100})), (std::vector<int>{6, 16, 26}));
  // A letter wider than the line stands alone on it; the rest goes on.
  EXPECT_EQ(Ends(searchJLines(js, word, {5})).size(), 25u);
  // A paragraph too long to search (850 entries or more) takes the first
  // configuration, which breaks the word the same way.
  std::vector<XQJC> long_word = letters(2000);
  long_word.push_back(XQJC{kXQCharParaEnd, 0, 0, 0, nullptr});
  for (const std::vector<XQJLine>& lines : {searchJLines(js, long_word, {100}), createJLines(long_word, {100})}) {
    ASSERT_EQ(lines.size(), 200u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].to, int(10 * (i + 1) + (i + 1 == lines.size())));
  }
}

// "Officers" whose "f" glyph the font maps to "fi", the file's stand-in
// space for the "i" set back into the glyph's box, as some producers write
// ligatures.
std::string LigatureStandInPdf(const std::string& shown = "[(Of) 139 ( ) (cers are)] TJ") {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <66> <00660069> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 20 200 Td " + shown + " ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                        test::Stream(cmap)});
}

using JustifyPageTest = test::XqdTest;

TEST_F(JustifyPageTest, AStandInSpaceInsideALigaturesBoxGoesWithTheLigature) {
  const std::string path = test::WriteTemp("xqd_ligature_stand_in.pdf", LigatureStandInPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 1u);
  std::vector<XQJC> chars;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  // O, the ligature, its stand-in, c e r s, a space, a r e.
  ASSERT_GE(chars.size(), 10u);
  // The glyph reads as "fi": its ligature character, or "f" and one more.
  EXPECT_TRUE(chars[1].code == 0xFB01 || (chars[1].code == 'f' && chars[1].more[0] == u'i')) << chars[1].code;
  EXPECT_EQ(chars[2].code, 32);
  EXPECT_TRUE(chars[2].joined);
  EXPECT_FALSE(xqJIsSpace(chars[2]));
  EXPECT_TRUE(xqJIsSpace(chars[7]));  // the word space stays one
  // However narrow the measure, "Officers" is not broken at the stand-in.
  for (const XQJLine& l : createJLines(chars, {12})) EXPECT_NE(l.to, 2);
}

// The copy of a line marks as kept the gap the page set by position that
// is narrower than its font's word space, and no word gap: "exp" and "Pr"
// 0.15 em apart, "Pr" and "at" a third of an em.
TEST_F(JustifyPageTest, AThinGapThePageSetIsKeptAndAWordGapIsNot) {
  const std::string path = test::WriteTemp("xqd_thin_gap.pdf", LigatureStandInPdf("[(exp) -150 (Pr) -333 (at)] TJ"));
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  ASSERT_EQ(loaded.lines.size(), 1u);
  std::vector<XQJC> chars;
  ASSERT_TRUE(createJCFromTLine(loaded.lines[0], loaded.lines[0], chars));
  std::vector<const XQJC*> gaps;
  for (const XQJC& c : chars) {
    if (xqJIsSpace(c)) gaps.push_back(&c);
  }
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_NEAR(gaps[0]->advance, 1.8, 0.05);
  EXPECT_TRUE(gaps[0]->keepsWidth);
  EXPECT_NEAR(gaps[1]->advance, 4.0, 0.05);
  EXPECT_FALSE(gaps[1]->keepsWidth);
}

// A reader told whether the glyph before a space stands for several
// characters gets the answer the test finds by asking the font itself.
TEST_F(JustifyPageTest, AStandInTestToldAboutTheGlyphBeforeAnswersAsTheFullTest) {
  const std::string path =
      test::WriteTemp("xqd_ligature_told.pdf", LigatureStandInPdf("[(Of) 139 ( ) (cers of) 139 ( ) (ce)] TJ"));
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 1u);
  const XQTextLine* l = lines[0];
  int stand_ins = 0, several = 0;
  for (int i = 1; i < l->count; ++i) {
    const bool told = xqJStandsForSeveral(l->chars[i - 1]);
    several += told ? 1 : 0;
    const bool full = xqJIsLigatureStandIn(l, i);
    stand_ins += full ? 1 : 0;
    EXPECT_EQ(xqJIsLigatureStandInAfter(l, i, told), full) << i;
    // Told the glyph stands for itself alone, no space is a stand-in.
    EXPECT_FALSE(xqJIsLigatureStandInAfter(l, i, false)) << i;
  }
  EXPECT_EQ(several, 2);  // the two "fi" glyphs
  EXPECT_EQ(stand_ins, 2);
  EXPECT_FALSE(xqJStandsForSeveral(nullptr));
}

// The copy asks a font about each of its codes once: a glyph repeated
// through the line reads the same every time, the stand-in after each
// ligature goes with it, and the values handed back are the characters'.
TEST_F(JustifyPageTest, ARepeatedLigatureReadsTheSameEachTimeAndTheCodesAreTheCharacters) {
  const std::string path =
      test::WriteTemp("xqd_ligature_repeated.pdf", LigatureStandInPdf("[(Of) 139 ( ) (cers of) 139 ( ) (ce)] TJ"));
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 1u);
  std::vector<XQJC> chars;
  std::vector<uint32_t> codes;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars, &codes));
  ASSERT_EQ(codes.size(), size_t(lines[0]->count));
  for (int i = 0; i < lines[0]->count; ++i) EXPECT_EQ(codes[size_t(i)], xqTLCharCode(lines[0]->chars[i])) << i;
  int ligatures = 0, stand_ins = 0;
  for (size_t k = 0; k < chars.size(); ++k) {
    const XQJC& c = chars[k];
    const bool ligature = c.code == 0xFB01 || (c.code == 'f' && c.more[0] == u'i');
    if (!ligature) continue;
    ++ligatures;
    ASSERT_LT(k + 1, chars.size());
    EXPECT_EQ(chars[k + 1].code, 32);
    if (chars[k + 1].joined) ++stand_ins;
  }
  EXPECT_EQ(ligatures, 2);
  EXPECT_EQ(stand_ins, 2);
  // "Officers office": one word space, the stand-ins none.
  int spaces = 0;
  for (const XQJC& c : chars) spaces += xqJIsSpace(c) ? 1 : 0;
  EXPECT_EQ(spaces, 1);
}

// Helvetica 12 "ab", then four glyphs of a Type 3 font that name no
// character (no ToUnicode, glyph names of no letter), 1.5 em wide each,
// "cd" in Helvetica again, and one more such glyph with "e" set back over
// it, 3.6 points after it.
std::string UnnamedGlyphsPdf() {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R /T3 6 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 20 200 Td (ab) Tj /T3 12 Tf <01020102> Tj /F1 12 Tf (cd) Tj "
                                     "/T3 12 Tf [<01> 1200] TJ /F1 12 Tf (e) Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                        "/CharProcs << /g1 7 0 R /g2 7 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1 /g2] >> "
                        "/FirstChar 1 /LastChar 2 /Widths [1500 1500] /Resources << >> >>",
                        test::Stream("1500 0 d0 0 0 1400 900 re f")});
}

// A glyph that names no character reads as a blank, yet it draws at its
// own advance: copied for a reflow, each keeps the room it takes on the page
// and "cd" stays where it stood. Closed up to a word space, a run of them
// was set on top of each other and the text after it over them. One the
// page set the next glyph over keeps that place.
TEST_F(JustifyPageTest, AGlyphThatNamesNoCharacterKeepsItsOwnAdvance) {
  const std::string path = test::WriteTemp("xqd_unnamed_glyphs.pdf", UnnamedGlyphsPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  ASSERT_EQ(loaded.lines.size(), 1u);
  std::vector<XQJC> chars;
  ASSERT_TRUE(createJCFromTLine(loaded.lines[0], loaded.lines[0], chars));
  std::vector<const XQJC*> unnamed;
  float before = 0;  // the advances up to "c"
  bool at_c = false;
  for (const XQJC& c : chars) {
    if (c.code == u'c') at_c = true;
    if (!at_c) before += c.advance;
    if (!c.control && c.code == kXQCharSyntheticSpace) unnamed.push_back(&c);
  }
  ASSERT_TRUE(at_c);
  ASSERT_EQ(unnamed.size(), 5u);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(unnamed[k]->advance, 18, 0.01) << k;
  EXPECT_NEAR(unnamed[4]->advance, 3.6, 0.01);
  // "ab" in Helvetica 12 is 13.344 wide; then four glyphs of 18 points.
  EXPECT_NEAR(before, 13.344 + 72, 0.05);
}

// A subset-style Type 3 font numbering its glyphs from 1: code 1 maps to
// "ab" (no ligature), code 2 to "c"; the line shows 1 2 1 2.
std::string LowCodesOfSeveralValuesPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <01> <00610062> <02> <0063> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 20 200 Td <01020102> Tj ET\n"),
                        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                        "/CharProcs << /g1 7 0 R /g2 7 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1 /g2] >> "
                        "/FirstChar 1 /LastChar 2 /Widths [600 500] /ToUnicode 6 0 R >>",
                        test::Stream(cmap), test::Stream("1000 0 d0 0 0 500 500 re f")});
}

using JustifyLowCodeTest = test::XqdTest;

// The count of a low code's values is remembered by its font: asked again,
// a code of two values still gives its second and a code of one none.
TEST_F(JustifyLowCodeTest, ALowCodeOfSeveralValuesKeepsThemWhenAskedAgain) {
  const std::string path = test::WriteTemp("xqd_low_codes_several.pdf", LowCodesOfSeveralValuesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<XQJC> chars;
    ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
    ASSERT_EQ(chars.size(), 4u);
    // Both glyphs are known there: the font's answer is the one asked.
    ASSERT_NE(lines[0]->chars[0]->font, nullptr);
    EXPECT_EQ(lines[0]->chars[0]->font->CodeState(1), 1);
    EXPECT_EQ(lines[0]->chars[0]->font->CodeState(2), 1);
    for (size_t i = 0; i < chars.size(); ++i) {
      SCOPED_TRACE(i);
      const bool two = i % 2 == 0;
      EXPECT_EQ(chars[i].code, two ? u'a' : u'c');
      EXPECT_EQ(chars[i].more[0], two ? u'b' : u'\0');
      EXPECT_EQ(chars[i].more[1], u'\0');
    }
  }
}

// A subset-style simple font numbering its glyphs from 1 (code 5 maps to
// U+0020, 6 to "A", 7 to "B") beside Helvetica's own codes, on one line.
std::string LowAndPlainCodesPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /LowCodes def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar "
      "<05> <0020> <06> <0041> <07> <0042> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /L1 5 0 R /F2 7 0 R >> >> >>",
                        test::Stream("BT /L1 10 Tf 20 200 Td <0607050706> Tj /F2 10 Tf ( xy z) Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 5 /LastChar 7 "
                        "/Widths [278 667 667] /ToUnicode 6 0 R >>",
                        test::Stream(cmap), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The copy reads each character's value from its glyph and its font's
// caches where they hold it, and asks the full lookup otherwise: whatever
// the low codes' glyphs (a missing space, a missing letter, a letter
// there) and whether the caches are cold or warm, every value and every
// entry's width is what the line's own queries give.
TEST_F(JustifyLowCodeTest, TheCopyReadsEachValueAndWidthAsTheLineDoes) {
  const std::string path = test::WriteTemp("xqd_low_and_plain_codes.pdf", LowAndPlainCodesPdf());
  struct Case {
    const char* what;
    int space, a, b;  // the code states of 5, 6 and 7
  };
  for (const Case& k : {Case{"all there", 1, 1, 1}, Case{"a missing space", 0, 1, 1}, Case{"all missing", 0, 0, 0},
                        Case{"a missing letter", 1, 0, 1}}) {
    SCOPED_TRACE(k.what);
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.lines.size(), 1u);
    XQTextLine* l = loaded.lines[0];
    ASSERT_GE(l->count, 9);
    PDF::YzvFont* low = l->chars[0]->font;
    ASSERT_NE(low, nullptr);
    xqFontSetCodeState(low, 5, k.space);
    xqFontSetCodeState(low, 6, k.a);
    xqFontSetCodeState(low, 7, k.b);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<XQJC> chars;
      std::vector<uint32_t> codes;
      ASSERT_TRUE(createJCFromTLine(l, l, chars, &codes));
      ASSERT_EQ(codes.size(), size_t(l->count));
      size_t entry = 0;
      for (int i = 0; i < l->count; ++i) {
        SCOPED_TRACE(i);
        const XQTextVisual* c = l->chars[i];
        EXPECT_EQ(codes[size_t(i)], xqTLCharCode(c));
        while (entry < chars.size() && chars[entry].chr != c) ++entry;
        ASSERT_LT(entry, chars.size());
        EXPECT_EQ(chars[entry].width, std::max(0.0f, xqTLCharEnd(c).x - xqTLCharStart(c).x));
        EXPECT_EQ(chars[entry].rise, xqTLCharStart(c).y - l->baseline);
      }
      // The low space reads as a space, there or missing; a letter whose
      // glyph is there as its letter.
      EXPECT_EQ(codes[2], 32u);
      if (k.a) {
        EXPECT_EQ(codes[0], uint32_t('A'));
      }
      if (k.b) {
        EXPECT_EQ(codes[1], uint32_t('B'));
      }
    }
  }
}

// Three lines of Helvetica 12, one text object each.
std::string ThreeLinesPdf() {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 20 200 Td (one two three) Tj ET\n"
                                     "BT /F1 12 Tf 20 186 Td (four five six) Tj ET\n"
                                     "BT /F1 12 Tf 20 172 Td (seven eight) Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameEntries(const std::vector<XQJC>& a, const std::vector<XQJC>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const XQJC &x = a[k], &y = b[k];
    if (x.code != y.code || x.advance != y.advance || x.width != y.width || x.rise != y.rise || x.chr != y.chr ||
        x.hyphen != y.hyphen || x.joined != y.joined || x.breakAfter != y.breakAfter ||
        x.unspacedBreak != y.unspacedBreak ||
        std::u16string(x.more, 3) != std::u16string(y.more, 3) || !SameBits(x.size, y.size) ||
        x.control != y.control || x.pending != y.pending) {
      return false;
    }
  }
  return true;
}

using JustifyMemoTest = test::XqdTest;

// Three lines of Chinese in an Identity-H font over a CJK face whose codes
// are the characters' Unicode values, one text object each, no space at
// their ends: "我们的产品，" / "介绍说明书" / "（第三节）".
std::string ThreeChineseLinesPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 14 beginbfchar <6211> <6211> <4EEC> <4EEC> <7684> <7684> <4EA7> <4EA7> <54C1> <54C1> "
      "<FF0C> <FF0C> <4ECB> <4ECB> <7ECD> <7ECD> <8BF4> <8BF4> <660E> <660E> <4E66> <4E66> <FF08> <FF08> <7B2C> "
      "<7B2C> <FF09> <FF09> endbfchar 2 beginbfchar <4E09> <4E09> <8282> <8282> endbfchar endcmap CMapName "
      "currentdict /CMap defineresource pop end end";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 20 200 Td <62114EEC76844EA754C1FF0C> Tj ET\n"
                                     "BT /F1 12 Tf 20 186 Td <4ECB7ECD8BF4660E4E66> Tj ET\n"
                                     "BT /F1 12 Tf 20 172 Td <FF087B2C4E098282FF09> Tj ET\n"),
                        "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKsc-Regular /Encoding /Identity-H "
                        "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
                        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansCJKsc-Regular /CIDSystemInfo << "
                        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity >>",
                        test::Stream(cmap)});
}

// The copy marks where a line may end between Chinese letters, across the
// lines' ends too, with no gap made there; a copy whose every line comes
// back from the memo marks the same places.
TEST_F(JustifyMemoTest, ChineseBreakPlacesComeBackWithKeptLines) {
  const std::string path = test::WriteTemp("xqd_memo_chinese_lines.pdf", ThreeChineseLinesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 3u);
  std::vector<XQJC> fresh;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], fresh));
  std::u16string text, breaks;
  for (const XQJC& c : fresh) {
    if (!c.chr) continue;  // a gap made at a line's end
    text += char16_t(c.code);
    breaks += c.unspacedBreak ? u'|' : u'.';
    EXPECT_EQ(c.breakAfter, c.unspacedBreak) << int(c.code);
  }
  EXPECT_EQ(text, u"\u6211\u4EEC\u7684\u4EA7\u54C1\uFF0C\u4ECB\u7ECD\u8BF4\u660E\u4E66\uFF08\u7B2C\u4E09\u8282\uFF09");
  EXPECT_EQ(fresh.size(), text.size());  // no gap at the lines' ends
  // Not before the comma nor the closing parenthesis, not after the
  // opening one, nowhere after the last.
  EXPECT_EQ(breaks, u"||||.||||||.||..");
  XQJLineMemoScope memo;
  for (int round = 0; round < 3; ++round) {
    std::vector<XQJC> chars;
    ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars));
    EXPECT_TRUE(SameEntries(chars, fresh)) << round;
  }
  EXPECT_EQ(memo.Reused(), 3);  // the last copy came whole from the memo
}

// Kept copies of lines give what a fresh copy gives: a line that reads the
// same comes back whole, and a change to anything the copy reads of a
// character has its line read anew.
TEST_F(JustifyMemoTest, AKeptLineComesBackOnlyWhileItReadsTheSame) {
  const std::string path = test::WriteTemp("xqd_memo_three_lines.pdf", ThreeLinesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 3u);
  XQTextVisual* mid = lines[1]->chars[2];  // the "u" of "four"
  struct Change {
    const char* what;
    void (*apply)(XQTextVisual* c, float sign);
  };
  const Change changes[] = {
      {"moved", [](XQTextVisual* c, float sign) { xqTLMoveChar(c, {0.5f * sign, 0}); }},
      {"spacing", [](XQTextVisual* c, float sign) { c->savedCharSpacing += 0.75f * sign; }},
      {"glyph", [](XQTextVisual* c, float sign) { c->string->chars[0].x1 += 2 * sign; }},
      {"code", [](XQTextVisual* c, float sign) { c->string->chars[0].ch = uint16_t(c->string->chars[0].ch + int(sign)); }},
      {"size", [](XQTextVisual* c, float sign) { c->size += sign; }},
      {"font size", [](XQTextVisual* c, float sign) { c->fontSize += sign; }},
      {"matrix", [](XQTextVisual* c, float sign) { c->matrix[1] += 0.25f * sign; }},
      {"held spacing", [](XQTextVisual* c, float sign) { c->heldWordSpacing += 0.5f * sign; }},
      {"flags", [](XQTextVisual* c, float) { c->flags ^= kXQTextSelected; }},
      {"attributes", [](XQTextVisual* c, float sign) { c->string->chars[0].attributes += uint32_t(int(sign)); }},
      {"glyph word", [](XQTextVisual* c, float sign) { c->string->chars[0].word += uint32_t(int(sign)); }},
  };
  auto fresh = [&] {
    std::vector<XQJC> chars;
    std::vector<uint32_t> codes;
    EXPECT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes));
    return std::make_pair(chars, codes);
  };
  const auto before = fresh();
  XQJLineMemoScope memo;
  // A line is kept the second time a copy offers it, and comes back whole
  // from then on.
  const int64_t kept_after[] = {0, 3, 3}, reused_after[] = {0, 0, 3};
  for (int round = 0; round < 3; ++round) {
    std::vector<XQJC> chars;
    std::vector<uint32_t> codes;
    ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes));
    EXPECT_TRUE(SameEntries(chars, before.first)) << round;
    EXPECT_EQ(codes, before.second) << round;
    EXPECT_EQ(memo.Kept(), kept_after[round]) << round;
    EXPECT_EQ(memo.Reused(), reused_after[round]) << round;
  }
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // The memo holds the line as it reads unchanged, not as the change
    // before left it.
    {
      std::vector<XQJC> unchanged;
      ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], unchanged));
    }
    change.apply(mid, 1);
    const int64_t reused = memo.Reused();
    std::vector<XQJC> chars;
    std::vector<uint32_t> codes;
    ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes));
    EXPECT_EQ(memo.Reused() - reused, 2);  // the changed line was read anew
    // As a copy made with no kept lines at all.
    std::vector<XQJC> expected;
    std::vector<uint32_t> expected_codes;
    {
      XQJLineMemoScope none;
      ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], expected, &expected_codes));
    }
    EXPECT_TRUE(SameEntries(chars, expected));
    EXPECT_EQ(codes, expected_codes);
    change.apply(mid, -1);
  }
  // A moved line (its baseline) and the paragraph's last line changing are
  // changes too (the character put back is one more, read once).
  std::vector<XQJC> chars;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars));
  lines[2]->baseline += 1;
  const int64_t reused = memo.Reused();
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars));
  EXPECT_EQ(memo.Reused() - reused, 2);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[1], chars));
  EXPECT_EQ(memo.Reused() - reused, 3);  // the first line only: the second now ends the copy
  lines[2]->baseline -= 1;
}

// A copy that hands its lines back keeps none of them itself: only the
// lines the caller keeps come back whole the next time, as a fresh copy
// gives them.
TEST_F(JustifyMemoTest, LinesHandedBackAreKeptOnlyWhenTheCallerKeepsThem) {
  const std::string path = test::WriteTemp("xqd_memo_three_lines_later.pdf", ThreeLinesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 3u);
  std::vector<XQJC> fresh;
  std::vector<uint32_t> fresh_codes;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], fresh, &fresh_codes));
  XQJLineMemoScope memo;
  std::vector<XQJC> chars;
  std::vector<uint32_t> codes;
  std::vector<XQJLineToKeep> later;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes, &later));
  EXPECT_TRUE(SameEntries(chars, fresh));
  EXPECT_EQ(codes, fresh_codes);
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(memo.Kept(), 0);
  EXPECT_EQ(later[0].line, lines[0]);
  EXPECT_EQ(later[2].line, lines[2]);
  EXPECT_EQ(later[2].entryTo, chars.size());
  EXPECT_EQ(later[2].codeTo, codes.size());
  // The first and the last are kept (the second time they are offered);
  // the middle one is left as if set anew.
  xqJKeepLine(later[0], chars, codes);
  xqJKeepLine(later[2], chars, codes);
  EXPECT_EQ(memo.Kept(), 0);
  xqJKeepLine(later[0], chars, codes);
  xqJKeepLine(later[2], chars, codes);
  EXPECT_EQ(memo.Kept(), 2);
  // Parts beyond the copy keep nothing.
  XQJLineToKeep beyond = later[1];
  beyond.entryTo = chars.size() + 1;
  xqJKeepLine(beyond, chars, codes);
  EXPECT_EQ(memo.Kept(), 2);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes));
  EXPECT_EQ(memo.Reused(), 2);
  EXPECT_TRUE(SameEntries(chars, fresh));
  EXPECT_EQ(codes, fresh_codes);
}

// Lines are kept the second time they are offered, until one line has
// been: from then on a line is kept the first time. A cleared memo (a
// batch's next page) holds no line, but keeps keeping them at once while
// a line came back before each clear.
TEST_F(JustifyMemoTest, LinesAreKeptFromTheirFirstOfferOnceOneCameBack) {
  const std::string path = test::WriteTemp("xqd_memo_three_lines_eager.pdf", ThreeLinesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 3u);
  XQJLineMemoScope memo;
  std::vector<XQJC> chars;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  EXPECT_EQ(memo.Kept(), 0);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  EXPECT_EQ(memo.Kept(), 1);
  // The other two, offered for the first time, are kept at once.
  ASSERT_TRUE(createJCFromTLine(lines[1], lines[2], chars));
  EXPECT_EQ(memo.Kept(), 3);
  memo.Clear();
  // Nothing kept before the clear comes back; each line is kept the first
  // time it is offered after it, and comes back whole the next.
  const int64_t reused = memo.Reused();
  std::vector<XQJC> first;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], first));
  EXPECT_EQ(memo.Reused(), reused);
  EXPECT_EQ(memo.Kept(), 6);
  std::vector<XQJC> again;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], again));
  EXPECT_EQ(memo.Reused() - reused, 3);
  EXPECT_TRUE(SameEntries(again, first));
  memo.Clear();
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  EXPECT_EQ(memo.Kept(), 7);
  // No line came back since the last clear: lines are kept the second
  // time again.
  memo.Clear();
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  EXPECT_EQ(memo.Kept(), 7);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[0], chars));
  EXPECT_EQ(memo.Kept(), 8);
  // A new scope starts by keeping a line only the second time.
  XQJLineMemoScope fresh;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars));
  EXPECT_EQ(fresh.Kept(), 0);
}

// A kept line that reads as it did gives its values from the memo, and its
// fingerprint to the copy made next, which takes it rather than reading
// the line again: the copy is the one a fresh copy gives. A line changed
// since gives its fingerprint but no values, and is read anew.
TEST_F(JustifyMemoTest, KeptLinesGiveTheirValuesAndTheirFingerprintToTheNextCopy) {
  const std::string path = test::WriteTemp("xqd_memo_kept_codes.pdf", ThreeLinesPdf());
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const std::vector<XQTextLine*>& lines = loaded.lines;
  ASSERT_EQ(lines.size(), 3u);
  auto line_codes = [](const XQTextLine* l) {
    std::vector<uint32_t> codes(size_t(l->count));
    xqJLineCodes(l, codes.data());
    return codes;
  };
  // The values and fingerprints of the three lines, as the reflow reads them
  // before it copies them; `from_memo` counts the lines given by the memo.
  auto read = [&](std::vector<uint32_t>* known, std::vector<XQJLineFingerprint>* prints, int* from_memo) {
    known->clear();
    prints->clear();
    *from_memo = 0;
    for (const XQTextLine* l : lines) {
      std::vector<uint32_t> codes(size_t(l->count), 0xFFFFFFFFu);
      XQJLineFingerprint print;
      if (xqJKeptLineCodes(l, codes.data(), &print)) {
        ++*from_memo;
        EXPECT_EQ(codes, line_codes(l));
      } else {
        codes = line_codes(l);
      }
      known->insert(known->end(), codes.begin(), codes.end());
      prints->push_back(print);
    }
  };
  std::vector<uint32_t> known;
  std::vector<XQJLineFingerprint> prints;
  int from_memo = 0;
  read(&known, &prints, &from_memo);
  EXPECT_EQ(from_memo, 0);
  for (const XQJLineFingerprint& print : prints) EXPECT_FALSE(print.taken);  // no memo lives
  std::vector<XQJC> fresh;
  std::vector<uint32_t> fresh_codes;
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], fresh, &fresh_codes));

  XQJLineMemoScope memo;
  std::vector<XQJC> chars;
  std::vector<uint32_t> codes;
  // Kept the second time they are offered.
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes));
  ASSERT_EQ(memo.Kept(), 3);
  read(&known, &prints, &from_memo);
  EXPECT_EQ(from_memo, 3);
  for (const XQJLineFingerprint& print : prints) EXPECT_TRUE(print.taken);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes, nullptr, nullptr, &known, &prints));
  EXPECT_EQ(memo.Reused(), 3);
  EXPECT_TRUE(SameEntries(chars, fresh));
  EXPECT_EQ(codes, fresh_codes);

  // The middle line's "u" shows another glyph: its values come from the line.
  XQTextVisual* mid = lines[1]->chars[2];
  mid->string->chars[0].ch = uint16_t(mid->string->chars[0].ch + 1);
  read(&known, &prints, &from_memo);
  EXPECT_EQ(from_memo, 2);
  EXPECT_TRUE(prints[1].taken);
  ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], chars, &codes, nullptr, nullptr, &known, &prints));
  EXPECT_EQ(memo.Reused(), 5);
  std::vector<XQJC> expected;
  std::vector<uint32_t> expected_codes;
  {
    XQJLineMemoScope none;
    ASSERT_TRUE(createJCFromTLine(lines[0], lines[2], expected, &expected_codes));
  }
  EXPECT_TRUE(SameEntries(chars, expected));
  EXPECT_EQ(codes, expected_codes);
  // Kept again as it reads now, from the fingerprint the copy was handed.
  read(&known, &prints, &from_memo);
  EXPECT_EQ(from_memo, 3);
  mid->string->chars[0].ch = uint16_t(mid->string->chars[0].ch - 1);
  read(&known, &prints, &from_memo);
  EXPECT_EQ(from_memo, 2);
}

// The facts the reflow asks of every entry's character, read as the copy
// is made and handed back with a kept line, are those the character gives
// when asked: its size to the bit, whether it is a control character, and
// whether its spacing waits to be placed. Over a fixture whose characters'
// spacing is changed every way the pending test reads, and the first page
// of corpus files, fresh and kept copies alike.
TEST_F(JustifyMemoTest, EachEntryHoldsItsCharactersSizeControlAndPendingSpacing) {
  auto check = [](XQTextLine* first, XQTextLine* last, const char* what) {
    SCOPED_TRACE(what);
    XQJLineMemoScope memo;
    int64_t entries = 0;
    // The second copy keeps the lines, the third has them back whole.
    for (int round = 0; round < 3; ++round) {
      std::vector<XQJC> chars;
      ASSERT_TRUE(createJCFromTLine(first, last, chars));
      for (const XQJC& j : chars) {
        if (!j.chr) continue;
        ++entries;
        const float size = j.chr->size > 0 ? j.chr->size : std::fabs(j.chr->fontSize);
        if (!SameBits(j.size, size) || j.control != xqTLIsControlChar(j.chr) ||
            j.pending != xqTLSpacingPending(j.chr)) {
          ADD_FAILURE() << "round " << round << ": code " << j.code;
          return;
        }
      }
    }
    EXPECT_GT(memo.Reused(), 0);
    EXPECT_GT(entries, 0);
  };
  {
    const std::string path = test::WriteTemp("xqd_memo_entry_facts.pdf", ThreeLinesPdf());
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    const std::vector<XQTextLine*>& lines = loaded.lines;
    ASSERT_EQ(lines.size(), 3u);
    check(lines[0], lines[2], "as read");
    // Natural spacing not yet placed, spacing held and changed since, and
    // spacing held as it stands; a size of its own and none.
    lines[0]->chars[1]->savedCharSpacing = 0.5f;
    lines[1]->chars[1]->savedWordSpacing = -0.25f;
    for (XQTextVisual* c : {lines[1]->chars[3], lines[2]->chars[0]}) {
      c->spacingHeld = 1;
      c->heldCharSpacing = 0.75f;
    }
    xqTLSpacingPlaced(lines[2]->chars[2]);
    lines[2]->chars[2]->spacingHeld = 1;
    lines[0]->chars[2]->size = 0;
    lines[0]->chars[3]->size = 11.5f;
    check(lines[0], lines[2], "spacing and sizes changed");
  }
  KYV_REQUIRE_CORPUS();
  for (const char* name : {"pdfjs-freeculture.pdf", "pdfcpu-itu-t81.pdf", "pdflib-linearized_with_object_streams.pdf"}) {
    const std::string path = kyv::testing::CorpusPath(name);
    if (access(path.c_str(), R_OK) != 0) continue;
    test::LoadedLines loaded(path);
    if (!loaded.loaded || loaded.lines.empty()) continue;
    check(loaded.lines.front(), loaded.lines.back(), name);
  }
}

// The characters a copy leaves out as hyphens not the text's, as the
// reflow deletes them: those a justification added and soft hyphens unless
// kept, in each line's order, then the text's own hyphen at a line's end.
std::vector<XQTextVisual*> HyphensLeftOut(XQTextLine* first, XQTextLine* last) {
  std::vector<XQTextVisual*> out;
  for (XQTextLine* l = first; l; l = l->next) {
    // The blanks that push a wrapped line in go as well.
    const int pushed = l != first ? xqTLPushedInBlanksLeftOut(l) : 0;
    for (int i = 0; i < pushed; ++i) out.push_back(l->chars[i]);
    for (int i = pushed; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if ((c->flags & kXQTextLineHyphen) || (!xqKeepSoftHyphens() && c->header.dict && xqTextIsSoftHyphen(c))) {
        out.push_back(c);
      }
    }
    if (l == last) break;
    if (xqJTypedLineEndHyphen(l) >= 0) out.push_back(l->chars[xqJTypedLineEndHyphen(l)]);
  }
  return out;
}

// The hyphens a copy lists as left out are those its lines hold, whether
// the copy read a line or had it back from the memo, and whether the line
// was kept from a copy that listed them or from one that did not.
TEST_F(JustifyMemoTest, TheHyphensACopyLeavesOutAreListedFreshAndKept) {
  auto check = [](XQTextLine* first, XQTextLine* last, const char* what) {
    SCOPED_TRACE(what);
    const std::vector<XQTextVisual*> expected = HyphensLeftOut(first, last);
    for (const bool listed : {true, false}) {
      XQJLineMemoScope memo;
      for (int round = 0; round < 3; ++round) {
        std::vector<XQJC> chars;
        std::vector<uint32_t> codes;
        std::vector<XQJLineToKeep> later;
        std::vector<XQTextVisual*> dropped = {nullptr};  // replaced by the copy
        ASSERT_TRUE(createJCFromTLine(first, last, chars, &codes, &later, &dropped));
        EXPECT_EQ(dropped, expected) << "round " << round;
        for (const XQJLineToKeep& k : later) xqJKeepLine(k, chars, codes, listed ? &dropped : nullptr);
      }
      EXPECT_GT(memo.Reused(), 0);
    }
  };
  const std::string path = test::WriteTemp(
      "xqd_memo_hyphens.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream("BT /F1 12 Tf 20 200 Td (one two con-) Tj ET\n"
                                  "BT /F1 12 Tf 20 186 Td (tinued four-five) Tj ET\n"
                                  "BT /F1 12 Tf 20 172 Td (seven eight) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  {
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    const std::vector<XQTextLine*>& lines = loaded.lines;
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_GE(xqJTypedLineEndHyphen(lines[0]), 0);
    check(lines[0], lines[2], "the text's own hyphen");
    // The hyphen inside "four-five" taken for one a justification added.
    XQTextVisual* inner = lines[1]->chars[11];
    ASSERT_EQ(xqTLCharCode(inner), uint32_t('-'));
    inner->flags |= kXQTextLineHyphen;
    check(lines[0], lines[2], "and one a justification added");
    check(lines[1], lines[2], "the second line on");
    inner->flags &= ~kXQTextLineHyphen;
  }
  KYV_REQUIRE_CORPUS();
  for (const char* name : {"pdfjs-freeculture.pdf", "pdfcpu-itu-t81.pdf", "pdflib-linearized_with_object_streams.pdf"}) {
    const std::string corpus = kyv::testing::CorpusPath(name);
    if (access(corpus.c_str(), R_OK) != 0) continue;
    test::LoadedLines loaded(corpus);
    if (!loaded.loaded || loaded.lines.empty()) continue;
    check(loaded.lines.front(), loaded.lines.back(), name);
  }
}

// A line-end hyphen is the text's own or the layout's as the page's words
// tell, whether the copies asking it run in a memo's scope (which answers
// a question once asked from its answer) or not, and however often asked.
TEST_F(JustifyMemoTest, ALineEndHyphenReadsTheSameInAMemoScopeAsWithout) {
  auto check = [](const std::vector<XQTextLine*>& lines, const char* what) {
    SCOPED_TRACE(what);
    std::vector<int> alone;
    for (XQTextLine* l : lines) alone.push_back(xqJTypedLineEndHyphen(l));
    XQJLineMemoScope memo;
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(xqJTypedLineEndHyphen(lines[i]), alone[i]) << "line " << i;
    }
    return alone;
  };
  // "con-" over "tinued" breaks a word; "data-" over "Base" does not, over
  // "base" it does: the same letters before the hyphen, other answers.
  const std::string path = test::WriteTemp(
      "xqd_memo_line_end_hyphens.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream("BT /F1 12 Tf 20 200 Td (one two con-) Tj ET\n"
                                  "BT /F1 12 Tf 20 186 Td (tinued as data-) Tj ET\n"
                                  "BT /F1 12 Tf 20 172 Td (Base and data-) Tj ET\n"
                                  "BT /F1 12 Tf 20 158 Td (base of it) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  {
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.lines.size(), 4u);
    const std::vector<int> typed = check(loaded.lines, "built");
    EXPECT_GE(typed[0], 0);
    EXPECT_LT(typed[1], 0);
    EXPECT_GE(typed[2], 0);
  }
  KYV_REQUIRE_CORPUS();
  for (const char* name : {"pdfjs-freeculture.pdf", "pdfcpu-ECSTR11-01.pdf"}) {
    const std::string corpus = kyv::testing::CorpusPath(name);
    if (access(corpus.c_str(), R_OK) != 0) continue;
    test::LoadedLines loaded(corpus);
    if (!loaded.loaded || loaded.lines.empty()) continue;
    check(loaded.lines, name);
  }
}

class JustifyLimitTest : public test::XqdTest {};

TEST_F(JustifyLimitTest, TheSearchIsBoundedInWorkAndLongParagraphsTakeTheFirstConfiguration) {
  EXPECT_EQ(xqGetJustifyIdleMs(), 10000);
  XQJState js;
  setJStatePreset(&js, 'F', false, false);
  // Many short words of varied widths in a narrow measure: many choices.
  std::vector<std::pair<int, float>> words;
  for (int i = 0; i < 150; ++i) words.push_back({2 + (i * 7) % 3, 2.0f + 0.25f * float((i * 13) % 5)});
  const std::vector<XQJC> chars = Paragraph(words);
  ASSERT_LT(chars.size(), 850u);
  XQJSearchInfo full;
  const std::vector<XQJLine> best = searchJLines(js, chars, {60}, &full);
  ASSERT_FALSE(best.empty());
  EXPECT_FALSE(full.limited);
  ASSERT_GT(full.tried, int64_t(best.size()) * 2);  // there were choices
  const int32_t work = int32_t(full.tried / 2);
  xqSetJustifyWork(work);
  XQJSearchInfo cut;
  const std::vector<XQJLine> early = searchJLines(js, chars, {60}, &cut);
  EXPECT_TRUE(cut.limited);
  EXPECT_LE(cut.tried, work + 1);
  ASSERT_FALSE(early.empty());
  EXPECT_EQ(early.back().to, int(chars.size()));
  EXPECT_GE(cut.score + 1e-3, full.score);
  xqSetJustifyWork(200000);

  // 850 entries or more: the first complete configuration, one candidate
  // per line.
  std::vector<std::pair<int, float>> many(300, {2, 10});
  const std::vector<XQJC> long_para = Paragraph(many);
  ASSERT_GE(long_para.size(), 850u);
  XQJSearchInfo first;
  const std::vector<XQJLine> lines = searchJLines(js, long_para, {100}, &first);
  EXPECT_EQ(first.tried, int64_t(lines.size()));
  EXPECT_EQ(lines.back().to, int(long_para.size()));
}

}  // namespace
}  // namespace kyv::Qestra
