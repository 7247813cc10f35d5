#include "Common/NumberLexer.h"

#include <cmath>
#include <cstring>

namespace kyv {
namespace Filters {
namespace detail {

namespace {

inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The library's debug report: it has no effect in this build, but the call
// sites keep the texts that identify each rejection.
inline void DebugReport(const char* /*condition*/, Int32 /*line*/, const char* /*file*/,
                        const char* /*function*/, const char* /*message*/) {}

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits a double carries exactly as an integer.
constexpr UInt32 kExactDigits = 15;

// More integer digits than this are not a number the library can use.
constexpr UInt32 kMaxIntegerDigits = 38;

// Writes text (cut to size) and returns buffer.
char* WriteCut(const char* text, char* buffer, Int32 size) {
  const size_t length = std::strlen(text);
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t n = length < room ? length : room;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace

bool LexNumber(const char* text, double* out) {
  if (text == nullptr) {
    *out = 0;
    return false;
  }
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Runs of signs ("--3", "+-4") are tolerated; only the first one counts.
  while (*p == '+' || *p == '-') ++p;

  // The first 9 digits cannot overflow 32 bits; later ones continue as double.
  UInt32 small = 0;
  double big = 0;
  UInt32 int_digits = 0;
  for (; IsDigitChar(*p); ++p) {
    const UInt32 digit = static_cast<UInt32>(*p - '0');
    if (++int_digits > kMaxIntegerDigits) {
      DebugReport("false", 274, "Filters/FilterReader", "kyv::Filters::detail::LexNumber",
                  "Bad number");
      *out = 0;
      return false;
    }
    if (int_digits <= 9) {
      small = small * 10 + digit;
    } else {
      if (int_digits == 10) big = small;
      big = big * 10 + digit;
    }
  }
  const double magnitude = int_digits <= 9 ? static_cast<double>(small) : big;

  if (*p == '.') {
    ++p;
    // A sign inside the fraction counts as the digit 0. While the whole
    // number fits in 15 digits it is built as one integer and scaled once, so
    // that short texts such as 0.3 give the double nearest to them.
    UInt64 fraction = 0;
    UInt32 frac_digits = 0;
    double tail = 0;  // digits beyond 18, by weight
    double weight = 1e-19;
    for (; IsDigitChar(*p) || *p == '+' || *p == '-'; ++p) {
      const UInt32 digit = IsDigitChar(*p) ? static_cast<UInt32>(*p - '0') : 0;
      if (frac_digits < 18) {
        fraction = fraction * 10 + digit;
        ++frac_digits;
      } else {
        tail += digit * weight;
        weight *= 0.1;
      }
    }
    double value;
    if (int_digits <= 9 && int_digits + frac_digits <= kExactDigits && tail == 0) {
      const UInt64 scaled = static_cast<UInt64>(small) * static_cast<UInt64>(kExactPow10[frac_digits]) + fraction;
      value = static_cast<double>(scaled) / kExactPow10[frac_digits];
    } else {
      value = magnitude + static_cast<double>(fraction) / kExactPow10[frac_digits] + tail;
    }
    if (*p != '\0') {
      *out = 0;
      return false;
    }
    *out = negative ? -value : value;
    return true;
  }

  // PDF integers are 32-bit.
  if (magnitude > (negative ? 2147483648.0 : 2147483647.0)) {
    DebugReport("false", 298, "Filters/FilterReader", "kyv::Filters::detail::LexNumber",
                "Bad integer");
    *out = negative ? -magnitude : magnitude;
    return false;
  }
  if (*p != '\0') {
    *out = 0;
    return false;
  }
  *out = negative ? -magnitude : magnitude;
  return true;
}

namespace {

// Powers of ten exactly as std::pow gives them, so that both ways of finding
// the exponent divide by the very same value.
struct Pow10Table {
  static constexpr Int32 kLowest = -8;
  static constexpr Int32 kHighest = 9;
  double values[kHighest - kLowest + 2];
  Pow10Table() {
    for (Int32 e = kLowest; e <= kHighest + 1; ++e) values[e - kLowest] = std::pow(10.0, e);
  }
  double Power(Int32 e) const { return values[e - kLowest]; }
};

const Pow10Table& Pow10() {
  static const Pow10Table table;
  return table;
}

constexpr Int32 kNoExponent = 1000;

}  // namespace

char* FormatNumber(double x, char* buffer, Int32 size) {
  if (buffer == nullptr || size <= 0) return nullptr;

  // Whole numbers: a plain integer, right-aligned so that the digits can be
  // produced from the least significant end.
  constexpr double kTwo51 = 2251799813685248.0;
  if (x >= -kTwo51 && x <= kTwo51 - 2 && x == std::floor(x)) {
    const Int64 value = static_cast<Int64>(x);
    UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
    char digits[24];
    Int32 count = 0;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    const Int32 needed = count + (value < 0 ? 1 : 0) + 1;
    if (needed > size) return nullptr;
    char* p = buffer + size - 1;
    *p = '\0';
    for (Int32 i = 0; i < count; ++i) *--p = digits[i];
    if (value < 0) *--p = '-';
    return p;
  }

  if (std::isnan(x)) return WriteCut("0.0", buffer, size);
  const bool negative = x < 0;
  x = std::fabs(x);

  // The decimal exponent. Content coordinates and widths lie well inside
  // the table, away from its powers, where a comparison gives what
  // floor(log10) gives at a fraction of the cost; near a power of ten the
  // logarithm decides, as everywhere else.
  Int32 e = 0;
  double m = 0;
  const Pow10Table& table = Pow10();
  if (x >= table.Power(Pow10Table::kLowest) && x < table.Power(Pow10Table::kHighest + 1)) {
    e = x >= 1 ? 0 : -1;
    if (e == 0) {
      while (e < Pow10Table::kHighest && x >= table.Power(e + 1)) ++e;
    } else {
      while (x < table.Power(e)) --e;
    }
    if (x < table.Power(e) * (1 + 1e-12) || x > table.Power(e + 1) * (1 - 1e-12)) e = kNoExponent;
  } else {
    e = kNoExponent;
  }
  if (e != kNoExponent) {
    m = x / table.Power(e) + 0.000005;
  } else {
    const double log_e = std::floor(std::log10(x));
    if (!(log_e <= 40 && log_e >= -39)) return WriteCut("0.0", buffer, size);
    e = static_cast<Int32>(log_e);
    m = x / std::pow(10.0, e) + 0.000005;
  }
  // Six significant digits, rounded.
  if (m < 1) {
    // log10 came out one too high just below a power of ten.
    --e;
    m = x / std::pow(10.0, e) + 0.000005;
  }
  if (m >= 10) {
    ++e;
    m /= 10;
  }
  if (e > 40 || e < -38) return WriteCut("0.0", buffer, size);

  Int32 digits[6];
  for (Int32& digit : digits) {
    Int32 d = static_cast<Int32>(m);
    d = d < 0 ? 0 : (d > 9 ? 9 : d);
    digit = d;
    m = (m - d) * 10;
  }
  Int32 kept = 6;
  while (kept > 1 && digits[kept - 1] == 0) --kept;
  const Int32 n = e + 1;  // digits before the point

  char text[64];
  Int32 len = 0;
  if (negative) text[len++] = '-';
  if (n >= 1 && n <= 5) {
    for (Int32 i = 0; i < n; ++i) text[len++] = static_cast<char>('0' + digits[i]);
    text[len++] = '.';
    if (kept > n) {
      for (Int32 i = n; i < kept; ++i) text[len++] = static_cast<char>('0' + digits[i]);
    } else {
      text[len++] = '0';
    }
  } else if (n <= 0) {
    text[len++] = '0';
    text[len++] = '.';
    for (Int32 i = 0; i < -e - 1; ++i) text[len++] = '0';
    for (Int32 i = 0; i < kept; ++i) text[len++] = static_cast<char>('0' + digits[i]);
  } else {
    for (Int32 digit : digits) text[len++] = static_cast<char>('0' + digit);
    for (Int32 i = 0; i < e - 5; ++i) text[len++] = '0';
    text[len++] = '.';
    text[len++] = '0';
  }
  if (len + 1 > size) return nullptr;
  std::memcpy(buffer, text, static_cast<size_t>(len));
  buffer[len] = '\0';
  return buffer;
}

LexNumberFn LexNumberHook = &LexNumber;
FormatNumberFn FormatNumberHook = &FormatNumber;

}  // namespace detail

bool ReadBE16(UInt16* out, ByteCursor& cursor) {
  if (static_cast<UInt64>(cursor.position) + 2 > cursor.size) return false;
  const UInt8* p = cursor.data + cursor.position;
  *out = static_cast<UInt16>((p[0] << 8) | p[1]);
  cursor.position += 2;
  return true;
}

void AppendBE16(UInt16 value, std::vector<UInt8>& bytes) {
  bytes.push_back(static_cast<UInt8>(value >> 8));
  bytes.push_back(static_cast<UInt8>(value));
}

void AppendBE32(UInt32 value, std::vector<UInt8>& bytes) {
  bytes.push_back(static_cast<UInt8>(value >> 24));
  bytes.push_back(static_cast<UInt8>(value >> 16));
  bytes.push_back(static_cast<UInt8>(value >> 8));
  bytes.push_back(static_cast<UInt8>(value));
}

}  // namespace Filters
}  // namespace kyv
