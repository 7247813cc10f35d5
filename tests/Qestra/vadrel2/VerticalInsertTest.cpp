// New glyphs in a column of vertical writing: they go down the column as
// the glyphs shown there do, and the text after them moves down by their
// advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/PageFixture.h"
#include "support/PdfText.h"
#include "support/VerticalColumn.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The CIDs (Adobe-Japan1) and text of "わたくし".
const uint32_t kColumnCids[] = {920, 872, 856, 864};
const uint32_t kColumnText[] = {0x308F, 0x305F, 0x304F, 0x3057};

// A column of "わたくし" at x = 100 from y = 700, 10 points, one glyph per
// string of a TJ so that each stands as the import places it: a Japan1
// font in Identity-V, with the vertical metrics `w2` (empty for the
// defaults: a 1000 unit advance, the pen at the top centre).
std::string VerticalColumnPdf(const std::string& w2, int rotate) {
  std::string tj = "[";
  for (uint32_t cid : kColumnCids) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "<%04X>", cid);
    tj += hex;
  }
  tj += "]";
  const std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm " + tj + " TJ ET";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 " + w2 + " >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

XQRect ColumnBoxOf(const XQTextVisual* c) { return xqVisBox(const_cast<XQVisual*>(&c->header)); }

TEST(VerticalInsertTest, NewGlyphsGoDownTheColumnAsTheShownOnesDo) {
  struct Metrics {
    const char* what;
    const char* w2;
    bool own;  // whether CIDs 541 and 872 take their own metrics
  };
  // With /W2, the CIDs of "た" (872 as shown, 541 as the font's code for
  // the text) advance 8 points and hang from a pen 3 points right of their
  // left edge; the other glyphs take /DW2's 12 point advance, the pen at
  // their centre.
  const Metrics metrics[] = {{"default metrics", "", false},
                             {"W2", "/DW2 [880 -1200] /W2 [541 541 -800 300 880 872 872 -800 300 880]", true}};
  struct Edit {
    const char* what;
    int from, to;                 // the characters taken out
    std::vector<uint32_t> added;  // and what goes in there
    bool whole = false;           // typed as one string, not glyph by glyph
  };
  // Past the column's last glyph stands its paragraph end, which has no
  // glyph to go down by: text typed there must still go on down the column,
  // each glyph in a cell of its own (Latin letters of the font too).
  const Edit edits[] = {
      {"insert at the start", 0, 0, {0x305F}},
      {"insert in the middle", 2, 2, {0x305F, 0x308F}},
      {"insert at the end", 4, 4, {0x305F}},
      {"insert several at the end", 4, 4, {0x305F, 0x308F, 0x3057}},
      {"insert several at the end as one string", 4, 4, {0x305F, 0x308F, 0x3057}, true},
      {"insert a Latin word at the end as one string", 4, 4, {' ', 'a', 'n', 'd'}, true},
      {"replace by a longer word", 1, 3, {0x3057, 0x305F, 0x308F}},
      {"replace by a shorter word", 1, 3, {0x305F}},
  };
  // A page turned a quarter shows the column across: in the page's space
  // it is the same column.
  for (int rotate : {0, 90}) {
    for (const Metrics& m : metrics) {
      for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(m.what) + ", " + e.what + ", /Rotate " + std::to_string(rotate));
        const std::string in = ::testing::TempDir() + "vertical_insert.pdf";
        std::ofstream(in, std::ios::binary) << VerticalColumnPdf(m.w2, rotate);
        GalleySession s;
        ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
        YZVPage* page = yzvDocGetPage(s.doc, 0);
        ASSERT_NE(page, nullptr);
        int32_t boxes = 0;
        ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
        ASSERT_EQ(boxes, 1);
        XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page)[0])->firstLine;
        ASSERT_NE(line, nullptr);
        ASSERT_GE(line->count, 4);
        // Each shown glyph's box as the import placed it: a new glyph of
        // that code has this box moved to its pen.
        std::vector<XQRect> shown;
        for (int i = 0; i < 4; ++i) shown.push_back(ColumnBoxOf(line->chars[i]));
        for (int i = 0; i < 4; ++i) {
          const double advance = m.own && kColumnCids[i] == 872 ? 8 : m.own ? 12 : 10;
          EXPECT_NEAR(shown[size_t(i)].top - shown[size_t(i)].bottom, advance, 0.01) << i;
        }
        // The box a glyph of the code gets down the column: its width (10)
        // across, its advance down, from its pen (left edge 5 or 3 left of it).
        auto expected = [&](uint32_t code, float pen) {
          const bool own = m.own && (code == 541 || code == 872);
          const float advance = own ? 8.0f : m.own ? 12.0f : 10.0f, vx = own ? 3.0f : 5.0f;
          return XQRect{pen, 100 - vx, pen - advance, 110 - vx};
        };
        for (int i = 0; i < 4; ++i) {
          const XQRect want = expected(kColumnCids[i], shown[size_t(i)].top);
          EXPECT_NEAR(shown[size_t(i)].left, want.left, 0.01) << i;
          EXPECT_NEAR(shown[size_t(i)].right, want.right, 0.01) << i;
        }
        std::vector<uint32_t> want(kColumnText, kColumnText + 4);
        want.erase(want.begin() + e.from, want.begin() + e.to);
        want.insert(want.begin() + e.from, e.added.begin(), e.added.end());
        if (e.to > e.from) {
          ASSERT_EQ(xqTLDeleteChars(line, e.from, e.to - 1, nullptr), 0) << yzvErrorMessage();
        }
        if (e.whole) {
          const std::u16string text(e.added.begin(), e.added.end());
          int inserted = 0;
          ASSERT_EQ(xqTLInsertString(line, e.from, reinterpret_cast<const ichar*>(text.data()), int(text.size()),
                                     nullptr, 0, nullptr, nullptr, &inserted),
                    0)
              << yzvErrorMessage();
          ASSERT_EQ(inserted, int(text.size()));
        } else {
          for (size_t k = 0; k < e.added.size(); ++k) {
            ASSERT_EQ(xqTLInsertChar(line, e.from + int(k), e.added[k], nullptr, 0, nullptr, nullptr), 0)
                << yzvErrorMessage();
          }
        }
        // Reading order, and every glyph down the column from the first
        // pen, each one where the one before stops, with the box a glyph of
        // its text shown there has.
        std::vector<uint32_t> got;
        float pen = 700;
        for (int i = 0; i < line->count; ++i) {
          const XQTextVisual* c = line->chars[i];
          if (xqTLIsControlChar(c)) continue;
          got.push_back(xqTLCharCode(c));
          const XQPoint start = xqTLCharStart(c), stop = xqTLCharEnd(c);
          const XQRect box = ColumnBoxOf(c), want_box = expected(c->string->chars[0].code, pen);
          EXPECT_NEAR(start.x, 100, 0.01) << i;
          EXPECT_NEAR(stop.x, 100, 0.01) << i;
          EXPECT_NEAR(start.y, pen, 0.01) << i;
          EXPECT_NEAR(stop.y, want_box.bottom, 0.01) << i;
          EXPECT_NEAR(box.top, want_box.top, 0.01) << i;
          EXPECT_NEAR(box.bottom, want_box.bottom, 0.01) << i;
          EXPECT_NEAR(box.left, want_box.left, 0.01) << i;
          EXPECT_NEAR(box.right, want_box.right, 0.01) << i;
          pen = stop.y;
        }
        EXPECT_EQ(got, want);
        // A column is written glyph by glyph: every glyph from the edit on,
        // new or moved down, is written again where it now stands.
        const std::vector<XQVisual*>& modified = xqPageModified(line->page);
        for (int i = e.from; i < line->count; ++i) {
          if (xqTLIsControlChar(line->chars[i])) continue;
          EXPECT_NE(std::find(modified.begin(), modified.end(), &line->chars[i]->header), modified.end()) << i;
        }
        yzvPageRelease(page);
        std::remove(in.c_str());
      }
    }
  }
}

