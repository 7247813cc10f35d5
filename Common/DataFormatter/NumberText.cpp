#include "Common/DataFormatter/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Common/Exception.h"
#include "Common/NumberFormat.h"

namespace kyv {

double PowerOfTen(Int32 n) {
  static const double kTable[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
                                  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,  1e1,
                                  1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,  1e10,
                                  1e11,  1e12,  1e13,  1e14,  1e15,  1e16};
  double result = 1;
  // Beyond the table the factors quickly reach 0 or infinity; stop there.
  while (n > 16 && std::isfinite(result) && result != 0) {
    result *= 1e16;
    n -= 16;
  }
  while (n < -16 && result != 0) {
    result *= 1e-16;
    n += 16;
  }
  if (n > 16 || n < -16) return result;
  return result * kTable[n + 16];
}

namespace Common {
namespace {

// sign(v) * floor(|v| + 0.5) with sign(0) = 0.
double RoundAway(double v) {
  if (v > 0) return std::floor(v + 0.5);
  if (v < 0) return -std::floor(-v + 0.5);
  return 0;
}

// v * 10^n and v / 10^n; a negative n uses the exact positive power the
// other way round, since 10^-n itself is inexact.
double TimesPowerOfTen(double v, Int32 n) { return n >= 0 ? v * PowerOfTen(n) : v / PowerOfTen(-n); }
double OverPowerOfTen(double v, Int32 n) { return n >= 0 ? v / PowerOfTen(n) : v * PowerOfTen(-n); }

// The whole view as a number; an empty view reads as 0.
bool ReadWhole(StringRef text, double* out) {
  if (text.IsEmpty()) {
    *out = 0;
    return true;
  }
  return text.ToDouble(out);
}

}  // namespace

bool TryStringToDouble(StringRef text, double* out, int decimals) {
  const StringRef trimmed = text.Trim(' ');
  const UInt32 size = trimmed.Size();

  if (size > 15) {
    UInt32 counted = 0;
    UInt32 held_zeros = 0;
    UInt32 p = size;
    UInt32 d = size;
    bool exponent = false;
    for (UInt32 i = 0; i < size; ++i) {
      const char c = trimmed[i];
      if (c == 'e' || c == 'E') {
        exponent = true;
        if (i < d) d = i;
        break;
      }
      if (c == '.' && d == size) d = i;
      if (c >= '1' && c <= '9') {
        counted += held_zeros + 1;
        held_zeros = 0;
      } else if (c == '0' && counted > 0) {
        ++held_zeros;
      }
      if (counted == 15) p = i;
    }
    if (counted > 15 && !exponent) {
      double x = 0;
      if (!ReadWhole(trimmed, &x)) return false;
      const Int32 f = static_cast<Int32>(p) - static_cast<Int32>(d) + 1;
      const Int32 h = decimals >= 0 ? decimals : f;
      const double y = OverPowerOfTen(RoundAway(TimesPowerOfTen(x, f)), f - h);
      const double result = OverPowerOfTen(RoundAway(y), h);
      // Scaling can leave the range of doubles for extreme texts; the
      // unrounded value is then the closest answer there is.
      *out = std::isfinite(result) ? result : x;
      return true;
    }
  }

  double x = 0;
  if (!ReadWhole(trimmed, &x)) return false;
  if (decimals >= 0 && std::isfinite(x)) {
    const double scaled = x * PowerOfTen(decimals);
    // Past 2^52 every double is already whole at this scale.
    if (std::isfinite(scaled) && std::fabs(scaled) < 4503599627370496.0) {
      const double sign = scaled > 0 ? 1 : (scaled < 0 ? -1 : 0);
      x = sign * std::floor(std::fabs(scaled) + 0.5) / PowerOfTen(decimals);
    }
  }
  *out = x;
  return true;
}

double StringToDouble(StringRef text, int decimals) {
  double value = 0;
  if (!TryStringToDouble(text, &value, decimals)) {
    throw Exception("kyv::Common::StringToDouble", __LINE__, "Common/DataFormatter",
                    "kyv::Common::StringToDouble", "Cannot convert from string to double", 0);
  }
  return value;
}

double StringToDouble(const std::string& text) { return StringToDouble(StringRef(text), -1); }

FixedText FormatFixed(double x, UInt64 decimals) {
  FixedText result;
  if (!std::isfinite(x)) {
    result.text = std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
    result.value = x;
    return result;
  }
  // A double has no significant digit past 1100 places, so more are zeros.
  const int places = static_cast<int>(decimals < 1100 ? decimals : 1100);
  // glibc rounds exact ties to even; a tie at d places is a double whose
  // x * 2^(d+1) is an odd integer, and the next double away from zero is
  // then printed instead, which rounds the tie away from zero.
  double printed = x;
  if (places < 1000) {
    const double y = std::ldexp(x, places + 1);
    if (std::isfinite(y) && std::fabs(y) < 9007199254740992.0 && y == std::floor(y) &&
        std::fmod(std::fabs(y), 2.0) == 1.0) {
      printed = std::nextafter(x, x > 0 ? INFINITY : -INFINITY);
    }
  }
  // Most texts fit a small buffer: printed once there, not measured first.
  char small[64];
  const int needed = std::snprintf(small, sizeof small, "%.*f", places, printed);
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    result.text.assign(small, static_cast<size_t>(needed));
  } else {
    result.text.resize(static_cast<size_t>(needed) + 1);
    std::snprintf(result.text.data(), result.text.size(), "%.*f", places, printed);
    result.text.resize(static_cast<size_t>(needed));
  }
  result.value = std::strtod(result.text.c_str(), nullptr);
  return result;
}

}  // namespace Common
}  // namespace kyv
