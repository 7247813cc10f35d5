// Criteria matching and conditional aggregation. A criterion is parsed once
// into an operator and an operand and compared with each cell's value; no
// cell content ever becomes formula text.
#include <cmath>
#include <cstring>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

class Criterion {
public:
  enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

  explicit Criterion(const CellValue& c) {
    switch (c.Kind()) {
      case 1: m_number = std::get<1>(c.m_value); return;
      case 2: m_number = std::get<2>(c.m_value).m_serial; return;
      case 3: m_bool = std::get<3>(c.m_value); return;
      case 4:
        if (std::get<4>(c.m_value) == ExcelError::Empty) {
          m_blank = true;
          return;
        }
        m_never = true;
        return;
      default: break;
    }
    std::string s = std::get<0>(c.m_value);
    static const std::pair<const char*, Op> ops[] = {{"<=", Op::Le}, {">=", Op::Ge},
                                                     {"<>", Op::Ne}, {"<", Op::Lt},
                                                     {">", Op::Gt},  {"=", Op::Eq}};
    for (const auto& o : ops) {
      size_t n = std::strlen(o.first);
      if (s.compare(0, n, o.first) == 0) {
        m_op = o.second;
        s.erase(0, n);
        break;
      }
    }
    if (s.empty()) {
      m_blank = true;
      return;
    }
    if (auto d = TextToNumber(s)) {
      m_number = *d;
      return;
    }
    if (TextEqualsNoCase(s, "true") || TextEqualsNoCase(s, "false")) {
      m_bool = TextEqualsNoCase(s, "true");
      return;
    }
    m_text = ToLowerUtf8(s);
    m_wild = (m_op == Op::Eq || m_op == Op::Ne) && HasWildcard(s);
  }

