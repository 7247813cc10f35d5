#pragma once
// Conditional formats applied to a sheet's cells when it is laid out. Rules
// never change the cells they test: each rule that holds for a cell adds an
// entry to the cell's result (its differential format or a colour-scale
// colour), and data bars and icon sets record what to draw in the cell. The
// sheet builder lays the results over the cells' own formats.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"
#include "OOXML/ExcelFormula/CellValueContainer.h"
#include "OOXML/Workbook/FlowConditionalFormattingRule.h"
#include "OOXML/FlowStructsExcel/FlowSheetRecords.h"

namespace kyv {
namespace Layout {
class iBasicContentHandler;
}
namespace OOXML {
namespace Excel {

class WorkbookNames;

struct AppliedConditionalFormat {
  Int32 m_priority = 1;
  const FlowDifferentialFormat* m_format = nullptr;
  std::optional<UInt32> m_color;  // a colour scale's ARGB, for the background
};

// A data bar in a cell, as fractions of the cell's inner width.
struct DataBarShape {
  double m_axis = 0;    // where the axis stands, from the bar area's start
  double m_length = 0;  // signed: negative values grow towards the start
  UInt32 m_color = 0;
  UInt32 m_border = 0;
  UInt32 m_axis_color = 0;
  bool m_gradient = true;
  bool m_right_to_left = false;
};

struct IconShape {
  std::string m_set;
  Int32 m_index = 0;
};

struct ConditionalCellResult {
  // In the order the rules apply: the first entry wins where two set the
  // same property.
  std::vector<AppliedConditionalFormat> m_formats;
  std::optional<DataBarShape> m_data_bar;
  std::optional<IconShape> m_icon;
  bool m_value_hidden = false;
  bool m_stopped = false;  // a true rule with stopIfTrue ended the later ones
};

// The results of one sheet, by cell position.
class ConditionalResults {
public:
  ConditionalCellResult& At(UInt32 row, UInt32 column) { return m_cells[Key(row, column)]; }
  const ConditionalCellResult* Find(UInt32 row, UInt32 column) const {
    if (m_cells.empty()) return nullptr;
    auto it = m_cells.find(Key(row, column));
    return it == m_cells.end() ? nullptr : &it->second;
  }
  bool IsStopped(UInt32 row, UInt32 column) const {
    const ConditionalCellResult* r = Find(row, column);
    return r != nullptr && r->m_stopped;
  }
  bool Empty() const { return m_cells.empty(); }
  size_t Size() const { return m_cells.size(); }

private:
  static UInt64 Key(UInt32 row, UInt32 column) { return (static_cast<UInt64>(row) << 32) | column; }
  std::unordered_map<UInt64, ConditionalCellResult> m_cells;
};

// What the rules read of the sheet.
struct ConditionalSheetContext {
  FlowSheetData* data = nullptr;
  WorkbookNames* names = nullptr;
  std::function<std::optional<UInt32>(const FlowColor&)> resolve_color;
  std::vector<std::string>* warnings = nullptr;
  // Positions without a cell that an expression rule tests, at most, over
  // the whole sheet: each costs a formula evaluation.
  UInt64 empty_position_budget = 200000;
};

// The numeric values of a rule's cells.
struct ValueStatistics {
  double m_max = 0, m_min = 0;
  std::vector<double> m_values;  // ascending
};

double Percentile(const ValueStatistics& stats, double fraction);
// A threshold's number over the statistics; `evaluate` turns a formula text
// into a number (0 when it gives none).
double ValueObjectValue(const FlowConditionalFormatValueObject& vo, const ValueStatistics& stats,
                        const std::function<double(const std::string&)>& evaluate);
// The colour of a colour scale for x: linear between neighbouring stops,
// channel by channel.
UInt32 ColorScaleColor(const std::vector<double>& stops, const std::vector<UInt32>& colors, double x);

// Applies every rule of the sheet's formattings, in priority order. A rule
// that fails is reported and skipped.
void ApplyConditionalFormats(const std::vector<FlowConditionalFormatting>& formattings, ConditionalSheetContext& ctx,
                             ConditionalResults& results);

// Draws a data bar into a box of w x h (1/40 pt) whose top-left corner is
// the pen; the pen ends where it started.
void DrawDataBar(Layout::iBasicContentHandler& out, const DataBarShape& bar, Int32 w, Int32 h);
// A sparkline as drawn in its cell: its values (none for a gap), the axis
// range and the resolved colours (0: not drawn).
struct SparklineShape {
  std::string m_type = "line";
  std::vector<std::optional<double>> m_values;
  double m_min = 0, m_max = 0;
  UInt32 m_series = 0xFF376092u, m_negative = 0, m_axis = 0, m_markers = 0, m_first = 0, m_last = 0, m_high = 0,
         m_low = 0;
  Int32 m_line_width = 30;  // 1/40 pt
  bool m_right_to_left = false;
  bool m_span_gaps = false;  // a line runs on over empty cells
};
// Draws a sparkline into a box of w x h (1/40 pt) whose top-left corner is
// the pen; the pen ends where it started.
void DrawSparkline(Layout::iBasicContentHandler& out, const SparklineShape& line, Int32 w, Int32 h);

// Draws an icon of a set centred on the pen, `size` (1/40 pt) across; an
// unknown set draws nothing.
void DrawIcon(Layout::iBasicContentHandler& out, const std::string& set, Int32 index, Int32 size);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
