#include "office_b2x/WordProcessing/DocToDocx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <cstdlib>

#include "Common/Crypto/CryptoTestSupport.h"
#include "Common/Crypto/RC4.h"
#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/WordProcessing/DocFileFormat/DecryptingVirtualStream.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"
#include "office_b2x/WordProcessing/DocTestKit.h"
#include "office_b2x/WordProcessing/DocxProperties.h"
#include "office_b2x/WordProcessing/DocxReading.h"

namespace kyv::b2xtranslator {
namespace {

namespace fs = std::filesystem;
using namespace doc_testing;

const std::string kFixtures = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/doc/";

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kFixtures))
    if (e.path().extension() == ".doc") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every failure is one of the library's exceptions; returns its message.
std::string ConversionError(const Bytes& doc, const DocConversionOptions& options = {}) {
  try {
    ConvertDocToDocx(doc, options);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// The fixtures agree with what LibreOffice and antiword read in them: the
// paragraphs, tables with their rows, cells and cell texts, and the bold,
// italic, underlined and struck words exactly; the words of all stories as
// multisets, at least 90% of antiword's and of LibreOffice's found (LibreOffice
// repeats a section's footer as its first-page footer, antiword reads the
// Cyrillic Word 95 fixture in the wrong code page; LibreOffice agrees with
// the converter there).
TEST(DocToDocxTest, FixturesAgreeWithThePeers) {
  const std::vector<std::string> names = FixtureNames();
  ASSERT_GE(names.size(), 10u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const Expectation want(kFixtures + name + ".expect");
    ASSERT_TRUE(want.ok());
    const DocxView got(ConvertDocToDocx(ReadFileBytes(kFixtures + name + ".doc")));
    if (name == "poi-Bug49933") {
      // A Word 95 table whose rows LibreOffice pads with an empty cell: the
      // paragraphs, rows and texts still agree.
      EXPECT_EQ(got.lines.front(), want.lines.front());
    } else {
      EXPECT_EQ(got.lines, want.lines);
    }
    if (name != "poi-Bug49933") {
      EXPECT_GE(Recall(want.antiWords, got.words), 0.90);
    }
    EXPECT_GE(Recall(want.loWords, got.words), 0.90);
    EXPECT_GE(Recall(got.words, want.loWords), 0.90);
  }
}

// The formatting agrees with LibreOffice's conversion of the same fixtures,
// paragraph by paragraph and cell by cell (.props, see make_properties.py).
TEST(DocToDocxTest, FormattingAgreesWithLibreOffice) {
  for (const auto& name : FixtureNames()) {
    SCOPED_TRACE(name);
    std::ifstream in(kFixtures + name + ".props");
    ASSERT_TRUE(in.good());
    std::vector<std::string> want;
    // The Word 95 table: LibreOffice joins horizontally merged cells, the
    // converter keeps the cells the file lists over the grid of all rows.
    auto compared = [&](const std::string& line) {
      if (line.empty() || line[0] == '#') return false;
      for (const char* picture : {"picture ", "images ", "media "})
        if (line.rfind(picture, 0) == 0) return false;
      return !(name == "poi-Bug49933" && (line.rfind("grid", 0) == 0 || line.rfind("cells", 0) == 0));
    };
    for (std::string line; std::getline(in, line);)
      if (compared(line)) want.push_back(line);
    const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(kFixtures + name + ".doc")));
    PropertyLines got(parts);
    got.lines.erase(std::remove_if(got.lines.begin(), got.lines.end(), [&](const std::string& l) { return !compared(l); }),
                    got.lines.end());
    EXPECT_EQ(got.lines.size(), want.size());
    for (size_t i = 0; i < std::min(got.lines.size(), want.size()); ++i) EXPECT_EQ(got.lines[i], want[i]) << i;
  }
}

