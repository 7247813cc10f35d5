// Shape text bodies through DrawingMLToPDF: the words read back with
// pdftotext -bbox must lie inside their shape's box, at the body's anchor
// and alignment, in order, with their bullets and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/DrawingML/DrawingMLTextWarp.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/schema/ParserRoot.h"
#include "Filters/ExtBufInputFilter.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

namespace wc = wordconvert;

constexpr char kOpen[] =
    "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";

std::string Emu(double points) { return std::to_string(static_cast<long long>(points * 12700)); }

// A filled p:sp at (x, y) of w x h points with the text body given.
std::string TextShape(double x, double y, double w, double h, const std::string& body_pr, const std::string& paras,
                      const std::string& list_style = "", const std::string& xfrm_attrs = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm" +
         xfrm_attrs + "><a:off x=\"" +
         Emu(x) + "\" y=\"" + Emu(y) + "\"/><a:ext cx=\"" + Emu(w) + "\" cy=\"" + Emu(h) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody>" + body_pr +
         "<a:lstStyle>" + list_style + "</a:lstStyle>" + paras + "</p:txBody></p:sp>";
}

std::string Para(const std::string& text, const std::string& p_pr = "", const std::string& r_pr = "") {
  return "<a:p>" + p_pr + "<a:r><a:rPr lang=\"en-US\"" + r_pr + "/><a:t>" + text + "</a:t></a:r></a:p>";
}

class ShapeTextTest : public PDF::LibraryCycleTest {
protected:
  void Render(const std::string& shapes, wc::Converted& c, const std::string& tag) {
    Layout::ConversionRunInfo info;
    DrawingPageOptions options;
    options.run_info = &info;
    const std::string pdf = DrawingMLToPDF(std::string(kOpen) + shapes + "</p:spTree>", options);
    c.pdf_path = (std::filesystem::temp_directory_path() / ("shapetext-" + tag + "-" + std::to_string(::getpid()) + ".pdf")).string();
    std::ofstream(c.pdf_path, std::ios::binary) << pdf;
    wc::ReadBack(c);
  }
  bool Tools() const { return wc::HasTool("pdftotext"); }
};

// Shape box (100, 100) to (400, 300) points; default insets 7.2 and 3.6.
TEST_F(ShapeTextTest, AnchorsPlaceTheTextAtTheTopMiddleOrBottomOfTheBox) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* anchor;
    double centre_lo, centre_hi;  // the word's vertical centre
  } cases[] = {
      {"t", 103.6, 130},
      {"ctr", 185, 215},
      {"b", 270, 296.4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.anchor);
    wc::Converted c;
    Render(TextShape(100, 100, 300, 200, std::string("<a:bodyPr anchor=\"") + k.anchor + "\"/>", Para("Anchored")), c,
           k.anchor);
    const wc::Word* w = c.Find("Anchored");
    ASSERT_NE(w, nullptr) << c.AllText();
    const double centre = (w->y0 + w->y1) / 2;
    EXPECT_GE(centre, k.centre_lo);
    EXPECT_LE(centre, k.centre_hi);
    EXPECT_GE(w->x0, 106);
    EXPECT_LE(w->x1, 393);
  }
}

TEST_F(ShapeTextTest, AlignmentAndInsetsMoveTheLineAcrossTheBox) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    std::string body_pr, p_pr;
    double x0_lo, x0_hi, x1_lo, x1_hi;
  } cases[] = {
      {"left", "<a:bodyPr/>", "", 106, 110, 110, 300},
      {"right", "<a:bodyPr/>", "<a:pPr algn=\"r\"/>", 200, 392, 385, 393.5},
      {"centre", "<a:bodyPr/>", "<a:pPr algn=\"ctr\"/>", 150, 249, 251, 350},
      // A 1-inch left inset starts the line at 172 points.
      {"inset", "<a:bodyPr lIns=\"914400\"/>", "", 171, 175, 175, 393},
      // A left margin of half an inch.
      {"margin", "<a:bodyPr/>", "<a:pPr marL=\"457200\"/>", 142, 146, 146, 393},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 300, 200, k.body_pr, Para("Placed", k.p_pr)), c, k.tag);
    const wc::Word* w = c.Find("Placed");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_GE(w->x0, k.x0_lo);
    EXPECT_LE(w->x0, k.x0_hi);
    EXPECT_GE(w->x1, k.x1_lo);
    EXPECT_LE(w->x1, k.x1_hi);
    EXPECT_GE(w->y0, 103);
    EXPECT_LE(w->y1, 140);
  }
}

TEST_F(ShapeTextTest, LongTextWrapsInsideTheBoxUnlessWrapIsNone) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
  {
    wc::Converted c;
    Render(TextShape(100, 100, 150, 300, "<a:bodyPr/>", Para(text)), c, "wrap");
    ASSERT_EQ(c.words.size(), 11u) << c.AllText();
    EXPECT_EQ(c.words.front().text, "alpha");
    EXPECT_EQ(c.words.back().text, "lambda");
    for (const wc::Word& w : c.words) {
      EXPECT_GE(w.x0, 106) << w.text;
      EXPECT_LE(w.x1, 244) << w.text;
    }
    EXPECT_GT(c.words.back().y0, c.words.front().y1) << "more than one line";
  }
  {
    wc::Converted c;
    Render(TextShape(100, 100, 150, 300, "<a:bodyPr wrap=\"none\"/>", Para(text)), c, "nowrap");
    ASSERT_EQ(c.words.size(), 11u) << c.AllText();
    EXPECT_NEAR(c.words.back().y0, c.words.front().y0, 0.5) << "one line";
    EXPECT_GT(c.words.back().x1, 250);
  }
}

TEST_F(ShapeTextTest, RunSizesLevelsAndAutofitScaleTheWords) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    std::string body_pr, p_pr, r_pr, list_style;
    double height_lo, height_hi;  // word box height, points
  } cases[] = {
      {"default 18", "<a:bodyPr/>", "", "", "", 14, 26},
      {"run 40", "<a:bodyPr/>", "", " sz=\"4000\"", "", 34, 56},
      {"level 2 of the list style", "<a:bodyPr/>", "<a:pPr lvl=\"1\"/>", "",
       "<a:lvl2pPr><a:defRPr sz=\"4000\"/></a:lvl2pPr>", 34, 56},
      {"fontScale halves", "<a:bodyPr><a:normAutofit fontScale=\"50000\"/></a:bodyPr>", "", " sz=\"4000\"", "", 16, 28},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 500, 300, k.body_pr, Para("Sized", k.p_pr, k.r_pr), k.list_style), c, "size");
    const wc::Word* w = c.Find("Sized");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_GE(w->y1 - w->y0, k.height_lo);
    EXPECT_LE(w->y1 - w->y0, k.height_hi);
  }
}

TEST_F(ShapeTextTest, BulletsAndNumbersPrecedeTheirParagraphs) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string hang = "marL=\"342900\" indent=\"-342900\"";
  const std::string numbered = "<a:pPr " + hang + "><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
  const std::string roman = "<a:pPr " + hang + "><a:buAutoNum type=\"romanUcParenR\" startAt=\"3\"/></a:pPr>";
  const std::string dot = "<a:pPr " + hang + "><a:buChar char=\"*\"/></a:pPr>";
  const std::string zero = "<a:pPr " + hang + "><a:buAutoNum type=\"arabicParenR\" startAt=\"0\"/></a:pPr>";
  wc::Converted c;
  Render(TextShape(100, 100, 400, 400, "<a:bodyPr/>",
                   Para("one", numbered) + Para("two", numbered) + Para("plain", "<a:pPr><a:buNone/></a:pPr>") +
                       Para("again", numbered) + Para("three", roman) + Para("four", roman) + Para("star", dot) +
                       Para("zero", zero) + Para("next", zero)),
         c, "bullets");
  EXPECT_EQ(c.AllText(), "1. one 2. two plain 1. again III) three IV) four * star 0) zero 1) next ");
  const wc::Word* label = c.Find("2.");
  const wc::Word* word = c.Find("two");
  ASSERT_TRUE(label != nullptr && word != nullptr);
  // The label hangs at the box's inset; the text starts at the margin.
  EXPECT_NEAR(label->x0, 107.2, 2);
  EXPECT_NEAR(word->x0, 107.2 + 27, 2);
}

