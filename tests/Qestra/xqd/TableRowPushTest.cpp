// A cell of a table without rules grown by a replace: the row under it
// goes down whole, each of its cells by the same amount, its label set up
// the side too; the grown box's own row stays. Read back from the saved
// page's word boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "support/PageFixture.h"
#include "XqdFixture.h"
#include "TextLineSupport.h"

namespace kyv::Qestra {
namespace {

using test::ServerTest;

std::string CourierPagePdf(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content), test::CourierFont()});
}

// One line set as a text object of its own, as a word processor sets a
// table's cells.
std::string Line(double x, double y, const std::string& text) {
  return "q 0 0 0 rg BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET Q\n";
}

// A label turned a quarter to read up the page, its end at `top`, each
// letter placed by a matrix of its own (as an office suite writes it).
std::string TurnedLabel(double x, double top, const std::string& text) {
  std::string out = "q 0 0 0 rg BT /F1 10 Tf ";
  double at = top - 6.0 * double(text.size());  // Courier 10: 6 points a character
  for (const char c : text) {
    out += "0 1 -1 0 " + std::to_string(x) + " " + std::to_string(at) + " Tm (" + std::string(1, c) + ") Tj ";
    at += 6;
  }
  return out + "ET Q\n";
}

const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// How far `word` went down the page between the two readings.
double Moved(const std::vector<test::WordBox>& before, const std::vector<test::WordBox>& after,
             const std::string& word) {
  const test::WordBox* a = Word(before, word);
  const test::WordBox* b = Word(after, word);
  EXPECT_TRUE(a && b) << word;
  return a && b ? b->yMin - a->yMin : -1000.0;
}

}  // namespace

class TableRowPushTest : public ServerTest {
 protected:
  struct Readings {
    std::vector<test::WordBox> before, after;
  };

  // The page's word boxes before and after the first duty ("lights ...")
  // is made several lines longer and the page saved.
  Readings GrowFirstDuty(const std::string& content, const std::string& name) {
    const std::string in = test::WriteTemp(name + ".pdf", CourierPagePdf(content));
    Readings r;
    r.before = test::PdfWordBoxes(in);
    const std::string saved = test::TempPath(name + "_saved.pdf");
    const test::ParsedRun run = RunParsed(test::Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>lights</Text></From><To><Text>lights and the heating and then check that the "
        "papers and the letters of the day have come and are laid out</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_GE(run.results.size(), 2u);
    r.after = test::PdfWordBoxes(saved);
    std::remove(saved.c_str());
    return r;
  }
};

// Three columns: a label (turned, or none), duties of a few lines, a name
// of one line, each cell a box of its own, the cells' tops level. The
// first row's duties grow by several lines: the second row's duties, its
// name and its label go down by one amount, the note under the table too;
// the first row's name and label stay.
TEST_F(TableRowPushTest, AGrownCellPushesEveryCellOfTheNextRow) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool labels : {false, true}) {
    SCOPED_TRACE(labels ? "labels turned up the side" : "no labels");
    // Row by row, each row's label first, as the table is written.
    const std::string content = (labels ? TurnedLabel(80, 708, "Morning") : std::string()) +
                                Line(200, 700, "Open the doors and") + Line(200, 688, "switch on the") +
                                Line(200, 676, "lights today.") + Line(360, 700, "Anna") +
                                (labels ? TurnedLabel(80, 658, "Evening") : std::string()) +
                                Line(200, 650, "Answer the desk and") + Line(200, 638, "help visitors.") +
                                Line(360, 650, "Bridget") + Line(72, 600, "Please sign the book.");
    const Readings r = GrowFirstDuty(content, "table_row_push");
    const auto moved = [&](const std::string& word) { return Moved(r.before, r.after, word); };
    const double push = moved("Answer");
    EXPECT_GT(push, 20) << "the row under the grown cell goes down";
    EXPECT_NEAR(moved("Bridget"), push, 0.05);
    EXPECT_NEAR(moved("Please"), push, 0.05);
    EXPECT_NEAR(moved("Anna"), 0, 0.05);
    EXPECT_NEAR(moved("Open"), 0, 0.05);
    if (labels) {
      EXPECT_NEAR(moved("Evening"), push, 0.05);
      EXPECT_NEAR(moved("Morning"), 0, 0.05);
    }
    // The grown cell's text ends over its next row.
    const test::WordBox* out = Word(r.after, "out");
    const test::WordBox* answer = Word(r.after, "Answer");
    ASSERT_TRUE(out && answer);
    EXPECT_LE(out->yMax, answer->yMin + 0.5);
  }
}

