// Math, rounding and financial functions.
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Common/NumberFormat.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// x * 10^n with the power from a table of exact doubles, in extended precision.
double ScaleByPowerOfTen(double x, Int64 n) {
  // The entry at index n + 16 is 10^n, so index 16 is 1e0.
  static const double table[33] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
                                   1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,  1e1,
                                   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,  1e10,
                                   1e11,  1e12,  1e13,  1e14,  1e15,  1e16};
  // Powers outside the table are brought into it in steps of 16 gathered in factor. For n = 20, i
  // starts at 36; one step makes factor 1e16 and i 20, and table[20] is 1e4, together 1e20.
  long double factor = 1;
  Int64 i = n + 16;
  // Caps the steps of both loops at 64 in total. Digits keeps n within 400 either way, which takes
  // 24 steps, so its callers never reach the cap.
  Int32 guard = 0;
  while (i < 0 && guard++ < 64) {
    factor *= 1e-16L;
    i += 16;
  }
  while (i > 32 && guard++ < 64) {
    factor *= 1e16L;
    i -= 16;
  }
  // Reached when the cap ran out: the power is too small or too large to matter, so the result is
  // 0 or infinite.
  if (i < 0 || i > 32) return i < 0 ? 0.0 : x * HUGE_VAL;
  // The product is formed as long double and narrowed once at the end, which keeps rounding noise
  // away from the floor and ceil of the callers.
  return static_cast<double>(static_cast<long double>(table[i]) * factor * x);
}

// Reads a count of decimal places, cut toward zero, so 2.9 means 2. The limit of 400 lies beyond
// the range of a double's exponent and keeps the cast defined; NaN fails the comparison as well
// and comes out as -400.
Int64 Digits(const Args& args, size_t i, FormulaSolverImpl& caller) {
  double d = NumberArg(args, i, caller);
  if (!(std::fabs(d) < 400)) return d > 0 ? 400 : -400;
  return static_cast<Int64>(std::trunc(d));
}

// Reads the first argument as a number. If it holds an error value, that error is thrown; any
// other value that is not a number comes back empty, and the caller answers Err().
std::optional<double> First(const Args& args, FormulaSolverImpl& caller) {
  std::optional<double> x = ToNumber(args[0], caller);
  if (!x) ThrowIfErrorArgument(args[0], caller);
  return x;
}

// A second number argument; an error value in it is the call's value.
std::optional<double> Second(const Args& args, FormulaSolverImpl& caller) {
  std::optional<double> x = ToNumber(args[1], caller);
  if (!x) ThrowIfErrorArgument(args[1], caller);
  return x;
}

// A result the arithmetic could not give as a finite number is #NUM!.
FormulaResult Finite(double v) {
  // Catches both overflow to infinity and NaN, so the callers can compute first and need not
  // foresee each failing input.
  if (!std::isfinite(v)) return Err(ExcelError::Num);
  return FormulaResult(v);
}

}  // namespace

KYV_EXCEL_FUNCTION(ABS, "abs") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  return FormulaResult(std::fabs(*x));
}

KYV_EXCEL_FUNCTION(INT, "int") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  // Rounds down, not toward zero: INT(-2.5) is -3 where TRUNC(-2.5) is -2.
  return FormulaResult(std::floor(*x));
}

KYV_EXCEL_FUNCTION(TRUNC, "trunc") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto x = First(args, caller);
  if (!x) return Err();
  Int64 n = 0;
  if (args.size() == 2) {
    // Tested first so that an unreadable digit count gives Err() before Digits asks for the
    // number.
    if (!ToNumber(args[1], caller)) return Err();
    n = Digits(args, 1, caller);
  }
  // Shifts the wanted digits before the point, cuts, and shifts back: TRUNC(-12.345,1) goes to
  // -123.45, ceil gives -123, and the result is -12.3.
  double s = ScaleByPowerOfTen(*x, n);
  double t = *x > 0 ? std::floor(s) : std::ceil(s);
  return FormulaResult(ScaleByPowerOfTen(t, -n));
}

KYV_EXCEL_FUNCTION(EVEN, "even") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  // Below 9e15 the whole numbers next to x are still exact in a double, and the cast to Int64
  // can't overflow. The negated test refuses NaN.
  if (!x || !(std::fabs(*x) < 9e15)) return Err();
  Int64 d;
  if (*x > 0) {
    d = static_cast<Int64>(std::ceil(*x));
    // Rounds away from zero first and then steps one further if the result is odd: EVEN(1.2) is 2,
    // EVEN(3) is 4.
    if (d % 2) ++d;
  } else {
    d = static_cast<Int64>(std::floor(*x));
    // The remainder of a negative odd number is -1 in C++, so the test is for non-zero and not for
    // 1. EVEN(-1) steps to -2.
    if (d % 2) --d;
  }
  return FormulaResult(static_cast<double>(d));
}

KYV_EXCEL_FUNCTION(ODD, "odd") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x || !(std::fabs(*x) < 9e15)) return Err();
  Int64 d;
  if (*x > 0) {
    d = static_cast<Int64>(std::ceil(*x));
    // The mirror of EVEN: ODD(1.5) goes up to 2 and then to 3, and below, ODD(-2) steps to -3.
    if (d % 2 == 0) ++d;
  } else {
    d = static_cast<Int64>(std::floor(*x));
    if (d % 2 == 0) --d;
  }
  return FormulaResult(static_cast<double>(d));
}

// The remainder takes the divisor's sign, as spreadsheets compute it.
KYV_EXCEL_FUNCTION(MOD, "mod") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  // Both arguments are read first, and an error in the number comes before one in the divisor.
  if (!x) ThrowIfErrorArgument(args[0], caller);
  if (!m) ThrowIfErrorArgument(args[1], caller);
  if (!x || !m) return Err();
  if (*m == 0) return Err(ExcelError::Div0);
  // Using floor instead of the C++ remainder gives the divisor's sign: MOD(-3,2) is -3 - 2 * -2 =
  // 1, and MOD(3,-2) is 3 - (-2 * -2) = -1.
  double r = *x - *m * std::floor(*x / *m);
  // Rounding in the division can leave a remainder on the wrong side of zero; adding the divisor
  // once brings it back.
  if (r != 0 && ((r < 0) != (*m < 0))) r += *m;
  return FormulaResult(r);
}

// CEILING and FLOOR round to a multiple of their second argument.
KYV_EXCEL_FUNCTION(CEILING, "ceiling") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  // A step of zero gives 0 here, whereas FLOOR makes it an error for a number other than 0.
  if (*m == 0 || *x == 0) return FormulaResult(0.0);
  if (*x > 0 && *m < 0) return Err();
  // The signs of both decide the direction: CEILING(-7,2) has the quotient -3.5, which goes up to
  // -3 and gives -6, while CEILING(-7,-2) has 3.5, which goes up to 4 and gives -8. The 1e-12
  // taken off keeps a quotient that is a hair above a whole number from rising a full step.
  double q = *x / *m;
  double r = (*x < 0 && *m < 0) ? std::ceil(q - 1e-12) : std::ceil(q - 1e-12);
  return FormulaResult(r * *m);
}

KYV_EXCEL_FUNCTION(FLOOR, "floor") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  // Comes before the test of the step, so FLOOR(0,0) is 0 and not an error.
  if (*x == 0) return FormulaResult(0.0);
  if (*m == 0) return Err();
  if (*x > 0 && *m < 0) return Err();
  double q = *x / *m;
  // The small addition saves quotients that fall just short of a whole number: 0.3 / 0.1 is
  // 2.9999999999999996 in doubles and would otherwise drop to 2.
  return FormulaResult(std::floor(q + 1e-12) * *m);
}

KYV_EXCEL_FUNCTION(ROUND, "round") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  // Shift, round, shift back by the opposite power. ROUND(-1250,-2) becomes -12.5, rounds away
  // from zero to -13 and returns as -1300.
  return FormulaResult(ScaleByPowerOfTen(RoundHalfAwayFromZero(ScaleByPowerOfTen(*x, n)), -n));
}

KYV_EXCEL_FUNCTION(ROUNDUP, "roundup") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  double s = ScaleByPowerOfTen(*x, n);
  // Away from zero on both sides: ROUNDUP(-1.21,1) becomes -12.1, floor gives -13, and the result
  // is -1.3.
  return FormulaResult(ScaleByPowerOfTen(*x > 0 ? std::ceil(s) : std::floor(s), -n));
}

