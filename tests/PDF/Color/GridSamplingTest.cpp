// Transforms optimised with the grid sampled ahead on several threads hold
// the very tables Little CMS builds on its own: every node of the grid and a
// large sample of 8-bit inputs come out the same.
#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CMS/GridNode.h"
#include "CMS/GridSampling.h"
#include "CMS/LittleCMS.h"
#include "CMS/PrecomputedGrid.h"
#include "CMS/ColorProfileSettings.h"
#include "tests/PDF/Color/LittleCMSContext.h"

namespace kyv {
namespace CMS {
namespace {

using Context = LittleCMSContext;

// The 16-bit code of node `c` of a 17-point axis.
cmsUInt16Number Node(int c) { return GridNodeCode(UInt32(c), 17); }

// Little CMS's sRGB with its colorants a hundredth brighter: white then
// comes out a little short of white (about 65250), so the stock white
// fix-up changes the grid's first node.
std::vector<Byte> DimWhiteSRGB() {
  cmsHPROFILE p = cmsCreate_sRGBProfileTHR(nullptr);
  for (cmsTagSignature sig : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
    cmsCIEXYZ xyz = *static_cast<const cmsCIEXYZ*>(cmsReadTag(p, sig));
    xyz.X *= 1.01;
    xyz.Y *= 1.01;
    xyz.Z *= 1.01;
    cmsWriteTag(p, sig, &xyz);
  }
  cmsUInt32Number size = 0;
  std::vector<Byte> data;
  if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
    data.resize(size);
    if (!cmsSaveProfileToMem(p, data.data(), &size)) data.clear();
  }
  cmsCloseProfile(p);
  return data;
}

// The tables of `ours` (made in a context with the plug-in) and of Little
// CMS on its own, at every node and at a million 8-bit inputs.
void ExpectSameTables(cmsHTRANSFORM ours16, cmsHTRANSFORM ours8, cmsHTRANSFORM stock16, cmsHTRANSFORM stock8,
                      UInt32 outs);

// How a grid comes to be: made here a cell at a time as pixels reach it,
// sampled here and resampled by Little CMS through our values, or taken from
// the build.
enum class Path { kLazy, kResampled, kBuilt };

TEST(GridSampling, TablesMatchLittleCMSOwn) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  ASSERT_FALSE(cmyk.empty());
  const std::vector<Byte> dim = DimWhiteSRGB();
  ASSERT_FALSE(dim.empty());
  enum Out { kRGB, kDimRGB, kCMYK, kGray };
  struct Case {
    const char* name;
    Out out;
    Path path;
    bool rounding_differs = false;
  };
  for (const Case& test :
       {Case{"CMYK to RGB", kRGB, Path::kLazy}, Case{"CMYK to CMYK", kCMYK, Path::kLazy},
        Case{"CMYK to gray, no white fix-up of ours", kGray, Path::kResampled},
        Case{"CMYK to RGB, white short of white and fixed up", kDimRGB, Path::kResampled},
        Case{"CMYK to RGB, 16-bit rounding not Little CMS's", kRGB, Path::kResampled, true},
        Case{"built-in CMYK to sRGB, grid from the build", kRGB, Path::kBuilt}}) {
    SCOPED_TRACE(test.name);
    const UInt32 outs = test.out == kCMYK ? 4 : test.out == kGray ? 1 : 3;
    Context stock(nullptr);
    Context ours(GridSamplingPlugin());
    auto dst = [&](Context& c) {
      if (test.out == kCMYK) return c.Open(cmyk);
      if (test.out == kRGB) return c.SRGB();
      if (test.out == kDimRGB) return c.Open(dim);
      cmsToneCurve* gamma = cmsBuildGamma(c.ctx, 2.2);
      c.profiles.push_back(cmsCreateGrayProfileTHR(c.ctx, cmsD50_xyY(), gamma));
      cmsFreeToneCurve(gamma);
      return c.profiles.back();
    };
    const cmsUInt32Number out16 = test.out == kCMYK ? TYPE_CMYK_16 : test.out == kGray ? TYPE_GRAY_16 : TYPE_RGB_16;
    const cmsUInt32Number out8 = test.out == kCMYK ? TYPE_CMYK_8 : test.out == kGray ? TYPE_GRAY_8 : TYPE_RGB_8;

    const GridSamplingCounts before = GridSamplingCountsForTesting();
    cmsHTRANSFORM ours16 = nullptr, ours8 = nullptr;
    {
      std::optional<BuiltinCMYKToSRGBScope> built;
      if (test.path == Path::kBuilt) built.emplace();
      SetRoundingDiffersForTesting(test.rounding_differs);
      ours16 = ours.Make(ours.Open(cmyk), TYPE_CMYK_16, dst(ours), out16);
      ours8 = ours.Make(ours.Open(cmyk), TYPE_CMYK_8, dst(ours), out8);
      SetRoundingDiffersForTesting(false);
    }
    const GridSamplingCounts after = GridSamplingCountsForTesting();
    cmsHTRANSFORM stock16 = stock.Make(stock.Open(cmyk), TYPE_CMYK_16, dst(stock), out16);
    cmsHTRANSFORM stock8 = stock.Make(stock.Open(cmyk), TYPE_CMYK_8, dst(stock), out8);
    ASSERT_TRUE(ours16 && ours8 && stock16 && stock8);
    EXPECT_EQ(after.rejected, before.rejected);
    EXPECT_EQ(after.precomputed - before.precomputed, test.path == Path::kBuilt ? 2u : 0u);
    EXPECT_EQ(after.lazy - before.lazy, test.path == Path::kLazy ? 2u : 0u);
    // Nothing is sampled ahead for grids from the build or made as pixels
    // reach them; sampled grids are sampled once, on our threads.
    EXPECT_EQ(after.nodes - before.nodes, test.path == Path::kResampled ? 2u * 83521u : 0u);
    // The profile's input curves are evaluated once an axis value, for grids
    // sampled from the start and for those whose lazy grid was refused (the
    // white short of white) alike.
    EXPECT_EQ(after.head_nodes - before.head_nodes, after.nodes - before.nodes);
    // Resampled grids find every node among ours: nothing was evaluated
    // twice.
    EXPECT_EQ(after.hits - before.hits, test.path == Path::kResampled ? 2u * 83521u : 0u);
    EXPECT_EQ(after.misses, before.misses);
    ExpectSameTables(ours16, ours8, stock16, stock8, outs);
    // Reading every node made each node of both lazy grids once, and the
    // whole grids, still in use, no longer hold what made their nodes.
    if (test.path == Path::kLazy) {
      EXPECT_EQ(after.lazy_pipelines - before.lazy_pipelines, 2u);
      EXPECT_EQ(GridSamplingCountsForTesting().lazy_nodes - before.lazy_nodes, 2u * 83521u);
      EXPECT_EQ(GridSamplingCountsForTesting().lazy_pipelines, before.lazy_pipelines);
    }
  }
}

// A grid made as pixels reach it evaluates only the nodes of the cells
// they reach (after the nodes of its check), and threads converting through
// one transform at once, each filling cells, get the stock bytes.
TEST(GridSampling, LazyGridMakesOnlyTheCellsReached) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  Context stock(nullptr);
  Context ours(GridSamplingPlugin());
  const GridSamplingCounts before = GridSamplingCountsForTesting();
  cmsHTRANSFORM mine = ours.Make(ours.Open(cmyk), TYPE_CMYK_8, ours.SRGB(), TYPE_RGB_8);
  cmsHTRANSFORM theirs = stock.Make(stock.Open(cmyk), TYPE_CMYK_8, stock.SRGB(), TYPE_RGB_8);
  ASSERT_TRUE(mine && theirs);
  const GridSamplingCounts made = GridSamplingCountsForTesting();
  ASSERT_EQ(made.lazy - before.lazy, 1u);
  // Node 0 and the sample checked against Little CMS.
  EXPECT_LE(made.lazy_nodes - before.lazy_nodes, 66u);
  EXPECT_EQ(made.nodes, before.nodes);

