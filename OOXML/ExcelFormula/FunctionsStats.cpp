// Aggregation and statistical functions.
#include <algorithm>
#include <cmath>
#include <map>

#include "Common/NumberFormat.h"
#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Turns the evaluated arguments of a worksheet function into one number or an error, for sums,
// counts, ranks, percentiles, spread and regression. Most functions first flatten their arguments
// into a vector of doubles through a collector and then reduce that vector; the collectors differ
// in how they treat texts, booleans, dates and blanks, so the collector chosen decides much of a
// function's behaviour. Statistics over two matching ranges read them as grids and pair the cells
// by position. Failures leave either as an error result or as a thrown ArgumentError. Functions
// that differ only in a flag share one helper, and RegisterStatFunctions hands the classes to the
// registry.
bool IsBlank(const CellValue& v) {
  return v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty;
}

// The numbers MAX and MIN compare: numbers in cells (blank cells and texts
// skipped), direct arguments converted.
std::optional<std::vector<double>> ExtremeValues(const Args& args, FormulaSolverImpl& caller) {
  std::vector<double> out;
  bool failed = false;
  for (const auto& a : args) {
    // Returning false ends the walk of the current argument, and `failed` carries that out of the
    // lambda so that the outer loop stops too. The caller then gets nullopt, which MAX and MIN
    // turn into a plain error.
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      // Kind() is the index of the alternative held in m_value, so each std::get must use the
      // number just tested: 0 is text, 1 a number, 2 a date with its serial, 3 a boolean and 4 an
      // error or blank marker.
      if (v.Kind() == 1) out.push_back(std::get<1>(v.m_value));
      else if (v.Kind() == 2) out.push_back(std::get<2>(v.m_value).m_serial);
      else if (v.Kind() == 4) {
        if (IsErrorCode(std::get<4>(v.m_value))) {
          // A specific error code is thrown so that it reaches the result unchanged, while the
          // generic one has no code worth keeping and takes the nullopt route.
          if (std::get<4>(v.m_value) != ExcelError::Generic) throw ArgumentError(std::get<4>(v.m_value));
          failed = true;
          return false;
        }
        // Only a blank given directly counts as 0. A blank cell adds nothing, so the maximum of
        // cells holding -5 and a blank is -5 and not 0.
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
  // Callers come here only with an error or an empty list, and the order of the tests matters: an
  // error wins, then `dropped` turns an empty list into a plain error, and only then does the
  // aggregate's own `none` apply. The last return merely completes the function for a list that
  // has numbers.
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
  // An empty list has to leave here, since the mean below divides by the number of values.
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
  // With an odd count the middle element is the answer; with an even one the two around the middle
  // are averaged. For 1, 3, 5, 9 the count is 4, so v[1] and v[2] give (3 + 5) * 0.5 = 4. Both
  // need the list sorted first.
  if (c % 2) return FormulaResult(v[c / 2]);
  return FormulaResult((v[c / 2 - 1] + v[c / 2]) * 0.5);
}

KYV_EXCEL_FUNCTION(MAX, "max") {
  KYV_ARG_CHECK(args.size() >= 1);
  auto v = ExtremeValues(args, caller);
  if (!v) return Err();
  // max_element on an empty list returns end(), which must not be dereferenced, so no numbers at
  // all gives 0 here.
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
    // A single argument of the error kind fails the whole count, whereas errors met while walking
    // a range or array are passed over and just not counted.
    if (!IsMultiValued(a) && a.Kind() == 4) return Err();
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      if (v.Kind() == 1 || v.Kind() == 2) ++count;
      else if (v.Kind() == 0) {
        const std::string& s = std::get<0>(v.m_value);
        // Text follows two rules. Given directly, it counts when it parses as a number; in a cell,
        // it counts only when it parses as a date.
        if (!from_cells && TextToNumber(s)) ++count;
        else if (from_cells) {
          try {
            auto d = Common::DataFormatter::DateFromString(s);
            // The test for a non-digit keeps plain digit strings out, so a cell with the text
            // "12345" is not counted even if the date parser accepts it. An exception from the
            // parser means only that the text is no date.
            if (d && d->m_date != DateTime::kNotADate && s.find_first_not_of("0123456789") != std::string::npos) ++count;
          } catch (...) {
          }
        }
      } else if (v.Kind() == 3 && !from_cells) {
        // A boolean counts when written directly as an argument, but not when it comes from a
        // cell.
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
        // These three markers mean that there is nothing to count. Real error values do count, and
        // so does an empty text, because it is of the text kind and not blank.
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
    // A range reference is resolved into a container first; whatever is still no container
    // afterwards is judged as one value.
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
      // The size comes from the corner cells alone, and abs makes their order irrelevant: rows 1
      // to 10 by columns 1 to 3 give (9 + 1) * (2 + 1) = 30 cells. If the walk below finds 4
      // filled ones, 26 are blank. Multiplying as doubles keeps a whole-sheet area from
      // overflowing a 32-bit integer.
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
  // Flattens an argument into a list of values: a range or array gives its cells, a scalar a list
  // of one. Position in this list is what pairs the factors of the different arguments.
  auto array_of = [&](const FormulaResult& a) -> std::vector<CellValue> {
    FormulaResult r = a;
    if (r.IsRange()) r = caller.SolveRange(std::get<6>(r.m_value).m_text, false);
    std::vector<CellValue> out;
    if (r.IsContainer()) {
      for (auto& p : std::get<5>(r.m_value).Values()) out.push_back(std::move(p.second));
    } else if (!a.IsRange()) {
      out.push_back(FormulaResultToCellValue(r));
    } else {
      // This branch is reached only by a range that did not resolve to a container, so the
      // condition is false here and the check always fails the call.
      KYV_ARG_CHECK(r.IsContainer());
    }
    return out;
  };
  std::vector<CellValue> first = array_of(args[0]);
  // Slots start at 0 and only plain numbers fill them, so a text in the first array makes its
  // product 0 instead of failing. With {1, 2, 3} and {4, "x", 6} the products are 4, 0 and 18, and
  // the sum is 22.
  std::vector<double> products(first.size(), 0.0);
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].Kind() == 1) products[i] = std::get<1>(first[i].m_value);
    else if (first[i].Kind() == 4 && IsErrorCode(std::get<4>(first[i].m_value)))
      return Err(ExcelError::Value);
  }
  for (size_t k = 1; k < args.size(); ++k) {
    std::vector<CellValue> next = array_of(args[k]);
    // The lengths must agree, because the loop below indexes `products` by the position in `next`.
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
  // The number must occur in the list exactly, compared as doubles. The rank is then one more than
  // the count of numbers ahead of it: in 7, 5, 5, 3 in descending order both fives get 2 and the 3
  // gets 4.
  if (std::find(v.begin(), v.end(), *x) == v.end()) return Err();
  double rank = 1;
  for (double d : v)
    if (ascending ? d < *x : d > *x) ++rank;
  return FormulaResult(rank);
}

namespace {
// Shared by the percentile functions and by Quartile, which passes its quarter as the fraction k.
// The inclusive form spreads k over positions 0 to n - 1, the exclusive one over ranks 1 to n out
// of n + 1. For 10, 20, 30, 40 and k = 0.25, inclusive gives 17.5 and exclusive 12.5.
FormulaResult Percentile(Args& args, FormulaSolverImpl& caller, bool exclusive) {
  KYV_ARG_CHECK(args.size() == 2);
  auto k = ToNumber(args[1], caller);
  // NaN needs its own test, since both comparisons are false for it and it would go on to be
  // converted to an index, which is undefined.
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
    // This bound also ensures that i is at least 1, so v[i - 1] exists. For k = 0 the rank h is 0,
    // and the call ends here with #NUM!.
    if (h < 1 || h > n) return Err(ExcelError::Num);
    size_t i = static_cast<size_t>(std::floor(h));
    double f = h - std::floor(h);
    // At h == n the upper neighbour v[i] would lie one past the end, so the last value is returned
    // without interpolating.
    if (i >= v.size()) return FormulaResult(v.back());
    return FormulaResult(v[i - 1] + f * (v[i] - v[i - 1]));
  }
  // Position counted from 0: with four numbers and k = 0.25, m = 0.75, so i = 0 and f = 0.75,
  // giving 10 + 0.75 * (20 - 10) = 17.5. For k = 1 there is no upper neighbour, and the test on i
  // + 1 returns the last value.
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
  // Works on the raw tokens and not on solved arguments, because the inner aggregate has to
  // evaluate its references itself, with the hidden-row flag already set. `index` must stand on
  // this call's own start token; nested functions raise and lower `level`, so the loop ends at the
  // stop token that matches it.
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
    // The number is at start + 1, start + 2 is stepped over as the place of the separator, and the
    // inner arguments begin at start + 3. The check makes sure that these positions lie within the
    // call.
    KYV_ARG_CHECK(close < tokens.size() && close >= start + 3);
    // The function number is one token.
    FormulaSolverImpl probe(caller.m_data, caller.m_names, caller.m_ref, caller.m_second_ref,
                            caller.m_exclude_hidden);
    size_t i = 0;
    TokenList one{tokens[start + 1]};
    FormulaResult fnum(ExcelError::Generic);
    if (probe.SolveToken(i, one) && probe.m_operands.size() == 1) fnum = probe.m_operands[0];
    auto d = ToNumber(fnum, caller);
    // Moved before the returns below, so that the caller resumes at the closing token whether the
    // call succeeds or fails.
    index = close;
    if (!d) {
      // With no inner call to use it, the entry pushed on the operator stack for this function has
      // to be taken off here.
      caller.m_operators.pop_back();
      return result = Err();
    }
    Int64 f = static_cast<Int64>(RoundHalfAwayFromZero(*d));
    // Numbers from 100 up name the same aggregates with hidden rows left out: 109 sets the flag
    // and becomes 9, SUM. Exactly 100 becomes 0, which matches no case and ends as an error.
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
    // Builds a new call from a made-up start token and the original tokens after the separator.
    // The loop includes `close`, so the original stop token ends the new call: SUBTOTAL(9, A1:A3)
    // is solved as SUM(A1:A3).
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
  // Takes two passes, since the mean must be known before the deviations. For 2, 4, 6 the mean is
  // 4 and the squares add up to 8, so the sample variance is 8 / 2 = 4 and the population variance
  // 8 / 3; `root` returns the square root instead.
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = CollectNumbers(args, caller);
  if (n.error) return Err(*n.error);
  const size_t count = n.values.size();
  // A sample needs two numbers, as one would make the divisor count - 1 zero. If arguments were
  // dropped on the way, a plain error is returned in place of #DIV/0!.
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
  // Only the first argument goes to the collector; passing `args` whole would add k itself to the
  // numbers being ranked.
  Args list{args[0]};
  NumberList n = CollectNumbers(list, caller);
  if (n.error) return Err(*n.error);
  auto k = ToNumber(args[1], caller);
  // If k is itself an error value, this throws it so that its code is kept; a k that fails to
  // convert for another reason gets the plain error below.
  if (!k) ThrowIfErrorArgument(args[1], caller);
  if (!k) return Err();
  const double rank = std::floor(*k);
  // Written as a negated range test so that a NaN rank fails as well. It also rejects each k when
  // the list is empty, which keeps the index below valid.
  if (!(rank >= 1 && rank <= static_cast<double>(n.values.size()))) return Err(ExcelError::Num);
  auto& v = n.values;
  const size_t i = static_cast<size_t>(rank) - 1;
  // nth_element puts into place i the value a full sort would put there, without sorting the rest.
  // For 5, 1, 9, 7 and the second largest, i = 1 in descending order gives 7.
  if (largest) std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end(), std::greater<double>());
  else std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return FormulaResult(v[i]);
}
}  // namespace

