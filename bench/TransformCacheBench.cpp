// Colour transforms shared by the run: how fast an embedded profile and its
// transform are found again (every image and page asks), a large profile
// too, and ICC image rows
// converted a row at a time as a small image and as a large one, and short
// runs of ink through the unoptimised transform, and large CMYK images of
// long runs and of none through the optimised one, in megapixels a second.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/Image/ImageRowConverter.h"
#include "tests/PDF/Color/ColorModeGuard.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

namespace {

using kyv::Byte;

std::string SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

void BM_TransformLookup(benchmark::State& state) {
  kyv::testing::ColorModeGuard on(kyv::PDF::kColorManagementLittleCMS);
  kyv::CMS::CMSPtr cms = kyv::CMS::GetCMS();
  const std::string srgb = SRGBProfile();
  const auto* data = reinterpret_cast<const Byte*>(srgb.data());
  kyv::CMS::ProfilePtr cmyk = cms->GetCMYKProfile();
  for (auto _ : state) {
    kyv::CMS::ProfilePtr profile = cms->OpenProfileFromMemory(data, srgb.size());
    benchmark::DoNotOptimize(cms->CreateTransform(*profile, *cmyk));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformLookup);

// A large embedded profile found again (the built-in CMYK one's bytes, a
// fifth of a megabyte, as a document embeds a press profile): its hash and
// comparison, in bytes a second.
void BM_LargeProfileLookup(benchmark::State& state) {
  kyv::testing::ColorModeGuard on(kyv::PDF::kColorManagementLittleCMS);
  kyv::CMS::CMSPtr cms = kyv::CMS::GetCMS();
  const std::vector<Byte> cmyk = kyv::PDF::GetBuiltinCMYKProfileData();
  for (auto _ : state) benchmark::DoNotOptimize(cms->OpenProfileFromMemory(cmyk.data(), cmyk.size()));
  state.SetBytesProcessed(kyv::Int64(state.iterations()) * kyv::Int64(cmyk.size()));
}
BENCHMARK(BM_LargeProfileLookup);

// Arg: image height (1 keeps the short-run transform, 4096 the optimised one).
void BM_IccImageRows(benchmark::State& state) {
  kyv::testing::ColorModeGuard on(kyv::PDF::kColorManagementLittleCMS);
  const std::string srgb = SRGBProfile();
  kyv::testing::ObjectTextDoc doc({kyv::testing::Stream("<< /N 3 >>", srgb), "[/ICCBased 1 0 R]"});
  kyv::PDF::ImageRowSetup s;
  s.width = 2048;
  s.height = kyv::Int32(state.range(0));
  s.cs = kyv::PDF::ColorSpace(doc.Ref(2));
  kyv::PDF::ImageRowConverter conv(s, kyv::PDF::RowLayout::kBGRA);
  std::vector<Byte> row(size_t(s.width) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte((i / 3 + i * 7) & 0xFF);
  std::vector<Byte> out(conv.GetOutputRowBytes());
  for (auto _ : state) {
    conv.ConvertRow(row.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(state.iterations()) * s.width / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IccImageRows)->Arg(1)->Arg(4096);

// Rows of an overprinted page converted from ink through the unoptimised
// CMYK transform, in megapixels a second. Arg 0: a flat row; 1: 64 colours
// in runs of ten, met again row after row; 2: a new colour at every pixel
// of every row (each one through the pipeline).
void BM_CmykShortRuns(benchmark::State& state) {
  kyv::testing::ColorModeGuard on(kyv::PDF::kColorManagementLittleCMS);
  kyv::CMS::TransformPtr t = kyv::CMS::GetCMS()->GetCMYK2RGBTransform();
  constexpr size_t kWidth = 612;
  std::vector<Byte> row(kWidth * 4), out(kWidth * 3);
  kyv::UInt32 fresh = 0;
  auto fill = [&] {
    for (size_t i = 0; i < kWidth; ++i) {
      kyv::UInt32 c = 0;
      if (state.range(0) == 1) c = kyv::UInt32(i / 10 % 64) * 0x01030507u;
      if (state.range(0) == 2) c = (fresh++) * 0x9E3779B1u;
      for (int k = 0; k < 4; ++k) row[i * 4 + size_t(k)] = Byte(c >> (8 * k));
    }
  };
  fill();
  for (auto _ : state) {
    if (state.range(0) == 2) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
    }
    t->TransformBytes(row.data(), row.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(state.iterations()) * kWidth / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CmykShortRuns)->Arg(0)->Arg(1)->Arg(2);

// Rows of a large CMYK image through the optimised transform, in megapixels
// a second. Arg 0: a flat row (one colour a run, as a separation); 1: a new
// colour at every pixel (a photograph: nothing to gather).
void BM_CmykImageRuns(benchmark::State& state) {
  kyv::testing::ColorModeGuard on(kyv::PDF::kColorManagementLittleCMS);
  kyv::CMS::TransformPtr t = kyv::CMS::GetCMS()->GetCMYK2RGBTransform();
  constexpr size_t kWidth = 450;
  std::vector<Byte> row(kWidth * 4), out(kWidth * 3);
  for (size_t i = 0; i < kWidth; ++i) {
    const kyv::UInt32 c = state.range(0) == 0 ? 0x10204080u : kyv::UInt32(i) * 0x9E3779B1u;
    for (int k = 0; k < 4; ++k) row[i * 4 + size_t(k)] = Byte(c >> (8 * k));
  }
  kyv::CMS::BulkRunScope image(kWidth * kWidth);
  for (auto _ : state) {
    t->TransformBytes(row.data(), row.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(state.iterations()) * kWidth / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CmykImageRuns)->Arg(0)->Arg(1);

}  // namespace
