// Office math in Word paragraphs: stacked fractions, limits, matrices and
// equation arrays, raised and lowered scripts, n-ary operators, delimiters
// and radicals; an equation nested too deeply is left out whole and its
// paragraph stays (read back with pdftotext -bbox and by pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OOXML/OOXMLMathException.h"
#include "OOXML/Word2FlowFields.h"
#include "WordConvertKit.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

std::string SavedBytes(PDF::PDFDoc& doc) {
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  return std::string(buffer, size);
}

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
  // The fraction's numerator stands over its denominator, the fraction
  // about the middle of its line.
  const Word* plus = c.Find("+1");
  const Word* b = c.Find("b");
  const Word* start = c.Find("MathStart");
  ASSERT_TRUE(plus != nullptr && b != nullptr && start != nullptr) << text;
  EXPECT_LE(plus->y1, b->y0 + 1) << text;
  EXPECT_LT(plus->y0, start->y0);
  EXPECT_GT(b->y1, start->y1 - 4);
  const Word* x = c.Find("x");
  const Word* two = c.Find("2");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_LT(two->y1, x->y1 - 2) << "the exponent is raised";
  EXPECT_GT(two->x0, x->x0);
  // The sum's limits stand under and over it.
  const Word* sum = c.Find("\xE2\x88\x91");
  const Word* n = c.Find("n");
  const Word* from = c.Find("=1");
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(from, nullptr);
  EXPECT_LT(n->y1, sum->y0 + 2);
  EXPECT_GT(from->y0, sum->y1 - 2);
  EXPECT_LT(std::abs((n->x0 + n->x1) / 2 - (sum->x0 + sum->x1) / 2), 2);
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

  // EQ fields: a stacked fraction, a raised script and braces on their
  // line; one nested too deeply goes and its paragraph stays.
  const Word* one = c.Find("1");
  const Word* two_below = nullptr;
  for (const Word& w : c.words)
    if (w.text == "2" && one != nullptr && w.y0 > one->y0 + 4 && std::abs(w.x0 - one->x0) < 3) two_below = &w;
  ASSERT_NE(one, nullptr) << text;
  EXPECT_NE(two_below, nullptr) << text;
  EXPECT_NE(text.find("{w} EqAfter"), std::string::npos) << text;
  const Word* nine = c.Find("9");
  const Word* eq_before = c.Find("EqBefore");
  ASSERT_NE(nine, nullptr);
  ASSERT_NE(eq_before, nullptr);
  EXPECT_LT(nine->y1, eq_before->y1 - 2);
  EXPECT_NE(text.find("EqDeep EqDeepAfter"), std::string::npos) << text;
}

std::string MathRun(const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; }

std::string MathPara(const std::string& before, const std::string& math) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + before +
         " </w:t></w:r><m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" + math +
         "</m:oMath><w:r><w:t xml:space=\"preserve\"> After" + before + "</w:t></w:r></w:p>";
}

