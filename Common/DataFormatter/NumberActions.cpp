// Digit placement and the actions of number, exponential and fraction sections.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/DataFormatter/FormatActions.h"
#include "Common/DataFormatter/NumberText.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"

namespace kyv {
namespace Common {

// Turns the text of a number into the text a format section shows. The actions here share two
// stacks of the DataFormatter: the number stays in the front entry of m_variable_stack, while an
// action's patterns and parameters sit in the back entry. A rendering action pushes its text onto
// m_return_stack and pops its parameters last; AbsN, TakeSign and DivideNByFactor rewrite the
// front m_input instead, so they must run before the rendering. Digit placement ends in
// FormatDigits, which fills the placeholders "0", "#" and "?" of one pattern. Each action does
// nothing once IsResultFinal holds, and throws when its parameters are absent.
#define KYV_DF_REQUIRE(cond, function)                                                        \
  do {                                                                                        \
    if (!(cond)) throw Exception(#cond, __LINE__, "Common/DataFormatter", function, "%s", #cond); \
  } while (false)

namespace {

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }

// What a placeholder shows when the number has no digit for it: "0" writes a zero, "?" keeps the
// column width with a blank, and "#" leaves nothing.
const char* EmptyForm(char c) { return c == '0' ? "0" : (c == '?' ? " " : ""); }

void PushString(DataFormatter& object, std::string value) {
  ReturnValue rv;
  rv.m_string = std::move(value);
  object.m_return_stack.push(std::move(rv));
}

}  // namespace

UInt64 CountDigitPlaceholders(const std::string& text) {
  return static_cast<UInt64>(std::count_if(text.begin(), text.end(), IsPlaceholder));
}

// Fills one pattern with the digits of value. With alignment "right" the digits go in from the
// left, as a fraction needs, and those beyond the last placeholder are dropped. Otherwise they go
// in from the right, as an integer needs, and surplus digits are kept. leadingZeros puts back
// zeros that a number cannot carry, such as the one in "05".
std::string FormatDigits(const DataFormatter& formatter, double value, std::string pattern,
                         const std::string& alignment, int leadingZeros, int maxDecimals) {
  std::string digits(static_cast<size_t>(std::max(leadingZeros, 0)), '0');
  double snapped = value;
  if (std::isfinite(value)) {
    // A value within 1e-10 of a whole number is taken as that number, so the residue of earlier
    // arithmetic does not show: 2.99999999999 becomes 3.
    if (std::fabs(std::ceil(value) - value) < 1e-10)
      snapped = std::ceil(value);
    else if (std::fabs(std::floor(value) - value) < 1e-10)
      snapped = std::floor(value);
  }
  digits += FormatDouble(snapped, maxDecimals);
  // A plain zero counts as having no digits, which leaves the choice to the placeholders: "0"
  // shows "0", "#" shows nothing and "?" a blank.
  if (digits == "0") digits.clear();

  const Int64 count = static_cast<Int64>(digits.size());
  std::string out;
  if (alignment == "right") {
    Int64 k = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (IsPlaceholder(c)) {
        if (k < count)
          out += digits[static_cast<size_t>(k)];
        else
          out += EmptyForm(c);
        // k advances even when the digits have run out, so each later placeholder takes its empty
        // form: digits "5" in "0#0" give "50".
        ++k;
      } else if (c == '[') {
        size_t close = pattern.find(']', i);
        if (close == std::string::npos) close = pattern.size();
        out.append(pattern, i, close - i);
        // Text in brackets is copied as it stands, so a "0" or "#" inside it takes no digit. The
        // closing bracket is left for the next pass, which copies it as an ordinary character.
        i = close - 1;
      } else {
        out += c;
      }
    }
    return out;
  }

  // Separators between two placeholders switch grouping on and are dropped.
  bool grouping = false;
  pattern = ReplaceAll(pattern, GetExpressions(formatter).grouping, [&](const boost::smatch& m) {
    grouping = true;
    return m.str(1) + m.str(3);
  });
  if (grouping) {
    // A leading minus is no digit, so no separator may follow it directly. "-123456" gets one at 4
    // and stops at 1, giving "-123,456" with a comma as separator. Going from right to left keeps
    // the positions still to be visited valid after each insertion.
    const Int64 stop = !digits.empty() && digits[0] == '-' ? 1 : 0;
    for (Int64 p = static_cast<Int64>(digits.size()) - 3; p > stop; p -= 3)
      digits.insert(static_cast<size_t>(p), formatter.m_thousands_separator);
  }

