// Office math in Word paragraphs: stacked fractions, limits, matrices and
// equation arrays, raised and lowered scripts, n-ary operators, delimiters
// and radicals; an equation nested too deeply is left out whole and its
// paragraph stays (read back with pdftotext -bbox and by pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "OOXML/Base/OOXMLMathException.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "OOXML/WordConvertKit.h"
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
    for (size_t i = 0; i < item.arguments.size(); ++i) {
      if (i > 0) out += ";";
      out += Show(item.arguments[i]);
    }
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

// A display equation is centred unless its block's m:jc says otherwise;
// an inline one keeps its paragraph's alignment.
TEST_F(WordMathTest, DisplayEquationsTakeTheirBlocksJustification) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string m = " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"";
  const auto block = [&](const std::string& text, const std::string& jc) {
    return "<w:p><m:oMathPara" + m + ">" +
           (jc.empty() ? std::string() : "<m:oMathParaPr><m:jc m:val=\"" + jc + "\"/></m:oMathParaPr>") +
           "<m:oMath>" + MathRun(text) + "</m:oMath></m:oMathPara></w:p>";
  };
  WordParts parts;
  parts.body = block("aaaa", "") + block("bbbb", "left") + block("cccc", "right") +
               block("dddd", "centerGroup") + MathPara("Inline", MathRun("eeee"));
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "math-jc");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  // The letter page's text column runs from 72 to 540 points.
  struct Case {
    const char* word;
    double lo, hi;  // where the word's middle may lie
  } cases[] = {{"aaaa", 296, 316}, {"bbbb", 72, 110}, {"cccc", 500, 540}, {"dddd", 296, 316}};
  for (const Case& k : cases) {
    const Word* w = c.Find(k.word);
    ASSERT_NE(w, nullptr) << k.word << " in " << c.AllText();
    EXPECT_GE((w->x0 + w->x1) / 2, k.lo) << k.word;
    EXPECT_LE((w->x0 + w->x1) / 2, k.hi) << k.word;
  }
  const Word* inline_start = c.Find("Inline");
  ASSERT_NE(inline_start, nullptr) << c.AllText();
  EXPECT_LT(inline_start->x0, 80) << "an inline equation leaves its paragraph left";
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
    // The rows between the parts' boxes, which reach as far as their font's
    // ascent and descent.
    for (int y = static_cast<int>(tops[i]->y1); y < static_cast<int>(bottoms[i]->y0); ++y)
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

