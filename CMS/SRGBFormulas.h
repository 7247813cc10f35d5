#pragma once
// The sRGB tone curve and its reverse as Little CMS evaluates its parametric
// types 4 and -4, on the same doubles in the same order, so that their
// values are its own bit for bit. Shared by the build's generator, which
// checks them against Little CMS, and the program, which takes them once the
// Little CMS linked in is the generator's.
#include <cmath>

namespace kyv {
namespace CMS {

// The parameters, as Little CMS's own sRGB profile has them.
inline constexpr double kSRGBParams[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// Type 4 at `r`.
inline double SRGBForward(double r) {
  const double* p = kSRGBParams;
  if (r >= p[4]) {
    const double e = p[1] * r + p[2];
    return e > 0 ? std::pow(e, p[0]) : 0;
  }
  return r * p[3];
}

// Type -4's break point and exponent, which Little CMS finds again (a power
// among them) at every value.
inline double SRGBReverseBreak() {
  const double* p = kSRGBParams;
  const double e = p[1] * p[4] + p[2];
  return e < 0 ? 0 : std::pow(e, p[0]);
}
inline double SRGBReverseExponent() { return 1.0 / kSRGBParams[0]; }

// Type -4 at `r`, given its break point and exponent.
inline double SRGBReverse(double r, double knee, double exponent) {
  const double* p = kSRGBParams;
  return r >= knee ? (std::pow(r, exponent) - p[2]) / p[1] : r / p[3];
}

}  // namespace CMS
}  // namespace kyv
