// Probability distributions: normal, log-normal, exponential, Poisson,
// binomial, Weibull, and the gamma and error functions they rest on.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;
// The density divides by this and NormalQuantile multiplies by it, so the two uses must stay the
// same number for the refinement step to be right.
constexpr double kSqrt2Pi = 2.50662827463100050242;

// Works through erfc rather than 0.5 * (1 + erf) because far in the left tail erf is close to -1
// and the sum would cancel to zero, while erfc keeps its leading digits. For z = 0 it gives 0.5 *
// 1 = 0.5.
double NormalCdf(double z) { return 0.5 * std::erfc(-z / kSqrt2); }
double NormalDensity(double z) { return std::exp(-0.5 * z * z) / kSqrt2Pi; }

// The standard normal quantile: a rational first guess refined by one
// Halley step, good to the last digits.
double NormalQuantile(double p) {
  // The a and b tables are the numerator and denominator for the middle of the range, and c and d
  // those for the two tails. Each table is listed from the highest power down, and the
  // denominators end in an implied 1, so the order of entries matters.
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  // Below this p, and above 1 minus it, the curve bends too sharply for the central formula, so
  // the tail formula takes over.
  const double low = 0.02425;
  double x;
  // p must lie strictly between 0 and 1, since at either end a logarithm of zero makes the guess
  // infinite. The inverse functions reject those ends before they call.
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= 1 - low) {
    // The central formula is odd in q, so the guess is symmetric about the median. For p = 0.5, q
    // is 0, the guess is 0, and the refinement leaves it there because NormalCdf(0) is 0.5.
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    // The upper tail mirrors the lower one: the same tables are used on 1 - p and the sign is
    // turned.
    const double q = std::sqrt(-2 * std::log(1 - p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // Each pass measures the error in probability, turns it into an error in x by dividing by the
  // density, and corrects for the curvature. Multiplying by kSqrt2Pi * exp(x * x / 2) is that
  // division, because it is the reciprocal of NormalDensity(x).
  for (int i = 0; i < 2; ++i) {
    const double e = NormalCdf(x) - p;
    const double u = e * kSqrt2Pi * std::exp(x * x / 2);
    x = x - u / (1 + x * u / 2);
  }
  return x;
}

// Reads the flag that chooses between the distribution function (true) and the density or
// single-point chance (false). The index is checked first, so a caller with the wrong argument
// count does not read past the list.
bool Cumulative(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  return FlagArg(args, i, false, caller);
}


// The regularized lower incomplete gamma function P(a, x).
double LowerGamma(double a, double x) {
  // Besides being the right value at zero, this keeps the logarithm below away from zero and
  // negative numbers.
  if (x <= 0) return 0;
  // This is x^a * e^-x / gamma(a), the factor common to both expansions. It is built from
  // logarithms because the power and the gamma function would each overflow for large a even when
  // their quotient is ordinary.
  const double front = std::exp(-x + a * std::log(x) - std::lgamma(a));
  // The series settles quickly when x is small against a, and the continued fraction when it is
  // large, so the split sits at a + 1. For a = 1 and x = 1 the series sums 1 + 1/2 + 1/6 + ... to
  // e - 1, and times the front e^-1 that gives 1 - e^-1, about 0.632.
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int n = 1; n < 1000; ++n) {
      term *= x / (a + n);
      sum += term;
      // Stops once a term is too small to change the sum in double precision; the loop count is
      // only an upper limit.
      if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    return std::min(1.0, sum * front);
  }
  // The continued fraction of the upper part, by the modified Lentz method.
  const double tiny = 1e-300;
  // c starts as a huge number standing for infinity and d as the first reciprocal, so h begins as
  // the first value of the fraction. For a = 1 and x = 2, h starts at 1/2 and the first factor is
  // 1, so the result is 1 - 2 * e^-2 / 2, about 0.865.
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  // The fraction gives the upper part, so the lower one is its complement, held at zero in case
  // rounding takes it just below.
  return std::max(0.0, 1 - front * h);
}

// The regularized incomplete beta function I_x(a, b).
double IncompleteBeta(double x, double a, double b) {
  // The ends are answered directly, which leaves x strictly between 0 and 1 for the logarithms of
  // x and 1 - x below.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Evaluates the continued fraction for the beta integral without its front factor. Its
  // parameters hide the outer x, a and b on purpose, since the second call passes them swapped.
  auto fraction = [](double x, double a, double b) {
    const double tiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m < 1000; ++m) {
      const double m2 = 2.0 * m;
      // Each turn of the loop applies two coefficients of the fraction, the even one here and the
      // odd one further down. Only the odd step is tested for convergence, when both have been
      // multiplied into h.
      double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
      d = 1 + aa * d;
      if (std::fabs(d) < tiny) d = tiny;
      c = 1 + aa / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1 / d;
      h *= d * c;
      aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
      d = 1 + aa * d;
      if (std::fabs(d) < tiny) d = tiny;
      c = 1 + aa / c;
      if (std::fabs(c) < tiny) c = tiny;
      d = 1 / d;
      const double delta = d * c;
      h *= delta;
      if (std::fabs(delta - 1) < 1e-16) break;
    }
    return h;
  };
  // This is x^a * (1 - x)^b divided by the beta function. Logarithms keep large parameters from
  // overflowing, and log1p keeps the digits of 1 - x when x is tiny.
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                b * std::log1p(-x));
  // The fraction converges fast only on this side of the split, near the mean of the distribution.
  // Past it the identity I_x(a, b) = 1 - I_(1-x)(b, a) moves the work to the good side. For x =
  // 0.5 and a = b = 1 the split is 2/4, so the second form runs: 1 - 0.25 * 2 / 1 = 0.5.
  if (x < (a + 1) / (a + b + 2)) return front * fraction(x, a, b) / a;
  return 1 - front * fraction(1 - x, b, a) / b;
}