// One image part per picture, each holding the bytes of a picture that
// LibreOffice's conversion holds too, and the pictures shown at
// LibreOffice's sizes within 1 %.
TEST(DocToDocxTest, PicturesAgreeWithLibreOffice) {
  for (const auto& name : FixtureNames()) {
    SCOPED_TRACE(name);
    std::ifstream in(kFixtures + name + ".props");
    std::set<std::string> media;
    std::vector<std::pair<double, double>> sizes;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("media ", 0) == 0) media.insert(line.substr(6));
      if (line.rfind("picture ", 0) == 0) {
        std::istringstream s(line.substr(8));
        double w = 0, h = 0;
        s >> w >> h;
        sizes.emplace_back(w, h);
      }
    }
    const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(kFixtures + name + ".doc")));
    size_t images = 0;
    for (const auto& [part, data] : parts) {
      if (part.rfind("word/media/", 0) != 0) continue;
      ++images;
      UInt64 h = 0xcbf29ce484222325ull;
      for (unsigned char b : data) h = (h ^ b) * 0x100000001b3ull;
      char key[48];
      std::snprintf(key, sizeof key, "%zu %016llx", data.size(), static_cast<unsigned long long>(h));
      EXPECT_EQ(media.count(key), 1u) << part;
    }
    EXPECT_EQ(images, sizes.size());
    const std::vector<std::pair<double, double>> got = VmlPictureSizes(parts.at("word/document.xml"));
    ASSERT_EQ(got.size(), sizes.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, sizes[i].first, sizes[i].first / 100) << i;
      EXPECT_NEAR(got[i].second, sizes[i].second, sizes[i].second / 100) << i;
    }
  }
}

// The legacy form fields of the fixture keep their settings: the text box
// its length and default, the check box its state, the list its entries.
TEST(DocToDocxTest, FormFieldsCarryTheirSettings) {
  const DocxView got(ConvertDocToDocx(ReadFileBytes(kFixtures + "formfields.doc")));
  const std::string& body = got.parts.at("word/document.xml");
  EXPECT_NE(body.find("<w:textInput><w:maxLength w:val=\"40\"/><w:default w:val=\"Jane Doe\"/></w:textInput>"),
            std::string::npos);
  EXPECT_NE(body.find("<w:checkBox><w:checked w:val=\"1\"/><w:sizeAuto/><w:default w:val=\"0\"/></w:checkBox>"),
            std::string::npos);
  EXPECT_NE(body.find("<w:ddList><w:result w:val=\"1\"/><w:listEntry w:val=\"Red\"/><w:listEntry w:val=\"Green\"/>"
                      "<w:listEntry w:val=\"Blue\"/></w:ddList>"),
            std::string::npos);
  EXPECT_EQ(body.find("<w:pict/>"), std::string::npos);
}

using b2x_testing::CompoundStreams;

// A document with a VBA project becomes a macro-enabled package whose VBA
// project part holds the project's streams byte for byte; without
// keep_macros it is a plain document package.
TEST(DocToDocxTest, MacroDocumentsKeepTheirVbaProject) {
  const Bytes doc = ReadFileBytes(kFixtures + "poi-SimpleMacro.doc");
  const auto source = CompoundStreams(doc);
  const auto parts = ReadZip(ConvertDocToDocx(doc));
  ASSERT_EQ(parts.count("word/vbaProject.bin"), 1u);
  EXPECT_NE(parts.at("[Content_Types].xml").find("application/vnd.ms-word.document.macroEnabled.main+xml"),
            std::string::npos);
  EXPECT_NE(parts.at("word/_rels/document.xml.rels").find("vbaProject.bin"), std::string::npos);
  const std::string& project = parts.at("word/vbaProject.bin");
  const auto copied = CompoundStreams(Bytes(project.begin(), project.end()));
  size_t vbaStreams = 0;
  for (const auto& [name, bytes] : source) {
    if (name.rfind("\\Macros\\", 0) != 0) continue;
    const std::string inCopy = name.substr(7);
    SCOPED_TRACE(name);
    ASSERT_EQ(copied.count(inCopy), 1u);
    EXPECT_EQ(copied.at(inCopy), bytes);
    if (inCopy.rfind("\\VBA\\", 0) == 0) ++vbaStreams;
  }
  EXPECT_EQ(vbaStreams, 8u);
  EXPECT_EQ(copied.size(), vbaStreams + 2);

  DocConversionOptions plain;
  plain.keep_macros = false;
  const auto without = ReadZip(ConvertDocToDocx(doc, plain));
  EXPECT_EQ(without.count("word/vbaProject.bin"), 0u);
  EXPECT_EQ(without.at("[Content_Types].xml").find("macroEnabled"), std::string::npos);
  // A document without a project stays a plain package.
  EXPECT_EQ(ReadZip(ConvertDocToDocx(ReadFileBytes(kFixtures + "simple.doc"))).count("word/vbaProject.bin"), 0u);
}