// In these wrappers the first flag picks the sample divisor n - 1 over n, and the second the
// square root over the variance itself.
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

namespace {
// The values of the "A" aggregates: texts and FALSE in cells count 0, TRUE
// 1; blank cells take no part; direct texts that are no number are #VALUE!.
NumberList ValuesCountingTexts(const Args& args, FormulaSolverImpl& caller) {
  // Errors leave this collector as exceptions and `out.error` is not set here, so its callers need
  // only look at the values. The three cells 4, "x" and TRUE give 4, 0 and 1, hence an AVERAGEA of
  // 5 / 3.
  NumberList out;
  for (const auto& a : args) {
    ForEachValue(a, caller, [&](const CellValue& v, bool from_cells) {
      switch (v.Kind()) {
        case 1: out.values.push_back(std::get<1>(v.m_value)); break;
        case 2: out.values.push_back(std::get<2>(v.m_value).m_serial); break;
        case 3: out.values.push_back(std::get<3>(v.m_value) ? 1.0 : 0.0); break;
        case 4: {
          const ExcelError e = std::get<4>(v.m_value);
          if (IsErrorCode(e)) {
            // The generic error fails as a bad argument; any other code is thrown as it is, so
            // that the formula shows it.
            KYV_ARG_CHECK(e != ExcelError::Generic);
            throw ArgumentError(e);
          }
          // Blank cells and the other non-error markers add no value, so they do not enter the
          // count that later divides the sum.
          if (!from_cells && IsBlank(v)) out.values.push_back(0);
          break;
        }
        default:
          if (from_cells) {
            out.values.push_back(0);
          } else {
            auto d = TextToNumber(std::get<0>(v.m_value));
            if (!d) throw ArgumentError(ExcelError::Value);
            out.values.push_back(*d);
          }
          break;
      }
      return true;
    });
  }
  return out;
}

// Uses the same divisors as Variance, but reports too few numbers as #DIV/0! without looking at
// `dropped`.
FormulaResult VarianceOf(const NumberList& n, bool sample, bool root) {
  if (n.error) return Err(*n.error);
  const size_t count = n.values.size();
  if (count < (sample ? 2u : 1u)) return Err(ExcelError::Div0);
  const double var = Squares(n.values) / static_cast<double>(sample ? count - 1 : count);
  return FormulaResult(root ? std::sqrt(var) : var);
}

// The numbers of the arguments as the aggregates read them, an error passed on.
std::vector<double> Numbers(const Args& args, FormulaSolverImpl& caller) {
  // Moves the error out of the list and into an exception, so that callers can work on a bare
  // vector. That vector can still be empty when nothing was dropped, so callers have to test for
  // this before dividing or indexing.
  NumberList n = CollectNumbers(args, caller);
  if (n.error) throw ArgumentError(*n.error);
  KYV_ARG_CHECK(!(n.values.empty() && n.dropped));
  return n.values;
}

// The pairs of two equal-sized ranges or arrays where both hold numbers.
struct Pairs {
  // x[i] and y[i] belong together: both vectors are filled in the same step and have the same
  // length.
  std::vector<double> x, y;
};

// Whenever nullopt comes back, `error` holds the reason: generic for an argument that forms no
// grid, #N/A for different sizes, or the first error value met in the cells.
std::optional<Pairs> PairsOf(const FormulaResult& a, const FormulaResult& b, FormulaSolverImpl& caller,
                             ExcelError& error) {
  auto ga = GridOf(a, caller, false);
  auto gb = GridOf(b, caller, false);
  if (!ga || !gb) {
    error = ExcelError::Generic;
    return std::nullopt;
  }
  const Int64 n = static_cast<Int64>(ga->rows) * ga->cols;
  // Only the number of cells has to match, not the shape, so a row of four can be paired with a
  // column of four.
  if (n != static_cast<Int64>(gb->rows) * gb->cols) {
    error = ExcelError::NA;
    return std::nullopt;
  }
  // Whole columns are read only as far as either sheet has cells.
  auto ca = GridOf(a, caller, true);
  auto cb = GridOf(b, caller, true);
  Int32 rows = ga->rows;
  // The larger of the two used heights is kept, so that no data of either side is cut off; rows
  // past both hold no cells. The cut is made only for equal widths, because otherwise a row of one
  // grid does not line up with the same row of the other.
  if (ca && cb && ga->cols == gb->cols) rows = std::min(rows, std::max(ca->rows, cb->rows));
  Pairs p;
  for (Int32 r = 0; r < rows; ++r)
    for (Int32 c = 0; c < ga->cols; ++c) {
      // k numbers the cells row by row and is split again by the other grid's width. With 2x3
      // against 3x2, cell (1, 0) has k = 3 and meets cell (3 / 2, 3 % 2) = (1, 1).
      const Int64 k = static_cast<Int64>(r) * ga->cols + c;
      const CellValue x = ga->Get(r, c);
      const CellValue y = gb->Get(static_cast<Int32>(k / gb->cols), static_cast<Int32>(k % gb->cols));
      // x is looked at first, so when both cells of a pair hold errors the one from the first
      // argument is reported.
      for (const CellValue* v : {&x, &y})
        if (v->Kind() == 4 && IsErrorCode(std::get<4>(v->m_value))) {
          error = std::get<4>(v->m_value);
          return std::nullopt;
        }
      auto num = [](const CellValue& v) -> std::optional<double> {
        if (v.Kind() == 1) return std::get<1>(v.m_value);
        if (v.Kind() == 2) return std::get<2>(v.m_value).m_serial;
        return std::nullopt;
      };
      auto dx = num(x), dy = num(y);
      // A pair with only one number is left out as a whole; adding just one side would shift all
      // later pairs.
      if (!dx || !dy) continue;
      p.x.push_back(*dx);
      p.y.push_back(*dy);
    }
  return p;
}

// Sums over the pairs of one argument pair.
struct PairMoments {
  // After MomentsOf, sx and sy hold the means of x and y, while sxx, syy and sxy hold sums of
  // products of deviations from those means. With no pairs everything stays 0, and callers must
  // test n before dividing.
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

// The means are subtracted before multiplying, which loses less precision for large, close numbers
// than subtracting big raw sums afterwards.
PairMoments MomentsOf(const Pairs& p) {
  PairMoments m;
  m.n = static_cast<double>(p.x.size());
  if (p.x.empty()) return m;
  const double mx = Mean(p.x), my = Mean(p.y);
  for (size_t i = 0; i < p.x.size(); ++i) {
    const double dx = p.x[i] - mx, dy = p.y[i] - my;
    m.sxx += dx * dx;
    m.syy += dy * dy;
    m.sxy += dx * dy;
  }
  m.sx = mx;
  m.sy = my;
  return m;
}

enum class PairStat { Correl, CovarP, CovarS, Slope, Intercept, Rsq, Steyx };

// Takes y before x, as the worksheet functions do, but hands them to PairsOf as x and y. For ys 2,
// 4, 6 and xs 1, 2, 3 the means are 4 and 2, sxx = 2, syy = 8 and sxy = 4, so the slope is 2, the
// intercept 4 - 2 * 2 = 0 and the correlation 4 / sqrt(16) = 1.
FormulaResult PairStatistic(const FormulaResult& ys, const FormulaResult& xs, FormulaSolverImpl& caller,
                            PairStat what) {
  ExcelError error = ExcelError::Generic;
  auto p = PairsOf(xs, ys, caller, error);
  if (!p) {
    if (error == ExcelError::Generic) return Err();
    return Err(error);
  }
  const PairMoments m = MomentsOf(*p);
  switch (what) {
    case PairStat::Correl:
      // A zero sxx or syy means that all values on that side are equal, which would make the
      // divisor zero.
      if (m.n < 1 || m.sxx == 0 || m.syy == 0) return Err(ExcelError::Div0);
      return FormulaResult(m.sxy / std::sqrt(m.sxx * m.syy));
    case PairStat::Rsq:
      if (m.n < 1 || m.sxx == 0 || m.syy == 0) return Err(ExcelError::Div0);
      return FormulaResult(m.sxy * m.sxy / (m.sxx * m.syy));
    case PairStat::CovarP:
      if (m.n < 1) return Err(ExcelError::Div0);
      return FormulaResult(m.sxy / m.n);
    case PairStat::CovarS:
      if (m.n < 2) return Err(ExcelError::Div0);
      return FormulaResult(m.sxy / (m.n - 1));
    case PairStat::Slope:
      if (m.n < 1 || m.sxx == 0) return Err(ExcelError::Div0);
      return FormulaResult(m.sxy / m.sxx);
    case PairStat::Intercept:
      if (m.n < 1 || m.sxx == 0) return Err(ExcelError::Div0);
      return FormulaResult(m.sy - m.sxy / m.sxx * m.sx);
    case PairStat::Steyx:
      // Two degrees of freedom go to the slope and the intercept, so fewer than three pairs would
      // leave n - 2 at zero or below.
      if (m.n < 3 || m.sxx == 0) return Err(ExcelError::Div0);
      // On a perfect fit, rounding can push the difference slightly below zero; max keeps sqrt
      // from returning NaN.
      return FormulaResult(std::sqrt(std::max(0.0, (m.syy - m.sxy * m.sxy / m.sxx) / (m.n - 2))));
  }
  return Err();
}
}  // namespace

KYV_EXCEL_FUNCTION(AVERAGEA, "averagea") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = ValuesCountingTexts(args, caller);
  if (n.values.empty()) return Err(ExcelError::Div0);
  return FormulaResult(Mean(n.values));
}