// The x at which an increasing distribution function reaches p, by halving
// a bracket that grows until it holds the answer.
std::optional<double> Quantile(const std::function<double(double)>& cdf, double p, double low, double high) {
  // The search only moves upward from low, so the answer must not lie below low, and high must be
  // positive or doubling would not extend the bracket. The callers here start at 0 with a positive
  // high.
  int guard = 0;
  while (cdf(high) < p && guard++ < 200) {
    // The old upper end is known to lie short of p, so it becomes the lower end. Starting from 0
    // and 1 with the answer at 5, the bracket goes to 1..2, 2..4 and then 4..8.
    low = high;
    high *= 2;
  }
  // Doubling stopped without reaching p, so there is no answer to narrow down; the callers turn
  // the empty result into the Num error.
  if (cdf(high) < p) return std::nullopt;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    // Keeps cdf(low) below p and cdf(high) at or above it, which is what makes the remaining
    // interval hold the answer. The distribution function must not decrease, or this would discard
    // the wrong half.
    if (cdf(mid) < p) low = mid;
    else high = mid;
    // The tolerance is absolute below 1 and relative above it. A purely absolute one could not be
    // met for large answers, where neighbouring doubles lie further apart than 1e-15.
    if (high - low <= 1e-15 * std::max(1.0, std::fabs(high))) break;
  }
  return (low + high) / 2;
}

// Student's t distribution function with df degrees of freedom. The tail beyond |x| comes from the
// beta function with x squared, which loses the sign, so the sign then decides between the tail
// and its complement. For df = 1 and x = 1 the tail is 0.5 * 0.5 = 0.25 and the result 0.75; for x
// = 0 the tail is one half.
double StudentCdf(double x, double df) {
  const double tail = 0.5 * IncompleteBeta(df / (df + x * x), df / 2, 0.5);
  return x > 0 ? 1 - tail : tail;
}

// Distribution function of the F distribution, mapped onto the beta function by sending x from
// 0..infinity to d1 * x / (d1 * x + d2) in 0..1. With d1 = d2 = 2 and x = 1 the mapped point is
// 0.5 and so is the result.
double FisherCdf(double x, double d1, double d2) {
  if (x <= 0) return 0;
  return IncompleteBeta(d1 * x / (d1 * x + d2), d1 / 2, d2 / 2);
}

// Last step of most functions here: a result that overflowed or is not a number becomes the Num
// error, so formulas need not test each of their intermediate values.
FormulaResult Finite(double v) {
  if (!std::isfinite(v)) return Err(ExcelError::Num);
  return FormulaResult(v);
}

// Reduces x to a standard score and uses the standard normal helpers. sd is checked before it
// divides.
FormulaResult NormalDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (sd <= 0) return Err(ExcelError::Num);
  const double z = (x - mean) / sd;
  // The density is per unit of x, not per unit of z, so it is divided by sd; the cumulative chance
  // needs no such factor.
  return Finite(Cumulative(args, 3, caller) ? NormalCdf(z) : NormalDensity(z) / sd);
}

// Scales and shifts the standard quantile. p of 0 and 1 are errors because the normal curve has no
// finite point there.
FormulaResult NormalInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double p = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (p <= 0 || p >= 1 || sd <= 0) return Err(ExcelError::Num);
  return Finite(mean + sd * NormalQuantile(p));
}

// Treats the logarithm of x as normal, so mean and sd describe ln(x) and not x. with_flag selects
// the four-argument form; the three-argument one is cumulative.
FormulaResult LogNormalDist(const Args& args, FormulaSolverImpl& caller, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 4u : 3u));
  const double x = NumberArg(args, 0, caller), mean = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (x <= 0 || sd <= 0) return Err(ExcelError::Num);
  const double z = (std::log(x) - mean) / sd;
  // with_flag is tested first so that the short form does not ask for a fourth argument it lacks.
  if (!with_flag || Cumulative(args, 3, caller)) return Finite(NormalCdf(z));
  // The extra x in the divisor is the slope of the logarithm, needed to turn a density in ln(x)
  // into one in x.
  return Finite(NormalDensity(z) / (sd * x));
}

// Finds the normal point for ln(x) and raises e to it, undoing the logarithm taken in
// LogNormalDist.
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
  // expm1 computes 1 - e^(-lambda * x) without subtracting two nearly equal numbers; with lambda *
  // x = 1e-20 the plain form would give 0.
  return Finite(Cumulative(args, 2, caller) ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

// Poisson chance of exactly k events, or of at most k when the flag is set. A fractional count is
// cut toward zero, so 2.9 counts as 2.
FormulaResult PoissonDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double k = std::trunc(NumberArg(args, 0, caller)), mean = NumberArg(args, 1, caller);
  // The upper limit on k bounds the number of turns of the summing loop below.
  if (k < 0 || mean < 0 || k > 1e7) return Err(ExcelError::Num);
  // Computed through logarithms since mean^i and i! each overflow long before their quotient does.
  auto term = [&](double i) { return std::exp(i * std::log(mean) - mean - std::lgamma(i + 1)); };
  // With a mean of zero all the chance sits at zero events. It must be settled before term runs,
  // because term(0) would multiply 0 by the logarithm of 0 and give NaN.
  if (mean == 0) return FormulaResult(k == 0 || Cumulative(args, 2, caller) ? 1.0 : 0.0);
  if (!Cumulative(args, 2, caller)) return Finite(term(k));
  // Past the mean the terms only shrink; the walk stops when they no
  // longer change the sum.
  double s = 0;
  // For mean = 2 and k = 1 this adds 0.135 and 0.271 to give about 0.406.
  for (double i = 0; i <= k; ++i) {
    const double t = term(i);
    s += t;
    if (i > mean && t < s * 1e-17) break;
  }
  // Rounding in the summed terms can carry the total slightly past 1, which no probability may
  // exceed.
  return Finite(std::min(1.0, s));
}

// Chance of exactly k successes in n trials, or of at most k with the flag. Both counts are cut to
// whole numbers before the range checks.
FormulaResult BinomialDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double k = std::trunc(NumberArg(args, 0, caller)), n = std::trunc(NumberArg(args, 1, caller));
  const double p = NumberArg(args, 2, caller);
  // k > n is refused so that n - i stays at zero or above in term, where it feeds lgamma; the
  // limit on n bounds the loop.
  if (k < 0 || n < 0 || k > n || p < 0 || p > 1 || n > 1e7) return Err(ExcelError::Num);
  auto term = [&](double i) {
    // A certain or impossible success puts all the chance on one count. These cases are taken out
    // because the general formula would multiply a zero count by an infinite logarithm.
    if (p == 0) return i == 0 ? 1.0 : 0.0;
    if (p == 1) return i == n ? 1.0 : 0.0;
    return std::exp(std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) + i * std::log(p) +
                    (n - i) * std::log1p(-p));
  };
  if (!Cumulative(args, 3, caller)) return Finite(term(k));
  double s = 0;
  for (double i = 0; i <= k; ++i) {
    const double t = term(i);
    s += t;
    // The terms rise up to about n * p, so a small term counts as the end of the sum only past
    // that point. For n = 3, p = 0.5 and k = 1 the loop adds 0.125 and 0.375 to give 0.5.
    if (i > n * p && t < s * 1e-17) break;
  }
  return Finite(std::min(1.0, s));
}

