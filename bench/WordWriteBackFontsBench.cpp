// The update entry point on a document that carries its fonts: every round
// trip embeds the two installed faces its text uses (about 1.4 MB of font
// data, keyed and obfuscated) besides writing the document back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "OOXML/Conversion/OfficeToPDF.h"

namespace kyv {
namespace {

void BM_UpdateWordFromFlowEmbeddingFonts(benchmark::State& state) {
  const std::string source = std::string(KYV_SOURCE_DIR) + "/tests/OOXML/data/word_docx/embedfonts.docx";
  const std::string out = "/tmp/kyv-update-fonts-bench-" + std::to_string(::getpid()) + ".docx";
  for (auto _ : state) {
    const OOXML::OfficeToPDFResult r = OOXML::UpdateWordFromFlow(source, out);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove(out, ec);
  state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateWordFromFlowEmbeddingFonts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kyv
