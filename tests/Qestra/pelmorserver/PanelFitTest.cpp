// A side note set on a coloured panel beside a paragraph, made longer: its
// text is fitted to the panel, and "to fit" is said only when all of it
// stands on the panel. The note's frame as read reached across the column
// beside it, so the panel did not hold it, and the text was fitted to the
// room under the panel: set smaller "to fit", its last line hung past the
// panel's foot onto the white page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace panel_fit {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::WordBox;
using test::WriteTemp;

class PanelFitTest : public ServerTest {};

constexpr double kPageHeight = 842, kPanelLeft = 65.2, kPanelRight = 206.9, kPanelBottom = 591.9,
                 kPanelTop = 633.4;

// A paragraph of 11-point lines across the column, then beside a filled,
// outlined panel at the column's left that holds a note of three 10-point
// lines, then across the column again under it.
std::string NotePage() {
  std::string content = "q 0 0.028 595 842 re W* n\n";
  char op[300];
  // Drawn as a word processor draws a frame's fill and border: one path
  // from the middle of its foot round, filled, then stroked.
  const double mid = (kPanelLeft + kPanelRight) / 2;
  for (const bool fill : {true, false}) {
    const char* paint = fill ? "0.45 0.62 0.81 rg" : "0.2 0.4 0.64 RG q 0 w 0 J 1 j";
    std::snprintf(op, sizeof op, "%s %.2f %.3f m %.2f %.3f l %.2f %.3f l %.2f %.3f l %.2f %.3f l %.2f %.3f l h %s\n",
                  paint, mid, kPanelBottom, kPanelLeft, kPanelBottom, kPanelLeft, kPanelTop, kPanelRight, kPanelTop,
                  kPanelRight, kPanelBottom, mid, kPanelBottom, fill ? "f*" : "S Q");
    content += op;
  }
  content += "0 0 0 rg\n";
  // The paragraph's full lines are justified to the column's right, 538.1.
  const auto line = [&](double x, double y, double size, const char* text, bool justified = false) {
    double tw = 0;
    if (justified) {
      int spaces = 0;
      for (const char* c = text; *c; ++c) spaces += *c == ' ';
      tw = spaces ? (538.1 - x - test::HelveticaWidth(text, size)) / spaces : 0;
    }
    std::snprintf(op, sizeof op, "BT /F1 %.0f Tf %.3f Tw %.1f %.3f Td (%s) Tj ET\n", size, tw, x, y, text);
    content += op;
  };
  const char* across[] = {"The society kept its plots in good order through the year, and the members shared",
                          "tools, seeds and water as agreed at the spring meeting. The new greenhouse was",
                          "finished in June and the tomato plants grew well in it, while the runner beans",
                          "climbed the old fence by the gate. The society kept its plots in good order through"};
  double y = 686.389;
  for (const char* text : across) {
    line(56.8, y, 11, text, true);
    y -= 12.6;
  }
  const char* beside[] = {"the year, and the members shared tools, seeds and water as",
                          "agreed at the spring meeting. The new greenhouse was finished",
                          "in June and the tomato plants grew well in it, while the runner"};
  y = 623.089;
  for (const char* text : beside) {
    line(215.6, y, 11, text, true);
    y -= 12.6;
  }
  const char* under[] = {"beans climbed the old fence by the gate. The society kept its plots in good order",
                         "through the year, and the members shared tools, seeds and water as agreed."};
  y -= 8;  // room under the panel that a longer note could take
  for (const char* text : under) {
    line(56.8, y, 11, text, text != under[1]);
    y -= 12.6;
  }
  line(kPanelLeft, 622.189, 12, "Side note: the water");
  line(kPanelLeft, 608.389, 12, "butts are emptied each");
  line(kPanelLeft, 594.589, 12, "November.");
  return OnePagePdf(content + "Q\n", HelveticaFont(), "595 842");
}

constexpr auto Listed = test::ListedWordBoxes;

TEST_F(PanelFitTest, ALongerNoteIsFittedToItsPanelOrSaidNotToFit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("panel_note.pdf", NotePage());
  const std::string out = test::TempPath("panel_note_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand(1) +
          "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>water butts</Text></From>"
          "<To><Text>water butts and the two big rain barrels by the old shed</Text></To></Replace></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  bool reduced = false, overset = false;
  for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
    const std::string text = d->txt ? d->txt : "";
    reduced = reduced || text.rfind("Font size reduced to ", 0) == 0;
    overset = overset || text.rfind("Overset", 0) == 0;
  }
  ASSERT_TRUE(reduced || overset) << run.results;
  // The note's words: those within the panel's sides, from its top down,
  // set smaller than the paragraph's 11 points.
  const std::vector<WordBox> now = test::PdfWordBoxes(out);
  double lowest = 0;
  int words = 0;
  for (const WordBox& w : now) {
    if (w.xMin < kPanelLeft - 0.5 || w.xMax > kPanelRight + 0.5 || w.yMin < kPageHeight - kPanelTop - 2) continue;
    if (w.yMax - w.yMin > 9.9) continue;
    ++words;
    lowest = std::max(lowest, w.yMax);
  }
  ASSERT_GT(words, 8) << Listed(now);
  // A glyph's descent may reach a little past the panel's foot; a line
  // does not.
  if (!overset) {
    EXPECT_LT(lowest, kPageHeight - kPanelBottom + 1.5) << run.results << Listed(now);
  }
}

}  // namespace
}  // namespace panel_fit
}  // namespace kyv::Qestra
