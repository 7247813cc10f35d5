// Financial functions: annuities, cash-flow values and rates, depreciation.
// Money paid out is negative, money received positive; a payment type of 1
// means payments at the start of each period.
#include <algorithm>
#include <cmath>
#include <functional>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// An argument that is absent or left empty takes the fallback, while one that is present goes
// through NumberArg. The index may lie past the end of the list, so callers need not test the
// argument count first.
double OptionalNumber(const Args& args, size_t i, double fallback, FormulaSolverImpl& caller) {
  if (args.size() <= i || args[i].IsEmpty()) return fallback;
  return NumberArg(args, i, caller);
}

// Any nonzero number counts as payment at the start, 0.5 or -1 as well as 1. Cumulative is
// stricter and refuses a type other than 0 and 1.
bool PaysAtStart(const Args& args, size_t i, FormulaSolverImpl& caller) {
  return OptionalNumber(args, i, 0, caller) != 0;
}

// Closed form of the balance after n periods, negated to follow the sign rule. At r 0.1, n 2, pmt
// -100 and pv 0, g is 1.21 and the result is 210; with payments at the start each earns one more
// period, giving 231. The zero rate has its own branch because (g - 1) / r would be 0 / 0.
double FutureValue(double r, double n, double pmt, double pv, bool start) {
  if (r == 0) return -(pv + pmt * n);
  const double g = std::pow(1 + r, n);
  return -(pv * g + pmt * (1 + (start ? r : 0)) * (g - 1) / r);
}

// The FutureValue equation solved for pmt, so that these payments bring pv to fv after n periods.
// At r 0.1, n 2, pv 1000 and fv 0 it gives -121 / 0.21, about -576.19. Callers must rule out n of
// 0, which would divide by zero in both branches.
double Payment(double r, double n, double pv, double fv, bool start) {
  if (r == 0) return -(pv + fv) / n;
  const double g = std::pow(1 + r, n);
  return -(r * (pv * g + fv)) / ((start ? 1 + r : 1) * (g - 1));
}

// The interest part of one period's payment.
double InterestPart(double r, double per, double n, double pv, double fv, bool start) {
  // The interest is r times the balance carried into the period, and that balance comes from
  // FutureValue with this level payment.
  const double pmt = Payment(r, n, pv, fv, start);
  double interest;
  // In period 1 the balance is still pv, and a payment made at the start has had no time to bear
  // interest. Later periods paid at the end use the balance after per - 1 payments: a loan of 1000
  // at 0.1 over 2 periods has -523.81 left in period 2, so -52.38 of interest. Payments at the
  // start need per - 2 periods and then one more payment taken off, since the payment opening the
  // previous period has already reduced the balance.
  if (per == 1) interest = start ? 0 : -pv;
  else interest = start ? FutureValue(r, per - 2, pmt, pv, true) - pmt : FutureValue(r, per - 1, pmt, pv, false);
  return interest * r;
}

// The numbers of the arguments in the order written: cells' numbers (texts,
// booleans and blanks skipped), direct values converted; an error is the
// call's value.
std::vector<double> CashFlows(const Args& args, size_t from, size_t to, FormulaSolverImpl& caller) {
  std::vector<double> out;
  // The range is half open and is also cut at the argument count, so a fixed upper bound such as 2
  // is allowed whatever the length of the list.
  for (size_t i = from; i < to && i < args.size(); ++i) {
    ForEachValue(args[i], caller, [&](const CellValue& v, bool from_cells) {
      // Each kind number is also the index of the alternative read from m_value, so a case and its
      // std::get must change together.
      switch (v.Kind()) {
        case 1: out.push_back(std::get<1>(v.m_value)); break;
        // A date counts as its serial number, which lets DatedFlows read its days through this
        // same function.
        case 2: out.push_back(std::get<2>(v.m_value).m_serial); break;
        case 3:
          if (!from_cells) out.push_back(std::get<3>(v.m_value) ? 1.0 : 0.0);
          break;
        case 4: {
          const ExcelError e = std::get<4>(v.m_value);
          // The test for real error codes comes first and leaves by a throw, so the test for an
          // empty argument below sees just the codes that IsErrorCode turns down.
          if (IsErrorCode(e)) {
            KYV_ARG_CHECK(e != ExcelError::Generic);
            throw ArgumentError(e);
          }
          // An argument left empty is a period of nothing; a blank cell no period.
          if (!from_cells && e == ExcelError::Empty) out.push_back(0);
          break;
        }
        default:
          // Text typed directly as an argument must convert to a number or the call ends with a
          // Value error. Text from cells is passed over without a conversion attempt, so headings
          // inside a range do no harm.
          if (!from_cells) {
            auto d = TextToNumber(std::get<0>(v.m_value));
            if (!d) throw ArgumentError(ExcelError::Value);
            out.push_back(*d);
          }
          break;
      }
      return true;
    });
  }
  return out;
}

// A root of f near the guess by Newton's steps with a numeric slope, taken
// until a step no longer moves the rate; none when the steps do not settle
// on a root.
std::optional<double> SolveRate(const std::function<double(double)>& f, double guess) {
  double x = guess;
  // The step limit guarantees an end when the steps cycle or creep. Running out of steps is not
  // yet a failure, because the last x is still tested after the loop.
  for (int i = 0; i < 200; ++i) {
    const double y = f(x);
    // An overflow or a NaN ends the search with no result, since no further step could be computed
    // from it.
    if (!std::isfinite(y)) return std::nullopt;
    if (y == 0) return x;
    // The slope is a central difference over x - h to x + h. The width grows with x once |x|
    // passes 1, so that adding h still changes x, and it has a floor so that it stays above zero
    // at x 0.
    const double h = std::max(1e-7, std::fabs(x) * 1e-7);
    const double slope = (f(x + h) - f(x - h)) / (2 * h);
    // A flat or unusable slope gives no next step. Breaking out rather than returning leaves x the
    // chance to pass the residual test below.
    if (slope == 0 || !std::isfinite(slope)) break;
    double next = x - y / slope;
    // A step that overshoots is replaced by one halfway from x to -1: from -0.5 the next try is
    // -0.75. With 1 + x positive, powers with fractional exponents and log1p stay defined.
    if (next <= -1) next = (x - 1) / 2;  // rates stay above -100%
    // The tolerance is a few rounding units of a double, relative for rates above 1 in size and
    // absolute below, so the search goes on until rounding stops it.
    if (std::fabs(next - x) <= 1e-15 * std::max(1.0, std::fabs(x))) return next;
    x = next;
  }
  const double y = f(x);
  // This residual is absolute and in the units of f, which for the callers here means money, or
  // price per 100 of face value, not rate.
  if (std::isfinite(y) && std::fabs(y) < 1e-7) return x;
  return std::nullopt;
}

