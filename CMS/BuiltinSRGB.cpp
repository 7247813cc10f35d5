#include "CMS/BuiltinSRGB.h"

#include <lcms2_plugin.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace kyv {
namespace CMS {

namespace {

// The sRGB tone curve's parameters, as Little CMS's own sRGB profile has them.
const cmsFloat64Number kParams[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
constexpr UInt32 kShaperPoints = 16385;
constexpr UInt32 kTablePoints = 4096;

std::atomic<const PrecomputedCurve*> g_curve{&gl_builtin_srgb_reverse};
// The values our reversed curve answers from: only ever ones that passed
// their check. Null until then, and the stock curve answers everything.
std::atomic<const PrecomputedCurve*> g_active{nullptr};
std::atomic<UInt64> g_made{0};
std::atomic<UInt64> g_rejected{0};

// Little CMS's own sRGB curve and its reverse, made once a process in a
// context of their own (so their type is the stock one), never freed: our
// curves of any profile may be evaluated until the process ends.
struct StockCurves {
  cmsToneCurve* forward = nullptr;
  cmsToneCurve* reverse = nullptr;
  const cmsUInt16Number* forward_table = nullptr;
  const cmsUInt16Number* reverse_table = nullptr;

  // The reversed curve's break point and exponent: Little CMS finds both
  // again, a power among them, at every value it evaluates.
  double reverse_break = 0;
  double reverse_exponent = 0;
  // Whether `Reverse` answers as the stock reversed curve, by a check of
  // its values once a process.
  bool direct_reverse = false;

  StockCurves() {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (!ctx) return;
    forward = cmsBuildParametricToneCurve(ctx, 4, kParams);
    reverse = forward ? cmsReverseToneCurve(forward) : nullptr;
    if (!reverse || cmsGetToneCurveEstimatedTableEntries(forward) != kTablePoints ||
        cmsGetToneCurveEstimatedTableEntries(reverse) != kTablePoints)
      return;
    forward_table = cmsGetToneCurveEstimatedTable(forward);
    reverse_table = cmsGetToneCurveEstimatedTable(reverse);
    reverse_break = std::pow(kParams[1] * kParams[4] + kParams[2], kParams[0]);
    reverse_exponent = 1.0 / kParams[0];
    direct_reverse = ReverseMatches();
  }
  bool Ready() const { return forward_table && reverse_table; }

  // Inputs `Reverse` takes; any other goes to the stock curve.
  static bool DirectInput(double r) { return r >= kDirectLow && r <= kDirectHigh; }

  // The stock reversed curve's value at `r` (a single-precision value in
  // `DirectInput`): the sRGB formula reversed, on the same doubles in the
  // same order, rounded to single precision as cmsEvalToneCurveFloat rounds.
  float Reverse(double r) const {
    const double v =
        r >= reverse_break ? (std::pow(r, reverse_exponent) - kParams[2]) / kParams[1] : r / kParams[3];
    return static_cast<float>(v);
  }

private:
  static constexpr double kDirectLow = -1.0;
  static constexpr double kDirectHigh = 2.0;

  // Both sides of the break point ulp by ulp, the ends of the range, and a
  // spread of values between: some four hundred evaluations, once a process.
  bool ReverseMatches() const {
    auto same = [this](float x) {
      const float stock = cmsEvalToneCurveFloat(reverse, x);
      const float ours = Reverse(double(x));
      return std::memcmp(&stock, &ours, sizeof stock) == 0;
    };
    float at = static_cast<float>(reverse_break);
    for (int k = 0; k < 64; ++k) at = std::nextafter(at, -1.0F);
    for (int k = 0; k < 128; ++k, at = std::nextafter(at, 2.0F))
      if (!same(at)) return false;
    for (int k = 0; k <= 256; ++k)
      if (!same(static_cast<float>(kDirectLow + (kDirectHigh - kDirectLow) * k / 256.0))) return false;
    return same(std::nextafter(1.0F, 0.0F)) && same(-0.0F);
  }
};

const StockCurves& Stock() {
  static const StockCurves curves;
  return curves;
}

// Little CMS asks a parametric curve's value in double precision at the
// points i / 4095 of its 16-bit table, which it rounds to 16 bits, and
// elsewhere through cmsEvalToneCurveFloat, in single precision: the stock
// curves' table and single-precision values are exactly what it would make
// of the stock evaluation. The reversed curve, evaluated at every pixel an
// unoptimised transform converts, answers by its formula here once that is
// found to give the stock values.
cmsFloat64Number Evaluate(cmsInt32Number type, const cmsFloat64Number[], cmsFloat64Number r) {
  const StockCurves& stock = Stock();
  if (!stock.Ready()) return 0;
  const bool reverse = type < 0;
  if (reverse) {
    if (const PrecomputedCurve* curve = g_active.load(std::memory_order_acquire)) {
      // Exact: a product by a power of two. A negative zero is the stock
      // curve's to answer (it keeps the sign; the table holds +0).
      const double scaled = r * double(kShaperPoints - 1);
      if (scaled >= 0 && !std::signbit(scaled) && scaled <= double(kShaperPoints - 1) && scaled == std::floor(scaled))
        return curve->values[size_t(scaled)];
    }
  }
  const double grid = r * double(kTablePoints - 1);
  if (grid > 0.5 && grid < double(kTablePoints) - 1.5) {
    const double j = std::floor(grid + 0.5);
    if (j / double(kTablePoints - 1) == r)
      return double((reverse ? stock.reverse_table : stock.forward_table)[size_t(j)]) / 65535.0;
  }
  if (reverse && stock.direct_reverse) {
    const double single = double(cmsFloat32Number(r));
    if (StockCurves::DirectInput(single)) return double(stock.Reverse(single));
  }
  return cmsEvalToneCurveFloat(reverse ? stock.reverse : stock.forward, cmsFloat32Number(r));
}

cmsPluginParametricCurves g_plugin = {
    {cmsPluginMagicNumber, 2000, cmsPluginParametricCurveSig, nullptr},
    1,
    {cmsUInt32Number(kBuiltinSRGBCurveType)},
    {5},
    Evaluate,
};

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The build's values against the stock reverse at a spread of points:
// every 256th, and a stride prime to the count through the rest.
bool CurveMatches(const PrecomputedCurve* curve, const StockCurves& stock) {
  if (!curve || !curve->values || curve->size != kShaperPoints ||
      curve->lcms_version != UInt32(cmsGetEncodedCMMversion()))
    return false;
  for (UInt32 k = 0; k < 128; ++k) {
    const UInt32 index = k <= 64 ? k * 256 : (k * 7919u + 13u) % kShaperPoints;
    const float got =
        cmsEvalToneCurveFloat(stock.reverse, cmsFloat32Number(double(index) / double(kShaperPoints - 1)));
    if (!SameFloat(got, curve->values[index])) return false;
  }
  return true;
}

bool SameTable(const cmsToneCurve* ours, const cmsToneCurve* stock) {
  return cmsGetToneCurveEstimatedTableEntries(ours) == kTablePoints &&
         std::memcmp(cmsGetToneCurveEstimatedTable(ours), cmsGetToneCurveEstimatedTable(stock),
                     kTablePoints * sizeof(cmsUInt16Number)) == 0;
}

bool SetTextTags(cmsHPROFILE profile, cmsContext ctx) {
  cmsMLU* description = cmsMLUalloc(ctx, 1);
  cmsMLU* copyright = cmsMLUalloc(ctx, 1);
  const bool ok = description && copyright && cmsMLUsetWide(description, "en", "US", L"sRGB built-in") &&
                  cmsMLUsetWide(copyright, "en", "US", L"No copyright, use freely") &&
                  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
                  cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
  if (description) cmsMLUfree(description);
  if (copyright) cmsMLUfree(copyright);
  return ok;
}

// Our sRGB profile, or null where a check fails.
cmsHPROFILE OurProfile(cmsContext ctx) {
  const StockCurves& stock = Stock();
  if (!stock.Ready()) return nullptr;
  const PrecomputedCurve* curve = g_curve.load(std::memory_order_acquire);
  if (!CurveMatches(curve, stock)) return nullptr;
  g_active.store(curve, std::memory_order_release);
  cmsToneCurve* forward = cmsBuildParametricToneCurve(ctx, kBuiltinSRGBCurveType, kParams);
  if (!forward) return nullptr;
  cmsToneCurve* reverse = cmsReverseToneCurve(forward);
  const bool same = reverse && cmsGetToneCurveParametricType(reverse) == -kBuiltinSRGBCurveType &&
                    SameTable(forward, stock.forward) && SameTable(reverse, stock.reverse);
  if (reverse) cmsFreeToneCurve(reverse);
  cmsHPROFILE profile = nullptr;
  if (same) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE rec709 = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* curves[3] = {forward, forward, forward};
    profile = cmsCreateRGBProfileTHR(ctx, &d65, &rec709, curves);
    if (profile && !SetTextTags(profile, ctx)) {
      cmsCloseProfile(profile);
      profile = nullptr;
    }
  }
  cmsFreeToneCurve(forward);
  return profile;
}

}  // namespace

void* BuiltinSRGBCurvesPlugin(void* next) {
  g_plugin.base.Next = static_cast<cmsPluginBase*>(next);
  return &g_plugin;
}

void* CreateBuiltinSRGBProfile(void* context) {
  cmsContext ctx = static_cast<cmsContext>(context);
  if (cmsHPROFILE profile = OurProfile(ctx)) {
    g_made.fetch_add(1, std::memory_order_relaxed);
    return profile;
  }
  g_rejected.fetch_add(1, std::memory_order_relaxed);
  return cmsCreate_sRGBProfileTHR(ctx);
}

void SetBuiltinSRGBCurveForTesting(const PrecomputedCurve* curve) {
  g_curve.store(curve ? curve : &gl_builtin_srgb_reverse, std::memory_order_release);
}

BuiltinSRGBCounts BuiltinSRGBCountsForTesting() { return BuiltinSRGBCounts{g_made.load(), g_rejected.load()}; }

}  // namespace CMS
}  // namespace kyv
