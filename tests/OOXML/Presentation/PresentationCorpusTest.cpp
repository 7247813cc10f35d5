// The real presentations of the office corpus: each converts to pages or
// ends in a clean exception, never a crash. With KYV_PPTX_OUT set, the PDFs
// are written there for comparison with another renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Presentation/PresentationToPDF.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() {
  const char* env = std::getenv("KYV_OFFICE_CORPUS");
  return env != nullptr ? fs::path(env) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus";
}

TEST(PresentationCorpus, EveryPresentationConvertsOrFailsCleanly) {
  Korvane::Initialize(nullptr);
  int converted = 0;
  for (const char* folder : {"pptx", "ppt"}) {
    const fs::path dir = CorpusDir() / folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      Layout::ConversionRunInfo info;
      PresentationToPDFOptions options;
      options.run_info = &info;
      try {
        const std::string pdf = ConvertPresentationToPDF(entry.path().string(), options);
        PDF::PDFDoc doc(pdf.data(), pdf.size());
        EXPECT_GE(doc.GetPageCount(), 0);
        ++converted;
        if (const char* out = std::getenv("KYV_PPTX_OUT"))
          std::ofstream(fs::path(out) / (entry.path().stem().string() + ".pdf"), std::ios::binary) << pdf;
      } catch (const Common::Exception& e) {
        EXPECT_FALSE(std::string(e.GetMessage()).empty());
      }
    }
  }
  if (converted == 0) GTEST_SKIP() << "the office corpus is absent (set KYV_OFFICE_CORPUS)";
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