// With from_first the first flow is taken undiscounted, as IRR needs, and otherwise it is
// discounted by one period, as NPV needs. For flows 110 and 121 at 0.1 the sums are 110 + 110 =
// 220 and 100 + 100 = 200.
double NetPresentValue(double r, const std::vector<double>& flows, bool from_first) {
  double s = 0;
  for (size_t i = 0; i < flows.size(); ++i)
    s += flows[i] / std::pow(1 + r, static_cast<double>(from_first ? i : i + 1));
  return s;
}

// Flows of a single sign discounted at a rate above -1 cannot sum to zero, so the callers ask this
// before they look for a root. Zeros count for neither sign, and an empty list gives false.
bool HasBothSigns(const std::vector<double>& v) {
  bool pos = false, neg = false;
  for (double x : v) {
    pos |= x > 0;
    neg |= x < 0;
  }
  return pos && neg;
}

// Turns an overflow, a division by zero or a NaN in the arithmetic into a Num error, so formulas
// can be written without testing each operand.
FormulaResult Finite(double v) {
  if (!std::isfinite(v)) return Err(ExcelError::Num);
  return FormulaResult(v);
}

}  // namespace

KYV_EXCEL_FUNCTION(FV, "fv") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  const double r = NumberArg(args, 0, caller), n = NumberArg(args, 1, caller), pmt = NumberArg(args, 2, caller);
  return Finite(FutureValue(r, n, pmt, OptionalNumber(args, 3, 0, caller), PaysAtStart(args, 4, caller)));
}

// The FutureValue equation solved for pv, hence the final division by the growth factor g. At r
// 0.1, n 2 and pmt -100 it gives 210 / 1.21, about 173.55. The zero rate is split off for the same
// 0 / 0 as in FutureValue.
KYV_EXCEL_FUNCTION(PV, "pv") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  const double r = NumberArg(args, 0, caller), n = NumberArg(args, 1, caller), pmt = NumberArg(args, 2, caller);
  const double fv = OptionalNumber(args, 3, 0, caller);
  const bool start = PaysAtStart(args, 4, caller);
  if (r == 0) return Finite(-(fv + pmt * n));
  const double g = std::pow(1 + r, n);
  return Finite(-(fv + pmt * (1 + (start ? r : 0)) * (g - 1) / r) / g);
}

KYV_EXCEL_FUNCTION(NPV, "npv") {
  KYV_ARG_CHECK(args.size() >= 2);
  const double r = NumberArg(args, 0, caller);
  // At -1 the discount base 1 + r is zero and the flows would be divided by it, so this is
  // answered as a division error before Finite could turn it into Num.
  if (r == -1) return Err(ExcelError::Div0);
  return Finite(NetPresentValue(r, CashFlows(args, 1, args.size(), caller), false));
}

KYV_EXCEL_FUNCTION(IRR, "irr") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  // Just the first argument holds flows; a second one is the guess and must stay out of the list.
  const std::vector<double> flows = CashFlows(args, 0, 1, caller);
  const double guess = OptionalNumber(args, 1, 0.1, caller);
  // This also catches an empty list, as when the range holds nothing but blanks and texts.
  if (!HasBothSigns(flows)) return Err(ExcelError::Num);
  auto r = SolveRate([&](double x) { return NetPresentValue(x, flows, true); }, guess);
  if (!r) return Err(ExcelError::Num);
  return FormulaResult(*r);
}

KYV_EXCEL_FUNCTION(RATE, "rate") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 6);
  const double n = NumberArg(args, 0, caller), pmt = NumberArg(args, 1, caller), pv = NumberArg(args, 2, caller);
  const double fv = OptionalNumber(args, 3, 0, caller);
  const bool start = PaysAtStart(args, 4, caller);
  const double guess = OptionalNumber(args, 5, 0.1, caller);
  if (n <= 0) return Err(ExcelError::Num);
  // The root sought is the rate at which pv, the payments and fv balance at the end of the term.
  // It is the FutureValue equation with fv moved to the same side.
  auto f = [&](double r) {
    // The limit of the expression below as r goes to 0, where grown / r would be 0 / 0. The solver
    // can land on exactly 0, or be given it as the guess.
    if (r == 0) return pv + pmt * n + fv;
    // (1 + r)^n - 1 without the cancellation of small rates.
    const double grown = std::expm1(n * std::log1p(r));
    return pv * (grown + 1) + pmt * (1 + (start ? r : 0)) * grown / r + fv;
  };
  auto r = SolveRate(f, guess);
  if (!r) return Err(ExcelError::Num);
  return FormulaResult(*r);
}

namespace {
// The arguments shared by IPMT and PPMT, already checked by ReadPeriodArgs.
struct PeriodArgs {
  double r, per, n, pv, fv;
  bool start;
};

std::optional<PeriodArgs> ReadPeriodArgs(const Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() >= 4 && args.size() <= 6);
  // A braced initialiser evaluates its parts from left to right, so the arguments are read in the
  // order written.
  PeriodArgs p{NumberArg(args, 0, caller), NumberArg(args, 1, caller), NumberArg(args, 2, caller),
               NumberArg(args, 3, caller), OptionalNumber(args, 4, 0, caller), PaysAtStart(args, 5, caller)};
  // The period must lie from 1 to n, which also keeps n at 1 or more, so Payment does not divide
  // by a zero term.
  if (p.per < 1 || p.per > p.n || p.n <= 0) return std::nullopt;
  return p;
}
}  // namespace

KYV_EXCEL_FUNCTION(IPMT, "ipmt") {
  auto p = ReadPeriodArgs(args, caller);
  if (!p) return Err(ExcelError::Num);
  return Finite(InterestPart(p->r, p->per, p->n, p->pv, p->fv, p->start));
}

KYV_EXCEL_FUNCTION(PPMT, "ppmt") {
  auto p = ReadPeriodArgs(args, caller);
  if (!p) return Err(ExcelError::Num);
  // The level payment less its interest is what goes to the principal. For 1000 at 0.1 over 2
  // periods this is -476.19 and then -523.81, which together repay the 1000.
  return Finite(Payment(p->r, p->n, p->pv, p->fv, p->start) - InterestPart(p->r, p->per, p->n, p->pv, p->fv, p->start));
}

