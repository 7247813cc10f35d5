/*
 * Builds one small PDF in memory with four Type 0 fonts and reads codes, widths, glyphs and
 * Unicode back through Font and Type0Font. Object 4 has the embedded program and the metric
 * arrays, object 9 puts a one-byte CMap in front of the same descendant, object 11 names no
 * descendant, and object 12 has no font program. The variables code, index and u are reused down
 * the test, so each check on them must directly follow the call that fills them.
 */
#include <gtest/gtest.h>

#include <string>

#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "FontTestPdf.h"

namespace kyv {
namespace PDF {
namespace {

TEST(Type0FontTest, CMapsWidthsGlyphsAndUnicode) {
  // An empty result ends the test here, because objects 4 and 9 draw their glyphs from this file.
  std::string ttf = testing::ReadBinaryFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  ASSERT_FALSE(ttf.empty());
  // The first string becomes object 4 and the rest count up from there. References such as 5 0 R
  // rely on that order, so a new object belongs at the end.
  std::vector<std::string> objects = {
      // 4
      "<</Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
      "/DescendantFonts [5 0 R] /ToUnicode 8 0 R>>",
      // 5
      "<</Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo "
      "<</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor 6 0 R /DW 700 "
      "/W [36 [250 333] 40 50 500 60 [] -3 7 100] /CIDToGIDMap /Identity "
      "/DW2 [900 -1100] /W2 [36 [-800 100 700] 40 45 -600 200 650]>>",
      // 6
      "<</Type /FontDescriptor /FontName /LiberationSans /Flags 4 /FontFile2 7 0 R>>",
      // 7
      testing::StreamObject("", ttf),
      // 8
      testing::StreamObject("", "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                "1 beginbfchar <0024> <0041> endbfchar"),
      // 9: an embedded one-byte encoding
      "<</Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding 10 0 R /DescendantFonts [5 0 R]>>",
      // 10
      testing::StreamObject("/Type /CMap /CMapName /Custom", "1 begincodespacerange <00> <FF> endcodespacerange "
                                                               "1 begincidrange <41> <5A> 36 endcidrange"),
      // 11: a descendant that is missing
      "<</Type /Font /Subtype /Type0 /BaseFont /Nothing /Encoding /Identity-H>>",
      // 12: a Japanese font without a program
      "<</Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /UniJIS-UCS2-H /DescendantFonts [13 0 R]>>",
      // 13
      "<</Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo "
      "<</Registry (Adobe) /Ordering (Japan1) /Supplement 2>> /FontDescriptor 14 0 R>>",
      // 14
      "<</Type /FontDescriptor /FontName /MS-Mincho /Flags 4>>",
  };
  std::string pdf = testing::BuildPdf(objects, {4, 9, 11, 12});
  PDFDoc doc(pdf.data(), pdf.size());
  Font font(doc.GetSDFDoc()->GetObj(4));
  EXPECT_EQ(font.GetType(), Font::e_Type0);
  EXPECT_FALSE(font.IsSimple());
  EXPECT_TRUE(font.IsEmbedded());
  EXPECT_TRUE(font.IsHorizontalMode());
  // Two whole two-byte codes and a lone fifth byte, which tests input that ends inside a code.
  const UChar text[] = {0x00, 0x24, 0x00, 0x25, 0x01};
  UInt32 code = 0;
  EXPECT_EQ(font.NextCode(text, 5, code), 2u);
  EXPECT_EQ(code, 0x24u);
  EXPECT_EQ(font.NextCode(text + 4, 1, code), 1u);  // cut short
  // In /W, 36 [250 333] sets CIDs 36 and 37 one by one, and 40 50 500 sets the whole range 40 to
  // 50. CID 38 has no entry and 60 has an empty array, so both take /DW 700.
  EXPECT_DOUBLE_EQ(font.GetWidth(36), 250);
  EXPECT_DOUBLE_EQ(font.GetWidth(37), 333);
  EXPECT_DOUBLE_EQ(font.GetWidth(45), 500);
  EXPECT_DOUBLE_EQ(font.GetWidth(38), 700);
  EXPECT_DOUBLE_EQ(font.GetWidth(60), 700);
  UInt32 index = 0;
  EXPECT_TRUE(font.GetGlyphIndex(36, index));
  // Identity-H keeps the code as CID and the identity CIDToGIDMap keeps the CID as glyph index, so
  // 36 passes through unchanged.
  EXPECT_EQ(index, 36u);
  const FT::GlyphOutline* outline = font.GetGlyphOutline(36);
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->has_outline);
  auto* type0 = dynamic_cast<Type0Font*>(font.GetFontImpl());
  ASSERT_NE(type0, nullptr);
  double w1y = 0, vx = 0, vy = 0;
  // /W2 lists w1y, vx, vy: the array form covers CID 36 alone, the range form 40 to 45, and 37
  // falls to /DW2.
  ASSERT_TRUE(type0->GetVerticalMetrics(36, w1y, vx, vy));
  EXPECT_EQ(w1y, -800);
  EXPECT_EQ(vx, 100);
  EXPECT_EQ(vy, 700);
  type0->GetVerticalMetrics(42, w1y, vx, vy);
  EXPECT_EQ(w1y, -600);
  EXPECT_EQ(vy, 650);
  type0->GetVerticalMetrics(37, w1y, vx, vy);  // DW2, half the width
  EXPECT_EQ(w1y, -1100);
  EXPECT_EQ(vx, 333.0 / 2);
  EXPECT_EQ(vy, 900);
  UInt32 u[2] = {};
  ASSERT_EQ(font.MapToUnicode(0x24, u, 2), 1u);
  EXPECT_EQ(u[0], static_cast<UInt32>('A'));

  Font custom(doc.GetSDFDoc()->GetObj(9));
  // The custom CMap has one-byte codes and maps 0x41 to CID 36, so 'B' (0x42) gives CID 37 and
  // width 333.
  EXPECT_EQ(custom.NextCode(reinterpret_cast<const UChar*>("B"), 1, code), 1u);
  EXPECT_EQ(code, static_cast<UInt32>('B'));
  EXPECT_TRUE(custom.GetGlyphIndex('A', index));
  EXPECT_EQ(index, 36u);
  EXPECT_DOUBLE_EQ(custom.GetWidth('B'), 333);

  Font orphan(doc.GetSDFDoc()->GetObj(11));
  EXPECT_EQ(orphan.GetGlyphOutline(0x41), nullptr);
  // Without a descendant there is no /DW to read, and the width is 1000, PDF's default for it.
  EXPECT_DOUBLE_EQ(orphan.GetWidth(0x41), 1000);

  // An installed font of the collection draws the CIDs.
  Font japanese(doc.GetSDFDoc()->GetObj(12));
  EXPECT_FALSE(japanese.IsEmbedded());
  // UniJIS-UCS2-H takes UCS-2 values as codes, so 0x3042 is both the code here and the Unicode
  // value expected below.
  const FT::GlyphOutline* a = japanese.GetGlyphOutline(0x3042);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->has_outline);
  ASSERT_EQ(japanese.MapToUnicode(0x3042, u, 2), 1u);
  EXPECT_EQ(u[0], 0x3042u);
  auto* t0 = dynamic_cast<Type0Font*>(japanese.GetFontImpl());
  ASSERT_TRUE(t0 && t0->GetDescendant());
  EXPECT_TRUE(t0->GetDescendant()->HasCollectionSubstitute());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
