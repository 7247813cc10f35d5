// Translation on pages turned by /Rotate whose content is turned back
// upright: a longer text wraps in its frame as it does on an upright page
// of the same look, choices beside their buttons keep their line ends, and
// a table's cells stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

bool TurnedTools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

// The sources of the exported units, in order.
std::vector<std::string> TurnedSources(const std::string& xliff) {
  std::vector<std::string> out;
  const std::string x = ReadAll(xliff);
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 8)) {
    const size_t end = x.find("</source>", at);
    if (end == std::string::npos) break;
    out.push_back(x.substr(at + 8, end - at - 8));
  }
  return out;
}

// The unit whose source is `source` given `target`; the file written back.
void TurnedTranslate(const std::string& xliff, const std::string& source, const std::string& target) {
  std::string x = ReadAll(xliff);
  const size_t src = x.find("<source>" + source + "</source>");
  ASSERT_NE(src, std::string::npos) << x;
  const size_t tgt = x.find("<target/>", src);
  ASSERT_NE(tgt, std::string::npos) << x;
  x.replace(tgt, 9, "<target>" + target + "</target>");
  std::ofstream(xliff, std::ios::binary) << x;
}

// How the page is drawn: all as shown 792 wide and 612 high, a line alone
// in Courier 20 (12 points a letter) at 72 from the left, 66 from the top,
// a link's line under it, and a thick frame about them whose inner side
// stands at 602 from the left.
struct TurnedLook {
  const char* what;
  const char* page;      // the page's /MediaBox and /Rotate
  const char* stamp;     // text drawn on the page's own space, or empty
  const char* turn;      // the matrix the content is drawn in, or empty
  bool form;             // the content is a form drawn in that matrix
};

std::string TurnedPagePdf(const TurnedLook& look) {
  const std::string body =
      "BT /F1 20 Tf 1 0 0 1 72 546 Tm (Thick green border surrounds page.) Tj 0 -40 Td /F1 24 Tf "
      "(https://www.qbilt.org) Tj ET\n10 w 5 5 602 602 re S\n";
  std::string content = look.stamp;
  std::string resources = "/Font << /F1 5 0 R >>";
  std::vector<std::string> more;
  if (look.form) {
    content += std::string("q ") + look.turn + " cm /X1 Do Q\n";
    resources += " /XObject << /X1 6 0 R >>";
    more.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 612] /Resources << /Font << /F1 5 0 R >> >> "
                   "/Length " +
                   std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
  } else if (*look.turn) {
    content += std::string("q ") + look.turn + " cm\n" + body + "Q\n";
  } else {
    content += body;
  }
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      std::string("<< /Type /Page /Parent 2 0 R ") + look.page +
                                          " /Contents 4 0 R /Resources << " + resources + " >> >>",
                                      Stream(content), CourierFont()};
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects);
}

