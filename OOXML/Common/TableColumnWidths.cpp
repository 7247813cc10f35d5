/*
 * Works out a table's column widths as whole twips, first fixing the table's own width and then
 * measuring percentage columns against it.
 */
#include "OOXML/Common/TableColumnWidths.h"

#include <cmath>

#include "Layout/FlowDocument/SimpleTable.h"

namespace kyv {
namespace OOXML {

namespace {

double Resolve(const Layout::WidthSpec& spec, double reference) {
  switch (spec.kind) {
    case 1: return reference * spec.value / 100;
    case 2: return spec.value;
    default: return 0;
  }
}

Int32 ToTwips(double points) {
  const double twips = std::nearbyint(points * 20);  // halves to even
  // NaN would pass both limits below and make the cast undefined.
  if (!std::isfinite(twips)) return 0;
  if (twips >= 2147483647.0) return 2147483647;
  if (twips <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(twips);
}

}  // namespace

std::vector<Int32> GetColumnWidthsInTwips(const Layout::SimpleTable& table, std::optional<double> available_points) {
  std::vector<Int32> widths;
  if (!available_points) return widths;
  // With 400 points available, a 50 percent table is 200 points and its 25 percent column 50, or
  // 1000 twips. A table width of any other kind gives 0, which zeroes percentage columns but not
  // those in points.
  const double table_width = Resolve(table.PreferredWidth(), *available_points);
  widths.reserve(table.NumColumns());
  for (UInt32 column = 0; column < table.NumColumns(); ++column)
    widths.push_back(ToTwips(Resolve(table.ColumnWidth(column), table_width)));
  return widths;
}

}  // namespace OOXML
}  // namespace kyv
