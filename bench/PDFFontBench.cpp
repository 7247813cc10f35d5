// PDF fonts: cached glyph outlines and widths of a standard font, and
// decoding a two-byte string through a predefined CMap.
#include <benchmark/benchmark.h>

#include <string>

#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/CMap.h"
#include "PDF/KorvaneResources.h"

namespace {

void BM_PdfFontCachedOutlines(benchmark::State& state) {
  kyv::PDF::InitBuiltinFontTables();
  kyv::PDF::Font font = kyv::PDF::Resource::GetBase14Font("Helvetica");
  for (kyv::UInt32 code = 32; code < 127; ++code) font.GetGlyphOutline(code);
  for (auto _ : state) {
    double sum = 0;
    for (kyv::UInt32 code = 32; code < 127; ++code) {
      benchmark::DoNotOptimize(font.GetGlyphOutline(code));
      sum += font.GetWidth(code);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_PdfFontCachedOutlines);

void BM_PdfCMapDecode(benchmark::State& state) {
  auto cmap = kyv::PDF::CMap::GetPredefined("90ms-RKSJ-H");
  std::string text;
  for (int i = 0; i < 512; ++i) text += i % 3 ? std::string("\x82\xA0", 2) : std::string("A");
  const auto* data = reinterpret_cast<const kyv::UChar*>(text.data());
  for (auto _ : state) {
    size_t at = 0;
    kyv::UInt32 sum = 0;
    while (at < text.size()) {
      kyv::UInt32 code;
      at += cmap->NextCode(data + at, text.size() - at, code);
      sum += cmap->MapToCID(code);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PdfCMapDecode);

}  // namespace