namespace {
// The interest or principal paid from one period to another, both included.
FormulaResult Cumulative(const Args& args, FormulaSolverImpl& caller, bool interest) {
  KYV_ARG_CHECK(args.size() == 6);
  // The term is cut to whole periods, and below the first period is rounded up and the last one
  // down, so a span of 1.5 to 3.9 covers periods 2 and 3. A span holding no whole period ends with
  // last below first and is refused.
  const double r = NumberArg(args, 0, caller), n = std::trunc(NumberArg(args, 1, caller));
  const double pv = NumberArg(args, 2, caller);
  const double first = std::ceil(NumberArg(args, 3, caller)), last = std::trunc(NumberArg(args, 4, caller));
  const double type = NumberArg(args, 5, caller);
  // A million periods is past any schedule and bounds the walk.
  if (r <= 0 || n <= 0 || pv <= 0 || first < 1 || last < first || last > n || (type != 0 && type != 1) ||
      last - first > 1e6)
    return Err(ExcelError::Num);
  const bool start = type == 1;
  double s = 0;
  for (double per = first; per <= last; ++per) {
    // Each period is worked out from the closed form and not from the one before, so the walk can
    // begin at any period. For 1000 at 0.1 over 2 periods the interest sums to -152.38 and the
    // principal to -1000.
    const double i = InterestPart(r, per, n, pv, 0, start);
    s += interest ? i : Payment(r, n, pv, 0, start) - i;
  }
  return Finite(s);
}
}  // namespace

KYV_EXCEL_FUNCTION(CUMIPMT, "cumipmt") { return Cumulative(args, caller, true); }
KYV_EXCEL_FUNCTION(CUMPRINC, "cumprinc") { return Cumulative(args, caller, false); }

KYV_EXCEL_FUNCTION(ISPMT, "ispmt") {
  KYV_ARG_CHECK(args.size() == 4);
  const double r = NumberArg(args, 0, caller), per = NumberArg(args, 1, caller), n = NumberArg(args, 2, caller),
               pv = NumberArg(args, 3, caller);
  if (n == 0) return Err(ExcelError::Div0);
  // Interest when the principal falls by equal parts, with per counted from 0. For 1000 at 0.1
  // over 4 periods, per 0 gives -100, per 1 gives -75 and per 4 gives 0.
  return Finite(pv * r * (per / n - 1));
}

KYV_EXCEL_FUNCTION(SLN, "sln") {
  KYV_ARG_CHECK(args.size() == 3);
  const double cost = NumberArg(args, 0, caller), salvage = NumberArg(args, 1, caller), life = NumberArg(args, 2, caller);
  if (life == 0) return Err(ExcelError::Div0);
  return FormulaResult((cost - salvage) / life);
}

KYV_EXCEL_FUNCTION(SYD, "syd") {
  KYV_ARG_CHECK(args.size() == 4);
  const double cost = NumberArg(args, 0, caller), salvage = NumberArg(args, 1, caller),
               life = NumberArg(args, 2, caller), per = NumberArg(args, 3, caller);
  if (life <= 0 || per <= 0 || per > life) return Err(ExcelError::Num);
  // The weights fall by one each year and are divided by their sum, life * (life + 1) / 2. A cost
  // of 1000 with salvage 100 over 3 years gives 450, 300 and 150, together the 900 to write off.
  return FormulaResult((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)));
}

// Fixed-declining balance at a rate rounded to three places; the first and
// the last years take the months the asset is held.
KYV_EXCEL_FUNCTION(DB, "db") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  const double cost = NumberArg(args, 0, caller), salvage = NumberArg(args, 1, caller);
  const double life = std::trunc(NumberArg(args, 2, caller)), period = std::trunc(NumberArg(args, 3, caller));
  const double month = std::trunc(OptionalNumber(args, 4, 12, caller));
  // One period past the life is allowed, because a first year of fewer than 12 months leaves its
  // missing months to an extra last year. The cap on the life bounds the loop below.
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || month < 1 || month > 12 || period > life + 1 ||
      life > 1e6)
    return Err(ExcelError::Num);
  // Answered here because the rate below divides by the cost.
  if (cost == 0) return FormulaResult(0.0);
  // For cost 1000000, salvage 100000 and life 6 the unrounded rate is about 0.3187, which becomes
  // 0.319. With 7 months in the first year that year takes 186083.33.
  const double rate = std::round((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  double total = cost * rate * month / 12;
  if (period == 1) return FormulaResult(total);
  double dep = 0;
  for (double p = 2; p <= period; ++p) {
    // The extra year takes the months the first year left out, so it comes to 0 when month is 12.
    // The other years take the full rate on the book value, cost less total.
    dep = p == life + 1 ? (cost - total) * rate * (12 - month) / 12 : (cost - total) * rate;
    total += dep;
  }
  return FormulaResult(dep);
}

// Declining balance at the factor over the life, never below the salvage.
KYV_EXCEL_FUNCTION(DDB, "ddb") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  const double cost = NumberArg(args, 0, caller), salvage = NumberArg(args, 1, caller);
  const double life = NumberArg(args, 2, caller), period = NumberArg(args, 3, caller);
  const double factor = OptionalNumber(args, 4, 2, caller);
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || period > life || factor <= 0 || life > 1e6)
    return Err(ExcelError::Num);
  double total = 0, dep = 0;
  // The periods are walked from the first because each one depends on the total already written
  // off. A fractional period is rounded up, so 2.5 gives the result of period 3.
  for (double p = 1; p <= std::ceil(period); ++p) {
    // The inner max gives 0 when the salvage exceeds the cost. For cost 1000, salvage 100, life 5
    // and factor 2 the periods give 400, 240, 144 and 86.4; the fifth would be 51.84 but is held
    // to the 29.6 still left above the salvage.
    dep = std::min((cost - total) * factor / life, std::max(0.0, cost - salvage - total));
    total += dep;
  }
  return FormulaResult(dep);
}

KYV_EXCEL_FUNCTION(EFFECT, "effect") {
  KYV_ARG_CHECK(args.size() == 2);
  const double rate = NumberArg(args, 0, caller), n = std::trunc(NumberArg(args, 1, caller));
  if (rate <= 0 || n < 1) return Err(ExcelError::Num);
  // Compounds the yearly rate over n equal parts: 0.12 in 12 parts gives 1.01 to the 12th less 1,
  // about 0.1268.
  return Finite(std::pow(1 + rate / n, n) - 1);
}

KYV_EXCEL_FUNCTION(NOMINAL, "nominal") {
  KYV_ARG_CHECK(args.size() == 2);
  const double rate = NumberArg(args, 0, caller), n = std::trunc(NumberArg(args, 1, caller));
  if (rate <= 0 || n < 1) return Err(ExcelError::Num);
  // The inverse of EFFECT for the same n, so 0.1268 with 12 parts comes back to about 0.12.
  return Finite(n * (std::pow(1 + rate, 1 / n) - 1));
}

