#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FontSupport/FreeTypeFace.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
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

const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

class SimpleFontTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitBuiltinFontTables();
    std::string ttf = testing::ReadBinaryFile(kSans);
    ASSERT_FALSE(ttf.empty()) << kSans;
    std::vector<std::string> objects = {
        // 4: a standard font with a predefined encoding
        "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>",
        // 5: Differences over a base encoding
        "<</Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding <</Type /Encoding "
        "/BaseEncoding /WinAnsiEncoding /Differences [65 /B /C 200 /Euro]>>>>",
        // 6: FirstChar below 0 and LastChar past 255
        "<</Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar -2 /LastChar 300 /Widths [10 20 30 40] "
        "/FontDescriptor 7 0 R>>",
        // 7
        "<</Type /FontDescriptor /FontName /Foo /Flags 32 /MissingWidth 250>>",
        // 8: a Widths array longer than FirstChar..LastChar, running past 255
        "<</Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 250 /LastChar 252 "
        "/Widths [1 2 3 4 5 6 7 8] /FontDescriptor 7 0 R>>",
        // 9: symbolic embedded TrueType (the program has (3,1) and (1,0))
        "<</Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 255 "
        "/FontDescriptor 10 0 R>>",
        // 10
        "<</Type /FontDescriptor /FontName /LiberationSans /Flags 4 /FontFile2 11 0 R>>",
        // 11
        testing::StreamObject("", ttf),
        // 12: nonsymbolic embedded TrueType with WinAnsi
        "<</Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
        "/FontDescriptor 13 0 R>>",
        // 13
        "<</Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 11 0 R>>",
        // 14: a damaged program
        "<</Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding "
        "/FontDescriptor 15 0 R>>",
        // 15
        "<</Type /FontDescriptor /FontName /Arial,Bold /Flags 32 /FontFile2 16 0 R>>",
        // 16
        testing::StreamObject("", "this is not a font program at all"),
        // 17: Type 3
        "<</Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 0 500 500] "
        "/FirstChar 65 /LastChar 65 /Widths [400] /Encoding <</Differences [65 /square]>> "
        "/CharProcs <</square 18 0 R>>>>",
        // 18
        testing::StreamObject("", "400 0 d0 0 0 400 400 re f"),
        // 19: OpenType Subtype is TrueType; an unknown Subtype is Type 1
        "<</Type /Font /Subtype /OpenType /BaseFont /Helvetica>>",
        // 20
        "<</Type /Font /Subtype /Bogus /BaseFont /Courier>>",
        // 21: a ToUnicode CMap overrides the names
        "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 22 0 R>>",
        // 22
        testing::StreamObject("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                  "1 begincodespacerange <00> <FF> endcodespacerange "
                                  "1 beginbfchar <41> <00660069> endbfchar endcmap"),
        // 23: symbolic embedded TrueType with WinAnsi (as fonts made from a
        // program are)
        "<</Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
        "/FontDescriptor 10 0 R>>",
        // 24: symbolic with Differences over no base encoding
        "<</Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding <</Differences [128 /afii10017]>> "
        "/FontDescriptor 10 0 R>>",
        // 25: ligature codes whose text is one of their letters, as some
        // subsets give them, below the plain letters' codes
        "<</Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Minion /ToUnicode 26 0 R /Encoding <</Type /Encoding "
        "/BaseEncoding /WinAnsiEncoding /Differences [25 /f_f_i 26 /l_l 27 /f_l /T_h 30 /ff /fi 33 /i.sc]>>>>",
        // 26
        testing::StreamObject("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                  "1 begincodespacerange <00> <FF> endcodespacerange "
                                  "7 beginbfchar <19> <0069> <1A> <0142> <1B> <006C> <1C> <0068> <1E> <0066> "
                                  "<1F> <0069> <21> <0069> endbfchar "
                                  "1 beginbfrange <61> <79> <0061> endbfrange endcmap"),
    };
    s_pdf = new std::string(testing::BuildPdf(objects, {4, 5, 6, 8, 9, 12, 14, 17, 19, 20, 21, 23, 24, 25}));
    s_doc = new PDFDoc(s_pdf->data(), s_pdf->size());
  }
  static void TearDownTestSuite() {
    delete s_doc;
    delete s_pdf;
  }
  static Font FontOf(int num) { return Font(s_doc->GetSDFDoc()->GetObj(static_cast<UInt32>(num))); }
  static UInt32 Unicode(const Font& f, UInt32 code) {
    UInt32 out[4] = {};
    return f.MapToUnicode(code, out, 4) ? out[0] : 0;
  }

  static std::string* s_pdf;
  static PDFDoc* s_doc;
};
std::string* SimpleFontTest::s_pdf = nullptr;
PDFDoc* SimpleFontTest::s_doc = nullptr;

