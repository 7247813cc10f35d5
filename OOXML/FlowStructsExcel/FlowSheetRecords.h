#pragma once
// The records of one collected worksheet: its cells by row, columns, merged
// ranges, tables, page setup and print settings. Rows and columns are 1-based.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/ExcelFormula/FlowCellValuesProvider.h"
#include "OOXML/ExcelFormula/FormulaCellCache.h"
#include "OOXML/Workbook/FlowConditionalFormattingRule.h"
#include "OOXML/FlowStructsExcel/FlowStyleRecords.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class WorkbookNames;

// One run of rich text: its text and, when it has one, its own font.
struct FlowRichRun {
  std::string m_text;
  std::optional<FlowFont> m_font;
};

// A shared string: plain text, or rich text as runs.
struct FlowSharedString {
  std::string m_text;
  std::vector<FlowRichRun> m_runs;  // empty for plain text
};
using FlowSharedStringTable = std::vector<FlowSharedString>;

struct FlowCell {
  UInt32 m_column = 0;
  UInt32 m_style = 0;  // cellXfs index
  std::string m_type;  // the "t" token; empty reads as a number
  std::string m_value;     // the stored text of v (or the inline string)
  std::string m_resolved;  // the value text after shared-string lookup
  std::string m_formula;   // without "="
  bool m_has_formula = false;
  const FlowSharedString* m_rich = nullptr;  // the shared string, when rich
};

struct FlowRow {
  UInt32 m_row = 0;
  std::optional<double> m_height;  // points
  bool m_custom_height = false;
  bool m_hidden = false;
  bool m_thick_top = false, m_thick_bottom = false;
  std::optional<UInt32> m_style;
  std::vector<FlowCell> m_cells;  // ascending by column
};

struct FlowColumn {
  UInt32 m_min = 0, m_max = 0;
  std::optional<double> m_width;  // characters
  bool m_hidden = false;
  std::optional<UInt32> m_style;
};

// A cell's comment as printed after its sheet: its lines of plain text.
struct FlowEndComment {
  UInt32 m_row = 0, m_column = 0;  // 1-based
  std::vector<std::string> m_lines;
};

struct FlowMergeCell {
  UInt32 m_first_row = 0, m_first_column = 0, m_last_row = 0, m_last_column = 0;
};

struct FlowPageMargins {
  std::optional<Int32> m_left, m_top, m_right, m_bottom, m_header, m_footer;  // twips
  bool m_present = false;
};

struct FlowPageSetup {
  std::optional<Int32> m_paper_width, m_paper_height;  // twips
  std::optional<UInt32> m_paper_size;
  bool m_over_then_down = false;
  std::optional<bool> m_landscape;  // absent: the paper as given
  std::optional<UInt32> m_fit_to_width, m_fit_to_height;
  std::optional<UInt32> m_scale;
  std::optional<UInt32> m_first_page_number;
  bool m_comments_at_end = false;  // the sheet's comments print after it
};

struct FlowPrintOptions {
  bool m_present = false;
  bool m_horizontal_centered = false, m_vertical_centered = false, m_headings = false, m_grid_lines = false;
};

struct FlowHeaderFooter {
  bool m_scale_with_doc = true, m_different_first = false, m_different_odd_even = false;
  std::optional<std::string> m_first_header, m_first_footer, m_even_header, m_even_footer, m_odd_header,
      m_odd_footer;
};

// A picture of the header or footer (the &G code), from the sheet's
// legacy header drawing: slot 0 a shape without id, 1 to 3 the header's
// left, centre and right, 4 to 6 the footer's. Sizes in pixels (96 an inch).
struct FlowHeaderFooterPicture {
  std::string m_image;  // the image part's name; empty for an empty slot
  double m_width = 0, m_height = 0;
  std::shared_ptr<const std::vector<UInt8>> m_bytes;
};

struct FlowSheetFormat {
  bool m_present = false;
  std::optional<UInt32> m_base_col_width;
  std::optional<double> m_default_col_width;
  std::optional<double> m_default_row_height;
  bool m_thick_top = false, m_thick_bottom = false, m_zero_height = false;
};

// A table of the sheet (a ListObject), with its style options.
struct FlowTable {
  std::string m_name;
  std::string m_display_name;
  UInt32 m_first_row = 0, m_first_column = 0, m_last_row = 0, m_last_column = 0;
  UInt32 m_header_rows = 1;
  UInt32 m_totals_rows = 0;
  std::vector<std::string> m_columns;
  std::string m_style_name;
  bool m_show_first_column = false, m_show_last_column = false;
  bool m_show_row_stripes = false, m_show_column_stripes = false;
  bool m_has_style_info = false;
  // Columns the first-column element covers: a pivot table's row labels.
  UInt32 m_first_columns = 1;
  // A pivot table's rows, from its first: the level (1 outermost) of the
  // row subheading and of the subtotal each shows, 0 for none.
  std::vector<UInt8> m_subheading_levels, m_subtotal_levels;
};

// The cell data of one sheet, read by the formula engine through the
// provider interface.
class FlowSheetData : public FlowCellValuesProvider {
public:
  std::string m_name;
  std::vector<FlowRow> m_rows;  // ascending by row number
  std::vector<FlowTable> m_tables;
  // Pivot tables over the cells they store, drawn in their styles; they are
  // no tables to formulas.
  std::vector<FlowTable> m_pivot_tables;
  std::vector<TableInfo> m_table_infos;
  UInt32 m_num_cols = 0;  // the last column holding a cell
  UInt32 m_num_rows = 0;  // the last row with a record
  // Print area and titles, 1-based; an absent area prints everything.
  bool m_has_print_area = false;
  UInt32 m_print_first_row = 0, m_print_last_row = 0, m_print_first_col = 0, m_print_last_col = 0;
  UInt32 m_title_first_row = 0, m_title_last_row = 0, m_title_first_col = 0, m_title_last_col = 0;
  std::set<UInt32> m_hidden_rows;     // 1-based
  std::set<UInt32> m_hidden_columns;  // 1-based
  WorkbookNames* m_names = nullptr;
  // The workbook asks for its formulas to be computed again on opening: the
  // stored results are not read where the engine computes a value.
  bool m_recalculate = false;
  // Formula results computed here, for cells that store none.
  FormulaCellCache m_formula_cache;

  const FlowRow* FindRow(UInt32 row) const;
  const FlowCell* FindCell(UInt32 row, UInt32 column) const;
  // Builds the table lookups the formula engine reads.
  void IndexTables();

  std::string_view GetSheetName() const override { return m_name; }
  CellValue GetCellValue(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeValues(const SingleReference& first, const SingleReference& last,
                                    bool skip_hidden) override;
  CellValue GetCellFormula(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeFormulas(const SingleReference& first, const SingleReference& last,
                                      bool skip_hidden) override;
  SingleReference GetUsedExtent() const override;
  const TableInfo* FindTable(std::string_view name) const override;
  const TableInfo* TableAt(const SingleReference& cell) const override;
  // The value of a stored cell; empty for a missing one. A formula without
  // a stored result (or any formula, when recalculating) is computed.
  CellValue ValueOf(const FlowCell& cell, UInt32 row);
  // Whether ValueOf computes this cell rather than reading its stored text.
  bool IsComputed(const FlowCell& cell) const {
    return cell.m_has_formula && !cell.m_formula.empty() && (m_recalculate || cell.m_resolved.empty());
  }
  // Each range clamped to the used extent, one slot per remaining position.
  std::vector<SingleReference> QueryRangeCells(const SingleReference& first, const SingleReference& last) const;
};

struct FlowSheetDrawing;

// One sheet of the workbook as collected, in workbook order.
struct FlowWorkSheet {
  std::string m_name;
  std::string m_part_name;
  Int32 m_index = 0;  // position among the workbook's sheets
  bool m_hidden = false;
  bool m_chart_sheet = false;
  bool m_dialog_sheet = false;
  bool m_failed = false;  // collecting or building it failed; it is skipped
  std::unique_ptr<FlowSheetData> m_data = std::make_unique<FlowSheetData>();
  std::vector<FlowColumn> m_columns;
  std::vector<FlowMergeCell> m_merges;
  std::vector<UInt32> m_row_breaks;  // 0-based indexes where a page starts
  std::vector<UInt32> m_col_breaks;
  FlowPageMargins m_margins;
  std::optional<FlowPageSetup> m_page_setup;
  FlowPrintOptions m_print_options;
  std::optional<FlowHeaderFooter> m_header_footer;
  std::vector<FlowHeaderFooterPicture> m_header_footer_pictures;  // by slot
  FlowSheetFormat m_format;
  bool m_fit_to_page = false;
  bool m_right_to_left = false;
  bool m_show_zeros = true;
  bool m_show_grid_lines = true;
  std::string m_background_image;  // the picture's part name
  UInt32 m_skipped_drawings = 0;
  // The sheet's drawing part: anchored objects and what they are drawn
  // with; null when it has none.
  std::shared_ptr<FlowSheetDrawing> m_drawing;
  // Main-form formattings in document order, then the extension form's.
  std::vector<FlowConditionalFormatting> m_conditional_formats;
  std::vector<FlowSparklineGroup> m_sparkline_groups;
  // The comments printed after the sheet, when its page setup asks for
  // them there.
  std::vector<FlowEndComment> m_end_comments;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
