// The built-in sRGB profile with its curves of our own type converts as
// Little CMS's own sRGB profile does, bit for bit, and gives way to it when
// the values made at build time do not match.
#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "CMS/BuiltinSRGB.h"
#include "CMS/GridSampling.h"
#include "tests/PDF/Color/LittleCMSContext.h"

namespace kyv {
namespace CMS {
namespace {

const cmsFloat64Number kParams[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

using Context = LittleCMSContext;

void* OurPlugins() { return BuiltinSRGBCurvesPlugin(GridSamplingPlugin()); }

bool HasOurCurves(cmsHPROFILE profile) {
  const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
  return curve && cmsGetToneCurveParametricType(curve) == kBuiltinSRGBCurveType;
}

// A document's RGB profile: gamma 2.2 on wide primaries, unlike sRGB's.
cmsHPROFILE DocumentRGB(cmsContext ctx) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(ctx, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfileTHR(ctx, &d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return p;
}

cmsHPROFILE Gray(cmsContext ctx) {
  cmsToneCurve* gamma = cmsBuildGamma(ctx, 1.8);
  cmsHPROFILE p = cmsCreateGrayProfileTHR(ctx, cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return p;
}

TEST(BuiltinSRGB, BuildValuesAreLittleCMSOwnEverywhere) {
  const PrecomputedCurve& built = gl_builtin_srgb_reverse;
  ASSERT_EQ(built.size, 16385u);
  EXPECT_EQ(built.lcms_version, UInt32(cmsGetEncodedCMMversion()));
  cmsToneCurve* forward = cmsBuildParametricToneCurve(nullptr, 4, kParams);
  cmsToneCurve* reverse = cmsReverseToneCurve(forward);
  ASSERT_NE(reverse, nullptr);
  size_t differ = 0;
  for (UInt32 k = 0; k < built.size; ++k) {
    const float stock = cmsEvalToneCurveFloat(reverse, cmsFloat32Number(k / 16384.0));
    if (std::memcmp(&stock, &built.values[k], sizeof stock) != 0) ++differ;
  }
  EXPECT_EQ(differ, 0u);

  // Our curves, as the profile carries them and as a transform to it
  // reverses them: the same 16-bit tables and single-precision values.
  Context ours(OurPlugins());
  cmsHPROFILE profile = ours.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(ours.ctx)));
  ASSERT_TRUE(HasOurCurves(profile));
  const auto* our_forward = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGreenTRCTag));
  cmsToneCurve* our_reverse = cmsReverseToneCurve(our_forward);
  ASSERT_NE(our_reverse, nullptr);
  using Pair = std::pair<const cmsToneCurve*, const cmsToneCurve*>;
  for (const Pair& pair : {Pair{our_forward, forward}, Pair{our_reverse, reverse}}) {
    const cmsToneCurve* mine = pair.first;
    const cmsToneCurve* theirs = pair.second;
    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(mine), cmsGetToneCurveEstimatedTableEntries(theirs));
    EXPECT_EQ(std::memcmp(cmsGetToneCurveEstimatedTable(mine), cmsGetToneCurveEstimatedTable(theirs),
                          cmsGetToneCurveEstimatedTableEntries(mine) * sizeof(cmsUInt16Number)),
              0);
    differ = 0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-0.1F, 1.1F);
    for (int i = 0; i < 200000; ++i) {
      const float x = i < 16385 ? float(i / 16384.0) : i < 20481 ? float(double(i - 16385) / 4095.0) : any(rng);
      const float a = cmsEvalToneCurveFloat(mine, x);
      const float b = cmsEvalToneCurveFloat(theirs, x);
      if (std::memcmp(&a, &b, sizeof a) != 0) ++differ;
    }
    EXPECT_EQ(differ, 0u);
  }
  cmsFreeToneCurve(our_reverse);
  cmsFreeToneCurve(reverse);
  cmsFreeToneCurve(forward);
}

