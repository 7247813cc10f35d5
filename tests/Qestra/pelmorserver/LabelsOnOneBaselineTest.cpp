// Two column heads on one baseline, "auto" in Helvetica 18 over one column
// and "-100 for each char" in 12.8 over the next, 23 points apart: each is
// a box of its own, and a replace that lengthens one leaves the other
// where it stands. Read as one line, the longer head drew the other out
// of its column (its gap closed to a space) and wrapped under it.
#include <gtest/gtest.h>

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
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// The first head at 300, the second `gap` points after it in `size`;
// with `columns`, six short lines under each.
std::string HeadsPdf(double size, double gap, bool columns) {
  const double second = 300 + HelveticaWidth("auto", 18) + gap;
  char line[200];
  std::snprintf(line, sizeof line,
                "BT /F1 18 Tf 300 700 Td (auto) Tj ET\nBT /F1 %.1f Tf %.2f 700 Td (-100 for each char) Tj ET\n", size,
                second);
  std::string content = line;
  for (int k = 0; columns && k < 6; ++k) {
    std::snprintf(line, sizeof line, "BT /F1 10 Tf 300 %d Td (two %d) Tj ET\nBT /F1 10 Tf %.2f %d Td (three %d) Tj ET\n",
                  670 - 14 * k, k + 1, second + 20, 670 - 14 * k, k + 1);
    content += line;
  }
  return OnePagePdf(content, HelveticaFont());
}

const test::WordBox* Find(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Apart and in another size, the heads are two boxes; a size changed
// within a line (a space apart), a wide gap at one size (a tab stop, a
// row read as one line), a label and its value of one size with a space
// of another between, or a leader of dots up to its figure, keeps one.
TEST_F(ServerTest, ARunApartOnItsBaselineInAnotherSizeIsABoxOfItsOwn) {
  const struct {
    const char* name;
    std::string pdf;
    size_t boxes;
  } cases[] = {
      {"another size, 23 points apart", HeadsPdf(12.8, 23, false), 2},
      {"another size, a space apart", HeadsPdf(12.8, 4, false), 1},
      {"the same size, 23 points apart", HeadsPdf(18, 23, false), 1},
      {"a label, a larger space, its value",
       OnePagePdf("BT /F1 6 Tf 100 700 Td (Name:) Tj ET BT /F1 10 Tf 118 700 Td ( ) Tj ET "
                  "BT /F1 6 Tf 132 700 Td (Hydrographic Water Areas) Tj ET\n",
                  HelveticaFont()),
       1},
      {"a leader of dots and its figure",
       OnePagePdf("BT /F1 8 Tf 100 700 Td (All taxpayers ..........) Tj ET BT /F1 10 Tf 200 700 Td (100) Tj ET\n",
                  HelveticaFont()),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("heads_reading.pdf", c.pdf);
    const auto run = RunEditPage(in);
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(test::TextBoxOids(run.results).size(), c.boxes) << run.results;
    std::remove(in.c_str());
  }
}

TEST_F(ServerTest, AColumnHeadReplacedLongerLeavesTheHeadBesideItInItsColumn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("heads_replaced.pdf", HeadsPdf(12.8, 23, true));
  const std::string out = TempPath("heads_replaced_out.pdf");
  const auto run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>each"
      "</Text></From><To><Text>eacheac</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  for (const char* word : {"auto", "-100", "for"}) {
    SCOPED_TRACE(word);
    const test::WordBox *was = Find(before, word), *now = Find(after, word);
    ASSERT_TRUE(was && now) << test::PdfText(out);
    EXPECT_NEAR(now->xMin, was->xMin, 0.5) << run.results;
    EXPECT_NEAR(now->yMin, was->yMin, 0.5) << run.results;
  }
  // The longer head keeps to its own column, wrapped or not: nothing of it
  // under the first.
  const test::WordBox *head = Find(before, "-100"), *grown = Find(after, "eacheac"), *last = Find(after, "char");
  ASSERT_TRUE(head && grown && last) << test::PdfText(out);
  EXPECT_GE(grown->xMin, head->xMin - 0.5);
  EXPECT_GE(last->xMin, head->xMin - 0.5) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
