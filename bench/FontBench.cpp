// Glyph outline retrieval from a FreeType face: cold (the face's outline
// cache emptied before every pass, so each glyph is loaded and decomposed by
// FreeType) and cached (every glyph already decomposed), over the printable
// ASCII glyphs of Liberation Sans. Also the cost of opening a face from memory.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "FontSupport/FreeTypeLibrary.h"

namespace {

const char* kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct FontFixture {
  kyv::FT::FreeTypeLibrary library;
  std::shared_ptr<kyv::FT::FreeTypeFace> face;
  std::vector<kyv::UInt32> glyphs;
  std::vector<kyv::UInt8> bytes;

  FontFixture() {
    std::ifstream in(kFontPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;
    face = library.OpenFaceFromMemory(bytes.data(), static_cast<kyv::UInt32>(bytes.size()));
    for (kyv::UInt32 c = 0x21; c < 0x7F; ++c) glyphs.push_back(face->GetGlyphIndex(c));
  }
};

FontFixture& Fixture() {
  static FontFixture fixture;
  return fixture;
}

void BM_GlyphOutlineCold(benchmark::State& state) {
  FontFixture& f = Fixture();
  if (!f.face) {
    state.SkipWithError("Liberation Sans is not installed");
    return;
  }
  for (auto _ : state) {
    f.face->ClearOutlineCache();
    for (kyv::UInt32 g : f.glyphs) benchmark::DoNotOptimize(f.face->GetGlyphOutline(g).ops.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.glyphs.size()));
}
BENCHMARK(BM_GlyphOutlineCold);

void BM_GlyphOutlineCached(benchmark::State& state) {
  FontFixture& f = Fixture();
  if (!f.face) {
    state.SkipWithError("Liberation Sans is not installed");
    return;
  }
  for (kyv::UInt32 g : f.glyphs) f.face->GetGlyphOutline(g);
  for (auto _ : state) {
    for (kyv::UInt32 g : f.glyphs) benchmark::DoNotOptimize(f.face->GetGlyphOutline(g).ops.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.glyphs.size()));
}
BENCHMARK(BM_GlyphOutlineCached);

void BM_OpenFaceFromMemory(benchmark::State& state) {
  FontFixture& f = Fixture();
  if (f.bytes.empty()) {
    state.SkipWithError("Liberation Sans is not installed");
    return;
  }
  auto data = std::make_shared<kyv::FontSupport::FontData>(static_cast<kyv::UInt32>(f.bytes.size()));
  std::copy(f.bytes.begin(), f.bytes.end(), data->Data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.library.OpenFaceFromMemory(data).get());
  }
}
BENCHMARK(BM_OpenFaceFromMemory);

}  // namespace
