// A justified paragraph set one and a half times its size apart or a
// little more, on a page that shows it as the upright page does though its
// content is drawn turned (a /Rotate turned back, or a text turned half
// round), or drawn mirrored: it reads as one paragraph and a longer word
// re-flows it whole, justified, at its own leading, as on the upright
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

constexpr double kJustSize = 11, kJustLeft = 72, kJustMeasure = 468;
// The leadings tried: one and a half sizes, and a little more.
constexpr double kJustLeadings[] = {16.5, 19};

// The page as shown, 612 wide and 792 high: a paragraph of three lines,
// the first two justified to the measure by their word gaps, then a second
// of two, a blank line below it, all `leading` apart.
std::string JustifiedPdf(const char* page, const char* turn, double leading) {
  const std::vector<std::vector<std::string>> paragraphs = {
      {"The committee reviewed every proposal submitted during the spring session and found that",
       "most of them met the published criteria for funding. Several applicants asked for clarification",
       "about the timeline and the secretary agreed to send a revised schedule."},
      {"A second paragraph follows with ordinary words, set justified as well, so that each full line",
       "reaches the right margin while its last line stays short."}};
  std::string body = "BT /F1 11 Tf " + std::to_string(leading) + " TL 72 720 Td\n";
  for (const auto& lines : paragraphs) {
    for (size_t k = 0; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      if (k + 1 == lines.size()) {
        body += "(" + line + ") Tj T* T*\n";
        continue;
      }
      const int gaps = int(std::count(line.begin(), line.end(), ' '));
      const double spread = -(kJustMeasure - HelveticaWidth(line, kJustSize)) / gaps * 1000 / kJustSize;
      std::string tj = "[(";
      for (const char c : line) tj += c == ' ' ? " ) " + std::to_string(spread) + " (" : std::string(1, c);
      body += tj + ")] TJ T*\n";
    }
  }
  body += "ET\n";
  if (*turn) body = std::string("q ") + turn + " cm\n" + body + "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  std::string("<< /Type /Page /Parent 2 0 R ") + page +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(body), HelveticaFont()});
}

// A line as the page shows it upright: its words, ends and top.
struct ShownLine {
  std::string text;
  double left = 0, right = 0, top = 0;
};

struct JustifiedLook {
  const char* what;
  const char* page;
  const char* turn;
  bool flipsX, flipsY;  // what undoes the look, on the page as shown
};

const JustifiedLook kJustifiedLooks[] = {
    {"upright", "/MediaBox [0 0 612 792]", "", false, false},
    {"/Rotate 90, drawn turned back", "/MediaBox [0 0 792 612] /Rotate 90", "0 1 -1 0 792 0", false, false},
    {"/Rotate 270, drawn turned back", "/MediaBox [0 0 792 612] /Rotate 270", "0 -1 1 0 0 612", false, false},
    {"text turned half round", "/MediaBox [0 0 612 792]", "-1 0 0 -1 612 792", true, true},
    {"mirrored left to right", "/MediaBox [0 0 612 792]", "-1 0 0 1 612 0", true, false},
    {"mirrored top to bottom", "/MediaBox [0 0 612 792]", "1 0 0 -1 0 792", false, true},
};

// The lines of the first paragraph's place (as shown, above 120 from the
// top), the look undone. Mirrored left to right the page's words read a
// glyph each: a word's glyphs touch, words stand a space apart.
std::vector<ShownLine> ShownLines(const std::string& pdf, const JustifiedLook& look) {
  std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  for (test::WordBox& w : words) {
    const double x0 = look.flipsX ? 612 - w.xMax : w.xMin, x1 = look.flipsX ? 612 - w.xMin : w.xMax;
    const double y0 = look.flipsY ? 792 - w.yMax : w.yMin, y1 = look.flipsY ? 792 - w.yMin : w.yMax;
    w = {w.page, x0, y0, x1, y1, w.text};
  }
  std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
    return std::abs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<ShownLine> out;
  for (const test::WordBox& w : words) {
    if (w.yMin > 120) continue;
    if (out.empty() || std::abs(out.back().top - w.yMin) > 1) out.push_back({"", w.xMin, w.xMax, w.yMin});
    ShownLine& line = out.back();
    line.text += (line.text.empty() || w.xMin - line.right < 1 ? "" : " ") + w.text;
    line.right = std::max(line.right, w.xMax);
  }
  return out;
}