TEST_F(ShapeTextTest, AFieldKeepsItsCachedTextAndRunsStayInOrder) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  wc::Converted c;
  Render(TextShape(100, 100, 400, 200, "<a:bodyPr/>",
                   "<a:p><a:r><a:rPr b=\"1\"/><a:t>Slide</a:t></a:r><a:r><a:t> </a:t></a:r>"
                   "<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"slidenum\"><a:t>7</a:t></a:fld>"
                   "<a:br/><a:r><a:rPr i=\"1\" u=\"sng\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>"
                   "</a:rPr><a:t>next</a:t></a:r></a:p>"),
         c, "field");
  EXPECT_EQ(c.AllText(), "Slide 7 next ");
  const wc::Word* first = c.Find("Slide");
  const wc::Word* next = c.Find("next");
  ASSERT_TRUE(first != nullptr && next != nullptr);
  EXPECT_GT(next->y0, first->y0 + 15) << "the break starts a new line";
  EXPECT_NEAR(next->x0, first->x0, 1) << "at the line start";
}

// The distance between two lines' tops, against that of single spacing.
TEST_F(ShapeTextTest, LineSpacingAndItsAutofitReductionSpaceTheLines) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const auto gap = [this](const std::string& body_pr, const std::string& p_pr) {
    wc::Converted c;
    Render(TextShape(100, 100, 400, 400, body_pr, Para("upper", p_pr) + Para("lower", p_pr)), c, "spacing");
    const wc::Word* a = c.Find("upper");
    const wc::Word* b = c.Find("lower");
    return a != nullptr && b != nullptr ? b->y0 - a->y0 : -1.0;
  };
  const double single = gap("<a:bodyPr/>", "");
  ASSERT_GT(single, 15);
  const std::string one_and_half = "<a:pPr><a:lnSpc><a:spcPct val=\"150000\"/></a:lnSpc></a:pPr>";
  struct Case {
    const char* tag;
    std::string body_pr, p_pr;
    double ratio;
  } cases[] = {
      {"150 %", "<a:bodyPr/>", one_and_half, 1.5},
      // 150 % less a 50 % reduction is single spacing, not three quarters.
      {"150 % reduced by 50 %", "<a:bodyPr><a:normAutofit lnSpcReduction=\"50000\"/></a:bodyPr>", one_and_half, 1.0},
      {"single reduced by 20 %", "<a:bodyPr><a:normAutofit lnSpcReduction=\"20000\"/></a:bodyPr>", "", 0.8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    EXPECT_NEAR(gap(k.body_pr, k.p_pr) / single, k.ratio, 0.08);
  }
  // Exact spacing of 40 points is not reduced.
  EXPECT_NEAR(gap("<a:bodyPr><a:normAutofit lnSpcReduction=\"20000\"/></a:bodyPr>",
                  "<a:pPr><a:lnSpc><a:spcPts val=\"4000\"/></a:lnSpc></a:pPr>"),
              40, 2);
}

// A 300 x 60 box at (100, 200) turned a quarter stands 60 wide and 300
// high about its centre (250, 230); its text runs down the page with it,
// as does the text of an upright, tall vertical box.
TEST_F(ShapeTextTest, TurnedAndVerticalBoxesTurnTheirText) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    double w, h;
    std::string xfrm, body_pr;
    double x0, x1, y0, y1;  // the region the word must lie in
    bool runs_down;
  } cases[] = {
      {"upright", 300, 60, "", "<a:bodyPr/>", 100, 400, 200, 260, false},
      {"a quarter turn", 300, 60, " rot=\"5400000\"", "<a:bodyPr/>", 220, 280, 80, 380, true},
      {"three quarters", 300, 60, " rot=\"16200000\"", "<a:bodyPr/>", 220, 280, 80, 380, true},
      {"vertical box", 60, 300, "", "<a:bodyPr vert=\"vert\"/>", 100, 160, 200, 500, true},
      {"vertical box, 270", 60, 300, "", "<a:bodyPr vert=\"vert270\"/>", 100, 160, 200, 500, true},
      {"a vertical flip turns it half round", 300, 60, " flipV=\"1\"", "<a:bodyPr/>", 100, 400, 200, 260, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 200, k.w, k.h, k.body_pr, Para("Turning"), "", k.xfrm), c, "turn");
    std::string boxes;
    for (const wc::Word& x : c.words)
      boxes += x.text + " " + std::to_string(x.x0) + "," + std::to_string(x.y0) + " " + std::to_string(x.x1) + "," +
               std::to_string(x.y1) + "; ";
    const wc::Word* w = c.Find("Turning");
    ASSERT_NE(w, nullptr) << boxes;
    EXPECT_GE(w->x0, k.x0 - 1) << boxes;
    EXPECT_LE(w->x1, k.x1 + 1) << boxes;
    EXPECT_GE(w->y0, k.y0 - 1) << boxes;
    EXPECT_LE(w->y1, k.y1 + 1) << boxes;
    EXPECT_EQ(w->y1 - w->y0 > w->x1 - w->x0, k.runs_down) << boxes;
  }
}

// The darkest pixel inside the word's box is an inner pixel of a glyph: it
// carries the run's colour unblended.
TEST_F(ShapeTextTest, RunColoursResolveThroughTheTheme) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    std::string r_pr_children, style;
    unsigned rgb;
  } cases[] = {
      {"scheme accent1", "<a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>", "", 0x4472C4},
      {"srgb", "<a:solidFill><a:srgbClr val=\"00B050\"/></a:solidFill>", "", 0x00B050},
      {"style fontRef", "",
       "<p:style><a:lnRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:lnRef><a:fillRef idx=\"0\">"
       "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:fillRef><a:effectRef idx=\"0\"><a:scrgbClr r=\"0\" g=\"0\" "
       "b=\"0\"/></a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"accent2\"/></a:fontRef></p:style>",
       0xED7D31},
      {"default black", "", "", 0x000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    std::string shape = TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                                  "<a:p><a:r><a:rPr sz=\"6000\" b=\"1\">" + k.r_pr_children +
                                      "</a:rPr><a:t>HHH</a:t></a:r></a:p>");
    if (!k.style.empty()) shape.insert(shape.find("<p:txBody>"), k.style);
    wc::Converted c;
    Render(shape, c, "colour");
    const wc::Word* w = c.Find("HHH");
    ASSERT_NE(w, nullptr) << c.AllText();
    const std::string pdf = wc::ReadBytes(c.pdf_path);
    const testing::RenderedPage page = testing::RenderFirstPage(pdf);
    unsigned darkest = 0xFFFFFF;
    int darkest_sum = 3 * 255;
    for (int y = static_cast<int>(w->y0) + 1; y < static_cast<int>(w->y1); ++y)
      for (int x = static_cast<int>(w->x0) + 1; x < static_cast<int>(w->x1); ++x) {
        const unsigned v = page.RGB(x, y) & 0xFFFFFF;
        const int sum = static_cast<int>((v >> 16) + ((v >> 8) & 0xFF) + (v & 0xFF));
        if (sum < darkest_sum) darkest_sum = sum, darkest = v;
      }
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((darkest >> shift) & 0xFF), static_cast<int>((k.rgb >> shift) & 0xFF), 4)
          << std::hex << darkest;
    // White outside the shape's box.
    EXPECT_EQ(page.RGB(50, 50) & 0xFFFFFF, 0xFFFFFFu);
  }
}

