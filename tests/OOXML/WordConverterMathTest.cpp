// Office math in Word paragraphs, written on its line: fractions,
// raised and lowered scripts, n-ary operators, delimiters and radicals;
// an equation nested too deeply is left out whole and its paragraph stays
// (read back with pdftotext -bbox).
#include <gtest/gtest.h>

#include <string>

#include "OOXML/OOXMLMathException.h"
#include "OOXML/Word2FlowFields.h"
#include "WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

// The items as text: commands as \name[options](arg;arg), text as is.
std::string Show(const std::vector<EquationItem>& items) {
  std::string out;
  for (const EquationItem& item : items) {
    if (!item.command) {
      out += item.text;
      continue;
    }
    out += "\\" + item.name;
    for (const std::string& o : item.options) out += "[" + o + "]";
    out += "(";
    for (size_t i = 0; i < item.arguments.size(); ++i) out += (i ? ";" : "") + Show(item.arguments[i]);
    out += ")";
  }
  return out;
}

TEST(WordEquationCodeTest, CommandsOptionsAndArgumentsParse) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\f(1,2)", "\\f(1;2)"},
      {"\\s\\up8(x)", "\\s[up8](x)"},
      {"\\b \\bc\\{ (a,\\f(b,c))", "\\b[bc][{](a;\\f(b;c))"},
      {"a+\\r(3,x)=y", "a+\\r(3;x)=y"},
      // Spaces between a command and its parenthesis are skipped; a
      // command without one is dropped; an open list keeps its finished
      // arguments.
      {"\\x   (box)", "\\x(box)"},
      {"t \\f", "t "},
      {"\\f(1,2", "\\f(1)"},
      {"", ""},
  };
  for (const auto& [code, shown] : cases) EXPECT_EQ(Show(ParseEquationCode(StringRef(code))), shown) << code;
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "\\b(";
  deep += "z" + std::string(70, ')');
  EXPECT_THROW(ParseEquationCode(StringRef(deep)), OOXMLMathException);
}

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

  // EQ fields: a fraction, a raised script and braces on their line; one
  // nested too deeply goes and its paragraph stays.
  EXPECT_NE(text.find("EqBefore 1/2"), std::string::npos) << text;
  EXPECT_NE(text.find("{w} EqAfter"), std::string::npos) << text;
  const Word* nine = c.Find("9");
  const Word* eq_before = c.Find("EqBefore");
  ASSERT_NE(nine, nullptr);
  ASSERT_NE(eq_before, nullptr);
  EXPECT_LT(nine->y1, eq_before->y1 - 2);
  EXPECT_NE(text.find("EqDeep EqDeepAfter"), std::string::npos) << text;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
