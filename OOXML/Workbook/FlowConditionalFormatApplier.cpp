/*
 * Evaluates a sheet's conditional-formatting rules cell by cell and draws the small graphics that
 * cells carry. ApplyConditionalFormats sorts the rules by priority, QueryParts turns a
 * formatting's ranges into lists of cells, and an Applier built for one rule dispatches on the
 * rule's type name and writes formats, bars or icons into the shared ConditionalResults. The order
 * matters because a stop flag set there by one rule silences the later rules for that cell. The
 * drawing functions work apart from this: they take finished values, draw with relative pen moves
 * and bring the pen back to where it started.
 */
#include "OOXML/Workbook/FlowConditionalFormatApplier.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "Common/Exception.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

constexpr const char* kFile = "OOXML/FlowConditionalFormatApplier";

// Marked noreturn so that a function such as ValueObjectValue can end in a call of it without
// returning a value.
[[noreturn]] void Fail(const char* condition, const char* function) {
  throw OOXMLException(condition, __LINE__, kFile, function, condition, 0);
}

// One cell of a rule's range: its position and its record (none for a
// position without a cell).
struct Slot {
  UInt32 row = 0, column = 0;
  // Points into the sheet's row records, so a slot is valid while those vectors stay unchanged.
  const FlowCell* cell = nullptr;
};

// One piece of a formatting's range list, its slots in row order and by column within a row. The
// Applier keeps pointers to slots while it sorts and groups, so the vector must not change while a
// rule runs.
struct Part {
  FlowMergeCell rect;  // clamped to the used extent
  std::vector<Slot> slots;
};

// Works byte by byte. The cast to unsigned char is needed because tolower has undefined behaviour
// for negative char values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a formula's result depends on the cell it is evaluated for: ROW
// and COLUMN, or any cell reference without both of its "$".
bool IsPositionDependent(const std::string& formula) {
  const std::string f = Lower(formula);
  if (f.find("row(") != std::string::npos || f.find("column(") != std::string::npos) return true;
  // Looks for one to three letters followed by digits, with an optional "$" before each group. The
  // scan is purely textual, so LOG10( counts as a reference too; such a formula merely forgoes the
  // shared result and is solved per cell.
  for (size_t i = 0; i < f.size();) {
    size_t k = i, dollars = 0;
    if (f[k] == '$') ++dollars, ++k;
    size_t letters = 0;
    while (k < f.size() && letters < 3 && f[k] >= 'a' && f[k] <= 'z') ++k, ++letters;
    if (letters == 0) {
      ++i;
      continue;
    }
    if (k < f.size() && f[k] == '$') ++dollars, ++k;
    size_t digits = 0;
    while (k < f.size() && f[k] >= '0' && f[k] <= '9') ++k, ++digits;
    if (digits == 0) {
      ++i;
      continue;
    }
    if (dollars < 2) return true;
    // A fully absolute reference is skipped as a whole. Advancing by one character instead would
    // read the rest of $A$1 as A$1, find a single "$" and report a dependency.
    i = k;
  }
  return false;
}

// Runs one rule over its parts. It is made anew for each rule, so its formula caches belong to one
// rule and one anchor. The rule, parts, context and results are held by reference and must outlive
// it.
class Applier {
public:
  Applier(const FlowConditionalFormattingRule& rule, const std::vector<Part>& parts, ConditionalSheetContext& ctx,
          ConditionalResults& results, bool show_value, bool reverse)
      : m_rule(rule), m_parts(parts), m_ctx(ctx), m_results(results), m_show_value(show_value), m_reverse(reverse) {
    // The smallest row and the smallest column are taken separately: for C5:D9 with E2:E3 the
    // anchor is C2, a cell in neither part. Relative references in the rule's formulas are read as
    // written for that cell.
    for (const Part& p : parts) {
      m_anchor_row = std::min(m_anchor_row, p.rect.m_first_row);
      m_anchor_column = std::min(m_anchor_column, p.rect.m_first_column);
    }
  }

  // A type name without a branch leaves the rule without effect. The text tests receive both
  // strings in lower case from ApplyText; endsWith checks the length first because the unsigned
  // subtraction would wrap for a cell text shorter than the rule's.
  void Dispatch() {
    const std::string type = m_rule.TypeName();
    if (type == "cellIs") ApplyCellIs();
    else if (type == "expression") ApplyExpression();
    else if (type == "colorScale") ApplyColorScale();
    else if (type == "dataBar") ApplyDataBar();
    else if (type == "iconSet") ApplyIconSet();
    else if (type == "top10") ApplyTop10();
    else if (type == "aboveAverage") ApplyAboveAverage();
    else if (type == "containsText") ApplyText([](const std::string& t, const std::string& r) { return t.find(r) != std::string::npos; });
    else if (type == "notContainsText") ApplyText([](const std::string& t, const std::string& r) { return t.find(r) == std::string::npos; });
    else if (type == "beginsWith") ApplyText([](const std::string& t, const std::string& r) { return t.compare(0, r.size(), r) == 0; });
    else if (type == "endsWith")
      ApplyText([](const std::string& t, const std::string& r) { return t.size() >= r.size() && t.compare(t.size() - r.size(), r.size(), r) == 0; });
    else if (type == "containsBlanks") ApplyEach([this](const Slot& s) { return ComparisonText(s).empty(); });
    else if (type == "notContainsBlanks") ApplyEach([this](const Slot& s) { return !ComparisonText(s).empty(); });
    else if (type == "containsErrors") ApplyEach([](const Slot& s) { return s.cell->m_type == "e"; });
    else if (type == "notContainsErrors") ApplyEach([](const Slot& s) { return s.cell->m_type != "e"; });
    else if (type == "duplicateValues") ApplyDuplicates(false);
    else if (type == "uniqueValues") ApplyDuplicates(true);
    else if (type == "timePeriod") ApplyTimePeriod();
  }

private:
  bool Stopped(const Slot& s) const { return m_results.IsStopped(s.row, s.column); }

  // Adds the rule's format to the cell's list, behind those of the rules that ran earlier, unless
  // one of them stopped the cell.
  void Mark(UInt32 row, UInt32 column) {
    ConditionalCellResult& r = m_results.At(row, column);
    if (r.m_stopped) return;
    AppliedConditionalFormat entry;
    // Capped before the cast, since a priority above INT32_MAX would not fit the signed field.
    entry.m_priority = m_rule.m_priority ? static_cast<Int32>(std::min<UInt32>(*m_rule.m_priority, INT32_MAX)) : 1;
    entry.m_format = m_rule.Format();
    r.m_formats.push_back(entry);
    // Set after the entry is stored, so the stopping rule's own format still counts.
    if (m_rule.m_stop_if_true.value_or(false)) r.m_stopped = true;
  }
  void Mark(const Slot& s) { Mark(s.row, s.column); }

  // The slot must have a cell; callers test that first.
  CellValue Value(const Slot& s) { return m_ctx.data->ValueOf(*s.cell, s.row); }

  // Kind 1 is a plain number and kind 2 a date-time taken by its serial. Other kinds give none, so
  // statistics, scales, bars and icons pass over them.
  static std::optional<double> Number(const CellValue& v) {
    if (v.Kind() == 1) return std::get<1>(v.m_value);
    if (v.Kind() == 2) return std::get<2>(v.m_value).m_serial;
    return std::nullopt;
  }

  // The text a text rule compares: the cell's value text.
  static std::string ComparisonText(const Slot& s) {
    // Resolved text comes first, and the raw value stands in for number cells only. A cell of
    // another type without resolved text compares as empty.
    if (!s.cell->m_resolved.empty()) return s.cell->m_resolved;
    if (s.cell->m_type.empty() || s.cell->m_type == "n") return s.cell->m_value;
    return std::string();
  }

  FormulaResult Solve(const std::string& formula, std::optional<SingleReference> at) {
    // With a position, the solver gets the anchor as origin, so relative references move by the
    // distance between the two: for anchor A1, the formula A1>5 solved at A3 tests A3. Without a
    // position neither is passed, which suits only formulas that IsPositionDependent rules out.
    std::optional<SingleReference> origin;
    if (at) origin = SingleReference(static_cast<Int32>(m_anchor_row), static_cast<Int32>(m_anchor_column));
    FormulaSolverImpl solver(m_ctx.data, m_ctx.names, formula, at, origin);
    return solver.SolveFormula();
  }

