#pragma once
// The two conversions every numeric action of the formatter shares: value text
// to double (optionally rounded half away from zero to some decimals) and
// double to fixed notation.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

// 10^n: exact for |n| <= 16, further factors of 1e16 or 1e-16 beyond.
double PowerOfTen(Int32 n);

namespace Common {

// Reads a whole text (spaces at both ends ignored; empty reads as 0) as a
// number; decimals >= 0 rounds it half away from zero to that many places.
// Texts with more than 15 significant digits are rounded at the 15th first.
bool TryStringToDouble(StringRef text, double* out, int decimals);

// The same, throwing "Cannot convert from string to double" on failure.
double StringToDouble(StringRef text, int decimals);
double StringToDouble(const std::string& text);

struct FixedText {
  std::string text;  // exactly `decimals` digits after a '.', ties away from zero
  double value;      // the text read back
};
FixedText FormatFixed(double x, UInt64 decimals);

}  // namespace Common
}  // namespace kyv
