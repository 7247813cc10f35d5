// Columns of vertical writing read from a page: glyphs of a font that
// writes across, set upright one em high down a column (as an edit sets a
// fallback's letters where the column's font lacks them), are read as part
// of the column they stand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// F1: a Japan1 CID font in Identity-V (the default vertical metrics: a
// 1000 unit advance down, the pen at the glyph's top centre); F2: the same
// font in Identity-H, which writes across.
std::string ColumnPdf(const std::string& content) {
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
       "/F2 8 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-H /Encoding /Identity-H "
       "/DescendantFonts [6 0 R] >>"});
}

// The Japan1 CIDs of "わたくし" and of "あ", "な".
constexpr const char* kWa = "0398";
constexpr const char* kTa = "0368";
constexpr const char* kKu = "0358";
constexpr const char* kShi = "0360";
constexpr const char* kA = "034B";
constexpr const char* kNa = "0373";

// Glyphs down a column at x 100 from `top`, 10 points each: in F1 down the
// column, or in F2 (`across`) upright in a cell, its baseline 8.8 under the
// cell's top and its left 5 left of the centre line, each in a text object
// of its own as a saved column is written.
struct Glyph {
  const char* cid;
  bool across;
};
std::string Column(const std::vector<Glyph>& glyphs, float top = 700, float x = 100) {
  std::string out;
  float pen = top;
  for (const Glyph& g : glyphs) {
    char line[160];
    if (g.across) {
      std::snprintf(line, sizeof line, "BT /F2 10 Tf 1 0 0 1 %g %g Tm <%s> Tj ET\n", x - 5, pen - 8.8, g.cid);
    } else {
      std::snprintf(line, sizeof line, "BT /F1 10 Tf 1 0 0 1 %g %g Tm <%s> Tj ET\n", x, pen, g.cid);
    }
    out += line;
    pen -= 10;
  }
  return out;
}

// The text of a line, its controls aside.
std::u16string LineText(const XQTextLine* line) {
  std::u16string out;
  for (int i = 0; line && i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (c && !xqTLIsControlChar(c)) out += char16_t(xqTLCharCode(c));
  }
  return out;
}

// The page's boxes after Begin Edit: the text of each line of each.
std::vector<std::vector<std::u16string>> BoxLines(YZVPage* page) {
  std::vector<std::vector<std::u16string>> out;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    out.emplace_back();
    int guard = 0;
    for (XQTextLine* l = xqTLGalleyOf(box)->firstLine;
         l && l->galley == &xqTLGalleyOf(box)->group.header && guard < 100; l = l->next, ++guard) {
      out.back().push_back(LineText(l));
    }
  }
  return out;
}

