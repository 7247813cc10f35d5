// JPEG decoding through DCTDecode beside libjpeg's own decoding of the same
// data (smooth upsampling off in both), in bytes of decoded pixels per second;
// and JPEG images decoded straight at reduced sizes.
// The images are made with libjpeg: photo-like gradients with fine detail.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Image/ReducedImage.h"
#include "tests/Filters/JpegTestImages.h"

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

// The RGB picture decoded straight at a reduced level (argument), as an image
// drawn that much smaller: from level 1 on the JPEG library decodes at 1/2,
// 1/4 or 1/8 scale and the rest is box-reduced.
void BM_ReducedJpegDecode(benchmark::State& state) {
  const Bytes& jpeg = Jpeg(0);
  kyv::PDF::ImageRowSetup setup;
  setup.width = kWidth;
  setup.height = kHeight;
  setup.comps = 3;
  setup.cs = kyv::PDF::ColorSpace::CreateDeviceRGB();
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

}  // namespace

BENCHMARK(BM_ReducedJpegDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DCTDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
