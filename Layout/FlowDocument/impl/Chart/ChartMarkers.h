#pragma once
// Data-point markers of chart series (lines, scatter, radar, legends).
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class ChartPen;
class SimpleChartDataSeries;

// Draws the marker of `series` at point `index` (-1: the series' own
// settings) centred on (x, y), `size` wide; a negative size marks a
// negative bubble. Arrow styles and style 0 draw nothing.
void DrawChartMarker(ChartPen& pen, const SimpleChartDataSeries& series, Int32 index, Int32 x, Int32 y, Int32 size);

}  // namespace Layout
}  // namespace kyv