KYV_EXCEL_FUNCTION(ROUNDDOWN, "rounddown") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  double s = ScaleByPowerOfTen(*x, n);
  // Toward zero on both sides, the same cut as TRUNC, but here the digit count is required.
  return FormulaResult(ScaleByPowerOfTen(*x > 0 ? std::floor(s) : std::ceil(s), -n));
}

KYV_EXCEL_FUNCTION(MROUND, "mround") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  auto sign = [](double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
  // Number and step must have the same sign, which makes the quotient below positive.
  if (sign(*x) != sign(*m) || *m == 0) return Err();
  // MROUND(10,3) has the quotient 3.33, which rounds to 3 and gives 9; MROUND(-10,-3) has the same
  // quotient and gives -9.
  return FormulaResult(RoundHalfAwayFromZero(*x / *m) * *m);
}

KYV_EXCEL_FUNCTION(NPER, "nper") {
  KYV_ARG_CHECK(args.size() >= 3);
  auto r = ToNumber(args[0], caller);
  auto p = ToNumber(args[1], caller);
  auto v = ToNumber(args[2], caller);
  if (!r || !p || !v) return Err();
  double f = 0;
  bool begin = false;
  // The future value and the timing are optional, and anything that doesn't read as a number
  // counts as 0, the end of the period for the timing.
  if (args.size() > 3) f = ToNumber(args[3], caller).value_or(0);
  if (args.size() > 4) begin = ToNumber(args[4], caller).value_or(0) > 0;
  // The formula below divides by the rate, so a rate of zero is plain division: NPER(0,-100,1000)
  // is 10.
  if (*r == 0) {
    if (*p == 0) return Err();
    return FormulaResult(-(*v + f) / *p);
  }
  double a = *p / *r;
  double L = std::log(1 + *r);
  // The annuity equation solved for (1 + r)^n, with a = p / r; payments at the start of each
  // period add one more p above and below. The logarithm then yields n.
  double q = begin ? (a + *p - f) / (a + *p + *v) : (a - f) / (a + *v);
  double n = std::log(q) / L;
  // If the payment can't repay the value, q is not positive and the logarithm fails.
  // NPER(0.1,-50,1000) has a = -500 and q = -500 / 500 = -1, hence an error.
  if (std::isnan(n) || std::isinf(n)) return Err();
  return FormulaResult(n);
}

// The payment is money paid out: a positive loan gives a negative payment.
// The optional future value and payment timing follow the usual annuity formula.
KYV_EXCEL_FUNCTION(PMT, "pmt") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  auto r = ToNumber(args[0], caller);
  auto n = ToNumber(args[1], caller);
  auto v = ToNumber(args[2], caller);
  if (!r || !n || !v) return Err();
  double f = args.size() > 3 ? ToNumber(args[3], caller).value_or(0) : 0;
  bool begin = args.size() > 4 && ToNumber(args[4], caller).value_or(0) != 0;
  if (*n <= 0) return Err();
  // With no interest g would be 1 and the formula below would divide by zero, so the sum is spread
  // evenly over the periods.
  if (*r == 0) return FormulaResult(-(*v + f) / *n);
  double g = std::pow(1 + *r, *n);
  // For a rate of 0.1, two periods and a value of 100, g is 1.21 and the payment -(0.1 * 121) /
  // 0.21, about -57.62. Payment at the start of the period divides by 1 + r, because each payment
  // earns one more period of interest.
  double pmt = -(*r * (*v * g + f)) / ((begin ? 1 + *r : 1) * (g - 1));
  return FormulaResult(pmt);
}

KYV_EXCEL_FUNCTION(SQRT, "sqrt") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  if (*x < 0) return Err(ExcelError::Num);
  return FormulaResult(std::sqrt(*x));
}

KYV_EXCEL_FUNCTION(LN, "ln") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  // Zero is refused along with the negatives, as its logarithm is infinite.
  if (*x <= 0) return Err(ExcelError::Num);
  return Finite(std::log(*x));
}

KYV_EXCEL_FUNCTION(LOG10, "log10") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  if (*x <= 0) return Err(ExcelError::Num);
  return Finite(std::log10(*x));
}

// The base is 10 when left out; a base of 1 has no logarithm to divide by.
KYV_EXCEL_FUNCTION(LOG, "log") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto x = First(args, caller);
  if (!x) return Err();
  double base = 10;
  // An empty second argument keeps the base 10, the same as leaving it out.
  if (args.size() == 2 && !args[1].IsEmpty()) {
    auto b = Second(args, caller);
    if (!b) return Err();
    base = *b;
  }
  // The domain is tested before the base of 1, so LOG(-1,1) is #NUM! and not #DIV/0!.
  if (*x <= 0 || base <= 0) return Err(ExcelError::Num);
  if (base == 1) return Err(ExcelError::Div0);
  // log10 is used directly because the quotient of natural logarithms is slightly off even for
  // exact powers: for 1000 it gives 2.9999999999999996.
  if (base == 10) return Finite(std::log10(*x));
  return Finite(std::log(*x) / std::log(base));
}

KYV_EXCEL_FUNCTION(EXP, "exp") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  // Large arguments overflow, EXP(710) for one, and become #NUM!.
  return Finite(std::exp(*x));
}

// As the "^" operator: zero to a negative power divides by zero, a negative
// number to a fractional power has no real value.
KYV_EXCEL_FUNCTION(POWER, "power") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  auto y = Second(args, caller);
  if (!x || !y) return Err();
  if (*x == 0 && *y < 0) return Err(ExcelError::Div0);
  // Has to be caught by hand, since std::pow(0, 0) returns 1.
  if (*x == 0 && *y == 0) return Err(ExcelError::Num);
  // A negative number to a fractional power makes std::pow return NaN, which Finite turns into
  // #NUM!.
  return Finite(std::pow(*x, *y));
}

KYV_EXCEL_FUNCTION(SIGN, "sign") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
  return FormulaResult(*x > 0 ? 1.0 : (*x < 0 ? -1.0 : 0.0));
}

KYV_EXCEL_FUNCTION(PI, "pi") {
  KYV_ARG_CHECK(args.empty());
  return FormulaResult(3.14159265358979323846);
}

// Numbers are gathered as SUM gathers them; no number at all gives 0.
KYV_EXCEL_FUNCTION(PRODUCT, "product") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error) return Err(*n.error);
  // An empty list is 0 unless CollectNumbers reports that it dropped something; then it is an
  // error.
  if (n.values.empty()) return n.dropped ? Err() : FormulaResult(0.0);
  double p = 1;
  for (double v : n.values) p *= v;
  return Finite(p);
}

// The functions of one number: an argument error is passed on, a value
// outside the function's domain is #NUM!.
#define KYV_UNARY_MATH(CLASS, NAME, EXPR, DOMAIN)     \
  KYV_EXCEL_FUNCTION(CLASS, NAME) {                   \
    KYV_ARG_CHECK(args.size() == 1);                  \
    auto a = First(args, caller);                     \
    if (!a) return Err();                             \
    const double x = *a;                              \
    if (!(DOMAIN)) return Err(ExcelError::Num);       \
    return Finite(EXPR);                              \
  }

