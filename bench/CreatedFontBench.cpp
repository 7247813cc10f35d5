// Fonts the library writes: a Unicode-mode CID font made from a TrueType
// program (its 128 KB CIDToGIDMap), a flagged font regenerated as a subset
// of 500 glyphs, shaping 100 characters, and glyph boxes for a page of text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Font.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontRegeneration.h"
#include "PDF/Font/ShapedText.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Text/GlyphBboxCache.h"
#include "PDF/Font/FontGenerator.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

// Times four font jobs on DejaVu Sans with Google Benchmark. Program supplies the font bytes,
// NewDoc a fresh document, and CIDFont joins the two into a Type0 font. Each benchmark first
// checks that the bytes are there and skips itself with an error if not. Where setup would distort
// the figure, it runs before the loop or with the timer paused.
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The static is filled on the first call and lives until exit, so the pointer CIDFont takes into
// it stays valid. A file that cannot be opened leaves the string empty, which the benchmarks test
// for.
const std::string& Program() {
  static const std::string bytes = [] {
    std::ifstream in(kDejaVuSans, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return bytes;
}

std::unique_ptr<kyv::PDF::PDFDoc> NewDoc() {
  // Initializing a static runs Initialize once, before the first document is made, however many
  // benchmarks call this.
  static bool ready = [] {
    kyv::Korvane::Initialize(nullptr);
    return true;
  }();
  (void)ready;
  auto doc = std::make_unique<kyv::PDF::PDFDoc>();
  return doc;
}

kyv::PDF::Font CIDFont(kyv::PDF::PDFDoc& doc, kyv::Int32 mode, bool subset) {
  const std::string& p = Program();
  return kyv::PDF::Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), reinterpret_cast<const kyv::UInt8*>(p.data()),
                                                    static_cast<kyv::UInt32>(p.size()), true, subset, mode);
}

void BM_CreateUnicodeCIDFont(benchmark::State& state) {
  if (Program().empty()) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  for (auto _ : state) {
    // Making and destroying the document falls inside the timed region here, along with creating
    // the font.
    auto doc = NewDoc();
    benchmark::DoNotOptimize(CIDFont(*doc, kyv::PDF::Fnt::UnicodeCIDs, false).GetSDFObj());
  }
}
BENCHMARK(BM_CreateUnicodeCIDFont)->Unit(benchmark::kMillisecond);

void BM_RegenerateSubset500Glyphs(benchmark::State& state) {
  if (Program().empty()) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  kyv::SDF::FontGenerator generator;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = NewDoc();
    kyv::PDF::Font font = CIDFont(*doc, kyv::PDF::Fnt::GlyphIndexCIDs, true);
    kyv::SDF::Obj* dict = font.GetSDFObj();
    kyv::SDF::Obj* used = dict->FindObj("_Subst");
    // Each entry holds 2 in its upper 32 bits and the glyph index in bits 16 to 31: glyph 1 gives
    // 8589934592 + 65536 = 8590000128. Such values are far below 2^53, so a double holds them
    // exactly.
    for (kyv::UInt32 g = 1; g <= 500; ++g) used->PushBackNumber(2 * 4294967296.0 + (g << 16));
    // Lets go of the font handle while the timer is paused; from here on only dict is used, so doc
    // must outlive the call below.
    font = kyv::PDF::Font();
    kyv::Int32 counter = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kyv::PDF::SubsetFlaggedFont(*doc->GetSDFDoc(), dict, &counter, generator));
  }
}
BENCHMARK(BM_RegenerateSubset500Glyphs)->Unit(benchmark::kMillisecond);

void BM_ShapeHundredCharacters(benchmark::State& state) {
  if (Program().empty()) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  auto doc = NewDoc();
  kyv::PDF::Font font = CIDFont(*doc, kyv::PDF::Fnt::GlyphIndexCIDs, false);
  std::string text;
  while (text.size() < 100) text += "Office affinity, fluffy waffles. ";
  // The phrase has 33 characters, so the loop stops at 132 and this cuts to the 100 that
  // SetItemsProcessed counts.
  text.resize(100);
  const kyv::UString u(kyv::StringRef(text.c_str()));
  for (auto _ : state) benchmark::DoNotOptimize(font.GetShapedText(u)->GetGlyphCount());
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ShapeHundredCharacters)->Unit(benchmark::kMillisecond);

// 50 lines of 80 characters, each character's box from a document's cache
// that starts empty.
void BM_GlyphBoxesForAPage(benchmark::State& state) {
  if (Program().empty()) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  std::string line;
  // The literal has 54 characters, so the line is all of it plus its first 26.
  for (int i = 0; i < 80; ++i) line += static_cast<char>("The quick brown fox jumps over the lazy dog 0123456789"[i % 54]);
  for (auto _ : state) {
    // A new document each iteration keeps boxes from an earlier pass out of the cache; after the
    // first line, every character is a repeat.
    state.PauseTiming();
    auto doc = NewDoc();
    kyv::PDF::Font font = CIDFont(*doc, kyv::PDF::Fnt::UnicodeCIDs, false);
    kyv::PDF::GlyphBboxCache& cache = kyv::PDF::GlyphBboxCache::ForDocument(*doc->GetSDFDoc());
    state.ResumeTiming();
    for (int l = 0; l < 50; ++l) {
      for (char c : line) {
        kyv::PDF::Rect box;
        benchmark::DoNotOptimize(cache.CreateGlyphBBox(font, static_cast<kyv::UInt32>(c), box, false));
      }
    }
  }
  // 50 lines of 80 characters make 4000 boxes per iteration.
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_GlyphBoxesForAPage)->Unit(benchmark::kMillisecond);

}  // namespace