// What stands about an expression is drawn: an accent over its base, a bar
// over or under it, a frame, a radical sign with its rule, and delimiters
// grown to a fraction's height (delimiters about one line stay
// characters).
// Math runs inside Word's wrappers (content controls, smart tags, custom
// XML, links, simple fields) keep their text; the wrappers' properties show
// nothing.
TEST_F(WordMathTest, WrappedMathRunsKeepTheirText) {
  WordParts parts;
  parts.body = MathPara("Wrappers", MathRun("plain") +
                                        "<w:sdt><w:sdtPr><w:alias w:val=\"Hidden\"/></w:sdtPr><w:sdtContent>" +
                                        MathRun("controlled") + "</w:sdtContent></w:sdt><w:smartTag w:element=\"x\">"
                                        "<w:smartTagPr><w:attr w:name=\"n\" w:val=\"v\"/></w:smartTagPr>" +
                                        MathRun("tagged") + "</w:smartTag><w:customXml w:element=\"c\">" +
                                        MathRun("custom") + "</w:customXml><w:hyperlink w:anchor=\"a\">" +
                                        MathRun("linked") + "</w:hyperlink>");
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  for (const char* word : {"plain", "controlled", "tagged", "custom", "linked", "AfterWrappers"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
}

// Marks and property elements among an equation's elements show nothing,
// and foreign elements are passed over; an element of the schema that no
// construct is built from leaves the whole equation out with a warning
// naming it unsupported, and its paragraph stays.
TEST_F(WordMathTest, UnsupportedMathElementsLeaveTheirEquationOut) {
  struct Case {
    const char* element;
    bool kept;
  };
  const std::string sdt = "<w:sdt><w:sdtContent>";
  for (const Case& k : {Case{"<m:ctrlPr><w:rPr><w:i/></w:rPr></m:ctrlPr>", true},
                        Case{"<w:bookmarkStart w:id=\"1\" w:name=\"b\"/><w:bookmarkEnd w:id=\"1\"/>", true},
                        Case{"<w:commentRangeStart w:id=\"3\"/><w:commentRangeEnd w:id=\"3\"/><w:commentReference w:id=\"3\"/>", true},
                        Case{"<w:fldSimple w:instr=\"PAGE\"><w:fldData>abc</w:fldData></w:fldSimple>", true},
                        Case{"<w:sdt><w:sdtContent><w:dir w:val=\"rtl\"><w:r><w:t>x</w:t></w:r></w:dir></w:sdtContent></w:sdt>", true},
                        Case{"<w:p><w:r><w:t>stray</w:t></w:r></w:p><x:odd xmlns:x=\"urn:example:odd\">odd</x:odd>", true},
                        Case{"<w:sdt><w:sdtContent><w:drawing/></w:sdtContent></w:sdt>", false},
                        Case{"<w:hyperlink><w:subDoc r:id=\"rId99\"/></w:hyperlink>", false}}) {
    SCOPED_TRACE(k.element);
    WordParts parts;
    parts.body = MathPara("Around", MathRun("first") + k.element + MathRun("second"));
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", "math-unsupported");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const std::string text = c.AllText();
    std::string warnings;
    for (const std::string& w : c.result.warnings) warnings += w + "\n";
    EXPECT_EQ(text.find("first") != std::string::npos, k.kept) << text;
    EXPECT_EQ(text.find("second") != std::string::npos, k.kept) << text;
    EXPECT_EQ(warnings.find("Unsupported math element.") != std::string::npos, !k.kept) << warnings;
    EXPECT_EQ(text.find("stray"), std::string::npos) << text;
    EXPECT_NE(text.find("Around"), std::string::npos) << text;
    EXPECT_NE(text.find("AfterAround"), std::string::npos) << text;
  }
}

TEST_F(WordMathTest, AccentsBarsFramesRadicalsAndGrownDelimitersAreDrawn) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string fraction = "<m:f><m:num>" + MathRun("aa") + "</m:num><m:den>" + MathRun("bb") + "</m:den></m:f>";
  WordParts parts;
  parts.body =
      MathPara("Acc", "<m:acc><m:accPr><m:chr m:val=\"\xCC\x82\"/></m:accPr><m:e>" + MathRun("xy") + "</m:e></m:acc>") +
      MathPara("Over", "<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr><m:e>" + MathRun("ov") + "</m:e></m:bar>") +
      MathPara("Macron", "<m:acc><m:accPr><m:chr m:val=\"\xCC\x85\"/></m:accPr><m:e>" + MathRun("mac") + "</m:e></m:acc>") +
      MathPara("Under", "<m:bar><m:e>" + MathRun("un") + "</m:e></m:bar>") +
      MathPara("Boxed", "<m:borderBox><m:e>" + MathRun("bx") + "</m:e></m:borderBox>") +
      MathPara("Open", "<m:borderBox><m:borderBoxPr><m:hideLeft m:val=\"1\"/><m:hideRight m:val=\"1\"/></m:borderBoxPr>"
                       "<m:e>" + MathRun("op") + "</m:e></m:borderBox>") +
      MathPara("Root", "<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + MathRun("rr") + "</m:e></m:rad>") +
      MathPara("Paren", "<m:d><m:e>" + fraction + "</m:e></m:d>") + MathPara("Plain", "<m:d><m:e>" + MathRun("pq") + "</m:e></m:d>");
  const std::string bytes = WordPackage(parts);
  Converted c;
  ConvertBytes(bytes, c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  ASSERT_FALSE(page.pixels.empty());
  // Whether anything is painted in the box [x0, x1] x [y0, y1] (points).
  const auto painted = [&](double x0, double y0, double x1, double y1) {
    for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::ceil(y1)); ++y)
      for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::ceil(x1)); ++x)
        if (page.Inside(x, y) && !page.Near(x, y, 0xFFFFFF, 48)) return true;
    return false;
  };
  const auto find = [&](const char* word) {
    const Word* w = c.Find(word);
    EXPECT_NE(w, nullptr) << word << " in " << text;
    return w;
  };
  // The math face's word boxes reach far down: heights come from the
  // paragraph's plain word before the equation, widths from the math word.
  const auto plain = [&](const char* word) -> Word {
    const Word* w = find(word);
    return w != nullptr ? *w : Word{"", 0, 0, 0, 0, 0};
  };
  const Word* xy = find("xy");
  const Word* hat = find("\xCB\x86");
  if (xy != nullptr && hat != nullptr) {
    EXPECT_LT(hat->y0, xy->y0 - 3) << "the accent stands over its base";
    EXPECT_LT(std::abs((hat->x0 + hat->x1) / 2 - (xy->x0 + xy->x1) / 2), 3);
  }
  if (const Word* ov = find("ov")) {
    const Word line = plain("Over");
    const double mx = (ov->x0 + ov->x1) / 2;
    EXPECT_TRUE(painted(mx, line.y0 - 6, mx, line.y0 - 0.5)) << "a bar over it";
    EXPECT_FALSE(painted(mx, line.y1 + 0.5, mx, line.y1 + 6));
  }
  // An overline accent is a rule over the whole base, not a character.
  if (const Word* mac = find("mac")) {
    const Word line = plain("Macron");
    for (const double f : {0.15, 0.5, 0.85}) {
      const double x = mac->x0 + f * (mac->x1 - mac->x0);
      EXPECT_TRUE(painted(x, line.y0 - 6, x, line.y0 - 0.5)) << "the overline at " << f;
    }
    EXPECT_EQ(c.Find("\xE2\x80\xBE"), nullptr) << text;
  }
  if (const Word* un = find("un")) {
    const Word line = plain("Under");
    const double mx = (un->x0 + un->x1) / 2;
    EXPECT_TRUE(painted(mx, line.y1 + 0.5, mx, line.y1 + 6)) << "a bar under it";
    EXPECT_FALSE(painted(mx, line.y0 - 6, mx, line.y0 - 0.5));
  }
  // Between the words before and after it.
  const auto sides = [&](const Word& w, const Word& line, const Word& after, bool left_right) {
    const double my = line.y0 + 0.45 * (line.y1 - line.y0), mx = (w.x0 + w.x1) / 2;
    EXPECT_TRUE(painted(mx, line.y0 - 6, mx, line.y0 - 0.5)) << w.text << " top";
    EXPECT_TRUE(painted(mx, line.y1 - 2, mx, line.y1 + 6)) << w.text << " bottom";
    EXPECT_EQ(painted(line.x1 + 1, my, w.x0 - 1.5, my), left_right) << w.text << " left";
    EXPECT_EQ(painted(w.x1 + 1.5, my, after.x0 - 1, my), left_right) << w.text << " right";
  };
  if (const Word* bx = find("bx")) sides(*bx, plain("Boxed"), plain("AfterBoxed"), true);
  if (const Word* op = find("op")) sides(*op, plain("Open"), plain("AfterOpen"), false);
  if (const Word* rr = find("rr")) {
    const Word line = plain("Root");
    const double mx = (rr->x0 + rr->x1) / 2;
    EXPECT_TRUE(painted(mx, line.y0 - 6, mx, line.y0 - 0.5)) << "the radical's rule";
    EXPECT_TRUE(painted(rr->x0 - 10, line.y1 - 4, rr->x0 - 1, line.y1)) << "the radical sign";
    EXPECT_EQ(c.Find("\xE2\x88\x9A"), nullptr) << "the sign is drawn, not written";
  }
  // The parentheses about the fraction reach from its numerator to its
  // denominator; those about one line are characters.
  const Word* aa = find("aa");
  const Word* bb = find("bb");
  const Word paren = plain("Paren");
  if (aa != nullptr && bb != nullptr) {
    const double left = std::min(aa->x0, bb->x0), right = std::max(aa->x1, bb->x1);
    const double h = paren.y1 - paren.y0;
    for (const Word* w : {aa, bb}) {
      const double my = w->y0 + 0.4 * h;
      EXPECT_TRUE(painted(left - 8, my, left - 0.5, my)) << w->text << ": the open parenthesis";
      EXPECT_TRUE(painted(right + 0.5, my, right + 8, my)) << w->text << ": the close parenthesis";
    }
    EXPECT_LT(aa->y0, paren.y0 - 2);
    EXPECT_GT(bb->y0, paren.y0 + 2);
  }
  EXPECT_NE(text.find("( pq )"), std::string::npos) << text;
}

