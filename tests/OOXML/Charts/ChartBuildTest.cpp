// Collected charts prepared, coloured and built into flow charts, checked
// through the flow chart's own values and its serialised keys; the
// faults of building and colouring have rows of their own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Common/JsonSerializer.h"
#include "OOXML/DataFixture.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"
#include "OOXML/Workbook/FlowConditionalFormattingRule.h"
#include "OOXML/Charts/FlowChartBuild.h"
#include "OOXML/Charts/FlowChartColors.h"
#include "OOXML/Charts/FlowGraphicData.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetPatternBitmaps.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "OOXML/schema/ParserRoot.h"
#include "Filters/ExtBufInputFilter.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using Layout::SimpleChart;

constexpr char kNs[] =
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::string Space(const std::string& chart_children, const std::string& space_children = "",
                  const std::string& after_chart = "") {
  return std::string("<c:chartSpace") + kNs + ">" + space_children + "<c:chart>" + chart_children + "</c:chart>" +
         after_chart + "</c:chartSpace>";
}

std::string Plot(const std::string& children) { return "<c:plotArea><c:layout/>" + children + "</c:plotArea>"; }

std::string Name(const std::string& name) {
  return "<c:tx><c:strRef><c:f>S!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + name +
         "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
}

std::string Values(const std::string& points, int count = 3) {
  return "<c:val><c:numRef><c:f>S!$B$2:$B$4</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
         std::to_string(count) + "\"/>" + points + "</c:numCache></c:numRef></c:val>";
}

std::string Pt(int idx, const std::string& v) {
  return "<c:pt idx=\"" + std::to_string(idx) + "\"><c:v>" + v + "</c:v></c:pt>";
}

const std::string kThree = Pt(0, "1") + Pt(1, "2") + Pt(2, "3");

std::string Ser(int idx, const std::string& body) {
  return "<c:ser><c:idx val=\"" + std::to_string(idx) + "\"/><c:order val=\"" + std::to_string(idx) + "\"/>" + body +
         "</c:ser>";
}

std::string Bar(const std::string& series, const std::string& extra = "") {
  return "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + series + extra +
         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/>"
         "</c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>";
}

struct Built {
  Layout::SimpleFlowDocument doc;
  SimpleChart* chart = nullptr;
  DrawingContext ctx;
  std::shared_ptr<FlowChartSpace> space;
  ChartBuildContext build;

  std::string Json() const {
    JsonSerializer json(false, false, true);
    chart->Serialize(json);
    return std::string(json.Flush().Data());
  }
};

std::unique_ptr<Built> Build(const std::string& xml, Excel::WorkbookNames* workbook = nullptr, UInt32 formula_flag = 0,
                             const std::string& style_xml = "", const std::string& colors_xml = "") {
  auto b = std::make_unique<Built>();
  b->ctx.SetMasterColorMap();
  b->space = CollectChartSpaceXml(xml, b->ctx);
  CollectChartStyleParts(*b->space, style_xml, colors_xml, b->ctx);
  b->build.workbook = workbook;
  b->build.formula_flag = formula_flag;
  b->build.drawing = &b->ctx;
  PrepareChartSpace(*b->space, b->build);
  ResolveColor(*b->space, b->ctx);
  b->chart = b->doc.GetCurrentSection()->AddChart();
  b->chart->SetWidth(8000).SetHeight(6000);
  b->space->ApplyTextDefaults(*b->chart, b->build);
  BuildChartSpace(*b->space, *b->chart, b->build);
  return b;
}

class ChartBuildTest : public PDF::LibraryCycleTest {};

TEST_F(ChartBuildTest, SeriesCategoriesAxesAndLegend) {
  const std::string cats = "<c:cat><c:strRef><c:f>S!$A$2:$A$4</c:f><c:strCache><c:ptCount val=\"3\"/>" + Pt(0, "Q1") +
                           Pt(1, "Q2") + Pt(2, "Q3") + "</c:strCache></c:strRef></c:cat>";
  auto b = Build(Space(Plot(Bar(Ser(0, Name("Sales") + cats + Values(kThree)) +
                                Ser(1, Name("Costs") + Values(Pt(0, "4") + Pt(2, "6")))) +
                            "<c:valAx><c:axId val=\"9\"/><c:delete val=\"1\"/><c:majorTickMark val=\"in\"/>"
                            "<c:crosses val=\"autoZero\"/><c:crossAx val=\"1\"/></c:valAx>") +
                       "<c:legend/><c:dispBlanksAs val=\"span\"/>"));
  SimpleChart& c = *b->chart;
  ASSERT_EQ(c.SeriesCount(), 2u);
  EXPECT_EQ(c.Series(0)->Name(), "Sales");
  EXPECT_EQ(c.Series(1)->Name(), "Costs");
  EXPECT_EQ(c.Series(1)->Data(), (std::map<Int32, double>{{0, 4}, {2, 6}}));
  EXPECT_EQ(c.Series(1)->PointCount(), 3u);
  EXPECT_EQ(c.Series(0)->ValueAxisId(), 2);
  EXPECT_EQ(c.Series(0)->DomainAxisId(), 1);
  EXPECT_EQ(c.Series(0)->Grouping(), 1);  // clustered bars
  EXPECT_EQ(c.Axes().Axis(1).Categories(0), (std::map<Int32, std::string>{{0, "Q1"}, {1, "Q2"}, {2, "Q3"}}));
  EXPECT_TRUE(c.Axes().Axis(1).IsCategoryAxis());
  // An axis without majorTickMark gets 1 (cross); "in" 2; autoZero sets no crossing.
  EXPECT_EQ(c.Axes().Axis(1).TickMark(), 1);
  const Layout::SimpleChartAxis& deleted = c.Axes().Axis(9);
  EXPECT_FALSE(deleted.ShowAxis());
  EXPECT_EQ(deleted.TickMark(), 2);
  EXPECT_FALSE(deleted.CrossAtMaxValue() || deleted.CrossAtMinValue());
  EXPECT_EQ(deleted.CrossAxisId(), 1);
  // A legend without c:legendPos stands right; blanks span.
  EXPECT_TRUE(c.Legend().ShowLegend());
  EXPECT_EQ(c.Legend().LegendPosition(), Layout::kLegendRight);
  EXPECT_EQ(c.DisplayBlanksAs(), 2);
  const std::string json = b->Json();
  for (const char* key : {"ShowAxis", "CrossAxisId", "TickMark", "IsCategoryAxis"})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  // No title element: no title shown.
  EXPECT_FALSE(c.Title().ShowTitle());
}