// A highlighted run lies on its colour; raised and lowered runs leave the
// baseline, smaller.
TEST_F(ShapeTextTest, HighlightsAndRaisedRunsDrawAsStated) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string paras =
      "<a:p><a:r><a:rPr sz=\"4000\"><a:highlight><a:srgbClr val=\"00FF00\"/></a:highlight></a:rPr><a:t>Marked</a:t>"
      "</a:r><a:r><a:rPr sz=\"4000\"/><a:t> Plain</a:t></a:r></a:p>"
      "<a:p><a:r><a:rPr sz=\"4000\"/><a:t>Base</a:t></a:r><a:r><a:rPr sz=\"4000\" baseline=\"30000\"/><a:t> Up</a:t>"
      "</a:r><a:r><a:rPr sz=\"4000\" baseline=\"-25000\"/><a:t> Down</a:t></a:r></a:p>";
  wc::Converted c;
  Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>", paras), c, "highlight");
  const wc::Word* marked = c.Find("Marked");
  const wc::Word* plain = c.Find("Plain");
  ASSERT_TRUE(marked && plain) << c.AllText();
  const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
  const auto green_share = [&page](const wc::Word* w) {
    int green = 0, all = 0;
    for (int y = static_cast<int>(w->y0) + 1; y < static_cast<int>(w->y1); ++y)
      for (int x = static_cast<int>(w->x0) + 1; x < static_cast<int>(w->x1); ++x, ++all)
        green += page.Inside(x, y) && page.Near(x, y, 0x00FF00, 40);
    return all > 0 ? static_cast<double>(green) / all : 0.0;
  };
  EXPECT_GT(green_share(marked), 0.5);
  EXPECT_EQ(green_share(plain), 0.0);
  const wc::Word* base = c.Find("Base");
  const wc::Word* up = c.Find("Up");
  const wc::Word* down = c.Find("Down");
  ASSERT_TRUE(base && up && down) << c.AllText();
  EXPECT_LT(up->y1 - up->y0, base->y1 - base->y0);
  EXPECT_LT(up->y1, base->y1 - 4) << "raised";
  EXPECT_LT(down->y1 - down->y0, base->y1 - base->y0);
  EXPECT_GT(down->y1, base->y1 + 2) << "lowered";
}

// Run effects draw copies of the letters under them: a shadow moved by its
// distance and direction, a glow around the letters and a reflection below
// the line. The copies carry no text, so the word reads once.
TEST_F(ShapeTextTest, RunShadowGlowAndReflectionDrawUnderTheLetters) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    const char* effects;
    int dx;  // a probe from the word box's right (or left) edge, in pixels
    bool right;
    unsigned rgb;
  } cases[] = {
      // 12 pt at 45 degrees: about 8.5 pt right and down.
      {"shadow", "<a:outerShdw dist=\"152400\" dir=\"2700000\"><a:srgbClr val=\"FF0000\"/></a:outerShdw>", 4, true,
       0xFF0000},
      {"glow", "<a:glow rad=\"76200\"><a:srgbClr val=\"00C000\"/></a:glow>", -3, false, 0x00C000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                     std::string("<a:p><a:r><a:rPr sz=\"6000\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                                 "<a:effectLst>") +
                         k.effects + "</a:effectLst></a:rPr><a:t>HHH</a:t></a:r></a:p>"),
           c, k.tag);
    const wc::Word* w = c.Find("HHH");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_EQ(c.words.size(), 1u) << "the copies read as text: " << c.AllText();
    const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
    // Any pixel of the effect's colour in a small window past the edge.
    const int ex = static_cast<int>(k.right ? w->x1 : w->x0) + k.dx;
    const int mid_y = static_cast<int>((w->y0 + w->y1) / 2);
    int found = 0;
    for (int y = mid_y - 15; y <= mid_y + 15; ++y)
      for (int x = ex - 3; x <= ex + 3; ++x) found += page.Inside(x, y) && page.Near(x, y, k.rgb, 60);
    EXPECT_GT(found, 0) << "no effect colour near the word's edge";
    // The letters themselves stay black, on top.
    int black = 0;
    for (int y = static_cast<int>(w->y0) + 1; y < static_cast<int>(w->y1); ++y)
      for (int x = static_cast<int>(w->x0) + 1; x < static_cast<int>(w->x1); ++x)
        black += page.Near(x, y, 0x000000, 40);
    EXPECT_GT(black, 20);
  }
  // A face whose PDF font is written by character codes (a CFF face) hides
  // its copies' text too.
  {
    wc::Converted c;
    Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                     "<a:p><a:r><a:rPr sz=\"6000\"><a:effectLst><a:outerShdw dist=\"152400\" dir=\"2700000\">"
                     "<a:srgbClr val=\"FF0000\"/></a:outerShdw><a:glow rad=\"76200\"><a:srgbClr val=\"00C000\"/>"
                     "</a:glow></a:effectLst><a:latin typeface=\"Nimbus Sans\"/></a:rPr><a:t>HHH</a:t></a:r></a:p>"),
           c, "cff-shadow");
    ASSERT_NE(c.Find("HHH"), nullptr) << c.AllText();
    EXPECT_EQ(c.words.size(), 1u) << "the copies read as text: " << c.AllText();
  }
  // A reflection: grey copies of the letters under the line, none above.
  wc::Converted c;
  Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                   "<a:p><a:r><a:rPr sz=\"6000\"><a:effectLst><a:reflection stA=\"60000\" endA=\"0\" endPos=\"90000\" "
                   "dist=\"0\"/></a:effectLst></a:rPr><a:t>HHH</a:t></a:r></a:p>"),
         c, "reflection");
  const wc::Word* w = c.Find("HHH");
  ASSERT_NE(w, nullptr) << c.AllText();
  EXPECT_EQ(c.words.size(), 1u) << c.AllText();
  const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
  const auto greys = [&page, w](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = static_cast<int>(w->x0) + 1; x < static_cast<int>(w->x1); ++x) {
        if (!page.Inside(x, y)) continue;
        const unsigned v = page.RGB(x, y) & 0xFF;
        n += v > 40 && v < 230;
      }
    return n;
  };
  EXPECT_GT(greys(static_cast<int>(w->y1) + 1, static_cast<int>(w->y1) + 25), 20) << "no reflection under the word";
  EXPECT_EQ(greys(static_cast<int>(w->y0) - 25, static_cast<int>(w->y0) - 3), 0) << "a reflection above the word";
}

// A level's effect list reaches runs that state none; a run's own list,
// even an empty one, replaces it whole.
TEST_F(ShapeTextTest, RunEffectsComeFromTheNearestLevelThatHasThem) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string list_style =
      "<a:lvl1pPr><a:defRPr sz=\"6000\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:effectLst>"
      "<a:outerShdw dist=\"152400\" dir=\"2700000\"><a:srgbClr val=\"FF0000\"/></a:outerShdw></a:effectLst>"
      "</a:defRPr></a:lvl1pPr>";
  struct Case {
    const char* tag;
    const char* r_pr;
    bool red;
  } cases[] = {{"inherited", "", true}, {"emptied", "<a:effectLst/>", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                     std::string("<a:p><a:r><a:rPr lang=\"en-US\">") + k.r_pr + "</a:rPr><a:t>HHH</a:t></a:r></a:p>",
                     list_style),
           c, std::string("lvl-") + k.tag);
    const wc::Word* w = c.Find("HHH");
    ASSERT_NE(w, nullptr) << c.AllText();
    const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
    int red = 0;
    const int mid_y = static_cast<int>((w->y0 + w->y1) / 2);
    for (int y = mid_y - 15; y <= mid_y + 15; ++y)
      for (int x = static_cast<int>(w->x1) + 1; x <= static_cast<int>(w->x1) + 7; ++x)
        red += page.Inside(x, y) && page.Near(x, y, 0xFF0000, 60);
    EXPECT_EQ(red > 0, k.red) << red;
  }
}

// Letters outlined by their a:ln; with a:noFill they are hollow, and their
// shadow is the outline's.
TEST_F(ShapeTextTest, OutlinedAndHollowLettersDrawTheirOutline) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    const char* r_pr;
    bool filled;
  } cases[] = {
      {"outlined", "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"
                   "<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>", true},
      {"hollow", "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln><a:noFill/>"
                 "<a:effectLst><a:outerShdw dist=\"2540000\" dir=\"5400000\"><a:srgbClr val=\"0000FF\"/></a:outerShdw>"
                 "</a:effectLst>", false},
      // A gradient outline takes the colour of its stop nearest the middle.
      {"gradient-outline", "<a:ln w=\"25400\"><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs>"
                           "<a:gs pos=\"60000\"><a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst><a:lin ang=\"5400000\"/>"
                           "</a:gradFill></a:ln><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 500, 300, "<a:bodyPr/>",
                     std::string("<a:p><a:r><a:rPr sz=\"8000\">") + k.r_pr + "</a:rPr><a:t>HHH</a:t></a:r></a:p>"), c,
           k.tag);
    const wc::Word* w = c.Find("HHH");
    ASSERT_NE(w, nullptr) << c.AllText();
    const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
    // The letters, and their shadow 200 points under them.
    const auto count = [&page, w](unsigned rgb, int down) {
      int n = 0;
      for (int y = static_cast<int>(w->y0) + 1 + down; y < static_cast<int>(w->y1) + down; ++y)
        for (int x = static_cast<int>(w->x0) + 1; x < static_cast<int>(w->x1); ++x)
          n += page.Inside(x, y) && page.Near(x, y, rgb, 50);
      return n;
    };
    const int red = count(0xFF0000, 0);
    EXPECT_GT(red, 50) << "no outline";
    if (k.filled) {
      EXPECT_GT(count(0x000000, 0), 50) << "the letters lost their fill";
    } else {
      EXPECT_EQ(count(0x000000, 0), 0) << "hollow letters were filled";
      // The shadow is the same outline: about as many pixels, not the
      // letters' whole area.
      const int blue = count(0x0000FF, 200);
      EXPECT_GT(blue, red * 0.7) << "no outline shadow";
      EXPECT_LT(blue, red * 1.3) << "the shadow was filled";
    }
  }
}