  // Right to left; the text is built reversed.
  Int64 k = static_cast<Int64>(digits.size()) - 1;
  // Pattern index of the leftmost placeholder seen so far; it stays -1 when the pattern has none,
  // and then no surplus digits are written.
  Int64 leftmost = -1;
  std::string reversed;
  for (Int64 i = static_cast<Int64>(pattern.size()) - 1; i >= 0; --i) {
    const char c = pattern[static_cast<size_t>(i)];
    if (IsPlaceholder(c)) {
      if (k >= 0) {
        reversed += digits[static_cast<size_t>(k)];
      } else {
        const std::string empty = EmptyForm(c);
        reversed.append(empty.rbegin(), empty.rend());
      }
      --k;
      leftmost = i;
    } else if (c == ']' && i > 0) {
      // A bracketed run stays whole; the pattern's first byte is never part of one.
      Int64 j = i - 1;
      while (j >= 1 && pattern[static_cast<size_t>(j)] != '[') --j;
      const Int64 from = j >= 1 ? j + 1 : 1;
      for (Int64 q = i; q >= from; --q) reversed += pattern[static_cast<size_t>(q)];
      i = from;  // the loop steps to the '[' (or the first byte) next
    } else {
      reversed += c;
    }
  }
  out.assign(reversed.rbegin(), reversed.rend());
  // Digits left over go in where the leftmost placeholder stood. The pattern before it was copied
  // byte for byte, so its index is also the right position in out. For "$0" and 123 the loop gives
  // "$3", and "12" inserted at 1 makes "$123".
  if (k >= 0 && leftmost >= 0) {
    out.insert(static_cast<size_t>(std::min<Int64>(leftmost, static_cast<Int64>(out.size()))),
               digits.substr(0, static_cast<size_t>(k + 1)));
  }
  return out;
}

// Formats the digits after the decimal point. They are read as a whole number, which would lose
// leading zeros, so those are counted first and passed on: "05" becomes one zero and the value 5.
// Empty text, or text that does not convert, counts as 0.
std::string FormatFractionDigits(const DataFormatter& formatter, StringRef fractionText,
                                 const std::string& pattern, const std::string& alignment,
                                 int maxDecimals) {
  int zeros = 0;
  while (!fractionText.IsEmpty() && fractionText.Front() == '0') {
    ++zeros;
    fractionText.RemovePrefix(1);
  }
  double value = 0;
  if (fractionText.IsEmpty() || !fractionText.ToDouble(&value)) value = 0;
  return FormatDigits(formatter, value, pattern, alignment, zeros, maxDecimals);
}

// Rounds the number to the given decimals, prints it with that many places and formats the two
// sides of the point separately. The decimal separator is written even when fractionPattern is
// empty. Negative decimals skip the first rounding and print no places.
std::string FormatDecimalNumber(const DataFormatter& formatter, const std::string& valueText,
                                int decimals, const std::string& integerPattern,
                                const std::string& fractionPattern) {
  const double x = StringToDouble(StringRef(valueText), decimals);
  const std::string text = FormatFixed(x, static_cast<UInt64>(std::max(decimals, 0))).text;
  const size_t point = text.find('.');
  const std::string integerText = text.substr(0, point);
  const std::string fractionText = point == std::string::npos ? "0" : text.substr(point + 1);
  // Zeros that fall on the last "#" placeholders are not shown ("#.##"
  // gives 1.5 and .5, "0.0#" gives 0.0): those placeholders leave the pattern.
  std::string shownPattern;
  bool trimmed = false;
  if (point != std::string::npos && fractionPattern.find('#') != std::string::npos) {
    // Byte positions of the placeholders outside brackets, so that places[j] belongs to the digit
    // fractionText[j].
    std::vector<size_t> places;
    for (size_t i = 0; i < fractionPattern.size(); ++i) {
      const char c = fractionPattern[i];
      if (c == '[') {
        const size_t close = fractionPattern.find(']', i);
        if (close == std::string::npos) break;
        i = close;
      } else if (c == '0' || c == '#' || c == '?') {
        places.push_back(i);
      }
    }
    // Walks back over "#" placeholders whose digit is zero and stops at the first other digit or
    // placeholder. For 1.5 with "##" the digits are "50": keep falls from 2 to 1, the pattern
    // becomes "#" and the result is 1.5.
    size_t keep = std::min(fractionText.size(), places.size());
    while (keep > 0 && fractionPattern[places[keep - 1]] == '#' && fractionText[keep - 1] == '0') --keep;
    if (keep < std::min(fractionText.size(), places.size())) {
      shownPattern = fractionPattern;
      trimmed = true;
      // Erasing from the last position backwards keeps the earlier entries of places valid.
      for (size_t j = std::min(fractionText.size(), places.size()); j-- > keep;) shownPattern.erase(places[j], 1);
    }
  }
  const double integerValue = StringToDouble(StringRef(integerText), -1);
  // Count of integer digits without the sign. The fraction gets what remains of 15 significant
  // digits, but at least 1: four integer digits leave 11.
  const int n = static_cast<int>(integerText.size()) - (integerText.starts_with("-") ? 1 : 0);
  return FormatDigits(formatter, integerValue, integerPattern, std::string(), 0, -1) +
         formatter.m_decimal_separator +
         FormatFractionDigits(formatter, fractionText, trimmed ? shownPattern : fractionPattern, "right",
                              std::max(1, 15 - n));
}

void AbsN(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 0, "kyv::Common::AbsN");
  std::string& input = object.m_variable_stack.front().m_input;
  input = FormatDouble(std::fabs(StringToDouble(StringRef(input), -1)), -1);
}

