// Binary Word files of the office corpus converted to PDF keep the text
// their author sees: words that stand in areas of fixed height (a text box
// just too short for its table, a row of exact height whose last line's
// descent runs over) are on the page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "support/CommandLine.h"

namespace kyv {
namespace PDF {
namespace {

using testing::HasTool;
using testing::RunCommand;

// The text of the file's PDF as pdftotext reads it; empty when the
// conversion fails.
std::string ConvertedText(const std::string& path) {
  PDFDoc doc;
  RefPtr<iDocumentConversion> conversion = UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
  while (conversion->GetStatus() == iDocumentConversion::eInProgress) conversion->ConvertNextPage();
  if (conversion->GetStatus() != iDocumentConversion::eDone) return "";
  const std::string pdf = (std::filesystem::temp_directory_path() /
                           ("doc-corpus-text-" + std::to_string(::getpid()) + ".pdf"))
                              .string();
  doc.GetSDFDoc()->Save(UString(pdf, TextEncoding::kUTF8), SDF::SDFDoc::e_remove_unreferenced, nullptr, "%PDF-1.7");
  const std::string text = RunCommand("pdftotext -raw '" + pdf + "' - 2>/dev/null");
  std::filesystem::remove(pdf);
  return text;
}

TEST(DocCorpusText, WordsInAreasOfFixedHeightAreOnThePage) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string dir = std::string(KYV_CORPUS_DIR) + "/../office-corpus/doc/";
  struct Case {
    const char* file;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      // The last rows of two tables in text boxes a point too short.
      {"Bug46817.doc", {"inwestycje.cekcyn@las.pl", "www.cekcyn.las.pl", "ekomel@ekomel.com.pl", "ww.ekomel.com.pl"}},
      // The third line of a cell of exact height.
      {"ProblemExtracting.doc", {"jeweiligen Verordnung des Deutschen Patent- und Markenamts"}},
  };
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "office corpus not found: " << dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    const std::string path = dir + k.file;
    if (!std::filesystem::exists(path)) {
      std::printf("office corpus file not found: %s\n", path.c_str());
      continue;
    }
    const std::string text = ConvertedText(path);
    ASSERT_FALSE(text.empty());
    for (const char* w : k.words) EXPECT_NE(text.find(w), std::string::npos) << w;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
