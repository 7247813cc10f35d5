// Fonts made from TrueType programs: their dictionaries, their sharing per
// document, their ToUnicode maps, and that a saved file draws with them and
// passes qpdf's check.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// Builds fonts from installed TrueType and OpenType programs and inspects the dictionaries, the
// widths, the character maps and the files saved with them. Most tests share a fixture that makes
// a one-page document with an empty font resource; a font is created in it, entered as F1, saved,
// and then reread, rendered or handed to outside tools. Fonts flagged for subsetting need the
// codes they show recorded in their _Subst array before the save, which hand-written content does
// not do by itself. The later tests work on the CMap text alone: how it is written, merged with a
// supplement and parsed back.
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuMono[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char kLiberationItalic[] = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
const char kCollection[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The tests take an empty result to mean that the font is not installed.
std::string Program(const char* path) { return SDF::savetest::ReadFile(path); }

// Borrows the string's own storage, so the string has to outlive the use of the pointer.
const UInt8* Bytes(const std::string& s) { return reinterpret_cast<const UInt8*>(s.data()); }

// A missing dictionary, a missing entry and a value that is no number all give -1, so a lookup
// that finds nothing fails the comparison it stands in instead of stopping the test program.
double Num(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict ? dict->FindObj(SDF::Name(key)) : nullptr;
  return v && v->IsNumber() ? v->GetNumber() : -1;
}

// For Type0 fonts only: a simple font has no DescendantFonts array to take the element from.
SDF::Obj* Descendant(const Font& font) {
  return font.GetSDFObj()->FindObj(SDF::Name("DescendantFonts"))->GetAt(0);
}

// A page of 100 × 100 points whose content is `content` with the font as F1.
class FontCreationTest : public LibraryCycleTest {
protected:
  // The base set-up has to run first. A skip raised here keeps the test body from running, so the
  // bodies may rely on DejaVu Sans; the other fonts are checked for where they are used.
  void SetUp() override {
    LibraryCycleTest::SetUp();
    if (Program(kDejaVuSans).empty()) GTEST_SKIP() << "DejaVu fonts are not installed";
  }
  // The Font dictionary is empty but present, since SaveWithFont looks it up and puts F1 into it.
  static std::string Page(const std::string& content) {
    return testing::OnePage(content, "<< /Font << >> >>");
  }
  static std::string SaveWithFont(PDFDoc& doc, const Font& font) {
    SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"));
    SDF::Obj* dict = font.GetSDFObj();
    // Enters the indirect object and not the bare dictionary, so the page's resources refer to the
    // font the document already holds.
    fonts->Put(SDF::Name("F1"), dict->IsIndirect() ? dict : dict->GetIndirect());
    return SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0);
  }
};

TEST_F(FontCreationTest, SameBytesGiveOneFontPerDocumentAndModesDiffer) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  Font a = TrueTypeFont::StreamCreate(sdf, Bytes(ttf), ttf.size(), true, false);
  Font b = TrueTypeFont::StreamCreate(sdf, Bytes(ttf), ttf.size(), true, false);
  EXPECT_EQ(a.GetSDFObj(), b.GetSDFObj());
  Font unicode = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), true, false, Fnt::UnicodeCIDs);
  Font glyphs = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), true, false, Fnt::GlyphIndexCIDs);
  // Asks for no embedding, unlike the call before it, and still gets the same dictionary: the
  // embed flag is no part of the registry key, so the first call for a program and mode decides.
  Font again = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), false, false, Fnt::GlyphIndexCIDs);
  EXPECT_NE(unicode.GetSDFObj(), glyphs.GetSDFObj());
  EXPECT_EQ(glyphs.GetSDFObj(), again.GetSDFObj());
  EXPECT_NE(unicode.GetSDFObj(), a.GetSDFObj());
  // Registry keys: name, style, size and CRC, then the mode of CID fonts.
  const std::string crc_part = "DejaVuSans_Book_" + std::to_string(ttf.size()) + "_";
  int simple = 0, cid0 = 0, cid1 = 0;
  // The registry is a dictionary named Font in the document's private dictionary; it is what lets
  // a second call find the first call's font.
  SDF::Obj* registry = sdf.GetImpl()->GetPrivateDict()->FindObj("Font");
  for (auto it = registry->DictBegin(); it != registry->DictEnd(); ++it) {
    const std::string key = it->first->GetName();
    // rfind with position 0 looks at the start alone, so this asks whether the key begins with the
    // name, style and size.
    EXPECT_EQ(key.rfind(crc_part, 0), 0u) << key;
    if (key.size() >= 2 && key.compare(key.size() - 2, 2, "_0") == 0) ++cid0;
    else if (key.size() >= 2 && key.compare(key.size() - 2, 2, "_1") == 0) ++cid1;
    else ++simple;
  }
  // Five creation calls leave three entries: one simple font and one CID font for each of the two
  // modes.
  EXPECT_EQ(simple, 1);
  EXPECT_EQ(cid0, 1);
  EXPECT_EQ(cid1, 1);
}

// A font made from a program is symbolic with WinAnsiEncoding: its codes
// from 0x80 draw the WinAnsi characters, not the Mac Roman glyphs of the
// program's (1,0) map at those codes.
TEST_F(FontCreationTest, CreatedSimpleFontDrawsWinAnsiCharacters) {
  const std::string ttf = Program(kLiberationItalic);
  if (ttf.empty()) GTEST_SKIP() << "Liberation fonts are not installed";
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  Font font = TrueTypeFont::StreamCreate(*doc.GetSDFDoc(), Bytes(ttf), ttf.size(), true, false);
  ASSERT_TRUE(font.IsSymbolic());
  FT_Face face = font.GetFontImpl()->GetActiveFace()->GetFTFace();
  // FT_Get_Char_Index looks up through the selected character map, so the Unicode one must be
  // chosen before the loop. The face is the font's own and the choice stays in force while the
  // font answers below.
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  // Under Mac Roman 0x97 would be an o with acute, 0xBD a capital omega, 0xFC a cedilla and 0x80
  // an A with diaeresis, so each of these four tells the two encodings apart. 'A' is the same in
  // both and serves as the control.
  const struct {
    UInt32 code, unicode;
  } cases[] = {{0x97, 0x2014}, {0xBD, 0x00BD}, {0xFC, 0x00FC}, {0x80, 0x20AC}, {'A', 'A'}};
  for (const auto& c : cases) {
    UInt32 gid = 0;
    EXPECT_TRUE(font.GetGlyphIndex(c.code, gid)) << c.code;
    EXPECT_EQ(gid, FT_Get_Char_Index(face, c.unicode)) << c.code;
  }
}