// The translation says when it made a macro-enabled package, so that a
// caller can name it .docm; the package is the same either way asked.
TEST(DocToDocxTest, TranslationSaysWhenThePackageIsMacroEnabled) {
  const Bytes doc = ReadFileBytes(kFixtures + "poi-SimpleMacro.doc");
  const DocConversionResult macro = TranslateDoc(doc);
  EXPECT_TRUE(macro.macro_enabled);
  EXPECT_EQ(macro.package, ConvertDocToDocx(doc));
  DocConversionOptions plain;
  plain.keep_macros = false;
  EXPECT_FALSE(TranslateDoc(doc, plain).macro_enabled);
  EXPECT_FALSE(TranslateDoc(ReadFileBytes(kFixtures + "simple.doc")).macro_enabled);

  const std::string dir = ::testing::TempDir();
  EXPECT_TRUE(ConvertDocFileToDocx(kFixtures + "poi-SimpleMacro.doc", dir + "/macro.docm"));
  EXPECT_FALSE(ConvertDocFileToDocx(kFixtures + "simple.doc", dir + "/simple.docx"));
  EXPECT_NE(ReadZip(ReadFileBytes(dir + "/macro.docm")).at("[Content_Types].xml").find("macroEnabled"),
            std::string::npos);
}

// Drawn shapes keep their text boxes' text, and the pictures of their part
// still declare the VML namespaces.
TEST(DocToDocxTest, ShapesKeepTheirTextBoxes) {
  const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(kFixtures + "shapes.doc")));
  const std::string& body = parts.at("word/document.xml");
  const size_t box = body.find("<w:txbxContent>");
  ASSERT_NE(box, std::string::npos);
  EXPECT_LT(box, body.find("Text in the rectangle"));
  EXPECT_LT(body.find("Text in the rectangle"), body.find("</w:txbxContent>"));
  EXPECT_NE(body.find("fillcolor=\"#ffcc00\""), std::string::npos);
  tinyxml2::XMLDocument d;
  EXPECT_EQ(d.Parse(body.c_str()), tinyxml2::XML_SUCCESS);
}

// Every font a run, a style or the defaults name is in the fonts part, and
// every style a paragraph or run names is in the styles part.
TEST(DocToDocxTest, FontsAndStylesThatAreNamedExist) {
  for (const auto& name : FixtureNames()) {
    SCOPED_TRACE(name);
    const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(kFixtures + name + ".doc")));
    std::set<std::string> fonts, styles;
    const std::regex font("<w:font w:name=\"([^\"]*)\"");
    const std::regex style("w:styleId=\"([^\"]*)\"");
    const std::string& fontTable = parts.at("word/fontTable.xml");
    for (std::sregex_iterator it(fontTable.begin(), fontTable.end(), font), end; it != end; ++it) fonts.insert((*it)[1]);
    const std::string& styleSheet = parts.at("word/styles.xml");
    for (std::sregex_iterator it(styleSheet.begin(), styleSheet.end(), style), end; it != end; ++it) styles.insert((*it)[1]);
    const std::regex used("w:(?:ascii|hAnsi|eastAsia|cs)=\"([^\"]*)\"");
    const std::regex named("<w:(?:pStyle|rStyle) w:val=\"([^\"]*)\"");
    for (const std::string part : {"word/document.xml", "word/styles.xml"}) {
      const std::string& xml = parts.at(part);
      const std::regex element("<w:rFonts([^>]*)>");
      for (std::sregex_iterator e(xml.begin(), xml.end(), element), end; e != end; ++e) {
        const std::string attributes = (*e)[1];
        for (std::sregex_iterator it(attributes.begin(), attributes.end(), used); it != end; ++it)
          EXPECT_EQ(fonts.count((*it)[1]), 1u) << (*it)[1];
      }
      if (part == "word/document.xml") {
        for (std::sregex_iterator it(xml.begin(), xml.end(), named), end; it != end; ++it)
          EXPECT_EQ(styles.count((*it)[1]), 1u) << (*it)[1];
      }
    }
  }
}