TEST_F(SimpleFontTest, EncodingsDifferencesAndWidths) {
  struct Case {
    int font;
    UInt32 code;
    const char* glyph;
    double width;
    UInt32 unicode;
  };
  const Case cases[] = {
      {4, 'A', "A", 667, 'A'},          {4, 0xE9, "eacute", 556, 0xE9},
      {4, 0x27, "quotesingle", 191, 0x27},  // WinAnsi, not StandardEncoding's quoteright
      {5, 65, "B", 667, 'B'},           {5, 66, "C", 667, 'C'},
      {5, 67, "C", 667, 'C'},           {5, 200, "Euro", 500, 0x20AC},
      {6, 0, nullptr, 30, 0},           {6, 1, nullptr, 40, 0},
      {6, 2, nullptr, 250, 0},          {6, 255, nullptr, 250, 0},
      {8, 249, nullptr, 250, 0},        {8, 250, nullptr, 1, 0},
      {8, 252, nullptr, 3, 0},          {8, 253, nullptr, 250, 0},  // LastChar ends the array
      {8, 255, nullptr, 250, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "font " << c.font << " code " << c.code);
    Font font = FontOf(c.font);
    auto* simple = dynamic_cast<SimpleFont*>(font.GetFontImpl());
    ASSERT_NE(simple, nullptr);
    if (c.glyph) {
      EXPECT_EQ(simple->GetGlyphName(c.code), c.glyph);
    }
    EXPECT_DOUBLE_EQ(font.GetWidth(c.code), c.width);
    if (c.unicode) {
      EXPECT_EQ(Unicode(font, c.code), c.unicode);
    }
  }
}

TEST_F(SimpleFontTest, KindsBySubtypeAndOneImplementationPerDictionary) {
  EXPECT_EQ(FontOf(4).GetType(), Font::e_Type1);
  EXPECT_EQ(FontOf(9).GetType(), Font::e_TrueType);
  EXPECT_EQ(FontOf(17).GetType(), Font::e_Type3);
  EXPECT_EQ(FontOf(19).GetType(), Font::e_TrueType);
  EXPECT_EQ(FontOf(20).GetType(), Font::e_Type1);
  EXPECT_TRUE(FontOf(4).IsSimple());
  Font a = FontOf(5), b = FontOf(5);
  EXPECT_EQ(a.GetImpl(), b.GetImpl());
  Font copy(a);
  EXPECT_EQ(copy.GetImpl(), a.GetImpl());
  EXPECT_NE(FontOf(4).GetImpl(), a.GetImpl());
  Font empty;
  EXPECT_THROW(empty.GetType(), std::exception);
}

