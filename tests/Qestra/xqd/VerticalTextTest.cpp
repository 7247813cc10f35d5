// Vertical CID fonts: text through the character collection, glyphs down
// the column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "XqdFixture.h"
#include "support/ContentOps.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// F1: a Japan1 CID font without a program or ToUnicode, in Identity-V (the
// default vertical metrics: a 1000 unit advance down, the pen at the
// glyph's top centre); F2: the same font in Identity-H.
std::string VerticalPdf(const std::string& content) {
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 8 0 R /DW 1000 >>";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /F2 6 0 R /F3 9 0 R /F4 11 0 R /F5 13 0 R >> >> >>",
      Stream(content),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
      "/DescendantFonts [7 0 R] >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-H /Encoding /Identity-H "
      "/DescendantFonts [7 0 R] >>",
      descendant,
      "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
      "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
      // F3: an embedded vertical CMap that names no collection of its own.
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Own /Encoding 10 0 R "
      "/DescendantFonts [7 0 R] >>",
      Stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Own-V def "
             "/WMode 1 def 1 begincodespacerange <00> <FF> endcodespacerange 4 begincidchar "
             "<41> 920 <42> 872 <43> 856 <44> 864 endcidchar endcmap CMapName currentdict /CMap "
             "defineresource pop end end",
             "/Type /CMap /CMapName /Own-V /WMode 1"),
      // F4: F1 with its own vertical metrics for "わ" (8 down, the pen 3
      // from its left) and "た" (12 down, the pen 6 from its left).
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
      "/DescendantFonts [12 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 8 0 R /DW 1000 "
      "/W2 [ 920 [ -800 300 880 ] 872 [ -1200 600 880 ] ] >>",
      // F5: F1 with metrics no glyph has for "B" (its pen five thousand ems
      // from its left) and "C" (five thousand ems down).
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
      "/DescendantFonts [14 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 8 0 R /DW 1000 "
      "/W2 [ 35 [ -1000 5000000 880 ] 36 [ -5000000 500 880 ] ] >>",
  });
}

// The CIDs of "わたくし" in Adobe-Japan1.
constexpr const char* kWatakushi = "<0398036803580360>";
const std::vector<uint32_t> kWatakushiText = {0x308F, 0x305F, 0x304F, 0x3057};

