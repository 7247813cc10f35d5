#include "Common/NumberFormat.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kyv {

namespace {

inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Digits after the point beyond which a double has nothing left to show
// (the smallest subnormal is about 4.9e-324).
constexpr Int32 kMaxPrecision = 350;

// The "C" numeric locale, so that parsing does not depend on the process locale.
locale_t ClassicNumericLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string FormatDouble(double x, Int32 precision) {
  if (precision == -1) {
    if (x == 0 || !std::isfinite(x)) {
      precision = 0;
    } else {
      const double magnitude = std::floor(std::log(std::fabs(x)) * 0.4342944819032518);
      precision = std::max<Int32>(0, 15 - static_cast<Int32>(magnitude));
    }
  }
  precision = std::clamp<Int32>(precision, 0, kMaxPrecision);

  // Fixed notation of a finite double needs at most 309 integer digits, a
  // sign and a point besides the decimals. to_chars is locale-free and
  // rounds exactly as the stream does, at a fraction of its cost.
  if (std::isfinite(x)) {
    char buf[320 + kMaxPrecision];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, precision);
    if (r.ec == std::errc()) {
      std::string text(buf, r.ptr);
      RoundDecimalString(text, 15, false);
      return text;
    }
  }
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << std::fixed << std::setprecision(precision) << x;
  std::string text = stream.str();
  RoundDecimalString(text, 15, false);
  return text;
}

void RoundDecimalString(std::string& s, UInt32 digits, bool count_leading_zeros) {
  const Int64 size = static_cast<Int64>(s.size());
  if (size == 0) return;

  // 1. Find the last kept digit.
  Int64 last = size - 1;
  UInt32 counted = 0;
  for (Int64 i = 0; i < size; ++i) {
    const char c = s[static_cast<size_t>(i)];
    if (!IsDigitChar(c)) continue;
    if (c != '0' || count_leading_zeros || counted > 0) {
      if (++counted == digits) {
        last = i;
        break;
      }
    }
  }

  // 2. Dropped digits become zeros; the carry comes from the first dropped one.
  int carry = 0;
  for (Int64 i = size - 1; i > last; --i) {
    char& c = s[static_cast<size_t>(i)];
    if (!IsDigitChar(c)) continue;
    carry = c >= '5' ? 1 : 0;
    c = '0';
  }

  // 3. Add the carry to the kept digits.
  for (Int64 i = last; i >= 0 && carry != 0; --i) {
    char& c = s[static_cast<size_t>(i)];
    if (!IsDigitChar(c)) continue;
    if (c == '9') {
      c = '0';
    } else {
      ++c;
      carry = 0;
    }
  }

  // 4. A carry out of the first digit adds a leading 1.
  if (carry != 0) s.insert(s[0] == '-' ? 1 : 0, 1, '1');

  // 5. Only fractional zeros go.
  const size_t separator = s.find_last_of(".,");
  if (separator != std::string::npos) {
    size_t end = s.size();
    while (end > separator + 1 && s[end - 1] == '0') --end;
    if (end == separator + 1) end = separator;
    s.resize(end);
  }
}

Int64 RoundHalfUp(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::floor(x + 0.5);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<Int64>(r);
}

double RoundHalfAwayFromZero(double x) {
  if (x > 0) return std::floor(x + 0.5);
  if (x < 0) return -std::floor(-x + 0.5);
  return 0;
}

Int32 ParseDouble(const char* text, double* out) {
  if (text == nullptr) {
    *out = 0;
    return 0;
  }
  char* end = nullptr;
  const locale_t locale = ClassicNumericLocale();
  const double value = locale != static_cast<locale_t>(nullptr) ? strtod_l(text, &end, locale)
                                                                : std::strtod(text, &end);
  if (end == text) {
    *out = 0;
    return 0;
  }
  *out = value;
  return static_cast<Int32>(end - text);
}

Int32 ParseInt(const char* text, Int32* out) {
  if (text == nullptr) {
    *out = 0;
    return 0;
  }
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (end == text) {
    *out = 0;
    return 0;
  }
  *out = static_cast<Int32>(value);
  return static_cast<Int32>(end - text);
}

}  // namespace kyv
