/*
 * Turns one chart part into a one-page PDF returned as a string. ChartToPDF gives a DrawingContext
 * its colour map and theme before it collects the chart, lays the result over a page without
 * margins, paginates that page into a PDF document and saves it to memory. CollectChartSpace stops
 * after the collection and uses neither theme nor run info.
 */
#include "OOXML/ChartPage.h"

#include <algorithm>
#include <cmath>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "OOXML/DrawingContext.h"
#include "OOXML/FlowStructsWord/FlowChartSpace.h"
#include "OOXML/FlowStructsWord/FlowGraphicData.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

// A page is at most 200 inches a side.
constexpr double kMaxPagePoints = 14400;

double Side(double points, double fallback) {
  return std::isfinite(points) && points >= 1 ? std::min(points, kMaxPagePoints) : fallback;
}

}  // namespace

std::shared_ptr<FlowChartSpace> CollectChartSpace(std::string_view chart_part_xml) {
  DrawingContext ctx;
  ctx.SetMasterColorMap();
  return CollectChartSpaceXml(chart_part_xml, ctx);
}

std::string ChartToPDF(std::string_view chart_part_xml, const ChartPageOptions& options) {
  Layout::ConversionRunInfo own_info;
  Layout::ConversionRunInfo& info = options.run_info != nullptr ? *options.run_info : own_info;
  DrawingContext ctx;
  ctx.run_info = &info;
  ctx.SetMasterColorMap();
  if (!options.theme_xml.empty()) ctx.SetTheme(ReadTheme(options.theme_xml));
  std::shared_ptr<FlowChartSpace> space = CollectChartSpaceXml(chart_part_xml, ctx);
  if (!options.user_shapes_xml.empty()) CollectUserShapes(*space, options.user_shapes_xml, ctx);

  const double width = Side(options.width_pt, 480), height = Side(options.height_pt, 288);
  Layout::SimpleFlowDocument flow;
  Layout::SimpleSectionDescription& section = flow.GetDefaultSectionDescription();
  section.SetPageSize(width, height);
  section.SetMargins(0, 0, 0, 0);
  // The flow measures in 1/40 point, so the default 480 by 288 points become 19200 by 11520.
  ChartSpaceToFlow(*space, 0, 0, static_cast<Int32>(std::lround(width * 40)), static_cast<Int32>(std::lround(height * 40)),
                   *flow.GetCurrentSection(), ctx, options.workbook);

  PDF::PDFDoc doc;
  {
    // The block destroys the pagination and then the writer, in reverse order of declaration,
    // before the document is saved.
    PDF::FlowToPDFStream writer(doc, &info);
    Layout::PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<Layout::SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    pagination->PaginateNextPage();
    pagination->Finish();
  }
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  // The bytes are copied into the string while doc still lives.
  return std::string(buffer, size);
}

}  // namespace OOXML
}  // namespace kyv
