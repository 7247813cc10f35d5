#pragma once
// One column grid for a chain of Word tables that follow each other and
// belong together: every column edge of every table is an edge of the grid.
#include <functional>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class SimpleTable;
}
namespace OOXML {

class TableChainGrid {
public:
  // A table's column widths in twips; empty when they are not known.
  using WidthProvider = std::function<std::vector<Int32>(const Layout::SimpleTable&)>;

  // The `count` tables in chain order; `widths` null takes each table's own
  // columns of fixed width (points, times 20 and rounded).
  TableChainGrid(const Layout::SimpleTable* const* tables, size_t count, const WidthProvider& widths = nullptr);

  const std::vector<const Layout::SimpleTable*>& Tables() const { return m_tables; }
  // Each table's widths as its provider gave them.
  const std::vector<std::vector<Int32>>& ColumnWidths() const { return m_column_widths; }
  // The merged columns, left to right, in twips.
  const std::vector<Int32>& Grid() const { return m_grid; }

  // The merge alone: from lists of column widths, the grid in which every
  // boundary of every list is a boundary.
  static std::vector<Int32> MergeColumns(const std::vector<std::vector<Int32>>& widths);

private:
  std::vector<const Layout::SimpleTable*> m_tables;
  std::vector<std::vector<Int32>> m_column_widths;
  std::vector<Int32> m_grid;
};

}  // namespace OOXML
}  // namespace kyv
