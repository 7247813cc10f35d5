// Office files converted to PDF many to one process, as a service converts
// them: the Word documents, workbooks and presentations of the batch lists
// (bench/data/batch/*.txt, files of the office corpus) through the
// conversion by file type, timed beside LibreOffice converting the same
// files in one call (soffice --convert-to pdf f1 ... fN) in the same run;
// and the cost per page of a long report (bench/data/word/long_report.docx).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "bench/SofficeRatioKit.h"

namespace {

using namespace kyv;

const char* const kLists[] = {"docx40", "xlsx40", "pptx"};

// The files of a batch list that exist, found in the office corpus beside
// the PDF corpus.
std::vector<std::string> BatchFiles(const char* list) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/bench/data/batch/" + list + ".txt");
  const std::string corpus = std::string(KYV_CORPUS_DIR) + "/../office-corpus/";
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t at = line.find("office-corpus/");
    const std::string path = at == std::string::npos ? line : corpus + line.substr(at + 14);
    if (std::ifstream(path).good()) out.push_back(path);
  }
  return out;
}

// One file converted and written to memory as the batch converter does;
// the pages, or -1 when it fails.
Int32 ConvertOne(const std::string& path) {
  try {
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> conversion =
        PDF::UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
    while (conversion->GetStatus() == PDF::iDocumentConversion::eInProgress) conversion->ConvertNextPage();
    if (conversion->GetStatus() != PDF::iDocumentConversion::eDone) return -1;
    const char* bytes = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(bytes, size, SDF::SDFDoc::e_remove_unreferenced, nullptr, "%PDF-1.7");
    benchmark::DoNotOptimize(bytes);
    return static_cast<Int32>(conversion->GetConvertedPageCount());
  } catch (const Common::Exception&) {
    return -1;
  }
}

void InitialiseOnce() {
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
}

// The batch in this process beside soffice's one call over the same files:
// ours_ms, soffice_ms and their ratio.
void BM_OfficeBatchBesideSoffice(benchmark::State& state) {
  const char* list = kLists[state.range(0)];
  state.SetLabel(list);
  const std::vector<std::string> files = BatchFiles(list);
  if (files.empty()) {
    state.SkipWithError("the office corpus is missing");
    return;
  }
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("LibreOffice (soffice) is not installed");
    return;
  }
  char dir[] = "/tmp/kyv_batch_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string inputs;
  for (const std::string& f : files) inputs += (inputs.empty() ? "" : " ") + f;
  InitialiseOnce();
  Int32 pages = 0, failed = 0;
  bench::TimeBesideSoffice(state, dir, inputs, [&] {
    pages = 0;
    failed = 0;
    for (const std::string& f : files) {
      const Int32 n = ConvertOne(f);
      if (n < 0) ++failed;
      else pages += n;
    }
  });
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["pages"] = pages;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_OfficeBatchBesideSoffice)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The batch alone, for profiles and quick comparisons.
void BM_OfficeBatch(benchmark::State& state) {
  const char* list = kLists[state.range(0)];
  state.SetLabel(list);
  const std::vector<std::string> files = BatchFiles(list);
  if (files.empty()) {
    state.SkipWithError("the office corpus is missing");
    return;
  }
  InitialiseOnce();
  Int32 pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    pages = 0;
    for (const std::string& f : files) pages += std::max(0, ConvertOne(f));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  }
  state.counters["pages"] = pages;
  if (pages > 0 && state.iterations() > 0)
    state.counters["ms/page"] = seconds * 1000 / static_cast<double>(state.iterations()) / pages;
}
BENCHMARK(BM_OfficeBatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds a page of a long Word report (headings, prose, a table of a
// few pages, a page-number field), converted and written, after a first
// conversion that loads the fonts.
void BM_LongReportPerPage(benchmark::State& state) {
  const std::string path = std::string(KYV_SOURCE_DIR) + "/bench/data/word/long_report.docx";
  if (!std::ifstream(path).good()) {
    state.SkipWithError("bench/data/word/long_report.docx is missing");
    return;
  }
  InitialiseOnce();
  if (ConvertOne(path) <= 0) {
    state.SkipWithError("the report does not convert");
    return;
  }
  Int32 pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    pages = ConvertOne(path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  }
  state.counters["pages"] = pages;
  if (pages > 0 && state.iterations() > 0)
    state.counters["ms/page"] = seconds * 1000 / static_cast<double>(state.iterations()) / pages;
}
BENCHMARK(BM_LongReportPerPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
