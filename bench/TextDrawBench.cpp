// Text drawing through the page renderer: a page of Type 3 glyphs (each a
// content stream run under the font matrix) and a page in a font without a
// program (substitute outlines fitted to the PDF widths, their coverage from
// the glyph cache); glyph cache lookups alone; and the hinter's verdict on
// a run of text, from the run's whole outline or from its glyphs' shapes;
// glyph masks made from outlines; eight text pages of the corpus drawn.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/GlyphCache.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/PDFDraw.h"
#include "tests/PDF/ContentTestKit.h"

namespace {

using kyv::PDF::testing::OpenedPdf;
using kyv::PDF::testing::PdfBuilder;

// 40 lines of 60 characters at 9 pt.
std::string TextPage() {
  std::string content = "BT /F1 9 Tf 12 TL 20 560 Td ";
  std::string line = "(";
  for (int i = 0; i < 60; ++i) line += static_cast<char>('A' + i % 26);
  line += ") '";
  for (int i = 0; i < 40; ++i) content += line + "\n";
  return content + "ET";
}

void DrawPages(benchmark::State& state, const PdfBuilder& builder) {
  kyv::Korvane::Initialize(nullptr);
  OpenedPdf pdf(builder);
  kyv::PDF::PDFDraw draw(72);
  for (auto _ : state) {
    kyv::Int32 w = 0, h = 0, stride = 0;
    double dpi = 0;
    const kyv::UChar* px =
        draw.GetBitmap(kyv::PDF::Page(pdf.Page1()), w, h, stride, dpi, kyv::PDF::PDFDraw::kGray);
    benchmark::DoNotOptimize(px);
  }
  state.SetItemsProcessed(state.iterations() * 2400);
}

void BM_DrawType3Text(benchmark::State& state) {
  PdfBuilder b;
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.SetStream(4, "", TextPage());
  std::string names, procs, widths;
  for (int i = 0; i < 26; ++i) {
    widths += "600 ";
    names += " /g" + std::to_string(i);
    procs += " /g" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R";
    b.SetStream(6 + i, "", "600 0 0 0 500 700 d1 0 0 m 500 0 l 250 700 l h f 100 100 300 " +
                               std::to_string(100 + 20 * i) + " re f");
  }
  b.Set(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 600 700] "
           "/FirstChar 65 /LastChar 90 /Widths [" + widths + "] /Encoding << /Differences [65" + names + "] >> /CharProcs <<" + procs + " >> >>");
  DrawPages(state, b);
}
BENCHMARK(BM_DrawType3Text)->Unit(benchmark::kMillisecond);

void BM_DrawSubstitutedText(benchmark::State& state) {
  PdfBuilder b;
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 612] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.SetStream(4, "", TextPage());
  std::string widths;
  for (int i = 0; i < 26; ++i) widths += "640 ";
  b.Set(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 65 /LastChar 90 /Widths [" + widths +
               "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>");
  b.Set(6, "<< /Type /FontDescriptor /FontName /Verdana /Flags 32 /FontBBox [0 -200 1000 900] >>");
  DrawPages(state, b);
}
BENCHMARK(BM_DrawSubstitutedText)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Glyph coverage lookups that hit: 80 glyphs at 4 phases, looked up in turn.
void BM_GlyphCacheHits(benchmark::State& state) {
  kyv::PDF::Render::GlyphCache cache;
  int glyphs[80];
  auto make = [](kyv::PDF::Render::Surface::CoverageMask& m) {
    m.width = 8;
    m.height = 12;
    m.covers.assign(96, 128);
    return true;
  };
  std::vector<kyv::PDF::Render::GlyphCache::Key> keys;
  for (int& g : glyphs)
    for (kyv::UInt8 phase = 0; phase < 4; ++phase) {
      kyv::PDF::Render::GlyphCache::Key key;
      key.glyph = &g;
      key.a = 0.012;
      key.d = -0.012;
      key.phase_x = phase;
      keys.push_back(key);
      cache.Find(key, make);
    }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Find(keys[i], make));
    i = i + 1 == keys.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["hits"] = static_cast<double>(cache.Hits());
}
BENCHMARK(BM_GlyphCacheHits);