// alpha is the shape and beta the scale. Both results share t = (x / beta)^alpha: the cumulative
// chance is 1 - e^-t, taken with expm1 to keep small values exact.
FormulaResult WeibullDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), alpha = NumberArg(args, 1, caller), beta = NumberArg(args, 2, caller);
  if (x < 0 || alpha <= 0 || beta <= 0) return Err(ExcelError::Num);
  const double t = std::pow(x / beta, alpha);
  if (Cumulative(args, 3, caller)) return Finite(-std::expm1(-t));
  // At x = 0 with alpha below 1 the power of x is infinite, which Finite reports as Num; with
  // alpha = 1 the power is 1 and the density is 1 / beta.
  return Finite(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * std::exp(-t));
}

// Half the width of the confidence interval for a mean with known sd. alpha is split over both
// tails, so 0.05 looks up the point at 0.975, about 1.96; with sd = 2.5 and n = 50 the result is
// about 0.693.
FormulaResult ConfidenceNorm(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double alpha = NumberArg(args, 0, caller), sd = NumberArg(args, 1, caller);
  const double n = std::trunc(NumberArg(args, 2, caller));
  if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) return Err(ExcelError::Num);
  return Finite(NormalQuantile(1 - alpha / 2) * sd / std::sqrt(n));
}

}  // namespace

// The names args and caller in these bodies are supplied by the macro. Dotted and older names that
// share a helper give the same results, so a change to the helper changes both.
KYV_EXCEL_FUNCTION(NORM_DIST, "norm.dist") { return NormalDist(args, caller); }
KYV_EXCEL_FUNCTION(NORMDIST, "normdist") { return NormalDist(args, caller); }
KYV_EXCEL_FUNCTION(NORM_INV, "norm.inv") { return NormalInverse(args, caller); }
KYV_EXCEL_FUNCTION(NORMINV, "norminv") { return NormalInverse(args, caller); }

// This older form takes no flag and is cumulative; norm.s.dist below requires the flag.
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
// Inverse for mean 0 and sd 1, kept apart from NormalInverse because it takes a single argument.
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

// The area under the normal curve between 0 and z, hence negative for a negative z.
KYV_EXCEL_FUNCTION(GAUSS, "gauss") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(NormalCdf(NumberArg(args, 0, caller)) - 0.5);
}

// The last argument says whether a cumulative flag is expected; lognormdist has none and takes
// exactly three arguments.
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
  // lgamma returns the logarithm of the absolute value, so below zero it would quietly drop the
  // sign; such input is refused.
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
  // Negative fractions pass, so -0.5 gives about -3.545. Large input, from about 171.7 on,
  // overflows to infinity and comes out as Num.
  if (x <= 0 && x == std::floor(x)) return Err(ExcelError::Num);
  return Finite(std::tgamma(x));
}

// The Fisher transformation of a correlation coefficient, unrelated to the F distribution handled
// by the helper named Fisher. At -1 and 1 it is infinite, so the ends are excluded.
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
  // A second bound is accepted only when the caller allows it, so erf.precise with two arguments
  // fails this check.
  KYV_ARG_CHECK(args.size() == 1 || (two && args.size() == 2));
  const double a = NumberArg(args, 0, caller);
  // The result is signed: swapping the two bounds turns its sign.
  if (args.size() == 2) return Finite(std::erf(NumberArg(args, 1, caller)) - std::erf(a));
  return Finite(std::erf(a));
}
}  // namespace

KYV_EXCEL_FUNCTION(ERF, "erf") { return ErrorFunction(args, caller, true); }
KYV_EXCEL_FUNCTION(ERF_PRECISE, "erf.precise") { return ErrorFunction(args, caller, false); }

// Calls erfc directly, not 1 - erf, so that large input still yields a small positive number where
// the subtraction would give 0.
KYV_EXCEL_FUNCTION(ERFC, "erfc") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(std::erfc(NumberArg(args, 0, caller)));
}

KYV_EXCEL_FUNCTION(ERFC_PRECISE, "erfc.precise") {
  KYV_ARG_CHECK(args.size() == 1);
  return Finite(std::erfc(NumberArg(args, 0, caller)));
}

namespace {
// Cuts degrees of freedom to a whole number before the callers check the range, so 4.9 counts as 4
// and 0.9 fails the test for at least 1.
double DegreesArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  return std::trunc(NumberArg(args, i, caller));
}
}  // namespace

KYV_EXCEL_FUNCTION(T_DIST, "t.dist") {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  if (df < 1) return Err(ExcelError::Num);
  if (Cumulative(args, 2, caller)) return Finite(StudentCdf(x, df));
  // The density, with the gamma functions as a difference of logarithms to survive large df. For
  // df = 1 and x = 0 it is 1 / pi, about 0.318.
  return Finite(std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * 3.14159265358979323846) *
                std::pow(1 + x * x / df, -(df + 1) / 2));
}

KYV_EXCEL_FUNCTION(T_DIST_RT, "t.dist.rt") {
  KYV_ARG_CHECK(args.size() == 2);
  const double x = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  if (df < 1) return Err(ExcelError::Num);
  // x may be negative here, in which case the right tail is more than one half.
  return Finite(1 - StudentCdf(x, df));
}

KYV_EXCEL_FUNCTION(T_DIST_2T, "t.dist.2t") {
  KYV_ARG_CHECK(args.size() == 2);
  const double x = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  if (df < 1 || x < 0) return Err(ExcelError::Num);
  // The beta value already covers both tails together, where StudentCdf halves it for one.
  // Squaring would hide a negative x, so it is refused.
  return Finite(IncompleteBeta(df / (df + x * x), df / 2, 0.5));
}

// The older form: one or two tails of a number not below zero.
KYV_EXCEL_FUNCTION(TDIST, "tdist") {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  const double tails = std::trunc(NumberArg(args, 2, caller));
  if (df < 1 || x < 0 || (tails != 1 && tails != 2)) return Err(ExcelError::Num);
  // Half the two-tailed chance is one tail, so multiplying by tails gives either form from one
  // expression.
  return Finite(tails * 0.5 * IncompleteBeta(df / (df + x * x), df / 2, 0.5));
}