  bool Matches(const CellValue& v) const {
    if (m_never) return false;
    bool is_error = v.Kind() == 4 && std::get<4>(v.m_value) != ExcelError::Empty;
    if (is_error) return false;
    bool blank = (v.Kind() == 4) || (v.Kind() == 0 && std::get<0>(v.m_value).empty());
    if (m_blank) {
      // "" and "=" match blank cells; "<>" matches every cell with content.
      if (m_op == Op::Eq) return blank;
      if (m_op == Op::Ne) return !blank;
      return false;
    }
    std::optional<int> cmp;
    if (m_number) {
      std::optional<double> x;
      if (v.Kind() == 1) x = std::get<1>(v.m_value);
      else if (v.Kind() == 2) x = std::get<2>(v.m_value).m_serial;
      else if (v.Kind() == 0 && m_op == Op::Eq) x = TextToNumber(std::get<0>(v.m_value));
      if (x) cmp = *x < *m_number ? -1 : (*x > *m_number ? 1 : 0);
    } else if (m_bool) {
      if (v.Kind() == 3) {
        bool b = std::get<3>(v.m_value);
        cmp = b == *m_bool ? 0 : (b ? 1 : -1);
      }
    } else if (v.Kind() == 0) {
      // Both sides lower-cased: the criterion once, the cell here.
      std::string t = ToLowerUtf8(std::get<0>(v.m_value));
      if (m_wild) {
        bool m = WildcardMatch(m_text, t, false);
        return m_op == Op::Eq ? m : !m;
      }
      int c = t.compare(m_text);
      cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (!cmp) return m_op == Op::Ne;
    switch (m_op) {
      case Op::Eq: return *cmp == 0;
      case Op::Ne: return *cmp != 0;
      case Op::Lt: return *cmp < 0;
      case Op::Le: return *cmp <= 0;
      case Op::Gt: return *cmp > 0;
      default: return *cmp >= 0;
    }
  }

private:
  Op m_op = Op::Eq;
  std::optional<double> m_number;
  std::optional<bool> m_bool;
  std::string m_text;
  bool m_wild = false;
  bool m_blank = false;
  bool m_never = false;
};

CellValue CriterionValue(const FormulaResult& a, FormulaSolverImpl& caller) {
  FormulaResult v = a;
  if (v.IsRange()) v = caller.SolveRange(std::get<6>(v.m_value).m_text, false);
  if (v.IsName()) return CellValue(std::get<7>(v.m_value).text);
  return FormulaResultToCellValue(v);
}

struct Condition {
  Grid grid;
  Criterion criterion;
};

// The pairs (range, criterion) from args[start] on; nothing when a range is
// not a rectangle.
std::optional<std::vector<Condition>> Conditions(const Args& args, size_t start,
                                                 FormulaSolverImpl& caller) {
  std::vector<Condition> out;
  for (size_t i = start; i + 1 < args.size(); i += 2) {
    auto g = GridOf(args[i], caller);
    if (!g) return std::nullopt;
    out.push_back(Condition{*g, Criterion(CriterionValue(args[i + 1], caller))});
  }
  return out;
}

// Whether every condition holds at offset (r, c); a range smaller than the
// first is never read past its end.
bool AllMatch(const std::vector<Condition>& conds, Int32 r, Int32 c) {
  for (const auto& k : conds) {
    if (r >= k.grid.rows || c >= k.grid.cols) return false;
    if (!k.criterion.Matches(k.grid.Get(r, c))) return false;
  }
  return true;
}

// Hands every number of `values` where the conditions hold to f; counts
// the matching cells when there are no values.
void EachMatch(const Grid& shape, const std::optional<Grid>& values, const std::vector<Condition>& conds,
               double& count, const std::function<void(double)>& f) {
  for (Int32 r = 0; r < shape.rows; ++r)
    for (Int32 c = 0; c < shape.cols; ++c) {
      if (!AllMatch(conds, r, c)) continue;
      if (!values) {
        ++count;
        continue;
      }
      CellValue v = values->provider ? values->provider->GetCellValue(
                                           SingleReference(values->first.row + r,
                                                           values->first.column + c),
                                           values->exclude_hidden)
                                     : values->Get(r, c);
      if (v.Kind() == 1) {
        f(std::get<1>(v.m_value));
        ++count;
      } else if (v.Kind() == 2) {
        f(std::get<2>(v.m_value).m_serial);
        ++count;
      }
    }
}

// Sums (and counts) the values of `values` where the conditions hold.
void Aggregate(const Grid& shape, const std::optional<Grid>& values,
               const std::vector<Condition>& conds, double& sum, double& count) {
  EachMatch(shape, values, conds, count, [&](double v) { sum += v; });
}

}  // namespace

KYV_EXCEL_FUNCTION(COUNTIF, "countif") {
  KYV_ARG_CHECK(args.size() == 2);
  auto conds = Conditions(args, 0, caller);
  if (!conds || conds->empty()) return Err();
  double sum = 0, count = 0;
  Aggregate((*conds)[0].grid, std::nullopt, *conds, sum, count);
  return FormulaResult(count);
}

KYV_EXCEL_FUNCTION(COUNTIFS, "countifs") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() % 2 == 0);
  auto conds = Conditions(args, 0, caller);
  if (!conds || conds->empty()) return Err();
  double sum = 0, count = 0;
  Aggregate((*conds)[0].grid, std::nullopt, *conds, sum, count);
  return FormulaResult(count);
}

namespace {
FormulaResult SumOrAverageIf(Args& args, FormulaSolverImpl& caller, bool average) {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto conds = Conditions(args, 0, caller);
  if (!conds || conds->empty()) return Err();
  const Grid& shape = (*conds)[0].grid;
  std::optional<Grid> values = shape;
  if (args.size() == 3) {
    // The sum range takes the criteria range's shape from its top-left cell.
    auto g = GridOf(args[2], caller, false);
    if (!g) return Err();
    g->rows = shape.rows;
    g->cols = shape.cols;
    values = g;
  }
  double sum = 0, count = 0;
  Aggregate(shape, values, *conds, sum, count);
  if (!average) return FormulaResult(sum);
  if (count == 0) return Err(ExcelError::Div0);
  return FormulaResult(sum / count);
}
}  // namespace

KYV_EXCEL_FUNCTION(SUMIF, "sumif") { return SumOrAverageIf(args, caller, false); }
KYV_EXCEL_FUNCTION(AVERAGEIF, "averageif") { return SumOrAverageIf(args, caller, true); }

// SUMIFS remembers its sums for the solver chain, keyed by the sheet, the
// calling cell and the call's text, so repeated evaluations stay cheap and a
// same-looking call on another sheet or cell is never confused with this one.
class SUMIFS : public ArgumentFunction {
public:
  std::string GetName() const override { return "sumifs"; }
  FormulaResult Solve(FormulaResult& result, size_t& index, const TokenList& tokens,
                      FormulaSolverImpl& caller) override {
    std::string key = std::string(caller.m_data ? caller.m_data->GetSheetName() : "") + "|";
    if (caller.m_ref) key += std::to_string(caller.m_ref->row) + "," + std::to_string(caller.m_ref->column);
    key += "|";
    int level = 0;
    for (size_t i = index; i < tokens.size(); ++i) {
      const Token& t = *tokens[i];
      key += std::to_string(t.GetType()) + ":" + t.GetStringValue() + "\x1f";
      if (t.GetType() == Token::Function) {
        if (t.GetSubType() == Token::Start) ++level;
        if (t.GetSubType() == Token::Stop && --level == 0) break;
      }
    }
    auto& cache = caller.Chain().sumifs_cache;
    Args args;
    GetArguments(args, index, tokens, caller);
    auto it = cache.find(key);
    if (it != cache.end()) return result = it->second;
    result = Evaluate(args, caller);
    cache[key] = result;
    return result;
  }
  FormulaResult Evaluate(Args& args, FormulaSolverImpl& caller) override {
    KYV_ARG_CHECK(args.size() >= 3 && args.size() % 2 == 1);
    auto values = GridOf(args[0], caller);
    if (!values) return Err();
    auto conds = Conditions(args, 1, caller);
    if (!conds) return Err();
    double sum = 0, count = 0;
    Aggregate(*values, values, *conds, sum, count);
    return FormulaResult(sum);
  }
};

namespace {
// The aggregates whose first argument is the range of values and whose
// criteria ranges share its shape.
enum class Over { Average, Max, Min };

FormulaResult OverMatches(Args& args, FormulaSolverImpl& caller, Over what) {
  KYV_ARG_CHECK(args.size() >= 3 && args.size() % 2 == 1);
  auto values = GridOf(args[0], caller);
  if (!values) return Err();
  auto conds = Conditions(args, 1, caller);
  if (!conds) return Err();
  for (const Condition& k : *conds)
    if (k.grid.rows != values->rows || k.grid.cols != values->cols) return Err(ExcelError::Value);
  double count = 0, sum = 0;
  std::optional<double> extreme;
  EachMatch(*values, values, *conds, count, [&](double v) {
    sum += v;
    if (!extreme || (what == Over::Max ? v > *extreme : v < *extreme)) extreme = v;
  });
  if (what == Over::Average) {
    if (count == 0) return Err(ExcelError::Div0);
    return FormulaResult(sum / count);
  }
  return FormulaResult(extreme.value_or(0.0));
}
}  // namespace

KYV_EXCEL_FUNCTION(AVERAGEIFS, "averageifs") { return OverMatches(args, caller, Over::Average); }
KYV_EXCEL_FUNCTION(MAXIFS, "maxifs") { return OverMatches(args, caller, Over::Max); }
KYV_EXCEL_FUNCTION(MINIFS, "minifs") { return OverMatches(args, caller, Over::Min); }

void RegisterCriteriaFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, COUNTIF, "countif");
  KYV_REGISTER(r, COUNTIFS, "countifs");
  KYV_REGISTER(r, SUMIF, "sumif");
  KYV_REGISTER(r, AVERAGEIF, "averageif");
  KYV_REGISTER(r, SUMIFS, "sumifs");
  KYV_REGISTER(r, AVERAGEIFS, "averageifs");
  KYV_REGISTER(r, MAXIFS, "maxifs");
  KYV_REGISTER(r, MINIFS, "minifs");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
