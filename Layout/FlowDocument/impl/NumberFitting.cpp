/*
 * Turns the text of a number into the most precise version that a caller's test accepts. FitNumber
 * tries the text itself, then shorter decimal roundings, then a mantissa with an exponent, and
 * stops at the first one taken. MeasureNumberText estimates from character widths how many digits
 * to start with, and RoundDecimalText makes each shorter text. The estimate sets just the starting
 * point; the callback decides. No state is kept between calls.
 */
#include "Layout/FlowDocument/impl/NumberFitting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kyv {
namespace Layout {

namespace {

Int32 CharWidthIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '-': return 10;
    case '+': return 11;
    case '.': return 12;
    case ',': return 13;
    case 'E': return 14;
    default: return -1;
  }
}

// Up to 15 significant digits, no zeros at the end of the fraction.
std::string AutoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s(buf);
  if (s.find('e') != std::string::npos) {
    std::snprintf(buf, sizeof buf, "%.14f", v);
    s = buf;
  }
  // Without a point the zeros belong to the integer: 100 must not become 1.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

}  // namespace

NumberMeasure MeasureNumberText(StringRef text, const DigitWidths& widths, Int64 available, UInt32 digit_limit) {
  NumberMeasure m;
  m.separator = text.Size();
  bool separator_seen = false;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const char c = text[i];
    const Int32 k = CharWidthIndex(c);
    // One character without a width, such as a lowercase 'e', voids the whole fit.
    if (k < 0) {
      m.fit_chars = m.fit_digits = 0;
      return m;
    }
    if ((c == '.' || c == ',') && !separator_seen) {
      separator_seen = true;
      m.separator = i;
    }
    m.width += widths[k];
    const bool digit = k < 10;
    // The prefix ends at the first character that fails, since fit_chars then stays behind i. A
    // separator takes one place of digit_limit: with a limit of 11 and ample width, 123.456789012
    // keeps 10 digits.
    if (m.width < available && (separator_seen ? 1u : 0u) + m.fit_digits < digit_limit &&
        m.fit_chars == i) {
      ++m.fit_chars;
      if (digit) ++m.fit_digits;
    }
  }
  return m;
}

std::string RoundDecimalText(StringRef text, UInt32 digits) {
  std::string s(text.Data() != nullptr ? text.Data() : "", text.Size());
  // Positions of the digits, in order.
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') at.push_back(i);
  }
  if (digits >= at.size()) return s;
  const bool up = s[at[digits]] >= '5';
  // Dropped digits become zeros so that the integer keeps its place values: 1234 at two digits
  // gives 1200.
  for (size_t k = digits; k < at.size(); ++k) s[at[k]] = '0';
  if (up) {
    size_t k = digits;
    bool carry = true;
    while (carry && k > 0) {
      --k;
      char& d = s[at[k]];
      if (d == '9') {
        d = '0';
      } else {
        ++d;
        carry = false;
      }
    }
    if (carry) {
      // 9.99 rounded to one digit: a new leading 1.
      s.insert(at.empty() ? 0 : at[0], 1, '1');
    }
  }
  const size_t sep = s.find_first_of(".,");
  if (sep != std::string::npos) {
    while (s.size() > sep + 1 && s.back() == '0') s.pop_back();
    if (s.size() == sep + 1) s.pop_back();
  }
  return s;
}

std::string ExponentText(Int32 e) {
  // Widened before negating, because the lowest Int32 has no positive counterpart.
  std::string digits = std::to_string(e < 0 ? -static_cast<Int64>(e) : static_cast<Int64>(e));
  if (digits.size() < 2) digits.insert(0, 1, '0');
  if (e >= 1) return "E+" + digits;
  if (e < 0) return "E-" + digits;
  return "E" + digits;
}

std::string FitNumber(StringRef text, const DigitWidths& widths, Int64 available, Int64 extra,
                      const std::function<bool(const std::string&)>& fits, std::vector<std::string>* tried) {
  const std::string original(text.Data() != nullptr ? text.Data() : "", text.Size());
  auto attempt = [&](const std::string& candidate) {
    if (tried != nullptr) tried->push_back(candidate);
    return fits(candidate);
  };
  const bool negative = !original.empty() && original[0] == '-';
  // Runs before parsing, so a short text that fits is returned even when it is no number.
  if (original.size() <= (negative ? 12u : 11u) && attempt(original)) return original;
  available -= extra;
  char* end = nullptr;
  const double v = std::strtod(original.c_str(), &end);
  if (original.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) return original;
  const double a = std::fabs(v);
  if (a > 0.0001) {
    const NumberMeasure m = MeasureNumberText(StringRef(original), widths, available, 11);
    if (m.fit_chars >= m.separator) {
      UInt32 int_digits = 0;
      for (UInt32 i = 0; i < m.separator && i < original.size(); ++i) {
        if (original[i] >= '0' && original[i] <= '9') ++int_digits;
      }
      // Integer digits are never rounded away: 1234.5678 starting at 6 digits tries 1234.57,
      // 1234.6 and 1235. The test against 1 keeps the unsigned k from wrapping when there are no
      // integer digits.
      for (UInt32 k = m.fit_digits; k >= int_digits && k >= 1; --k) {
        const std::string candidate = RoundDecimalText(StringRef(original), k);
        if (attempt(candidate)) return candidate;
      }
    }
  }
  // Zero is kept out because it has no logarithm. For 123456, e is 5, the mantissa 1.23456 and the
  // exponent text E+05, so three digits give 1.23E+05.
  if (a != 0 && (a < 1 || a >= 10000)) {
    const Int32 e = static_cast<Int32>(std::floor(std::log10(a)));
    const double mantissa = v / std::pow(10.0, e);
    const std::string exponent = ExponentText(e);
    const NumberMeasure em = MeasureNumberText(StringRef(exponent), widths, available, 8);
    if (em.width + extra < available) {
      const std::string mtext = AutoDecimals(mantissa);
      const NumberMeasure mm = MeasureNumberText(StringRef(mtext), widths, available - em.width, 7);
      for (UInt32 k = mm.fit_digits; k >= 1; --k) {
        const std::string candidate = RoundDecimalText(StringRef(mtext), k) + exponent;
        if (attempt(candidate)) return candidate;
      }
    }
  }
  char buf[64];
  // Returned without asking fits and without an entry in tried.
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return std::string(buf);
}

}  // namespace Layout
}  // namespace kyv