TEST_F(FontCreationTest, SimpleFontDictionaries) {
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  // The flags are sums of the PDF descriptor bits: 4 is symbolic, 5 adds 1 for fixed pitch, and 68
  // adds 64 for italic.
  struct Case {
    const char* path;
    double flags;
  } cases[] = {{kDejaVuSans, 4}, {kDejaVuMono, 5}, {kLiberationItalic, 68}};
  for (const Case& c : cases) {
    const std::string ttf = Program(c.path);
    if (ttf.empty()) continue;
    // Embedding is off here, which is why the descriptor is expected to have no FontFile2 although
    // the widths and metrics are all written.
    Font font = TrueTypeFont::StreamCreate(sdf, Bytes(ttf), ttf.size(), false, false);
    SDF::Obj* dict = font.GetSDFObj();
    SDF::Obj* fd = dict->FindObj(SDF::Name("FontDescriptor"));
    EXPECT_EQ(Num(fd, "Flags"), c.flags) << c.path;
    EXPECT_STREQ(dict->FindObj(SDF::Name("Encoding"))->GetName(), "WinAnsiEncoding");
    EXPECT_EQ(dict->FindObj(SDF::Name("Widths"))->Size(), 256);
    EXPECT_EQ(dict->FindObj(SDF::Name("__kyvGlyphWidths"))->Size(), 256);
    EXPECT_EQ(fd->FindObj(SDF::Name("FontFile2")), nullptr);
    EXPECT_GT(Num(fd, "CapHeight"), 600);
    EXPECT_GT(Num(fd, "StemV"), 0);
    // 0x80 under WinAnsiEncoding is the euro sign, which viewers draw: its
    // width is the euro's, not the missing glyph's.
    SDF::Obj* widths = dict->FindObj(SDF::Name("Widths"));
    EXPECT_GT(widths->GetAt(0x80)->GetNumber(), 0) << c.path;
    if (c.flags == 5) continue;  // fixed pitch: every advance is the same
    EXPECT_NE(widths->GetAt(0x80)->GetNumber(), widths->GetAt(0)->GetNumber()) << c.path;
    EXPECT_GT(widths->GetAt(0x97)->GetNumber(), widths->GetAt('-')->GetNumber()) << c.path;  // em dash
  }
  // DejaVu Sans: "H" advances 1540 of 2048 units, 752 in 1/1000 em.
  const std::string ttf = Program(kDejaVuSans);
  Font sans = TrueTypeFont::StreamCreate(sdf, Bytes(ttf), ttf.size(), false, false);
  EXPECT_NEAR(sans.GetWidth('H'), 752, 1);
  EXPECT_STREQ(sans.GetSDFObj()->FindObj(SDF::Name("BaseFont"))->GetName(), "DejaVuSans");
}

TEST_F(FontCreationTest, SubsetFlagStoresTheProgramUncompressed) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  // The last two flags ask for embedding and for a subset at save time. The _Subst entry checked
  // next is both the mark of such a font and the array its used codes are added to.
  Font flagged = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(ttf), ttf.size(), true, true,
                                                  Fnt::UnicodeCIDs);
  EXPECT_NE(flagged.GetSDFObj()->FindObj(SDF::Name("_Subst")), nullptr);
  SDF::Obj* file = Descendant(flagged)->FindObj(SDF::Name("FontDescriptor"))->FindObj(SDF::Name("FontFile2"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->FindObj(SDF::Name("Filter")), nullptr);
  EXPECT_EQ(Num(file, "Length1"), static_cast<double>(ttf.size()));
  EXPECT_EQ(SDF::savetest::Decoded(file), ttf);

  PDFDoc other(page.data(), page.size());
  // The counterpart without the subset flag: no _Subst, and the program is compressed as soon as
  // the font is made. Length1 states the decoded size in both cases.
  Font plain = TrueTypeFont::StreamCreate(*other.GetSDFDoc(), Bytes(ttf), ttf.size(), true, false);
  EXPECT_EQ(plain.GetSDFObj()->FindObj(SDF::Name("_Subst")), nullptr);
  file = plain.GetSDFObj()->FindObj(SDF::Name("FontDescriptor"))->FindObj(SDF::Name("FontFile2"));
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->FindObj(SDF::Name("Filter"))->GetName(), "FlateDecode");
  EXPECT_EQ(Num(file, "Length1"), static_cast<double>(ttf.size()));
}

TEST_F(FontCreationTest, CIDModesWriteTheirMapsAndToUnicode) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  Font glyphs = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), false, false, Fnt::GlyphIndexCIDs);
  SDF::Obj* d = Descendant(glyphs);
  EXPECT_STREQ(d->FindObj(SDF::Name("Subtype"))->GetName(), "CIDFontType2");
  // In glyph-index mode a code is its own CID under Identity-H and the CID is its own glyph, so
  // neither step needs a table.
  EXPECT_STREQ(d->FindObj(SDF::Name("CIDToGIDMap"))->GetName(), "Identity");
  EXPECT_STREQ(glyphs.GetSDFObj()->FindObj(SDF::Name("Encoding"))->GetName(), "Identity-H");
  const std::string form_a = SDF::savetest::Decoded(glyphs.GetSDFObj()->FindObj(SDF::Name("ToUnicode")));
  EXPECT_EQ(form_a.rfind("/CIDInit /ProcSet findresource begin\n12 dict begin\n", 0), 0u);
  EXPECT_NE(form_a.find("/CMapName /DejaVuSans def\n/CMapType 2 def\n"), std::string::npos);
  EXPECT_NE(form_a.find("<0024> <0041>\n"), std::string::npos);  // glyph 36 is "A"
  // The fi ligature's glyph reads as its two letters.
  EXPECT_NE(form_a.find("> <00660069>\n"), std::string::npos);
  EXPECT_EQ(form_a.substr(form_a.size() - 20), "%%EndResource\n%%EOF\n");

  Font unicode = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), false, false, Fnt::UnicodeCIDs);
  d = Descendant(unicode);
  const std::string map = SDF::savetest::Decoded(d->FindObj(SDF::Name("CIDToGIDMap")));
  // Two bytes for each of the 65536 possible CIDs.
  ASSERT_EQ(map.size(), 131072u);
  // Entries are big-endian. 'A' is 65, so its glyph number lies in bytes 130 and 131, which must
  // read 0 and 36.
  EXPECT_EQ(static_cast<UInt8>(map[2 * 'A']) * 256 + static_cast<UInt8>(map[2 * 'A' + 1]), 36);
  EXPECT_EQ(SDF::savetest::Decoded(unicode.GetSDFObj()->FindObj(SDF::Name("ToUnicode"))),
            std::string(kIdentityUCSCMap));
  // /W: code 'A' has the advance of glyph 36 (1401 units of 2048: 684).
  EXPECT_NEAR(unicode.GetWidth('A'), 684, 1);
  UInt32 text[4];
  // In Unicode mode the code is already the character, so one fixed identity map serves as
  // ToUnicode whatever the program is.
  ASSERT_EQ(unicode.MapToUnicode('A', text, 4), 1u);
  EXPECT_EQ(text[0], static_cast<UInt32>('A'));
}

// A created font's widths and whole-face maps, as text: /DW, /W, the
// ToUnicode map and the CIDToGIDMap decoded, with their /Filter and /Length.
std::string FaceMapsText(const Font& font) {
  // A std::function because the lambda calls itself for array elements and stream entries; it
  // captures itself by reference and is used only while this function runs.
  std::function<std::string(SDF::Obj*)> text = [&text](SDF::Obj* o) -> std::string {
    // An absent entry becomes the word null, so a font without /W or without a map differs visibly
    // from one with an empty one.
    if (o == nullptr) return "null";
    if (o->IsNumber()) return std::to_string(o->GetNumber());
    if (o->IsName()) return std::string("/") + o->GetName();
    if (o->IsArray()) {
      std::string out = "[";
      for (int i = 0; i < o->Size(); ++i) out += text(o->GetAt(i)) + " ";
      return out + "]";
    }
    if (o->IsStream())
      return text(o->FindObj(SDF::Name("Filter"))) + " " + text(o->FindObj(SDF::Name("Length"))) + " " +
             SDF::savetest::Decoded(o);
    // Dictionaries and other kinds are not spelled out, so differences inside them would not show
    // in a comparison.
    return "?";
  };
  SDF::Obj* d = Descendant(font);
  return text(d->FindObj(SDF::Name("DW"))) + "\n" + text(d->FindObj(SDF::Name("W"))) + "\n" +
         text(font.GetSDFObj()->FindObj(SDF::Name("ToUnicode"))) + "\n" + text(d->FindObj(SDF::Name("CIDToGIDMap")));
}

// The maps are made once per face for the process; every later document
// receives the same ones, and a program that differs from another only past
// its first kilobyte (name, style and size alike) receives its own.
TEST_F(FontCreationTest, FaceMapsAreTheSameInEveryDocumentAndFollowTheWholeProgram) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("");
  for (const UInt32 mode : {Fnt::GlyphIndexCIDs, Fnt::UnicodeCIDs}) {
    for (const bool subset : {false, true}) {
      // Two separate documents are needed: within one, the registry would return the first font
      // again and the comparison would prove nothing.
      PDFDoc first(page.data(), page.size()), second(page.data(), page.size());
      const Font a = Type0Font::CreateCIDTrueTypeFont(*first.GetSDFDoc(), Bytes(ttf), ttf.size(), true, subset, mode);
      const Font b = Type0Font::CreateCIDTrueTypeFont(*second.GetSDFDoc(), Bytes(ttf), ttf.size(), true, subset, mode);
      const std::string maps = FaceMapsText(a);
      // Makes sure that the text holds at least one compressed map, since two fonts with no maps
      // at all would compare equal too.
      EXPECT_NE(maps.find("/FlateDecode"), std::string::npos);
      EXPECT_EQ(FaceMapsText(b), maps) << "mode " << mode << (subset ? ", subset later" : "");
    }
  }

  // Glyph 3's advance (the space's) in the horizontal metrics, past the
  // first kilobyte, made a tenth of an em (205 of 2048 units) wider.
  std::string wider = ttf;
  // The number of tables stands big-endian at bytes 4 and 5 of a TrueType file.
  const UInt16 tables = static_cast<UInt16>(static_cast<UInt8>(wider[4]) << 8 | static_cast<UInt8>(wider[5]));
  size_t hmtx = 0;
  for (UInt16 i = 0; i < tables; ++i) {
    // Table records of 16 bytes follow a 12-byte header, so record 3 starts at 12 + 48 = 60. A
    // record begins with the four-letter tag and keeps the table's file offset in its bytes 8 to
    // 11.
    const size_t entry = 12 + 16 * static_cast<size_t>(i);
    if (wider.compare(entry, 4, "hmtx") != 0) continue;
    for (int k = 8; k < 12; ++k) hmtx = hmtx << 8 | static_cast<UInt8>(wider[entry + k]);
  }
  // Fails both when no hmtx record was found, leaving 0, and when the table starts within the
  // first kilobyte, where the change would no longer test what it is meant to.
  ASSERT_GT(hmtx, 1024u);
  // Each full record in hmtx is 4 bytes, the advance followed by the side bearing, so glyph 3 has
  // its advance 12 bytes in.
  const size_t at = hmtx + 4 * 3;
  const UInt16 advance = static_cast<UInt16>(static_cast<UInt8>(wider[at]) << 8 | static_cast<UInt8>(wider[at + 1]));
  // Both bytes are rewritten because the sum can carry: an advance of 600 would become 805, which
  // is 0x0325, stored as 03 and 25.
  wider[at] = static_cast<char>((advance + 205) >> 8);
  wider[at + 1] = static_cast<char>((advance + 205) & 0xFF);
  // A font embedded whole writes the widths at once; one to be subset
  // measures by them until its subset writes those of the glyphs it used.
  for (const bool subset : {false, true}) {
    PDFDoc plain(page.data(), page.size()), changed(page.data(), page.size());
    const Font a = Type0Font::CreateCIDTrueTypeFont(*plain.GetSDFDoc(), Bytes(ttf), ttf.size(), true, subset,
                                                    Fnt::GlyphIndexCIDs);
    const Font b = Type0Font::CreateCIDTrueTypeFont(*changed.GetSDFDoc(), Bytes(wider), wider.size(), true, subset,
                                                    Fnt::GlyphIndexCIDs);
    // With the subset flag the glyph widths are not in the dictionary yet, so the two texts need
    // not differ; the measured widths below are what must.
    if (!subset) {
      EXPECT_NE(FaceMapsText(a), FaceMapsText(b));
    }
    // 205 of 2048 units is 100.1 in thousandths of an em.
    EXPECT_NEAR(b.GetWidth(3) - a.GetWidth(3), 100, 1) << (subset ? "subset later" : "whole");
  }
}