// A run's symbol-range letters take its a:sym face; its other letters keep
// the run's own.
TEST_F(ShapeTextTest, SymbolRangeLettersTakeTheSymbolFace) {
  if (!Tools() || !wc::HasTool("pdffonts")) GTEST_SKIP() << "pdftotext or pdffonts missing";
  const auto fonts = [this](const std::string& sym) {
    wc::Converted c;
    Render(TextShape(100, 100, 400, 200, "<a:bodyPr/>",
                     "<a:p><a:r><a:rPr sz=\"2400\"><a:latin typeface=\"DejaVu Sans\"/>" + sym +
                         "</a:rPr><a:t>Plain &#61607;</a:t></a:r></a:p>"),
           c, "sym");
    EXPECT_NE(c.Find("Plain"), nullptr) << c.AllText();
    return wc::RunCommand("pdffonts '" + c.pdf_path + "' 2>/dev/null");
  };
  const std::string with = fonts("<a:sym typeface=\"DejaVu Serif\"/>"), without = fonts("");
  EXPECT_NE(with.find("DejaVuSans"), std::string::npos) << with;
  EXPECT_NE(with.find("DejaVuSerif"), std::string::npos) << with;
  EXPECT_EQ(without.find("DejaVuSerif"), std::string::npos) << without;
}

// A run's a:sym face draws its symbol-range letters; effects inherit as
// one list, the run's own replacing its level's.
TEST(ShapeTextRecord, SymbolFacesAndEffectListsReadAsStated) {
  const std::string xml = std::string("<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") +
                          "<a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr><a:effectLst><a:glow rad=\"27273042316900\">"
                          "<a:srgbClr val=\"00FF00\"/></a:glow></a:effectLst></a:defRPr></a:lvl1pPr></a:lstStyle>"
                          "<a:p><a:r><a:rPr><a:effectLst><a:outerShdw dist=\"38100\" dir=\"5400000\" blurRad=\"38100\">"
                          "<a:prstClr val=\"black\"><a:alpha val=\"40000\"/></a:prstClr></a:outerShdw><a:reflection "
                          "stA=\"50%\" endPos=\"35000\"/></a:effectLst><a:sym typeface=\"Symbol\"/></a:rPr><a:t>x</a:t>"
                          "</a:r><a:r><a:rPr/><a:t>y</a:t></a:r></a:p></a:txBody>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("txBody"));
  ASSERT_TRUE(root.Parse(-1));
  const FlowTextBody body = CollectTextBody(root.GetDocumentElement());
  ASSERT_EQ(body.m_paragraphs.size(), 1u);
  const FlowDmlParagraph& p = body.m_paragraphs[0];
  ASSERT_EQ(p.runs.size(), 2u);
  ASSERT_TRUE(p.default_run_properties && p.default_run_properties->effects);
  const FlowRunEffects& level = *p.default_run_properties->effects;
  EXPECT_TRUE(level.glow);
  EXPECT_DOUBLE_EQ(level.glow_radius, 12700.0 * 1000) << "a hostile radius is clamped";
  ASSERT_TRUE(p.runs[0].properties && p.runs[0].properties->effects);
  const FlowRunEffects& own = *p.runs[0].properties->effects;
  EXPECT_TRUE(own.shadow.m_present);
  EXPECT_DOUBLE_EQ(own.shadow.m_distance, 38100);
  EXPECT_DOUBLE_EQ(own.shadow.m_direction, 90);
  EXPECT_TRUE(own.reflection);
  EXPECT_DOUBLE_EQ(own.reflection_start_alpha, 0.5);
  EXPECT_DOUBLE_EQ(own.reflection_end_alpha, 0.0);
  EXPECT_DOUBLE_EQ(own.reflection_end, 0.35);
  EXPECT_EQ(p.runs[0].properties->symbol.value_or(""), "Symbol");
  EXPECT_FALSE(p.runs[0].properties->outline_width) << "no a:ln, no outline stated";
  FlowDmlRunProperties merged = *p.default_run_properties;
  MergeRunProperties(merged, *p.runs[0].properties);
  EXPECT_FALSE(merged.effects->glow) << "the run's list replaces its level's";
  merged = *p.default_run_properties;
  MergeRunProperties(merged, *p.runs[1].properties);
  EXPECT_TRUE(merged.effects && merged.effects->glow) << "a run without a list keeps its level's";
}

// Hostile numbers saturate and empty bodies add nothing; the shapes around
// them still draw their text.
TEST_F(ShapeTextTest, HostileSizesAndEmptyBodiesLeaveTheOtherShapesIntact) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  wc::Converted c;
  Render(TextShape(10, 10, 100, 50, "<a:bodyPr lIns=\"99999999999\" anchor=\"ctr\"/>",
                   Para("huge", "<a:pPr marL=\"51206400\" indent=\"-51206400\"><a:buAutoNum type=\"arabicPeriod\" "
                                "startAt=\"2147483647\"/></a:pPr>", " sz=\"400000\"")) +
             TextShape(10, 100, 100, 50, "<a:bodyPr><a:normAutofit fontScale=\"-5\" lnSpcReduction=\"900000\"/></a:bodyPr>",
                       "<a:p><a:endParaRPr sz=\"9999999\"/></a:p>") +
             TextShape(10, 10, 0, 0, "<a:bodyPr/>", Para("zero")) +
             TextShape(10, 200, 100, 50, "<a:bodyPr/>",
                       "<a:p><a:r><a:rPr sz=\"400000\"><a:effectLst><a:outerShdw dist=\"27273042316900\" "
                       "dir=\"21599999\" blurRad=\"27273042316900\"><a:srgbClr val=\"FF0000\"/></a:outerShdw>"
                       "<a:glow rad=\"27273042316900\"><a:srgbClr val=\"00FF00\"/></a:glow><a:reflection stA=\"100000\" "
                       "endA=\"100000\" endPos=\"100000\" dist=\"27273042316900\"/></a:effectLst></a:rPr><a:t>fx</a:t>"
                       "</a:r></a:p>") +
             TextShape(300, 300, 200, 100, "<a:bodyPr/>", Para("survivor")),
         c, "hostile");
  const wc::Word* w = c.Find("survivor");
  ASSERT_NE(w, nullptr) << c.AllText();
  EXPECT_GE(w->x0, 300);
  EXPECT_LE(w->x1, 500);
  EXPECT_GE(w->y0, 300);
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST_F(ShapeTextTest, ColumnsShareTheBoxAndTheGeometryKeepsItsTextRectangle) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  {
    // Two columns of 300 - 14.4 - 28.8 points each side of a 28.8-point
    // gap; ten 18-point lines fill the first of a box 120 points high, the
    // rest go to the second.
    std::string paras;
    for (int i = 0; i < 10; ++i) paras += Para("Col" + std::to_string(i));
    wc::Converted c;
    Render(TextShape(100, 100, 300, 120, "<a:bodyPr numCol=\"2\" spcCol=\"365760\"/>", paras), c, "columns");
    const wc::Word* first = c.Find("Col0");
    const wc::Word* last = c.Find("Col9");
    ASSERT_NE(first, nullptr) << c.AllText();
    ASSERT_NE(last, nullptr) << c.AllText();
    EXPECT_LT(first->x0, 250);
    EXPECT_GE(last->x0, 107.2 + 128.4 + 28.8 - 1) << "the last paragraph is in the second column";
    EXPECT_LE(last->x1, 393);
    EXPECT_LT(last->y0, 220);
    for (const wc::Word& w : c.words) EXPECT_LE(w.y1, 240) << w.text << " stays about the box";
  }
  {
    // An ellipse keeps its text inside the square its curve encloses:
    // about 14.6 % of each side in, the insets within that.
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
    wc::Converted c;
    Render(Replaced(TextShape(100, 100, 300, 200, "<a:bodyPr anchor=\"ctr\"/>", Para(text)), "prst=\"rect\"",
                    "prst=\"ellipse\""),
           c, "ellipse");
    ASSERT_EQ(c.words.size(), 10u) << c.AllText();
    for (const wc::Word& w : c.words) {
      EXPECT_GE(w.x0, 100 + 43.9 + 7.2 - 1) << w.text;
      EXPECT_LE(w.x1, 400 - 43.9 - 7.2 + 1) << w.text;
    }
  }
}

