// Engine fonts over library fonts: creation, the edit-control font, the
// Type 3 box, program presence, the Unicode-to-code table and the glyph
// and width caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "PDF/Font/FontGenerator.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Fonts: F1 a simple font with widths for A and B (and a missing width),
// T3 a Type 3 font with one glyph, T3b one with a box above the baseline,
// C2 a Type 0 font with two descendants.
std::string FontsPdf() {
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R /T3 6 0 R /T3b 8 0 R /C2 9 0 R /F2 10 0 R >> >> >>",
      Stream("BT /F1 10 Tf 0 0 Td (AB) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [600 500] "
      "/Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [500] >>",
      Stream("500 0 d0 0 0 500 500 re f"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 100 1000 900] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << >> /FirstChar 97 /LastChar 97 /Widths [500] >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [11 0 R 11 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /MissingWidth 500.7 "
      "/FontDescriptor << /MissingWidth 500.7 /FontName /Helvetica /Flags 32 >> >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> >>",
  });
}

class FontTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocOpen(WriteTemp("xqd_fonts.pdf", FontsPdf()).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    xqPageRelease(page);
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  SDF::Obj* FontDict(const char* name) {
    SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
    return fonts->FindObj(name);
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

int ChainLength(XQDoc* doc) {
  int n = 0;
  for (PDF::YzvFont* f = xqDocGetFontChain(doc); f; f = f->next) ++n;
  return n;
}

TEST_F(FontTest, OneEngineFontPerDictionary) {
  PDF::YzvFont* a = xqFontFromDict(doc, FontDict("F1"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(xqFontFromDict(doc, FontDict("F1")), a);
  EXPECT_EQ(ChainLength(doc), 1);
  EXPECT_STREQ(FontDict("F1")->FindObj("Name")->GetName(), "Helvetica");
  EXPECT_TRUE(FontDict("F1")->FindObj("KyvFont")->GetBool());
  EXPECT_EQ(a->GetKind(), PDF::kYzvKindSimple);

  // Missing widths: simple fonts keep 0, others get 250; a real width is truncated.
  EXPECT_EQ(xqFontFromDict(doc, FontDict("T3"))->missingWidth, 250);
  EXPECT_EQ(xqFontFromDict(doc, FontDict("T3"))->GetKind(), PDF::kYzvKindType3);
  PDF::YzvFont* f2 = xqFontFromDict(doc, FontDict("F2"));
  EXPECT_EQ(f2->missingWidth, 500);
  EXPECT_EQ(ChainLength(doc), 3);
}

TEST_F(FontTest, EditControlFont) {
  PDF::YzvFont* font = xqDocGetEditControlFont(doc);
  ASSERT_NE(font, nullptr);
  UInt32 code = 0;
  EXPECT_TRUE(font->MapToCharcode(0x20AC, code));
  EXPECT_EQ(code, 0x20ACu);
  EXPECT_TRUE(font->IsEmbedded());
  EXPECT_TRUE(font->IsSimple());
  EXPECT_EQ(font->GetWidth(65), 0);
  EXPECT_EQ(font->GetKind(), 130);
  EXPECT_EQ(font->GetBBox().y2, 850);
  EXPECT_STREQ(font->GetFontDict()->FindObj("FontName")->GetName(), "Qestra-Unifont");
  EXPECT_EQ(xqFontCodeToUnicode(font, 0x263A), 0x263Au);
  // The edit-control font has no chain entry.
  EXPECT_EQ(ChainLength(doc), 0);
}

TEST_F(FontTest, Type3Boxes) {
  struct Case {
    const char* dict;
    PDF::YzvRect box;
  };
  const Case cases[] = {
      {"<< /Type /Font /Subtype /Type3 /Descent -200 >>", {0, -200, 1000, 800}},
      {"<< /Type /Font /Subtype /Type3 >>", {0, -216, 1000, 784}},
  };
  // Fonts made in memory: only the box routine reads them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    SDF::Obj* dict = FontDict("T3");
    dict->Erase("FontBBox");
    if (std::string(c.dict).find("-200") != std::string::npos) {
      dict->PutNumber("Descent", -200);
    } else if (dict->FindObj("Descent")) {
      dict->Erase("Descent");
    }
    PDF::YzvFont font(dict);
    const PDF::YzvRect box = font.GetType3BBox();
    EXPECT_EQ(box.x1, c.box.x1);
    EXPECT_EQ(box.y1, c.box.y1);
    EXPECT_EQ(box.x2, c.box.x2);
    EXPECT_EQ(box.y2, c.box.y2);
  }
  PDF::YzvFont raised(FontDict("T3b"));
  EXPECT_EQ(raised.GetType3BBox().y1, -250);
  EXPECT_EQ(raised.GetType3BBox().y2, 900);
  SDF::Obj* zero = FontDict("T3");
  zero->PutRect("FontBBox", 0, 0, 0, 0);
  PDF::YzvFont flat(zero);
  EXPECT_TRUE(flat.GetType3BBox().IsZero());
}

// A compact CID-keyed program in units of 1/1000 em: CID 1 a tall bracket
// hanging from 40 above its baseline to 2300 below, its foot a curve whose
// control points reach 2400 down; CID 2 a letter 700 high on the baseline.
std::string TallBracketProgram() {
  SDF::FontGenerator g;
  g.AddGlyph(500, {}, {});
  g.AddGlyph(400, {50, 40, 50, -2000, 50, -2400, 350, -2400, 350, -2000, 350, 40}, {1, 2, 3, 2, 6});
  g.AddGlyph(500, {50, 0, 450, 0, 450, 700, 50, 700}, {1, 2, 2, 2, 6});
  UInt32 size = 0;
  const UInt8* data = g.WriteProgram(&size, "ABCDEF+Tall", "Tall", {1, 2});
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The program as /T, whose descriptor says nothing of how far its glyphs
// reach (zeros), as /D, whose descriptor does, and as /S, which says
// nothing either but gives a box within the usual reach, as text faces do:
// the bracket alone at 300, the letter alone, the letter and the bracket
// in one run at 150, the bracket in /D and the letter in /S.
std::string TallBracketPdf(const std::string& program) {
  const auto font = [](int descendant) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Tall /Encoding /Identity-H /DescendantFonts [" +
           std::to_string(descendant) + " 0 R] >>";
  };
  const auto cid_font = [](int descriptor) {
    return "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Tall /CIDSystemInfo << /Registry (Adobe) "
           "/Ordering (Identity) /Supplement 0 >> /DW 500 /FontDescriptor " +
           std::to_string(descriptor) + " 0 R >>";
  };
  const auto descriptor = [](int ascent, int descent, const char* box = "50 -2300 450 700") {
    return std::string("<< /Type /FontDescriptor /FontName /ABCDEF+Tall /Flags 4 /FontBBox [") + box +
           "] /ItalicAngle 0 /Ascent " + std::to_string(ascent) + " /Descent " + std::to_string(descent) +
           " /CapHeight 0 /StemV 80 /FontFile3 8 0 R >>";
  };
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Resources << /Font << "
      "/T 5 0 R /D 9 0 R /S 12 0 R >> >> >>",
      Stream("BT /T 20 Tf 50 300 Td <0001> Tj ET BT /T 20 Tf 150 300 Td <0002> Tj ET "
             "BT /T 20 Tf 50 150 Td <00020001> Tj ET BT /D 20 Tf 250 300 Td <0001> Tj ET "
             "BT /S 20 Tf 250 150 Td <0002> Tj ET"),
      font(6),
      cid_font(7),
      descriptor(0, 0),
      Stream(program, "/Subtype /CIDFontType0C"),
      font(10),
      cid_font(11),
      descriptor(700, -300),
      font(13),
      cid_font(14),
      descriptor(0, 0, "-200 -300 1000 980"),
  });
}

// A glyph's box reaches where its ink does when its font tells nothing of
// its reach and the glyph lies mostly past the usual one: a tall bracket
// hanging below its baseline is as deep as its outline (its curve's turn,
// not its control points), not a letter's height above the baseline over
// the line above. The font's letters keep the usual reach, as pdftotext
// gives them; a font whose descriptor tells its reach keeps it.
TEST_F(XqdTest, AGlyphHangingPastTheUsualReachOfAFontThatTellsNoneHasItsOutlinesBox) {
  const std::string program = TallBracketProgram();
  ASSERT_FALSE(program.empty());
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_tall_bracket.pdf", TallBracketPdf(program)).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextVisual*> runs;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) runs.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  ASSERT_EQ(runs.size(), 5u);
  // Size 20: a thousandth of the em is 0.02.
  struct Expected {
    const char* what;
    float bottom, top;
  };
  const Expected whole[] = {{"bracket", 300 - 46, 300 + 0.8f},
                            {"letter", 300 - 7, 300 + 19},
                            {"letter and bracket", 150 - 46, 150 + 19},
                            {"bracket of a font telling its reach", 300 - 6, 300 + 14},
                            {"letter of a text face telling none", 150 - 7, 150 + 19}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(whole[i].what);
    const XQVisual& h = runs[i]->header;
    EXPECT_NEAR(std::min(h.quad[0].y, h.quad[1].y), whole[i].bottom, 0.05);
    EXPECT_NEAR(std::max(h.quad[0].y, h.quad[1].y), whole[i].top, 0.05);
    EXPECT_NEAR(h.bbox.bottom, whole[i].bottom, 0.05);
    EXPECT_NEAR(h.bbox.top, whole[i].top, 0.05);
  }
  EXPECT_TRUE(runs[0]->font->HasGlyphReaches());
  EXPECT_FALSE(runs[3]->font->HasGlyphReaches());
  EXPECT_FALSE(runs[4]->font->HasGlyphReaches());
  // Each glyph of the run, as the lines cut it: its own reach.
  const Expected glyphs[] = {{"letter", 150 - 7, 150 + 19}, {"bracket", 150 - 46, 150 + 0.8f}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(glyphs[i].what);
    XQPoint quad[4];
    ASSERT_TRUE(xqTextCharQuad(runs[2], i, quad));
    EXPECT_NEAR(std::min(quad[0].y, quad[1].y), glyphs[i].bottom, 0.05);
    EXPECT_NEAR(std::max(quad[0].y, quad[1].y), glyphs[i].top, 0.05);
  }
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(FontTest, ProgramPresence) {
  EXPECT_FALSE(xqFontDictHasProgram(FontDict("C2")));  // two descendants
  EXPECT_TRUE(xqFontDictHasProgram(FontDict("T3")));   // glyph procedures
  EXPECT_FALSE(xqFontDictHasProgram(FontDict("F1")));  // a standard font, not embedded
  EXPECT_FALSE(xqFontHasProgram(doc, xqDocGetEditControlFont(doc)));
  EXPECT_EQ(xqFontDictProgramKind(FontDict("T3")), 4);  // no BaseFont, glyph procedures
  EXPECT_EQ(xqFontDictProgramKind(FontDict("F1")), 2);
}

TEST_F(FontTest, UnicodeToCodeTableGrowsAndKeepsLowCodes) {
  PDF::YzvFont* font = xqFontFromDict(doc, FontDict("F1"));
  font->MappedUnicodeLutSet(0x41, 65);
  EXPECT_EQ(font->unicodeToCodeSize, 256);
  font->MappedUnicodeLutSet(0x3000, 1);
  EXPECT_EQ(font->unicodeToCodeSize, 16384);
  font->MappedUnicodeLutSet(0x41, 300);
  EXPECT_EQ(font->UnicodeToCode(0x41), 65);
  font->MappedUnicodeLutSet(0x41, 200);
  EXPECT_EQ(font->UnicodeToCode(0x41), 200);
  font->MappedUnicodeLutSet(0x41, 256);
  EXPECT_EQ(font->UnicodeToCode(0x41), 256);
}

TEST_F(FontTest, CodesMapBothWays) {
  PDF::YzvFont* font = xqFontFromDict(doc, FontDict("F1"));
  EXPECT_EQ(xqFontCodeToUnicode(font, 'A'), uint32_t('A'));
  EXPECT_EQ(xqFontCodeToUnicode(font, kXQUndefinedChar), 0x20u);
  EXPECT_EQ(xqFontCodeForUnicode(font, 'B'), 'B');
  // Asked twice for what the font cannot show: searched once, then -1 from the table.
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x4E00), -1);
  EXPECT_EQ(font->UnicodeToCode(0x4E00), -1);
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x4E00), -1);
  EXPECT_EQ(xqFontHasChar(font, 0x4E00), 26);
  EXPECT_FLOAT_EQ(xqFontGlyphWidth(font, 'A'), 600);
  int flag = 0;
  EXPECT_FLOAT_EQ(xqFontRangeWidth(font, 300, &flag), 0);
  EXPECT_EQ(flag, 1);
}