TEST_F(FontCreationTest, CollectionsEmbedTheirFirstMember) {
  const std::string ttc = Program(kCollection);
  if (ttc.empty()) GTEST_SKIP() << "no collection installed";
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  Font font;
  try {
    font = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(ttc), ttc.size(), true, false,
                                            Fnt::GlyphIndexCIDs);
  } catch (const Common::Exception& e) {
    // The installed collection's members are CFF programs, which cannot be
    // TrueType font files: refused cleanly, nothing registered.
    EXPECT_NE(std::string(e.what()).find("Failed to extract ttf from ttc"), std::string::npos);
    SDF::Obj* registry = doc.GetSDFDoc()->GetImpl()->GetPrivateDict()->FindObj("Font");
    EXPECT_TRUE(registry == nullptr || registry->Size() == 0);
    return;
  }
  SDF::Obj* file = Descendant(font)->FindObj(SDF::Name("FontDescriptor"))->FindObj(SDF::Name("FontFile2"));
  ASSERT_NE(file, nullptr);
  const std::string member = SDF::savetest::Decoded(file);
  ASSERT_GE(member.size(), 4u);
  // ttcf is the tag a collection file starts with. The embedded program has to be a font file of
  // its own, not the collection and not a copy of its header.
  EXPECT_NE(member.substr(0, 4), "ttcf");
  EXPECT_LT(member.size(), ttc.size());
}

