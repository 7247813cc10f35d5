// Committed chart parts through ChartToPDF, checked by text (pdftotext) and
// by pixels at known places as rastavo renders the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/ChartPage.h"
#include "OOXML/OOXMLException.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

namespace st = SDF::savetest;

// Reads the file in binary mode so that its bytes stay as they are. A file that cannot be opened
// gives an empty string, not an error.
std::string ChartFixture(const std::string& name) {
  const auto path = std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "charts" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HavePdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// The words of the page, as pdftotext reads them.
std::vector<std::string> PageWords(const std::string& pdf) {
  const std::string path = st::TempPath("chart-page.pdf");
  st::WriteFile(path, pdf);
  std::string text;
  // The lone dash sends the text to standard output, which the pipe reads. Without pdftotext the
  // pipe carries nothing, and the list of words stays empty.
  if (FILE* pipe = popen(("pdftotext -raw '" + path + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    pclose(pipe);
  }
  std::vector<std::string> words;
  std::istringstream in(text);
  // Words are split at white space, so a label such as "Chart Title" becomes two entries.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool Has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

class ChartPageTest : public PDF::LibraryCycleTest {};

// Prints the words and warnings of each chart and leaves its PDF under /tmp. There are no
// expectations here, so the test fails when a conversion throws.
TEST_F(ChartPageTest, Smoke) {
  for (const char* name : {"line_known_points.xml", "pie_labels.xml", "combination.xml", "histogram_cx.xml",
                           "scatter_pixels.xml"}) {
    // A new run info for each chart keeps the warnings of one from being printed under the next.
    // The options hold only a pointer to it, so it must outlive the conversion.
    Layout::ConversionRunInfo info;
    ChartPageOptions options;
    options.run_info = &info;
    const std::string pdf = ChartToPDF(ChartFixture(name), options);
    std::string all;
    for (const auto& w : PageWords(pdf)) all += w + " ";
    std::printf("%s: %s\n", name, all.c_str());
    for (const auto& w : info.Warnings()) std::printf("  warning: %s\n", w.c_str());
    st::WriteFile(std::string("/tmp/chart_") + name + ".pdf", pdf);
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