KYV_EXCEL_FUNCTION(MAXA, "maxa") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = ValuesCountingTexts(args, caller);
  if (n.values.empty()) return FormulaResult(0.0);
  return FormulaResult(*std::max_element(n.values.begin(), n.values.end()));
}

KYV_EXCEL_FUNCTION(MINA, "mina") {
  KYV_ARG_CHECK(args.size() >= 1);
  NumberList n = ValuesCountingTexts(args, caller);
  if (n.values.empty()) return FormulaResult(0.0);
  return FormulaResult(*std::min_element(n.values.begin(), n.values.end()));
}

// These four check no argument count themselves: without arguments the list is empty, and
// VarianceOf answers #DIV/0!.
KYV_EXCEL_FUNCTION(STDEVA, "stdeva") { return VarianceOf(ValuesCountingTexts(args, caller), true, true); }
KYV_EXCEL_FUNCTION(STDEVPA, "stdevpa") { return VarianceOf(ValuesCountingTexts(args, caller), false, true); }
KYV_EXCEL_FUNCTION(VARA, "vara") { return VarianceOf(ValuesCountingTexts(args, caller), true, false); }
KYV_EXCEL_FUNCTION(VARPA, "varpa") { return VarianceOf(ValuesCountingTexts(args, caller), false, false); }

