/*
 * Checks that office files are told apart by their bytes, that opening them yields a usable
 * package or one kind of exception, and that the exception classes and the JSON options view
 * behave as callers expect. Most inputs are built in memory by PackageWithMainType and
 * CompoundFile, while real files come from the test data and a corpus that may be absent. KindOf
 * only asks for the type and gets 0 for what is not recognised. OpenError runs the whole
 * constructor and turns either outcome into a string, so one comparison covers success and
 * failure.
 */
#include "OOXML/OfficeFileBase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLMathException.h"
#include "OOXML/Base/OOXMLParagraphException.h"
#include "OOXML/Base/OOXMLShapeException.h"
#include "OOXML/Base/OOXMLInternalException.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "OfficeFileTestSupport.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace officetest;

const char kWordMain[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// Builds a package with a single part whose content is the same for each caller, so the content
// type alone decides the kind found. The relationship type is the Strict form of the standard,
// where the services test uses the Transitional one.
std::string PackageWithMainType(const char* content_type) {
  OPC::Package p;
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(
      "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument", "x/main.xml", content_type, 1);
  main->SetBytes("<a/>", 4);
  Filters::MemoryFilter sink(1024, false);
  {
    // The writer is destroyed before the sink is read, so nothing it does on destruction can come
    // after the bytes are copied.
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The length is passed because zip data contains zero bytes, which would end a plain C string
  // early.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The null second argument means the caller wants the number only and no package back.
int KindOf(const std::string& bytes) { return OfficeFileBase::DetermineOfficeFileType(StreamOf(bytes), nullptr); }

// Fixes the numbers: 1 to 3 are Word, presentation and workbook packages, 4 to 6 their binary
// counterparts, 7 an encrypted package, 8 flat Word XML and 0 anything else. Code that stores or
// switches on these values depends on them staying as they are.
TEST(OfficeFileBaseTest, DetermineOfficeFileTypeKinds) {
  EXPECT_EQ(KindOf(PackageWithMainType(kWordMain)), 1);
  EXPECT_EQ(KindOf(PackageWithMainType("application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml")), 1);
  EXPECT_EQ(KindOf(PackageWithMainType("application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")), 2);
  EXPECT_EQ(KindOf(PackageWithMainType("application/vnd.ms-excel.sheet.macroEnabled.main+xml")), 3);
  // A readable package is not enough: with no known content type on its main part it counts as 0.
  EXPECT_EQ(KindOf(PackageWithMainType("")), 0);
  EXPECT_EQ(KindOf(CompoundFile({{u"WordDocument", "x"}, {u"1Table", "y"}})), 4);
  EXPECT_EQ(KindOf(CompoundFile({{u"PowerPoint Document", "x"}})), 5);
  EXPECT_EQ(KindOf(CompoundFile({{u"Workbook", "x"}})), 6);
  EXPECT_EQ(KindOf(CompoundFile({{u"Book", "x"}})), 6);
  EXPECT_EQ(KindOf(CompoundFile({{u"EncryptionInfo", "x"}, {u"EncryptedPackage", "y"}})), 7);
  EXPECT_EQ(KindOf(CompoundFile({{u"Other", "x"}})), 0);
  // The root element settles the answer, so the malformed tail behind it does not matter here.
  EXPECT_EQ(KindOf("<?xml version=\"1.0\"?><w:wordDocument "
                   "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><broken"),
            8);
  EXPECT_EQ(KindOf("<?xml version=\"1.0\"?><root/>"), 0);
  // The same root behind a UTF-8 byte order mark gives 0, so the mark is not skipped before the
  // check.
  EXPECT_EQ(KindOf("\xEF\xBB\xBF<?xml version=\"1.0\"?><w:wordDocument "
                   "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>"),
            0);
  EXPECT_EQ(KindOf("<?xml <<<"), 0);
  EXPECT_EQ(KindOf("plain text, not an office file"), 0);
  // The explicit length of 16 keeps the zero bytes: 8 of signature, 4 of chunk length and 4 of
  // chunk name.
  EXPECT_EQ(KindOf(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), 0);
  EXPECT_EQ(KindOf("PK\3\4"), 0);
  EXPECT_EQ(KindOf("PK\3\4\0"), 0);
  const std::string word = PackageWithMainType(kWordMain);
  // A zip archive is read from the record at its end, which is at least 22 bytes long. Cutting 10
  // bytes already breaks it, and cutting half loses it altogether.
  for (size_t cut : {word.size() / 2, word.size() - 10}) EXPECT_EQ(KindOf(word.substr(0, cut)), 0) << cut;
  const std::string cfb = CompoundFile({{u"WordDocument", "x"}});
  // 700 bytes keep the 512-byte header and only 188 bytes of the first sector, so the header looks
  // right while the content is missing.
  EXPECT_EQ(KindOf(cfb.substr(0, 700)), 0);
  std::string damaged = cfb;
  // Bytes 76 to 511 of the header list the sectors that hold the allocation table, 109 entries of
  // 4 bytes. Filling them with 0xFF marks each one as unused, so no chain can be followed although
  // the signature is intact.
  for (size_t i = 76; i < 512; ++i) damaged[i] = '\xff';
  EXPECT_EQ(KindOf(damaged), 0);
}

// Each name is tried in each folder, and combinations that do not exist are skipped. A folder that
// yields no files compares 0 with 0, so the test also passes without the corpus.
TEST(OfficeFileBaseTest, RealBinaryFilesAreKinds4To6) {
  struct Case {
    const char* folder;
    int kind;
  };
  for (const Case& c : {Case{"doc/", 4}, Case{"ppt/", 5}, Case{"xls/", 6}}) {
    int matched = 0, total = 0;
    for (const char* name : {"45290.xls", "PasswordProtected.doc", "Password_Protected-np-hello.ppt"}) {
      const std::string bytes = ReadFile(kOfficeCorpus + c.folder + name);
      if (bytes.empty()) continue;
      ++total;
      matched += KindOf(bytes) == c.kind;
    }
    EXPECT_EQ(matched, total) << c.folder;
  }
}

// With a second argument the caller becomes owner of the package opened during detection. The part
// was created as "x/main.xml" but is looked up by its absolute name with a leading slash.
TEST(OfficeFileBaseTest, PackageIsHandedOut) {
  std::unique_ptr<OPC::Package> out;
  EXPECT_EQ(OfficeFileBase::DetermineOfficeFileType(StreamOf(PackageWithMainType(kWordMain)), &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out->GetPart("/x/main.xml"), nullptr);
}

// Only OOXMLBadOfficeDocException is turned into a string; another exception type escapes and
// fails the calling test, which is how the tests prove that failures arrive as this type. The two
// out parameters are written only when the open fails.
std::string OpenError(const std::string& bytes, const OfficeToPDFOptions* options, std::string* type = nullptr,
                      int* code = nullptr) {
  try {
    OfficeFileBase file(StreamOf(bytes), options);
    // The angle brackets keep a successful open from being mistaken for an error message.
    return "<opened kind " + std::to_string(file.FileType()) + ">";
  } catch (const OOXMLBadOfficeDocException& e) {
    if (type) *type = e.GetTypeName();
    if (code) *code = e.GetErrorCode();
    return e.GetMessage();
  }
}

// An image, plain text and a package without a known main type share one message, while a binary
// file that is recognised but cannot be translated has its own.
TEST(OfficeFileBaseTest, OpeningReportsEveryFailureAsABadDocument) {
  std::string type;
  EXPECT_EQ(OpenError(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), nullptr, &type),
            "File is not a valid zip archive.");
  // The reported type name differs from the class name, so text that matches on it has to use this
  // spelling.
  EXPECT_EQ(type, "OOXMLBadDocxException");
  EXPECT_EQ(OpenError("abcd", nullptr), "File is not a valid zip archive.");
  EXPECT_EQ(OpenError(PackageWithMainType(""), nullptr), "File is not a valid zip archive.");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // message begins with this prefix. What follows the prefix is left open.
  EXPECT_EQ(OpenError(CompoundFile({{u"WordDocument", "x"}}), nullptr).rfind(
                "Unable to convert this document from binary to OOXML form. ", 0),
            0u);
  EXPECT_EQ(OpenError(PackageWithMainType(kWordMain), nullptr), "<opened kind 1>");
  EXPECT_EQ(OpenError("<?xml version=\"1.0\"?><w:wordDocument "
                      "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>",
                      nullptr),
            "<opened kind 8>");
}

// Detection calls a binary workbook 6, but opening translates it, so the file then reports 3. A
// Workbook stream of a single byte still passes detection and fails only in the translation.
TEST(OfficeFileBaseTest, BinaryWorkbooksOpenAsSpreadsheetPackages) {
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/xls/";
  EXPECT_EQ(OpenError(ReadFile(dir + "cells4.xls"), nullptr), "<opened kind 3>");
  EXPECT_EQ(OpenError(CompoundFile({{u"Workbook", "x"}}), nullptr).rfind(
                "Unable to convert this document from binary to OOXML form. ", 0),
            0u);
}

TEST(OfficeFileBaseTest, BinaryPresentationsOpenAsPresentationPackages) {
  const std::string deck = ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                    "/../office_b2x/PresentationProcessing/PptFileFormat/data/three_slides.ppt");
  ASSERT_FALSE(deck.empty());
  EXPECT_EQ(OpenError(deck, nullptr), "<opened kind 2>");
  EXPECT_EQ(OpenError(CompoundFile({{u"PowerPoint Document", "x"}}), nullptr).rfind(
                "Unable to convert this document from binary to OOXML form. ", 0),
            0u);
  // An encrypted presentation opens with its password and asks for it without.
  const std::string locked = ReadFile(kOfficeCorpus + "ppt/Password_Protected-np-hello.ppt");
  // The skip comes after the checks that need no corpus, so those have run in either case.
  if (locked.empty()) GTEST_SKIP() << "office corpus missing";
  JSONOptionsBase hello("{\"Password\": \"hello\"}");
  OfficeToPDFOptions with_password(hello);
  EXPECT_EQ(OpenError(locked, &with_password), "<opened kind 2>");
  try {
    // Opened directly rather than through OpenError, because the check needs the function field,
    // which OpenError does not hand on.
    OfficeFileBase file(StreamOf(locked), nullptr);
    ADD_FAILURE() << "opened without its password";
  } catch (const Common::Exception& e) {
    // The function field holds a fixed marker here, not the name of a function. It tells a
    // password problem apart from other failures.
    EXPECT_STREQ(e.GetFunction(), "Encrypted Document");
  }
}

// The first fixture opens without options because it is encrypted with the default password, which
// is tried unasked. After decryption the file reports the kind of the package inside, 1, and no
// longer 7.
TEST(OfficeFileBaseTest, EncryptedPackagesOpenWithTheRightPassword) {
  const std::string standard = ReadFile(kEncryptedDir + "standard-aes128-default.docx");
  const std::string agile = ReadFile(kEncryptedDir + "agile-sha1-aes256.docx");
  {
    OfficeFileBase file(StreamOf(standard), nullptr);
    EXPECT_EQ(file.FileType(), 1);
    ASSERT_NE(file.GetPackage()->GetCoreProperties(), nullptr);
    // The title comes from inside the decrypted package, so this shows the contents are readable
    // and not just the type.
    EXPECT_EQ(file.GetPackage()->GetCoreProperties()->GetTitle().ToStdString(), "standard-aes128-default");
    EXPECT_NE(file.GetMainDocumentPart(), nullptr);
  }
  JSONOptionsBase right("{\"Password\": \"secret\"}");
  OfficeToPDFOptions right_view(right);
  OfficeFileBase file(StreamOf(agile), &right_view);
  EXPECT_EQ(file.FileType(), 1);

  JSONOptionsBase wrong("{\"Password\": \"wrong\"}");
  OfficeToPDFOptions wrong_view(wrong);
  EXPECT_EQ(OpenError(agile, &wrong_view), "The provided password is not valid for the document.");
  int code = -1;
  // Option names are case sensitive: "password" is not seen, so the file behaves as if none was
  // given. The message therefore asks for a password, where a wrong one is called not valid.
  JSONOptionsBase lower("{\"password\": \"secret\"}");
  OfficeToPDFOptions lower_view(lower);
  EXPECT_EQ(OpenError(agile, &lower_view, nullptr, &code),
            "The document is encrypted. The correct password has to be provided to open the document.");
  EXPECT_EQ(code, 2);
}

TEST(OfficeFileBaseTest, SavedPackageFileOpensAgain) {
  OfficeFileBase file(StreamOf(PackageWithMainType(kWordMain)), nullptr);
  // This must be a writable array, since mkstemp replaces the six X characters in place. It also
  // creates the file, so the save below writes over an existing empty one.
  char path[] = "/tmp/kyv-office-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  file.SavePackageToFile(path);
  EXPECT_EQ(KindOf(ReadFile(path)), 1);
  std::remove(path);
}

// A package or compound file that is refused says what was refused and
// why: the item with its declared size and the cap, or the loop.
TEST(OfficeFileBaseTest, RefusedContainersKeepTheirReason) {
  // Stores a value with its lowest byte first, as both zip and compound files do. For example,
  // 0x80000000 becomes 00 00 00 80.
  auto put32 = [](std::string& b, size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto get32 = [](const std::string& b, size_t at) {
    UInt32 v = 0;
    // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
    // higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<UInt8>(b[at + i]);
    return v;
  };
  // The main part declares 2 GiB in its central-directory record.
  std::string declared = PackageWithMainType(kWordMain);
  // In a central-directory record the unpacked size is at offset 24 and the name starts at 46.
  // Stepping 4 bytes past each signature lets the search move on to the next record.
  for (size_t at = 0; (at = declared.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
    if (declared.compare(at + 46, 10, "x/main.xml") == 0) put32(declared, at + 24, 0x80000000u);
  }
  // Compound files with 512-byte sectors: the directory's chain points back
  // at itself, and the first stream is its own left sibling.
  const std::string cfb = CompoundFile({{u"WordDocument", "x"}});
  const UInt32 directory = get32(cfb, 48);
  // The header fills the first 512 bytes, so sector n starts at 512 * (n + 1); sector 0, for
  // instance, starts at 512. Header offset 48 holds the first directory sector and offset 76 the
  // first allocation table sector.
  const size_t fat = 512 * (static_cast<size_t>(get32(cfb, 76)) + 1);
  std::string fat_loop = cfb;
  // Each table entry is 4 bytes and names the sector that follows, so this makes the directory its
  // own successor.
  put32(fat_loop, fat + 4 * directory, directory);
  std::string tree_loop = cfb;
  const size_t root_entry = 512 * (static_cast<size_t>(directory) + 1);
  const UInt32 child = get32(cfb, root_entry + 76);
  // Directory entries are 128 bytes, with the left sibling at offset 68 and the child at 76. If
  // the child is entry 1, the write lands 196 bytes after the root entry.
  put32(tree_loop, root_entry + 128 * child + 68, child);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"declared size", declared,
       "The package cannot be read: Package item 'x/main.xml' declares 2147483648 bytes, more than the limit of "
       "1073741824 bytes for one item."},
      {"FAT loop", fat_loop, "The compound file cannot be read: Directory contains a cycle."},
      {"tree loop", tree_loop, "The compound file cannot be read: DirectoryEntries contains a cycle."},
  };
  // The whole message is compared, so the name, both sizes and the kind of loop must all survive
  // up to the caller.
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.bytes, nullptr), c.message) << c.what;
}