TEST_F(ShapeTextTest, TabsStopAtTheirPositionsThenAtTheDefaultInterval) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* tag;
    std::string p_pr;
    double second_x0;  // where the word after the tab starts
  } cases[] = {
      // The box's text starts at 107.2 points.
      {"default", "", 107.2 + 72},
      {"interval", "<a:pPr defTabSz=\"457200\"/>", 107.2 + 36},
      {"stop", "<a:pPr><a:tabLst><a:tab pos=\"1828800\" algn=\"l\"/></a:tabLst></a:pPr>", 107.2 + 144},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    wc::Converted c;
    Render(TextShape(100, 100, 500, 100, "<a:bodyPr/>", Para("A\tTabbed", k.p_pr)), c, k.tag);
    const wc::Word* w = c.Find("Tabbed");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_NEAR(w->x0, k.second_x0, 2);
  }
}

TEST_F(ShapeTextTest, AShapeThatFitsItsTextGrowsPastAStaleHeight) {
  const std::string paras = Para("One") + Para("Two") + Para("Three") + Para("Four") + Para("Five");
  const auto filled = [&paras](const char* fit) {
    return Replaced(TextShape(100, 100, 300, 20, std::string("<a:bodyPr>") + fit + "</a:bodyPr>", paras), "<a:noFill/>",
                    "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>");
  };
  const testing::RenderedPage grown = testing::RenderFirstPage(DrawingMLToPDF(std::string(kOpen) + filled("<a:spAutoFit/>") + "</p:spTree>"));
  const testing::RenderedPage kept = testing::RenderFirstPage(DrawingMLToPDF(std::string(kOpen) + filled("") + "</p:spTree>"));
  ASSERT_TRUE(grown.Inside(390, 180));
  // Right of the words, in the box's lower part: blue only where it grew.
  EXPECT_TRUE(grown.Near(390, 110, 0x0000FF, 8));
  EXPECT_TRUE(grown.Near(390, 180, 0x0000FF, 8));
  EXPECT_TRUE(kept.Near(390, 110, 0x0000FF, 8));
  EXPECT_TRUE(kept.Near(390, 180, 0xFFFFFF, 8));
}

// A group whose child units are a tenth of a point (1270 EMU): its
// fitting shape grows to its text as measured on the page, neither over
// the page nor out of sight.
TEST_F(ShapeTextTest, AFittingShapeInACoarseGroupGrowsToItsTextOnThePage) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string paras = Para("Grouped") + Para("Two") + Para("Three");
  const std::string child =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"3000\" cy=\"200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
      "</a:prstGeom><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></p:spPr><p:txBody><a:bodyPr><a:spAutoFit/>"
      "</a:bodyPr><a:lstStyle/>" + paras + "</p:txBody></p:sp>";
  const std::string group =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"2\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
      "<a:off x=\"" + Emu(100) + "\" y=\"" + Emu(100) + "\"/><a:ext cx=\"" + Emu(300) + "\" cy=\"" + Emu(20) +
      "\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"3000\" cy=\"200\"/></a:xfrm></p:grpSpPr>" + child + "</p:grpSp>";
  wc::Converted c;
  Render(group, c, "coarse-group");
  const wc::Word* w = c.Find("Grouped");
  ASSERT_NE(w, nullptr) << c.AllText();
  EXPECT_GE(w->x0, 100);
  EXPECT_LE(w->y1, 130);
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(std::string(kOpen) + group + "</p:spTree>"));
  ASSERT_TRUE(page.Inside(390, 400));
  // Three lines of 18-point text: blue below the stale 20 points, white far below.
  EXPECT_TRUE(page.Near(390, 140, 0x0000FF, 8));
  EXPECT_TRUE(page.Near(390, 400, 0xFFFFFF, 8));
}

// A table's cells hold real paragraphs: a 2 x 2 grid of 200 x 100-point
// cells at (100, 100), default margins of 7.2 points across.
TEST_F(ShapeTextTest, TableCellsLayOutTheirParagraphsWithFormattingAndAnchors) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const auto cell = [](const std::string& paras, const std::string& tc_pr = "") {
    return "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>" + paras + "</a:txBody><a:tcPr" + tc_pr + "/></a:tc>";
  };
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"" + Emu(100) + "\" y=\"" + Emu(100) + "\"/><a:ext cx=\"" + Emu(400) +
      "\" cy=\"" + Emu(200) + "\"/></p:xfrm><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/><a:tblGrid><a:gridCol w=\"" +
      Emu(200) + "\"/><a:gridCol w=\"" + Emu(200) + "\"/></a:tblGrid><a:tr h=\"" + Emu(100) + "\">" +
      cell(Para("Alpha") + Para("Omega", "<a:pPr algn=\"r\"/>")) +
      cell(Para("Middle", "<a:pPr algn=\"ctr\"/>"), " anchor=\"ctr\"") + "</a:tr><a:tr h=\"" + Emu(100) + "\">" +
      cell(Para("Listed", "<a:pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"*\"/></a:pPr>") +
               Para("Large", "", " sz=\"3600\" b=\"1\""),
           " marL=\"914400\"") +
      cell(Para("Bottom"), " anchor=\"b\"") + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  wc::Converted c;
  Render(table, c, "table");
  const wc::Word* alpha = c.Find("Alpha");
  const wc::Word* omega = c.Find("Omega");
  const wc::Word* middle = c.Find("Middle");
  const wc::Word* listed = c.Find("Listed");
  const wc::Word* large = c.Find("Large");
  const wc::Word* bottom = c.Find("Bottom");
  ASSERT_TRUE(alpha && omega && middle && listed && large && bottom) << c.AllText();
  // Left and right alignment inside the first cell's margins.
  EXPECT_NEAR(alpha->x0, 107.2, 2);
  EXPECT_GT(omega->y0, alpha->y0 + 10) << "a paragraph of its own";
  EXPECT_NEAR(omega->x1, 292.8, 3);
  // Centred across and down the second cell (300 to 500, 100 to 200).
  EXPECT_NEAR((middle->x0 + middle->x1) / 2, 400, 4);
  EXPECT_NEAR((middle->y0 + middle->y1) / 2, 150, 10);
  // A one-inch cell margin, then the bullet's hanging indent of 27 points.
  EXPECT_NEAR(listed->x0, 100 + 72 + 27, 3);
  EXPECT_NE(c.AllText().find("*"), std::string::npos) << c.AllText();
  // A 36-point run stands taller than the 18-point default.
  EXPECT_GT(large->y1 - large->y0, 1.6 * (listed->y1 - listed->y0));
  // At the foot of the last cell (200 to 300 down), inside it; the shift
  // comes from an estimate of the line's height.
  EXPECT_GT(bottom->y0, 260);
  EXPECT_LT(bottom->y1, 300);
}