// The line alone translated a third longer wraps in its frame and is set
// smaller to fit over the link, as on an upright page of the same look.
// On the turned page the box was held to no drawn frame (its lines are
// level only as shown), and a title set down the sheet's edge was taken
// for the edge of its text column: the line ran on across the frame's
// side (and out of the form's box, cut off), said only to cross a rule.
TEST_F(ServerTest, ALongerLineOnATurnedPageWrapsInItsFrame) {
  if (!TurnedTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const char* stamp_up = "BT /F1 24 Tf 72 720 Td (Page 5 - red, 90) Tj ET\n";
  const char* stamp_down = "BT /F1 24 Tf 0 -1 1 0 716 540 Tm (Page 5 - red, 90) Tj ET\n";
  const TurnedLook looks[] = {
      {"an upright page with a title down its edge", "/MediaBox [0 0 792 612]", stamp_down, "", false},
      {"a turned page", "/MediaBox [0 0 612 792] /Rotate 90", "", "0 1 -1 0 612 0", false},
      {"a turned page with a title along the sheet", "/MediaBox [0 0 612 792] /Rotate 90", stamp_up, "0 1 -1 0 612 0",
       false},
      {"a form drawn turned on a turned page with a title", "/MediaBox [0 0 612 792] /Rotate 90", stamp_up,
       "0 1 -1 0 612 0", true},
  };
  const std::string source = "Thick green border surrounds page.", added = " Thick green";
  for (const TurnedLook& look : looks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("turned_line.pdf", TurnedPagePdf(look));
    const std::string xliff = TempPath("turned_line.xlf"), out = TempPath("turned_line_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    TurnedTranslate(xliff, source, source + added);
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Printed over"), std::string::npos) << run.results;
    EXPECT_NE(run.results.find("Font size reduced to "), std::string::npos) << run.results;
    // The translated line's words, above the link (from 90 down).
    std::string text;
    std::vector<double> rows;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.yMin > 88 || w.xMin > 650) continue;
      EXPECT_LE(w.xMax, 597) << w.text << "\n" << run.results;
      text += (text.empty() ? "" : " ") + w.text;
      if (std::none_of(rows.begin(), rows.end(), [&](double y) { return std::abs(y - w.yMin) < 1; })) {
        rows.push_back(w.yMin);
      }
    }
    EXPECT_EQ(text, source + added) << run.results;
    EXPECT_EQ(rows.size(), 2u) << text << "\n" << run.results;
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// Three choices stacked, each label beside its own radio button's widget,
// in Courier 10; on a page turned by /Rotate 90 (`turned`) the content is
// drawn turned back upright and the widgets stand where it shows them.
std::string TurnedChoicesPdf(bool turned) {
  const char* labels[] = {"radio button 1", "radio button 2", "radio button 3"};
  std::string content = turned ? "q 0 1 -1 0 612 0 cm\n" : "";
  std::string annots;
  std::vector<std::string> widgets;
  for (int k = 0; k < 3; ++k) {
    const int y = 500 - 14 * k;
    content += "BT /F1 10 Tf 90 " + std::to_string(y) + " Td (" + labels[k] + ") Tj ET\n";
    // The button's box as shown: 74 to 84 across, y - 2 to y + 8 up.
    const int x0 = 74, x1 = 84, y0 = y - 2, y1 = y + 8;
    const std::string rect = turned ? std::to_string(612 - y1) + " " + std::to_string(x0) + " " +
                                          std::to_string(612 - y0) + " " + std::to_string(x1)
                                    : std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
                                          std::to_string(y1);
    widgets.push_back("<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [" + rect + "] /F 4 >>");
    annots += (k ? " " : "") + std::to_string(7 + k) + " 0 R";
  }
  if (turned) content += "Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R ") +
          (turned ? "/MediaBox [0 0 612 792] /Rotate 90" : "/MediaBox [0 0 792 612]") +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [" + annots + "] >>",
      Stream(content),
      CourierFont(),
      "<< /FT /Btn /Ff 49152 /T (choice) /Kids [" + annots + "] >>"};
  objects.insert(objects.end(), widgets.begin(), widgets.end());
  return MakePdf(objects);
}

