/*
 * Stateless number helpers that do not call each other; an unknown size kind or an infinite angle
 * gives 0 instead of an error.
 */
#include "Layout/FlowDocument/ConversionSupport.h"

#include <cmath>

namespace kyv {
namespace Layout {

double VariantNumberOr(const VariantNumber& value, double fallback) { return value.type == 2 ? value.value : fallback; }

double PowerOfTen(Int32 n) {
  static const double kPowers[33] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                                     1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,  1e3,  1e4,  1e5,
                                     1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13, 1e14, 1e15, 1e16};
  double factor = 1;
  // Past ±340 every double is 0 or infinite: no need to loop further.
  if (n > 400) n = 400;
  if (n < -400) n = -400;
  while (n > 16) factor *= 1e16, n -= 16;
  while (n < -16) factor *= 1e-16, n += 16;
  // The offset of 16 puts 10^0 at index 16. For n = 20 one step leaves factor 1e16 and n = 4, and
  // kPowers[20] = 1e4 makes 1e20.
  return factor * kPowers[n + 16];
}

double ResolveSize(const SizeValue& size, double reference) {
  switch (size.kind) {
  case 1: return reference * size.value / 100;
  case 2: return size.value;
  default: return 0;
  }
}

double NormaliseAngleDegrees(double radians) {
  // The remainder keeps the sign of the input: minus a quarter turn gives -90, which becomes 270
  // below.
  double d = std::fmod(radians * 57.29577951308232, 360.0);
  if (d < 0) d += 360;
  // A remainder a hair below 0 rounds up to 360 when 360 is added.
  return d >= 360 || !std::isfinite(d) ? 0.0 : d;
}

void Transform2x2(const Int8 m[4], Int32 x, Int32 y, Int32& out_x, Int32& out_y) {
  out_x = static_cast<Int32>(Int64(x) * m[0] + Int64(y) * m[2]);
  out_y = static_cast<Int32>(Int64(x) * m[1] + Int64(y) * m[3]);
}

}  // namespace Layout
}  // namespace kyv
