// Math, rounding and financial functions.
#include <cmath>

#include "Common/NumberFormat.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// x * 10^n with the power from a table of exact doubles, in extended precision.
double ScaleByPowerOfTen(double x, Int64 n) {
  static const double table[33] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
                                   1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,  1e1,
                                   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,  1e10,
                                   1e11,  1e12,  1e13,  1e14,  1e15,  1e16};
  long double factor = 1;
  Int64 i = n + 16;
  Int32 guard = 0;
  while (i < 0 && guard++ < 64) {
    factor *= 1e-16L;
    i += 16;
  }
  while (i > 32 && guard++ < 64) {
    factor *= 1e16L;
    i -= 16;
  }
  if (i < 0 || i > 32) return i < 0 ? 0.0 : x * HUGE_VAL;
  return static_cast<double>(static_cast<long double>(table[i]) * factor * x);
}

Int64 Digits(const Args& args, size_t i, FormulaSolverImpl& caller) {
  double d = NumberArg(args, i, caller);
  if (!(std::fabs(d) < 400)) return d > 0 ? 400 : -400;
  return static_cast<Int64>(std::trunc(d));
}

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
  return FormulaResult(std::floor(*x));
}

KYV_EXCEL_FUNCTION(TRUNC, "trunc") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto x = First(args, caller);
  if (!x) return Err();
  Int64 n = 0;
  if (args.size() == 2) {
    if (!ToNumber(args[1], caller)) return Err();
    n = Digits(args, 1, caller);
  }
  double s = ScaleByPowerOfTen(*x, n);
  double t = *x > 0 ? std::floor(s) : std::ceil(s);
  return FormulaResult(ScaleByPowerOfTen(t, -n));
}

KYV_EXCEL_FUNCTION(EVEN, "even") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x || !(std::fabs(*x) < 9e15)) return Err();
  Int64 d;
  if (*x > 0) {
    d = static_cast<Int64>(std::ceil(*x));
    if (d % 2) ++d;
  } else {
    d = static_cast<Int64>(std::floor(*x));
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
  if (!x) ThrowIfErrorArgument(args[0], caller);
  if (!m) ThrowIfErrorArgument(args[1], caller);
  if (!x || !m) return Err();
  if (*m == 0) return Err(ExcelError::Div0);
  double r = *x - *m * std::floor(*x / *m);
  if (r != 0 && ((r < 0) != (*m < 0))) r += *m;
  return FormulaResult(r);
}

// CEILING and FLOOR round to a multiple of their second argument.
KYV_EXCEL_FUNCTION(CEILING, "ceiling") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  if (*m == 0 || *x == 0) return FormulaResult(0.0);
  if (*x > 0 && *m < 0) return Err();
  double q = *x / *m;
  double r = (*x < 0 && *m < 0) ? std::ceil(q - 1e-12) : std::ceil(q - 1e-12);
  return FormulaResult(r * *m);
}

KYV_EXCEL_FUNCTION(FLOOR, "floor") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  if (*x == 0) return FormulaResult(0.0);
  if (*m == 0) return Err();
  if (*x > 0 && *m < 0) return Err();
  double q = *x / *m;
  return FormulaResult(std::floor(q + 1e-12) * *m);
}

KYV_EXCEL_FUNCTION(ROUND, "round") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  return FormulaResult(ScaleByPowerOfTen(RoundHalfAwayFromZero(ScaleByPowerOfTen(*x, n)), -n));
}

KYV_EXCEL_FUNCTION(ROUNDUP, "roundup") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  double s = ScaleByPowerOfTen(*x, n);
  return FormulaResult(ScaleByPowerOfTen(*x > 0 ? std::ceil(s) : std::floor(s), -n));
}

KYV_EXCEL_FUNCTION(ROUNDDOWN, "rounddown") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  if (!x || !ToNumber(args[1], caller)) return Err();
  Int64 n = Digits(args, 1, caller);
  double s = ScaleByPowerOfTen(*x, n);
  return FormulaResult(ScaleByPowerOfTen(*x > 0 ? std::floor(s) : std::ceil(s), -n));
}

KYV_EXCEL_FUNCTION(MROUND, "mround") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = ToNumber(args[0], caller);
  auto m = ToNumber(args[1], caller);
  if (!x || !m) return Err();
  auto sign = [](double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
  if (sign(*x) != sign(*m) || *m == 0) return Err();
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
  if (args.size() > 3) f = ToNumber(args[3], caller).value_or(0);
  if (args.size() > 4) begin = ToNumber(args[4], caller).value_or(0) > 0;
  if (*r == 0) {
    if (*p == 0) return Err();
    return FormulaResult(-(*v + f) / *p);
  }
  double a = *p / *r;
  double L = std::log(1 + *r);
  double q = begin ? (a + *p - f) / (a + *p + *v) : (a - f) / (a + *v);
  double n = std::log(q) / L;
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
  if (*r == 0) return FormulaResult(-(*v + f) / *n);
  double g = std::pow(1 + *r, *n);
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
  if (args.size() == 2 && !args[1].IsEmpty()) {
    auto b = Second(args, caller);
    if (!b) return Err();
    base = *b;
  }
  if (*x <= 0 || base <= 0) return Err(ExcelError::Num);
  if (base == 1) return Err(ExcelError::Div0);
  if (base == 10) return Finite(std::log10(*x));
  return Finite(std::log(*x) / std::log(base));
}

KYV_EXCEL_FUNCTION(EXP, "exp") {
  KYV_ARG_CHECK(args.size() == 1);
  auto x = First(args, caller);
  if (!x) return Err();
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
  if (*x == 0 && *y == 0) return Err(ExcelError::Num);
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

KYV_UNARY_MATH(SIN, "sin", std::sin(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(COS, "cos", std::cos(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(TAN, "tan", std::tan(x), std::fabs(x) < 134217728)
KYV_UNARY_MATH(ASIN, "asin", std::asin(x), x >= -1 && x <= 1)
KYV_UNARY_MATH(ACOS, "acos", std::acos(x), x >= -1 && x <= 1)
KYV_UNARY_MATH(ATAN, "atan", std::atan(x), true)
KYV_UNARY_MATH(RADIANS, "radians", x * (3.14159265358979323846 / 180), true)
KYV_UNARY_MATH(DEGREES, "degrees", x * (180 / 3.14159265358979323846), true)

#undef KYV_UNARY_MATH

// ATAN2 takes x before y; the origin has no angle.
KYV_EXCEL_FUNCTION(ATAN2, "atan2") {
  KYV_ARG_CHECK(args.size() == 2);
  auto x = First(args, caller);
  auto y = Second(args, caller);
  if (!x || !y) return Err();
  if (*x == 0 && *y == 0) return Err(ExcelError::Div0);
  return FormulaResult(std::atan2(*y, *x));
}

// The integer part of a quotient, toward zero.
KYV_EXCEL_FUNCTION(QUOTIENT, "quotient") {
  KYV_ARG_CHECK(args.size() == 2);
  auto n = First(args, caller);
  auto d = Second(args, caller);
  if (!n || !d) return Err();
  if (*d == 0) return Err(ExcelError::Div0);
  return Finite(std::trunc(*n / *d));
}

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
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
