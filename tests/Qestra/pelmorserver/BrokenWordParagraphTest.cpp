// A line set in further than the next, whose last word breaks onto it in
// lower case, set in as far as a sentence alone above it, is the first
// line of the paragraph after that sentence, not the last of the
// sentence's. Ended after it, the broken word's halves went into two
// paragraphs ("Expres-" and "sions"), each translated alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace broken_word_paragraph {
namespace {

using test::Commands;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Courier lines 12 points apart: the first two set in to 90, the rest
// from 72; the second ends in "Expres-".
std::string IndentedPdf(const std::string& first) {
  const char* rest[][2] = {{"90", "Expressions are used to build the expression tree. Expres-"},
                           {"72", "sions are composite. An expression can consist of other ones,"},
                           {"72", "and every expression has to implement the method that gives"},
                           {"72", "a boolean. The parameter of the type holds the names and the"},
                           {"72", "values of the variables that the expression reads when run."}};
  std::string content = "BT /F1 10 Tf 90 700 Td (" + first + ") Tj ET\n";
  int y = 688;
  for (const auto& line : rest) {
    content += std::string("BT /F1 10 Tf ") + line[0] + " " + std::to_string(y) + " Td (" + line[1] + ") Tj ET\n";
    y -= 12;
  }
  return test::OnePagePdf(content, test::PlainCourierFont());
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

class BrokenWordParagraphTest : public ServerTest {};

TEST_F(BrokenWordParagraphTest, AWordBrokenOverALineEndStaysInOneParagraph) {
  struct Case {
    const char* first;
  };
  const Case cases[] = {
      {"The following lists show the source of expressions."},
      {"Then the lists follow, and each of them shows its code."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string in = WriteTemp("broken_word_para.pdf", IndentedPdf(c.first));
    const std::string xliff = TempPath("broken_word_para.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::string exported = test::ReadAll(xliff);
    const std::vector<std::string> units = test::XliffSources(exported);
    bool whole = false;
    for (const std::string& u : units) {
      EXPECT_NE(Trimmed(u).back(), '-') << exported;
      whole = whole || u.find("expression tree. Expressions are composite.") != std::string::npos;
    }
    EXPECT_TRUE(whole) << exported;
    ASSERT_EQ(units.size(), 2u) << exported;
    EXPECT_EQ(Trimmed(units[0]), c.first);
    EXPECT_EQ(units[1].rfind("Expressions are used to build", 0), 0u) << exported;
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace broken_word_paragraph
}  // namespace kyv::Qestra
