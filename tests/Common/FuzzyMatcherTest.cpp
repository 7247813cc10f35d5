#include "Common/FuzzyMatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace kyv {
namespace Common {
namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matched;
  Int32 score;
  Int32 run;
};

TEST(FuzzyMatcherTest, ScoresTellingPairs) {
  const MatchCase cases[] = {
      // base 5, then 10 for the first letter and 5 for each of the four others
      {"Arial", "Arial", true, 35, 5},
      // base 0, three unmatched characters, three pattern bytes left
      {"abc", "xyz", false, -6, 0},
      // the edit distance compares bytes exactly, so the base is 0
      {"arial", "ARIAL", true, 30, 5},
      // empty pattern: the base (-4) minus one per text code point
      {"", "Abcd", true, -8, 0},
      {"", "", true, 0, 0},
      // a lower-to-upper change earns its bonus: "TR" in "TimesRoman" scores
      // base -6, T +10, "imes" -4, R +10 (case change), "oman" -4
      {"TR", "TimesRoman", true, 6, 1},
      // the same letters without the case change miss that bonus
      {"TR", "Timesroman", true, -7 + 10 - 4 - 4, 1},
  };
  FuzzyMatcher matcher;
  for (const MatchCase& c : cases) {
    Int32 score = 12345;
    EXPECT_EQ(matcher.Match(c.pattern, c.text, &score), c.matched) << c.pattern << "/" << c.text;
    EXPECT_EQ(score, c.score) << c.pattern << "/" << c.text;
    EXPECT_EQ(matcher.LongestRun(), c.run) << c.pattern << "/" << c.text;
  }
}

TEST(FuzzyMatcherTest, SimilarityFindsTheShorterNameEitherWay) {
  FuzzyMatcher matcher;
  Int32 ab = 0;
  Int32 ba = 0;
  Int32 forward_only = 0;
  EXPECT_TRUE(matcher.Similarity("Arial", "Arial Narrow", &ab));
  const Int32 run_ab = matcher.LongestRun();
  EXPECT_TRUE(matcher.Similarity("Arial Narrow", "Arial", &ba));
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(matcher.LongestRun(), run_ab);
  EXPECT_EQ(run_ab, 5);
  EXPECT_TRUE(matcher.Match("Arial", "Arial Narrow", &forward_only));
  EXPECT_FALSE(matcher.Match("Arial Narrow", "Arial", &forward_only));
  EXPECT_GE(ab, forward_only);

  Int32 none = 0;
  EXPECT_FALSE(matcher.Similarity("Courier", "Helvetica", &none));
  EXPECT_LT(none, ab);
}

TEST(FuzzyMatcherTest, CloserNamesScoreHigher) {
  FuzzyMatcher matcher;
  Int32 close = 0;
  Int32 far = 0;
  matcher.Similarity("TimesNewRoman", "Times New Roman", &close);
  matcher.Similarity("TimesNewRoman", "Tahoma", &far);
  EXPECT_GT(close, far);
}

// Names come from files: bad UTF-8 must neither throw nor read past the view.
TEST(FuzzyMatcherTest, MalformedUtf8CountsAsOneCodePoint) {
  FuzzyMatcher matcher;
  const std::string cut = "Ari\xE2\x82";  // a three-byte sequence cut at the end
  Int32 score = 0;
  // "Ari" and one code point for the cut sequence: four code points
  EXPECT_TRUE(matcher.Match("", cut.substr(0, 5), &score));
  EXPECT_EQ(score, -5 - 4);

  const char stray[] = {'\x80', 'A', '\xFF', '\xC3'};
  EXPECT_NO_THROW(matcher.Similarity(StringRef(stray, 4), "A", &score));
  EXPECT_TRUE(matcher.Match("a", StringRef(stray, 4), &score));

  // The view stops inside a sequence whose continuation byte lies beyond it.
  const char beyond[] = {'x', '\xC3', '\xA9'};
  EXPECT_FALSE(matcher.Match("\xC3\xA9", StringRef(beyond, 2), &score));
  EXPECT_TRUE(matcher.Match("\xC3\xA9", StringRef(beyond, 3), &score));
}

// A hostile file's name of a megabyte costs no more than a long name.
TEST(FuzzyMatcherTest, OnlyTheLeadingBytesOfHugeNamesCount) {
  FuzzyMatcher matcher;
  const std::string huge(1 << 20, 'x');
  const std::string capped(FuzzyMatcher::kMaxNameBytes, 'x');
  Int32 huge_score = 0;
  Int32 capped_score = 0;
  matcher.Similarity(huge, "Arial", &huge_score);
  matcher.Similarity(capped, "Arial", &capped_score);
  EXPECT_EQ(huge_score, capped_score);
}

TEST(FuzzyMatcherTest, MatchesNonAsciiLettersWithoutCase) {
  FuzzyMatcher matcher;
  Int32 score = 0;
  EXPECT_TRUE(matcher.Match("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", &score));  // été / ÉTÉ
  EXPECT_EQ(matcher.LongestRun(), 3);
}

}  // namespace
}  // namespace Common
}  // namespace kyv
