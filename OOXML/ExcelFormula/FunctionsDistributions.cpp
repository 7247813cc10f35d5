// Probability distributions: normal, log-normal, exponential, Poisson,
// binomial, Weibull, and the gamma and error functions they rest on.
#include <cmath>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kSqrt2Pi = 2.50662827463100050242;

double NormalCdf(double z) { return 0.5 * std::erfc(-z / kSqrt2); }
double NormalDensity(double z) { return std::exp(-0.5 * z * z) / kSqrt2Pi; }

// The standard normal quantile: a rational first guess refined by one
// Halley step, good to the last digits.
double NormalQuantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  const double low = 0.02425;
  double x;
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= 1 - low) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log(1 - p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  for (int i = 0; i < 2; ++i) {
    const double e = NormalCdf(x) - p;
    const double u = e * kSqrt2Pi * std::exp(x * x / 2);
    x = x - u / (1 + x * u / 2);
  }
  return x;
}

bool Cumulative(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  FormulaResult v = args[i].IsRange() ? ResolveRange(args[i], &caller) : args[i];
  if (v.IsError()) ThrowIfErrorArgument(v, caller);
  auto b = ToBool(v, caller);
  KYV_ARG_CHECK(b.has_value());
  return *b;
}

FormulaResult Finite(double v) {
  if (!std::isfinite(v)) return Err(ExcelError::Num);
  return FormulaResult(v);
}

FormulaResult NormalDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (sd <= 0) return Err(ExcelError::Num);
  const double z = (x - mean) / sd;
  return Finite(Cumulative(args, 3, caller) ? NormalCdf(z) : NormalDensity(z) / sd);
}

FormulaResult NormalInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double p = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (p <= 0 || p >= 1 || sd <= 0) return Err(ExcelError::Num);
  return Finite(mean + sd * NormalQuantile(p));
}

FormulaResult LogNormalDist(const Args& args, FormulaSolverImpl& caller, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 4u : 3u));
  const double x = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (x <= 0 || sd <= 0) return Err(ExcelError::Num);
  const double z = (std::log(x) - mean) / sd;
  if (!with_flag || Cumulative(args, 3, caller)) return Finite(NormalCdf(z));
  return Finite(NormalDensity(z) / (sd * x));
}

FormulaResult LogNormalInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double p = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (p <= 0 || p >= 1 || sd <= 0) return Err(ExcelError::Num);
  return Finite(std::exp(mean + sd * NormalQuantile(p)));
}

FormulaResult ExponentialDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller), lambda = NumberArg(args, 1, caller);
  if (x < 0 || lambda <= 0) return Err(ExcelError::Num);
  return Finite(Cumulative(args, 2, caller) ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

FormulaResult PoissonDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double k = std::trunc(NumberArg(args, 0, caller)), mean = NumberArg(args, 1, caller);
  if (k < 0 || mean < 0 || k > 1e7) return Err(ExcelError::Num);
  auto term = [&](double i) { return std::exp(i * std::log(mean) - mean - std::lgamma(i + 1)); };
  if (mean == 0) return FormulaResult(k == 0 || Cumulative(args, 2, caller) ? 1.0 : 0.0);
  if (!Cumulative(args, 2, caller)) return Finite(term(k));
  double s = 0;
  for (double i = 0; i <= k; ++i) s += term(i);
  return Finite(std::min(1.0, s));
}

FormulaResult BinomialDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double k = std::trunc(NumberArg(args, 0, caller)), n = std::trunc(NumberArg(args, 1, caller));
  const double p = NumberArg(args, 2, caller);
  if (k < 0 || n < 0 || k > n || p < 0 || p > 1 || n > 1e7) return Err(ExcelError::Num);
  auto term = [&](double i) {
    if (p == 0) return i == 0 ? 1.0 : 0.0;
    if (p == 1) return i == n ? 1.0 : 0.0;
    return std::exp(std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) + i * std::log(p) +
                    (n - i) * std::log1p(-p));
  };
  if (!Cumulative(args, 3, caller)) return Finite(term(k));
  double s = 0;
  for (double i = 0; i <= k; ++i) s += term(i);
  return Finite(std::min(1.0, s));
}

FormulaResult WeibullDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), alpha = NumberArg(args, 1, caller), beta = NumberArg(args, 2, caller);
  if (x < 0 || alpha <= 0 || beta <= 0) return Err(ExcelError::Num);
  const double t = std::pow(x / beta, alpha);
  if (Cumulative(args, 3, caller)) return Finite(-std::expm1(-t));
  return Finite(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * std::exp(-t));
}

FormulaResult ConfidenceNorm(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double alpha = NumberArg(args, 0, caller), sd = NumberArg(args, 1, caller);
  const double n = std::trunc(NumberArg(args, 2, caller));
  if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) return Err(ExcelError::Num);
  return Finite(NormalQuantile(1 - alpha / 2) * sd / std::sqrt(n));
}

}  // namespace

KYV_EXCEL_FUNCTION(NORM_DIST, "norm.dist") { return NormalDist(args, caller); }
KYV_EXCEL_FUNCTION(NORMDIST, "normdist") { return NormalDist(args, caller); }
KYV_EXCEL_FUNCTION(NORM_INV, "norm.inv") { return NormalInverse(args, caller); }
KYV_EXCEL_FUNCTION(NORMINV, "norminv") { return NormalInverse(args, caller); }

KYV_EXCEL_FUNCTION(NORMSDIST, "normsdist") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(NormalCdf(NumberArg(args, 0, caller)));
}

KYV_EXCEL_FUNCTION(NORM_S_DIST, "norm.s.dist") {
  KYV_ARG_CHECK(args.size() == 2);
  const double z = NumberArg(args, 0, caller);
  return Finite(Cumulative(args, 1, caller) ? NormalCdf(z) : NormalDensity(z));
}

namespace {
FormulaResult StandardQuantile(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 1);
  const double p = NumberArg(args, 0, caller);
  if (p <= 0 || p >= 1) return Err(ExcelError::Num);
  return Finite(NormalQuantile(p));
}
}  // namespace

KYV_EXCEL_FUNCTION(NORMSINV, "normsinv") { return StandardQuantile(args, caller); }
KYV_EXCEL_FUNCTION(NORM_S_INV, "norm.s.inv") { return StandardQuantile(args, caller); }

KYV_EXCEL_FUNCTION(PHI, "phi") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(NormalDensity(NumberArg(args, 0, caller)));
}

KYV_EXCEL_FUNCTION(GAUSS, "gauss") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(NormalCdf(NumberArg(args, 0, caller)) - 0.5);
}

KYV_EXCEL_FUNCTION(LOGNORM_DIST, "lognorm.dist") { return LogNormalDist(args, caller, true); }
KYV_EXCEL_FUNCTION(LOGNORMDIST, "lognormdist") { return LogNormalDist(args, caller, false); }
KYV_EXCEL_FUNCTION(LOGNORM_INV, "lognorm.inv") { return LogNormalInverse(args, caller); }
KYV_EXCEL_FUNCTION(LOGINV, "loginv") { return LogNormalInverse(args, caller); }
KYV_EXCEL_FUNCTION(EXPON_DIST, "expon.dist") { return ExponentialDist(args, caller); }
KYV_EXCEL_FUNCTION(EXPONDIST, "expondist") { return ExponentialDist(args, caller); }
KYV_EXCEL_FUNCTION(POISSON, "poisson") { return PoissonDist(args, caller); }
KYV_EXCEL_FUNCTION(POISSON_DIST, "poisson.dist") { return PoissonDist(args, caller); }
KYV_EXCEL_FUNCTION(BINOMDIST, "binomdist") { return BinomialDist(args, caller); }
KYV_EXCEL_FUNCTION(BINOM_DIST, "binom.dist") { return BinomialDist(args, caller); }
KYV_EXCEL_FUNCTION(WEIBULL, "weibull") { return WeibullDist(args, caller); }
KYV_EXCEL_FUNCTION(WEIBULL_DIST, "weibull.dist") { return WeibullDist(args, caller); }
KYV_EXCEL_FUNCTION(CONFIDENCE, "confidence") { return ConfidenceNorm(args, caller); }
KYV_EXCEL_FUNCTION(CONFIDENCE_NORM, "confidence.norm") { return ConfidenceNorm(args, caller); }

KYV_EXCEL_FUNCTION(GAMMALN, "gammaln") {
  KYV_ARG_CHECK(args.size() == 1);
  const double x = NumberArg(args, 0, caller);
  if (x <= 0) return Err(ExcelError::Num);
  return Finite(std::lgamma(x));
}

