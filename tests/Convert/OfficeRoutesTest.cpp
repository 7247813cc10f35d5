// The conversion by file type reaches the Word, presentation and workbook
// converters with nothing but the library's initialisation: each route gives
// pages, not "not supported yet".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/WorkerVar.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "Convert/UniversalConversion.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

std::string Data(const std::string& folder, const std::string& name) {
  return (fs::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / folder / name).string();
}

TEST(OfficeRoutes, WordPresentationAndWorkbookFilesConvertByTheirType) {
  Korvane::Initialize(nullptr);
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {
      {Data("word_tables", "grid3x3.docx"), "Docx"},
      {Data("workbooks", "grid.xlsx"), "Xlsx"},
      {Data("presentations", "two_slides.pptx"), "Pptx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> conversion =
        PDF::UniversalConversion::CreateFromPathWithDoc(doc, c.path, WorkerVar::NewDictionary());
    ASSERT_TRUE(conversion);
    EXPECT_STREQ(conversion->GetKindName(), c.kind);
    ASSERT_EQ(conversion->TryConvert(), PDF::iDocumentConversion::eDone) << conversion->GetErrorTextUtf8();
    EXPECT_GE(doc.GetPageCount(), 1);
    EXPECT_EQ(conversion->GetConvertedPageCount(), UInt32(doc.GetPageCount()));
  }
}

// A binary presentation is translated and reaches the same converter.
TEST(OfficeRoutes, BinaryPresentationsReachThePresentationConverter) {
  const char* env = std::getenv("KYV_OFFICE_CORPUS");
  const fs::path path = (env != nullptr ? fs::path(env) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus") / "ppt" /
                        "basic_test_ppt_file.ppt";
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) GTEST_SKIP() << "office corpus missing: " << path;
  Korvane::Initialize(nullptr);
  RegisterOfficeConverters();  // left from older programs: changes nothing
  PDF::PDFDoc doc;
  RefPtr<PDF::iDocumentConversion> conversion =
      PDF::UniversalConversion::CreateFromPathWithDoc(doc, path.string(), WorkerVar::NewDictionary());
  ASSERT_TRUE(conversion);
  EXPECT_STREQ(conversion->GetKindName(), "Pptx");
  ASSERT_EQ(conversion->TryConvert(), PDF::iDocumentConversion::eDone) << conversion->GetErrorTextUtf8();
  EXPECT_GE(doc.GetPageCount(), 1);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
