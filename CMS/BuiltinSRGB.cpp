#include "CMS/BuiltinSRGB.h"

#include <lcms2_plugin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "CMS/SRGBFormulas.h"

namespace kyv {
namespace CMS {

namespace {

// The sRGB tone curve's parameters, as Little CMS's own sRGB profile has them.
const cmsFloat64Number* const kParams = kSRGBParams;
constexpr UInt32 kShaperPoints = 16385;
constexpr UInt32 kTablePoints = 4096;

std::atomic<const PrecomputedCurve*> g_curve{&gl_builtin_srgb_reverse};
std::atomic<const PrecomputedSRGBTables*> g_tables{&gl_builtin_srgb_tables};
// The values our reversed curve answers from: only ever ones that passed
// their check. Null until then, and the stock curve answers everything.
std::atomic<const PrecomputedCurve*> g_active{nullptr};
std::atomic<UInt64> g_made{0};
std::atomic<UInt64> g_rejected{0};

// A 16-bit value from a double, as Little CMS rounds one into its tables
// (_cmsQuickSaturateWord: the sum with 1.5 * 2^36, then truncated).
UInt16 TableWord(double v) {
  double d = v * 65535.0 + 0.5;
  if (d <= 0) return 0;
  if (d >= 65535.0) return 0xFFFF;
  d -= 32767.0;
  const double sum = d + 68719476736.0 * 1.5;
  UInt64 bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  return static_cast<UInt16>((static_cast<Int32>(static_cast<UInt32>(bits)) >> 16) + 32767);
}

// Whether the build's tables may stand for Little CMS's own curves: made by
// this Little CMS, with formulas the build found to give its values, and
// the formulas giving the tables' words at a spread of entries (each table
// entry is the curve at i / 4095 in double precision, rounded).
bool TablesAccepted(const PrecomputedSRGBTables& tables) {
  if (!tables.forward || !tables.reverse || tables.entries != kTablePoints || !tables.formulas ||
      tables.lcms_version != UInt32(cmsGetEncodedCMMversion()))
    return false;
  const double knee = SRGBReverseBreak();
  const double exponent = SRGBReverseExponent();
  for (UInt32 k = 0; k < 96; ++k) {
    const UInt32 i = k < 32 ? k : k < 64 ? kTablePoints - 1 - (k - 32) : (k * 2741u + 7u) % kTablePoints;
    const double r = double(i) / double(kTablePoints - 1);
    if (TableWord(SRGBForward(r)) != tables.forward[i] || TableWord(SRGBReverse(r, knee, exponent)) != tables.reverse[i])
      return false;
  }
  return true;
}

// Little CMS's own sRGB curve and its reverse, once a process: their 16-bit
// tables and their values in single precision. From the build where its
// tables are accepted: no curve of Little CMS's is made then (twelve
// thousand powers) until a value outside the formulas' range is asked.
// Otherwise made in a context of their own (so their type is the stock
// one), never freed: our curves of any profile may be evaluated until the
// process ends.
class StockCurves {
public:
  const cmsUInt16Number* forward_table = nullptr;
  const cmsUInt16Number* reverse_table = nullptr;

  StockCurves() {
    const PrecomputedSRGBTables* built = g_tables.load(std::memory_order_acquire);
    if (built && TablesAccepted(*built)) {
      forward_table = built->forward;
      reverse_table = built->reverse;
      m_formulas = true;
      m_from_build = true;
      return;
    }
    bool made = false;
    std::call_once(m_made, [&] { made = MakeCurves(); });
    if (!made) return;
    forward_table = cmsGetToneCurveEstimatedTable(m_forward);
    reverse_table = cmsGetToneCurveEstimatedTable(m_reverse);
    m_formulas = FormulasMatch();
  }
  bool Ready() const { return forward_table && reverse_table; }
  bool FromBuild() const { return m_from_build; }

  // The stock curve's value at `r` in single precision, as
  // cmsEvalToneCurveFloat gives it.
  float Value(bool reverse, cmsFloat32Number r) const {
    const double single = double(r);
    if (m_formulas && single >= kDirectLow && single <= kDirectHigh)
      return static_cast<float>(reverse ? SRGBReverse(single, m_knee, m_exponent) : SRGBForward(single));
    std::call_once(m_made, [this] { MakeCurves(); });
    const cmsToneCurve* curve = reverse ? m_reverse : m_forward;
    return curve ? cmsEvalToneCurveFloat(curve, r) : 0.0F;
  }

private:
  // The range the formulas were checked over.
  static constexpr double kDirectLow = -1.0;
  static constexpr double kDirectHigh = 2.0;