// A collection's member with CFF outlines becomes a CIDFontType0 over its
// own OpenType program, its codes the member's glyphs: each member its own
// font, the ideograph's text that of the ideograph (not of the radical drawn
// by the same glyph), and the save's subset a compact CFF program that both
// readers draw and read back.
TEST_F(FontCreationTest, CFFCollectionMembersBecomeCIDFontType0Fonts) {
  const std::string ttc = Program(kCollection);
  if (ttc.empty()) GTEST_SKIP() << "no collection installed";
  const std::string ttf = Program(kDejaVuSans);
  EXPECT_TRUE(Fnt::HasCFFOutlines(Bytes(ttc), ttc.size(), 0));
  EXPECT_TRUE(Fnt::HasCFFOutlines(Bytes(ttc), ttc.size(), 1));
  // An index past the last member, a cut-off buffer and a program with TrueType outlines all
  // answer false without an exception. In the cut-off case 16 bytes hold the collection header and
  // the offset of member 0, but not that of member 1, which is asked for.
  EXPECT_FALSE(Fnt::HasCFFOutlines(Bytes(ttc), ttc.size(), 99));
  EXPECT_FALSE(Fnt::HasCFFOutlines(Bytes(ttc), 16, 1));
  EXPECT_FALSE(Fnt::HasCFFOutlines(Bytes(ttf), ttf.size(), 0));
  // The glyph of U+65E5 in the member.
  const auto glyph_of = [&ttc](int index) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    UInt32 glyph = 0;
    if (FT_Init_FreeType(&library) != 0) return glyph;
    if (FT_New_Memory_Face(library, Bytes(ttc), static_cast<FT_Long>(ttc.size()), index, &face) == 0) {
      glyph = FT_Get_Char_Index(face, 0x65E5);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyph;
  };
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    const UInt32 glyph = glyph_of(index);
    ASSERT_NE(glyph, 0u);
    char code[8];
    // Codes are two bytes, so the glyph number is written as four hex digits: glyph 20000 would be
    // 4E20.
    std::snprintf(code, sizeof code, "%04X", glyph);
    const std::string page = Page(std::string("BT /F1 80 Tf 10 20 Td <") + code + "> Tj ET");
    PDFDoc doc(page.data(), page.size());
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    Font font = Type0Font::CreateCIDOpenTypeFont(sdf, Bytes(ttc), ttc.size(), index, true);
    EXPECT_EQ(Type0Font::CreateCIDOpenTypeFont(sdf, Bytes(ttc), ttc.size(), index, true).GetSDFObj(),
              font.GetSDFObj());
    // 1 - index is the other of the two members. The same bytes with a different index must not be
    // answered with the font already registered.
    EXPECT_NE(Type0Font::CreateCIDOpenTypeFont(sdf, Bytes(ttc), ttc.size(), 1 - index, true).GetSDFObj(),
              font.GetSDFObj());
    SDF::Obj* cid = Descendant(font);
    EXPECT_STREQ(cid->FindObj(SDF::Name("Subtype"))->GetName(), "CIDFontType0");
    // A CIDFontType0 has no such map in PDF: the CFF program itself turns CIDs into glyphs.
    EXPECT_EQ(cid->FindObj(SDF::Name("CIDToGIDMap")), nullptr);
    SDF::Obj* fd = cid->FindObj(SDF::Name("FontDescriptor"));
    EXPECT_EQ(fd->FindObj(SDF::Name("FontFile2")), nullptr);
    SDF::Obj* file = fd->FindObj(SDF::Name("FontFile3"));
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->FindObj(SDF::Name("Subtype"))->GetName(), "OpenType");
    // The ideograph is a full em wide, 1000 in glyph space units.
    EXPECT_NEAR(font.GetWidth(glyph), 1000, 0.5);
    UInt32 text[4] = {};
    ASSERT_EQ(font.GetFontImpl()->MapToUnicode(glyph, text, 4), 1u);
    // The radical sharing this glyph is U+2F47. A map that took the lowest character for a glyph
    // would give that one.
    EXPECT_EQ(text[0], 0x65E5u);

    // A used code is recorded as one number: its length in bytes times 2^32, plus the code shifted
    // to the top of 32 bits. A two-byte code is therefore multiplied by 65536. The sum stays far
    // below 2^53, so a double holds it exactly. Without this record the save would not know that
    // the page shows the glyph.
    font.GetSDFObj()->FindObj(SDF::Name("_Subst"))->PushBackNumber(2 * 4294967296.0 + double(glyph) * 65536);
    const std::string saved = SaveWithFont(doc, font);
    // The subset is small: the whole member is some 16 MB.
    EXPECT_LT(saved.size(), 20000u);
    EXPECT_NE(saved.find("/CIDFontType0C"), std::string::npos);
    if (SDF::savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(SDF::savetest::QpdfCheck(saved, &report), 0) << report;
    }
    // The exit status of a harmless call tells whether the tool is installed; without it this part
    // is left out and the rest still runs.
    if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
      const std::string path = SDF::savetest::TempPath("created-cff-font.pdf");
      SDF::savetest::WriteFile(path, saved);
      EXPECT_EQ(std::system(("pdftotext '" + path + "' '" + path + ".txt'").c_str()), 0);
      // These three bytes are U+65E5 in UTF-8.
      EXPECT_EQ(SDF::savetest::ReadFile(path + ".txt").substr(0, 3), "\xE6\x97\xA5");
      for (const char* suffix : {"", ".txt"}) std::remove((path + suffix).c_str());
    }
    // The glyph fills most of its em square (10 to 90 across, 20 to 90 up)
    // and nothing is drawn left of it.
    testing::RenderedPage r = testing::RenderFirstPage(saved);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    EXPECT_EQ(r.errors, "");
    int dark = 0;
    // Pixel rows count down from the top while PDF heights count up, so heights 20 to 90 are rows
    // 10 to 79. The region has 80 × 70 = 5600 pixels, of which more than 600 must be dark.
    for (int y = 100 - 90; y < 100 - 20; ++y)
      for (int x = 10; x < 90; ++x) dark += r.IsNear(x, y, 0x000000, 100);
    EXPECT_GT(dark, 600);
    for (int y = 0; y < 100; y += 5) EXPECT_TRUE(r.Near(4, y, 0xFFFFFF, 10)) << y;
  }
}

TEST_F(FontCreationTest, BadProgramsThrowAndRegisterNothing) {
  const std::string page = Page("");
  PDFDoc doc(page.data(), page.size());
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  const std::string junk(2000, 'x');
  // A real pointer with a length of zero has to be refused as well as the 2000 bytes of junk after
  // it.
  EXPECT_THROW(TrueTypeFont::StreamCreate(sdf, Bytes(junk), 0, true, false), Common::Exception);
  EXPECT_THROW(TrueTypeFont::StreamCreate(sdf, Bytes(junk), junk.size(), true, false), Common::Exception);
  EXPECT_THROW(Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(junk), junk.size(), true, false, 0), Common::Exception);
  try {
    // Calls the helper below the public functions, because it alone takes a path beside the
    // buffer; with both null there is nothing to read, and the message must say so.
    Fnt::CreateCIDTrueTypeFontHelper(sdf, nullptr, nullptr, 0, true, false, 0);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Need to provide font path or buffer of data"), std::string::npos);
  }
  // Looked at after all the failures together: none of them may leave an entry that a later call
  // could take for a finished font.
  SDF::Obj* registry = sdf.GetImpl()->GetPrivateDict()->FindObj("Font");
  EXPECT_TRUE(registry == nullptr || registry->Size() == 0);
}

