#pragma once
// The Word table builder: one w:tbl becomes one flow table, row by row. The
// construction reads the table properties, the grid and the table style,
// builds every row (cells, widths, horizontal spans, legacy and vertical
// merges, grid skips, row flags, cell properties and conditional formatting)
// and then merges the recorded spans, removes hidden rows that stayed empty
// and fills the table's positional prototypes.
//
// Spans and grid skips come from the file: they are clamped to the grid, and
// no row grows past kMaxWordGridColumns.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/FlowStructsWord/WordTableRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class FrugalBoxBorder;
class SimpleTable;
class SimpleTableRow;
class SimpleTableCell;
class SimpleTableStyle;
class SimpleGroup;
class iContentNode;
class iParagraphStyle;
}  // namespace Layout
namespace OOXML {

using Warnings = std::vector<std::string>;

// Columns a Word table may have; wider rows lose their further cells.
constexpr UInt32 kMaxWordGridColumns = 1000;
// Nested tables deeper than this are left out.
constexpr Int32 kMaxWordTableDepth = 64;

// A width element (w:tblW, w:tcW, w:wBefore...) as a flow width: "pct" in
// fiftieths of a percent (or a percent text), "auto" unset, else points.
WidthSpec GetTableWidth(const XML::ParserBranchBase* tbl_width);

// The room (1/40 point) the builder adds to each side of the padding of
// cell (x, y) of a built table (0 left, 1 top, 2 right, 3 bottom) so that
// its text keeps clear of the borders: over the top, the widest border over
// the cell's row; with spaced cells, each of the cell's own borders on its
// side. None for tables too large to be given room. Writers take it off
// again, so that the padding they state is the file's.
std::array<Int32, 4> CellBorderRoom(const Layout::SimpleTable& table, UInt32 x, UInt32 y);

// Builds paragraphs with their plain text and nested tables: what a table
// needs when no Word converter drives it (tests, tools, fuzzing).
class PlainWordItemBuilder : public iWordItemBuilder {
public:
  explicit PlainWordItemBuilder(WordConverterState& state) : m_state(state) {}
  void BuildItem(XML::ParserBranchBase& element, Layout::iContentNode& into) override;

private:
  WordConverterState& m_state;
};

class FlowTableBuilder {
public:
  using Element = XML::ParserBranchBase;

  // `styles` is the w:styles root that the table style is looked up in (may
  // be null); `default_style` the id of the style a table naming none takes
  // (may be empty). The table is built by Build().
  FlowTableBuilder(WordConverterState& state, Element& tbl, Layout::SimpleTable& table,
                   const Element* styles = nullptr, StringRef default_style = StringRef());
  void Build();

  // ---- Cell and table properties ----
  // With a state, border theme colours resolve through its theme.
  static void ApplyCellProperties(const Element* tc_pr, CellProperties& props, bool allows_cell_spacing,
                                  Warnings* warnings, const WordConverterState* state = nullptr);
  static void ApplyTableShading(CellProperties& cell, const TableProperties& table);
  static void ApplyCellPropertiesToLayout(Layout::SimpleTable& table, Layout::SimpleTableCell& cell,
                                          const TableProperties& table_props, const CellProperties& props);
  // As ApplyCellPropertiesToLayout, then the borders' half widths moved off
  // the grid lines; a fresh cell whose borders and fill an earlier cell of
  // the table had shares that cell's values.
  void ApplyCellLayout(Layout::SimpleTableCell& cell, const TableProperties& table_props, const CellProperties& props);
  static void ApplyTableBoxProperties(Layout::SimpleTable& table, Layout::SimpleTableStyle& target,
                                      const TableProperties& props);
  static void ApplyTableProperties(Layout::SimpleTable& table, const TableProperties& props);
  static void FlagCellOverrides(const Element* tc_pr, Layout::SimpleTableCell& cell);
  // What a table style gives a cell's paragraphs onto a flow paragraph
  // style: spacing, indents, line height, alignment, shading and the run's
  // font, size, weight, slant and colour.
  static void ApplyParagraphLayer(const FlowParagraphProperties& props, Layout::iParagraphStyle& style);
  // w:tblPr (or w:tblPrEx) into the record; only what it gives changes.
  static void ReadTableProperties(const Element* tbl_pr, TableProperties& props, Warnings* warnings,
                                  const WordConverterState* state = nullptr);