TEST_F(FontTest, StringsOfCodesBecomeUnicode) {
  PDF::YzvFont* font = xqFontFromDict(doc, FontDict("F1"));
  XQString* codes = xqStringCreate(nullptr, 2, __FILE__, __LINE__);
  codes->chars[0].ch = codes->chars[0].code = 'A';
  codes->chars[0].x0 = 5;
  codes->chars[1].ch = codes->chars[1].code = 0x93;  // WinAnsi left quote
  XQString* unicode = xqFontStringToUnicode(font, codes);
  ASSERT_NE(unicode, nullptr);
  ASSERT_EQ(unicode->length, 2);
  EXPECT_EQ(unicode->chars[0].ch, 'A');
  EXPECT_EQ(unicode->chars[0].x0, 5);  // the other fields come along
  EXPECT_EQ(unicode->chars[1].ch, 0x201C);
  EXPECT_EQ(unicode->chars[1].code, 0x93);
  xqStringFree(unicode);
  xqStringFree(codes);
}

TEST_F(FontTest, HighMissingCodesAreBounded) {
  PDF::YzvFont* font = xqFontFromDict(doc, FontDict("C2"));
  for (uint32_t c = 0; c < 257; ++c) xqFontSetCodeState(font, 1000 + c, 0);
  EXPECT_EQ(font->missingHighCount, 256);
  EXPECT_EQ(xqFontCodeState(font, 1000), 0);
  // Right-to-left and joining scripts never get a state.
  xqFontSetCodeState(font, 0x5D0, 0);
  EXPECT_EQ(font->missingHighCount, 256);
}