// Moves the minus from the number to a flag, so that PutSignInFront can later write it before the
// whole of m_value, literals included. "-5" becomes "5" with the flag set. "-0" is not below zero,
// so it keeps its text and sets no flag.
void TakeSign(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 0, "kyv::Common::TakeSign");
  auto& bottom = object.m_variable_stack.front();
  // Only a text with a minus is read: positive values pass at no cost.
  if (bottom.m_input.empty() || bottom.m_input.front() != '-') return;
  const double x = StringToDouble(StringRef(bottom.m_input), -1);
  // A value that is no finite number keeps its text for the renderer.
  if (!(x < 0) || !std::isfinite(x)) return;
  bottom.m_input = FormatDouble(-x, -1);
  bottom.m_sign_in_front = true;
}

// The flag is not cleared here, so each further call for the same entry would add another minus.
void PutSignInFront(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 0, "kyv::Common::PutSignInFront");
  auto& bottom = object.m_variable_stack.front();
  if (bottom.m_sign_in_front) bottom.m_value.insert(0, "-");
}

void DivideNByFactor(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  // More than one entry is required so that the parameters at the back are not the entry that
  // holds the number; the pop below then leaves the number in place.
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_double,
                 "kyv::Common::DivideNByFactor");
  std::string& input = object.m_variable_stack.front().m_input;
  const double x = StringToDouble(StringRef(input), -1);
  // A value that is no finite number keeps its text for the renderer.
  if (std::isfinite(x)) input = FormatDouble(x / *object.m_variable_stack.back().m_double, -1);
  object.m_variable_stack.pop_back();
}

void FormatAsNumberDecimal(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_int1 &&
                     object.m_variable_stack.back().m_str1 && object.m_variable_stack.back().m_str2,
                 "kyv::Common::FormatAsNumberDecimal");
  const auto& top = object.m_variable_stack.back();
  const std::string& input = object.m_variable_stack.front().m_input;
  std::string result;
  if (!std::isfinite(StringToDouble(StringRef(input), -1))) {
    result = input;
  } else {
    // The limit is applied before narrowing, so a huge 64-bit count cannot overflow int.
    // FormatFixed prints at most 1100 places in any case.
    const int decimals = static_cast<int>(std::min<Int64>(*top.m_int1, 100000));
    result = FormatDecimalNumber(object, input, decimals, *top.m_str1, *top.m_str2);
  }
  // top and input refer into the variable stack, so the entry may be popped only after the result
  // has been built.
  PushString(object, std::move(result));
  object.m_variable_stack.pop_back();
}

