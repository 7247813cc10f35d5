#pragma once
// A flow table's column widths in twips, for writing a table back into a
// Word document.
#include <optional>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class SimpleTable;
}
namespace OOXML {

// The table's width is resolved against the available width in points and
// each column's against the table's: a percentage of the reference, points
// as given, anything else 0. Without an available width nothing can be
// resolved and the list is empty.
std::vector<Int32> GetColumnWidthsInTwips(const Layout::SimpleTable& table, std::optional<double> available_points);

}  // namespace OOXML
}  // namespace kyv