// Glyph masks made on cache misses: a letter-like outline of curves (an
// outer and an inner ring of eight quarter arcs), 11 pixels high, at the
// sixteen quarter-pixel phases, scan-converted in turn.
void BM_GlyphMaskMake(benchmark::State& state) {
  std::vector<kyv::UChar> page(64 * 64 * 4, 255);
  kyv::PDF::Render::Surface surface(page.data(), 64, 64, 64 * 4, kyv::PDF::Render::SurfaceKind::kBGRA);
  std::vector<kyv::PDF::Render::PathData> outlines;
  constexpr double kArc = 0.5523;  // control point distance of a quarter arc
  for (int phase = 0; phase < 16; ++phase) {
    const double ox = 8 + (phase % 4) * 0.25, oy = 8 + (phase / 4) * 0.25;
    kyv::PDF::Render::PathData path;
    for (double r : {5.5, 3.5}) {
      const double cx = ox + 5.5, cy = oy + 5.5, k = r * kArc, turn = r == 5.5 ? 1 : -1;
      path.MoveTo(cx + r, cy);
      path.CurveTo(cx + r, cy + turn * k, cx + k, cy + turn * r, cx, cy + turn * r);
      path.CurveTo(cx - k, cy + turn * r, cx - r, cy + turn * k, cx - r, cy);
      path.CurveTo(cx - r, cy - turn * k, cx - k, cy - turn * r, cx, cy - turn * r);
      path.CurveTo(cx + k, cy - turn * r, cx + r, cy - turn * k, cx + r, cy);
      path.Close();
    }
    outlines.push_back(std::move(path));
  }
  kyv::PDF::Render::Surface::CoverageMask mask;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(surface.PathCoverage(outlines[i], mask));
    i = i + 1 == outlines.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GlyphMaskMake);

}  // namespace