// The most frequent number, the first met among equally frequent ones; no
// number repeated is #N/A.
namespace {
FormulaResult Mode(Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  std::map<double, size_t> counts;
  for (double x : v) ++counts[x];
  // Starting at 1 and replacing only on a strictly larger count leaves `mode` unset until some
  // number occurs twice. The second loop follows argument order and not the map's sorted order, so
  // 7, 3, 3, 7 gives 7.
  size_t best = 1;
  std::optional<double> mode;
  for (double x : v) {
    const size_t c = counts[x];
    if (c > best) {
      best = c;
      mode = x;
    }
  }
  if (!mode) return Err(ExcelError::NA);
  return FormulaResult(*mode);
}
}  // namespace

KYV_EXCEL_FUNCTION(MODE, "mode") { return Mode(args, caller); }
KYV_EXCEL_FUNCTION(MODE_SNGL, "mode.sngl") { return Mode(args, caller); }

namespace {
// The rank of a number among the list's numbers, ties taking their first
// rank or the average of theirs.
FormulaResult RankOf(Args& args, FormulaSolverImpl& caller, bool average) {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 3);
  const double x = NumberArg(args, 0, caller);
  bool ascending = false;
  if (args.size() == 3 && !args[2].IsEmpty()) ascending = NumberArg(args, 2, caller) != 0;
  // The list has to be a range or an array; a single value fails the call.
  KYV_ARG_CHECK(IsMultiValued(args[1]));
  std::vector<double> v;
  ForEachValue(args[1], caller, [&](const CellValue& c, bool) {
    if (c.Kind() == 1) v.push_back(std::get<1>(c.m_value));
    else if (c.Kind() == 2) v.push_back(std::get<2>(c.m_value).m_serial);
    return true;
  });
  // `before` counts the numbers ranked ahead and `same` the ties, including the number itself. In
  // 9, 7, 7, 3 in descending order, 7 has before = 1 and same = 2: its first rank is 2, and the
  // average of ranks 2 and 3 is 1 + 3 / 2 = 2.5.
  double before = 0, same = 0;
  for (double d : v) {
    if (d == x) ++same;
    else if (ascending ? d < x : d > x) ++before;
  }
  if (same == 0) return Err(ExcelError::NA);
  return FormulaResult(average ? before + (same + 1) / 2 : before + 1);
}
}  // namespace

KYV_EXCEL_FUNCTION(RANK_EQ, "rank.eq") { return RankOf(args, caller, false); }
KYV_EXCEL_FUNCTION(RANK_AVG, "rank.avg") { return RankOf(args, caller, true); }