KYV_EXCEL_FUNCTION(MIRR, "mirr") {
  KYV_ARG_CHECK(args.size() == 3);
  const std::vector<double> flows = CashFlows(args, 0, 1, caller);
  const double finance = NumberArg(args, 1, caller), reinvest = NumberArg(args, 2, caller);
  const double n = static_cast<double>(flows.size());
  // Both signs present means that neg is not zero and that there are at least two flows, so
  // neither the quotient nor the root 1 / (n - 1) divides by zero.
  if (!HasBothSigns(flows) || n < 2) return Err(ExcelError::Div0);
  double pos = 0, neg = 0;
  for (size_t i = 0; i < flows.size(); ++i) {
    // Flows are discounted as if the first came one period in, and the closing formula makes up
    // for it.
    const double k = static_cast<double>(i + 1);
    if (flows[i] > 0) pos += flows[i] / std::pow(1 + reinvest, k);
    else neg += flows[i] / std::pow(1 + finance, k);
  }
  // Multiplying by (1 + reinvest)^n carries the receipts to the date of the last flow, and the
  // factor 1 + finance brings the payments back to the date of the first. Flows -100, 0 and 121
  // with both rates 0.1 give 121 / 100, whose root over 2 periods is 1.1, so the result is 0.1.
  return Finite(std::pow(-pos * std::pow(1 + reinvest, n) / (neg * (1 + finance)), 1 / (n - 1)) - 1);
}

KYV_EXCEL_FUNCTION(FVSCHEDULE, "fvschedule") {
  KYV_ARG_CHECK(args.size() == 2);
  double v = NumberArg(args, 0, caller);
  // The rates compound in turn, so 1000 with 0.1 and 0.2 becomes 1320. A blank cell is skipped and
  // leaves the value as it is.
  for (double r : CashFlows(args, 1, 2, caller)) v *= 1 + r;
  return Finite(v);
}

KYV_EXCEL_FUNCTION(PDURATION, "pduration") {
  KYV_ARG_CHECK(args.size() == 3);
  const double r = NumberArg(args, 0, caller), pv = NumberArg(args, 1, caller), fv = NumberArg(args, 2, caller);
  // The logarithms need positive amounts, and a rate of 0 would make the divisor log(1), which is
  // 0. Growing from 1000 to 1210 at 0.1 takes 2 periods.
  if (r <= 0 || pv <= 0 || fv <= 0) return Err(ExcelError::Num);
  return Finite((std::log(fv) - std::log(pv)) / std::log(1 + r));
}

KYV_EXCEL_FUNCTION(RRI, "rri") {
  KYV_ARG_CHECK(args.size() == 3);
  const double n = NumberArg(args, 0, caller), pv = NumberArg(args, 1, caller), fv = NumberArg(args, 2, caller);
  if (n <= 0 || pv == 0) return Err(ExcelError::Num);
  // The constant rate that turns pv into fv over n periods: 1000 to 1210 over 2 gives 0.1. When
  // the amounts differ in sign, a fractional power of the negative quotient is NaN and Finite
  // answers Num.
  return Finite(std::pow(fv / pv, 1 / n) - 1);
}

namespace {
// Dated cash flows: the flows and their days, one for one.
std::optional<std::pair<std::vector<double>, std::vector<double>>> DatedFlows(const Args& args,
                                                                              FormulaSolverImpl& caller) {
  std::vector<double> flows = CashFlows(args, 0, 1, caller);
  std::vector<double> days = CashFlows(args, 1, 2, caller);
  // The lists are compared after CashFlows has dropped blanks and texts, so flows and days are
  // paired by what remains, not by cell position.
  if (flows.size() != days.size() || flows.empty()) return std::nullopt;
  // The time of day is dropped, so flows on one day share one exponent.
  for (double& d : days) d = std::floor(d);
  // The first day is the base for discounting and no other may precede it; beyond that the days
  // may come in any order.
  for (double d : days)
    if (d < days[0]) return std::nullopt;
  return std::make_pair(std::move(flows), std::move(days));
}

double DatedValue(double r, const std::vector<double>& flows, const std::vector<double>& days) {
  double s = 0;
  // A year is 365 days here, leap years included. At 0.1 a flow of 110 that falls 365 days after
  // the first day is worth 100. Exponents are often fractional, so 1 + r must be positive.
  for (size_t i = 0; i < flows.size(); ++i) s += flows[i] / std::pow(1 + r, (days[i] - days[0]) / 365);
  return s;
}
}  // namespace

KYV_EXCEL_FUNCTION(XNPV, "xnpv") {
  KYV_ARG_CHECK(args.size() == 3);
  const double r = NumberArg(args, 0, caller);
  // DatedFlows expects the flows at 0 and the days at 1, so the leading rate is left out of the
  // list it gets. XIRR already has that layout and passes its arguments unchanged.
  Args rest{args[1], args[2]};
  auto f = DatedFlows(rest, caller);
  if (!f || r <= -1) return Err(ExcelError::Num);
  return Finite(DatedValue(r, f->first, f->second));
}

KYV_EXCEL_FUNCTION(XIRR, "xirr") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto f = DatedFlows(args, caller);
  const double guess = OptionalNumber(args, 2, 0.1, caller);
  if (!f || !HasBothSigns(f->first)) return Err(ExcelError::Num);
  auto r = SolveRate([&](double x) { return DatedValue(x, f->first, f->second); }, guess);
  if (!r) return Err(ExcelError::Num);
  return FormulaResult(*r);
}

namespace {
// The settlement and maturity days of a security, in the 1899 calendar, and
// its day-count basis; settlement must come first.
struct Security {
  // Whole days, with settlement strictly before maturity and both within the range that
  // SecurityArgs checks.
  Int64 settlement, maturity;
  int basis;
};

std::optional<Security> SecurityArgs(const Args& args, size_t basis_at, FormulaSolverImpl& caller) {
  // The offset moves serials of the workbook's date system to the calendar that the day functions
  // use; AsDate takes it off again for results that are dates.
  const double off = DateSystemOffset(caller);
  const double s = std::floor(NumberArg(args, 0, caller)) + off;
  const double m = std::floor(NumberArg(args, 1, caller)) + off;
  const double basis = std::trunc(OptionalNumber(args, basis_at, 0, caller));
  // The ranges are tested while the values are still doubles, because converting a double outside
  // the integer's range is undefined. The upper limit also bounds the walk over coupon dates in
  // CouponArgs.
  if (s < 0 || m < 0 || s > 3e6 || m > 3e6 || s >= m || basis < 0 || basis > 4) return std::nullopt;
  return Security{static_cast<Int64>(s), static_cast<Int64>(m), static_cast<int>(basis)};
}
}  // namespace