// The choices keep their line ends in the export on the turned page as on
// the upright one: there the lines' boxes, already as shown, were turned
// again before they were set beside the widgets, met none, and the three
// labels were read as one wrapped paragraph.
TEST_F(ServerTest, ChoicesBesideTheirButtonsKeepTheirLineEndsOnATurnedPage) {
  if (!TurnedTools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "page turned by /Rotate 90" : "upright page");
    const std::string in = WriteTemp("turned_choices.pdf", TurnedChoicesPdf(turned));
    const std::string xliff = TempPath("turned_choices.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    EXPECT_EQ(TurnedSources(xliff), std::vector<std::string>{"radio button 1&#13;radio button 2&#13;radio button 3"})
        << ReadAll(xliff);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// A page of Courier text shown 792 wide and 612 high: `body` drawn
// upright, or turned by `turn` on a page whose /Rotate turns it back.
std::string TurnedBodyPdf(std::string body, const char* page, const char* turn) {
  if (*turn) body = std::string("q ") + turn + " cm\n" + body + "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  std::string("<< /Type /Page /Parent 2 0 R ") + page +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(body), CourierFont()});
}

// The looks of such a page: its media box and /Rotate, and the turn its
// content is drawn under.
struct PageTurn {
  const char* what;
  const char* page;
  const char* turn;
};
const PageTurn kPageTurns[] = {
    {"upright", "/MediaBox [0 0 792 612]", ""},
    {"turned a quarter by /Rotate 90, drawn turned back", "/MediaBox [0 0 612 792] /Rotate 90", "0 1 -1 0 612 0"},
    {"turned by /Rotate 270, drawn turned back", "/MediaBox [0 0 612 792] /Rotate 270", "0 -1 1 0 0 792"},
    {"turned by /Rotate 180, drawn turned back", "/MediaBox [0 0 792 612] /Rotate 180", "-1 0 0 -1 792 612"},
};

// A ruled table of two rows and two narrow cells, as shown 792 wide and
// 612 high, each cell's text a word gap or so from the rule before the
// next: drawn upright, or turned on a page whose /Rotate turns it back
// (`page`, `turn`).
std::string TurnedTablePdf(const char* page, const char* turn) {
  std::string body =
      "0.5 w 72 500 m 272 500 l S 72 530 m 272 530 l S 72 560 m 272 560 l S "
      "72 500 m 72 560 l S 108 500 m 108 560 l S 272 500 m 272 560 l S\n"
      "BT /F1 10 Tf 76 542 Td (Name) Tj ET BT /F1 10 Tf 112 542 Td (Value here) Tj ET\n"
      "BT /F1 10 Tf 76 512 Td (Total) Tj ET BT /F1 10 Tf 112 512 Td (42) Tj ET\n";
  return TurnedBodyPdf(body, page, turn);
}

// Each cell is a unit of its own on a page that shows the table as the
// upright one does: drawn turned, the cells of a row were measured in the
// line's own frame, where the rule between them did not stand, and each
// row was exported as one unit, its cells glued ("Name Value here").
TEST_F(ServerTest, ATableDrawnTurnedOnATurnedPageKeepsItsCellsApart) {
  for (const PageTurn& c : kPageTurns) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("turned_table.pdf", TurnedTablePdf(c.page, c.turn));
    const std::string xliff = TempPath("turned_table.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    EXPECT_EQ(TurnedSources(xliff), (std::vector<std::string>{"Name", "Value here", "Total", "42"})) << ReadAll(xliff);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// Numbered items whose wrapped lines hang under their text by spaces the
// writer drew at the item's start, as shown 792 wide and 612 high: drawn
// upright, or turned on a page whose /Rotate turns it back.
std::string TurnedHangingItemsPdf(const char* page, const char* turn) {
  const char* const lines[] = {"6. To assess the durability of the effect of the drug on plasma sCD14 ",
                               "    concentrations 4 weeks after stopping the drug or placebo (week 20). ",
                               "7. To assess the durability of the effect of the drug on the share of ",
                               "    T-cell subpopulations 4 weeks after stopping the drug (week 20).",
                               "8. To assess the durability of the effect on the ratio of the cells."};
  std::string body;
  for (int k = 0; k < 5; ++k) {
    char op[200];
    std::snprintf(op, sizeof op, "BT /F1 10 Tf 72 %.1f Td (%s) Tj ET\n", 500 - 11.5 * k, lines[k]);
    body += op;
  }
  return TurnedBodyPdf(body, page, turn);
}

// The items export as the same units on a turned page that shows them as
// the upright one does: read across the page's own space, each wrapped
// line stood a line's pitch in from the line before, was taken for a
// line hung under it, and joined its item by a forced break, which the
// import then set at the item's number.
TEST_F(ServerTest, HangingItemsDrawnTurnedOnATurnedPageExportAsUpright) {
  std::vector<std::string> upright;
  for (const PageTurn& c : kPageTurns) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("turned_items.pdf", TurnedHangingItemsPdf(c.page, c.turn));
    const std::string xliff = TempPath("turned_items.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::vector<std::string> sources = TurnedSources(xliff);
    if (upright.empty()) {
      upright = sources;
      ASSERT_GE(upright.size(), 3u) << ReadAll(xliff);
    } else {
      EXPECT_EQ(sources, upright) << ReadAll(xliff);
    }
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
  for (const std::string& s : upright) EXPECT_EQ(s.find("&#13;"), std::string::npos) << s;
}

}  // namespace
}  // namespace kyv::Qestra
