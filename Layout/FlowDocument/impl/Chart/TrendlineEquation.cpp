/*
 * Fits a chart trendline to points sorted by x, builds the polyline to draw in data units and
 * writes the label as text runs. The regression types share one polynomial solver: exponential,
 * logarithmic and power fits take logarithms first, solve a straight line and turn the
 * coefficients back. Fit must store its coefficients before it calls Sample or ComputeRSquared,
 * because both read the curve through the virtual Evaluate and Slope. Curve points pass through
 * AddCurvePoint, which also tracks the y range and only appends, so each Fit needs a fresh object.
 * The moving average bypasses the solver and emits averaged points alone.
 */
#include "Layout/FlowDocument/impl/Chart/TrendlineEquation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace kyv {
namespace Layout {

namespace {

// Reaching this size stops Sample from refining but does not cap the curve: one point for each
// remaining target is still added.
constexpr size_t kMaxCurvePoints = 20000;

// Solves the normal equations of a polynomial least-squares fit; false when
// the system is singular (all x equal, too few distinct x).
bool SolvePolynomial(const std::vector<ChartPoint>& pts, Int32 degree, const double* intercept,
                     std::vector<double>& out) {
  const Int32 d = std::clamp(degree, 0, kMaxPolynomialDegree);
  // s[k] sums x^k and t[k] sums x^k * y. Matrix entry (i, j) is the sum of x^(i+j), so powers up
  // to 2d are needed.
  double s[2 * kMaxPolynomialDegree + 1] = {};
  double t[kMaxPolynomialDegree + 1] = {};
  for (const ChartPoint& p : pts) {
    for (Int32 k = 0; k <= 2 * d; ++k) s[k] += std::pow(p.x, k);
    for (Int32 k = 0; k <= d; ++k) t[k] += std::pow(p.x, k) * p.y;
  }
  // A fixed intercept is no longer an unknown: its row and column are dropped and its share moves
  // to the right-hand side. For a line with intercept b one equation is left, slope = (t[1] - b *
  // s[1]) / s[2].
  const Int32 first = intercept != nullptr ? 1 : 0;
  const Int32 n = d + 1 - first;
  out.assign(static_cast<size_t>(d) + 1, 0.0);
  if (intercept != nullptr) out[0] = *intercept;
  // Degree 0 with a fixed intercept leaves nothing to solve.
  if (n <= 0) return true;
  double m[kMaxPolynomialDegree + 1][kMaxPolynomialDegree + 2] = {};
  for (Int32 i = 0; i < n; ++i) {
    for (Int32 j = 0; j < n; ++j) m[i][j] = s[i + j + 2 * first];
    m[i][n] = t[i + first] - (intercept != nullptr ? *intercept * s[i + first] : 0.0);
  }
  // The largest entry makes the pivot test below relative, so the size of the x values does not
  // decide what counts as singular.
  double scale = 0;
  for (Int32 i = 0; i < n; ++i)
    for (Int32 j = 0; j < n; ++j) scale = std::max(scale, std::fabs(m[i][j]));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  for (Int32 col = 0; col < n; ++col) {
    Int32 pivot = col;
    for (Int32 r = col + 1; r < n; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    // Two points at x = 2 give the rows 2 4 and 4 8. After the row swap, elimination leaves 4 -
    // 0.5 * 8 = 0, so the fit is refused here.
    if (std::fabs(m[pivot][col]) <= scale * 1e-12) return false;
    if (pivot != col)
      for (Int32 j = 0; j <= n; ++j) std::swap(m[col][j], m[pivot][j]);
    for (Int32 r = col + 1; r < n; ++r) {
      const double f = m[r][col] / m[col][col];
      for (Int32 j = col; j <= n; ++j) m[r][j] -= f * m[col][j];
    }
  }
  // Back substitution from the last unknown up; adding `first` turns an unknown's index into its
  // power of x.
  for (Int32 i = n - 1; i >= 0; --i) {
    double v = m[i][n];
    for (Int32 j = i + 1; j < n; ++j) v -= m[i][j] * out[static_cast<size_t>(j + first)];
    out[static_cast<size_t>(i + first)] = v / m[i][i];
  }
  for (double c : out)
    if (!std::isfinite(c)) return false;
  return true;
}

std::string IntText(Int32 v) { return std::to_string(v); }

}  // namespace

std::string TrendlineNumberText(double v, bool short_form) {
  char buf[64];
  // Fixed decimals would show 0.00001 as 0.0000, so small values go to %g. The negated comparison
  // also sends NaN this way.
  if (!(std::fabs(v) >= 0.0001) || !std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, short_form ? "%.3f" : "%.4f", v);
  std::string s = buf;
  // With four decimals 2.5 prints as 2.5000 and becomes 2.5; 3 prints as 3.0000, becomes "3." and
  // then loses the point too.
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    while (s.size() > dot + 1 && s.back() == '0') s.pop_back();
    if (s.size() == dot + 1) s.pop_back();
  }
  return s;
}

// Returns null for an unknown type, so callers must check. `order` matters only to the polynomial,
// which is raised to at least 2 here and capped in its constructor; `period` matters only to the
// moving average.
std::unique_ptr<TrendlineEquation> TrendlineEquation::Create(Int32 type, Int32 order, Int32 period) {
  switch (type) {
    case kTrendlineExp: return std::make_unique<ExponentialEquation>();
    case kTrendlineLinear: return std::make_unique<PolynomialEquation>(1);
    case kTrendlineLog: return std::make_unique<LogarithmicEquation>();
    case kTrendlineMovingAvg: return std::make_unique<MovingAverageEquation>(period);
    case kTrendlinePoly: return std::make_unique<PolynomialEquation>(std::max(order, 2));
    case kTrendlinePower: return std::make_unique<PowerEquation>();
    default: return nullptr;
  }
}

void TrendlineEquation::WriteRSquared(std::vector<TrendlineTextRun>& out) const {
  out.push_back({"R", false});
  out.push_back({"2", true});
  out.push_back({" = " + TrendlineNumberText(m_r_squared, false), false});
}

void TrendlineEquation::AddCurvePoint(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The first point sets both bounds; otherwise the initial 0 would count as part of the y range.
  if (m_curve.empty()) {
    m_min_y = m_max_y = y;
  } else {
    m_min_y = std::min(m_min_y, y);
    m_max_y = std::max(m_max_y, y);
  }
  m_curve.push_back({x, y});
}

// Walks from the first x less `backward` to the last x plus `forward`, with the x of each later
// point as a stop. A step is accepted once the tangent angles at its two ends differ by less than
// 0.02 radians, so bends get more points than straight stretches.
void TrendlineEquation::Sample(const std::vector<ChartPoint>& points, double backward, double forward) {
  if (points.empty()) return;
  double s = points.front().x - backward;
  AddCurvePoint(s, Evaluate(s));
  std::vector<double> targets;
  for (size_t i = 1; i < points.size(); ++i) targets.push_back(points[i].x);
  targets.push_back(points.back().x + forward);
  // A curve that bends sharply near a target would approach it for ever:
  // after 64 rounds the target itself is taken.
  int rounds = 0;
  for (size_t i = 0; i < targets.size();) {
    double candidate = targets[i];
    int halvings = 0;
    // A curve this detailed is finer than any page shows: the targets alone.
    const bool refine = m_curve.size() < kMaxCurvePoints;
    // From s = 0 towards 8 this tries 8, 4, 2 and so on; ten halvings at most leave a step of 8 /
    // 1024.
    while (refine && rounds < 64 && halvings < 10 &&
           std::fabs(std::atan(Slope(s)) - std::atan(Slope(candidate))) >= 0.02) {
      candidate = s + (candidate - s) / 2;
      ++halvings;
    }
    AddCurvePoint(candidate, Evaluate(candidate));
    s = candidate;
    ++rounds;
    // A shortened step keeps the same target and goes on from the new s. The equality test catches
    // a halving that rounds back to the target itself.
    if (halvings == 0 || candidate == targets[i]) {
      ++i;
      rounds = 0;
    }
  }
}

// Takes the squared correlation between the data and the fitted values. A NaN from Evaluate fails
// both tests below and ends as 0.
void TrendlineEquation::ComputeRSquared(const std::vector<ChartPoint>& points) {
  if (points.empty()) return;
  double my = 0, mf = 0;
  std::vector<double> f(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    f[i] = Evaluate(points[i].x);
    my += points[i].y;
    mf += f[i];
  }
  my /= static_cast<double>(points.size());
  mf /= static_cast<double>(points.size());
  double sxy = 0, sff = 0, syy = 0, err = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    sxy += (points[i].y - my) * (f[i] - mf);
    sff += std::pow(f[i] - mf, 2);
    syy += std::pow(points[i].y - my, 2);
    // The summed absolute miss decides the case without spread: for a mean y of 5, a total of up
    // to 6e-9 still counts as an exact fit.
    err += std::fabs(points[i].y - f[i]);
  }
  const double den = sff * syy;
  if (den > 0 && std::isfinite(den)) {
    m_r_squared = std::pow(sxy, 2) / den;
  } else {
    // Constant data (or a constant curve): an exact fit explains it all,
    // anything else explains nothing.
    m_r_squared = err <= 1e-9 * (1 + std::fabs(my)) ? 1.0 : 0.0;
  }
  if (!std::isfinite(m_r_squared)) m_r_squared = 0;
}

