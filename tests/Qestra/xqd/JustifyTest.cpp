// The justifier's presets, line fitting, overflow mark and scores.
#include <gtest/gtest.h>

#include <vector>

#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtline.h"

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

}  // namespace
}  // namespace kyv::Qestra
