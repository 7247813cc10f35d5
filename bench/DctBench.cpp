// JPEG decoding through DCTDecode beside libjpeg's own decoding of the same
// data (smooth upsampling off in both), in bytes of decoded pixels per second;
// JPEG and JPEG 2000 images decoded straight at reduced sizes; and a huge
// bi-level page decoded reduced and drawn.
// The JPEG images are made with libjpeg: photo-like gradients with fine
// detail; the JPEG 2000 one with OpenJPEG from the same pixels.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Filters/CCITTFaxDecode.h"
#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/JPXDecode.h"
#include "PDF/Image/JpxChannels.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/Render/ImageRenderer.h"
#include "bench/BilevelPageKit.h"
#include "tests/Filters/JpegTestImages.h"
#include "tests/Filters/JpxTestImages.h"

namespace {

using kyv::jpegtest::Bytes;

struct Sample {
  const char* name;
  int components;
  J_COLOR_SPACE in, stored;
  bool progressive;
};

const Sample kSamples[] = {
    {"rgb_baseline", 3, JCS_RGB, JCS_YCbCr, false},
    {"rgb_progressive", 3, JCS_RGB, JCS_YCbCr, true},
    {"gray_baseline", 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false},
    {"cmyk_baseline", 4, JCS_CMYK, JCS_CMYK, false},
};

constexpr int kWidth = 2048, kHeight = 1536;

const Bytes& Jpeg(int index) {
  static std::vector<Bytes> cache(std::size(kSamples));
  Bytes& jpeg = cache[index];
  if (jpeg.empty()) {
    const Sample& s = kSamples[index];
    kyv::jpegtest::Options o;
    o.in_space = s.in;
    o.stored_space = s.stored;
    o.progressive = s.progressive;
    o.quality = 85;
    jpeg = kyv::jpegtest::Encode(kyv::jpegtest::MakePixels(kWidth, kHeight, s.components), kWidth,
                                 kHeight, s.components, o);
  }
  return jpeg;
}

void BM_DCTDecode(benchmark::State& state) {
  const Bytes& jpeg = Jpeg(static_cast<int>(state.range(0)));
  size_t total = 0;
  for (auto _ : state) {
    kyv::Filters::DCTDecode d(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(jpeg.data(), static_cast<kyv::UInt32>(jpeg.size())),
        -1);
    total = 0;
    while (kyv::UInt32 n = d.Size()) {
      benchmark::DoNotOptimize(d.Begin());
      total += n;
      d.Consume(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.SetLabel(kSamples[state.range(0)].name);
}

void BM_LibjpegDecode(benchmark::State& state) {
  const Bytes& jpeg = Jpeg(static_cast<int>(state.range(0)));
  size_t total = 0;
  for (auto _ : state) {
    const Bytes pixels = kyv::jpegtest::Decode(jpeg);
    total = pixels.size();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.SetLabel(kSamples[state.range(0)].name);
}

// The rows of the RGB picture as an image.
kyv::PDF::ImageRowSetup PictureSetup() {
  kyv::PDF::ImageRowSetup setup;
  setup.width = kWidth;
  setup.height = kHeight;
  setup.comps = 3;
  setup.cs = kyv::PDF::ColorSpace::CreateDeviceRGB();
  return setup;
}

// The RGB picture decoded straight at a reduced level (argument), as an image
// drawn that much smaller: from level 1 on the JPEG library decodes at 1/2,
// 1/4 or 1/8 scale and the rest is box-reduced.
void BM_ReducedJpegDecode(benchmark::State& state) {
  const Bytes& jpeg = Jpeg(0);
  const kyv::PDF::ImageRowSetup setup = PictureSetup();
  kyv::PDF::ReducedImage::Options options;
  options.threads = 1;
  for (auto _ : state) {
    kyv::PDF::ReducedImage image(setup, kyv::PDF::RowLayout::kBGRA);
    image.Decode(std::make_unique<kyv::Filters::DCTDecode>(
                     std::make_unique<kyv::Filters::ExtBufInputFilter>(jpeg.data(), kyv::UInt32(jpeg.size())), -1),
                 static_cast<int>(state.range(0)), {0, 0, kWidth, kHeight}, options);
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// The same picture as JPEG 2000 (lossless, one tile, five halvings), at a
// reduced level (first argument) through the code stream's lower
// resolutions (second argument 1) or decoded whole and box-reduced (0: the
// decoder behind a filter that hides it, as before).
const kyv::jpxtest::Bytes& Jpx() {
  static const kyv::jpxtest::Bytes cs = [] {
    const std::vector<unsigned char> rgb = kyv::jpegtest::MakePixels(kWidth, kHeight, 3);
    std::vector<std::vector<int>> planes(3, std::vector<int>(size_t(kWidth) * kHeight));
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
      for (int c = 0; c < 3; ++c) planes[size_t(c)][i] = rgb[i * 3 + size_t(c)];
    return kyv::jpxtest::Encode(planes, kWidth, kHeight);
  }();
  return cs;
}

void BM_ReducedJpxDecode(benchmark::State& state) {
  const kyv::jpxtest::Bytes& cs = Jpx();
  const kyv::PDF::ImageRowSetup setup = PictureSetup();
  kyv::PDF::ReducedImage::Options options;
  options.threads = 1;
  for (auto _ : state) {
    std::unique_ptr<kyv::Filters::Filter> source = std::make_unique<kyv::Filters::JPXDecode>(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(cs.data(), kyv::UInt32(cs.size())), 3, false, 8, false);
    if (state.range(1) == 0) source = std::make_unique<kyv::PDF::ChannelSelectFilter>(std::move(source), 3, 0, 3);
    kyv::PDF::ReducedImage image(setup, kyv::PDF::RowLayout::kBGRA);
    image.Decode(std::move(source), static_cast<int>(state.range(0)), {0, 0, kWidth, kHeight}, options);
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// A 14000 × 14000 Group 4 page (a text-like scan tiled) drawn at a quarter
// of its size (the first argument 0) or decoded at that reduction alone (1),
// as a 1-bit gray image: the samples are counted a block at a time and the
// reduced pixels held one gray byte each (counter: their MiB).
constexpr unsigned kPage = 14000;
const std::string& BilevelPage() {
  static const std::string g4 = bench::BilevelPageG4(kPage, kPage);
  return g4;
}

void BM_BilevelPageDrawn(benchmark::State& state) {
  const std::string& g4 = BilevelPage();
  const bool decode_only = state.range(0) == 1;
  const unsigned device = kPage / 4 - 100;  // a little under a quarter: the level 2 reduction
  double held = 0;
  for (auto _ : state) {
    auto source = std::make_unique<kyv::Filters::CCITTFaxDecode>(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(g4.data(), kyv::UInt32(g4.size())), -1, false, false,
        kPage, kPage, false, false, 0);
    kyv::PDF::ImageRowSetup setup;
    setup.width = kPage;
    setup.height = kPage;
    setup.bpc = 1;
    setup.cs = kyv::PDF::ColorSpace::CreateDeviceGray();
    if (decode_only) {
      kyv::PDF::ReducedImage::Options options;
      options.compact_bilevel = true;
      kyv::PDF::ReducedImage image(setup, kyv::PDF::RowLayout::kBGRA);
      image.Decode(std::move(source), 2, {0, 0, kPage, kPage}, options);
      held = double(image.GetStride() * image.GetHeight()) / (1 << 20);
      benchmark::DoNotOptimize(image.GetPixels());
      continue;
    }
    std::vector<unsigned char> buffer(size_t(device) * device * 4, 255);
    kyv::PDF::Render::Surface surface(buffer.data(), device, device, device * 4,
                                      kyv::PDF::Render::SurfaceKind::kBGRA);
    kyv::PDF::Render::ImageRenderer renderer(surface, [](const std::string&) {});
    kyv::PDF::Render::ImageDrawRequest request;
    request.setup = setup;
    request.source = std::move(source);
    request.ctm = kyv::Common::Matrix2D(device, 0, 0, -double(device), 0, device);
    renderer.Draw(request);
    benchmark::DoNotOptimize(buffer.data());
  }
  if (decode_only) state.counters["pixels_MiB"] = held;
  state.SetItemsProcessed(state.iterations() * int64_t(kPage) * kPage);
}

}  // namespace

BENCHMARK(BM_ReducedJpxDecode)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilevelPageDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReducedJpegDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DCTDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
