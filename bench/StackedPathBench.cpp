// A glyph-sized path whose edges stack in some pixels (a ring of 80 edges
// drawn twice a fraction of a pixel apart, as some Type 3 glyphs come): it is summed in place, found to stack, and swept with its
// stacked rows taken by winding, path after path on one kept rasteriser, as
// a page of such glyphs fills them.
#include <benchmark/benchmark.h>

#include <agg_scanline_u.h>

#include <cmath>

#include "PDF/Render/BoundedRasterizer.h"

namespace {

using kyv::PDF::Render::BoundedRasterizer;

// A ring as a flattened glyph outline gives it: an outer contour of `n`
// edges about (cx, cy) and an inner one run the other way.
void Ring(BoundedRasterizer& ras, double cx, double cy, double outer, double inner, int n) {
  for (const double r : {outer, inner}) {
    for (int i = 0; i < n; ++i) {
      const double a = (r == outer ? i : -i) * 2 * 3.14159265358979323846 / n;
      const double x = cx + r * std::cos(a), y = cy + r * 1.3 * std::sin(a);
      if (i == 0)
        ras.move_to_d(x, y);
      else
        ras.line_to_d(x, y);
    }
    ras.close_polygon();
  }
}

void BM_StackedGlyphPathSweep(benchmark::State& state) {
  BoundedRasterizer ras;
  agg::scanline_u8 sl;
  std::vector<unsigned char> covers;
  unsigned long long painted = 0, swept = 0;
  int k = 0;
  for (auto _ : state) {
    ras.reset();
    const double x = 30.37 + (k++ % 5) * 0.21;
    Ring(ras, x, 30.21, 7, 4.5, 40);
    Ring(ras, x + 0.3, 30.21, 7, 4.5, 40);
    int x0 = 0, y0 = 0;
    unsigned w = 0, h = 0;
    if (ras.DenseCoverage(1 << 22, x0, y0, w, h, covers) == 1) {
      painted += covers.size();
      continue;
    }
    ++swept;
    if (!ras.rewind_scanlines()) continue;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) painted += sl.num_spans();
  }
  benchmark::DoNotOptimize(painted);
  // The share of paths found to stack (1 where the case holds).
  state.counters["swept"] = state.iterations() ? double(swept) / double(state.iterations()) : 0;
}
BENCHMARK(BM_StackedGlyphPathSweep);

// A glyph-sized star of crossing edges drawn twice over itself, as a stroke
// retracing its pieces comes: its repeated edges take it to the winding
// sweep, every sub-row of it, path after path on one kept rasteriser.
void BM_RepeatedPathWindingSweep(benchmark::State& state) {
  BoundedRasterizer ras;
  agg::scanline_u8 sl;
  unsigned long long painted = 0, by_winding = 0;
  int k = 0;
  for (auto _ : state) {
    ras.reset();
    const double cx = 20.37 + (k++ % 5) * 0.21, cy = 20.21;
    for (int copy = 0; copy < 2; ++copy) {
      for (int i = 0; i < 9; ++i) {
        const double a = 0.1 + 2 * 3.14159265358979323846 * (i * 4 % 9) / 9;
        const double x = cx + 8 * std::cos(a), y = cy + 8 * std::sin(a);
        if (i == 0)
          ras.move_to_d(x, y);
        else
          ras.line_to_d(x, y);
      }
      ras.close_polygon();
    }
    if (!ras.rewind_scanlines()) continue;
    by_winding += ras.SweptByWinding();
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) painted += sl.num_spans();
  }
  benchmark::DoNotOptimize(painted);
  // The share of paths swept by winding (1 where the case holds).
  state.counters["by_winding"] = state.iterations() ? double(by_winding) / double(state.iterations()) : 0;
}
BENCHMARK(BM_RepeatedPathWindingSweep);

}  // namespace
