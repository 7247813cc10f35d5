// Criteria matching and conditional aggregation. A criterion is parsed once
// into an operator and an operand and compared with each cell's value; no
// cell content ever becomes formula text.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Counts, sums, averages and finds extremes over cells chosen by criteria, and runs the database
// aggregates over a table with a header row. A criterion is parsed into a Criterion, whose Matches
// is then asked about one cell after another. For the conditional functions, Conditions pairs each
// criterion with its grid, and EachMatch walks one shape, tests the same offset in each grid and
// hands numbers to a callback. Database instead builds sets of criteria by table column and
// computes its result from the picked field values. SUMIFS alone keeps results, in a cache on the
// solver chain.
class Criterion {
public:
  enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

  // Leaves one state behind: never, blank, number, boolean, or else text. Matches relies on that
  // when it tests them in turn. A value that is not text keeps the default operator, equality.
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
    // The first prefix that fits wins, so two-character operators stand first; with "<" ahead,
    // "<=5" would leave "=5" as its operand.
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
    // Only an operator was given, or nothing. Equality and inequality then test for blankness,
    // while a bare ">" matches no cell.
    if (s.empty()) {
      m_blank = true;
      return;
    }
    // Numbers are tried before booleans and text, so ">=10" becomes Ge with the number 10.
    if (auto d = TextToNumber(s)) {
      m_number = *d;
      return;
    }
    if (TextEqualsNoCase(s, "true") || TextEqualsNoCase(s, "false")) {
      m_bool = TextEqualsNoCase(s, "true");
      return;
    }
    m_text = ToLowerUtf8(s);
    // Wildcards count only for equality and inequality; in "<a*" the star is an ordinary
    // character.
    m_wild = (m_op == Op::Eq || m_op == Op::Ne) && HasWildcard(s);
  }

  bool Matches(const CellValue& v) const {
    if (m_never) return false;
    bool is_error = v.Kind() == 4 && std::get<4>(v.m_value) != ExcelError::Empty;
    // This precedes the inequality cases, so an error cell is not matched by "<>5" or "<>" either.
    if (is_error) return false;
    // Errors have returned by now, so kind 4 can only be the empty marker here.
    bool blank = (v.Kind() == 4) || (v.Kind() == 0 && std::get<0>(v.m_value).empty());
    if (m_blank) {
      // "" and "=" match blank cells; "<>" matches every cell with content.
      if (m_op == Op::Eq) return blank;
      if (m_op == Op::Ne) return !blank;
      return false;
    }
    std::optional<int> cmp;
    if (m_number) {
      // Text is converted only for equality: a cell with the text "7" fits "=7" but is passed over
      // by ">5".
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
      // Byte order of the lower-cased UTF-8 decides "<" and ">" between texts, not the alphabet of
      // a language.
      int c = t.compare(m_text);
      cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // An unset cmp means the kinds cannot be compared, which counts as unequal: "<>abc" accepts
    // the number 5 and a blank cell, and the other operators refuse both.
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

// Reduces a criterion argument to one value. A range is solved first, so a name that comes out of
// it is caught by the next test and used as its own text.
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
  // A last argument without a partner is left alone: given three arguments from 0, the loop takes
  // 0 and 1 and leaves 2 to SumOrAverageIf as its value range.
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
  // An empty list holds everywhere, so callers make sure that there is at least one condition.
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
  // Offsets run over shape, not over values. The count is added to but not reset, so callers pass
  // it in as zero.
  for (Int32 r = 0; r < shape.rows; ++r)
    for (Int32 c = 0; c < shape.cols; ++c) {
      if (!AllMatch(conds, r, c)) continue;
      if (!values) {
        ++count;
        continue;
      }
      // With a provider the cell is addressed from the top-left of the range: for values starting
      // at row 5, offset 2 reads row 7.
      CellValue v = values->provider ? values->provider->GetCellValue(
                                           SingleReference(values->first.row + r,
                                                           values->first.column + c),
                                           values->exclude_hidden)
                                     : values->Get(r, c);
      // Text, booleans, errors and blanks are neither handed on nor counted, so count is the right
      // divisor for an average.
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

// The first range sets the shape. Offsets outside a smaller later range fail in AllMatch, and the
// extra cells of a larger one are not looked at.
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
    // Only the extent is replaced and the first cell stays, so criteria in A1:A10 with C1 as the
    // sum range add up C1:C10.
    g->rows = shape.rows;
    g->cols = shape.cols;
    values = g;
  }
  double sum = 0, count = 0;
  Aggregate(shape, values, *conds, sum, count);
  if (!average) return FormulaResult(sum);
  // Also reached when cells matched but none of their values was a number.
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
  // Builds the key while index still stands at this call, then collects the arguments and takes
  // the stored result or evaluates. The key holds no cell values, so an entry is good only as long
  // as the cells behind it stay the same.
  FormulaResult Solve(FormulaResult& result, size_t& index, const TokenList& tokens,
                      FormulaSolverImpl& caller) override {
    std::string key = std::string(caller.m_data ? caller.m_data->GetSheetName() : "") + "|";
    if (caller.m_ref) key += std::to_string(caller.m_ref->row) + "," + std::to_string(caller.m_ref->column);
    key += "|";
    int level = 0;
    for (size_t i = index; i < tokens.size(); ++i) {
      const Token& t = *tokens[i];
      // The type and the separator keep tokens apart; bare text would give "1", "23" and "12", "3"
      // the same key.
      key += std::to_string(t.GetType()) + ":" + t.GetStringValue() + "\x1f";
      if (t.GetType() == Token::Function) {
        if (t.GetSubType() == Token::Start) ++level;
        // Ends the key with this call: a nested function raises level to 2 and its Stop lowers it
        // to 1, so only the outer Stop reaches 0.
        if (t.GetSubType() == Token::Stop && --level == 0) break;
      }
    }
    auto& cache = caller.Chain().sumifs_cache;
    Args args;
    // Runs on a cache hit as well, so index is treated alike whether the result is stored or
    // computed.
    GetArguments(args, index, tokens, caller);
    auto it = cache.find(key);
    if (it != cache.end()) return result = it->second;
    result = Evaluate(args, caller);
    cache[key] = result;
    return result;
  }
  FormulaResult Evaluate(Args& args, FormulaSolverImpl& caller) override {
    // An odd count of at least three means one value range and whole pairs, so conds cannot be
    // empty below.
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
  // Unlike in SUMIFS, a criteria range of another size is an error here, even a larger one.
  for (const Condition& k : *conds)
    if (k.grid.rows != values->rows || k.grid.cols != values->cols) return Err(ExcelError::Value);
  double count = 0, sum = 0;
  std::optional<double> extreme;
  EachMatch(*values, values, *conds, count, [&](double v) {
    sum += v;
    // Starting unset rather than at 0 keeps negative values right: for -5 and -3 the maximum
    // becomes -5, then -3.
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

namespace {
// The database functions: a table whose first row names its fields, the
// field (a name or a 1-based column), and a criteria range whose first row
// names fields and whose every further row is one set of conditions that
// must all hold; a record matching any row counts.
enum class Db { Sum, Count, CountA, Average, Max, Min, Get, Product, StdevS, StdevP, VarS, VarP };

// Returns a zero-based column. A number is truncated, so 2.9 gives index 1, while 0.5 or a number
// past the last column gives none. A text takes the first header equal to it, ignoring case; other
// kinds name no field.
std::optional<Int32> FieldColumn(const Grid& table, const CellValue& field) {
  if (field.Kind() == 1) {
    const double c = std::trunc(std::get<1>(field.m_value));
    if (c >= 1 && c <= table.cols) return static_cast<Int32>(c) - 1;
    return std::nullopt;
  }
  if (field.Kind() != 0) return std::nullopt;
  for (Int32 c = 0; c < table.cols; ++c) {
    const CellValue h = table.Get(0, c);
    if (h.Kind() == 0 && TextEqualsNoCase(std::get<0>(h.m_value), std::get<0>(field.m_value))) return c;
  }
  return std::nullopt;
}

// A text condition without an operator matches the texts it begins.
CellValue StartsWith(const CellValue& cond) {
  if (cond.Kind() != 0) return cond;
  const std::string& t = std::get<0>(cond.m_value);
  if (t.empty() || t[0] == '=' || t[0] == '<' || t[0] == '>' || TextToNumber(t)) return cond;
  return CellValue(t + "*");
}

// Parses the criteria rows, picks one value per matching record, then computes the aggregate. The
// criteria range is the last argument, which lets the two counting functions leave the field out.
FormulaResult Database(Args& args, FormulaSolverImpl& caller, Db what) {
  KYV_ARG_CHECK(args.size() == 3 || ((what == Db::Count || what == Db::CountA) && args.size() == 2));
  auto table = GridOf(args[0], caller);
  auto criteria = GridOf(args[args.size() - 1], caller);
  if (!table || !criteria || table->rows < 1 || criteria->rows < 1) return Err(ExcelError::Value);
  std::optional<Int32> field;
  if (args.size() == 3 && !args[1].IsEmpty()) {
    field = FieldColumn(*table, CriterionValue(args[1], caller));
    if (!field) return Err(ExcelError::Value);
  }
  // Each criteria row as (table column, criterion) pairs; blank conditions
  // are no conditions.
  std::vector<std::vector<std::pair<Int32, Criterion>>> rows;
  for (Int32 r = 1; r < criteria->rows; ++r) {
    std::vector<std::pair<Int32, Criterion>> row;
    for (Int32 c = 0; c < criteria->cols; ++c) {
      const CellValue cond = criteria->Get(r, c);
      // Skipped before the header is looked up, so an unknown header is an error only if a
      // condition stands below it.
      if (cond.Kind() == 4 && std::get<4>(cond.m_value) == ExcelError::Empty) continue;
      auto column = FieldColumn(*table, criteria->Get(0, c));
      if (!column) return Err(ExcelError::Value);
      row.emplace_back(*column, Criterion(StartsWith(cond)));
    }
    // A fully blank row is kept as an empty set, which matches every record.
    rows.push_back(std::move(row));
  }
  if (rows.empty()) rows.emplace_back();  // a header alone matches every record
  std::vector<CellValue> picked;
  for (Int32 r = 1; r < table->rows; ++r) {
    bool match = false;
    // The first fitting row ends the search, so a record that fits two rows is picked once.
    for (const auto& row : rows) {
      bool all = true;
      for (const auto& [column, criterion] : row)
        if (!criterion.Matches(table->Get(r, column))) {
          all = false;
          break;
        }
      if (all) {
        match = true;
        break;
      }
    }
    if (match) picked.push_back(field ? table->Get(r, *field) : CellValue(1.0));
  }
  std::vector<double> numbers;
  double nonblank = 0;
  for (const CellValue& v : picked) {
    if (v.Kind() == 1) numbers.push_back(std::get<1>(v.m_value));
    else if (v.Kind() == 2) numbers.push_back(std::get<2>(v.m_value).m_serial);
    // Text and errors count as content here though they add nothing to numbers; DCOUNTA uses this
    // tally, DCOUNT the size of numbers.
    if (!(v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty)) ++nonblank;
  }
  const double n = static_cast<double>(numbers.size());
  double sum = 0;
  for (double x : numbers) sum += x;
  // For 2, 4 and 6 the mean is 4 and the squares add up to 8: the sample form gives 8 / 2 = 4, the
  // population form 8 / 3. With a single number the sample divisor would be zero, hence the limit
  // of two.
  auto variance = [&](bool sample) -> FormulaResult {
    if (n < (sample ? 2 : 1)) return Err(ExcelError::Div0);
    const double mean = sum / n;
    double sq = 0;
    for (double x : numbers) sq += (x - mean) * (x - mean);
    return FormulaResult(sq / (sample ? n - 1 : n));
  };
  switch (what) {
    case Db::Sum: return FormulaResult(sum);
    case Db::Count: return FormulaResult(field ? n : static_cast<double>(picked.size()));
    case Db::CountA: return FormulaResult(field ? nonblank : static_cast<double>(picked.size()));
    case Db::Average: return n == 0 ? Err(ExcelError::Div0) : FormulaResult(sum / n);
    // The test for no numbers comes first because max_element on an empty range returns the end
    // iterator, which must not be dereferenced.
    case Db::Max: return FormulaResult(n == 0 ? 0.0 : *std::max_element(numbers.begin(), numbers.end()));
    case Db::Min: return FormulaResult(n == 0 ? 0.0 : *std::min_element(numbers.begin(), numbers.end()));
    case Db::Product: {
      // Without this the empty product would come out as 1.
      if (n == 0) return FormulaResult(0.0);
      double p = 1;
      for (double x : numbers) p *= x;
      return FormulaResult(p);
    }
    case Db::Get:
      // The record must be unique: none gives Value, several give Num. The value is returned
      // whatever its kind.
      if (picked.empty()) return Err(ExcelError::Value);
      if (picked.size() > 1) return Err(ExcelError::Num);
      return FormulaResult(picked[0]);
    case Db::StdevS: {
      FormulaResult v = variance(true);
      // An error from variance is passed on as it is.
      return v.IsDouble() ? FormulaResult(std::sqrt(std::get<1>(v.m_value))) : v;
    }
    case Db::StdevP: {
      FormulaResult v = variance(false);
      return v.IsDouble() ? FormulaResult(std::sqrt(std::get<1>(v.m_value))) : v;
    }
    case Db::VarS: return variance(true);
    case Db::VarP: return variance(false);
  }
  return Err();
}
}  // namespace

KYV_EXCEL_FUNCTION(DSUM, "dsum") { return Database(args, caller, Db::Sum); }
KYV_EXCEL_FUNCTION(DCOUNT, "dcount") { return Database(args, caller, Db::Count); }
KYV_EXCEL_FUNCTION(DCOUNTA, "dcounta") { return Database(args, caller, Db::CountA); }
KYV_EXCEL_FUNCTION(DAVERAGE, "daverage") { return Database(args, caller, Db::Average); }
KYV_EXCEL_FUNCTION(DMAX, "dmax") { return Database(args, caller, Db::Max); }
KYV_EXCEL_FUNCTION(DMIN, "dmin") { return Database(args, caller, Db::Min); }
KYV_EXCEL_FUNCTION(DGET, "dget") { return Database(args, caller, Db::Get); }
KYV_EXCEL_FUNCTION(DPRODUCT, "dproduct") { return Database(args, caller, Db::Product); }
KYV_EXCEL_FUNCTION(DSTDEV, "dstdev") { return Database(args, caller, Db::StdevS); }
KYV_EXCEL_FUNCTION(DSTDEVP, "dstdevp") { return Database(args, caller, Db::StdevP); }
KYV_EXCEL_FUNCTION(DVAR, "dvar") { return Database(args, caller, Db::VarS); }
KYV_EXCEL_FUNCTION(DVARP, "dvarp") { return Database(args, caller, Db::VarP); }

// A function added above also needs a line here, or this registration leaves it out.
void RegisterCriteriaFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, COUNTIF, "countif");
  KYV_REGISTER(r, COUNTIFS, "countifs");
  KYV_REGISTER(r, SUMIF, "sumif");
  KYV_REGISTER(r, AVERAGEIF, "averageif");
  KYV_REGISTER(r, SUMIFS, "sumifs");
  KYV_REGISTER(r, AVERAGEIFS, "averageifs");
  KYV_REGISTER(r, MAXIFS, "maxifs");
  KYV_REGISTER(r, MINIFS, "minifs");
  KYV_REGISTER(r, DSUM, "dsum");
  KYV_REGISTER(r, DCOUNT, "dcount");
  KYV_REGISTER(r, DCOUNTA, "dcounta");
  KYV_REGISTER(r, DAVERAGE, "daverage");
  KYV_REGISTER(r, DMAX, "dmax");
  KYV_REGISTER(r, DMIN, "dmin");
  KYV_REGISTER(r, DGET, "dget");
  KYV_REGISTER(r, DPRODUCT, "dproduct");
  KYV_REGISTER(r, DSTDEV, "dstdev");
  KYV_REGISTER(r, DSTDEVP, "dstdevp");
  KYV_REGISTER(r, DVAR, "dvar");
  KYV_REGISTER(r, DVARP, "dvarp");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
