#pragma once
#include "Common/Types.h"

namespace kyv {
namespace CMS {

// Values of a Little CMS tone curve computed at build time (tools/cmsgrid),
// with the encoded Little CMS version that made them.
struct PrecomputedCurve {
  const float* values;
  UInt32 size;
  UInt32 lcms_version;
};

// Little CMS's reversed sRGB curve at k / 16384, k = 0 .. 16384.
extern const PrecomputedCurve gl_builtin_srgb_reverse;

// Little CMS's own sRGB curve and its reverse, as the build found them: their
// 16-bit tables (4096 entries each), and whether the formulas of
// CMS/SRGBFormulas.h gave their single-precision values wherever the build
// compared them (a dense sample of [-1, 2]).
struct PrecomputedSRGBTables {
  const UInt16* forward;
  const UInt16* reverse;
  UInt32 entries;
  UInt32 lcms_version;
  bool formulas;
};
extern const PrecomputedSRGBTables gl_builtin_srgb_tables;

// Every transform to sRGB reverses the profile's three tone curves (4096
// evaluations of two powers each) and, optimised, samples them again at
// 16385 points; none of it depends on anything but Little CMS. The built-in
// sRGB profile made here carries its curves as a parametric type of our own,
// whose evaluator returns the stock curves' values: the points Little CMS
// tabulates come from curves made once a process, and the optimisation's
// points from the build. Everything else is passed to the stock curves, so
// each value Little CMS reads is its own.
//
// The plug-in that registers the curve type, ahead of `next` (a plug-in
// chain, or null), for `cmsCreateContext`.
void* BuiltinSRGBCurvesPlugin(void* next);

// The built-in sRGB profile in `context` (a cmsContext holding the plug-in):
// with our curves once the build's Little CMS version, a sample of its
// values and the curves' whole 16-bit tables match the stock ones; otherwise
// (or with the plug-in off for tests) Little CMS's own. Null if out of
// memory.
void* CreateBuiltinSRGBProfile(void* context);

// For tests: the values taken in place of the build's (null restores them),
// and whether our curves are used at all.
void SetBuiltinSRGBCurveForTesting(const PrecomputedCurve* curve);
// For tests: whether the stock curves' tables and values came from the build
// (true) or from Little CMS's own curves, made for want of them.
bool StockSRGBFromBuildForTesting();
// For tests: whether `tables` would be taken in place of Little CMS's own
// curves, by the check the process makes of the build's.
bool SRGBTablesAcceptedForTesting(const PrecomputedSRGBTables& tables);
// For tests: how many profiles were made with our curves, and how many fell
// back to Little CMS's own on a check.
struct BuiltinSRGBCounts {
  UInt64 made = 0;
  UInt64 rejected = 0;
};
BuiltinSRGBCounts BuiltinSRGBCountsForTesting();
// The parametric type of our sRGB curves.
constexpr int kBuiltinSRGBCurveType = 0x6B7934;  // 'ky4'

}  // namespace CMS
}  // namespace kyv