  // Three colours, one of them at the grid's far ends, in runs.
  const Byte colours[3][4] = {{10, 200, 30, 0}, {255, 255, 255, 255}, {128, 64, 7, 250}};
  std::vector<Byte> in;
  for (int i = 0; i < 3000; ++i) in.insert(in.end(), colours[i % 3], colours[i % 3] + 4);
  std::vector<Byte> a(3000 * 3), b(3000 * 3);
  cmsDoTransform(mine, in.data(), a.data(), 3000);
  cmsDoTransform(theirs, in.data(), b.data(), 3000);
  EXPECT_EQ(a, b);
  EXPECT_LE(GridSamplingCountsForTesting().lazy_nodes - made.lazy_nodes, 3u * 16u);

  // Eight threads at once, in small pieces, so that they fill cells side by
  // side: first over smooth inputs, each thread a gradient across the same
  // few cells, staying below the node count that makes the rest at once;
  // then over noise, which makes the rest while others convert.
  constexpr size_t kThreads = 8;
  constexpr cmsUInt32Number kPixels = 1u << 15, kPiece = 64;
  std::vector<std::vector<Byte>> inputs(kThreads), outputs(kThreads);
  auto run = [&](bool smooth) {
    for (size_t t = 0; t < kThreads; ++t) {
      std::mt19937 rng(UInt32(100 + t + (smooth ? 0 : kThreads)));
      inputs[t].clear();
      for (cmsUInt32Number i = 0; i < kPixels; ++i) {
        const UInt32 r = rng();
        if (smooth) {
          // Within a band of 40 levels a channel: a few cells a channel.
          const Byte base[4] = {60, 90, 120, 30};
          for (int c = 0; c < 4; ++c) inputs[t].push_back(Byte(base[c] + (i * (c + 1) + (r >> (8 * c))) % 40));
        } else {
          inputs[t].insert(inputs[t].end(), {Byte(r), Byte(r >> 8), Byte(r >> 16), Byte(r >> 24)});
        }
      }
      outputs[t].assign(kPixels * 3, 0);
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (cmsUInt32Number i = 0; i < kPixels; i += kPiece)
          cmsDoTransform(mine, &inputs[t][i * 4], &outputs[t][i * 3], kPiece);
      });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) {
      std::vector<Byte> expected(kPixels * 3);
      cmsDoTransform(theirs, inputs[t].data(), expected.data(), kPixels);
      EXPECT_EQ(outputs[t] == expected, true) << (smooth ? "smooth" : "noise") << ", thread " << t;
    }
  };
  const UInt64 before_smooth = GridSamplingCountsForTesting().lazy_nodes;
  run(true);
  const UInt64 smooth_nodes = GridSamplingCountsForTesting().lazy_nodes - before_smooth;
  // The cells were made one at a time, and the threads shared them.
  EXPECT_GT(smooth_nodes, 16u * 4u);
  EXPECT_LT(GridSamplingCountsForTesting().lazy_nodes - before.lazy_nodes, 2048u);
  run(false);
  // No node is made twice.
  EXPECT_LE(GridSamplingCountsForTesting().lazy_nodes - before.lazy_nodes, 83521u);
}