void RoundNAndAssignResultValue(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1,
                 "kyv::Common::RoundNAndAssignResultValue");
  std::string& input = object.m_variable_stack.front().m_input;
  const double v = StringToDouble(StringRef(input), -1);
  std::string result;
  if (!std::isfinite(v)) {
    result = input;
  } else {
    // The rounded number replaces the input, so an action that reads the front entry later sees
    // the rounded value and not the original one.
    input = FormatDouble(RoundHalfAwayFromZero(v), -1);
    result = FormatDigits(object, StringToDouble(input), *object.m_variable_stack.back().m_str1,
                          std::string(), 0, -1);
  }
  PushString(object, std::move(result));
  AssignResultValue(object);
  object.m_variable_stack.pop_back();
}

// Scales the number until its printed mantissa lies below 10 to the power m_int1, the step of the
// exponent. A step of 3 turns 12500 into mantissa 12.5 and exponent 3. m_int2 is the number of
// mantissa decimals; the three patterns serve the integer part, the fraction and the exponent.
void FormatAsNumberExponential(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1, "kyv::Common::FormatAsNumberExponential");
  const DataFormatter::FuncVariables variables = object.m_variable_stack.back();
  KYV_DF_REQUIRE(variables.m_str1 && variables.m_str2 && variables.m_str3,
                 "kyv::Common::FormatAsNumberExponential");
  KYV_DF_REQUIRE(variables.m_int1 && variables.m_int2, "kyv::Common::FormatAsNumberExponential");

  const std::string& input = object.m_variable_stack.front().m_input;
  const double u = StringToDouble(StringRef(input), -1);
  if (!std::isfinite(u)) {
    PushString(object, input);
    object.m_variable_stack.pop_back();
    return;
  }
  const double s = u >= 0 ? 1 : -1;
  // The step must be at least 1: with 0 the factor g would be 1 and the loops would never change
  // v.
  const Int64 k = std::max<Int64>(*variables.m_int1, 1);
  const UInt64 d = static_cast<UInt64>(std::max<Int64>(*variables.m_int2, 0));
  Int64 x = 0;
  double v = std::fabs(u);
  // Zero times g stays zero, so the first loop would never end; zero keeps exponent 0.
  if (u != 0) {
    const double g = PowerOfTen(static_cast<Int32>(std::min<Int64>(k, 400)));
    // A step past the range of doubles cannot be taken; both loops then end.
    if (std::isfinite(g)) {
      // Climbs until v reaches g, one step too far, which the next loop takes back: 0.05 with step
      // 1 goes 0.5, 5, 50, then returns to 5 with exponent -2. The finite check stops before
      // infinity, which no division could bring down again.
      while ((v < g || FormatFixed(v, d).value < g) && std::isfinite(v * g)) {
        v *= g;
        x -= k;
      }
      // The printed value is tested too, because rounding can reach g: 9.99 with one decimal
      // prints as 10.0, so it is divided once more and shows as 1.0 with exponent 1.
      while (v >= g || FormatFixed(v, d).value >= g) {
        v /= g;
        x += k;
      }
    }
  }
  const std::string mantissa = FormatFixed(s * v, d).text;
  const size_t point = mantissa.find('.');
  const std::string integerText = mantissa.substr(0, point);
  const std::string fractionText = point == std::string::npos ? "" : mantissa.substr(point + 1);
  std::string result =
      FormatDigits(object, StringToDouble(integerText), *variables.m_str1, std::string(), 0, -1);
  if (!variables.m_str2->empty())
    result += "." + FormatFractionDigits(object, fractionText, *variables.m_str2, "right", 15);
  // The sign is written here and only the magnitude fills the pattern: exponent -2 in "00" gives
  // "E-02".
  result += x < 0 ? "E-" : "E+";
  result += FormatDigits(object, std::fabs(static_cast<double>(x)), *variables.m_str3,
                         std::string(), 0, -1);
  PushString(object, std::move(result));
  object.m_variable_stack.pop_back();
}

