// Converting a 200-slide binary presentation to PresentationML, beside
// LibreOffice's conversion of the same file (start-up included) when
// soffice is installed. The deck is bench/data/deck200.ppt.gz (see the
// README there).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "office_b2x/PresentationProcessing/PptToPptx.h"

namespace {

using namespace kyv;

constexpr double kSlides = 200;

const std::vector<UInt8>& Deck() {
  static const std::vector<UInt8> bytes = [] {
    std::vector<UInt8> out;
    gzFile in = gzopen((std::string(KYV_SOURCE_DIR) + "/bench/data/deck200.ppt.gz").c_str(), "rb");
    if (!in) return out;
    UInt8 buf[1 << 16];
    for (int n; (n = gzread(in, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    gzclose(in);
    return out;
  }();
  return bytes;
}

void BM_PptToPptx200Slides(benchmark::State& state) {
  if (Deck().empty()) {
    state.SkipWithError("bench/data/deck200.ppt.gz is missing");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = b2xtranslator::ConvertPptToPptx(Deck()).size();
  state.counters["slides/s"] = benchmark::Counter(kSlides, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pptx_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PptToPptx200Slides)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one soffice process per conversion, as a batch job runs it.
void BM_SofficePptToPptx200Slides(benchmark::State& state) {
  if (Deck().empty() || std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice or the deck is missing");
    return;
  }
  char dir[] = "/tmp/kyv_ppt_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string ppt = std::string(dir) + "/deck200.ppt";
  std::ofstream(ppt, std::ios::binary)
      .write(reinterpret_cast<const char*>(Deck().data()), static_cast<std::streamsize>(Deck().size()));
  const std::string command = "soffice -env:UserInstallation=file://" + std::string(dir) +
                              "/profile --headless --convert-to pptx --outdir " + dir + " " + ppt +
                              " >/dev/null 2>&1";
  // The first start creates the profile; it is not measured.
  if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  }
  state.counters["slides/s"] = benchmark::Counter(kSlides, benchmark::Counter::kIsIterationInvariantRate);
  std::system(("rm -rf " + std::string(dir)).c_str());
}
BENCHMARK(BM_SofficePptToPptx200Slides)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
