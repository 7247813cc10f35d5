// Fonts made from descriptions: their dictionaries, their registry keys and
// sharing per document, and that they draw through the chosen face.
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/SaveTestSupport.h"
#include "SDF/iResourceCache.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// Null text adds no characters at all, which the tests use to see what a font gets when it has
// none to judge by. Passing false for loose disallows fallback, and the registry key then loses
// its "fuzzy" part.
FontSupport::FontDescription Describe(const char* family, UInt16 style, const char* text, bool loose = true) {
  FontSupport::FontDescription desc;
  desc.SetName(StringRef(family));
  desc.SetStyleFlags(style);
  if (text != nullptr) desc.AddText(text);
  if (!loose) desc.DisallowFallback();
  return desc;
}

// A null dictionary gives null, so look-ups can be nested, as in Entry(Entry(cid,
// "CIDSystemInfo"), "Supplement"), with no check in between.
SDF::Obj* Entry(SDF::Obj* dict, const char* key) { return dict ? dict->FindObj(SDF::Name(key)) : nullptr; }

// A Type0 font keeps its CIDFont in a one-element array, so index 0 is the whole list. The
// CIDToGIDMap, _CharSet and FontDescriptor entries sit on this inner dictionary, not on the outer
// one.
SDF::Obj* Descendant(const Font& font) { return Entry(font.GetSDFObj(), "DescendantFonts")->GetAt(0); }

// Needs at least one created font in the document, since the "Font" entry is used without a null
// check. Tests that make several fonts search the result instead of relying on its order.
std::vector<std::string> RegistryKeys(SDF::SDFDoc& doc) {
  std::vector<std::string> keys;
  SDF::Obj* registry = doc.GetImpl()->GetPrivateDict()->FindObj("Font");
  for (auto it = registry->DictBegin(); it != registry->DictEnd(); ++it) keys.push_back(it->first->GetName());
  return keys;
}

// Members are destroyed in reverse order, so m_doc goes before m_page. The bytes the document was
// built from thus outlive it, which holds whether or not it copies them; keep the two in this
// order.
class IdentityFontTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    // An empty read counts as a missing font. Skipping here leaves SetUp before m_doc is made, and
    // the test body does not run, so Doc() is never called on a null document. The tests need this
    // font because they expect its name in keys and dictionaries.
    if (SDF::savetest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").empty())
      GTEST_SKIP() << "DejaVu fonts are not installed";
    m_page = testing::OnePage("", "<< /Font << >> >>");
    m_doc = std::make_unique<PDFDoc>(m_page.data(), m_page.size());
  }
  SDF::SDFDoc& Doc() { return *m_doc->GetSDFDoc(); }
  std::string m_page;
  std::unique_ptr<PDFDoc> m_doc;
};

TEST_F(IdentityFontTest, KeysShareFontsPerDescription) {
  Font a, b, cyrillic, exact, glyphs, neither;
  Font::CreateIdentityFont(a, Doc(), Describe("DejaVu Sans", FontSupport::kWeightBold, "Hello"), StringRef(), 0);
  const std::vector<std::string> first = RegistryKeys(Doc());
  ASSERT_EQ(first.size(), 1u);
  // The key joins the face name without spaces and with its style, the character set (1), "fuzzy"
  // while fallback is allowed, and the mode (0).
  EXPECT_EQ(first[0], "DejaVuSans-Bold_1_fuzzy_0");
  // The same family, weight, style, flag, character set and mode: the same
  // font, nothing new written.
  Font::CreateIdentityFont(b, Doc(), Describe("DejaVu Sans", FontSupport::kWeightBold, "World"), StringRef(), 0);
  // "Hello" and "World" both give character set 1, and the text itself is not in the key, so the
  // second call returns the very same dictionary object.
  EXPECT_EQ(a.GetSDFObj(), b.GetSDFObj());
  EXPECT_EQ(RegistryKeys(Doc()).size(), 1u);

  // Each of the next four calls changes at least one part of the key: Cyrillic text turns the
  // character set into 204, no fallback drops "fuzzy", mode 1 changes the last number, and a
  // negative mode leaves that number out.
  Font::CreateIdentityFont(cyrillic, Doc(), Describe("DejaVu Sans", FontSupport::kWeightBold, "Привет"),
                           StringRef(), 0);
  Font::CreateIdentityFont(exact, Doc(), Describe("DejaVu Sans", FontSupport::kWeightBold, "Hello", false),
                           StringRef(), 0);
  Font::CreateIdentityFont(glyphs, Doc(), Describe("DejaVu Sans", 0, "Hello"), StringRef(), 1);
  Font::CreateIdentityFont(neither, Doc(), Describe("DejaVu Sans", FontSupport::kStyleItalic, nullptr),
                           StringRef(), -1);
  const std::vector<std::string> keys = RegistryKeys(Doc());
  for (const char* want : {"DejaVuSans-Bold_204_fuzzy_0", "DejaVuSans-Bold_1_0", "DejaVuSans_1_fuzzy_1",
                           "DejaVuSans-Italic_1_fuzzy"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), want), keys.end()) << want;
  EXPECT_NE(cyrillic.GetSDFObj(), a.GetSDFObj());
  EXPECT_NE(exact.GetSDFObj(), a.GetSDFObj());

  // Mode 0: ToUnicode is the name Identity-H; mode 1: CIDToGIDMap Identity;
  // negative: neither.
  EXPECT_STREQ(Entry(a.GetSDFObj(), "ToUnicode")->GetName(), "Identity-H");
  EXPECT_EQ(Entry(Descendant(a), "CIDToGIDMap"), nullptr);
  EXPECT_EQ(Entry(glyphs.GetSDFObj(), "ToUnicode"), nullptr);
  EXPECT_STREQ(Entry(Descendant(glyphs), "CIDToGIDMap")->GetName(), "Identity");
  EXPECT_EQ(Entry(neither.GetSDFObj(), "ToUnicode"), nullptr);
  EXPECT_EQ(Entry(Descendant(neither), "CIDToGIDMap"), nullptr);

  // The dictionaries.
  SDF::Obj* font = a.GetSDFObj();
  EXPECT_STREQ(Entry(font, "Subtype")->GetName(), "Type0");
  EXPECT_STREQ(Entry(font, "Encoding")->GetName(), "Identity-H");
  EXPECT_STREQ(Entry(font, "BaseFont")->GetName(), "DejaVuSans-Bold");
  EXPECT_TRUE(Entry(font, "_Subst")->IsArray());
  EXPECT_TRUE(Entry(font, "__kyvSubst")->IsString());
  SDF::Obj* cid = Descendant(a);
  EXPECT_STREQ(Entry(cid, "Subtype")->GetName(), "CIDFontType0");
  EXPECT_EQ(Entry(cid, "_CharSet")->GetNumber(), 1);
  EXPECT_EQ(Entry(Entry(cid, "CIDSystemInfo"), "Supplement")->GetNumber(), 0);
  SDF::Obj* fd = Entry(cid, "FontDescriptor");
  EXPECT_STREQ(Entry(fd, "FontName")->GetName(), "DejaVuSans-Bold");
  // The bold style flag comes out as weight 700 on the usual 100 to 900 scale.
  EXPECT_EQ(Entry(fd, "FontWeight")->GetNumber(), 700);
  EXPECT_EQ(Entry(fd, "Flags")->GetNumber(), 4);
  // The metrics of the face that stands in.
  EXPECT_TRUE(Entry(fd, "FontBBox")->IsArray());
  EXPECT_GT(Entry(fd, "Ascent")->GetNumber(), 500);
  EXPECT_LT(Entry(fd, "Descent")->GetNumber(), 0);
  // Flags are bits: 4 marks a symbolic font and 64 an italic one, so the italic description gives
  // 64 + 4 = 68 where the bold one above has just 4.
  EXPECT_EQ(Entry(Entry(Descendant(neither), "FontDescriptor"), "Flags")->GetNumber(), 68);
  // With no text to judge by, the character set is 1, the same as for Latin text.
  EXPECT_EQ(Entry(Descendant(neither), "_CharSet")->GetNumber(), 1);
}

