// Aggregation and statistical functions.
#include <algorithm>
#include <cmath>

#include "Common/NumberFormat.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

bool IsBlank(const CellValue& v) {
  return v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty;
}

// The numbers MAX and MIN compare: numbers in cells (blank cells and texts
// skipped), direct arguments converted.
std::optional<std::vector<double>> ExtremeValues(const Args& args, FormulaSolverImpl& caller) {
  std::vector<double> out;
  bool failed = false;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      if (v.Kind() == 1) out.push_back(std::get<1>(v.m_value));
      else if (v.Kind() == 2) out.push_back(std::get<2>(v.m_value).m_serial);
      else if (v.Kind() == 4) {
        if (IsErrorCode(std::get<4>(v.m_value))) {
          if (std::get<4>(v.m_value) != ExcelError::Generic) throw ArgumentError(std::get<4>(v.m_value));
          failed = true;
          return false;
        }
        if (!from_cells && IsBlank(v)) out.push_back(0);
      } else if (!from_cells) {
        auto d = FormulaResultDoubleVisitor{&caller}.Convert(v);
        if (!d) {
          failed = true;
          return false;
        }
        out.push_back(*d);
      }
      return true;
    });
    if (failed) return std::nullopt;
  }
  return out;
}

// The value of an aggregate that met an error or no number: the error, or
// what the aggregate shows for no numbers.
FormulaResult FromList(const NumberList& n, FormulaResult none) {
  if (n.error) return Err(*n.error);
  if (n.values.empty()) return n.dropped ? Err() : none;
  return FormulaResult(0.0);
}

}  // namespace

KYV_EXCEL_FUNCTION(SUM, "sum") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error || n.values.empty()) return FromList(n, FormulaResult(0.0));
  double s = 0;
  for (double v : n.values) s += v;
  return FormulaResult(s);
}

KYV_EXCEL_FUNCTION(AVERAGE, "average") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error || n.values.empty()) return FromList(n, Err(ExcelError::Div0));
  double s = 0;
  for (double v : n.values) s += v;
  return FormulaResult(s / static_cast<double>(n.values.size()));
}

KYV_EXCEL_FUNCTION(MEDIAN, "median") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error || n.values.empty()) return FromList(n, Err(ExcelError::Num));
  auto& v = n.values;
  std::sort(v.begin(), v.end());
  size_t c = v.size();
  if (c % 2) return FormulaResult(v[c / 2]);
  return FormulaResult((v[c / 2 - 1] + v[c / 2]) * 0.5);
}

KYV_EXCEL_FUNCTION(MAX, "max") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = ExtremeValues(args, caller);
  if (!v) return Err();
  if (v->empty()) return FormulaResult(0.0);
  return FormulaResult(*std::max_element(v->begin(), v->end()));
}

KYV_EXCEL_FUNCTION(MIN, "min") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = ExtremeValues(args, caller);
  if (!v) return Err();
  if (v->empty()) return FormulaResult(0.0);
  return FormulaResult(*std::min_element(v->begin(), v->end()));
}

KYV_EXCEL_FUNCTION(COUNT, "count") {
  double count = 0;
  for (const auto& a : args) {
    if (!IsMultiValued(a) && a.Kind() == 4) return Err();
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      if (v.Kind() == 1 || v.Kind() == 2) ++count;
      else if (v.Kind() == 0) {
        const std::string& s = std::get<0>(v.m_value);
        if (!from_cells && TextToNumber(s)) ++count;
        else if (from_cells) {
          try {
            auto d = Common::DataFormatter::DateFromString(s);
            if (d && d->m_date != DateTime::kNotADate && s.find_first_not_of("0123456789") != std::string::npos) ++count;
          } catch (...) {
          }
        }
      } else if (v.Kind() == 3 && !from_cells) {
        ++count;
      }
      return true;
    });
  }
  return FormulaResult(count);
}

KYV_EXCEL_FUNCTION(COUNTA, "counta") {
  double count = 0;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool) {
      if (v.Kind() == 4) {
        ExcelError e = std::get<4>(v.m_value);
        if (e == ExcelError::Empty || e == ExcelError::Hidden || e == ExcelError::NoCell)
          return true;
      }
      ++count;
      return true;
    });
  }
  return FormulaResult(count);
}