// The last column is the condition that x must meet. The functions built on sin, cos and tan
// refuse arguments of 2^27 or more in size; the reciprocals that would divide by zero at x = 0
// leave that point out, so it gives #NUM!. ACOT subtracts the arc tangent from pi / 2, which puts
// its results between 0 and pi: ACOT(-1) is 3/4 pi.
KYV_UNARY_MATH(SIN, "sin", std::sin(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(COS, "cos", std::cos(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(TAN, "tan", std::tan(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(ASIN, "asin", std::asin(x), x >= -1 && x <= 1)
KYV_UNARY_MATH(ACOS, "acos", std::acos(x), x >= -1 && x <= 1)
KYV_UNARY_MATH(ATAN, "atan", std::atan(x), true)
KYV_UNARY_MATH(RADIANS, "radians", x * (3.14159265358979323846 / 180), true)
KYV_UNARY_MATH(DEGREES, "degrees", x * (180 / 3.14159265358979323846), true)

KYV_UNARY_MATH(SINH, "sinh", std::sinh(x), true)
KYV_UNARY_MATH(COSH, "cosh", std::cosh(x), true)
KYV_UNARY_MATH(TANH, "tanh", std::tanh(x), true)
KYV_UNARY_MATH(ASINH, "asinh", std::asinh(x), true)
KYV_UNARY_MATH(ACOSH, "acosh", std::acosh(x), x >= 1)
KYV_UNARY_MATH(ATANH, "atanh", std::atanh(x), x > -1 && x < 1)
KYV_UNARY_MATH(COT, "cot", 1 / std::tan(x), std::fabs(x) < 134217728 && x != 0)
KYV_UNARY_MATH(COTH, "coth", 1 / std::tanh(x), x != 0)
KYV_UNARY_MATH(CSC, "csc", 1 / std::sin(x), std::fabs(x) < 134217728 && x != 0)
KYV_UNARY_MATH(CSCH, "csch", 1 / std::sinh(x), x != 0)
KYV_UNARY_MATH(SEC, "sec", 1 / std::cos(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(SECH, "sech", 1 / std::cosh(x), true)
KYV_UNARY_MATH(ACOT, "acot", 1.57079632679489661923 - std::atan(x), true)
KYV_UNARY_MATH(ACOTH, "acoth", 0.5 * std::log((x + 1) / (x - 1)), std::fabs(x) > 1)
KYV_UNARY_MATH(SQRTPI, "sqrtpi", std::sqrt(x * 3.14159265358979323846), x >= 0)

#undef KYV_UNARY_MATH

// ATAN2 takes x before y; the origin has no angle.
KYV_EXCEL_FUNCTION(ATAN2, "atan2") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  auto y = Second(args, caller);
  if (!x || !y) return Err();
  if (*x == 0 && *y == 0) return Err(ExcelError::Div0);
  // std::atan2 wants y first, so the arguments change places: ATAN2(0,1) is pi / 2.
  return FormulaResult(std::atan2(*y, *x));
}

// The integer part of a quotient, toward zero.
KYV_EXCEL_FUNCTION(QUOTIENT, "quotient") {
  KYV_ARG_CHECK(args.size() == 2);
  auto n = First(args, caller);
  auto d = Second(args, caller);
  if (!n || !d) return Err();
  if (*d == 0) return Err(ExcelError::Div0);
  // Cut toward zero, so QUOTIENT(-7,2) is -3, where a floor would give -4.
  return Finite(std::trunc(*n / *d));
}

namespace {
// The whole numbers of the arguments, every cell of a range included; a
// negative one is #NUM!, a text #VALUE!.
std::vector<double> WholeNumbers(const Args& args, FormulaSolverImpl& caller) {
  std::vector<double> out;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      // Stays empty for a value that is to be skipped.
      std::optional<double> d;
      switch (v.Kind()) {
        case 1: d = std::get<1>(v.m_value); break;
        case 2: d = std::get<2>(v.m_value).m_serial; break;
        case 3:
          // A logical value read from cells is refused, while one passed directly counts as 1 or
          // 0.
          if (from_cells) throw ArgumentError(ExcelError::Value);
          d = std::get<3>(v.m_value) ? 1.0 : 0.0;
          break;
        case 4: {
          const ExcelError e = std::get<4>(v.m_value);
          if (IsErrorCode(e)) {
            // Real error codes become the result of the call; Generic takes the path of a failed
            // argument check instead.
            KYV_ARG_CHECK(e != ExcelError::Generic);
            throw ArgumentError(e);
          }
          // What is left of kind 4 is no error: in cells it is skipped, as a direct argument it
          // counts as 0.
          if (!from_cells) d = 0.0;
          break;
        }
        default:
          // Text has to read as a number, whether it comes from a cell or is passed directly.
          d = TextToNumber(std::get<0>(v.m_value));
          if (!d) throw ArgumentError(ExcelError::Value);
          break;
      }
      if (!d) return true;
      // Below 2^53 each whole number has an exact double, which Gcd and its callers depend on. The
      // sign is tested before the floor, so -0.5 is refused and not taken as -1, and NaN fails the
      // second test.
      if (*d < 0 || !(*d < 9007199254740992.0)) throw ArgumentError(ExcelError::Num);
      out.push_back(std::floor(*d));
      return true;
    });
  }
  return out;
}

// Euclid's method on whole doubles; fmod is exact, so no rounding creeps in. Gcd(12,18) goes
// through (18,12) and (12,6) to 6. Gcd(0,b) is b, which lets GCD start from 0.
double Gcd(double a, double b) {
  while (b != 0) {
    const double t = std::fmod(a, b);
    a = b;
    b = t;
  }
  return a;
}

// n! as a double; past 170! it has no finite value.
double Factorial(double n) {
  // 0 and 1 never enter the loop and give 1. FACT keeps n at 170 or below.
  double f = 1;
  for (double i = 2; i <= n; ++i) f *= i;
  return f;
}

// n over k by the product form, exact for results below 2^53.
double Binomial(double n, double k) {
  // n over k equals n over n - k, so the shorter product is used.
  k = std::min(k, n - k);
  double r = 1;
  // Multiplying before dividing makes each step a binomial itself: for 5 over 2, r goes 1, 4, 10.
  // The loop also ends once r overflows, which bounds the time for a large k; Finite in the
  // callers then gives #NUM!.
  for (double i = 1; i <= k && std::isfinite(r); ++i) r = r * (n - k + i) / i;
  // Takes out the rounding left by the divisions; from about 9e15 on there is nothing useful left
  // to round.
  return r > 9e15 ? r : std::round(r);
}

// The significance step and mode of the newer rounding functions.
FormulaResult RoundToMultiple(const Args& args, FormulaSolverImpl& caller, bool up, bool with_mode,
                              bool ignore_sign) {
  const double x = NumberArg(args, 0, caller);
  double step = x < 0 && with_mode ? -1 : 1;
  if (args.size() > 1 && !args[1].IsEmpty()) step = NumberArg(args, 1, caller);
  bool away = false;
  // The mode is read just for the two functions that have one, and any number other than zero
  // turns it on.
  if (with_mode && args.size() > 2 && !args[2].IsEmpty()) away = NumberArg(args, 2, caller) != 0;
  if (step == 0 || x == 0) return FormulaResult(0.0);
  // Only the size of the step counts from here on; its sign has no say in the direction.
  step = std::fabs(step);
  const double q = x / step;
  double n;
  // Normally up means toward plus infinity and down toward minus infinity: CEILING.MATH(-5.5,2)
  // has q = -2.75, goes to -2 and gives -4. With the mode on, a negative number turns the
  // direction round: the same call goes to -3 and gives -6, while FLOOR.MATH(-5.5,2,1) goes to -2
  // and gives -4. The 1e-12 absorbs the rounding of the quotient.
  if (ignore_sign || !with_mode || !away || x > 0) n = up ? std::ceil(q - 1e-12) : std::floor(q + 1e-12);
  else n = up ? std::floor(q + 1e-12) : std::ceil(q - 1e-12);  // away from zero for negatives
  return Finite(n * step);
}
}  // namespace

KYV_EXCEL_FUNCTION(GCD, "gcd") {
  KYV_ARG_CHECK(args.size() >= 1);
  // 0 is neutral for Gcd, so the first number replaces it; with no numbers at all the result is 0.
  double g = 0;
  for (double v : WholeNumbers(args, caller)) g = Gcd(g, v);
  return FormulaResult(g);
}

KYV_EXCEL_FUNCTION(LCM, "lcm") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = WholeNumbers(args, caller);
  if (v.empty()) return FormulaResult(0.0);
  double l = 1;
  for (double x : v) {
    // A zero settles the result. Carrying on would leave l at 0, and a second zero would then
    // divide 0 by Gcd(0,0), which is 0 too.
    if (x == 0) return FormulaResult(0.0);
    // Divides before it multiplies, to keep the intermediate value small: for 4 and 6, l becomes 4
    // and then 4 / 2 * 6 = 12.
    l = l / Gcd(l, x) * x;
    if (!std::isfinite(l)) return Err(ExcelError::Num);
  }
  return FormulaResult(l);
}

KYV_EXCEL_FUNCTION(FACT, "fact") {
  KYV_ARG_CHECK(args.size() == 1);
  const double n = std::floor(NumberArg(args, 0, caller));
  // 170! is the largest factorial that a double can hold, so the limit also bounds the loop.
  if (n < 0 || n > 170) return Err(ExcelError::Num);
  return FormulaResult(Factorial(n));
}

KYV_EXCEL_FUNCTION(FACTDOUBLE, "factdouble") {
  KYV_ARG_CHECK(args.size() == 1);
  const double n = std::floor(NumberArg(args, 0, caller));
  // After the floor, -1 and 0 are allowed and give 1, as the loop does not run. 300 is the largest
  // argument whose result still fits a double here.
  if (n < -1 || n > 300) return Err(ExcelError::Num);
  double f = 1;
  // Takes every second factor: for 7 it is 7 * 5 * 3 = 105.
  for (double i = n; i > 1; i -= 2) f *= i;
  return Finite(f);
}

KYV_EXCEL_FUNCTION(COMBIN, "combin") {
  KYV_ARG_CHECK(args.size() == 2);
  const double n = std::trunc(NumberArg(args, 0, caller));
  const double k = std::trunc(NumberArg(args, 1, caller));
  // k may not exceed n, so Binomial never sees a negative n - k.
  if (n < 0 || k < 0 || k > n || n > 1e9) return Err(ExcelError::Num);
  return Finite(Binomial(n, k));
}

KYV_EXCEL_FUNCTION(COMBINA, "combina") {
  KYV_ARG_CHECK(args.size() == 2);
  const double n = std::trunc(NumberArg(args, 0, caller));
  const double k = std::trunc(NumberArg(args, 1, caller));
  if (n < 0 || k < 0 || n + k > 1e9) return Err(ExcelError::Num);
  // Choosing nothing counts as one way even from an empty set, so this comes before the test of n;
  // together the two tests also keep n + k - 1 from becoming -1 in the call below.
  if (k == 0) return FormulaResult(1.0);
  if (n == 0) return FormulaResult(0.0);
  // Choosing with repetition is a plain binomial of a larger set: COMBINA(3,2) is 4 over 2, which
  // is 6.
  return Finite(Binomial(n + k - 1, k));
}

KYV_EXCEL_FUNCTION(PERMUT, "permut") {
  KYV_ARG_CHECK(args.size() == 2);
  const double n = std::trunc(NumberArg(args, 0, caller));
  const double k = std::trunc(NumberArg(args, 1, caller));
  if (n < 0 || k < 0 || k > n || k > 1e6) return Err(ExcelError::Num);
  double r = 1;
  // Multiplies k falling factors, so PERMUT(5,2) is 5 * 4 = 20, and stops early once the product
  // overflows.
  for (double i = 0; i < k && std::isfinite(r); ++i) r *= n - i;
  return Finite(r);
}

KYV_EXCEL_FUNCTION(PERMUTATIONA, "permutationa") {
  KYV_ARG_CHECK(args.size() == 2);
  const double n = std::trunc(NumberArg(args, 0, caller));
  const double k = std::trunc(NumberArg(args, 1, caller));
  if (n < 0 || k < 0) return Err(ExcelError::Num);
  // With repetition each of the k places has n choices: PERMUTATIONA(3,2) is 9.
  return Finite(std::pow(n, k));
}

KYV_EXCEL_FUNCTION(MULTINOMIAL, "multinomial") {
  KYV_ARG_CHECK(args.size() >= 1);
  double total = 0, r = 1;
  for (double v : WholeNumbers(args, caller)) {
    // The limit on the sum bounds the total number of steps of the inner loop.
    if (total + v > 1e6) return Err(ExcelError::Num);
    // Builds the result as a product of binomials, with no large factorials: for 2 and 3, the 2
    // leaves r at 1, then 1 * 3 / 1 = 3, 3 * 4 / 2 = 6 and 6 * 5 / 3 = 10, which is 5! / (2! *
    // 3!).
    for (double i = 1; i <= v; ++i) r = r * (total + i) / i;
    total += v;
  }
  return Finite(std::round(r));
}

KYV_EXCEL_FUNCTION(SUMSQ, "sumsq") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error) return Err(*n.error);
  // If something was dropped and no number is left, the call is an error; an empty list with
  // nothing dropped sums to 0.
  if (n.values.empty() && n.dropped) return Err();
  double s = 0;
  for (double v : n.values) s += v * v;
  return Finite(s);
}

namespace {
// The pairs of two equal-sized ranges where both hold numbers.
FormulaResult PairSum(const Args& args, FormulaSolverImpl& caller, double (*term)(double, double)) {
  KYV_ARG_CHECK(args.size() == 2);
  auto a = GridOf(args[0], caller, false);
  auto b = GridOf(args[1], caller, false);
  if (!a || !b) return Err();
  // The number of cells has to agree, not the shape. Int64 keeps the products from overflowing.
  if (a->rows * static_cast<Int64>(a->cols) != b->rows * static_cast<Int64>(b->cols)) return Err(ExcelError::NA);
  double s = 0;
  for (Int32 r = 0; r < a->rows; ++r)
    for (Int32 c = 0; c < a->cols; ++c) {
      // Cells are paired by their place in reading order. With a 2 by 3 and b 3 by 2, cell (1,0)
      // of a has k = 3 and meets cell (1,1) of b.
      const Int64 k = static_cast<Int64>(r) * a->cols + c;
      const CellValue x = a->Get(r, c);
      const CellValue y = b->Get(static_cast<Int32>(k / b->cols), static_cast<Int32>(k % b->cols));
      // An error in either cell ends the sum, with the first range looked at first; Generic goes
      // through the argument check.
      for (const CellValue* v : {&x, &y})
        if (v->Kind() == 4 && IsErrorCode(std::get<4>(v->m_value))) {
          KYV_ARG_CHECK(std::get<4>(v->m_value) != ExcelError::Generic);
          return Err(std::get<4>(v->m_value));
        }
      // If one side of a pair is not of kind 1, both are left out, so the rest stays paired.
      if (x.Kind() != 1 || y.Kind() != 1) continue;
      s += term(std::get<1>(x.m_value), std::get<1>(y.m_value));
    }
  return Finite(s);
}
}  // namespace

KYV_EXCEL_FUNCTION(SUMX2MY2, "sumx2my2") {
  // A lambda without captures converts to the plain function pointer that PairSum takes.
  return PairSum(args, caller, [](double x, double y) { return x * x - y * y; });
}
KYV_EXCEL_FUNCTION(SUMX2PY2, "sumx2py2") {
  return PairSum(args, caller, [](double x, double y) { return x * x + y * y; });
}
KYV_EXCEL_FUNCTION(SUMXMY2, "sumxmy2") {
  return PairSum(args, caller, [](double x, double y) { return (x - y) * (x - y); });
}

KYV_EXCEL_FUNCTION(CEILING_MATH, "ceiling.math") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 3);
  // The flags are up, with_mode and ignore_sign. The two .math functions are the ones that read a
  // third argument and can turn the direction for negative numbers.
  return RoundToMultiple(args, caller, true, true, false);
}
KYV_EXCEL_FUNCTION(FLOOR_MATH, "floor.math") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 3);
  return RoundToMultiple(args, caller, false, true, false);
}
KYV_EXCEL_FUNCTION(CEILING_PRECISE, "ceiling.precise") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  // Without a mode the direction is the same for both signs: CEILING.PRECISE(-5.5,2) is -4.
  return RoundToMultiple(args, caller, true, false, true);
}
KYV_EXCEL_FUNCTION(ISO_CEILING, "iso.ceiling") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  return RoundToMultiple(args, caller, true, false, true);
}
KYV_EXCEL_FUNCTION(FLOOR_PRECISE, "floor.precise") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  // Goes toward minus infinity for both signs, so FLOOR.PRECISE(-5.5,2) is -6.
  return RoundToMultiple(args, caller, false, false, true);
}