TEST(OfficeFileBaseTest, SetPackageSourceRefusesWhatIsNoPackage) {
  OfficeFileBase file(StreamOf(PackageWithMainType(kWordMain)), nullptr);
  try {
    file.SetPackageSource(StreamOf(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    ADD_FAILURE() << "no exception";
  } catch (const OOXMLBadOfficeDocException& e) {
    EXPECT_STREQ(e.GetMessage(), "File is not a valid zip archive.");
  }
  // A refused source does not bring the earlier package back: the object is left with none, so
  // callers must check for null after a failure.
  EXPECT_EQ(file.GetPackage(), nullptr);
}

// Wrapping a general exception keeps its line, error code and text and changes only the type name.
// The file name is cut to its last path component, so "OOXML/FlowShapeBuilder" gives
// "FlowShapeBuilder".
TEST(OOXMLExceptionTest, FamilyNamesAndCopies) {
  const Common::Exception base("cond", 42, "OOXML/FlowShapeBuilder", "f", "msg", 7);
  const OOXMLBadOfficeDocException bad(base);
  EXPECT_STREQ(bad.GetTypeName(), "OOXMLBadDocxException");
  EXPECT_EQ(bad.GetLineNumber(), 42);
  EXPECT_EQ(bad.GetErrorCode(), 7);
  EXPECT_STREQ(bad.what(), base.what());
  EXPECT_STREQ(bad.GetFileName(), "FlowShapeBuilder");
  struct Case {
    // Each row throws through its own function, because a throw expression uses the static type
    // and a stored base object would lose the derived class.
    std::function<void()> raise;
    const char* type;
  };
  const Case cases[] = {
      {[] { throw OOXMLException("c", 1, "OOXML/A", "f", "m", 0); }, "OOXMLException"},
      {[] { throw OOXMLBadOfficeDocException("c", 1, "OOXML/A", "f", "m"); }, "OOXMLBadDocxException"},
      {[] { throw OOXMLInternalException("c", 1, "OOXML/A", "f", "m"); }, "OOXMLInternalException"},
      {[] { throw OOXMLMathException("c", 1, "OOXML/A", "f", "Unsupported math element."); }, "OOXMLMathException"},
      {[] { throw OOXMLParagraphException("c", 1, "OOXML/A", "f", "m"); }, "OOXMLParagraphException"},
      {[] { throw OOXMLShapeException("c", 1, "OOXML/A", "f", "m"); }, "OOXMLShapeException"},
  };
  try {
    // Caught as the most general type, the object still reports its own name, so the name follows
    // the real class.
    throw OOXMLShapeException("c", 1, "OOXML/A", "f", "Not enough parameters!");
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetTypeName(), "OOXMLShapeException");
    EXPECT_NE(std::string(e.what()).find("Not enough parameters!"), std::string::npos);
  }
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (const OOXMLException& e) {
      EXPECT_STREQ(e.GetTypeName(), c.type);
      EXPECT_STREQ(e.GetFileName(), "A");
      EXPECT_STREQ(e.GetCondition(), "c");
      // The std::string makes this a comparison of text; two character pointers would be compared
      // by address. The math row is the one with a message of its own.
      EXPECT_STREQ(e.GetMessage(), c.type == std::string("OOXMLMathException") ? "Unsupported math element." : "m");
    }
  }
}

// An empty object yields the defaults, and each recognised key must have the right JSON type or
// the constructor throws.
TEST(OfficeToPDFOptionsTest, DefaultsKindsAndOrder) {
  JSONOptionsBase empty("{}");
  OfficeToPDFOptions view(empty);
  EXPECT_EQ(view.GetTemplateLeftDelimiter().ToStdString(), "{{");
  EXPECT_EQ(view.GetTemplateRightDelimiter().ToStdString(), "}}");
  EXPECT_TRUE(view.GetDisplayChangeTracking());
  EXPECT_EQ(view.GetExcelMaxAllowedCellCount(), 0u);
  EXPECT_EQ(view.GetPassword().ToStdString(), "");

  struct Case {
    const char* json;
    const char* message;
  };
  // A null message marks a row that must be accepted: unknown keys and keys in another case are
  // ignored whatever they hold. Rows with two bad values fix the order of checks, which does not
  // follow the JSON: DisplayComments is reported before Locale, and Locale before Password. An
  // explicit null is a wrong type, not a missing key.
  const Case cases[] = {
      {"{\"AnimationMode\": true}", "Wrong AnimationHandling Type!"},
      {"{\"DisplayComments\": true}", "Wrong DisplayComments Type!"},
      {"{\"structure_tag_level\": \"x\"}", "Wrong StructureTagLevel Type!"},
      {"{\"Password\": 1, \"Locale\": 2}", "Wrong Locale Type!"},
      {"{\"UpdateTableOfContents\": 1}", "Wrong UpdateTableOfContents Type!"},
      {"{\"TemplateLeftDelimiter\": false}", "Wrong TemplateLeftDelimiter Type!"},
      {"{\"Unknown\": 1, \"password\": 3, \"StructureTagLevel\": \"x\"}", nullptr},
      {"{\"Locale\": 1, \"DisplayComments\": true}", "Wrong DisplayComments Type!"},
      {"{\"Locale\": null}", "Wrong Locale Type!"},
      {"{\"Locale\": \"de-DE\"}", nullptr},
  };
  for (const Case& c : cases) {
    JSONOptionsBase options(c.json);
    try {
      OfficeToPDFOptions v(options);
      EXPECT_EQ(c.message, nullptr) << c.json;
    } catch (const OOXMLException& e) {
      ASSERT_NE(c.message, nullptr) << c.json;
      EXPECT_STREQ(e.GetMessage(), c.message);
      EXPECT_STREQ(e.GetFunction(), "kyv::OOXML::OfficeToPDFOptions::Validate");
    }
  }
  // The option is a number but the getter is a yes or no, and 2 reads as no.
  JSONOptionsBase comments("{\"DisplayComments\": 2, \"AnimationMode\": 1}");
  OfficeToPDFOptions comments_view(comments);
  EXPECT_FALSE(comments_view.GetDisplayComments());
  EXPECT_TRUE(comments_view.GetAnimationMode());
}

