// Charts of real workbooks, presentations and documents of the office
// corpus, each chart part on its own page through ChartToPDF: every part
// draws, and the words of its page (titles, axis labels, legend entries)
// are found in LibreOffice's conversion of the whole file when
// KYV_COMPARE_LIBREOFFICE is set and soffice is installed (the conversions
// take most of a minute). Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/SlabAllocator.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "OOXML/Charts/ChartPage.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;
namespace st = SDF::savetest;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Words(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    pclose(pipe);
  }
  return text;
}

std::set<std::string> WordSet(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The chart parts of a package, by name.
std::vector<std::pair<std::string, std::string>> ChartParts(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  OPC::Package package(std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())),
                       std::make_shared<SlabAllocator>(4096));
  for (OPC::Part* part : package.GetParts()) {
    const std::string name = part->GetName().ToStdString();
    const size_t at = name.rfind("/charts/chart");
    if (at == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0 ||
        name.find('/', at + 1) != at + 7)
      continue;
    std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
    if (!stream) continue;
    Filters::FilterReader reader(*stream);
    std::string xml;
    char buf[65536];
    for (UInt32 got; (got = reader.Read(buf, sizeof buf)) > 0;) xml.append(buf, got);
    out.emplace_back(name, std::move(xml));
  }
  return out;
}

class ChartCorpusTest : public PDF::LibraryCycleTest {};

TEST_F(ChartCorpusTest, RealChartsDrawTheWordsLibreOfficeShows) {
  const char* override_root = std::getenv("KYV_OFFICE_CORPUS");
  const fs::path root = override_root != nullptr ? fs::path(override_root) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus";
  if (!fs::is_directory(root / "pptx")) GTEST_SKIP() << "office corpus missing at " << root;
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const bool compare = std::getenv("KYV_COMPARE_LIBREOFFICE") != nullptr && Have("soffice");
  const std::vector<std::string> files = {"pptx/line-chart.pptx", "pptx/pie-chart.pptx", "pptx/radar-chart.pptx",
                                          "pptx/scatter-chart.pptx", "xlsx/WithChart.xlsx", "xlsx/60509.xlsx",
                                          "xlsx/56557.xlsx", "xlsx/DataTableCities.xlsx", "docx/61745.docx"};
  const std::string folder = st::TempPath("chart-corpus");
  fs::create_directories(folder);
  int charts = 0, words = 0, found = 0;
  for (const std::string& file : files) {
    const fs::path path = root / file;
    if (!fs::exists(path)) continue;
    std::set<std::string> theirs;
    if (compare) {
      const std::string command = "soffice -env:UserInstallation=file://" + folder + "/profile --headless --convert-to pdf "
                                  "--outdir '" + folder + "' '" + path.string() + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0)
        theirs = WordSet(Words("pdftotext '" + folder + "/" + path.stem().string() + ".pdf' - 2>/dev/null"));
    }
    for (const auto& [name, xml] : ChartParts(Slurp(path))) {
      std::string pdf;
      ASSERT_NO_THROW(pdf = ChartToPDF(xml)) << file << " " << name;
      ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
      ++charts;
      // One page per chart, kept for a look when words go missing.
      const std::string out = folder + "/" + path.stem().string() + "-" + std::to_string(charts) + ".pdf";
      st::WriteFile(out, pdf);
      const std::set<std::string> ours = WordSet(Words("pdftotext '" + out + "' - 2>/dev/null"));
      if (theirs.empty()) continue;
      std::string missing;
      for (const std::string& w : ours) {
        ++words;
        if (theirs.count(w) != 0) {
          ++found;
        } else {
          missing += " " + w;
        }
      }
      if (!missing.empty()) std::printf("%s %s, not in LibreOffice's pages:%s\n", file.c_str(), name.c_str(), missing.c_str());
      // Tick labels may differ where the two choose other scales; titles,
      // categories and legend entries must be there.
      EXPECT_GE(ours.size() - std::count(missing.begin(), missing.end(), ' '), ours.size() * 3 / 4)
          << file << " " << name << " missing:" << missing;
    }
  }
  EXPECT_GT(charts, 0);
  std::printf("%d charts; their words found in LibreOffice's pages: %d of %d\n", charts, found, words);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
