// Complex numbers written as text ("3+4i", "-2.5j", "i"): their parts,
// arithmetic and elementary functions.
#include <cmath>
#include <complex>
#include <cstdlib>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

using Complex = std::complex<double>;

// The default value, 0 with suffix i, stands for an empty text and for an empty argument.
struct Parsed {
  Complex z;
  char suffix = 'i';
};

// A whole text as a number, or nothing.
std::optional<double> Real(const std::string& s) {
  // Without the empty test strtod would stop at the text's end at once, and an empty text would
  // pass as 0.
  if (s.empty() || s.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole text must be used up, so "3x" fails. The finite test turns away "inf", "nan" and
  // overflowing texts such as "1e999".
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// For "3+4i" the body is "3+4", the split is at index 1, and the parts "3" and "+4" give 3 and 4.
// A text without a suffix must be a plain real number.
std::optional<Parsed> ParseComplex(const std::string& s) {
  Parsed p;
  if (s.empty()) return p;
  const char last = s.back();
  if (last != 'i' && last != 'j') {
    auto r = Real(s);
    if (!r) return std::nullopt;
    p.z = Complex(*r, 0);
    return p;
  }
  p.suffix = last;
  const std::string body(s.begin(), s.end() - 1);
  // The imaginary part starts at the last sign that is not an exponent's.
  size_t split = std::string::npos;
  // Runs from the last character down to index 1. Index 0 is left out because a sign there belongs
  // to the first number, and because body[i - 1] must exist. In "1e-3i" the minus follows an e, so
  // there is no split and the whole body is the imaginary part.
  for (size_t i = body.size(); i-- > 1;)
    if ((body[i] == '+' || body[i] == '-') && body[i - 1] != 'e' && body[i - 1] != 'E') {
      split = i;
      break;
    }
  const std::string real = split == std::string::npos ? std::string() : body.substr(0, split);
  const std::string imag = split == std::string::npos ? body : body.substr(split);
  // A missing coefficient means one: "i" and "3+i" keep 1, "3-i" takes the branch below and gets
  // -1.
  double im = 1;
  if (imag == "-") {
    im = -1;
  } else if (!imag.empty() && imag != "+") {
    auto v = Real(imag);
    if (!v) return std::nullopt;
    im = *v;
  }
  double re = 0;
  if (!real.empty()) {
    auto r = Real(real);
    if (!r) return std::nullopt;
    re = *r;
  }
  p.z = Complex(re, im);
  return p;
}

// A complex argument: a text or a number; anything else is #VALUE!.
Parsed ComplexArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  FormulaResult v = args[i].IsRange() ? ResolveRange(args[i], &caller) : args[i];
  // Returns for the engine's own error, so such a value goes on to the tests below.
  if (v.IsError()) ThrowIfErrorArgument(v, caller);
  if (v.IsDouble()) return Parsed{Complex(std::get<1>(v.m_value), 0), 'i'};
  if (v.IsEmpty()) return Parsed{};
  // Booleans are stopped before the text path, whose parse failure gives #NUM! instead.
  if (v.IsBool()) throw ArgumentError(ExcelError::Value);
  auto s = ToText(v, caller);
  KYV_ARG_CHECK(s.has_value());
  auto p = ParseComplex(*s);
  // A text that is no complex number is #NUM!, not #VALUE!.
  if (!p) throw ArgumentError(ExcelError::Num);
  return *p;
}

// The text of a complex number, each part in fifteen digits.
FormulaResult ComplexText(Complex z, char suffix) {
  // Overflow and undefined results of the callers' arithmetic end here as #NUM!, so they need no
  // finite test of their own.
  if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return Err(ExcelError::Num);
  // Also turns a negative zero into 0, such as the imaginary part left by conjugating a real
  // number.
  auto clean = [](double x) { return std::fabs(x) < 1e-300 ? 0.0 : x; };
  const double re = clean(z.real()), im = clean(z.imag());
  std::string out;
  // A zero real part is written only when the imaginary part is zero too: 0 and 2 give "2i", 0 and
  // 0 give "0".
  if (re != 0 || im == 0) out = NumberToText(re);
  if (im != 0) {
    if (im > 0 && !out.empty()) out += '+';
    // A coefficient of one is left unwritten, so 3 and 1 give "3+i", and 3 and -1 give "3-i".
    if (im == 1) {
    } else if (im == -1) {
      out += '-';
    } else {
      out += NumberToText(im);
    }
    out += suffix;
  }
  return FormulaResult(std::move(out));
}

// Shared path of the one-argument functions: parse, apply f, write the result with the argument's
// own suffix. As f is a plain function pointer, the lambdas passed in cannot capture anything.
FormulaResult Unary(const Args& args, FormulaSolverImpl& caller, Complex (*f)(Complex), bool zero_is_error) {
  KYV_ARG_CHECK(args.size() == 1);
  const Parsed p = ComplexArg(args, 0, caller);
  // Meant for functions with a pole at 0, and tested on the argument before f runs.
  if (zero_is_error && p.z == Complex(0, 0)) return Err(ExcelError::Num);
  return ComplexText(f(p.z), p.suffix);
}

}  // namespace

