// Which face serves a font without a program: the font's name, descriptor
// flags and the code points its encoding needs, against the fonts that
// scripts/install-deps.sh installs (Liberation, DejaVu, Noto CJK).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/ResourceRegistry.h"
#include "Common/UString.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/SystemSubstitute.h"
#include "PDF/FontSubstConfig.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "FontTestPdf.h"

namespace kyv {
namespace PDF {
namespace {

// Cyrillic and Greek glyph names, beyond the standard fonts' repertoire.
const char* kCyrillic = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /afii10017 /afii10018] >>";
// Differences names codes from 65 upwards, so 65 is Alpha, 66 Beta and 67 Gamma, and the other
// codes keep their WinAnsi meaning. The code 'A' that the tests draw therefore needs a Greek
// glyph.
const char* kGreek = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta /Gamma] >>";

// One font without a program and the face expected to serve it. The encoding text goes into the
// font dictionary as it stands, key included, and the flags go into the font's descriptor.
struct Case {
  const char* what;
  const char* subtype;
  const char* name;
  int flags;
  const char* encoding;
  const char* face;  // a part of the substitute's name; "" when none is reported
};

// SetUpTestSuite and the first test both walk this table from the top, and each row takes two
// object numbers: row 0 is objects 4 and 5, row 1 is 6 and 7. The flags are sums of descriptor
// bits, for example 98 = 2 serif + 32 nonsymbolic + 64 italic, and 33 = 1 fixed pitch + 32.
const Case kCases[] = {
    // A standard font by its own name is no substitution.
    {"standard name", "Type1", "Helvetica", 32, "/Encoding /WinAnsiEncoding", ""},
    {"standard subset", "Type1", "ABCDEF+Times-Bold", 34, "/Encoding /WinAnsiEncoding", ""},
    // Latin text: the standard font by the name's family and style words.
    {"Arial,Bold", "TrueType", "Arial,Bold", 32, "/Encoding /WinAnsiEncoding", "Helvetica-Bold (standard"},
    {"Times New Roman,Bold", "TrueType", "Times New Roman,Bold", 34, "/Encoding /WinAnsiEncoding",
     "Times-Bold (standard"},
    {"PS name", "TrueType", "TimesNewRomanPS-ItalicMT", 98, "/Encoding /WinAnsiEncoding", "Times-Italic (standard"},
    // Else by the descriptor flags: fixed pitch, serif, italic, force bold.
    {"Verdana", "TrueType", "Verdana", 32, "/Encoding /WinAnsiEncoding", "Helvetica (standard"},
    {"serif flag", "TrueType", "Georgia", 34, "/Encoding /WinAnsiEncoding", "Times-Roman (standard"},
    {"fixed flag", "TrueType", "Consolas", 33, "/Encoding /WinAnsiEncoding", "Courier (standard"},
    {"italic flag", "Type1", "Frutiger", 96, "/Encoding /WinAnsiEncoding", "Helvetica-Oblique (standard"},
    {"force bold", "Type1", "Frutiger", 32 | (1 << 18), "/Encoding /WinAnsiEncoding", "Helvetica-Bold (standard"},
    // Code points the standard fonts lack: an installed face that has them,
    // ranked for the name (fontconfig's metric aliases) and the style.
    {"Arial Cyrillic", "TrueType", "Arial", 32, kCyrillic, "Liberation Sans"},
    {"Arial,Bold Cyrillic", "TrueType", "Arial,Bold", 32, kCyrillic, "Liberation Sans Bold"},
    {"Times Cyrillic", "TrueType", "TimesNewRoman,Italic", 98, kCyrillic, "Liberation Serif Italic"},
    {"Courier Greek", "TrueType", "CourierNew", 33, kGreek, "Liberation Mono"},
    {"unknown serif", "Type1", "SomeOldStyle", 34, kGreek, "Serif"},
    {"unknown fixed", "Type1", "SomeTerminal", 33, kCyrillic, "Mono"},
    {"unknown sans", "Type1", "SomeGrotesk", 32, kCyrillic, "Sans"},
};

// Holds one document with all the fonts of the table and two composite fonts, built once and
// shared by the suite's tests. The tests reach a font by its object number, so the order in which
// objects are appended is part of the contract between the set-up and the tests.
class SubstitutionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    InitBuiltinFontTables();
    std::vector<std::string> objects;
    std::vector<int> fonts;
    for (const Case& c : kCases) {
      // The number is derived from the position, since the first object is number 4. With two
      // objects already in the list this font is 6 and its descriptor, appended right after it, is
      // 7. Nothing may be inserted between the two.
      const int font = static_cast<int>(objects.size()) + 4;
      fonts.push_back(font);
      objects.push_back(std::string("<</Type /Font /Subtype /") + c.subtype + " /BaseFont /" +
                        SpacesEscaped(c.name) + " " + c.encoding + " /FontDescriptor " + std::to_string(font + 1) +
                        " 0 R>>");
      objects.push_back("<</Type /FontDescriptor /FontName /" + SpacesEscaped(c.name) +
                        " /Flags " + std::to_string(c.flags) + " /FontBBox [0 -200 1000 900]>>");
    }
    // A Japan1 CID font and an Identity one whose ToUnicode gives Hangul.
    s_japan = static_cast<int>(objects.size()) + 4;
    // A composite font takes three consecutive objects: the Type0 font at s_japan, its CID font at
    // + 1 and the descriptor at + 2. The references are written before the objects they name
    // exist, so the three must be appended in this order.
    objects.push_back("<</Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(s_japan + 1) + " 0 R]>>");
    // The Japan1 ordering says which characters the CIDs stand for, so this font needs no
    // ToUnicode to be given a Japanese face.
    objects.push_back("<</Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho /CIDSystemInfo <</Registry (Adobe) "
                      "/Ordering (Japan1) /Supplement 4>> /FontDescriptor " + std::to_string(s_japan + 2) + " 0 R>>");
    // Flags 6 is 2 for serif plus 4 for symbolic. The serif bit is what the test later looks for
    // in the chosen face's name.
    objects.push_back("<</Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -120 1000 880]>>");
    s_identity = static_cast<int>(objects.size()) + 4;
    // Four objects this time, with the ToUnicode stream at + 3. Neither composite font is added to
    // the fonts list; the tests find them through s_japan and s_identity.
    objects.push_back("<</Type /Font /Subtype /Type0 /BaseFont /Gulim /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(s_identity + 1) + " 0 R] /ToUnicode " + std::to_string(s_identity + 3) +
                      " 0 R>>");
    objects.push_back("<</Type /Font /Subtype /CIDFontType2 /BaseFont /Gulim /CIDSystemInfo <</Registry (Adobe) "
                      "/Ordering (Identity) /Supplement 0>> /FontDescriptor " + std::to_string(s_identity + 2) +
                      " 0 R>>");
    objects.push_back("<</Type /FontDescriptor /FontName /Gulim /Flags 4 /FontBBox [0 -120 1000 880]>>");
    // Codes 3 and 4 map to U+D55C and U+AE00, both Hangul syllables. The Identity ordering names
    // no characters, so this map is the only sign of the font's script.
    objects.push_back(testing::StreamObject(
        "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
            "endcodespacerange 2 beginbfchar <0003> <D55C> <0004> <AE00> endbfchar endcmap"));
    // The document is opened over these bytes, so they are kept in a static of their own for as
    // long as it is open.
    s_pdf = new std::string(testing::BuildPdf(objects, fonts));
    s_doc = new PDFDoc(s_pdf->data(), s_pdf->size());
  }
  static void TearDownTestSuite() {
    // The document goes before the bytes it was opened over, the reverse of the order in which
    // they were made.
    delete s_doc;
    delete s_pdf;
  }
  // A raw space would end a PDF name, so it is written as #20: "Times New Roman,Bold" becomes
  // Times#20New#20Roman,Bold. Only spaces are handled, so a name in the table must not hold other
  // PDF delimiters such as a slash or a bracket.
  static std::string SpacesEscaped(const std::string& name) {
    std::string out;
    for (char c : name) out += c == ' ' ? std::string("#20") : std::string(1, c);
    return out;
  }
  static Font FontOf(int num) { return Font(s_doc->GetSDFDoc()->GetObj(static_cast<UInt32>(num))); }

  // Static because gtest makes a new fixture object for each test, while the document must outlive
  // them all.
  static std::string* s_pdf;
  static PDFDoc* s_doc;
  static int s_japan, s_identity;
};
std::string* SubstitutionTest::s_pdf = nullptr;
PDFDoc* SubstitutionTest::s_doc = nullptr;
int SubstitutionTest::s_japan = 0;
int SubstitutionTest::s_identity = 0;