TEST_F(FontCreationTest, SavedDocumentsDrawCreatedFontsAndPassQpdf) {
  const std::string ttf = Program(kDejaVuSans);
  // All three show the letter H: as the character itself, as its Unicode value 0x48, and as its
  // glyph number 43, which is 0x2B. The last one also goes through subsetting.
  struct Case {
    const char* label;
    int kind;  // 0 simple, 1 Unicode CIDs, 2 glyph-index CIDs
    std::string text;
    bool subset;
  } cases[] = {{"simple", 0, "(H)", false},
               {"unicode cids", 1, "<0048>", false},
               {"glyph cids", 2, "<002B>", true}};
  for (const Case& c : cases) {
    const std::string page = Page("BT /F1 80 Tf 10 20 Td " + c.text + " Tj ET");
    PDFDoc doc(page.data(), page.size());
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    Font font = c.kind == 0 ? TrueTypeFont::StreamCreate(sdf, Bytes(ttf), ttf.size(), true, c.subset)
                            : Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(ttf), ttf.size(), true, c.subset,
                                                               c.kind == 1 ? Fnt::UnicodeCIDs : Fnt::GlyphIndexCIDs);
    // The content writer records the codes a flagged font shows; this
    // content was written by hand.
    if (c.subset) font.GetSDFObj()->FindObj(SDF::Name("_Subst"))->PushBackNumber(2 * 4294967296.0 + 0x002B0000);
    const std::string saved = SaveWithFont(doc, font);
    // Both keys are working notes of the library in the open document, so the save has to leave
    // them out of the file.
    EXPECT_EQ(saved.find("__kyvGlyphWidths"), std::string::npos) << c.label;
    EXPECT_EQ(saved.find("_Subst"), std::string::npos) << c.label;
    if (SDF::savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(SDF::savetest::QpdfCheck(saved, &report), 0) << c.label << "\n" << report;
    }
    if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
      // Outside readers find the font embedded and the text behind it.
      const std::string path = SDF::savetest::TempPath("created-font.pdf");
      SDF::savetest::WriteFile(path, saved);
      // The two tools are joined by &&, so a status of 0 means that both succeeded.
      EXPECT_EQ(std::system(("pdftotext '" + path + "' '" + path + ".txt' && pdffonts '" + path + "' > '" + path +
                             ".fonts'").c_str()),
                0);
      EXPECT_EQ(SDF::savetest::ReadFile(path + ".txt").substr(0, 1), "H") << c.label;
      const std::string fonts = SDF::savetest::ReadFile(path + ".fonts");
      EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
      EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
      for (const char* suffix : {"", ".txt", ".fonts"}) std::remove((path + suffix).c_str());
    }
    // "H" at 80 points from x 10: the left stem near x 17, the bar at mid
    // height near y 20 + 29, and empty paper between the stems above it.
    testing::RenderedPage r = testing::RenderFirstPage(saved);
    ASSERT_FALSE(r.pixels.empty()) << c.label << r.errors;
    EXPECT_TRUE(r.Near(18, 100 - 40, 0x000000, 60)) << c.label;
    // The second argument is a pixel row, 100 minus the height on the page: height 49 is row 51.
    EXPECT_TRUE(r.Near(35, 100 - 49, 0x000000, 60)) << c.label;
    EXPECT_TRUE(r.Near(35, 100 - 70, 0xFFFFFF, 30)) << c.label;
    // At 80 points the H advances 0.752 × 80, about 60 points, and so ends near x 70. Anything
    // dark at x 90 would be a stray mark or a wrong scale.
    EXPECT_TRUE(r.Near(90, 100 - 10, 0xFFFFFF, 10)) << c.label;
    PDFDoc reread(saved.data(), saved.size());
    Font back(reread.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"))->FindObj(SDF::Name("F1")));
    EXPECT_TRUE(back.IsEmbedded()) << c.label << back.GetLoadError();
  }
}

// A glyph-index font to be subset carries no whole-face /W: it measures by
// its program's advances (the handle made with it and any later one alike),
// its subset holds the widths of the glyphs used, and a font that keeps its
// whole program is given the widths of all its glyphs.
TEST_F(FontCreationTest, GlyphIndexFontsToBeSubsetWriteTheWidthsOfTheGlyphsUsed) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("BT /F1 80 Tf 10 20 Td <002B> Tj ET");
  // Glyph 36 ('A', 1401 of 2048 units) and glyph 43 ('H', 1540 units).
  const struct {
    UInt32 glyph;
    double width;
  } glyphs[] = {{36, 684}, {43, 752}, {0, 600}, {100000, 600}};
  PDFDoc doc(page.data(), page.size());
  Font font = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(ttf), ttf.size(), true, true,
                                               Fnt::GlyphIndexCIDs);
  SDF::Obj* cid = Descendant(font);
  EXPECT_EQ(cid->FindObj(SDF::Name("W")), nullptr);
  // This private entry stands in for the missing /W and tells the font to take its advances from
  // the embedded program.
  ASSERT_NE(cid->FindObj(SDF::Name(Fnt::kProgramWidthsKey)), nullptr);
  const double missing = Num(cid, "DW");
  // Made from the dictionary alone, so it shows that the widths do not depend on anything the
  // creating call left in its handle.
  Font again(font.GetSDFObj());
  for (const auto& g : glyphs) {
    const double want = g.glyph == 36 || g.glyph == 43 ? g.width : missing;
    EXPECT_NEAR(font.GetWidth(g.glyph), want, 0.5) << g.glyph;
    EXPECT_NEAR(again.GetWidth(g.glyph), want, 0.5) << g.glyph;
  }

  font.GetSDFObj()->FindObj(SDF::Name("_Subst"))->PushBackNumber(2 * 4294967296.0 + 0x002B0000);
  const std::string saved = SaveWithFont(doc, font);
  EXPECT_EQ(saved.find(Fnt::kProgramWidthsKey), std::string::npos);
  PDFDoc reread(saved.data(), saved.size());
  SDF::Obj* f1 = reread.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"))->FindObj(SDF::Name("F1"));
  Font back(f1);
  EXPECT_NEAR(back.GetWidth(0x2B), 752, 0.5);
  SDF::Obj* w = f1->FindObj(SDF::Name("DescendantFonts"))->GetAt(0)->FindObj(SDF::Name("W"));
  ASSERT_NE(w, nullptr);
  // In /W a run written as a first CID and an array of widths takes two elements. Four leave room
  // for two such runs, say for glyph 0 and glyph 43, but not for the whole face.
  EXPECT_LE(w->Size(), 4);

  // Kept whole: every glyph's width, the entry gone.
  PDFDoc whole(page.data(), page.size());
  Font kept = Type0Font::CreateCIDTrueTypeFont(*whole.GetSDFDoc(), Bytes(ttf), ttf.size(), true, true,
                                               Fnt::GlyphIndexCIDs);
  SDF::Obj* kept_cid = Descendant(kept);
  // Does directly what a font needs when its program is not cut down: it reads the advances from
  // the bytes given, writes /W and removes the private entry.
  ASSERT_TRUE(Fnt::WriteProgramWidths(kept_cid, Bytes(ttf), static_cast<UInt32>(ttf.size())));
  EXPECT_EQ(kept_cid->FindObj(SDF::Name(Fnt::kProgramWidthsKey)), nullptr);
  SDF::Obj* all = kept_cid->FindObj(SDF::Name("W"));
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->Size(), 2);
  // /W is a single run here, a first CID and one array. The run starts at CID 1, so glyph 36 sits
  // at index 35.
  EXPECT_NEAR(all->GetAt(1)->GetAt(35)->GetNumber(), 684, 0.5);
  const std::string junk(100, 'x');
  // A program that cannot be read is reported by the return value and not by an exception.
  EXPECT_FALSE(Fnt::WriteProgramWidths(kept_cid, Bytes(junk), static_cast<UInt32>(junk.size())));
}