KYV_EXCEL_FUNCTION(GEOMEAN, "geomean") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  if (v.empty()) return Err(ExcelError::Num);
  // Summing logarithms avoids the overflow a long product would run into: 2 and 8 give exp((ln 2 +
  // ln 8) / 2) = 4. Zero and negative numbers are refused because they have no logarithm.
  double logs = 0;
  for (double x : v) {
    if (x <= 0) return Err(ExcelError::Num);
    logs += std::log(x);
  }
  return FormulaResult(std::exp(logs / static_cast<double>(v.size())));
}

KYV_EXCEL_FUNCTION(HARMEAN, "harmean") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  if (v.empty()) return Err(ExcelError::Num);
  double s = 0;
  for (double x : v) {
    // Refusing zero and negative numbers keeps 1 / x finite for ordinary values and the sum
    // positive, so the final division is defined. For 1, 2, 2 the reciprocals add up to 2 and the
    // result is 3 / 2 = 1.5.
    if (x <= 0) return Err(ExcelError::Num);
    s += 1 / x;
  }
  return FormulaResult(static_cast<double>(v.size()) / s);
}

KYV_EXCEL_FUNCTION(AVEDEV, "avedev") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  if (v.empty()) return Err(ExcelError::Num);
  const double m = Mean(v);
  double s = 0;
  // Averages the distances from the mean without squaring: 2, 4, 6, 8 have mean 5 and distances 3,
  // 1, 1, 3, so the result is 8 / 4 = 2.
  for (double x : v) s += std::fabs(x - m);
  return FormulaResult(s / static_cast<double>(v.size()));
}

KYV_EXCEL_FUNCTION(DEVSQ, "devsq") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  if (v.empty()) return Err(ExcelError::Num);
  return FormulaResult(Squares(v));
}

// Sample excess kurtosis; fewer than four numbers or no spread is #DIV/0!.
KYV_EXCEL_FUNCTION(KURT, "kurt") {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  const double n = static_cast<double>(v.size());
  // The last formula divides by n - 3, so four numbers are the least it can take; the test also
  // keeps an empty list away from Mean.
  if (n < 4) return Err(ExcelError::Div0);
  const double m = Mean(v), sd = std::sqrt(Squares(v) / (n - 1));
  if (sd == 0) return Err(ExcelError::Div0);
  double s = 0;
  for (double x : v) s += std::pow((x - m) / sd, 4);
  // The first factor corrects the sum of fourth powers for a sample, and the second term takes off
  // what a normal distribution would give. For 1, 2, 3, 4 the sum is 3.69, the factor 20 / 6 and
  // the second term 13.5, so the result is -1.2.
  return FormulaResult(n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * s - 3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
}

namespace {
FormulaResult Skewness(Args& args, FormulaSolverImpl& caller, bool population) {
  KYV_ARG_CHECK(args.size() >= 1);
  const std::vector<double> v = Numbers(args, caller);
  const double n = static_cast<double>(v.size());
  // The sample form divides by n - 2 and needs three numbers. The population form accepts one
  // here, but a lone number has no spread and ends in #DIV/0! just below. For 0, 0, 3 the results
  // are about 1.732 for a sample and 0.707 for a population.
  if (n < (population ? 1 : 3)) return Err(ExcelError::Div0);
  const double m = Mean(v), sd = std::sqrt(Squares(v) / (population ? n : n - 1));
  if (sd == 0) return Err(ExcelError::Div0);
  double s = 0;
  for (double x : v) s += std::pow((x - m) / sd, 3);
  return FormulaResult(population ? s / n : n / ((n - 1) * (n - 2)) * s);
}
}  // namespace

KYV_EXCEL_FUNCTION(SKEW, "skew") { return Skewness(args, caller, false); }
KYV_EXCEL_FUNCTION(SKEW_P, "skew.p") { return Skewness(args, caller, true); }

// The mean without the given fraction of the numbers, half from each end,
// the count taken down to an even number.
KYV_EXCEL_FUNCTION(TRIMMEAN, "trimmean") {
  KYV_ARG_CHECK(args.size() == 2);
  Args list{args[0]};
  std::vector<double> v = Numbers(list, caller);
  const double p = NumberArg(args, 1, caller);
  if (v.empty() || p < 0 || p >= 1) return Err(ExcelError::Num);
  std::sort(v.begin(), v.end());
  // Counts what is cut from one end: 0.25 of ten numbers gives floor(1.25) = 1, so one goes from
  // each end and eight remain. Since p is below 1, cut stays under half the size and something is
  // always kept.
  const size_t cut = static_cast<size_t>(std::floor(p * static_cast<double>(v.size()) / 2));
  std::vector<double> kept(v.begin() + static_cast<std::ptrdiff_t>(cut), v.end() - static_cast<std::ptrdiff_t>(cut));
  return FormulaResult(Mean(kept));
}

KYV_EXCEL_FUNCTION(STANDARDIZE, "standardize") {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller), m = NumberArg(args, 1, caller), sd = NumberArg(args, 2, caller);
  if (sd <= 0) return Err(ExcelError::Num);
  return FormulaResult((x - m) / sd);
}

