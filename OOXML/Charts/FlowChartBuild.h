#pragma once
// A collected chart (FlowChartSpace) into a flow chart: title, legend,
// axes, plot area, and every chart type's series in plot-area order; and
// the helpers that carry DrawingML lines, pattern fills and manual layouts
// into the flow chart model.
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class ChartElementBorders;
class SimpleChart;
class SimpleChartDataSeries;
class SimpleChartElementPosition;
class SimpleChartFillProperties;
class SimpleChartLineProperties;
}  // namespace Layout
namespace OOXML {
namespace Excel {
class WorkbookNames;
}

struct DrawingContext;
struct FlowChart;
struct FlowChartManualLayout;
struct FlowChartSeries;
struct FlowFillProperties;
struct FlowOutline;
struct FlowPatternFill;
struct FlowShapeProperties;
class FlowChartSpace;

struct ChartBuildContext {
  // Resolves references without caches; null: caches only.
  Excel::WorkbookNames* workbook = nullptr;
  // Where warnings go (and whose run info they reach); may be null.
  DrawingContext* drawing = nullptr;
  // The chart space's text size: every text without its own size takes it
  // (the chart title a fifth more); unset, each keeps its own default.
  // Set by FlowChartSpace::ApplyTextDefaults, with the title's size.
  std::optional<double> text_size;
  // The size of a chart title that states none.
  double title_size = 14;
  // Non-zero: the formula texts of the references are kept on the flow
  // series and axes (properties 195 to 198).
  UInt32 formula_flag = 0;
  std::vector<std::string> warnings;

  void Warn(std::string text);
};

void ApplyLineProperties(const FlowOutline& outline, Layout::SimpleChartLineProperties& line);
UInt32 PatternFillColor(const FlowPatternFill& pattern);
void ApplyElementPosition(const FlowChartManualLayout& layout, Layout::SimpleChartElementPosition& position);
// A solid (resolved), pattern or gradient fill onto flow fill properties;
// false when it gave nothing.
bool ApplyFill(const FlowFillProperties& fill, Layout::SimpleChartFillProperties& out);

// The fill and line of an area (the chart area, the legend) as the
// element's box: nothing when both are absent or transparent.
void ApplyAreaFormat(const FlowShapeProperties& properties, Layout::ChartElementBorders& element);

// The default text of an automatic title ("Chart Title", or the single
// series' name), once per chart type.
void SetDefaultTitle(FlowChart& chart, const std::vector<FlowChartSeries>& series);

// Every chart type's PrepareLayout, then the default titles.
void PrepareChartSpace(FlowChartSpace& space, ChartBuildContext& ctx);
// The whole pass from the chart space down; the chart's Width and Height
// are set by the caller.
void BuildChartSpace(const FlowChartSpace& space, Layout::SimpleChart& chart, ChartBuildContext& ctx);

}  // namespace OOXML
}  // namespace kyv