// The classic Roman numerals, 1 to 3999; 0 is the empty text.
KYV_EXCEL_FUNCTION(ROMAN, "roman") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  const double x = std::trunc(NumberArg(args, 0, caller));
  if (x < 0 || x > 3999) return Err(ExcelError::Value);
  // The values must stay in falling order, as the loop takes the largest that fits. The
  // subtractive pairs are entries of their own, so 1994 becomes M, CM, XC, IV with no special
  // case. Zero takes nothing and leaves the text empty.
  static const std::pair<int, const char*> kParts[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                       {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                       {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                       {1, "I"}};
  int n = static_cast<int>(x);
  std::string out;
  for (const auto& [value, letters] : kParts)
    while (n >= value) {
      out += letters;
      n -= value;
    }
  return FormulaResult(std::move(out));
}

KYV_EXCEL_FUNCTION(ARABIC, "arabic") {
  KYV_ARG_CHECK(args.size() == 1);
  // Upper case first, so that value below needs to know capitals alone.
  std::string s = ToUpperUtf8(TextArg(args, 0, caller));
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Spaces are stripped before the sign is looked for; a minus in front negates the total.
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  // The length is tested after the spaces and the sign are gone, so they don't count toward the
  // 255.
  if (s.size() > 255) return Err(ExcelError::Value);
  auto value = [](char c) {
    switch (c) {
      case 'I': return 1; case 'V': return 5; case 'X': return 10; case 'L': return 50;
      case 'C': return 100; case 'D': return 500; case 'M': return 1000; default: return 0;
    }
  };
  double total = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int v = value(s[i]);
    // Zero marks a character that is no numeral, including a space inside the text.
    if (v == 0) return Err(ExcelError::Value);
    const int next = i + 1 < s.size() ? value(s[i + 1]) : 0;
    // A numeral is subtracted when the next one is larger: XIV is 10 - 1 + 5 = 14. The order is
    // not checked further, so IC reads as 99.
    total += next > v ? -v : v;
  }
  return FormulaResult(negative ? -total : total);
}