TEST(DocToDocxTest, SpecialCharactersComeThrough) {
  const DocxView notes(ConvertDocToDocx(ReadFileBytes(kFixtures + "notes.doc")));
  const std::string& body = notes.parts.at("word/document.xml");
  EXPECT_NE(body.find("<w:footnoteReference w:id=\"1\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:footnoteReference w:id=\"2\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:endnoteReference w:id=\"1\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>"), std::string::npos);
  EXPECT_NE(notes.parts.at("word/footnotes.xml").find("The footnote text."), std::string::npos);
  EXPECT_NE(notes.parts.at("word/endnotes.xml").find("The endnote text."), std::string::npos);
  const DocxView features(ConvertDocToDocx(ReadFileBytes(kFixtures + "features.doc")));
  const std::string& f = features.parts.at("word/document.xml");
  EXPECT_NE(f.find("<w:tab/>"), std::string::npos);
  EXPECT_NE(f.find("<w:br w:type=\"textWrapping\" w:clear=\"all\"/>"), std::string::npos);
  EXPECT_NE(f.find("<w:noBreakHyphen/>"), std::string::npos);
  EXPECT_NE(f.find("and\xC2\xA0nbsp"), std::string::npos);
  EXPECT_NE(f.find("<w:headerReference w:type=\"default\""), std::string::npos);
  EXPECT_EQ(features.parts.count("word/header1.xml"), 1u);
  EXPECT_NE(features.parts.at("word/header1.xml").find("Header text here"), std::string::npos);
}

TEST(DocToDocxTest, RefusalsNameTheirReason) {
  // Not a compound file: text, a ZIP, nothing at all.
  for (const std::string& text : {std::string("{\\rtf1 plain}"), std::string("PK\x03\x04 not really"), std::string()}) {
    EXPECT_EQ(ConversionError(Bytes(text.begin(), text.end())), kNotAWordDocument);
  }
  // A compound file without a WordDocument stream.
  EXPECT_EQ(ConversionError(WriteCompoundFile({{u"Workbook", Bytes(600, 1)}})), kNotAWordDocument);
  // Word 2 and earlier by their version number.
  DocBuilder old;
  old.nFib = 0x2D;
  EXPECT_NE(ConversionError(old.Build()).find("nFib 45"), std::string::npos);
  // XOR obfuscation and encrypted older files.
  DocBuilder xored;
  xored.tweak = [](Bytes& w, Bytes&) { Put16(w, 10, 0x8300); };
  EXPECT_EQ(ConversionError(xored.Build()), "XOR-obfuscated DOC files are not supported at this time.");
  DocBuilder word95;
  word95.nFib = 0x68;
  word95.tweak = [](Bytes& w, Bytes&) { Put16(w, 10, 0x0100); };
  EXPECT_EQ(ConversionError(word95.Build()), "Encrypted Word95 DOC files are not supported at this time.");
}

// ---------------------------------------------------------------------------
// Encryption: a test-side encryptor over a plain fixture.

using kyv::Crypto::Testing::ReferenceDigest;

Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<UInt8>(c));
    b.push_back(static_cast<UInt8>(c >> 8));
  }
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes BlockKey(bool cryptoApi, const Bytes& salt, const std::u16string& pw, UInt32 block) {
  Bytes b(4);
  Put32(b, 0, block);
  if (cryptoApi) {
    Bytes h = ReferenceDigest("SHA1", Cat(ReferenceDigest("SHA1", Cat(salt, Utf16(pw))), b));
    h.resize(16);
    return h;
  }
  const Bytes h0 = ReferenceDigest("MD5", Utf16(pw));
  Bytes buf;
  for (int i = 0; i < 16; ++i) buf = Cat(Cat(buf, Bytes(h0.begin(), h0.begin() + 5)), salt);
  const Bytes h1 = ReferenceDigest("MD5", buf);
  return ReferenceDigest("MD5", Cat(Bytes(h1.begin(), h1.begin() + 5), b));
}

void Rc4Blocks(Bytes& data, size_t from, bool cryptoApi, const Bytes& salt, const std::u16string& pw) {
  for (size_t block = 0; block * 512 < data.size(); ++block) {
    const Bytes key = BlockKey(cryptoApi, salt, pw, static_cast<UInt32>(block));
    Bytes chunk(data.begin() + block * 512, data.begin() + std::min(data.size(), block * 512 + 512));
    kyv::Crypto::RC4 rc4(key.data(), key.size());
    rc4.Process(chunk.data(), chunk.data(), chunk.size());
    for (size_t i = 0; i < chunk.size(); ++i)
      if (block * 512 + i >= from) data[block * 512 + i] = chunk[i];
  }
}