namespace {

struct Ratio {
  UInt64 n;
  UInt64 d;
};

double Value(const Ratio& r) { return static_cast<double>(r.n) / static_cast<double>(r.d); }

// The best fraction of f (0 < f < 1) with a denominator up to maxDen, by the
// mediant search; runs of steps to the same side are taken at once, so large
// denominator limits cannot make the search slow.
Ratio SearchFraction(double f, UInt64 maxDen) {
  // The search keeps lower below f and upper above it. For f = 0.3 and a limit of 9 the bounds
  // narrow to 2/7 and 1/3; their mediant 3/10 equals f but is over the limit, so the bound with
  // the larger denominator, 2/7, is returned.
  Ratio lower{0, 1};
  Ratio upper{1, 1};
  for (;;) {
    if (upper.d > maxDen) return lower.d <= maxDen ? lower : upper;
    // Largest run of steps that all land below f (lower moves toward upper).
    {
      UInt64 lo = 0;
      // Keeps the denominators tried within maxDen, which also keeps the products from
      // overflowing. The subtraction cannot wrap, since a lower bound over the limit has already
      // ended the search.
      UInt64 hi = (maxDen - lower.d) / upper.d;
      while (lo < hi) {
        const UInt64 mid = lo + (hi - lo + 1) / 2;
        if (f > Value(Ratio{lower.n + mid * upper.n, lower.d + mid * upper.d}))
          lo = mid;
        else
          hi = mid - 1;
      }
      // Takes all but the last step of the run; the mediant step below makes that one, so the
      // tests for equality and for the limit stay in one place.
      if (lo > 1) {
        lower = Ratio{lower.n + (lo - 1) * upper.n, lower.d + (lo - 1) * upper.d};
      }
    }
    // Largest run of steps that all land above f (upper moves toward lower).
    {
      UInt64 lo = 0;
      UInt64 hi = upper.d > maxDen ? 0 : (maxDen - upper.d) / std::max<UInt64>(lower.d, 1);
      while (lo < hi) {
        const UInt64 mid = lo + (hi - lo + 1) / 2;
        if (f < Value(Ratio{upper.n + mid * lower.n, upper.d + mid * lower.d}))
          lo = mid;
        else
          hi = mid - 1;
      }
      if (lo > 1) {
        upper = Ratio{upper.n + (lo - 1) * lower.n, upper.d + (lo - 1) * lower.d};
      }
    }
    const Ratio m{lower.n + upper.n, lower.d + upper.d};
    const double mv = Value(m);
    if (f == mv) {
      if (m.d <= maxDen) return m;
      return upper.d > lower.d ? upper : lower;
    }
    if (f > mv) {
      lower = m;
      // The mediant is over the limit and f lies between it and upper, so upper is the answer. In
      // the opposite case upper takes the mediant, and the test at the top of the loop returns
      // lower.
      if (lower.d > maxDen) return upper;
    } else {
      upper = m;
    }
  }
}

}  // namespace