// Vertical cells: a 3-column grid of 100-point cells at (100, 100), rows of
// 200 and 20 points, then one more; default margins 7.2 and 3.6 points.
TEST_F(ShapeTextTest, VerticalTableCellsTurnOrStackTheirTextAndGrowTheirRow) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const auto cell = [](const std::string& text, const std::string& tc_pr, const std::string& r_pr = "") {
    return "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>" + Para(text, "", r_pr) + "</a:txBody><a:tcPr" + tc_pr +
           "/></a:tc>";
  };
  const auto row = [](double h, const std::string& cells) { return "<a:tr h=\"" + Emu(h) + "\">" + cells + "</a:tr>"; };
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"" + Emu(100) + "\" y=\"" + Emu(100) + "\"/><a:ext cx=\"" + Emu(300) +
      "\" cy=\"" + Emu(240) + "\"/></p:xfrm><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/><a:tblGrid>"
      "<a:gridCol w=\"" + Emu(100) + "\"/><a:gridCol w=\"" + Emu(100) + "\"/><a:gridCol w=\"" + Emu(100) +
      "\"/></a:tblGrid>" +
      row(200, cell("Downward", " vert=\"vert\"") + cell("Upward", " vert=\"vert270\"") +
                   cell("XYZ", " vert=\"wordArtVert\"")) +
      row(20, cell("Grown heading", " vert=\"vert\"", " sz=\"2400\"") + cell("Plain", "") + cell("", "")) +
      row(20, cell("Below", "") + cell("", "") + cell("", "")) + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  wc::Converted c;
  Render(table, c, "vertical-cells");
  const wc::Word* down = c.Find("Downward");
  const wc::Word* up = c.Find("Upward");
  const wc::Word* x = c.Find("X");
  const wc::Word* z = c.Find("Z");
  const wc::Word* grown = c.Find("Grown");
  const wc::Word* below = c.Find("Below");
  ASSERT_TRUE(down && up && x && z && grown && below) << c.AllText();
  const auto tall = [](const wc::Word* w) { return w->y1 - w->y0 > 2 * (w->x1 - w->x0); };
  // Turned clockwise: its one line at the cell's right, from the top.
  EXPECT_TRUE(tall(down));
  EXPECT_GT(down->x0, 150);
  EXPECT_LT(down->x1, 200);
  EXPECT_LT(down->y0, 120);
  // Turned anticlockwise: at the left, read upwards from the foot.
  EXPECT_TRUE(tall(up));
  EXPECT_GT(up->x0, 200);
  EXPECT_LT(up->x1, 250);
  EXPECT_GT(up->y1, 280);
  EXPECT_LT(up->y1, 300);
  // Stacked letters stay upright, one under another in their cell.
  EXPECT_FALSE(tall(x));
  EXPECT_GT(x->x0, 300);
  EXPECT_GT(z->y0, x->y1 + 10);
  EXPECT_NEAR(z->x0, x->x0, 4);
  // The 20-point row grows until its turned words fit across the cell, and
  // takes the next row down with it.
  EXPECT_TRUE(tall(grown));
  EXPECT_GT(below->y0, 300 + 60) << c.AllText();
}

// WordArt: the glyph outlines mapped through the warp fill the box in the
// runs' colour. A box of 300 x 200 points at (100, 100), without insets.
TEST_F(ShapeTextTest, WarpedTextBendsItsGlyphsThroughThePresetPath) {
  const auto render = [](const char* preset, const std::string& av) {
    const std::string tree =
        std::string(kOpen) +
        TextShape(100, 100, 300, 200,
                  std::string("<a:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:prstTxWarp prst=\"") +
                      preset + "\"><a:avLst>" + av + "</a:avLst></a:prstTxWarp></a:bodyPr>",
                  "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"4000\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                  "</a:solidFill></a:rPr><a:t>WordArt Text</a:t></a:r></a:p>") +
        "</p:spTree>";
    return testing::RenderFirstPage(DrawingMLToPDF(tree));
  };
  // Red pixels in the rectangle [x0, x1) x [y0, y1) of the page.
  const auto red = [](const testing::RenderedPage& page, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.Near(x, y, 0xFF0000, 60);
    return n;
  };
  struct Case {
    const char* preset;
    std::string av;
    // Rectangles with text and without.
    std::array<int, 4> inked, empty;
  } cases[] = {
      // Stretched over the whole box: ink at its top and its foot.
      {"textPlain", "", {100, 100, 400, 110}, {100, 300, 400, 340}},
      {"textPlain", "", {100, 290, 400, 300}, {40, 100, 98, 300}},
      // Along the top of the ellipse; the box's lower half stays empty.
      {"textArchUp", "", {200, 100, 300, 130}, {110, 230, 390, 300}},
      {"textArchDown", "", {200, 270, 300, 300}, {110, 100, 390, 170}},
      // Round the ring, leaving its middle.
      {"textCircle", "", {200, 100, 300, 130}, {200, 160, 300, 240}},
      {"textCircle", "", {200, 270, 300, 300}, {200, 160, 300, 240}},
      // The top edge falls from 55.6 % of the height on the left to the top
      // on the right; with adj 20000 from 20 %.
      {"textSlantUp", "", {100, 280, 140, 300}, {100, 100, 140, 200}},
      {"textSlantUp", "<a:gd name=\"adj\" fmla=\"val 20000\"/>", {100, 150, 140, 160}, {100, 100, 140, 135}},
      // The waves keep away from the box's corners where they dip.
      {"textWave1", "", {150, 110, 250, 140}, {380, 100, 400, 108}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.preset) + k.av);
    const testing::RenderedPage page = render(k.preset, k.av);
    ASSERT_EQ(page.width, 720);
    EXPECT_GT(red(page, k.inked[0], k.inked[1], k.inked[2], k.inked[3]), 20);
    EXPECT_EQ(red(page, k.empty[0], k.empty[1], k.empty[2], k.empty[3]), 0);
  }
}

// Warped letters stay text, over their outlines: stretched level across
// the box, each word is found whole; where the warp tilts them, every
// letter is still found, in order from left to right (pdftotext cuts
// tilted text into pieces, one run or many). The unseen copy paints
// nothing over the red letters.
TEST_F(ShapeTextTest, WarpedTextKeepsItsLettersAsTextOverItsOutlines) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  for (const char* preset : {"textPlain", "textSlantUp", "textInflate", "textWave1"}) {
    SCOPED_TRACE(preset);
    wc::Converted c;
    Render(TextShape(100, 100, 300, 200,
                     std::string("<a:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:prstTxWarp prst=\"") +
                         preset + "\"><a:avLst/></a:prstTxWarp></a:bodyPr>",
                     "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"4000\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                     "</a:solidFill></a:rPr><a:t>Bold Words</a:t></a:r></a:p>"),
           c, std::string("warp-words-") + preset);
    std::vector<wc::Word> words = c.words;
    std::sort(words.begin(), words.end(), [](const wc::Word& a, const wc::Word& b) { return a.x0 < b.x0; });
    std::string letters;
    for (const wc::Word& w : words) {
      letters += w.text;
      // A word's box takes its face's ascent and descent: its middle lies
      // where its letters are drawn.
      EXPECT_GE(w.x0, 90) << w.text;
      EXPECT_LE(w.x1, 410) << w.text;
      EXPECT_GE((w.y0 + w.y1) / 2, 100) << w.text;
      EXPECT_LE((w.y0 + w.y1) / 2, 300) << w.text;
    }
    EXPECT_EQ(letters, "BoldWords") << c.AllText();
    if (std::string(preset) != "textPlain") continue;
    const wc::Word* first = c.Find("Bold");
    ASSERT_NE(first, nullptr) << c.AllText();
    ASSERT_NE(c.Find("Words"), nullptr) << c.AllText();
    // Stretched to the box: the words span most of its height.
    EXPECT_GT(first->y1 - first->y0, 150) << "the letters' matrix stretches them";
    const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
    int red = 0, other = 0;
    for (int y = 110; y < 290; ++y)
      for (int x = 100; x < 400; ++x) {
        if (!page.Inside(x, y)) continue;
        if (page.Near(x, y, 0xFF0000, 60)) ++red;
        else if (!page.Near(x, y, 0xFFFFFF, 60)) ++other;
      }
    EXPECT_GT(red, 3000);
    EXPECT_LT(other, red / 4) << "nothing but red letters and their edges";
  }
  // Mended: each contour was painted on its own, so the counters of o, d
  // and B were filled. One "O" stretched over the box keeps its middle.
  wc::Converted c;
  Render(TextShape(100, 100, 300, 200,
                   "<a:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:prstTxWarp prst=\"textPlain\"><a:avLst/>"
                   "</a:prstTxWarp></a:bodyPr>",
                   "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"4000\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                   "</a:solidFill></a:rPr><a:t>O</a:t></a:r></a:p>"),
         c, "warp-counter");
  const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
  EXPECT_TRUE(page.Near(250, 200, 0xFFFFFF, 40)) << "the counter of the O";
  EXPECT_TRUE(page.Near(250, 102, 0xFF0000, 60)) << "its top stroke, at the box's top";
  bool left = false;  // the letter's side bearing keeps its stroke off the edge
  for (int x = 100; x < 140 && !left; ++x) left = page.Near(x, 200, 0xFF0000, 60);
  EXPECT_TRUE(left) << "its left stroke";
}