namespace {
// Serves the left-tailed t.inv and the two-tailed forms by converting both to a left-hand chance
// and searching StudentCdf for it.
FormulaResult StudentInverse(const Args& args, FormulaSolverImpl& caller, bool two_tailed) {
  KYV_ARG_CHECK(args.size() == 2);
  const double p = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  // p = 1 is valid only for two tails, where it means the point 0; in the one-tailed form it would
  // be infinite.
  if (p <= 0 || p > 1 || df < 1 || (!two_tailed && p >= 1)) return Err(ExcelError::Num);
  // Two tails of p are the upper point of the one tail p / 2.
  const double left = two_tailed ? 1 - p / 2 : p;
  // The middle is exactly zero; the search would stop only close to it.
  if (left == 0.5) return FormulaResult(0.0);
  const bool upper = left > 0.5;
  // Quantile starts at 0 and looks upward, so a point in the lower half is found as its mirror
  // image and negated. One-tailed p = 0.05 searches for 0.95 and turns the sign; two-tailed 0.05
  // searches for 0.975, giving about 2.228 with df = 10.
  auto x = Quantile([&](double t) { return StudentCdf(t, df); }, upper ? left : 1 - left, 0, 1);
  if (!x) return Err(ExcelError::Num);
  return FormulaResult(upper ? *x : -*x);
}
}  // namespace

KYV_EXCEL_FUNCTION(T_INV, "t.inv") { return StudentInverse(args, caller, false); }
KYV_EXCEL_FUNCTION(T_INV_2T, "t.inv.2t") { return StudentInverse(args, caller, true); }
KYV_EXCEL_FUNCTION(TINV, "tinv") { return StudentInverse(args, caller, true); }

namespace {
// One body for both chi-squared forms: right_tail picks the side of the cumulative result, and
// with_flag says whether a third argument may ask for the density instead.
FormulaResult ChiSquare(const Args& args, FormulaSolverImpl& caller, bool right_tail, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 3u : 2u));
  const double x = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  if (x < 0 || df < 1 || df > 1e10) return Err(ExcelError::Num);
  if (with_flag && !Cumulative(args, 2, caller)) {
    // The general formula takes the logarithm of x, so zero is handled apart; with two degrees of
    // freedom the density starts at one half.
    if (x == 0) return FormulaResult(df == 2 ? 0.5 : 0.0);
    return Finite(std::exp((df / 2 - 1) * std::log(x) - x / 2 - (df / 2) * std::log(2.0) - std::lgamma(df / 2)));
  }
  // Chi-squared with df degrees of freedom is a gamma distribution of shape df / 2 and scale 2,
  // which is why both are halved. For df = 2 and x = 2 this is P(1, 1), about 0.632.
  const double lower = LowerGamma(df / 2, x / 2);
  return Finite(right_tail ? 1 - lower : lower);
}

FormulaResult ChiSquareInverse(const Args& args, FormulaSolverImpl& caller, bool right_tail) {
  KYV_ARG_CHECK(args.size() == 2);
  const double p = NumberArg(args, 0, caller), df = DegreesArg(args, 1, caller);
  // Only the end of the range whose point lies at infinity is refused: p = 1 for the left tail and
  // p = 0 for the right one.
  if (p < 0 || p > 1 || df < 1 || df > 1e10 || (right_tail ? p == 0 : p == 1)) return Err(ExcelError::Num);
  // A right-tail p is searched as the left chance 1 - p. The bracket starts just above the mean,
  // which is df, so it seldom has to grow far.
  auto x = Quantile([&](double t) { return LowerGamma(df / 2, t / 2); }, right_tail ? 1 - p : p, 0, df + 1);
  if (!x) return Err(ExcelError::Num);
  return FormulaResult(*x);
}

// F distribution with d1 and d2 degrees of freedom, laid out like ChiSquare: right_tail picks the
// side and with_flag allows the density.
FormulaResult Fisher(const Args& args, FormulaSolverImpl& caller, bool right_tail, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 4u : 3u));
  const double x = NumberArg(args, 0, caller), d1 = DegreesArg(args, 1, caller), d2 = DegreesArg(args, 2, caller);
  if (x < 0 || d1 < 1 || d2 < 1) return Err(ExcelError::Num);
  if (with_flag && !Cumulative(args, 3, caller)) {
    if (x == 0) return FormulaResult(d1 == 2 ? 1.0 : 0.0);
    // The whole density is summed as logarithms and raised only at the end, since the separate
    // powers of d1 * x and d2 would overflow for large degrees of freedom.
    const double lg = 0.5 * (d1 * std::log(d1 * x) + d2 * std::log(d2) - (d1 + d2) * std::log(d1 * x + d2)) -
                      std::log(x) - (std::lgamma(d1 / 2) + std::lgamma(d2 / 2) - std::lgamma((d1 + d2) / 2));
    return Finite(std::exp(lg));
  }
  const double lower = FisherCdf(x, d1, d2);
  return Finite(right_tail ? 1 - lower : lower);
}

// Searches FisherCdf upward from the bracket 0..2, with the same conversion of the right tail and
// the same refused ends as ChiSquareInverse.
FormulaResult FisherInverse(const Args& args, FormulaSolverImpl& caller, bool right_tail) {
  KYV_ARG_CHECK(args.size() == 3);
  const double p = NumberArg(args, 0, caller), d1 = DegreesArg(args, 1, caller), d2 = DegreesArg(args, 2, caller);
  if (p < 0 || p > 1 || d1 < 1 || d2 < 1 || (right_tail ? p == 0 : p == 1)) return Err(ExcelError::Num);
  auto x = Quantile([&](double t) { return FisherCdf(t, d1, d2); }, right_tail ? 1 - p : p, 0, 2);
  if (!x) return Err(ExcelError::Num);
  return FormulaResult(*x);
}

// a is the shape and b the scale, so x is divided by b before it reaches the standard gamma
// function.
FormulaResult GammaDist(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double x = NumberArg(args, 0, caller), a = NumberArg(args, 1, caller), b = NumberArg(args, 2, caller);
  if (x < 0 || a <= 0 || b <= 0) return Err(ExcelError::Num);
  if (Cumulative(args, 3, caller)) return Finite(LowerGamma(a, x / b));
  // With shape 1 this is the exponential distribution, whose density at zero is 1 / b. Zero must
  // not reach the logarithm in the next formula.
  if (x == 0) return FormulaResult(a == 1 ? 1 / b : 0.0);
  return Finite(std::exp((a - 1) * std::log(x) - x / b - std::lgamma(a) - a * std::log(b)));
}

