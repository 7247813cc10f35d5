// The page loop's hot paths: filling paths into a page buffer (many small
// shapes, as text and hatching give, and one page-size shape) and encoding a
// finished page as PNG, TIFF and JPEG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Common/Platform/Platform.h"
#include "Filters/ImageWriters.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Rasterizer.h"
#include "bench/PageSurfaceKit.h"

namespace {

using kyv::PDF::Render::DeviceColor;
using kyv::PDF::Render::FillRule;
using kyv::PDF::Render::PathData;
using kyv::PDF::Render::Surface;
using kyv::PDF::Render::SurfaceKind;
using bench::kHeight;
using bench::kWidth;

void BM_FillSmallShapes(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  // A circle-ish glyph-size shape of four curves.
  const PathData shape = bench::Circle(0, 0, 4);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const kyv::Common::Matrix2D m(1, 0, 0, 1, 20 + (i % 50) * 24, 20 + (i / 50) * 24);
      surface.FillPath(shape, m, FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    }
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FillSmallShapes);

// Glyph-size shapes whose edges stack, as some Type 3 glyphs come (a
// circle and the same circle a third of a pixel over, one path): the
// summing in place finds them stacked and the sweep takes their stacked
// rows by winding, shape after shape.
void BM_FillStackedGlyphShapes(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData shape = bench::Circle(0, 0, 5);
  const PathData again = bench::Circle(0.3, 0, 5);
  shape.AppendTransformed(again, kyv::Common::Matrix2D());
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const kyv::Common::Matrix2D m(1, 0, 0, 1, 20.37 + (i % 50) * 24, 20.21 + (i / 50) * 24);
      surface.FillPath(shape, m, FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    }
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FillStackedGlyphShapes);

// A run of text filled as one path, as hinted runs are: 80 ring-shaped
// letters of curves (an outer and an inner circle) along one line, 960 x 12
// pixels, many edges to each row.
void BM_FillTextRunPath(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData run;
  for (int i = 0; i < 80; ++i) {
    const kyv::Common::Matrix2D at(1, 0, 0, 1, 30 + i * 12, 100.3);
    run.AppendTransformed(bench::Circle(0, 0, 5.2), at);
    run.AppendTransformed(bench::Circle(0, 0, 3.1), at);
  }
  for (auto _ : state) {
    surface.FillPath(run, kyv::Common::Matrix2D(), FillRule::kEvenOdd, DeviceColor::RGB(0.1, 0.2, 0.3));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_FillTextRunPath);

// The same run filled nonzero, each inner circle turning against its outer
// one, as a path that is no glyph run (a map's symbols, a chart's
// markers): its cells are paired per pixel in search of edges stacked
// within one. With a copy of it 0.3 px lower in the same path, the rows
// where they stack are swept by winding.
void BM_FillRunPathNonZero(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData run;
  for (int copy = 0; copy <= state.range(0); ++copy) {
    for (int i = 0; i < 80; ++i) {
      const double x = 30 + i * 12, y = 100.3 + 0.3 * copy;
      run.AppendTransformed(bench::Circle(0, 0, 5.2), kyv::Common::Matrix2D(1, 0, 0, 1, x, y));
      run.AppendTransformed(bench::Circle(0, 0, 3.1), kyv::Common::Matrix2D(1, 0, 0, -1, x, y));
    }
  }
  for (auto _ : state) {
    surface.FillPath(run, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_FillRunPathNonZero)->Arg(0)->Arg(1);

// Pieces of one nonzero path that only touch, all turning one way, as maps
// and meshes give: 150 x 150 square tiles of 4 px (0), a map of 150 x 150
// hexagons (1), a mesh of 20,000 triangles with shaken corners (2). Their
// edges meet end to end and run both ways along shared sides, which no
// pixel stacks: the rows keep AGG's sweep. With a second argument of 1 the
// path is filled as glyph outlines, whose cells are not looked through for
// stacks, for what that search costs.
void BM_FillTouchingPieces(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData path;
  const double x0 = 3.37, y0 = 2.61;
  auto polygon = [&](const std::vector<std::pair<double, double>>& pts) {
    path.MoveTo(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i) path.LineTo(pts[i].first, pts[i].second);
    path.Close();
  };
  if (state.range(0) == 0) {
    for (int j = 0; j < 150; ++j)
      for (int i = 0; i < 150; ++i) {
        const double x = x0 + i * 4.0, y = y0 + j * 4.0;
        polygon({{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}});
      }
  } else if (state.range(0) == 1) {
    const double size = 4.1, r = size / std::sqrt(3.0);
    for (int j = 0; j < 150; ++j)
      for (int i = 0; i < 150; ++i) {
        const double cx = x0 + size * (i + 0.5 * (j % 2) + 0.5), cy = y0 + r + 1.5 * r * j;
        std::vector<std::pair<double, double>> pts;
        for (int k = 0; k < 6; ++k) {
          const double a = (30 + 60 * k) * 3.14159265358979 / 180;
          pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        polygon(pts);
      }
  } else {
    const int n = 100;
    const double size = 6.0;
    std::vector<std::pair<double, double>> grid;
    unsigned seed = 67;
    auto shake = [&] {
      seed = seed * 1103515245u + 12345u;
      return ((seed >> 8) % 1000 / 1000.0 - 0.5) * 0.6 * size;
    };
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const bool side = i == 0 || j == 0 || i == n || j == n;
        const double dx = side ? 0 : shake(), dy = side ? 0 : shake();
        grid.push_back({x0 + i * size + dx, y0 + j * size + dy});
      }
    auto p = [&](int i, int j) { return grid[size_t(j) * size_t(n + 1) + size_t(i)]; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        polygon({p(i, j), p(i + 1, j), p(i + 1, j + 1)});
        polygon({p(i, j), p(i + 1, j + 1), p(i, j + 1)});
      }
  }
  surface.SetFillingGlyphs(state.range(1) == 1);
  for (auto _ : state) {
    surface.FillPath(path, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  surface.SetFillingGlyphs(false);
}
BENCHMARK(BM_FillTouchingPieces)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A nonzero path of many edges drawn twice over itself, as a stamp's
// outlined lettering is: the copies' edges coincide, so the path is swept by
// winding, sub-row by sub-row with its edges' crossings sorted on each. A
// ring of 400 spikes (0) crosses few edges a sub-row; 400 thin wedges from
// one point crossing each other (1), many.
void BM_FillRepeatedOutline(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData path;
  for (int copy = 0; copy < 2; ++copy) {
    if (state.range(0) == 0) {
      const double cx = 306.3, cy = 396.7;
      for (int k = 0; k < 800; ++k) {
        const double a = k * 3.14159265358979 / 400, r = k % 2 ? 120.0 : 280.0;
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (k == 0)
          path.MoveTo(x, y);
        else
          path.LineTo(x, y);
      }
      path.Close();
    } else {
      for (int k = 0; k < 400; ++k) {
        const double x = 10.5 + 1.47 * ((k * 37) % 400);
        path.MoveTo(306.2, 12.3);
        path.LineTo(x, 760.1 - (k % 9));
        path.LineTo(x + 2.3, 770.4);
        path.Close();
      }
    }
  }
  for (auto _ : state) {
    surface.FillPath(path, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    benchmark::DoNotOptimize(page.buffer.data());
  }
}
BENCHMARK(BM_FillRepeatedOutline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A zigzag of many long edges, each half a pixel from the next but one:
// cells of edges far apart along the path stack in pixels, and the path is
// swept by winding, its edges rounded as they are walked.
void BM_FillStackingZigzag(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  PathData path;
  constexpr int kPoints = 3000;
  for (int i = 0; i < kPoints; ++i) {
    const double x = i % 2 ? 10.3 : 590.6, y = 10.2 + i * 0.25;
    if (i == 0)
      path.MoveTo(x, y);
    else
      path.LineTo(x, y);
  }
  path.Close();
  for (auto _ : state) {
    surface.FillPath(path, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    benchmark::DoNotOptimize(page.buffer.data());
  }
}
BENCHMARK(BM_FillStackingZigzag)->Unit(benchmark::kMillisecond);

// A run of 60 glyph masks (8 x 11 pixels of ring-shaped coverage) placed
// side by side and painted where they go, one call per glyph (0) or one per
// run (1), over paper made white again each time (glyphs per second).
void BM_PaintGlyphRun(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  Surface::CoverageMask mask;
  mask.width = 8;
  mask.height = 11;
  mask.covers.resize(88);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 8; ++x) {
      const double d = std::hypot(x - 3.5, (y - 5) * 0.75);
      mask.covers[size_t(y) * 8 + x] = d < 2 ? 0 : d < 4 ? 255 : d < 5 ? 90 : 0;
    }
  std::vector<Surface::PlacedMask> placed;
  for (int i = 0; i < 60; ++i) placed.push_back({&mask, 40 + i * 9, 300});
  const DeviceColor black = DeviceColor::Gray(0);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (const Surface::PlacedMask& p : placed) surface.FillCoverageAt(*p.mask, p.x, p.y, black);
    } else {
      surface.FillCoveragesAt(placed.data(), placed.size(), black);
    }
    benchmark::DoNotOptimize(page.buffer.data());
    state.PauseTiming();
    for (int y = 300; y < 311; ++y)
      std::fill(page.buffer.begin() + (size_t(y) * kWidth + 40) * 4, page.buffer.begin() + (size_t(y) * kWidth + 600) * 4,
                kyv::UChar(255));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_PaintGlyphRun)->Arg(0)->Arg(1);

// A page of text painted from glyph masks, as text pages are: 70 lines of
// 90 glyphs (11 x 14 pixels of ring-shaped coverage, 1 to 2 pixels apart,
// lines 23 rows apart), a run of 30 glyphs per call, over paper cleared
// white before each page as the page loop clears it, so that its pixels
// come from memory (glyphs per second).
void BM_PaintGlyphPage(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  Surface::CoverageMask mask;
  mask.width = 11;
  mask.height = 14;
  mask.covers.resize(size_t(mask.width) * mask.height);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 11; ++x) {
      const double d = std::hypot(x - 5, (y - 6.5) * 0.8);
      mask.covers[size_t(y) * 11 + x] = d < 2.5 ? 0 : d < 4.5 ? 255 : d < 5.5 ? 110 : 0;
    }
  std::vector<std::vector<Surface::PlacedMask>> runs;
  for (int line = 0; line < 70; ++line)
    for (int run = 0; run < 3; ++run) {
      runs.emplace_back();
      for (int i = 0; i < 30; ++i)
        runs.back().push_back({&mask, 60 + (run * 30 + i) * 12 + (i % 3 == 0), 40 + line * 23});
    }
  const DeviceColor black = DeviceColor::Gray(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(page.buffer.begin(), page.buffer.end(), kyv::UChar(255));
    state.ResumeTiming();
    for (const auto& run : runs) surface.FillCoveragesAt(run.data(), run.size(), black);
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 70 * 90);
}
BENCHMARK(BM_PaintGlyphPage)->Unit(benchmark::kMillisecond);

// A line of text's coverage (1000 x 24 pixels: glyph-like strokes, gaps
// between letters) painted in black over white paper, as text runs are;
// the line's rows are made white again each time (pixels per second).
void BM_FillTextCoverage(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  Surface::CoverageMask mask;
  mask.x0 = 100;
  mask.y0 = 200;
  mask.width = 1000;
  mask.height = 24;
  mask.covers.assign(size_t(mask.width) * mask.height, 0);
  unsigned seed = 3;
  for (unsigned y = 0; y < mask.height; ++y)
    for (unsigned x = 0; x < mask.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const unsigned in_letter = x % 9;  // 7 columns of a letter, 2 of gap
      const bool stroke = in_letter < 7 && (in_letter == 0 || in_letter == 5 || y % 11 == 3 || (seed >> 28) == 0);
      mask.covers[size_t(y) * mask.width + x] = stroke ? static_cast<unsigned char>(64 + (seed >> 26) * 3) : 0;
    }
  const DeviceColor black = DeviceColor::Gray(0);
  for (auto _ : state) {
    for (unsigned y = 0; y < mask.height; ++y)
      std::fill_n(page.buffer.begin() + (size_t(mask.y0 + y) * kWidth + mask.x0) * 4, mask.width * 4, 255);
    surface.FillCoverage(mask, black);
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(mask.width) * mask.height);
}
BENCHMARK(BM_FillTextCoverage);

void BM_FillPageRectangle(benchmark::State& state) {
  bench::PageSurface page(state.range(0) ? SurfaceKind::kCMYK : SurfaceKind::kBGRA);
  Surface& surface = page.surface;
  const PathData rect = bench::PageRect();
  for (auto _ : state) {
    surface.FillPath(rect, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::Gray(0.5));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.buffer.size()));
}
BENCHMARK(BM_FillPageRectangle)->Arg(0)->Arg(1);

// A page-size shape filled from a per-pixel paint (as a tiling pattern or
// shading gives it): opaque colours (state.range(0) = 0) or colours whose
// alpha varies (1).
class StripesPaint : public kyv::PDF::Render::PaintSource {
public:
  explicit StripesPaint(bool translucent) : m_translucent(translucent) {}
  void Span(kyv::Int32 x, kyv::Int32 y, kyv::Int32 len, kyv::UChar* colour, kyv::UChar* alpha) override {
    for (kyv::Int32 i = 0; i < len; ++i) {
      const unsigned v = unsigned(x + i + y) % 9 * 28;
      colour[4 * i] = kyv::UChar(v);
      colour[4 * i + 1] = kyv::UChar(255 - v);
      colour[4 * i + 2] = kyv::UChar(v / 2);
      colour[4 * i + 3] = 255;
      alpha[i] = m_translucent ? kyv::UChar(v) : 255;
    }
  }

private:
  bool m_translucent;
};

void BM_FillPagePaintSource(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  const PathData rect = bench::PageRect();
  StripesPaint paint(state.range(0) != 0);
  for (auto _ : state) {
    surface.FillPath(rect, kyv::Common::Matrix2D(), FillRule::kNonZero, paint);
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.buffer.size()));
}
BENCHMARK(BM_FillPagePaintSource)->Arg(0)->Arg(1);

// A page of text-like stripes in RGB.
std::vector<unsigned char> SamplePage() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3, 255);
  for (int y = 100; y < kHeight - 100; ++y) {
    if ((y / 12) % 2) continue;
    for (int x = 100; x < kWidth - 100; ++x)
      if ((x * 7 + y * 3) % 11 < 4) {
        unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = p[1] = p[2] = 20;
      }
  }
  return rgb;
}

void BM_EncodePage(benchmark::State& state) {
  const std::vector<unsigned char> rgb = SamplePage();
  std::FILE* out = std::tmpfile();
  for (auto _ : state) {
    std::rewind(out);
    switch (state.range(0)) {
      case 0:
        kyv::Filters::PNG::PNGCompress(out, rgb.data(), kHeight, kWidth, kWidth * 3, 2, 8, nullptr,
                                       150, nullptr, 0, -1);
        break;
      case 1:
        kyv::Filters::TIF::TIFFCompress(out, rgb.data(), kHeight, kWidth, kWidth * 3, 2, 8, nullptr,
                                        150, 150);
        break;
      default:
        kyv::Filters::JPEG::JPEGCompress(out, rgb.data(), kHeight, kWidth, kWidth * 3, 1, 60, 150,
                                         false);
        break;
    }
  }
  std::fclose(out);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_EncodePage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A blank letter page drawn at 72 dpi by a drawer of its own each time, as a
// process's first page: its buffer (1.85 MiB) is fresh memory every time,
// large blocks being mapped apart as the program has them.
void BM_FreshPageBuffer(benchmark::State& state) {
  kyv::Common::Platform::MapLargeBlocksApart(size_t(512) << 10);
  kyv::PDF::PDFDoc doc;
  doc.PagePushBack(doc.PageCreate(kyv::PDF::Rect(0, 0, 612, 792)));
  const kyv::PDF::Page page = doc.GetPage(1);
  for (auto _ : state) {
    kyv::PDF::PDFDraw draw(72);
    kyv::Int32 w, h, stride;
    double dpi;
    benchmark::DoNotOptimize(draw.GetBitmap(page, w, h, stride, dpi, kyv::PDF::PDFDraw::kBGRA));
  }
}
BENCHMARK(BM_FreshPageBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