TEST_F(IdentityFontTest, CallerNamesAndChangedCharSets) {
  Font shorter, longer;
  // The five-letter caller name is passed over for "DejaVuSans", while the thirteen-letter one
  // below replaces it in BaseFont, in FontName and in the registry key.
  Font::CreateIdentityFont(shorter, Doc(), Describe("DejaVu Sans", 0, "A"), StringRef("Short"), 0);
  EXPECT_STREQ(Entry(shorter.GetSDFObj(), "BaseFont")->GetName(), "DejaVuSans");
  Font::CreateIdentityFont(longer, Doc(), Describe("DejaVu Sans", 0, "A"), StringRef("MyOwnFontName"), 0);
  EXPECT_STREQ(Entry(longer.GetSDFObj(), "BaseFont")->GetName(), "MyOwnFontName");
  EXPECT_STREQ(Entry(Entry(Descendant(longer), "FontDescriptor"), "FontName")->GetName(), "MyOwnFontName");
  std::vector<std::string> keys = RegistryKeys(Doc());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "MyOwnFontName_1_fuzzy_0"), keys.end());

  // A registered font whose character set changed is replaced.
  Descendant(shorter)->PutNumber("_CharSet", 204);
  Font again;
  Font::CreateIdentityFont(again, Doc(), Describe("DejaVu Sans", 0, "A"), StringRef(), 0);
  EXPECT_NE(again.GetSDFObj(), shorter.GetSDFObj());
  EXPECT_EQ(Font(Doc().FindCreatedFont("DejaVuSans_1_fuzzy_0")).GetSDFObj(), again.GetSDFObj());
}

TEST_F(IdentityFontTest, DrawsThroughTheChosenFace) {
  Font unicode, glyphs;
  Font::CreateIdentityFont(unicode, Doc(), Describe("DejaVu Sans", 0, "H"), StringRef(), 0);
  Font::CreateIdentityFont(glyphs, Doc(), Describe("DejaVu Sans", 0, "H"), StringRef(), 1);
  // Widths are the chosen face's advances in 1/1000 em.
  EXPECT_NE(unicode.GetFontImpl()->GetSubstituteName().find("DejaVu Sans"), std::string::npos)
      << unicode.GetFontImpl()->GetSubstituteName();
  const FT::GlyphOutline* h = unicode.GetGlyphOutline('H');
  ASSERT_NE(h, nullptr);
  // The advance is in font units: 1540 units in an em of 2048, for example, would be 1540 * 1000 /
  // 2048, about 752. The tolerance of 0.5 leaves room for a width rounded to a whole number.
  EXPECT_NEAR(unicode.GetWidth('H'), h->advance * 1000.0 / unicode.GetUnitsPerEm(), 0.5);
  EXPECT_GT(unicode.GetWidth('H'), 600);
  UInt32 h_glyph = 0;
  ASSERT_TRUE(unicode.GetGlyphIndex('H', h_glyph));
  UInt32 same = 0;
  // In mode 1 a character code is already a glyph index, so the index found through the Unicode
  // font must map to itself.
  ASSERT_TRUE(glyphs.GetGlyphIndex(h_glyph, same));
  EXPECT_EQ(same, h_glyph);
  UInt32 text[2];
  EXPECT_EQ(unicode.MapToUnicode('H', text, 2), 1u);
  EXPECT_EQ(text[0], static_cast<UInt32>('H'));

  char hex[8];
  // Identity-H reads two-byte codes, hence four hex digits. Mode 0 writes the Unicode value of H,
  // 0048, and mode 1 the glyph index; both must draw the same letter.
  std::snprintf(hex, sizeof hex, "%04X", h_glyph);
  for (int mode = 0; mode < 2; ++mode) {
    const std::string code = mode == 0 ? "0048" : hex;
    const std::string page = testing::OnePage("BT /F1 80 Tf 10 20 Td <" + code + "> Tj ET", "<< /Font << >> >>");
    PDFDoc doc(page.data(), page.size());
    Font font;
    Font::CreateIdentityFont(font, *doc.GetSDFDoc(), Describe("DejaVu Sans", 0, "H"), StringRef(), mode);
    // The page starts with an empty Font dictionary, so F1 has to be entered before drawing or the
    // content stream would name a font that is not there.
    doc.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"))->Put(SDF::Name("F1"), font.GetSDFObj()->GetIndirect());
    // At 72 dpi one point is one pixel, so page positions serve as pixel positions once y is
    // flipped with 100 - y.
    PDFDraw draw(72);
    testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kRGB);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    // The baseline is at y 20 and the size is 80. The three points are the left stem of the H, its
    // crossbar at y 49, and the gap between the stems above the bar at y 70, which must stay
    // white. A filled box or a blank page would fail.
    EXPECT_TRUE(r.Near(18, 100 - 40, 0x000000, 60)) << mode;
    EXPECT_TRUE(r.Near(35, 100 - 49, 0x000000, 60)) << mode;
    EXPECT_TRUE(r.Near(35, 100 - 70, 0xFFFFFF, 30)) << mode;
  }
}