// What a thread arriving while another makes the rest of a lazy grid does:
// started from inside the rest fill, it converts pixels of unmade cells
// through the same transform, and must be found asleep on the grid's lock,
// not runnable (a thread that spins or yields stays runnable).
struct RestFillWaiter {
  cmsHTRANSFORM transform = nullptr;
  std::vector<Byte> in, out;
  std::thread thread;
  std::atomic<long> tid{0};
  bool slept = false;
  int fills = 0;
};
RestFillWaiter* g_waiter = nullptr;

// The scheduler's state letter of thread `tid` of this process, or 0.
char ThreadState(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

void WaitDuringRestFill() {
  RestFillWaiter& w = *g_waiter;
  if (w.fills++ != 0) return;
  w.thread = std::thread([&w] {
    w.tid.store(long(syscall(SYS_gettid)), std::memory_order_release);
    cmsDoTransform(w.transform, w.in.data(), w.out.data(), cmsUInt32Number(w.in.size() / 4));
  });
  long tid = 0;
  while ((tid = w.tid.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
  // Bounded by looks, not time: the waiter needs only to reach the lock.
  for (int look = 0; look < 200000 && !w.slept; ++look) {
    w.slept = ThreadState(tid) == 'S';
    if (!w.slept) std::this_thread::yield();
  }
}

TEST(GridSampling, ThreadsWaitingForTheRestOfALazyGridSleep) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  Context stock(nullptr);
  Context ours(GridSamplingPlugin());
  RestFillWaiter waiter;
  waiter.transform = ours.Make(ours.Open(cmyk), TYPE_CMYK_8, ours.SRGB(), TYPE_RGB_8);
  cmsHTRANSFORM theirs = stock.Make(stock.Open(cmyk), TYPE_CMYK_8, stock.SRGB(), TYPE_RGB_8);
  ASSERT_TRUE(waiter.transform && theirs);
  // Noise: the first thread soon reaches enough nodes to make the rest, and
  // the waiter's pixels lie in cells not yet made.
  auto noise = [](UInt32 seed, size_t pixels) {
    std::mt19937 rng(seed);
    std::vector<Byte> in;
    for (size_t i = 0; i < pixels; ++i) {
      const UInt32 r = rng();
      in.insert(in.end(), {Byte(r), Byte(r >> 8), Byte(r >> 16), Byte(r >> 24)});
    }
    return in;
  };
  waiter.in = noise(7, 4096);
  waiter.out.resize(4096 * 3);
  const std::vector<Byte> in = noise(8, 1 << 14);
  std::vector<Byte> out(in.size() / 4 * 3);
  g_waiter = &waiter;
  SetRestFillHookForTesting(WaitDuringRestFill);
  cmsDoTransform(waiter.transform, in.data(), out.data(), cmsUInt32Number(in.size() / 4));
  SetRestFillHookForTesting(nullptr);
  if (waiter.thread.joinable()) waiter.thread.join();
  g_waiter = nullptr;
  EXPECT_EQ(waiter.fills, 1);
  EXPECT_TRUE(waiter.slept) << "the waiting thread stayed runnable through the rest fill";
  auto expect_stock = [&](const std::vector<Byte>& pixels, const std::vector<Byte>& got) {
    std::vector<Byte> expected(got.size());
    cmsDoTransform(theirs, pixels.data(), expected.data(), cmsUInt32Number(pixels.size() / 4));
    EXPECT_EQ(got == expected, true);
  };
  expect_stock(in, out);
  expect_stock(waiter.in, waiter.out);
}

void ExpectSameTables(cmsHTRANSFORM ours16, cmsHTRANSFORM ours8, cmsHTRANSFORM stock16, cmsHTRANSFORM stock8,
                      UInt32 outs) {
  // Every node of the grid, read through the 16-bit transforms.
  std::vector<cmsUInt16Number> in;
  in.reserve(83521 * 4);
  for (int c = 0; c < 17; ++c)
    for (int m = 0; m < 17; ++m)
      for (int y = 0; y < 17; ++y)
        for (int k = 0; k < 17; ++k) in.insert(in.end(), {Node(c), Node(m), Node(y), Node(k)});
  const cmsUInt32Number nodes = cmsUInt32Number(in.size() / 4);
  std::vector<cmsUInt16Number> a(nodes * outs), b(nodes * outs);
  cmsDoTransform(ours16, in.data(), a.data(), nodes);
  cmsDoTransform(stock16, in.data(), b.data(), nodes);
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  EXPECT_EQ(differ, 0u) << "grid node values differ";

  // Every 8-bit value on each axis alone, then a million inputs at random.
  std::vector<Byte> in8;
  for (int axis = 0; axis < 4; ++axis)
    for (int v = 0; v < 256; ++v) {
      Byte px[4] = {0, 0, 0, 0};
      px[axis] = Byte(v);
      in8.insert(in8.end(), px, px + 4);
    }
  std::mt19937 rng(68);
  for (int i = 0; i < (1 << 20); ++i) {
    const UInt32 r = rng();
    in8.insert(in8.end(), {Byte(r), Byte(r >> 8), Byte(r >> 16), Byte(r >> 24)});
  }
  const cmsUInt32Number pixels = cmsUInt32Number(in8.size() / 4);
  std::vector<Byte> a8(pixels * outs), b8(pixels * outs);
  cmsDoTransform(ours8, in8.data(), a8.data(), pixels);
  cmsDoTransform(stock8, in8.data(), b8.data(), pixels);
  EXPECT_EQ(std::memcmp(a8.data(), b8.data(), a8.size()), 0) << "8-bit outputs differ";
}

// A grid from the build that does not match this Little CMS (another
// version, other node values) is refused before use, and the transform is
// sampled as any other, with the stock tables. Nor is the grid taken for
// another intent or other flags, where the stock grid differs.
TEST(GridSampling, BuiltGridRefusedUnlessItMatches) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  const PrecomputedGrid& built = gl_builtin_cmyk_srgb_grid;
  ASSERT_EQ(built.size, 83521u * 3u);
  std::vector<UInt16> one_off(built.words, built.words + built.size);
  std::vector<UInt16> all_off(built.words, built.words + built.size);
  for (UInt16& w : all_off) w = UInt16(w ^ 1);
  PrecomputedGrid other_version = built;
  other_version.lcms_version += 10;
  PrecomputedGrid other_values = built;
  other_values.words = all_off.data();
  struct Case {
    const char* name;
    const PrecomputedGrid* grid;
    cmsUInt32Number intent;
    cmsUInt32Number flags;
    bool refused;
  };
  const Case cases[] = {
      {"another Little CMS version", &other_version, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE, true},
      {"other node values", &other_values, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE, true},
      {"relative colorimetric", nullptr, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE, false},
      {"black point compensation", nullptr, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION,
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Context stock(nullptr);
    Context ours(GridSamplingPlugin());
    auto make = [&](Context& c, cmsUInt32Number in, cmsUInt32Number out) {
      c.transforms.push_back(
          cmsCreateTransformTHR(c.ctx, c.Open(cmyk), in, c.SRGB(), out, test.intent, test.flags));
      return c.transforms.back();
    };
    SetBuiltinGridForTesting(test.grid);
    const GridSamplingCounts before = GridSamplingCountsForTesting();
    cmsHTRANSFORM ours16 = nullptr, ours8 = nullptr;
    {
      BuiltinCMYKToSRGBScope scope;
      ours16 = make(ours, TYPE_CMYK_16, TYPE_RGB_16);
      ours8 = make(ours, TYPE_CMYK_8, TYPE_RGB_8);
    }
    const GridSamplingCounts after = GridSamplingCountsForTesting();
    SetBuiltinGridForTesting(nullptr);
    EXPECT_EQ(after.precomputed, before.precomputed);
    EXPECT_EQ(after.rejected - before.rejected, test.refused ? 2u : 0u);
    EXPECT_EQ(after.lazy - before.lazy, 2u);
    ExpectSameTables(ours16, ours8, make(stock, TYPE_CMYK_16, TYPE_RGB_16), make(stock, TYPE_CMYK_8, TYPE_RGB_8), 3);
  }
  // A single node off, wherever it lies among those checked, is found.
  one_off[3 * 30011u] ^= 1;
  PrecomputedGrid one_node = built;
  one_node.words = one_off.data();
  SetBuiltinGridForTesting(&one_node);
  Context ours(GridSamplingPlugin());
  const GridSamplingCounts before = GridSamplingCountsForTesting();
  {
    BuiltinCMYKToSRGBScope scope;
    EXPECT_NE(ours.Make(ours.Open(cmyk), TYPE_CMYK_8, ours.SRGB(), TYPE_RGB_8), nullptr);
  }
  SetBuiltinGridForTesting(nullptr);
  EXPECT_EQ(GridSamplingCountsForTesting().rejected - before.rejected, 1u);
}

// The 16-bit values the step makes of sampled floats are those Little CMS
// makes when it evaluates a pipeline in 16 bits: below 0 and above 1, at
// every code, and a few units in the last place either side of each code and
// of each halfway point between codes.
void EmitFloat(const cmsFloat32Number[], cmsFloat32Number out[], const cmsStage* stage) {
  out[0] = *static_cast<const float*>(cmsStageData(stage));
}

TEST(GridSampling, SixteenBitValuesAsLittleCMSMakesThem) {
  Context c(nullptr);
  float value = 0;
  cmsPipeline* lut = cmsPipelineAlloc(c.ctx, 1, 1);
  ASSERT_NE(lut, nullptr);
  cmsStage* stage = _cmsStageAllocPlaceholder(c.ctx, cmsSigCurveSetElemType, 1, 1, EmitFloat, nullptr, nullptr, &value);
  ASSERT_TRUE(stage && cmsPipelineInsertStage(lut, cmsAT_END, stage));
  auto little_cms = [&](float v) {
    value = v;
    const cmsUInt16Number in[1] = {0};
    cmsUInt16Number out[1] = {0};
    cmsPipelineEval16(in, out, lut);
    return out[0];
  };
  std::vector<float> values = {-1e30f, -1.0f, -0.5f / 65535.0f, -0.0f, 0.0f, 1.0f, 1.0f + 1e-7f, 2.0f, 1e30f};
  for (int code = 0; code <= 65535; ++code) {
    for (double at : {double(code), code + 0.5}) {
      float v = float(at / 65535.0);
      for (int ulp = 0; ulp < 3; ++ulp) v = std::nextafter(v, -1.0f);
      for (int ulp = 0; ulp < 7; ++ulp, v = std::nextafter(v, 2.0f)) values.push_back(v);
    }
  }
  size_t differ = 0;
  for (float v : values) {
    if (SaturatedWordForTesting(v) != little_cms(v) && ++differ < 5)
      ADD_FAILURE() << "at " << v << ": " << SaturatedWordForTesting(v) << " against " << little_cms(v);
  }
  EXPECT_EQ(differ, 0u) << "of " << values.size();
  cmsPipelineFree(lut);
}

// What a Little CMS built without its fast floor makes of a float: d =
// v * 65535 + 0.5 saturated, then floored by the C library.
UInt16 PlainFloorWord(float v) {
  const double d = double(v) * 65535.0 + 0.5;
  if (d <= 0) return 0;
  if (d >= 65535.0) return 0xFFFF;
  return UInt16(std::floor(d - 32767.0) + 32767);
}

// The probe that decides, once a process, whether grids are made from
// sampled floats: it passes our rounding and tells the C library's floor
// from Little CMS's fast one.
TEST(GridSampling, RoundingProbeTellsRoundingsApart) {
  EXPECT_TRUE(RoundsAsLittleCMSForTesting(SaturatedWordForTesting));
  EXPECT_FALSE(RoundsAsLittleCMSForTesting(PlainFloorWord));
  // The two do part: some float near a small code rounds differently.
  bool parted = false;
  for (int code = 0; code < 64 && !parted; ++code) {
    float v = float((code + 0.5) / 65535.0);
    for (int ulp = 0; ulp < 3 && !parted; ++ulp) {
      v = std::nextafter(v, -1.0f);
      parted = PlainFloorWord(v) != SaturatedWordForTesting(v);
    }
  }
  EXPECT_TRUE(parted);
}

// Pipelines the stock steps would not resample on a four-input grid are
// left as they are: three inputs, and transforms kept unoptimised.
TEST(GridSampling, OtherPipelinesLeftAlone) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  Context ours(GridSamplingPlugin());
  const GridSamplingCounts before = GridSamplingCountsForTesting();
  EXPECT_NE(ours.Make(ours.SRGB(), TYPE_RGB_8, ours.Open(cmyk), TYPE_CMYK_8), nullptr);
  EXPECT_NE(ours.Make(ours.SRGB(), TYPE_RGB_8, ours.SRGB(), TYPE_RGB_8), nullptr);
  cmsHPROFILE src = ours.Open(cmyk);
  cmsHPROFILE dst = ours.SRGB();
  ours.transforms.push_back(cmsCreateTransformTHR(ours.ctx, src, TYPE_CMYK_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                                  cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  EXPECT_NE(ours.transforms.back(), nullptr);
  // Float formats are not optimised into grids at all.
  EXPECT_NE(ours.Make(ours.Open(cmyk), TYPE_CMYK_FLT, ours.SRGB(), TYPE_RGB_FLT), nullptr);
  const GridSamplingCounts after = GridSamplingCountsForTesting();
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.hits, before.hits);
}

// Formats without a colour space are never resampled by the stock steps, so
// nothing is sampled ahead for them: the sampled stage would otherwise stay
// in the transform and be asked for every pixel.
TEST(GridSampling, FormatsWithoutColourSpaceLeftAlone) {
  const std::vector<Byte> cmyk = PDF::GetBuiltinCMYKProfileData();
  Context ours(GridSamplingPlugin());
  const GridSamplingCounts before = GridSamplingCountsForTesting();
  cmsHTRANSFORM t = ours.Make(ours.Open(cmyk), CHANNELS_SH(4) | BYTES_SH(1), ours.SRGB(), TYPE_RGB_8);
  ASSERT_NE(t, nullptr);
  std::vector<Byte> in(4 * 4096), out(3 * 4096);
  for (size_t i = 0; i < in.size(); ++i) in[i] = Byte(i * 37);
  cmsDoTransform(t, in.data(), out.data(), 4096);
  const GridSamplingCounts after = GridSamplingCountsForTesting();
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.misses, before.misses);
}

// The colour manager's CMYK transforms go through the step, in a context of
// their own: a transform made in the global context is left to the stock
// steps.
TEST(GridSampling, ColourManagerUsesItsOwnContext) {
  LittleCMS cms;
  const GridSamplingCounts before = GridSamplingCountsForTesting();
  // What DeviceCMYK is drawn through.
  TransformPtr transform = cms.GetCMYK2RGBTransform();
  ASSERT_TRUE(transform);
  constexpr size_t kPixels = 40000;  // enough for the optimised form
  std::vector<Byte> in(4 * kPixels), out(3 * kPixels);
  for (size_t i = 0; i < in.size(); ++i) in[i] = Byte(i * 13);
  transform->TransformBytes(in.data(), in.size(), out.data());
  GridSamplingCounts after = GridSamplingCountsForTesting();
  // Between the built-in profiles the grid comes from the build.
  EXPECT_EQ(after.precomputed - before.precomputed, 1u);
  EXPECT_EQ(after.rejected, before.rejected);
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.misses, before.misses);
  // The CMYK profile to itself is made here as pixels reach its cells.
  TransformPtr to_cmyk = cms.CreateTransform(*cms.GetDefaultCMYKProfile(), *cms.GetDefaultCMYKProfile());
  ASSERT_TRUE(to_cmyk);
  std::vector<Byte> out4(4 * kPixels);
  to_cmyk->TransformBytes(in.data(), in.size(), out4.data());
  const GridSamplingCounts sampled = GridSamplingCountsForTesting();
  EXPECT_EQ(sampled.nodes, after.nodes);
  EXPECT_EQ(sampled.lazy - after.lazy, 1u);
  EXPECT_GT(sampled.lazy_nodes, after.lazy_nodes);
  EXPECT_EQ(sampled.precomputed, after.precomputed);
  after = sampled;

  const std::vector<Byte> data = PDF::GetBuiltinCMYKProfileData();
  cmsHPROFILE src = cmsOpenProfileFromMem(data.data(), cmsUInt32Number(data.size()));
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM global = cmsCreateTransform(src, TYPE_CMYK_8, dst, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  EXPECT_NE(global, nullptr);
  EXPECT_EQ(GridSamplingCountsForTesting().nodes, after.nodes);
  EXPECT_EQ(GridSamplingCountsForTesting().lazy, after.lazy);
  if (global) cmsDeleteTransform(global);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
}

}  // namespace
}  // namespace CMS
}  // namespace kyv
