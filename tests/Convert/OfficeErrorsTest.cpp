// What the conversion by file type says when an Office file cannot be
// converted: every cause its own message, naming the file type as it is;
// and compound files are typed by their stream names without regard to case.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Convert/OfficeConversion.h"
#include "Convert/UniversalConversion.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"

namespace kyv {
namespace PDF {
namespace {

namespace st = SDF::savetest;
using xls_testing::Bytes;

std::string Fixture(const std::string& path) {
  return st::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/" + path);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A workbook stream of one sheet whose cell A1 holds 42.
Bytes WorkbookStream() {
  using namespace xls_testing;
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  return MakeStream(g, {NumberRec(0, 0, 42)});
}

// The message of converting `bytes` saved as `name`, or "" when the
// conversion is made and runs to its end.
std::string PathMessage(const std::string& name, const std::string& bytes, const WorkerVar& options) {
  const std::string path = st::TempPath(name);
  st::WriteFile(path, bytes);
  std::string message;
  try {
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, path, options);
    if (c->TryConvert() != iDocumentConversion::eDone) message = "failed: " + c->GetErrorTextUtf8();
  } catch (const Common::Exception& e) {
    message = e.GetMessage();
  }
  std::remove(path.c_str());
  return message;
}

std::unique_ptr<Filters::Filter> Memory(const std::string& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size() + 1), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(reinterpret_cast<const UChar*>(bytes.data()), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  return mem;
}

TEST(OfficeErrors, EachCauseHasItsOwnMessage) {
  Korvane::Initialize(nullptr);
  const std::string docx = Fixture("word_tables/grid3x3.docx");
  ASSERT_GT(docx.size(), 200u);
  const Bytes encrypted = xls_testing::ToCfb(
      xls_testing::EncryptStream(WorkbookStream(), UString(std::u16string(u"pa55")), false));
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    const char* expected;  // the whole message
  };
  const Case cases[] = {
      {"text named .doc", "notes.doc", "Plain words, nothing of Word in them.\n",
       "The file is not a Word 97\u20132003 document."},
      {"text named .ppt", "notes.ppt", "Plain words, nothing of PowerPoint in them.\n",
       "The file is not a PowerPoint 97\u20132003 presentation."},
      {"text named .xls", "notes.xls", "Plain words, nothing of Excel in them.\n",
       "The file is not an Excel 97\u20132003 workbook."},
      {"workbook named .doc", "book.doc", Text(xls_testing::ToCfb(WorkbookStream())),
       "The .doc file holds an Excel 97\u20132003 workbook, not a Word document."},
      {"encrypted workbook without its password", "secret.xls", Text(encrypted),
       "The document is encrypted. The correct password has to be provided to open the document."},
      {"cut package", "cut.docx", docx.substr(0, docx.size() / 2), nullptr},
      {"text named .docx", "notes.docx", "Plain words.\n",
       "The .docx file is not an Office document: it is neither a ZIP package nor a compound file."},
      {"workbook package named .pptx", "book.pptx", Fixture("workbooks/grid.xlsx"),
       "The .pptx file holds an Excel workbook, not a PowerPoint presentation."},
      {"empty .xlsx", "empty.xlsx", "", "The .xlsx file is empty."},
      {"unknown type", "x.xyz", "abc", "Unable to create conversion for filetype \".xyz\""},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message = PathMessage(c.name, c.bytes, WorkerVar::NewDictionary());
    if (c.expected != nullptr) {
      EXPECT_EQ(message, c.expected);
    } else {
      EXPECT_EQ(message.rfind("The .docx file is a damaged ZIP archive: ", 0), 0u) << message;
    }
    // Never the ZIP reader's verdict on binary files, never a kind named
    // for another type.
    EXPECT_EQ(message.find("not a valid zip archive"), std::string::npos) << message;
    EXPECT_EQ(message.find("not supported yet"), std::string::npos) << message;
    EXPECT_TRUE(seen.insert(message).second) << "message repeated: " << message;
  }
  // With its password the encrypted workbook converts.
  WorkerVar options = WorkerVar::NewDictionary();
  options.Set(StringRef("Password"), StringRef("pa55"));
  EXPECT_EQ(PathMessage("secret.xls", Text(encrypted), options), "");
}

// An encrypted package without a name is typed by the package inside it,
// opened with the password.
TEST(OfficeErrors, EncryptedPackagesAreTypedByWhatTheyHold) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/../office-corpus/xlsx/60320-protected.xlsx";
  if (!std::ifstream(path).good()) GTEST_SKIP() << "office corpus missing: " << path;
  Korvane::Initialize(nullptr);
  WorkerVar options = WorkerVar::NewDictionary();
  options.Set(StringRef("Password"), StringRef("Test001!!"));
  PDFDoc doc;
  RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromFilterWithDoc(doc, Memory(st::ReadFile(path)), options);
  EXPECT_STREQ(c->GetKindName(), "Xlsx");
  EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
  EXPECT_GE(doc.GetPageCount(), 1);
  // Without the password the refusal says so.
  PDFDoc none;
  try {
    UniversalConversion::CreateFromFilterWithDoc(none, Memory(st::ReadFile(path)), WorkerVar::NewDictionary());
    ADD_FAILURE() << "opened without its password";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The document is encrypted. The correct password has to be provided to open the document.");
  }
}

TEST(OfficeErrors, CompoundStreamNamesAreMatchedWithoutRegardToCase) {
  Korvane::Initialize(nullptr);
  for (const char16_t* name : {u"Workbook", u"WORKBOOK", u"workbook", u"BOOK"}) {
    const std::string bytes = Text(xls_testing::ToCfb(WorkbookStream(), name));
    SCOPED_TRACE(UString(name).ConvertToUtf8());
    {
      auto input = Memory(bytes);
      EXPECT_EQ(Office2PDFNative::DetectFileType(*input), OfficeFileType::eXls);
    }
    // Data without a name is typed by its content, and so is a path.
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromFilterWithDoc(doc, Memory(bytes), WorkerVar());
    EXPECT_STREQ(c->GetKindName(), "Xlsx");
    EXPECT_EQ(c->TryConvert(), iDocumentConversion::eDone) << c->GetErrorTextUtf8();
    EXPECT_EQ(doc.GetPageCount(), 1);
    EXPECT_EQ(PathMessage("upper.xls", bytes, WorkerVar::NewDictionary()), "");
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