// One unit for the whole paragraph, as on the upright page. Each line of
// it was a paragraph of its own where its lines were parted by their
// spacing and not joined again: lines a little wider apart than one and a
// half sizes drawn turned (joined only where they read upright on the
// page's own space), and lines exactly that far apart, upright or turned
// (joined only from past it; and turned, their spacing a hair under it,
// some were never parted), and lines drawn mirrored, never joined at all.
TEST_F(ServerTest, AWideSpacedJustifiedParagraphDrawnTurnedOrMirroredExportsAsOneUnit) {
  const std::string whole =
      "The committee reviewed every proposal submitted during the spring session and found that most of them met "
      "the published criteria for funding. Several applicants asked for clarification about the timeline and the "
      "secretary agreed to send a revised schedule.";
  for (const double leading : kJustLeadings) {
    for (const JustifiedLook& look : kJustifiedLooks) {
      SCOPED_TRACE(std::string(look.what) + ", leading " + std::to_string(leading));
      const std::string in = WriteTemp("turned_justified.pdf", JustifiedPdf(look.page, look.turn, leading));
      const std::string xliff = TempPath("turned_justified.xlf");
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status,
                0);
      const std::vector<std::string> sources = test::XliffSources(test::ReadAll(xliff));
      ASSERT_FALSE(sources.empty());
      EXPECT_EQ(sources.front(), whole);
      for (const std::string& f : {in, xliff}) std::remove(f.c_str());
    }
  }
}

// A longer word on the first line re-flows the whole paragraph: its full
// lines justified to the measure, its lines at their own leading, nothing
// below pushed down. Read as lines alone, only the edited line was set
// again, ragged, its last words on a new line at ordinary leading, and
// the lines below it pushed down; mirrored, only the edited line was set
// again, smaller to fit.
TEST_F(ServerTest, AWideSpacedJustifiedParagraphDrawnTurnedOrMirroredReflowsWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const double leading : kJustLeadings) {
    for (const JustifiedLook& look : kJustifiedLooks) {
      SCOPED_TRACE(std::string(look.what) + ", leading " + std::to_string(leading));
      const std::string in = WriteTemp("turned_justified.pdf", JustifiedPdf(look.page, look.turn, leading));
      const std::string out = TempPath("turned_justified_out.pdf");
      const ServerRun run =
          Run(Commands("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                       "<From><Text>proposal</Text></From><To><Text>proposal and counter-proposal</Text></To>"
                       "</Replace></Command><Command Name=\"SavePDF\"><File>" +
                           out + "</File></Command>",
                       in));
      ASSERT_EQ(run.status, 0) << run.results;
      EXPECT_EQ(run.results.find("pushed down"), std::string::npos) << run.results;
      const std::vector<ShownLine> lines = ShownLines(out, look);
      ASSERT_EQ(lines.size(), 3u) << run.results;
      std::string text;
      for (const ShownLine& l : lines) text += (text.empty() ? "" : " ") + l.text;
      EXPECT_EQ(text,
                "The committee reviewed every proposal and counter-proposal submitted during the spring session and "
                "found that most of them met the published criteria for funding. Several applicants asked for "
                "clarification about the timeline and the secretary agreed to send a revised schedule.");
      for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_NEAR(lines[k].left, kJustLeft, 0.5) << lines[k].text;
        if (k + 1 < lines.size()) {
          EXPECT_NEAR(lines[k].right, kJustLeft + kJustMeasure, 0.5) << lines[k].text;
          EXPECT_NEAR(lines[k + 1].top - lines[k].top, leading, 0.3) << lines[k + 1].text;
        }
      }
      for (const std::string& f : {in, out}) std::remove(f.c_str());
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra
