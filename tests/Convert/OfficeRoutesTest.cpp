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

// What a converter warns of reaches the conversion's warnings and its
// report: a formula cycle names its cells, a pivot table left out its name.
TEST(OfficeRoutes, ConverterWarningsReachTheReport) {
  Korvane::Initialize(nullptr);
  const struct {
    const char* fixture;
    const char* warning;  // as told
    const char* report;   // as the JSON report writes it
  } cases[] = {
      {"recalculated.xlsx", "refer to themselves", "refer to themselves"},
      {"pivot.xlsx", "Pivot table \"Unsaved\"", "Pivot table \\\"Unsaved\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> conversion = PDF::UniversalConversion::CreateFromPathWithDoc(
        doc, Data("workbooks", c.fixture), WorkerVar::NewDictionary());
    ASSERT_TRUE(conversion);
    ASSERT_EQ(conversion->TryConvert(), PDF::iDocumentConversion::eDone) << conversion->GetErrorTextUtf8();
    size_t told = 0;
    for (UInt32 i = 0; i < conversion->GetWarningCount(); ++i)
      told += conversion->GetWarningTextUtf8(i).find(c.warning) != std::string::npos;
    EXPECT_EQ(told, 1u);
    const std::string report = conversion->GetWarningTextUtf8(PDF::iDocumentConversion::kWholeReport);
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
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