// Fractions are cut off and the result is held within 32 bits: 1000.9 gives 1000, 0.5 and -5 give
// 0, and 1e12 gives 4294967295. A result of 0 stands for no limit.
TEST(OfficeToPDFOptionsTest, CellCountBelowOneIsNoLimit) {
  struct Case {
    const char* json;
    UInt32 count;
  };
  for (const Case& c : {Case{"{\"ExcelMaxAllowedCellCount\": -5}", 0u},
                        Case{"{\"ExcelMaxAllowedCellCount\": 0.5}", 0u},
                        Case{"{\"ExcelMaxAllowedCellCount\": 1000.9}", 1000u},
                        Case{"{\"ExcelMaxAllowedCellCount\": 1e12}", 0xFFFFFFFFu}}) {
    JSONOptionsBase options(c.json);
    OfficeToPDFOptions view(options);
    EXPECT_EQ(view.GetExcelMaxAllowedCellCount(), c.count) << c.json;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv::OOXML {
namespace {

// A binary Word document opens as the package it translates into.
TEST(OfficeFileBaseTest, BinaryWordDocumentsOpenAsTheirPackage) {
  const std::string doc = ReadFile(std::string(KYV_TEST_DATA_DIR) + "/office_b2x/doc/simple.doc");
  ASSERT_FALSE(doc.empty());
  // StreamOf is found through the using directive in the first block, since both blocks reopen the
  // same unnamed namespace. The binary file is detected as 4 and reports 1 once translated.
  OfficeFileBase file(StreamOf(doc), nullptr);
  EXPECT_EQ(file.FileType(), 1);
  EXPECT_NE(file.GetMainDocumentPart(), nullptr);
}

}  // namespace
}  // namespace kyv::OOXML