TEST_F(SubstitutionTest, FaceChosenByNameFlagsAndCodePoints) {
  // Follows the numbering of SetUpTestSuite: the first font is object 4, and the step of 2 passes
  // over each font's descriptor.
  int num = 4;
  for (const Case& c : kCases) {
    Font font = FontOf(num);
    num += 2;
    const std::string name = font.GetFontImpl()->GetSubstituteName();
    if (*c.face == 0) {
      EXPECT_EQ(name, "") << c.what;
    } else {
      // Only a part of the name is looked for, since the rest depends on which faces are
      // installed: for an unknown serif font any face with Serif in its name will do.
      EXPECT_NE(name.find(c.face), std::string::npos) << c.what << ": " << name;
    }
    // Whatever serves the font draws its first code.
    const FT::GlyphOutline* outline = font.GetGlyphOutline('A');
    ASSERT_NE(outline, nullptr) << c.what;
    EXPECT_TRUE(outline->has_outline) << c.what << ": " << name;
  }
}

TEST_F(SubstitutionTest, CidFontsWithoutProgramTakeAFaceOfTheirScript) {
  Font japan = FontOf(s_japan);
  // Flags 6 is serif: a Japanese serif face.
  EXPECT_NE(japan.GetFontImpl()->GetSubstituteName().find("Serif CJK JP"), std::string::npos)
      << japan.GetFontImpl()->GetSubstituteName();
  // Identity-H makes the code the CID, and CID 1200 lies among the kanji of Japan1. An outline
  // here shows that the CID was turned into a character and then into a glyph of the substitute,
  // whose own glyph order is different.
  const FT::GlyphOutline* kanji = japan.GetGlyphOutline(1200);
  ASSERT_NE(kanji, nullptr);
  EXPECT_TRUE(kanji->has_outline);

  // An Identity font: its ToUnicode says the text is Hangul, so a Korean
  // face rather than a Latin one.
  Font identity = FontOf(s_identity);
  const std::string name = identity.GetFontImpl()->GetSubstituteName();
  EXPECT_NE(name.find("CJK"), std::string::npos) << name;
  // Code 3 is U+D55C in the ToUnicode map above, so the glyph drawn must come from that character
  // and not from the number 3.
  const FT::GlyphOutline* hangul = identity.GetGlyphOutline(3);
  ASSERT_NE(hangul, nullptr);
  EXPECT_TRUE(hangul->has_outline);
}