class VerticalTextTest : public XqdTest {
protected:
  std::vector<XQTextVisual*> Load(const std::string& content) {
    doc = xqDocOpen(WriteTemp("xqd_vertical.pdf", VerticalPdf(content)).c_str());
    EXPECT_NE(doc, nullptr);
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    EXPECT_NE(page, nullptr);
    std::vector<XQTextVisual*> texts;
    if (!page || xqPageLoadContent(page) != 0) return texts;
    for (XQVisual* v = xqPageFirstVisual(page); v && texts.size() < 10; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    return texts;
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  static std::vector<uint32_t> TextOf(XQTextVisual* t) {
    std::vector<uint32_t> out;
    XQString* u = xqTextUnicode(t);
    for (int32_t i = 0; u && i < u->length; ++i) out.push_back(u->chars[i].ch);
    xqStringFree(u);
    return out;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(VerticalTextTest, IdentityCodesOfAKnownCollectionReadThroughItsUnicodeMap) {
  const auto texts = Load(std::string("BT /F1 10 Tf 1 0 0 1 100 700 Tm ") + kWatakushi + " Tj ET\n" +
                          "BT /F2 10 Tf 1 0 0 1 200 700 Tm " + kWatakushi + " Tj ET\n" +
                          "BT /F3 10 Tf 1 0 0 1 300 700 Tm (ABCD) Tj ET");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(TextOf(texts[0]), kWatakushiText);  // vertical
  EXPECT_EQ(TextOf(texts[1]), kWatakushiText);  // horizontal: the same collection
  EXPECT_EQ(TextOf(texts[2]), kWatakushiText);  // an embedded CMap's CIDs
  EXPECT_NEAR(xqVisBox(&texts[2]->header).bottom, 660, 0.01);  // and it writes down
}

TEST_F(VerticalTextTest, AColumnsGlyphsGoDownByTheirAdvanceFromThePen) {
  const auto texts = Load(std::string("BT /F1 10 Tf 1 0 0 1 100 700 Tm ") + kWatakushi + " Tj ET");
  ASSERT_EQ(texts.size(), 1u);
  XQTextVisual* t = texts[0];
  ASSERT_EQ(t->string->length, 4);
  for (int i = 0; i < 4; ++i) {
    // Start and end on the column's centre line, 10 points apart.
    const XQChar& c = t->string->chars[i];
    EXPECT_NEAR(c.x0, 100, 0.01) << i;
    EXPECT_NEAR(c.y0, 700 - 10 * i, 0.01) << i;
    EXPECT_NEAR(c.x1, 100, 0.01) << i;
    EXPECT_NEAR(c.y1, 690 - 10 * i, 0.01) << i;
  }
  // The column: half the width either side of the pen, four advances down;
  // its baseline runs down the page.
  const XQRect box = xqVisBox(&t->header);
  EXPECT_NEAR(box.left, 95, 0.01);
  EXPECT_NEAR(box.right, 105, 0.01);
  EXPECT_NEAR(box.top, 700, 0.01);
  EXPECT_NEAR(box.bottom, 660, 0.01);
  const XQPoint* q = t->header.quad;
  EXPECT_NEAR(std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180 / M_PI, -90, 0.01);
}

TEST_F(VerticalTextTest, ALatinGlyphPlacedAloneStandsUprightBelowAndLeftOfThePen) {
  // Latin text set glyph by glyph with a vertical font ("A", "B"): each
  // glyph hangs from its pen, so a run of them reads across.
  const auto texts = Load("BT /F1 10 Tf 1 0 0 1 100 700 Tm <0022> Tj 10 0 TD <0023> Tj ET");
  ASSERT_EQ(texts.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const XQRect box = xqVisBox(&texts[k]->header);
    EXPECT_NEAR(box.left, 95 + 10 * k, 0.01) << k;
    EXPECT_NEAR(box.right, 105 + 10 * k, 0.01) << k;
    EXPECT_NEAR(box.top, 700, 0.01) << k;
    EXPECT_NEAR(box.bottom, 690, 0.01) << k;
    const XQChar& c = texts[k]->string->chars[0];
    EXPECT_NEAR(c.x0, 95 + 10 * k, 0.01) << k;
    EXPECT_NEAR(c.x1, 105 + 10 * k, 0.01) << k;
  }
  EXPECT_NEAR(xqVisBox(&texts[0]->header).right, xqVisBox(&texts[1]->header).left, 0.01);
}

// A run set across in a vertical font laid out again with a second glyph:
// it hangs from its pen as a whole, or, where that glyph's metrics are no
// glyph's, stands as the layout across set it, its glyphs and quad
// together. Moved glyph by glyph, the glyphs before it had hung and the
// quad had not.
TEST_F(VerticalTextTest, ARunSetAcrossHangsFromItsPenWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* font;
    uint16_t second;  // the code laid out after "A"
    float left;       // where the run's first glyph and quad then start
  };
  const Case cases[] = {
      {"usable metrics", "/F1", 0x23, 95},
      {"a position vector past any glyph's", "/F5", 0x23, 100},
      {"an advance past any glyph's", "/F5", 0x24, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    const auto texts = Load(std::string("BT ") + k.font + " 10 Tf 1 0 0 1 100 700 Tm <0022> Tj ET");
    ASSERT_EQ(texts.size(), 1u);
    XQTextVisual* t = texts[0];
    ASSERT_EQ(t->string->length, 1);
    XQChar chars[2] = {t->string->chars[0], t->string->chars[0]};
    chars[1].ch = chars[1].code = k.second;
    XQString* two = xqStringFromChars(nullptr, chars, 2);
    ASSERT_NE(two, nullptr);
    XQString* own = t->string;
    t->string = two;
    t->header.bbox = XQRect{};
    XQMatrix m = xqMatrixFromArray(t->matrix);
    xqTextLayout(t, m);
    const XQChar& a = t->string->chars[0];
    const XQChar& b = t->string->chars[1];
    EXPECT_NEAR(a.x0, k.left, 0.01);
    EXPECT_NEAR(t->header.quad[0].x, k.left, 0.01);
    EXPECT_NEAR(t->rangeQuad[0].x, k.left, 0.01);
    EXPECT_NEAR(xqVisBox(&t->header).left, k.left, 0.01);
    // The second follows the first by its advance across, wherever the run stands.
    EXPECT_NEAR(b.x0, a.x1, 0.01);
    for (const XQChar* c : {&a, &b}) {
      EXPECT_TRUE(std::isfinite(c->x0) && std::isfinite(c->y0) && std::isfinite(c->x1) && std::isfinite(c->y1));
    }
    t->string = own;
    xqStringFree(two);
  }
}

TEST_F(VerticalTextTest, AKanaPlacedAloneIsAColumnOfOne) {
  // A column set glyph by glyph: "わ" and "た" one advance apart, each a
  // turned column that the next continues downwards.
  const auto texts = Load("BT /F1 10 Tf 1 0 0 1 100 700 Tm <0398> Tj 0 -10 TD <0368> Tj ET");
  ASSERT_EQ(texts.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const XQRect box = xqVisBox(&texts[k]->header);
    EXPECT_NEAR(box.left, 95, 0.01) << k;
    EXPECT_NEAR(box.right, 105, 0.01) << k;
    EXPECT_NEAR(box.top, 700 - 10 * k, 0.01) << k;
    EXPECT_NEAR(box.bottom, 690 - 10 * k, 0.01) << k;
    const XQPoint* q = texts[k]->header.quad;
    EXPECT_NEAR(std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180 / M_PI, -90, 0.01) << k;
  }
}

// Lines of fonts across are asked whether they are columns before any font
// that writes vertically was read (the answer then needs no look at their
// fonts); a column read after them is still a column, and a line across in
// its document still a line.
TEST_F(VerticalTextTest, AColumnReadAfterLinesAcrossWereAskedIsAColumn) {
  const std::string across =
      WriteTemp("xqd_vertical_after_across.pdf",
                MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                         Stream("BT /F1 12 Tf 72 700 Td (A line across) Tj 0 -14 Td (and another) Tj ET"),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  {
    test::LoadedLines t(across);
    ASSERT_TRUE(t.loaded);
    ASSERT_EQ(t.lines.size(), 2u);
    for (XQTextLine* l : t.lines) EXPECT_FALSE(xqTLLineIsVertical(l));
  }
  const std::string column = WriteTemp(
      "xqd_vertical_after_column.pdf",
      VerticalPdf(std::string("BT /F1 10 Tf 1 0 0 1 300 700 Tm ") + kWatakushi + " Tj ET\n" + "BT /F2 10 Tf 1 0 0 1 72 500 Tm " +
                  kWatakushi + " Tj ET"));
  test::LoadedLines t(column);
  ASSERT_TRUE(t.loaded);
  ASSERT_EQ(t.lines.size(), 2u);
  for (XQTextLine* l : t.lines) {
    ASSERT_GT(l->count, 0);
    EXPECT_EQ(xqTLLineIsVertical(l), std::fabs(xqTLCharStart(l->chars[0]).x - 300) < 0.5f);
  }
}

// The writing mode is the dictionary's the text was shown with, asked
// again and again: the engine font keeps the answer only for that
// dictionary, so a character shown with another one gets that one's.
TEST_F(VerticalTextTest, TheWritingModeFollowsTheDictionaryAskedAboutOnEveryAsk) {
  const auto texts = Load(std::string("BT /F1 10 Tf 1 0 0 1 100 700 Tm ") + kWatakushi + " Tj ET\n" +
                          "BT /F2 10 Tf 1 0 0 1 200 700 Tm " + kWatakushi + " Tj ET\n" +
                          "BT /F3 10 Tf 1 0 0 1 300 700 Tm (ABCD) Tj ET");
  ASSERT_EQ(texts.size(), 3u);
  const bool expected[] = {true, false, true};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(xqTLCharIsVertical(texts[i]), expected[i]) << round << " " << i;
  }
  // The horizontal font's character asked with each dictionary in turn.
  XQTextVisual* h = texts[1];
  SDF::Obj* const dicts[] = {texts[0]->fontDict, texts[1]->fontDict, texts[2]->fontDict};
  SDF::Obj* own = h->fontDict;
  for (int i : {0, 1, 2, 1, 0}) {
    h->fontDict = dicts[i];
    EXPECT_EQ(xqTLCharIsVertical(h), expected[i]) << i;
  }
  h->fontDict = nullptr;
  EXPECT_FALSE(xqTLCharIsVertical(h));
  h->fontDict = own;
  EXPECT_FALSE(xqTLCharIsVertical(h));
}

// A column's glyph as the lines hold it: its code, start, stop and quad.
struct ColumnGlyph {
  uint16_t code;
  XQChar at;
  XQPoint quad[4];
};

// The glyphs of a page's lines, in order down each line.
std::vector<ColumnGlyph> GlyphsOfLines(const std::vector<XQTextLine*>& lines) {
  std::vector<ColumnGlyph> out;
  for (XQTextLine* line : lines) {
    for (int i = 0; i < line->count; ++i) {
      const XQTextVisual* c = line->chars[i];
      if (xqTLIsControlChar(c) || !c->string || c->string->length != 1) continue;
      ColumnGlyph g{c->string->chars[0].code, c->string->chars[0], {}};
      std::memcpy(g.quad, c->header.quad, sizeof(g.quad));
      out.push_back(g);
    }
  }
  return out;
}

// A column shown three ways: one string, strings kerned apart in an array,
// one glyph a show. However it was shown, each glyph the lines cut from it
// has the box the glyph gets shown alone at its pen.
TEST_F(VerticalTextTest, AColumnsGlyphsHaveTheBoxesTheyHaveShownAloneHoweverTheColumnWasShown) {
  struct Case {
    const char* name;
    const char* show;  // after "BT /Fn 10 Tf 1 0 0 1 100 700 Tm "
    size_t glyphs;
  };
  const Case cases[] = {
      {"one string", "<0398036803580360> Tj", 4},
      {"kerned strings", "[<03980368> -200 <03580360> 150 <03980368>] TJ", 6},
      {"a glyph a show", "<0398> Tj 0 -10 Td <0368> Tj 0 -10 Td <0358> Tj 0 -10 Td <0360> Tj", 4},
  };
  for (const char* font : {"F1", "F4"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(font) + ", " + k.name);
      std::vector<ColumnGlyph> shown;
      {
        test::LoadedLines loaded(WriteTemp("xqd_vertical_shown.pdf",
                                           VerticalPdf(std::string("BT /") + font + " 10 Tf 1 0 0 1 100 700 Tm " +
                                                       k.show + " ET")));
        ASSERT_TRUE(loaded.loaded);
        shown = GlyphsOfLines(loaded.lines);
      }
      ASSERT_EQ(shown.size(), k.glyphs);
      // Each glyph alone at the pen the column gave it.
      std::string alone;
      for (const ColumnGlyph& g : shown) {
        char show[160];
        std::snprintf(show, sizeof show, "BT /%s 10 Tf 1 0 0 1 %.4f %.4f Tm <%04X> Tj ET\n", font, g.at.x0, g.at.y0,
                      unsigned(g.code));
        alone += show;
      }
      test::LoadedLines single(WriteTemp("xqd_vertical_alone.pdf", VerticalPdf(alone)));
      ASSERT_TRUE(single.loaded);
      std::vector<ColumnGlyph> expected = GlyphsOfLines(single.lines);
      ASSERT_EQ(expected.size(), shown.size());
      for (size_t i = 0; i < shown.size(); ++i) {
        // The lines go down the page; find the glyph at the same pen.
        const ColumnGlyph* e = nullptr;
        for (const ColumnGlyph& x : expected) {
          if (std::fabs(x.at.y0 - shown[i].at.y0) < 0.01f && x.code == shown[i].code) e = &x;
        }
        ASSERT_NE(e, nullptr) << i;
        EXPECT_NEAR(shown[i].at.x0, e->at.x0, 0.01) << i;
        EXPECT_NEAR(shown[i].at.x1, e->at.x1, 0.01) << i;
        EXPECT_NEAR(shown[i].at.y1, e->at.y1, 0.01) << i;
        for (int q = 0; q < 4; ++q) {
          EXPECT_NEAR(shown[i].quad[q].x, e->quad[q].x, 0.01) << i << " corner " << q;
          EXPECT_NEAR(shown[i].quad[q].y, e->quad[q].y, 0.01) << i << " corner " << q;
        }
        // Down the column from the pen, as high as the glyph's advance and
        // as wide as the glyph.
        const XQRect box = xqBoundsOf<XQRect>(shown[i].quad);
        EXPECT_NEAR(box.top, shown[i].at.y0, 0.01) << i;
        EXPECT_NEAR(box.bottom, shown[i].at.y1, 0.01) << i;
        EXPECT_NEAR(box.right - box.left, 10, 0.01) << i;
      }
      // The first glyph, "わ": centred on the pen by F1's defaults, 3 of
      // its 10 left of the pen and 8 high by F4's own metrics.
      const bool own = std::string(font) == "F4";
      const XQRect first = xqBoundsOf<XQRect>(shown[0].quad);
      EXPECT_NEAR(first.left, own ? 97 : 95, 0.01);
      EXPECT_NEAR(first.top, 700, 0.01);
      EXPECT_NEAR(first.bottom, own ? 692 : 690, 0.01);
    }
  }
}

// A column drawn by one string, by kerned strings and glyph by glyph in an
// embedded font: each glyph's box, once the lines cut the runs, holds the
// glyph the page draws there.
TEST_F(VerticalTextTest, TheRenderedGlyphsOfACorpusColumnStandInTheirBoxes) {
  const std::string path = kyv::testing::CorpusPath("pdfjs-issue6387.pdf");
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(path));
  ASSERT_GT(r.width, 0);
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  const float top = 800;  // the media box's
  auto dark = [&](int x, int y) { return r.Inside(x, y) && r.At(x, y)[0] < 128; };
  // The columns by the way they were shown: a string at x = 147, 495 and
  // 842, kerned strings at 247, a glyph a show at 1041.9.
  std::vector<int> seen(5, 0);
  const float pens[5] = {147, 247, 495, 842, 1041.9f};
  for (const ColumnGlyph& g : GlyphsOfLines(loaded.lines)) {
    int column = -1;
    for (int k = 0; k < 5; ++k) {
      if (std::fabs(g.at.x0 - pens[k]) < 0.5f && std::fabs(g.at.x1 - pens[k]) < 0.5f && g.at.y1 < g.at.y0) column = k;
    }
    if (column < 0) continue;
    ++seen[column];
    const XQRect box = xqBoundsOf<XQRect>(g.quad);
    EXPECT_NEAR(box.right - box.left, 30, 0.05) << pens[column] << " " << g.at.y0;
    EXPECT_NEAR(box.top - box.bottom, g.at.y0 - g.at.y1, 0.05) << pens[column] << " " << g.at.y0;
    // The dark pixels across the glyph's rows, half a box either side: all
    // inside the box.
    int inside = 0, outside = 0;
    const float w = box.right - box.left;
    for (int y = int(top - box.top) + 1; y < int(top - box.bottom) - 1; ++y) {
      for (int x = int(box.left - w / 2); x < int(box.right + w / 2); ++x) {
        if (!dark(x, y)) continue;
        const float ux = x + 0.5f;
        (ux >= box.left && ux <= box.right ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 0) << pens[column] << " " << g.at.y0;
    EXPECT_EQ(outside, 0) << pens[column] << " " << g.at.y0;
  }
  for (int k = 0; k < 5; ++k) EXPECT_EQ(seen[k], 17) << pens[k];
}

// Replacing part of a column: the new glyphs go down the column from
// where the old ones began, the rest of it follows them, and the saved
// page shows every glyph where the lines had it, those the edit left
// alone too.
TEST_F(VerticalTextTest, AReplaceInAColumnGoesDownItAndKeepsTheRest) {
  struct Case {
    const char* name;
    int from, to;  // the glyphs of "わたくしとい" replaced
    std::u16string text;
    std::vector<std::pair<size_t, uint16_t>> kept;  // place after, code
    size_t glyphs;
  };
  const Case cases[] = {
      {"the start", 0, 3, u"\u3042\u306A\u305F", {{3, 0x0371}, {4, 0x034D}}, 5},
      {"the middle", 2, 3, u"\u3042\u306A\u305F", {{0, 0x0398}, {1, 0x0368}, {5, 0x0371}, {6, 0x034D}}, 7},
      {"the start, by nothing", 0, 3, u"", {{0, 0x0371}, {1, 0x034D}}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = WriteTemp("xqd_vertical_replace.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET"));
    const std::string out = in + ".out.pdf";
    auto check = [&](std::vector<ColumnGlyph> glyphs, const char* when) {
      SCOPED_TRACE(when);
      ASSERT_EQ(glyphs.size(), k.glyphs);
      std::sort(glyphs.begin(), glyphs.end(),
                [](const ColumnGlyph& a, const ColumnGlyph& b) { return a.at.y0 > b.at.y0; });
      for (size_t i = 0; i < glyphs.size(); ++i) {
        const float pen = 700 - 10.0f * float(i);
        EXPECT_NEAR(glyphs[i].at.x0, 100, 0.01) << i;
        EXPECT_NEAR(glyphs[i].at.y0, pen, 0.01) << i;
        EXPECT_NEAR(glyphs[i].at.x1, 100, 0.01) << i;
        EXPECT_NEAR(glyphs[i].at.y1, pen - 10, 0.01) << i;
        const XQRect box = xqBoundsOf<XQRect>(glyphs[i].quad);
        EXPECT_NEAR(box.left, 95, 0.01) << i;
        EXPECT_NEAR(box.right, 105, 0.01) << i;
        EXPECT_NEAR(box.top, pen, 0.01) << i;
        EXPECT_NEAR(box.bottom, pen - 10, 0.01) << i;
      }
      for (const auto& [place, code] : k.kept) EXPECT_EQ(glyphs[place].code, code) << place;
    };
    {
      test::LoadedLines t(in);
      ASSERT_TRUE(t.loaded);
      ASSERT_EQ(t.lines.size(), 1u);
      XQTextLine* line = t.lines[0];
      ASSERT_EQ(GlyphsOfLines(t.lines).size(), 6u);
      // In a text box, as the page's editor sets it: a column's box is
      // saved glyph by glyph.
      ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 90, 630, 110}, 0), nullptr);
      ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
      XQTextSelection* range = xqTLSelectionFromPositions(line, k.from, line, k.to);
      ASSERT_NE(range, nullptr);
      xqReplaceInfo* info = xqReplaceInfoCreate();
      ASSERT_NE(info, nullptr);
      info->replacement = k.text;
      info->hasReplacement = true;
      EXPECT_EQ(xqReplaceAlterRange(range, info), 0);
      xqTLSelectFree(range);
      xqReplaceInfoFree(info);
      check(GlyphsOfLines(t.lines), "edited");
      ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
    }
    test::LoadedLines again(out);
    ASSERT_TRUE(again.loaded);
    check(GlyphsOfLines(again.lines), "saved and read again");
  }
}

// A column closed up by even adjustments between its glyphs (half a point
// each) keeps the spacing for the glyphs a longer replacement sets down
// it, and the glyphs after them follow; the new glyphs went down it by
// their advance alone.
TEST_F(VerticalTextTest, AReplaceInAColumnSpacedByEvenAdjustmentsKeepsTheSpacing) {
  const std::string in = WriteTemp(
      "xqd_vertical_spaced.pdf",
      VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm [<0398> -50 <0368> -50 <0358> -50 <0360> -50 <0371> -50 <034d>] TJ "
                  "ET"));
  const std::string out = in + ".out.pdf";
  constexpr float kStep = 9.5f;  // the advance of 10, closed up by half a point
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"\u308F\u305F\u304F\u3057", "\u3042\u306A\u305F\u3042\u306A\u305F"}},
                             ReplaceSettings{}, &counts),
            0);
  EXPECT_EQ(counts.replaced, 1);
  test::LoadedLines again(out);
  ASSERT_TRUE(again.loaded);
  std::vector<ColumnGlyph> glyphs = GlyphsOfLines(again.lines);
  ASSERT_EQ(glyphs.size(), 8u);
  std::sort(glyphs.begin(), glyphs.end(), [](const ColumnGlyph& a, const ColumnGlyph& b) { return a.at.y0 > b.at.y0; });
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_NEAR(glyphs[i].at.x0, 100, 0.01) << i;
    EXPECT_NEAR(glyphs[i].at.y0, 700 - kStep * float(i), 0.05) << i;
  }
  EXPECT_EQ(glyphs[6].code, 0x0371);
  EXPECT_EQ(glyphs[7].code, 0x034D);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A glyph hidden in a column's box, which the commit writes glyph by glyph:
// it goes, and the glyphs its string drew with it stay where they stood.
// Before, the whole string went with the hidden glyph.
TEST_F(VerticalTextTest, AGlyphHiddenInAColumnGoesAloneFromTheSavedPage) {
  const std::string in = WriteTemp("xqd_vertical_hidden.pdf",
                                   VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET"));
  const std::string out = in + ".out.pdf";
  {
    test::LoadedLines t(in);
    ASSERT_TRUE(t.loaded);
    ASSERT_EQ(t.lines.size(), 1u);
    XQTextLine* line = t.lines[0];
    ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 90, 630, 110}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
    XQTextVisual* third = nullptr;
    for (int i = 0, printing = 0; i < line->count && !third; ++i) {
      if (!xqTLIsControlChar(line->chars[i]) && printing++ == 2) third = line->chars[i];
    }
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->string->chars[0].code, 0x0358);
    xqVisSetHidden(&third->header, 1);
    ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
  }
  test::LoadedLines again(out);
  ASSERT_TRUE(again.loaded);
  std::vector<ColumnGlyph> glyphs = GlyphsOfLines(again.lines);
  std::sort(glyphs.begin(), glyphs.end(), [](const ColumnGlyph& a, const ColumnGlyph& b) { return a.at.y0 > b.at.y0; });
  const uint16_t codes[] = {0x0398, 0x0368, 0x0360, 0x0371, 0x034D};
  const float pens[] = {700, 690, 670, 660, 650};
  ASSERT_EQ(glyphs.size(), 5u);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(glyphs[i].code, codes[i]) << i;
    EXPECT_NEAR(glyphs[i].at.x0, 100, 0.01) << i;
    EXPECT_NEAR(glyphs[i].at.y0, pens[i], 0.01) << i;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The first page's content as saved, its streams read as one.
