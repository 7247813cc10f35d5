// The page loop's hot paths: filling paths into a page buffer (many small
// shapes, as text and hatching give, and one page-size shape) and encoding a
// finished page as PNG, TIFF and JPEG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Filters/ImageWriters.h"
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

}  // namespace
