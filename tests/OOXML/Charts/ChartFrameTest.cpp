// A graphic frame's chart resolved through the drawing's source part: the
// chart part, its theme override and its user shapes read from the
// package and drawn in the frame's box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "OOXML/DataFixture.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"
#include "OOXML/Conversion/OnePagePDF.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

// The last word of each relationship type is appended to this prefix, so its trailing slash must
// stay. The same address without the slash is what Draw binds to the r prefix.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string ChartFixture(const std::string& name) { return testdata::DataFile("charts", name); }

// Builds one graphic frame that names its chart only by relationship id. Positions and sizes are
// in EMU, 12700 to a point: x 1270000 is 100 pt, the default y 635000 is 50 pt, and the box is
// 6096000 by 3657600, or 480 x 288 pt. The a, p and r prefixes are not declared here, so the text
// parses only inside the tree Draw wraps round it.
std::string Frame(const std::string& id, const char* y = "635000", const char* cy = "3657600") {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"2\" name=\"Chart\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"1270000\" y=\"" + std::string(y) + "\"/><a:ext cx=\"6096000\" "
         "cy=\"" + cy + "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" + id +
         "\"/></a:graphicData></a:graphic></p:graphicFrame>";
}

// The tree drawn on a 720 x 540 page with `slide` as the source part.
testing::RenderedPage Draw(const std::string& frames, OPC::Part* slide, Layout::ConversionRunInfo& info,
                           Excel::WorkbookNames* workbook = nullptr) {
  // The root declares the prefixes that the frames use. The string is a named local declared
  // before the parser, so the bytes handed over by pointer outlive it.
  const std::string tree =
      "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + frames + "</p:spTree>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(tree.data(), static_cast<UInt32>(tree.size())),
                  StringRef("spTree"));
  // Draw returns a value, and the fatal ASSERT macros compile only in functions returning void. A
  // failed parse is therefore recorded, and the steps below still run.
  EXPECT_TRUE(root.Parse(-1));
  DrawingContext ctx;
  // Warnings raised while collecting and laying out land in the caller's object, which is how the
  // tests can look for them after Draw returns.
  ctx.run_info = &info;
  // The frame's r:id is looked up among this part's relationships, so it must be the part on which
  // the test created the chart relationship.
  ctx.source_part = slide;
  ctx.workbook = workbook;
  ctx.SetMasterColorMap();
  const auto objects = CollectShapeTree(*root.GetDocumentElement(), ctx);
  Layout::SimpleFlowDocument flow;
  // With no margins and one pixel to the point, a frame offset of (100, 50) pt is pixel (100, 50).
  // The probe coordinates in the tests depend on both settings.
  flow.GetDefaultSectionDescription().SetPageSize(720, 540);
  flow.GetDefaultSectionDescription().SetMargins(0, 0, 0, 0);
  DrawingObjectsToFlow(objects, *flow.GetCurrentSection(), ctx);
  return testing::RenderFirstPage(OnePageToPDF(flow, info));
}

class ChartFrameTest : public PDF::LibraryCycleTest {};

