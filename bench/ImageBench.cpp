// Image row conversion (MB/s of packed input) and slice decoding of a cached
// image across threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/ImageRowConverter.h"
#include "tests/PDF/Color/ColorModeGuard.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

namespace {

using namespace kyv;
using namespace kyv::PDF;

// Pixels in each test row: 16384 packed bytes for 8-bit CMYK, 512 for a 1-bit stencil.
constexpr Int32 kWidth = 4096;

testing::ObjectTextDoc& PaletteDoc() {
  // The 1536 hex digits make 768 bytes, three for each of the 256 palette entries, so every index
  // is valid and gives the same gray, 0xAA. The document is static because the colour spaces made
  // from it refer to an object inside it.
  static testing::ObjectTextDoc doc({std::string("[/Indexed /DeviceRGB 255 <") + std::string(768 * 2, 'A') + ">]"});
  return doc;
}

// Times ConvertRow alone: the converter and both buffers are made before the loop. The setup comes
// by value, so forcing the height to 1 leaves the caller's copy as it was. Callers set the colour
// mode first, so that it already holds when the converter is built.
void RunRows(benchmark::State& state, ImageRowSetup s, RowLayout layout) {
  s.height = 1;
  ImageRowConverter conv(s, layout);
  std::vector<Byte> packed(conv.GetPackedRowBytes());
  // The i / 7 term breaks the 256-byte period that i * 131 alone would have. For i = 1000 the sum
  // is 131142, stored as 70.
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = Byte(i * 131 + i / 7);
  std::vector<Byte> out(conv.GetOutputRowBytes());
  for (auto _ : state) {
    conv.ConvertRow(packed.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts packed input, not output, so layouts with different output sizes stay comparable for
  // the same source.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
}

// Fills only what the row benchmarks share. The height is left to RunRows or the caller, and masks
// and decode arrays are set on the returned copy.
ImageRowSetup Setup(ColorSpace cs, Int32 bpc) {
  ImageRowSetup s;
  s.width = kWidth;
  s.bpc = bpc;
  s.cs = cs;
  return s;
}

void BM_ImageRowRGB8(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  RunRows(state, Setup(ColorSpace::CreateDeviceRGB(), 8), RowLayout::kRGBA);
}
BENCHMARK(BM_ImageRowRGB8);

// Argument: colour-management mode (0 Little CMS, 2 off).
void BM_ImageRowCMYKToRGB(benchmark::State& state) {
  // A named local, so the mode lasts through RunRows; an unnamed temporary would end before the
  // converter is made.
  testing::ColorModeGuard mode(Int32(state.range(0)));
  RunRows(state, Setup(ColorSpace::CreateDeviceCMYK(), 8), RowLayout::kRGB);
}
BENCHMARK(BM_ImageRowCMYKToRGB)->Arg(kColorManagementOff)->Arg(kColorManagementLittleCMS);

// The same with /Decode [1 0 1 0 1 0 1 0], as inverted CMYK scans have it.
void BM_ImageRowCMYKDecodeToRGB(benchmark::State& state) {
  testing::ColorModeGuard mode(Int32(state.range(0)));
  static testing::ObjectTextDoc doc({std::string("[1 0 1 0 1 0 1 0]")});
  ImageRowSetup s = Setup(ColorSpace::CreateDeviceCMYK(), 8);
  // Each 1 0 pair inverts one component: a sample of 200 becomes 1 - 200/255, which is 55/255.
  s.decode = doc.Get(1);
  RunRows(state, s, RowLayout::kRGB);
}
BENCHMARK(BM_ImageRowCMYKDecodeToRGB)->Arg(kColorManagementOff)->Arg(kColorManagementLittleCMS);

void BM_ImageRowStencil1(benchmark::State& state) {
  ImageRowSetup s = Setup(ColorSpace::CreateDeviceGray(), 1);
  // Marks the samples as a stencil, which PDF allows only at one bit a sample, hence the depth of
  // 1 above.
  s.is_mask = true;
  RunRows(state, s, RowLayout::kBGRA);
}
BENCHMARK(BM_ImageRowStencil1);

void BM_ImageRowRGB16(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  // A row holds 24576 bytes, twice that of 8-bit RGB, so equal MB/s here means half the pixels per
  // second.
  RunRows(state, Setup(ColorSpace::CreateDeviceRGB(), 16), RowLayout::kRGB);
}
BENCHMARK(BM_ImageRowRGB16);

void BM_ImageRowIndexed8(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  RunRows(state, Setup(ColorSpace(PaletteDoc().Ref(1)), 8), RowLayout::kRGB);
}
BENCHMARK(BM_ImageRowIndexed8);

// Gray and palette rows in the drawing layout (B, G, R, A), whose pixels
// come whole from a table.
void BM_ImageRowGray8ToBGRA(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  RunRows(state, Setup(ColorSpace::CreateDeviceGray(), 8), RowLayout::kBGRA);
}
BENCHMARK(BM_ImageRowGray8ToBGRA);

void BM_ImageRowIndexed8ToBGRA(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  RunRows(state, Setup(ColorSpace(PaletteDoc().Ref(1)), 8), RowLayout::kBGRA);
}
BENCHMARK(BM_ImageRowIndexed8ToBGRA);

// Gray rows to one byte a pixel (the one-channel layout).
void BM_ImageRowGray8ToGray(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  RunRows(state, Setup(ColorSpace::CreateDeviceGray(), 8), RowLayout::kDeviceN);
}
BENCHMARK(BM_ImageRowGray8ToGray);

// Argument: worker threads. A 4096 × 2048 CMYK image converted to RGB with
// colour management off, 64 rows a slice.
void BM_ImageSliceDecode(benchmark::State& state) {
  testing::ColorModeGuard mode(kColorManagementOff);
  ImageRowSetup s = Setup(ColorSpace::CreateDeviceCMYK(), 8);
  s.height = 2048;
  // 32 MiB of samples, which fits the UInt32 length given to the filter below.
  std::vector<Byte> data(size_t(kWidth) * 4 * 2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 131 + i / 7);
  CachedImage::Options o;
  o.threads = int(state.range(0));
  for (auto _ : state) {
    // Image and filter are made anew for each pass, since the filter is moved into Decode. Their
    // construction and the image's destruction are therefore part of the time measured.
    CachedImage img(s, RowLayout::kRGBA);
    img.Decode(std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size())), o);
    benchmark::DoNotOptimize(img.GetLevel(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.SetLabel(std::to_string(state.range(0)) + " threads");
}
// Real time is needed because the default clock counts the CPU time of the calling thread only and
// would miss work done on other threads.
BENCHMARK(BM_ImageSliceDecode)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
