// Functions whose value is an array: transposes and matrix products,
// frequency counts and least-squares fits. A cell shows the array's first
// value; the functions around a call (INDEX, SUM, SUMPRODUCT) read all.
#include <cmath>
#include <algorithm>
#include <map>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// The largest array these functions build or invert.
constexpr Int64 kMaxCells = 1 << 18;

struct Matrix {
  Int32 rows = 0, cols = 0;
  std::vector<double> v;
  double& at(Int32 r, Int32 c) { return v[static_cast<size_t>(r) * cols + c]; }
  double at(Int32 r, Int32 c) const { return v[static_cast<size_t>(r) * cols + c]; }
};

Matrix Sized(Int32 rows, Int32 cols) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  m.v.assign(static_cast<size_t>(rows) * cols, 0.0);
  return m;
}

// A range or array of numbers; a cell of anything else is #VALUE!, an
// error the call's.
Matrix NumbersArg(const FormulaResult& a, FormulaSolverImpl& caller) {
  auto g = GridOf(a, caller);
  KYV_ARG_CHECK(g.has_value());
  if (static_cast<Int64>(g->rows) * g->cols > kMaxCells) throw ArgumentError(ExcelError::Num);
  Matrix m = Sized(g->rows, g->cols);
  for (Int32 r = 0; r < g->rows; ++r)
    for (Int32 c = 0; c < g->cols; ++c) {
      const CellValue v = g->Get(r, c);
      if (v.Kind() == 1) m.at(r, c) = std::get<1>(v.m_value);
      else if (v.Kind() == 2) m.at(r, c) = std::get<2>(v.m_value).m_serial;
      else if (v.Kind() == 4 && IsErrorCode(std::get<4>(v.m_value))) {
        KYV_ARG_CHECK(std::get<4>(v.m_value) != ExcelError::Generic);
        throw ArgumentError(std::get<4>(v.m_value));
      } else {
        throw ArgumentError(ExcelError::Value);
      }
    }
  return m;
}

FormulaResult ArrayOf(const Matrix& m) {
  CellValueContainer out;
  for (Int32 r = 0; r < m.rows; ++r)
    for (Int32 c = 0; c < m.cols; ++c) {
      const double x = m.at(r, c);
      out.AddValue(SingleReference(r + 1, c + 1), std::isfinite(x) ? CellValue(x) : CellValue(ExcelError::Num));
    }
  return FormulaResult(std::move(out));
}

// The inverse of a square matrix by Gauss-Jordan elimination with the
// largest pivot; none when it is singular.
std::optional<Matrix> Inverse(Matrix a) {
  const Int32 n = a.rows;
  Matrix inv = Sized(n, n);
  for (Int32 i = 0; i < n; ++i) inv.at(i, i) = 1;
  for (Int32 col = 0; col < n; ++col) {
    Int32 pivot = col;
    for (Int32 r = col + 1; r < n; ++r)
      if (std::fabs(a.at(r, col)) > std::fabs(a.at(pivot, col))) pivot = r;
    if (std::fabs(a.at(pivot, col)) < 1e-300) return std::nullopt;
    for (Int32 c = 0; c < n; ++c) {
      std::swap(a.at(pivot, c), a.at(col, c));
      std::swap(inv.at(pivot, c), inv.at(col, c));
    }
    const double p = a.at(col, col);
    for (Int32 c = 0; c < n; ++c) {
      a.at(col, c) /= p;
      inv.at(col, c) /= p;
    }
    for (Int32 r = 0; r < n; ++r) {
      if (r == col || a.at(r, col) == 0) continue;
      const double f = a.at(r, col);
      for (Int32 c = 0; c < n; ++c) {
        a.at(r, c) -= f * a.at(col, c);
        inv.at(r, c) -= f * inv.at(col, c);
      }
    }
  }
  return inv;
}

}  // namespace

KYV_EXCEL_FUNCTION(TRANSPOSE, "transpose") {
  KYV_ARG_CHECK(args.size() == 1);
  // Whole rows and columns end where the sheet's cells do.
  auto g = GridOf(args[0], caller);
  if (!g) return Err();
  if (static_cast<Int64>(g->rows) * g->cols > kMaxCells) return Err(ExcelError::Num);
  CellValueContainer out;
  for (Int32 r = 0; r < g->rows; ++r)
    for (Int32 c = 0; c < g->cols; ++c) {
      CellValue v = g->Get(r, c);
      // A blank cell reads as 0, as in any array of cells.
      if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty) v = CellValue(0.0);
      out.AddValue(SingleReference(c + 1, r + 1), v);
    }
  return FormulaResult(std::move(out));
}