// The reverse table of a composite font takes, for each value, a code that
// has a width and maps to that value alone; codes without text,
// without width, with several values or with a private-use value stay out.
std::string ReverseTableCompositePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /RevC def "
      "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 6 beginbfchar "
      "<0001> <0041> <0002> <0042> <0003> <0042> <0004> <00660069> <0005> <E000> <0106> <0043> "
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/R1 5 0 R >> >> >>",
      Stream("BT /R1 12 Tf 72 700 Td <0002> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Rev /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rev /DW 1000 /W [1 [0]] /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
      Stream(cmap),
  });
}

TEST_F(XqdTest, ReverseTableTakesCodesWithWidthAndOneValue) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_reverse_table.pdf", ReverseTableCompositePdf()).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  PDF::YzvFont* font = xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj("R1"));
  ASSERT_NE(font, nullptr);
  ASSERT_FALSE(font->GetKind() & PDF::kYzvKindSimple);
  const std::pair<uint32_t, int32_t> cases[] = {
      {'A', -1},     // its only code has no width
      {'B', 3},      // of two low codes, the later
      {'C', 0x106},  // a code above 255
      {'f', -1}, {0xFB01, -1},  // a code with two values
      {0xE000, -1},  // private use
      {'D', -1},     // no code at all
  };
  for (const auto& [value, code] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(xqFontCodeForUnicode(font, value), code);
  }
  xqPageRelease(page);
  xqDocFree(doc);
}

// Fonts as LibreOffice subsets them, with a code for the "ti" ligature and
// none for a plain "t": S1 simple, its letters at low codes, a "fi"
// ligature and a "u" with its diaeresis as two characters; P1 the same
// with a plain "t" after the ligature; C1 composite (Identity-H).
std::string LigatureCodesPdf() {
  const auto cmap = [](const std::string& width, const std::string& chars) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def /CMapType 2 def "
           "1 begincodespacerange <" + width + "> <" + std::string(width.size(), 'F') +
           "> endcodespacerange " + chars + " endcmap CMapName currentdict /CMap defineresource pop end end";
  };
  const std::string simple =
      "<01> <0063> <02> <0061> <03> <0070> <04> <0069> <05> <006F> <06> <006E> <13> <00740069> "
      "<14> <00660069> <15> <00750308>";
  std::string listed = "/FirstChar 1 /LastChar 22 /Widths [";
  for (int c = 1; c <= 22; ++c) listed += " 500";
  listed += " ]";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/S1 5 0 R /P1 7 0 R /C1 9 0 R >> >> >>",
      Stream("BT /S1 12 Tf 72 700 Td <01020313040506> Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Carlito-Bold " + listed + " /ToUnicode 6 0 R >>",
      Stream(cmap("00", "8 beginbfchar " + simple + " endbfchar")),
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Carlito-Bold " + listed + " /ToUnicode 8 0 R >>",
      Stream(cmap("00", "9 beginbfchar " + simple + " <16> <0074> endbfchar")),
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Carlito-Bold /Encoding /Identity-H "
      "/DescendantFonts [10 0 R] /ToUnicode 11 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Carlito-Bold /DW 500 /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
      Stream(cmap("0000", "3 beginbfchar <0004> <0069> <0013> <00740069> <0014> <00660069> endbfchar")),
  });
}

// A code read as several characters never stands for its first: new text
// wrote every "t" with the "ti" ligature's code and read "captiion ati
// lasti". The letter takes the font's plain code where it has one, else
// none (new text then goes to another font), in simple and composite fonts.
TEST_F(XqdTest, ALetterIsNeverWrittenWithALigaturesCode) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_ligature_codes.pdf", LigatureCodesPdf()).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
  struct Case {
    const char* font;
    uint32_t value;
    int32_t code;
  } cases[] = {
      {"S1", 't', -1},    {"S1", 'u', -1},  // only inside "ti", inside "u" and its accent
      {"S1", 'i', 4},     {"S1", 'c', 1},
      {"S1", 'f', -1},    {"S1", 0xFB01, 0x14},  // "fi" reads as its one ligature character
      {"P1", 't', 0x16},  {"P1", 'i', 4},
      {"C1", 't', -1},    {"C1", 'i', 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.value));
    PDF::YzvFont* font = xqFontFromDict(doc, fonts->FindObj(c.font));
    ASSERT_NE(font, nullptr);
    // The ligature's code still reads as its letters.
    ASSERT_EQ(xqFontCodeToUnicode(font, 0x13), uint32_t('t'));
    EXPECT_EQ(xqFontCodeForUnicode(font, c.value), c.code);
    EXPECT_EQ(xqFontCodeForUnicode(font, c.value), c.code);  // from the table now
  }
  PDF::YzvFont* s1 = xqFontFromDict(doc, fonts->FindObj("S1"));
  EXPECT_TRUE(xqFontShowsText(s1, u"pain"));
  EXPECT_FALSE(xqFontShowsText(s1, u"caption"));
  xqPageRelease(page);
  xqDocFree(doc);
}

// Unembedded simple fonts as real files leave them: L1 a Helvetica-Bold
// whose Widths run to "v" and give 0 to the letters its text did not use,
// S1 a Times-Roman whose only width is the space's, H1 a Helvetica with no
// Widths at all (the standard metrics stand for every letter).
std::string ListedWidthsPdf() {
  std::string widths;
  for (int c = 32; c <= 'v'; ++c) {
    widths += std::string(" ") + (std::string(" Therivn").find(char(c)) != std::string::npos ? "600" : "0");
  }
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/L1 5 0 R /S1 6 0 R /H1 7 0 R >> >> >>",
      Stream("BT /L1 12 Tf 72 700 Td (The river) Tj /S1 12 Tf ( ) Tj ET"),
      "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 118 /Widths [" + widths + "] >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 32 /Widths [250] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// New text takes a code only where the font lists a width for it: one
// beyond LastChar has the standard metrics' width in the engine but
// advances by MissingWidth (0) in every viewer, and the letters piled up.
TEST_F(XqdTest, NewTextTakesOnlyCodesWhoseWidthTheFontLists) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_listed_widths.pdf", ListedWidthsPdf()).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
  struct Case {
    const char* font;
    char16_t value;
    bool shown;
  } cases[] = {
      {"L1", u'T', true},  {"L1", u'v', true},   // used, with their widths
      {"L1", u'Q', false},                       // listed with width 0
      {"L1", u'y', false}, {"L1", u'z', false},  // beyond LastChar
      {"S1", u' ', true},  {"S1", u'A', false}, {"S1", u'e', false},
      {"H1", u'Q', true},  {"H1", u'y', true},   // no Widths: the standard metrics
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + char(c.value));
    PDF::YzvFont* font = xqFontFromDict(doc, fonts->FindObj(c.font));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(xqFontCodeForUnicode(font, c.value) >= 0, c.shown);
  }
  PDF::YzvFont* listed = xqFontFromDict(doc, fonts->FindObj("L1"));
  EXPECT_TRUE(xqFontShowsText(listed, u"The river"));
  EXPECT_FALSE(xqFontShowsText(listed, u"The lazy river"));
  xqPageRelease(page);
  xqDocFree(doc);
}

// A composite font whose every code has a width: code 1 is U+1F600, code 2
// "A", code 3 U+1F600 again and code 4 U+20000.
std::string AstralCompositePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /AstralC def "
      "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 4 beginbfchar "
      "<0001> <D83DDE00> <0002> <0041> <0003> <D83DDE00> <0004> <D840DC00> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  const std::string cid =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /DW 1000 /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> >>";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/C1 5 0 R /C2 8 0 R >> >> >>",
      Stream("BT /C1 12 Tf 72 700 Td <0001> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      cid,
      Stream(cmap),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [9 0 R] "
      "/ToUnicode 7 0 R >>",
      cid,
  });
}

class AstralCodeTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocOpen(WriteTemp("xqd_astral_composite.pdf", AstralCompositePdf()).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  PDF::YzvFont* Font(const char* name) {
    return xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj(name));
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

// Values beyond the basic plane cost one pass over the codes at most, hit
// or miss, however often they are asked; found ones keep their first code.
TEST_F(AstralCodeTest, AstralValuesAreSearchedOnce) {
  struct Case {
    const char* font;
    bool tableFirst;  // the 16-bit table started before any astral value was asked
  };
  for (const Case& c : {Case{"C1", false}, Case{"C2", true}}) {
    SCOPED_TRACE(c.font);
    PDF::YzvFont* font = Font(c.font);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(font->GetKind() & PDF::kYzvKindSimple);
    if (c.tableFirst) {
      font->SetUnicodeToCodeEntry(0x42, -1);
      ASSERT_NE(font->unicodeToCodeSize, 0);
    }
    const uint64_t before = font->unicodeMapCalls;
    EXPECT_EQ(xqFontCodeForUnicode(font, 0x1F600), 1);
    EXPECT_EQ(xqFontCodeForUnicode(font, 0x20000), 4);
    EXPECT_EQ(xqFontCodeForUnicode(font, 0x1F601), -1);
    // One pass over the four codes the font's map lists, and the few the
    // checks ask again.
    const uint64_t scan = font->unicodeMapCalls - before;
    EXPECT_GE(scan, 4u);  // the fixture does reach the pass
    EXPECT_LE(scan, 4u + 16u);
    for (int i = 0; i < 100000; ++i) {
      ASSERT_EQ(xqFontCodeForUnicode(font, 0x1F900 + uint32_t(i % 64)), -1);
      ASSERT_LE(font->unicodeMapCalls - before - scan, 16u) << "lookup " << i << " searched again";
    }
    EXPECT_EQ(xqFontCodeForUnicode(font, 0x1F600), 1);
    EXPECT_LE(font->unicodeMapCalls - before - scan, 16u);
    if (!c.tableFirst) {
      EXPECT_EQ(xqFontCodeForUnicode(font, 'A'), 2);
    }
  }
}

TEST(FontCMapTest, ReverseNodesHoldTwentyCodes) {
  XQCMap map;
  for (int i = 0; i < 21; ++i) xqCMapReverseAdd(&map, 0x41, 100 + i);
  const std::vector<int32_t> codes = xqCMapReverseCodes(&map, 0x41);
  ASSERT_EQ(codes.size(), 20u);
  EXPECT_EQ(codes.front(), 100);
  EXPECT_EQ(codes.back(), 119);
  xqFontCMapReverseAdd(nullptr, 0x41, 1);  // nothing without a map
}

TEST(FontCMapTest, CodesMapThroughRangesAndTheInheritedMap) {
  XQCMap base;
  XQCMapRange one;
  one.type = 1;
  one.low = one.high = 0x10;
  one.value = 0x263A;
  xqCMapAddRange(&base, one);
  XQCMap map;
  map.parent = &base;
  ASSERT_EQ(xqCMapAddCodespace(&map, 0x00, 0xFF), 0);
  XQCMapRange run;
  run.type = 2;
  run.low = 0x20;
  run.high = 0x2F;
  run.value = 0x41;
  xqCMapAddRange(&map, run);
  XQCMapRange ligature;
  ligature.type = 3;
  ligature.low = ligature.high = 0x30;
  ligature.text = u"ffi";
  xqCMapAddRange(&map, ligature);
  XQCMapRange replaced;
  replaced.type = 1;
  replaced.low = replaced.high = 0x31;
  replaced.value = 0xFFFD;
  xqCMapAddRange(&map, replaced);
  XQCMapRange control;
  control.type = 3;
  control.low = control.high = 0x32;
  control.text = u"ab\x01" u"cd";
  xqCMapAddRange(&map, control);
  EXPECT_TRUE(xqCMapHasCode(&map, 0x25));
  EXPECT_TRUE(xqCMapHasCode(&map, 0x10));  // from the inherited map
  EXPECT_FALSE(xqCMapHasCode(&map, 0x41));
  ichar out[9] = {};
  struct Case {
    uint32_t code;
    std::u16string text;
  } cases[] = {{0x22, u"C"}, {0x10, u"\u263A"}, {0x30, u"ffi"}, {0x31, u"1"}, {0x32, u"ab"}, {0x41, u""}};
  for (const Case& c : cases) {
    const int n = xqCMapToUnicode(&map, nullptr, out, 9, c.code);
    EXPECT_EQ(std::u16string(out, size_t(n)), c.text) << c.code;
  }
  // Room cuts a mapping.
  EXPECT_EQ(xqCMapToUnicode(&map, nullptr, out, 2, 0x30), 2);
  // An unmapped code with room for two stands for itself.
  EXPECT_EQ(xqCMapToUnicodeOr(&map, nullptr, out, 2, 0x41), 1);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(xqCMapToUnicodeOr(&map, nullptr, out, 1, 0x41), 0);
  // Back from Unicode: a range's value, an unmapped code as itself, a
  // character no code gives; the answers are kept.
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'C'), 0x22);
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'z'), 'z');
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'\u4E00'), -1);
  EXPECT_EQ(xqCMapReverseCodes(&map, 0x4E00), std::vector<int32_t>{-1});
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'\u4E00'), -1);
  // A loop of inherited maps ends the walk.
  base.parent = &map;
  EXPECT_FALSE(xqCMapHasCode(&map, 0x41));
  EXPECT_EQ(xqCMapToUnicode(&map, nullptr, out, 9, 0x41), 0);
  base.parent = nullptr;
  for (int i = 1; i < 512; ++i) xqCMapAddCodespace(&map, 0, 0);
  EXPECT_EQ(xqCMapAddCodespace(&map, 0, 0), 19);
  yzvErrorClear();
}