namespace {
// Quartiles are percentiles at quarter steps.
FormulaResult Quartile(Args& args, FormulaSolverImpl& caller, bool exclusive) {
  KYV_ARG_CHECK(args.size() == 2);
  // The quarter is truncated, so 2.9 means 2, the median. The exclusive form refuses 0 and 4, the
  // ends that its percentile cannot reach.
  const double q = std::trunc(NumberArg(args, 1, caller));
  if (q < (exclusive ? 1 : 0) || q > (exclusive ? 3 : 4)) return Err(ExcelError::Num);
  // Percentile expects exactly a list and a fraction, so a new argument list is built with the
  // quarter turned into 0.25, 0.5 and so on.
  Args as_percentile{args[0], FormulaResult(q / 4)};
  return Percentile(as_percentile, caller, exclusive);
}

// The place of a number in the sorted list as a fraction, interpolated
// between neighbours and cut (not rounded) to the significant digits.
FormulaResult PercentRank(Args& args, FormulaSolverImpl& caller, bool exclusive) {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  Args list{args[0]};
  std::vector<double> v = Numbers(list, caller);
  const double x = NumberArg(args, 1, caller);
  double digits = 3;
  if (args.size() == 3 && !args[2].IsEmpty()) digits = std::trunc(NumberArg(args, 2, caller));
  if (v.empty() || digits < 1 || digits > 15) return Err(ExcelError::Num);
  std::sort(v.begin(), v.end());
  // Besides reporting #N/A, this makes the interpolation below valid: an x inside the range but
  // not in the list has a neighbour on both sides, so i - 1 and i are both in bounds.
  if (x < v.front() || x > v.back()) return Err(ExcelError::NA);
  const double n = static_cast<double>(v.size());
  // Gives the fraction for position k counted from 0. In 1, 2, 4, 8 the number 2 has k = 1, which
  // is 1 / 3 inclusive and 2 / 5 exclusive. A list of one is treated apart, since k / (n - 1)
  // would be 0 / 0.
  auto rank_at = [&](double k) { return exclusive ? (k + 1) / (n + 1) : (n == 1 ? 1.0 : k / (n - 1)); };
  double r = 0;
  size_t i = 0;
  while (i < v.size() && v[i] < x) ++i;
  // The search stops at the first element not below x, so a repeated number takes the place of its
  // first occurrence.
  if (i < v.size() && v[i] == x) {
    r = rank_at(static_cast<double>(i));
  } else {
    const double lo = v[i - 1], hi = v[i];
    const double a = rank_at(static_cast<double>(i - 1)), b = rank_at(static_cast<double>(i));
    // lo < x < hi holds here, so the divisor is not zero. For x = 3 in 1, 2, 4, 8 the neighbours 2
    // and 4 have fractions 1 / 3 and 2 / 3, and the result is 0.5.
    r = a + (x - lo) / (hi - lo) * (b - a);
  }
  const double scale = std::pow(10.0, digits);
  // Cuts to the wanted digits, so 1 / 3 with three digits becomes 0.333. The small addition keeps
  // a fraction that rounding left just under a whole step from losing its last digit.
  return FormulaResult(std::floor(r * scale + 1e-9) / scale);
}
}  // namespace

KYV_EXCEL_FUNCTION(QUARTILE, "quartile") { return Quartile(args, caller, false); }
KYV_EXCEL_FUNCTION(QUARTILE_INC, "quartile.inc") { return Quartile(args, caller, false); }
KYV_EXCEL_FUNCTION(QUARTILE_EXC, "quartile.exc") { return Quartile(args, caller, true); }
KYV_EXCEL_FUNCTION(PERCENTRANK, "percentrank") { return PercentRank(args, caller, false); }
KYV_EXCEL_FUNCTION(PERCENTRANK_INC, "percentrank.inc") { return PercentRank(args, caller, false); }
KYV_EXCEL_FUNCTION(PERCENTRANK_EXC, "percentrank.exc") { return PercentRank(args, caller, true); }

// Makes a two-argument function that forwards to PairStatistic. All uses below pass true, so the
// first argument is y; this matters for the slope, intercept and standard error, while correlation
// and covariance have the same value either way round.
#define KYV_PAIR_STAT(CLASS, NAME, WHAT, YFIRST)                                   \
  KYV_EXCEL_FUNCTION(CLASS, NAME) {                                                \
    KYV_ARG_CHECK(args.size() == 2);                                               \
    return YFIRST ? PairStatistic(args[0], args[1], caller, PairStat::WHAT)        \
                  : PairStatistic(args[1], args[0], caller, PairStat::WHAT);       \
  }
KYV_PAIR_STAT(CORREL, "correl", Correl, true)
KYV_PAIR_STAT(PEARSON, "pearson", Correl, true)
KYV_PAIR_STAT(RSQ, "rsq", Rsq, true)
KYV_PAIR_STAT(COVAR, "covar", CovarP, true)
KYV_PAIR_STAT(COVARIANCE_P, "covariance.p", CovarP, true)
KYV_PAIR_STAT(COVARIANCE_S, "covariance.s", CovarS, true)
KYV_PAIR_STAT(SLOPE, "slope", Slope, true)
KYV_PAIR_STAT(INTERCEPT, "intercept", Intercept, true)
KYV_PAIR_STAT(STEYX, "steyx", Steyx, true)
#undef KYV_PAIR_STAT

namespace {
// The y a straight fitted through the known pairs gives at x.
FormulaResult Forecast(Args& args, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(args.size() == 3);
  const double x = NumberArg(args, 0, caller);
  // The arguments arrive as x, known ys, known xs, and the last two go on in the order
  // PairStatistic wants. Both results must be tested for a number before std::get<1> reads them.
  // With ys 2, 4, 6, xs 1, 2, 3 and x = 5 the line gives 0 + 2 * 5 = 10.
  FormulaResult slope = PairStatistic(args[1], args[2], caller, PairStat::Slope);
  FormulaResult intercept = PairStatistic(args[1], args[2], caller, PairStat::Intercept);
  if (!slope.IsDouble()) return slope;
  if (!intercept.IsDouble()) return intercept;
  return FormulaResult(std::get<1>(intercept.m_value) + std::get<1>(slope.m_value) * x);
}
}  // namespace

KYV_EXCEL_FUNCTION(FORECAST, "forecast") { return Forecast(args, caller); }
KYV_EXCEL_FUNCTION(FORECAST_LINEAR, "forecast.linear") { return Forecast(args, caller); }