  bool MakeCurves() const {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (!ctx) return false;
    m_forward = cmsBuildParametricToneCurve(ctx, 4, kParams);
    m_reverse = m_forward ? cmsReverseToneCurve(m_forward) : nullptr;
    return m_reverse && cmsGetToneCurveEstimatedTableEntries(m_forward) == kTablePoints &&
           cmsGetToneCurveEstimatedTableEntries(m_reverse) == kTablePoints;
  }

  // Without the build's tables: both sides of the break points ulp by ulp,
  // the ends of the range, and a spread of values between, some eight
  // hundred evaluations once a process.
  bool FormulasMatch() const {
    auto same = [this](float x) {
      const float a = static_cast<float>(SRGBForward(double(x)));
      const float b = static_cast<float>(SRGBReverse(double(x), m_knee, m_exponent));
      const float stock_a = cmsEvalToneCurveFloat(m_forward, x);
      const float stock_b = cmsEvalToneCurveFloat(m_reverse, x);
      return std::memcmp(&a, &stock_a, sizeof a) == 0 && std::memcmp(&b, &stock_b, sizeof b) == 0;
    };
    for (float at : {static_cast<float>(kParams[4]), static_cast<float>(m_knee)}) {
      for (int k = 0; k < 64; ++k) at = std::nextafter(at, -1.0F);
      for (int k = 0; k < 128; ++k, at = std::nextafter(at, 2.0F))
        if (!same(at)) return false;
    }
    for (int k = 0; k <= 256; ++k)
      if (!same(static_cast<float>(kDirectLow + (kDirectHigh - kDirectLow) * k / 256.0))) return false;
    return same(std::nextafter(1.0F, 0.0F)) && same(-0.0F);
  }

  const double m_knee = SRGBReverseBreak();
  const double m_exponent = SRGBReverseExponent();
  bool m_formulas = false;
  bool m_from_build = false;
  mutable std::once_flag m_made;
  mutable cmsToneCurve* m_forward = nullptr;
  mutable cmsToneCurve* m_reverse = nullptr;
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
      // Truncation is the floor of these non-negative values, without a
      // call into the maths library.
      const double scaled = r * double(kShaperPoints - 1);
      if (scaled >= 0 && !std::signbit(scaled) && scaled <= double(kShaperPoints - 1) &&
          scaled == double(static_cast<Int64>(scaled)))
        return curve->values[size_t(scaled)];
    }
  }
  const double grid = r * double(kTablePoints - 1);
  if (grid > 0.5 && grid < double(kTablePoints) - 1.5) {
    const double j = double(static_cast<Int64>(grid + 0.5));
    if (j / double(kTablePoints - 1) == r)
      return double((reverse ? stock.reverse_table : stock.forward_table)[size_t(j)]) / 65535.0;
  }
  return double(stock.Value(reverse, cmsFloat32Number(r)));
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
    const float got = stock.Value(true, cmsFloat32Number(double(index) / double(kShaperPoints - 1)));
    if (!SameFloat(got, curve->values[index])) return false;
  }
  return true;
}

bool SameTable(const cmsToneCurve* ours, const cmsUInt16Number* stock) {
  return cmsGetToneCurveEstimatedTableEntries(ours) == kTablePoints &&
         std::memcmp(cmsGetToneCurveEstimatedTable(ours), stock, kTablePoints * sizeof(cmsUInt16Number)) == 0;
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
                    SameTable(forward, stock.forward_table) && SameTable(reverse, stock.reverse_table);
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

bool StockSRGBFromBuildForTesting() { return Stock().FromBuild(); }

bool SRGBTablesAcceptedForTesting(const PrecomputedSRGBTables& tables) { return TablesAccepted(tables); }

BuiltinSRGBCounts BuiltinSRGBCountsForTesting() { return BuiltinSRGBCounts{g_made.load(), g_rejected.load()}; }

}  // namespace CMS
}  // namespace kyv
