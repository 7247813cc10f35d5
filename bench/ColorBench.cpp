// Whole-row colour conversions as images and shadings use them: device
// spaces with colour management off and on, an Indexed and a DeviceN row.
// Throughput is counted in bytes of input.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/ColorSpace.h"
#include "tests/PDF/Color/ColorModeGuard.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

namespace {

using kyv::Byte;
using kyv::PDF::ColorSpace;

// Times colour conversion in two shapes: a whole row of 4096 pixels through RunRow, and a single
// colour through ColorPoint. Each benchmark sets the colour management mode from its argument,
// builds its colour space and runs the conversion repeatedly into the same output. The Indexed and
// DeviceN spaces are parsed from small documents written as PDF object text.
constexpr size_t kPixels = 4096;

// A row with runs and gradients, like a rendered or photographic image.
std::vector<Byte> MakeRow(size_t components) {
  std::vector<Byte> row(kPixels * components);
  for (size_t p = 0; p < kPixels; ++p) {
    // Dividing by 3 makes runs of three equal pixels in component 0; the product term adds a
    // ripple to the others. Pixel 10, component 1 gives 3 + 51 + 3 = 57.
    for (size_t c = 0; c < components; ++c) row[p * components + c] = Byte((p / 3 + c * 51 + (p * c) % 7) & 0xFF);
  }
  return row;
}

enum Target { kToRGB, kToCMYK };

void RunRow(benchmark::State& state, const ColorSpace& cs, Target target) {
  const size_t n = size_t(cs.GetComponentNum());
  const std::vector<Byte> row = MakeRow(n);
  // Four bytes a pixel leave room for CMYK, the wider target.
  std::vector<Byte> out(kPixels * 4);
  for (auto _ : state) {
    if (target == kToRGB) {
      cs.Convert2RGB(row.data(), row.size(), out.data());
    } else {
      cs.Convert2CMYK(row.data(), row.size(), out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Input size depends on the component count: 4096 bytes for Indexed, 8192 for the two DeviceN
  // inks, 16384 for CMYK. Rates of different spaces therefore do not compare pixel for pixel.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row.size()));
}

void BM_RGBToCMYK(benchmark::State& state) {
  // Declared first, so the guard exists before the colour space is made and is destroyed after it.
  kyv::testing::ColorModeGuard mode(kyv::Int32(state.range(0)));
  RunRow(state, ColorSpace::CreateDeviceRGB(), kToCMYK);
}
BENCHMARK(BM_RGBToCMYK)->Arg(kyv::PDF::kColorManagementOff)->Arg(kyv::PDF::kColorManagementLittleCMS);

void BM_CMYKToRGB(benchmark::State& state) {
  kyv::testing::ColorModeGuard mode(kyv::Int32(state.range(0)));
  RunRow(state, ColorSpace::CreateDeviceCMYK(), kToRGB);
}
BENCHMARK(BM_CMYKToRGB)->Arg(kyv::PDF::kColorManagementOff)->Arg(kyv::PDF::kColorManagementLittleCMS);

void BM_IndexedToRGB(benchmark::State& state) {
  kyv::testing::ColorModeGuard mode(kyv::Int32(state.range(0)));
  std::string palette = "<";
  // %X prints one digit below 16, hence the extra zero: entry 10 becomes 000AFF. With 256 entries,
  // any byte of the row is a valid index.
  for (int i = 0; i < 256; ++i) palette += "00" + std::string(i < 16 ? "0" : "") + [i] {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", i);
    return std::string(hex);
  }() + "FF";
  palette += ">";
  kyv::testing::ObjectTextDoc doc({"[/Indexed /DeviceRGB 255 " + palette + "]"});
  RunRow(state, ColorSpace(doc.Get(1)), kToRGB);
}
BENCHMARK(BM_IndexedToRGB)->Arg(kyv::PDF::kColorManagementOff)->Arg(kyv::PDF::kColorManagementLittleCMS);

void BM_DeviceNToCMYK(benchmark::State& state) {
  kyv::testing::ColorModeGuard mode(kyv::Int32(state.range(0)));
  // Object 1 is the colour space and refers to object 2, the tint function. For inks a and b the
  // function leaves 0.8a + 0.5b, a, 0, b as CMYK, so full Orange alone gives 0.8, 1, 0, 0.
  kyv::testing::ObjectTextDoc doc(
      {"[/DeviceN [/Orange /Green] /DeviceCMYK 2 0 R]",
       kyv::testing::Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                            "{ 2 copy 0.5 mul exch 0.8 mul add 3 1 roll 0 exch }")});
  RunRow(state, ColorSpace(doc.Get(1)), kToCMYK);
}
BENCHMARK(BM_DeviceNToCMYK)->Arg(kyv::PDF::kColorManagementOff)->Arg(kyv::PDF::kColorManagementLittleCMS);

}  // namespace

namespace {

// One colour at a time, as fill colours and shading lookups convert.
void BM_CMYKPointToRGB(benchmark::State& state) {
  kyv::testing::ColorModeGuard mode(kyv::Int32(state.range(0)));
  const ColorSpace cs = ColorSpace::CreateDeviceCMYK();
  // Components here are fractions from 0 to 1, not bytes as in the row conversions.
  kyv::PDF::ColorPoint in(0.1, 0.2, 0.3, 0.4);
  kyv::PDF::ColorPoint out;
  for (auto _ : state) {
    cs.Convert2RGB(in, out);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CMYKPointToRGB)->Arg(kyv::PDF::kColorManagementOff)->Arg(kyv::PDF::kColorManagementLittleCMS);

}  // namespace