  // ---- Conditional formatting ----
  void CollectConditionalRegions(const Element* style);
  void DropRegionsTheLookTurnsOff();
  void ComputeRegions(CellRegionContext& ctx) const;
  void ApplyConditionalProperties(CellProperties& props, const CellRegionContext& ctx,
                                  const TableProperties& table_props) const;
  void ApplyCellConditionalFormat(CellProperties& props, const CellProperties& region, const CellRegionContext& ctx,
                                  Int32 region_kind) const;
  void ApplyConditionalParagraphProperties(const CellRegionContext& ctx, const TableProperties& table_props,
                                           FlowParagraphProperties& paragraph) const;
  void BuildPositionalPrototypes();

  // ---- Rows ----
  void BuildRow(Layout::SimpleTableRow& row, const Element& tr, RowProperties& row_props);
  Layout::SimpleGroup* BuildCell(Element& tc, const CellProperties& cell_props, Layout::SimpleTableCell& cell,
                                 UInt32 cell_index, Layout::SimpleTableRow& row);
  void ApplyGridSkip(Layout::SimpleTableRow& row, UInt32 count, WidthSpec width);
  CellMergeInfo& GetOrCreateCellMergeInfo(CellMergeInfo*& handle);
  static Element* GetChildCell(const Element* sdt_cell);
  static bool IsCellFirstParagraphHidden(const Element& tr, UInt32 column);

  const TableProperties& GetTableProperties() const { return m_tableProps; }
  UInt32 HeaderRowCount() const { return m_headerRowCount; }
  const std::map<UInt32, std::map<UInt32, CellMergeInfo>>& MergeMap() const { return m_mergeMap; }

private:
  void ReadRowProperties(const Element* tr_pr, RowProperties& props);
  void ApplyTableStyle(StringRef style_id);
  void ApplyOneTableStyle(const Element* style);
  // A table style's w:rPr into `run`, through the state's reader.
  void ReadStyleRunProperties(const Element* r_pr, FlowRunProperties& run) const;
  const Element* FindTableStyle(StringRef style_id) const;
  void MergeRecordedSpans();
  void RemoveEmptyHiddenRows();
  void ReserveBorderRoom();

  WordConverterState& m_state;
  Element& m_tbl;
  Layout::SimpleTable& m_table;
  const Element* m_styles;
  std::string m_default_style;

  UInt32 m_headerRowCount = 1;
  UInt32 m_rowIndex = 0;
  bool m_rowEmpty = true;
  UInt32 m_gridColumn = 0;
  UInt32 m_gridColumns = 0;
  TableProperties m_tableProps;
  RowProperties m_rowDefaults;
  CellProperties m_cellDefaults;
  std::map<UInt32, std::map<UInt32, CellMergeInfo>> m_mergeMap;
  bool m_firstRowHasCellWidths = false;
  bool m_gridHasWidths = false;
  bool m_allCellsHaveWidths = true;
  bool m_collectedConditional = false;
  // The table style's w:trPr, applied to every row before its own.
  const Element* m_style_row_properties = nullptr;
  std::vector<Element*> m_rowElements;
  // Each row's binding rewrites (copies of a repeating section's item).
  std::vector<std::vector<std::pair<std::string, std::string>>> m_rowRules;
  // Rows of the table's children below `parent`, in document order.
  void CollectRows(Element& parent, Int32 depth);
  // Rows of consecutive row-level content controls, with the copies a
  // repeating section bound to more items than it holds needs.
  void CollectSdtRows(const std::vector<Element*>& controls, Int32 item_count, const std::string& xpath, Int32 depth);
  std::vector<UInt32> m_hiddenEmptyRows;
  // The borders and fill cells of this table were given, each with a
  // handle over the values the first such cell made (at most
  // kMaxSharedCellBorders kinds; further ones are made cell by cell).
  struct SharedCellBorders {
    std::array<WordBorderEntry, 6> sides;
    std::optional<UInt32> shading;
    std::unique_ptr<Layout::FrugalBoxBorder> values;
  };
  static constexpr size_t kMaxSharedCellBorders = 64;
  std::vector<SharedCellBorders> m_sharedCellBorders;
  // What the table style gives the paragraphs of the cells of each set of
  // conditional regions: the properties, the cells' style (a handle the
  // cells' own ones share) and the layer's name in the state.
  struct CellLayer {
    UInt32 regions;
    FlowParagraphProperties paragraph;
    Layout::StyleRef<Layout::iParagraphStyle> style;
    UInt32 serial;
  };
  std::vector<CellLayer> m_cellLayers;
  // The regions whose paragraph and run formatting a cell takes, one bit
  // each (what ApplyConditionalParagraphProperties merges).
  UInt32 ConditionalParagraphRegions(const CellRegionContext& ctx, const TableProperties& table_props) const;
};

// The seam the tests and tools drive: rows of a parsed w:tbl into a flow table.
using WordTableRowBuilder = FlowTableBuilder;

}  // namespace OOXML
}  // namespace kyv
