// Pages a second through the front end's page loop (draw, encode to PNG,
// write) on 1, 2, 4 and 8 threads: the scaling is the figure. A 14-page
// corpus paper at 150 dpi.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Apps/Options.h"
#include "Apps/Rastavo.h"
#include "PDF/Korvane.h"

namespace {

const char* Quiet(kyv::Int32, const char*, void*) { return nullptr; }

void BM_PageLoop(benchmark::State& state) {
  const std::string pdf = std::string(KYV_CORPUS_DIR) + "/pdfjs-tracemonkey_with_editable_annotations.pdf";
  if (!std::filesystem::exists(pdf)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("rastavo_pageloop_bench_" + std::to_string(::getpid()));
  constexpr int kPages = 14;
  for (auto _ : state) {
    std::vector<std::string> texts{"rastavo", "-o", out.string(), "--noprompt", "--dpi", "150", pdf};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    rastavo::Options options;
    options.m_threads = static_cast<kyv::Int32>(state.range(0));
    options.m_callback = Quiet;
    std::string program = "/nowhere";
    benchmark::DoNotOptimize(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &program));
    kyv::Korvane::Terminate(0);
  }
  std::filesystem::remove_all(out);
  state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * kPages, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
