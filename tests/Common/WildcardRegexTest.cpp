#include <gtest/gtest.h>

#include "Common/WildcardRegex.h"

using kyv::Common::WildcardRegex;

TEST(WildcardRegexTest, MatchesWholeStrings) {
  struct Case { const char* pattern; bool space; bool case_sensitive; const char* text; bool match; };
  const Case cases[] = {
      {"a.b", false, true, "a.b", true},   {"a.b", false, true, "axb", false},
      {"a?b", false, true, "axb", true},   {"a*b", false, true, "ab", true},
      {"a*b", false, true, "axxb", true},  {"a$b", false, true, "a$b", true},
      {"a(b|c)+", false, true, "a(b|c)+", true}, {"a[b]", false, true, "a[b]", true},
      {"Times?New?Roman", true, true, "Times New Roman", true},
      {"Times?New?Roman", true, true, "TimesNewRoman", false},
      {"Arial*Bold", true, true, "ArialBold", true}, {"Arial*Bold", true, true, "Arial  Bold", true},
      {"*.TTF", false, true, "a.ttf", false}, {"*.TTF", false, false, "a.ttf", true},
      {"*.ttf", false, true, "/usr/share/fonts/x.ttf", true}, {"x.ttf", false, true, "/a/x.ttf", false},
      {"", false, true, "", true}, {"", false, true, "a", false},
  };
  for (const Case& c : cases) {
    WildcardRegex r(c.pattern, c.space, c.case_sensitive);
    EXPECT_EQ(r.Matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(WildcardRegexTest, ReadsThePatternBack) {
  for (const char* p : {"*.ttf", "a?b", "a$b", "x(y)+z\\w"}) {
    EXPECT_EQ(WildcardRegex(p, false, true).ToWildcard(), p);
  }
  EXPECT_EQ(WildcardRegex().ToWildcard(), "");
  EXPECT_FALSE(WildcardRegex().Matches("a"));
}
