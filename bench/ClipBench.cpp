// Filling under a clip: glyph-size shapes and a page-size rectangle painted
// through no clip, a whole-pixel box and an anti-aliased circle mask, and the
// cost of making the clip itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "PDF/Render/ClipStack.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/Rasterizer.h"
#include "bench/PageSurfaceKit.h"

namespace {

using kyv::PDF::Render::ClipStack;
using kyv::PDF::Render::DeviceColor;
using kyv::PDF::Render::FillRule;
using kyv::PDF::Render::PathData;
using kyv::PDF::Render::Surface;
using bench::Circle;
using bench::kHeight;
using bench::kWidth;

// 0: no clip, 1: a whole-pixel box, 2: a circle (a coverage mask).
void SetClip(ClipStack& clips, Surface& surface, int kind) {
  clips.Reset(kWidth, kHeight, true);
  if (kind == 1) {
    PathData box;
    box.Rect(100, 100, kWidth - 200, kHeight - 200);
    clips.Intersect(box, kyv::Common::Matrix2D(), FillRule::kNonZero);
  } else if (kind == 2) {
    clips.Intersect(Circle(kWidth / 2.0, kHeight / 2.0, kWidth / 2.0 - 20), kyv::Common::Matrix2D(),
                    FillRule::kNonZero);
  }
  surface.SetClipRegion(clips.Current());
}

void BM_ClippedFillSmallShapes(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  ClipStack clips;
  SetClip(clips, surface, static_cast<int>(state.range(0)));
  const PathData shape = Circle(0, 0, 4);
  for (auto _ : state) {
    for (int i = 0; i < 2500; ++i) {
      const kyv::Common::Matrix2D m(1, 0, 0, 1, 20 + (i % 50) * 24.3, 20 + (i / 50) * 32.1);
      surface.FillPath(shape, m, FillRule::kNonZero, DeviceColor::RGB(0.1, 0.2, 0.3));
    }
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 2500);
}
BENCHMARK(BM_ClippedFillSmallShapes)->Arg(0)->Arg(1)->Arg(2);

void BM_ClippedFillPage(benchmark::State& state) {
  bench::PageSurface page;
  Surface& surface = page.surface;
  ClipStack clips;
  SetClip(clips, surface, static_cast<int>(state.range(0)));
  const PathData rect = bench::PageRect();
  for (auto _ : state) {
    surface.FillPath(rect, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::Gray(0.5));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.buffer.size()));
}
BENCHMARK(BM_ClippedFillPage)->Arg(0)->Arg(1)->Arg(2);

// Making a page-size box clip and a circle clip (rasterised into a mask
// when first read).
void BM_MakeClip(benchmark::State& state) {
  ClipStack clips;
  const PathData circle = Circle(kWidth / 2.0, kHeight / 2.0, kWidth / 2.0 - 20);
  PathData box;
  box.Rect(100, 100, kWidth - 200, kHeight - 200);
  for (auto _ : state) {
    clips.Reset(kWidth, kHeight, true);
    clips.Intersect(state.range(0) ? circle : box, kyv::Common::Matrix2D(), FillRule::kNonZero);
    // Reading a row makes the mask.
    benchmark::DoNotOptimize(clips.Current()->Row(kHeight / 2));
  }
}
BENCHMARK(BM_MakeClip)->Arg(0)->Arg(1);

// Stroke hinting: one polyline of axis-aligned segments.
void BM_HintStroke(benchmark::State& state) {
  kyv::PDF::Render::PathHinter hinter;
  PathData path;
  path.MoveTo(10.3, 10.3);
  for (int i = 0; i < 20; ++i) {
    path.LineTo(10.3 + i * 30, 50.7 + (i % 2) * 40);
    path.LineTo(40.3 + i * 30, 50.7 + (i % 2) * 40);
  }
  PathData out;
  for (auto _ : state) {
    double width = 1;
    benchmark::DoNotOptimize(hinter.HintStroke(path, kyv::Common::Matrix2D(2, 0, 0, -2, 0, 1000), width, out));
  }
}
BENCHMARK(BM_HintStroke);

}  // namespace
