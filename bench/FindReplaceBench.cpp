// Finding a word over a 50-page text document beside pdftotext over the
// same pages, and pages per second of a replace and a translation export.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "bench/PdfToTextKit.h"

namespace {

using namespace kyv::Qestra;

const std::string& Fixture() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/vadrel2/find_fixtures/pages50.pdf";
  return path;
}
constexpr int kPages = 50;

void BM_FindWordFiftyPages(benchmark::State& state) {
  std::vector<FoundText> found;
  FindOptions options{};
  options.whole_words = true;
  for (auto _ : state) {
    if (FindText(Fixture(), "needle", options, &found) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(found.size());
  }
  state.counters["matches"] = double(found.size());
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PdfToTextFiftyPages(benchmark::State& state) { bench::TimePdfToText(state, "", Fixture()); }

void BM_ReplaceTextFiftyPages(benchmark::State& state) {
  const std::string out = "/tmp/rastavo_bench_replace_" + std::to_string(getpid()) + ".pdf";
  ReplaceCounts counts;
  for (auto _ : state) {
    // A common word, so that every page is changed and saved.
    if (ReplaceTextInPdf(Fixture(), out, {{"alpha", "omega", false, true, false}}, ReplaceSettings{}, &counts) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
  }
  std::remove(out.c_str());
  state.counters["replaced"] = double(counts.replaced);
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TranslateExportFiftyPages(benchmark::State& state) {
  std::string xliff;
  for (auto _ : state) {
    if (TranslateExportPdf(Fixture(), 0, -1, &xliff) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(xliff.size());
  }
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FindWordFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfToTextFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceTextFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateExportFiftyPages)->Unit(benchmark::kMillisecond);

}  // namespace
