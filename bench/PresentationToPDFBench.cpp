// A 30-slide presentation (titles, bullets, tables, pictures and charts;
// tests/OOXML/data/presentations/bench_30_slides.pptx, made by
// tests/OOXML/scripts/presentation_fixtures.py) converted to PDF in memory;
// beside it, in the same run, LibreOffice converting the same file when
// soffice is installed, and the ratio of the two times. Both are
// wall-clock times; the counters give slides per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "OOXML/Presentation/PresentationToPDF.h"
#include "PDF/Korvane.h"

namespace {

using namespace kyv;

constexpr double kSlides = 30;

std::string DeckPath() { return std::string(KYV_SOURCE_DIR) + "/tests/OOXML/data/presentations/bench_30_slides.pptx"; }

const std::string& Deck() {
  static const std::string bytes = [] {
    std::ifstream in(DeckPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// Seconds per conversion of ours, for the ratio the LibreOffice case prints.
double g_ours_seconds = 0;

void BM_PresentationToPDF30Slides(benchmark::State& state) {
  if (Deck().empty()) {
    state.SkipWithError("the benchmark deck is missing");
    return;
  }
  Korvane::Initialize(nullptr);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      const std::string pdf = OOXML::ConvertPresentationToPDF(Deck().data(), Deck().size());
      benchmark::DoNotOptimize(pdf.data());
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) g_ours_seconds = total / static_cast<double>(state.iterations());
  state.counters["slides/s"] =
      benchmark::Counter(kSlides * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentationToPDF30Slides)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_LibreOfficePresentationToPDF30Slides(benchmark::State& state) {
  if (Deck().empty()) {
    state.SkipWithError("the benchmark deck is missing");
    return;
  }
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("LibreOffice (soffice) is not installed");
    return;
  }
  char dir_template[] = "/tmp/kyv-pptx-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string convert = std::string("soffice -env:UserInstallation=file://") + dir +
                              "/profile --headless --convert-to pdf --outdir " + dir + " " + DeckPath() +
                              " >/dev/null 2>&1";
  // The first start sets up the profile; it is not measured.
  if (std::system(convert.c_str()) != 0) {
    state.SkipWithError("soffice failed");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(convert.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["slides/s"] =
      benchmark::Counter(kSlides * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.iterations() > 0 && g_ours_seconds > 0) {
    const double theirs = total / static_cast<double>(state.iterations());
    state.counters["ours/LibreOffice"] = g_ours_seconds / theirs;
    std::printf("presentation to PDF, 30 slides: ours %.1f ms, LibreOffice %.1f ms, ratio %.3f\n",
                g_ours_seconds * 1000, theirs * 1000, g_ours_seconds / theirs);
  }
  std::system((std::string("rm -rf ") + dir).c_str());
}
BENCHMARK(BM_LibreOfficePresentationToPDF30Slides)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