// An EQ displacement leaves a gap of its "fo" points, ruled at its foot
// with "li"; a step back takes no room.
TEST_F(WordMathTest, EquationFieldDisplacementsLeaveGaps) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto eq = [](const std::string& before, const std::string& code) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + before + "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/>"
           "</w:r><w:r><w:instrText xml:space=\"preserve\"> EQ " + code + " </w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"separate\"/></w:r><w:r><w:t>cached</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
           "<w:r><w:t xml:space=\"preserve\">After" + before + "</w:t></w:r></w:p>";
  };
  WordParts parts;
  parts.body = eq("Ruled", "\\d \\fo30 \\li()") + eq("Open", "\\d \\fo30()") + eq("Back", "\\d \\ba30()");
  const std::string bytes = WordPackage(parts);
  Converted c;
  ConvertBytes(bytes, c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  EXPECT_EQ(text.find("cached"), std::string::npos) << text;
  const auto gap = [&](const char* word) {
    const Word* w = c.Find(word);
    const Word* after = c.Find(std::string("After") + word);
    return w != nullptr && after != nullptr && w->page == after->page && std::fabs(w->y1 - after->y1) < 1
               ? after->x0 - w->x1
               : -1.0;
  };
  // The code's own spaces stand around the gap as they do with no gap.
  const double spaces = gap("Back");
  ASSERT_GE(spaces, 0) << text;
  EXPECT_NEAR(gap("Ruled") - spaces, 30, 1) << text;
  EXPECT_NEAR(gap("Open") - spaces, 30, 1) << text;
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  ASSERT_FALSE(page.pixels.empty());
  // A dark pixel in the gap's middle, between the word's middle and foot.
  const auto ruled = [&](const char* word) {
    const Word* w = c.Find(word);
    if (w == nullptr) return false;
    const int x = static_cast<int>(w->x1 + 15);
    for (int y = static_cast<int>(w->y0 + 0.5 * (w->y1 - w->y0)); y <= static_cast<int>(w->y1 + 1); ++y)
      if (page.Inside(x, y) && !page.Near(x, y, 0xFFFFFF, 96)) return true;
    return false;
  };
  EXPECT_TRUE(ruled("Ruled"));
  EXPECT_FALSE(ruled("Open"));
}

