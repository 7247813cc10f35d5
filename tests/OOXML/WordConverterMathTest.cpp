// Office math in Word paragraphs, written on its line: fractions,
// raised and lowered scripts, n-ary operators, delimiters and radicals;
// an equation nested too deeply is left out whole and its paragraph stays
// (read back with pdftotext -bbox).
#include <gtest/gtest.h>

#include <string>

#include "WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordMathTest : public PDF::LibraryCycleTest {};

TEST_F(WordMathTest, EquationsStandOnTheirLinesWithRaisedAndLoweredScripts) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  Converted c;
  ConvertFixture("math.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  for (const char* word : {"MathStart", "MathEnd", "Sum", "SumEnd", "DeepBefore", "DeepAfter", "\xE2\x88\x91"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  // The fraction's parts stand on the line with the bar between them.
  EXPECT_NE(text.find("+1)/"), std::string::npos) << text;
  const Word* x = c.Find("x");
  const Word* two = c.Find("2");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_LT(two->y1, x->y1 - 2) << "the exponent is raised";
  EXPECT_GT(two->x0, x->x0);
  // The sum's lower limit is lowered, its upper one raised.
  const Word* sum = c.Find("\xE2\x88\x91");
  const Word* n = c.Find("n");
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_LT(n->y1, sum->y1);
  // The equation nested too deeply goes, with a warning; its paragraph stays.
  EXPECT_EQ(text.find("deep "), std::string::npos) << text;
  bool warned = false;
  for (const std::string& w : c.result.warnings) warned = warned || w.find("An equation is left out") != std::string::npos;
  EXPECT_TRUE(warned);
  const Word* before = c.Find("DeepBefore");
  const Word* after = c.Find("DeepAfter");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_NEAR(before->y0, after->y0, 0.5);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