// A hostile map: every codespace the map may have, each the whole two-byte
// space, and many overlapping ranges over a parent. Looking up characters
// no code gives reads the codes once, not once per character and codespace.
TEST(CMapTest, ReverseLookupsOfAHostileMapAreBuiltOnce) {
  XQCMap base;
  XQCMapRange inherited;
  inherited.type = 1;
  inherited.low = inherited.high = 0x4000;
  inherited.value = 0x263A;
  xqCMapAddRange(&base, inherited);
  XQCMap map;
  map.parent = &base;
  for (int i = 0; i < 512; ++i) ASSERT_EQ(xqCMapAddCodespace(&map, 0, 0xFFFF), 0);
  for (uint32_t i = 0; i < 2000; ++i) {
    XQCMapRange r;
    r.type = 2;
    r.low = 0x100 + i;
    r.high = 0x3000 + i;  // overlapping, each over thousands of codes
    r.value = uint16_t(0x5000 + i);
    xqCMapAddRange(&map, r);
  }
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'A'), 'A');  // unmapped: itself
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, u'\u263A'), 0x4000);  // from the parent
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, char16_t(0x5000)), 0x100);  // the first range's first code
  // Characters no code gives: the codes these stand for are in ranges.
  for (char16_t c = 0x1000; c < 0x1000 + 200; ++c) EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, c), -1);
  const uint64_t work = xqCMapReverseWork(&map);
  EXPECT_GT(work, 0u);
  // The codes once, each map's range entries and their codes once.
  EXPECT_LE(work, 3u * 65536u + 4u * 2000u);
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, char16_t(0x1100)), -1);
  EXPECT_EQ(xqCMapReverseWork(&map), work);
  // A range added later is seen.
  XQCMapRange late;
  late.type = 1;
  late.low = late.high = 0x9000;
  late.value = 0x1001;
  xqCMapAddRange(&map, late);
  EXPECT_EQ(xqCMapFromUnicode(&map, nullptr, char16_t(0x1001)), 0x9000);
  // Answers of which codes the map holds are kept within bounds.
  for (uint32_t code = 0x100000; code < 0x100000 + 70000; ++code) xqCMapHasCode(&map, code);
  EXPECT_LE(map.hasCode.size(), size_t(1) << 16);
}

// A subset-style simple font numbering its glyphs from 1: code 5 maps to
// U+0020, code 6 to "A" and code 7 to "B".
std::string LowCodesSubsetPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /LowCodes def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar "
      "<05> <0020> <06> <0041> <07> <0042> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/L1 5 0 R >> >> >>",
      Stream("BT /L1 10 Tf 72 700 Td <050607> Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 5 /LastChar 7 "
      "/Widths [278 667 667] /ToUnicode 6 0 R >>",
      Stream(cmap),
  });
}

class LowCodeFontTest : public XqdTest {};