KYV_EXCEL_FUNCTION(GAMMALN_PRECISE, "gammaln.precise") {
  KYV_ARG_CHECK(args.size() == 1);
  const double x = NumberArg(args, 0, caller);
  if (x <= 0) return Err(ExcelError::Num);
  return Finite(std::lgamma(x));
}

// The gamma function has no value at zero and the negative whole numbers.
KYV_EXCEL_FUNCTION(GAMMA, "gamma") {
  KYV_ARG_CHECK(args.size() == 1);
  const double x = NumberArg(args, 0, caller);
  if (x <= 0 && x == std::floor(x)) return Err(ExcelError::Num);
  return Finite(std::tgamma(x));
}

KYV_EXCEL_FUNCTION(FISHER, "fisher") {
  KYV_ARG_CHECK(args.size() == 1);
  const double x = NumberArg(args, 0, caller);
  if (x <= -1 || x >= 1) return Err(ExcelError::Num);
  return Finite(std::atanh(x));
}

KYV_EXCEL_FUNCTION(FISHERINV, "fisherinv") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(std::tanh(NumberArg(args, 0, caller)));
}

namespace {
// ERF of one bound is from 0 to it; of two, between them.
FormulaResult ErrorFunction(const Args& args, FormulaSolverImpl& caller, bool two) {
  KYV_ARG_CHECK(args.size() == 1 || (two && args.size() == 2));
  const double a = NumberArg(args, 0, caller);
  if (args.size() == 2) return Finite(std::erf(NumberArg(args, 1, caller)) - std::erf(a));
  return Finite(std::erf(a));
}
}  // namespace

KYV_EXCEL_FUNCTION(ERF, "erf") { return ErrorFunction(args, caller, true); }
KYV_EXCEL_FUNCTION(ERF_PRECISE, "erf.precise") { return ErrorFunction(args, caller, false); }

KYV_EXCEL_FUNCTION(ERFC, "erfc") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(std::erfc(NumberArg(args, 0, caller)));
}

KYV_EXCEL_FUNCTION(ERFC_PRECISE, "erfc.precise") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(std::erfc(NumberArg(args, 0, caller)));
}

void RegisterDistributionFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, NORM_DIST, "norm.dist");
  KYV_REGISTER(r, NORMDIST, "normdist");
  KYV_REGISTER(r, NORM_INV, "norm.inv");
  KYV_REGISTER(r, NORMINV, "norminv");
  KYV_REGISTER(r, NORMSDIST, "normsdist");
  KYV_REGISTER(r, NORM_S_DIST, "norm.s.dist");
  KYV_REGISTER(r, NORMSINV, "normsinv");
  KYV_REGISTER(r, NORM_S_INV, "norm.s.inv");
  KYV_REGISTER(r, PHI, "phi");
  KYV_REGISTER(r, GAUSS, "gauss");
  KYV_REGISTER(r, LOGNORM_DIST, "lognorm.dist");
  KYV_REGISTER(r, LOGNORMDIST, "lognormdist");
  KYV_REGISTER(r, LOGNORM_INV, "lognorm.inv");
  KYV_REGISTER(r, LOGINV, "loginv");
  KYV_REGISTER(r, EXPON_DIST, "expon.dist");
  KYV_REGISTER(r, EXPONDIST, "expondist");
  KYV_REGISTER(r, POISSON, "poisson");
  KYV_REGISTER(r, POISSON_DIST, "poisson.dist");
  KYV_REGISTER(r, BINOMDIST, "binomdist");
  KYV_REGISTER(r, BINOM_DIST, "binom.dist");
  KYV_REGISTER(r, WEIBULL, "weibull");
  KYV_REGISTER(r, WEIBULL_DIST, "weibull.dist");
  KYV_REGISTER(r, CONFIDENCE, "confidence");
  KYV_REGISTER(r, CONFIDENCE_NORM, "confidence.norm");
  KYV_REGISTER(r, GAMMALN, "gammaln");
  KYV_REGISTER(r, GAMMALN_PRECISE, "gammaln.precise");
  KYV_REGISTER(r, GAMMA, "gamma");
  KYV_REGISTER(r, FISHER, "fisher");
  KYV_REGISTER(r, FISHERINV, "fisherinv");
  KYV_REGISTER(r, ERF, "erf");
  KYV_REGISTER(r, ERF_PRECISE, "erf.precise");
  KYV_REGISTER(r, ERFC, "erfc");
  KYV_REGISTER(r, ERFC_PRECISE, "erfc.precise");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
