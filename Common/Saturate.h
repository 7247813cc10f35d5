#pragma once
// Conversions of numbers read from files to fixed-width integers. File values
// may be NaN, infinite or far outside the target range; converting those with
// a plain cast is undefined, so they saturate instead.
#include <cmath>

#include "Common/Types.h"

namespace kyv {
namespace Common {

// Truncates toward zero; NaN gives 0, values beyond the range give its ends.
inline Int32 SaturateToInt32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

// Rounds to the nearest integer (halves away from zero), saturating.
inline Int32 RoundToInt32Saturated(double v) noexcept {
  if (std::isnan(v)) return 0;
  return SaturateToInt32(std::round(v));
}

// Clamps to the range of Int32.
inline Int32 ClampToInt32(Int64 v) noexcept {
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

// Clamps to ±(2^31 - 1): the result can always be negated.
inline Int32 ClampToInt32Symmetric(Int64 v) noexcept {
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647) return -2147483647;
  return static_cast<Int32>(v);
}

}  // namespace Common
}  // namespace kyv