// A low code's value as the lines read it, again and again: a missing
// glyph that maps to a space reads as a space without mapping the code on
// every ask; the others read as the full mapping says.
TEST_F(LowCodeFontTest, MissingGlyphsReadAsTheirMappingSays) {
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_low_codes.pdf", LowCodesSubsetPdf()).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  PDF::YzvFont* font = xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj("L1"));
  ASSERT_NE(font, nullptr);
  struct Case {
    uint16_t code;
    int state;  // 0 the glyph is missing, 1 it is there
  };
  for (const Case& c : {Case{5, 0}, Case{6, 0}, Case{7, 1}}) {
    SCOPED_TRACE(c.code);
    xqFontSetCodeState(font, c.code, c.state);
    // What the full mapping gives, asked before any shortcut is taken.
    ichar* full = xqFontCodeToUnicodeString(font, c.code, 0);
    ASSERT_NE(full, nullptr);
    const uint32_t expected = full[0] < 32 ? 32 : full[0];
    std::free(full);
    XQChar glyph{};
    glyph.ch = glyph.code = c.code;
    XQTextVisual t{};
    t.header.type = XQ_VIS_TEXT;
    t.font = font;
    t.string = xqStringFromChars(nullptr, &glyph, 1);
    ASSERT_NE(t.string, nullptr);
    EXPECT_EQ(xqTextUnicodeAt(&t, 0), expected);
    const uint64_t before = font->unicodeMapCalls;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(xqTextUnicodeAt(&t, 0), expected) << "ask " << i;
    if (c.code == 5) {
      EXPECT_EQ(expected, 32u);
      EXPECT_LE(font->unicodeMapCalls - before, 1u);
    }
    xqStringFree(t.string);
  }
  xqPageRelease(page);
  xqDocFree(doc);
}


// An embedded TrueType program behind two CID fonts whose CIDToGIDMap
// sends some CIDs to an empty glyph, as a subset that keeps its glyph
// numbers leaves the glyphs it dropped. U1 (Identity, with a ToUnicode)
// and J1 (Adobe-Japan1, no ToUnicode: the collection's map gives the text)
// share the program and the map.
constexpr uint16_t kBlankGlyph = 3;  // the program's space
constexpr uint16_t kInkedGlyph = 36;  // its "A"

std::string SubsetKeptNumbersPdf(const std::string& program) {
  std::string to_gid(2 * 9191, '\0');
  const auto map = [&](uint16_t cid, uint16_t gid) {
    to_gid[2 * cid] = char(gid >> 8);
    to_gid[2 * cid + 1] = char(gid & 0xFF);
  };
  // Pairs of codes for one value, in code order.
  for (const auto& [cid, gid] : std::vector<std::pair<uint16_t, uint16_t>>{
           {300, kBlankGlyph}, {400, kInkedGlyph},   // U+0041: a high code left out, a later one held
           {3, kInkedGlyph},   {200, kBlankGlyph},   // U+0042: a low code held, a later low one left out
           {600, kBlankGlyph}, {700, kBlankGlyph},   // U+0043: both left out
           {800, kBlankGlyph}, {900, kInkedGlyph},   // U+0020: a space's glyph is empty anyway
           {1000, kInkedGlyph}, {1100, kInkedGlyph},  // U+0044: both held
           {526, kBlankGlyph}, {9190, kInkedGlyph},  // U+3042 in Adobe-Japan1: CID 526 left out, 9190 held
           {1200, kBlankGlyph}, {1300, kInkedGlyph},  // U+1D400 left out, U+1D401 held: beyond the basic plane
       }) {
    map(cid, gid);
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kept def /CMapType 2 def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 12 beginbfchar "
      "<012C> <0041> <0190> <0041> <0003> <0042> <00C8> <0042> <0258> <0043> <02BC> <0043> "
      "<0320> <0020> <0384> <0020> <03E8> <0044> <044C> <0044> <04B0> <D835DC00> <0514> <D835DC01> "
      "endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  const auto descendant = [](const char* ordering) {
    return std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationSans /DW 1000 "
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (") +
           ordering + ") /Supplement 6 >> /FontDescriptor 8 0 R /CIDToGIDMap 10 0 R >>";
  };
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/U1 5 0 R /J1 9 0 R >> >> >>",
      Stream("BT /U1 12 Tf 72 700 Td <0190> Tj ET"),
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans /Encoding /Identity-H "
      "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
      descendant("Identity"),
      Stream(cmap),
      "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 4 /FontBBox [0 -200 1000 900] "
      "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 11 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans /Encoding /Identity-H "
      "/DescendantFonts [12 0 R] >>",
      Stream(to_gid),
      Stream(program),
      descendant("Japan1"),
  });
}

