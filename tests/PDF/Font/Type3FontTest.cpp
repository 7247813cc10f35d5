// Type 3 font data: glyph metrics from d0 and d1, the normalised FontBBox,
// the Name, and fonts whose glyphs draw nothing.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "FontTestPdf.h"

namespace kyv {
namespace PDF {
namespace {

class Type3FontTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitBuiltinFontTables();
    const std::string font_start = "<</Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] ";
    std::vector<std::string> objects = {
        // 4: d0, d1 and a glyph without metrics; the box written backwards
        font_start + "/Name /Squares /FontBBox [100 200 0 0] /Encoding <</Differences [65 /a /b /c /d]>> "
                     "/CharProcs <</a 5 0 R /b 6 0 R /c 7 0 R>>>>",
        testing::StreamObject("", "500 0 d0 0 0 400 400 re f"),
        testing::StreamObject("", "500 0 0 0 400 700 d1 0 0 400 700 re f"),
        testing::StreamObject("", "0 0 400 400 re f"),
        // 8: an empty box and glyphs that only set their metrics
        font_start + "/FontBBox [0 0 0 0] /Encoding <</Differences [65 /a /b]>> /CharProcs <</a 9 0 R /b 10 0 R>>>>",
        testing::StreamObject("", "500 0 d0"),
        testing::StreamObject("", "500 0 0 0 0 0 d1"),
        // 11: the same glyphs with a box, and 12: an empty box with ink
        font_start + "/FontBBox [0 0 1000 1000] /Encoding <</Differences [65 /a]>> /CharProcs <</a 9 0 R>>>>",
        font_start + "/FontBBox [0 0 0 0] /Encoding <</Differences [65 /a /b]>> /CharProcs <</a 9 0 R /b 5 0 R>>>>",
    };
    s_pdf = new std::string(testing::BuildPdf(objects, {4, 8, 11, 12}));
    s_doc = new PDFDoc(s_pdf->data(), s_pdf->size());
  }
  static void TearDownTestSuite() {
    delete s_doc;
    delete s_pdf;
  }
  static Font FontOf(int num) { return Font(s_doc->GetSDFDoc()->GetObj(static_cast<UInt32>(num))); }
  static Type3Font* Impl(const Font& font) { return dynamic_cast<Type3Font*>(font.GetFontImpl()); }

  static std::string* s_pdf;
  static PDFDoc* s_doc;
};
std::string* Type3FontTest::s_pdf = nullptr;
PDFDoc* Type3FontTest::s_doc = nullptr;

TEST_F(Type3FontTest, GlyphMetricsFromD0AndD1) {
  Font handle = FontOf(4);
  Type3Font* font = Impl(handle);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetName(), "Squares");
  EXPECT_EQ(font->GetFontBBox(), (std::array<double, 4>{0, 0, 100, 200}));
  double advance[2] = {};
  std::array<double, 4> box{};
  bool is_d0 = false;
  ASSERT_TRUE(font->GetGlyphMetrics('A', advance, box, is_d0));
  EXPECT_TRUE(is_d0);
  EXPECT_EQ(advance[0], 500);
  EXPECT_EQ(box, (std::array<double, 4>{}));
  ASSERT_TRUE(font->GetGlyphMetrics('B', advance, box, is_d0));
  EXPECT_FALSE(is_d0);
  EXPECT_EQ(box, (std::array<double, 4>{0, 0, 400, 700}));
  EXPECT_FALSE(font->GetGlyphMetrics('C', advance, box, is_d0));  // no d0 or d1
  EXPECT_FALSE(font->GetGlyphMetrics('D', advance, box, is_d0));  // no glyph
  EXPECT_FALSE(font->GetGlyphMetrics(300, advance, box, is_d0));
}

TEST_F(Type3FontTest, FontsWhoseGlyphsDrawNothing) {
  Font empty = FontOf(8), boxed = FontOf(11), inked = FontOf(12), squares = FontOf(4);
  EXPECT_TRUE(Impl(empty)->AreAllGlyphsEmpty());
  EXPECT_TRUE(Impl(empty)->AreAllGlyphsEmpty());  // kept
  EXPECT_FALSE(Impl(boxed)->AreAllGlyphsEmpty());  // a box says nothing is known
  EXPECT_FALSE(Impl(inked)->AreAllGlyphsEmpty());  // one glyph has ink
  EXPECT_FALSE(Impl(squares)->AreAllGlyphsEmpty());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
