// Fonts and new pictures of a written-back Word document: the font key and
// the obfuscation (read back by the converter's own reader), the fonts whose
// licence forbids embedding, the font-table signature, the update entry
// point on a document whose settings ask for embedded fonts, and pictures
// an edit adds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "Common/XorShiftRandom.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "OOXML/Common/WordWriteBackFonts.h"
#include "OOXML/Common/WordWriteBackPictures.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "../../FontSupport/FontTestFiles.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

const std::string kGrid = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx";

std::string PartText(OPC::Package& package, const std::string& name) {
  OPC::Part* part = package.GetPart(StringRef(name));
  if (part == nullptr) return "<missing>";
  return officetest::ReadAll(part->GetContent()->GetStream().get());
}

std::vector<UInt8> PartBytes(OPC::Package& package, const std::string& name) {
  const std::string text = PartText(package, name);
  return std::vector<UInt8>(text.begin(), text.end());
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of attribute `name` in the first element that holds `within`.
std::string AttributeNear(const std::string& xml, const std::string& within, const std::string& name) {
  const size_t at = xml.find(within);
  if (at == std::string::npos) return {};
  const size_t open = xml.rfind('<', at);
  const size_t close = xml.find('>', at);
  const std::string element = xml.substr(open, close - open);
  const size_t a = element.find(" " + name + "=\"");
  if (a == std::string::npos) return {};
  const size_t from = a + name.size() + 3;
  return element.substr(from, element.find('"', from) - from);
}

// A paragraph of `face` in the given style in the document's first section.
void AddRun(Layout::SimpleFlowDocument& doc, const char* face, bool bold, bool italic, const char* text) {
  const std::string name = std::string(face) + (bold ? "B" : "") + (italic ? "I" : "");
  Layout::StyleRef<Layout::iParagraphStyle> style = doc.GetStyleManager().GetNamedParagraphStyle(StringRef(name));
  style->SetFontFace(StringRef(face));
  style->SetBold(bold);
  style->SetItalic(italic);
  doc.GetCurrentSection()->AddParagraph(style)->AppendText(StringRef(text));
}

// `font` with the OS/2 fsType "restricted licence embedding".
std::vector<UInt8> Restricted(std::vector<UInt8> font) {
  for (size_t t = 0, n = (font[4] << 8) | font[5]; t < n; ++t) {
    const UInt8* rec = &font[12 + 16 * t];
    if (std::string(reinterpret_cast<const char*>(rec), 4) != "OS/2") continue;
    const size_t os2 = (size_t(rec[8]) << 24) | (size_t(rec[9]) << 16) | (size_t(rec[10]) << 8) | rec[11];
    font[os2 + 8] = 0, font[os2 + 9] = 2;
  }
  return font;
}

std::string SavedPackage(OfficeFileBase& file) {
  Filters::MemoryFilter sink(1 << 16, false);
  {
    Filters::FilterWriter out(sink);
    file.SavePackage(out);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The key: four draws of the generator seeded with the hash of the first
// 512 bytes, in memory order; a hash of 0 seeds it with the fixed seed
// instead of the clock. 75 d1 b3 13 and 36 zeros hash to 0.
TEST(WordWriteBackFonts, TheFontKeyIsFixedAndComesFromTheFirst512Bytes) {
  std::vector<UInt8> zero_hash(40, 0);
  zero_hash[0] = 0x75, zero_hash[1] = 0xD1, zero_hash[2] = 0xB3, zero_hash[3] = 0x13;
  Common::XorShiftRandom fixed(kFontKeyHashSeed);
  std::string expected = "{";
  for (int w = 0; w < 4; ++w) {
    const UInt32 v = fixed.Next();
    for (int b = 0; b < 4; ++b) {
      if (w * 4 + b == 4 || w * 4 + b == 6 || w * 4 + b == 8 || w * 4 + b == 10) expected += '-';
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", (v >> (8 * b)) & 0xFF);
      expected += hex;
    }
  }
  expected += "}";
  EXPECT_EQ(MakeFontKey(zero_hash.data(), zero_hash.size()), expected);
  EXPECT_EQ(MakeFontKey(zero_hash.data(), zero_hash.size()), MakeFontKey(zero_hash.data(), zero_hash.size()));

  std::vector<UInt8> a(2000), b;
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<UInt8>(i * 7 + 3);
  b = a;
  b[1500] ^= 0xFF;  // past the hashed bytes
  const std::string key = MakeFontKey(a.data(), a.size());
  EXPECT_TRUE(std::regex_match(key, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"))) << key;
  EXPECT_TRUE(IsValidFontKey(StringRef(key)));
  EXPECT_EQ(MakeFontKey(b.data(), b.size()), key);
  b[511] ^= 0xFF;
  EXPECT_NE(MakeFontKey(b.data(), b.size()), key);
}

// The first 32 bytes are XORed with the key read from its end back to its
// start, twice over; the converter's reader takes the part back to the
// font's own bytes.
TEST(WordWriteBackFonts, ObfuscationIsUndoneByTheReader) {
  const std::string key = "{01020304-0506-0708-090A-0B0C0D0E0F10}";
  std::vector<UInt8> zeros(40, 0);
  ASSERT_TRUE(ObfuscateFontBytes(zeros, key));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeros[i], 16 - (i % 16)) << i;
  for (int i = 32; i < 40; ++i) EXPECT_EQ(zeros[i], 0) << i;
  ASSERT_TRUE(DeobfuscateFont(zeros, StringRef(key)));
  EXPECT_EQ(zeros, std::vector<UInt8>(40, 0));

  std::vector<UInt8> short_font(32, 1);
  EXPECT_FALSE(ObfuscateFontBytes(short_font, key));
  std::vector<UInt8> font(64, 1);
  for (const char* bad : {"", "{01020304-0506-0708-090A-0B0C0D0E0F1}", "{01020304x0506-0708-090A-0B0C0D0E0F10}",
                          "{0102030G-0506-0708-090A-0B0C0D0E0F10}"}) {
    EXPECT_FALSE(ObfuscateFontBytes(font, bad)) << bad;
  }
  EXPECT_EQ(font, std::vector<UInt8>(64, 1));
}

// fsType of the OS/2 table: "restricted licence" alone forbids embedding,
// a more permissive bit beside it (older tables) allows it, bitmap-only
// forbids it; data that is no sfnt font is never embedded.
TEST(WordWriteBackFonts, EmbeddingFollowsTheFontsLicenceBits) {
  if (!kyv_test_fonts::Exists(kyv_test_fonts::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  std::vector<UInt8> font = kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans);
  // The OS/2 table's fsType lies at its offset 8.
  size_t os2 = 0;
  for (UInt32 t = 0, n = (font[4] << 8) | font[5]; t < n; ++t) {
    const UInt8* rec = &font[12 + 16 * t];
    if (std::string(reinterpret_cast<const char*>(rec), 4) == "OS/2")
      os2 = (size_t(rec[8]) << 24) | (size_t(rec[9]) << 16) | (size_t(rec[10]) << 8) | rec[11];
  }
  ASSERT_NE(os2, 0u);
  struct Case {
    UInt16 fs_type;
    FontEmbedding expected;
  };
  for (const Case c : {Case{0x0000, FontEmbedding::eAllowed}, Case{0x0002, FontEmbedding::eForbidden},
                       Case{0x0004, FontEmbedding::eAllowed}, Case{0x0008, FontEmbedding::eAllowed},
                       Case{0x0006, FontEmbedding::eAllowed}, Case{0x0100, FontEmbedding::eAllowed},
                       Case{0x0200, FontEmbedding::eForbidden}, Case{0x0302, FontEmbedding::eForbidden}}) {
    font[os2 + 8] = static_cast<UInt8>(c.fs_type >> 8);
    font[os2 + 9] = static_cast<UInt8>(c.fs_type);
    EXPECT_EQ(EmbeddingPermission(font.data(), font.size()), c.expected) << c.fs_type;
  }
  // Cut short inside the table directory, or no font at all.
  EXPECT_EQ(EmbeddingPermission(font.data(), 20), FontEmbedding::eNotSfnt);
  const std::string type1 = "%!PS-AdobeFont-1.0: Something 001.000\n";
  EXPECT_EQ(EmbeddingPermission(reinterpret_cast<const UInt8*>(type1.data()), type1.size()), FontEmbedding::eNotSfnt);
  EXPECT_EQ(EmbeddingPermission(nullptr, 0), FontEmbedding::eNotSfnt);
}

TEST(WordWriteBackFonts, FamilyFromPanoseAndSignatureFromTheTables) {
  struct Case {
    UInt8 kind, serif, proportion;
    const char* family;
  };
  for (const Case c : {Case{2, 11, 4, "swiss"}, Case{2, 2, 4, "roman"}, Case{2, 2, 9, "modern"}, Case{2, 11, 9, "modern"},
                       Case{3, 0, 0, "script"}, Case{4, 0, 0, "decorative"}, Case{5, 0, 0, "decorative"},
                       Case{0, 0, 0, "swiss"}, Case{2, 15, 0, "swiss"}, Case{2, 14, 0, "roman"}}) {
    const UInt8 panose[10] = {c.kind, c.serif, 0, c.proportion, 0, 0, 0, 0, 0, 0};
    EXPECT_STREQ(FontFamilyFromPanose(panose), c.family) << int(c.kind) << " " << int(c.serif);
  }
  if (!kyv_test_fonts::Exists(kyv_test_fonts::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::vector<UInt8> sans = kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans);
  FontSignature s;
  ASSERT_TRUE(ReadFontSignature(sans.data(), sans.size(), s));
  EXPECT_TRUE(s.has_os2);
  EXPECT_TRUE(s.scalable);
  EXPECT_FALSE(s.fixed_width);
  EXPECT_EQ(s.panose[0], 2);
  EXPECT_STREQ(FontFamilyFromPanose(s.panose), "swiss");
  EXPECT_NE(s.unicode_ranges[0], 0u);
  const std::string junk(100, 'x');
  EXPECT_FALSE(ReadFontSignature(reinterpret_cast<const UInt8*>(junk.data()), junk.size(), s));
}

// Level 2: a face the document carries is written into a font part
// ("fonts/fontN.odttf", the package's default type for the extension,
// related from the font table) that the converter's reader takes back to
// the same bytes. Each style is its own part, a style used twice one part;
// a font whose licence forbids embedding is named in a warning and left
// out. Two writes give the same bytes.
TEST(WordWriteBackFonts, UsedFontsAreEmbeddedObfuscatedAndReadBack) {
  if (!kyv_test_fonts::Exists(kyv_test_fonts::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::vector<UInt8> regular = kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans);
  std::vector<UInt8> bold = regular;
  bold[100] ^= 1;  // another file, as far as the package can tell
  const std::vector<UInt8> locked = Restricted(regular);
  const auto write = [&](std::vector<std::string>& warnings) {
    auto file = std::make_unique<OfficeFileBase>(officetest::StreamOf(officetest::ReadFile(kGrid)), nullptr);
    Layout::SimpleFlowDocument doc;
    doc.AddEmbeddedFont(StringRef("Test Sans"), false, false, regular);
    doc.AddEmbeddedFont(StringRef("Test Sans"), true, false, bold);
    doc.AddEmbeddedFont(StringRef("Locked Sans"), false, false, locked);
    AddRun(doc, "Test Sans", false, false, "one");
    AddRun(doc, "Test Sans", false, false, "two");
    AddRun(doc, "Test Sans", true, false, "three");
    AddRun(doc, "Locked Sans", false, false, "four");
    WriteBackSettings settings;
    settings.font_embedding_mode = 2;
    settings.warn = [&](const std::string& m) { warnings.push_back(m); };
    file->WriteBackFlowDocument(doc, &settings, nullptr, nullptr);
    return file;
  };
  std::vector<std::string> warnings;
  std::unique_ptr<OfficeFileBase> file = write(warnings);
  OPC::Package& package = *file->GetPackage();
  const std::string table = PartText(package, "/word/fontTable.xml");
  EXPECT_EQ(Occurrences(table, "w:name=\"Test Sans\""), 1u) << table;
  EXPECT_EQ(Occurrences(table, "<w:embedRegular "), 1u) << table;
  EXPECT_EQ(Occurrences(table, "<w:embedBold "), 1u) << table;
  EXPECT_NE(table.find("w:name=\"Locked Sans\""), std::string::npos) << table;
  EXPECT_EQ(Occurrences(table, "w:fontKey="), 2u) << table;
  // The new entries carry their faces' signatures.
  EXPECT_NE(table.find("<w:family w:val=\"swiss\"/>"), std::string::npos) << table;
  EXPECT_NE(table.find("<w:pitch w:val=\"variable\"/>"), std::string::npos) << table;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"Locked Sans\""), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("does not allow embedding"), std::string::npos) << warnings[0];
  ASSERT_NE(package.GetPart(StringRef("/word/fonts/font1.odttf")), nullptr);
  ASSERT_NE(package.GetPart(StringRef("/word/fonts/font2.odttf")), nullptr);
  EXPECT_EQ(package.GetPart(StringRef("/word/fonts/font3.odttf")), nullptr);
  EXPECT_EQ(package.GetContentTypes().GetContentTypeOf(StringRef("/word/fonts/font1.odttf")).ToStdString(),
            "application/vnd.openxmlformats-officedocument.obfuscatedFont");
  // Part bytes, obfuscated, and with the stated key back to the font's.
  const std::string key = AttributeNear(table, "<w:embedRegular ", "w:fontKey");
  EXPECT_EQ(key, MakeFontKey(regular.data(), regular.size()));
  std::vector<UInt8> stored = PartBytes(package, "/word/fonts/font1.odttf");
  ASSERT_EQ(stored.size(), regular.size());
  EXPECT_NE(std::vector<UInt8>(stored.begin(), stored.begin() + 32), std::vector<UInt8>(regular.begin(), regular.begin() + 32));
  ASSERT_TRUE(DeobfuscateFont(stored, StringRef(key)));
  EXPECT_EQ(stored, regular);

  // Saved and opened again: the reader finds both styles under the name.
  const std::string saved = SavedPackage(*file);
  DocxFile reopened(officetest::StreamOf(saved), nullptr);
  std::vector<EmbeddedFontData> read;
  std::vector<std::string> read_warnings;
  ReadEmbeddedFonts(reopened, [&](EmbeddedFontData&& f) { read.push_back(std::move(f)); },
                    [&](const std::string& m) { read_warnings.push_back(m); });
  EXPECT_TRUE(read_warnings.empty());
  ASSERT_EQ(read.size(), 2u);
  for (const EmbeddedFontData& f : read) {
    EXPECT_EQ(f.family, "Test Sans");
    EXPECT_FALSE(f.italic);
    EXPECT_EQ(f.bytes, f.bold ? bold : regular);
  }

  // The same input, the same package bytes for the fonts and their table.
  std::vector<std::string> again_warnings;
  std::unique_ptr<OfficeFileBase> again = write(again_warnings);
  EXPECT_EQ(PartText(*again->GetPackage(), "/word/fontTable.xml"), table);
  EXPECT_EQ(PartBytes(*again->GetPackage(), "/word/fonts/font1.odttf"), PartBytes(package, "/word/fonts/font1.odttf"));
  EXPECT_EQ(PartBytes(*again->GetPackage(), "/word/fonts/font2.odttf"), PartBytes(package, "/word/fonts/font2.odttf"));

  // A second write-back over the written package adds nothing: the table
  // embeds those styles already.
  Layout::SimpleFlowDocument doc;
  doc.AddEmbeddedFont(StringRef("Test Sans"), false, false, regular);
  AddRun(doc, "Test Sans", false, false, "one");
  WriteBackSettings settings;
  settings.font_embedding_mode = 2;
  file->WriteBackFlowDocument(doc, &settings, nullptr, nullptr);
  const std::string rewritten = PartText(package, "/word/fontTable.xml");
  EXPECT_EQ(Occurrences(rewritten, "<w:embedRegular "), 1u) << rewritten;
  EXPECT_EQ(package.GetPart(StringRef("/word/fonts/font3.odttf")), nullptr);
}

// Below level 2 a new face gets its table entry but no font part.
TEST(WordWriteBackFonts, WithoutEmbeddingNewFacesOnlyGetTheirEntries) {
  if (!kyv_test_fonts::Exists(kyv_test_fonts::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(kGrid)), nullptr);
  Layout::SimpleFlowDocument doc;
  doc.AddEmbeddedFont(StringRef("Test Sans"), false, false, kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans));
  AddRun(doc, "Test Sans", false, false, "one");
  // Names are written as the runs name them: escaped, without control
  // characters.
  AddRun(doc, "Odd\x01 \"A&B\"", false, false, "two");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string table = PartText(*file.GetPackage(), "/word/fontTable.xml");
  EXPECT_EQ(Occurrences(table, "w:name=\"Test Sans\""), 1u) << table;
  EXPECT_EQ(Occurrences(table, "w:name=\"Odd &quot;A&amp;B&quot;\""), 1u) << table;
  EXPECT_EQ(table.find('\x01'), std::string::npos);
  EXPECT_EQ(table.find("<w:embed"), std::string::npos) << table;
  EXPECT_EQ(file.GetPackage()->GetPart(StringRef("/word/fonts/font1.odttf")), nullptr);
}

// The update entry point keeps a document's request for embedded fonts and
// embeds the installed fonts its text uses; python3-docx and our reader
// open the result with its text.
TEST(UpdateWordFromFlow, ADocumentThatEmbedsItsFontsKeepsDoingSo) {
  if (!kyv_test_fonts::Exists(kyv_test_fonts::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/embedfonts.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-fonts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.docx").string();
  const OfficeToPDFResult r = UpdateWordFromFlow(source, out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  // A font whose licence forbids embedding is named among the warnings of
  // an update that still succeeds.
  const std::string locked_out = (dir / "locked.docx").string();
  const OfficeToPDFResult locked = UpdateWordFromFlow(source, locked_out, [](Layout::SimpleFlowDocument& doc) {
    doc.AddEmbeddedFont(StringRef("Locked Sans"), false, false,
                        Restricted(kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans)));
    AddRun(doc, "Locked Sans", false, false, "locked");
  });
  ASSERT_TRUE(locked.ok) << locked.error;
  ASSERT_FALSE(locked.warnings.empty());
  EXPECT_NE(locked.warnings.back().find("\"Locked Sans\" does not allow embedding"), std::string::npos)
      << locked.warnings.back();
  const std::string bytes = officetest::ReadFile(out);
  OfficeFileBase file(officetest::StreamOf(bytes), nullptr);
  const std::string settings = PartText(*file.GetPackage(), "/word/settings.xml");
  EXPECT_NE(settings.find("<w:embedTrueTypeFonts w:val=\"1\"/>"), std::string::npos) << settings;
  const std::string table = PartText(*file.GetPackage(), "/word/fontTable.xml");
  EXPECT_NE(table.find("w:name=\"DejaVu Sans\""), std::string::npos) << table;
  EXPECT_EQ(Occurrences(table, "<w:embedRegular "), 1u) << table;
  EXPECT_EQ(Occurrences(table, "<w:embedBold "), 1u) << table;
  DocxFile reopened(officetest::StreamOf(bytes), nullptr);
  std::vector<EmbeddedFontData> read;
  ReadEmbeddedFonts(reopened, [&](EmbeddedFontData&& f) { read.push_back(std::move(f)); }, [](const std::string&) {});
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].bytes, kyv_test_fonts::ReadFile(kyv_test_fonts::kDejaVuSans));
  if (std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0) {
    const std::string command = "/usr/bin/python3 -c \"import docx,sys; print('|'.join(p.text for p in "
                                "docx.Document(sys.argv[1]).paragraphs))\" " + out + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::string text;
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(text, "Sans text and bold|A second paragraph in the default font.\n");
  }
  fs::remove_all(dir);
}

TEST(WordWriteBackPictures, EmuAndNaturalSizes) {
  EXPECT_EQ(ToEmu(1), 12700);
  EXPECT_EQ(ToEmu(-0.5), -6350);
  EXPECT_EQ(ToEmu(0.00003), 0);
  EXPECT_EQ(ToEmu(std::nan("")), 0);
  // PNG 40 x 20 pixels: 30 x 15 points at 96 dpi.
  std::vector<UInt8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                            0, 0, 0, 40, 0, 0, 0, 20, 8, 6, 0, 0, 0};
  EXPECT_STREQ(PictureKindOf(png.data(), png.size()).extension, "png");
  EXPECT_EQ(PictureNaturalSize(png.data(), png.size()), std::make_pair(30.0, 15.0));
  const std::string junk = "not a picture at all";
  EXPECT_STREQ(PictureKindOf(reinterpret_cast<const UInt8*>(junk.data()), junk.size()).extension, "");
  // A JPEG cut short inside its markers has no size, and no read past it.
  const std::vector<UInt8> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1};
  EXPECT_EQ(PictureNaturalSize(jpeg.data(), jpeg.size()), std::make_pair(0.0, 0.0));
}

// A picture an edit adds to a paragraph goes into a new image part related
// from the document part, shown at its size; so does a floating one, placed
// as its float. The package opens again with its other pictures, and
// python3-docx counts one more inline shape.
TEST(UpdateWordFromFlow, APictureAnEditAddsGetsItsOwnPart) {
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/drawings.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-picture-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.docx").string();
  // A 2 x 2 red PNG.
  static const UInt8 kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00,
      0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F,
      0xEE, 0x03, 0xFD, 0x8B, 0x5F, 0x14, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
      0x82};
  // A 2 x 2 blue one, for the float: a picture given the other's bytes
  // would show.
  static const UInt8 kBluePng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00,
      0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0xF8, 0x0F, 0x46, 0x60, 0x0A, 0x00, 0x17, 0xF6,
      0x03, 0xFD, 0x7E, 0xEB, 0x37, 0xF3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const OfficeToPDFResult r = UpdateWordFromFlow(source, out, [&](Layout::SimpleFlowDocument& doc) {
    Layout::SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    p->AppendText(StringRef("Logo: "));
    auto* image = doc.New<Layout::SimpleImage>(p, &doc);
    image->SetData(kPng, sizeof kPng);
    image->SetWidth(72);
    image->SetHeight(36);
    image->SetAltText(StringRef("red & square"));
    p->AppendChild(image);
    // A float of a picture alone: centred in the margins, 1 pt below its
    // paragraph, text wrapped tightly around it.
    Layout::SimpleParagraph* q = doc.GetCurrentSection()->AddParagraph();
    q->AppendText(StringRef("Floating: "));
    auto* box = doc.New<Layout::SimpleFloatingBox>(q, &doc);
    q->AppendChild(box);
    box->SetHorizontalRange(Layout::PageArea::Content);
    box->SetHorizontalAlignment(Layout::AlignmentMiddle);
    box->SetVerticalRange(Layout::PageArea::Paragraph);
    box->SetYPosition(40);
    box->SetSpaceFillingMode(Layout::SpaceFillingTight);
    box->SetExtraOuterPadding(0, 80);  // 2 pt at the left
    auto* floating = doc.New<Layout::SimpleImage>(box, &doc);
    floating->SetData(kBluePng, sizeof kBluePng);
    box->AppendChild(floating);
  });
  ASSERT_TRUE(r.ok) << r.error;
  const std::string bytes = officetest::ReadFile(out);
  OfficeFileBase file(officetest::StreamOf(bytes), nullptr);
  OPC::Package& package = *file.GetPackage();
  const std::string document = PartText(package, "/word/document.xml");
  const size_t logo = document.find("Logo: ");
  ASSERT_NE(logo, std::string::npos) << document;
  const std::string tail = document.substr(logo);
  EXPECT_NE(tail.find("<wp:extent cx=\"914400\" cy=\"457200\"/>"), std::string::npos) << tail;
  EXPECT_NE(tail.find("descr=\"red &amp; square\""), std::string::npos) << tail;
  const std::string id = AttributeNear(tail, "<a:blip ", "r:embed");
  ASSERT_FALSE(id.empty()) << tail;
  OPC::Part* main = package.GetPart(StringRef("/word/document.xml"));
  ASSERT_NE(main, nullptr);
  OPC::Part* media = main->GetRelationships()->GetTargetPartById(StringRef(id));
  ASSERT_NE(media, nullptr) << id;
  EXPECT_EQ(PartText(package, media->GetName().ToStdString()), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  EXPECT_EQ(package.GetContentTypes().GetContentType(*media).ToStdString(), "image/png");
  // The float: its own size from the picture's pixels (1.5 pt square), its
  // place and its wrapping with the outline that wrapping needs.
  const size_t floating = document.find("Floating: ");
  ASSERT_NE(floating, std::string::npos) << document;
  const std::string anchor = document.substr(floating);
  EXPECT_NE(anchor.find("<wp:anchor distT=\"0\" distB=\"0\" distL=\"25400\" distR=\"0\""), std::string::npos) << anchor;
  EXPECT_NE(anchor.find("<wp:positionH relativeFrom=\"margin\"><wp:align>center</wp:align></wp:positionH>"),
            std::string::npos) << anchor;
  EXPECT_NE(anchor.find("<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>12700</wp:posOffset></wp:positionV>"),
            std::string::npos) << anchor;
  EXPECT_NE(anchor.find("<wp:extent cx=\"19050\" cy=\"19050\"/><wp:wrapTight wrapText=\"bothSides\"><wp:wrapPolygon"),
            std::string::npos) << anchor;
  const std::string floating_id = AttributeNear(anchor, "<a:blip ", "r:embed");
  EXPECT_NE(floating_id, id);
  OPC::Part* floating_media = main->GetRelationships()->GetTargetPartById(StringRef(floating_id));
  ASSERT_NE(floating_media, nullptr) << floating_id;
  EXPECT_EQ(PartText(package, floating_media->GetName().ToStdString()),
            std::string(reinterpret_cast<const char*>(kBluePng), sizeof kBluePng));
  if (std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0) {
    const std::string shapes = "/usr/bin/python3 -c \"import docx,sys; print(len(docx.Document(sys.argv[1]).inline_shapes))\" ";
    const auto run = [](const std::string& command) {
      std::string text;
      FILE* pipe = popen(command.c_str(), "r");
      if (pipe == nullptr) return text;
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
      pclose(pipe);
      return text;
    };
    const int before = std::atoi(run(shapes + source + " 2>&1").c_str());
    EXPECT_EQ(std::atoi(run(shapes + out + " 2>&1").c_str()), before + 1);
  }
  fs::remove_all(dir);
}

// New pictures of the body, a header and a footer each keep their own
// bytes: the first picture of each part is no other part's.
TEST(WordWriteBackPictures, PicturesOfEachPartKeepTheirBytes) {
  const auto png = [](UInt8 w) {
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0", 19) + char(w) + std::string("\0\0\0\x02\x08\x02\0\0\0", 9);
  };
  const std::string body_png = png(2), head_png = png(4), foot_png = png(6);
  OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(kGrid)), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  const auto add = [&doc](Layout::SimpleParagraph* p, const std::string& bytes) {
    p->AppendText(StringRef("Picture: "));
    auto* image = doc.New<Layout::SimpleImage>(p, &doc);
    image->SetData(reinterpret_cast<const UInt8*>(bytes.data()), static_cast<UInt32>(bytes.size()));
    image->SetWidth(10);
    image->SetHeight(10);
    p->AppendChild(image);
  };
  add(s->AddParagraph(), body_png);
  add(s->GetOrCreateHeaderFooter(1, 3)->AddParagraph(), head_png);
  add(s->GetOrCreateHeaderFooter(2, 3)->AddParagraph(), foot_png);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  OPC::Package& package = *file.GetPackage();
  OPC::Part* main = package.GetPart(StringRef("/word/document.xml"));
  ASSERT_NE(main, nullptr);
  const auto picture_of = [&](OPC::Part& part) {
    const std::string xml = PartText(package, part.GetName().ToStdString());
    EXPECT_EQ(xml.find('\x01'), std::string::npos);
    const std::string id = AttributeNear(xml, "<a:blip ", "r:embed");
    OPC::Part* media = part.GetRelationships()->GetTargetPartById(StringRef(id));
    return media != nullptr ? PartText(package, media->GetName().ToStdString()) : "<no picture " + id + ">";
  };
  EXPECT_EQ(picture_of(*main), body_png);
  for (const char* type : {"/header", "/footer"}) {
    SCOPED_TRACE(type);
    OPC::Part* story = main->GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef(type)));
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(picture_of(*story), std::string(type) == "/header" ? head_png : foot_png);
  }
}