namespace {
// A character's place is its digit value. ToBase writes with it and FromBase reads with it, so its
// 36 characters set the largest base.
const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Expects a whole number of zero or more; callers keep it small enough to be exact in a double.
// The lowest digit comes first, hence the insertion at the front: 10 in base 2 yields 0, 1, 0, 1
// and reads 1010.
std::string ToBase(double x, int radix, size_t min_length) {
  std::string out;
  // Runs at least once, so zero is written as "0" and not as an empty text.
  do {
    const double q = std::floor(x / radix);
    out.insert(out.begin(), kDigits[static_cast<int>(x - q * radix)]);
    x = q;
  } while (x > 0);
  // Pads with zeros on the left up to min_length; a longer text is never cut.
  if (out.size() < min_length) out.insert(0, min_length - out.size(), '0');
  return out;
}

// Reads digits in either case, and is empty if one is not a digit of the base. An empty text reads
// as 0. A long text can grow to infinity, which the caller has to handle.
std::optional<double> FromBase(const std::string& s, int radix) {
  double v = 0;
  for (char c : s) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* at = std::strchr(kDigits, u);
    // strchr also finds the closing zero of the string, so a zero character must be ruled out
    // separately.
    if (!at || u == 0 || at - kDigits >= radix) return std::nullopt;
    v = v * radix + static_cast<double>(at - kDigits);
  }
  return v;
}

// The engineering conversions: ten digits at most, negative numbers in
// two's complement of ten digits.
FormulaResult FromRadix(const Args& args, FormulaSolverImpl& caller, int from, int to) {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  FormulaResult a = args[0].IsRange() ? ResolveRange(args[0], &caller) : args[0];
  if (a.IsError()) return a;
  std::string text;
  // A number is taken by its written digits, so HEX2DEC(10) reads the text 10 and gives 16.
  if (a.IsDouble()) text = NumberToText(std::get<1>(a.m_value));
  else text = TextArg(args, 0, caller);
  double x;
  if (from == 10) {
    auto d = TextToNumber(text);
    if (!d) return Err(ExcelError::Value);
    x = std::trunc(*d);
  } else {
    // The length decides the sign further down, so anything above ten digits is refused before it
    // is read.
    if (text.size() > 10) return Err(ExcelError::Num);
    auto d = FromBase(text, from);
    if (!d) return Err(ExcelError::Num);
    x = *d;
    const double span = std::pow(static_cast<double>(from), 10);
    // With all ten digits used, the upper half of the range stands for negative numbers:
    // BIN2DEC("1111111110") is 1022 - 1024 = -2. A shorter text is never negative.
    if (text.size() == 10 && x >= span / 2) x -= span;
  }
  // Decimal results are numbers; those in the other bases are texts.
  if (to == 10) return FormulaResult(x);
  const double span = std::pow(static_cast<double>(to), 10);
  // The target must hold the number in ten digits of two's complement, which for binary means -512
  // to 511.
  if (x < -span / 2 || x >= span / 2) return Err(ExcelError::Num);
  size_t places = 0;
  if (args.size() == 2 && !args[1].IsEmpty()) {
    const double p = std::trunc(NumberArg(args, 1, caller));
    if (p < 1 || p > 10) return Err(ExcelError::Num);
    places = static_cast<size_t>(p);
  }
  // Negative numbers take ten digits whatever places says: DEC2BIN(-2) writes 1022, that is
  // 1111111110. An invalid places has been refused above all the same.
  if (x < 0) return FormulaResult(ToBase(x + span, to, 10));
  std::string out = ToBase(x, to, places);
  // places is an exact width: shorter results were padded by ToBase, longer ones are refused and
  // not cut.
  if (places && out.size() > places) return Err(ExcelError::Num);
  return FormulaResult(std::move(out));
}
}  // namespace

// The conversions differ just in their pair of bases, so each class does nothing but pass them to
// FromRadix.
#define KYV_RADIX(CLASS, NAME, FROM, TO) \
  KYV_EXCEL_FUNCTION(CLASS, NAME) { return FromRadix(args, caller, FROM, TO); }
KYV_RADIX(DEC2BIN, "dec2bin", 10, 2)
KYV_RADIX(DEC2OCT, "dec2oct", 10, 8)
KYV_RADIX(DEC2HEX, "dec2hex", 10, 16)
KYV_RADIX(BIN2DEC, "bin2dec", 2, 10)
KYV_RADIX(BIN2OCT, "bin2oct", 2, 8)
KYV_RADIX(BIN2HEX, "bin2hex", 2, 16)
KYV_RADIX(OCT2DEC, "oct2dec", 8, 10)
KYV_RADIX(OCT2BIN, "oct2bin", 8, 2)
KYV_RADIX(OCT2HEX, "oct2hex", 8, 16)
KYV_RADIX(HEX2DEC, "hex2dec", 16, 10)
KYV_RADIX(HEX2BIN, "hex2bin", 16, 2)
KYV_RADIX(HEX2OCT, "hex2oct", 16, 8)
#undef KYV_RADIX

KYV_EXCEL_FUNCTION(BASE, "base") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 3);
  const double x = std::trunc(NumberArg(args, 0, caller));
  const double radix = std::trunc(NumberArg(args, 1, caller));
  double length = 0;
  if (args.size() == 3) length = std::trunc(NumberArg(args, 2, caller));
  // Each limit guards ToBase: below 2^53 the digits come out exact, and a base of at most 36 stays
  // within kDigits. A length of 0 means no padding; BASE(7,2,5) gives 00111.
  if (x < 0 || x >= 9007199254740992.0 || radix < 2 || radix > 36 || length < 0 || length > 255)
    return Err(ExcelError::Num);
  return FormulaResult(ToBase(x, static_cast<int>(radix), static_cast<size_t>(length)));
}

KYV_EXCEL_FUNCTION(DECIMAL, "decimal") {
  KYV_ARG_CHECK(args.size() == 2);
  std::string text = TextArg(args, 0, caller);
  const double radix = std::trunc(NumberArg(args, 1, caller));
  if (radix < 2 || radix > 36 || text.size() > 255) return Err(ExcelError::Num);
  auto v = FromBase(text, static_cast<int>(radix));
  if (!v) return Err(ExcelError::Num);
  // 255 digits in a high base go beyond the range of a double, and the infinite value then becomes
  // #NUM!.
  return Finite(*v);
}

namespace {
// The bitwise functions take whole numbers below 2^48.
std::optional<UInt64> BitArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  const double x = NumberArg(args, i, caller);
  // A fraction is refused, not cut, and so are negative numbers. Values below 2^48 pass between
  // double and UInt64 without loss.
  if (x < 0 || x >= 281474976710656.0 || x != std::floor(x)) return std::nullopt;
  return static_cast<UInt64>(x);
}
}  // namespace

// OP is pasted between two integers below 2^48, and none of the three operators can set a higher
// bit, so the result converts to double exactly.
#define KYV_BITWISE(CLASS, NAME, OP)                          \
  KYV_EXCEL_FUNCTION(CLASS, NAME) {                           \
    KYV_ARG_CHECK(args.size() == 2);                          \
    auto a = BitArg(args, 0, caller);                         \
    auto b = BitArg(args, 1, caller);                         \
    if (!a || !b) return Err(ExcelError::Num);                \
    return FormulaResult(static_cast<double>(*a OP *b));      \
  }
KYV_BITWISE(BITAND, "bitand", &)
KYV_BITWISE(BITOR, "bitor", |)
KYV_BITWISE(BITXOR, "bitxor", ^)
#undef KYV_BITWISE