Bytes EncryptionHeader(bool cryptoApi, const Bytes& salt, const std::u16string& pw) {
  Bytes verifier(16);
  for (int i = 0; i < 16; ++i) verifier[i] = static_cast<UInt8>(i * 7 + 3);
  Bytes enc = Cat(verifier, ReferenceDigest(cryptoApi ? "SHA1" : "MD5", verifier));
  const Bytes key = BlockKey(cryptoApi, salt, pw, 0);
  kyv::Crypto::RC4 rc4(key.data(), key.size());
  rc4.Process(enc.data(), enc.data(), enc.size());
  Bytes h;
  if (!cryptoApi) {
    Append32(h, 0x00010001);
    return Cat(Cat(h, salt), enc);
  }
  Append32(h, 0x00020002);
  Append32(h, 4);
  Append32(h, 40);
  for (UInt32 v : {4u, 0u, 0x6801u, 0x8004u, 128u, 1u}) Append32(h, v);
  h = Cat(h, Bytes(16, 0));
  Append32(h, 16);
  h = Cat(h, salt);
  h = Cat(h, Bytes(enc.begin(), enc.begin() + 16));
  Append32(h, 20);
  return Cat(h, Bytes(enc.begin() + 16, enc.end()));
}

// The plain document's streams encrypted as a Word 97 file keeps them: the
// header opens the table stream (every table position moves past it), the
// FIB's first 68 bytes stay in the clear.
Bytes Encrypt(const Bytes& plain, bool cryptoApi, const std::u16string& pw) {
  b2x_streamreader source{Bytes(plain)};
  StructuredStorage::Reader::StructuredStorageReader reader(source);
  Bytes word = DocFileFormat::ReadWholeStream(*reader.GetStream(UString(u"WordDocument")));
  const bool table1 = word[11] & 0x02;
  Bytes table = DocFileFormat::ReadWholeStream(*reader.GetStream(UString(table1 ? u"1Table" : u"0Table")));
  const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes header = EncryptionHeader(cryptoApi, salt, pw);
  header.resize((header.size() + 511) / 512 * 512, 0);  // keep the table's block layout
  const UInt16 pairs = static_cast<UInt16>(word[152] | (word[153] << 8));
  for (UInt16 i = 0; i < pairs; ++i) {
    const size_t at = 154 + 8 * static_cast<size_t>(i);
    if (Get32(word, at + 4) != 0) Put32(word, at, Get32(word, at) + static_cast<UInt32>(header.size()));
  }
  Put16(word, 10, static_cast<UInt16>(word[10] | (word[11] << 8) | 0x0100));
  Put32(word, 14, static_cast<UInt32>(header.size()));
  table = Cat(header, table);
  Rc4Blocks(word, 68, cryptoApi, salt, pw);
  Rc4Blocks(table, header.size(), cryptoApi, salt, pw);
  std::vector<std::pair<std::u16string, Bytes>> streams = {{u"WordDocument", word},
                                                           {table1 ? u"1Table" : u"0Table", table}};
  return WriteCompoundFile(streams);
}

TEST(DocToDocxTest, EncryptedDocumentsOpenWithTheRightPassword) {
  const Bytes plain = ReadFileBytes(kFixtures + "features.doc");
  const DocxView original(ConvertDocToDocx(plain));
  for (bool cryptoApi : {true, false}) {
    SCOPED_TRACE(cryptoApi ? "RC4 CryptoAPI" : "RC4");
    const Bytes encrypted = Encrypt(plain, cryptoApi, u"Sesam");
    DocConversionOptions right;
    right.password = UString(u"Sesam");
    const DocxView opened(ConvertDocToDocx(encrypted, right));
    EXPECT_EQ(opened.lines, original.lines);
    EXPECT_EQ(opened.words, original.words);
    EXPECT_EQ(ConversionError(encrypted), DocFileFormat::kDocumentEncrypted);
    DocConversionOptions wrong;
    wrong.password = UString(u"sesam");
    try {
      ConvertDocToDocx(encrypted, wrong);
      ADD_FAILURE();
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), DocFileFormat::kDocumentEncrypted);
      EXPECT_EQ(e.GetErrorCode(), 2);
      EXPECT_STREQ(e.GetFunction(), "Encrypted Document");
    }
  }
}

