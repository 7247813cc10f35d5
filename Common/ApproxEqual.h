#pragma once
// The library's floating-point comparisons: equality and "less" within about
// two units in the last place of the larger magnitude.
#include <algorithm>
#include <cmath>

namespace kyv {
namespace Common {

// 2^-52, the distance from 1.0 to the next double.
constexpr double kDoubleEpsilon = 2.220446049250313e-16;

inline double ToleranceOf(double magnitude) {
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  return std::ldexp(kDoubleEpsilon, exponent);
}

// True when x and y are equal or differ by less than the tolerance of the
// larger magnitude. A non-zero value is never equal to zero, and values of
// opposite sign are never equal.
inline bool ApproxEqual(double x, double y) {
  if (x == y) return true;
  double m = std::max(std::fabs(x), std::fabs(y));
  if ((x == 0 || y == 0) && m > kDoubleEpsilon) return false;
  double diff = std::fabs(y - x);
  if (diff > m) return false;
  return ToleranceOf(m) > diff;
}

// True when y exceeds x by more than the tolerance of the pair.
inline bool DefinitelyLess(double x, double y) {
  double m = std::max(std::fabs(x), std::fabs(y));
  return (y - x) > ToleranceOf(m);
}

}  // namespace Common
}  // namespace kyv
