#pragma once
// Layout-time tables. The table element resolves the column widths once per
// available width, places as many rows as fit on the page through its row
// element (repeating the header rows at the top of every page), and paints
// the cell backgrounds and the border grid of the rows it placed. The row
// element walks the model rows; a row that does not fit goes to the next
// page whole, or is split there when it is the first thing on the page.
#include <unordered_map>
#include <memory>
#include <vector>

#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class FloatManager;

// One row placed on the current page: its top and bottom in the table's
// space, where it was placed across, and its model row.
struct RowPlacement {
  Int32 top = 0;
  Int32 bottom = 0;
  Int32 x = 0;
  UInt32 model_row = 0;
};

// What the table and its row element share.
struct SharedTableContext {
  std::vector<Int32> m_col_widths;
  Int32 m_total_width = 0;
  Int32 m_left_offset = 0;
  std::vector<RowPlacement> m_row_placements;
  UInt32 m_header_records = 0;
  // Rows aligned one by one (older Word documents) in a room this wide,
  // Right alignment taking `m_right_extra` more off.
  bool m_row_alignment = false;
  Int32 m_room_width = 0;
  Int32 m_right_extra = 0;
  // The identifiers of the floats inside the table (sorted), found once:
  // the table's own floats never push it away.
  std::vector<UInt32> m_own_floats;
  bool m_own_floats_known = false;
  const std::vector<UInt32>& OwnFloats(const SimpleTable& table);
  // Whether a cell's content holds floats (found once a cell, and shared
  // by the copies a table's clones take of this context).
  bool CellHoldsFloats(const SimpleTableCell& cell);
  std::shared_ptr<std::unordered_map<const SimpleTableCell*, bool>> m_cell_floats =
      std::make_shared<std::unordered_map<const SimpleTableCell*, bool>>();
};

// Column widths (1/40 pt) of `table` for an available width: from the model,
// or from the cells' content when the table lays itself out automatically.
std::vector<Int32> ResolveColumnWidths(PaginationCtx& ctx, const SimpleTable& table, Int32 available);
std::vector<Int32> ResolveColumnWidthsFromModel(const SimpleTable& table, Int32 available, bool from_content);
// The narrowest (mode 1) or unwrapped (mode 0) width of a cell's content,
// its padding included.
Int32 MeasureCellWidth(PaginationCtx& ctx, const SimpleTableCell& cell, Int32 mode);
// The fitting step of the content-based widths: columns between their
// minimum and preferred widths, shrunk by kind (auto, fixed, percent).
struct SpanRequirement {
  UInt32 first = 0;
  UInt32 count = 0;
  Int32 minimum = 0;
};
void FitColumns(Int32 preferred, Int32 available, const std::vector<Int32>& minimum, const std::vector<Int32>& kinds,
                const std::vector<SpanRequirement>& spans, std::vector<Int32>& widths);
void ShrinkColumns(Int64& total, Int64 target, const std::vector<Int32>& kinds, std::vector<Int32>& slack, Int32 kind,
                   std::vector<Int32>& widths);

// Where line `line` of a multi-line border `run` ends at a joint with the
// crossing borders `p` (left or upper) and `q`: moves `position` onto the
// matching line of the one it joins and answers true; false (nothing moved)
// when neither joins. `direction` points into the run (+1 down or right);
// `at_end` says which end of the run the joint is.
bool JoinLines(Int32& position, Int32 direction, bool at_end, const iBorder& run, const SimpleBorder* p,
               bool p_vertical, const SimpleBorder* q, bool q_vertical, UInt32 line, bool first_half,
               bool add_half_width, bool right_to_left);

class MutableTableRow;

