// Glyph boxes per document, the character walk of text elements, their text
// and their vertical extents.
#include <gtest/gtest.h>

#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Font.h"
#include "PDF/PDFDoc.h"
#include "PDF/Text/GlyphBboxCache.h"
#include "PDF/Text/GlyphPathElement.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

class GlyphBoxTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    m_page = testing::OnePage("", "<< >>");
    m_doc = std::make_unique<PDFDoc>(m_page.data(), m_page.size());
    SDF::Obj* helv = m_doc->GetSDFDoc()->CreateIndirectDict();
    helv->PutName("Type", "Font");
    helv->PutName("Subtype", "Type1");
    helv->PutName("BaseFont", "Helvetica");
    helv->PutName("Encoding", "WinAnsiEncoding");
    m_helv = Font(helv);
  }
  std::string m_page;
  std::unique_ptr<PDFDoc> m_doc;
  Font m_helv;
};

TEST_F(GlyphBoxTest, OutlinesAndWidths) {
  GlyphBboxCache& cache = GlyphBboxCache::ForDocument(*m_doc->GetSDFDoc());
  EXPECT_EQ(&cache, &GlyphBboxCache::ForDocument(*m_doc->GetSDFDoc()));
  const double upem = m_helv.GetUnitsPerEm();
  // A space: no outline, its advance alone, kept among the width-only boxes.
  Rect box;
  EXPECT_FALSE(cache.CreateGlyphBBox(m_helv, ' ', box, false));
  EXPECT_EQ(box.x1, 0);
  EXPECT_NEAR(box.x2, 0.278 * upem, 0.5);
  EXPECT_EQ(box.y1, 0);
  EXPECT_EQ(box.y2, 0);
  Rect again;
  EXPECT_TRUE(cache.FindWidthBox(m_helv.GetSDFObj(), ' ', again));
  EXPECT_FALSE(cache.FindOutlineBox(m_helv.GetSDFObj(), ' ', again));
  // "i" is narrower than its advance: x2 is the advance; y runs down, so
  // the dot's top is the most negative y.
  EXPECT_TRUE(cache.CreateGlyphBBox(m_helv, 'i', box, false));
  EXPECT_EQ(box.x1, 0);
  EXPECT_NEAR(box.x2, 0.222 * upem, 0.5);
  EXPECT_LT(box.y1, -0.6 * upem);
  EXPECT_NEAR(box.y2, 0, 0.01 * upem);
  // "j" starts left of its origin: x1 is still 0.
  EXPECT_TRUE(cache.CreateGlyphBBox(m_helv, 'j', box, false));
  EXPECT_EQ(box.x1, 0);
  EXPECT_GT(box.y2, 0.1 * upem);  // the descender
  EXPECT_TRUE(cache.FindOutlineBox(m_helv.GetSDFObj(), 'j', again));
  const Rect all = cache.GetUnion(m_helv.GetSDFObj());
  EXPECT_LT(all.y1, -0.6 * upem);
  EXPECT_GT(all.y2, 0.1 * upem);
}

TEST_F(GlyphBoxTest, CharactersTextAndExtents) {
  FontSupport::FontDescription desc;
  desc.SetName(StringRef("DejaVu Sans"));
  Font identity;
  Font::CreateIdentityFont(identity, *m_doc->GetSDFDoc(), desc, StringRef(), 0);
  ElementBuilder builder;
  builder.CreateTextBegin(identity, 10);
  Element& run = builder.CreateTwoByteTextRun(UString(StringRef("Aé")), identity, 10);
  std::vector<UInt32> codes;
  std::vector<double> xs;
  for (CharIterator ch(run); !ch.Done(); ch.Next()) {
    codes.push_back(ch.GetCode());
    xs.push_back(ch.GetX());
    EXPECT_EQ(ch.GetLength(), 2);
  }
  EXPECT_EQ(codes, (std::vector<UInt32>{'A', 0xE9}));
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[1], identity.GetWidth('A') * 0.01, 1e-9);
  EXPECT_EQ(GetElementUnicodeText(run).GetRep(), u"A\u00E9");

  builder.CreateTextBegin(m_helv, 10);
  Element& latin = builder.CreateTextRun("H");
  Rect below, above;
  ASSERT_TRUE(GetTextElementExtents(latin, below, above));
  EXPECT_NEAR(below.y1, 7.2, 0.2);  // the cap height of the standard face
  EXPECT_EQ(below.y2, 0);
  EXPECT_EQ(above.y1, 0);
  EXPECT_EQ(above.y2, 8);
  Rect untouched(1, 2, 3, 4), other(5, 6, 7, 8);
  Element& path = builder.CreateRect(0, 0, 10, 10, true, false);
  EXPECT_FALSE(GetTextElementExtents(path, untouched, other));
  EXPECT_EQ(untouched.x1, 1);
  EXPECT_EQ(other.y2, 8);
}

TEST_F(GlyphBoxTest, GlyphPathElementsAnswerForTheirOutlineAndTheirTextElement) {
  ElementBuilder builder;
  builder.CreateTextBegin(m_helv, 10);
  Element& text = builder.CreateTextRun("Hi");
  const UInt8 ops[] = {Element::e_moveto, Element::e_lineto, Element::e_lineto, Element::e_closepath};
  const double points[] = {0, 0, 5, 0, 5, 7};
  GlyphPathElement glyph(&text);
  glyph.SetPath(ops, 4, points, 6);
  glyph.SetPaint(false, true, true);
  EXPECT_EQ(glyph.GetType(), Element::e_path);
  EXPECT_EQ(glyph.GetGState(), text.GetGState());
  EXPECT_EQ(&glyph.GetTextMatrix(), &text.GetTextMatrix());
  EXPECT_EQ(&glyph.GetCTM(), &text.GetCTM());
  EXPECT_EQ(glyph.GetPathTypes(), ops);
  EXPECT_EQ(glyph.GetPathTypesCount(), 4);
  EXPECT_EQ(glyph.GetPathPoints(), points);
  EXPECT_EQ(glyph.GetPointCount(), 6);
  EXPECT_TRUE(glyph.IsStroked());
  EXPECT_TRUE(glyph.IsFilled());
  EXPECT_FALSE(glyph.IsClippingPath());
  // The non-zero rule whatever the text's state; nothing of a text element.
  EXPECT_TRUE(glyph.IsWindingFill());
  EXPECT_TRUE(glyph.IsClipWindingFill());
  EXPECT_EQ(glyph.GetTextData(), nullptr);
  EXPECT_EQ(glyph.GetTextLength(), 0);
  EXPECT_EQ(glyph.GetPosAdjustment(), 0);
  EXPECT_EQ(glyph.GetStructMCID(), -1);
  EXPECT_EQ(glyph.GetUnicodeText(), UString(StringRef("Hi")));
  Rect box;
  ASSERT_TRUE(GetElementBBox(glyph, box));
  EXPECT_GT(box.Width(), 0);
  // Without its text element: an outline in an identity space.
  GlyphPathElement alone;
  EXPECT_EQ(alone.GetGState(), nullptr);
  EXPECT_TRUE(alone.GetCTM().IsIdentity());
  EXPECT_EQ(alone.GetUnicodeText(), UString());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