  // Only formulas that do not depend on the cell enter the cache; the others are solved again for
  // each slot. An empty formula is false and does not reach the solver.
  FormulaResult EvaluateAt(const std::string& formula, const Slot& s) {
    if (formula.empty()) return FormulaResult(false);
    if (auto it = m_cache.find(formula); it != m_cache.end()) return it->second;
    if (IsPositionDependent(formula))
      return Solve(formula, SingleReference(static_cast<Int32>(s.row), static_cast<Int32>(s.column)));
    FormulaResult r = Solve(formula, std::nullopt);
    m_cache.emplace(formula, r);
    return r;
  }

  // A threshold formula as a number, relative to the range's first cell;
  // 0 when it gives none.
  double EvaluateNumber(const std::string& formula) {
    if (auto it = m_number_cache.find(formula); it != m_number_cache.end()) return it->second;
    // Position and origin are both the anchor, so relative references are read unshifted.
    const SingleReference anchor(static_cast<Int32>(m_anchor_row), static_cast<Int32>(m_anchor_column));
    FormulaSolverImpl solver(m_ctx.data, m_ctx.names, formula, anchor, anchor);
    const FormulaResult r = solver.SolveFormula();
    const double v = FormulaResultDoubleVisitor{&solver}.Convert(r).value_or(0.0);
    // An infinite or NaN result becomes 0, which keeps the arithmetic on thresholds finite.
    const double out = std::isfinite(v) ? v : 0.0;
    m_number_cache.emplace(formula, out);
    return out;
  }