KYV_EXCEL_FUNCTION(COUNTBLANK, "countblank") {
  double count = 0;
  for (const auto& a : args) {
    FormulaResult r = a;
    if (r.IsRange()) r = caller.SolveRange(std::get<6>(r.m_value).m_text, false);
    if (!r.IsContainer()) {
      if (IsBlank(FormulaResultToCellValue(r))) ++count;
      continue;
    }
    // A walk stops at the sheet's used extent: the cells past it are blank
    // too, so the blanks are the range's cells less those holding a value.
    const CellValueContainer& cells = std::get<5>(r.m_value);
    double total = static_cast<double>(cells.m_values.size());
    for (const RangeReference& ref : cells.m_ranges) {
      total += static_cast<double>(ref.m_single_cellrefs.size());
      for (const CellRect& area : ref.m_areas)
        total += (std::abs(static_cast<double>(area.last.row - area.first.row)) + 1) *
                 (std::abs(static_cast<double>(area.last.column - area.first.column)) + 1);
    }
    double filled = 0;
    cells.ForEach([&](const SingleReference&, const CellValue& v) {
      if (!IsBlank(v)) ++filled;
      return true;
    });
    count += total - filled;
  }
  return FormulaResult(count);
}

KYV_EXCEL_FUNCTION(SUMPRODUCT, "sumproduct") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto array_of = [&](const FormulaResult& a) -> std::vector<CellValue> {
    FormulaResult r = a;
    if (r.IsRange()) r = caller.SolveRange(std::get<6>(r.m_value).m_text, false);
    std::vector<CellValue> out;
    if (r.IsContainer()) {
      for (auto& p : std::get<5>(r.m_value).Values()) out.push_back(std::move(p.second));
    } else if (!a.IsRange()) {
      out.push_back(FormulaResultToCellValue(r));
    } else {
      KYV_ARG_CHECK(r.IsContainer());
    }
    return out;
  };
  std::vector<CellValue> first = array_of(args[0]);
  std::vector<double> products(first.size(), 0.0);
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].Kind() == 1) products[i] = std::get<1>(first[i].m_value);
    else if (first[i].Kind() == 4 && IsErrorCode(std::get<4>(first[i].m_value)))
      return Err(ExcelError::Value);
  }
  for (size_t k = 1; k < args.size(); ++k) {
    std::vector<CellValue> next = array_of(args[k]);
    if (next.size() != products.size()) return Err(ExcelError::Value);
    for (size_t i = 0; i < next.size(); ++i)
      products[i] *= next[i].Kind() == 1 ? std::get<1>(next[i].m_value) : 0.0;
  }
  double s = 0;
  for (double p : products) s += p;
  return FormulaResult(s);
}

// The rank of a number in a list; a number not in the list has no rank.
KYV_EXCEL_FUNCTION(RANK, "rank") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 3);
  auto x = ToNumber(args[0], caller);
  if (!x) return Err();
  bool ascending = false;
  if (args.size() == 3) {
    auto o = ToNumber(args[2], caller);
    if (!o) return Err();
    ascending = *o != 0;
  }
  std::vector<double> v;
  ForEachValue(args[1], caller, [&](const CellValue& c, bool) {
    if (c.Kind() == 1) v.push_back(std::get<1>(c.m_value));
    return true;
  });
  if (std::find(v.begin(), v.end(), *x) == v.end()) return Err();
  double rank = 1;
  for (double d : v)
    if (ascending ? d < *x : d > *x) ++rank;
  return FormulaResult(rank);
}

