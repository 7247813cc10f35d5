// The workbook conversion's hot paths that were made cheaper on their own:
// shaping a sheet's numbers (context-free runs against HarfBuzz on the whole
// run), deflating page contents and object streams (level 5 against zlib's
// default) and encoding many small streams in turn. The bytes per run are reported so that the size cost of
// the level shows next to its time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/TextShaper.h"

using namespace kyv;

namespace {

// The face a workbook's default font falls back to, else Liberation Sans
// (which kerns "11", so runs with that pair are shaped whole).
const char* ShapingFont() {
  static const char* const kFaces[] = {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                                       "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
  for (const char* path : kFaces)
    if (std::ifstream(path).good()) return path;
  return nullptr;
}

// Texts as number formats show them: mostly distinct, as a sheet's are.
const std::vector<std::string>& NumberTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    char buf[64];
    for (int i = 0; i < 5000; ++i) {
      const double v = (i * 37 + 11) % 10007 / 7.0;
      std::snprintf(buf, sizeof buf, "%.2f", v);
      out.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "$%d,%03d.%02d", i % 97, i % 1000, i % 100);
      out.emplace_back(buf);
      std::snprintf(buf, sizeof buf, "%d%%", i % 300);
      out.emplace_back(buf);
    }
    return out;
  }();
  return texts;
}

// Arg 0: HarfBuzz shapes every run; 1: runs of context-free characters are
// put together from each character's shaping.
void BM_ShapeNumberRuns(benchmark::State& state) {
  const char* font = ShapingFont();
  if (font == nullptr) {
    state.SkipWithError("neither Carlito nor Liberation Sans is installed");
    return;
  }
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(font, "", 11 * 64, 96);
  TextShaper shaper;
  shaper.m_contextFreeRuns = state.range(0) != 0;
  const auto features = shaper.GetFeatures(0, 0);
  for (auto _ : state) {
    for (const std::string& text : NumberTexts()) {
      const ShapedRun run = shaper.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, features.get(), false);
      benchmark::DoNotOptimize(run.count);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(NumberTexts().size()));
}
BENCHMARK(BM_ShapeNumberRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page of a sheet's content: cells in marked content, each placed and
// shown, as the page writer writes them.
const std::string& SheetPageContent() {
  static const std::string content = [] {
    std::string out;
    char buf[256];
    for (int i = 0; i < 4000; ++i) {
      std::snprintf(buf, sizeof buf,
                    "/TD <</MCID %d>>BDC\rBT\r/TT0 1 Tf\r11 0 0 11 %.4g %.4g Tm\r[(%d.%02d)]TJ\rET\rEMC\r", i,
                    36.0 + (i % 10) * 48.25, 800.0 - (i / 10) * 14.4, (i * 37) % 1000, i % 100);
      out += buf;
    }
    return out;
  }();
  return content;
}

// Arg: the zlib level; the compressed size is reported.
void BM_DeflateSheetPage(benchmark::State& state) {
  const std::string& page = SheetPageContent();
  std::vector<Bytef> out(compressBound(static_cast<uLong>(page.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(page.data()), static_cast<uLong>(page.size()),
              static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(page.size()));
}
BENCHMARK(BM_DeflateSheetPage)->Arg(6)->Arg(Filters::kDocumentStreamCompression)->Unit(benchmark::kMicrosecond);

// Object streams of a save: a hundred small streams, each through its own
// encoder, as the saver makes them.
void BM_FlateEncodeObjectStreams(benchmark::State& state) {
  const std::string& page = SheetPageContent();
  const std::string part = page.substr(0, 8700);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto sink = std::make_unique<Filters::MemoryFilter>(4096, false);
      Filters::MemoryFilter* out = sink.get();
      Filters::FlateEncode encode(std::move(sink), Filters::kDocumentStreamCompression, 4096, false, false);
      Filters::FilterWriter w(encode);
      w.WriteBuffer(reinterpret_cast<const UChar*>(part.data()), static_cast<UInt32>(part.size()));
      w.Flush();
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FlateEncodeObjectStreams)->Unit(benchmark::kMillisecond);

}  // namespace