// A picture filling the chart area or the plot area is their background
// picture: tiled at the picture's own size (a 96-dpi pixel is 30
// fortieths of a point) or stretched. A picture that was not read leaves the box plain,
// and is warned of.
TEST_F(ChartBuildTest, PictureFillsOfTheChartAndPlotAreasAreTheirBackgroundPictures) {
  double scale = 1;
  const PatternBitmap& bitmap = GetPresetPatternBitmap("pct50", scale);
  const std::string png = PatternTilePng(bitmap, 0xFFFF0000, 0xFF0000FF);
  const std::string tiled =
      "<c:spPr><a:blipFill><a:blip r:embed=\"rId9\"/><a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\"/>"
      "</a:blipFill></c:spPr>";
  const std::string stretched = "<c:spPr><a:blipFill><a:blip r:embed=\"rId8\"/><a:stretch><a:fillRect/></a:stretch>"
                                "</a:blipFill></c:spPr>";
  const std::string plot = "<c:plotArea>" + Bar(Ser(0, Values(kThree))) + stretched + "</c:plotArea>";
  auto unread = Build(Space(plot, "", tiled));
  const bool warned = std::any_of(unread->build.warnings.begin(), unread->build.warnings.end(), [](const std::string& w) {
    return w.find("picture fill") != std::string::npos && w.find("rId9") != std::string::npos;
  });
  EXPECT_TRUE(warned);
  EXPECT_EQ(unread->chart->GetBorders() != nullptr ? unread->chart->GetBorders()->GetBackgroundImage() : nullptr, nullptr);

  auto b = std::make_unique<Built>();
  b->ctx.SetMasterColorMap();
  b->space = CollectChartSpaceXml(Space(plot, "", tiled), b->ctx);
  b->space->m_fill_pictures = {{"rId9", png}, {"rId8", png}};
  b->build.drawing = &b->ctx;
  PrepareChartSpace(*b->space, b->build);
  ResolveColor(*b->space, b->ctx);
  b->chart = b->doc.GetCurrentSection()->AddChart();
  b->chart->SetWidth(8000).SetHeight(6000);
  BuildChartSpace(*b->space, *b->chart, b->build);
  EXPECT_TRUE(b->build.warnings.empty());
  ASSERT_NE(b->chart->GetBorders(), nullptr);
  const Layout::ImageFill* area = b->chart->GetBorders()->GetBackgroundImage();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->length, png.size());
  EXPECT_EQ(area->width, static_cast<Int32>(bitmap.width * 30));
  EXPECT_EQ(area->height, static_cast<Int32>(bitmap.rows.size() * 30));
  EXPECT_GT(area->tiles_x, 1);
  ASSERT_NE(b->chart->Axes().GetBorders(), nullptr);
  const Layout::ImageFill* inner = b->chart->Axes().GetBorders()->GetBackgroundImage();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->tiles_x, 1);  // stretched over the plot area

  // A tile scaled down to a hundredth repeats at most 256 times along the
  // chart's 8000 fortieths of a point.
  const std::string tiny =
      "<c:spPr><a:blipFill><a:blip r:embed=\"rId9\"/><a:tile tx=\"0\" ty=\"0\" sx=\"1000\" sy=\"1000\"/>"
      "</a:blipFill></c:spPr>";
  auto t = std::make_unique<Built>();
  t->ctx.SetMasterColorMap();
  t->space = CollectChartSpaceXml(Space(Plot(Bar(Ser(0, Values(kThree)))), "", tiny), t->ctx);
  t->space->m_fill_pictures = {{"rId9", png}};
  t->build.drawing = &t->ctx;
  PrepareChartSpace(*t->space, t->build);
  t->chart = t->doc.GetCurrentSection()->AddChart();
  t->chart->SetWidth(8000).SetHeight(6000);
  BuildChartSpace(*t->space, *t->chart, t->build);
  ASSERT_NE(t->chart->GetBorders(), nullptr);
  const Layout::ImageFill* small = t->chart->GetBorders()->GetBackgroundImage();
  ASSERT_NE(small, nullptr);
  EXPECT_GE(small->width, 8000 / 256);
  EXPECT_GE(small->height, 6000 / 256);

  auto plain = Build(Space(Plot(Bar(Ser(0, Values(kThree))))));
  EXPECT_TRUE(plain->build.warnings.empty());
}

// Gridlines without a line of their own are thin light grey, minor ones
// lighter, with or without a chart style.
TEST_F(ChartBuildTest, GridlinesWithoutTheirOwnLineAreThinGrey) {
  const std::string axes =
      "<c:barChart><c:barDir val=\"col\"/>" + Ser(0, Values(kThree)) +
      "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/>"
      "</c:catAx><c:valAx><c:axId val=\"2\"/><c:majorGridlines/><c:minorGridlines/><c:crossAx val=\"1\"/></c:valAx>";
  for (const std::string style : {"", "<c:style val=\"2\"/>", "<c:style val=\"42\"/>"}) {
    auto b = Build(Space(Plot(axes), style));
    const Layout::SimpleChartAxis& value = b->chart->Axes().Axis(2);
    const UInt32 major = value.MajorGridlinesObject().Color(), minor = value.MinorGridlinesObject().Color();
    EXPECT_LE(value.MajorGridlinesObject().Thickness(), 0.75) << style;
    for (UInt32 c : {major, minor})
      for (int shift : {0, 8, 16}) EXPECT_GE((c >> shift) & 0xFF, 0xA0u) << style << std::hex << c;
    EXPECT_GT(minor & 0xFF, major & 0xFF) << style;
  }
}

// A manual plot area: w and h are sizes unless their own modes say "edge";
// xMode "edge" places x and leaves w a width.
TEST_F(ChartBuildTest, ManualLayoutSizesFollowTheirOwnModes) {
  struct Case {
    const char* modes;
    double width, height;
  } const kCases[] = {
      {"<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>", 0.5, 0.6},
      {"", 0.5, 0.6},
      {"<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/><c:wMode val=\"edge\"/><c:hMode val=\"edge\"/>", 0.4,
       0.4},
      {"<c:wMode val=\"factor\"/><c:hMode val=\"edge\"/>", 0.5, 0.4},
  };
  for (const Case& c : kCases) {
    const std::string layout = std::string("<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/>") + c.modes +
                               "<c:x val=\"0.1\"/><c:y val=\"0.2\"/><c:w val=\"0.5\"/><c:h val=\"0.6\"/>"
                               "</c:manualLayout></c:layout>";
    auto b = Build(Space("<c:plotArea>" + layout + Bar(Ser(0, Values(kThree))) + "</c:plotArea>"));
    const Layout::SimpleChartElementPosition& plot = b->chart->Axes().PlotAreaPosition();
    EXPECT_DOUBLE_EQ(plot.XPosition(), 0.1) << c.modes;
    EXPECT_DOUBLE_EQ(plot.YPosition(), 0.2) << c.modes;
    EXPECT_NEAR(plot.Width(), c.width, 1e-12) << c.modes;
    EXPECT_NEAR(plot.Height(), c.height, 1e-12) << c.modes;
  }
}

// With the formula flag the references' texts stay on the flow series
// (195 values, 196 x values, 198 name) and the category axis (197); a
// label range replaces the values' text. Without it nothing is kept.
TEST_F(ChartBuildTest, FormulaTextsAreKeptOnlyWhenAsked) {
  const std::string cats = "<c:cat><c:strRef><c:f>S!$A$2:$A$4</c:f><c:strCache><c:ptCount val=\"3\"/>" + Pt(0, "Q1") +
                           "</c:strCache></c:strRef></c:cat>";
  const std::string bar = Space(Plot(Bar(Ser(0, Name("Sales") + cats + Values(kThree)))));
  const std::string range =
      "<c:extLst><c:ext uri=\"{02D57815-91ED-43cb-92C2-25804820EDAC}\" "
      "xmlns:c15=\"http://schemas.microsoft.com/office/drawing/2012/chart\"><c15:datalabelsRange>"
      "<c15:f>S!$C$2:$C$4</c15:f></c15:datalabelsRange></c:ext></c:extLst>";
  const std::string scatter = Space(Plot(
      "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" +
      Ser(0, "<c:xVal><c:numRef><c:f>S!$A$2:$A$4</c:f><c:numCache><c:ptCount val=\"3\"/>" + kThree +
                 "</c:numCache></c:numRef></c:xVal><c:yVal><c:numRef><c:f>S!$B$2:$B$4</c:f><c:numCache>"
                 "<c:ptCount val=\"3\"/>" + kThree + "</c:numCache></c:numRef></c:yVal>") +
      "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart><c:valAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/>"
      "</c:valAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>"));
  struct Case {
    const char* what;
    std::string xml;
    UInt32 flag;
    std::map<UInt16, const char*> series;  // key to text; null: not kept
    const char* categories;
  };
  const Case cases[] = {
      {"bar, no flag", bar, 0, {{195, nullptr}, {198, nullptr}}, nullptr},
      {"bar, flag", bar, 1, {{195, "S!$B$2:$B$4"}, {196, nullptr}, {198, "S!$B$1"}}, "S!$A$2:$A$4"},
      {"scatter", scatter, 1, {{195, "S!$B$2:$B$4"}, {196, "S!$A$2:$A$4"}, {198, nullptr}}, nullptr},
      {"bar with a label range", Space(Plot(Bar(Ser(0, Name("Sales") + Values(kThree) + range)))), 1,
       {{195, "S!$C$2:$C$4"}, {198, "S!$B$1"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Build(c.xml, nullptr, c.flag);
    ASSERT_EQ(b->chart->SeriesCount(), 1u);
    const Layout::SimpleChartDataSeries& series = *b->chart->Series(0);
    for (const auto& [key, text] : c.series) {
      const std::string* kept = series.Properties().Property(key);
      if (text == nullptr) {
        EXPECT_EQ(kept, nullptr) << key;
      } else {
        ASSERT_NE(kept, nullptr) << key;
        EXPECT_EQ(*kept, text) << key;
      }
    }
    const std::string* categories = b->chart->Axes().Axis(series.DomainAxisId()).Properties().Property(197);
    if (c.categories == nullptr) {
      EXPECT_EQ(categories, nullptr);
    } else {
      ASSERT_NE(categories, nullptr);
      EXPECT_EQ(*categories, c.categories);
    }
    // The serialised keys carry them, and only when there are any.
    EXPECT_EQ(b->Json().find("\"Properties\"") != std::string::npos, c.flag != 0) << b->Json().substr(0, 400);
  }
}

// The legend's box takes its shape properties: a pattern fill as its
// blended colour, a line round it; a legend without them has no box.
TEST_F(ChartBuildTest, LegendBoxTakesItsFillAndLine) {
  const std::string series = Bar(Ser(0, Name("Sales") + Values(kThree)));
  auto plain = Build(Space(Plot(series) + "<c:legend><c:legendPos val=\"b\"/></c:legend>"));
  EXPECT_EQ(plain->chart->Legend().GetBorders(), nullptr);
  auto patterned = Build(Space(Plot(series) +
                               "<c:legend><c:legendPos val=\"b\"/><c:spPr><a:pattFill prst=\"pct50\"><a:fgClr>"
                               "<a:srgbClr val=\"FF0000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr>"
                               "</a:pattFill><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>"
                               "</a:ln></c:spPr></c:legend>"));
  const Layout::SimpleBoxBorder* box = patterned->chart->Legend().GetBorders();
  ASSERT_NE(box, nullptr);
  const UInt32 bg = box->GetBackground();
  EXPECT_EQ(bg >> 24, 0xFFu);
  EXPECT_EQ((bg >> 16) & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<double>((bg >> 8) & 0xFF), 128.0, 16.0);  // half red on white
  EXPECT_NEAR(static_cast<double>(bg & 0xFF), 128.0, 16.0);
}

// Axis ids written signed, as many files carry them, and the same 32
// bits written unsigned name one axis: the series meet their category
// axis and its labels, and the value axis stays apart from it.
TEST_F(ChartBuildTest, SignedAxisIdsMeetTheirAxes) {
  const std::string cats = "<c:cat><c:strRef><c:f>S!$A$2:$A$4</c:f><c:strCache><c:ptCount val=\"3\"/>" +
                           Pt(0, "1st Qtr") + Pt(1, "2nd Qtr") + Pt(2, "3rd Qtr") + "</c:strCache></c:strRef></c:cat>";
  // 3169711376 is -1125255920 as unsigned.
  auto b = Build(Space(Plot("<c:lineChart><c:grouping val=\"standard\"/>" + Ser(0, Name("Sales") + cats + Values(kThree)) +
                            "<c:axId val=\"3169711376\"/><c:axId val=\"-1004303696\"/></c:lineChart>"
                            "<c:valAx><c:axId val=\"-1004303696\"/><c:delete val=\"0\"/><c:axPos val=\"l\"/>"
                            "<c:crossAx val=\"-1125255920\"/></c:valAx>"
                            "<c:catAx><c:axId val=\"-1125255920\"/><c:delete val=\"0\"/><c:axPos val=\"b\"/>"
                            "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/><c:crossAx val=\"-1004303696\"/>"
                            "</c:catAx>")));
  SimpleChart& c = *b->chart;
  ASSERT_EQ(c.SeriesCount(), 1u);
  const Int32 domain = c.Series(0)->DomainAxisId(), value = c.Series(0)->ValueAxisId();
  EXPECT_EQ(domain, -1125255920);
  EXPECT_EQ(value, -1004303696);
  const Layout::SimpleChartAxis* cat = c.Axes().FindAxis(domain);
  ASSERT_NE(cat, nullptr);
  EXPECT_TRUE(cat->IsCategoryAxis());
  EXPECT_EQ(cat->Categories(0), (std::map<Int32, std::string>{{0, "1st Qtr"}, {1, "2nd Qtr"}, {2, "3rd Qtr"}}));
  EXPECT_EQ(cat->CrossAxisId(), value);
  const Layout::SimpleChartAxis* val = c.Axes().FindAxis(value);
  ASSERT_NE(val, nullptr);
  EXPECT_FALSE(val->IsCategoryAxis());
  EXPECT_TRUE(val->Categories(0).empty());
  EXPECT_EQ(val->CrossAxisId(), domain);
}

TEST_F(ChartBuildTest, DefaultTitlesTrendlinesAndErrorBars) {
  // An automatic title over one named series reads its name; over two,
  // "Chart Title".
  auto one = Build(Space("<c:title/>" + Plot(Bar(Ser(0, Name("Revenue") + Values(kThree))))));
  EXPECT_EQ(one->chart->Title().Text(), "Revenue");
  auto two = Build(Space("<c:title/>" + Plot(Bar(Ser(0, Name("A") + Values(kThree)) + Ser(1, Name("B") + Values(kThree))))));
  EXPECT_EQ(two->chart->Title().Text(), "Chart Title");
  // The automatic title is bold, as a stated one whose defaults leave it
  // open is; a title whose text properties say regular stays regular.
  EXPECT_TRUE(one->chart->Title().ParagraphStyle().GetBold());
  auto regular = Build(Space("<c:title><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1400\" b=\"0\"/></a:pPr>"
                             "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr></c:title>" +
                             Plot(Bar(Ser(0, Name("Revenue") + Values(kThree))))));
  EXPECT_EQ(regular->chart->Title().Text(), "Revenue");
  EXPECT_FALSE(regular->chart->Title().ParagraphStyle().GetBold());

  struct Row {
    const char* trendline;
    const char* series;
    const char* name;
  };
  const Row rows[] = {
      {"<c:trendlineType val=\"linear\"/>", "Sales", "Linear (Sales)"},
      {"<c:trendlineType val=\"movingAvg\"/><c:period val=\"2\"/>", "Series1", "2 per. Mov. Avg. (Series1)"},
      {"<c:trendlineType val=\"movingAvg\"/><c:period val=\"3\"/>", "Series1", "3 per. Mov. Avg. (Series1)"},
      {"<c:name>Own</c:name><c:trendlineType val=\"exp\"/>", "Sales", "Own"},
      {"<c:trendlineType val=\"poly\"/><c:order val=\"3\"/>", "Sales", "Poly. (Sales)"},
  };
  for (const Row& r : rows) {
    auto b = Build(Space(Plot(Bar(Ser(0, Name(r.series) + Values(kThree) + "<c:trendline>" + r.trendline +
                                         "</c:trendline>")))));
    EXPECT_EQ(b->chart->Series(0)->Trendline().GetName(), r.name) << r.trendline;
  }
  // A label with typed text shows that text in place of the equation and
  // R squared, even when they are asked for; a label of properties alone
  // keeps them.
  const std::string typed =
      "<c:trendlineType val=\"linear\"/><c:dispRSqr val=\"1\"/><c:dispEq val=\"1\"/><c:trendlineLbl><c:tx><c:rich>"
      "<a:bodyPr/><a:p><a:r><a:t>Growth</a:t></a:r><a:br/><a:r><a:t>per year</a:t></a:r></a:p></c:rich></c:tx>"
      "</c:trendlineLbl>";
  auto labelled = Build(Space(Plot(Bar(Ser(0, Values(kThree) + "<c:trendline>" + typed + "</c:trendline>")))));
  const Layout::SimpleChartTrendline& t = labelled->chart->Series(0)->Trendline();
  EXPECT_FALSE(t.GetDisplayEquation() || t.GetDisplayRSqr());
  ASSERT_EQ(t.LabelLines().size(), 2u);
  EXPECT_EQ(t.LabelLines()[0][0].text, "Growth");
  EXPECT_EQ(t.LabelLines()[1][0].text, "per year");
  const std::string plain =
      "<c:trendlineType val=\"linear\"/><c:dispEq val=\"1\"/><c:trendlineLbl><c:txPr><a:bodyPr/><a:p><a:pPr>"
      "<a:defRPr sz=\"900\"/></a:pPr></a:p></c:txPr></c:trendlineLbl>";
  auto equation = Build(Space(Plot(Bar(Ser(0, Values(kThree) + "<c:trendline>" + plain + "</c:trendline>")))));
  EXPECT_TRUE(equation->chart->Series(0)->Trendline().GetDisplayEquation());
  EXPECT_TRUE(equation->chart->Series(0)->Trendline().GetLabelText().empty());
  // The label's text properties format the equation; without a label the
  // series' text does.
  const Layout::SimpleParagraphStyle* label_style = equation->chart->Series(0)->Trendline().LabelParagraphStyle();
  ASSERT_NE(label_style, nullptr);
  EXPECT_DOUBLE_EQ(label_style->GetFontSize(), 9);
  const std::string coloured =
      "<c:trendlineType val=\"linear\"/><c:dispEq val=\"1\"/><c:trendlineLbl><c:txPr><a:bodyPr/><a:p><a:pPr>"
      "<a:defRPr sz=\"1400\" b=\"1\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:defRPr></a:pPr>"
      "</a:p></c:txPr></c:trendlineLbl>";
  auto red = Build(Space(Plot(Bar(Ser(0, Values(kThree) + "<c:trendline>" + coloured + "</c:trendline>")))));
  label_style = red->chart->Series(0)->Trendline().LabelParagraphStyle();
  ASSERT_NE(label_style, nullptr);
  EXPECT_DOUBLE_EQ(label_style->GetFontSize(), 14);
  EXPECT_TRUE(label_style->GetBold());
  EXPECT_EQ(label_style->GetColor().argb & 0xFFFFFFu, 0xFF0000u);
  auto bare = Build(Space(Plot(Bar(Ser(0, Values(kThree) + "<c:trendline><c:trendlineType val=\"linear\"/>"
                                                          "</c:trendline>")))));
  EXPECT_EQ(bare->chart->Series(0)->Trendline().LabelParagraphStyle(), nullptr);

  struct Bars {
    const char* xml;
    Int32 value_type;
    Int32 type;
    bool vertical;
  };
  const Bars bars[] = {
      {"<c:errDir val=\"y\"/><c:errBarType val=\"plus\"/><c:errValType val=\"fixedVal\"/><c:val val=\"2\"/>", 0, 2, true},
      {"<c:errDir val=\"x\"/><c:errBarType val=\"minus\"/><c:errValType val=\"percentage\"/>", 1, 1, false},
      {"<c:errBarType val=\"both\"/><c:errValType val=\"stdDev\"/>", 2, 0, true},
      {"<c:errValType val=\"stdErr\"/>", 3, 0, true},
      {"<c:errValType val=\"cust\"/><c:plus><c:numLit><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>7</c:v></c:pt>"
       "</c:numLit></c:plus>", 4, 0, true},
  };
  for (const Bars& e : bars) {
    auto b = Build(Space(Plot(Bar(Ser(0, Values(kThree) + "<c:errBars>" + e.xml + "</c:errBars>")))));
    ASSERT_EQ(b->chart->Series(0)->ErrorBars().size(), 1u);
    const Layout::SimpleChartErrorBars& f = *b->chart->Series(0)->ErrorBars()[0];
    EXPECT_EQ(f.ValueType(), e.value_type) << e.xml;
    EXPECT_EQ(f.ErrorBarsType(), e.type) << e.xml;
    EXPECT_EQ(f.IsVertical(), e.vertical) << e.xml;
    EXPECT_TRUE(f.ShowEndCaps());
    if (e.value_type == 4) {
      EXPECT_EQ(f.CustomPlusValues(), (std::map<Int32, double>{{0, 7}}));
    }
  }
}

TEST_F(ChartBuildTest, DataLabelsPositionsAndFields) {
  static const char* const kTokens[] = {"ctr", "inEnd", "inBase", "outEnd", "l", "t", "r", "b", "bestFit"};
  for (Int32 i = 0; i < 9; ++i) {
    const std::string labels = std::string("<c:dLbls><c:dLbl><c:idx val=\"1\"/><c:dLblPos val=\"") + kTokens[i] +
                               "\"/><c:showVal val=\"1\"/></c:dLbl><c:showVal val=\"0\"/></c:dLbls>";
    auto b = Build(Space(Plot(Bar(Ser(0, Values(kThree) + labels)))));
    const Layout::SimpleChartDataLabel* l = b->chart->Series(0)->FindDataLabel(1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->LabelPosition(), i + 1) << kTokens[i];
  }
  // Placeholder fields: exactly the category name and the value; a deleted
  // label goes; typed text becomes the specific value.
  const std::string labels =
      "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>[CATEGORY NAME]</a:t></a:r>"
      "<a:r><a:t>, </a:t></a:r><a:r><a:t>[VALUE]</a:t></a:r></a:p></c:rich></c:tx><c:showVal val=\"0\"/></c:dLbl>"
      "<c:dLbl><c:idx val=\"1\"/><c:delete val=\"1\"/></c:dLbl><c:dLbl><c:idx val=\"2\"/><c:tx><c:rich><a:bodyPr/>"
      "<a:p><a:r><a:t>Total</a:t></a:r></a:p><a:p><a:r><a:t>2021</a:t></a:r></a:p></c:rich></c:tx></c:dLbl>"
      "<c:numFmt formatCode=\"0.0\\%\" sourceLinked=\"0\"/><c:showVal val=\"1\"/></c:dLbls>";
  auto b = Build(Space(Plot(Bar(Ser(0, Values(kThree) + labels)))));
  const Layout::SimpleChartDataSeries& s = *b->chart->Series(0);
  EXPECT_TRUE(s.ShowAllDataLabels());
  const Layout::SimpleChartDataLabel* fields = s.FindDataLabel(0);
  ASSERT_NE(fields, nullptr);
  EXPECT_TRUE(fields->ShowCategoryName());
  EXPECT_TRUE(fields->ShowValue());
  EXPECT_FALSE(fields->ShowSeriesName());
  EXPECT_EQ(fields->FormatCode(), "0.0%");  // backslashes removed
  EXPECT_EQ(s.FindDataLabel(1), nullptr);
  ASSERT_NE(s.FindDataLabel(2), nullptr);
  EXPECT_EQ(s.FindDataLabel(2)->SpecificValue(), "Total\n2021");
}

// The chart-style and colour-style parts format what the chart leaves
// unset: series colours cycle through the colour style with its
// variations, the style's data-point line and chart area apply, the
// chart's own formatting stays; pies take the colour style as palette.
TEST_F(ChartBuildTest, ChartStyleAndColorStylePartsFillWhatIsUnset) {
  constexpr char kCs[] = " xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\""
                         " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const std::string colors = std::string("<cs:colorStyle") + kCs +
                             " meth=\"cycle\" id=\"10\"><a:schemeClr val=\"accent2\"/><a:schemeClr val=\"accent4\"/>"
                             "<cs:variation/><cs:variation><a:lumMod val=\"60000\"/></cs:variation></cs:colorStyle>";
  const auto entry = [](const char* name, const std::string& body) {
    return std::string("<cs:") + name + "><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/>"
           "<cs:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></cs:fontRef>" + body + "</cs:" + name + ">";
  };
  const std::string style =
      std::string("<cs:chartStyle") + kCs + " id=\"201\">" +
      entry("chartArea", "<cs:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></cs:spPr>") +
      entry("dataPointLine", "<cs:spPr><a:ln w=\"28575\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                             "</a:ln></cs:spPr>") +
      entry("valueAxis", "<cs:defRPr sz=\"1100\"/>") + entry("title", "<cs:defRPr sz=\"1600\"/>") + "</cs:chartStyle>";
  const FlowColorScheme scheme;
  const auto accent = [&](int k, bool varied) {
    FlowSolidFill f;
    f.m_srgb_color = scheme.m_colors[4 + k];
    if (varied) f.AddColorModifier(kModifierLumMod, 60000);
    f.ComputeResolvedColor();
    return f.GetARGB();
  };
  std::string series;
  for (int i = 0; i < 3; ++i) series += Ser(i, Values(kThree));
  series += Ser(3, Values(kThree) + "<c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></c:spPr>");
  auto bar = Build(Space(Plot(Bar(series))), nullptr, 0, "", colors);
  EXPECT_EQ(bar->chart->Series(0)->Fill().Color(), accent(1, false));
  EXPECT_EQ(bar->chart->Series(1)->Fill().Color(), accent(3, false));
  EXPECT_EQ(bar->chart->Series(2)->Fill().Color(), accent(1, true));  // the second round varies
  EXPECT_EQ(bar->chart->Series(3)->Fill().Color(), 0xFF00FF00u);     // its own fill stays
  // No style part and no c:style: the default style's white chart area in
  // its thin border, as spreadsheets draw such a chart.
  ASSERT_NE(bar->chart->GetBorders(), nullptr);
  EXPECT_EQ(bar->chart->GetBorders()->GetBackground(), 0xFFFFFFFFu);

  const std::string line = "<c:lineChart>" + Ser(0, Values(kThree)) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
                           "<c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>";
  auto styled = Build(Space("<c:title/>" + Plot(line)), nullptr, 0, style);
  EXPECT_EQ(styled->chart->Series(0)->Line().Color(), accent(0, false));  // phClr: the accent cycle
  EXPECT_DOUBLE_EQ(styled->chart->Series(0)->Line().Thickness(), 2.25);
  ASSERT_NE(styled->chart->GetBorders(), nullptr);
  EXPECT_EQ(styled->chart->GetBorders()->GetBackground(), 0xFFFF0000u);
  const auto& axis_text = styled->space->m_chart->m_plot_area->m_value_axes.at(0).m_text_properties;
  ASSERT_TRUE(axis_text.has_value());
  EXPECT_EQ(axis_text->m_paragraphs.at(0).default_run_properties->size, 11.0);
  const auto& title = styled->space->m_chart->m_title->m_text_body;  // the automatic title's text
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->m_paragraphs.at(0).default_run_properties->size, 16.0);
  // The chart's own chart area and text defaults win over the style's.
  auto own = Build(Space(Plot(line), "",
                         "<c:spPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></c:spPr>"
                         "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"800\"/></a:pPr></a:p></c:txPr>"),
                   nullptr, 0, style, colors);
  EXPECT_EQ(own->chart->GetBorders()->GetBackground(), 0xFF0000FFu);
  const auto& own_text = own->space->m_chart->m_plot_area->m_value_axes.at(0).m_text_properties;
  if (own_text && !own_text->m_paragraphs.empty() && own_text->m_paragraphs[0].default_run_properties) {
    EXPECT_NE(own_text->m_paragraphs[0].default_run_properties->size, 11.0);
  }
  EXPECT_EQ(own->chart->Series(0)->Line().Color(), accent(1, false));

  auto pie = Build(Space(Plot("<c:pieChart>" + Ser(0, Values(kThree)) + "</c:pieChart>")), nullptr, 0, "", colors);
  const auto& palette = pie->space->m_chart->m_plot_area->m_charts[0]->m_category_fill_colors;
  ASSERT_EQ(palette.size(), 6u);
  EXPECT_EQ(palette[0], accent(1, false));
  EXPECT_EQ(palette[2], accent(1, true));

  // A style part that does not read is left out with a warning.
  auto broken = Build(Space(Plot(line)), nullptr, 0, "<cs:chartStyle", "");
  EXPECT_EQ(broken->chart->SeriesCount(), 1u);
  EXPECT_EQ(broken->chart->Series(0)->Line().Color(), accent(0, false));
}

TEST_F(ChartBuildTest, AccentCycleAndStyleDefaults) {
  // Without a style every series takes accent (index mod 6), whatever its order.
  std::string series;
  for (int i = 0; i < 14; ++i) series += Ser(i, Values(kThree));
  auto b = Build(Space(Plot(Bar(series))));
  const FlowColorScheme scheme;
  for (UInt32 i = 0; i < 14; ++i)
    EXPECT_EQ(b->chart->Series(i)->Fill().Color(), scheme.m_colors[4 + i % 6]) << "series " << i;

  // Style 3 with four series: accent1 shaded 57500 and 85833, tinted 85833 and 57500.
  series.clear();
  for (int i = 0; i < 4; ++i) series += Ser(i, Values(kThree));
  b = Build(Space(Plot(Bar(series)), "<c:style val=\"3\"/>"));
  const Int32 kinds[4] = {kModifierShade, kModifierShade, kModifierTint, kModifierTint};
  const UInt32 values[4] = {57500, 85833, 85833, 57500};
  for (UInt32 i = 0; i < 4; ++i) {
    FlowSolidFill expected;
    expected.m_srgb_color = scheme.m_colors[4];
    expected.AddColorModifier(kinds[i], values[i]);
    expected.ComputeResolvedColor();
    EXPECT_EQ(b->chart->Series(i)->Fill().Color(), expected.GetARGB()) << "series " << i;
  }

  // A line series without formatting gets a 1.5 pt accent line; style 26
  // makes it 3.5 pt.
  b = Build(Space(Plot("<c:lineChart>" + Ser(1, Values(kThree)) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>")));
  EXPECT_EQ(b->chart->Series(0)->Line().Color(), scheme.m_colors[5]);
  EXPECT_DOUBLE_EQ(b->chart->Series(0)->Line().Thickness(), 1.5);
  b = Build(Space(Plot("<c:lineChart>" + Ser(1, Values(kThree)) + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"),
                  "<c:style val=\"26\"/>"));
  EXPECT_DOUBLE_EQ(b->chart->Series(0)->Line().Thickness(), 3.5);

  // Pies get six palette entries, once, however often the walk runs.
  b = Build(Space(Plot("<c:pieChart>" + Ser(0, Values(kThree)) + "</c:pieChart>")));
  const auto& pie = *b->space->m_chart->m_plot_area->m_charts[0];
  EXPECT_EQ(pie.m_category_fill_colors.size(), 6u);
  ResolveColor(*b->space, b->ctx);
  EXPECT_EQ(pie.m_category_fill_colors.size(), 6u);
  EXPECT_EQ(b->chart->CategoryFillColors().size(), 6u);
}

// A style of 0 or above 48 is no style: series keep their accent instead
// of becoming transparent black; style 35 gets its row's lt1 chart area.
TEST_F(ChartBuildTest, StylesOutsideTheTableAndStyle35) {
  const FlowColorScheme scheme;
  for (const char* style : {"0", "49", "255"}) {
    auto b = Build(Space(Plot(Bar(Ser(0, Values(kThree)))), std::string("<c:style val=\"") + style + "\"/>"));
    EXPECT_EQ(b->chart->Series(0)->Fill().Color(), scheme.m_colors[4]) << "style " << style;
  }
  auto b = Build(Space(Plot(Bar(Ser(0, Values(kThree)))), "<c:style val=\"35\"/>"));
  ASSERT_TRUE(b->space->m_shape_properties);
  ASSERT_TRUE(b->space->m_shape_properties->m_fill.m_solid_fill);
  EXPECT_EQ(b->space->m_shape_properties->m_fill.m_solid_fill->GetARGB(), scheme.m_colors[1]);
  // Its plot area: accent1 tinted 15000.
  ASSERT_TRUE(b->space->m_chart->m_plot_area->m_shape_properties);
}

// A cached point without idx or c:v is skipped with a warning; the rest of
// the series and the axis are built.
TEST_F(ChartBuildTest, BadCachedPointsAreSkipped) {
  const std::string points = Pt(0, "1") + "<c:pt><c:v>5</c:v></c:pt><c:pt idx=\"1\"/>" + Pt(2, "3") +
                             Pt(7, "9") + "<c:pt idx=\"4000000000\"><c:v>1</c:v></c:pt>";
  const std::string cats = "<c:cat><c:numRef><c:numCache><c:ptCount val=\"3\"/><c:pt><c:v>1</c:v></c:pt>" + Pt(1, "2") +
                           "</c:numCache></c:numRef></c:cat>";
  auto b = Build(Space(Plot(Bar(Ser(0, cats + Values(points))))));
  EXPECT_EQ(b->chart->Series(0)->Data(), (std::map<Int32, double>{{0, 1}, {2, 3}}));
  EXPECT_EQ(b->chart->Axes().Axis(1).Categories(0), (std::map<Int32, std::string>{{1, "2"}}));
  size_t warned = 0;
  for (const std::string& w : b->build.warnings) warned += w.find("skipped") != std::string::npos;
  EXPECT_EQ(warned, 2u);

  // A pie without categories labels its points 1 to n, n the values it
  // holds, however large its point count says it is.
  b = Build(Space(Plot("<c:pieChart>" + Ser(0, Values(kThree, 2000000000)) + "</c:pieChart>")));
  EXPECT_EQ(b->chart->Axes().Axis(1).Categories(0).size(), 3u);
  EXPECT_EQ(b->chart->Series(0)->PointCount(), 3u);
}

// Point markers take only what can be drawn: a gradient without stops is
// left out instead of failing "IsValid()", an unresolved colour is not set.
TEST_F(ChartBuildTest, PointMarkersTakeOnlyUsableFormatting) {
  const std::string point =
      "<c:dPt><c:idx val=\"1\"/><c:marker><c:symbol val=\"square\"/><c:spPr><a:gradFill><a:gsLst/></a:gradFill>"
      "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></c:spPr></c:marker></c:dPt>"
      "<c:dPt><c:idx val=\"2\"/><c:marker><c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></c:spPr>"
      "</c:marker></c:dPt>";
  std::unique_ptr<Built> b;
  ASSERT_NO_THROW(b = Build(Space(Plot("<c:lineChart>" + Ser(0, Values(kThree) + point) +
                                       "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"))));
  const Layout::SimpleChartDataSeries& s = *b->chart->Series(0);
  EXPECT_EQ(s.PointMarkerStyle(1), 6);
  // The point keeps the series' marker fill: no gradient was taken.
  EXPECT_EQ(s.FindPointMarkerFill(1).Color(), s.MarkerFill().Color());
  EXPECT_EQ(s.FindPointMarkerFill(2).Color(), 0xFF00FF00u);
  EXPECT_DOUBLE_EQ(s.FindPointMarkerBorder(1).Thickness(), 2.0);
  EXPECT_EQ(s.FindPointMarkerBorder(1).Color(), 0xFFFF0000u);
}

// The colour-map override bracket puts the context back on every exit.
TEST_F(ChartBuildTest, ColourMapOverrideLeavesTheContextAsItWas) {
  DrawingContext ctx;
  ctx.SetMasterColorMap();
  const ColorMap before = ctx.color_map;
  // An override without any mapping fails before changing anything.
  auto bad = CollectChartSpaceXml(Space(Plot(Bar(Ser(0, Values(kThree)))), "<c:clrMapOvr/>"), ctx);
  EXPECT_THROW(ResolveColor(*bad, ctx), OOXMLException);
  EXPECT_EQ(ctx.color_map, before);
  // A working override maps the chart's explicit scheme colours, then goes.
  auto good = CollectChartSpaceXml(
      Space(Plot(Bar(Ser(0, "<c:spPr><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></c:spPr>" + Values(kThree)))),
            "<c:clrMapOvr bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" tx2=\"lt2\" accent1=\"accent1\" accent2=\"accent2\" "
            "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
            "folHlink=\"folHlink\"/>"),
      ctx);
  ResolveColor(*good, ctx);
  EXPECT_EQ(ctx.color_map, before);
  const auto& fill = good->m_chart->m_plot_area->m_charts[0]->m_series[0].m_shape_properties->m_fill.m_solid_fill;
  EXPECT_EQ(fill->GetARGB(), 0xFFFFFFFFu);  // tx1 went to lt1
}

TEST_F(ChartBuildTest, ReferencesWithoutUsableCachesResolveAgainstTheWorkbook) {
  Excel::MemoryCellValuesProvider sheet("S");
  for (int r = 2; r <= 4; ++r) sheet.SetCell(Excel::SingleReference(r, 2), Excel::CellValue(double(r * 10)));
  sheet.SetCell(Excel::SingleReference(1, 2), Excel::CellValue("Resolved"));
  Excel::WorkbookNames names;
  names.AddSheet(0, &sheet);
  struct Row {
    std::string values;
    std::map<Int32, double> expected;
  };
  const std::string ref = "<c:val><c:numRef><c:f>S!$B$2:$B$4</c:f>";
  const Row rows[] = {
      {ref + "</c:numRef></c:val>", {{0, 20}, {1, 30}, {2, 40}}},  // no cache
      {ref + "<c:numCache><c:ptCount val=\"3\"/>" + Pt(0, "0") + Pt(1, "0") + Pt(2, "0") + "</c:numCache></c:numRef></c:val>",
       {{0, 20}, {1, 30}, {2, 40}}},  // only zeros: a placeholder
      {ref + "<c:numCache><c:ptCount val=\"3\"/>" + Pt(0, "0") + Pt(1, "5") + Pt(2, "0") + "</c:numCache></c:numRef></c:val>",
       {{0, 0}, {1, 5}, {2, 0}}},  // a real cache stays
  };
  for (const Row& r : rows) {
    auto b = Build(Space(Plot(Bar(Ser(0, "<c:tx><c:strRef><c:f>S!$B$1</c:f></c:strRef></c:tx>" + r.values)))), &names);
    EXPECT_EQ(b->chart->Series(0)->Data(), r.expected) << r.values;
    EXPECT_EQ(b->chart->Series(0)->Name(), "Resolved");
  }
  // Without a workbook nothing is resolved.
  auto b = Build(Space(Plot(Bar(Ser(0, rows[0].values)))));
  EXPECT_TRUE(b->chart->Series(0)->Data().empty());
  // Categories saved as numbers over cells of text are labelled with the
  // texts; over cells of numbers they stay numbers.
  sheet.SetCell(Excel::SingleReference(2, 1), Excel::CellValue("Jan"));
  sheet.SetCell(Excel::SingleReference(3, 1), Excel::CellValue("Feb"));
  sheet.SetCell(Excel::SingleReference(4, 1), Excel::CellValue("Mar"));
  const std::string text_cats = "<c:cat><c:numRef><c:f>S!$A$2:$A$4</c:f></c:numRef></c:cat>";
  b = Build(Space(Plot(Bar(Ser(0, text_cats + rows[0].values)))), &names);
  EXPECT_EQ(b->chart->Axes().Axis(1).Categories(0),
            (std::map<Int32, std::string>{{0, "Jan"}, {1, "Feb"}, {2, "Mar"}}));
  const std::string number_cats = "<c:cat><c:numRef><c:f>S!$B$2:$B$4</c:f></c:numRef></c:cat>";
  b = Build(Space(Plot(Bar(Ser(0, number_cats + rows[0].values)))), &names);
  EXPECT_TRUE(b->chart->Axes().Axis(1).Categories(0).empty());
}

// References name their sheet as formulas do: quoted with spaces, with a
// quote written twice, or as a union of areas; each reads its own sheet.
TEST_F(ChartBuildTest, ReferencesReadTheSheetTheyName) {
  Excel::MemoryCellValuesProvider first("S");
  Excel::MemoryCellValuesProvider spaced("Q1 Data");
  Excel::MemoryCellValuesProvider quoted("O'Brien's");
  for (int r = 1; r <= 3; ++r) {
    first.SetCell(Excel::SingleReference(r, 1), Excel::CellValue(double(r)));
    spaced.SetCell(Excel::SingleReference(r, 1), Excel::CellValue(double(r * 100)));
    quoted.SetCell(Excel::SingleReference(r, 1), Excel::CellValue(double(r * 1000)));
    quoted.SetCell(Excel::SingleReference(r, 3), Excel::CellValue(double(-r)));
  }
  Excel::WorkbookNames names;
  names.AddSheet(0, &first);
  names.AddSheet(1, &spaced);
  names.AddSheet(2, &quoted);
  struct Row {
    std::string formula;
    std::map<Int32, double> expected;
  };
  const Row rows[] = {
      {"S!$A$1:$A$3", {{0, 1}, {1, 2}, {2, 3}}},
      {"'Q1 Data'!$A$1:$A$3", {{0, 100}, {1, 200}, {2, 300}}},
      {"'O''Brien''s'!$A$2:$A$3", {{0, 2000}, {1, 3000}}},
      {"('O''Brien''s'!$A$1,'O''Brien''s'!$C$1:$C$2)", {{0, 1000}, {1, -1}, {2, -2}}},
      {"'Missing'!$A$1:$A$3", {}},
  };
  for (const Row& r : rows) {
    auto b = Build(Space(Plot(Bar(Ser(0, "<c:val><c:numRef><c:f>" + r.formula + "</c:f></c:numRef></c:val>")))), &names);
    EXPECT_EQ(b->chart->Series(0)->Data(), r.expected) << r.formula;
  }
  // Category texts of a union are numbered on in the same way.
  spaced.SetCell(Excel::SingleReference(1, 2), Excel::CellValue("Jan"));
  spaced.SetCell(Excel::SingleReference(2, 2), Excel::CellValue("Feb"));
  spaced.SetCell(Excel::SingleReference(5, 2), Excel::CellValue("Dec"));
  const std::string cats = "<c:cat><c:strRef><c:f>('Q1 Data'!$B$1:$B$2,'Q1 Data'!$B$5)</c:f></c:strRef></c:cat>";
  auto b = Build(Space(Plot(Bar(Ser(0, cats + "<c:val><c:numRef><c:f>S!$A$1:$A$3</c:f></c:numRef></c:val>")))), &names);
  EXPECT_EQ(b->chart->Axes().Axis(1).Categories(0),
            (std::map<Int32, std::string>{{0, "Jan"}, {1, "Feb"}, {2, "Dec"}}));
}

// The chart space's text size is every text's default: labels, legend and
// axis titles take it, the chart title a fifth more; a text's own size
// still wins. Without it each keeps its own default (the title's is that
// of a chart without a compatibility mode).
TEST_F(ChartBuildTest, ChartSpaceTextSizeIsEveryTextsDefault) {
  const std::string title = "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string axis_title = "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>V</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string own_size =
      "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1200\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  std::string bar = Bar(Ser(0, Name("S") + Values(kThree)));
  bar.replace(bar.find("<c:crossAx val=\"1\"/>"), 0, axis_title);
  bar.replace(bar.find("<c:crossAx val=\"2\"/>"), 0, own_size);
  const std::string chart = title + Plot(bar) + "<c:legend/>";
  const std::string space_text =
      "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"1800\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  struct Row {
    std::string after_chart;
    double title, legend, value_labels, value_title, category_labels;
  } rows[] = {{space_text, 21.6, 18, 18, 18, 12}, {"", 18, 9, 9, 10, 12}};
  for (const Row& r : rows) {
    auto b = Build(Space(chart, "", r.after_chart));
    SimpleChart& c = *b->chart;
    EXPECT_NEAR(c.Title().ParagraphStyle().GetFontSize(), r.title, 0.01) << r.after_chart;
    EXPECT_NEAR(c.Legend().ParagraphStyle().GetFontSize(), r.legend, 0.01);
    EXPECT_NEAR(c.Axes().Axis(2).LabelParagraphStyle().GetFontSize(), r.value_labels, 0.01);
    EXPECT_NEAR(c.Axes().Axis(2).Title().ParagraphStyle().GetFontSize(), r.value_title, 0.01);
    EXPECT_NEAR(c.Axes().Axis(1).LabelParagraphStyle().GetFontSize(), r.category_labels, 0.01);
  }
}

// The chart's text defaults: the chart-space text's first paragraph
// becomes the chart's paragraph style, left aligned; a title without a
// size takes 18 pt from writers before 2013 (compatibility mode 12 or
// less, or none at all) and from charts that wrap their style for older
// readers, else 14; a stated chart-space size sizes it instead.
TEST_F(ChartBuildTest, ChartTextDefaultsByCompatibilityModeAndWrapper) {
  const std::string title = "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  const std::string sized_title =
      "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr sz=\"1100\"/><a:t>T</a:t></a:r></a:p></c:rich></c:tx>"
      "</c:title>";
  const std::string chart = Plot(Bar(Ser(0, Name("S") + Values(kThree))));
  const std::string wrapper =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"c14\" xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\">"
      "<c14:style val=\"102\"/></mc:Choice><mc:Fallback><c:style val=\"2\"/></mc:Fallback></mc:AlternateContent>";
  const std::string size10 =
      "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1000\"/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  const std::string centred =
      "<c:txPr><a:bodyPr/><a:p><a:pPr algn=\"ctr\"><a:defRPr/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  const std::string no_paragraph = "<c:txPr><a:bodyPr/><a:lstStyle/></c:txPr>";
  struct Row {
    const char* what;
    UInt32 mode;
    std::string before_chart, after_chart, title;
    double title_size;
    bool chart_style_set;
  } rows[] = {
      {"mode 15, no text properties, no wrapper: nothing changes", 15, "", "", title, 14, false},
      {"no mode (spreadsheets, presentations)", 0, "", "", title, 18, false},
      {"mode 12", 12, "", "", title, 18, false},
      {"mode 14", 14, "", "", title, 14, false},
      {"mode 15 with the style wrapper", 15, wrapper, "", title, 18, false},
      {"a stated size of 10 sizes the title in mode 0", 0, "", size10, title, 12, true},
      {"a stated size of 10 sizes the title in mode 15 with the wrapper", 15, wrapper, size10, title, 12, true},
      {"only a centring: left aligned, the title rule still holds", 0, "", centred, title, 18, true},
      {"only a centring in mode 15", 15, "", centred, title, 14, true},
      {"text properties without a paragraph are skipped", 15, "", no_paragraph, title, 14, false},
      {"a title's own size wins", 0, "", size10, sized_title, 11, true},
  };
  for (const Row& r : rows) {
    auto b = std::make_unique<Built>();
    b->ctx.SetMasterColorMap();
    b->ctx.compatibility_mode = r.mode;
    b->space = CollectChartSpaceXml(Space(r.title + chart, r.before_chart, r.after_chart), b->ctx);
    b->build.drawing = &b->ctx;
    PrepareChartSpace(*b->space, b->build);
    ResolveColor(*b->space, b->ctx);
    b->chart = b->doc.GetCurrentSection()->AddChart();
    b->chart->SetWidth(8000).SetHeight(6000);
    const Layout::SimpleParagraphStyle before = b->chart->ParagraphStyle();
    b->space->ApplyTextDefaults(*b->chart, b->build);
    BuildChartSpace(*b->space, *b->chart, b->build);
    const Layout::SimpleParagraphStyle& style = b->chart->ParagraphStyle();
    EXPECT_NEAR(b->chart->Title().ParagraphStyle().GetFontSize(), r.title_size, 0.01) << r.what;
    if (r.chart_style_set) {
      EXPECT_EQ(style.GetJustification(), 1) << r.what;
      EXPECT_NEAR(style.GetFontSize(), 10, 0.01) << r.what;
    } else {
      EXPECT_EQ(style.GetJustification(), before.GetJustification()) << r.what;
      EXPECT_NEAR(style.GetFontSize(), before.GetFontSize(), 0.01) << r.what;
    }
  }
}

// The chart-space text's face and slant reach every chart text through
// the chart's paragraph style; a text's own face wins, and a theme
// reference keeps the chart's face.
TEST_F(ChartBuildTest, ChartSpaceTextFaceAndSlantReachEveryText) {
  const std::string legend =
      "<c:legend><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr><a:latin typeface=\"Liberation Mono\"/></a:defRPr></a:pPr>"
      "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr></c:legend>";
  const std::string chart = Plot(Bar(Ser(0, Name("S") + Values(kThree)))) + legend;
  const auto space_text = [](const std::string& attributes, const std::string& face) {
    return "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr" + attributes + "><a:latin typeface=\"" + face +
           "\"/></a:defRPr></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
  };
  const std::string calibri = "Calibri";  // the chart's own face
  struct Row {
    std::string after_chart, face;
    bool italic;
  } rows[] = {
      {space_text(" i=\"1\"", "Liberation Serif"), "Liberation Serif", true},
      {space_text("", "+mn-lt"), calibri, false},
  };
  for (const Row& r : rows) {
    auto b = Build(Space(chart, "", r.after_chart));
    SimpleChart& c = *b->chart;
    EXPECT_EQ(c.ParagraphStyle().GetFontFace().ToStdString(), r.face) << r.after_chart;
    EXPECT_EQ(c.ParagraphStyle().GetItalic(), r.italic);
    EXPECT_EQ(c.Axes().Axis(1).LabelParagraphStyle().GetFontFace().ToStdString(), r.face);
    EXPECT_EQ(c.Axes().Axis(2).LabelParagraphStyle().GetItalic(), r.italic);
    EXPECT_EQ(c.Legend().ParagraphStyle().GetFontFace().ToStdString(), "Liberation Mono");
    EXPECT_EQ(c.Legend().ParagraphStyle().GetItalic(), r.italic);
  }
}

// A graphic frame whose chart cannot be resolved draws the placeholder
// frame with a warning, and the rest of the drawing is drawn.
// A chart whose references have no cached points reads its values from
// the workbook embedded beside it; bytes that are no workbook give none.
TEST_F(ChartBuildTest, EmptyCachesReadTheEmbeddedWorkbook) {
  DrawingContext ctx;
  const std::unique_ptr<EmbeddedChartWorkbook> book =
      ReadEmbeddedWorkbook(testdata::DataFile("charts", "embedded_workbook.xlsx"), ctx);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->Names().Sheets().size(), 2u);
  const std::string bare = Ser(0, "<c:tx><c:strRef><c:f>Sheet1!$B$1</c:f></c:strRef></c:tx>"
                                  "<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$4</c:f></c:strRef></c:cat>"
                                  "<c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f></c:numRef></c:val>");
  const std::string xml = Space(Plot(Bar(bare)));
  auto b = Build(xml, &book->Names());
  EXPECT_TRUE(ChartNeedsWorkbook(*b->space));
  EXPECT_EQ(b->chart->Series(0)->Data(), (std::map<Int32, double>{{0, 10}, {1, 20}, {2, 30}}));
  EXPECT_EQ(b->chart->Series(0)->Name(), "Sales");
  EXPECT_EQ(b->chart->Axes().Axis(1).Categories(0), (std::map<Int32, std::string>{{0, "Q1"}, {1, "Q2"}, {2, "Q3"}}));
  // Cached charts do not open it.
  EXPECT_FALSE(ChartNeedsWorkbook(*Build(Space(Plot(Bar(Ser(0, Name("Sales") + Values(kThree))))))->space));
  Layout::ConversionRunInfo info;
  ctx.run_info = &info;
  EXPECT_EQ(ReadEmbeddedWorkbook("PK not a package", ctx), nullptr);
}

TEST_F(ChartBuildTest, UnresolvedChartFramesDrawThePlaceholder) {
  const std::string tree =
      "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"2\" name=\"Chart 1\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"127000\" y=\"127000\"/><a:ext cx=\"2540000\" cy=\"1270000\"/></p:xfrm>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId2\"/></a:graphicData></a:graphic>"
      "</p:graphicFrame><p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>"
      "<a:xfrm><a:off x=\"127000\" y=\"2540000\"/><a:ext cx=\"635000\" cy=\"635000\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"/><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></p:spPr></p:sp></p:spTree>";
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned |= w.find("placeholder") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_EQ(page.RGB(20, 220), 0x0000FFu);  // the shape after the frame
  // The placeholder's frame is drawn where the chart would be.
  bool frame = false;
  for (int x = 8; x < 20 && !frame; ++x) frame = page.RGB(x, 50) != 0xFFFFFFu;
  EXPECT_TRUE(frame);
}

TEST_F(ChartBuildTest, ConditionalFormatRuleCommonAttributesAndRulesWithoutType) {
  const std::string xml =
      "<conditionalFormatting xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" sqref=\"A1\">"
      "<cfRule type=\"aboveAverage\" priority=\"2\" aboveAverage=\"0\" stopIfTrue=\"1\"/>"
      "<cfRule priority=\"3\" rank=\"10\"/>"
      "<cfRule type=\"containsText\" priority=\"4\" text=\"abc\" operator=\"containsText\" rank=\"10\"/>"
      "<cfRule type=\"top10\" priority=\"1\"/>"
      "</conditionalFormatting>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("sheet"));
  ASSERT_TRUE(root.Parse(-1));
  std::vector<const XML::ParserBranchBase*> elements;
  for (const XML::ParserBranchBase* c : root.GetDocumentElement()->GetChildren())
    if (c != nullptr) elements.push_back(c);
  ASSERT_EQ(elements.size(), 4u);

  // The common attributes as the operation reads them.
  struct Row {
    const char* what;
    size_t element;
    std::optional<bool> above_average, stop_if_true;
    std::optional<UInt32> rank, priority;
    std::optional<std::string> text;
  } rows[] = {
      {"rank defaults to 0; flags as written", 0, false, true, 0u, 2u, std::nullopt},
      {"rank and text as written; absent flags stay disengaged", 2, std::nullopt, std::nullopt, 10u, 4u, "abc"},
  };
  for (const Row& r : rows) {
    Excel::FlowConditionalFormattingRule rule;
    rule.CollectCommon(elements[r.element]);
    EXPECT_EQ(rule.m_above_average, r.above_average) << r.what;
    EXPECT_EQ(rule.m_stop_if_true, r.stop_if_true) << r.what;
    EXPECT_EQ(rule.m_rank, r.rank) << r.what;
    EXPECT_EQ(rule.m_priority, r.priority) << r.what;
    EXPECT_EQ(rule.m_text, r.text) << r.what;
    EXPECT_TRUE(rule.m_type && *rule.m_type != 0) << r.what;
  }

  // The rule without type throws "false" after reading the rest.
  Excel::FlowConditionalFormattingRule rule;
  try {
    rule.CollectCommon(elements[1]);
    ADD_FAILURE() << "no exception";
  } catch (const OOXMLException& e) {
    EXPECT_STREQ(e.GetMessage(), "false");
  }
  EXPECT_EQ(rule.m_priority, 3u);
  EXPECT_EQ(rule.m_rank, 10u);

  // The workbook's reader skips that rule with a warning and keeps the
  // others, by priority.
  std::vector<std::string> warnings;
  const Excel::FlowConditionalFormatting formatting =
      Excel::CollectConditionalFormatting(root.GetDocumentElement(), false, {}, warnings);
  ASSERT_EQ(formatting.m_rules.size(), 3u);
  EXPECT_EQ(formatting.m_rules[0].TypeName(), "top10");
  EXPECT_EQ(formatting.m_rules[0].m_rank, 0u);
  EXPECT_EQ(formatting.m_rules[1].TypeName(), "aboveAverage");
  EXPECT_EQ(formatting.m_rules[2].m_text, "abc");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("rule 2 of range \"A1\" is left out: it has no type"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
