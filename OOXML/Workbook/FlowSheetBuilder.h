#pragma once
// One worksheet as flow content: the sheet's extent, column widths and row
// heights are fixed, the sheet is cut into pages by its print area, titles,
// breaks and scaling, and each page becomes a document section holding a
// table of the page's cells, with the page setup's size, margins, headers
// and footers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"
#include "OOXML/Workbook/FlowConditionalFormatApplier.h"
#include "OOXML/FlowStructsExcel/FlowSheetRecords.h"
#include "OOXML/FlowStructsExcel/FlowStyleSheet.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "OOXML/FlowStructsExcel/FlowTableStyles.h"

namespace kyv {
namespace Layout {
class DocumentSection;
class SimpleTable;
class SimpleTableCell;
class SimpleParagraph;
class SimpleParagraphStyle;
class SimpleTextStyle;
class iTextStyle;
}  // namespace Layout
namespace OOXML {

class Excel2FlowConverter;
struct FlowDrawingObject;
namespace Excel {
struct FlowAnchorBase;
struct FlowFormControlState;
}

// Pages printed of one sheet at most; later pages are left out with a
// warning. A setting of the process.
UInt64 GetSheetPageCap();
void SetSheetPageCap(UInt64 pages);

namespace Excel {

// A run of consecutive columns or rows on one page, 0-based.
struct Band {
  UInt32 first = 0;
  UInt32 count = 0;
  bool operator==(const Band&) const = default;
};

// The first page's bands start at `first`; every break index starts a band.
std::vector<Band> BandsFromBreaks(UInt32 first, UInt32 last, const std::vector<UInt32>& breaks);
// Inserts automatic breaks so that no band is longer than `available`
// inches; sizes are 1/40 pt. A band always holds its first entry.
void SearchBreaks(const std::vector<Int32>& sizes, std::vector<UInt32>& breaks, double available, UInt32 first,
                  UInt32 last, UInt32 title_first, UInt32 title_count, double heading);
// The vertical factor of a default font (the printed height of its rows).
double FontVerticalFactor(const std::string& face, double size);
// A number in the General format: ten significant digits, scientific below
// 1E-9 and from 1E11 on ("3E-104", "1.23457E+11").
std::string FormatGeneralNumber(double value, const std::string& decimal_separator);
// The General text of `value` as it shows in a cell `fits` says is too
// narrow for the full text: fewer decimals, then scientific with fewer
// digits; empty when no form fits (the cell then shows "#").
std::string FitGeneralNumber(double value, const std::string& decimal_separator,
                             const std::function<bool(const std::string&)>& fits);
// Whether a format code shows dates or times (quoted and escaped text and
// bracketed colours and conditions do not count).
bool IsDateFormatCode(const std::string& code);

// The room of one cell's text, in points.
struct CellRoom {
  // The empty cells beside the cell that a text too wide for it may run
  // into.
  double free_left = 0, free_right = 0;
  // When not negative, the room to the table's right edge, where nothing
  // stops the text.
  double to_edge = -1;
  // The free room past the page's left and right edges when the free cells
  // beside the cell reach them: a centred text runs as far as its freer
  // side allows and shows its part on this page.
  double past_left = 0, past_right = 0;
  double height = 0;  // of the cell's rows; 0: unknown
};

// A cell's text as the page shows it.
struct FlowFormattedValue {
  std::string text;
  std::optional<UInt32> color;  // ARGB from the format's colour section
  bool is_number = false;       // numbers and dates align right by default
  bool is_bool_or_error = false;
  bool general = false;  // a number in the General format
  double number = 0;     // the value of a number
};

}  // namespace Excel

using Excel::FlowDifferentialFormat;
using Excel::FlowTableStyle;

class FlowSheetBuilder {
public:
  FlowSheetBuilder(Excel2FlowConverter& converter, Excel::FlowWorkSheet& sheet, bool first_sheet);

  // Builds the pages; returns how many (0 for an empty sheet).
  Int32 Build();

  // ---- The passes, public for tests ----
  void ComputeExtent();
  void ComputeSizes();
  void ComputeBands();
  const std::vector<Int32>& ColumnWidths() const { return m_col_widths; }
  const std::vector<Int32>& RowHeights() const { return m_row_heights; }
  const std::vector<Excel::Band>& RowBands() const { return m_row_bands; }
  const std::vector<Excel::Band>& ColumnBands() const { return m_col_bands; }
  double DefaultColumnWidth() const { return m_default_col_width; }
  double DigitWidth40() const { return m_digit_width40; }
  double Scale() const { return m_scale; }
  UInt32 NumColumns() const { return m_num_cols; }
  UInt32 NumRows() const { return m_num_rows; }

  // The formatted text of one cell (row 1-based); `code` replaces the
  // cell's own number format when given.
  Excel::FlowFormattedValue FormatCell(const Excel::FlowCell& cell, UInt32 row, const std::string* code = nullptr);
  // Applies the sheet's conditional formats; Build does it before the pages.
  void ApplyConditionalFormats();
  const Excel::ConditionalResults& ConditionalFormats() const { return m_conditional; }

private:
  struct PageBlock {
    UInt32 first_col = 0, first_row = 0, col_count = 0, row_count = 0;
  };
  void BuildPage(const PageBlock& block, Int32 index, Int32 total);
  // The lines of the comments printed after the sheet, page by page.
  std::vector<std::vector<std::string>> EndCommentPages() const;
  // Those pages, numbered on from `first_index` of `total`.
  void BuildEndComments(const std::vector<std::vector<std::string>>& pages, Int32 first_index, Int32 total);
  void BuildPageTable(Layout::SimpleTable& table, const std::vector<UInt32>& cols, const std::vector<UInt32>& rows);
  void FillCell(Layout::SimpleTableCell& cell, const Excel::FlowCell* source, UInt32 row, UInt32 column,
                double width_points, bool show_grid, const Excel::CellRoom& room);
  // What a cell's fill paints (none when nothing), and whether a border
  // side draws a line: blank cells make pages by what they print.
  std::optional<UInt32> FillColor(const Excel::FlowFill& fill);
  static bool EdgeDraws(const std::optional<Excel::FlowBorderEdge>& edge);
  void BuildHeadersFooters(Layout::DocumentSection& section, Int32 index, Int32 total, double page_height,
                           double header_distance, double footer_distance);
  void BuildDialogSheet();
  // One page with the sheet's chart filling the printable area; 0 without
  // a chart.
  Int32 BuildChartSheet();
  void BuildBackground(Layout::DocumentSection& section, double page_width, double page_height);
  // Where each anchored object of the sheet's drawing stands: its top-left
  // cell (0-based), its corner in the sheet (1/40 pt, unscaled) and its
  // size on the page (points). Anchors that show nothing are left out.
  struct PlacedAnchor {
    const Excel::FlowAnchorBase* anchor = nullptr;
    UInt32 column = 0, row = 0;
    double x = 0, y = 0;
    double width = 0, height = 0;
    // Cut to the largest object a page may hold: it stays on its own page.
    bool cut = false;
  };
  void ResolveAnchors();
  // A list box's entries from the cells of its range on this sheet, one a
  // line, or a drop-down list's chosen one, as the shape's text.
  void AddListEntries(FlowDrawingObject& shape, const Excel::FlowFormControlState& state);
  // The last column and row (0-based) an anchor's object reaches into by
  // more than a point, within the sheet's extent.
  std::pair<UInt32, UInt32> AnchorEnd(const PlacedAnchor& p) const;
  // The start of a column or row in the sheet, 1/40 pt; past the sheet's
  // extent columns and rows have their default sizes.
  double ColumnStart(UInt64 column) const;
  double RowStart(UInt64 row) const;
  // The anchors whose top-left cell is on the page, as floats on the page;
  // (x0, y0) is where the page's first cell stands, `width` the cells'
  // width, both in points. Returns the right and bottom edges the objects
  // reach, in points.
  std::pair<double, double> BuildDrawings(Layout::DocumentSection& section, const PageBlock& block, const std::vector<UInt32>& cols,
                     const std::vector<UInt32>& rows, double x0, double y0, double width);
  // How many empty cells to the right a text needs to show whole;
  // next_free(k, width) tells whether the k-th cell after it is free and its
  // width.
  UInt32 OverflowSpan(const Excel::FlowCell& cell, UInt32 row, double width,
                      const std::function<bool(UInt32, double&)>& next_free);
  // The table-style formats that reach one cell, in the order they apply
  // (later ones win), with the side borders each gives it.
  struct TableStyleLayer {
    const FlowDifferentialFormat* dxf = nullptr;
    bool outer[4] = {false, false, false, false};  // left, top, right, bottom on the table's edge
  };
  std::vector<TableStyleLayer> TableStyleLayers(UInt32 row, UInt32 column);
  // The part of a text that shows between `from` and `to` points from its
  // start: the characters that reach into that range; `first` gets the
  // byte where that part starts.
  std::string VisibleText(const std::string& text, const Layout::SimpleParagraphStyle& style, double from, double to,
                          size_t* first = nullptr);
  // A merged range that the page cuts: its text is laid out over the whole
  // range and the page shows the part inside its own cells. Sizes in
  // points; `left` and `top` are how far the range starts before the
  // page's part of it.
  struct MergeWindow {
    double width = 0, height = 0, left = 0, top = 0;
    // Only the text: a cell's text carried onto the next page's cells.
    bool text_only = false;
  };
  // A text that does not wrap and may run over empty cells beside its own:
  // its width in points with the cell's padding (0 when it stays in its
  // cell) and the side it runs to (1 right, 2 left, 3 both).
  struct Spill {
    double width = 0;
    UInt8 justification = 1;
  };
  Spill TextSpill(const Excel::FlowCell& cell, UInt32 row);
  // How far a text that does not wrap reaches from its cell's left edge, in
  // points with the cell's padding, when it may run on over empty cells to
  // its right; 0 otherwise.
  double SpillReach(const Excel::FlowCell& cell, UInt32 row) {
    const Spill s = TextSpill(cell, row);
    return s.justification == 1 ? s.width : 0;
  }
  UInt32 m_page_first_col = 0;  // 0-based, of the page being built
  std::optional<MergeWindow> m_merge_window;
  void FillMergeWindow(Layout::SimpleTableCell& cell, const Layout::SimpleParagraphStyle& style, const std::string& text,
                       UInt8 justification, bool wrap, Int32 vertical, double width_points, double height_points);
  // The faces a cell font gives each script: its own, and for a theme font
  // the theme's East Asian and complex-script faces where the theme has
  // them.
  FlowRunProperties ScriptFaces(const Excel::FlowFont& font) const;
  // Adds a text to a cell paragraph in runs of `base` (null: the
  // paragraph's style), cut where the font's script faces change;
  // `own_run` keeps it out of the paragraph's last run.
  void AppendScriptRuns(Layout::SimpleParagraph& p, const std::string& text, const Excel::FlowFont* font,
                        const Layout::SimpleTextStyle* base, bool own_run);
  // A text's lines at `width` points, broken after spaces and hyphens, and
  // inside words longer than a line.
  std::vector<std::string> WrapLines(const std::string& text, const Layout::SimpleParagraphStyle& style, double width);
  const FlowTableStyle* FindTableStyle(const std::string& name, const FlexVector<FlowDifferentialFormat>*& dxfs);

