#pragma once
// One chart part on its own PDF page: for tests, fuzzing and programs that
// hold a chart without its document. The command line does not reach it.
#include <memory>
#include <string>
#include <string_view>

namespace kyv {
namespace Layout {
class ConversionRunInfo;
}
namespace OOXML {
namespace Excel {
class WorkbookNames;
}
class FlowChartSpace;

struct ChartPageOptions {
  double width_pt = 480, height_pt = 288;          // the chart fills the page
  std::string theme_xml;                           // a:theme; empty: the default theme
  std::string style_xml, colors_xml;               // optional cs:chartStyle and cs:colorStyle parts
  std::string user_shapes_xml;                     // optional c:userShapes drawing part
  Excel::WorkbookNames* workbook = nullptr;        // resolves references; null: caches only
  Layout::ConversionRunInfo* run_info = nullptr;
};

// `chart_part_xml` is a c:chartSpace or a cx:chartSpace. Malformed XML
// throws OOXMLException; a chart with nothing to draw gives a page with the
// chart's frame. The library must be initialised.
std::string ChartToPDF(std::string_view chart_part_xml, const ChartPageOptions& options = {});
// The collected model, before preparation and colours (for tests).
std::shared_ptr<FlowChartSpace> CollectChartSpace(std::string_view chart_part_xml);

}  // namespace OOXML
}  // namespace kyv
