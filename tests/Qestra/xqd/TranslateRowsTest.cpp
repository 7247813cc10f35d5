// The cells of a table row read from its ink, and the alignment the rows
// about it in its box give each cell.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

std::vector<std::pair<XQTextLine*, int>> LineChars(XQTextLine* l) {
  int end = l->count;
  while (end > 0 && xqTLIsControlChar(l->chars[end - 1]) && xqTLCharCode(l->chars[end - 1]) != kXQCharSyntheticSpace) {
    --end;
  }
  std::vector<std::pair<XQTextLine*, int>> chars;
  for (int i = 0; i < end; ++i) chars.emplace_back(l, i);
  return chars;
}

// Three rows whose second cells end at 300 (Helvetica 12); the last one's
// cells stand 18 points apart, which parts them only in a line set alone.
// Its second cell keeps its end as the rows above keep theirs, whatever
// row of the box was read before it: the box's columns read for the
// cell-wide gaps of another row were taken for those of the narrower ones,
// no cell matched, and the cell was kept at its start.
TEST_F(XqdTest, ALoneRowReadsItsColumnsAlikeWhateverRowWasReadFirst) {
  const std::string content =
      "BT /F1 12 Tf 100 700 Td (Alpha) Tj ET BT /F1 12 Tf 272.652 700 Td (north) Tj ET\n"
      "BT /F1 12 Tf 100 686 Td (Beta) Tj ET BT /F1 12 Tf 245.976 686 Td (southwest) Tj ET\n"
      "BT /F1 12 Tf 216.648 672 Td (Gamma) Tj ET BT /F1 12 Tf 277.32 672 Td (east) Tj ET\n";
  const std::string path = test::WriteTemp(
      "xqd_lone_row_columns.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  ASSERT_EQ(loaded.lines.size(), 3u);
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(loaded.lines[0], XQRect{720, 60, 600, 320}, 0));
  ASSERT_NE(g, nullptr);
  XQTextLine* lone = loaded.lines[2];
  ASSERT_EQ(xqTLGalleyOfLine(lone), g);

  XQRowColumns fresh;
  const std::vector<XQRowCell> alone = xqTranslateRowCells(LineChars(lone), &fresh, true, true, true);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[1].keep, 'R');

  XQRowColumns primed;
  ASSERT_EQ(xqTranslateRowCells(LineChars(loaded.lines[0]), &primed, true, true, false).size(), 2u);
  const std::vector<XQRowCell> after = xqTranslateRowCells(LineChars(lone), &primed, true, true, true);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].keep, alone[1].keep);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
