// A form's ruled cell whose box reaches down over the next row's text (a
// question with its answer line, and under it, inside the same rules, a
// row of its own) set twice as large: no size fits it, so its lines that
// fit show at the size asked and the rest are named as not shown; the row
// under it is not printed over.
#include <gtest/gtest.h>

#include <string>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace grown_cell_room {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// One ruled cell 110..540 wide, 700..745 high, a short rule and a column
// rule closing a corner of it at its foot; 9-point text: the question, its
// answer line, and two rows under them.
std::string FormCellPage() {
  const std::string rules =
      "0.5 w 110 745 m 540 745 l S 110 700 m 540 700 l S 110 700 m 110 745 l S 540 700 m 540 745 l S\n"
      "380 719 m 540 719 l S 400 700 m 400 719 l S\n";
  const std::string text =
      "BT /F1 9 Tf 1 0 0 1 119 735 Tm (Does the travel method or destination require notification to our "
      "insurer?) Tj ET\n"
      "BT /F1 9 Tf 1 0 0 1 119 724 Tm (Yes No If yes, refer to the travel page) Tj ET\n"
      "BT /F1 9 Tf 1 0 0 1 119 712 Tm (Arrangements have been made regarding my teaching) Tj ET\n"
      "BT /F1 9 Tf 1 0 0 1 410 712 Tm (Yes) Tj ET\n"
      "BT /F1 9 Tf 1 0 0 1 119 703 Tm (Arrangements have been made for supervision) Tj ET\n"
      "BT /F1 9 Tf 1 0 0 1 410 703 Tm (Yes) Tj ET\n";
  return OnePagePdf(rules + text, HelveticaFont());
}

// Dark pixels in a rectangle of the page (72 dpi, y from the page's top).
int DarkIn(const testing::RenderedPage& r, int left, int top, int right, int bottom) {
  int dark = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
  }
  return dark;
}

TEST_F(ServerTest, ACellSetLargerThanAnySizeFitsShowsWhatFitsAndPrintsNotOverTheRowUnderIt) {
  const std::string in = WriteTemp("grown_cell_in.pdf", FormCellPage());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("grown_cell_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"76\"><FontSize>18</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_GE(r.size(), 3u) << run.results;
  // What does not fit is named, and nothing is told as printed over text.
  EXPECT_NE(run.results.find("not shown"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("prints over the text"), std::string::npos) << run.results;
  // The row under the question, in the box of its own, looks as it did.
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
  const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
  ASSERT_FALSE(before.pixels.empty());
  ASSERT_FALSE(after.pixels.empty());
  const int row_before = DarkIn(before, 119, 83, 300, 91), row_after = DarkIn(after, 119, 83, 300, 91);
  EXPECT_GT(row_before, 0);
  EXPECT_EQ(row_after, row_before);
  // The question's first words show at the size asked.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  bool large = false;
  for (const test::WordBox& w : words) large = large || (w.text == "Does" && w.yMax - w.yMin > 15);
  EXPECT_TRUE(large);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace grown_cell_room
}  // namespace kyv::Qestra