// Both curves are evaluated at every pixel of an unoptimised transform from
// or to sRGB, by their formulas: their values are Little CMS's own across
// the whole range they are taken for (every 61st float of [0, 1], fewer
// outside), at their break points, and beyond that range, where Little CMS's
// curves answer.
TEST(BuiltinSRGB, CurvesAreLittleCMSOwnAtSampledFloatsAndBreakPoints) {
  cmsToneCurve* forward = cmsBuildParametricToneCurve(nullptr, 4, kParams);
  cmsToneCurve* reverse = cmsReverseToneCurve(forward);
  ASSERT_NE(reverse, nullptr);
  Context ours(OurPlugins());
  cmsHPROFILE profile = ours.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(ours.ctx)));
  ASSERT_TRUE(HasOurCurves(profile));
  const auto* our_forward = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
  cmsToneCurve* our_reverse = cmsReverseToneCurve(our_forward);
  ASSERT_NE(our_reverse, nullptr);
  auto bits = [](float x) {
    UInt32 u = 0;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  auto from = [](UInt32 u) {
    float x = 0;
    std::memcpy(&x, &u, sizeof x);
    return x;
  };
  using Pair = std::pair<const cmsToneCurve*, const cmsToneCurve*>;
  const float knees[2] = {float(kParams[4]), float(std::pow(kParams[1] * kParams[4] + kParams[2], kParams[0]))};
  int which = 0;
  for (const Pair& pair : {Pair{our_forward, forward}, Pair{our_reverse, reverse}}) {
    SCOPED_TRACE(which == 0 ? "forward" : "reverse");
    size_t differ = 0, tried = 0;
    auto check = [&](float x) {
      const float a = cmsEvalToneCurveFloat(pair.first, x);
      const float b = cmsEvalToneCurveFloat(pair.second, x);
      ++tried;
      if (std::memcmp(&a, &b, sizeof a) != 0 && ++differ < 5) ADD_FAILURE() << "at " << x;
    };
    for (UInt32 u = 0; u <= bits(1.0F); u += 61) check(from(u));
    for (UInt32 u = bits(1.0F); u <= bits(2.0F); u += 4099) check(from(u));
    for (UInt32 u = bits(-0.0F); u <= bits(-1.0F); u += 4099) check(from(u));
    float x = knees[which++];
    for (int k = 0; k < 1000; ++k) x = std::nextafter(x, 0.0F);
    for (int k = 0; k < 2000; ++k, x = std::nextafter(x, 1.0F)) check(x);
    // Not beyond about 1e15, where the forward curve's value overflows a
    // float and Little CMS hands ours its largest number in its place.
    for (float far : {2.0F, std::nextafter(2.0F, 3.0F), 3.5F, 1e6F, 1e12F, -1.0F, std::nextafter(-1.0F, -2.0F),
                      -7.0F, -1e21F})
      check(far);
    EXPECT_EQ(differ, 0u) << "of " << tried;
  }
  cmsFreeToneCurve(our_reverse);
  cmsFreeToneCurve(reverse);
  cmsFreeToneCurve(forward);
}

// The stock curves' tables come from the build, which found the formulas to
// give the stock values: no curve of Little CMS's is made for them. Tables
// of another Little CMS, or whose entries (of those it reads) or formulas
// the check finds wrong, are refused.
TEST(BuiltinSRGB, StockTablesFromTheBuildOnlyWhereTheyMatch) {
  const PrecomputedSRGBTables& built = gl_builtin_srgb_tables;
  ASSERT_EQ(built.entries, 4096u);
  EXPECT_EQ(built.lcms_version, UInt32(cmsGetEncodedCMMversion()));
  EXPECT_TRUE(built.formulas);
  cmsToneCurve* forward = cmsBuildParametricToneCurve(nullptr, 4, kParams);
  cmsToneCurve* reverse = cmsReverseToneCurve(forward);
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(std::memcmp(built.forward, cmsGetToneCurveEstimatedTable(forward), 4096 * sizeof(UInt16)), 0);
  EXPECT_EQ(std::memcmp(built.reverse, cmsGetToneCurveEstimatedTable(reverse), 4096 * sizeof(UInt16)), 0);
  cmsFreeToneCurve(reverse);
  cmsFreeToneCurve(forward);
  EXPECT_TRUE(SRGBTablesAcceptedForTesting(built));
  EXPECT_TRUE(StockSRGBFromBuildForTesting());

  std::vector<UInt16> changed(built.forward, built.forward + 4096);
  // An entry among those the check reads (the first and last 32, and a
  // spread between).
  changed[20] = UInt16(changed[20] + 1);
  struct Case {
    const char* name;
    PrecomputedSRGBTables tables;
  };
  for (const Case& test : {Case{"another Little CMS", {built.forward, built.reverse, 4096, built.lcms_version + 1, true}},
                           Case{"formulas not found to match", {built.forward, built.reverse, 4096, built.lcms_version, false}},
                           Case{"an entry changed", {changed.data(), built.reverse, 4096, built.lcms_version, true}},
                           Case{"the curves swapped", {built.reverse, built.forward, 4096, built.lcms_version, true}},
                           Case{"short", {built.forward, built.reverse, 4095, built.lcms_version, true}}}) {
    SCOPED_TRACE(test.name);
    EXPECT_FALSE(SRGBTablesAcceptedForTesting(test.tables));
  }
}

