// Page analysis of a two-column text page and of an eight-page text
// document, beside pdftotext -bbox-layout over the same pages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqd.h"
#include "bench/PdfToTextKit.h"

namespace {

using namespace kyv::Qestra;

// The path starts from the KYV_SOURCE_DIR macro, so the working directory plays no part in finding
// the test data.
std::string Fixture(const char* name) {
  return std::string(KYV_SOURCE_DIR) + "/tests/Qestra/vadrel2/data/" + name;
}

// Opens the document once per iteration and analyses each page, as a
// program reading the whole file would.
void AnalyseDocument(benchmark::State& state, const char* name) {
  kyv::Korvane::Initialize("");
  // The benchmark library may call this function several times to settle on an iteration count,
  // and two benchmarks share it, so initialisation is guarded.
  if (!xqdIsInitialised()) xqdInit();
  const std::string path = Fixture(name);
  int64_t pages = 0;
  for (auto _ : state) {
    Toolkit* tk = toolkitCreate(nullptr);
    YZVDoc* doc = yzvDocCreate(tk, path.c_str(), 0);
    // The toolkit is freed here because the break jumps past the release at the foot of the loop.
    if (!doc) {
      state.SkipWithError("cannot open the fixture");
      toolkitFree(tk);
      break;
    }
    for (int i = 0; i < yzvDocPageCount(doc); ++i) {
      YZVPage* page = yzvDocGetPage(doc, i);
      // A page that cannot be loaded or analysed is left out of the count, so it lowers the
      // reported rate instead of stopping the run.
      if (page && analysePage(page) == 0) ++pages;
      benchmark::DoNotOptimize(page ? page->info.galleys.size() : 0);
      yzvPageRelease(page);
    }
    toolkitFree(tk);
    yzvErrorClear();
  }
  // The count runs over all iterations because kIsRate divides by the total time: 10 passes over
  // eight pages in 2 s give 40 pages/s.
  state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}

// Going through the same Fixture keeps both programs on the same file.
void PdfToText(benchmark::State& state, const char* name) {
  bench::TimePdfToText(state, "-bbox-layout", Fixture(name));
}

void BM_GalleyTwoColumnPage(benchmark::State& state) { AnalyseDocument(state, "two_columns.pdf"); }
void BM_GalleyEightPages(benchmark::State& state) { AnalyseDocument(state, "eight_pages.pdf"); }
void BM_PdfToTextTwoColumnPage(benchmark::State& state) { PdfToText(state, "two_columns.pdf"); }
void BM_PdfToTextEightPages(benchmark::State& state) { PdfToText(state, "eight_pages.pdf"); }

BENCHMARK(BM_GalleyTwoColumnPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfToTextTwoColumnPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleyEightPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfToTextEightPages)->Unit(benchmark::kMillisecond);

}  // namespace
