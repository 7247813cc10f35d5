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

}  // namespace
}  // namespace push_table_rows
}  // namespace kyv::Qestra