TEST_F(SimpleFontTest, TrueTypeCmapChoiceBySymbolicFlag) {
  Font symbolic = FontOf(9);
  Font plain = FontOf(12);
  EXPECT_TRUE(symbolic.IsEmbedded());
  EXPECT_TRUE(plain.IsEmbedded());
  auto* sym_tt = dynamic_cast<TrueTypeFont*>(symbolic.GetFontImpl());
  auto* plain_tt = dynamic_cast<TrueTypeFont*>(plain.GetFontImpl());
  ASSERT_TRUE(sym_tt && plain_tt);
  // No (3,0) subtable: a symbolic font takes (1,0), a nonsymbolic one (3,1).
  EXPECT_EQ(sym_tt->GetChosenCmap(), std::make_pair(1, 0));
  EXPECT_EQ(plain_tt->GetChosenCmap(), std::make_pair(3, 1));
  UInt32 a_sym = 0, a_plain = 0, e_plain = 0, e_sym = 0;
  EXPECT_TRUE(symbolic.GetGlyphIndex('A', a_sym));
  EXPECT_TRUE(plain.GetGlyphIndex('A', a_plain));
  EXPECT_EQ(a_sym, a_plain);
  // 0xE9 is eacute in WinAnsi and in Mac Roman it is egrave... (0x8F):
  EXPECT_TRUE(plain.GetGlyphIndex(0xE9, e_plain));
  EXPECT_TRUE(symbolic.GetGlyphIndex(0x8E, e_sym));  // Mac Roman eacute
  EXPECT_EQ(e_plain, e_sym);
  const FT::GlyphOutline* outline = plain.GetGlyphOutline('A');
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->has_outline);
  EXPECT_EQ(plain.GetGlyphOutline('A'), outline);  // cached per font
  EXPECT_EQ(plain.GetUnitsPerEm(), 2048);
  // No Widths: the program's advance, in 1/1000 em.
  EXPECT_NEAR(plain.GetWidth('A'), 667, 1);
}

// A symbolic font with an encoding means the encoding's glyphs: codes from
// 0x80 are read through their names, not as Mac Roman codes of the (1,0) map.
TEST_F(SimpleFontTest, SymbolicTrueTypeWithAnEncodingReadsCodesByName) {
  Font symbolic = FontOf(23), plain = FontOf(12), differences = FontOf(24), bare = FontOf(9);
  auto* sym_tt = dynamic_cast<TrueTypeFont*>(symbolic.GetFontImpl());
  ASSERT_NE(sym_tt, nullptr);
  EXPECT_EQ(sym_tt->GetChosenCmap(), std::make_pair(3, 1));
  for (UInt32 code : {0x41u, 0x80u, 0x97u, 0xBDu, 0xFCu, 0xE9u}) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << code);
    UInt32 want = 0, got = 0;
    ASSERT_TRUE(plain.GetGlyphIndex(code, want));
    EXPECT_TRUE(symbolic.GetGlyphIndex(code, got));
    EXPECT_EQ(got, want);
  }
  // 0x97 is the em dash, not Mac Roman's oacute at that code.
  UInt32 emdash = 0, mac = 0;
  symbolic.GetGlyphIndex(0x97, emdash);
  bare.GetGlyphIndex(0x97, mac);
  EXPECT_NE(emdash, mac);
  // Differences alone count as an encoding; unnamed codes keep the raw map.
  UInt32 cyrillic_a = 0, raw_a = 0, bare_a = 0;
  EXPECT_TRUE(differences.GetGlyphIndex(128, cyrillic_a));
  FT_Face face = symbolic.GetFontImpl()->GetActiveFace()->GetFTFace();
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  EXPECT_EQ(cyrillic_a, FT_Get_Char_Index(face, 0x0410));
  EXPECT_TRUE(differences.GetGlyphIndex('A', raw_a));
  EXPECT_TRUE(bare.GetGlyphIndex('A', bare_a));
  EXPECT_EQ(raw_a, bare_a);
}

TEST_F(SimpleFontTest, DamagedProgramFallsBackToTheStandardFontWithAnError) {
  Font font = FontOf(14);
  EXPECT_FALSE(font.IsEmbedded());
  EXPECT_NE(font.GetLoadError().find("damaged"), std::string::npos) << font.GetLoadError();
  EXPECT_EQ(font.GetFontImpl()->GetSubstituteFont(), FindBuiltinFont("Helvetica-Bold"));
  const FT::GlyphOutline* outline = font.GetGlyphOutline('A');
  ASSERT_NE(outline, nullptr);
  EXPECT_TRUE(outline->has_outline);
  // A font without a program gets a substitute by flags, without an error.
  Font plain = FontOf(6);
  EXPECT_TRUE(plain.GetLoadError().empty());
  EXPECT_EQ(plain.GetFontImpl()->GetSubstituteFont(), FindBuiltinFont("Helvetica"));
}