KYV_EXCEL_FUNCTION(COMPLEX, "complex") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  const double re = NumberArg(args, 0, caller), im = NumberArg(args, 1, caller);
  char suffix = 'i';
  if (args.size() == 3 && !args[2].IsEmpty()) {
    const std::string s = TextArg(args, 2, caller);
    // Only the lower-case letters are accepted; "J" is #VALUE!.
    if (s == "j") suffix = 'j';
    else if (s != "i" && !s.empty()) return Err(ExcelError::Value);
  }
  return ComplexText(Complex(re, im), suffix);
}

KYV_EXCEL_FUNCTION(IMREAL, "imreal") {
  KYV_ARG_CHECK(args.size() == 1);
  // The result is a number, not a text, so other functions can calculate with it directly.
  return FormulaResult(ComplexArg(args, 0, caller).z.real());
}

KYV_EXCEL_FUNCTION(IMAGINARY, "imaginary") {
  KYV_ARG_CHECK(args.size() == 1);
  return FormulaResult(ComplexArg(args, 0, caller).z.imag());
}

KYV_EXCEL_FUNCTION(IMABS, "imabs") {
  KYV_ARG_CHECK(args.size() == 1);
  return FormulaResult(std::abs(ComplexArg(args, 0, caller).z));
}

KYV_EXCEL_FUNCTION(IMARGUMENT, "imargument") {
  KYV_ARG_CHECK(args.size() == 1);
  const Complex z = ComplexArg(args, 0, caller).z;
  // Zero has no direction, yet std::arg would return 0 for it.
  if (z == Complex(0, 0)) return Err(ExcelError::Div0);
  return FormulaResult(std::arg(z));
}

KYV_EXCEL_FUNCTION(IMCONJUGATE, "imconjugate") {
  return Unary(args, caller, [](Complex z) { return std::conj(z); }, false);
}

namespace {
// The values of every argument, ranges cell by cell, blank cells skipped.
std::vector<Parsed> ComplexValues(const Args& args, FormulaSolverImpl& caller) {
  std::vector<Parsed> out;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      // Only blanks from cells are skipped. An empty argument given directly is read as 0, which
      // makes a whole product 0.
      if (from_cells && v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty) return true;
      // Wrapping each value as a one-item argument list applies the same conversion and error
      // rules as a single argument. An ArgumentError thrown there abandons the whole walk.
      Args one{FormulaResult(v)};
      out.push_back(ComplexArg(one, 0, caller));
      return true;
    });
  }
  return out;
}
}  // namespace

KYV_EXCEL_FUNCTION(IMSUM, "imsum") {
  KYV_ARG_CHECK(args.size() >= 1);
  Complex s(0, 0);
  char suffix = 'i';
  for (const Parsed& p : ComplexValues(args, caller)) {
    s += p.z;
    // One j is enough to make the result use j: "1+i" and "2+3j" add up to "3+4j".
    if (p.suffix == 'j') suffix = 'j';
  }
  return ComplexText(s, suffix);
}

KYV_EXCEL_FUNCTION(IMPRODUCT, "improduct") {
  KYV_ARG_CHECK(args.size() >= 1);
  // Starts at 1, so a range of blank cells gives "1", where the sum gives "0".
  Complex s(1, 0);
  char suffix = 'i';
  for (const Parsed& p : ComplexValues(args, caller)) {
    s *= p.z;
    if (p.suffix == 'j') suffix = 'j';
  }
  return ComplexText(s, suffix);
}

KYV_EXCEL_FUNCTION(IMSUB, "imsub") {
  KYV_ARG_CHECK(args.size() == 2);
  const Parsed a = ComplexArg(args, 0, caller), b = ComplexArg(args, 1, caller);
  return ComplexText(a.z - b.z, a.suffix == 'j' || b.suffix == 'j' ? 'j' : 'i');
}

KYV_EXCEL_FUNCTION(IMDIV, "imdiv") {
  KYV_ARG_CHECK(args.size() == 2);
  const Parsed a = ComplexArg(args, 0, caller), b = ComplexArg(args, 1, caller);
  // A zero divisor is #NUM! here, not #DIV/0!.
  if (b.z == Complex(0, 0)) return Err(ExcelError::Num);
  return ComplexText(a.z / b.z, a.suffix == 'j' || b.suffix == 'j' ? 'j' : 'i');
}

KYV_EXCEL_FUNCTION(IMPOWER, "impower") {
  KYV_ARG_CHECK(args.size() == 2);
  const Parsed a = ComplexArg(args, 0, caller);
  const double n = NumberArg(args, 1, caller);
  // Zero has no usable argument, so it is handled apart: 0 for a positive power, #NUM! for a zero
  // or negative one.
  if (a.z == Complex(0, 0)) return n > 0 ? ComplexText(Complex(0, 0), a.suffix) : Err(ExcelError::Num);
  // By modulus and argument, as spreadsheets compute it.
  return ComplexText(std::polar(std::pow(std::abs(a.z), n), std::arg(a.z) * n), a.suffix);
}

