// The workbook conversion's hot paths that were made cheaper on their own:
// shaping a sheet's numbers (context-free runs against HarfBuzz on the whole
// run), deflating page contents and object streams (level 5 against zlib's
// default) and encoding many small streams in turn. The bytes per run are reported so that the size cost of
// the level shows next to its time. Then the numbers of page contents
// (coordinates with fractions) written as PDF text, and a sheet's structure tree: tagged
// table cells written page by page and the document saved. Then the
// sheet's numbers read from their texts, cells written one by one as a
// sheet's lines give them to the page writer (style, font and glyphs for
// every cell), and cell texts cut into the segments lines break between.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Common/NumberFormat.h"
#include "Common/NumberLexer.h"
#include "Common/StringRef.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/TextShaper.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/impl/RunBuilder.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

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

// Text positions of a sheet's page, as each Tm gives them: fractions of
// points between 0 and 1,000.
void BM_FormatContentNumbers(benchmark::State& state) {
  std::vector<double> values;
  for (int i = 0; i < 10000; ++i) values.push_back(36.0 + (i % 10) * 48.25 + (i % 7) * 0.013 + i * 0.0731);
  char buffer[64];
  for (auto _ : state) {
    for (double v : values) benchmark::DoNotOptimize(Filters::detail::FormatNumber(v, buffer, sizeof buffer));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(values.size()));
}
BENCHMARK(BM_FormatContentNumbers)->Unit(benchmark::kMicrosecond);

// Pages of a sheet as the page writer gets them: a table part per page, each
// row's cells tagged with their position and holding one short number, so
// that every cell becomes a structure element with one marked-content id.
// The document is then saved to memory. Arg: pages (50 rows of 10 cells).
void BM_SheetStructureTree(benchmark::State& state) {
  const char* font = ShapingFont();
  if (font == nullptr) {
    state.SkipWithError("neither Carlito nor Liberation Sans is installed");
    return;
  }
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(font, "", 11 * 64, 72);
  FontSupport::FontDescription desc;
  face->Describe(desc);
  std::vector<FT::cGlyphPos> glyphs;
  for (char c : std::string("12.50")) {
    FT::cGlyphPos g{};
    g.glyph = static_cast<Int32>(face->GetGlyphIndex(static_cast<UInt32>(c)));
    g.code = static_cast<UInt32>(c);
    g.x = static_cast<Int32>(glyphs.size()) * 220;
    g.advance = 220;
    glyphs.push_back(g);
  }
  const Int32 pages = static_cast<Int32>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    PDF::PDFDoc doc;
    Layout::ConversionRunInfo log;
    {
      PDF::FlowToPDFStream w(doc, &log);
      w.BeginDocument();
      Int32 row_index = 0;
      for (Int32 p = 0; p < pages; ++p) {
        w.BeginPage(24480, 31680);
        w.BeginStructure(StringRef("<<Worksheet::Sheet1>>"));
        w.BeginStructure(StringRef("<<Table::1>>"));
        Layout::TextStyleRecord style;
        style.size = 11 * 40;
        style.w6 = static_cast<Int32>(0xFF000000u);
        w.SetTextStyle(style);
        w.SetFont(desc, Layout::TextMetrics{{396, -88, 0}}, face.get());
        for (Int32 r = 0; r < 50; ++r, ++row_index) {
          const std::string row = "<<TR::" + std::to_string(row_index) + ">>";
          w.BeginStructure(StringRef(row));
          for (Int32 c = 0; c < 10; ++c) {
            const std::string cell = "<<TD::[" + std::to_string(c) + "," + std::to_string(row_index) + "]>>";
            const Int32 x = 1440 + c * 2200, y = 1440 + r * 580;
            w.BeginStructure(StringRef(cell));
            w.MoveBy(x, y);
            w.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
            w.MoveBy(-x, -y);
            w.EndStructure(StringRef(cell));
          }
          w.EndStructure(StringRef(row));
        }
        w.EndStructure(StringRef("<<Table::1>>"));
        w.EndStructure(StringRef("<<Worksheet::Sheet1>>"));
        w.EndPage();
      }
      w.EndDocument();
    }
    const char* buffer = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
    bytes = size;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * pages * 500);
}
BENCHMARK(BM_SheetStructureTree)->Arg(40)->Unit(benchmark::kMillisecond);