// AGGREGATE: one of nineteen aggregates over references, leaving out hidden
// rows or error values as its option asks (1, 3, 5, 7 hidden rows; 2, 3,
// 6, 7 errors).
KYV_EXCEL_FUNCTION(AGGREGATE, "aggregate") {
  KYV_ARG_CHECK(args.size() >= 3);
  const double fn = std::trunc(NumberArg(args, 0, caller));
  const double option = std::trunc(NumberArg(args, 1, caller));
  if (fn < 1 || fn > 19 || option < 0 || option > 7) return Err(ExcelError::Value);
  const int f = static_cast<int>(fn), opt = static_cast<int>(option);
  const bool skip_hidden = opt % 2 == 1;
  const bool skip_errors = opt == 2 || opt == 3 || opt == 6 || opt == 7;
  // Functions 14 to 19 need a further number k as fourth argument. They therefore take exactly one
  // list, and `last` ends the collecting loop before k; the others read lists up to the last
  // argument.
  const bool with_k = f >= 14;
  if (with_k && args.size() != 4) return Err(ExcelError::Value);
  const size_t last = with_k ? 3 : args.size();
  // The flag belongs to the shared solver, so it is put back after the loop and also when a walk
  // throws; otherwise later parts of the formula would skip hidden rows too. An exclusion already
  // in force stays on, whatever the option says.
  const bool saved = caller.m_exclude_hidden;
  caller.m_exclude_hidden = saved || skip_hidden;
  std::vector<double> v;
  // Serves only the COUNTA case: texts and booleans in cells raise it although they add nothing to
  // `v`. Blank cells and error values do not.
  double nonblank = 0;
  std::optional<ExcelError> error;
  try {
    for (size_t i = 2; i < last && !error; ++i) {
      ForEachValue(args[i], caller, [&](const CellValue& c, bool from_cells) {
        switch (c.Kind()) {
          case 1: v.push_back(std::get<1>(c.m_value)); ++nonblank; break;
          case 2: v.push_back(std::get<2>(c.m_value).m_serial); ++nonblank; break;
          case 3:
            ++nonblank;
            if (!from_cells) v.push_back(std::get<3>(c.m_value) ? 1.0 : 0.0);
            break;
          case 4: {
            const ExcelError e = std::get<4>(c.m_value);
            if (!IsErrorCode(e)) break;
            // A skipped error leaves no trace, neither in the numbers nor in the nonblank count;
            // otherwise the first one ends the walk and becomes the result.
            if (skip_errors) break;
            error = e;
            return false;
          }
          default:
            ++nonblank;
            if (!from_cells) {
              auto d = TextToNumber(std::get<0>(c.m_value));
              if (!d) {
                error = ExcelError::Value;
                return false;
              }
              v.push_back(*d);
            }
            break;
        }
        return true;
      });
    }
  } catch (...) {
    caller.m_exclude_hidden = saved;
    throw;
  }
  caller.m_exclude_hidden = saved;
  if (error) {
    if (*error == ExcelError::Generic) return Err();
    return Err(*error);
  }
  const double n = static_cast<double>(v.size());
  double sum = 0;
  for (double x : v) sum += x;
  auto variance = [&](bool sample) -> std::optional<double> {
    if (n < (sample ? 2 : 1)) return std::nullopt;
    return Squares(v) / (sample ? n - 1 : n);
  };
  // Maximum, minimum, median, mode, ranks and percentiles below all read `v` as ascending, so the
  // sort has to come before the switch.
  std::sort(v.begin(), v.end());
  switch (f) {
    case 1: return n == 0 ? Err(ExcelError::Div0) : FormulaResult(sum / n);
    case 2: return FormulaResult(n);
    case 3: return FormulaResult(nonblank);
    case 4: return FormulaResult(n == 0 ? 0.0 : v.back());
    case 5: return FormulaResult(n == 0 ? 0.0 : v.front());
    case 6: {
      if (n == 0) return FormulaResult(0.0);
      double p = 1;
      for (double x : v) p *= x;
      return FormulaResult(p);
    }
    case 7: case 8: case 10: case 11: {
      // 7 and 10 are the sample forms, 8 and 11 the population forms; of these, 7 and 8 return the
      // square root.
      auto var = variance(f == 7 || f == 10);
      if (!var) return Err(ExcelError::Div0);
      return FormulaResult(f <= 8 ? std::sqrt(*var) : *var);
    }
    case 9: return FormulaResult(sum);
    case 12:
      if (n == 0) return Err(ExcelError::Num);
      return FormulaResult(v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
    case 13: {
      std::optional<double> mode;
      size_t best = 1;
      // Equal numbers are neighbours after the sort, so each pass measures one run and jumps to
      // its end. A run must be strictly longer to win, so in 3, 3, 7, 7 the smaller number, 3, is
      // the result.
      for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j < v.size() && v[j] == v[i]) ++j;
        if (j - i > best) {
          best = j - i;
          mode = v[i];
        }
        i = j;
      }
      if (!mode) return Err(ExcelError::NA);
      return FormulaResult(*mode);
    }
    default: break;
  }
  // Functions 1 to 13 have returned by now, so args[3] exists. It is read after the hidden-row
  // flag was put back, and so under the caller's own setting.
  double k = NumberArg(args, 3, caller);
  if (n == 0) return Err(ExcelError::Num);
  if (f == 14 || f == 15) {
    k = std::floor(k);
    if (k < 1 || k > n) return Err(ExcelError::Num);
    // `v` is ascending, so the k-th largest is counted from the end: with five numbers and k = 2
    // that is v[3], and the k-th smallest is v[1].
    return FormulaResult(f == 14 ? v[v.size() - static_cast<size_t>(k)] : v[static_cast<size_t>(k) - 1]);
  }
  // Quartile numbers become fractions here, 3 turning into 0.75, and then share the percentile
  // code: 16 and 17 take the inclusive form, 18 and 19 the exclusive one.
  if (f == 17 || f == 19) {
    k = std::trunc(k);
    if (k < (f == 19 ? 1 : 0) || k > (f == 19 ? 3 : 4)) return Err(ExcelError::Num);
    k /= 4;
  }
  if (k < 0 || k > 1) return Err(ExcelError::Num);
  if (f == 16 || f == 17) {
    const double m = (n - 1) * k;
    const size_t i = static_cast<size_t>(m);
    if (i + 1 >= v.size()) return FormulaResult(v[i]);
    return FormulaResult(v[i] + (m - static_cast<double>(i)) * (v[i + 1] - v[i]));
  }
  const double h = k * (n + 1);
  if (h < 1 || h > n) return Err(ExcelError::Num);
  const size_t i = static_cast<size_t>(std::floor(h));
  if (i >= v.size()) return FormulaResult(v.back());
  return FormulaResult(v[i - 1] + (h - std::floor(h)) * (v[i] - v[i - 1]));
}

