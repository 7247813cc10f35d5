// Building an optimised CMYK transform (the built-in CMYK profile to sRGB
// and to itself, 8 bits): Little CMS sampling its 17^4 grid on one thread
// (arg 0) against ours, made as pixels reach its cells (arg 1) and, to
// sRGB, the grid made at build time (arg 2). The build and one image's
// pixels together, a smooth image (a few cells) and noise (every cell). A document's RGB profile to
// sRGB with Little CMS's curves and ours; the built-in CMYK to sRGB
// unoptimised, a pixel at a time, with either sRGB. And image
// slices through the slice pipeline on 1 and 4 threads after a serial read,
// as a decode of a large JPEG runs: a cheap conversion (one pass over the
// bytes) and a costly one (sixteen, as a colour-managed one).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <memory>
#include <optional>
#include <vector>

#include "CMS/BuiltinSRGB.h"
#include "CMS/GridSampling.h"
#include "CMS/ColorProfileSettings.h"
#include "Common/SliceError.h"
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

namespace {

void BM_CMYKTransformBuild(benchmark::State& state) {
  const std::vector<kyv::Byte> cmyk = kyv::PDF::GetBuiltinCMYKProfileData();
  cmsContext ctx = cmsCreateContext(state.range(0) ? kyv::CMS::GridSamplingPlugin() : nullptr, nullptr);
  cmsHPROFILE src = cmsOpenProfileFromMemTHR(ctx, cmyk.data(), cmsUInt32Number(cmyk.size()));
  cmsHPROFILE rgb = cmsCreate_sRGBProfileTHR(ctx);
  const bool to_cmyk = state.range(1) != 0;
  cmsHPROFILE dst = to_cmyk ? cmsOpenProfileFromMemTHR(ctx, cmyk.data(), cmsUInt32Number(cmyk.size())) : rgb;
  for (auto _ : state) {
    std::optional<kyv::CMS::BuiltinCMYKToSRGBScope> built;
    if (state.range(0) == 2) built.emplace();
    cmsHTRANSFORM t = cmsCreateTransformTHR(ctx, src, TYPE_CMYK_8, dst, to_cmyk ? TYPE_CMYK_8 : TYPE_RGB_8,
                                            INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    benchmark::DoNotOptimize(t);
    cmsDeleteTransform(t);
  }
  if (to_cmyk) cmsCloseProfile(dst);
  cmsCloseProfile(rgb);
  cmsCloseProfile(src);
  cmsDeleteContext(ctx);
}
BENCHMARK(BM_CMYKTransformBuild)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The built-in CMYK profile to itself, made and then converting one image
// of 256 x 256 pixels: Little CMS alone (arg 0) against the grid made here
// as pixels reach its cells (arg 1); a smooth image, as a photograph's
// colours lie (arg 1 0), against noise reaching every cell (arg 1 1).
void BM_CMYKTransformBuildAndConvert(benchmark::State& state) {
  const std::vector<kyv::Byte> cmyk = kyv::PDF::GetBuiltinCMYKProfileData();
  cmsContext ctx = cmsCreateContext(state.range(0) ? kyv::CMS::GridSamplingPlugin() : nullptr, nullptr);
  cmsHPROFILE src = cmsOpenProfileFromMemTHR(ctx, cmyk.data(), cmsUInt32Number(cmyk.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMemTHR(ctx, cmyk.data(), cmsUInt32Number(cmyk.size()));
  constexpr cmsUInt32Number kSide = 256;
  std::vector<kyv::Byte> in(kSide * kSide * 4), out(in.size());
  kyv::UInt32 noise = 68;
  for (cmsUInt32Number y = 0; y < kSide; ++y)
    for (cmsUInt32Number x = 0; x < kSide; ++x) {
      kyv::Byte* p = &in[(y * kSide + x) * 4];
      noise = noise * 1664525u + 1013904223u;
      if (state.range(1)) {
        for (int c = 0; c < 4; ++c) p[c] = kyv::Byte(noise >> (8 * c));
      } else {
        p[0] = kyv::Byte(x / 4 + 40);
        p[1] = kyv::Byte(y / 4 + 90);
        p[2] = kyv::Byte((x + y) / 16 + 20);
        p[3] = kyv::Byte(30 + (noise >> 29));
      }
    }
  for (auto _ : state) {
    cmsHTRANSFORM t =
        cmsCreateTransformTHR(ctx, src, TYPE_CMYK_8, dst, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsDoTransform(t, in.data(), out.data(), kSide * kSide);
    benchmark::DoNotOptimize(out.data());
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(dst);
  cmsCloseProfile(src);
  cmsDeleteContext(ctx);
}
BENCHMARK(BM_CMYKTransformBuildAndConvert)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A document's RGB profile to the built-in sRGB, 8 bits, as a page makes it:
// the unoptimised form for single colours and the optimised one (the
// matrix-shaper tables) for images, with Little CMS's sRGB profile (arg 0)
// and ours (arg 1); the profile made once.
void BM_RGBToSRGBTransformBuild(benchmark::State& state) {
  cmsContext ctx = cmsCreateContext(
      state.range(0) ? kyv::CMS::BuiltinSRGBCurvesPlugin(kyv::CMS::GridSamplingPlugin()) : nullptr, nullptr);
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(ctx, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE src = cmsCreateRGBProfileTHR(ctx, &d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsHPROFILE dst = state.range(0) ? static_cast<cmsHPROFILE>(kyv::CMS::CreateBuiltinSRGBProfile(ctx))
                                   : cmsCreate_sRGBProfileTHR(ctx);
  for (auto _ : state) {
    for (cmsUInt32Number flags : {cmsUInt32Number(cmsFLAGS_NOOPTIMIZE), 0u}) {
      cmsHTRANSFORM t =
          cmsCreateTransformTHR(ctx, src, TYPE_RGB_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | flags);
      benchmark::DoNotOptimize(t);
      cmsDeleteTransform(t);
    }
  }
  cmsCloseProfile(dst);
  cmsCloseProfile(src);
  cmsDeleteContext(ctx);
}
BENCHMARK(BM_RGBToSRGBTransformBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The built-in CMYK profile to sRGB unoptimised, a pixel a call, as shadings
// and single colours convert: 4096 distinct colours of a gradient, through
// Little CMS's sRGB (arg 0) and ours, whose reversed curve answers by its
// formula (arg 1).
void BM_DirectCMYKToSRGBPixels(benchmark::State& state) {
  const std::vector<kyv::Byte> cmyk = kyv::PDF::GetBuiltinCMYKProfileData();
  cmsContext ctx = cmsCreateContext(
      state.range(0) ? kyv::CMS::BuiltinSRGBCurvesPlugin(kyv::CMS::GridSamplingPlugin()) : nullptr, nullptr);
  cmsHPROFILE src = cmsOpenProfileFromMemTHR(ctx, cmyk.data(), cmsUInt32Number(cmyk.size()));
  cmsHPROFILE dst = state.range(0) ? static_cast<cmsHPROFILE>(kyv::CMS::CreateBuiltinSRGBProfile(ctx))
                                   : cmsCreate_sRGBProfileTHR(ctx);
  cmsHTRANSFORM t = cmsCreateTransformTHR(ctx, src, TYPE_CMYK_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  std::vector<kyv::Byte> in(4096 * 4);
  for (size_t i = 0; i < 4096; ++i) {
    in[i * 4] = kyv::Byte(i & 63) * 4;
    in[i * 4 + 1] = kyv::Byte(i >> 6) * 4;
    in[i * 4 + 2] = kyv::Byte(255 - (i & 255));
    in[i * 4 + 3] = kyv::Byte(i >> 5);
  }
  kyv::Byte out[3];
  for (auto _ : state) {
    for (size_t i = 0; i < 4096; ++i) cmsDoTransform(t, &in[i * 4], out, 1);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
  cmsDeleteTransform(t);
  cmsCloseProfile(dst);
  cmsCloseProfile(src);
  cmsDeleteContext(ctx);
}
BENCHMARK(BM_DirectCMYKToSRGBPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct Slice {
  std::vector<kyv::Byte> rows;
};

void BM_SlicePipeline(benchmark::State& state) {
  const int threads = int(state.range(0));
  const int passes = int(state.range(1));
  constexpr int kSlices = 64;
  constexpr size_t kSliceBytes = 64 * 1024;
  for (auto _ : state) {
    int read = 0;
    unsigned sum = 0;
    kyv::PDF::RunSlices<Slice>(
        threads,
        [&](kyv::PDF::SliceFlow& flow) -> Slice* {
          if (read == kSlices) {
            flow.stop();
            return nullptr;
          }
          auto s = std::make_unique<Slice>();
          s->rows.resize(kSliceBytes);
          for (size_t i = 0; i < kSliceBytes; ++i) s->rows[i] = kyv::Byte(i * 7 + size_t(read));
          ++read;
          return s.release();
        },
        [&](Slice* s) -> Slice* {
          for (int p = 0; p < passes; ++p)
            for (kyv::Byte& b : s->rows) b = kyv::Byte((b * 5 + 3) ^ 0x5A);
          return s;
        },
        [&](Slice* raw) {
          std::unique_ptr<Slice> s(raw);
          sum += s->rows[0];
        });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSlices * int64_t(kSliceBytes));
}
BENCHMARK(BM_SlicePipeline)->Args({1, 1})->Args({4, 1})->Args({1, 16})->Args({4, 16})->UseRealTime();

// The same slices through the pool's pipeline, for comparison.
void BM_SlicePipelinePool(benchmark::State& state) {
  const int threads = int(state.range(0));
  const int passes = int(state.range(1));
  constexpr int kSlices = 64;
  constexpr size_t kSliceBytes = 64 * 1024;
  tbb::task_arena arena(threads);
  for (auto _ : state) {
    int read = 0;
    unsigned sum = 0;
    arena.execute([&] {
      tbb::parallel_pipeline(
          size_t(2 * threads),
          tbb::make_filter<void, Slice*>(tbb::filter_mode::serial_in_order,
                                         [&](tbb::flow_control& fc) -> Slice* {
                                           if (read == kSlices) {
                                             fc.stop();
                                             return nullptr;
                                           }
                                           auto s = std::make_unique<Slice>();
                                           s->rows.resize(kSliceBytes);
                                           for (size_t i = 0; i < kSliceBytes; ++i)
                                             s->rows[i] = kyv::Byte(i * 7 + size_t(read));
                                           ++read;
                                           return s.release();
                                         }) &
              tbb::make_filter<Slice*, Slice*>(tbb::filter_mode::parallel,
                                               [&](Slice* s) -> Slice* {
                                                 for (int p = 0; p < passes; ++p)
                                                   for (kyv::Byte& b : s->rows) b = kyv::Byte((b * 5 + 3) ^ 0x5A);
                                                 return s;
                                               }) &
              tbb::make_filter<Slice*, void>(tbb::filter_mode::serial_in_order, [&](Slice* raw) {
                std::unique_ptr<Slice> s(raw);
                sum += s->rows[0];
              }));
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSlices * int64_t(kSliceBytes));
}
BENCHMARK(BM_SlicePipelinePool)->Args({1, 1})->Args({4, 1})->Args({1, 16})->Args({4, 16})->UseRealTime();

}  // namespace