namespace {
FormulaResult Shift(const Args& args, FormulaSolverImpl& caller, bool left) {
  KYV_ARG_CHECK(args.size() == 2);
  auto a = BitArg(args, 0, caller);
  double n = std::trunc(NumberArg(args, 1, caller));
  if (!a || std::fabs(n) > 53) return Err(ExcelError::Num);
  // A right shift is a left shift by the negated count, so a negative count shifts the other way:
  // BITLSHIFT(8,-2) is 2.
  if (!left) n = -n;
  // ldexp multiplies by a power of two, which is defined for negative counts too, unlike the shift
  // operators.
  const double v = std::ldexp(static_cast<double>(*a), static_cast<int>(n));
  if (v >= 281474976710656.0) return Err(ExcelError::Num);
  // The bits shifted out end up as a fraction, which floor removes: BITRSHIFT(13,2) is 3.25 and
  // becomes 3.
  return FormulaResult(std::floor(v));
}
}  // namespace

KYV_EXCEL_FUNCTION(BITLSHIFT, "bitlshift") { return Shift(args, caller, true); }
KYV_EXCEL_FUNCTION(BITRSHIFT, "bitrshift") { return Shift(args, caller, false); }

KYV_EXCEL_FUNCTION(DELTA, "delta") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  const double a = NumberArg(args, 0, caller);
  const double b = args.size() == 2 ? NumberArg(args, 1, caller) : 0;
  // The comparison is exact, with no tolerance; a missing second number is 0.
  return FormulaResult(a == b ? 1.0 : 0.0);
}

KYV_EXCEL_FUNCTION(GESTEP, "gestep") {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 2);
  const double a = NumberArg(args, 0, caller);
  const double b = args.size() == 2 ? NumberArg(args, 1, caller) : 0;
  // A step left out is 0, so GESTEP then tells whether the number is not negative.
  return FormulaResult(a >= b ? 1.0 : 0.0);
}

namespace {
// A dollar price written as a fraction in its decimals (1.02 in sixteenths
// is 1 2/16) and back.
FormulaResult DollarFraction(const Args& args, FormulaSolverImpl& caller, bool to_decimal) {
  KYV_ARG_CHECK(args.size() == 2);
  const double x = NumberArg(args, 0, caller);
  const double fraction = std::trunc(NumberArg(args, 1, caller));
  // Tested after the cut, so -0.5 has become zero and gives #DIV/0!, while -1 gives #NUM!.
  if (fraction < 0) return Err(ExcelError::Num);
  if (fraction == 0) return Err(ExcelError::Div0);
  // The power of ten that makes room for the digits of the denominator: 16 gives 100, 8 gives 10.
  const double scale = std::pow(10.0, std::ceil(std::log10(fraction)));
  const double whole = std::trunc(x), part = x - whole;
  // In sixteenths, 1.02 turns into 1 + 0.02 * 100 / 16 = 1.125, and 1.125 back into 1 + 0.125 * 16
  // / 100 = 1.02. The whole part was cut toward zero, so both parts of a negative price keep its
  // sign.
  return Finite(whole + (to_decimal ? part * scale / fraction : part * fraction / scale));
}
}  // namespace

KYV_EXCEL_FUNCTION(DOLLARDE, "dollarde") { return DollarFraction(args, caller, true); }
KYV_EXCEL_FUNCTION(DOLLARFR, "dollarfr") { return DollarFraction(args, caller, false); }

// The power series of the coefficients: a1 x^n + a2 x^(n+m) + ...
KYV_EXCEL_FUNCTION(SERIESSUM, "seriessum") {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), n = NumberArg(args, 1, caller), m = NumberArg(args, 2, caller);
  // The coefficients alone may be a range, so they are wrapped as an argument list of their own
  // for CollectNumbers.
  NumberList a = CollectNumbers(Args{args[3]}, caller);
  if (a.error) return Err(*a.error);
  double s = 0;
  // The exponent follows the position among the collected numbers. Coefficients 1, 2, 3 with x =
  // 2, n = 0 and m = 1 give 1 + 4 + 12 = 17.
  for (size_t i = 0; i < a.values.size(); ++i) s += a.values[i] * std::pow(x, n + static_cast<double>(i) * m);
  return Finite(s);
}

namespace {
// The Bessel functions of whole orders; an order below zero is #NUM!.
FormulaResult Bessel(const Args& args, FormulaSolverImpl& caller, char kind) {
  KYV_ARG_CHECK(args.size() == 2);
  const double x = NumberArg(args, 0, caller);
  const double n = std::trunc(NumberArg(args, 1, caller));
  // The limits bound the work of the library functions, and the negated test refuses a NaN for x.
  if (n < 0 || n > 1000 || !(std::fabs(x) < 1e8)) return Err(ExcelError::Num);
  try {
    switch (kind) {
      case 'J': {
        // Odd orders are odd functions of x.
        const double v = std::cyl_bessel_j(n, std::fabs(x));
        return Finite(x < 0 && std::fmod(n, 2) == 1 ? -v : v);
      }
      case 'I': {
        // As for J, the library is asked for the size of x and the sign is put back for odd
        // orders.
        const double v = std::cyl_bessel_i(n, std::fabs(x));
        return Finite(x < 0 && std::fmod(n, 2) == 1 ? -v : v);
      }
      case 'Y':
        // Y and K are infinite at zero and have no real value below it.
        if (x <= 0) return Err(ExcelError::Num);
        return Finite(std::cyl_neumann(n, x));
      // The default branch serves 'K', the one letter passed in that has no case of its own.
      default:
        if (x <= 0) return Err(ExcelError::Num);
        return Finite(std::cyl_bessel_k(n, x));
    }
  } catch (const std::exception&) {
    return Err(ExcelError::Num);
  }
}
}  // namespace

KYV_EXCEL_FUNCTION(BESSELJ, "besselj") { return Bessel(args, caller, 'J'); }
KYV_EXCEL_FUNCTION(BESSELI, "besseli") { return Bessel(args, caller, 'I'); }
KYV_EXCEL_FUNCTION(BESSELY, "bessely") { return Bessel(args, caller, 'Y'); }
KYV_EXCEL_FUNCTION(BESSELK, "besselk") { return Bessel(args, caller, 'K'); }

