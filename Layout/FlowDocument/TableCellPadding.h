#pragma once
// The padding a table cell is laid out with, for writers that must state
// what the layout uses.
#include "Common/Types.h"

namespace kyv {
namespace Layout {
class SimpleTable;
class SimpleTableCell;

// 1/40 point per side (0 left, 1 top, 2 right, 3 bottom): the cell's own
// when it has any, else the table's default; never below 0. A null cell
// takes the default.
void CellPadding(const SimpleTable& t, const SimpleTableCell* cell, Int32 pad[4]);

}  // namespace Layout
}  // namespace kyv