TEST_F(ChartFrameTest, FramesDrawTheChartTheirPartNames) {
  OPC::Package package;
  OPC::Part* slide = package.GetRelationships()->CreateRelatedPart(kRel + "officeDocument", "ppt/slides/slide1.xml",
                                                                   "application/xml", 1);
  std::string id;
  // The target is relative to the slide's folder, so the chart part becomes ppt/charts/chart1.xml.
  // The id filled in here is the one the frame must carry.
  OPC::Part* chart = slide->GetRelationships()->CreateRelatedPart(kRel + "chart", "../charts/chart1.xml",
                                                                  "application/xml", 1, &id);
  ASSERT_NE(chart, nullptr);
  const std::string xml = ChartFixture("scatter_pixels.xml");
  chart->SetBytes(xml.data(), xml.size());
  // A theme override is read with the chart; the line keeps its own colour.
  std::string theme_id;
  OPC::Part* theme = chart->GetRelationships()->CreateRelatedPart(kRel + "themeOverride", "../theme/themeOverride1.xml",
                                                                  "application/xml", 1, &theme_id);
  // All six accents are green, so a series line that took its colour from the theme instead of its
  // own fill would fail the red checks below.
  const std::string override_xml =
      "<a:themeOverride xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:clrScheme name=\"o\">"
      "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
      "val=\"000000\"/></a:dk2><a:lt2><a:srgbClr val=\"FFFFFF\"/></a:lt2><a:accent1><a:srgbClr val=\"00FF00\"/>"
      "</a:accent1><a:accent2><a:srgbClr val=\"00FF00\"/></a:accent2><a:accent3><a:srgbClr val=\"00FF00\"/>"
      "</a:accent3><a:accent4><a:srgbClr val=\"00FF00\"/></a:accent4><a:accent5><a:srgbClr val=\"00FF00\"/>"
      "</a:accent5><a:accent6><a:srgbClr val=\"00FF00\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
      "<a:folHlink><a:srgbClr val=\"0000FF\"/></a:folHlink></a:clrScheme></a:themeOverride>";
  theme->SetBytes(override_xml.data(), override_xml.size());

  Layout::ConversionRunInfo info;
  // The second frame uses an id for which the test makes no relationship. At 5080000 by 635000 EMU
  // it starts 400 pt down and is 50 pt tall, clear of the first frame, which ends at 338.
  const testing::RenderedPage page = Draw(Frame(id) + Frame("rId99", "5080000", "635000"), slide, info);
  // The frame is 480 x 288 points at (100, 50): the scatter line runs from
  // (220, 266) to (460, 122).
  for (double t = 0.1; t < 1; t += 0.2) {
    // Five points are sampled, t = 0.1 to 0.9. At t = 0.5 this gives x = 340 and y = 194; adding
    // 0.5 before the cast rounds to the nearest pixel instead of cutting off.
    const int x = static_cast<int>(220 + 240 * t + 0.5), y = static_cast<int>(266 - 144 * t + 0.5);
    bool red = false;
    // A 7 x 7 window round the point allows for line width, smoothing and rounding, and the search
    // stops at the first red pixel.
    for (int dy = -3; dy <= 3 && !red; ++dy)
      for (int dx = -3; dx <= 3 && !red; ++dx) {
        const unsigned c = page.RGB(x + dx, y + dy);
        red = ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
      }
    EXPECT_TRUE(red) << "t=" << t;
  }
  // The frame naming no part gets the placeholder with a warning; its grey
  // frame stands at (100, 400).
  bool frame = false;
  // The columns straddle the frame's left edge at x = 100, and row 420 lies between its top at 400
  // and its bottom at 450.
  for (int x = 96; x < 106 && !frame; ++x) frame = page.RGB(x, 420) != 0xFFFFFFu;
  EXPECT_TRUE(frame);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned |= w.find("CHART_NOT_RESOLVED") != std::string::npos;
  EXPECT_TRUE(warned);
}