// Letters painted by a gradient shade across the run (blue to green, left
// to right) and stay one word of text; warped text takes the same paint and
// its run's shadow and glow under the letters.
TEST_F(ShapeTextTest, GradientLettersShadeAcrossTheRunAndWarpedTextTakesItsPaintAndEffects) {
  if (!Tools()) GTEST_SKIP() << "pdftotext missing";
  const std::string gradient =
      "<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"100000\">"
      "<a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst><a:lin ang=\"0\" scaled=\"0\"/></a:gradFill>";
  // The mean blue minus green of the painted pixels in a rectangle.
  const auto tint = [](const testing::RenderedPage& page, int x0, int y0, int x1, int y1, int* count = nullptr) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (!page.Inside(x, y)) continue;
        const unsigned c = page.RGB(x, y);
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (r > 120 || (g > 200 && b > 200)) continue;  // paper, or nearly
        sum += b - g, ++n;
      }
    if (count != nullptr) *count = n;
    return n == 0 ? 0.0 : sum / n;
  };
  {
    wc::Converted c;
    Render(TextShape(100, 100, 500, 200, "<a:bodyPr/>",
                     "<a:p><a:r><a:rPr sz=\"6000\">" + gradient + "</a:rPr><a:t>HHHHHH</a:t></a:r></a:p>"),
           c, "gradient");
    const wc::Word* w = c.Find("HHHHHH");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_EQ(c.words.size(), 1u) << c.AllText();
    const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
    const int x0 = static_cast<int>(w->x0), x1 = static_cast<int>(w->x1), y0 = static_cast<int>(w->y0) + 4,
              y1 = static_cast<int>(w->y1) - 4;
    const int fifth = (x1 - x0) / 5;
    int inked = 0;
    const double start = tint(page, x0, y0, x0 + fifth, y1, &inked);
    EXPECT_GT(inked, 20);
    EXPECT_GT(start, 60) << "blue at the start";
    EXPECT_LT(tint(page, x1 - fifth, y0, x1, y1), -60) << "green at the end";
  }
  const auto warped = [&](const std::string& r_pr_inner, const char* tag) {
    wc::Converted c;
    Render(TextShape(100, 100, 300, 200,
                     "<a:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"><a:prstTxWarp prst=\"textPlain\"><a:avLst/>"
                     "</a:prstTxWarp></a:bodyPr>",
                     "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"4000\">" + r_pr_inner + "</a:rPr><a:t>HHHH</a:t></a:r></a:p>"),
           c, tag);
    return testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
  };
  {
    const testing::RenderedPage page = warped(gradient, "warp-gradient");
    EXPECT_GT(tint(page, 100, 110, 160, 290), 60) << "blue at the left of the box";
    EXPECT_LT(tint(page, 340, 110, 400, 290), -60) << "green at its right";
  }
  // A red shadow 12 pt right and down: red just past the box's right and
  // bottom edges, where the letters end, and none above or left of it; the
  // letters stay black over it.
  const auto count = [](const testing::RenderedPage& page, unsigned rgb, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.Near(x, y, rgb, 60);
    return n;
  };
  {
    const testing::RenderedPage page =
        warped("<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:effectLst><a:outerShdw dist=\"215526\" "
               "dir=\"2700000\"><a:srgbClr val=\"FF0000\"/></a:outerShdw></a:effectLst>",
               "warp-shadow");
    EXPECT_GT(count(page, 0xFF0000, 401, 120, 414, 312), 20) << "the shadow past the right edge";
    EXPECT_GT(count(page, 0xFF0000, 120, 301, 412, 312), 20) << "the shadow past the bottom edge";
    EXPECT_EQ(count(page, 0xFF0000, 90, 90, 400, 100), 0) << "no shadow above";
    EXPECT_GT(count(page, 0x000000, 100, 110, 400, 290), 200) << "black letters";
  }
  {
    const testing::RenderedPage page =
        warped("<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:effectLst><a:glow rad=\"76200\">"
               "<a:srgbClr val=\"00C000\"/></a:glow></a:effectLst>",
               "warp-glow");
    // Green in the few points left of the first letter's ink.
    int first = 400;
    for (int x = 90; x < 400 && first == 400; ++x)
      if (page.Inside(x, 150) && page.Near(x, 150, 0x000000, 40)) first = x;
    ASSERT_LT(first, 400) << "no letter";
    EXPECT_GT(count(page, 0x00C000, first - 6, 110, first, 290), 20) << "the glow left of the first letter";
    EXPECT_EQ(count(page, 0x00C000, 90, 110, first - 9, 290), 0) << "the glow reaches its radius only";
    EXPECT_GT(count(page, 0x000000, 100, 110, 400, 290), 200) << "black letters";
  }
}

// A run's paints replace each other as they merge: a solid colour drops an
// inherited gradient, a gradient the colour, a pattern both.
TEST(ShapeTextRecord, RunPaintsReplaceEachOtherAsTheyMerge) {
  const std::string gradient =
      "<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"100000\">"
      "<a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
  const std::string solid = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  const std::string pattern = "<a:pattFill prst=\"pct50\"><a:fgClr><a:srgbClr val=\"00FF00\"/></a:fgClr><a:bgClr>"
                              "<a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>";
  struct Case {
    std::string level, run;
    bool fill, gradient, pattern;
  } cases[] = {
      {solid, gradient, false, true, false},
      {gradient, solid, true, false, false},
      {gradient, pattern, false, false, true},
      {pattern, solid, true, false, true},
      {gradient, "", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level + " then " + k.run);
    const std::string xml = "<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:bodyPr/>"
                            "<a:lstStyle><a:lvl1pPr><a:defRPr>" + k.level + "</a:defRPr></a:lvl1pPr></a:lstStyle>"
                            "<a:p><a:r><a:rPr>" + k.run + "</a:rPr><a:t>x</a:t></a:r></a:p></a:txBody>";
    ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                    StringRef("txBody"));
    ASSERT_TRUE(root.Parse(-1));
    const FlowTextBody body = CollectTextBody(root.GetDocumentElement());
    ASSERT_EQ(body.m_paragraphs.size(), 1u);
    const FlowDmlParagraph& p = body.m_paragraphs[0];
    ASSERT_TRUE(p.default_run_properties && !p.runs.empty() && p.runs[0].properties);
    FlowDmlRunProperties merged = *p.default_run_properties;
    MergeRunProperties(merged, *p.runs[0].properties);
    EXPECT_EQ(merged.fill.has_value(), k.fill);
    EXPECT_EQ(merged.gradient.has_value(), k.gradient);
    EXPECT_EQ(merged.pattern.has_value(), k.pattern);
    if (merged.gradient) {
      ASSERT_EQ(merged.gradient->m_stops.size(), 2u);
      EXPECT_EQ(merged.gradient->m_stops[1].m_position, 100000u);
    }
  }
  // A source holding a pattern and a gradient leaves both and no colour.
  FlowDmlRunProperties into, both;
  into.fill = FlowSolidFill();
  both.pattern = FlowPatternFill();
  both.gradient = FlowGradientFillProperties();
  MergeRunProperties(into, both);
  EXPECT_FALSE(into.fill);
  EXPECT_TRUE(into.pattern && into.gradient);
}