KYV_EXCEL_FUNCTION(DISC, "disc") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  auto sec = SecurityArgs(args, 4, caller);
  const double pr = NumberArg(args, 2, caller), redemption = NumberArg(args, 3, caller);
  if (!sec || pr <= 0 || redemption <= 0) return Err(ExcelError::Num);
  // The discount is measured against the redemption: a price of 97.5 for 100 over half a year
  // gives 0.025 / 0.5 = 0.05. INTRATE and YIELDDISC divide the same kind of gain by the amount
  // paid instead.
  return Finite((redemption - pr) / redemption / YearFraction(sec->settlement, sec->maturity, sec->basis));
}

KYV_EXCEL_FUNCTION(INTRATE, "intrate") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  auto sec = SecurityArgs(args, 4, caller);
  const double investment = NumberArg(args, 2, caller), redemption = NumberArg(args, 3, caller);
  if (!sec || investment <= 0 || redemption <= 0) return Err(ExcelError::Num);
  return Finite((redemption - investment) / investment / YearFraction(sec->settlement, sec->maturity, sec->basis));
}

KYV_EXCEL_FUNCTION(RECEIVED, "received") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  auto sec = SecurityArgs(args, 4, caller);
  const double investment = NumberArg(args, 2, caller), discount = NumberArg(args, 3, caller);
  if (!sec || investment <= 0 || discount <= 0) return Err(ExcelError::Num);
  // DISC solved for the redemption: 950 invested at a discount of 0.1 for half a year gives 950 /
  // 0.95 = 1000. A discount that eats up the whole amount leaves no positive divisor and is
  // refused below.
  const double d = 1 - discount * YearFraction(sec->settlement, sec->maturity, sec->basis);
  if (d <= 0) return Err(ExcelError::Num);
  return Finite(investment / d);
}

KYV_EXCEL_FUNCTION(PRICEDISC, "pricedisc") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  auto sec = SecurityArgs(args, 4, caller);
  const double discount = NumberArg(args, 2, caller), redemption = NumberArg(args, 3, caller);
  if (!sec || discount <= 0 || redemption <= 0) return Err(ExcelError::Num);
  // DISC solved for the price: 100 at a discount of 0.05 for half a year gives 97.5.
  return Finite(redemption * (1 - discount * YearFraction(sec->settlement, sec->maturity, sec->basis)));
}

KYV_EXCEL_FUNCTION(YIELDDISC, "yielddisc") {
  KYV_ARG_CHECK(args.size() == 4 || args.size() == 5);
  auto sec = SecurityArgs(args, 4, caller);
  const double pr = NumberArg(args, 2, caller), redemption = NumberArg(args, 3, caller);
  if (!sec || pr <= 0 || redemption <= 0) return Err(ExcelError::Num);
  return Finite((redemption - pr) / pr / YearFraction(sec->settlement, sec->maturity, sec->basis));
}

namespace {
// A Treasury bill: its days to maturity, at most a year.
std::optional<double> BillDays(const Args& args, FormulaSolverImpl& caller) {
  // Just the difference of the two days is used, so the date system's offset, which SecurityArgs
  // must add, would cancel out here.
  const double s = std::floor(NumberArg(args, 0, caller)), m = std::floor(NumberArg(args, 1, caller));
  // The limit of 366 leaves room for a year holding a leap day. The result is at least 1, so
  // callers may divide by it.
  if (s >= m || m - s > 366) return std::nullopt;
  return m - s;
}
}  // namespace

KYV_EXCEL_FUNCTION(TBILLPRICE, "tbillprice") {
  KYV_ARG_CHECK(args.size() == 3);
  auto days = BillDays(args, caller);
  const double discount = NumberArg(args, 2, caller);
  if (!days || discount <= 0) return Err(ExcelError::Num);
  // The discount runs on a 360-day year: 90 days at 0.08 take off 2 and leave 98.
  const double price = 100 * (1 - discount * *days / 360);
  if (price <= 0) return Err(ExcelError::Num);
  return FormulaResult(price);
}

KYV_EXCEL_FUNCTION(TBILLYIELD, "tbillyield") {
  KYV_ARG_CHECK(args.size() == 3);
  auto days = BillDays(args, caller);
  const double pr = NumberArg(args, 2, caller);
  if (!days || pr <= 0) return Err(ExcelError::Num);
  // The gain is measured against the price paid, so 98 for 90 days yields 2 / 98 * 4, about
  // 0.0816, above the discount of 0.08.
  return FormulaResult((100 - pr) / pr * 360 / *days);
}

// The bond-equivalent yield: simple for half a year or less, compounded
// twice a year beyond.
KYV_EXCEL_FUNCTION(TBILLEQ, "tbilleq") {
  KYV_ARG_CHECK(args.size() == 3);
  auto days = BillDays(args, caller);
  const double discount = NumberArg(args, 2, caller);
  if (!days || discount <= 0) return Err(ExcelError::Num);
  const double price = 100 * (1 - discount * *days / 360);
  if (price <= 0) return Err(ExcelError::Num);
  if (*days <= 182) return FormulaResult(365 * discount / (360 - discount * *days));
  // The time beyond half a year. Days are whole and above 182 here, so this is at least 183 / 365
  // - 0.5 and can be divided by.
  const double half = *days / 365 - 0.5;
  // With t the time in years, the yield y solves (1 + y / 2) * (1 + y * (t - 0.5)) = 100 / price,
  // interest being added once at half a year. That is a quadratic in y, and the larger root is the
  // one taken.
  const double root = std::sqrt(std::pow(*days / 365, 2) - (2 * *days / 365 - 1) * (1 - 100 / price));
  return Finite((-*days / 365 + root) / half);
}

// Declining balance at the factor over whole periods from start to end,
// switching to straight line over the life left when that gives more,
// unless told not to.
KYV_EXCEL_FUNCTION(VDB, "vdb") {
  KYV_ARG_CHECK(args.size() >= 5 && args.size() <= 7);
  const double cost = NumberArg(args, 0, caller), salvage = NumberArg(args, 1, caller);
  const double life = NumberArg(args, 2, caller), start = NumberArg(args, 3, caller), end = NumberArg(args, 4, caller);
  const double factor = OptionalNumber(args, 5, 2, caller);
  const bool no_switch = FlagArg(args, 6, false, caller);
  if (cost < 0 || salvage < 0 || life <= 0 || start < 0 || end < start || end > life || factor <= 0 || life > 1e6 ||
      start != std::floor(start) || end != std::floor(end))
    return Err(ExcelError::Num);
  double v = cost, total = 0;
  // The walk begins at period 0 even when start is later, because the book value v depends on all
  // earlier periods; just those from start on are summed.
  for (double p = 0; p < end; ++p) {
    const double declining = v * factor / life;
    // The divisor stays positive because p is below end and end is at most life.
    const double straight = (v - salvage) / (life - p);
    double dep = (!no_switch && straight > declining) ? straight : declining;
    // The inner min keeps the book value from passing below the salvage, and the outer max gives 0
    // when the salvage was above the cost to begin with.
    dep = std::max(0.0, std::min(dep, v - salvage));
    v -= dep;
    if (p >= start) total += dep;
  }
  return Finite(total);
}