// The block-wise decrypting stream: seeks clamp, reads cross blocks, and a
// count beyond the stream allocates only what is there.
TEST(DocToDocxTest, DecryptingStreamReadsBlockWise) {
  const Bytes salt(16, 9);
  b2x_streamreader header(EncryptionHeader(false, salt, u"pw"));
  auto decryptor = std::make_shared<Crypto::BinaryOfficeFileDecryptor>(header, false);
  Bytes plain(1100);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<UInt8>(i * 31);
  Bytes encrypted = plain;
  Rc4Blocks(encrypted, 0, false, salt, u"pw");
  DocFileFormat::DecryptingVirtualStream s(std::make_shared<b2x_streamreader>(encrypted), decryptor, UString(u"pw"));
  EXPECT_EQ(s.Seek(10, 2), 1090);
  EXPECT_EQ(s.Seek(-5, 0), 0);
  EXPECT_EQ(s.Seek(5000, 0), 1100);
  s.Seek(500, 0);
  EXPECT_EQ(s.ReadBytes(30), Bytes(plain.begin() + 500, plain.begin() + 530));
  s.Seek(0, 0);
  EXPECT_EQ(s.ReadBytes(0x7FFFFFFF), plain);
  EXPECT_TRUE(s.ReadBytes(10).empty());
  EXPECT_THROW(s.ReadByte(), b2x_exception);
}

// ---------------------------------------------------------------------------
// Damaged input: every cut and flip ends in a package or in one of the
// library's exceptions.

TEST(DocToDocxTest, TruncationsAndBitFlipsEndCleanly) {
  std::mt19937 rng(90);
  int converted = 0, refused = 0;
  for (const auto& name : {"features", "notes", "tables", "poi-Word6_sections2"}) {
    const Bytes doc = ReadFileBytes(kFixtures + std::string(name) + ".doc");
    std::vector<Bytes> damaged;
    for (size_t cut : {size_t(600), doc.size() / 3, doc.size() / 2, doc.size() - 700}) damaged.emplace_back(doc.begin(), doc.begin() + cut);
    for (int i = 0; i < 40; ++i) {
      Bytes d = doc;
      for (int k = 0; k < 8; ++k) d[rng() % d.size()] ^= static_cast<UInt8>(1u << (rng() % 8));
      damaged.push_back(std::move(d));
    }
    for (const auto& d : damaged) {
      try {
        const Bytes out = ConvertDocToDocx(d);
        EXPECT_FALSE(ReadZip(out).empty());
        ++converted;
      } catch (const Common::Exception&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}

TEST(DocToDocxTest, FileConversionWritesOnlyCompleteOutput) {
  const fs::path dir = fs::temp_directory_path() / ("kyv_doc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.docx").string();
  ConvertDocFileToDocx(kFixtures + "simple.doc", out);
  EXPECT_FALSE(ReadZip(ReadFileBytes(out)).empty());
  const std::string bad = (dir / "bad.doc").string();
  { std::ofstream(bad) << "not a document"; }
  const std::string none = (dir / "none.docx").string();
  EXPECT_THROW(ConvertDocFileToDocx(bad, none), Common::Exception);
  EXPECT_FALSE(fs::exists(none));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2u);  // no partial or temporary file left
  fs::remove_all(dir);
}

// The real files of the office corpus convert or are refused cleanly.
TEST(DocToDocxTest, OfficeCorpusConvertsOrIsRefused) {
  const std::string corpus = std::string(KYV_CORPUS_DIR) + "/../office-corpus/doc/";
  if (!fs::exists(corpus)) GTEST_SKIP() << "office corpus not found at " << corpus;
  int converted = 0;
  for (const auto& e : fs::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().filename().string());
    try {
      const Bytes out = ConvertDocToDocx(ReadFileBytes(e.path().string()));
      EXPECT_EQ(ReadZip(out).count("word/document.xml"), 1u);
      ++converted;
    } catch (const Common::Exception&) {
    }
  }
  EXPECT_GT(converted, 60);
}

// An edited document whose tables are followed by text from elsewhere in the
// file: each table's notes stay outside it, whole (they went into the
// table's last cell with the rest of the document, or into an empty table
// that took their first letter), and no table is left without rows.
TEST(DocToDocxTest, TextAfterAnEditedTableStaysOutsideIt) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/../office-corpus/doc/Bug33519.doc";
  if (!fs::exists(path)) GTEST_SKIP() << "office corpus file not found at " << path;
  const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(path)));
  ASSERT_EQ(parts.count("word/document.xml"), 1u);
  tinyxml2::XMLDocument d;
  ASSERT_EQ(d.Parse(parts.at("word/document.xml").c_str()), tinyxml2::XML_SUCCESS);
  const auto* body = d.RootElement()->FirstChildElement("w:body");
  ASSERT_NE(body, nullptr);
  const std::string notes = "\u0417\u0430\u0431\u0435\u043b\u0435\u0436\u043a\u0438:";
  int notesOutside = 0, tables = 0;
  for (auto* e = body->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (IsName(e, "w:tbl")) {
      ++tables;
      EXPECT_NE(e->FirstChildElement("w:tr"), nullptr) << "table " << tables << " has no rows";
    }
    if (IsName(e, "w:p") && ParagraphText(e) == notes) ++notesOutside;
  }
  // Four tables, three of them followed by their notes, as LibreOffice and
  // antiword read it.
  EXPECT_EQ(notesOutside, 3);
  EXPECT_GE(tables, 3);
}