// The same lines set on two panels, the duties on one and the names on
// the other (a page of columns, not a table): the edges drawn between
// them part the columns, so the names stand in no row of the duties and
// stay where they are as the duties below the grown one go down.
TEST_F(TableRowPushTest, LinesOnAnotherPanelAreNoCellsOfTheRow) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content = "q 0.9 g 190 480 160 240 re f Q\nq 0.9 g 354 480 120 240 re f Q\n" +
                              Line(200, 700, "Open the doors and") + Line(200, 688, "switch on the") +
                              Line(200, 676, "lights today.") + Line(360, 700, "Anna") +
                              Line(200, 650, "Answer the desk and") + Line(200, 638, "help visitors.") +
                              Line(360, 650, "Bridget");
  const Readings r = GrowFirstDuty(content, "panel_columns");
  EXPECT_GT(Moved(r.before, r.after, "Answer"), 20) << "the duties below go down";
  EXPECT_NEAR(Moved(r.before, r.after, "Bridget"), 0, 0.05);
  EXPECT_NEAR(Moved(r.before, r.after, "Anna"), 0, 0.05);
}

// A ruled table of two columns, as a word processor writes it: each
// column rule one stroke from the top rule to the bottom rule, each row
// rule a stroke of its own. The last row's English cell grows by several
// lines: the bottom rule and the line under the table go down, and the
// three column rules reach down with them, so the grown row is closed on
// both sides and in the middle along its whole height. The cell's last
// line is set so close over the bottom rule that its descenders dip under
// it (the cell is not held at the rule), its frame reaching past it.
TEST_F(TableRowPushTest, TheColumnRulesOfAGrownLastRowLengthenWithIt) {
  if (!test::ToolAvailable("pdftotext") || !test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler tools missing";
  {
    const double foot = 620, base = foot + (0.5);
    std::string content = "0 G\n";
    for (const double y : {700.0, 660.0, foot}) {
      content += "q 1 w 72 " + std::to_string(y) + " m 433 " + std::to_string(y) + " l S Q\n";
    }
    for (const double x : {72.5, 252.5, 432.5}) {
      content += "q 1 w " + std::to_string(x) + " 700 m " + std::to_string(x) + " " + std::to_string(foot) + " l S Q\n";
    }
    content += Line(78, 685, "English") + Line(258, 685, "French") + Line(78, base + 12, "Any dispute goes to") +
               Line(78, base, "the court.") + Line(258, base + 12, "Tout litige va au") + Line(258, base, "tribunal.") +
               Line(72, foot - 14, "Last updated.");
    const std::string in = test::WriteTemp("ruled_last_row.pdf", CourierPagePdf(content));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const std::string saved = test::TempPath("ruled_last_row_saved.pdf");
    const test::ParsedRun run = RunParsed(test::Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>court.</Text></From><To><Text>court of the place where the provider has its "
        "registered office, after an attempt at a friendly settlement.</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_GE(run.results.size(), 2u);
    const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
    const test::WordBox* was = Word(before, "Last");
    const test::WordBox* now = Word(after, "Last");
    ASSERT_TRUE(was && now);
    const double push = now->yMin - was->yMin;
    ASSERT_GT(push, 20) << "the bottom rule and the line under the table go down";
    const test::GrayPage page = test::PopplerGrayPage(saved);
    ASSERT_EQ(page.height, 792);
    const int old_foot = int(792 - foot), new_foot = int(792 - foot + push);
    // The bottom rule went down with the rows.
    EXPECT_LT(page.At(150, new_foot), 128);
    EXPECT_GT(page.At(150, old_foot), 200) << "no rule left at the old foot";
    // Each column rule is drawn down the whole grown row, from over its
    // old foot to the bottom rule as it now stands.
    for (const int x : {72, 252, 432}) {
      int gaps = 0;
      for (int y = 792 - 660 + 2; y <= new_foot - 1; ++y) gaps += page.At(x, y) > 128;
      EXPECT_EQ(gaps, 0) << "column rule at " << x;
    }
    std::remove(saved.c_str());
  }
}

}  // namespace kyv::Qestra