TEST_F(SimpleFontTest, Type3WidthsScaleByTheFontMatrix) {
  Font font = FontOf(17);
  EXPECT_DOUBLE_EQ(font.GetWidth(65), 800);
  EXPECT_EQ(font.GetGlyphOutline(65), nullptr);
  auto* t3 = dynamic_cast<Type3Font*>(font.GetFontImpl());
  ASSERT_NE(t3, nullptr);
  EXPECT_NE(t3->GetGlyphStream(65), nullptr);
  EXPECT_EQ(t3->GetGlyphStream(66), nullptr);
}

TEST_F(SimpleFontTest, ToUnicodeWinsAndRespectsCapacity) {
  Font font = FontOf(21);
  UInt32 out[3] = {0, 0, 0xDEAD};
  EXPECT_EQ(font.MapToUnicode('A', out, 2), 2u);
  EXPECT_EQ(out[0], static_cast<UInt32>('f'));
  EXPECT_EQ(out[1], static_cast<UInt32>('i'));
  EXPECT_EQ(out[2], 0xDEADu);
  EXPECT_EQ(font.MapToUnicode('A', out, 1), 1u);
  EXPECT_EQ(Unicode(font, 'B'), static_cast<UInt32>('B'));
}

// New text is set in the plain letter's code, not in a ligature's or a
// variant's code whose text is that letter; a letter only a ligature's code
// gives keeps that code.
TEST_F(SimpleFontTest, CodeForTextPassesOverLigatureCodes) {
  Font font = FontOf(25);
  struct Case {
    UInt32 unicode;
    UInt32 code;
  };
  const Case cases[] = {{'i', 'i'}, {'f', 'f'}, {'l', 'l'}, {'h', 'h'}, {'a', 'a'}, {0x142, 0x1A}};
  for (const Case& c : cases) {
    UInt32 code = 0;
    EXPECT_TRUE(font.MapToCharcode(c.unicode, code)) << c.unicode;
    EXPECT_EQ(code, c.code) << c.unicode;
  }
  UInt32 code = 0;
  EXPECT_FALSE(font.MapToCharcode(0x143, code));
}

