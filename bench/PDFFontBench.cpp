// PDF fonts: opening a standard font's face (what each page with such a font
// pays once per font), cached glyph outlines and widths of a standard font,
// decoding a two-byte string through a predefined CMap, and what a CJK page
// pays for a Unicode-keyed one the first time: unpacking, parsing, reading
// back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/KorvaneResources.h"

namespace {

// Argument: the standard font's index (0 Courier, 4 Helvetica, 12 Times-Roman).
void BM_PdfStandardFaceOpen(benchmark::State& state) {
  auto program = kyv::PDF::GetStandardFontProgram(static_cast<kyv::Int32>(state.range(0)));
  if (!program) {
    state.SkipWithError("no resources");
    return;
  }
  auto library = kyv::FT::GetGlobalLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(library->OpenFaceFromMemory(program));
}
BENCHMARK(BM_PdfStandardFaceOpen)->Arg(0)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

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

// Argument 0: unpack the stored tables; 1: load them; 2: read its CIDs' Unicode back.
void BM_PdfCMapUnicodeKeyedFirstUse(benchmark::State& state) {
  const std::string name = "UniKS-UTF16-H";
  std::vector<kyv::UInt8> text;
  if (!kyv::PDF::CMap::ReadPredefinedText(name, text)) {
    state.SkipWithError("no resources");
    return;
  }
  std::shared_ptr<const kyv::PDF::CMap> parsed = kyv::PDF::CMap::LoadPredefined(text.data(), text.size());
  for (auto _ : state) {
    if (state.range(0) == 0) {
      kyv::PDF::CMap::ReadPredefinedText(name, text);
      benchmark::DoNotOptimize(text.data());
    } else if (state.range(0) == 1) {
      benchmark::DoNotOptimize(kyv::PDF::CMap::LoadPredefined(text.data(), text.size()));
    } else {
      // A parsed copy, not the process's own, is read back anew each time.
      benchmark::DoNotOptimize(kyv::PDF::CMap::CIDUnicodeOf(parsed));
    }
  }
}
BENCHMARK(BM_PdfCMapUnicodeKeyedFirstUse)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