// The chance that a value lies between the bounds, from values and their
// chances, which must add up to 1.
KYV_EXCEL_FUNCTION(PROB, "prob") {
  KYV_ARG_CHECK(args.size() == 3 || args.size() == 4);
  auto xs = GridOf(args[0], caller, false);
  auto ps = GridOf(args[1], caller, false);
  if (!xs || !ps) return Err();
  if (static_cast<Int64>(xs->rows) * xs->cols != static_cast<Int64>(ps->rows) * ps->cols) return Err(ExcelError::NA);
  const double lower = NumberArg(args, 2, caller);
  // Without an upper bound both bounds are equal, and the result is the chance of exactly that
  // value. For values 0, 1, 2, 3 with chances 0.2, 0.3, 0.1, 0.4, bounds 1 and 2 give 0.4, and 2
  // alone gives 0.1.
  const double upper = args.size() == 4 && !args[3].IsEmpty() ? NumberArg(args, 3, caller) : lower;
  double total = 0, in = 0;
  for (Int32 r = 0; r < xs->rows; ++r)
    for (Int32 c = 0; c < xs->cols; ++c) {
      const Int64 k = static_cast<Int64>(r) * xs->cols + c;
      const CellValue x = xs->Get(r, c);
      const CellValue p = ps->Get(static_cast<Int32>(k / ps->cols), static_cast<Int32>(k % ps->cols));
      // A pair in which either cell is no plain number is left out, and its chance does not enter
      // the total either.
      if (x.Kind() != 1 || p.Kind() != 1) continue;
      const double pv = std::get<1>(p.m_value), xv = std::get<1>(x.m_value);
      if (pv < 0 || pv > 1) return Err(ExcelError::Num);
      total += pv;
      if (xv >= lower && xv <= upper) in += pv;
    }
  // The tolerance is needed because decimal fractions such as 0.1 are not exact in binary, so
  // chances that should add up to 1 can miss it slightly.
  if (std::fabs(total - 1) > 1e-7) return Err(ExcelError::Num);
  return FormulaResult(in);
}

// The determinant of a square array of numbers, by elimination with the
// largest pivot.
KYV_EXCEL_FUNCTION(MDETERM, "mdeterm") {
  KYV_ARG_CHECK(args.size() == 1);
  auto g = GridOf(args[0], caller, false);
  // The array must be square, and 256 rows is the upper limit, which bounds both the copy and the
  // cubic work below.
  if (!g || g->rows != g->cols || g->rows < 1 || g->rows > 256) return Err(ExcelError::Value);
  const size_t n = static_cast<size_t>(g->rows);
  std::vector<double> m(n * n);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c) {
      const CellValue v = g->Get(static_cast<Int32>(r), static_cast<Int32>(c));
      if (v.Kind() != 1) return Err(ExcelError::Value);
      m[r * n + c] = std::get<1>(v.m_value);
    }
  double det = 1;
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
    // The largest entry at or below the diagonal is zero, so the whole rest of the column is: the
    // array is singular, and its determinant is 0.
    if (m[pivot * n + col] == 0) return FormulaResult(0.0);
    if (pivot != col) {
      for (size_t c = 0; c < n; ++c) std::swap(m[pivot * n + c], m[col * n + c]);
      // Swapping two rows changes the sign of a determinant. For {0, 2; 3, 4} the swap gives -1,
      // the pivots 3 and 2 follow, and the result is -6.
      det = -det;
    }
    det *= m[col * n + col];
    for (size_t r = col + 1; r < n; ++r) {
      // The factor has to be taken before the inner loop, whose first step overwrites the very
      // entry it is computed from.
      const double factor = m[r * n + col] / m[col * n + col];
      for (size_t c = col; c < n; ++c) m[r * n + c] -= factor * m[col * n + c];
    }
  }
  // The product of the pivots can overflow to infinity or become NaN, and either is reported as
  // #NUM!.
  if (!std::isfinite(det)) return Err(ExcelError::Num);
  return FormulaResult(det);
}

// Each entry repeats the lower-case name given in the class's own definition, so the two must be
// kept the same. A function added above needs its line here as well.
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
  KYV_REGISTER(r, AGGREGATE, "aggregate");
  KYV_REGISTER(r, PROB, "prob");
  KYV_REGISTER(r, MDETERM, "mdeterm");
  KYV_REGISTER(r, AVERAGEA, "averagea");
  KYV_REGISTER(r, MAXA, "maxa");
  KYV_REGISTER(r, MINA, "mina");
  KYV_REGISTER(r, STDEVA, "stdeva");
  KYV_REGISTER(r, STDEVPA, "stdevpa");
  KYV_REGISTER(r, VARA, "vara");
  KYV_REGISTER(r, VARPA, "varpa");
  KYV_REGISTER(r, MODE, "mode");
  KYV_REGISTER(r, RANK_EQ, "rank.eq");
  KYV_REGISTER(r, RANK_AVG, "rank.avg");
  KYV_REGISTER(r, GEOMEAN, "geomean");
  KYV_REGISTER(r, HARMEAN, "harmean");
  KYV_REGISTER(r, AVEDEV, "avedev");
  KYV_REGISTER(r, DEVSQ, "devsq");
  KYV_REGISTER(r, KURT, "kurt");
  KYV_REGISTER(r, SKEW, "skew");
  KYV_REGISTER(r, SKEW_P, "skew.p");
  KYV_REGISTER(r, TRIMMEAN, "trimmean");
  KYV_REGISTER(r, STANDARDIZE, "standardize");
  KYV_REGISTER(r, QUARTILE, "quartile");
  KYV_REGISTER(r, QUARTILE_INC, "quartile.inc");
  KYV_REGISTER(r, QUARTILE_EXC, "quartile.exc");
  KYV_REGISTER(r, PERCENTRANK, "percentrank");
  KYV_REGISTER(r, PERCENTRANK_INC, "percentrank.inc");
  KYV_REGISTER(r, PERCENTRANK_EXC, "percentrank.exc");
  KYV_REGISTER(r, CORREL, "correl");
  KYV_REGISTER(r, PEARSON, "pearson");
  KYV_REGISTER(r, RSQ, "rsq");
  KYV_REGISTER(r, COVAR, "covar");
  KYV_REGISTER(r, COVARIANCE_P, "covariance.p");
  KYV_REGISTER(r, COVARIANCE_S, "covariance.s");
  KYV_REGISTER(r, SLOPE, "slope");
  KYV_REGISTER(r, INTERCEPT, "intercept");
  KYV_REGISTER(r, STEYX, "steyx");
  KYV_REGISTER(r, FORECAST, "forecast");
  KYV_REGISTER(r, FORECAST_LINEAR, "forecast.linear");
  KYV_REGISTER(r, MODE_SNGL, "mode.sngl");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