// The encoding and width rules of simple fonts, each font a case of its own.
TEST(SimpleFontRulesTest, DifferencesStandardFillLastCharAndWhiteSpaceWidths) {
  InitBuiltinFontTables();
  const std::vector<std::string> objects = {
      // 4: signed and fractional Differences codes, and codes past 255
      "<</Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding <</Differences [-65 /A /B 1.9 /x 254 /a /b /c]>>>>",
      // 5: an expert base encoding with Differences: the rest is filled from StandardEncoding
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding <</BaseEncoding /MacExpertEncoding "
      "/Differences [200 /Euro]>>>>",
      // 6: the expert encoding alone
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacExpertEncoding>>",
      // 7: LastChar before the end of Widths
      "<</Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 32 /LastChar 34 /Widths [1 2 3 4 5] "
      "/FontDescriptor 8 0 R>>",
      // 8
      "<</Type /FontDescriptor /FontName /Foo /Flags 32 /MissingWidth 250>>",
      // 9: a standard font without Widths; a name at 0x20 the metrics lack
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding <</Differences [32 /foo 65 /foo]>>>>",
      // 10: the same without Differences
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>",
  };
  const std::string pdf = testing::BuildPdf(objects, {4, 5, 6, 7, 9, 10});
  PDFDoc doc(pdf.data(), pdf.size());
  const auto font_of = [&](int num) { return Font(doc.GetSDFDoc()->GetObj(static_cast<UInt32>(num))); };
  struct Case {
    int font;
    UInt32 code;
    const char* glyph;  // null: not checked
    double width;       // negative: not checked
  };
  const Case cases[] = {
      // The sign of a Differences number is dropped, a fraction cut, and
      // names past 255 are lost.
      {4, 65, "A", -1}, {4, 66, "B", -1}, {4, 1, "x", -1}, {4, 254, "a", -1}, {4, 255, "b", -1},
      // Codes the expert set leaves empty take StandardEncoding's names
      // once Differences are given...
      {5, 0x41, "A", 667}, {5, 0x61, "Asmall", -1}, {5, 200, "Euro", -1},
      // ...and stay empty without them; the expert set is not Mac Roman.
      {6, 0x41, "", -1}, {6, 0x61, "Asmall", -1}, {6, 0x56, "ff", -1}, {6, 0x8E, "Eacutesmall", -1},
      {7, 32, nullptr, 1}, {7, 34, nullptr, 3}, {7, 35, nullptr, 250}, {7, 36, nullptr, 250},
      // White space advances as a space where the metrics do not know the name.
      {9, 0x20, "foo", 278}, {9, 0x41, "foo", 0},
      {10, 0x00, nullptr, 278}, {10, 0x09, nullptr, 278}, {10, 0x0A, nullptr, 278}, {10, 0x0C, nullptr, 278},
      {10, 0x0D, nullptr, 278}, {10, 0x20, "space", 278}, {10, 0x01, "", 0}, {10, 0x7F, "", 0},
      {10, 0x80, "", 0}, {10, 0x41, "A", 667},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "font " << c.font << " code " << c.code);
    Font font = font_of(c.font);
    auto* simple = dynamic_cast<SimpleFont*>(font.GetFontImpl());
    ASSERT_NE(simple, nullptr);
    if (c.glyph) {
      EXPECT_EQ(simple->GetGlyphName(c.code), c.glyph);
    }
    if (c.width >= 0) {
      // Asked again, the width the first ask found (a standard font's is
      // kept per code) is the same, a miss included.
      EXPECT_DOUBLE_EQ(font.GetWidth(c.code), c.width);
      EXPECT_DOUBLE_EQ(font.GetWidth(c.code), c.width);
    }
  }
  EXPECT_EQ(font_of(7).GetWidth(256), 0);
}

// A standard font whose own Widths start at "!" (FirstChar 33): a code
// they leave out (the space, 32; one past LastChar) advances by the
// descriptor's MissingWidth, 0 without one, as the page is drawn, not by
// the standard metrics. Without Widths the metrics stand.
TEST(SimpleFontRulesTest, AStandardFontsCodesOutsideItsWidthsTakeMissingWidth) {
  InitBuiltinFontTables();
  const std::vector<std::string> objects = {
      // 4: Widths for "!" to "#", no descriptor
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 33 /LastChar 35 /Widths [278 355 556]>>",
      // 5: the same with a descriptor's MissingWidth
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 33 /LastChar 35 /Widths [278 355 556] "
      "/FontDescriptor 6 0 R>>",
      // 6
      "<</Type /FontDescriptor /FontName /Helvetica /Flags 32 /MissingWidth 300>>",
      // 7: no Widths
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>",
  };
  const std::string pdf = testing::BuildPdf(objects, {4, 5, 7});
  PDFDoc doc(pdf.data(), pdf.size());
  const struct {
    int font;
    UInt32 code;
    double width;
  } cases[] = {
      {4, 33, 278}, {4, 35, 556}, {4, 32, 0}, {4, 0x41, 0},
      {5, 34, 355}, {5, 32, 300}, {5, 0x41, 300},
      {7, 32, 278}, {7, 0x41, 667},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "font " << c.font << " code " << c.code);
    Font font(doc.GetSDFDoc()->GetObj(static_cast<UInt32>(c.font)));
    EXPECT_DOUBLE_EQ(font.GetWidth(c.code), c.width);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