KYV_EXCEL_FUNCTION(MMULT, "mmult") {
  KYV_ARG_CHECK(args.size() == 2);
  const Matrix a = NumbersArg(args[0], caller), b = NumbersArg(args[1], caller);
  if (a.cols != b.rows) return Err(ExcelError::Value);
  if (static_cast<Int64>(a.rows) * b.cols * a.cols > 64 * kMaxCells) return Err(ExcelError::Num);
  Matrix m = Sized(a.rows, b.cols);
  for (Int32 r = 0; r < a.rows; ++r)
    for (Int32 c = 0; c < b.cols; ++c) {
      double s = 0;
      for (Int32 k = 0; k < a.cols; ++k) s += a.at(r, k) * b.at(k, c);
      m.at(r, c) = s;
    }
  return ArrayOf(m);
}

KYV_EXCEL_FUNCTION(MINVERSE, "minverse") {
  KYV_ARG_CHECK(args.size() == 1);
  const Matrix a = NumbersArg(args[0], caller);
  if (a.rows != a.cols || a.rows > 512) return Err(ExcelError::Value);
  auto inv = Inverse(a);
  if (!inv) return Err(ExcelError::Num);
  return ArrayOf(*inv);
}

KYV_EXCEL_FUNCTION(MUNIT, "munit") {
  KYV_ARG_CHECK(args.size() == 1);
  const double n = std::trunc(NumberArg(args, 0, caller));
  if (n < 1) return Err(ExcelError::Value);
  if (n * n > kMaxCells) return Err(ExcelError::Num);
  Matrix m = Sized(static_cast<Int32>(n), static_cast<Int32>(n));
  for (Int32 i = 0; i < m.rows; ++i) m.at(i, i) = 1;
  return ArrayOf(m);
}

// How many values fall in each bin: up to and including each bin's upper
// bound, and above the last; a column of one more count than bins.
KYV_EXCEL_FUNCTION(FREQUENCY, "frequency") {
  KYV_ARG_CHECK(args.size() == 2);
  NumberList data = CollectNumbers(Args{args[0]}, caller);
  NumberList bins = CollectNumbers(Args{args[1]}, caller);
  if (data.error) return Err(*data.error);
  if (bins.error) return Err(*bins.error);
  std::vector<double> sorted = bins.values;
  std::sort(sorted.begin(), sorted.end());
  std::map<double, double> counts;
  double above = 0;
  for (double x : data.values) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
    if (it == sorted.end()) ++above;
    else ++counts[*it];
  }
  Matrix m = Sized(static_cast<Int32>(bins.values.size()) + 1, 1);
  // Counts go back to the bins in the order given.
  std::map<double, bool> given;
  for (size_t i = 0; i < bins.values.size(); ++i) {
    const double b = bins.values[i];
    m.at(static_cast<Int32>(i), 0) = given[b] ? 0 : counts[b];
    given[b] = true;
  }
  m.at(m.rows - 1, 0) = above;
  return ArrayOf(m);
}

// Every value that occurs most often, in the order first met, as a column.
KYV_EXCEL_FUNCTION(MODE_MULT, "mode.mult") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error) return Err(*n.error);
  std::map<double, size_t> counts;
  size_t best = 1;
  for (double x : n.values) best = std::max(best, ++counts[x]);
  if (best < 2) return Err(ExcelError::NA);
  std::vector<double> modes;
  for (double x : n.values)
    if (counts[x] == best && std::find(modes.begin(), modes.end(), x) == modes.end()) modes.push_back(x);
  Matrix m = Sized(static_cast<Int32>(modes.size()), 1);
  for (size_t i = 0; i < modes.size(); ++i) m.at(static_cast<Int32>(i), 0) = modes[i];
  return ArrayOf(m);
}

