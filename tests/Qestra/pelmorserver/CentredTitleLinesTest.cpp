// A title of two lines centred on the page, its first line centred with
// the space that closes it (as a word processor sets a line as wide as its
// column), so that its ink stands half a space off the second line's
// middle: what is left when the first line's words are deleted, or the
// first line shortened, stands about the title's middle. A heading of two
// lines set flush left keeps its left edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace centred_title_lines {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// An A4 page: its middle; Courier's advance per letter at 14 points.
constexpr double kMiddle = 297.5;
constexpr double kSize = 14;
constexpr double kAdvance = 0.6 * kSize;

std::string Text(double x, double y, const std::string& s) {
  char op[240];
  std::snprintf(op, sizeof op, "BT /F1 %.0f Tf %.3f %.3f Td (%s) Tj ET\n", kSize, x, y, s.c_str());
  return op;
}

// Centred with all it draws, its closing space too.
std::string Centred(double y, const std::string& s) {
  return Text(kMiddle - kAdvance * double(s.size()) / 2, y, s);
}

const std::string kFirst = "MINISTRY OF ECONOMIC GROWTH AND TRADE";
const std::string kSecond = "OF THE FEDERATION";

std::string Body() {
  return Text(72, 600, "The committee met on the first day") + Text(72, 584, "of the month and agreed the terms.");
}

std::string CentredTitlePdf() {
  return OnePagePdf(Centred(720, kFirst + " ") + Centred(704, kSecond) + Body(), CourierFont(), "595 842");
}

std::string FlushLeftHeadingPdf() {
  return OnePagePdf(Text(72, 720, kFirst + " ") + Text(72, 704, kSecond) + Body(), CourierFont(), "595 842");
}

struct Line {
  double top, left, right;
  std::string text;
};

// The lines of words above the body, top first.
std::vector<Line> TitleLines(const std::vector<WordBox>& words) {
  std::vector<Line> lines;
  for (const WordBox& w : words) {
    if (w.yMin > 200) continue;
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
  return lines;
}

class CentredTitleLinesTest : public ServerTest {
 protected:
  std::vector<Line> Saved(const std::string& pdf, const std::string& command, std::string* results) {
    const std::string in = WriteTemp("ctlines_in.pdf", pdf);
    const std::string out = TempPath("ctlines_out.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + command +
                                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                       in));
    *results = run.results;
    EXPECT_EQ(run.status, 0) << run.results;
    const std::vector<Line> lines = TitleLines(test::PdfWordBoxes(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    return lines;
  }
};

// The first line's words, and its closing space too when `with_space`.
std::string DeleteFirstLine(const std::string& box, bool with_space) {
  return "<Command Name=\"Delete Text\" OID=\"" + box + "\" Pos=\"0\" GlyphCount=\"" +
         std::to_string(kFirst.size() + (with_space ? 1 : 0)) + "\"/>";
}

std::string Replace(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// The first line's words deleted (its closing space left), the line left
// over stands about the title's middle; the first line shortened, both
// lines do. Set flush left, each line left over starts where the heading
// did.
TEST_F(CentredTitleLinesTest, WhatIsLeftOfATitleKeepsItsMiddleAndAFlushHeadingItsEdge) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string box = test::FirstTextOid(Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", WriteTemp("ctlines_list.pdf", CentredTitlePdf())))
                                                 .results);
  ASSERT_FALSE(box.empty());
  struct Case {
    const char* name;
    std::string pdf;
    std::string command;
    size_t lines;
    bool centred;
  };
  const Case cases[] = {
      {"the centred title's first line's words deleted", CentredTitlePdf(), DeleteFirstLine(box, false), 1, true},
      {"the centred title's first line shortened", CentredTitlePdf(), Replace("ECONOMIC", "ECONOMY"), 2, true},
      {"the flush heading's first line deleted", FlushLeftHeadingPdf(), DeleteFirstLine(box, true), 1, false},
      {"the flush heading's first line shortened", FlushLeftHeadingPdf(), Replace("ECONOMIC", "ECONOMY"), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string results;
    const std::vector<Line> lines = Saved(c.pdf, c.command, &results);
    ASSERT_EQ(lines.size(), c.lines) << results;
    EXPECT_EQ(lines.back().text, kSecond);
    for (const Line& l : lines) {
      // A line that goes on stands about the middle by its ink, or with its
      // closing space as it was set.
      const double ink = (l.left + l.right) / 2, closed = ink + (&l == &lines.back() ? 0 : kAdvance / 2);
      if (c.centred) {
        EXPECT_NEAR(std::fabs(ink - kMiddle) < std::fabs(closed - kMiddle) ? ink : closed, kMiddle, 1.0) << l.text;
      } else {
        EXPECT_NEAR(l.left, 72, 0.5) << l.text;
      }
    }
  }
}

// A title of two lines as above over a heading in white on a dark band,
// centred about the same middle: the title made longer wraps, each of its
// lines about its middle, and the heading stays a line of its own about
// it, none of the title's words set before it nor its own words after the
// title's.
TEST_F(CentredTitleLinesTest, AHeadingInAnotherColourUnderATitleStaysItsOwnLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string pdf =
      OnePagePdf(Centred(720, "REPORT COVERING THE WEEK ") + Centred(704, "FROM 7/10/2017 THROUGH 7/16/2017") +
                     "0.1 0.1 0.1 rg 100 684.5 395 16 re f 1 1 1 rg\n" + Centred(688, "CRIME COMPLAINTS") +
                     "0 0 0 rg\n" + Body(),
                 CourierFont(), "595 842");
  std::string results;
  const std::vector<Line> lines = Saved(pdf, Replace("THE", "THE LONGER WORD"), &results);
  ASSERT_GE(lines.size(), 4u) << results;
  EXPECT_EQ(lines[lines.size() - 2].text.substr(0, 4), "FROM") << results;
  EXPECT_EQ(lines.back().text, "CRIME COMPLAINTS") << results;
  for (const Line& l : lines) EXPECT_NEAR((l.left + l.right) / 2, kMiddle, 1.0) << l.text;
}

}  // namespace
}  // namespace centred_title_lines
}  // namespace kyv::Qestra
