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


// The first index of `word` among the line's characters, or -1.
int IndexOf(XQTextLine* l, const std::u16string& word, int from = 0) {
  for (int i = from; i + int(word.size()) <= l->count; ++i) {
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) same = xqTLCharCode(l->chars[i + int(k)]) == word[k];
    if (same) return i;
  }
  return -1;
}

// A form's row: its label holds "line" twice, then a leader of dots set a
// pitch apart (one cell) and its figure. The first match's
// edit moves the dots; the second match reads the row where the first
// left it, and its row is told against the row as it stood before either
// edit. Read against the first edit's dots, dots that closed up short of
// their figure and then gave way a little to the second match were told
// as pushed on along the line, a fill's due, and the loss went untold.
TEST_F(XqdTest, ASecondMatchInARowTellsItsLeaderAgainstTheRowBeforeTheFirstEdit) {
  std::string content = "BT /F1 9 Tf 100 700 Td (Total of line 3 and line 4) Tj ET\n";
  for (int x = 300; x <= 468; x += 12) content += "BT /F1 9 Tf " + std::to_string(x) + " 700 Td (.) Tj ET\n";
  content += "BT /F1 9 Tf 490 700 Td (14) Tj ET\n";
  const std::string path = test::WriteTemp(
      "xqd_leader_two_matches.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  struct Case {
    const char* what;
    float first, second;  // how far the dots move at each edit (points along the line)
    bool told;
  } const cases[] = {
      {"closed up by the first edit, given a little back by the second", -40, 10, true},
      {"closed up by the first edit alone", -40, 0, true},
      {"given way by both edits", 6, 6, false},
      {"closed up by the first edit, given way past where they stood by the second", -20, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.lines.size(), 1u);
    XQTextLine* line = loaded.lines[0];
    ASSERT_NE(xqTLGalleyCreate(line, XQRect{720, 60, 680, 560}, 0), nullptr);
    const int first = IndexOf(line, u"line"), second = IndexOf(line, u"line", first + 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    XQRowColumns known;
    const XQRowEdit before = xqRowEditRead(line, first, first + 3, &known, true);
    ASSERT_GE(before.cells.size(), 3u);
    ASSERT_TRUE(before.cells[1].leader);
    // Every dot moved along the line.
    const auto move_dots = [&](float by) {
      for (int i = 0; i < line->count; ++i) {
        XQTextVisual* v = line->chars[i];
        if (!xqTLIsControlChar(v) && xqTLCharCode(v) == '.' && xqTLCharStart(v).x >= 250) xqTLMoveChar(v, {by, 0});
      }
    };
    move_dots(c.first);
    const XQRowEdit read = xqRowEditRead(line, second, second + 3, &known, true);
    ASSERT_EQ(read.cells.size(), before.cells.size());
    move_dots(c.second);
    std::string lost;
    ASSERT_TRUE(xqRowEditTellAgain(line, read, &lost));
    EXPECT_EQ(lost.find("pushed off its column") != std::string::npos, c.told) << lost;
  }
  std::remove(path.c_str());
}
}  // namespace
}  // namespace kyv::Qestra