TEST_F(FontCreationTest, SaveMergesSupplementsAndCompressesFlaggedPrograms) {
  const std::string ttf = Program(kDejaVuSans);
  const std::string page = Page("BT /F1 20 Tf 10 20 Td <0003> Tj ET");
  {
    PDFDoc doc(page.data(), page.size());
    Font font = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(ttf), ttf.size(), true, false,
                                                 Fnt::GlyphIndexCIDs);
    // Keys of the supplement are codes in hex. A value is either text, which may be several
    // characters, or the number of one code point.
    SDF::Obj* sup = font.GetSDFObj()->PutDict("__toUnicodeSup");
    sup->PutString("0003", "ffi");
    sup->PutNumber("FFFF", 0x1F600);
    const std::string saved = SaveWithFont(doc, font);
    EXPECT_EQ(saved.find("__toUnicodeSup"), std::string::npos);
    PDFDoc reread(saved.data(), saved.size());
    SDF::Obj* f1 = reread.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"))->FindObj(SDF::Name("F1"));
    const std::string cmap = SDF::savetest::Decoded(f1->FindObj(SDF::Name("ToUnicode")));
    EXPECT_NE(cmap.find("<0003> <006600660069>\n"), std::string::npos);
    // U+1F600 lies above 0xFFFF and is written as a surrogate pair: less 0x10000 it is 0xF600,
    // whose upper ten bits give D83D and lower ten DE00. FFFF is the highest two-byte code, so its
    // line must come right before the end of the block.
    EXPECT_NE(cmap.find("<FFFF> <D83DDE00>\nendbfchar"), std::string::npos);
  }
  {
    // A flagged font becomes a compact subset of the codes its content used.
    PDFDoc doc(page.data(), page.size());
    Font font = TrueTypeFont::StreamCreate(*doc.GetSDFDoc(), Bytes(ttf), ttf.size(), true, true);
    // A simple font's code is one byte long, so the length part is 1 × 2^32 and the code moves up
    // by 24 bits, giving 0x141000000.
    font.GetSDFObj()->FindObj(SDF::Name("_Subst"))->PushBackNumber(4294967296.0 + (0x41u << 24));
    const std::string saved = SaveWithFont(doc, font);
    PDFDoc reread(saved.data(), saved.size());
    SDF::Obj* f1 = reread.GetPage(1).GetResourceDict()->FindObj(SDF::Name("Font"))->FindObj(SDF::Name("F1"));
    EXPECT_EQ(f1->FindObj(SDF::Name("_Subst")), nullptr);
    // The simple TrueType font comes back as a Type0 font with a CFF program, so code that rereads
    // a subset file must look for the descriptor in the descendant and for FontFile3, not
    // FontFile2.
    EXPECT_STREQ(f1->FindObj(SDF::Name("Subtype"))->GetName(), "Type0");
    SDF::Obj* cid = f1->FindObj(SDF::Name("DescendantFonts"))->GetAt(0);
    SDF::Obj* file = cid->FindObj(SDF::Name("FontDescriptor"))->FindObj(SDF::Name("FontFile3"));
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->FindObj(SDF::Name("Filter"))->GetName(), "FlateDecode");
    EXPECT_STREQ(file->FindObj(SDF::Name("Subtype"))->GetName(), "CIDFontType0C");
    EXPECT_LT(saved.size(), ttf.size() / 10);
  }
}

// ---- CMap texts ----

TEST(CMapWriter, FixedTextsHaveTheirLengths) {
  // Pins the fixed texts to their size, so that an edit that adds or loses a character shows up
  // here.
  EXPECT_EQ(std::string(kIdentityUCSCMap).size(), 415u);
  // The one-byte identity CMap's text as it is written, byte for byte.
  EXPECT_EQ(std::string(kOneByteIdentityCMap).size(), 675u);
  EXPECT_NE(std::string(kOneByteIdentityCMap).find("<00> <ff> 0\n"), std::string::npos);
}

TEST(CMapWriter, HexPieces) {
  // Length 4 does not mean eight plain hex digits: such a code is written as UTF-16. 0x1F600
  // becomes a surrogate pair and 0x41 a single unit of four digits, while lengths 1 to 3 pad to
  // two digits a byte.
  struct Case {
    UInt32 code;
    UInt8 length;
    const char* want;
  } cases[] = {{0x41, 1, "<41>"}, {0x0100, 2, "<0100>"}, {0x123456, 3, "<123456>"},
               {0x1F600, 4, "<D83DDE00>"}, {0x41, 4, "<0041>"}};
  for (const Case& c : cases) {
    std::string out;
    WriteCodeHex(out, c.code, c.length);
    EXPECT_EQ(out, c.want);
  }
  std::string out;
  // The last Unicode code point: less 0x10000 it is 0xFFFFF, which fills both halves of the pair,
  // DBFF and DFFF.
  WriteCodePointHex(out, 0x10FFFF);
  EXPECT_EQ(out, "<DBFFDFFF>");
}

