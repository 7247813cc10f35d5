// The first page of a CJK document: unpacking and parsing the collection's
// Unicode CMap that a fallback font needs, and opening a document and drawing
// its first page at 20 dpi once the process holds what it unpacked.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PDF/Font/CMap.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

namespace {

void BM_PredefinedCMapUnpack(benchmark::State& state, const char* name) {
  std::vector<kyv::UInt8> text;
  for (auto _ : state) {
    if (!kyv::PDF::CMap::ReadPredefinedText(name, text)) {
      state.SkipWithError("no built-in resources");
      return;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// A collection's Unicode CMap, and the Unicode-keyed encoding CMap and
// Unicode CMap a Korean page with a non-embedded font reads.
BENCHMARK_CAPTURE(BM_PredefinedCMapUnpack, Japan1UCS2, "Adobe-Japan1-UCS2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PredefinedCMapUnpack, UniKSUTF16, "UniKS-UTF16-H")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PredefinedCMapUnpack, Korea1UCS2, "Adobe-Korea1-UCS2")->Unit(benchmark::kMillisecond);

// Making the CMap from what the resources store: its tables copied in place.
void BM_PredefinedCMapLoad(benchmark::State& state, const char* name) {
  std::vector<kyv::UInt8> text;
  if (!kyv::PDF::CMap::ReadPredefinedText(name, text)) {
    state.SkipWithError("no built-in resources");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kyv::PDF::CMap::LoadPredefined(text.data(), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_PredefinedCMapLoad, Japan1UCS2, "Adobe-Japan1-UCS2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PredefinedCMapLoad, UniKSUTF16, "UniKS-UTF16-H")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PredefinedCMapLoad, Korea1UCS2, "Adobe-Korea1-UCS2")->Unit(benchmark::kMillisecond);

void BM_CJKFirstPage(benchmark::State& state) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/pdfminer-jo.pdf";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  for (auto _ : state) {
    kyv::PDF::PDFDoc doc(path.c_str());
    kyv::PDF::PDFDraw draw(20);
    kyv::Int32 w, h, stride;
    double dpi;
    benchmark::DoNotOptimize(draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, kyv::PDF::PDFDraw::kRGB));
  }
}
BENCHMARK(BM_CJKFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace
