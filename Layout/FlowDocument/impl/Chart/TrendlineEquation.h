#pragma once
// Trendline equations: least-squares fits over point arrays (no chart is
// needed), the curve to draw in data units, R squared and the label texts.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

struct ChartPoint {
  double x = 0;
  double y = 0;
};

// One piece of a trendline label; superscript pieces are raised.
struct TrendlineTextRun {
  std::string text;
  bool superscript = false;
};

// Trendline types.
enum : Int32 {
  eTrendlineTypeInvalid = 0,
  kTrendlineExp = 1,
  kTrendlineLinear = 2,
  kTrendlineLog = 3,
  kTrendlineMovingAvg = 4,
  kTrendlinePoly = 5,
  kTrendlinePower = 6,
};

// The fitting matrix holds seven coefficients.
constexpr Int32 kMaxPolynomialDegree = 6;

// Label number text: "%g" below 1e-4 in magnitude, else four (or, with
// `short_form`, three) decimals without trailing zeros.
std::string TrendlineNumberText(double v, bool short_form);

class TrendlineEquation {
public:
  virtual ~TrendlineEquation() = default;
  // `points` sorted by x; forecasts in x units; `intercept` may be null.
  virtual void Fit(const std::vector<ChartPoint>& points, double backward, double forward,
                   const double* intercept) = 0;
  virtual void WriteRSquared(std::vector<TrendlineTextRun>& out) const;
  virtual void WriteEquation(std::vector<TrendlineTextRun>& out) const = 0;
  virtual double Evaluate(double x) const = 0;
  virtual double Slope(double x) const = 0;

  const std::vector<ChartPoint>& Curve() const { return m_curve; }
  double MinY() const { return m_min_y; }
  double MaxY() const { return m_max_y; }
  double RSquared() const { return m_r_squared; }

  static std::unique_ptr<TrendlineEquation> Create(Int32 type, Int32 order, Int32 period);

protected:
  void Sample(const std::vector<ChartPoint>& points, double backward, double forward);
  void AddCurvePoint(double x, double y);
  void ComputeRSquared(const std::vector<ChartPoint>& points);

  std::vector<ChartPoint> m_curve;
  double m_min_y = 0;
  double m_max_y = 0;
  double m_r_squared = 0;
};

class PolynomialEquation : public TrendlineEquation {
public:
  // Degrees above six are fitted as six.
  explicit PolynomialEquation(Int32 degree);
  void Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double* intercept) override;
  void WriteEquation(std::vector<TrendlineTextRun>& out) const override;
  double Evaluate(double x) const override;
  double Slope(double x) const override;
  Int32 Degree() const { return m_degree; }
  const std::vector<double>& Coefficients() const { return m_c; }

private:
  Int32 m_degree;
  std::vector<double> m_c;
};

class ExponentialEquation : public TrendlineEquation {
public:
  void Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double* intercept) override;
  void WriteEquation(std::vector<TrendlineTextRun>& out) const override;
  double Evaluate(double x) const override;
  double Slope(double x) const override;
  double C() const { return m_c; }
  double B() const { return m_b; }

private:
  double m_c = 0;
  double m_b = 0;
};

class LogarithmicEquation : public TrendlineEquation {
public:
  void Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double* intercept) override;
  void WriteEquation(std::vector<TrendlineTextRun>& out) const override;
  double Evaluate(double x) const override;
  double Slope(double x) const override;
  double A() const { return m_a; }
  double C() const { return m_c; }

private:
  double m_c = 0;
  double m_a = 0;
};

class PowerEquation : public TrendlineEquation {
public:
  void Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double* intercept) override;
  void WriteEquation(std::vector<TrendlineTextRun>& out) const override;
  double Evaluate(double x) const override;
  double Slope(double x) const override;
  double C() const { return m_c; }
  double B() const { return m_b; }

private:
  double m_c = 0;
  double m_b = 0;
};

class MovingAverageEquation : public TrendlineEquation {
public:
  // A period below 2 counts as 2.
  explicit MovingAverageEquation(Int32 period);
  void Fit(const std::vector<ChartPoint>& points, double backward, double forward, const double* intercept) override;
  void WriteRSquared(std::vector<TrendlineTextRun>&) const override {}
  void WriteEquation(std::vector<TrendlineTextRun>&) const override {}
  double Evaluate(double) const override { return 0; }
  double Slope(double) const override { return 0; }
  Int32 Period() const { return m_period; }

private:
  Int32 m_period;
};

}  // namespace Layout
}  // namespace kyv
