// Filling under a clip: glyph-size shapes and a page-size rectangle painted
// through no clip, a whole-pixel box and an anti-aliased circle mask, the
// cost of making the clip itself, a mask row applied alone, and the hinter's
// questions for strokes and text runs.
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

// The hinter's question for a run of text: Arg 0 sixty "o"-like glyphs
// (refused as complex), Arg 1 six "l"-like bars (simple enough, so every
// coordinate is looked up among those snapped earlier on the page: here the
// edges of 1,000 table cells).
void BM_HintFillTextRun(benchmark::State& state) {
  kyv::PDF::Render::PathHinter hinter;
  PathData snapped;
  for (int i = 0; i < 1000; ++i) {
    PathData cell;
    cell.Rect(10.3 + (i % 40) * 21.1, 10.7 + (i / 40) * 17.3, 20.2, 16.4);
    hinter.HintFill(cell, kyv::Common::Matrix2D(), true, false, snapped);
  }
  const int glyphs = state.range(0) == 0 ? 60 : 6;
  PathData run;
  for (int g = 0; g < glyphs; ++g) {
    const double x = 20.25 + g * 5.5, y = 300.4;
    if (state.range(0) == 0) {
      run.AppendTransformed(Circle(x + 2.5, y + 2.5, 2.4), kyv::Common::Matrix2D());
      run.AppendTransformed(Circle(x + 2.5, y + 2.5, 1.3), kyv::Common::Matrix2D());
      continue;
    }
    run.MoveTo(x, y);
    run.LineTo(x + 1.1, y);
    run.LineTo(x + 1.1, y + 7.2);
    run.LineTo(x, y + 7.2);
    run.Close();
  }
  PathData out;
  for (auto _ : state) benchmark::DoNotOptimize(hinter.HintFill(run, kyv::Common::Matrix2D(), true, false, out));
  state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(BM_HintFillTextRun)->Arg(0)->Arg(1);

// A clip mask applied to a row of coverage, as every fill under a curved
// clip does.
void BM_ClipApplyRow(benchmark::State& state) {
  ClipStack clips;
  std::vector<kyv::UChar> buffer(size_t(kWidth) * kHeight * 4, 255);
  Surface surface(buffer.data(), kWidth, kHeight, kWidth * 4, kyv::PDF::Render::SurfaceKind::kBGRA);
  SetClip(clips, surface, 2);
  const auto& region = *clips.Current();
  std::vector<kyv::UChar> covers(kWidth);
  int y = 0;
  for (auto _ : state) {
    std::fill(covers.begin(), covers.end(), kyv::UChar(200));
    region.Apply(static_cast<kyv::Int32>(kHeight / 2 + y % 64), 0, static_cast<kyv::Int32>(kWidth), covers.data());
    benchmark::DoNotOptimize(covers.data());
    ++y;
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_ClipApplyRow);

}  // namespace