FormulaResult GammaInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double p = NumberArg(args, 0, caller), a = NumberArg(args, 1, caller), b = NumberArg(args, 2, caller);
  if (p < 0 || p >= 1 || a <= 0 || b <= 0) return Err(ExcelError::Num);
  // Returned exactly, as halving a bracket would stop at a tiny positive number.
  if (p == 0) return FormulaResult(0.0);
  // a * b is the mean, so the first upper end lies one scale step above it.
  auto x = Quantile([&](double t) { return LowerGamma(a, t / b); }, p, 0, a * b + b);
  if (!x) return Err(ExcelError::Num);
  return FormulaResult(*x);
}

// The beta distribution over [A, B], 0 to 1 unless given.
FormulaResult BetaDist(const Args& args, FormulaSolverImpl& caller, bool with_flag) {
  KYV_ARG_CHECK(args.size() >= (with_flag ? 4u : 3u) && args.size() <= (with_flag ? 6u : 5u));
  const double x = NumberArg(args, 0, caller), a = NumberArg(args, 1, caller), b = NumberArg(args, 2, caller);
  // The flag takes slot 3 when present and pushes the optional bounds back by one, so both bounds
  // are found relative to this index.
  const size_t bounds = with_flag ? 4 : 3;
  // The count is tested before the element is touched, and an argument left empty keeps the
  // default like one not given.
  const double lo = args.size() > bounds && !args[bounds].IsEmpty() ? NumberArg(args, bounds, caller) : 0;
  const double hi = args.size() > bounds + 1 && !args[bounds + 1].IsEmpty() ? NumberArg(args, bounds + 1, caller) : 1;
  if (a <= 0 || b <= 0 || lo >= hi || x < lo || x > hi) return Err(ExcelError::Num);
  // Moves x to the standard 0..1 range. With bounds 1 and 3, x = 2 becomes 0.5. The check that lo
  // is below hi keeps the divisor positive.
  const double t = (x - lo) / (hi - lo);
  if (!with_flag || Cumulative(args, 3, caller)) return Finite(IncompleteBeta(t, a, b));
  // The density takes logarithms of both t and 1 - t, so neither end can be evaluated; the
  // cumulative form above accepts them.
  if (t == 0 || t == 1) return Err(ExcelError::Num);
  // Dividing by the width of the range turns the density per unit of t into one per unit of x.
  return Finite(std::exp((a - 1) * std::log(t) + (b - 1) * std::log1p(-t) + std::lgamma(a + b) - std::lgamma(a) -
                         std::lgamma(b)) /
                (hi - lo));
}

FormulaResult BetaInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  const double p = NumberArg(args, 0, caller), a = NumberArg(args, 1, caller), b = NumberArg(args, 2, caller);
  const double lo = args.size() > 3 && !args[3].IsEmpty() ? NumberArg(args, 3, caller) : 0;
  const double hi = args.size() > 4 && !args[4].IsEmpty() ? NumberArg(args, 4, caller) : 1;
  if (p < 0 || p > 1 || a <= 0 || b <= 0 || lo >= hi) return Err(ExcelError::Num);
  // The function already reaches 1 at the upper end 1, so for a valid p the bracket does not grow
  // and the answer stays inside 0..1.
  auto t = Quantile([&](double u) { return IncompleteBeta(u, a, b); }, p, 0, 1);
  if (!t) return Err(ExcelError::Num);
  return FormulaResult(lo + *t * (hi - lo));
}
}  // namespace

// The two booleans are right_tail and then with_flag. The plain forms take a flag and report the
// left side; the .rt forms and the older chidist and fdist take no flag and report the right tail.
// The older inverses, chiinv and finv, are right-tailed too.
KYV_EXCEL_FUNCTION(CHISQ_DIST, "chisq.dist") { return ChiSquare(args, caller, false, true); }
KYV_EXCEL_FUNCTION(CHISQ_DIST_RT, "chisq.dist.rt") { return ChiSquare(args, caller, true, false); }
KYV_EXCEL_FUNCTION(CHIDIST, "chidist") { return ChiSquare(args, caller, true, false); }
KYV_EXCEL_FUNCTION(CHISQ_INV, "chisq.inv") { return ChiSquareInverse(args, caller, false); }
KYV_EXCEL_FUNCTION(CHISQ_INV_RT, "chisq.inv.rt") { return ChiSquareInverse(args, caller, true); }
KYV_EXCEL_FUNCTION(CHIINV, "chiinv") { return ChiSquareInverse(args, caller, true); }
KYV_EXCEL_FUNCTION(F_DIST, "f.dist") { return Fisher(args, caller, false, true); }
KYV_EXCEL_FUNCTION(F_DIST_RT, "f.dist.rt") { return Fisher(args, caller, true, false); }
KYV_EXCEL_FUNCTION(FDIST, "fdist") { return Fisher(args, caller, true, false); }
KYV_EXCEL_FUNCTION(F_INV, "f.inv") { return FisherInverse(args, caller, false); }
KYV_EXCEL_FUNCTION(F_INV_RT, "f.inv.rt") { return FisherInverse(args, caller, true); }
KYV_EXCEL_FUNCTION(FINV, "finv") { return FisherInverse(args, caller, true); }
KYV_EXCEL_FUNCTION(GAMMA_DIST, "gamma.dist") { return GammaDist(args, caller); }
KYV_EXCEL_FUNCTION(GAMMADIST, "gammadist") { return GammaDist(args, caller); }
KYV_EXCEL_FUNCTION(GAMMA_INV, "gamma.inv") { return GammaInverse(args, caller); }
KYV_EXCEL_FUNCTION(GAMMAINV, "gammainv") { return GammaInverse(args, caller); }
KYV_EXCEL_FUNCTION(BETA_DIST, "beta.dist") { return BetaDist(args, caller, true); }
KYV_EXCEL_FUNCTION(BETADIST, "betadist") { return BetaDist(args, caller, false); }
KYV_EXCEL_FUNCTION(BETA_INV, "beta.inv") { return BetaInverse(args, caller); }
KYV_EXCEL_FUNCTION(BETAINV, "betainv") { return BetaInverse(args, caller); }