// "Hello World!" down a column at x = 300 from y = 700, 12 points, in a
// Helvetica not embedded whose W and W2 list the glyphs the text uses
// (their own advances and vectors) and whose DW2 hangs any other glyph
// from its pen at its foot, its ink above the pen.
std::string ListedColumnPdf() {
  return kyv::testing::HelveticaColumnPdf(
      "/W [1 [278] 2 [278] 41 [722] 56 [944] 69 [556] 70 [556] 77 [222] 80 [556] 83 [333]] "
      "/W2 [1 [-723 139 623] 2 [-918 139 818] 41 [-918 361 818] 56 [-918 472 818] 69 [-918 278 818] "
      "70 [-723 278 623] 77 [-918 111 818] 80 [-723 278 623] 83 [-723 166.5 623]]");
}

// A letter the font's W2 leaves out would hang above its pen, over the
// letter before it, with a gap where it should stand: it goes in a face
// of its own, set upright in a cell an em high, and every letter of the
// column stands in its own cell down from the first.
TEST(VerticalInsertTest, ALetterTheFontListsNoVectorForStandsInItsOwnCellDownTheColumn) {
  const std::string in = ::testing::TempDir() + "listed_column.pdf";
  const std::string out = ::testing::TempDir() + "listed_column_out.pdf";
  std::ofstream(in, std::ios::binary) << ListedColumnPdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"World", "Wide World", true, false, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  // The cells down the column (points): each listed letter's advance, the
  // new "i" an em of 12; a space's cell is left out of the ink checks.
  const struct {
    char letter;
    double advance;
  } cells[] = {{'H', 11.016}, {'e', 8.676}, {'l', 11.016}, {'l', 11.016}, {'o', 8.676}, {' ', 8.676},
               {'W', 11.016}, {'i', 12},    {'d', 11.016}, {'e', 8.676},  {' ', 8.676}, {'W', 11.016},
               {'o', 8.676},  {'r', 8.676}, {'l', 11.016}, {'d', 11.016}, {'!', 11.016}};
  std::ifstream file(out, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(saved.empty());
  PDF::PDFDoc doc(saved.data(), saved.size());
  PDF::PDFDraw draw(288);  // 4 pixels a point
  const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kRGB);
  ASSERT_GT(page.width, 0);
  // Dark pixels of the column's band (x 290 to 310) in the rows from user
  // y `top` down to `bottom`.
  auto ink = [&](double top, double bottom) {
    int dark = 0;
    for (int y = int(std::lround((792 - top) * 4)); y < int(std::lround((792 - bottom) * 4)); ++y) {
      for (int x = 290 * 4; x < 310 * 4; ++x) dark += page.Inside(x, y) && page.At(x, y)[0] < 128;
    }
    return dark;
  };
  double top = 700;
  for (size_t k = 0; k < std::size(cells); ++k) {
    SCOPED_TRACE(std::string("cell ") + std::to_string(k) + " '" + cells[k].letter + "'");
    const double bottom = top - cells[k].advance;
    // Its letter shows inside it, and no letter's ink reaches the rows
    // by the cell's top and foot, where its neighbours' cells meet it.
    if (cells[k].letter != ' ') {
      EXPECT_GT(ink(top - 2, bottom + 1), 20);
    }
    EXPECT_EQ(ink(top - 0.6, top - 0.35), 0);
    EXPECT_EQ(ink(bottom + 0.6, bottom + 0.35), 0);
    top = bottom;
  }
  // Nothing past the last cell.
  EXPECT_EQ(ink(top - 0.35, 0), 0);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// "あいうえお" down a column at x = 300 from y = `top`, 24 points, in a
// Japanese font not embedded whose encoding is the JIS CMap that writes
// vertically, the one predefined vertical CMap whose name has no "-V".
std::string JisColumnPdf(int top) {
  const std::string content = "BT /F1 24 Tf 300 " + std::to_string(top) + " Td <2422242424262428242A> Tj ET";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-V /Encoding /V /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 1 >> >>"});
}

// A longer word in that column goes down it, each glyph an em below the
// one before, or, with no room to the page's foot, is said to be overset:
// set as a line across, it ran over the page's width.
TEST(VerticalInsertTest, ALongerWordInAColumnOfTheJisVerticalEncodingGoesDownTheColumn) {
  const std::string from = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A";  // あいうえお
  const std::string to = "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA" + from;      // 漢字かな…
  for (const int top : {700, 150}) {
    SCOPED_TRACE("from y " + std::to_string(top));
    const std::string in = ::testing::TempDir() + "jis_column.pdf";
    const std::string out = ::testing::TempDir() + "jis_column_out.pdf";
    std::ofstream(in, std::ios::binary) << JisColumnPdf(top);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{from, to, true, false, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::ifstream file(out, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(saved.empty());
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(saved);
    ASSERT_GT(page.width, 0);
    // Dark pixels in the rows from user y `high` down to `low`, within the
    // column's band (x 280 to 320) or outside it.
    auto ink = [&](double high, double low, bool inside) {
      int dark = 0;
      for (int y = int(std::lround(792 - high)); y < int(std::lround(792 - low)); ++y) {
        for (int x = 0; x < page.width; ++x) {
          if ((x >= 280 && x < 320) == inside) dark += page.Inside(x, y) && page.At(x, y)[0] < 128;
        }
      }
      return dark;
    };
    EXPECT_EQ(ink(792, 0, false), 0);
    EXPECT_EQ(ink(792, top + 1, true), 0);
    if (top - 24 * 9 >= 0) {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE("glyph " + std::to_string(k));
        EXPECT_GT(ink(top - 24 * k - 2, top - 24 * (k + 1) + 2, true), 10);
      }
      EXPECT_EQ(ink(top - 24 * 9 - 2, 0, true), 0);
    } else {
      // The column holds what it can from its head and says what it cut.
      EXPECT_GT(ink(top - 2, top - 22, true), 10);
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_EQ(counts.warnings[0].rfind("Overset by ", 0), 0u) << counts.warnings[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
