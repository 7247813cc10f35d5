// A heading centred on the page as a word processor writes one, that a
// Replace or a longer translation wraps: every wrapped line stands about the
// heading's middle. A title and its subtitle set as one box (the title the
// box's widest line, so that its place in the box says nothing of how it
// was set), and a title with a blank drawn across it (a bookmark's spaces,
// a box of their own that stands beside nothing) wrapped to more lines than
// a heading was read to hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace centred_heading_wrap {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;
using test::XliffOfUnits;

// An A4 page: its middle.
constexpr double kMiddle = 297.5;

std::string Text(double size, double x, double y, const std::string& s) {
  char op[240];
  std::snprintf(op, sizeof op, "BT /F1 %.0f Tf %.3f %.3f Td (%s) Tj ET\n", size, x, y, s.c_str());
  return op;
}

std::string Centred(double size, double y, const std::string& s) {
  return Text(size, kMiddle - test::HelveticaWidth(s, size) / 2, y, s);
}

std::string Body(double top) {
  return Text(11, 90, top, "The committee met on the first day of the month and agreed the terms set") +
         Text(11, 90, top - 13.2, "out below, each of them read twice and signed by every member there.");
}

// "PROXY FORMS" over "SCOTLAND", both 14 points and centred, their
// baselines 32.2 apart: read as one box as wide as the title.
std::string TitleBlockPdf() {
  return OnePagePdf(Centred(14, 720, "PROXY FORMS") + Centred(14, 687.8, "SCOTLAND") + Body(655), HelveticaFont(),
                    "595 842");
}

// "Sample Report Title" at 16 points, with two spaces drawn from its start
// to near its end in a text object of their own.
std::string BookmarkedTitlePdf() {
  const std::string title = "Sample Report Title";
  const double x = kMiddle - test::HelveticaWidth(title, 16) / 2;
  char blank[160];
  std::snprintf(blank, sizeof blank, "BT /F1 16 Tf %.3f 720 Td [( ) %d ( )] TJ ET\n", x - 0.1,
                -int((test::HelveticaWidth(title, 16) - 8) * 1000 / 16));
  return OnePagePdf(Centred(16, 720, title) + blank + Body(680), HelveticaFont(), "595 842");
}

// The middles of the lines of words whose tops lie within from..to, top
// first, with their text.
std::vector<std::pair<double, std::string>> LineMiddles(const std::vector<WordBox>& words, double from, double to) {
  struct Line {
    double top, left, right;
    std::string text;
  };
  std::vector<Line> lines;
  for (const WordBox& w : words) {
    if (w.yMin < from || w.yMin > to) continue;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return std::fabs(l.top - w.yMin) < 0.5; });
    if (at == lines.end()) {
      lines.push_back({w.yMin, w.xMin, w.xMax, w.text});
      continue;
    }
    at->left = std::min(at->left, w.xMin);
    at->right = std::max(at->right, w.xMax);
    at->text += " " + w.text;
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.top < b.top; });
  std::vector<std::pair<double, std::string>> out;
  for (const Line& l : lines) out.emplace_back((l.left + l.right) / 2, l.text);
  return out;
}