TEST_F(IdentityFontTest, PreparingTextOnAnEmptyHandleThrows) {
  Font empty;
  // Caught by hand so that the message can be checked as well as the type.
  try {
    empty.PrepareToRenderText(UString(StringRef("x")));
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Bad font"), std::string::npos);
  }
  // A description without characters needs no text.
  Font font;
  Font::CreateIdentityFont(font, Doc(), Describe("DejaVu Sans", 0, nullptr), StringRef(), 0);
  EXPECT_EQ(RegistryKeys(Doc())[0], "DejaVuSans_1_fuzzy_0");
  font.PrepareToRenderText(UString(StringRef("Ωμέγα")));
  UInt32 index = 0;
  // Mode 0 codes are Unicode values, so the first letter of the prepared text, U+03A9, is looked
  // up directly.
  EXPECT_TRUE(font.GetGlyphIndex(0x03A9, index));
}

TEST_F(IdentityFontTest, OutlinesHandedOutStayWhenNewTextChangesTheFace) {
  // Glyph coverage is cached by outline address for as long as the font
  // lives, so a face replaced for text it does not cover must keep the
  // outlines it gave out (reading them afterwards is what a cached run does).
  Font font;
  Font::CreateIdentityFont(font, Doc(), Describe("DejaVu Sans", 0, "H"), StringRef(), 0);
  const FT::GlyphOutline* before = font.GetGlyphOutline(0x48);
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(before->has_outline);
  // These are copies by value, while the checks after the change read through the old pointer
  // again. Comparing the two shows that the memory behind it is still there and unaltered.
  const std::vector<UInt8> ops = before->ops;
  const std::vector<double> coords = before->coords;
  font.PrepareToRenderText(UString(StringRef("\xE6\x97\xA5\xE6\x9C\xAC")));
  EXPECT_EQ(before->ops, ops);
  EXPECT_EQ(before->coords, coords);
  const FT::GlyphOutline* after = font.GetGlyphOutline(0x48);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->has_outline);
}

TEST_F(IdentityFontTest, TextOfTheDescriptionKeepsTheChosenFace) {
  // No installed face has U+0378 (unassigned), so the face chosen for the
  // description lacks one of its characters: preparing them changes nothing,
  // since choosing again for them gives the same face. A new handle reads
  // the dictionary afresh, as subsetting does.
  Font made;
  Font::CreateIdentityFont(made, Doc(), Describe("DejaVu Sans", 0, "H\xCD\xB8"), StringRef(), 0);
  SDF::Obj* dict = made.GetSDFObj();
  // Emptying the cache makes the new handle build its font from the dictionary instead of sharing
  // the one already loaded for the first handle.
  Doc().GetImpl()->GetResourceCache()->Clear();
  Font font(dict);
  FT::FreeTypeFace* chosen = font.GetFontImpl()->GetActiveFace();
  ASSERT_NE(chosen, nullptr);
  font.PrepareToRenderText(UString(StringRef("H\xCD\xB8")));
  EXPECT_EQ(font.GetFontImpl()->GetActiveFace(), chosen);
  UInt32 index = 0;
  EXPECT_TRUE(font.GetGlyphIndex('H', index));
  // A character beyond the description that the face lacks has the face
  // chosen again.
  font.PrepareToRenderText(UString(StringRef("\xCD\xB9")));
  // Faces are compared by address, which tells them apart only while the replaced face stays
  // alive, since a freed address could be handed out again. The new face must still have the H of
  // the description.
  EXPECT_NE(font.GetFontImpl()->GetActiveFace(), chosen);
  EXPECT_TRUE(font.GetGlyphIndex('H', index));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