namespace {
// The coupon schedule of a bond: coupon dates step back from maturity by
// 12 / frequency months, staying on month ends when maturity is one.
struct Coupons {
  Int64 settlement, maturity;
  int frequency, basis;
  // The dates satisfy previous <= settlement < next, so a settlement on a coupon date is its own
  // previous date.
  Int64 previous = 0, next = 0;  // the coupon dates around settlement
  double count = 0;              // coupons from settlement to maturity

  double DaysBefore() const;   // previous coupon to settlement
  double PeriodDays() const;   // the coupon period holding settlement
  double DaysAfter() const;    // settlement to the next coupon
};

Int64 MonthsBefore(Int64 day, Int64 months, bool month_end) {
  Int64 y, m, d;
  CivilFromDays(day, y, m, d);
  // Months counted from year 0 with January as 0, so that stepping back is one subtraction.
  Int64 total = y * 12 + (m - 1) - months;
  // Division rounding down, since C++ division rounds toward zero. A total of -1 must be December
  // of year -1: (1 + 11) / 12 gives year -1, and then nm is 12.
  const Int64 ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
  const Int64 nm = total - ny * 12 + 1;
  // The length of the month is the distance between its first day and the first of the next month,
  // which takes care of leap years.
  const Int64 dim = DaysFromCivil(nm == 12 ? ny + 1 : ny, nm == 12 ? 1 : nm + 1, 1) - DaysFromCivil(ny, nm, 1);
  // A day the month lacks becomes its last day, so 30 August less 6 months is the end of February.
  // With month_end set, 30 June less 3 months is 31 March and not 30 March.
  return DaysFromCivil(ny, nm, month_end ? dim : std::min(d, dim));
}

bool IsMonthEnd(Int64 day) {
  Int64 y, m, d;
  CivilFromDays(day + 1, y, m, d);
  return d == 1;
}

// 30/360 days between two days, by the US rule of the coupon functions or
// the European one.
double Days360Between(Int64 a, Int64 b, bool european) {
  Int64 ya, ma, da, yb, mb, db;
  CivilFromDays(a, ya, ma, da);
  CivilFromDays(b, yb, mb, db);
  if (european) {
    if (da == 31) da = 30;
    if (db == 31) db = 30;
  } else {
    // Bonds count the last day of February as the 30th at both ends.
    const bool a_feb_end = ma == 2 && IsMonthEnd(a);
    // The order of these four tests matters. The end of February in a is noted before da changes,
    // and da becomes 30 before db is tested, so from 28 February 2023 to 31 August 2023 both days
    // count as 30 and the result is 180. From 15 January to 31 March db stays 31 and the result is
    // 76.
    if (a_feb_end && mb == 2 && IsMonthEnd(b)) db = 30;
    if (a_feb_end) da = 30;
    if (db == 31 && da >= 30) db = 30;
    if (da == 31) da = 30;
  }
  return static_cast<double>((yb - ya) * 360 + (mb - ma) * 30 + (db - da));
}

double Coupons::DaysBefore() const {
  // Bases 0 and 4 count 30-day months, 4 by the European rule; the others count actual days.
  if (basis == 0 || basis == 4) return Days360Between(previous, settlement, basis == 4);
  return static_cast<double>(settlement - previous);
}

double Coupons::PeriodDays() const {
  // With two coupons a year, basis 1 gives the true length of this period, basis 3 gives 182.5 and
  // the rest give 180.
  switch (basis) {
    case 1: return static_cast<double>(next - previous);
    case 3: return 365.0 / frequency;
    default: return 360.0 / frequency;
  }
}

double Coupons::DaysAfter() const {
  // Taken as the remainder so that the days before and after add up to exactly one period. For
  // bases 2 and 3 the actual days are used, and their sum can differ from PeriodDays.
  if (basis == 0 || basis == 4) return PeriodDays() - DaysBefore();
  return static_cast<double>(next - settlement);
}

// The schedule from the settlement, maturity, frequency and basis
// arguments at the given places; nothing when they break the rules.
std::optional<Coupons> CouponArgs(const Args& args, size_t frequency_at, size_t basis_at, FormulaSolverImpl& caller) {
  auto sec = SecurityArgs(args, basis_at, caller);
  const double f = std::trunc(NumberArg(args, frequency_at, caller));
  if (!sec || (f != 1 && f != 2 && f != 4)) return std::nullopt;
  Coupons c{sec->settlement, sec->maturity, static_cast<int>(f), sec->basis};
  // Whole for the three frequencies let through: 12, 6 or 3 months.
  const Int64 step = 12 / c.frequency;
  const bool month_end = IsMonthEnd(c.maturity);
  Int64 k = 0;
  Int64 date = c.maturity;
  c.next = c.maturity;
  // Settlement precedes maturity, so the loop runs at least once and the count is at least 1. For
  // maturity 15 November 2025, settlement 1 March 2025 and two coupons a year, it passes 15
  // November and 15 May and stops at 15 November 2024, with next 15 May 2025 and count 2.
  while (date > c.settlement) {
    c.next = date;
    ++k;
    // Each date is stepped from maturity and not from the date before it. Otherwise a day cut
    // short in February would stick, and 30 August would come back as 28 August.
    date = MonthsBefore(c.maturity, k * step, month_end);
  }
  c.previous = date;
  c.count = static_cast<double>(k);
  return c;
}

FormulaResult AsDate(Int64 day, FormulaSolverImpl& caller) {
  return FormulaResult(static_cast<double>(day) - DateSystemOffset(caller));
}

// The price per 100 of face value of a bond at a yield.
double BondPrice(const Coupons& c, double rate, double yld, double redemption) {
  const double e = c.PeriodDays(), a = c.DaysBefore(), dsc = c.DaysAfter();
  const double coupon = 100 * rate / c.frequency;
  // In the last coupon period the yield is simple interest over the part of the period left, not
  // compounded.
  if (c.count == 1) return (redemption + coupon) / (1 + dsc / e * yld / c.frequency) - coupon * a / e;
  const double base = 1 + yld / c.frequency;
  // The first coupon is dsc / e periods away and the redemption count - 1 periods after that.
  double price = redemption / std::pow(base, c.count - 1 + dsc / e);
  for (double k = 1; k <= c.count; ++k) price += coupon / std::pow(base, k - 1 + dsc / e);
  // The share of the running coupon earned before settlement is taken off, so the result is the
  // price without accrued interest. On a coupon date, with rate equal to yield and a redemption of
  // 100, it comes to 100.
  return price - coupon * a / e;
}
}  // namespace