namespace {
// The units of CONVERT: each a kind and its size in the kind's base unit;
// metric units take the decimal prefixes (squared or cubed for areas and
// volumes), bits and bytes the binary ones too.
enum class Measure { Mass, Distance, Time, Pressure, Force, Energy, Power, Magnetism, Temperature, Volume, Area,
                     Information, Speed };

// One row of the unit table. The size is counted in the base unit of its measure, so two units of
// one measure convert by the quotient of their sizes.
struct Unit {
  // Compared letter for letter, case included: "T" and "t" are not the same name.
  const char* name;
  Measure measure;
  double size;
  // 1, 2 or 3 is the power to which the prefix's factor is raised: with "m2" at 2, "km2" is 1000^2
  // = 1e6 square metres.
  int prefix_power;  // 0: takes no prefix
};

// The base units are the rows of size 1, such as the gram, metre, second, pascal, joule, cubic
// metre and bit. Alternative names are rows of their own with equal sizes. Temperatures carry size
// 0 because CONVERT never reads it for them: their scales have different zero points and go
// through kelvin instead.
const Unit kUnits[] = {
    {"g", Measure::Mass, 1, 1}, {"sg", Measure::Mass, 14593.9029372064, 0}, {"lbm", Measure::Mass, 453.59237, 0},
    {"u", Measure::Mass, 1.660538782e-24, 1}, {"ozm", Measure::Mass, 28.349523125, 0},
    {"grain", Measure::Mass, 0.06479891, 0}, {"cwt", Measure::Mass, 45359.237, 0},
    {"shweight", Measure::Mass, 45359.237, 0}, {"uk_cwt", Measure::Mass, 50802.34544, 0},
    {"lcwt", Measure::Mass, 50802.34544, 0}, {"hweight", Measure::Mass, 50802.34544, 0},
    {"stone", Measure::Mass, 6350.29318, 0}, {"ton", Measure::Mass, 907184.74, 0},
    {"uk_ton", Measure::Mass, 1016046.9088, 0}, {"LTON", Measure::Mass, 1016046.9088, 0},
    {"brton", Measure::Mass, 1016046.9088, 0},
    {"m", Measure::Distance, 1, 1}, {"mi", Measure::Distance, 1609.344, 0}, {"Nmi", Measure::Distance, 1852, 0},
    {"in", Measure::Distance, 0.0254, 0}, {"ft", Measure::Distance, 0.3048, 0}, {"yd", Measure::Distance, 0.9144, 0},
    {"ang", Measure::Distance, 1e-10, 1}, {"ell", Measure::Distance, 1.143, 0},
    {"ly", Measure::Distance, 9.4607304725808e15, 1}, {"parsec", Measure::Distance, 3.08567758128155e16, 1},
    {"pc", Measure::Distance, 3.08567758128155e16, 1}, {"Picapt", Measure::Distance, 0.0254 / 72, 0},
    {"Pica", Measure::Distance, 0.0254 / 72, 0}, {"pica", Measure::Distance, 0.0254 / 6, 0},
    {"survey_mi", Measure::Distance, 1609.34721869444, 0},
    {"yr", Measure::Time, 31557600, 0}, {"day", Measure::Time, 86400, 0}, {"d", Measure::Time, 86400, 0},
    {"hr", Measure::Time, 3600, 0}, {"mn", Measure::Time, 60, 0}, {"min", Measure::Time, 60, 0},
    {"sec", Measure::Time, 1, 1}, {"s", Measure::Time, 1, 1},
    {"Pa", Measure::Pressure, 1, 1}, {"p", Measure::Pressure, 1, 1}, {"atm", Measure::Pressure, 101325, 1},
    {"at", Measure::Pressure, 101325, 1}, {"mmHg", Measure::Pressure, 133.322387415, 1},
    {"psi", Measure::Pressure, 6894.75729316836, 0}, {"Torr", Measure::Pressure, 133.322368421053, 0},
    {"N", Measure::Force, 1, 1}, {"dyn", Measure::Force, 1e-5, 1}, {"dy", Measure::Force, 1e-5, 1},
    {"lbf", Measure::Force, 4.4482216152605, 0}, {"pond", Measure::Force, 0.00980665, 1},
    {"J", Measure::Energy, 1, 1}, {"e", Measure::Energy, 1e-7, 1}, {"c", Measure::Energy, 4.184, 1},
    {"cal", Measure::Energy, 4.1868, 1}, {"eV", Measure::Energy, 1.602176487e-19, 1},
    {"ev", Measure::Energy, 1.602176487e-19, 1}, {"HPh", Measure::Energy, 2684519.53769617, 0},
    {"hh", Measure::Energy, 2684519.53769617, 0}, {"Wh", Measure::Energy, 3600, 1}, {"wh", Measure::Energy, 3600, 1},
    {"flb", Measure::Energy, 1.3558179483314, 0}, {"BTU", Measure::Energy, 1055.05585262, 0},
    {"btu", Measure::Energy, 1055.05585262, 0},
    {"W", Measure::Power, 1, 1}, {"w", Measure::Power, 1, 1}, {"HP", Measure::Power, 745.69987158227, 0},
    {"h", Measure::Power, 745.69987158227, 0}, {"PS", Measure::Power, 735.49875, 0},
    {"T", Measure::Magnetism, 1, 1}, {"ga", Measure::Magnetism, 1e-4, 1},
    {"C", Measure::Temperature, 0, 0}, {"cel", Measure::Temperature, 0, 0}, {"F", Measure::Temperature, 0, 0},
    {"fah", Measure::Temperature, 0, 0}, {"K", Measure::Temperature, 0, 1}, {"kel", Measure::Temperature, 0, 1},
    {"Rank", Measure::Temperature, 0, 0}, {"Reau", Measure::Temperature, 0, 0},
    {"l", Measure::Volume, 0.001, 1}, {"L", Measure::Volume, 0.001, 1}, {"lt", Measure::Volume, 0.001, 1},
    {"tsp", Measure::Volume, 4.92892159375e-6, 0}, {"tspm", Measure::Volume, 5e-6, 0},
    {"tbs", Measure::Volume, 1.478676478125e-5, 0}, {"oz", Measure::Volume, 2.95735295625e-5, 0},
    {"cup", Measure::Volume, 2.365882365e-4, 0}, {"pt", Measure::Volume, 4.73176473e-4, 0},
    {"us_pt", Measure::Volume, 4.73176473e-4, 0}, {"uk_pt", Measure::Volume, 5.6826125e-4, 0},
    {"qt", Measure::Volume, 9.46352946e-4, 0}, {"uk_qt", Measure::Volume, 1.1365225e-3, 0},
    {"gal", Measure::Volume, 3.785411784e-3, 0}, {"uk_gal", Measure::Volume, 4.54609e-3, 0},
    {"m3", Measure::Volume, 1, 3}, {"ang3", Measure::Volume, 1e-30, 3}, {"ft3", Measure::Volume, 0.028316846592, 0},
    {"in3", Measure::Volume, 1.6387064e-5, 0}, {"yd3", Measure::Volume, 0.764554857984, 0},
    {"mi3", Measure::Volume, 4168181825.44058, 0}, {"Nmi3", Measure::Volume, 6352182208, 0},
    {"barrel", Measure::Volume, 0.158987294928, 0}, {"bushel", Measure::Volume, 0.03523907016688, 0},
    {"GRT", Measure::Volume, 2.8316846592, 0}, {"regton", Measure::Volume, 2.8316846592, 0},
    {"MTON", Measure::Volume, 1.13267386368, 0},
    {"m2", Measure::Area, 1, 2}, {"ang2", Measure::Area, 1e-20, 2}, {"ft2", Measure::Area, 0.09290304, 0},
    {"in2", Measure::Area, 0.00064516, 0}, {"yd2", Measure::Area, 0.83612736, 0},
    {"mi2", Measure::Area, 2589988.110336, 0}, {"Nmi2", Measure::Area, 3429904, 0}, {"ha", Measure::Area, 10000, 0},
    {"ar", Measure::Area, 100, 1}, {"uk_acre", Measure::Area, 4046.8564224, 0},
    {"us_acre", Measure::Area, 4046.87260987425, 0}, {"Morgen", Measure::Area, 2500, 0},
    {"bit", Measure::Information, 1, 1}, {"byte", Measure::Information, 8, 1},
    {"m/s", Measure::Speed, 1, 1}, {"m/sec", Measure::Speed, 1, 1}, {"m/h", Measure::Speed, 1.0 / 3600, 1},
    {"m/hr", Measure::Speed, 1.0 / 3600, 1}, {"mph", Measure::Speed, 0.44704, 0},
    {"kn", Measure::Speed, 1852.0 / 3600, 0}, {"admkn", Measure::Speed, 1853.184 / 3600, 0},
};

// The pointer leads into kUnits, which is constant and lives as long as the program, so nobody has
// to own it.
struct FoundUnit {
  const Unit* unit;
  double scale;  // the prefix's factor, raised to the unit's power
};

// Looks for the whole text as a unit first and splits off a prefix only if that fails. So "pc" is
// the parsec and not a prefix p before the unit "c".
std::optional<FoundUnit> FindUnit(const std::string& text) {
  for (const Unit& u : kUnits)
    if (text == u.name) return FoundUnit{&u, 1};
  static const std::pair<const char*, double> kPrefixes[] = {
      {"Y", 1e24}, {"Z", 1e21}, {"E", 1e18}, {"P", 1e15}, {"T", 1e12}, {"G", 1e9},   {"M", 1e6},
      {"k", 1e3},  {"h", 1e2},  {"da", 1e1}, {"e", 1e1},  {"d", 1e-1}, {"c", 1e-2},  {"m", 1e-3},
      {"u", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18}, {"z", 1e-21}, {"y", 1e-24}};
  static const std::pair<const char*, double> kBinary[] = {
      {"ki", 1024.0}, {"Mi", 1048576.0}, {"Gi", 1073741824.0}, {"Ti", 1099511627776.0},
      {"Pi", 1125899906842624.0}, {"Ei", 1152921504606846976.0}, {"Zi", 1180591620717411303424.0},
      {"Yi", 1208925819614629174706176.0}};
  // Accepts a prefix only if the rest of the text is exactly a unit that takes prefixes. "dang"
  // therefore fails with "da", as "ng" is no unit, and is found later with "d" and "ang".
  auto with = [&](const char* prefix, double factor, bool binary) -> std::optional<FoundUnit> {
    const size_t n = std::strlen(prefix);
    // A text no longer than the prefix leaves no room for a unit.
    if (text.size() <= n || text.compare(0, n, prefix) != 0) return std::nullopt;
    const std::string rest = text.substr(n);
    for (const Unit& u : kUnits) {
      if (rest != u.name || u.prefix_power == 0) continue;
      // Binary prefixes belong to bits and bytes alone; "kibyte" is found, "kim" is not.
      if (binary && u.measure != Measure::Information) continue;
      // For "km3" the factor 1000 is raised to 3, giving 1e9 cubic metres.
      return FoundUnit{&u, std::pow(factor, u.prefix_power)};
    }
    return std::nullopt;
  };
  for (const auto& [prefix, factor] : kBinary)
    if (auto f = with(prefix, factor, true)) return f;
  for (const auto& [prefix, factor] : kPrefixes)
    if (auto f = with(prefix, factor, false)) return f;
  return std::nullopt;
}

// Brings a temperature to kelvin, the common middle step: 212 in "F" is 180 * 5 / 9 + 273.15 =
// 373.15. Names without a line here count as kelvin already, so a new scale needs an entry here
// and in FromKelvin.
double ToKelvin(const std::string& unit, double x) {
  if (unit == "C" || unit == "cel") return x + 273.15;
  if (unit == "F" || unit == "fah") return (x - 32) * 5 / 9 + 273.15;
  if (unit == "Rank") return x * 5 / 9;
  if (unit == "Reau") return x * 1.25 + 273.15;
  return x;
}

// The exact inverse of ToKelvin, with the same names in the same order.
double FromKelvin(const std::string& unit, double k) {
  if (unit == "C" || unit == "cel") return k - 273.15;
  if (unit == "F" || unit == "fah") return (k - 273.15) * 9 / 5 + 32;
  if (unit == "Rank") return k * 9 / 5;
  if (unit == "Reau") return (k - 273.15) / 1.25;
  return k;
}
}  // namespace