namespace {
// A least-squares fit of y on the x variables: known values down a column
// (each x variable a column) or along a row (each a row).
struct Fit {
  std::vector<double> coef;  // the variables' coefficients, then the constant
  Matrix x;                  // the known x, one row per observation
  std::vector<double> y;
  bool constant = true;
  // Statistics.
  std::vector<double> errors;
  double r2 = 0, sey = 0, f = 0, df = 0, ssreg = 0, ssresid = 0;
};

std::optional<Matrix> Observations(const Matrix& raw, bool down, size_t count) {
  Matrix x;
  if (down) {
    if (static_cast<size_t>(raw.rows) != count) return std::nullopt;
    return raw;
  }
  if (static_cast<size_t>(raw.cols) != count) return std::nullopt;
  x = Sized(raw.cols, raw.rows);
  for (Int32 r = 0; r < raw.rows; ++r)
    for (Int32 c = 0; c < raw.cols; ++c) x.at(c, r) = raw.at(r, c);
  return x;
}

std::optional<Fit> FitLine(const Args& args, FormulaSolverImpl& caller, bool logarithmic, ExcelError& error) {
  const Matrix ym = NumbersArg(args[0], caller);
  if (ym.rows != 1 && ym.cols != 1) {
    error = ExcelError::Value;
    return std::nullopt;
  }
  const bool down = ym.cols == 1;
  Fit fit;
  fit.y = ym.v;
  if (logarithmic)
    for (double& v : fit.y) {
      if (v <= 0) {
        error = ExcelError::Num;
        return std::nullopt;
      }
      v = std::log(v);
    }
  const size_t n = fit.y.size();
  if (args.size() > 1 && !args[1].IsEmpty()) {
    auto x = Observations(NumbersArg(args[1], caller), down, n);
    if (!x) {
      error = ExcelError::Ref;
      return std::nullopt;
    }
    fit.x = *x;
  } else {
    fit.x = Sized(static_cast<Int32>(n), 1);
    for (size_t i = 0; i < n; ++i) fit.x.at(static_cast<Int32>(i), 0) = static_cast<double>(i + 1);
  }
  fit.constant = FlagArg(args, 2, true, caller);
  const Int32 k = fit.x.cols;
  const Int32 p = k + (fit.constant ? 1 : 0);
  if (k > 64 || static_cast<Int64>(n) < p) {
    error = ExcelError::Num;
    return std::nullopt;
  }
  // The normal equations over the variables and the constant (as a column
  // of ones).
  auto column = [&](Int32 i, Int32 j) { return j < k ? fit.x.at(i, j) : 1.0; };
  Matrix xtx = Sized(p, p);
  std::vector<double> xty(static_cast<size_t>(p), 0.0);
  for (size_t i = 0; i < n; ++i)
    for (Int32 a = 0; a < p; ++a) {
      xty[a] += column(static_cast<Int32>(i), a) * fit.y[i];
      for (Int32 b = 0; b < p; ++b) xtx.at(a, b) += column(static_cast<Int32>(i), a) * column(static_cast<Int32>(i), b);
    }
  auto inv = Inverse(xtx);
  if (!inv) {
    error = ExcelError::Num;
    return std::nullopt;
  }
  std::vector<double> beta(static_cast<size_t>(p), 0.0);
  for (Int32 a = 0; a < p; ++a)
    for (Int32 b = 0; b < p; ++b) beta[a] += inv->at(a, b) * xty[b];
  fit.coef.assign(beta.begin(), beta.begin() + k);
  fit.coef.push_back(fit.constant ? beta[k] : 0.0);
  // Statistics of the fit.
  double mean = 0;
  for (double v : fit.y) mean += v;
  mean /= static_cast<double>(n);
  for (size_t i = 0; i < n; ++i) {
    double predicted = fit.coef[k];
    for (Int32 j = 0; j < k; ++j) predicted += fit.coef[j] * fit.x.at(static_cast<Int32>(i), j);
    fit.ssresid += (fit.y[i] - predicted) * (fit.y[i] - predicted);
    fit.ssreg += fit.constant ? (predicted - mean) * (predicted - mean) : predicted * predicted;
  }
  fit.df = static_cast<double>(n) - p;
  const double total = fit.ssreg + fit.ssresid;
  fit.r2 = total == 0 ? 1 : fit.ssreg / total;
  fit.sey = fit.df > 0 ? std::sqrt(fit.ssresid / fit.df) : 0;
  fit.f = fit.df > 0 && fit.ssresid > 0 ? (fit.ssreg / k) / (fit.ssresid / fit.df) : 0;
  fit.errors.assign(static_cast<size_t>(k) + 1, 0.0);
  const double s2 = fit.df > 0 ? fit.ssresid / fit.df : 0;
  for (Int32 j = 0; j < k; ++j) fit.errors[j] = std::sqrt(std::max(0.0, s2 * inv->at(j, j)));
  if (fit.constant) fit.errors[k] = std::sqrt(std::max(0.0, s2 * inv->at(k, k)));
  return fit;
}

// LINEST and LOGEST: the coefficients from the last variable to the first,
// then the constant; with the statistics, four rows more.
FormulaResult Estimate(const Args& args, FormulaSolverImpl& caller, bool logarithmic) {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 4);
  ExcelError error = ExcelError::Generic;
  auto fit = FitLine(args, caller, logarithmic, error);
  if (!fit) return Err(error);
  const bool stats = FlagArg(args, 3, false, caller);
  const Int32 k = static_cast<Int32>(fit->coef.size()) - 1;
  CellValueContainer out;
  auto put = [&](Int32 r, Int32 c, double v) {
    out.AddValue(SingleReference(r, c), std::isfinite(v) ? CellValue(v) : CellValue(ExcelError::Num));
  };
  for (Int32 j = 0; j <= k; ++j) {
    const double v = j < k ? fit->coef[k - 1 - j] : fit->coef[k];
    put(1, j + 1, logarithmic ? std::exp(v) : v);
  }
  if (stats) {
    for (Int32 j = 0; j <= k; ++j) {
      if (j == k && !fit->constant) out.AddValue(SingleReference(2, j + 1), CellValue(ExcelError::NA));
      else put(2, j + 1, j < k ? fit->errors[k - 1 - j] : fit->errors[k]);
    }
    const double rows[3][2] = {{fit->r2, fit->sey}, {fit->f, fit->df}, {fit->ssreg, fit->ssresid}};
    for (Int32 r = 0; r < 3; ++r)
      for (Int32 c = 0; c <= k; ++c) {
        if (c < 2) put(r + 3, c + 1, rows[r][c]);
        else out.AddValue(SingleReference(r + 3, c + 1), CellValue(ExcelError::NA));
      }
  }
  return FormulaResult(std::move(out));
}