TEST(ConfiguredSubstitute, AFontFileConfiguredForTheNameComesFirst) {
  InitBuiltinFontTables();
  const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  // Registered without a subset tag, while the document's font is ABCDEF+Frutiger-Roman, so the
  // match depends on the tag being dropped.
  RegisterSubstituteFont("Frutiger-Roman", file);
  const std::string pdf = testing::BuildPdf(
      {"<</Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Frutiger-Roman /Encoding /WinAnsiEncoding>>",
       "<</Type /Font /Subtype /Type1 /BaseFont /Frutiger-Bold /Encoding /WinAnsiEncoding>>"},
      {4, 5});
  {
    PDFDoc doc(pdf.data(), pdf.size());
    Font configured(doc.GetSDFDoc()->GetObj(4));
    EXPECT_EQ(configured.GetFontImpl()->GetSubstituteName(), file + " (configured)");
    const FT::GlyphOutline* outline = configured.GetGlyphOutline('A');
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->has_outline);
    Font other(doc.GetSDFDoc()->GetObj(5));
    // Frutiger-Bold shares only its family with the configured name, so it falls back to a
    // standard font, bold by its style word.
    EXPECT_NE(other.GetFontImpl()->GetSubstituteName().find("Helvetica-Bold"), std::string::npos);
  }
  // Registered fonts belong to the process and not to a document, so they would reach later tests
  // that use a Frutiger font. The block above has closed the document by then.
  ClearSubstituteFonts();
}

