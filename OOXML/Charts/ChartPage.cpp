/*
 * Draws a chart part, with its optional theme, user shapes and style parts, on one PDF page.
 * ChartToPDF collects them into one FlowChartSpace, lays that over a page without margins and
 * leaves pagination and saving to OnePageToPDF. One DrawingContext and one run info pass through
 * the steps.
 */
#include "OOXML/Charts/ChartPage.h"

#include <cmath>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Charts/FlowChartSpace.h"
#include "OOXML/Charts/FlowGraphicData.h"
#include "OOXML/Conversion/OnePagePDF.h"

namespace kyv {
namespace OOXML {

std::shared_ptr<FlowChartSpace> CollectChartSpace(std::string_view chart_part_xml) {
  DrawingContext ctx;
  ctx.SetMasterColorMap();
  return CollectChartSpaceXml(chart_part_xml, ctx);
}

std::string ChartToPDF(std::string_view chart_part_xml, const ChartPageOptions& options) {
  // Serves when the caller gives no run info, so info refers to a live object for the whole call.
  Layout::ConversionRunInfo own_info;
  Layout::ConversionRunInfo& info = options.run_info != nullptr ? *options.run_info : own_info;
  DrawingContext ctx;
  ctx.run_info = &info;
  ctx.SetMasterColorMap();
  if (!options.theme_xml.empty()) ctx.SetTheme(ReadTheme(options.theme_xml));
  std::shared_ptr<FlowChartSpace> space = CollectChartSpaceXml(chart_part_xml, ctx);
  if (!options.user_shapes_xml.empty()) CollectUserShapes(*space, options.user_shapes_xml, ctx);
  CollectChartStyleParts(*space, options.style_xml, options.colors_xml, ctx);

  const double width = OnePageSide(options.width_pt, 480), height = OnePageSide(options.height_pt, 288);
  Layout::SimpleFlowDocument flow;
  Layout::SimpleSectionDescription& section = flow.GetDefaultSectionDescription();
  section.SetPageSize(width, height);
  section.SetMargins(0, 0, 0, 0);
  // Page sides go from points to 1/40 point: 480 becomes 19200.
  ChartSpaceToFlow(*space, 0, 0, static_cast<Int32>(std::lround(width * 40)), static_cast<Int32>(std::lround(height * 40)),
                   *flow.GetCurrentSection(), ctx, options.workbook);

  return OnePageToPDF(flow, info);
}

}  // namespace OOXML
}  // namespace kyv
