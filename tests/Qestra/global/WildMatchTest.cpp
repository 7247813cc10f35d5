/*
 * Checks wildcard matching, wildcard search and find-and-replace against tables of inputs with
 * known results. Whole-text matching takes plain char strings. The search and replace tests widen
 * their literals to 16-bit units with W, and Narrow turns replaced text back for comparison.
 * Offsets are checked by subtracting the start of the searched text from the returned pointers, so
 * that text has to stay alive in a named variable until the checks are done.
 */
#include "Qestra/global/WildMatch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

// Each byte becomes one unit with no UTF-8 decoding. Going through unsigned char keeps bytes from
// 0x80 up from being sign-extended into units like 0xFFxx.
std::u16string W(const char* text) {
  std::u16string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
  return out;
}

// Keeps just the low byte of each unit, so it suits text that W could have built. Null gives an
// empty string.
std::string Narrow(const ichar* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(char(*s));
  return out;
}

TEST(WildMatch, WholeTextPatterns) {
  const struct {
    const char* text;
    const char* pattern;
    // Folding does not reach every letter: with it on, "*.txt" matches "REPORT.TXT" but "*t" is
    // expected not to.
    int ignore_case;
    int expected;
  } cases[] = {
      {"report.txt", "*.txt", 0, 1},   {"report.txt", "r?port*", 0, 1}, {"report.txt", "*.doc", 0, 0},
      {"REPORT.TXT", "*.txt", 1, 1},   {"REPORT.TXT", "*t", 1, 0},      {"REPORT.TXT", "*.txt", 0, 0},
      {"ab\nc", "abc", 0, 1},          {"abc\r\n", "abc", 0, 1},        {"a\nb", "a^b", 0, 1},
      {"a\rb", "a$b", 0, 1},           {"a*b", "a\\*b", 0, 1},          {"axb", "a\\*b", 0, 0},
      {"", "*", 0, 1},                 {"", "", 0, 1},                  {"x", "", 0, 0},
      {"aaa", "a*a*a", 0, 1},          {"aa", "a*a*a", 0, 0},           {"abcabd", "*abd", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yzvWildMatch(c.text, c.pattern, c.ignore_case), c.expected) << c.text << " ~ " << c.pattern;
  }
}

TEST(WildMatch, LongNamesAreNotCut) {
  std::string text(1000, 'a');
  text += ".pdf";
  EXPECT_EQ(yzvWildMatch(text.c_str(), "*.pdf", 0), 1);
  EXPECT_EQ(yzvWildMatch(text.c_str(), "*.doc", 0), 0);
}

TEST(WildMatch, ManyRunsStayLinear) {
  // Tried anchor by anchor, this would take exponential time.
  std::string text(4000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  // The text holds no b, so failure shows only at the last run, after the forty before it have
  // matched. No time is asserted; a backtracking matcher would show up as a hang.
  pattern += "*b";
  EXPECT_EQ(yzvWildMatch(text.c_str(), pattern.c_str(), 0), 0);
}

TEST(WildFind, SearchPatterns) {
  const struct {
    const char* text;
    const char* pattern;
    int exact;
    int start;  // -1 for no match
    // One past the last matched unit: "a*c" in "xxabc" gives 2 and 5.
    int end;
  } cases[] = {
      {"xxabc", "a*c", 1, 2, 5},   {"xcab", "a*c", 1, -1, 0},     {"aaab", "aab", 1, 1, 4},
      {"hello world", "o?w", 1, 4, 7}, {"abc", "a+c", 1, 0, 3},   {"ac", "a+c", 1, -1, 0},
      {"abcabc", "b*", 1, 1, 6},   {"ABC", "b", 0, 1, 2},         {"ABC", "b", 1, -1, 0},
      {"xaybyc", "a*b*c", 1, 1, 6}, {"abc", "*c", 1, 0, 3},
  };
  for (const auto& c : cases) {
    const std::u16string text = W(c.text);
    const std::u16string pattern = W(c.pattern);
    const ichar* end = nullptr;
    const ichar* found = istrWildFind(text.c_str(), pattern.c_str(), &end, c.exact);
    if (c.start < 0) {
      EXPECT_EQ(found, nullptr) << c.text << " / " << c.pattern;
      continue;
    }
    // Stops the test here, as the subtractions below need a real pointer.
    ASSERT_NE(found, nullptr) << c.text << " / " << c.pattern;
    EXPECT_EQ(found - text.c_str(), c.start) << c.text << " / " << c.pattern;
    EXPECT_EQ(end - text.c_str(), c.end) << c.text << " / " << c.pattern;
  }
}

TEST(FindReplace, WholeWordsAndPositions) {
  const std::u16string text = W("the cat sat");
  long position = 0;
  ichar* replaced = istrFindReplace(text.c_str(), 0, W("cat").c_str(), W("dog").c_str(), 0, 0, 1, &position);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(Narrow(replaced), "the dog sat");
  // Counts to just behind the inserted text: 4 units of "the " plus 3 of "dog".
  EXPECT_EQ(position, 7);
  std::free(replaced);

  const std::u16string word = W("concatenate");
  EXPECT_EQ(istrFindReplace(word.c_str(), 0, W("cat").c_str(), W("dog").c_str(), 0, 0, 1, &position), nullptr);
  EXPECT_EQ(position, 6);  // behind the refused match

  // Without a replacement: the match and the units from it to the end.
  ichar* match = istrFindReplace(text.c_str(), 0, W("SAT").c_str(), nullptr, 0, 0, 0, &position);
  ASSERT_NE(match, nullptr);
  // This result points into the text itself, so unlike the replaced copy above it must not be
  // freed.
  EXPECT_EQ(match - text.c_str(), 8);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(istrFindReplace(text.c_str(), 0, W("SAT").c_str(), nullptr, 1, 0, 0, &position), nullptr);
  EXPECT_EQ(istrFindReplace(text.c_str(), 0, W("").c_str(), nullptr, 1, 0, 0, &position), nullptr);
}

TEST(FindReplace, ReplaceAll) {
  const struct {
    const char* text;
    const char* find;
    const char* replace;
    int exact, wildcard, whole_word;
    const char* expected;  // null: nothing replaced
  } cases[] = {
      {"a.b.c", ".", "-", 1, 0, 0, "a-b-c"},
      {"concatenate the cat", "cat", "dog", 1, 0, 1, "concatenate the dog"},
      {"Cat cat CAT", "cat", "x", 0, 0, 0, "x x x"},
      {"aaa", "a", "aa", 1, 0, 0, "aaaaaa"},
      {"abc", "x", "y", 1, 0, 0, nullptr},
      {"a1b a22b", "a+b", "N", 1, 1, 0, "N N"},
      {"xx", "x", "", 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const std::u16string text = W(c.text);
    // The scan must resume behind each replacement: "aaa" with a made aa gives six letters, where
    // rescanning inserted text would never end.
    ichar* result = istrReplaceAll(text.c_str(), W(c.find).c_str(), W(c.replace).c_str(), c.exact, c.wildcard,
                                   c.whole_word);
    if (!c.expected) {
      EXPECT_EQ(result, nullptr) << c.text;
    } else {
      ASSERT_NE(result, nullptr) << c.text;
      EXPECT_EQ(Narrow(result), c.expected) << c.text;
    }
    // Null is fine for free, so both branches share this call.
    std::free(result);
  }
}

}  // namespace
}  // namespace kyv::Qestra
