// Image resampling: drawing a shrunk, a rotated and a magnified image onto
// a page surface (device pixels per second), and decoding an image straight
// at a reduced size across threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/Rasterizer.h"
#include "bench/BilevelPageKit.h"

namespace {

using namespace kyv;
using namespace kyv::PDF;

constexpr UInt32 kPage = 1024;

std::vector<Byte> Pixels(UInt32 w, UInt32 h, UInt32 pb) {
  std::vector<Byte> px(size_t(w) * h * pb);
  UInt32 seed = 7;
  for (Byte& b : px) {
    seed = seed * 1664525u + 1013904223u;
    b = Byte(seed >> 24);
  }
  for (size_t i = pb - 1; i < px.size(); i += pb) px[i] = 255;
  return px;
}

// state.range(0): the filter; the image is 2048 × 2048 drawn over the page
// with `ctm`.
void DrawWith(benchmark::State& state, const Common::Matrix2D& ctm) {
  static const std::vector<Byte> image = Pixels(2048, 2048, 4);
  std::vector<UChar> page(size_t(kPage) * kPage * 4, 255);
  Render::Surface surface(page.data(), kPage, kPage, kPage * 4, Render::SurfaceKind::kBGRA);
  Render::Surface::ImageView view;
  view.pixels = image.data();
  view.width = view.height = 2048;
  view.stride = 2048 * 4;
  view.pixel_bytes = 4;
  Render::Surface::ImageDrawParams params;
  params.filter = static_cast<Render::ImageFilter>(state.range(0));
  for (auto _ : state) {
    surface.DrawImage(view, nullptr, ctm, params);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPage * kPage);
}

void BM_ImageDrawShrunk(benchmark::State& state) { DrawWith(state, Common::Matrix2D(kPage, 0, 0, kPage, 0, 0)); }
void BM_ImageDrawRotated(benchmark::State& state) {
  DrawWith(state, Common::Matrix2D(724, 724, -724, 724, 512, -212));
}
void BM_ImageDrawMagnified(benchmark::State& state) {
  DrawWith(state, Common::Matrix2D(4.0 * kPage, 0, 0, 4.0 * kPage, -double(kPage), -double(kPage)));
}
// 0 nearest, 1 bilinear, 2 area.
BENCHMARK(BM_ImageDrawShrunk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageDrawRotated)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageDrawMagnified)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rows of `n` points of a 2048-pixel image shrunk by `shrink`, sampled
// row after row down the image, as a draw makes them (points a second).
template <class Sampler>
void SampleRowsDown(benchmark::State& state, const Sampler& sampler, double shrink, Int32 n, UInt32 pb) {
  std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  std::vector<UChar> out(size_t(n) * pb);
  for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = (i + 0.5) * shrink;
  const Int32 rows = Int32(2048 / shrink);
  Int32 row = 0;
  for (auto _ : state) {
    std::fill(ys.begin(), ys.end(), (row + 0.5) * shrink);
    sampler.SampleRow(xs.data(), ys.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
    row = (row + 1) % rows;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// The row sampler alone: a 1024-pixel row of a 2048 × 2048 image shrunk by
// state.range(1) (box filter), state.range(0) bytes a pixel (5: CMYK and
// alpha), row after row down the image (Mpx/s of samples made).
void RowSample(benchmark::State& state, UInt32 pb, double shrink,
               Render::ImageFilter filter = Render::ImageFilter::kArea) {
  static const std::vector<Byte> image4 = Pixels(2048, 2048, 4), image1 = Pixels(2048, 2048, 1),
                                 image5 = Pixels(2048, 2048, 5);
  Render::Surface::ImageView view;
  view.pixels = pb == 5 ? image5.data() : pb == 4 ? image4.data() : image1.data();
  view.width = view.height = 2048;
  view.stride = 2048 * pb;
  view.pixel_bytes = pb;
  const Render::ImageRowSampler sampler(view, filter, shrink / 2, shrink / 2);
  SampleRowsDown(state, sampler, shrink, 1024, pb);
}

void BM_ImageRowSample(benchmark::State& state) {
  RowSample(state, UInt32(state.range(0)), double(state.range(1)));
}
BENCHMARK(BM_ImageRowSample)->Args({4, 2})->Args({4, 3})->Args({1, 2})->Args({1, 3})->Args({5, 2});

// The bilinear filter's rows, the image magnified 1.5 times (a slide's
// images at 300 dpi).
void BM_BilinearRowSample(benchmark::State& state) {
  RowSample(state, UInt32(state.range(0)), 2.0 / 3.0, Render::ImageFilter::kBilinear);
}
BENCHMARK(BM_BilinearRowSample)->Arg(4)->Arg(1);

// BM_ImageRowSample with the level rows summed in doubles only (the form
// before single-precision sums settled most points).
void BM_ImageRowSampleDoubles(benchmark::State& state) {
  Render::ImageRowSampler::HoldToDoubles(true);
  RowSample(state, UInt32(state.range(0)), state.range(1) / 4.0);
  Render::ImageRowSampler::HoldToDoubles(false);
}
BENCHMARK(BM_ImageRowSampleDoubles)->Args({4, 5})->Args({4, 6})->Args({4, 8})->Args({4, 12});

// A one-byte gray view of `width` × `height` pixels of `stride` bytes a row,
// drawn through `templ`, an opaque gray template of four bytes a pixel.
Render::Surface::ImageView GrayView(Render::Surface::GrayPixels& templ, const UChar* pixels, Int32 width,
                                    Int32 height, size_t stride) {
  templ.pixel[3] = 255;
  templ.pixel_bytes = 4;
  templ.varies = 7;
  Render::Surface::ImageView view;
  view.pixels = pixels;
  view.width = width;
  view.height = height;
  view.stride = stride;
  view.pixel_bytes = 1;
  view.gray = &templ;
  return view;
}

// A random gray shrunk by state.range(0) quarters, held a byte a pixel
// under an opaque BGRA template (what an 8-bit gray drawn shrunk is
// sampled from), against BM_ImageRowSample's four-byte pixels; 1 in
// state.range(1) holds it to the doubles.
void BM_GrayRowSample(benchmark::State& state) {
  static const std::vector<Byte> gray = [] {
    std::vector<Byte> px(size_t(2048) * 2048);
    UInt32 seed = 11;
    for (Byte& b : px) b = Byte((seed = seed * 1664525u + 1013904223u) >> 24);
    return px;
  }();
  Render::Surface::GrayPixels templ;
  const Render::Surface::ImageView view = GrayView(templ, gray.data(), 2048, 2048, 2048);
  Render::ImageRowSampler::HoldToDoubles(state.range(1) != 0);
  const double shrink = state.range(0) / 4.0;
  const Render::ViewRowSampler sampler(view, Render::ImageFilter::kArea, shrink / 2, shrink / 2);
  SampleRowsDown(state, sampler, shrink, 1024, 4);
  Render::ImageRowSampler::HoldToDoubles(false);
}
BENCHMARK(BM_GrayRowSample)->Args({6, 0})->Args({9, 0})->Args({6, 1})->Args({9, 1});

// The same shrunk by state.range(1) quarters: 5 and 6 are the 1.25× and
// 1.5× common on pages at 150 dpi, where footprints are 2 or 3 samples wide.
void BM_ImageRowSampleQuarters(benchmark::State& state) {
  RowSample(state, UInt32(state.range(0)), state.range(1) / 4.0);
}
BENCHMARK(BM_ImageRowSampleQuarters)->Args({4, 5})->Args({4, 6})->Args({1, 5})->Args({1, 6});

// A text-like bi-level scan held a byte a pixel (0 or 255) under an opaque
// BGRA template, drawn turned a little past a quarter turn and shrunk 2.18
// times (a skewed 300 dpi scan on a page at 72 dpi after its reduced
// decode): no row is level, so every point's 3 × 3 or 4 × 4 footprint is
// looked at on its own; most are all paper or all ink (points a second).
void BM_BilevelTurnedRowSample(benchmark::State& state) {
  static const std::vector<Byte> gray = [] {
    const std::vector<unsigned char>& tile = bench::BilevelTile();
    std::vector<Byte> px(size_t(bench::kTileW) * bench::kTileH);
    for (size_t y = 0; y < bench::kTileH; ++y)
      for (size_t x = 0; x < bench::kTileW; ++x)
        px[y * bench::kTileW + x] = (tile[y * bench::kTileRow + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    return px;
  }();
  Render::Surface::GrayPixels templ;
  const Render::Surface::ImageView view = GrayView(templ, gray.data(), bench::kTileW, bench::kTileH, bench::kTileW);
  const double scale = 2.18, turn = 93 * 3.14159265358979 / 180;
  const double ux = scale * std::cos(turn), uy = scale * std::sin(turn);
  const Render::ViewRowSampler sampler(view, Render::ImageFilter::kArea, scale / 2, scale / 2);
  constexpr Int32 n = 1024;
  std::vector<double> xs(n), ys(n);
  std::vector<UChar> out(size_t(n) * 4);
  const Int32 rows = Int32((bench::kTileW - 80) / uy);
  Int32 row = 0;
  for (auto _ : state) {
    // Device row `row` starts at the image's right edge and runs down it.
    const double x0 = bench::kTileW - 40 - row * uy, y0 = 200 + row * ux;
    for (Int32 i = 0; i < n; ++i) {
      xs[size_t(i)] = x0 + (i + 0.5) * ux;
      ys[size_t(i)] = y0 + (i + 0.5) * uy;
    }
    sampler.SampleRow(xs.data(), ys.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
    row = (row + 1) % rows;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_BilevelTurnedRowSample);

// The same scan held a bit a pixel, drawn upright and shrunk 2.08 times
// (a page-sized bi-level image at 72 dpi): level rows, most footprints
// settled by their columns' bits alone (points a second).
void BM_BilevelLevelRowSample(benchmark::State& state) {
  static const UChar values[2] = {255, 0};
  Render::Surface::GrayPixels templ;
  Render::Surface::ImageView view =
      GrayView(templ, bench::BilevelTile().data(), bench::kTileW, bench::kTileH, bench::kTileRow);
  view.bit_values = values;
  const double shrink = 2.08;
  const Render::ViewRowSampler sampler(view, Render::ImageFilter::kArea, shrink / 2, shrink / 2);
  const Int32 n = Int32(bench::kTileW / shrink);
  std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  std::vector<UChar> out(size_t(n) * 4);
  for (Int32 i = 0; i < n; ++i) xs[size_t(i)] = (i + 0.5) * shrink;
  const Int32 rows = Int32(bench::kTileH / shrink);
  Int32 row = 0;
  for (auto _ : state) {
    std::fill(ys.begin(), ys.end(), (row + 0.5) * shrink);
    sampler.SampleRow(xs.data(), ys.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
    row = (row + 1) % rows;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_BilevelLevelRowSample);

// A 4096 × 4096 RGB image decoded at level state.range(1) (2: 1024 × 1024)
// into BGRA, on state.range(0) threads.
void BM_ReducedImageDecode(benchmark::State& state) {
  static const std::vector<Byte> data = Pixels(4096, 4096, 3);
  ImageRowSetup s;
  s.width = s.height = 4096;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceRGB();
  ReducedImage::Options options;
  options.threads = int(state.range(0));
  for (auto _ : state) {
    ReducedImage image(s, RowLayout::kBGRA);
    image.Decode(std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size())),
                 int(state.range(1)), {0, 0, 4096, 4096}, options);
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ReducedImageDecode)
    ->ArgsProduct({{1, 2, 4, 8}, {2}})
    ->ArgsProduct({{1}, {0, 1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 2048 × 2048 RGB image drawn by the image renderer on one thread,
// shrunk state.range(1) / 100 times, 0.3 of a pixel off the grid (200 and
// 400: exactly onto whole pixels), from raw samples (state.range(0) 0) or
// JPEG data (1). Shrunk 2.5 times or more, or exactly 2 or 4 times, it is
// decoded at a reduced level (JPEG by the JPEG library's scaled decode);
// the label gives the level.
void BM_ShrunkImageDrawn(benchmark::State& state) {
  static const std::vector<Byte> raw = Pixels(2048, 2048, 3);
  static const std::vector<Byte> jpeg = [] {
    std::vector<Byte> out;
    Filters::JPEG::JPEGCompress(out, raw.data(), 2048, 2048, 2048 * 3, 1, 90, 72, false);
    return out;
  }();
  const bool is_jpeg = state.range(0) != 0;
  const double shrink = double(state.range(1)) / 100;
  const bool exact = state.range(1) % 200 == 0;
  const UInt32 side = UInt32(std::ceil(2048 / shrink)) + 1;
  std::vector<UChar> page(size_t(side) * side * 4, 255);
  const std::vector<Byte>& data = is_jpeg ? jpeg : raw;
  const Common::Matrix2D ctm(2048 / shrink, 0, 0, -2048 / shrink, exact ? 0 : 0.3, 2048 / shrink + (exact ? 0 : 0.3));
  for (auto _ : state) {
    Render::Surface surface(page.data(), side, side, side * 4, Render::SurfaceKind::kBGRA);
    Render::ImageRenderer renderer(surface, [](const std::string&) {});
    renderer.SetThreads(1);
    Render::ImageDrawRequest request;
    request.setup.width = request.setup.height = 2048;
    request.setup.bpc = 8;
    request.setup.comps = 3;
    request.setup.cs = ColorSpace::CreateDeviceRGB();
    auto source = std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size()));
    if (is_jpeg)
      request.source = std::make_unique<Filters::DCTDecode>(std::move(source), -1);
    else
      request.source = std::move(source);
    request.ctm = ctm;
    renderer.Draw(request);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
  const Render::ImageViewPlan plan =
      Render::PlanImageView(2048, 2048, ctm, side, side, true, 4, UInt64(1) << 30, !is_jpeg);
  state.SetLabel("level " + std::to_string(plan.level));
}
BENCHMARK(BM_ShrunkImageDrawn)
    ->ArgsProduct({{0, 1}, {150, 200, 230, 300, 390, 400, 500}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