namespace {
// The hypergeometric chance of k successes in a sample of n drawn from a
// population of N holding K successes.
FormulaResult Hypergeometric(const Args& args, FormulaSolverImpl& caller, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 5u : 4u));
  const double k = std::trunc(NumberArg(args, 0, caller)), n = std::trunc(NumberArg(args, 1, caller));
  const double K = std::trunc(NumberArg(args, 2, caller)), N = std::trunc(NumberArg(args, 3, caller));
  // Beyond the plain limits, n - k > N - K refuses a sample with more failures than the population
  // holds. Together the checks keep each binomial coefficient in term(k) well defined.
  if (k < 0 || k > n || k > K || n > N || K > N || n - k > N - K || N > 1e7) return Err(ExcelError::Num);
  auto log_choose = [](double a, double b) { return std::lgamma(a + 1) - std::lgamma(b + 1) - std::lgamma(a - b + 1); };
  // Ways to pick the successes times ways to pick the rest, over all samples. For k = 1, n = 2, K
  // = 4 and N = 10 it is 4 * 6 / 45, about 0.533.
  auto term = [&](double i) { return std::exp(log_choose(K, i) + log_choose(N - K, n - i) - log_choose(N, n)); };
  if (!with_flag || !Cumulative(args, 4, caller)) return Finite(term(k));
  double s = 0;
  // When the sample is larger than the number of failures, some successes are unavoidable and
  // lower counts are impossible. With N = 10, K = 6 and n = 5 only four failures exist, so the sum
  // starts at 1.
  for (double i = std::max(0.0, n - (N - K)); i <= k; ++i) s += term(i);
  return Finite(std::min(1.0, s));
}

// The chance of f failures before the s-th success.
FormulaResult NegativeBinomial(const Args& args, FormulaSolverImpl& caller, bool with_flag) {
  KYV_ARG_CHECK(args.size() == (with_flag ? 4u : 3u));
  const double f = std::trunc(NumberArg(args, 0, caller)), s = std::trunc(NumberArg(args, 1, caller));
  const double p = NumberArg(args, 2, caller);
  if (f < 0 || s < 1 || p < 0 || p > 1 || f > 1e7) return Err(ExcelError::Num);
  auto term = [&](double i) {
    // The last trial is a success by definition, so only the i failures and the other s - 1
    // successes can be arranged. For one failure before the second success at p = 0.5 this is 2 *
    // 0.25 * 0.5 = 0.25.
    return std::exp(std::lgamma(i + s) - std::lgamma(i + 1) - std::lgamma(s) + s * std::log(p) + i * std::log1p(-p));
  };
  if (!with_flag || !Cumulative(args, 3, caller)) return Finite(term(f));
  double sum = 0;
  for (double i = 0; i <= f; ++i) sum += term(i);
  return Finite(std::min(1.0, sum));
}
}  // namespace

KYV_EXCEL_FUNCTION(HYPGEOM_DIST, "hypgeom.dist") { return Hypergeometric(args, caller, true); }
KYV_EXCEL_FUNCTION(HYPGEOMDIST, "hypgeomdist") { return Hypergeometric(args, caller, false); }
KYV_EXCEL_FUNCTION(NEGBINOM_DIST, "negbinom.dist") { return NegativeBinomial(args, caller, true); }
KYV_EXCEL_FUNCTION(NEGBINOMDIST, "negbinomdist") { return NegativeBinomial(args, caller, false); }

namespace {
// The least number of successes whose cumulative binomial chance reaches
// the criterion.
FormulaResult BinomialInverse(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double n = std::trunc(NumberArg(args, 0, caller)), p = NumberArg(args, 1, caller);
  const double alpha = NumberArg(args, 2, caller);
  if (n < 0 || p < 0 || p > 1 || alpha < 0 || alpha > 1 || n > 1e7) return Err(ExcelError::Num);
  double s = 0;
  for (double i = 0; i <= n; ++i) {
    // Certain outcomes are answered on the first turn, before a logarithm of zero is taken; the
    // loop runs at least once because n is not negative.
    if (p == 0) return FormulaResult(0.0);
    if (p == 1) return FormulaResult(n);
    s += std::exp(std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) + i * std::log(p) +
                  (n - i) * std::log1p(-p));
    // The slight allowance keeps a sum that rounding left a hair under alpha from moving on to the
    // next count. For n = 2, p = 0.5 and alpha = 0.5 the sums are 0.25 and 0.75, so the answer is
    // 1.
    if (s >= alpha * (1 - 1e-15)) return FormulaResult(i);
  }
  // Reached only if the rounded sum of all terms still falls short of an alpha near 1; n is then
  // the largest possible count.
  return FormulaResult(n);
}
}  // namespace

KYV_EXCEL_FUNCTION(CRITBINOM, "critbinom") { return BinomialInverse(args, caller); }
KYV_EXCEL_FUNCTION(BINOM_INV, "binom.inv") { return BinomialInverse(args, caller); }

namespace {
// The one-tailed chance of the sample mean lying above x.
FormulaResult ZTest(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  // CollectNumbers works on an argument list, so the data argument is wrapped in a list of its
  // own, keeping x and sigma out of the sample.
  Args list{args[0]};
  NumberList values = CollectNumbers(list, caller);
  if (values.error) return Err(*values.error);
  const double x = NumberArg(args, 1, caller);
  const double n = static_cast<double>(values.values.size());
  if (n < 1) return Err(ExcelError::NA);
  double mean = 0;
  for (double v : values.values) mean += v;
  mean /= n;
  double sigma;
  // A given sigma is taken as the population's; without one, or with an empty argument, it is
  // estimated from the sample, which needs at least two values for the n - 1 divisor.
  if (args.size() == 3 && !args[2].IsEmpty()) {
    sigma = NumberArg(args, 2, caller);
  } else {
    if (n < 2) return Err(ExcelError::Div0);
    double sq = 0;
    for (double v : values.values) sq += (v - mean) * (v - mean);
    sigma = std::sqrt(sq / (n - 1));
  }
  // A sample of equal values has an estimated deviation of zero and ends here, before the
  // division.
  if (sigma <= 0) return Err(ExcelError::Div0);
  // The deviation of a mean of n values is sigma / sqrt(n). For the values 1, 2 and 3 with x = 2
  // the score is 0 and the result 0.5.
  return Finite(1 - NormalCdf((mean - x) / (sigma / std::sqrt(n))));
}
}  // namespace

KYV_EXCEL_FUNCTION(Z_TEST, "z.test") { return ZTest(args, caller); }
KYV_EXCEL_FUNCTION(ZTEST, "ztest") { return ZTest(args, caller); }