// ---- Polynomial ----------------------------------------------------------------

PolynomialEquation::PolynomialEquation(Int32 degree) : m_degree(std::clamp(degree, 0, kMaxPolynomialDegree)) {}

void PolynomialEquation::Fit(const std::vector<ChartPoint>& points, double backward, double forward,
                             const double* intercept) {
  if (points.size() < 2) return;
  // n points determine at most degree n - 1, so three points with degree 6 get a parabola.
  // Degree() then reports the lowered value.
  m_degree = std::min<Int32>(m_degree, static_cast<Int32>(points.size()) - 1);
  if (!SolvePolynomial(points, m_degree, intercept, m_c)) {
    // Without coefficients Evaluate returns 0 and the label is just "y = ".
    m_c.clear();
    return;
  }
  // Two end points draw a straight line exactly; only higher degrees need sampling.
  if (m_degree <= 1) {
    const double a = points.front().x - backward, b = points.back().x + forward;
    AddCurvePoint(a, Evaluate(a));
    AddCurvePoint(b, Evaluate(b));
  } else {
    Sample(points, backward, forward);
  }
  ComputeRSquared(points);
}

double PolynomialEquation::Evaluate(double x) const {
  double v = 0, p = 1;
  // m_c[i] belongs to x^i, and p carries the running power.
  for (double c : m_c) {
    v += c * p;
    p *= x;
  }
  return v;
}