KYV_EXCEL_FUNCTION(COUPPCD, "couppcd") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  // A settlement that falls on a coupon date gives that same date back, while COUPNCD then gives
  // the following one.
  return AsDate(c->previous, caller);
}

KYV_EXCEL_FUNCTION(COUPNCD, "coupncd") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  return AsDate(c->next, caller);
}

KYV_EXCEL_FUNCTION(COUPNUM, "coupnum") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  // A coupon due on the settlement day itself is not counted; the one at maturity is.
  return FormulaResult(c->count);
}

KYV_EXCEL_FUNCTION(COUPDAYBS, "coupdaybs") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  return FormulaResult(c->DaysBefore());
}

KYV_EXCEL_FUNCTION(COUPDAYS, "coupdays") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  return FormulaResult(c->PeriodDays());
}

KYV_EXCEL_FUNCTION(COUPDAYSNC, "coupdaysnc") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto c = CouponArgs(args, 2, 3, caller);
  if (!c) return Err(ExcelError::Num);
  return FormulaResult(c->DaysAfter());
}

KYV_EXCEL_FUNCTION(PRICE, "price") {
  KYV_ARG_CHECK(args.size() == 6 || args.size() == 7);
  // Rate, yield and redemption stand between the dates and the frequency, which is why the
  // frequency is read at 5 here and at 2 in the COUP functions.
  auto c = CouponArgs(args, 5, 6, caller);
  const double rate = NumberArg(args, 2, caller), yld = NumberArg(args, 3, caller);
  const double redemption = NumberArg(args, 4, caller);
  if (!c || rate < 0 || yld < 0 || redemption <= 0) return Err(ExcelError::Num);
  return Finite(BondPrice(*c, rate, yld, redemption));
}

// The yield at which the bond's price is the one given.
KYV_EXCEL_FUNCTION(YIELD, "yield") {
  KYV_ARG_CHECK(args.size() == 6 || args.size() == 7);
  auto c = CouponArgs(args, 5, 6, caller);
  const double rate = NumberArg(args, 2, caller), pr = NumberArg(args, 3, caller);
  const double redemption = NumberArg(args, 4, caller);
  if (!c || rate < 0 || pr <= 0 || redemption <= 0) return Err(ExcelError::Num);
  const double e = c->PeriodDays(), a = c->DaysBefore(), dsr = c->DaysAfter();
  // BondPrice is linear in 1 / yield growth for a single coupon, so it can be solved directly. The
  // amount paid is the price plus accrued interest, per 1 of face value: price 99, rate 0.06 and
  // two coupons a year, half a period in, give paid 1.005 and a yield of 0.025 / 1.005 * 4, about
  // 0.0995.
  if (c->count == 1) {
    const double paid = pr / 100 + a / e * rate / c->frequency;
    return Finite((redemption / 100 + rate / c->frequency - paid) / paid * c->frequency * e / dsr);
  }
  // With more coupons the yield has no closed form and is searched for from 5%. A price above the
  // sum of the remaining flows leads to a negative yield.
  auto y = SolveRate([&](double x) { return BondPrice(*c, rate, x, redemption) - pr; }, 0.05);
  if (!y) return Err(ExcelError::Num);
  return FormulaResult(*y);
}

namespace {
// The Macaulay duration in years of a bond of face value 100.
std::optional<double> Duration(const Coupons& c, double coupon_rate, double yld) {
  const double e = c.PeriodDays(), dsc = c.DaysAfter();
  const double base = 1 + yld / c.frequency;
  const double coupon = 100 * coupon_rate / c.frequency;
  double weighted = 0, value = 0;
  for (double k = 1; k <= c.count; ++k) {
    const double periods = k - 1 + dsc / e;
    // The count is a whole number held in a double, so the comparison with k is exact and the face
    // value is added to the last coupon once.
    const double flow = (coupon + (k == c.count ? 100 : 0)) / std::pow(base, periods);
    weighted += periods / c.frequency * flow;
    value += flow;
  }
  if (value == 0) return std::nullopt;
  // The average time of the flows weighted by present value. A two-year yearly bond with coupon
  // and yield 0.05, settled on a coupon date, gives about 1.952; without coupons it is simply the
  // time to maturity.
  return weighted / value;
}
}  // namespace

KYV_EXCEL_FUNCTION(DURATION, "duration") {
  KYV_ARG_CHECK(args.size() == 5 || args.size() == 6);
  auto c = CouponArgs(args, 4, 5, caller);
  const double coupon = NumberArg(args, 2, caller), yld = NumberArg(args, 3, caller);
  if (!c || coupon < 0 || yld < 0) return Err(ExcelError::Num);
  auto d = Duration(*c, coupon, yld);
  if (!d) return Err(ExcelError::Num);
  return Finite(*d);
}

KYV_EXCEL_FUNCTION(MDURATION, "mduration") {
  KYV_ARG_CHECK(args.size() == 5 || args.size() == 6);
  auto c = CouponArgs(args, 4, 5, caller);
  const double coupon = NumberArg(args, 2, caller), yld = NumberArg(args, 3, caller);
  if (!c || coupon < 0 || yld < 0) return Err(ExcelError::Num);
  auto d = Duration(*c, coupon, yld);
  if (!d) return Err(ExcelError::Num);
  // Dividing by one period's growth turns the duration into the price's relative sensitivity to
  // the yield: 1.952 at a yearly 0.05 becomes about 1.859.
  return Finite(*d / (1 + yld / c->frequency));
}

// Interest accrued from the issue to the settlement at the yearly rate.
KYV_EXCEL_FUNCTION(ACCRINT, "accrint") {
  KYV_ARG_CHECK(args.size() >= 6 && args.size() <= 8);
  const double off = DateSystemOffset(caller);
  const double issue = std::floor(NumberArg(args, 0, caller)) + off;
  const double settlement = std::floor(NumberArg(args, 2, caller)) + off;
  // The par value falls back to 1000 when its place is left empty; it cannot be missing, since the
  // frequency after it is required.
  const double rate = NumberArg(args, 3, caller), par = OptionalNumber(args, 4, 1000, caller);
  const double f = std::trunc(NumberArg(args, 5, caller)), basis = std::trunc(OptionalNumber(args, 6, 0, caller));
  // With issue at least 0, settlement after it and settlement capped, both days fit the integer
  // conversions below.
  if (issue < 0 || issue >= settlement || settlement > 3e6 || rate <= 0 || par <= 0 || (f != 1 && f != 2 && f != 4) ||
      basis < 0 || basis > 4)
    return Err(ExcelError::Num);
  return Finite(par * rate *
                YearFraction(static_cast<Int64>(issue), static_cast<Int64>(settlement), static_cast<int>(basis)));
}