class MutableTable final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableTable;
  static constexpr UInt64 kTypeMask = 0x8019;

  MutableTable(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleTable* model);
  MutableTable(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableTable& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override;
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  const SimpleTable* Model() const { return m_table; }
  const SharedTableContext& Context() const { return *m_context; }
  // The x of column line c (0 to the column count) from the table's left.
  Int32 ColumnX(UInt32 c) const;

private:
  // Cell backgrounds behind the content, the border grid over it.
  void PaintCellBackgrounds(iContentHandler& out) const;
  void DrawTableBorders(iContentHandler& out, Int32 content_mode) const;
  // The grid of each run of rows placed one below the other.
  void DrawBorderRuns(iContentHandler& out, Int32 content_mode) const;
  Int32 RowBottom(size_t record) const;
  // With cell spacing each cell is a box of its own, inset from its grid
  // lines: these boxes for this page's rows, in table units.
  struct SpacedCellBox {
    Int32 x0, y0, x1, y1;
    UInt32 column, last_column;  // grid columns it covers
    size_t record, last_record;  // row records it covers
  };
  std::vector<SpacedCellBox> SpacedCellBoxes(Int32 spacing) const;
  void DrawSpacedCellBorders(iContentHandler& out, Int32 spacing) const;
  // Where a table `width` wide, aligned by `align` at `offset` in its
  // room, stands beside the page's floats: its x in the room and how far
  // down the first free interval that holds it begins. Not found: no free
  // interval within reach holds it.
  struct PlacementRange {
    bool found = false;
    Int32 x = 0;
    Int32 offset = 0;
  };
  PlacementRange FindPlacementRange(PaginationCtx& ctx, UInt8 align, Int32 offset, Int32 width) const;

  const SimpleTable* m_table;
  MutableTableRow* m_current_row = nullptr;
  std::shared_ptr<SharedTableContext> m_context;
  Int32 m_align_offset = 0;
  Int32 m_rows_placed = 0;
  // Word documents: half the outer left and right borders stand outside
  // the columns.
  Int32 m_mode1_borders[2] = {0, 0};
};

class MutableTableRow final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableTableRow;
  static constexpr UInt64 kTypeMask = 0x100019;

  MutableTableRow(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleTable* model,
                  std::shared_ptr<SharedTableContext> context);
  MutableTableRow(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableTableRow& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  // Places the rows that fit from the current one into `box` (the table's
  // space, x from `x`); the rows are recorded in the shared context.
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  UInt32 CurrentRow() const { return m_current_row; }
  bool Done() const;
  // A copied table gives its row element the copy of its context.
  void SetContext(std::shared_ptr<SharedTableContext> context) { m_context = std::move(context); }
  UInt32 HeaderRows() const { return m_header_rows; }

  // A placed cell's content, held until the page's rows are final, and the
  // row record it belongs to.
  struct Held {
    ResultBox box;
    size_t record = 0;
  };
  // Places the rows that fit from the current one; their cells go into
  // `page` (boxes of `table_box`'s store) and their records into the shared
  // context. Sets CouldNotPlace on `table_box` when no body row fits.
  void PlaceRows(PaginationCtx& ctx, ResultBox& table_box, std::vector<Held>& page);
  void WriteRowLabel(iContentHandler& out, UInt32 row) const;
  // Where model row `row` stands across the table's box.
  Int32 RowX(UInt32 row) const;

  // Where the rows stand across the table's box, and how far below its
  // top the first one starts (past the page's floats).
  Int32 m_x = 0;
  Int32 m_y = 0;
  // Rows keep off the page's floats: one that would run into a float's
  // band moves below it with the rows after it. The table's space starts
  // at m_float_origin on the page.
  bool m_keep_off_floats = false;
  Int32 m_float_origin[2] = {0, 0};

private:
  struct Slot {
    // The content of the cell whose columns start here, continuing on
    // this page (set when the cell overflowed the previous page).
    MutableElementGroup* continuation = nullptr;
    // A vertically merged cell still open: where its content ends on this
    // page (table space), and its model cell.
    const SimpleTableCell* vcell = nullptr;
    Int32 vbottom = 0;
  };
  enum Outcome { kFits, kSplit, kNoFit };

  // Places model row `row` at `y` into held boxes; `forced` places
  // something whatever the room; `cut` makes the row as high as the room,
  // its content cut at the room's edge. Fills `height` with the row's height.
  Outcome PlaceRow(PaginationCtx& ctx, ResultBox& table_box, UInt32 row, Int32 y, Int32 room, bool forced,
                   bool header, std::vector<Held>& held, Int32& height, bool cut = false);
  static void Discard(std::vector<Held>& held, size_t from = 0);
  // How far rows spanning [top, bottom) of the table's space must move
  // down to clear the page's floats; 0 when they touch none.
  Int32 FloatDrop(const FloatManager& floats, Int32 top, Int32 bottom) const;

  const SimpleTable* m_table;
  std::shared_ptr<SharedTableContext> m_context;
  UInt32 m_current_row = 0;
  UInt32 m_header_rows = 0;
  // True while m_current_row continues from the previous page.
  bool m_continuing = false;
  // Set by PlaceRow when its row's cells left out text at the row's edge.
  bool m_row_cut = false;
  std::vector<Slot> m_slots;
};

}  // namespace Layout
}  // namespace kyv