  Excel2FlowConverter& m_converter;
  Excel::FlowWorkSheet& m_sheet;
  bool m_first_sheet;
  bool m_apply_breaks = false;
  UInt32 m_num_cols = 0, m_num_rows = 0;
  std::vector<Int32> m_col_widths;   // 1/40 pt, index 0 = column A
  std::vector<Int32> m_row_heights;  // 1/40 pt, index 0 = row 1
  std::vector<Excel::Band> m_row_bands, m_col_bands;
  std::vector<PageBlock> m_pages;
  double m_default_row_height = 12.75;
  double m_default_col_width = 0;  // points
  double m_digit_width40 = 0;
  // A cell paragraph's style before the cell's own format: the document's
  // default paragraph style without spacing or hyphenation, made once per
  // sheet rather than copied property by property for every cell.
  std::shared_ptr<const Layout::SimpleParagraphStyle> m_cell_paragraph_base;
  double m_scale = 1.0;
  double m_horizontal_factor = 1.0, m_vertical_factor = 1.0;
  Excel::FlowCellFormatMap m_formats;
  // The slot of each cell format index once resolved (UINT32_MAX: not yet).
  std::vector<UInt32> m_slot_by_format;
  // Cells covered by a merge, by (row, column), 1-based, with the merge.
  std::vector<Excel::FlowMergeCell> m_merges;
  std::vector<UInt8> m_background;  // the background picture's bytes
  Int32 m_background_size[2] = {0, 0};
  bool m_background_failed = false;
  UInt64 m_background_copied = 0;
  std::vector<PlacedAnchor> m_anchors;
  std::vector<double> m_col_start, m_row_start;  // 1/40 pt, one more than columns / rows  // bytes of the picture given to pages so far
  // The height in points a wrapped cell text needs in a column `width40`
  // (1/40 pt) wide, with the cell's paddings.
  double WrappedTextHeight(const Excel::FlowCell& cell, UInt32 row, const Excel::FlowFont* font, Int32 width40);
  // A text's width in points.
  double TextWidth(StringRef text, const Layout::iTextStyle& style);
  std::unordered_map<std::string, Layout::StyleRef<Layout::iParagraphStyle>> m_paragraph_styles;
  // One cell's key into m_paragraph_styles, kept so that its room is reused.
  std::string m_style_key;
  // The font key of the text measured last (TextWidth, LineHeight), kept
  // to spare its allocation.
  std::string m_font_key;
  // By format slot, the page table's first cell of that format without
  // table styles or conditional formats, whose fill and borders the later
  // ones share; `cell` stays null when it drew none.
  struct BoxTemplate {
    bool seen = false;
    UInt8 flags = 0;
    const Layout::SimpleTableCell* cell = nullptr;
  };
  std::vector<BoxTemplate> m_box_templates;
  // "ExcelDefaultCellBorderWidth", read once per sheet.
  double m_grid_width = 0.5;
  // Whether `text` set in `style` surely fits on one line `room` points wide.
  bool FitsOneLine(const std::string& text, const Layout::SimpleParagraphStyle& style, double room);
  // One line's height by font, in points; `line` is a one-line paragraph in
  // the style, measured when the font is new.
  double LineHeight(const Layout::SimpleParagraphStyle& style, const Layout::SimpleParagraph& line);
  std::vector<std::pair<std::string, double>> m_line_heights;
  double m_overhang = 0;  // points a text of the page runs past its last column
  // The sheet's left and right margins (1/40 pt) that the headers and
  // footers of the page being built keep to; unset: the section's.
  std::optional<std::pair<Int32, Int32>> m_header_margins;
  Excel::ConditionalResults m_conditional;
  // Data bars and icons of the page's cells, drawn over the page table: the
  // cell's box in the table (points) and what to draw.
  struct CellDrawing {
    double x = 0, y = 0, width = 0, height = 0;
    const Excel::ConditionalCellResult* result = nullptr;
    // Text turned by a right angle (90 up, -90 down), laid out upright in
    // its own style; `across` places it in the cell's width (1 start,
    // 2 end, 3 centre).
    std::string turned_text;
    Layout::StyleRef<Layout::iParagraphStyle> turned_style;
    Int32 turn = 0, across = 1;
    double line_height = 0;
    Int32 line_count = 1;  // of a wrapped turned text
    std::optional<Excel::SparklineShape> sparkline;
  };
  // Sparklines by cell: (group, index in the group).
  std::unordered_map<UInt64, std::pair<UInt32, UInt32>> m_sparkline_at;
  std::unordered_map<UInt32, std::pair<double, double>> m_sparkline_group_range;  // by group: min, max
  std::vector<std::optional<double>> SparklineValues(const Excel::FlowSparklineGroup& group, const Excel::FlowSparkline& line);
  std::optional<Excel::SparklineShape> SparklineAt(UInt32 row, UInt32 column);
  void BuildTurnedText(Layout::DocumentSection& section, const CellDrawing& d, double left, double top);
  std::vector<CellDrawing> m_cell_drawings;
  double m_cell_x = 0, m_cell_y = 0;  // where FillCell's cell stands in the table
  void BuildCellDrawings(Layout::DocumentSection& section, double table_x, double table_y, double table_width);
  // Built-in table styles in use, by name (null: no such style).
  std::vector<std::pair<std::string, std::shared_ptr<const void>>> m_presets;
};

}  // namespace OOXML
}  // namespace kyv
