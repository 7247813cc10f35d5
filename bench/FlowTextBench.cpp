// Shaping a 10,000-word text in 12 pt Liberation Serif, in lines of twelve
// words: through the pagination context (segmentation, coverage checks,
// glyph records, the cache emptied every iteration so that every line is
// shaped) against plain hb_shape over the same face and features.
#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>

#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

// Compares the cost of shaping text through the pagination context with calling HarfBuzz directly.
// Lines supplies the same text to both sides, and Setup gives each benchmark its own context with
// the font and features selected. The plain case takes its face and its feature flags from that
// context, so the difference in time is what the context adds around the shaper. Both report words
// as items, which makes their rates directly comparable.
constexpr int kWords = 10000;
constexpr int kWordsPerLine = 12;

const std::vector<std::string>& Lines() {
  // Built on the first call and then shared, so both benchmarks shape identical lines.
  static const std::vector<std::string> lines = [] {
    static const char* const words[] = {"The", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs,", "while",
                                        "typesetting", "office", "documents", "with", "kerning", "and", "ligatures",
                                        "fine", "affluent", "AVATAR", "efficient", "to", "of", "pagination."};
    std::vector<std::string> out;
    std::string line;
    UInt32 seed = 12345;
    for (int i = 0; i < kWords; ++i) {
      if (!line.empty()) line += ' ';
      // A fixed pseudo-random sequence: no two lines alike, as in real text.
      seed = seed * 1103515245u + 12345u;
      line += words[(seed >> 16) % (sizeof words / sizeof *words)];
      if ((i + 1) % kWordsPerLine == 0) {
        out.push_back(line);
        line.clear();
      }
    }
    // 10,000 words make 833 full lines and a last one of four words; without this step those four
    // would be counted as items but never shaped.
    if (!line.empty()) out.push_back(line);
    return out;
  }();
  return lines;
}

struct Setup {
  PaginationContextCore core;
  SimpleTextStyle style;
  bool ok = false;
  Setup() {
    // Must come before SetTextStyle, which needs the fonts to find a face.
    core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
    core.m_content_mode = 1;
    style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(12).SetKerning(true).SetStandardLigatures(true);
    // The family name is checked because a missing font may be replaced by another one, and the
    // timings would then describe the wrong face. The face is looked at only if the style could be
    // set.
    ok = core.Text().SetTextStyle(style) && core.Text().Face()->GetFamilyName() == "Liberation Serif";
  }
};

void BM_FlowTextShapeInContext(benchmark::State& state) {
  Setup s;
  if (!s.ok) {
    state.SkipWithError("Liberation Serif is not installed");
    return;
  }
  TextContext& text = s.core.Text();
  for (auto _ : state) {
    // Without this, every iteration after the first would find its lines in the cache and measure
    // lookups instead of shaping.
    text.ClearShapeCache();
    for (const std::string& line : Lines()) benchmark::DoNotOptimize(text.ShapeText(StringRef(line)).advance);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
  // The counter runs over the whole benchmark, so it is divided by the iterations to give the
  // calls for one pass over the text.
  state.counters["shaper_calls_per_iteration"] =
      static_cast<double>(text.ShaperCalls()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlowTextShapeInContext)->Unit(benchmark::kMillisecond);

void BM_FlowTextShapePlainHarfBuzz(benchmark::State& state) {
  Setup s;
  if (!s.ok) {
    state.SkipWithError("Liberation Serif is not installed");
    return;
  }
  // Taken from the context, so that kerning and ligatures are switched exactly as in the other
  // benchmark.
  const FeatureFlags flags = s.core.Text().Features();
  TextShaper source;
  const auto features = source.GetFeatures(flags.enabled, flags.disabled);
  // No destroy callback is passed, so HarfBuzz does not own the FreeType face. The face belongs to
  // s, which has to outlive the font; the font is destroyed below while s still exists.
  hb_font_t* font = hb_ft_font_create(s.core.Text().Face()->GetFTFace(), nullptr);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (const std::string& line : Lines()) {
      // One buffer serves all lines. Resetting it removes the previous glyphs and the segment
      // properties; otherwise new text would be added to a buffer that already holds shaped
      // output.
      hb_buffer_reset(buffer);
      hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), 0, static_cast<int>(line.size()));
      // Must follow the adding of the text, since script and direction are guessed from the
      // buffer's contents.
      hb_buffer_guess_segment_properties(buffer);
      // The cast relies on the feature records having the same memory layout as hb_feature_t.
      hb_shape(font, buffer, reinterpret_cast<const hb_feature_t*>(features->features.data()),
               static_cast<unsigned>(features->features.size()));
      unsigned n = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      Int64 width = 0;
      // Summing the advances reads every glyph position, giving a result comparable to the advance
      // that ShapeText returns.
      for (unsigned i = 0; i < n; ++i) width += pos[i].x_advance;
      benchmark::DoNotOptimize(width);
    }
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_FlowTextShapePlainHarfBuzz)->Unit(benchmark::kMillisecond);

}  // namespace