// A column holding glyphs across set upright in it is one line of one box,
// its text top down; glyphs across that do not stand as its next cells are
// left to the lines they make themselves, and the column stays as it was.
TEST(VerticalReadTest, GlyphsAcrossSetUprightInAColumnAreReadAsPartOfIt) {
  const Glyph wa{kWa, false}, ta{kTa, false}, ku{kKu, false}, shi{kShi, false};
  const Glyph a{kA, true}, na{kNa, true};
  struct Case {
    const char* name;
    std::string content;
    std::u16string column;  // the text of the line holding the column's head
    int boxes;              // the page's boxes, each of one line; 0: at least two, the rest as they come
  };
  const std::u16string watakushi = u"\u308F\u305F\u304F\u3057";
  const Case cases[] = {
      {"two in the middle", Column({wa, ta, a, na, ku, shi}), u"\u308F\u305F\u3042\u306A\u304F\u3057", 1},
      {"one at the head", Column({a, wa, ta, ku, shi}), u"\u3042" + watakushi, 1},
      {"two at the head", Column({a, na, wa, ta, ku}), u"\u3042\u306A\u308F\u305F\u304F", 1},
      {"one at the foot", Column({wa, ta, ku, shi, a}), watakushi + u"\u3042", 1},
      {"a column glyph after each", Column({wa, a, ta, na, ku}), u"\u308F\u3042\u305F\u306A\u304F", 1},
      {"the column's glyphs in one object",
       "BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368> Tj ET\n" + Column({a, na}, 680) +
           "BT /F1 10 Tf 1 0 0 1 100 660 Tm <03580360> Tj ET\n",
       u"\u308F\u305F\u3042\u306A\u304F\u3057", 1},
      // Two columns side by side, each opened by glyphs across: each its
      // own box (read as lines of one paragraph, the two were one box).
      {"two columns opened by glyphs across", Column({a, na, wa, ta}) + Column({na, a, ku, shi}, 700, 85),
       u"\u3042\u306A\u308F\u305F", 2},
      // Not cells of the column: beside it, three ems under its foot, and
      // two glyphs across in one object under it.
      {"beside the column", Column({wa, ta, ku, shi}) + Column({a}, 690, 112), watakushi, 0},
      {"three ems under its foot", Column({wa, ta, ku, shi}) + Column({a}, 630), watakushi, 0},
      {"two across stacked in no column", Column({wa, ta, ku, shi}) + Column({a, na}, 700, 300), watakushi, 0},
      {"a word across under it", Column({wa, ta, ku, shi}) + "BT /F2 10 Tf 1 0 0 1 90 651.2 Tm <034B0373> Tj ET\n",
       watakushi, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = ::testing::TempDir() + "vertical_read.pdf";
    std::ofstream(in, std::ios::binary) << ColumnPdf(k.content);
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    const auto lines = BoxLines(page);
    const XQTextLine* column = nullptr;
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      for (XQTextLine* l = xqTLGalleyOf(box)->firstLine; l && !column; l = l->next) {
        if (!LineText(l).empty() && LineText(l)[0] == k.column[0]) column = l;
        if (l->next && l->next->galley != l->galley) break;
      }
    }
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(LineText(column), k.column);
    EXPECT_TRUE(xqTLLineIsVertical(column));
    if (k.boxes > 0) {
      ASSERT_EQ(lines.size(), size_t(k.boxes));
      for (const auto& box : lines) EXPECT_EQ(box.size(), 1u);
    } else {
      EXPECT_GE(lines.size(), 2u);
    }
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

// Text in a font across typed into a column, saved, read again and edited
// again: the column is one box after the save, its text in its order, and
// a second edit of it keeps every glyph down the column in its cell. Read
// again, the glyphs across were boxes of their own and a second edit or an
// export split the column at them.
TEST(VerticalReadTest, AColumnSavedWithGlyphsAcrossIsOneBoxWhenReadAgainAndEditedAgain) {
  const std::string in = ::testing::TempDir() + "vertical_read_in.pdf";
  const std::string saved = ::testing::TempDir() + "vertical_read_saved.pdf";
  const std::string again = ::testing::TempDir() + "vertical_read_again.pdf";
  // "わたくし" down from 700 at x 100 in one text object or a glyph to
  // each (each run the column's glyphs were written from is written in the
  // order its glyphs were marked changed: they came out "くしあなわた"),
  // and "わた" across in F2 for its font.
  const std::string columns[] = {"BT /F1 10 Tf 1 0 0 1 100 700 Tm <0398036803580360> Tj ET\n",
                                 Column({{kWa, false}, {kTa, false}, {kKu, false}, {kShi, false}})};
  for (const std::string& column_text : columns) {
    SCOPED_TRACE(column_text);
    std::ofstream(in, std::ios::binary) << ColumnPdf(column_text +
                                                     "BT /F2 10 Tf 1 0 0 1 300 400 Tm <03980368> Tj ET\n");
    // The page's column and a font across, after Begin Edit.
    auto open = [](const std::string& pdf, GalleySession* s, XQTextLine** column, PDF::YzvFont** across) {
      ASSERT_EQ(s->Open(pdf), 0) << yzvErrorMessage();
      YZVPage* page = yzvDocGetPage(s->doc, 0);
      ASSERT_NE(page, nullptr);
      int32_t boxes = 0;
      ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
      EXPECT_EQ(boxes, 2);
      for (XQVisual* box : yzvPageTextBoxes(page)) {
        XQTextLine* l = xqTLGalleyOf(box)->firstLine;
        ASSERT_NE(l, nullptr);
        if (xqTLLineIsVertical(l)) {
          *column = l;
          EXPECT_TRUE(!l->next || l->next->galley != l->galley) << "one line";
        } else if (across) {
          *across = l->chars[0]->font;
        }
      }
      ASSERT_NE(*column, nullptr);
    };
    // Each glyph in its cell, 10 high from 700 down: a column glyph from its
    // head on the centre line, an upright one 10 wide about it, its baseline
    // 8.8 under its cell's top.
    auto check = [](const XQTextLine* line, const std::u16string& text, const std::vector<bool>& upright) {
      EXPECT_EQ(LineText(line), text);
      size_t k = 0;
      for (int i = 0; i < line->count && k < upright.size(); ++i) {
        const XQTextVisual* c = line->chars[i];
        if (xqTLIsControlChar(c)) continue;
        const float pen = 700 - 10.0f * float(k);
        const XQPoint start = xqTLCharStart(c), stop = xqTLCharEnd(c);
        if (upright[k]) {
          EXPECT_NEAR(start.x, 95, 0.01) << k;
          EXPECT_NEAR(stop.x, 105, 0.01) << k;
          EXPECT_NEAR(start.y, pen - 8.8, 0.01) << k;
        } else {
          EXPECT_NEAR(start.x, 100, 0.01) << k;
          EXPECT_NEAR(start.y, pen, 0.01) << k;
          EXPECT_NEAR(stop.y, pen - 10, 0.01) << k;
        }
        ++k;
      }
      EXPECT_EQ(k, upright.size());
    };
    {
      GalleySession s;
      XQTextLine* column = nullptr;
      PDF::YzvFont* across = nullptr;
      open(in, &s, &column, &across);
      ASSERT_NE(across, nullptr);
      const std::u16string typed = u"\u3042\u306A";
      int inserted = 0;
      ASSERT_EQ(xqTLInsertString(column, 2, reinterpret_cast<const ichar*>(typed.data()), 2, across, 0, nullptr,
                                 nullptr, &inserted),
                0)
          << yzvErrorMessage();
      ASSERT_EQ(inserted, 2);
      ASSERT_EQ(xqDocSave(s.doc->engine, saved.c_str()), 0);
    }
    {
      GalleySession s;
      XQTextLine* column = nullptr;
      open(saved, &s, &column, nullptr);
      check(column, u"\u308F\u305F\u3042\u306A\u304F\u3057", {false, false, true, true, false, false});
      // The second edit: the first upright glyph out, and the column closed up.
      ASSERT_EQ(xqTLDeleteChars(column, 2, 2, nullptr), 0) << yzvErrorMessage();
      ASSERT_EQ(xqTLReflow(column), 0) << yzvErrorMessage();
      check(column, u"\u308F\u305F\u306A\u304F\u3057", {false, false, true, false, false});
      ASSERT_EQ(xqDocSave(s.doc->engine, again.c_str()), 0);
    }
    {
      GalleySession s;
      XQTextLine* column = nullptr;
      open(again, &s, &column, nullptr);
      check(column, u"\u308F\u305F\u306A\u304F\u3057", {false, false, true, false, false});
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
    std::remove(again.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The Japan1 CIDs of the ideographic comma and full stop and of a small
// "tsu", glyphs no line across opens with.
constexpr const char* kComma = "027A";
constexpr const char* kStop = "027B";
constexpr const char* kSmallTsu = "036C";

// A column of glyphs of a font across, each upright in a cell of its own
// (no vertical font anywhere), set smaller: every glyph keeps a line of its
// own, the comma, the small kana and the full stop too, each under the one
// before; none rides on beside the glyph before it.
TEST(VerticalReadTest, AColumnOfUprightGlyphsSetSmallerKeepsAGlyphToALine) {
  const Glyph wa{kWa, true}, ta{kTa, true}, ku{kKu, true}, shi{kShi, true};
  const Glyph comma{kComma, true}, stop{kStop, true}, tsu{kSmallTsu, true};
  const std::string in = ::testing::TempDir() + "stacked_column.pdf";
  std::ofstream(in, std::ios::binary) << ColumnPdf(Column({wa, comma, ta, tsu, ku, shi, comma, ta, stop}));
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvPageTextBoxes(page).size(), 1u);
  const std::vector<std::u16string> before = BoxLines(page).at(0);
  ASSERT_EQ(before.size(), 9u);
  for (const std::u16string& l : before) ASSERT_EQ(l.size(), 1u);
  XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page).at(0));
  XQTextLine* first = g->firstLine;
  XQTextLine* last = first;
  for (int guard = 0; last->next && last->next->galley == last->galley && guard < 100; ++guard) last = last->next;
  XQTextSelection* sel = xqTLSelectionFromPositions(first, 0, last, last->count - 1);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(setSelectionFontSize(sel, 7, s.doc), 0) << yzvErrorMessage();
  xqTLSelectFree(sel);
  const std::vector<std::u16string> after = BoxLines(page).at(0);
  std::u16string text;
  for (const std::u16string& l : after) {
    if (l.empty()) continue;
    EXPECT_EQ(l.size(), 1u);
    text += l;
  }
  EXPECT_EQ(text, u"\u308F\u3001\u305F\u3063\u304F\u3057\u3001\u305F\u3002");
  // Each glyph stands under the one before, at the column's left.
  float y = 1e9f, x = 0;
  bool first_glyph = true;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      const XQPoint p = xqTLCharStart(c);
      if (first_glyph) x = p.x;
      EXPECT_NEAR(p.x, x, 0.5f);
      EXPECT_LT(p.y, y - 5);
      y = p.y;
      first_glyph = false;
    }
    if (!l->next || l->next->galley != l->galley) break;
  }
  yzvPageRelease(page);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Text put into cells of a column of upright glyphs, several glyphs to a
// cell (as an import puts a paragraph's text in), the column laid out
// again: each glyph on a line of its own, the commas too.
TEST(VerticalReadTest, TextPutIntoAColumnOfUprightGlyphsGoesAGlyphToALine) {
  const Glyph wa{kWa, true}, ta{kTa, true}, ku{kKu, true}, shi{kShi, true}, a{kA, true}, na{kNa, true};
  const std::string in = ::testing::TempDir() + "stacked_put_in.pdf";
  std::ofstream(in, std::ios::binary) << ColumnPdf(Column({wa, ta, ku, shi, a, na, wa, ta}));
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvPageTextBoxes(page).size(), 1u);
  ASSERT_EQ(BoxLines(page).at(0).size(), 8u);
  XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page).at(0));
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && lines.size() < 8; l = l->next) {
    lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 8u);
  // A comma and a "shi" after the glyph of the first, third and fifth cells.
  for (size_t k : {0u, 2u, 4u}) {
    ASSERT_EQ(xqTLInsertChar(lines[k], 1, 0x3001, nullptr, 0, nullptr, nullptr), 0) << yzvErrorMessage();
    ASSERT_EQ(xqTLInsertChar(lines[k], 2, 0x3057, nullptr, 0, nullptr, nullptr), 0) << yzvErrorMessage();
  }
  ASSERT_EQ(xqTLReflow(g->firstLine), 0) << yzvErrorMessage();
  const std::vector<std::u16string> after = BoxLines(page).at(0);
  std::u16string text;
  for (const std::u16string& l : after) {
    EXPECT_LE(l.size(), 1u);
    text += l;
  }
  EXPECT_EQ(text, u"\u308F\u3001\u3057\u305F\u304F\u3001\u3057\u3057\u3042\u3001\u3057\u306A\u308F\u305F");
  yzvPageRelease(page);
  std::remove(in.c_str());
}

// A column of `n` kana of F2, 16 points, each upright under the one before
// at a 16 point pitch, in one text object, its glyphs' left at `x`.
std::string Stack(float x, int n) {
  std::string out = "BT\n";
  for (int i = 0; i < n; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "1 0 0 1 %g %g Tm /F2 16 Tf <%04X> Tj\n", x, 760 - 16.0 * (i + 1),
                  0x34B + (i * 7) % 80);
    out += line;
  }
  return out + "ET\n";
}

// Two columns of upright glyphs a narrow gutter apart, the first (on the
// right) shorter: the second is one box of its whole length, not parted
// where the first ends into a box beside it and one under it; so is a
// second column as long as the first.
TEST(VerticalReadTest, AColumnBesideAShorterOneIsOneBox) {
  struct Case {
    const char* name;
    int right, left;  // glyphs
  };
  const Case cases[] = {{"shorter on the right", 10, 31}, {"as long", 12, 12}};
  auto joined = [](const std::vector<std::u16string>& lines) {
    std::u16string out;
    for (const std::u16string& l : lines) out += l;
    return out;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = ::testing::TempDir() + "stacked_columns.pdf";
    // The columns 23 apart: a gutter of 7, under half an em.
    std::ofstream(in, std::ios::binary) << ColumnPdf(Stack(460, k.right) + Stack(437, k.left));
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    const auto lines = BoxLines(page);
    ASSERT_EQ(lines.size(), 2u);
    // The page's boxes in either order: the glyphs of each column.
    std::vector<size_t> got{joined(lines[0]).size(), joined(lines[1]).size()};
    std::vector<size_t> want{size_t(k.right), size_t(k.left)};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (const auto& box : lines) {
      for (const std::u16string& l : box) EXPECT_LE(l.size(), 1u);
    }
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
