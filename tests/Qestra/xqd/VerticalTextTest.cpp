// Vertical CID fonts: text through the character collection, glyphs down
// the column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"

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
      "/F1 5 0 R /F2 6 0 R /F3 9 0 R >> >> >>",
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

}  // namespace
}  // namespace kyv::Qestra