  // The test runs last, so it may dereference the cell, and a stopped cell costs no evaluation.
  template <class F>
  void ApplyEach(F test) {
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots)
        if (s.cell != nullptr && !Stopped(s) && test(s)) Mark(s);
  }

  static std::optional<bool> Truth(const FormulaResult& r) { return FormulaResultBoolVisitor{}.Convert(r); }

  // Compares the cell's value with the first formula as evaluated for that cell. Equality goes
  // through ResultEquals and ResultNotEquals, the orderings through ResultCompare.
  void ApplyCellIs() {
    if (m_rule.m_formulas.empty()) return;
    const std::string op = m_rule.OperatorName();
    ApplyEach([&](const Slot& s) {
      const FormulaResult value(Value(s));
      const FormulaResult a = EvaluateAt(m_rule.m_formulas[0], s);
      const auto cmp = [](const FormulaResult& l, const FormulaResult& r, const char* o) -> std::optional<bool> {
        const std::string so(o);
        if (so == "=") return Truth(ResultEquals(l, r));
        if (so == "<>") return Truth(ResultNotEquals(l, r));
        return Truth(ResultCompare(l, r, so));
      };
      if (op == "between" || op == "notBetween") {
        if (m_rule.m_formulas.size() < 2) Fail("rhs2", "kyv::OOXML::Excel::FlowConditionalFormatApplier::Compare");
        const FormulaResult b = EvaluateAt(m_rule.m_formulas[1], s);
        // The bounds may come in either order: between 10 and 5 accepts 7 through the second pair,
        // as 7 <= 10 and 7 >= 5.
        const auto ge_a = cmp(value, a, ">="), le_b = cmp(value, b, "<="), le_a = cmp(value, a, "<="), ge_b = cmp(value, b, ">=");
        // A comparison without a truth value fails notBetween as well; otherwise the negation
        // below would turn it into a match.
        if (!ge_a || !le_b || !le_a || !ge_b) return false;
        const bool in = (*ge_a && *le_b) || (*le_a && *ge_b);
        return op == "between" ? in : !in;
      }
      static const std::pair<const char*, const char*> kOps[] = {
          {"equal", "="}, {"notEqual", "<>"}, {"lessThan", "<"}, {"lessThanOrEqual", "<="},
          {"greaterThan", ">"}, {"greaterThanOrEqual", ">="}};
      for (const auto& [name, symbol] : kOps)
        if (op == name) return cmp(value, a, symbol).value_or(false);
      // An unknown operator throws at the first cell tested and so ends the whole rule.
      Fail("false && \"Invalid ConditionalFormatting Operator.\"", "kyv::OOXML::Excel::FlowConditionalFormatApplier::Compare");
    });
  }

  void ApplyExpression() {
    if (m_rule.m_formulas.empty()) return;
    const std::string& f = m_rule.m_formulas[0];
    // A constant text is never true.
    if (f.size() > 2 && f.front() == '"' && f.back() == '"' && f.find('"', 1) == f.size() - 1) return;
    const bool dependent = IsPositionDependent(f);
    // Stays empty until the first cell that is not stopped needs it; after that the one result of
    // an independent formula serves all slots.
    std::optional<bool> constant;
    // Tokenized once; each cell solves the tokens at its own place.
    const TokenList tokens = TokenizeFormula("=" + f);
    const SingleReference anchor(static_cast<Int32>(m_anchor_row), static_cast<Int32>(m_anchor_column));
    for (const Part& p : m_parts) {
      // Slots without a cell are tested too, because a formula can be true at an empty position.
      // QueryParts lists such positions for this rule type.
      for (const Slot& s : p.slots) {
        if (Stopped(s)) continue;
        std::optional<bool> truth;
        if (!dependent) {
          if (!constant) constant = Truth(Solve(f, std::nullopt)).value_or(false);
          truth = constant;
        } else {
          FormulaSolverImpl solver(m_ctx.data, m_ctx.names, f,
                                   SingleReference(static_cast<Int32>(s.row), static_cast<Int32>(s.column)), anchor);
          truth = Truth(solver.SolveTokens(tokens));
        }
        if (truth.value_or(false)) Mark(s);
      }
    }
  }

  // Collects the finite numbers of the range in ascending order, which Percentile relies on, and
  // keeps duplicates. Stopped cells count as well, so an earlier rule does not shift the
  // thresholds of a later one.
  ValueStatistics Statistics() {
    ValueStatistics stats;
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots)
        if (s.cell != nullptr)
          if (const auto v = Number(Value(s)); v && std::isfinite(*v)) stats.m_values.push_back(*v);
    std::sort(stats.m_values.begin(), stats.m_values.end());
    if (!stats.m_values.empty()) stats.m_min = stats.m_values.front(), stats.m_max = stats.m_values.back();
    return stats;
  }

  std::function<double(const std::string&)> Evaluator() {
    // The callback captures this Applier and shares its number cache, so it must not be kept
    // beyond the rule's run.
    return [this](const std::string& f) { return EvaluateNumber(f); };
  }

  void ApplyColorScale() {
    if (!m_rule.m_color_scale || m_rule.m_color_scale->m_cfvos.size() < 2)
      Fail("m_rule.m_color_scale && m_rule.m_color_scale->m_cfvos.size() >= 2",
           "kyv::OOXML::Excel::FlowConditionalFormatApplier::ApplyColorScale");
    const FlowColorScale& scale = *m_rule.m_color_scale;
    const ValueStatistics stats = Statistics();
    if (stats.m_values.empty()) return;
    std::vector<double> stops;
    std::vector<UInt32> colors;
    // Threshold i goes with colour i, and the shorter list sets the count. A colour that cannot be
    // resolved becomes opaque black.
    for (size_t i = 0; i < scale.m_cfvos.size() && i < scale.m_colors.size(); ++i) {
      stops.push_back(ValueObjectValue(scale.m_cfvos[i], stats, Evaluator()));
      colors.push_back(m_ctx.resolve_color ? m_ctx.resolve_color(scale.m_colors[i]).value_or(0xFF000000u) : 0xFF000000u);
    }
    // A single pair spans no range, so the rule paints nothing.
    if (stops.size() < 2) return;
    // Thresholds out of order describe no scale: it paints nothing, as
    // spreadsheet programs that refuse to enter one show it.
    for (size_t i = 1; i < stops.size(); ++i)
      if (stops[i] < stops[i - 1]) {
        if (m_ctx.warnings)
          m_ctx.warnings->push_back("A colour scale has its thresholds out of order; it is left out");
        return;
      }
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots) {
        if (s.cell == nullptr || Stopped(s)) continue;
        const auto v = Number(Value(s));
        if (!v || !std::isfinite(*v)) continue;
        ConditionalCellResult& r = m_results.At(s.row, s.column);
        // The colour differs per cell, so the entry is built here and not through Mark; the cell's
        // stop flag is left as it is.
        AppliedConditionalFormat entry;
        entry.m_priority = m_rule.m_priority ? static_cast<Int32>(std::min<UInt32>(*m_rule.m_priority, INT32_MAX)) : 1;
        entry.m_color = ColorScaleColor(stops, colors, *v);
        r.m_formats.push_back(entry);
      }
  }

  // A threshold's own formula, when it has one, replaces it by its number.
  bool SettleThreshold(FlowConditionalFormatValueObject& vo, const char* condition) {
    // A threshold of type "formula" must bring its formula; without one the rule fails. Other
    // types may come without and are then left unchanged.
    if (vo.m_type == std::string("formula") && !vo.m_formula)
      Fail(condition, "kyv::OOXML::Excel::FlowConditionalFormatApplier::ApplyDataBar");
    if (!vo.m_formula) return true;
    const SingleReference anchor(static_cast<Int32>(m_anchor_row), static_cast<Int32>(m_anchor_column));
    FormulaSolverImpl solver(m_ctx.data, m_ctx.names, *vo.m_formula, anchor, anchor);
    const auto v = FormulaResultDoubleVisitor{&solver}.Convert(solver.SolveFormula());
    // False makes ApplyDataBar drop the whole rule without a warning.
    if (!v || !std::isfinite(*v)) return false;
    // Extension-form minimum and maximum keep their meaning with a value.
    if (vo.m_type != std::string("autoMin") && vo.m_type != std::string("autoMax") &&
        vo.m_type != std::string("percent") && vo.m_type != std::string("percentile"))
      vo.m_type = "num";
    // The type kept or set above decides how this number is read: a percent threshold whose
    // formula gives 25 means 25 percent, while a plain minimum with that formula becomes the
    // number 25.
    vo.m_value = *v;
    vo.m_formula.reset();
    return true;
  }

  void ApplyDataBar() {
    if (!m_rule.m_data_bar) return;
    const FlowDataBar& bar = *m_rule.m_data_bar;
    if (bar.m_cfvos.size() < 2)
      Fail("m_rule.m_data_bar->m_cfvos.size() >= 2", "kyv::OOXML::Excel::FlowConditionalFormatApplier::ApplyDataBar");
    // Copies, because SettleThreshold overwrites type, value and formula, and the rule itself is
    // const.
    FlowConditionalFormatValueObject low = bar.m_cfvos[0], high = bar.m_cfvos[1];
    if (!SettleThreshold(low, "limlow_copy.m_formula") || !SettleThreshold(high, "limhigh_copy.m_formula")) return;
    const ValueStatistics stats = Statistics();
    if (stats.m_values.empty()) return;
    double min = ValueObjectValue(low, stats, Evaluator()), max = ValueObjectValue(high, stats, Evaluator());
    // None when the colour is absent or no resolver is set, so that each use below can choose its
    // own fallback.
    const auto resolve = [&](const std::optional<FlowColor>& c) -> std::optional<UInt32> {
      if (!c || !m_ctx.resolve_color) return std::nullopt;
      return m_ctx.resolve_color(*c);
    };
    UInt32 axis_color = 0;
    // Decided from the thresholds as given, before "middle" makes the range symmetric; an axis is
    // drawn only when they lie on both sides of zero.
    if (min < 0 && max > 0) axis_color = resolve(bar.m_axis_color).value_or(0xFF000000u);
    double a = 0;
    if (bar.m_axis_position == "none") {
      axis_color = 0;
    } else if (bar.m_axis_position == "middle") {
      // The range becomes symmetric about zero so that the axis stands in the centre: -20..80
      // turns into -80..80, and a value of 40 gets the length 120/160 - 0.5 = 0.25.
      a = 0.5;
      const double m = std::max(std::fabs(min), std::fabs(max));
      min = -m, max = m;
    } else {
      // The axis stands at zero, or at the bound nearest to zero when the range lies on one side
      // of it. For -20..80 it is at 20/100 = 0.2; for 10..50 it is at 0, and for -50..-10 at 1.
      const double z = min > 0 ? min : max < 0 ? max : 0;
      a = max != min ? (z - min) / (max - min) : 0;
    }
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots) {
        if (s.cell == nullptr || Stopped(s)) continue;
        // A cell with neither resolved text nor a raw value gets no bar, even if its value would
        // read as a number.
        if (s.cell->m_resolved.empty() && s.cell->m_value.empty()) continue;
        const auto number = Number(Value(s));
        if (!number || !std::isfinite(*number)) continue;
        // The bounds are ordered first because std::clamp is undefined when the lower one exceeds
        // the upper, which thresholds in reverse order would cause.
        const double v = std::clamp(*number, std::min(min, max), std::max(min, max));
        DataBarShape shape;
        std::optional<UInt32> color;
        if (v < 0 && bar.m_negativefillcolor) color = resolve(bar.m_negativefillcolor);
        // Also the fallback for a negative value whose own fill colour cannot be resolved.
        if (!color) color = resolve(bar.m_color);
        shape.m_color = color.value_or(0xFF638EC6u);
        // The signed length from the axis as a fraction of the cell width. With -20..80 and the
        // axis at 0.2, a value of 30 gives 0.5 - 0.2 = 0.3 and a value of -10 gives 0.1 - 0.2 =
        // -0.1.
        const double r = max != min ? (v - min) / (max - min) - a : 0;
        shape.m_axis = a;
        shape.m_length = std::isfinite(r) ? r : 0;
        // A bar of no length gets no border, which would otherwise show as a stray line.
        shape.m_border = std::fabs(shape.m_length) > 0 ? resolve(bar.m_border_color).value_or(0) : 0;
        shape.m_axis_color = axis_color;
        shape.m_gradient = bar.m_gradient.value_or(true);
        shape.m_right_to_left = bar.m_direction == "rightToLeft";
        ConditionalCellResult& res = m_results.At(s.row, s.column);
        res.m_data_bar = shape;
        if (bar.m_show_value) res.m_value_hidden = !*bar.m_show_value;
      }
  }

  // The bound of threshold i of an icon set.
  std::optional<double> Bound(const FlowConditionalFormatValueObject& t, const ValueStatistics& stats) {
    // A threshold without a type, or with neither value nor formula, has no bound; ApplyIconSet
    // then ends its search there and falls back to the first icon.
    if (!t.m_type || (!t.m_value && !t.m_formula)) return std::nullopt;
    const double p = t.m_formula ? EvaluateNumber(*t.m_formula) : *t.m_value;
    const std::string& type = *t.m_type;
    if (type == "num" || type == "formula") return p;
    // For data from 20 to 120, a threshold of 33 percent lies at 33/100 * 100 + 20 = 53.
    if (type == "percent") return p / 100 * (stats.m_max - stats.m_min) + stats.m_min;
    if (type == "percentile") return Percentile(stats, p / 100);
    return std::numeric_limits<double>::quiet_NaN();  // min, max: never matches
  }

  void ApplyIconSet() {
    if (!m_rule.m_icon_set) return;
    const FlowIconSet& set = *m_rule.m_icon_set;
    if (set.m_cfvos.size() < 3)
      Fail("m_rule.m_icon_set->m_cfvos.size() >= 3", "kyv::OOXML::Excel::FlowConditionalFormatApplier::ApplyIconSet");
    const ValueStatistics stats = Statistics();
    if (stats.m_values.empty()) return;
    // At most five thresholds are used; five is also the limit for custom icon ids below.
    const Int32 n = static_cast<Int32>(std::min<size_t>(set.m_cfvos.size(), 5));
    const bool reverse = set.m_reverse.value_or(false) || m_reverse;
    // Custom icons count only when there is exactly one for each threshold used, because the index
    // found below goes straight into the list.
    const bool custom = set.m_custom.value_or(false) && set.m_icons.size() == static_cast<size_t>(n);
    // The bounds do not depend on the cell.
    std::vector<std::optional<double>> bounds;
    for (Int32 i = 0; i < n; ++i) bounds.push_back(Bound(set.m_cfvos[static_cast<size_t>(i)], stats));
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots) {
        if (s.cell == nullptr || Stopped(s)) continue;
        const auto number = Number(Value(s));
        if (!number || !std::isfinite(*number)) continue;
        const double x = *number;
        IconShape icon;
        icon.m_set = set.m_icon_set.value_or("3TrafficLights1");
        ConditionalCellResult& res = m_results.At(s.row, s.column);
        // The value stays visible when the formatting's first rule is an icon set that shows it.
        // Otherwise this rule's own setting decides, and without one the flag keeps its earlier
        // state.
        if (m_show_value) res.m_value_hidden = false;
        else if (set.m_show_value) res.m_value_hidden = !*set.m_show_value;
        // The last threshold whose bound x reaches gives the icon.
        Int32 index = 0;
        bool found = false;
        // Runs from the highest threshold down. With bounds 0, 33 and 67 and x = 40, i = 2 fails
        // and i = 1 holds, giving index 1.
        for (Int32 i = n - 1; i >= 0 && !found; --i) {
          const auto& b = bounds[static_cast<size_t>(i)];
          if (!b) break;
          if (std::isnan(*b)) continue;
          const bool gte = set.m_cfvos[static_cast<size_t>(i)].m_gte.value_or(true);
          // The lowest threshold is not compared: a value below its bound still gets the first
          // icon. For the others m_gte decides whether a value equal to the bound belongs to it.
          if (i == 0 || (gte ? x >= *b : x > *b)) {
            index = i;
            found = true;
          }
        }
        if (!found) index = 0;
        if (custom) {
          const FlowConditionalFormatIcon& ci = set.m_icons[static_cast<size_t>(index)];
          if (ci.m_icon_set) icon.m_set = *ci.m_icon_set;
          // An icon id outside the set keeps the threshold's own index.
          if (ci.m_icon_id && *ci.m_icon_id < 5) index = static_cast<Int32>(*ci.m_icon_id);
        } else if (reverse) {
          // Mirrors the index, so with three icons 0 becomes 2 and 1 stays. Custom icons do not
          // pass here and are not reversed.
          index = n - 1 - index;
        }
        icon.m_index = index;
        // "NoIcons" leaves the cell's icon as it was, while the visibility set above still
        // applies.
        if (icon.m_set != "NoIcons") res.m_icon = icon;
      }
  }

  // The range's cells that hold a finite number, with that number.
  std::vector<std::pair<double, const Slot*>> NumericSlots() {
    std::vector<std::pair<double, const Slot*>> pairs;
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots)
        if (s.cell != nullptr)
          if (const auto v = Number(Value(s)); v && std::isfinite(*v)) pairs.emplace_back(*v, &s);
    return pairs;
  }

  void ApplyTop10() {
    std::vector<std::pair<double, const Slot*>> pairs = NumericSlots();
    if (pairs.empty()) return;
    const bool bottom = m_rule.m_bottom.value_or(false);
    // After the sort the wanted end comes first, largest values for a top rule and smallest for a
    // bottom rule.
    std::stable_sort(pairs.begin(), pairs.end(), [bottom](const auto& a, const auto& b) {
      return bottom ? a.first < b.first : a.first > b.first;
    });
    UInt64 n = m_rule.m_rank.value_or(0);
    // 64-bit: a large rank in percent must not wrap.
    if (m_rule.m_percent.value_or(false)) n = n * pairs.size() / 100;
    // At least one cell and at most all of them. Ten percent of 25 values gives 2; one percent
    // gives 0 and is raised to 1, which also keeps the index k - 1 valid.
    const size_t k = static_cast<size_t>(std::max<UInt64>(1, std::min<UInt64>(n, pairs.size())));
    const double last = pairs[k - 1].first;
    // Values tied with the last ranked one are marked too: rank 2 over 9, 7, 7 and 3 marks three
    // cells.
    for (size_t i = 0; i < pairs.size(); ++i)
      if ((i < k || pairs[i].first == last) && !Stopped(*pairs[i].second)) Mark(*pairs[i].second);
  }

  void ApplyAboveAverage() {
    std::vector<std::pair<double, const Slot*>> pairs = NumericSlots();
    if (pairs.empty()) return;
    double sum = 0;
    for (const auto& [v, s] : pairs) sum += v;
    const double mean = sum / static_cast<double>(pairs.size());
    double distance = 0;
    if (m_rule.m_std_dev && *m_rule.m_std_dev != 0) {
      double sq = 0;
      for (const auto& [v, s] : pairs) sq += (v - mean) * (v - mean);
      // The population deviation, divided by the count and not by count - 1. For 2, 4, 4, 4, 5, 5,
      // 7, 9 the mean is 5 and the deviation 2, so one deviation above puts the limit at 7; 9 is
      // marked, and 7 only with m_equal_average.
      distance = std::sqrt(sq / static_cast<double>(pairs.size())) * static_cast<double>(static_cast<UInt32>(*m_rule.m_std_dev));
    }
    const bool above = m_rule.m_above_average.value_or(true), equal = m_rule.m_equal_average.value_or(false);
    const double limit = above ? mean + distance : mean - distance;
    for (const auto& [v, s] : pairs) {
      const bool holds = above ? (equal ? v >= limit : v > limit) : (equal ? v <= limit : v < limit);
      if (holds && !Stopped(*s)) Mark(*s);
    }
  }

  // The rule's own text wins. Without it the last formula supplies the text and the formulas
  // before it are conditions; a lone formula gives no text.
  std::optional<std::string> RuleText(const Slot& s) {
    if (m_rule.m_text) return Lower(*m_rule.m_text);
    if (m_rule.m_formulas.empty()) Fail("m_rule.m_text", "kyv::OOXML::Excel::FlowConditionalFormatApplier::GetRuleText");
    if (m_rule.m_formulas.size() == 1) return std::nullopt;
    // All conditions must be true for this cell; one that is false or has no truth value ends with
    // no text.
    for (size_t i = 0; i + 1 < m_rule.m_formulas.size(); ++i)
      if (!Truth(EvaluateAt(m_rule.m_formulas[i], s)).value_or(false)) return std::nullopt;
    const auto text = FormulaResultStringVisitor{}.Convert(EvaluateAt(m_rule.m_formulas.back(), s));
    if (!text) return std::nullopt;
    return Lower(*text);
  }

  template <class F>
  void ApplyText(F test) {
    // Without a rule text the cell is not marked, and this holds for notContainsText as well.
    ApplyEach([&](const Slot& s) {
      const auto text = RuleText(s);
      return text && test(Lower(ComparisonText(s)), *text);
    });
  }

  // Groups cells by comparison text in lower case, so "ABC" and "abc" are duplicates, and a number
  // stored as 1 matches a text "1".
  void ApplyDuplicates(bool unique) {
    std::map<std::string, std::vector<const Slot*>> groups;
    std::vector<const Slot*> blanks;
    size_t blank_count = 0;
    for (const Part& p : m_parts)
      for (const Slot& s : p.slots) {
        if (s.cell == nullptr) continue;
        if (!unique) {
          const CellValue v = Value(s);
          // For the duplicate rule, cells whose value is Empty stay out of the groups and are
          // counted apart.
          if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty) {
            ++blank_count;
            if (s.cell->m_value.empty()) blanks.push_back(&s);
            continue;
          }
        }
        groups[Lower(ComparisonText(s))].push_back(&s);
      }
    // A group of one is unique and a group of two or more is duplicated. Marking waits until all
    // parts are read, since a match may lie in a later part.
    for (const auto& [text, cells] : groups)
      if (unique ? cells.size() == 1 : cells.size() >= 2)
        for (const Slot* s : cells)
          if (!Stopped(*s)) Mark(*s);
    // A single blank has no counterpart, so blanks are marked from two on.
    if (!unique && blank_count > 1)
      for (const Slot* s : blanks)
        if (!Stopped(*s)) Mark(*s);
  }

  // Dates against the conversion's current date.
  void ApplyTimePeriod() {
    if (!m_rule.m_time_period) return;
    const std::string& period = *m_rule.m_time_period;
    // The time of day is cut off so that whole days can be compared for equality.
    const double today = std::floor(CurrentDateTimeSerial());
    // Day of the week, Sunday 0; serial 1 was a Sunday.
    const auto weekday = [](double day) { return static_cast<Int64>(std::fmod(std::fmod(day - 1, 7) + 7, 7)); };
    const auto month_of = [](double day, Int32& y, Int32& m) {
      // The civil date of a serial: days from 1970-01-01 through the
      // proleptic Gregorian calendar.
      const Int64 z = static_cast<Int64>(day) - 25569 + 719468;
      // Counts in 400-year eras of 146097 days, with years that begin in March so that a leap day
      // falls at a year's end. Serial 45000 gives z = 738899, era 5, day 8414 of the era, year 23
      // and day 14 of that year: March 2023.
      const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
      const Int64 doe = z - era * 146097;
      const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      const Int64 mp = (5 * doy + 2) / 153;
      // Counted from March, months 10 and 11 are January and February; the next line moves them
      // into the following civil year.
      m = static_cast<Int32>(mp < 10 ? mp + 3 : mp - 9);
      y = static_cast<Int32>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    };
    Int32 ty = 0, tm = 0;
    month_of(today, ty, tm);
    ApplyEach([&](const Slot& s) {
      const auto v = Number(Value(s));
      // Serials below 61 precede 1 March 1900. Spreadsheet serials count a 29 February 1900 that
      // the Gregorian calendar lacks, so the conversion above does not fit them.
      if (!v || !std::isfinite(*v) || *v < 61) return false;
      const double day = std::floor(*v);
      Int32 y = 0, m = 0;
      month_of(day, y, m);
      // Months are numbered through the years, so the turn of a year needs no special case:
      // December 2023 is 24288 and January 2024 is 24289, a difference of -1 seen from January.
      const Int64 months = (static_cast<Int64>(y) * 12 + m) - (static_cast<Int64>(ty) * 12 + tm);
      const double week_start = today - static_cast<double>(weekday(today));
      if (period == "today") return day == today;
      if (period == "yesterday") return day == today - 1;
      if (period == "tomorrow") return day == today + 1;
      // Today and the six days before it.
      if (period == "last7Days") return day <= today && day > today - 7;
      if (period == "thisWeek") return day >= week_start && day < week_start + 7;
      if (period == "lastWeek") return day >= week_start - 7 && day < week_start;
      if (period == "nextWeek") return day >= week_start + 7 && day < week_start + 14;
      if (period == "thisMonth") return months == 0;
      if (period == "lastMonth") return months == -1;
      if (period == "nextMonth") return months == 1;
      return false;
    });
  }

  const FlowConditionalFormattingRule& m_rule;
  const std::vector<Part>& m_parts;
  ConditionalSheetContext& m_ctx;
  ConditionalResults& m_results;
  bool m_show_value, m_reverse;
  // Starts at the largest value so that the constructor's first minimum replaces it.
  UInt32 m_anchor_row = 0xFFFFFFFFu, m_anchor_column = 0xFFFFFFFFu;
  std::map<std::string, FormulaResult> m_cache;
  std::map<std::string, double> m_number_cache;
};