namespace {
FormulaResult Percentile(Args& args, FormulaSolverImpl& caller, bool exclusive) {
  KYV_ARG_CHECK(args.size() == 2);
  auto k = ToNumber(args[1], caller);
  if (!k || std::isnan(*k) || *k < 0 || *k > 1) return Err();
  if (!IsMultiValued(args[0]) && args[0].Kind() == 4) return Err();
  std::vector<double> v;
  ForEachValue(args[0], caller, [&](const CellValue& c, bool) {
    if (c.Kind() == 1) v.push_back(std::get<1>(c.m_value));
    return true;
  });
  if (v.empty()) return Err(ExcelError::Num);
  std::sort(v.begin(), v.end());
  double n = static_cast<double>(v.size());
  if (exclusive) {
    // Rank k * (n + 1), between the first and the last value.
    double h = *k * (n + 1);
    if (h < 1 || h > n) return Err(ExcelError::Num);
    size_t i = static_cast<size_t>(std::floor(h));
    double f = h - std::floor(h);
    if (i >= v.size()) return FormulaResult(v.back());
    return FormulaResult(v[i - 1] + f * (v[i] - v[i - 1]));
  }
  double m = (n - 1) * *k;
  size_t i = static_cast<size_t>(m);
  double f = m - static_cast<double>(i);
  if (i + 1 >= v.size()) return FormulaResult(v[i]);
  return FormulaResult(v[i] + f * (v[i + 1] - v[i]));
}
}  // namespace

KYV_EXCEL_FUNCTION(PERCENTILE, "percentile") { return Percentile(args, caller, false); }
KYV_EXCEL_FUNCTION(PERCENTILE_INC, "percentile.inc") { return Percentile(args, caller, false); }
KYV_EXCEL_FUNCTION(PERCENTILE_EXC, "percentile.exc") { return Percentile(args, caller, true); }

// Re-dispatches to the aggregate its function number names.
class SUBTOTAL : public ExcelFunction {
public:
  std::string GetName() const override { return "subtotal"; }
  FormulaResult Solve(FormulaResult& result, size_t& index, const TokenList& tokens,
                      FormulaSolverImpl& caller) override {
    const size_t start = index;
    size_t close = start;
    int level = 0;
    for (; close < tokens.size(); ++close) {
      const Token& t = *tokens[close];
      if (t.GetType() != Token::Function) continue;
      if (t.GetSubType() == Token::Start) ++level;
      if (t.GetSubType() == Token::Stop && --level == 0) break;
    }
    KYV_ARG_CHECK(close < tokens.size() && close >= start + 3);
    // The function number is one token.
    FormulaSolverImpl probe(caller.m_data, caller.m_names, caller.m_ref, caller.m_second_ref,
                            caller.m_exclude_hidden);
    size_t i = 0;
    TokenList one{tokens[start + 1]};
    FormulaResult fnum(ExcelError::Generic);
    if (probe.SolveToken(i, one) && probe.m_operands.size() == 1) fnum = probe.m_operands[0];
    auto d = ToNumber(fnum, caller);
    index = close;
    if (!d) {
      caller.m_operators.pop_back();
      return result = Err();
    }
    Int64 f = static_cast<Int64>(RoundHalfAwayFromZero(*d));
    if (f >= 100) {
      caller.m_exclude_hidden = true;
      f -= 100;
    }
    const char* name = nullptr;
    switch (f) {
      case 1: name = "AVERAGE"; break;
      case 2: name = "COUNT"; break;
      case 3: name = "COUNTA"; break;
      case 4: name = "MAX"; break;
      case 5: name = "MIN"; break;
      case 6: name = "PRODUCT"; break;
      case 7: name = "STDEV"; break;
      case 8: name = "STDEVP"; break;
      case 9: name = "SUM"; break;
      case 10: name = "VAR"; break;
      case 11: name = "VARP"; break;
      default: break;
    }
    if (!name) {
      if (!caller.m_operators.empty() && caller.m_operators.back() == "f")
        caller.m_operators.pop_back();
      return result = Err();
    }
    TokenList sub;
    sub.push_back(std::make_shared<Token>(name, Token::Function, Token::Start));
    for (size_t k = start + 3; k <= close; ++k) sub.push_back(tokens[k]);
    // The sentinel pushed for SUBTOTAL serves the inner call.
    size_t j = 0;
    result = caller.SolveFunction(j, sub);
    return result;
  }
};