class MergeTest : public LibraryCycleTest {
protected:
  // Runs one merge from text to text. The CMap goes into a compressed stream, so the merge has to
  // decode it and store a new one, and the result is decoded before the document goes out of
  // scope. The supplement is a free-standing dictionary that fill puts its entries into.
  std::string Merge(const std::string& cmap, const std::function<void(SDF::Obj*)>& fill) {
    const std::string page = testing::OnePage("", "<< >>");
    PDFDoc doc(page.data(), page.size());
    SDF::Obj* stream = CreateCompressedStream(*doc.GetSDFDoc(), cmap);
    SDF::Dict supplement;
    fill(&supplement);
    MergeToUnicodeSupplement(stream, &supplement);
    return SDF::savetest::Decoded(stream);
  }
};

TEST_F(MergeTest, EntriesGoInOrderWithSurrogatesAndText) {
  const std::string cmap = "begincmap\n2 beginbfchar\n<0001> <0041>\n<0005> <0042>\nendbfchar\nendcmap\n";
  // The new codes fall between and after the existing ones, so appending them would fail. The
  // block's count must also grow from 2 to 4.
  const std::string merged = Merge(cmap, [](SDF::Obj* sup) {
    sup->PutNumber("0003", 0x66);
    sup->PutNumber("0100", 0x1F600);
  });
  EXPECT_EQ(merged,
            "begincmap\n4 beginbfchar\n<0001> <0041>\n<0003> <0066>\n<0005> <0042>\n<0100> <D83DDE00>\n"
            "endbfchar\nendcmap\n");
  // Text values (UTF-8) are written as UTF-16 and counted.
  const std::string with_text = Merge(cmap, [](SDF::Obj* sup) { sup->PutString("0006", "ffi"); });
  EXPECT_NE(with_text.find("3 beginbfchar\n"), std::string::npos);
  EXPECT_NE(with_text.find("<0005> <0042>\n<0006> <006600660069>\nendbfchar"), std::string::npos) << with_text;
}

TEST_F(MergeTest, NoBlockOrBadCountLeavesTheText) {
  // The identity map has no bfchar block to merge into, so the new entry is dropped and the text
  // stays as it was.
  EXPECT_EQ(Merge(kIdentityUCSCMap, [](SDF::Obj* sup) { sup->PutNumber("0003", 0x66); }),
            std::string(kIdentityUCSCMap));
  // The count before beginbfchar is no number here, and the text has to come back unchanged
  // instead of half merged.
  const std::string bad = "x beginbfchar\n<0001> <0041>\nendbfchar\n";
  EXPECT_EQ(Merge(bad, [](SDF::Obj* sup) { sup->PutNumber("0003", 0x66); }), bad);
}

TEST_F(FontCreationTest, WholeFaceTextMapMadeDirectlyEqualsTheParseOfItsText) {
  // Faces of several kinds and sizes, the CJK one with more entries than a
  // block is read for (its map is parsed), and names the text would split.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  int compared = 0;
  for (const char* path : {kDejaVuSans, kDejaVuMono, kLiberationItalic, kCollection}) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) continue;
    // Both FT_Get_First_Char and the lookup of 'A' below go through the selected map, so
    // characters are counted as Unicode ones.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // An empty name is replaced by DefaultName. A space or a parenthesis ends a name in PostScript
    // syntax, so the last two would be read back as something else than was written.
    for (const std::string name : {"Face-Name", "", "Two words", "A(b)"}) {
      std::shared_ptr<const CMap> read;
      // The third argument receives a map made without parsing, or stays null when the function
      // does not offer one. The next line checks that asking for it leaves the text the same.
      const std::string text = BuildGlyphToUnicodeCMap(face, name, &read);
      EXPECT_EQ(text, BuildGlyphToUnicodeCMap(face, name));
      std::shared_ptr<const CMap> parsed = CMap::Parse(reinterpret_cast<const UChar*>(text.data()), text.size());
      // Every glyph the face maps reads back, however large the face: the
      // text is written in blocks a reader takes whole.
      ASSERT_TRUE(parsed);
      EXPECT_TRUE(parsed->GetErrors().empty()) << path;
      FT_UInt mapped = 0;
      // FreeType sets mapped to 0 when there are no more characters, which ends the loop.
      for (FT_ULong code = FT_Get_First_Char(face, &mapped); mapped != 0; code = FT_Get_Next_Char(face, code, &mapped)) {
        UInt32 units[8];
        if (parsed->MapToUnicode(mapped, units, 8) == 0) {
          ADD_FAILURE() << path << ": glyph " << mapped << " (U+" << std::hex << code << ") reads nothing";
          // One missing glyph is enough to report; going on could print thousands of lines for a
          // large face.
          break;
        }
      }
      const bool splits = name.find_first_of(" ()") != std::string::npos;
      // A null map is accepted for a name that splits or for a face of more than 15000 glyphs. For
      // an ordinary face and name it means the direct way was lost, and the test fails.
      if (!read) {
        EXPECT_TRUE(splits || face->num_glyphs > 15000) << path << " " << name;
        continue;
      }
      EXPECT_FALSE(splits) << name;
      // Compares the tables as a whole; the lookups of 'A' below then show that both maps also
      // answer alike.
      EXPECT_TRUE(read->HasSameTables(*parsed)) << path << " " << name;
      EXPECT_EQ(read->GetName(), name.empty() ? "DefaultName" : name);
      EXPECT_TRUE(read->GetErrors().empty());
      UInt32 in_read[8], in_parsed[8];
      const UInt32 glyph = FT_Get_Char_Index(face, 'A');
      ASSERT_NE(glyph, 0u);
      ASSERT_EQ(read->MapToUnicode(glyph, in_read, 8), 1u);
      EXPECT_EQ(in_read[0], static_cast<UInt32>('A'));
      EXPECT_EQ(parsed->MapToUnicode(glyph, in_parsed, 8), 1u);
      ++compared;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // Guards against a run that compared nothing. One ordinary face already gives two comparisons,
  // with the names Face-Name and the empty one.
  EXPECT_GE(compared, 2);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
