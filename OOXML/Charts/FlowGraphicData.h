#pragma once
// A chart in a graphic frame, from its part to flow content: the chart
// part is collected (c:chartSpace or cx:chartSpace), its theme override and
// user shapes attached, references resolved, colours resolved against the
// converter's context, and the flow chart built in the frame's box.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"

namespace kyv {
namespace Layout {
class iContentNode;
}
namespace OOXML {
namespace Excel {
class WorkbookNames;
}

struct DrawingContext;
class FlowChartSpace;

// Chart parts larger than this are not charts anyone drew; they are refused.
constexpr size_t kMaxChartPartBytes = 64u << 20;

// The chart part collected; malformed XML throws OOXMLException.
std::shared_ptr<FlowChartSpace> CollectChartSpaceXml(std::string_view xml, DrawingContext& ctx);
// A theme-override part (a:themeOverride) as the chart's theme.
void CollectThemeOverride(FlowChartSpace& space, std::string_view xml);
// The chart-style (cs:chartStyle) and colour-style (cs:colorStyle) parts
// of the chart; an empty text is no part. A part that does not read is
// left out with a warning: the chart draws without it.
void CollectChartStyleParts(FlowChartSpace& space, std::string_view style_xml, std::string_view colors_xml,
                            DrawingContext& ctx);
// A c:userShapes drawing part: each anchor's shapes with its place in
// fractions of the chart.
void CollectUserShapes(FlowChartSpace& space, std::string_view xml, DrawingContext& ctx);

// The workbook embedded beside a chart (an .xlsx package): the cell values
// of its sheets, by which a chart whose caches are empty finds its data.
class EmbeddedChartWorkbook {
public:
  EmbeddedChartWorkbook();
  ~EmbeddedChartWorkbook();
  EmbeddedChartWorkbook(const EmbeddedChartWorkbook&) = delete;
  EmbeddedChartWorkbook& operator=(const EmbeddedChartWorkbook&) = delete;
  Excel::WorkbookNames& Names() { return m_names; }

  std::vector<std::unique_ptr<Excel::FlowCellValuesProvider>> m_sheets;
  Excel::WorkbookNames m_names;
};
// Null (with a warning) when the bytes are no workbook that reads. At most
// a million cells are read.
std::unique_ptr<EmbeddedChartWorkbook> ReadEmbeddedWorkbook(std::string_view package_bytes, DrawingContext& ctx);
// Whether a series of the chart has a reference without cached points.
bool ChartNeedsWorkbook(const FlowChartSpace& space);

// Prepares, colours and builds the chart into a box at (x, y) of width x
// height (1/40 point) under `parent`; the user shapes are drawn over it.
void ChartSpaceToFlow(FlowChartSpace& space, Int32 x, Int32 y, Int32 width, Int32 height, Layout::iContentNode& parent,
                      DrawingContext& ctx, Excel::WorkbookNames* workbook);

// The chart that relationship `id` of the context's source part names, in
// the box; false (with a warning) when it cannot be read, and the caller
// draws the placeholder.
bool DrawChartFrame(const std::string& id, Int32 x, Int32 y, Int32 width, Int32 height, Layout::iContentNode& parent,
                    DrawingContext& ctx);

}  // namespace OOXML
}  // namespace kyv