// A number from one unit to another of the same kind; units of different
// kinds, or unknown, are #N/A.
KYV_EXCEL_FUNCTION(CONVERT, "convert") {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller);
  const std::string from = TextArg(args, 1, caller), to = TextArg(args, 2, caller);
  auto a = FindUnit(from), b = FindUnit(to);
  // The test for missing units comes first, as the comparison of the measures reads through both
  // results.
  if (!a || !b || a->unit->measure != b->unit->measure) return Err(ExcelError::NA);
  // The names passed on are those of the table, without prefix. Kelvin alone takes prefixes among
  // the temperatures, so applying the scale on the kelvin side is right, and for the others it is
  // 1.
  if (a->unit->measure == Measure::Temperature)
    return Finite(FromKelvin(b->unit->name, ToKelvin(a->unit->name, x) * a->scale) / b->scale);
  // Goes through the base unit: CONVERT(1,"mi","km") is 1609.344 / (1 * 1000) = 1.609344.
  return Finite(x * a->unit->size * a->scale / (b->unit->size * b->scale));
}

// Ties each class to the name that formulas use, including those defined through the macros above.
// Names with a dot, such as "ceiling.math", belong to classes written with an underscore.
void RegisterMathFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, ABS, "abs");
  KYV_REGISTER(r, INT, "int");
  KYV_REGISTER(r, TRUNC, "trunc");
  KYV_REGISTER(r, EVEN, "even");
  KYV_REGISTER(r, ODD, "odd");
  KYV_REGISTER(r, MOD, "mod");
  KYV_REGISTER(r, CEILING, "ceiling");
  KYV_REGISTER(r, FLOOR, "floor");
  KYV_REGISTER(r, ROUND, "round");
  KYV_REGISTER(r, ROUNDUP, "roundup");
  KYV_REGISTER(r, ROUNDDOWN, "rounddown");
  KYV_REGISTER(r, MROUND, "mround");
  KYV_REGISTER(r, NPER, "nper");
  KYV_REGISTER(r, PMT, "pmt");
  KYV_REGISTER(r, SQRT, "sqrt");
  KYV_REGISTER(r, LN, "ln");
  KYV_REGISTER(r, LOG10, "log10");
  KYV_REGISTER(r, LOG, "log");
  KYV_REGISTER(r, EXP, "exp");
  KYV_REGISTER(r, POWER, "power");
  KYV_REGISTER(r, SIGN, "sign");
  KYV_REGISTER(r, PI, "pi");
  KYV_REGISTER(r, PRODUCT, "product");
  KYV_REGISTER(r, SIN, "sin");
  KYV_REGISTER(r, COS, "cos");
  KYV_REGISTER(r, TAN, "tan");
  KYV_REGISTER(r, ASIN, "asin");
  KYV_REGISTER(r, ACOS, "acos");
  KYV_REGISTER(r, ATAN, "atan");
  KYV_REGISTER(r, ATAN2, "atan2");
  KYV_REGISTER(r, RADIANS, "radians");
  KYV_REGISTER(r, DEGREES, "degrees");
  KYV_REGISTER(r, QUOTIENT, "quotient");
  KYV_REGISTER(r, SINH, "sinh");
  KYV_REGISTER(r, COSH, "cosh");
  KYV_REGISTER(r, TANH, "tanh");
  KYV_REGISTER(r, ASINH, "asinh");
  KYV_REGISTER(r, ACOSH, "acosh");
  KYV_REGISTER(r, ATANH, "atanh");
  KYV_REGISTER(r, COT, "cot");
  KYV_REGISTER(r, COTH, "coth");
  KYV_REGISTER(r, CSC, "csc");
  KYV_REGISTER(r, CSCH, "csch");
  KYV_REGISTER(r, SEC, "sec");
  KYV_REGISTER(r, SECH, "sech");
  KYV_REGISTER(r, ACOT, "acot");
  KYV_REGISTER(r, ACOTH, "acoth");
  KYV_REGISTER(r, SQRTPI, "sqrtpi");
  KYV_REGISTER(r, GCD, "gcd");
  KYV_REGISTER(r, LCM, "lcm");
  KYV_REGISTER(r, FACT, "fact");
  KYV_REGISTER(r, FACTDOUBLE, "factdouble");
  KYV_REGISTER(r, COMBIN, "combin");
  KYV_REGISTER(r, COMBINA, "combina");
  KYV_REGISTER(r, PERMUT, "permut");
  KYV_REGISTER(r, PERMUTATIONA, "permutationa");
  KYV_REGISTER(r, MULTINOMIAL, "multinomial");
  KYV_REGISTER(r, SUMSQ, "sumsq");
  KYV_REGISTER(r, SUMX2MY2, "sumx2my2");
  KYV_REGISTER(r, SUMX2PY2, "sumx2py2");
  KYV_REGISTER(r, SUMXMY2, "sumxmy2");
  KYV_REGISTER(r, CEILING_MATH, "ceiling.math");
  KYV_REGISTER(r, FLOOR_MATH, "floor.math");
  KYV_REGISTER(r, CEILING_PRECISE, "ceiling.precise");
  KYV_REGISTER(r, ISO_CEILING, "iso.ceiling");
  KYV_REGISTER(r, FLOOR_PRECISE, "floor.precise");
  KYV_REGISTER(r, ROMAN, "roman");
  KYV_REGISTER(r, ARABIC, "arabic");
  KYV_REGISTER(r, DEC2BIN, "dec2bin");
  KYV_REGISTER(r, DEC2OCT, "dec2oct");
  KYV_REGISTER(r, DEC2HEX, "dec2hex");
  KYV_REGISTER(r, BIN2DEC, "bin2dec");
  KYV_REGISTER(r, BIN2OCT, "bin2oct");
  KYV_REGISTER(r, BIN2HEX, "bin2hex");
  KYV_REGISTER(r, OCT2DEC, "oct2dec");
  KYV_REGISTER(r, OCT2BIN, "oct2bin");
  KYV_REGISTER(r, OCT2HEX, "oct2hex");
  KYV_REGISTER(r, HEX2DEC, "hex2dec");
  KYV_REGISTER(r, HEX2BIN, "hex2bin");
  KYV_REGISTER(r, HEX2OCT, "hex2oct");
  KYV_REGISTER(r, BASE, "base");
  KYV_REGISTER(r, DECIMAL, "decimal");
  KYV_REGISTER(r, BITAND, "bitand");
  KYV_REGISTER(r, BITOR, "bitor");
  KYV_REGISTER(r, BITXOR, "bitxor");
  KYV_REGISTER(r, BITLSHIFT, "bitlshift");
  KYV_REGISTER(r, BITRSHIFT, "bitrshift");
  KYV_REGISTER(r, DELTA, "delta");
  KYV_REGISTER(r, GESTEP, "gestep");
  KYV_REGISTER(r, BESSELJ, "besselj");
  KYV_REGISTER(r, BESSELI, "besseli");
  KYV_REGISTER(r, BESSELY, "bessely");
  KYV_REGISTER(r, BESSELK, "besselk");
  KYV_REGISTER(r, CONVERT, "convert");
  KYV_REGISTER(r, DOLLARDE, "dollarde");
  KYV_REGISTER(r, DOLLARFR, "dollarfr");
  KYV_REGISTER(r, SERIESSUM, "seriessum");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