// TREND and GROWTH: the fitted values at new x (the known x by default),
// shaped as the new x's observations.
FormulaResult Predict(const Args& args, FormulaSolverImpl& caller, bool logarithmic) {
  KYV_ARG_CHECK(args.size() >= 1 && args.size() <= 4);
  Args fit_args{args[0]};
  fit_args.push_back(args.size() > 1 ? args[1] : FormulaResult(ExcelError::Empty));
  fit_args.push_back(args.size() > 3 ? args[3] : FormulaResult(ExcelError::Empty));
  ExcelError error = ExcelError::Generic;
  auto fit = FitLine(fit_args, caller, logarithmic, error);
  if (!fit) return Err(error);
  const Int32 k = static_cast<Int32>(fit->coef.size()) - 1;
  Matrix at = fit->x;
  bool down = true;
  if (args.size() > 2 && !args[2].IsEmpty()) {
    const Matrix raw = NumbersArg(args[2], caller);
    // The new x lie as the known ones do: a variable per column, or per row.
    if (raw.cols == k) {
      at = raw;
    } else if (raw.rows == k) {
      at = Sized(raw.cols, raw.rows);
      for (Int32 r = 0; r < raw.rows; ++r)
        for (Int32 c = 0; c < raw.cols; ++c) at.at(c, r) = raw.at(r, c);
      down = false;
    } else if (k == 1) {
      at = Sized(static_cast<Int32>(raw.v.size()), 1);
      for (size_t i = 0; i < raw.v.size(); ++i) at.at(static_cast<Int32>(i), 0) = raw.v[i];
      down = raw.cols == 1;
    } else {
      return Err(ExcelError::Ref);
    }
  }
  Matrix m = down ? Sized(at.rows, 1) : Sized(1, at.rows);
  for (Int32 i = 0; i < at.rows; ++i) {
    double v = fit->coef[k];
    for (Int32 j = 0; j < k; ++j) v += fit->coef[j] * at.at(i, j);
    m.v[static_cast<size_t>(i)] = logarithmic ? std::exp(v) : v;
  }
  return ArrayOf(m);
}
}  // namespace

KYV_EXCEL_FUNCTION(LINEST, "linest") { return Estimate(args, caller, false); }
KYV_EXCEL_FUNCTION(LOGEST, "logest") { return Estimate(args, caller, true); }
KYV_EXCEL_FUNCTION(TREND, "trend") { return Predict(args, caller, false); }
KYV_EXCEL_FUNCTION(GROWTH, "growth") { return Predict(args, caller, true); }

void RegisterArrayFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, TRANSPOSE, "transpose");
  KYV_REGISTER(r, MMULT, "mmult");
  KYV_REGISTER(r, MINVERSE, "minverse");
  KYV_REGISTER(r, MUNIT, "munit");
  KYV_REGISTER(r, FREQUENCY, "frequency");
  KYV_REGISTER(r, MODE_MULT, "mode.mult");
  KYV_REGISTER(r, LINEST, "linest");
  KYV_REGISTER(r, LOGEST, "logest");
  KYV_REGISTER(r, TREND, "trend");
  KYV_REGISTER(r, GROWTH, "growth");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