KYV_EXCEL_FUNCTION(ACCRINTM, "accrintm") {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() <= 5);
  // The first two arguments are the ends of the accrual here, so sec->settlement holds the day
  // from which interest starts to run.
  auto sec = SecurityArgs(args, 4, caller);
  const double rate = NumberArg(args, 2, caller), par = OptionalNumber(args, 3, 1000, caller);
  if (!sec || rate <= 0 || par <= 0) return Err(ExcelError::Num);
  return Finite(par * rate * YearFraction(sec->settlement, sec->maturity, sec->basis));
}

namespace {
// A security paying its interest at maturity: the year fractions from the
// issue to maturity, settlement to maturity and issue to settlement.
struct AtMaturity {
  double issued_to_maturity, settled_to_maturity, issued_to_settled;
};

std::optional<AtMaturity> MaturityArgs(const Args& args, FormulaSolverImpl& caller) {
  auto sec = SecurityArgs(args, 5, caller);
  const double issue = std::floor(NumberArg(args, 2, caller)) + DateSystemOffset(caller);
  // Together with the check in SecurityArgs this gives issue <= settlement < maturity. An issue on
  // the settlement day is allowed.
  if (!sec || issue < 0 || issue > static_cast<double>(sec->settlement)) return std::nullopt;
  const Int64 i = static_cast<Int64>(issue);
  return AtMaturity{YearFraction(i, sec->maturity, sec->basis), YearFraction(sec->settlement, sec->maturity, sec->basis),
                    YearFraction(i, sec->settlement, sec->basis)};
}
}  // namespace

KYV_EXCEL_FUNCTION(PRICEMAT, "pricemat") {
  KYV_ARG_CHECK(args.size() == 5 || args.size() == 6);
  auto m = MaturityArgs(args, caller);
  const double rate = NumberArg(args, 3, caller), yld = NumberArg(args, 4, caller);
  if (!m || rate < 0 || yld < 0) return Err(ExcelError::Num);
  // The holder receives 100 plus interest for the whole life, discounted at simple interest from
  // settlement, and the interest accrued before settlement is taken off. With fractions 1, 0.5 and
  // 0.5, rate 0.06 and yield 0.05 this is 106 / 1.025 - 3, about 100.41.
  return Finite((100 + m->issued_to_maturity * rate * 100) / (1 + m->settled_to_maturity * yld) -
                m->issued_to_settled * rate * 100);
}

KYV_EXCEL_FUNCTION(YIELDMAT, "yieldmat") {
  KYV_ARG_CHECK(args.size() == 5 || args.size() == 6);
  auto m = MaturityArgs(args, caller);
  const double rate = NumberArg(args, 3, caller), pr = NumberArg(args, 4, caller);
  // The fraction from settlement to maturity is a divisor below, so a zero from the day count is
  // refused here.
  if (!m || rate < 0 || pr <= 0 || m->settled_to_maturity == 0) return Err(ExcelError::Num);
  const double paid = pr / 100 + m->issued_to_settled * rate;
  // PRICEMAT solved for the yield, per 1 of face value, with the accrued interest counted in the
  // amount paid. The price of 100.41 from its example leads back to about 0.05.
  return Finite((1 + m->issued_to_maturity * rate - paid) / paid / m->settled_to_maturity);
}

// Enters the functions above into the registry; the name in each line repeats the one given at the
// function's definition, and the two must stay equal.
void RegisterFinanceFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, FV, "fv");
  KYV_REGISTER(r, PV, "pv");
  KYV_REGISTER(r, NPV, "npv");
  KYV_REGISTER(r, IRR, "irr");
  KYV_REGISTER(r, RATE, "rate");
  KYV_REGISTER(r, IPMT, "ipmt");
  KYV_REGISTER(r, PPMT, "ppmt");
  KYV_REGISTER(r, CUMIPMT, "cumipmt");
  KYV_REGISTER(r, CUMPRINC, "cumprinc");
  KYV_REGISTER(r, ISPMT, "ispmt");
  KYV_REGISTER(r, SLN, "sln");
  KYV_REGISTER(r, SYD, "syd");
  KYV_REGISTER(r, DB, "db");
  KYV_REGISTER(r, DDB, "ddb");
  KYV_REGISTER(r, EFFECT, "effect");
  KYV_REGISTER(r, NOMINAL, "nominal");
  KYV_REGISTER(r, MIRR, "mirr");
  KYV_REGISTER(r, FVSCHEDULE, "fvschedule");
  KYV_REGISTER(r, PDURATION, "pduration");
  KYV_REGISTER(r, RRI, "rri");
  KYV_REGISTER(r, XNPV, "xnpv");
  KYV_REGISTER(r, XIRR, "xirr");
  KYV_REGISTER(r, DISC, "disc");
  KYV_REGISTER(r, INTRATE, "intrate");
  KYV_REGISTER(r, RECEIVED, "received");
  KYV_REGISTER(r, PRICEDISC, "pricedisc");
  KYV_REGISTER(r, YIELDDISC, "yielddisc");
  KYV_REGISTER(r, TBILLPRICE, "tbillprice");
  KYV_REGISTER(r, TBILLYIELD, "tbillyield");
  KYV_REGISTER(r, TBILLEQ, "tbilleq");
  KYV_REGISTER(r, VDB, "vdb");
  KYV_REGISTER(r, COUPPCD, "couppcd");
  KYV_REGISTER(r, COUPNCD, "coupncd");
  KYV_REGISTER(r, COUPNUM, "coupnum");
  KYV_REGISTER(r, COUPDAYBS, "coupdaybs");
  KYV_REGISTER(r, COUPDAYS, "coupdays");
  KYV_REGISTER(r, COUPDAYSNC, "coupdaysnc");
  KYV_REGISTER(r, PRICE, "price");
  KYV_REGISTER(r, YIELD, "yield");
  KYV_REGISTER(r, DURATION, "duration");
  KYV_REGISTER(r, MDURATION, "mduration");
  KYV_REGISTER(r, ACCRINT, "accrint");
  KYV_REGISTER(r, ACCRINTM, "accrintm");
  KYV_REGISTER(r, PRICEMAT, "pricemat");
  KYV_REGISTER(r, YIELDMAT, "yieldmat");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