// Where several codes show one value, new text takes a code whose glyph
// the embedded program holds: the first code alone, for a Japan1 CID the
// subset left out, showed nothing. A value none of whose codes has its
// glyph is one the font lacks.
TEST_F(XqdTest, AValueOfSeveralCodesTakesOneWithAGlyph) {
  const char* path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  std::ifstream in(path, std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty()) GTEST_SKIP() << "no " << path;
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_subset_kept_numbers.pdf", SubsetKeptNumbersPdf(program)).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
  struct Case {
    const char* font;
    uint32_t value;
    int32_t code;
  };
  const Case cases[] = {
      {"U1", 'A', 400},  // not the first code, whose glyph is left out
      {"U1", 'B', 3},    // not the later low code, whose glyph is left out
      {"U1", 'C', -1},   // neither held: the font lacks it, and new text takes another font
      {"U1", ' ', 800},  // a space draws nothing in any glyph: the order decides
      {"U1", 'D', 1000},
      {"J1", 0x3042, 9190},
      // Beyond the basic plane as inside it: a letter whose glyph the
      // subset left out is one the font lacks (it was taken as shown, and
      // a replacement printed nothing for it under an answer of OK).
      {"U1", 0x1D400, -1},
      {"U1", 0x1D401, 1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.value));
    PDF::YzvFont* font = xqFontFromDict(doc, fonts->FindObj(c.font));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->IsEmbedded());
    ASSERT_FALSE(font->GetGlyphPath(300));  // the fixture's premise
    ASSERT_TRUE(font->GetGlyphPath(400));
    const int32_t code = xqFontCodeForUnicode(font, c.value);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(xqFontCodeForUnicode(font, c.value), code);  // from the table now
    if (code > 0 && c.value != 'C' && c.value != ' ') {
      EXPECT_TRUE(font->GetGlyphPath(uint32_t(code)));
    }
  }
  // Text of the pair is text the font cannot show, so that an edit takes
  // the fallback font for it, as for a letter of the basic plane.
  PDF::YzvFont* u1 = xqFontFromDict(doc, fonts->FindObj("U1"));
  EXPECT_FALSE(xqFontShowsText(u1, u"A\U0001D400"));
  EXPECT_TRUE(xqFontShowsText(u1, u"A\U0001D401"));
  EXPECT_EQ(xqFontHasChar(u1, 0x1D400), 26);
  EXPECT_EQ(xqFontHasChar(u1, 0x1D401), 0);
  yzvErrorClear();
  xqPageRelease(page);
  xqDocFree(doc);
}

// A subset embedded with no ToUnicode reads its codes as their own numbers
// (DejaVu Sans's glyph 0x37, its "T", reads as "7"). A value goes back in
// its code once the page's text has read that code so, and only then: the
// program holds glyphs under numbers no text showed, and a "7" typed into
// the font would print whatever glyph 0x37 is. A code whose text a map
// gives, a glyph the program lacks and a control never take their number.
TEST_F(XqdTest, ACodeReadAsItsOwnNumberTakesThatValueBack) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (program.empty()) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Other def /CMapType 2 def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0055> <9ECE> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_own_number.pdf",
                                   MakePdf({
                                       "<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                                       "/Font << /N1 5 0 R /T1 9 0 R >> >> /Contents 4 0 R >>",
                                       Stream("BT /N1 12 Tf 72 700 Td <0037> Tj ET"),
                                       "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding "
                                       "/Identity-H /DescendantFonts [6 0 R] >>",
                                       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans "
                                       "/CIDToGIDMap /Identity /DW 600 /CIDSystemInfo << /Registry (Adobe) "
                                       "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
                                       "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox "
                                       "[-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
                                       "/CapHeight 729 /StemV 80 /FontFile2 8 0 R >>",
                                       Stream(program),
                                       "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding "
                                       "/Identity-H /DescendantFonts [6 0 R] /ToUnicode 10 0 R >>",
                                       Stream(cmap),
                                   }))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
  // What the font's text reads a code as, as a page's string is read.
  auto read = [](PDF::YzvFont* font, uint16_t code) {
    XQString* s = xqStringCreate(nullptr, 1, __FILE__, __LINE__);
    s->chars[0].ch = s->chars[0].code = code;
    XQString* text = xqFontStringToUnicode(font, s);
    const uint32_t ch = text && text->length == 1 ? text->chars[0].ch : 0;
    xqStringFree(text);
    xqStringFree(s);
    return ch;
  };
  struct Case {
    const char* font;
    uint16_t code;      // read from the page's text
    uint32_t value;     // the value it reads as
    int32_t expected;   // the code the value then takes
  };
  const Case cases[] = {
      {"N1", 0x48, 0x48, 0x48},      // DejaVu Sans's "e": asked before it is read, and after
      {"N1", 0x5000, 0x5000, -1},    // beyond the program's glyphs
      {"N1", 0x0010, 0x10, -1},      // a control reads as a space
      {"T1", 0x55, 0x9ECE, 0x55},    // its ToUnicode's text, as before
      {"T1", 0x48, 0x48, 0x48},      // no map gives it text: its number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.code));
    PDF::YzvFont* font = xqFontFromDict(doc, fonts->FindObj(c.font));
    ASSERT_NE(font, nullptr);
    if (c.value >= 0x20 && c.value != 0x9ECE) {
      EXPECT_EQ(xqFontCodeForUnicode(font, c.value), -1) << "not yet read";
    }
    EXPECT_EQ(read(font, c.code), c.value >= 0x20 ? c.value : c.code);
    EXPECT_EQ(xqFontCodeForUnicode(font, c.value), c.expected);
  }
  // The ToUnicode's text is the code's own: its number goes nowhere.
  PDF::YzvFont* t1 = xqFontFromDict(doc, fonts->FindObj("T1"));
  EXPECT_EQ(read(t1, 0x55), 0x9ECEu);
  EXPECT_EQ(xqFontCodeForUnicode(t1, 0x55), -1);
  yzvErrorClear();
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra
