#include "Layout/FlowDocument/impl/Chart/ChartMarkers.h"

#include <cmath>
#include <cstdlib>

#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"

namespace kyv {
namespace Layout {

namespace {

// Markers larger than a page are a damaged size, not a drawing.
constexpr Int32 kMaxMarkerSize = 40 * 2000;

}  // namespace

void DrawChartMarker(ChartPen& pen, const SimpleChartDataSeries& series, Int32 index, Int32 x, Int32 y, Int32 size) {
  const Int32 style = index >= 0 ? series.PointMarkerStyle(index) : series.MarkerStyle();
  if (style < eMarkerDiamond || style > eMarkerX || size == 0 || size == INT32_MIN) return;
  const Int32 s = std::min(std::abs(size), kMaxMarkerSize);
  const SimpleChartFillProperties& mfill = index >= 0 ? series.FindPointMarkerFill(index) : series.MarkerFill();
  const SimpleChartLineProperties& mborder = index >= 0 ? series.FindPointMarkerBorder(index) : series.MarkerBorder();
  UInt32 fill, stroke;
  Int32 width;
  if (series.DisplayType() == kSeriesStockMarker || mfill.IsVisible() || mborder.IsVisible()) {
    fill = mfill.Color();
    stroke = mborder.Color();
    width = ChartNint(std::min(mborder.Thickness(), 100.0) * 40);
  } else {
    fill = series.Fill().Color();
    stroke = series.Line().Color();
    width = ChartNint(std::min(series.Line().Thickness(), 100.0) * 40);
  }
  // Neither the series nor the marker has a colour: markers take the line's
  // default, so a marker series is never invisible.
  if ((fill >> 24) == 0 && (stroke >> 24) == 0) fill = 0xFF4472C4, stroke = 0xFF4472C4;
  const bool closed = style == eMarkerDiamond || style == eMarkerSquare || style == eMarkerCircle ||
                      style == eMarkerTriangle;
  if (closed && size < 0) fill = 0xFFFFFFFF, stroke = 0xFF000000;
  pen.End();
  pen.MoveTo(x, y);
  std::unique_ptr<BasicContentBuffer> shape = MarkerShapes::MakeSolid(style, s, s, width, fill, stroke, true);
  if (shape) shape->ReplayInto(pen.Handler());
  pen.End();
}

}  // namespace Layout
}  // namespace kyv