// Shows the number as a whole part and a fraction, or as one improper fraction when m_str1 is
// empty. A denominator pattern that starts with 1 to 9 fixes the denominator; otherwise its
// placeholders limit how many digits the denominator may have.
void FormatAsNumberFractial(DataFormatter& object) {
  if (IsResultFinal(object)) return;
  KYV_DF_REQUIRE(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1 &&
                     object.m_variable_stack.back().m_str2 && object.m_variable_stack.back().m_str3,
                 "kyv::Common::FormatAsNumberFractial");
  const auto& top = object.m_variable_stack.back();
  const std::string wholePattern = *top.m_str1;
  const std::string numeratorPattern = *top.m_str2;
  std::string p = *top.m_str3;
  const std::string& input = object.m_variable_stack.front().m_input;
  const double x = StringToDouble(StringRef(input), -1);
  if (!std::isfinite(x)) {
    PushString(object, input);
    object.m_variable_stack.pop_back();
    return;
  }
  const double a = std::fabs(x);
  const double f = a - std::floor(a);

  // Numerator and denominator stay far below 2^53, so doubles hold them exactly.
  double numerator = 0;
  double denominator = 1;
  if (!p.empty() && p[0] >= '1' && p[0] <= '9') {
    size_t i = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    Int32 fixed = 1;
    if (!StringRef(p.data(), static_cast<UInt32>(i)).ToInt32(&fixed) || fixed <= 0) fixed = 1;
    denominator = fixed;
    // One "#" is enough for the fixed denominator, because FormatDigits keeps surplus digits: 16
    // shows in full. With 2.3 the numerator is 16 * 0.3 = 4.8, rounded to 5, giving 5/16.
    p = "#" + p.substr(i);
    numerator = RoundHalfAwayFromZero(denominator * f);
  } else {
    // At most 15 digits: wider denominators exceed what a double resolves.
    const UInt64 j = std::min<UInt64>(CountDigitPlaceholders(p), 15);
    UInt64 maxDen = 1;
    for (UInt64 q = 0; q < j; ++q) maxDen *= 10;
    maxDen -= 1;
    // Two placeholders give a limit of 99. A fraction up to half of 1/99 counts as none, which
    // also keeps f above 0, as SearchFraction requires. Without placeholders the limit is 0 and
    // the numerator stays 0.
    if (maxDen > 0 && f > 0.5 / static_cast<double>(maxDen)) {
      const Ratio r = SearchFraction(f, maxDen);
      numerator = static_cast<double>(r.n);
      denominator = static_cast<double>(r.d);
    }
  }

  auto digits = [&](double value, const std::string& pattern) {
    return FormatDigits(object, value, pattern, std::string(), 0, -1);
  };
  const std::string pattern_of_denominator = p;
  // A denominator's "?" places pad after its digits, so the slashes of a
  // column line up: "1/2 " under "3/16".
  auto denominator_text = [&](double value) {
    std::string text = digits(value, pattern_of_denominator);
    const size_t lead = text.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) text = text.substr(lead) + std::string(lead, ' ');
    return text;
  };
  // The whole number when no fraction is left: a whole of 0 still shows "0".
  auto whole_alone = [&](double whole) {
    std::string text = digits(whole, wholePattern);
    if (whole == 0 && text.find_first_not_of(' ') == std::string::npos) text += "0";
    return text + digits(0, p);
  };
  std::string result;
  if (!wholePattern.empty()) {
    double whole = std::trunc(x);
    // The fraction was rounded up to a full 1, so it moves into the whole part, away from zero:
    // 3.98 with a one-digit denominator becomes 4, and -3.98 becomes -4.
    if (numerator == denominator) {
      whole += x >= 0 ? 1 : -1;
      result = whole_alone(whole);
    } else if (numerator == 0) {
      result = whole_alone(whole);
    } else if (x < 0 && whole == 0) {
      // The whole number 0 carries no sign: a "0" placeholder shows "-0",
      // otherwise the numerator takes the minus sign.
      bool wholeShowsZero = false;
      for (size_t q = 0; q < wholePattern.size(); ++q) {
        if (wholePattern[q] == '[') {
          const size_t close = wholePattern.find(']', q);
          if (close == std::string::npos) break;
          q = close;
        } else if (wholePattern[q] == '0') {
          wholeShowsZero = true;
        }
      }
      if (wholeShowsZero)
        result = digits(-0.0, wholePattern) + digits(numerator, numeratorPattern);
      else
        result = digits(0, wholePattern) + digits(-numerator, numeratorPattern);
      result += "/" + denominator_text(denominator);
    } else {
      result = digits(whole, wholePattern) + digits(numerator, numeratorPattern) + "/" + denominator_text(denominator);
    }
  } else {
    // Without a whole part the whole number goes into the numerator: 2.5 gives 2 * 2 + 1 = 5,
    // shown as 5/2. A zero numerator is written out as "0", since "#" would show nothing for it.
    const double t = std::trunc(a) * denominator + numerator;
    if (t != 0)
      result = digits(x < 0 ? -t : t, numeratorPattern) + "/" + denominator_text(denominator);
    else
      result = "0/" + denominator_text(denominator);
  }
  PushString(object, std::move(result));
  object.m_variable_stack.pop_back();
}

}  // namespace Common
}  // namespace kyv