std::string SavedPageContent(const std::string& file) {
  PDF::PDFDoc saved(file.c_str());
  SDF::Obj* contents = saved.GetPage(1).GetSDFObj()->FindObj("Contents");
  if (!contents) return "";
  if (contents->IsStream()) return SDF::savetest::Decoded(contents);
  std::string all;
  for (int i = 0; contents->IsArray() && i < contents->Size(); ++i) {
    SDF::Obj* part = contents->GetAt(i);
    if (part && part->IsStream()) all += SDF::savetest::Decoded(part) + "\n";
  }
  return all;
}

// What is wrong with the nesting of a content's text objects and saves:
// an ET with no BT open, a BT inside another, a save or restore inside a
// text object, a restore with no save, or a text object left open.
std::string NestingFaults(const std::string& content) {
  std::string faults;
  bool in_text = false;
  int saves = 0;
  int at = 0;
  for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) {
    const std::string where = " at operator " + std::to_string(at++) + "\n";
    if (op.op == "BT") {
      if (in_text) faults += "BT inside BT" + where;
      in_text = true;
    } else if (op.op == "ET") {
      if (!in_text) faults += "ET outside BT" + where;
      in_text = false;
    } else if (op.op == "q" || op.op == "Q") {
      if (in_text) faults += op.op + " inside BT" + where;
      if (op.op == "q") {
        ++saves;
      } else if (saves-- == 0) {
        faults += "Q without q" + where;
        saves = 0;
      }
    }
  }
  if (in_text) faults += "BT left open\n";
  if (saves) faults += "q left open\n";
  return faults;
}

// A replace in text the commit writes glyph by glyph from its records:
// every text object the saved page opens is closed once, and the page
// shows the glyphs the replace made, where the column or line had them.
// A column set twice as large, whole or from its third glyph: each glyph
// it grew goes down by its new advance from the pen, those after it move
// down by the growth, and the column stays where it stands across.
// Measured across the page the growth was nothing: the glyphs kept their
// old pens and were drawn over each other.
TEST_F(VerticalTextTest, AColumnSetLargerGoesDownByItsNewAdvances) {
  struct Case {
    const char* name;
    int from;  // the first glyph of "わたくしとい" set at 20 points
  };
  for (const Case& k : {Case{"whole", 0}, Case{"from the third glyph", 2}}) {
    SCOPED_TRACE(k.name);
    const std::string in = WriteTemp("xqd_vertical_size.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET"));
    test::LoadedLines t(in);
    ASSERT_TRUE(t.loaded);
    ASSERT_EQ(t.lines.size(), 1u);
    XQTextLine* line = t.lines[0];
    ASSERT_EQ(GlyphsOfLines(t.lines).size(), 6u);
    ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 90, 560, 110}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
    XQTextSelection* range = xqTLSelectionFromPositions(line, k.from, line, 5);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(xqTLSelectSetFontSize(range, 20), 0);
    xqTLSelectFree(range);
    std::vector<ColumnGlyph> glyphs = GlyphsOfLines(t.lines);
    ASSERT_EQ(glyphs.size(), 6u);
    float pen = 700;
    for (int i = 0; i < 6; ++i) {
      const float advance = i >= k.from ? 20.0f : 10.0f;
      EXPECT_NEAR(glyphs[size_t(i)].at.x0, 100, 0.01) << i;
      EXPECT_NEAR(glyphs[size_t(i)].at.y0, pen, 0.01) << i;
      EXPECT_NEAR(glyphs[size_t(i)].at.y1, pen - advance, 0.01) << i;
      pen -= advance;
    }
  }
}

TEST_F(VerticalTextTest, AReplacedColumnIsSavedWithEachTextObjectClosedOnce) {
  struct Glyph {
    uint16_t code;
    float x, y;  // the pen
  };
  // "あなた" for "わたくし", then "とい" kept.
  auto column = [](float x, size_t n) {
    const uint16_t codes[] = {0x020e, 0x0222, 0x021d, 0x0371, 0x034d};
    std::vector<Glyph> out;
    for (size_t i = 0; i < n; ++i) out.push_back({codes[i], x, 700 - 10.0f * float(i)});
    return out;
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<Glyph> glyphs;
  };
  std::vector<Glyph> two = column(100, 5);
  for (const Glyph& g : column(70, 3)) two.push_back(g);
  std::vector<Glyph> across;
  for (Glyph g : column(100, 5)) across.push_back({g.code, 100 + (700 - g.y), 700});
  const Case cases[] = {
      {"a column by one string", "BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET", column(100, 5)},
      {"two columns",
       "BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 70 700 Tm <0398036803580360> Tj ET",
       two},
      {"a column a glyph a show",
       "BT /F1 10 Tf 1 0 0 1 100 700 Tm <0398> Tj 0 -10 Td <0368> Tj 0 -10 Td <0358> Tj 0 -10 Td <0360> Tj "
       "0 -10 Td <0371> Tj 0 -10 Td <034d> Tj ET",
       column(100, 5)},
      {"a line across", "BT /F2 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET", across},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = WriteTemp("xqd_vertical_nesting.pdf", VerticalPdf(k.content));
    const std::string out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"\u308F\u305F\u304F\u3057", "\u3042\u306A\u305F"}}, ReplaceSettings{},
                               &counts),
              0);
    EXPECT_GT(counts.replaced, 0);
    const std::string content = SavedPageContent(out);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(NestingFaults(content), "") << content;
    test::LoadedLines again(out);
    ASSERT_TRUE(again.loaded);
    std::vector<ColumnGlyph> glyphs = GlyphsOfLines(again.lines);
    ASSERT_EQ(glyphs.size(), k.glyphs.size());
    for (const Glyph& g : k.glyphs) {
      const auto at = std::find_if(glyphs.begin(), glyphs.end(), [&](const ColumnGlyph& c) {
        return std::fabs(c.at.x0 - g.x) < 0.01f && std::fabs(c.at.y0 - g.y) < 0.01f;
      });
      ASSERT_NE(at, glyphs.end()) << g.x << " " << g.y;
      EXPECT_EQ(at->code, g.code) << g.x << " " << g.y;
    }
  }
}

// The dark pixels of a page rendered at a point a pixel, in the band of x
// from `left` to `right` and of y from `bottom` to `top` (user space).
int InkIn(const kyv::testing::RenderedPage& r, float left, float right, float bottom, float top) {
  int dark = 0;
  for (int y = 0; y < r.height; ++y) {
    const float uy = 792 - 0.5f - float(y);
    if (uy < bottom || uy > top) continue;
    for (int x = 0; x < r.width; ++x) {
      const float ux = float(x) + 0.5f;
      if (ux >= left && ux <= right && r.At(x, y)[0] < 128) ++dark;
    }
  }
  return dark;
}

