// Word documents to PDF in memory with the built-in converter, beside
// LibreOffice's conversion of the same files (one soffice process per file,
// start-up included) when soffice is installed. The documents are
// bench/data/word/*.docx (see the README there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "OOXML/Conversion/OfficeToPDF.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"

namespace {

using namespace kyv;

const char* const kDocuments[] = {"long_text", "lists", "tables", "headers", "fields_math_controls"};

std::string Document(const char* name) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/bench/data/word/" + name + ".docx", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_WordToPDF(benchmark::State& state) {
  const char* name = kDocuments[state.range(0)];
  state.SetLabel(name);
  const std::string bytes = Document(name);
  if (bytes.empty()) {
    state.SkipWithError("the benchmark document is missing");
    return;
  }
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  Int32 pages = 0;
  for (auto _ : state) {
    PDF::PDFDoc doc;
    const OOXML::OfficeToPDFResult r =
        OOXML::ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    pages = r.pages;
  }
  state.counters["pages"] = pages;
  state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WordToPDF)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one soffice process per conversion, as a batch job runs it.
void BM_SofficeWordToPDF(benchmark::State& state) {
  const char* name = kDocuments[state.range(0)];
  state.SetLabel(name);
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed");
    return;
  }
  char dir[] = "/tmp/kyv_word_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string input = std::string(KYV_SOURCE_DIR) + "/bench/data/word/" + name + ".docx";
  const std::string command = "soffice -env:UserInstallation=file://" + std::string(dir) +
                              "/profile --headless --convert-to pdf --outdir " + dir + " " + input + " >/dev/null 2>&1";
  // The first start creates the profile; it is not measured.
  if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
}
BENCHMARK(BM_SofficeWordToPDF)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
