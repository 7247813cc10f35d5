#pragma once
// Small routines the flow engine shares with the conversions and the Office
// converters: a conversion's progress, numbers held as variants or as sized
// values, powers of ten, angles and a small integer transform.
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// (done + current) / total; 1 when total is not above done + current.
// Inline: the conversions below the layout library use it too.
inline double ConversionProgress(double done, double current, double total) {
  if (!(total > done + current)) return 1.0;
  return (done + current) / total;
}

// A value that may hold a number: type 2 is a number.
struct VariantNumber {
  Int32 type = 0;
  double value = 0;
};
double VariantNumberOr(const VariantNumber& value, double fallback);

// 10^n from a table of 10^-16 to 10^16, multiplied by 1e16 (or 1e-16) once
// for every step of 16 that n lies beyond it.
double PowerOfTen(Int32 n);

// A size relative to a reference (kind 1, a percentage) or absolute (kind 2);
// any other kind is 0.
struct SizeValue {
  Int32 kind = 0;
  double value = 0;
};
double ResolveSize(const SizeValue& size, double reference);

// Radians as degrees in [0, 360).
double NormaliseAngleDegrees(double radians);

// (x * m0 + y * m2, x * m1 + y * m3) for a matrix of four signed 8-bit entries.
void Transform2x2(const Int8 m[4], Int32 x, Int32 y, Int32& out_x, Int32& out_y);

}  // namespace Layout
}  // namespace kyv