// A picture that names its file is read only where the document's policy
// allows, as for its layout: under a base folder it is written with its
// bytes; by default it is left out.
TEST(WordWriteBackPictures, PicturesByNameFollowTheDocumentsPolicy) {
  const fs::path dir = fs::temp_directory_path() / ("write-back-named-picture-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x02\0\0\0", 29);
  {
    std::ofstream out(dir / "logo.png", std::ios::binary);
    out << png;
  }
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(kGrid)), nullptr);
    Layout::SimpleFlowDocument doc;
    if (allowed) doc.GetImageReferencePolicy().base_folders.push_back(dir.string());
    Layout::SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    auto* image = doc.New<Layout::SimpleImage>(p, &doc);
    image->SetName(StringRef("logo.png"));
    p->AppendChild(image);
    file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
    const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
    // 4 x 2 pixels at 96 dpi: 3 x 1.5 points.
    EXPECT_EQ(Occurrences(document, "<wp:extent cx=\"38100\" cy=\"19050\"/>"), allowed ? 1u : 0u) << document;
    EXPECT_EQ(document.find('\x01'), std::string::npos);
    if (allowed) {
      const std::string id = AttributeNear(document, "<a:blip ", "r:embed");
      OPC::Part* main = file.GetPackage()->GetPart(StringRef("/word/document.xml"));
      OPC::Part* media = main->GetRelationships()->GetTargetPartById(StringRef(id));
      ASSERT_NE(media, nullptr) << document;
      EXPECT_EQ(PartText(*file.GetPackage(), media->GetName().ToStdString()), png);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
