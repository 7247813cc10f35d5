#include "PDF/Annots/StyleFromAppearance.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/Annot.h"
#include "PDF/ContentTestKit.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

TEST(StyleFromAppearanceTest, MostUsedFontSizeAndColourMakeTheStyle) {
  testing::PdfBuilder b;
  b.SetPage("/Annots [4 0 R 7 0 R]");
  b.Set(4, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 200 100] /Q 1 /AP << /N 5 0 R >> >>");
  b.SetStream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /Font << /F1 6 0 R >> >>",
              "BT /F1 12 Tf 1 0 0 rg (Hello) Tj (again) Tj ET 0 0 1 RG 0 0 100 50 re S");
  b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>");
  b.Set(7, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>");
  testing::OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  std::string style, colour;
  ASSERT_TRUE(Annots::StyleFromAppearance(Annot(doc->GetObj(4)), style, colour, false));
  EXPECT_EQ(style, "font: Helvetica 24pt;color: #FF0000;text-align:center");
  EXPECT_EQ(colour, "#FF0000");
  style.clear();
  ASSERT_TRUE(Annots::StyleFromAppearance(Annot(doc->GetObj(4)), style, colour, true));
  EXPECT_EQ(style, "font: Helvetica 12pt;color: #FF0000;text-align:center");
  EXPECT_FALSE(Annots::StyleFromAppearance(Annot(doc->GetObj(7)), style, colour, true));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