// A column an edit makes longer than its box: the glyphs past the box's
// foot are held, the column counted overset, and the saved page draws
// nothing past the foot while it keeps every glyph. Written glyph by glyph
// with no clip, they ran on down the page, and the box said all was set.
TEST_F(VerticalTextTest, AColumnRunPastItsBoxIsHeldCountedAndDrawnNoFurtherThanItsFoot) {
  struct Case {
    const char* name;
    int from, to;           // the glyphs of "わたくしとい" edited, from first to last
    std::u16string text;    // their replacement, or none to set them at 20 points
    size_t glyphs;          // in the column after the edit
    int overset;            // columns held
    const char* held;       // the characters held past the foot, as the warning names them
  };
  const std::u16string longer = u"\u3042\u306A\u305F\u3042\u306A\u305F\u3042\u306A\u305F";
  const Case cases[] = {
      {"set twice as large", 0, 5, u"", 6, 1, "3 characters of 1 column past the foot of the text box B on page 1 do not fit and are not shown: “しとい”"},
      {"replaced by a longer text", 2, 3, longer, 13, 1,
       "7 characters of 1 column past the foot of the text box B on page 1 do not fit and are not shown: “なたあなたとい”"},
      {"replaced by as long a text", 2, 3, u"\u3042\u306A", 6, 0, ""},
  };
  // The box ends 70 points down from the column's head at 700.
  constexpr float kFoot = 630;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = WriteTemp("xqd_vertical_held.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET"));
    const std::string out = in + ".out.pdf";
    {
      test::LoadedLines t(in);
      ASSERT_TRUE(t.loaded);
      ASSERT_EQ(t.lines.size(), 1u);
      XQTextLine* line = t.lines[0];
      ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 90, kFoot, 110}, 0), nullptr);
      XQGalley* g = xqTLGalleyOf(line->galley);
      ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
      int set = -1, overset = -1;
      ASSERT_EQ(xqTBLineCounts(g, &set, &overset), 0);
      EXPECT_EQ(set, 1);
      EXPECT_EQ(overset, 0);
      XQTextSelection* range = xqTLSelectionFromPositions(line, k.from, line, k.to);
      ASSERT_NE(range, nullptr);
      if (k.text.empty()) {
        ASSERT_EQ(xqTLSelectSetFontSize(range, 20), 0);
      } else {
        xqReplaceInfo* info = xqReplaceInfoCreate();
        ASSERT_NE(info, nullptr);
        info->replacement = k.text;
        info->hasReplacement = true;
        EXPECT_EQ(xqReplaceAlterRange(range, info), 0);
        xqReplaceInfoFree(info);
      }
      xqTLSelectFree(range);
      ASSERT_EQ(GlyphsOfLines(t.lines).size(), k.glyphs);
      ASSERT_EQ(xqTBLineCounts(g, &set, &overset), 0);
      EXPECT_EQ(overset, k.overset);
      EXPECT_EQ(set, 1 - k.overset);
      char text[200];
      EXPECT_EQ(xqTBOversetMessage(g, "B", text, sizeof text), k.overset > 0);
      if (k.overset > 0) {
        // What is held named, not the whole column: its head shows.
        EXPECT_EQ(std::string(text), std::string("Overset: ") + k.held);
      }
      ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
    }
    // Every glyph is kept in the file.
    {
      test::LoadedLines again(out);
      ASSERT_TRUE(again.loaded);
      EXPECT_EQ(GlyphsOfLines(again.lines).size(), k.glyphs);
    }
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(out));
    ASSERT_GT(r.width, 0);
    // The column shows down to the foot, and nothing under it.
    EXPECT_GT(InkIn(r, 80, 120, kFoot + 1, 705), 0);
    EXPECT_EQ(InkIn(r, 0, 612, 0, kFoot - 1), 0);
  }
}

// A replace that makes a column run past the text box under it: the
// column is set smaller, step by step, only until it stands over that box,
// and then says nothing is overset; a column too long for that is held
// over the box, and the replace warns. Its box, left at the old size, kept
// the fit shrinking it to the least size, and warned of an overset that
// was not there; a column held was drawn on over the box below.
TEST_F(VerticalTextTest, AColumnSetSmallerToFitItsRoomIsMeasuredAtItsNewSizeAndHeldOverTheBoxBelow) {
  struct Case {
    const char* name;
    int repeats;  // of "わたくし", for the column's first four glyphs
    bool fits;
  };
  for (const Case& k : {Case{"four glyphs more", 2, true}, Case{"twenty glyphs more", 6, false}}) {
    SCOPED_TRACE(k.name);
    // "わたくしとい" down from 700; under it, "といとい" across at 600.
    const std::string in = WriteTemp("xqd_vertical_room.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET\n"
                                                 "BT /F2 10 Tf 1 0 0 1 60 600 Tm <0371034d0371034d> Tj ET"));
    const std::string out = in + ".out.pdf";
    std::string longer;
    for (int n = 0; n < k.repeats; ++n) longer += "\u308F\u305F\u304F\u3057";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"\u308F\u305F\u304F\u3057", longer}}, ReplaceSettings{}, &counts), 0);
    EXPECT_EQ(counts.replaced, 1);
    if (k.fits) {
      // Set smaller, which it says.
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_EQ(counts.warnings[0].rfind("Font size reduced to ", 0), 0u) << counts.warnings[0];
    } else {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_EQ(counts.warnings[0].rfind("Overset", 0), 0u) << counts.warnings[0];
    }
    float lowest = 700, advance = 0;
    int column = 0;
    {
      test::LoadedLines again(out);
      ASSERT_TRUE(again.loaded);
      for (const ColumnGlyph& g : GlyphsOfLines(again.lines)) {
        if (std::fabs(g.at.x0 - 100) > 0.5f || !(g.at.y1 < g.at.y0)) continue;
        ++column;
        lowest = std::min(lowest, g.at.y1);
        advance = g.at.y0 - g.at.y1;
      }
    }
    // Every glyph kept.
    EXPECT_EQ(column, 4 * k.repeats + 2);
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(out));
    ASSERT_GT(r.width, 0);
    // Right of the line across (which ends at 100), nothing of the column
    // is drawn down at its height (its glyphs reach 600 + 8.8).
    EXPECT_GT(InkIn(r, 101, 110, 610, 700), 0);
    EXPECT_EQ(InkIn(r, 101, 612, 0, 608), 0);
    if (k.fits) {
      // Over the line across, set no smaller than the fit's 5 % steps need.
      EXPECT_GT(lowest, 607);
      EXPECT_GT(advance, 8.5f);
    }
  }
}

// A column held over the box below, saved and replaced in again by later
// runs on the saved file: the box comes back with its frame and its held
// glyphs, so a replace in the held part warns and the column stays held
// over the box below, and one that leaves room shows every glyph; each
// save writes the box's mark once and one clip for each glyph held, none
// left from the save before, nor the emptied save its glyph was written in
// before. The box wrote no mark: read back, it was as
// long as all its glyphs, the replace grew it over the line below and
// said all was set, and the line below took the box's record.
TEST_F(VerticalTextTest, AHeldColumnStaysHeldWhenTheSavedFileIsEditedAgain) {
  // "わたくしとい" down from 700; under it, "といとい" across at 600.
  const std::string in = WriteTemp("xqd_vertical_reopen.pdf",
                                   VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET\n"
                                               "BT /F2 10 Tf 1 0 0 1 60 600 Tm <0371034d0371034d> Tj ET"));
  const std::string held = in + ".held.pdf", again = in + ".again.pdf", fits = in + ".fits.pdf";
  const std::string w = "\u308F\u305F\u304F\u3057";
  struct Step {
    const char* name;
    std::string from, to;
    ReplacePair replace;
    size_t column;  // glyphs in the column after it
    bool held;      // some of them past the box's foot
  };
  const Step steps[] = {
      {"replaced", in, held, {w, w + w + w + w + w + w}, 26, true},
      {"replaced again in the saved file", held, again, {"\u3057\u3068\u3044", "\u3057\u3068\u3044\u3068"}, 27, true},
      {"made short enough in the file saved again", again, fits, {w + w + w + w + w, ""}, 7, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(s.from, s.to, {s.replace}, ReplaceSettings{}, &counts), 0);
    EXPECT_EQ(counts.replaced, 1);
    if (s.held) {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_EQ(counts.warnings[0].rfind("Overset", 0), 0u) << counts.warnings[0];
    } else {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings[0];
    }
    // Every glyph kept, those held under a clip of their own.
    size_t column = 0, held_glyphs = 0;
    {
      test::LoadedLines read(s.to);
      ASSERT_TRUE(read.loaded);
      for (const ColumnGlyph& g : GlyphsOfLines(read.lines)) {
        if (std::fabs(g.at.x0 - 100) > 0.5f || !(g.at.y1 < g.at.y0)) continue;
        ++column;
        if (g.at.y0 < 612) ++held_glyphs;  // the box ends at the line across's top
      }
    }
    EXPECT_EQ(column, s.column);
    EXPECT_EQ(held_glyphs > 0, s.held);
    const std::string content = SavedPageContent(s.to);
    EXPECT_EQ(NestingFaults(content), "") << content;
    size_t clips = 0, marks = 0, saves = 0, shows = 0;
    for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) {
      clips += op.op == "W";
      saves += op.op == "q";
      shows += op.op == "Tj" || op.op == "TJ";
    }
    for (size_t at = content.find("/Galley"); at != std::string::npos; at = content.find("/Galley", at + 1)) ++marks;
    EXPECT_EQ(clips, held_glyphs) << content;
    EXPECT_EQ(marks, 1u) << content;
    // Each glyph written again in a save of its own, no emptied save of the
    // writing before left around it.
    EXPECT_LE(saves, shows) << content;
    // Nothing of the column is drawn down over the line across.
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(s.to));
    ASSERT_GT(r.width, 0);
    EXPECT_GT(InkIn(r, 101, 110, 610, 700), 0);
    EXPECT_EQ(InkIn(r, 101, 612, 0, 608), 0);
    // Set to fit, the column shows down to its last glyph (its pen at 658).
    if (!s.held) {
      EXPECT_GT(InkIn(r, 95, 105, 652, 657), 0);
    }
  }
}