// A configuration file decides which installed face draws a font without a
// program: the file's faces by family and style, the configured name by the
// face that matches it, and the face's index inside a collection.
TEST(ConfiguredSubstitute, AConfigurationFileChoosesTheFaceByFamilyStyleAndIndex) {
  InitBuiltinFontTables();
  const std::string dir = "/usr/share/fonts/truetype/liberation2/";
  const std::string regular = dir + "LiberationSerif-Regular.ttf", bold = dir + "LiberationSerif-Bold.ttf";
  const std::string collection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  const std::string config = ::testing::TempDir() + "kyv_font_config.xml";
  {
    std::FILE* f = std::fopen(config.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // CorpSerif stands twice to show which file wins, and the collection is configured under one
    // of its families. The third entry gives its file before its name, and the lookup of "Ignored"
    // below expects that such an entry is passed over.
    const std::string text = "<config><fonts><subst name=\"CorpSerif\" file=\"" + regular +
                             "\"/><subst name=\"CorpSerif\" file=\"" + bold +
                             "\"/><subst file=\"" + bold + "\" name=\"Ignored\"/><subst name=\"Noto Sans CJK KR\" file=\"" +
                             collection + "\"/></fonts></config>";
    std::fwrite(text.data(), 1, text.size(), f);
    // The file is closed before LoadConfigFile reads it; until then the text may still sit in the
    // stream's buffer.
    std::fclose(f);
  }
  const std::string pdf = testing::BuildPdf(
      {"<</Type /Font /Subtype /TrueType /BaseFont /CorpSerif /Encoding /WinAnsiEncoding>>",
       "<</Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSerif-Bold /Encoding /WinAnsiEncoding>>",
       "<</Type /Font /Subtype /TrueType /BaseFont /Liberation#20Serif,Bold /Encoding /WinAnsiEncoding>>"},
      {4, 5, 6});
  // Opens the document afresh on each call. A font object keeps the face it was given, so one made
  // before the configuration was loaded would not show the change.
  auto substitute = [&pdf](UInt32 num) {
    PDFDoc doc(pdf.data(), pdf.size());
    Font font(doc.GetSDFDoc()->GetObj(num));
    EXPECT_NE(font.GetGlyphOutline('A'), nullptr);
    return font.GetFontImpl()->GetSubstituteName();
  };
  // Taken before the configuration is loaded, so the "(configured)" mark seen afterwards for the
  // same font can only come from the file.
  const std::string before = substitute(4);
  EXPECT_EQ(before.find("(configured)"), std::string::npos) << before;
  Korvane::LoadConfigFile(config.c_str());
  // The name keeps the first file; the family's styles come from each file.
  EXPECT_EQ(substitute(4), regular + " (configured)");
  // Object 6 is "Liberation Serif,Bold": no entry has that name, but the family and style inside
  // the bold file match it.
  EXPECT_EQ(substitute(6), bold + " (configured)");
  // Object 5 is LiberationSerif-Bold, written without the space. It is neither a configured name
  // nor the family name as the file spells it, so the configuration leaves it alone.
  EXPECT_EQ(substitute(5).find("(configured)"), std::string::npos);
  std::string path;
  // Starts at -1, a value no face has, so a lookup that succeeds without setting the index would
  // be noticed.
  Int32 index = -1;
  EXPECT_FALSE(FindConfiguredFont("Ignored", path, index));
  ASSERT_TRUE(FindConfiguredFont("Liberation Serif", path, index));
  EXPECT_EQ(path, regular);
  // No italic face: BoldItalic, Italic and Bold are tried, then the first.
  ASSERT_TRUE(FindConfiguredFont("Liberation Serif-BoldItalic", path, index));
  EXPECT_EQ(path, bold);
  // A condition and not an assertion, because the collection may not be installed; the checks
  // inside then do not run.
  if (FindConfiguredFont("Noto Sans CJK KR", path, index)) {
    EXPECT_EQ(path, collection);
    EXPECT_GT(index, 0);  // not the collection's first face
    std::string family_path;
    Int32 family_index = -1;
    // Only the KR family was configured, yet JP is found as well: loading a collection makes each
    // of its families available, and the two must differ in their index because the path is the
    // same.
    ASSERT_TRUE(FindConfiguredFont("Noto Sans CJK JP", family_path, family_index));
    EXPECT_NE(family_index, index);
  }
  // The tag is dropped and the style is kept as written. Black counts as bold and Oblique as
  // italic, so both flags are set although neither usual word appears.
  const FontNameParts parts = SplitFontName("ABCDEF+Frutiger-BlackOblique");
  EXPECT_EQ(parts.base, "Frutiger");
  EXPECT_EQ(parts.style, "BlackOblique");
  EXPECT_TRUE(parts.bold && parts.italic);
  ClearSubstituteFonts();
  std::remove(config.c_str());
}

// A configured font path that does not open as it stands is read from the
// library's resource folder; one that opens nowhere is refused.
TEST(ConfiguredSubstitute, RelativeFontPathsAreFoundInTheResourceFolder) {
  const std::string folder = "/usr/share/fonts/truetype/dejavu";
  const std::string file = folder + "/DejaVuSansMono.ttf";
  // Skips before the resource folder is changed, so there is nothing to put back on this way out.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  UString saved;
  // The resource folder is a setting of the whole process. It is saved here and restored after the
  // loop, or later tests would search the font folder for their resources.
  GetResourceRegistry()->m_resource_folder.Get(saved);
  GetResourceRegistry()->m_resource_folder.Set(UString(StringRef(folder)));
  struct Case {
    const char* name;
    std::string path;
    std::string registered;  // empty: refused
  };
  // The same file is given once by its bare name and once by its full path, and both must be
  // stored as the full path. The third name exists neither as it stands nor in the folder.
  const Case cases[] = {
      {"RelativeFace", "DejaVuSansMono.ttf", file},
      {"AbsoluteFace", file, file},
      {"MissingFace", "NoSuchFont.ttf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    Int32 index = -1;
    if (c.registered.empty()) {
      // A refusal is an exception and not a false result, and it must leave no entry behind: the
      // lookup on the next line still finds nothing.
      EXPECT_THROW(RegisterSubstFontFile(c.name, c.path), Common::Exception);
      EXPECT_FALSE(FindConfiguredFont(c.name, path, index));
      continue;
    }
    EXPECT_TRUE(RegisterSubstFontFile(c.name, c.path));
    ASSERT_TRUE(FindConfiguredFont(c.name, path, index));
    EXPECT_EQ(path, c.registered);
    // A plain .ttf file holds a single face, so its index is 0.
    EXPECT_EQ(index, 0);
  }
  GetResourceRegistry()->m_resource_folder.Set(saved);
  ClearSubstituteFonts();
}

TEST(FontNames, NormalisedForFamilyLookup) {
  // The rows come in contrasting pairs. ABCDEF+ is a subset tag and goes, while ABC+ is too short
  // to be one and loses only its plus sign. PSMT and MS are cut from the end of a bare name, but
  // TimesNewRomanPS and TrebuchetMS keep their endings when a style follows. Light is neither bold
  // nor italic, so it is reported as the style and also stays in the name. The last name, 40
  // letters long, is cut to 31.
  struct Case {
    const char* in;
    const char* name;
    const char* style;
    bool bold, italic;
  } cases[] = {
      {"ABCDEF+Arial,Bold", "Arial", "Bold", true, false},
      {"Times New Roman", "TimesNewRoman", "", false, false},
      {"times new roman", "timesNewRoman", "", false, false},
      {"TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPS", "BoldItalicMT", true, true},
      {"ArialMT", "ArialMT", "", false, false},
      {"TimesNewRomanPSMT", "TimesNewRoman", "", false, false},
      {"ComicSansMS", "ComicSans", "", false, false},
      {"TrebuchetMS-Italic", "TrebuchetMS", "Italic", false, true},
      {"ABC+Font", "ABCFont", "", false, false},
      {"Frutiger-Light", "FrutigerLight", "Light", false, false},
      {"AbcdefghijAbcdefghijAbcdefghijAbcdefghij", "AbcdefghijAbcdefghijAbcdefghijA", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // NormalizeFontName rewrites the name in place and fills in the rest, so each row works on its
    // own copy and starts with both flags false.
    std::string name = c.in, style;
    bool bold = false, italic = false;
    NormalizeFontName(name, style, bold, italic);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(style, c.style);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
  }
}

TEST(WindowsGlyphOrder, IdentityCoreFontsWithoutToUnicodeDrawByGlyphOrder) {
  InitBuiltinFontTables();
  // Makes the two objects of a composite font: the Type0 font at number self and its CID font at
  // self + 1. The caller must pass the number the first one will really get, here 4 and then 6,
  // since the reference between them is built from it.
  auto font = [](const std::string& name, int self) {
    const std::string n = std::to_string(self + 1);
    return std::vector<std::string>{
        "<</Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" + n +
            " 0 R]>>",
        "<</Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
            " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /CIDToGIDMap /Identity>>"};
  };
  // The name carries a subset tag and a style, so it is recognised as a core font only once both
  // are set aside.
  std::vector<std::string> objects = font("ABCDEF+TimesNewRoman,Bold", 4);
  for (const std::string& o : font("CorporateSans", 6)) objects.push_back(o);
  const std::string pdf = testing::BuildPdf(objects, {4, 6});
  PDFDoc doc(pdf.data(), pdf.size());
  Font core(doc.GetSDFDoc()->GetObj(4));
  Font other(doc.GetSDFDoc()->GetObj(6));
  // Glyph 36 is "A", 112 "eacute" in that order; 2 is a control glyph.
  for (UInt32 cid : {36u, 112u}) {
    const FT::GlyphOutline* outline = core.GetGlyphOutline(cid);
    ASSERT_NE(outline, nullptr) << cid;
    EXPECT_TRUE(outline->has_outline) << cid;
  }
  const FT::GlyphOutline* control = core.GetGlyphOutline(2);
  EXPECT_TRUE(control == nullptr || !control->has_outline);
  // The flag belongs to the CID font, which is why the Type0 font is asked for its descendant
  // first.
  EXPECT_TRUE(dynamic_cast<Type0Font*>(core.GetFontImpl())->GetDescendant()->HasCollectionSubstitute());
  // Another name says nothing of its glyph order: nothing to draw with.
  const FT::GlyphOutline* unknown = other.GetGlyphOutline(36);
  EXPECT_TRUE(unknown == nullptr || !unknown->has_outline);
  EXPECT_FALSE(dynamic_cast<Type0Font*>(other.GetFontImpl())->GetDescendant()->HasCollectionSubstitute());
}

TEST(SubstituteRepertoire, LatinOnlyStaysWithTheStandardFonts) {
  // No code points at all counts as covered, so a font whose encoding needs nothing stays with the
  // standard fonts.
  EXPECT_TRUE(InStandardRepertoire({}));
  // Accented letters, the em dash, the euro sign and the fi ligature are all in the Latin fonts.
  // The line feed 0x0A has nothing to draw, and it must not push a font to an installed face.
  EXPECT_TRUE(InStandardRepertoire({'A', 0xE9, 0x2014, 0x20AC, 0xFB01, 0x0A}));
  // One code point outside is enough to refuse the whole set: 'A' is covered, the Cyrillic U+0416
  // is not.
  EXPECT_FALSE(InStandardRepertoire({'A', 0x0416}));
  EXPECT_FALSE(InStandardRepertoire({0x4E2D}));
  EXPECT_FALSE(InStandardRepertoire({0x3B1}));  // Greek alpha: not in the Latin fonts
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(SubstituteDescriptorTest, FontsWithoutAProgramDescribeWhatDrawsThem) {
  InitBuiltinFontTables();
  const std::vector<std::string> objects = {
      "<</Type /Font /Subtype /TrueType /BaseFont /Arial,Italic /Encoding /WinAnsiEncoding>>",                   // 4
      "<</Type /Font /Subtype /TrueType /BaseFont /CourierNewPS-ItalicMT /Encoding /WinAnsiEncoding>>",          // 5
      "<</Type /Font /Subtype /Type1 /BaseFont /Symbol>>",                                                        // 6
      "<</Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [65 /afii10017 /afii10018] >> /FontDescriptor 8 0 R>>",                                      // 7
      "<</Type /FontDescriptor /FontName /Arial /Flags 32>>",                                                     // 8
      "<</Type /Font /Subtype /Type1 /BaseFont /Frutiger /FontDescriptor 10 0 R>>",                               // 9
      "<</Type /FontDescriptor /FontName /Frutiger /Flags 32 /FontBBox [-10 -200 1000 900] /Ascent 777>>",       // 10
  };
  // The second list holds only the font objects, so descriptors 8 and 10 are left out of it.
  const std::string pdf = testing::BuildPdf(objects, {4, 5, 6, 7, 9});
  PDFDoc doc(pdf.data(), pdf.size());
  auto font = [&](UInt32 num) { return Font(doc.GetSDFDoc()->GetObj(num)); };
  // A missing descriptor, a missing key and a value that is not a number all read as -9999, which
  // equals none of the numbers expected below, so a gap shows up as a failed comparison and not as
  // a crash.
  auto number = [](SDF::Obj* fd, const char* key) {
    SDF::Obj* v = fd ? fd->FindObj(key) : nullptr;
    return v && v->IsNumber() ? v->GetNumber() : -9999.0;
  };

  // Standard fonts stand in: their metrics, and flags from their family and
  // style (fixed pitch 1, serif 2, symbolic 4 or not 32, italic 64).
  struct Standard {
    UInt32 num;
    const char* name;
    double flags, stem, x_width;
  };
  // The flags follow from family and style: Helvetica-Oblique is 32 + 64 = 96, Courier-Oblique 1 +
  // 2 + 32 + 64 = 99, and Symbol has the symbolic bit 4 alone, without 32.
  for (const Standard& c : {Standard{4, "Helvetica-Oblique", 96, 222, 667}, Standard{5, "Courier-Oblique", 99, 600, 600},
                            Standard{6, "Symbol", 4, 0, 0}}) {
    SCOPED_TRACE(c.name);
    const Font f = font(c.num);
    SDF::Obj* fd = f.InitSubstFontDescriptor();
    ASSERT_NE(fd, nullptr);
    // These three fonts have no descriptor at first. The call makes one and also hangs it in the
    // font's dictionary, so it changes the document even though the Font is const.
    EXPECT_EQ(f.GetSDFObj()->FindObj("FontDescriptor"), fd);
    EXPECT_EQ(std::string(fd->FindObj("FontName")->GetName()), c.name);
    const BuiltinFont& record = gl_builtin_fonts[FindBuiltinFont(c.name)];
    EXPECT_EQ(number(fd, "Ascent"), record.ascent);
    EXPECT_EQ(number(fd, "Descent"), record.descent);
    // The cap height repeats the ascent, and the italic angle below is 0 for the oblique fonts
    // too: the slant is told only by flag 64.
    EXPECT_EQ(number(fd, "CapHeight"), record.ascent);
    EXPECT_EQ(number(fd, "Flags"), c.flags);
    EXPECT_EQ(number(fd, "ItalicAngle"), 0);
    EXPECT_EQ(number(fd, "StemV"), c.stem);
    EXPECT_EQ(number(fd, "AvgWidth"), c.x_width);
    EXPECT_EQ(number(fd, "MaxWidth"), c.x_width);
    ASSERT_TRUE(fd->FindObj("FontBBox") && fd->FindObj("FontBBox")->IsArray());
    // A PDF box is left, bottom, right, top, so element 3 is the top edge.
    EXPECT_EQ(fd->FindObj("FontBBox")->GetAt(3)->GetNumber(), record.bbox[3]);
    // Asked again, the same descriptor.
    EXPECT_EQ(f.InitSubstFontDescriptor(), fd);
  }

  // An installed face stands in for text the standard fonts lack: the
  // font's own descriptor, filled from the face.
  const Font cyrillic = font(7);
  SDF::Obj* fd = cyrillic.InitSubstFontDescriptor();
  // Object 8 is a descriptor without a box, so it is completed in place. It must be the same
  // object and not a new one, since the font's reference still points to it.
  ASSERT_EQ(fd, doc.GetSDFDoc()->GetObj(8));
  // Which face is found depends on the machine. The metrics are checked only for a Liberation
  // face, and only against loose limits.
  if (cyrillic.GetFontImpl()->GetSubstituteName().find("Liberation") != std::string::npos) {
    EXPECT_NE(std::string(fd->FindObj("FontName")->GetName()).find("Liberation"), std::string::npos);
    EXPECT_GT(number(fd, "Ascent"), 500);
    EXPECT_LT(number(fd, "Descent"), 0);
    EXPECT_GT(number(fd, "CapHeight"), 500);
    EXPECT_GT(number(fd, "MaxWidth"), 500);
    EXPECT_GT(number(fd, "StemV"), 0);
    EXPECT_TRUE(fd->FindObj("FontBBox") && fd->FindObj("FontBBox")->IsArray());
  }

  // A descriptor with a box is the font's answer as it stands.
  const Font boxed = font(9);
  // Object 10 already has a box, which is enough to leave it untouched: its Ascent of 777 stays
  // and no StemV is added, although the font is still drawn with a substitute.
  EXPECT_EQ(boxed.InitSubstFontDescriptor(), doc.GetSDFDoc()->GetObj(10));
  EXPECT_EQ(number(doc.GetSDFDoc()->GetObj(10), "Ascent"), 777);
  EXPECT_EQ(doc.GetSDFDoc()->GetObj(10)->FindObj("StemV"), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Choices kept across runs: read back while every input keeps its time and
// size, and not once one changes, appears or the file is damaged.
TEST(SubstituteStore, ChoicesHoldWhileTheirInputsStand) {
  // The process id keeps test runs that go on at the same time out of each other's folder. What an
  // earlier process with the same id left behind is removed before use.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kyv_subst_store_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "fonts");
  const std::string conf = (dir / "fonts.conf").string();
  const std::string fonts = (dir / "fonts").string();
  const std::string later = (dir / "later.conf").string();  // missing when written
  const std::string store = (dir / "store").string();
  // The temporary stream closes at the end of the statement, so the text is in the file before its
  // size and time are taken.
  std::ofstream(conf) << "<fontconfig/>";
  // An old time on the folder, so that a file added to it moves its time
  // however coarse the clock.
  std::filesystem::last_write_time(fonts, std::filesystem::last_write_time(fonts) - std::chrono::hours(24 * 365));

  std::map<std::string, std::optional<SubstituteFace>> choices;
  SubstituteFace face;
  // The path holds a real tab and a backslash. The store separates its fields with tabs, so both
  // characters must survive being written and read back.
  face.path = "/fonts/odd\tname\\here.ttc";
  face.index = 2;
  face.family = "Some Family Bold";
  face.covers_all = true;
  // The digest turns a key of any length, line breaks included, into 32 characters that fit in one
  // field. The last two numbers of this key are the Hangul code points U+D55C and U+AE00.
  const std::string found = SubstituteKeyDigest("Gulim\n4\n0\nIdentity\n54620,44544,");
  const std::string none = SubstituteKeyDigest("Nothing\n0\n0\n\n1,");
  EXPECT_NE(found, none);
  EXPECT_EQ(found.size(), 32u);
  choices[found] = face;
  // An empty optional records that a search found no face. That differs from a key that is
  // missing, and it must come back as an entry without a value.
  choices[none] = std::nullopt;
  // The third input does not exist yet. Its absence is recorded like a time and size would be, so
  // that its later appearance makes the store stale.
  const std::vector<std::string> inputs = {conf, fonts, later};
  ASSERT_TRUE(WriteSubstituteStore(store, inputs, choices));

  std::map<std::string, std::optional<SubstituteFace>> read;
  ASSERT_TRUE(ReadSubstituteStore(store, read));
  ASSERT_EQ(read.size(), 2u);
  ASSERT_TRUE(read[found].has_value());
  EXPECT_EQ(read[found]->path, face.path);
  EXPECT_EQ(read[found]->index, 2u);
  EXPECT_EQ(read[found]->family, face.family);
  EXPECT_TRUE(read[found]->covers_all);
  EXPECT_FALSE(read[none].has_value());

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The first three rows change an input and the last two the store file itself. The changes to
  // the inputs stay in place from row to row.
  const Change changes[] = {
      {"a configuration file changed", [&] { std::ofstream(conf, std::ios::app) << "<!-- more -->"; }},
      {"a font added to a folder", [&] { std::ofstream(fonts + "/new.ttf") << "x"; }},
      {"a missing input appears", [&] { std::ofstream(later) << "<fontconfig/>"; }},
      {"a damaged line", [&] { std::ofstream(store, std::ios::app) << "face\tshort\n"; }},
      {"another header", [&] {
         // Opened without append, so the whole store is replaced by this one line, whose header
         // the reader must refuse.
         std::ofstream(store) << "rastavo font substitutes 0\n";
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Written anew for each row, so that the stamps take in the changes left by earlier rows and
    // only the change made next can cause the refusal.
    ASSERT_TRUE(WriteSubstituteStore(store, inputs, choices));
    ASSERT_TRUE(ReadSubstituteStore(store, read));
    c.make();
    EXPECT_FALSE(ReadSubstituteStore(store, read));
    // The map held two choices from the read just before, so a refused store must also clear what
    // the caller passed in; otherwise stale choices would be used.
    EXPECT_TRUE(read.empty());
  }
  // Stamps taken before the choices were made: a change made meanwhile is
  // not written as if the choices had seen it.
  {
    SCOPED_TRACE("a change between the stamps and the write");
    // The stamps hold the time and size of conf before the next line lengthens it. The write
    // itself succeeds, and the following read finds the file longer than its stamp and refuses the
    // store.
    const std::vector<StampedInput> stamped = StampSubstituteInputs(inputs);
    std::ofstream(conf, std::ios::app) << "<!-- edited while ranking -->";
    ASSERT_TRUE(WriteSubstituteStore(store, stamped, choices));
    EXPECT_FALSE(ReadSubstituteStore(store, read));
  }
  // A store that was never written is an ordinary first run: the read reports false and does not
  // throw.
  EXPECT_FALSE(ReadSubstituteStore((dir / "absent").string(), read));
  EXPECT_FALSE(ReadSubstituteStore("", read));
  EXPECT_FALSE(WriteSubstituteStore("", inputs, choices));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