namespace {
// Gathers the numbers of one argument. It returns a plain vector, so an error in the data leaves
// by exception, and neither StudentTest nor VarianceTest catches it.
std::vector<double> NumbersOf(const FormulaResult& a, FormulaSolverImpl& caller) {
  Args list{a};
  NumberList n = CollectNumbers(list, caller);
  if (n.error) throw ArgumentError(*n.error);
  return n.values;
}

// The vector must hold at least two values: one would divide by zero, and for none the unsigned
// size would wrap round. The callers check the size first.
double SampleVariance(const std::vector<double>& v) {
  return Squares(v) / static_cast<double>(v.size() - 1);
}

// Student's t test: paired (1), equal variances (2) or unequal (3).
FormulaResult StudentTest(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 4);
  const double tails = std::trunc(NumberArg(args, 2, caller)), type = std::trunc(NumberArg(args, 3, caller));
  if ((tails != 1 && tails != 2) || type < 1 || type > 3) return Err(ExcelError::Num);
  double t, df;
  // The paired test works on cells and not on gathered numbers, because dropping a blank from one
  // side alone would shift every later pair.
  if (type == 1) {
    auto a = GridOf(args[0], caller, false);
    auto b = GridOf(args[1], caller, false);
    if (!a || !b) return Err();
    // Only the number of cells must agree, not the shape, so a row can be paired with a column.
    // Widening before the product keeps large ranges from overflowing 32 bits.
    if (static_cast<Int64>(a->rows) * a->cols != static_cast<Int64>(b->rows) * b->cols) return Err(ExcelError::NA);
    std::vector<double> d;
    for (Int32 r = 0; r < a->rows; ++r)
      for (Int32 c = 0; c < a->cols; ++c) {
        // k is the cell's position counted row by row, and it is turned back into a row and column
        // of b. For a 2 by 3 grid against a 3 by 2 one, cell (1, 0) has k = 3 and meets cell (1,
        // 1).
        const Int64 k = static_cast<Int64>(r) * a->cols + c;
        const CellValue x = a->Get(r, c);
        const CellValue y = b->Get(static_cast<Int32>(k / b->cols), static_cast<Int32>(k % b->cols));
        // A pair counts only if both cells are of kind 1, the alternative that get<1> reads;
        // otherwise both are dropped together.
        if (x.Kind() == 1 && y.Kind() == 1) d.push_back(std::get<1>(x.m_value) - std::get<1>(y.m_value));
      }
    if (d.size() < 2) return Err(ExcelError::Div0);
    const double var = SampleVariance(d);
    // Equal differences leave nothing to divide by, so the test has no statistic.
    if (var == 0) return Err(ExcelError::Div0);
    t = Mean(d) / std::sqrt(var / static_cast<double>(d.size()));
    df = static_cast<double>(d.size()) - 1;
  } else {
    const std::vector<double> a = NumbersOf(args[0], caller), b = NumbersOf(args[1], caller);
    if (a.size() < 2 || b.size() < 2) return Err(ExcelError::Div0);
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    const double va = SampleVariance(a), vb = SampleVariance(b);
    if (type == 2) {
      // Weights each variance by its own degrees of freedom, so the larger sample has more say.
      const double pooled = ((na - 1) * va + (nb - 1) * vb) / (na + nb - 2);
      if (pooled == 0) return Err(ExcelError::Div0);
      t = (Mean(a) - Mean(b)) / std::sqrt(pooled * (1 / na + 1 / nb));
      df = na + nb - 2;
    } else {
      const double sa = va / na, sb = vb / nb;
      if (sa + sb == 0) return Err(ExcelError::Div0);
      t = (Mean(a) - Mean(b)) / std::sqrt(sa + sb);
      // The Welch approximation, which usually gives a fractional df; the beta function takes it
      // without rounding. Two samples of 10 with equal variances give 18, the same as na + nb - 2.
      df = (sa + sb) * (sa + sb) / (sa * sa / (na - 1) + sb * sb / (nb - 1));
    }
  }
  // The sign is dropped, so the one-tailed result is the tail beyond |t| whichever sample has the
  // larger mean.
  const double x = std::fabs(t);
  return Finite(tails * 0.5 * IncompleteBeta(df / (df + x * x), df / 2, 0.5));
}

// The chi-squared test of observed against expected counts.
FormulaResult ChiSquareTest(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 2);
  auto a = GridOf(args[0], caller, false);
  auto e = GridOf(args[1], caller, false);
  if (!a || !e) return Err();
  // Unlike the paired t test, the shapes must match exactly, since the degrees of freedom below
  // depend on rows and columns.
  if (a->rows != e->rows || a->cols != e->cols) return Err(ExcelError::NA);
  double chi = 0;
  for (Int32 r = 0; r < a->rows; ++r)
    for (Int32 c = 0; c < a->cols; ++c) {
      const CellValue x = a->Get(r, c), y = e->Get(r, c);
      // A pair with a non-number adds nothing to the statistic, but the degrees of freedom still
      // come from the full size of the range.
      if (x.Kind() != 1 || y.Kind() != 1) continue;
      const double ev = std::get<1>(y.m_value);
      if (ev == 0) return Err(ExcelError::Div0);
      const double d = std::get<1>(x.m_value) - ev;
      chi += d * d / ev;
    }
  // A table loses one degree per row and column total, while a single row or column loses one in
  // all: 2 by 3 gives 2 and 1 by 4 gives 3. A single cell gives 0 and ends as NA.
  double df = a->rows > 1 && a->cols > 1 ? static_cast<double>(a->rows - 1) * (a->cols - 1)
                                         : static_cast<double>(static_cast<Int64>(a->rows) * a->cols - 1);
  if (df < 1) return Err(ExcelError::NA);
  // The right tail of chi-squared with df degrees of freedom, halved for the gamma function as in
  // ChiSquare. A perfect match has chi = 0 and yields 1.
  return Finite(1 - LowerGamma(df / 2, chi / 2));
}

// The two-tailed F test of two samples' variances.
FormulaResult VarianceTest(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 2);
  const std::vector<double> a = NumbersOf(args[0], caller), b = NumbersOf(args[1], caller);
  if (a.size() < 2 || b.size() < 2) return Err(ExcelError::Div0);
  const double va = SampleVariance(a), vb = SampleVariance(b);
  if (va == 0 || vb == 0) return Err(ExcelError::Div0);
  const double lower = FisherCdf(va / vb, static_cast<double>(a.size() - 1), static_cast<double>(b.size() - 1));
  // Doubles the smaller tail, so the result does not depend on which sample is given first.
  return Finite(2 * std::min(lower, 1 - lower));
}
}  // namespace