namespace {
// The variance of the numbers, of a sample (divided by n - 1) or of the
// whole population (by n); too few numbers divide by zero.
FormulaResult Variance(Args& args, FormulaSolverImpl& caller, bool sample, bool root) {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error) return Err(*n.error);
  const size_t count = n.values.size();
  if (count < (sample ? 2u : 1u)) return n.dropped ? Err() : Err(ExcelError::Div0);
  double mean = 0;
  for (double v : n.values) mean += v;
  mean /= static_cast<double>(count);
  double squares = 0;
  for (double v : n.values) squares += (v - mean) * (v - mean);
  const double var = squares / static_cast<double>(sample ? count - 1 : count);
  return FormulaResult(root ? std::sqrt(var) : var);
}

// The k-th largest or smallest number, k taken down to a whole number; k
// outside 1..count is #NUM!.
FormulaResult Ordered(Args& args, FormulaSolverImpl& caller, bool largest) {
  KYV_ARG_CHECK(args.size() == 2);
  Args list{args[0]};
  NumberList n = CollectNumbers(list, caller);
  if (n.error) return Err(*n.error);
  auto k = ToNumber(args[1], caller);
  if (!k) ThrowIfErrorArgument(args[1], caller);
  if (!k) return Err();
  const double rank = std::floor(*k);
  if (!(rank >= 1 && rank <= static_cast<double>(n.values.size()))) return Err(ExcelError::Num);
  auto& v = n.values;
  const size_t i = static_cast<size_t>(rank) - 1;
  if (largest) std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end(), std::greater<double>());
  else std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return FormulaResult(v[i]);
}
}  // namespace

KYV_EXCEL_FUNCTION(STDEV, "stdev") { return Variance(args, caller, true, true); }
KYV_EXCEL_FUNCTION(STDEV_S, "stdev.s") { return Variance(args, caller, true, true); }
KYV_EXCEL_FUNCTION(STDEVP, "stdevp") { return Variance(args, caller, false, true); }
KYV_EXCEL_FUNCTION(STDEV_P, "stdev.p") { return Variance(args, caller, false, true); }
KYV_EXCEL_FUNCTION(VAR, "var") { return Variance(args, caller, true, false); }
KYV_EXCEL_FUNCTION(VAR_S, "var.s") { return Variance(args, caller, true, false); }
KYV_EXCEL_FUNCTION(VARP, "varp") { return Variance(args, caller, false, false); }
KYV_EXCEL_FUNCTION(VAR_P, "var.p") { return Variance(args, caller, false, false); }
KYV_EXCEL_FUNCTION(LARGE, "large") { return Ordered(args, caller, true); }
KYV_EXCEL_FUNCTION(SMALL, "small") { return Ordered(args, caller, false); }

void RegisterStatFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, SUM, "sum");
  KYV_REGISTER(r, AVERAGE, "average");
  KYV_REGISTER(r, MEDIAN, "median");
  KYV_REGISTER(r, MAX, "max");
  KYV_REGISTER(r, MIN, "min");
  KYV_REGISTER(r, COUNT, "count");
  KYV_REGISTER(r, COUNTA, "counta");
  KYV_REGISTER(r, COUNTBLANK, "countblank");
  KYV_REGISTER(r, SUMPRODUCT, "sumproduct");
  KYV_REGISTER(r, RANK, "rank");
  KYV_REGISTER(r, PERCENTILE, "percentile");
  KYV_REGISTER(r, PERCENTILE_INC, "percentile.inc");
  KYV_REGISTER(r, PERCENTILE_EXC, "percentile.exc");
  KYV_REGISTER(r, SUBTOTAL, "subtotal");
  KYV_REGISTER(r, STDEV, "stdev");
  KYV_REGISTER(r, STDEV_S, "stdev.s");
  KYV_REGISTER(r, STDEVP, "stdevp");
  KYV_REGISTER(r, STDEV_P, "stdev.p");
  KYV_REGISTER(r, VAR, "var");
  KYV_REGISTER(r, VAR_S, "var.s");
  KYV_REGISTER(r, VARP, "varp");
  KYV_REGISTER(r, VAR_P, "var.p");
  KYV_REGISTER(r, LARGE, "large");
  KYV_REGISTER(r, SMALL, "small");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