// User shapes nest groups as drawings do: past the depth cap the inner
// groups are left out with a diagnostic, and the chart is still drawn.
TEST_F(ChartFrameTest, UserShapesFollowTheGroupDepthCap) {
  OPC::Package package;
  OPC::Part* slide = package.GetRelationships()->CreateRelatedPart(kRel + "officeDocument", "ppt/slides/slide1.xml",
                                                                   "application/xml", 1);
  std::string id, shapes_id;
  OPC::Part* chart = slide->GetRelationships()->CreateRelatedPart(kRel + "chart", "../charts/chart1.xml",
                                                                  "application/xml", 1, &id);
  // The shapes part hangs off the chart, not the slide, because the id in the chart's own XML is
  // resolved from the chart part.
  OPC::Part* shapes = chart->GetRelationships()->CreateRelatedPart(kRel + "chartUserShapes", "../drawings/drawing1.xml",
                                                                   "application/xml", 1, &shapes_id);
  std::string xml = ChartFixture("scatter_pixels.xml");
  // The reference goes in just before the last closing tag, making it the final child of the chart
  // space. It needs shapes_id, so the shapes part has to be created first.
  xml.insert(xml.rfind("</c:chartSpace>"), "<c:userShapes r:id=\"" + shapes_id + "\"/>");
  chart->SetBytes(xml.data(), xml.size());
  std::string nested;
  // The opening tags are all written before any closing tag, so each group contains the next, 80
  // deep. The count has to stay above the depth cap, or no warning appears and the test fails. Ids
  // run from 10 to 89, apart from the box's 2.
  for (int i = 0; i < 80; ++i)
    nested += "<cdr:grpSp><cdr:nvGrpSpPr><cdr:cNvPr id=\"" + std::to_string(i + 10) +
              "\" name=\"g\"/><cdr:cNvGrpSpPr/></cdr:nvGrpSpPr><cdr:grpSpPr/>";
  for (int i = 0; i < 80; ++i) nested += "</cdr:grpSp>";
  // The first anchor holds the box, and the second spans the whole chart with the nested groups,
  // which contain nothing visible that could cover it. The box's own extent is 1 x 1 EMU, so it
  // can be seen only if the anchor sets its size: 24 to 96 pt across and 14.4 to 57.6 pt down in
  // the frame. The pixel checked below, (160, 86), is its centre.
  const std::string drawing =
      "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cdr:relSizeAnchor><cdr:from><cdr:x>0.05</cdr:x>"
      "<cdr:y>0.05</cdr:y></cdr:from><cdr:to><cdr:x>0.2</cdr:x><cdr:y>0.2</cdr:y></cdr:to><cdr:sp><cdr:nvSpPr>"
      "<cdr:cNvPr id=\"2\" name=\"box\"/><cdr:cNvSpPr/></cdr:nvSpPr><cdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
      "cx=\"1\" cy=\"1\"/></a:xfrm><a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>"
      "</cdr:spPr></cdr:sp></cdr:relSizeAnchor><cdr:relSizeAnchor><cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y>"
      "</cdr:from><cdr:to><cdr:x>1</cdr:x><cdr:y>1</cdr:y></cdr:to>" + nested + "</cdr:relSizeAnchor></c:userShapes>";
  shapes->SetBytes(drawing.data(), drawing.size());

  Layout::ConversionRunInfo info;
  const testing::RenderedPage page = Draw(Frame(id), slide, info);
  // The blue box of the first anchor: 5 % to 20 % of the 480 x 288 frame.
  EXPECT_EQ(page.RGB(100 + 60, 50 + 36), 0x0000FFu);
  bool capped = false;
  for (const std::string& w : info.Warnings()) capped |= w.find("nested deeper") != std::string::npos;
  EXPECT_TRUE(capped);
}

// A sheet's chart saved without cached values takes them from the
// workbook the drawing's converter gives.
TEST_F(ChartFrameTest, ReferencesWithoutCachesReadTheConvertersWorkbook) {
  OPC::Package package;
  OPC::Part* sheet_drawing = package.GetRelationships()->CreateRelatedPart(kRel + "officeDocument",
                                                                           "xl/drawings/drawing1.xml", "application/xml", 1);
  std::string id;
  OPC::Part* chart = sheet_drawing->GetRelationships()->CreateRelatedPart(kRel + "chart", "../charts/chart1.xml",
                                                                          "application/xml", 1, &id);
  std::string xml = ChartFixture("scatter_pixels.xml");
  // The same line, its y values named by a reference the cache lacks.
  const size_t y0 = xml.find("<c:yVal>"), y1 = xml.find("</c:yVal>");
  ASSERT_NE(y0, std::string::npos);
  // The replaced range stops before the closing tag, so the new text opens the element again and
  // reuses the existing end. The reference has no cache beside it, leaving the workbook as the
  // source of the y values.
  xml.replace(y0, y1 - y0, "<c:yVal><c:numRef><c:f>Data!$B$1:$B$2</c:f></c:numRef>");
  chart->SetBytes(xml.data(), xml.size());
  Excel::MemoryCellValuesProvider data("Data");
  // References are row then column, counted from 1, so (1, 2) is B1 and (2, 2) is B2. The values 0
  // and 10 give the same line as the fixture's own.
  data.SetCell(Excel::SingleReference(1, 2), Excel::CellValue(0.0));
  data.SetCell(Excel::SingleReference(2, 2), Excel::CellValue(10.0));
  Excel::WorkbookNames names;
  // The provider is passed by address and is declared before the names, so it is still alive
  // whenever they are used.
  names.AddSheet(0, &data);
  Layout::ConversionRunInfo info;
  const testing::RenderedPage page = Draw(Frame(id), sheet_drawing, info, &names);
  // Halfway along, y is 5 of 10, which falls on pixel (340, 194). If the cells were not read there
  // would be no line to find here.
  const int x = 220 + 120, y = 266 - 72;  // the line's middle
  bool red = false;
  for (int dy = -3; dy <= 3 && !red; ++dy)
    for (int dx = -3; dx <= 3 && !red; ++dx) {
      const unsigned c = page.RGB(x + dx, y + dy);
      red = ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 80;
    }
  EXPECT_TRUE(red);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