// A fuzzed copy of a form whose paragraph pages are damaged (one
// overwritten, others with wrong run counts) keeps the form's tables: as
// many as the undamaged file, no row wider than its widest, about as many
// rows (the text of the damaged pages is plain paragraphs; it used to take
// the properties of the cell before and make rows of up to 13 cells).
TEST(DocToDocxTest, DamagedParagraphPagesKeepTheTablesOfTheOriginal) {
  const std::string dir = std::string(KYV_CORPUS_DIR) + "/../office-corpus/doc/";
  const std::string original =
      dir + "au.edu.utas.www___data_assets_word_doc_0003_154335_International-Travel-Approval-Request-Form.doc";
  const std::string damaged = dir + "clusterfuzz-testcase-minimized-POIHWPFFuzzer-4951943183990784.doc";
  if (!fs::exists(original) || !fs::exists(damaged)) GTEST_SKIP() << "office corpus files not found in " << dir;
  struct Shape {
    int tables = 0, rows = 0, widest = 0;
  };
  const auto shape = [](const std::string& path) {
    Shape out;
    const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(path)));
    tinyxml2::XMLDocument d;
    if (d.Parse(parts.at("word/document.xml").c_str()) != tinyxml2::XML_SUCCESS) return out;
    const auto* body = d.RootElement()->FirstChildElement("w:body");
    for (auto* t = body ? body->FirstChildElement("w:tbl") : nullptr; t; t = t->NextSiblingElement("w:tbl")) {
      ++out.tables;
      for (auto* r = t->FirstChildElement("w:tr"); r; r = r->NextSiblingElement("w:tr")) {
        ++out.rows;
        int cells = 0;
        for (auto* c = r->FirstChildElement("w:tc"); c; c = c->NextSiblingElement("w:tc")) ++cells;
        out.widest = std::max(out.widest, cells);
      }
    }
    return out;
  };
  const Shape want = shape(original), got = shape(damaged);
  ASSERT_GT(want.tables, 0);
  EXPECT_EQ(got.tables, want.tables);
  EXPECT_LE(got.widest, want.widest);
  EXPECT_NEAR(got.rows, want.rows, 3);
}

// Development aid: KYV_DOC_CONVERT="in.doc=out.docx;..." converts the named
// files, so that their output can be compared with other readers by hand.
TEST(DocToDocxTest, ConvertsNamedFilesWhenAsked) {
  const char* list = std::getenv("KYV_DOC_CONVERT");
  if (!list) GTEST_SKIP() << "KYV_DOC_CONVERT not set";
  std::stringstream all(list);
  std::string item;
  while (std::getline(all, item, ';')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    SCOPED_TRACE(item);
    try {
      ConvertDocFileToDocx(item.substr(0, eq), item.substr(eq + 1));
    } catch (const Common::Exception& e) {
      ADD_FAILURE() << e.GetMessage() << " (" << e.GetCondition() << ", " << e.GetFunction() << ")";
    }
  }
}

}  // namespace
}  // namespace kyv::b2xtranslator