// Stacks by kind: a fraction's bar (none for noBar, none and one line for
// lin), matrix cells in rows and columns, equation arrays a row an
// equation, a limit under its function; an array wider than 255 columns,
// or an equation of more than 10,000 cells, is left out and its paragraph
// stays.
TEST_F(WordMathTest, StacksSetTheirRowsOneAboveTheOther) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto fraction = [](const char* type) {
    return std::string("<m:f>") + (type != nullptr ? std::string("<m:fPr><m:type m:val=\"") + type + "\"/></m:fPr>" : "") +
           "<m:num>" + MathRun("aa") + "</m:num><m:den>" + MathRun("bb") + "</m:den></m:f>";
  };
  std::string wide = "<m:m><m:mr>";
  for (int i = 0; i < 300; ++i) wide += "<m:e>" + MathRun("w") + "</m:e>";
  wide += "</m:mr></m:m>";
  // 101 rows of 100: each row fits, the equation's cells do not.
  std::string many = "<m:m>";
  for (int r = 0; r < 101; ++r) {
    many += "<m:mr>";
    for (int i = 0; i < 100; ++i) many += "<m:e>" + MathRun("z") + "</m:e>";
    many += "</m:mr>";
  }
  many += "</m:m>";
  WordParts parts;
  parts.body = MathPara("Bar", fraction(nullptr)) + MathPara("NoBar", fraction("noBar")) +
               MathPara("Lin", fraction("lin")) +
               MathPara("Matrix", "<m:m><m:mr><m:e>" + MathRun("p") + "</m:e><m:e>" + MathRun("q") +
                                      "</m:e></m:mr><m:mr><m:e>" + MathRun("r") + "</m:e><m:e>" + MathRun("s") +
                                      "</m:e></m:mr></m:m>") +
               MathPara("Array", "<m:eqArr><m:e>" + MathRun("u") + "</m:e><m:e>" + MathRun("v") + "</m:e></m:eqArr>") +
               MathPara("Limit", "<m:limLow><m:e>" + MathRun("lim") + "</m:e><m:lim>" + MathRun("k") +
                                     "</m:lim></m:limLow>") +
               MathPara("Scripts", "<m:sSubSup><m:e>" + MathRun("X") + "</m:e><m:sub>" + MathRun("lo") +
                                       "</m:sub><m:sup>" + MathRun("hi") + "</m:sup></m:sSubSup>") +
               MathPara("Group", "<m:groupChr><m:e>" + MathRun("grouped") + "</m:e></m:groupChr>") +
               MathPara("Wide", wide) + MathPara("Many", many);
  const std::string bytes = WordPackage(parts);
  Converted c;
  ConvertBytes(bytes, c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  ASSERT_FALSE(page.pixels.empty());
  // The fractions, in order: the two with stacked parts, then the linear one.
  std::vector<const Word*> tops, bottoms;
  for (const Word& w : c.words) {
    if (w.text == "aa") tops.push_back(&w);
    if (w.text == "bb") bottoms.push_back(&w);
  }
  ASSERT_EQ(tops.size(), 3u) << text;
  ASSERT_EQ(bottoms.size(), 3u) << text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_LE(tops[i]->y1, bottoms[i]->y0 + 1) << i;
    const int mx = static_cast<int>((tops[i]->x0 + tops[i]->x1) / 2);
    bool dark = false;
    for (int y = static_cast<int>(tops[i]->y1) - 2; y <= static_cast<int>(bottoms[i]->y0) + 2; ++y)
      dark = dark || (page.Inside(mx, y) && !page.Near(mx, y, 0xFFFFFF, 48));
    EXPECT_EQ(dark, i == 0) << (i == 0 ? "the bar" : "no bar");
  }
  EXPECT_NEAR(tops[2]->y0, bottoms[2]->y0, 1) << "a linear fraction stays on its line";
  EXPECT_GT(bottoms[2]->x0, tops[2]->x1);
  const Word* p = c.Find("p");
  const Word* q = c.Find("q");
  const Word* r = c.Find("r");
  const Word* s = c.Find("s");
  ASSERT_TRUE(p != nullptr && q != nullptr && r != nullptr && s != nullptr) << text;
  EXPECT_NEAR(p->y0, q->y0, 1);
  EXPECT_NEAR(r->y0, s->y0, 1);
  EXPECT_GT(r->y0, p->y0 + 5);
  EXPECT_GT(q->x0, p->x1);
  EXPECT_NEAR(p->x0, r->x0, 2);
  const Word* u = c.Find("u");
  const Word* v = c.Find("v");
  ASSERT_TRUE(u != nullptr && v != nullptr) << text;
  EXPECT_GT(v->y0, u->y0 + 5);
  const Word* lim = c.Find("lim");
  const Word* k = c.Find("k");
  ASSERT_TRUE(lim != nullptr && k != nullptr) << text;
  EXPECT_GT(k->y0, lim->y1 - 1);
  EXPECT_LT(k->y1 - k->y0, lim->y1 - lim->y0);
  // Both scripts stand after the base, one over the other.
  const Word* base = c.Find("X");
  const Word* hi = c.Find("hi");
  const Word* lo = c.Find("lo");
  ASSERT_TRUE(base != nullptr && hi != nullptr && lo != nullptr) << text;
  EXPECT_NEAR(hi->x0, lo->x0, 1.5);
  EXPECT_GT(hi->x0, base->x1 - 1);
  EXPECT_LT(hi->y1, (base->y0 + base->y1) / 2 + 2);
  EXPECT_GT(lo->y0, (base->y0 + base->y1) / 2 - 2);
  // An under-brace stands under its expression.
  const Word* grouped = c.Find("grouped");
  const Word* brace = c.Find("\xE2\x8F\x9F");
  ASSERT_TRUE(grouped != nullptr && brace != nullptr) << text;
  EXPECT_GT(brace->y0, grouped->y0 + 4);
  // The equation of 300 columns goes; its paragraph stays.
  EXPECT_EQ(c.Find("w"), nullptr) << text;
  EXPECT_NE(c.Find("Wide"), nullptr) << text;
  EXPECT_NE(c.Find("AfterWide"), nullptr) << text;
  EXPECT_EQ(c.Find("z"), nullptr) << text;
  EXPECT_NE(c.Find("AfterMany"), nullptr) << text;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