KYV_EXCEL_FUNCTION(IMSQRT, "imsqrt") {
  // Halving the angle picks the principal root: -4 has modulus 4 and angle pi, which gives modulus
  // 2 and angle pi/2, or about 2i.
  return Unary(args, caller, [](Complex z) { return std::polar(std::sqrt(std::abs(z)), std::arg(z) / 2); }, false);
}
KYV_EXCEL_FUNCTION(IMEXP, "imexp") { return Unary(args, caller, [](Complex z) { return std::exp(z); }, false); }
KYV_EXCEL_FUNCTION(IMLN, "imln") { return Unary(args, caller, [](Complex z) { return std::log(z); }, true); }
KYV_EXCEL_FUNCTION(IMLOG10, "imlog10") {
  // Dividing by the real ln 10 scales both parts: -100 gives about 2+1.364i.
  return Unary(args, caller, [](Complex z) { return std::log(z) / std::log(10.0); }, true);
}
KYV_EXCEL_FUNCTION(IMLOG2, "imlog2") {
  return Unary(args, caller, [](Complex z) { return std::log(z) / std::log(2.0); }, true);
}
KYV_EXCEL_FUNCTION(IMSIN, "imsin") { return Unary(args, caller, [](Complex z) { return std::sin(z); }, false); }
KYV_EXCEL_FUNCTION(IMCOS, "imcos") { return Unary(args, caller, [](Complex z) { return std::cos(z); }, false); }
KYV_EXCEL_FUNCTION(IMTAN, "imtan") { return Unary(args, caller, [](Complex z) { return std::tan(z); }, false); }
KYV_EXCEL_FUNCTION(IMSINH, "imsinh") { return Unary(args, caller, [](Complex z) { return std::sinh(z); }, false); }
KYV_EXCEL_FUNCTION(IMCOSH, "imcosh") { return Unary(args, caller, [](Complex z) { return std::cosh(z); }, false); }
KYV_EXCEL_FUNCTION(IMSEC, "imsec") {
  // The cosine of 0 is 1, so zero is a valid argument here, unlike for the functions below that
  // divide by a sine.
  return Unary(args, caller, [](Complex z) { return Complex(1, 0) / std::cos(z); }, false);
}
KYV_EXCEL_FUNCTION(IMSECH, "imsech") {
  return Unary(args, caller, [](Complex z) { return Complex(1, 0) / std::cosh(z); }, false);
}
KYV_EXCEL_FUNCTION(IMCSC, "imcsc") {
  return Unary(args, caller, [](Complex z) { return Complex(1, 0) / std::sin(z); }, true);
}
KYV_EXCEL_FUNCTION(IMCSCH, "imcsch") {
  return Unary(args, caller, [](Complex z) { return Complex(1, 0) / std::sinh(z); }, true);
}
KYV_EXCEL_FUNCTION(IMCOT, "imcot") {
  // Written as cosine over sine because the standard library has no complex cotangent; the sine
  // makes 0 a pole.
  return Unary(args, caller, [](Complex z) { return std::cos(z) / std::sin(z); }, true);
}

// Each key repeats the name in its KYV_EXCEL_FUNCTION line, and the two must be kept equal by
// hand. Registering a key again replaces the earlier factory.
void RegisterComplexFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, COMPLEX, "complex");
  KYV_REGISTER(r, IMREAL, "imreal");
  KYV_REGISTER(r, IMAGINARY, "imaginary");
  KYV_REGISTER(r, IMABS, "imabs");
  KYV_REGISTER(r, IMARGUMENT, "imargument");
  KYV_REGISTER(r, IMCONJUGATE, "imconjugate");
  KYV_REGISTER(r, IMSUM, "imsum");
  KYV_REGISTER(r, IMPRODUCT, "improduct");
  KYV_REGISTER(r, IMSUB, "imsub");
  KYV_REGISTER(r, IMDIV, "imdiv");
  KYV_REGISTER(r, IMPOWER, "impower");
  KYV_REGISTER(r, IMSQRT, "imsqrt");
  KYV_REGISTER(r, IMEXP, "imexp");
  KYV_REGISTER(r, IMLN, "imln");
  KYV_REGISTER(r, IMLOG10, "imlog10");
  KYV_REGISTER(r, IMLOG2, "imlog2");
  KYV_REGISTER(r, IMSIN, "imsin");
  KYV_REGISTER(r, IMCOS, "imcos");
  KYV_REGISTER(r, IMTAN, "imtan");
  KYV_REGISTER(r, IMSINH, "imsinh");
  KYV_REGISTER(r, IMCOSH, "imcosh");
  KYV_REGISTER(r, IMSEC, "imsec");
  KYV_REGISTER(r, IMSECH, "imsech");
  KYV_REGISTER(r, IMCSC, "imcsc");
  KYV_REGISTER(r, IMCSCH, "imcsch");
  KYV_REGISTER(r, IMCOT, "imcot");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
