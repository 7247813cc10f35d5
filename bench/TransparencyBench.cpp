// Transparent painting: a page-size rectangle filled through the paint state
// (constant alpha, a separable and a non-separable blend mode, a soft mask)
// and a page-size transparency group composited back.
#include <benchmark/benchmark.h>

#include <vector>

#include "PDF/Render/Blend.h"
#include "PDF/Render/Rasterizer.h"
#include "bench/PageSurfaceKit.h"

namespace {

using kyv::PDF::Render::DeviceColor;
using kyv::PDF::Render::FillRule;
using kyv::PDF::Render::PaintState;
using kyv::PDF::Render::PathData;
using kyv::PDF::Render::SoftMask;
using kyv::PDF::Render::Surface;
using kyv::PDF::Render::SurfaceKind;
using bench::kHeight;
using bench::kWidth;

// Arg: 0 ca 0.5, 1 Multiply, 2 Luminosity, 3 a soft mask, 4 CMYK Multiply.
void BM_TransparentFill(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  bench::PageSurface page(which == 4 ? SurfaceKind::kCMYK : SurfaceKind::kBGRA, 200);
  Surface& surface = page.surface;
  SoftMask mask;
  mask.width = kWidth;
  mask.height = kHeight;
  mask.data.assign(static_cast<size_t>(kWidth) * kHeight, 128);
  PaintState paint;
  if (which == 0) paint.alpha = 128;
  if (which == 1 || which == 4) paint.blend = 2;
  if (which == 2) paint.blend = 13;
  if (which == 3) paint.mask = &mask;
  surface.SetPaint(&paint);
  const PathData rect = bench::PageRect();
  for (auto _ : state) {
    surface.FillPath(rect, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.2, 0.5, 0.7));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_TransparentFill)->DenseRange(0, 4);

// Arg: 0 isolated (source over), 1 non-isolated over the backdrop.
void BM_CompositeGroup(benchmark::State& state) {
  bench::PageSurface page;
  std::vector<unsigned char> group(page.buffer.size(), 120);
  Surface& surface = page.surface;
  PaintState paint;
  paint.alpha = 128;
  for (auto _ : state) {
    surface.CompositeGroup(group.data(), kWidth, kHeight, kWidth * 4, 0, 0, paint, state.range(0) != 0);
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CompositeGroup)->Arg(0)->Arg(1);

}  // namespace
