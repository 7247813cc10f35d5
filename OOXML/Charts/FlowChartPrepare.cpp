// Before building: references whose caches cannot be trusted are resolved
// against the workbook with the formula engine.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "OOXML/ExcelFormula/ChartFormulaValues.h"
#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/ReferencePatterns.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"
#include "OOXML/Charts/FlowChartBuild.h"
#include "OOXML/Charts/FlowChartSpace.h"

namespace kyv {
namespace OOXML {

namespace {

Excel::FlowCellValuesProvider* AnySheet(Excel::WorkbookNames& names) {
  return names.Sheets().empty() ? nullptr : names.Sheets().front().second;
}

// The sheet a chart reference is solved from: the one it names when the
// workbook has it, else the first. Names and formulas keep the first sheet.
Excel::FlowCellValuesProvider* HomeSheet(Excel::WorkbookNames& names, const std::string& formula) {
  const std::optional<Excel::RangeReference> ref = Excel::ReadReferenceText(formula);
  if (ref && ref->m_sheet && !ref->m_sheet->empty())
    if (Excel::FlowCellValuesProvider* sheet = names.FindSheetProvider(*ref->m_sheet)) return sheet;
  return AnySheet(names);
}

// A cache that holds only zeros is a placeholder Office writes for
// formulas it did not compute.
bool NumberCacheUsable(const FlowNumberReference& ref) {
  if (!ref.m_cache || !ref.m_cache->m_point_count) return false;
  if (*ref.m_cache->m_point_count == 0) return true;
  for (const FlowNumberPoint& p : ref.m_cache->m_number_points)
    if (p.m_number_value && *p.m_number_value != "0") return true;
  return false;
}

// A union of areas, (S!$A$1:$A$3,S!$C$1:$C$3), has no value as a formula;
// a chart reads it member by member, numbering the points on. Anything else
// is one member.
struct ReferenceMember {
  std::string text;
  UInt64 cells = 0;  // the member's cell count, for members without points
};

std::vector<ReferenceMember> ReferenceMembers(const std::string& formula) {
  const std::optional<Excel::RangeReference> ref = Excel::ReadReferenceText(formula);
  if (!ref || ref->m_parts.empty()) return {ReferenceMember{formula, 0}};
  std::vector<ReferenceMember> members;
  for (const Excel::RangeReference& part : ref->m_parts) {
    UInt64 cells = part.m_single_cellrefs.size();
    for (const Excel::CellRect& a : part.m_areas)
      cells += static_cast<UInt64>(a.last.row - a.first.row + 1) *
               static_cast<UInt64>(a.last.column - a.first.column + 1);
    members.push_back(ReferenceMember{part.m_text, cells});
  }
  return members;
}

// The next point index after a member, or nothing past the last real row.
std::optional<UInt32> NextOffset(UInt32 offset, UInt64 count) {
  const UInt64 next = static_cast<UInt64>(offset) + count;
  if (next > kMaxChartPointIndex) return std::nullopt;
  return static_cast<UInt32>(next);
}

void ResolveNumberReference(FlowNumberReference& ref, ChartBuildContext* ctx) {
  if (NumberCacheUsable(ref) || ctx == nullptr || ctx->workbook == nullptr || !ref.m_formula) return;
  auto provider = std::make_shared<ChartDataProvider>();
  provider->m_all_na = true;
  UInt32 offset = 0;
  for (const ReferenceMember& member : ReferenceMembers(*ref.m_formula)) {
    Excel::FormulaSolverImpl solver(HomeSheet(*ctx->workbook, member.text), ctx->workbook, member.text);
    Excel::ChartFormulaValues values;
    values.SolveValues(solver, member.text);
    for (const auto& [i, v] : values.m_values) provider->m_values[offset + i] = v;
    provider->m_all_na = provider->m_all_na && values.m_all_na;
    const UInt32 points = static_cast<UInt32>(std::max(0, values.m_point_count));
    const std::optional<UInt32> next = NextOffset(offset, points > 0 ? points : member.cells);
    provider->m_point_count = points > 0 ? offset + points : provider->m_point_count;
    if (!next) break;
    offset = *next;
  }
  provider->m_empty = provider->m_values.empty();
  ref.m_provider = std::move(provider);
  ref.m_cache.reset();
}

// The texts of a result, numbered in the array's walk order: one map for a
// one-column array, one per column (level) for several.
void FillTexts(const Excel::FormulaResult& result, ChartDataProvider& provider) {
  const Excel::FormulaResultStringVisitor text;
  if (result.IsContainer()) {
    const Excel::CellValueContainer array = result.GetContainer();
    if (array.m_last.column != array.m_first.column) {
      std::vector<Excel::CellValueContainer> columns;
      array.SplitColumns(columns);
      for (const Excel::CellValueContainer& column : columns) {
        std::vector<std::string> level;
        column.ForEach([&](const Excel::SingleReference&, const Excel::CellValue& v) {
          level.push_back(text.Convert(v).value_or(std::string()));
          return level.size() <= kMaxChartPointIndex;
        });
        provider.m_text_levels.push_back(std::move(level));
      }
    } else {
      UInt32 index = 0;
      array.ForEach([&](const Excel::SingleReference&, const Excel::CellValue& v) {
        if (auto t = text.Convert(v)) provider.m_texts[index] = *t;
        ++index;
        return index <= kMaxChartPointIndex;
      });
      provider.m_point_count = index;
    }
  } else if (auto t = text.Convert(result)) {
    provider.m_texts[0] = *t;
    provider.m_point_count = 1;
  }
  provider.m_empty = provider.m_texts.empty() && provider.m_text_levels.empty();
}

// The members of a union, one text (and value) per cell, numbered on; a
// member of several columns gives its cells in the array's walk order.
void ResolveStringUnion(FlowStringReference& ref, const std::vector<ReferenceMember>& members,
                        Excel::WorkbookNames& workbook) {
  auto provider = std::make_shared<ChartDataProvider>();
  UInt32 offset = 0;
  for (const ReferenceMember& member : members) {
    Excel::FormulaSolverImpl solver(HomeSheet(workbook, member.text), &workbook, member.text);
    const Excel::FormulaResult result = solver.ResetAndSolve(member.text);
    const Excel::FormulaResultStringVisitor text;
    UInt32 count = 0;
    if (result.IsContainer()) {
      result.GetContainer().ForEach([&](const Excel::SingleReference&, const Excel::CellValue& v) {
        if (auto t = text.Convert(v)) provider->m_texts[offset + count] = *t;
        ++count;
        return offset + count <= kMaxChartPointIndex;
      });
    } else {
      if (auto t = text.Convert(result)) provider->m_texts[offset] = *t;
      count = 1;
    }
    Excel::ChartFormulaValues values;
    values.SolveValues(solver, member.text);
    for (const auto& [i, v] : values.m_values) provider->m_values[offset + i] = v;
    const std::optional<UInt32> next = NextOffset(offset, count);
    provider->m_point_count = offset + count;
    if (!next) break;
    offset = *next;
  }
  provider->m_empty = provider->m_texts.empty();
  ref.m_provider = std::move(provider);
  ref.m_cache.reset();
}

void ResolveStringReference(FlowStringReference& ref, ChartBuildContext* ctx) {
  if (!ref.m_date_categories && ref.m_cache && !ref.m_cache->m_string_pts.empty()) return;
  if (ctx == nullptr || ctx->workbook == nullptr || !ref.m_formula) return;
  const std::vector<ReferenceMember> members = ReferenceMembers(*ref.m_formula);
  if (members.size() > 1) {
    ResolveStringUnion(ref, members, *ctx->workbook);
    return;
  }
  Excel::FormulaSolverImpl solver(HomeSheet(*ctx->workbook, *ref.m_formula), ctx->workbook, *ref.m_formula);
  const Excel::FormulaResult result = solver.ResetAndSolve(*ref.m_formula);
  auto provider = std::make_shared<ChartDataProvider>();
  FillTexts(result, *provider);
  // Date categories are numbers: keep them as values as well.
  Excel::ChartFormulaValues values;
  values.SolveValues(solver, *ref.m_formula);
  provider->m_values = values.m_values;
  ref.m_provider = std::move(provider);
  ref.m_cache.reset();
}

// Categories written as numbers but standing over cells of text (as some
// writers save them, without a cache) are labelled with the cells' texts.
void ResolveCategoryNumberReference(FlowCategoryDataSource& categories, ChartBuildContext* ctx) {
  FlowNumberReference& numbers = *categories.m_number_reference;
  const bool resolving = !NumberCacheUsable(numbers) && ctx != nullptr && ctx->workbook != nullptr && numbers.m_formula;
  ResolveNumberReference(numbers, ctx);
  if (!resolving || categories.m_string_reference || !numbers.m_provider) return;
  FlowStringReference texts;
  texts.m_formula = numbers.m_formula;
  ResolveStringReference(texts, ctx);
  if (!texts.m_provider) return;
  // Number cells read as their own digits; one text that is no number
  // makes the axis a text axis.
  const bool has_words = std::any_of(texts.m_provider->m_texts.begin(), texts.m_provider->m_texts.end(), [](const auto& t) {
    char* end = nullptr;
    std::strtod(t.second.c_str(), &end);
    return !t.second.empty() && (end == t.second.c_str() || *end != '\0');
  });
  if (!has_words) return;
  categories.m_string_reference = std::move(texts);
  categories.m_number_reference.reset();
}

void ResolveSeriesReferences(FlowChartSeries& s, ChartBuildContext* ctx) {
  if (ctx == nullptr) return;
  if (s.m_text && s.m_text->m_reference) ResolveStringReference(*s.m_text->m_reference, ctx);
  if (s.m_values && s.m_values->m_reference) ResolveNumberReference(*s.m_values->m_reference, ctx);
  if (s.m_x_values) {
    if (s.m_x_values->m_string_reference) ResolveStringReference(*s.m_x_values->m_string_reference, ctx);
    if (s.m_x_values->m_number_reference) ResolveNumberReference(*s.m_x_values->m_number_reference, ctx);
  }
  if (s.m_y_values && s.m_y_values->m_reference) ResolveNumberReference(*s.m_y_values->m_reference, ctx);
  if (s.m_categories) {
    if (s.m_categories->m_string_reference) ResolveStringReference(*s.m_categories->m_string_reference, ctx);
    if (s.m_categories->m_number_reference) ResolveCategoryNumberReference(*s.m_categories, ctx);
  }
  if (s.m_trendline && s.m_trendline->m_label && s.m_trendline->m_label->m_text_reference)
    ResolveStringReference(*s.m_trendline->m_label->m_text_reference, ctx);
  if (s.m_data_labels_range) ResolveStringReference(*s.m_data_labels_range, ctx);
  if (s.m_data_labels)
    for (FlowChartDataLabel& l : s.m_data_labels->m_labels)
      if (l.m_text_reference) ResolveStringReference(*l.m_text_reference, ctx);
  for (FlowChartErrorBars& e : s.m_error_bars) {
    if (e.m_value_type != "cust") continue;
    if (e.m_minus && e.m_minus->m_reference) ResolveNumberReference(*e.m_minus->m_reference, ctx);
    if (e.m_plus && e.m_plus->m_reference) ResolveNumberReference(*e.m_plus->m_reference, ctx);
  }
}

}  // namespace

void FlowChartBase::PrepareLayout(FlowChart*, ChartBuildContext* ctx) {
  for (FlowChartSeries& s : m_series) {
    try {
      ResolveSeriesReferences(s, ctx);
    } catch (const Common::Exception& e) {
      // A formula the engine cannot solve leaves the series as it was saved.
      if (ctx != nullptr) ctx->Warn(std::string("Chart reference not resolved: ") + e.GetMessage());
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