namespace {

using kyv::PDF::Render::PathData;
using kyv::PDF::Render::PathHinter;

// An "o" of two curved contours, 1000 units to the em.
PathData RingGlyph() {
  PathData p;
  auto circle = [&](double r, bool reverse) {
    const double k = 0.5523 * r * (reverse ? -1 : 1), s = reverse ? -1 : 1;
    p.MoveTo(250 + r, 250);
    p.CurveTo(250 + r, 250 + k, 250 + s * k, 250 + s * r, 250, 250 + s * r);
    p.CurveTo(250 - s * k, 250 + s * r, 250 - r, 250 + k, 250 - r, 250);
    p.CurveTo(250 - r, 250 - k, 250 - s * k, 250 - s * r, 250, 250 - s * r);
    p.CurveTo(250 + s * k, 250 - s * r, 250 + r, 250 - k, 250 + r, 250);
    p.Close();
  };
  circle(240, false);
  circle(140, true);
  return p;
}

// One run of 40 glyphs at 10 pt and 150 dpi, on a page where a few
// rectangles were snapped. Argument 0: the run's outline is built and
// hinted as a fill (what every run cost before); 1: the verdict comes from
// the glyphs' shapes (the complexity floor, then KeepsShape).
void BM_TextRunHinterVerdict(benchmark::State& state) {
  const bool shapes = state.range(0) == 1;
  const PathData glyph = RingGlyph();
  const kyv::Common::Matrix2D ctm(150.0 / 72, 0, 0, -150.0 / 72, 0, 1650);
  PathHinter hinter;
  PathData out;
  for (int i = 0; i < 4; ++i) {
    PathData rect;
    rect.Rect(40.3 + 100 * i, 97.7, 80.15, 30.2);
    hinter.HintFill(rect, ctm, true, false, out);
  }
  std::vector<kyv::Common::Matrix2D> places;
  for (int i = 0; i < 40; ++i) places.emplace_back(0.01, 0, 0, 0.01, 72 + 6.1 * i, 700.25);
  PathHinter::ShapeSteps steps;
  PathHinter::MeasureSteps(glyph, steps);
  const double box[4] = {10, 10, 490, 490};
  PathData run;
  bool kept = false;
  for (auto _ : state) {
    if (shapes) {
      PathHinter::ComplexityFloor floor;
      for (const kyv::Common::Matrix2D& u : places) {
        const kyv::Common::Matrix2D m = ctm * u;
        double placed[4];
        PathHinter::PlaceShape(m, box, 1e-9, placed);
        floor.Add(steps, m, 1e-9, placed);
      }
      kept = floor.Refused();
      if (!kept) {
        kept = true;
        for (const kyv::Common::Matrix2D& u : places) {
          const kyv::Common::Matrix2D m = ctm * u;
          double placed[4];
          PathHinter::PlaceShape(m, box, 1e-9, placed);
          kept = kept && hinter.KeepsShape(m, 1e-9, glyph.Points().data(), glyph.Points().size() / 2, placed,
                                           nullptr, 0);
        }
      }
    } else {
      run.Clear();
      for (const kyv::Common::Matrix2D& u : places) run.AppendTransformed(glyph, u);
      kept = !hinter.HintFill(run, ctm, true, false, out);
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 40);
  state.SetLabel(kept ? "left alone" : "hinted");
}
BENCHMARK(BM_TextRunHinterVerdict)->Arg(0)->Arg(1);

// The shape check of a run of 40 glyphs whose boxes all hold a coordinate
// snapped before (the top of a rule above the baseline), so that each
// glyph's points are held against it: one by one (0), or by the glyph's
// distinct values, kept with its shape, near the snapped one (1).
void BM_ShapeCheckNearSnapped(benchmark::State& state) {
  const bool by_values = state.range(0) == 1;
  const PathData glyph = RingGlyph();
  const kyv::Common::Matrix2D ctm(150.0 / 72, 0, 0, -150.0 / 72, 0, 1650);
  PathHinter hinter;
  PathData out, rect;
  rect.Rect(40.3, 672.13, 400.15, 30.2);
  hinter.HintFill(rect, ctm, true, false, out);
  std::vector<kyv::Common::Matrix2D> places;
  for (int i = 0; i < 40; ++i) places.emplace_back(0.01, 0, 0, 0.01, 72 + 6.1 * i, 700.25);
  const double box[4] = {10, 10, 490, 490};
  PathHinter::ShapeAxes axes;
  bool kept = false;
  for (auto _ : state) {
    kept = true;
    for (const kyv::Common::Matrix2D& u : places) {
      const kyv::Common::Matrix2D m = ctm * u;
      double placed[4];
      PathHinter::PlaceShape(m, box, 1e-9, placed);
      kept = kept && hinter.KeepsShape(m, 1e-9, glyph.Points().data(), glyph.Points().size() / 2, placed, nullptr,
                                       0, by_values ? &axes : nullptr);
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 40);
  state.SetLabel(kept ? "left alone" : "hinted");
}
BENCHMARK(BM_ShapeCheckNearSnapped)->Arg(0)->Arg(1);

}  // namespace

namespace {

// Text pages of the corpus drawn alone (no encoding), the way the page loop
// draws them on one core: pages 1 to 8 at 150 dpi into four-byte pixels,
// content parsed at each draw, the document opened afresh each time so that
// its glyph masks are made again (0: a paper, 1: a long text of many small
// runs, 2: a standard with tables). Milliseconds per eight pages.
void BM_DrawCorpusTextPages(benchmark::State& state) {
  static const char* const kFiles[] = {"pdfjs-tracemonkey_with_editable_annotations.pdf",
                                       "pdflib-us_constitution.pdf", "pdfcpu-itu-t81.pdf"};
  const std::string path = std::string(KYV_CORPUS_DIR) + "/" + kFiles[state.range(0)];
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  kyv::Korvane::Initialize(nullptr);
  for (auto _ : state) {
    kyv::PDF::PDFDoc doc(path.c_str());
    kyv::PDF::PDFDraw draw(150);
    draw.SetViewerCache(false);
    for (int page = 1; page <= 8; ++page) {
      kyv::Int32 w = 0, h = 0, stride = 0;
      double dpi = 0;
      benchmark::DoNotOptimize(
          draw.GetBitmap(doc.GetPage(page), w, h, stride, dpi, kyv::PDF::PDFDraw::kBGRA));
    }
  }
  state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_DrawCorpusTextPages)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