class CentredHeadingWrapTest : public ServerTest {
 protected:
  std::vector<WordBox> Saved(const std::string& pdf, const std::string& commands, std::string* results) {
    const std::string in = WriteTemp("chwrap_in.pdf", pdf);
    const std::string out = TempPath("chwrap_out.pdf");
    const ServerRun run =
        Run(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    *results = run.results;
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<WordBox> words = test::PdfWordBoxes(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return words;
  }
};

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// Replaced by a text that wraps, or translated about 40 % longer, the
// heading's every line stands about the page's middle, where it stood,
// within a point; the line below it too. The title of a blank drawn
// across it wraps to five lines.
TEST_F(CentredHeadingWrapTest, EveryWrappedLineKeepsTheHeadingsMiddle) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    std::string pdf;
    bool translate;
    std::string from, to;  // a word and its text, or a unit's source and target
    const char* id;        // the unit's
    size_t lines;          // the heading's at least, and what follows it
  };
  const Case cases[] = {
      {"a title over its subtitle, replaced", TitleBlockPdf(), false, "FORMS", "FORMS AND SOME RATHER LONGER WORDING",
       "", 6},
      {"a title over its subtitle, translated", TitleBlockPdf(), true, "PROXY FORMS", "PROXY FORMS OF THE COUNCIL",
       "p1-1", 3},
      {"a title with a blank drawn across it, replaced", BookmarkedTitlePdf(), false, "Report",
       "Report and some rather longer wording that wraps over more lines", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xlf;
    std::string command = ReplaceCommand(c.from, c.to);
    if (c.translate) {
      xlf = WriteTemp("chwrap.xlf", XliffOfUnits({{c.id, c.from, c.to}}));
      command = "<Command Name=\"Translate Import\"><File>" + xlf + "</File></Command>";
    }
    std::string results;
    const std::vector<WordBox> words = Saved(c.pdf, command, &results);
    if (!xlf.empty()) std::remove(xlf.c_str());
    EXPECT_EQ(results.find("Overset"), std::string::npos) << results;
    // The heading's lines and what stands under it, above the body.
    auto lines = LineMiddles(words, 90, 842);
    const auto body = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.second.rfind("The committee", 0) == 0; });
    lines.erase(body, lines.end());
    ASSERT_GE(lines.size(), c.lines) << test::ListedWordBoxes(words) << results;
    for (const auto& [middle, text] : lines) EXPECT_NEAR(middle, kMiddle, 1.0) << text;
  }
}

// A slide's title placed by hand 3 points left of the page's middle, that a
// Replace wraps: its new line stands about the title's own middle. A heading
// set flush left at the margin, whose middle happens to lie 6 points off the
// page's, wraps flush left: it was never centred.
TEST_F(CentredHeadingWrapTest, ATitlePlacedAFewPointsOffTheMiddleWrapsAboutItsOwnMiddle) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string slide_title = "Functional Diagram";
  const double slide_middle = 793.8 / 2 - 3;
  const std::string slide = OnePagePdf(Text(40, slide_middle - test::HelveticaWidth(slide_title, 40) / 2, 520, slide_title),
                                       HelveticaFont(), "793.8 595.3");
  const std::string heading = "Terms of the agreement between the parties named";
  // The page as wide as puts the heading's middle 6 points left of its own.
  const double heading_width = test::HelveticaWidth(heading, 18);
  const std::string flush = OnePagePdf(Text(18, 72, 720, heading) + Body(680), HelveticaFont(),
                                       std::to_string(2 * (72 + heading_width / 2 + 6)) + " 842");
  std::string results;
  {
    SCOPED_TRACE("the slide's title");
    const auto lines =
        LineMiddles(Saved(slide, ReplaceCommand("Diagram", "Diagram Functional"), &results), 0, 595.3);
    ASSERT_EQ(lines.size(), 2u) << results;
    for (const auto& [middle, text] : lines) EXPECT_NEAR(middle, slide_middle, 1.0) << text;
  }
  {
    SCOPED_TRACE("the heading flush left");
    const std::vector<WordBox> words =
        Saved(flush, ReplaceCommand("named", "named above and below in the schedule"), &results);
    // Each line's first word, top first, down to the body.
    std::vector<const WordBox*> firsts;
    for (const WordBox& w : words) {
      auto at = std::find_if(firsts.begin(), firsts.end(), [&](const WordBox* f) { return std::fabs(f->yMin - w.yMin) < 0.5; });
      if (at == firsts.end()) firsts.push_back(&w);
      else if (w.xMin < (*at)->xMin) *at = &w;
    }
    std::sort(firsts.begin(), firsts.end(), [](const WordBox* a, const WordBox* b) { return a->yMin < b->yMin; });
    const auto body = std::find_if(firsts.begin(), firsts.end(), [](const WordBox* f) { return f->text == "The"; });
    ASSERT_GE(body - firsts.begin(), 2) << test::ListedWordBoxes(words) << results;
    for (auto f = firsts.begin(); f != body; ++f) EXPECT_NEAR((*f)->xMin, 72, 0.5) << (*f)->text;
  }
}

}  // namespace
}  // namespace centred_heading_wrap
}  // namespace kyv::Qestra
