// The flow page writer alone: Letter pages of 45 lines of 90 glyphs in
// 11 pt Liberation Serif, with a rule under each page's first line, written
// into a document and saved in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// At 520 units a line, 45 lines take 23400 units, which fits the 25920 left between margins of
// 2880 on a page 31680 high.
constexpr int kPages = 20;
constexpr int kLines = 45;
constexpr int kGlyphs = 90;

void BM_FlowPDFWriterPages(benchmark::State& state) {
  FT::FreeTypeLibrary lib;
  std::shared_ptr<FT::FreeTypeFace> face;
  // A failed open may arrive as an exception. It is swallowed so that the null check below handles
  // it, and the case is skipped instead of ending the program.
  try {
    face = lib.OpenFaceFromFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "", 11 * 64, 72);
  } catch (...) {
  }
  if (!face) {
    state.SkipWithError("Liberation Serif is not installed");
    return;
  }
  FontSupport::FontDescription desc;
  face->Describe(desc);
  const std::string letters = "Thequickbrownfoxjumpsoverthelazydog,whiletypesettingofficedocuments.";
  std::vector<FT::cGlyphPos> line;
  Int32 x = 0;
  for (int i = 0; i < kGlyphs; ++i) {
    // Every seventh glyph is a space, at indexes 6, 13 and so on up to 83, giving 12 spaces in the
    // 90. The letter at such an index is passed over.
    const unsigned char c = i % 7 == 6 ? ' ' : static_cast<unsigned char>(letters[i % letters.size()]);
    FT::cGlyphPos g{};
    g.glyph = static_cast<Int32>(face->GetGlyphIndex(c));
    g.code = c;
    g.x = x;
    // Converts font design units to fortieths of a point at 11 points: with 2048 units to the em,
    // an advance of 1024 becomes 1024 * 11 * 40 / 2048 = 220.
    g.advance = static_cast<Int32>(std::lround(face->GetGlyphAdvance(static_cast<UInt32>(g.glyph)) * 11.0 * 40 /
                                               face->GetUnitsPerEm()));
    // The extra 60 moves the following glyph but is not added to the space's own advance, so the
    // writer meets positions that differ from the sum of advances.
    x += g.advance + (c == ' ' ? 60 : 0);  // justification stretches the spaces
    line.push_back(g);
  }
  Layout::TextStyleRecord style;
  style.size = 440;
  style.w6 = static_cast<Int32>(0xFF000000);
  UInt64 bytes = 0;
  for (auto _ : state) {
    PDF::PDFDoc doc;
    PDF::FlowToPDFStream writer(doc, nullptr);
    writer.BeginDocument();
    for (int p = 0; p < kPages; ++p) {
      // Letter size in fortieths of a point: 612 * 40 by 792 * 40.
      writer.BeginPage(24480, 31680);
      // Style and font are set again for each page, so that cost is part of the measured page.
      writer.SetTextStyle(style);
      writer.SetFont(desc, Layout::TextMetrics{}, face.get());
      writer.MoveBy(2880, 2880);
      for (int l = 0; l < kLines; ++l) {
        writer.MoveBy(0, 520);
        writer.DrawGlyphs(line.data(), static_cast<UInt32>(line.size()));
        if (l == 0) {
          writer.SetFillColor(0xFF000000);
          // 18720 is the page width less two margins of 2880, and 20 units make a rule half a
          // point thick.
          writer.Rect(0, 120, 18720, 20);
        }
      }
      writer.EndPage();
    }
    writer.EndDocument();
    const char* out = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
    bytes += size;
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPages, benchmark::Counter::kIsRate);
  state.counters["bytes_per_document"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlowPDFWriterPages)->Unit(benchmark::kMillisecond);

}  // namespace
