#pragma once
// Spreadsheet text wider than its cell runs on into the empty neighbours:
// left-aligned text to the right, right-aligned to the left, centred both
// ways, stopping at the first cell with content.
#include <optional>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class SimpleTable;
class SimpleTableCell;
}  // namespace Layout
namespace OOXML {

struct CellOverflowRequest {
  Layout::SimpleTable* table = nullptr;
  UInt32 row = 0;
  Layout::SimpleTableCell* cell = nullptr;
  std::optional<UInt16> alignment;  // the cell's horizontal alignment token
  double text_width = 0;            // points
  UInt32 column = 0;
  UInt32 first_column = 0;
  // Per table column: non-zero when this row's cell there has content.
  const std::vector<UInt8>* occupied = nullptr;
};

// One side opened: the cell's side 0 (left) or 2 (right) lets the text and
// borders continue into the neighbour.
struct OpenedSide {
  UInt32 column = 0;
  Int32 side = 0;
  bool operator==(const OpenedSide&) const = default;
};

// Applies the overflow and lists the sides it opened.
std::vector<OpenedSide> OverflowCellText(const CellOverflowRequest& request);
// The cell at the position; an empty one is made only where a neighbour shows
// a border on the side facing it, else null.
Layout::SimpleTableCell* GetOrCreateOverflowCell(Layout::SimpleTable& table, UInt32 column, UInt32 row);

}  // namespace OOXML
}  // namespace kyv