// A sheet's numbers as its XML holds them, read back. Arg 0: a copy and the
// C-locale strtod (the way every number went before); 1: StringRef::ToDouble,
// which reads plain decimal texts without either.
void BM_ReadSheetNumbers(benchmark::State& state) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
      std::snprintf(buf, sizeof buf, "%.17g", (i * 7919 % 100003) / 13.0);
      out.emplace_back(buf);
      out.emplace_back(std::to_string(i * 31 % 5000));
    }
    return out;
  }();
  const bool direct = state.range(0) != 0;
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& text : texts) {
      double v = 0;
      if (direct) {
        StringRef(text).ToDouble(&v);
      } else {
        char buf[512];
        std::memcpy(buf, text.data(), text.size() + 1);
        ParseDouble(buf, &v);
      }
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ReadSheetNumbers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Cells as lines hand them to the page writer: each sets its text style and
// font again and draws its few glyphs in a marked cell; the page's content
// is written and the document saved. Arg: pages of 50 rows by 10 cells.
void BM_SheetCellRuns(benchmark::State& state) {
  const char* font = ShapingFont();
  if (font == nullptr) {
    state.SkipWithError("neither Carlito nor Liberation Sans is installed");
    return;
  }
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(font, "", 11 * 64, 72);
  FontSupport::FontDescription desc;
  face->Describe(desc);
  const std::vector<std::string>& texts = NumberTexts();
  std::vector<std::vector<FT::cGlyphPos>> cells;
  for (size_t i = 0; i < 500; ++i) {
    std::vector<FT::cGlyphPos> glyphs;
    Int32 x = 0;
    for (char c : texts[i * 7 % texts.size()]) {
      FT::cGlyphPos g{};
      g.glyph = static_cast<Int32>(face->GetGlyphIndex(static_cast<UInt32>(c)));
      g.code = static_cast<UInt32>(c);
      g.x = x;
      g.advance = 203 + (c == '.' ? -100 : 0);
      x += g.advance;
      glyphs.push_back(g);
    }
    cells.push_back(std::move(glyphs));
  }
  const Int32 pages = static_cast<Int32>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    PDF::PDFDoc doc;
    Layout::ConversionRunInfo log;
    {
      PDF::FlowToPDFStream w(doc, &log);
      w.BeginDocument();
      for (Int32 p = 0; p < pages; ++p) {
        w.BeginPage(24480, 31680);
        for (Int32 i = 0; i < 500; ++i) {
          const std::string cell = "<<TD::[" + std::to_string(i % 10) + "," + std::to_string(p * 50 + i / 10) + "]>>";
          const Int32 x = 1440 + i % 10 * 2200, y = 1440 + i / 10 * 580;
          w.BeginStructure(StringRef(cell));
          w.MoveBy(x, y);
          Layout::TextStyleRecord style;
          style.size = 11 * 40;
          style.w6 = static_cast<Int32>(0xFF000000u);
          w.SetFillColor(0xFF000000u);
          w.SetTextStyle(style);
          w.SetFont(desc, Layout::TextMetrics{{396, -88, 0}}, face.get());
          w.DrawGlyphs(cells[static_cast<size_t>(i)].data(), static_cast<UInt32>(cells[static_cast<size_t>(i)].size()));
          w.MoveBy(-x, -y);
          w.EndStructure(StringRef(cell));
        }
        w.EndPage();
      }
      w.EndDocument();
    }
    const char* buffer = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
    bytes = size;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * pages * 500);
}
BENCHMARK(BM_SheetCellRuns)->Arg(20)->Unit(benchmark::kMillisecond);

// A sheet's cell texts (numbers as formatted, labels and notes) cut into
// the segments lines break between, as every cell paragraph is before its
// line is built.
void BM_CutCellTextSpans(benchmark::State& state) {
  std::vector<std::string> texts = NumberTexts();
  for (int i = 0; i < 5000; ++i) texts.push_back("item " + std::to_string(i) + " note " + std::to_string(i % 97));
  Layout::SharedRunText out;
  size_t spans = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      out.spans.clear();
      Layout::CutTextSpans(StringRef(t), true, false, out);
      spans += out.spans.size();
    }
  }
  benchmark::DoNotOptimize(spans);
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(texts.size()));
}
BENCHMARK(BM_CutCellTextSpans)->Unit(benchmark::kMicrosecond);

}  // namespace