// Every 8-bit RGB input through the optimised transforms (the matrix-shaper
// tables), a sample through the unoptimised and the 16-bit and float ones,
// to and from our sRGB, against Little CMS's sRGB in a context of its own.
TEST(BuiltinSRGB, TransformsMatchLittleCMSOwn) {
  const UInt64 made = BuiltinSRGBCountsForTesting().made;
  Context stock(nullptr);
  Context ours(OurPlugins());
  cmsHPROFILE stock_srgb = stock.Keep(cmsCreate_sRGBProfileTHR(stock.ctx));
  cmsHPROFILE our_srgb = ours.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(ours.ctx)));
  ASSERT_TRUE(HasOurCurves(our_srgb));
  EXPECT_EQ(BuiltinSRGBCountsForTesting().made, made + 1);
  char description[64] = {};
  cmsGetProfileInfoASCII(our_srgb, cmsInfoDescription, "en", "US", description, sizeof description);
  EXPECT_STREQ(description, "sRGB built-in");

  std::vector<Byte> all((size_t(1) << 24) * 3);
  for (UInt32 i = 0; i < (1u << 24); ++i) {
    all[i * 3] = Byte(i >> 16);
    all[i * 3 + 1] = Byte(i >> 8);
    all[i * 3 + 2] = Byte(i);
  }
  std::vector<Byte> sample(all.begin(), all.begin() + 3 * 65536);
  std::mt19937 rng(11);
  for (Byte& b : sample) b = Byte(rng());

  enum Side { kTo, kFrom };
  struct Case {
    const char* name;
    Side side;
    cmsHPROFILE (*other)(cmsContext);
    cmsUInt32Number other_format;
  };
  const cmsUInt32Number kRGB8 = TYPE_RGB_8;
  for (const Case& test : {Case{"document RGB to sRGB", kTo, DocumentRGB, TYPE_RGB_8},
                           Case{"sRGB to document RGB", kFrom, DocumentRGB, TYPE_RGB_8},
                           Case{"sRGB to sRGB", kTo, [](cmsContext) -> cmsHPROFILE { return nullptr; }, TYPE_RGB_8},
                           Case{"gray to sRGB", kTo, Gray, TYPE_GRAY_8},
                           Case{"sRGB to Lab", kFrom, [](cmsContext c) { return cmsCreateLab4ProfileTHR(c, nullptr); },
                                TYPE_Lab_8}}) {
    SCOPED_TRACE(test.name);
    auto other = [&](Context& c, cmsHPROFILE srgb) {
      cmsHPROFILE p = test.other(c.ctx);
      return p ? c.Keep(p) : srgb;
    };
    cmsHPROFILE stock_other = other(stock, stock_srgb);
    cmsHPROFILE our_other = other(ours, our_srgb);
    for (cmsUInt32Number flags : {0u, UInt32(cmsFLAGS_NOOPTIMIZE)}) {
      SCOPED_TRACE(flags);
      const cmsUInt32Number in = test.side == kTo ? test.other_format : kRGB8;
      const cmsUInt32Number out = test.side == kTo ? kRGB8 : test.other_format;
      cmsHTRANSFORM a = test.side == kTo ? stock.Make(stock_other, in, stock_srgb, out, flags)
                                         : stock.Make(stock_srgb, in, stock_other, out, flags);
      cmsHTRANSFORM b = test.side == kTo ? ours.Make(our_other, in, our_srgb, out, flags)
                                         : ours.Make(our_srgb, in, our_other, out, flags);
      ASSERT_TRUE(a && b);
      const std::vector<Byte>& src = flags == 0 && T_CHANNELS(in) == 3 ? all : sample;
      const cmsUInt32Number pixels = cmsUInt32Number(src.size() / 3);
      std::vector<Byte> x(size_t(pixels) * T_CHANNELS(out)), y(x.size());
      cmsDoTransform(a, src.data(), x.data(), pixels);
      cmsDoTransform(b, src.data(), y.data(), pixels);
      EXPECT_TRUE(x == y);
    }
  }

  // 16 bits and floats, by other optimisations or none.
  for (const auto& [in, out, flags] : {std::tuple{TYPE_RGB_16, TYPE_RGB_16, 0u},
                                       std::tuple{TYPE_RGB_FLT, TYPE_RGB_FLT, 0u},
                                       std::tuple{TYPE_RGB_16, TYPE_RGB_16, UInt32(cmsFLAGS_NOOPTIMIZE)}}) {
    SCOPED_TRACE(in);
    cmsHTRANSFORM a = stock.Make(stock.Keep(DocumentRGB(stock.ctx)), in, stock_srgb, out, flags);
    cmsHTRANSFORM b = ours.Make(ours.Keep(DocumentRGB(ours.ctx)), in, our_srgb, out, flags);
    ASSERT_TRUE(a && b);
    const size_t bytes = T_FLOAT(in) ? 4 : 2;
    std::vector<Byte> src(65536 * 3 * bytes);
    if (T_FLOAT(in)) {
      std::uniform_real_distribution<float> any(-0.05F, 1.05F);
      for (size_t i = 0; i < src.size() / 4; ++i) {
        const float v = any(rng);
        std::memcpy(&src[i * 4], &v, 4);
      }
    } else {
      for (Byte& b8 : src) b8 = Byte(rng());
    }
    std::vector<Byte> x(src.size()), y(src.size());
    cmsDoTransform(a, src.data(), x.data(), 65536);
    cmsDoTransform(b, src.data(), y.data(), 65536);
    EXPECT_TRUE(x == y);
  }
}