// A held column saved again in the same session, set to other sizes: each
// save writes the box's mark once, one clip for each glyph held and each
// glyph in one save, none of the writing before left behind; set back to
// its size, the column shows whole with no clip. The marks and clips of
// each save stayed in the content beside the next save's.
TEST_F(VerticalTextTest, AHeldColumnSavedAgainInItsSessionLeavesNothingOfTheSaveBefore) {
  const std::string in = WriteTemp("xqd_vertical_resave.pdf",
                                   VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET"));
  // The box ends 70 points down from the column's head at 700, wide
  // enough for glyphs twice the size.
  constexpr float kFoot = 630;
  test::LoadedLines t(in);
  ASSERT_TRUE(t.loaded);
  ASSERT_EQ(t.lines.size(), 1u);
  XQTextLine* line = t.lines[0];
  ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 80, kFoot, 120}, 0), nullptr);
  XQGalley* g = xqTLGalleyOf(line->galley);
  const XQPoint frame[4] = {{80, kFoot}, {80, 705}, {120, 705}, {120, kFoot}};
  xqTLGalleySetQuad(g, frame);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  struct Step {
    float size;
    size_t held;  // glyphs reaching past the foot by more than a tenth of their advance
  };
  for (const Step& s : {Step{20, 3}, Step{15, 2}, Step{10, 0}}) {
    SCOPED_TRACE(s.size);
    XQTextSelection* range = xqTLSelectionFromPositions(line, 0, line, 5);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(xqTLSelectSetFontSize(range, s.size), 0);
    xqTLSelectFree(range);
    int set = -1, overset = -1;
    ASSERT_EQ(xqTBLineCounts(g, &set, &overset), 0);
    EXPECT_EQ(overset, s.held > 0 ? 1 : 0);
    const std::string out = in + "." + std::to_string(int(s.size)) + ".pdf";
    ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
    const std::string content = SavedPageContent(out);
    EXPECT_EQ(NestingFaults(content), "") << content;
    size_t clips = 0, marks = 0, saves = 0, shows = 0;
    for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) {
      clips += op.op == "W";
      saves += op.op == "q";
      shows += op.op == "Tj" || op.op == "TJ";
    }
    for (size_t at = content.find("/Galley"); at != std::string::npos; at = content.find("/Galley", at + 1)) ++marks;
    EXPECT_EQ(clips, s.held) << content;
    EXPECT_EQ(marks, 1u) << content;
    EXPECT_LE(saves, shows) << content;
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(out));
    ASSERT_GT(r.width, 0);
    EXPECT_GT(InkIn(r, 80, 120, kFoot + 1, 705), 0);
    EXPECT_EQ(InkIn(r, 0, 612, 0, kFoot - 1), 0);
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Latin glyphs of the Japan1 font set glyph by glyph, ten points apart:
// "the cat sat" from (x, y), each glyph and space a show of its own.
std::string LevelLineContent(float x, float y) {
  const char* glyphs[] = {"0055", "0049", "0046", "0001", "0044", "0042", "0055", "0001", "0054", "0042", "0055"};
  std::string content = "BT /F1 10 Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm ";
  for (const char* g : glyphs) {
    content += std::string("<") + g + "> Tj 10 0 Td ";
  }
  return content + "ET\n";
}

// The glyphs of a page standing across at `y` (their tops there), by x.
std::vector<ColumnGlyph> LevelGlyphs(const std::vector<XQTextLine*>& lines, float y) {
  std::vector<ColumnGlyph> out;
  for (const ColumnGlyph& g : GlyphsOfLines(lines)) {
    if (std::fabs(g.at.y0 - y) < 0.5f && std::fabs(g.at.y1 - y) < 0.5f && g.at.x1 > g.at.x0) out.push_back(g);
  }
  std::sort(out.begin(), out.end(), [](const ColumnGlyph& a, const ColumnGlyph& b) { return a.at.x0 < b.at.x0; });
  return out;
}

// A font that writes vertically, used by a page for a line set across
// glyph by glyph and for a column under it: the line is a line across and
// the column a column. A replace that makes the line longer than its box
// keeps the line whole on it, drawn to its new end, and warns of nothing:
// its end was cut off as past a column's sides and said not to be shown.
// Its new glyphs start where the old ones did, and the box is written as
// a galley's lines: its paragraph marked, the line's glyphs in one text
// object. Written from their records as a column's are, the line went out
// in pieces, its glyphs moved and replaced apart from those that stayed.
// A replace in the column sets it on down, still a column, written glyph
// by glyph as before.
TEST_F(VerticalTextTest, ALineSetAcrossGlyphByGlyphInAVerticalFontIsALineAndAColumnAColumn) {
  const std::string in = WriteTemp("xqd_vertical_level.pdf",
                                   VerticalPdf(LevelLineContent(100, 700) +
                                               "BT /F1 10 Tf 1 0 0 1 300 640 Tm <03980368035803600371034d> Tj ET"));
  {
    test::LoadedLines t(in);
    ASSERT_TRUE(t.loaded);
    ASSERT_EQ(t.lines.size(), 2u);
    for (XQTextLine* l : t.lines) {
      const bool column = l->count > 0 && std::fabs(xqTLCharStart(l->chars[0]).x - 300) < 0.5f;
      EXPECT_EQ(xqTLLineIsVertical(l), column);
    }
  }
  struct Case {
    const char* name;
    ReplacePair replace;
    size_t level, column;  // glyphs across and down after it
    float end;             // where the line across reaches at least
    size_t paras;          // paragraph marks of the saved content
    size_t most, lone;     // the most shows one text object holds; objects of one show
  };
  const Case cases[] = {
      // The column stays one show in its own object, as the file has it.
      {"in the line", {"cat", "elephant"}, 16, 6, 210, 1, 16, 1},
      // The line stays as the file has it.
      {"in the column", {"\u308F\u305F\u304F\u3057", "\u3042\u306A\u305F\u3042\u306A"}, 11, 7, 205, 0, 11, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {k.replace}, ReplaceSettings{}, &counts), 0);
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << (counts.warnings.empty() ? "" : counts.warnings[0]);
    {
      test::LoadedLines again(out);
      ASSERT_TRUE(again.loaded);
      const std::vector<ColumnGlyph> level = LevelGlyphs(again.lines, 700);
      ASSERT_EQ(level.size(), k.level);
      // The match's first new glyph starts where its old one did: it hangs
      // from its pen as the glyphs the page set, where it stood half a
      // glyph left of them.
      EXPECT_NEAR(level[4].at.x0, 135, 0.01);
      float end = 0;
      for (const ColumnGlyph& g : level) end = std::max(end, g.at.x1);
      EXPECT_GE(end, k.end - 0.01f);
      // Down: the column's glyphs one advance below the one before.
      std::vector<ColumnGlyph> column;
      for (const ColumnGlyph& g : GlyphsOfLines(again.lines)) {
        if (std::fabs(g.at.x0 - 300) < 0.01f && std::fabs(g.at.x1 - 300) < 0.01f) column.push_back(g);
      }
      ASSERT_EQ(column.size(), k.column);
      for (size_t i = 0; i < column.size(); ++i) EXPECT_NEAR(column[i].at.y0, 640 - 10.0f * float(i), 0.01) << i;
    }
    const std::string content = SavedPageContent(out);
    EXPECT_EQ(NestingFaults(content), "") << content;
    size_t clips = 0, most = 0, lone = 0, shows = 0;
    for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) {
      clips += op.op == "W";
      if (op.op == "BT") shows = 0;
      shows += op.op == "Tj" || op.op == "TJ";
      if (op.op == "ET") {
        most = std::max(most, shows);
        lone += shows == 1;
      }
    }
    EXPECT_EQ(clips, 0u) << content;
    size_t paras = 0;
    for (size_t at = content.find("/Type/Para"); at != std::string::npos; at = content.find("/Type/Para", at + 1)) ++paras;
    EXPECT_EQ(paras, k.paras) << content;
    EXPECT_EQ(most, k.most) << content;
    EXPECT_EQ(lone, k.lone) << content;
    // The line's last glyph is drawn.
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(out));
    ASSERT_GT(r.width, 0);
    EXPECT_GT(InkIn(r, k.end - 9, k.end, 689, 701), 0);
    std::remove(out.c_str());
  }
}