TEST(ShapeTextRecord, WarpPointsFollowThePresetEdges) {
  const std::map<std::string, double> none, steep{{"adj", 20000}};
  struct Case {
    const char* preset;
    const std::map<std::string, double>* adjustments;
    double u, v, x, y;
  } cases[] = {
      {"textPlain", &none, 0.5, 0.5, 150, 100},
      {"textArchUp", &none, 0.5, 0, 150, 0},      // the ellipse's top
      {"textArchUp", &none, 0, 0, 0, 100},        // from its left end
      {"textArchDown", &none, 0.5, 1, 150, 200},  // its foot, tops inward
      {"textArchDown", &none, 0.5, 0, 150, 150},  // a band of a half in
      {"textCircle", &none, 0, 0, 0, 100},
      {"textCircle", &none, 0.25, 0, 150, 0},
      {"textSlantUp", &none, 0, 0, 0, 111.112},
      {"textSlantUp", &steep, 0, 0, 0, 40},
      {"textSlantUp", &none, 1, 1, 300, 88.888},
      {"textWave1", &none, 0.25, 0, 75, 0},       // the crest of the top edge
      {"textChevron", &none, 0.5, 0, 150, 0},
      {"textChevron", &none, 0, 0, 0, 50},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.preset) + " " + std::to_string(k.u) + "," + std::to_string(k.v));
    const auto [x, y] = WarpPoint(k.preset, *k.adjustments, k.u, k.v, 300, 200, 0.5);
    EXPECT_NEAR(x, k.x, 0.01);
    EXPECT_NEAR(y, k.y, 0.01);
  }
  EXPECT_TRUE(IsDrawnTextWarp("textArchUp"));
  EXPECT_FALSE(IsDrawnTextWarp("textNoShape"));
  EXPECT_FALSE(IsDrawnTextWarp("textStop"));  // laid out unwarped
}

// The record as read: the body's properties and the levels under each
// paragraph.
TEST(ShapeTextRecord, TheBodyAndItsLevelsReadAsStated) {
  const std::string xml = std::string("<p:txBody xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") +
                          "<a:bodyPr lIns=\"0\" tIns=\"1e30\" anchor=\"b\" wrap=\"none\" vert=\"vert270\">"
                          "<a:normAutofit fontScale=\"62.5%\" lnSpcReduction=\"20000\"/></a:bodyPr><a:lstStyle>"
                          "<a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"2400\" b=\"1\"/></a:lvl1pPr></a:lstStyle>" +
                          Para("x") + Para("y", "<a:pPr algn=\"r\"/>", " sz=\"1000\"") + "</p:txBody>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("txBody"));
  ASSERT_TRUE(root.Parse(-1));
  const FlowTextBody body = CollectTextBody(root.GetDocumentElement());
  EXPECT_EQ(body.m_insets[0], 0);
  EXPECT_EQ(body.m_insets[1], 182880000) << "a hostile inset saturates";
  EXPECT_EQ(body.m_anchor, FlowTextBody::kBottom);
  EXPECT_FALSE(body.m_wrap);
  EXPECT_EQ(body.m_vertical, "vert270");
  EXPECT_DOUBLE_EQ(body.m_font_scale, 0.625);
  EXPECT_DOUBLE_EQ(body.m_line_reduction, 0.2);
  ASSERT_EQ(body.m_paragraphs.size(), 2u);
  EXPECT_EQ(body.m_paragraphs[0].alignment.value_or(0), 3);
  EXPECT_EQ(body.m_paragraphs[1].alignment.value_or(0), 2) << "the paragraph's own over its level";
  ASSERT_TRUE(body.m_paragraphs[0].default_run_properties);
  EXPECT_EQ(body.m_paragraphs[0].default_run_properties->size.value_or(0), 24);
  EXPECT_TRUE(body.m_paragraphs[0].default_run_properties->bold.value_or(false));
}

// Highlights, strikes and raised or lowered runs, as read and merged.
TEST(ShapeTextRecord, HighlightStrikeAndBaselineReadAsStated) {
  const std::string xml = std::string("<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") +
                          "<a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr strike=\"sngStrike\"/></a:lvl1pPr></a:lstStyle>"
                          "<a:p><a:r><a:rPr baseline=\"30000\"><a:highlight><a:srgbClr val=\"00FF00\"/></a:highlight>"
                          "</a:rPr><a:t>x</a:t></a:r><a:r><a:rPr strike=\"noStrike\" baseline=\"-25%\"/><a:t>y</a:t>"
                          "</a:r><a:r><a:rPr baseline=\"9e99\"/><a:t>z</a:t></a:r></a:p></a:txBody>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("txBody"));
  ASSERT_TRUE(root.Parse(-1));
  const FlowTextBody body = CollectTextBody(root.GetDocumentElement());
  ASSERT_EQ(body.m_paragraphs.size(), 1u);
  const FlowDmlParagraph& p = body.m_paragraphs[0];
  ASSERT_EQ(p.runs.size(), 3u);
  ASSERT_TRUE(p.default_run_properties);
  EXPECT_TRUE(p.default_run_properties->strike.value_or(false)) << "the level's strike";
  ASSERT_TRUE(p.runs[0].properties && p.runs[1].properties && p.runs[2].properties);
  ASSERT_TRUE(p.runs[0].properties->highlight);
  EXPECT_DOUBLE_EQ(p.runs[0].properties->baseline.value_or(0), 0.3);
  EXPECT_FALSE(p.runs[1].properties->strike.value_or(true));
  EXPECT_DOUBLE_EQ(p.runs[1].properties->baseline.value_or(0), -0.25);
  EXPECT_FALSE(p.runs[2].properties->baseline) << "a hostile shift is ignored";
  FlowDmlRunProperties merged = *p.default_run_properties;
  MergeRunProperties(merged, *p.runs[1].properties);
  EXPECT_FALSE(merged.strike.value_or(true)) << "the run's own over the level's";
}

TEST(ShapeTextRecord, ColumnsAutofitWarpAndScriptTypefacesReadAsStated) {
  const std::string xml = std::string("<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">") +
                          "<a:bodyPr numCol=\"99\" spcCol=\"91440\"><a:prstTxWarp prst=\"textArchUp\"/><a:spAutoFit/>"
                          "</a:bodyPr><a:p><a:r><a:rPr><a:latin typeface=\"+mn-lt\"/><a:ea typeface=\"MS Mincho\"/>"
                          "<a:cs typeface=\"Arial\"/></a:rPr><a:t>x</a:t></a:r></a:p><a:p><a:pPr lvl=\"2147483647\"/></a:p></a:txBody>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("txBody"));
  ASSERT_TRUE(root.Parse(-1));
  const FlowTextBody body = CollectTextBody(root.GetDocumentElement());
  EXPECT_EQ(body.m_columns, 16) << "a hostile column count is capped";
  EXPECT_EQ(body.m_column_spacing, 91440);
  EXPECT_TRUE(body.m_shape_autofit);
  EXPECT_EQ(body.m_warp, "textArchUp");
  ASSERT_EQ(body.m_paragraphs.size(), 2u);
  EXPECT_EQ(body.m_paragraphs[1].level, 9) << "a hostile level is the deepest";
  ASSERT_EQ(body.m_paragraphs[0].runs.size(), 1u);
  const auto& props = body.m_paragraphs[0].runs[0].properties;
  ASSERT_TRUE(props);
  EXPECT_EQ(props->latin.value_or(""), "+mn-lt");
  EXPECT_EQ(props->east_asian.value_or(""), "MS Mincho");
  EXPECT_EQ(props->complex_script.value_or(""), "Arial");
  // Two 18-point lines (an empty paragraph keeps its line) shared by the 16
  // columns, and the top and bottom insets.
  EXPECT_NEAR(EstimateTextBodyHeight(body, 300 * 40), 2 * 21.6 * 40 / 16 + 7.2 * 40, 4);
}

TEST(ShapeTextRecord, AutoNumberLabelsForEachSchemeFamily) {
  struct Case {
    const char* scheme;
    Int32 n;
    const char* label;
  } cases[] = {
      {"arabicPeriod", 3, "3."},       {"arabicParenR", 12, "12)"},   {"arabicParenBoth", 1, "(1)"},
      {"arabicPlain", 5, "5"},         {"romanUcPeriod", 4, "IV."},   {"romanLcParenR", 9, "ix)"},
      {"alphaLcPeriod", 1, "a."},      {"alphaUcParenR", 28, "BB)"},  {"alphaLcParenBoth", 26, "(z)"},
      {"unknownScheme", 2, "2."},      {"arabicPeriod", 0, "0."},
  };
  for (const Case& k : cases) EXPECT_EQ(AutoNumberLabel(k.scheme, k.n), k.label) << k.scheme << " " << k.n;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