TEST(BuiltinSRGB, LittleCMSOwnProfileWhereTheBuildDiffers) {
  std::vector<float> values(gl_builtin_srgb_reverse.values, gl_builtin_srgb_reverse.values + 16385);
  std::vector<float> changed = values;
  changed[8192] = std::nextafter(changed[8192], 2.0F);
  const PrecomputedCurve kChanged = {changed.data(), 16385, gl_builtin_srgb_reverse.lcms_version};
  const PrecomputedCurve kOtherVersion = {values.data(), 16385, gl_builtin_srgb_reverse.lcms_version + 1};
  const PrecomputedCurve kShort = {values.data(), 16384, gl_builtin_srgb_reverse.lcms_version};
  const PrecomputedCurve kSame = {values.data(), 16385, gl_builtin_srgb_reverse.lcms_version};
  struct Case {
    const char* name;
    const PrecomputedCurve* curve;
    bool ours;
  };
  for (const Case& test : {Case{"a value changed", &kChanged, false}, Case{"another Little CMS", &kOtherVersion, false},
                           Case{"a value missing", &kShort, false}, Case{"the same values", &kSame, true}}) {
    SCOPED_TRACE(test.name);
    SetBuiltinSRGBCurveForTesting(test.curve);
    const BuiltinSRGBCounts before = BuiltinSRGBCountsForTesting();
    Context ours(OurPlugins());
    cmsHPROFILE p = ours.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(ours.ctx)));
    SetBuiltinSRGBCurveForTesting(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HasOurCurves(p), test.ours);
    const BuiltinSRGBCounts after = BuiltinSRGBCountsForTesting();
    EXPECT_EQ(after.made - before.made, test.ours ? 1u : 0u);
    EXPECT_EQ(after.rejected - before.rejected, test.ours ? 0u : 1u);
  }
  // The build's values again, for the curves of other profiles.
  {
    Context ours(OurPlugins());
    ASSERT_TRUE(HasOurCurves(ours.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(ours.ctx)))));
  }
  // Without the curve type in the context, Little CMS's own.
  Context plain(nullptr);
  cmsHPROFILE p = plain.Keep(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(plain.ctx)));
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(HasOurCurves(p));
}

}  // namespace
}  // namespace CMS
}  // namespace kyv