// A page that sets its lines across glyph by glyph in an Identity-V font:
// "the" replaced by the wider "THE" through it, each line stays a line
// across, whole, with nothing clipped nor warned, and its box is written
// as lines. Read as columns, the
// lines' ends past the box's sides were cut off and said not to be shown.
TEST_F(VerticalTextTest, ACorpusPageOfLinesSetAcrossInAVerticalFontIsReplacedInWhole) {
  const std::string path = kyv::testing::CorpusPath("pdfbox-PDFBOX-3127-RAU4G6QMOVRYBISJU7R6MOVZCRFU.pdf");
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  auto glyphs = [](const std::string& file, int* columns) {
    test::LoadedLines t(file);
    EXPECT_TRUE(t.loaded);
    *columns = 0;
    for (XQTextLine* l : t.lines) *columns += xqTLHasInk(l) && xqTLLineIsVertical(l);
    return GlyphsOfLines(t.lines).size();
  };
  // Of its lines, only the lone vertical bracket of "(5)" stands apart as
  // a column of one.
  int columns = -1;
  const size_t before = glyphs(path, &columns);
  EXPECT_LE(columns, 1);
  const int columns_before = columns;
  const std::string out = WriteTemp("xqd_vertical_3127.pdf", "") + ".out.pdf";
  ReplacePair pair{"the", "THE"};
  pair.whole_words = true;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(path, out, {pair}, ReplaceSettings{}, &counts), 0);
  EXPECT_EQ(counts.replaced, 12);
  EXPECT_TRUE(counts.warnings.empty()) << (counts.warnings.empty() ? "" : counts.warnings[0]);
  EXPECT_EQ(glyphs(out, &columns), before);
  EXPECT_EQ(columns, columns_before);
  const std::string content = SavedPageContent(out);
  size_t clips = 0;
  for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) clips += op.op == "W";
  EXPECT_EQ(clips, 0u);
  // Its box is written as lines, its paragraphs marked: glyph by glyph, the
  // words replaced were written apart from the rest of their lines.
  EXPECT_NE(content.find("/Type/Para"), std::string::npos);
  std::remove(out.c_str());
}

// A glyph of the page's lines: its text, start and stop.
struct PlacedGlyph {
  uint32_t text;
  XQPoint start, stop;
};

std::vector<PlacedGlyph> PlacedGlyphs(const std::vector<XQTextLine*>& lines) {
  std::vector<PlacedGlyph> out;
  for (XQTextLine* line : lines) {
    for (int i = 0; i < line->count; ++i) {
      const XQTextVisual* c = line->chars[i];
      if (xqTLIsControlChar(c) || !c->string || c->string->length != 1) continue;
      out.push_back({xqTLCharCode(c), xqTLCharStart(c), xqTLCharEnd(c)});
    }
  }
  return out;
}

// Glyphs of a font that writes across (as a fallback for letters a
// column's font lacks) put into a column: each stands upright in a cell an
// em high, centred on the column, at its place in the text, and the rest
// of the column follows; a column glyph after one goes on down from its
// cell. Placed by their widths as along a line, they piled up across the
// column and pushed the rest of it aside; the saved page drew them over the
// columns beside.
TEST_F(VerticalTextTest, GlyphsOfAFontAcrossGoUprightDownTheColumnAtTheirPlace) {
  struct Insert {
    int at;              // of the column's glyphs
    std::u16string text;
    bool across;         // in F2 (Identity-H), else in F1
  };
  struct Case {
    const char* name;
    std::vector<Insert> inserts;
    std::u16string column;  // the column's text afterwards, top down
    std::vector<bool> upright;  // which of its glyphs stand upright
  };
  const std::u16string a = u"\u3042", na = u"\u306A", ta = u"\u305F";
  const Case cases[] = {
      {"two in the middle", {{2, a + na, true}}, u"\u308F\u305F\u3042\u306A\u304F\u3057\u3068\u3044",
       {false, false, true, true, false, false, false, false}},
      {"one at the head", {{0, a, true}}, u"\u3042\u308F\u305F\u304F\u3057\u3068\u3044",
       {true, false, false, false, false, false, false}},
      {"one at the foot", {{6, a, true}}, u"\u308F\u305F\u304F\u3057\u3068\u3044\u3042",
       {false, false, false, false, false, false, true}},
      {"a column glyph after one", {{2, a, true}, {3, ta, false}}, u"\u308F\u305F\u3042\u305F\u304F\u3057\u3068\u3044",
       {false, false, true, false, false, false, false, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // "わたくしとい" down from 700 at x 100, and "わた" across in F2 for its font.
    const std::string in = WriteTemp("xqd_vertical_upright.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET\n"
                                                 "BT /F2 10 Tf 1 0 0 1 300 400 Tm <03980368> Tj ET"));
    const std::string out = in + ".out.pdf";
    // Each glyph's cell 10 high from 700 down; an upright one 10 wide about
    // x 100, its baseline 8.8 under its cell's top.
    auto check = [&](std::vector<PlacedGlyph> glyphs, const char* when) {
      SCOPED_TRACE(when);
      glyphs.erase(std::remove_if(glyphs.begin(), glyphs.end(), [](const PlacedGlyph& g) { return g.start.x > 200; }),
                   glyphs.end());
      ASSERT_EQ(glyphs.size(), k.column.size());
      std::stable_sort(glyphs.begin(), glyphs.end(),
                       [](const PlacedGlyph& p, const PlacedGlyph& q) { return p.start.y > q.start.y; });
      for (size_t i = 0; i < glyphs.size(); ++i) {
        const PlacedGlyph& g = glyphs[i];
        const float pen = 700 - 10.0f * float(i);
        EXPECT_EQ(g.text, uint32_t(k.column[i])) << i;
        if (k.upright[i]) {
          EXPECT_NEAR(g.start.x, 95, 0.01) << i;
          EXPECT_NEAR(g.stop.x, 105, 0.01) << i;
          EXPECT_NEAR(g.start.y, pen - 8.8, 0.01) << i;
          EXPECT_NEAR(g.stop.y, pen - 8.8, 0.01) << i;
        } else {
          EXPECT_NEAR(g.start.x, 100, 0.01) << i;
          EXPECT_NEAR(g.start.y, pen, 0.01) << i;
          EXPECT_NEAR(g.stop.y, pen - 10, 0.01) << i;
        }
      }
    };
    {
      test::LoadedLines t(in);
      ASSERT_TRUE(t.loaded);
      ASSERT_EQ(t.lines.size(), 2u);
      XQTextLine* line = xqTLLineIsVertical(t.lines[0]) ? t.lines[0] : t.lines[1];
      XQTextLine* across = line == t.lines[0] ? t.lines[1] : t.lines[0];
      ASSERT_TRUE(xqTLLineIsVertical(line));
      PDF::YzvFont* f1 = line->chars[0]->font;
      PDF::YzvFont* f2 = across->chars[0]->font;
      ASSERT_NE(f1, f2);
      ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 90, 560, 110}, 0), nullptr);
      ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
      for (const Insert& e : k.inserts) {
        int inserted = 0;
        ASSERT_EQ(xqTLInsertString(line, e.at, reinterpret_cast<const ichar*>(e.text.data()), int(e.text.size()),
                                   e.across ? f2 : f1, 0, nullptr, nullptr, &inserted),
                  0);
        ASSERT_EQ(inserted, int(e.text.size()));
      }
      check(PlacedGlyphs({line}), "edited");
      int set = 0, overset = 0;
      ASSERT_EQ(xqTBLineCounts(xqTLGalleyOf(line->galley), &set, &overset), 0);
      EXPECT_EQ(overset, 0);
      ASSERT_EQ(xqDocSave(t.doc, out.c_str()), 0);
    }
    {
      test::LoadedLines again(out);
      ASSERT_TRUE(again.loaded);
      check(PlacedGlyphs(again.lines), "saved and read again");
    }
    // Drawn in the column, nothing of it across to the right.
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(test::ReadAll(out));
    ASSERT_GT(r.width, 0);
    for (size_t i = 0; i < k.column.size(); ++i) {
      const float pen = 700 - 10.0f * float(i);
      EXPECT_GT(InkIn(r, 94, 106, pen - 10, pen), 0) << i;
    }
    EXPECT_EQ(InkIn(r, 108, 290, 560, 705), 0);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A column holding glyphs set upright in it, edited again: a glyph deleted