double PolynomialEquation::Slope(double x) const {
  double v = 0, p = 1;
  for (size_t i = 1; i < m_c.size(); ++i) {
    v += static_cast<double>(i) * m_c[i] * p;
    p *= x;
  }
  return v;
}

// Writes the highest power first and skips zero coefficients. Signs are separate runs, so numbers
// are written as magnitudes: coefficients 3, -2, 1 give "y = 1x2 - 2x + 3" with the first 2
// raised.
void PolynomialEquation::WriteEquation(std::vector<TrendlineTextRun>& out) const {
  out.push_back({"y = ", false});
  bool first = true;
  for (Int32 i = static_cast<Int32>(m_c.size()) - 1; i >= 0; --i) {
    const double c = m_c[static_cast<size_t>(i)];
    if (c == 0) continue;
    if (first) {
      if (c < 0) out.push_back({"-", false});
    } else {
      out.push_back({c < 0 ? " - " : " + ", false});
    }
    first = false;
    out.push_back({TrendlineNumberText(std::fabs(c), false), false});
    if (i > 0) out.push_back({"x", false});
    if (i > 1) out.push_back({IntText(i), true});
  }
}

// ---- Exponential -----------------------------------------------------------------

void ExponentialEquation::Fit(const std::vector<ChartPoint>& points, double backward, double forward,
                              const double* intercept) {
  // y = c * e^(b*x) becomes ln y = ln c + b*x, a straight line in x. Points with y <= 0 have no
  // logarithm and stay out of the fit.
  std::vector<ChartPoint> kept;
  for (const ChartPoint& p : points)
    if (p.y > 0) kept.push_back({p.x, std::log(p.y)});
  if (kept.size() < 2) return;
  double fixed = 0;
  // The intercept is the curve's value at x = 0, which is c itself, so the solver gets its
  // logarithm. One that is not positive is ignored and c is fitted.
  const bool has_fixed = intercept != nullptr && *intercept > 0;
  if (has_fixed) fixed = std::log(*intercept);
  std::vector<double> c;
  if (!SolvePolynomial(kept, 1, has_fixed ? &fixed : nullptr, c)) return;
  m_c = std::exp(c[0]);
  m_b = c[1];
  // If points were dropped, the curve starts and ends at the kept ones, while R squared still
  // covers all points.
  if (kept.size() == points.size()) {
    Sample(points, backward, forward);
  } else {
    std::vector<ChartPoint> sample;
    for (const ChartPoint& p : points)
      if (p.y > 0) sample.push_back(p);
    Sample(sample, backward, forward);
  }
  ComputeRSquared(points);
}

double ExponentialEquation::Evaluate(double x) const { return m_c * std::exp(m_b * x); }
double ExponentialEquation::Slope(double x) const { return m_b * m_c * std::exp(m_b * x); }

void ExponentialEquation::WriteEquation(std::vector<TrendlineTextRun>& out) const {
  std::string a = "y = ";
  // A factor within 1e-5 of 1 is left out, as is such an exponent: c = 2 and b = 1 give "y = 2e"
  // with a raised "x".
  if (std::fabs(m_c - 1) >= 1e-5) a += TrendlineNumberText(m_c, false);
  a += "e";
  out.push_back({a, false});
  std::string b;
  if (std::fabs(m_b - 1) >= 1e-5) b += TrendlineNumberText(m_b, true);
  b += "x";
  out.push_back({b, true});
}

