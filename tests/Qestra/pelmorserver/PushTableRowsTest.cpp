// A block set larger over one column of a table drawn without rules, each
// cell a box of its own and the columns far apart: the push takes the
// table's rows whole, every cell of a row on one baseline still, and what
// lies under the table across its width goes down with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace push_table_rows {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

const char* const kCells[][3] = {{"Item", "Qty", "Amount"},
                                 {"Paper", "3", "6.30"},
                                 {"Index", "10", "8.50"},
                                 {"Stapler", "1", "14.99"}};

// Totals over the amount column at (470, 500) and (470, 487), 10 points;
// under them `rows` rows of three cells at x 40, 250 and 480, 18 points
// apart from 460 down; a centred line 10 points under the last row.
std::string TablePage(int rows) {
  std::string content = "BT /F1 10 Tf 470 500 Td (Subtotal 3,170.40) Tj ET\n"
                        "BT /F1 10 Tf 470 487 Td (Total due 3,804.48) Tj ET\n";
  int y = 460;
  for (int r = 0; r < rows; ++r, y -= 18) {
    const char* const x[] = {"40", "250", "480"};
    for (int c = 0; c < 3; ++c) {
      content += std::string("BT /F1 10 Tf ") + x[c] + " " + std::to_string(y) + " Td (" + kCells[r][c] + ") Tj ET\n";
    }
  }
  content += "BT /F1 10 Tf 200 " + std::to_string(y - 10) + " Td (Thank you for your custom) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "595 600");
}

class PushTableRowsTest : public ServerTest {};

TEST_F(PushTableRowsTest, AGrowingBlockMovesEachRowWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const int rows : {4, 3, 2}) {
    SCOPED_TRACE(rows);
    const std::string in = WriteTemp("push_table_rows.pdf", TablePage(rows));
    const std::string out = TempPath("push_table_rows_out.pdf");
    const std::string oid = test::FirstTextOid(RunEditPage(in).results);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\"><FontSize>16</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    std::map<std::string, double> was, now;  // a word's foot, from the page's top
    for (const test::WordBox& w : before) was[w.text] = w.yMax;
    for (const test::WordBox& w : after) now[w.text] = w.yMax;
    // The totals' last line, set larger, ends lower than the first row stood.
    ASSERT_TRUE(now.count("3,804.48")) << test::PdfText(out);
    EXPECT_GT(now["3,804.48"], was["Item"]);
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(kCells[row][0]);
      for (const char* cell : kCells[row]) ASSERT_TRUE(now.count(cell) && was.count(cell)) << cell;
      const double amount = now[kCells[row][2]];
      EXPECT_GT(amount, now["3,804.48"]);  // under the grown block
      // One baseline across the row, and every cell moved as far.
      EXPECT_NEAR(now[kCells[row][0]], amount, 0.05);
      EXPECT_NEAR(now[kCells[row][1]], amount, 0.05);
      EXPECT_NEAR(now[kCells[row][0]] - was[kCells[row][0]], amount - was[kCells[row][2]], 0.05);
    }
    // What stood under the table moved by as much as its rows.
    const double by = now[kCells[0][0]] - was[kCells[0][0]];
    EXPECT_GT(by, 1);
    EXPECT_NEAR(now["Thank"] - was["Thank"], by, 0.05);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Three columns of prose and code side by side, their first boxes level:
// in the side columns a blank line (a space) opens each later paragraph's
// box, standing level with a line of code in the middle. A longer heading
// over the code pushes the code down; the side columns are no table's
// rows and stay where they stood.
std::string ColumnsPage() {
  struct Line {
    int x, y, size;
    const char* text;
  };
  const Line lines[] = {
      {40, 500, 10, "Left column of running text,"}, {40, 488, 10, "set on its lines."},
      {40, 464, 8, " "},                             {40, 452, 8, "A second paragraph here"},
      {40, 440, 8, "runs on over its lines"},        {40, 428, 8, "and ends."},
      {40, 404, 10, " "},                            {40, 392, 10, "A third one runs"},
      {40, 380, 10, "on and ends."},                 {220, 500, 10, "Here is the code used:"},
      {220, 464, 9, "var total int = 0"},            {220, 436, 11, "for i := 0; i < 9; i++ {"},
      {220, 404, 9, "total += i"},                   {220, 376, 11, "return total"},
      {400, 500, 10, "Right column of text that"},  {400, 488, 10, "runs on and ends."},
      {400, 464, 9, " "},                            {400, 452, 9, "Its second paragraph"},
      {400, 440, 9, "runs on too and ends."},        {400, 404, 10, " "},
      {400, 392, 10, "Then more."}};
  std::string content;
  for (const Line& l : lines) {
    content += "BT /F1 " + std::to_string(l.size) + " Tf " + std::to_string(l.x) + " " + std::to_string(l.y) +
               " Td (" + l.text + ") Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont(), "600 600");
}

TEST_F(PushTableRowsTest, ColumnsWithBlankLinesBesideTheGrownOneAreNoRows) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("push_columns.pdf", ColumnsPage());
  const std::string out = TempPath("push_columns_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>Here is "
      "the code used:</Text></From><To><Text>Here is the code that we used in the program to sum the numbers from "
      "zero up to nine, one line after the other:</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  std::map<std::string, double> was, now;  // a word's foot, from the page's top (first one)
  for (const test::WordBox& w : before) was.emplace(w.text, w.yMax);
  for (const test::WordBox& w : after) now.emplace(w.text, w.yMax);
  for (const char* word : {"var", "return", "over", "third", "Its", "Then", "Left", "Right"}) {
    ASSERT_TRUE(was.count(word) && now.count(word)) << word << "\n" << test::PdfText(out);
  }
  // The code under the heading goes down, every line as far.
  const double by = now["var"] - was["var"];
  EXPECT_GT(by, 2) << run.results;
  EXPECT_NEAR(now["return"] - was["return"], by, 0.05);
  // The columns beside stay, their blank lines and all.
  for (const char* word : {"over", "third", "Its", "Then", "Left", "Right"}) {
    EXPECT_NEAR(now[word], was[word], 0.05) << word << "\n" << run.results;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A heading over a table's rows of three cells, two rows with an empty
// cell of spaces at their left, away from the heading: set larger, the
// heading pushes the rows down keeping the gap over them, each row on one
// baseline; the blank cells, printing nothing, hold no row back and no row
// is told broken.
TEST_F(PushTableRowsTest, BlankCellsBesideRowsHoldNothingBack) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const char* const rows[][3] = {{"Alpha", "12", "7"}, {"Bravo", "30", "4"}, {"Charlie", "8", "15"}, {"Delta", "21", "9"}};
  std::string content = "BT /F1 12 Tf 130 520 Td (Complaints by district and month) Tj ET\n";
  for (int k = 0; k < 4; ++k) {
    const std::string y = std::to_string(490 - 18 * k);
    const char* const x[] = {"130", "460", "545"};
    for (int c = 0; c < 3; ++c) content += std::string("BT /F1 10 Tf ") + x[c] + " " + y + " Td (" + rows[k][c] + ") Tj ET\n";
    if (k == 1 || k == 2) content += "BT /F1 10 Tf 40 " + y + " Td (   ) Tj ET\n";
  }
  const std::string in = WriteTemp("push_blank_cells.pdf", OnePagePdf(content, HelveticaFont(), "600 600"));
  const std::string out = TempPath("push_blank_cells_out.pdf");
  const std::string oid = test::FirstTextOid(RunEditPage(in).results);
  ASSERT_FALSE(oid.empty());
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
      "<Command Name=\"Set Font Size\" OID=\"" + oid + "\"><FontSize>22</FontSize></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("out of the rows"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  std::map<std::string, double> was, now;  // a word's foot, from the page's top
  for (const test::WordBox& w : before) was[w.text] = w.yMax;
  for (const test::WordBox& w : after) now[w.text] = w.yMax;
  ASSERT_TRUE(now.count("Complaints") && now.count("Alpha")) << test::PdfText(out);
  // The heading's foot went down; the first row keeps its gap under it.
  const double grown = now["Complaints"] - was["Complaints"];
  ASSERT_GT(grown, 2);
  const double by = now["Alpha"] - was["Alpha"];
  EXPECT_GT(by, grown - 1) << run.results;
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    for (const char* cell : row) {
      ASSERT_TRUE(now.count(cell) && was.count(cell)) << cell;
      EXPECT_NEAR(now[cell] - was[cell], by, 0.05) << cell;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace push_table_rows
}  // namespace kyv::Qestra