// or the column set larger, then the reflow an edit ends with. Every glyph
// stays on the column's centre line, each cell under the one before. The
// deletion measured an upright glyph along its baseline and moved the rest
// of the column that far across, off its line; set larger, the upright
// glyphs grew across and pushed the column's glyphs after them aside.
TEST_F(VerticalTextTest, AColumnHoldingUprightGlyphsEditedAgainStaysInOrderDownIt) {
  struct Case {
    const char* name;
    int from, to;  // deleted, of "わたあなくしとい" (none when from > to)
    float size;    // the whole column set to, or 0
    std::u16string column;
    std::vector<bool> upright;
  };
  const Case cases[] = {
      {"an upright glyph deleted", 2, 2, 0, u"\u308F\u305F\u306A\u304F\u3057\u3068\u3044",
       {false, false, true, false, false, false, false}},
      {"both deleted", 2, 3, 0, u"\u308F\u305F\u304F\u3057\u3068\u3044", {false, false, false, false, false, false}},
      {"a column glyph before them deleted", 1, 1, 0, u"\u308F\u3042\u306A\u304F\u3057\u3068\u3044",
       {false, true, true, false, false, false, false}},
      {"set twice as large", 1, 0, 20, u"\u308F\u305F\u3042\u306A\u304F\u3057\u3068\u3044",
       {false, false, true, true, false, false, false, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = WriteTemp("xqd_vertical_upright_again.pdf",
                                     VerticalPdf("BT /F1 10 Tf 1 0 0 1 100 700 Tm <03980368035803600371034d> Tj ET\n"
                                                 "BT /F2 10 Tf 1 0 0 1 300 400 Tm <03980368> Tj ET"));
    test::LoadedLines t(in);
    ASSERT_TRUE(t.loaded);
    ASSERT_EQ(t.lines.size(), 2u);
    XQTextLine* line = xqTLLineIsVertical(t.lines[0]) ? t.lines[0] : t.lines[1];
    XQTextLine* across = line == t.lines[0] ? t.lines[1] : t.lines[0];
    ASSERT_TRUE(xqTLLineIsVertical(line));
    ASSERT_NE(xqTLGalleyCreate(line, XQRect{705, 80, 100, 120}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
    const std::u16string typed = u"\u3042\u306A";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(line, 2, reinterpret_cast<const ichar*>(typed.data()), 2, across->chars[0]->font, 0,
                               nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(inserted, 2);
    if (k.from <= k.to) {
      ASSERT_EQ(xqTLDeleteChars(line, k.from, k.to, nullptr), 0);
      ASSERT_EQ(xqTLReflow(line), 0);
    } else {
      XQTextSelection* range = xqTLSelectionFromPositions(line, 0, line, 7);
      ASSERT_NE(range, nullptr);
      ASSERT_EQ(xqTLSelectSetFontSize(range, k.size), 0);
      xqTLSelectFree(range);
      ASSERT_EQ(xqTLReflow(line), 0);
    }
    std::vector<PlacedGlyph> glyphs = PlacedGlyphs({line});
    ASSERT_EQ(glyphs.size(), k.column.size());
    const float cell = k.size > 0 ? k.size : 10;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const PlacedGlyph& g = glyphs[i];
      const float pen = 700 - cell * float(i);
      EXPECT_EQ(g.text, uint32_t(k.column[i])) << i;
      if (k.upright[i]) {
        EXPECT_NEAR((g.start.x + g.stop.x) / 2, 100, 0.01) << i;
        EXPECT_NEAR(g.stop.x - g.start.x, cell, 0.01) << i;
        EXPECT_NEAR(g.start.y, pen - 0.88f * cell, 0.01) << i;
      } else {
        EXPECT_NEAR(g.start.x, 100, 0.01) << i;
        EXPECT_NEAR(g.start.y, pen, 0.01) << i;
        EXPECT_NEAR(g.stop.y, pen - cell, 0.01) << i;
      }
    }
    std::remove(in.c_str());
  }
}

// The corpus's nine columns, each "あのイーハトーヴォのすきとおった風" in a
// subset of a vertical font, tracked, closed up and kerned in turn: "すき
// とおった風" replaced by "すきとおった美しい風と光", whose "美", "し",
// "い" and "光" the subset lacks. Each column reads the new text top down
// at the old one's place, its own glyphs in its own font, the fallback's
// upright in the column; none crosses to the next column. The new text
// was set across, 300 points lower, "すきとおった" lost, and the result
// warned only that columns were clipped.
TEST_F(VerticalTextTest, AReplaceNeedingAFallbackInCorpusColumnsReadsDownEachColumn) {
  const std::string path = kyv::testing::CorpusPath("pdfjs-issue6387.pdf");
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  // The columns' centre lines, as the page's text moves on by 100 and 148.
  const float centres[] = {147, 246.99f, 346.98f, 494.97f, 594.96f, 694.95f, 841.95f, 941.94f, 1041.93f};
  // Each column's text top down, and whether each cell stands under the
  // one before and on the page: a column glyph by its head, an upright one
  // by its cell's (0.88 of its size over its baseline).
  auto columns = [&](const std::string& pdf, std::vector<std::u16string>* texts) {
    test::LoadedLines t(pdf);
    ASSERT_TRUE(t.loaded);
    const std::vector<PlacedGlyph> glyphs = PlacedGlyphs(t.lines);
    for (float centre : centres) {
      SCOPED_TRACE(centre);
      std::vector<PlacedGlyph> column;
      for (const PlacedGlyph& g : glyphs) {
        if (std::fabs((g.start.x + g.stop.x) / 2 - centre) < 1 && g.start.y < 630) column.push_back(g);
      }
      auto head = [](const PlacedGlyph& g) {
        return g.start.y == g.stop.y ? g.start.y + 0.88f * (g.stop.x - g.start.x) : g.start.y;
      };
      std::stable_sort(column.begin(), column.end(),
                       [&](const PlacedGlyph& p, const PlacedGlyph& q) { return head(p) > head(q); });
      std::u16string text;
      for (const PlacedGlyph& g : column) text += char16_t(g.text);
      texts->push_back(text);
      for (size_t i = 1; i < column.size(); ++i) EXPECT_LT(head(column[i]), head(column[i - 1]) - 5) << i;
      if (!column.empty()) {
        EXPECT_GT(std::min(column.back().start.y, column.back().stop.y), 0);
      }
    }
  };
  const std::u16string head = u"\u3042\u306E\u30A4\u30FC\u30CF\u30C8\u30FC\u30F4\u30A9\u306E";
  std::vector<std::u16string> before, after;
  columns(path, &before);
  for (const std::u16string& t : before) EXPECT_EQ(t, head + u"\u3059\u304D\u3068\u304A\u3063\u305F\u98A8");
  const std::string out = WriteTemp("xqd_vertical_6387.pdf", "") + ".out.pdf";
  ReplacePair pair{"\u3059\u304D\u3068\u304A\u3063\u305F\u98A8",
                   "\u3059\u304D\u3068\u304A\u3063\u305F\u7F8E\u3057\u3044\u98A8\u3068\u5149"};
  pair.match_case = true;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(path, out, {pair}, ReplaceSettings{}, &counts), 0);
  EXPECT_EQ(counts.replaced, 9);
  for (const std::string& w : counts.warnings) EXPECT_EQ(w.find("Clipped"), std::string::npos) << w;
  columns(out, &after);
  for (const std::u16string& t : after) {
    EXPECT_EQ(t, head + u"\u3059\u304D\u3068\u304A\u3063\u305F\u7F8E\u3057\u3044\u98A8\u3068\u5149");
  }
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
