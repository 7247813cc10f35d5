/*
 * Merges the column widths of several tables into one grid that has a boundary wherever one of the
 * tables has one. The constructor collects a width list per table and passes the lists to the
 * merge.
 */
#include "OOXML/TableChainGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Layout/FlowDocument/SimpleTable.h"

namespace kyv {
namespace OOXML {

namespace {

// All or nothing: one column of another kind or without a finite width empties the list. 36 points
// become 720 twips, and the clamp keeps the rounded value inside 32 bits.
std::vector<Int32> OwnColumnWidths(const Layout::SimpleTable& table) {
  std::vector<Int32> out;
  for (UInt32 x = 0; x < table.NumColumns(); ++x) {
    const Layout::WidthSpec w = table.ColumnWidth(x);
    if (w.kind != 2 || !std::isfinite(w.value)) return {};
    out.push_back(static_cast<Int32>(std::lround(std::clamp(w.value * 20, -2.0e9, 2.0e9))));
  }
  return out;
}

}  // namespace

TableChainGrid::TableChainGrid(const Layout::SimpleTable* const* tables, size_t count, const WidthProvider& widths) {
  m_tables.assign(tables, tables + count);
  m_column_widths.reserve(count);
  // A null table still gets an empty list, which keeps tables and width lists aligned by index.
  for (const Layout::SimpleTable* t : m_tables)
    m_column_widths.push_back(t == nullptr ? std::vector<Int32>() : widths ? widths(*t) : OwnColumnWidths(*t));
  m_grid = MergeColumns(m_column_widths);
}

std::vector<Int32> TableChainGrid::MergeColumns(const std::vector<std::vector<Int32>>& widths) {
  // Working copies: each list's current head and where the rest starts.
  struct Cursor {
    const std::vector<Int32>* list;
    size_t next;
    Int64 head;
  };
  std::vector<Cursor> cursors;
  for (const std::vector<Int32>& w : widths)
    if (!w.empty()) cursors.push_back(Cursor{&w, 1, w.front()});
  std::vector<Int32> grid;
  // Widths {100, 300} and {200, 200} give {100, 100, 200}: 100 is taken off both heads, then the
  // remaining 100 of the second, then both end together at 200.
  while (!cursors.empty()) {
    // The smallest head; on equal heads the earliest table's.
    Int64 m = std::numeric_limits<Int64>::max();
    for (const Cursor& c : cursors) m = std::min(m, c.head);
    grid.push_back(static_cast<Int32>(m));
    std::vector<Cursor> left;
    for (Cursor& c : cursors) {
      if (c.head == m) {
        if (c.next >= c.list->size()) continue;
        c.head = (*c.list)[c.next++];
      } else {
        c.head -= m;
      }
      left.push_back(c);
    }
    cursors.swap(left);
  }
  return grid;
}

}  // namespace OOXML
}  // namespace kyv