// EQ fields draw what they set: an array in its columns, a box, a radical
// sign and brackets grown about a fraction; an array asking for more than
// 255 columns is left out and its paragraph stays.
TEST_F(WordMathTest, EquationFieldArraysBoxesRadicalsAndBrackets) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto eq = [](const std::string& before, const std::string& code) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + before + " </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/>"
           "</w:r><w:r><w:instrText xml:space=\"preserve\"> EQ " + code + " </w:instrText></w:r><w:r><w:fldChar "
           "w:fldCharType=\"separate\"/></w:r><w:r><w:t>cached</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
           "<w:r><w:t xml:space=\"preserve\"> After" + before + "</w:t></w:r></w:p>";
  };
  WordParts parts;
  parts.body = eq("Grid", "\\a \\co2 (ka,kb,kc,kd)") + eq("Boxed", "\\x(bx)") + eq("Root", "\\r(3,rr)") +
               eq("Paren", "\\b(\\f(aa,bb))") + eq("Huge", "\\a \\co300 (z)");
  const std::string bytes = WordPackage(parts);
  Converted c;
  ConvertBytes(bytes, c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  EXPECT_EQ(text.find("cached"), std::string::npos) << text;
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  ASSERT_FALSE(page.pixels.empty());
  const auto painted = [&](double x0, double y0, double x1, double y1) {
    for (int y = static_cast<int>(std::floor(y0)); y <= static_cast<int>(std::ceil(y1)); ++y)
      for (int x = static_cast<int>(std::floor(x0)); x <= static_cast<int>(std::ceil(x1)); ++x)
        if (page.Inside(x, y) && !page.Near(x, y, 0xFFFFFF, 48)) return true;
    return false;
  };
  const Word* ka = c.Find("ka");
  const Word* kb = c.Find("kb");
  const Word* kc = c.Find("kc");
  const Word* kd = c.Find("kd");
  ASSERT_TRUE(ka != nullptr && kb != nullptr && kc != nullptr && kd != nullptr) << text;
  EXPECT_NEAR(ka->y0, kb->y0, 1);
  EXPECT_NEAR(kc->y0, kd->y0, 1);
  EXPECT_GT(kc->y0, ka->y0 + 5);
  EXPECT_GT(kb->x0, ka->x1);
  EXPECT_NEAR((ka->x0 + ka->x1) / 2, (kc->x0 + kc->x1) / 2, 2);
  const Word* bx = c.Find("bx");
  const Word* boxed = c.Find("Boxed");
  const Word* after = c.Find("AfterBoxed");
  ASSERT_TRUE(bx != nullptr && boxed != nullptr && after != nullptr) << text;
  const double my = boxed->y0 + 0.45 * (boxed->y1 - boxed->y0);
  EXPECT_TRUE(painted(boxed->x1 + 1, my, bx->x0 - 1.5, my)) << "the box's left side";
  EXPECT_TRUE(painted(bx->x1 + 1.5, my, after->x0 - 1, my)) << "the box's right side";
  EXPECT_TRUE(painted((bx->x0 + bx->x1) / 2, boxed->y0 - 6, (bx->x0 + bx->x1) / 2, boxed->y0 - 0.5)) << "its top";
  const Word* rr = c.Find("rr");
  const Word* root = c.Find("Root");
  ASSERT_TRUE(rr != nullptr && root != nullptr) << text;
  EXPECT_TRUE(painted((rr->x0 + rr->x1) / 2, root->y0 - 6, (rr->x0 + rr->x1) / 2, root->y0 - 0.5)) << "the radical's rule";
  EXPECT_EQ(c.Find("\xE2\x88\x9A"), nullptr) << "the sign is drawn";
  EXPECT_NE(c.Find("3"), nullptr) << text;
  const Word* aa = c.Find("aa");
  const Word* bb = c.Find("bb");
  const Word* paren = c.Find("Paren");
  ASSERT_TRUE(aa != nullptr && bb != nullptr && paren != nullptr) << text;
  const double h = paren->y1 - paren->y0;
  for (const Word* w : {aa, bb}) {
    const double wy = w->y0 + 0.4 * h;
    EXPECT_TRUE(painted(std::min(aa->x0, bb->x0) - 8, wy, std::min(aa->x0, bb->x0) - 0.5, wy)) << w->text;
    EXPECT_TRUE(painted(std::max(aa->x1, bb->x1) + 0.5, wy, std::max(aa->x1, bb->x1) + 8, wy)) << w->text;
  }
  EXPECT_EQ(text.find("("), std::string::npos) << text;
  // 300 columns: the equation goes, with a warning; its paragraph stays.
  EXPECT_EQ(c.Find("z"), nullptr) << text;
  EXPECT_NE(c.Find("AfterHuge"), nullptr) << text;
  bool warned = false;
  for (const std::string& w : c.result.warnings) warned = warned || w.find("An equation is left out") != std::string::npos;
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