// The parts of a sqref, each clamped to the sheet's used extent, with the
// cells they hold; positions without a cell are listed for expression rules
// while the budget lasts.
std::vector<Part> QueryParts(const std::string& sqref, FlowSheetData& data, bool with_empty, UInt64& budget) {
  std::vector<Part> parts;
  size_t at = 0;
  while (at < sqref.size()) {
    while (at < sqref.size() && sqref[at] == ' ') ++at;
    size_t end = sqref.find(' ', at);
    if (end == std::string::npos) end = sqref.size();
    if (end == at) break;
    const std::string piece = sqref.substr(at, end - at);
    at = end;
    Part part;
    if (!ParseRangeReference(piece, part.rect))
      Fail("formatrange.SolveReferenceString()", "kyv::OOXML::Excel::FlowConditionalFormatting::ApplyFormats");
    // The floor of 1 keeps the clamped corner a valid 1-based position on a sheet without rows or
    // columns.
    part.rect.m_last_row = std::min(part.rect.m_last_row, std::max<UInt32>(data.m_num_rows, 1));
    part.rect.m_last_column = std::min(part.rect.m_last_column, std::max<UInt32>(data.m_num_cols, 1));
    // A piece that lies wholly beyond the used extent is dropped.
    if (part.rect.m_first_row > part.rect.m_last_row || part.rect.m_first_column > part.rect.m_last_column) continue;
    // Multiplied in 64 bits: 1048576 rows by 16384 columns are 17179869184 positions, more than 32
    // bits hold.
    const UInt64 area = static_cast<UInt64>(part.rect.m_last_row - part.rect.m_first_row + 1) *
                        (part.rect.m_last_column - part.rect.m_first_column + 1);
    // A piece is listed with all its positions or not at all. With a budget of 1000, a piece of
    // 500 leaves 500; a following one of 600 lists just its stored cells and spends nothing, so a
    // smaller piece after it can still be listed in full.
    const bool walk_all = with_empty && area <= budget;
    if (walk_all) budget -= area;
    // The row iterator and r advance together from here, which relies on the rows being sorted.
    auto row_it = std::lower_bound(data.m_rows.begin(), data.m_rows.end(), part.rect.m_first_row,
                                   [](const FlowRow& r, UInt32 n) { return r.m_row < n; });
    for (UInt32 r = part.rect.m_first_row; r <= part.rect.m_last_row;) {
      const FlowRow* row = row_it != data.m_rows.end() && row_it->m_row == r ? &*row_it : nullptr;
      if (row != nullptr) {
        auto c = std::lower_bound(row->m_cells.begin(), row->m_cells.end(), part.rect.m_first_column,
                                  [](const FlowCell& cell, UInt32 n) { return cell.m_column < n; });
        for (UInt32 col = part.rect.m_first_column; col <= part.rect.m_last_column;) {
          const FlowCell* cell = c != row->m_cells.end() && c->m_column == col ? &*c : nullptr;
          if (cell != nullptr) {
            part.slots.push_back({r, col, cell});
            ++c;
          } else if (walk_all) {
            part.slots.push_back({r, col, nullptr});
          }
          // In a full walk the column moves by one; otherwise it jumps between stored cells, so a
          // wide sparse range costs no more than the cells it holds.
          if (walk_all || cell != nullptr) {
            ++col;
          } else {
            // Jump to the next cell of the row.
            if (c == row->m_cells.end() || c->m_column > part.rect.m_last_column) break;
            col = c->m_column;
          }
        }
        ++row_it;
        ++r;
      } else if (walk_all) {
        for (UInt32 col = part.rect.m_first_column; col <= part.rect.m_last_column; ++col) part.slots.push_back({r, col, nullptr});
        ++r;
      } else {
        // Jump to the next row that has a record.
        if (row_it == data.m_rows.end() || row_it->m_row > part.rect.m_last_row) break;
        r = row_it->m_row;
      }
      if (row_it != data.m_rows.end() && row_it->m_row < r) ++row_it;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

// Interpolates linearly between neighbours and needs m_values in ascending order. For 10, 20, 30,
// 40 and a fraction of 0.5, x = 1.5 falls between indexes 1 and 2 and gives 20 + 10 * 0.5 = 25.
double Percentile(const ValueStatistics& stats, double fraction) {
  if (stats.m_values.empty()) return 0;
  // Fractions outside 0..1 would index outside the values.
  const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  const size_t n = stats.m_values.size();
  const double x = static_cast<double>(n - 1) * p;
  const size_t i = std::min(static_cast<size_t>(x), n - 1);
  // At the last value j stays on i, so the fraction 1 does not read past the end.
  const size_t j = i + 1 < n ? i + 1 : i;
  return stats.m_values[i] + (stats.m_values[j] - stats.m_values[i]) * (x - static_cast<double>(i));
}

// Turns a threshold into a number on the data's scale. A missing or unknown type throws, and
// `evaluate` may be empty, in which case a formula counts as no value.
double ValueObjectValue(const FlowConditionalFormatValueObject& vo, const ValueStatistics& stats,
                        const std::function<double(const std::string&)>& evaluate) {
  if (!vo.m_type) Fail("m_type", "kyv::OOXML::Excel::FlowConditionalFormatValueObject::Value");
  const std::string& type = *vo.m_type;
  if (type == "min") return stats.m_min;
  if (type == "max") return stats.m_max;
  // The automatic bounds take zero in: data from 5 to 20 gives 0 and 20, data from -20 to -5 gives
  // -20 and 0.
  if (type == "autoMin") return std::min(stats.m_min, 0.0);
  if (type == "autoMax") return std::max(stats.m_max, 0.0);
  std::optional<double> value = vo.m_value;
  if (!value && vo.m_formula && evaluate) value = evaluate(*vo.m_formula);
  if (type == "num" || type == "formula") return value.value_or(0.0);
  // With data from 20 to 120, a value of 25 lies at 20 + 100 * 25 / 100 = 45. A threshold without
  // a value gives 0, not the minimum.
  if (type == "percent") return value ? stats.m_min + (stats.m_max - stats.m_min) * *value / 100 : 0.0;
  if (type == "percentile") return value ? Percentile(stats, *value / 100) : 0.0;
  Fail("false", "kyv::OOXML::Excel::FlowConditionalFormatValueObject::Value");
}

// Expects the stops in ascending order. Values outside them take the first or the last colour.
UInt32 ColorScaleColor(const std::vector<double>& stops, const std::vector<UInt32>& colors, double x) {
  const size_t n = std::min(stops.size(), colors.size());
  if (n == 0) return 0;
  if (x <= stops[0] || n == 1) return colors[0];
  for (size_t i = 1; i < n; ++i) {
    // Skips to the segment that holds x: for stops 0, 50, 100 and x = 75, i = 1 is passed, and i =
    // 2 gives t = 25/50 = 0.5.
    if (x > stops[i] && i + 1 < n) continue;
    if (x >= stops[i]) return colors[i];
    const double span = stops[i] - stops[i - 1];
    // Equal neighbouring stops would divide by zero; they use the lower colour.
    const double t = span > 0 ? (x - stops[i - 1]) / span : 0;
    UInt32 out = 0;
    // Blends the four bytes separately, alpha included, and truncates: halfway from 0 to 255 is
    // 127.
    for (int shift = 0; shift < 32; shift += 8) {
      const double a = (colors[i - 1] >> shift) & 0xFF, b = (colors[i] >> shift) & 0xFF;
      const double v = std::clamp(a + (b - a) * t, 0.0, 255.0);
      out |= static_cast<UInt32>(v) << shift;
    }
    return out;
  }
  return colors[n - 1];
}

void ApplyConditionalFormats(const std::vector<FlowConditionalFormatting>& formattings, ConditionalSheetContext& ctx,
                             ConditionalResults& results) {
  if (ctx.data == nullptr) return;
  // Every rule of the sheet by priority: a true rule with stopIfTrue ends
  // the rules after it for that cell.
  struct Entry {
    size_t formatting, rule;
  };
  std::vector<Entry> order;
  // Formattings are listed from last to first while their rules keep their order. As the sort is
  // stable, this order decides between equal priorities: the later formatting goes first.
  for (size_t f = formattings.size(); f-- > 0;)
    for (size_t r = 0; r < formattings[f].m_rules.size(); ++r) order.push_back({f, r});
  std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
    // Rules without a priority come after those with one.
    return formattings[a.formatting].m_rules[a.rule].m_priority.value_or(UINT32_MAX) <
           formattings[b.formatting].m_rules[b.rule].m_priority.value_or(UINT32_MAX);
  });
  // One budget for the whole sheet; QueryParts draws it down, so rules of higher priority are
  // served first.
  UInt64 budget = ctx.empty_position_budget;
  // Rules of one formatting share their parts. The flag belongs to the key because expression
  // rules also need the positions without a cell.
  std::map<std::pair<size_t, bool>, std::vector<Part>> parts_by_formatting;
  for (const Entry& e : order) {
    const FlowConditionalFormatting& formatting = formattings[e.formatting];
    const FlowConditionalFormattingRule& rule = formatting.m_rules[e.rule];
    if (!formatting.m_sqref) continue;
    // A failure costs one rule: it is reported and the loop goes on, while formats the rule gave
    // to cells before it failed remain.
    try {
      const bool with_empty = rule.TypeName() == "expression";
      auto it = parts_by_formatting.find({e.formatting, with_empty});
      if (it == parts_by_formatting.end())
        it = parts_by_formatting.emplace(std::make_pair(e.formatting, with_empty), QueryParts(*formatting.m_sqref, *ctx.data, with_empty, budget)).first;
      // Showing the value and reversing come from the formatting's first
      // rule, when it is an icon set.
      const FlowConditionalFormattingRule& first = formatting.m_rules.front();
      const bool show_value = first.m_icon_set && first.m_icon_set->m_show_value.value_or(true);
      const bool reverse = first.m_icon_set && first.m_icon_set->m_reverse.value_or(false);
      Applier applier(rule, it->second, ctx, results, show_value, reverse);
      applier.Dispatch();
    } catch (const Common::Exception& ex) {
      if (ctx.warnings)
        ctx.warnings->push_back("Conditional-format rule of range \"" + *formatting.m_sqref + "\" is left out: " +
                                (ex.GetMessage() ? ex.GetMessage() : "it failed"));
    }
  }
}

// Draws within a box of w by h whose upper left corner is the pen position.
void DrawDataBar(Layout::iBasicContentHandler& out, const DataBarShape& bar, Int32 w, Int32 h) {
  const auto q = [](double v) { return static_cast<Int32>(std::nearbyint(v)); };
  // The bar runs from the axis by its signed length; a right-to-left bar
  // is the mirror image.
  double axis = bar.m_axis * w, end = axis + bar.m_length * w;
  if (bar.m_right_to_left) axis = w - axis, end = w - end;
  const Int32 left = q(std::min(axis, end)), width = q(std::fabs(end - axis)), ax = q(axis);
  out.SetDashPattern(nullptr, 0);
  out.SetLineWidth(3);
  // A bar that rounds to no width is not drawn, though the axis below still may be.
  if (width > 0) {
    out.MoveBy(left, 0);
    out.SetStrokeColor(bar.m_border);
    if (!bar.m_gradient) {
      out.SetFillColor(bar.m_color);
    } else {
      // The bar fades from its colour at the axis to white at its end.
      out.SetFillGradient(Layout::Gradient::CreateGradientFromBox(end >= axis ? 0 : 180, width, std::max(1, h), 1,
                                                                  bar.m_color, 0xFFFFFFFFu));
    }
    out.LineBy(width, 0);
    out.LineBy(0, h);
    out.LineBy(-width, 0);
    out.LineBy(0, -h);
    out.ClosePath();
    out.MoveBy(-left, 0);
  }
  if (bar.m_axis_color != 0) {
    out.MoveBy(ax, 0);
    out.SetFillColor(0);
    out.SetStrokeColor(bar.m_axis_color);
    const Int32 dash = 40;
    out.SetDashPattern(&dash, 1);
    out.LineBy(0, h);
    out.ClosePath();
    // Counted from the lower end of the axis line, since ClosePath is not taken to move the pen.
    out.MoveBy(-ax, -h);
    out.SetDashPattern(nullptr, 0);
  }
  // Leaves both colours at 0, the value that stands for no paint here.
  out.SetStrokeColor(0);
  out.SetFillColor(0);
}

namespace {

constexpr UInt32 kRed = 0xFFD65532u, kAmber = 0xFFEAC282u, kGreen = 0xFF68A490u, kGrey = 0xFF808080u,
                 kLightGrey = 0xFFB1B1B1u, kDarkGrey = 0xFF505050u, kBlue = 0xFF4D82B8u, kWhite = 0xFFFFFFFFu,
                 kBlack = 0xFF000000u;

// A closed polygon given in units of the icon box (-0.5..0.5 each way, y
// downward), turned by `angle` radians about the centre; the pen returns.
void Polygon(Layout::iBasicContentHandler& out, std::initializer_list<std::pair<double, double>> pts, Int32 size,
             double angle = 0, double dx = 0, double dy = 0) {
  // With y downward a positive angle turns clockwise. The shift dx, dy is in units of the box and
  // is added after the turn.
  const double c = std::cos(angle), s = std::sin(angle);
  Int32 px = 0, py = 0;
  bool first = true;
  for (const auto& [x0, y0] : pts) {
    const double x = (x0 * c - y0 * s + dx) * size, y = (x0 * s + y0 * c + dy) * size;
    // The absolute points are rounded and the moves are their differences, so rounding errors do
    // not add up along the outline.
    const Int32 ix = static_cast<Int32>(std::lround(x)), iy = static_cast<Int32>(std::lround(y));
    if (first) out.MoveBy(ix - px, iy - py), first = false;
    else out.LineBy(ix - px, iy - py);
    px = ix, py = iy;
  }
  out.ClosePath();
  // px and py hold the last vertex, where the pen stands after closing.
  out.MoveBy(-px, -py);
}

void Disc(Layout::iBasicContentHandler& out, double radius, Int32 size, double dx = 0, double dy = 0) {
  // The usual factor for approximating a quarter circle by one cubic curve, scaled by the radius.
  const double r = radius * size, k = 0.5522847498 * r;
  const auto i = [](double v) { return static_cast<Int32>(std::lround(v)); };
  const Int32 x0 = i(dx * size + r), y0 = i(dy * size);
  out.MoveBy(x0, y0);
  // Four quarter arcs, clockwise from the right.
  out.CurveBy({0, i(k), i(k - r), i(r), i(-r), i(r)});
  out.CurveBy({i(-k), 0, i(-r), i(k - r), i(-r), i(-r)});
  out.CurveBy({0, i(-k), i(r - k), i(-r), i(r), i(-r)});
  out.CurveBy({i(k), 0, i(r), i(r - k), i(r), i(r)});
  out.ClosePath();
  out.MoveBy(-x0, -y0);
}

// Points up at angle 0, right at a quarter turn and down at a half turn.
void Arrow(Layout::iBasicContentHandler& out, Int32 size, double angle) {
  Polygon(out, {{0, -0.5}, {0.45, -0.05}, {0.17, -0.05}, {0.17, 0.5}, {-0.17, 0.5}, {-0.17, -0.05}, {-0.45, -0.05}},
          size, angle);
}

}  // namespace

void DrawSparkline(Layout::iBasicContentHandler& out, const SparklineShape& line, Int32 w, Int32 h) {
  const size_t n = line.m_values.size();
  if (n == 0 || w <= 0 || h <= 0) return;
  const bool columns = line.m_type == "column" || line.m_type == "stacked";
  const double span = line.m_max - line.m_min;
  // Where a point stands: its slot along the cell, its value up the cell.
  // A line and its markers keep inside the cell.
  const double radius = std::max(30.0, line.m_line_width * 1.5);
  const double inset = columns ? 0 : std::min({radius, w / 4.0, h / 4.0});
  const double pw = w - 2 * inset, ph = h - 2 * inset;
  const auto x_of = [&](size_t i) {
    // Columns stand in the middle of equal slots: four values in a width of 400 stand at 50, 150,
    // 250 and 350. A line runs from edge to edge of the inset area: three values in 1000 with an
    // inset of 30 stand at 30, 500 and 970.
    double x = columns ? (i + 0.5) * w / static_cast<double>(n)
                       : inset + (n > 1 ? i * pw / static_cast<double>(n - 1) : pw / 2.0);
    return line.m_right_to_left ? w - x : x;
  };
  const auto y_of = [&](double v) {
    // All values equal, or bounds out of order, leave no scale, and the points go to half height.
    if (!(span > 0)) return h / 2.0;
    if (columns) return h - std::clamp((v - line.m_min) / span, 0.0, 1.0) * h;
    return inset + ph - std::clamp((v - line.m_min) / span, 0.0, 1.0) * ph;
  };
  const auto i32 = [](double v) { return static_cast<Int32>(std::lround(v)); };
  Int32 px = 0, py = 0;  // the pen, from the box's corner
  // The helpers take absolute positions and track the rounded pen; anything that moves the pen
  // without them must bring it back.
  const auto move_to = [&](double x, double y) {
    out.MoveBy(i32(x) - px, i32(y) - py);
    px = i32(x), py = i32(y);
  };
  const auto line_to = [&](double x, double y) {
    out.LineBy(i32(x) - px, i32(y) - py);
    px = i32(x), py = i32(y);
  };
  const auto rect = [&](double x0, double y0, double x1, double y1, UInt32 color) {
    if (color == 0) return;
    out.SetFillColor(color);
    move_to(std::min(x0, x1), std::min(y0, y1));
    // At least 1 high, so that a value on the base line still leaves a visible mark.
    const double bw = std::fabs(x1 - x0), bh = std::max(std::fabs(y1 - y0), 1.0);
    line_to(px + bw, py);
    line_to(px, py + bh);
    line_to(px - bw, py);
    line_to(px, py - bh);
    out.ClosePath();
  };
  // The high and low points, the first and the last.
  std::optional<size_t> first, last, high, low;
  for (size_t i = 0; i < n; ++i) {
    if (!line.m_values[i]) continue;
    const double v = *line.m_values[i];
    if (!first) first = i;
    last = i;
    // The strict comparison keeps the first of several equal extremes, so a single point takes the
    // high colour and a single one the low.
    if (!high || v > *line.m_values[*high]) high = i;
    if (!low || v < *line.m_values[*low]) low = i;
  }
  // Without a single value there is nothing to draw, and point_color needs first and last to be
  // set.
  if (!first) return;
  const auto point_color = [&](size_t i, UInt32 normal) {
    // The first match wins: high, low, first, last, then negative. A colour of 0 means that the
    // emphasis is off and passes the point on to the next test.
    if (line.m_high && high && i == *high) return line.m_high;
    if (line.m_low && low && i == *low) return line.m_low;
    if (line.m_first && i == *first) return line.m_first;
    if (line.m_last && i == *last) return line.m_last;
    if (line.m_negative && *line.m_values[i] < 0) return line.m_negative;
    return normal;
  };
  out.SetDashPattern(nullptr, 0);
  out.SetStrokeColor(0);
  if (columns) {
    const double slot = w / static_cast<double>(n), bar = slot * 0.8;
    const bool stacked = line.m_type == "stacked";
    // The base line is zero held within the bounds, since zero itself may lie outside the scale.
    const double zero = stacked ? h / 2.0 : y_of(std::clamp(0.0, line.m_min, line.m_max));
    for (size_t i = 0; i < n; ++i) {
      if (!line.m_values[i]) continue;
      const double v = *line.m_values[i];
      const double x = x_of(i) - bar / 2;
      double top = y_of(v), bottom = zero;
      if (stacked) {
        if (v == 0) continue;
        // Stacked bars show the sign alone: a positive value fills the upper half and a negative
        // one the lower, whatever its size. A zero has no bar.
        top = v > 0 ? 0 : h / 2.0, bottom = v > 0 ? h / 2.0 : h;
      } else if (line.m_min > 0) {
        // This matters when all values are equal: y_of then gives half height for value and base
        // line alike, and the bar would have no height.
        bottom = h;  // all above the axis: bars rise from the bottom
      }
      rect(x, top, x + bar, bottom, point_color(i, line.m_series));
    }
  } else {
    out.SetFillColor(0);
    out.SetStrokeColor(line.m_series);
    out.SetLineWidth(std::max(1, line.m_line_width));
    bool pen_down = false;
    for (size_t i = 0; i < n; ++i) {
      if (!line.m_values[i]) {
        // A missing value lifts the pen unless gaps are to be spanned; then the next point is
        // joined to the one before the gap.
        if (!line.m_span_gaps) pen_down = false;
        continue;
      }
      const double x = x_of(i), y = y_of(*line.m_values[i]);
      if (pen_down) line_to(x, y);
      else move_to(x, y), pen_down = true;
    }
    // The open line is painted when the colour changes.
    out.SetStrokeColor(0);
    const double r = std::min(radius, inset > 0 ? inset : radius);
    for (size_t i = 0; i < n; ++i) {
      if (!line.m_values[i]) continue;
      const UInt32 c = point_color(i, line.m_markers);
      if (c == 0) continue;
      out.SetFillColor(c);
      move_to(x_of(i), y_of(*line.m_values[i]));
      // Disc multiplies its two sizes, so r / 100 of 100 gives the radius r. It returns the pen to
      // the centre, which keeps px and py right.
      Disc(out, r / 100.0, 100);
    }
  }
  // Drawn only when zero lies strictly inside the scale.
  if (line.m_axis != 0 && line.m_min < 0 && line.m_max > 0) {
    out.SetFillColor(0);
    out.SetStrokeColor(line.m_axis);
    out.SetLineWidth(10);
    const double y = line.m_type == "stacked" ? h / 2.0 : y_of(0);
    move_to(0, y);
    line_to(w, y);
    out.SetStrokeColor(0);
  }
  out.SetFillColor(0);
  out.SetStrokeColor(0);
  out.MoveBy(-px, -py);
}

// Draws one icon centred on the pen position. An index outside the set is held to its nearest
// icon, and an unknown set name draws nothing and leaves the colours alone.
void DrawIcon(Layout::iBasicContentHandler& out, const std::string& set, Int32 index, Int32 size) {
  const double pi = 3.14159265358979323846;
  const auto pick = [index](std::initializer_list<UInt32> colors) {
    const Int32 n = static_cast<Int32>(colors.size());
    return *(colors.begin() + std::clamp(index, 0, n - 1));
  };
  const auto arrows = [&](Int32 n, bool grey) {
    // The lowest index points down and the highest up, with the angles spread between them. The
    // middle indexes share amber, or all are grey in a grey set.
    static const double k3[] = {pi, pi / 2, 0}, k4[] = {pi, 3 * pi / 4, pi / 4, 0}, k5[] = {pi, 3 * pi / 4, pi / 2, pi / 4, 0};
    const double* angles = n == 3 ? k3 : n == 4 ? k4 : k5;
    const Int32 i = std::clamp(index, 0, n - 1);
    UInt32 color = i == 0 ? kRed : i == n - 1 ? kGreen : kAmber;
    out.SetFillColor(grey ? kGrey : color);
    Arrow(out, size, angles[i]);
  };
  if (set == "3Arrows") arrows(3, false);
  else if (set == "3ArrowsGray") arrows(3, true);
  else if (set == "4Arrows") arrows(4, false);
  else if (set == "4ArrowsGray") arrows(4, true);
  else if (set == "5Arrows") arrows(5, false);
  else if (set == "5ArrowsGray") arrows(5, true);
  else if (set == "3Flags") {
    out.SetFillColor(pick({kRed, kAmber, kGreen}));
    Polygon(out, {{-0.35, -0.45}, {0.4, -0.2}, {-0.25, 0.05}, {-0.25, 0.5}, {-0.35, 0.5}}, size);
  } else if (set == "3TrafficLights1" || set == "4TrafficLights" || set == "4RedToBlack") {
    UInt32 c = set == "3TrafficLights1" ? pick({kRed, kAmber, kGreen})
               : set == "4TrafficLights" ? pick({kDarkGrey, kRed, kAmber, kGreen})
                                         : pick({kDarkGrey, kLightGrey, kAmber, kRed});
    out.SetFillColor(c);
    Disc(out, 0.5, size);
  } else if (set == "3TrafficLights2") {
    out.SetFillColor(kBlack);
    Polygon(out, {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}, size);
    out.SetFillColor(pick({kRed, kAmber, kGreen}));
    Disc(out, 0.4, size);
  } else if (set == "3Signs") {
    const Int32 i = std::clamp(index, 0, 2);
    out.SetFillColor(pick({kRed, kAmber, kGreen}));
    if (i == 0) Polygon(out, {{0, -0.5}, {0.5, 0}, {0, 0.5}, {-0.5, 0}}, size);
    else if (i == 1) Polygon(out, {{0, -0.45}, {0.5, 0.42}, {-0.5, 0.42}}, size);
    else Disc(out, 0.5, size);
  } else if (set == "3Symbols" || set == "3Symbols2") {
    const Int32 i = std::clamp(index, 0, 2);
    const bool circled = set == "3Symbols";
    out.SetFillColor(pick({kRed, kAmber, kGreen}));
    // The circled form puts a smaller white sign on a coloured disc; the plain one draws the sign
    // itself in the colour.
    if (circled) Disc(out, 0.5, size), out.SetFillColor(kWhite);
    const double k = circled ? 0.55 : 1.0;
    // A cross of two bars, an exclamation mark of a bar and a dot, or a tick.
    if (i == 0) {
      Polygon(out, {{-0.35 * k, -0.25 * k}, {-0.25 * k, -0.35 * k}, {0.35 * k, 0.25 * k}, {0.25 * k, 0.35 * k}}, size);
      Polygon(out, {{0.25 * k, -0.35 * k}, {0.35 * k, -0.25 * k}, {-0.25 * k, 0.35 * k}, {-0.35 * k, 0.25 * k}}, size);
    } else if (i == 1) {
      Polygon(out, {{-0.07 * k, -0.4 * k}, {0.07 * k, -0.4 * k}, {0.05 * k, 0.15 * k}, {-0.05 * k, 0.15 * k}}, size);
      Polygon(out, {{-0.07 * k, 0.25 * k}, {0.07 * k, 0.25 * k}, {0.07 * k, 0.4 * k}, {-0.07 * k, 0.4 * k}}, size);
    } else {
      Polygon(out, {{-0.4 * k, 0}, {-0.28 * k, -0.12 * k}, {-0.1 * k, 0.08 * k}, {0.28 * k, -0.32 * k}, {0.4 * k, -0.2 * k},
                    {-0.1 * k, 0.32 * k}},
              size);
    }
  } else if (set == "3Stars") {
    const auto star = [&](UInt32 color, bool half) {
      out.SetFillColor(color);
      if (half)
        Polygon(out, {{0, -0.5}, {0, 0.28}, {-0.31, 0.45}, {-0.25, 0.1}, {-0.5, -0.15}, {-0.15, -0.2}}, size);
      else
        Polygon(out, {{0, -0.5}, {0.15, -0.2}, {0.5, -0.15}, {0.25, 0.1}, {0.31, 0.45}, {0, 0.28}, {-0.31, 0.45},
                      {-0.25, 0.1}, {-0.5, -0.15}, {-0.15, -0.2}},
                size);
    };
    out.SetStrokeColor(kBlack);
    out.SetLineWidth(10);
    // The white outlined star lies beneath all three states; index 1 covers its left half in amber
    // and index 2 the whole.
    star(kWhite, false);
    out.SetStrokeColor(0);
    if (index == 1) star(kAmber, true);
    else if (index >= 2) star(kAmber, false);
    out.SetLineWidth(0);
  } else if (set == "3Triangles") {
    const Int32 i = std::clamp(index, 0, 2);
    out.SetFillColor(pick({kRed, kAmber, kGreen}));
    // A flat bar for the middle index; the lowest turns the triangle by half a circle so that it
    // points down.
    if (i == 1) Polygon(out, {{-0.5, -0.17}, {0.5, -0.17}, {0.5, 0.17}, {-0.5, 0.17}}, size);
    else Polygon(out, {{0, -0.35}, {0.5, 0.35}, {-0.5, 0.35}}, size, i == 0 ? pi : 0);
  } else if (set == "4Rating" || set == "5Rating") {
    // Four bars in both sets: 4Rating lights one to four of them, 5Rating none to four.
    const Int32 lit = set == "4Rating" ? index + 1 : index;
    const double heights[] = {0.3, 0.5, 0.7, 0.9};
    for (Int32 b = 0; b < 4; ++b) {
      out.SetFillColor(b < lit ? kBlue : kLightGrey);
      const double x = -0.45 + b * 0.25, top = 0.45 - heights[b];
      Polygon(out, {{x, top}, {x + 0.17, top}, {x + 0.17, 0.45}, {x, 0.45}}, size);
    }
  } else if (set == "5Quarters") {
    out.SetStrokeColor(kDarkGrey);
    out.SetLineWidth(5);
    out.SetFillColor(kWhite);
    Disc(out, 0.5, size);
    out.SetStrokeColor(0);
    out.SetFillColor(kDarkGrey);
    const Int32 i = std::clamp(index, 0, 4);
    // The full circle is drawn as a disc, the others as a polygon with its corner in the centre.
    if (i == 4) {
      Disc(out, 0.45, size);
    } else if (i > 0) {
      // A pie of i quarters, clockwise from the top.
      std::vector<std::pair<double, double>> pts{{0, 0}};
      // Eight steps to a quarter turn, starting at the top: two quarters use 17 points along the
      // rim and end at the bottom.
      for (Int32 k = 0; k <= i * 8; ++k) {
        const double a = -pi / 2 + k * (pi / 16);
        pts.emplace_back(0.45 * std::cos(a), 0.45 * std::sin(a));
      }
      const auto i32 = [size](double v) { return static_cast<Int32>(std::lround(v * size)); };
      Int32 px = 0, py = 0;
      for (size_t k = 0; k < pts.size(); ++k) {
        const Int32 x = i32(pts[k].first), y = i32(pts[k].second);
        if (k == 0) out.MoveBy(x, y);
        else out.LineBy(x - px, y - py);
        px = x, py = y;
      }
      out.ClosePath();
      out.MoveBy(-px, -py);
    }
    out.SetLineWidth(0);
  } else if (set == "5Boxes") {
    // Boxes light up from the lower left to the lower right and then along the upper row, y being
    // downward; index 0 lights none.
    const double at[4][2] = {{-0.25, 0.25}, {0.25, 0.25}, {-0.25, -0.25}, {0.25, -0.25}};
    for (Int32 b = 0; b < 4; ++b) {
      out.SetFillColor(b < index ? kBlue : kLightGrey);
      Polygon(out, {{-0.2, -0.2}, {0.2, -0.2}, {0.2, 0.2}, {-0.2, 0.2}}, size, 0, at[b][0], at[b][1]);
    }
  } else {
    return;
  }
  out.SetFillColor(0);
  out.SetStrokeColor(0);
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
