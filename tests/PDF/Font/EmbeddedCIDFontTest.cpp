// Embedded CID-keyed CFF programs carry no character map; their glyphs are
// found by CID, so a file of such fonts must draw its text, not fall back.
#include <gtest/gtest.h>

#include <cstring>

#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/Corpus.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace PDF {
namespace {

class EmbeddedCIDFontTest : public LibraryCycleTest {};

TEST_F(EmbeddedCIDFontTest, CIDKeyedCFFProgramsGiveOutlinesByCID) {
  KYV_REQUIRE_CORPUS();
  PDFDoc doc(testing::CorpusPath("pdflib-us_constitution.pdf").c_str());
  SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"));
  ASSERT_NE(fonts, nullptr);
  int checked = 0;
  for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) {
    Font font(it->second);
    if (font.GetName().find("AGaramond") == std::string::npos) continue;
    EXPECT_TRUE(font.IsEmbedded()) << font.GetLoadError();
    // CID 35 is a capital letter of the subset.
    const FT::GlyphOutline* outline = font.GetGlyphOutline(35);
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->has_outline);
    EXPECT_FALSE(outline->ops.empty());
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
