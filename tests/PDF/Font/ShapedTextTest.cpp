// Text shaped on composite fonts: ligatures with an identity glyph map,
// positions only with another, nothing for simple fonts.
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "PDF/Font.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/ShapedText.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// Shapes short strings with fonts built in a one-page in-memory document and checks the status,
// failure cause, glyph count and positions that come back. The fixture loads an installed DejaVu
// Sans and opens the document before the test body runs. Composite fonts are then made in that
// document, either from the loaded bytes or from a font description, while the simple font is a
// bare dictionary with no program.
class ShapedTextTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    m_ttf = SDF::savetest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // A skip here returns before m_doc is set, and the test body does not run, so nothing
    // dereferences the null document.
    if (m_ttf.empty()) GTEST_SKIP() << "DejaVu fonts are not installed";
    m_page = testing::OnePage("", "<< >>");
    m_doc = std::make_unique<PDFDoc>(m_page.data(), m_page.size());
  }
  // Every call embeds the same bytes in the same document, so two results can differ only through
  // mode.
  Font CID(Int32 mode) {
    return Type0Font::CreateCIDTrueTypeFont(*m_doc->GetSDFDoc(), reinterpret_cast<const UInt8*>(m_ttf.data()),
                                            static_cast<UInt32>(m_ttf.size()), true, false, mode);
  }
  // Declared before m_doc and so destroyed after it: the bytes the document was opened on outlive
  // it.
  std::string m_ttf, m_page;
  std::unique_ptr<PDFDoc> m_doc;
};

TEST_F(ShapedTextTest, StatusesAndLigatures) {
  SDF::Obj* helv = m_doc->GetSDFDoc()->CreateIndirectDict();
  helv->PutName("Type", "Font");
  helv->PutName("Subtype", "Type1");
  helv->PutName("BaseFont", "Helvetica");
  const UString fi(StringRef("fi"));
  // An unshaped result is still an object, with its source text and scale readable.
  RefPtr<iShapedText> simple = Font(helv).GetShapedText(fi);
  EXPECT_EQ(simple->GetStatus(), iShapedText::e_not_shaped);
  EXPECT_EQ(simple->GetFailureCause(), iShapedText::e_not_composite_font);
  EXPECT_EQ(simple->GetGlyphCount(), 0u);
  EXPECT_EQ(simple->GetSourceText(), fi);
  EXPECT_EQ(simple->GetPositionScale(), 4000.0);
  EXPECT_STREQ(simple->GetTypeName(), "ShapedTextImpl");

  // Identity map: the fi ligature, one glyph.
  RefPtr<iShapedText> liga = CID(Fnt::GlyphIndexCIDs).GetShapedText(fi);
  EXPECT_EQ(liga->GetStatus(), iShapedText::e_shaped);
  EXPECT_EQ(liga->GetFailureCause(), iShapedText::e_no_failure);
  EXPECT_EQ(liga->GetGlyphCount(), 1u);
  // A map stream: glyph-changing features off, two glyphs, positions kept.
  RefPtr<iShapedText> plain = CID(Fnt::UnicodeCIDs).GetShapedText(fi);
  EXPECT_EQ(plain->GetStatus(), iShapedText::e_shaped_positions_only);
  EXPECT_EQ(plain->GetFailureCause(), iShapedText::e_glyph_map_not_identity);
  // Fatal on mismatch, because index 1 is read below.
  ASSERT_EQ(plain->GetGlyphCount(), 2u);
  // The first glyph sits at the origin, so the second one's x is just the advance of "f".
  EXPECT_EQ(plain->GetGlyphXPos(0), 0);
  // DejaVu Sans "f": 721 of 2048 units, 1408 in 1/4000 em.
  EXPECT_NEAR(plain->GetGlyphXPos(1), 721 * 4000.0 / 2048, 2);
  EXPECT_EQ(plain->GetGlyphYPos(1), 0);
  // The count is the first invalid index: with two glyphs, 0 and 1 are valid and 2 must throw.
  try {
    plain->GetGlyph(plain->GetGlyphCount());
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Index out of range"), std::string::npos);
  }

  // A font made from a description is shaped on its substitute's program.
  FontSupport::FontDescription desc;
  desc.SetName(StringRef("DejaVu Sans"));
  Font described;
  Font::CreateIdentityFont(described, *m_doc->GetSDFDoc(), desc, StringRef(), 1);
  RefPtr<iShapedText> sub = described.GetShapedText(UString(StringRef("AV")));
  EXPECT_EQ(sub->GetStatus(), iShapedText::e_shaped);
  ASSERT_EQ(sub->GetGlyphCount(), 2u);
  UInt32 v = 0;
  Font unicode;
  // Same description, but the last argument is 0 instead of 1, so the font can be asked for 'V' by
  // character code. That gives the expected glyph index without hard-coding a number.
  Font::CreateIdentityFont(unicode, *m_doc->GetSDFDoc(), desc, StringRef(), 0);
  ASSERT_TRUE(unicode.GetGlyphIndex('V', v));
  EXPECT_EQ(static_cast<UInt32>(sub->GetGlyph(1)), v);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
