/*
 * Lets text that is too wide for its cell run on over empty neighbours by hiding the borders in
 * between. The excess width is split between left and right by alignment, then each side is walked
 * outwards, using up column widths until the excess is gone or a filled cell stops it. Cells are
 * created along the way only where a border has to be hidden, and each side opened is listed for
 * the caller.
 */
#include "OOXML/Common/SheetCellOverflow.h"

#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/OOXMLDeterminant.h"

namespace kyv {
namespace OOXML {
namespace {

// Kind 2 is points and kind 1 a percentage of the table's width: 25 of a 400 point table gives
// 100. If that width isn't in points the column counts as 0, so it uses up none of the excess.
double ColumnPoints(const Layout::SimpleTable& table, UInt32 column) {
  const Layout::WidthSpec spec = table.ColumnWidth(column);
  if (spec.kind == 2) return spec.value;
  if (spec.kind == 1) {
    const Layout::WidthSpec total = table.PreferredWidth();
    return total.kind == 2 ? total.value * spec.value / 100.0 : 0.0;
  }
  return table.DefaultColumnWidth();
}

// Without a list, or past its end, a column counts as empty.
bool Occupied(const CellOverflowRequest& r, UInt32 column) {
  return r.occupied != nullptr && column < r.occupied->size() && (*r.occupied)[column] != 0;
}

bool ShowsBorder(const Layout::SimpleTableCell* cell, Int32 side) {
  if (cell == nullptr || cell->IsBorderHidden(side)) return false;
  const Layout::SimpleBorder* b = cell->OwnBorder(side);
  return b != nullptr && b->GetThickness() > 0;
}

// Opening a side: the text runs on and the two cells' facing borders are
// not drawn.
void Open(Layout::SimpleTable& table, UInt32 row, UInt32 column, Int32 side, std::vector<OpenedSide>& opened) {
  Layout::SimpleTableCell* cell = table.ConstCell(column, row);
  if (cell == nullptr || table.IsDefaultCell(cell)) return;
  cell->SetClipping(false);
  cell->SetBorderHidden(side, true);
  opened.push_back({column, side});
}

}  // namespace

Layout::SimpleTableCell* GetOrCreateOverflowCell(Layout::SimpleTable& table, UInt32 column, UInt32 row) {
  Layout::SimpleTableCell* cell = table.ConstCell(column, row);
  if (cell != nullptr && !table.IsDefaultCell(cell)) return cell;
  if (column >= table.NumColumns() || row >= table.NumRows()) return nullptr;
  const Layout::SimpleTableCell* left = column > 0 ? table.ValidCell(table.ConstCell(column - 1, row)) : nullptr;
  const Layout::SimpleTableCell* right =
      column + 1 < table.NumColumns() ? table.ValidCell(table.ConstCell(column + 1, row)) : nullptr;
  // With no border facing this position there is nothing to hide, so no cell is needed.
  if (!ShowsBorder(left, 2) && !ShowsBorder(right, 0)) return nullptr;
  Layout::SimpleTableCell* made = table.Cell(column, row);
  if (made == nullptr || table.IsDefaultCell(made)) return nullptr;
  if (ShowsBorder(left, 2)) made->EditBorders().GetBorder(0).CopyFrom(*left->OwnBorder(2));
  if (ShowsBorder(right, 0)) made->EditBorders().GetBorder(2).CopyFrom(*right->OwnBorder(0));
  return made;
}

std::vector<OpenedSide> OverflowCellText(const CellOverflowRequest& r) {
  std::vector<OpenedSide> opened;
  if (r.table == nullptr || r.cell == nullptr) return opened;
  Layout::SimpleTable& table = *r.table;
  const UInt8 alignment = r.alignment ? OOXMLDeterminant::DetermineCellHorizontalAlignment(*r.alignment) : 1;
  const double excess = r.text_width - r.cell->GetWidth();
  if (excess <= 0) return opened;
  // Text of 130 points in a 100 point cell leaves 30: all on one side, or 15 on each when centred.
  double left = 0, right = 0;
  if (alignment == 3) left = excess;
  else if (alignment == 2) left = right = excess * 0.5;
  else right = excess;
  if (table.RightToLeft()) std::swap(left, right);

  // The counter stays one above the column being looked at, so the unsigned value can't wrap when
  // the first column is 0.
  for (UInt32 c = r.column; c > r.first_column && left > 0; --c) {
    const UInt32 column = c - 1;
    if (Occupied(r, column)) break;
    // This has to come before the sides are opened, because opening hides the border that decides
    // whether a cell is made.
    if (GetOrCreateOverflowCell(table, column, r.row) != nullptr) {
      Open(table, r.row, column + 1, 0, opened);
      Open(table, r.row, column, 2, opened);
    }
    // The width is used up even when no cell was made, so the walk goes on past positions without
    // borders.
    left -= ColumnPoints(table, column);
  }
  const UInt32 last = table.NumColumns() == 0 ? 0 : table.NumColumns() - 1;
  UInt32 column = r.column + 1;
  for (; column <= last && right > 0; ++column) {
    if (Occupied(r, column)) break;
    if (GetOrCreateOverflowCell(table, column, r.row) != nullptr) {
      Open(table, r.row, column - 1, 2, opened);
      Open(table, r.row, column, 0, opened);
    }
    right -= ColumnPoints(table, column);
  }
  // The text runs past the table's last column, so that column's outer side opens too. A walk
  // stopped by a filled cell never gets here, as its column is still within the table.
  if (right > 0 && column > last) Open(table, r.row, last, 2, opened);
  return opened;
}

}  // namespace OOXML
}  // namespace kyv