// ---- Logarithmic and power -----------------------------------------------------

void LogarithmicEquation::Fit(const std::vector<ChartPoint>& points, double backward, double forward,
                              const double*) {
  // y = a * ln x + c is linear in ln x. `kept` holds the transformed points for the solver,
  // `sample` the same points in data units for the curve.
  std::vector<ChartPoint> kept, sample;
  for (const ChartPoint& p : points)
    if (p.x > 0) {
      kept.push_back({std::log(p.x), p.y});
      sample.push_back(p);
    }
  if (kept.size() < 2) return;
  std::vector<double> c;
  if (!SolvePolynomial(kept, 1, nullptr, c)) return;
  m_c = c[0];
  m_a = c[1];
  const bool all = kept.size() == points.size();
  const double x0 = sample.front().x;
  // Sample subtracts this from the first x, so the curve starts no lower than the floor, where the
  // logarithm exists. With all points kept, a first x of 1 and `backward` 3, bb is 0.9 and the
  // start 0.1, not -2.
  const double bb = x0 - std::max(x0 - backward, all ? 0.1 : 1e-300);
  Sample(all ? points : sample, bb, forward);
  ComputeRSquared(points);
}

double LogarithmicEquation::Evaluate(double x) const { return x == 0 ? DBL_MAX : m_a * std::log(x) + m_c; }
double LogarithmicEquation::Slope(double x) const { return x == 0 ? DBL_MAX : m_a / x; }

void LogarithmicEquation::WriteEquation(std::vector<TrendlineTextRun>& out) const {
  std::string s = "y = ";
  if (std::fabs(m_a - 1) >= 1e-5) s += TrendlineNumberText(m_a, true);
  s += "ln(x)";
  if (m_c != 0) s += (m_c < 0 ? " - " : " + ") + TrendlineNumberText(std::fabs(m_c), false);
  out.push_back({s, false});
}

void PowerEquation::Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double*) {
  // Taking logarithms of both sides gives ln y = ln c + b * ln x, so both coordinates must be
  // positive.
  std::vector<ChartPoint> kept, sample;
  for (const ChartPoint& p : points)
    if (p.x > 0 && p.y > 0) {
      kept.push_back({std::log(p.x), std::log(p.y)});
      sample.push_back(p);
    }
  if (kept.size() < 2) return;
  std::vector<double> c;
  if (!SolvePolynomial(kept, 1, nullptr, c)) return;
  m_c = std::exp(c[0]);
  m_b = c[1];
  const bool all = kept.size() == points.size();
  const double x0 = sample.front().x;
  const double bb = x0 - std::max(x0 - backward, all ? 0.1 : 1e-300);
  Sample(all ? points : sample, bb, forward);
  ComputeRSquared(points);
}

double PowerEquation::Evaluate(double x) const { return m_c * std::pow(x, m_b); }
double PowerEquation::Slope(double x) const { return m_c * m_b * std::pow(x, m_b - 1); }

void PowerEquation::WriteEquation(std::vector<TrendlineTextRun>& out) const {
  std::string s = "y = ";
  if (std::fabs(m_c - 1) >= 1e-5) s += TrendlineNumberText(m_c, false);
  s += "x";
  out.push_back({s, false});
  // The exponent is its own raised run: c = 1 and b = 2 give "y = x" and a raised "2".
  if (std::fabs(m_b - 1) >= 1e-5) out.push_back({TrendlineNumberText(m_b, true), true});
}

// ---- Moving average ------------------------------------------------------------

MovingAverageEquation::MovingAverageEquation(Int32 period) : m_period(std::max(period, 2)) {}

// Each average sits at the x of the last point in its window; forecasts and intercept have no
// effect.
void MovingAverageEquation::Fit(const std::vector<ChartPoint>& points, double, double, const double*) {
  const size_t p = static_cast<size_t>(m_period);
  // A period longer than the series has no average to draw.
  if (p > points.size()) return;
  // Period 3 over y = 3, 6, 9, 12 gives 6 at the third point and 9 at the fourth. Starting at p -
  // 1 keeps the unsigned i + 1 - p from wrapping.
  for (size_t i = p - 1; i < points.size(); ++i) {
    double sum = 0;
    for (size_t k = i + 1 - p; k <= i; ++k) sum += points[k].y / static_cast<double>(p);
    AddCurvePoint(points[i].x, sum);
  }
}

}  // namespace Layout
}  // namespace kyv