KYV_EXCEL_FUNCTION(T_TEST, "t.test") { return StudentTest(args, caller); }
KYV_EXCEL_FUNCTION(TTEST, "ttest") { return StudentTest(args, caller); }
KYV_EXCEL_FUNCTION(CHISQ_TEST, "chisq.test") { return ChiSquareTest(args, caller); }
KYV_EXCEL_FUNCTION(CHITEST, "chitest") { return ChiSquareTest(args, caller); }
KYV_EXCEL_FUNCTION(F_TEST_FUNCTION, "f.test") { return VarianceTest(args, caller); }
KYV_EXCEL_FUNCTION(FTEST, "ftest") { return VarianceTest(args, caller); }

KYV_EXCEL_FUNCTION(CONFIDENCE_T, "confidence.t") {
  KYV_ARG_CHECK(args.size() == 3);
  const double alpha = NumberArg(args, 0, caller), sd = NumberArg(args, 1, caller);
  const double n = std::trunc(NumberArg(args, 2, caller));
  if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) return Err(ExcelError::Num);
  // One observation leaves zero degrees of freedom, for which Student's distribution is not
  // defined.
  if (n == 1) return Err(ExcelError::Div0);
  // 1 - alpha / 2 lies above one half, so the point is positive and can be searched upward from 0.
  // With alpha = 0.05 and n = 11 it is about 2.228, then scaled by sd / sqrt(n).
  auto t = Quantile([&](double x) { return StudentCdf(x, n - 1); }, 1 - alpha / 2, 0, 1);
  if (!t) return Err(ExcelError::Num);
  return Finite(*t * sd / std::sqrt(n));
}

// The binomial chance of between s and s2 successes, both included.
KYV_EXCEL_FUNCTION(BINOM_DIST_RANGE, "binom.dist.range") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  const double n = std::trunc(NumberArg(args, 0, caller)), p = NumberArg(args, 1, caller);
  const double s = std::trunc(NumberArg(args, 2, caller));
  // Without an upper count the range shrinks to the single count s, and the loop runs once.
  const double s2 = args.size() == 4 && !args[3].IsEmpty() ? std::trunc(NumberArg(args, 3, caller)) : s;
  if (n < 0 || p < 0 || p > 1 || s < 0 || s > n || s2 < s || s2 > n || n > 1e7) return Err(ExcelError::Num);
  double sum = 0;
  for (double i = s; i <= s2; ++i) {
    if (p == 0 || p == 1) {
      // With p = 0 only the count 0 has any chance, and with p = 1 only the count n, so the sum
      // gains 1 if the range includes that count.
      sum += (p == 0 ? i == 0 : i == n) ? 1 : 0;
      continue;
    }
    // For n = 3, p = 0.5 and a range of 1 to 2 this adds 0.375 twice and gives 0.75.
    sum += std::exp(std::lgamma(n + 1) - std::lgamma(i + 1) - std::lgamma(n - i + 1) + i * std::log(p) +
                    (n - i) * std::log1p(-p));
  }
  return Finite(std::min(1.0, sum));
}

// Pairs the functions defined above with their lower-case sheet names in the given registry. Each
// name is spelled both here and at its definition, so a renamed or added function has to be
// changed in both places.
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
  KYV_REGISTER(r, T_DIST, "t.dist");
  KYV_REGISTER(r, T_DIST_RT, "t.dist.rt");
  KYV_REGISTER(r, T_DIST_2T, "t.dist.2t");
  KYV_REGISTER(r, TDIST, "tdist");
  KYV_REGISTER(r, T_INV, "t.inv");
  KYV_REGISTER(r, T_INV_2T, "t.inv.2t");
  KYV_REGISTER(r, TINV, "tinv");
  KYV_REGISTER(r, CHISQ_DIST, "chisq.dist");
  KYV_REGISTER(r, CHISQ_DIST_RT, "chisq.dist.rt");
  KYV_REGISTER(r, CHIDIST, "chidist");
  KYV_REGISTER(r, CHISQ_INV, "chisq.inv");
  KYV_REGISTER(r, CHISQ_INV_RT, "chisq.inv.rt");
  KYV_REGISTER(r, CHIINV, "chiinv");
  KYV_REGISTER(r, F_DIST, "f.dist");
  KYV_REGISTER(r, F_DIST_RT, "f.dist.rt");
  KYV_REGISTER(r, FDIST, "fdist");
  KYV_REGISTER(r, F_INV, "f.inv");
  KYV_REGISTER(r, F_INV_RT, "f.inv.rt");
  KYV_REGISTER(r, FINV, "finv");
  KYV_REGISTER(r, GAMMA_DIST, "gamma.dist");
  KYV_REGISTER(r, GAMMADIST, "gammadist");
  KYV_REGISTER(r, GAMMA_INV, "gamma.inv");
  KYV_REGISTER(r, GAMMAINV, "gammainv");
  KYV_REGISTER(r, BETA_DIST, "beta.dist");
  KYV_REGISTER(r, BETADIST, "betadist");
  KYV_REGISTER(r, BETA_INV, "beta.inv");
  KYV_REGISTER(r, BETAINV, "betainv");
  KYV_REGISTER(r, HYPGEOM_DIST, "hypgeom.dist");
  KYV_REGISTER(r, HYPGEOMDIST, "hypgeomdist");
  KYV_REGISTER(r, NEGBINOM_DIST, "negbinom.dist");
  KYV_REGISTER(r, NEGBINOMDIST, "negbinomdist");
  KYV_REGISTER(r, CRITBINOM, "critbinom");
  KYV_REGISTER(r, BINOM_INV, "binom.inv");
  KYV_REGISTER(r, Z_TEST, "z.test");
  KYV_REGISTER(r, ZTEST, "ztest");
  KYV_REGISTER(r, T_TEST, "t.test");
  KYV_REGISTER(r, TTEST, "ttest");
  KYV_REGISTER(r, CHISQ_TEST, "chisq.test");
  KYV_REGISTER(r, CHITEST, "chitest");
  KYV_REGISTER(r, F_TEST_FUNCTION, "f.test");
  KYV_REGISTER(r, FTEST, "ftest");
  KYV_REGISTER(r, CONFIDENCE_T, "confidence.t");
  KYV_REGISTER(r, BINOM_DIST_RANGE, "binom.dist.range");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
