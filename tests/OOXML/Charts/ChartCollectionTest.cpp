// Chart parts collected into the chart model, field by field: chart,
// title, legend, layouts, plot area and chart types, series, caches,
// points, labels, error bars, trendlines, axes, extended charts; and the
// bounds that keep hostile point indexes from growing caches.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/Charts/ChartPage.h"
#include "OOXML/Charts/FlowChartEx.h"
#include "OOXML/Charts/FlowChartSpace.h"
#include "OOXML/Base/OOXMLException.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr char kNs[] =
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
constexpr char kCxNs[] =
    " xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

std::string Space(const std::string& chart_children, const std::string& space_children = "") {
  return std::string("<c:chartSpace") + kNs + ">" + space_children + "<c:chart>" + chart_children +
         "</c:chart></c:chartSpace>";
}

std::string Plot(const std::string& children) { return "<c:plotArea><c:layout/>" + children + "</c:plotArea>"; }

const char kAxIds[] = "<c:axId val=\"1\"/><c:axId val=\"2\"/>";

std::shared_ptr<FlowChartSpace> Collect(const std::string& xml) { return CollectChartSpace(xml); }

class ChartCollectionTest : public PDF::LibraryCycleTest {};

TEST_F(ChartCollectionTest, TitlesLegendsAndLayouts) {
  // autoTitleDeleted true removes the title; without val it is false.
  auto s = Collect(Space("<c:title/><c:autoTitleDeleted val=\"1\"/>"));
  ASSERT_TRUE(s->m_chart);
  EXPECT_FALSE(s->m_chart->m_title);
  s = Collect(Space("<c:title/><c:autoTitleDeleted/>"));
  ASSERT_TRUE(s->m_chart->m_title);
  EXPECT_EQ(s->m_chart->m_auto_title_deleted, false);
  // A title without text holds one centred paragraph without runs.
  ASSERT_TRUE(s->m_chart->m_title->m_text_body);
  ASSERT_EQ(s->m_chart->m_title->m_text_body->m_paragraphs.size(), 1u);
  EXPECT_TRUE(s->m_chart->m_title->m_text_body->m_paragraphs[0].runs.empty());
  EXPECT_EQ(s->m_chart->m_title->m_text_body->m_paragraphs[0].alignment, 3);
  ASSERT_TRUE(s->m_chart->m_title->m_text_body->m_paragraphs[0].default_run_properties);
  EXPECT_EQ(s->m_chart->m_title->m_text_body->m_paragraphs[0].default_run_properties->bold, true);

  // Rich text: bold where default run properties leave it open, centred.
  s = Collect(Space("<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1200\"/></a:pPr><a:r><a:t>T</a:t>"
                    "</a:r></a:p></c:rich></c:tx></c:title>"));
  const FlowDmlParagraph& p = s->m_chart->m_title->m_text_body->m_paragraphs[0];
  ASSERT_TRUE(p.default_run_properties);
  EXPECT_EQ(p.default_run_properties->bold, true);
  EXPECT_EQ(p.alignment, 3);
  EXPECT_EQ(s->m_chart->m_title->PlainText(), "T");

  // A legend without c:legendPos has position 0; deleted entries listed.
  s = Collect(Space("<c:legend><c:legendEntry><c:idx val=\"2\"/><c:delete/></c:legendEntry><c:legendEntry>"
                    "<c:idx val=\"3\"/><c:delete val=\"0\"/></c:legendEntry></c:legend>"));
  ASSERT_TRUE(s->m_chart->m_legend);
  EXPECT_EQ(s->m_chart->m_legend->m_position, 0);
  EXPECT_EQ(s->m_chart->m_legend->m_deleted_entries, std::vector<UInt32>{2});
  ASSERT_TRUE(s->m_chart->m_legend->m_text_body);  // the default chart text

  // c:layout without c:manualLayout: engaged with the constructor's modes.
  s = Collect(Space(Plot("")));
  ASSERT_TRUE(s->m_chart->m_plot_area->m_layout);
  const FlowChartManualLayout& l = *s->m_chart->m_plot_area->m_layout;
  EXPECT_EQ(l.m_x_mode, "edge");
  EXPECT_EQ(l.m_y_mode, "edge");
  EXPECT_EQ(l.m_w_mode, "factor");
  EXPECT_EQ(l.m_h_mode, "factor");
  EXPECT_FALSE(l.m_x || l.m_y || l.m_w || l.m_h);

  // c14:style through mc:AlternateContent, above 100 taken as value - 100.
  s = Collect(std::string("<c:chartSpace") + kNs +
              " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
              " xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\"><mc:AlternateContent>"
              "<mc:Choice Requires=\"c14\"><c14:style val=\"102\"/></mc:Choice><mc:Fallback><c:style val=\"2\"/>"
              "</mc:Fallback></mc:AlternateContent><c:chart/></c:chartSpace>");
  EXPECT_EQ(s->m_style, 2);
}

TEST_F(ChartCollectionTest, ChartTypesOfThePlotArea) {
  // A combination: two objects in document order, indexes 0 and 1.
  auto s = Collect(Space(Plot(std::string("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>") +
                              kAxIds + "</c:barChart><c:lineChart><c:grouping val=\"standard\"/>" + kAxIds +
                              "</c:lineChart>")));
  const auto& charts = s->m_chart->m_plot_area->m_charts;
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0]->Kind(), FlowChartKind::kBar);
  EXPECT_EQ(charts[1]->Kind(), FlowChartKind::kLine);
  EXPECT_EQ(charts[0]->m_chart_index, 0);
  EXPECT_EQ(charts[1]->m_chart_index, 1);

  // Of-pie defaults: gap 100, split 4, second size 75, pie of pie.
  s = Collect(Space(Plot("<c:ofPieChart><c:ofPieType val=\"pie\"/></c:ofPieChart>")));
  const auto& pie = static_cast<const FlowPieChart&>(*s->m_chart->m_plot_area->m_charts[0]);
  ASSERT_TRUE(pie.m_of_pie);
  EXPECT_TRUE(pie.m_of_pie->m_pie_of_pie);
  EXPECT_EQ(pie.m_of_pie->m_gap_width, 100);
  EXPECT_EQ(pie.m_of_pie->m_split_position, 4);
  EXPECT_EQ(pie.m_of_pie->m_second_pie_size, 75);

  // Doughnut holes: half the radius when unstated, clamped to the radius.
  const std::pair<std::string, double> holes[] = {{"", 0.5}, {"<c:holeSize val=\"150\"/>", 1.0},
                                                  {"<c:holeSize val=\"0\"/>", 0.0}, {"<c:holeSize val=\"75\"/>", 0.75}};
  for (const auto& [hole, expected] : holes) {
    s = Collect(Space(Plot("<c:doughnutChart><c:ser><c:idx val=\"0\"/></c:ser><c:ser><c:idx val=\"1\"/></c:ser>" +
                           hole + "</c:doughnutChart>")));
    const auto& doughnut = static_cast<const FlowDoughnutChart&>(*s->m_chart->m_plot_area->m_charts[0]);
    EXPECT_DOUBLE_EQ(doughnut.m_hole_size, expected) << hole;
    ASSERT_EQ(doughnut.m_series.size(), 2u);
    EXPECT_EQ(doughnut.m_series[1].m_series_count, 2);
  }

  // A stock chart is a line chart with markers and the stock flag.
  s = Collect(Space(Plot(std::string("<c:stockChart>") + kAxIds + "</c:stockChart>")));
  const auto& stock = static_cast<const FlowLineChart&>(*s->m_chart->m_plot_area->m_charts[0]);
  EXPECT_TRUE(stock.m_stock);
  EXPECT_EQ(stock.m_marker, true);

  // Default markers cycle through nine symbols; a tenth series restarts.
  std::string series;
  for (int i = 0; i < 10; ++i) series += "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/></c:ser>";
  s = Collect(Space(Plot("<c:lineChart>" + series + "<c:marker val=\"1\"/>" + kAxIds + "</c:lineChart>")));
  const auto& line = *s->m_chart->m_plot_area->m_charts[0];
  ASSERT_EQ(line.m_series.size(), 10u);
  EXPECT_EQ(line.m_series[0].m_marker->m_symbol, "circle");
  EXPECT_EQ(line.m_series[1].m_marker->m_symbol, "plus");
  EXPECT_EQ(line.m_series[2].m_marker->m_symbol, "diamond");
  EXPECT_EQ(line.m_series[9].m_marker->m_symbol, "circle");
  EXPECT_EQ(line.m_series[4].m_series_count, 10);

  // A bar chart with one axis id stops: no series.
  s = Collect(Space(Plot("<c:barChart><c:barDir val=\"bar\"/><c:ser><c:idx val=\"0\"/></c:ser>"
                         "<c:axId val=\"1\"/></c:barChart>")));
  EXPECT_TRUE(s->m_chart->m_plot_area->m_charts[0]->m_series.empty());

  // Value axis display units: the built-in unit wins over a custom one.
  s = Collect(Space(Plot("<c:valAx><c:axId val=\"2\"/><c:dispUnits><c:custUnit val=\"50\"/>"
                         "<c:builtInUnit val=\"thousands\"/></c:dispUnits></c:valAx>")));
  EXPECT_EQ(s->m_chart->m_plot_area->m_value_axes[0].m_display_units, 1000);
}

TEST_F(ChartCollectionTest, CachesLiteralsAndPoints) {
  auto s = Collect(Space(Plot(
      "<c:barChart><c:ser><c:idx val=\"0\"/><c:cat><c:multiLvlStrRef><c:f>S!$A$1:$B$2</c:f><c:multiLvlStrCache>"
      "<c:ptCount val=\"6\"/><c:lvl><c:pt idx=\"0\"><c:v>A</c:v></c:pt><c:pt idx=\"1\"><c:v>B</c:v></c:pt></c:lvl>"
      "<c:lvl><c:pt idx=\"0\"><c:v>X</c:v></c:pt><c:pt idx=\"5\"><c:v>Z</c:v></c:pt></c:lvl></c:multiLvlStrCache>"
      "</c:multiLvlStrRef></c:cat><c:val><c:numLit><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>#N/A</c:v></c:pt>"
      "<c:pt idx=\"1\"><c:v>#N/A</c:v></c:pt></c:numLit><c:numRef><c:f>S!$C$1</c:f></c:numRef></c:val>"
      "<c:errBars><c:errValType val=\"fixedVal\"/><c:val val=\"5\"/></c:errBars>"
      "<c:trendline><c:trendlineType val=\"movingAvg\"/><c:period val=\"12\"/><c:dispEq/></c:trendline>"
      "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>")));
  const FlowChartSeries& ser = s->m_chart->m_plot_area->m_charts[0]->m_series[0];
  const FlowStringCache& cats = *ser.m_categories->m_string_reference->m_cache;
  ASSERT_EQ(cats.m_string_pts.size(), 6u);
  EXPECT_EQ(cats.m_string_pts[0].m_value, (std::vector<std::string>{"A", "X"}));
  EXPECT_EQ(cats.m_string_pts[1].m_value, (std::vector<std::string>{"B"}));
  EXPECT_TRUE(cats.m_string_pts[3].m_value.empty());
  EXPECT_EQ(cats.m_string_pts[5].m_value, (std::vector<std::string>{"", "Z"}));
  // The literal wins over the reference; every point "#N/A".
  ASSERT_TRUE(ser.m_values->m_literal);
  EXPECT_FALSE(ser.m_values->m_reference);
  EXPECT_TRUE(ser.m_values->m_literal->m_all_na);
  ASSERT_EQ(ser.m_error_bars.size(), 1u);
  EXPECT_EQ(ser.m_error_bars[0].m_direction, "y");
  EXPECT_EQ(ser.m_error_bars[0].m_bar_type, "both");
  EXPECT_EQ(ser.m_error_bars[0].m_value, 5.0);
  EXPECT_FALSE(ser.m_error_bars[0].m_no_end_cap);
  EXPECT_EQ(ser.m_trendline->m_period, 12);
  EXPECT_EQ(ser.m_trendline->m_display_equation, true);
  EXPECT_TRUE(ser.m_categories_absent.value_or(false) == false);
}

// Point indexes come from the file: an index of four billion, or a point
// count that large, must not make anything grow.
TEST_F(ChartCollectionTest, HostilePointIndexesAreBounded) {
  const std::string huge = "4000000000";
  auto s = Collect(Space(Plot(
      "<c:barChart><c:ser><c:idx val=\"0\"/><c:cat><c:multiLvlStrRef><c:multiLvlStrCache><c:ptCount val=\"" + huge +
      "\"/><c:lvl><c:pt idx=\"" + huge + "\"><c:v>A</c:v></c:pt><c:pt idx=\"2000000\"><c:v>B</c:v></c:pt>"
      "<c:pt idx=\"1\"><c:v>C</c:v></c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>"
      "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>")));
  const FlowStringCache& cats =
      *s->m_chart->m_plot_area->m_charts[0]->m_series[0].m_categories->m_string_reference->m_cache;
  EXPECT_LE(cats.m_string_pts.size(), 2u);
  EXPECT_EQ(cats.m_string_pts[1].m_value, std::vector<std::string>{"C"});

  // An extended numeric level: points at or past ptCount are passed over,
  // and a huge ptCount allocates nothing by itself.
  const std::string cx = std::string("<cx:chartSpace") + kCxNs + "><cx:chartData><cx:data id=\"0\"><cx:numDim type=\"val\">"
                         "<cx:lvl ptCount=\"3\"><cx:pt idx=\"0\">1</cx:pt><cx:pt idx=\"2\">3</cx:pt>"
                         "<cx:pt idx=\"5\">9</cx:pt></cx:lvl></cx:numDim></cx:data><cx:data id=\"1\"><cx:numDim "
                         "type=\"val\"><cx:lvl ptCount=\"" + huge + "\"><cx:pt idx=\"7\">1</cx:pt></cx:lvl></cx:numDim>"
                         "</cx:data></cx:chartData><cx:chart><cx:plotArea><cx:plotAreaRegion><cx:series layoutId="
                         "\"clusteredColumn\"><cx:dataId val=\"0\"/></cx:series><cx:series layoutId=\"waterfall\">"
                         "<cx:dataId val=\"1\"/></cx:series></cx:plotAreaRegion></cx:plotArea></cx:chart></cx:chartSpace>";
  s = Collect(cx);
  ASSERT_EQ(s->m_chart->m_ex_data.size(), 2u);
  const FlowNumberCache& level = *s->m_chart->m_ex_data[0].m_number_cache;
  ASSERT_EQ(level.m_number_points.size(), 2u);
  EXPECT_EQ(level.m_number_points[1].m_value, 3.0);
  EXPECT_EQ(s->m_chart->m_ex_data[1].m_number_cache->m_number_points.size(), 1u);
  // The waterfall series is passed over.
  ASSERT_EQ(s->m_chart->m_plot_area->m_charts.size(), 1u);
  EXPECT_EQ(s->m_chart->m_plot_area->m_charts[0]->Kind(), FlowChartKind::kClusteredColumn);
}

TEST_F(ChartCollectionTest, ExtendedChartsCollectTheirOptions) {
  auto s = Collect(std::string("<cx:chartSpace") + kCxNs + "><cx:chart><cx:legend/><cx:plotArea><cx:plotAreaRegion>"
                   "<cx:series layoutId=\"clusteredColumn\"><cx:dataId val=\"1\"/><cx:dataLabels pos=\"bestFit\"/>"
                   "<cx:layoutPr><cx:binning intervalClosed=\"l\"><cx:binCount>5</cx:binCount></cx:binning></cx:layoutPr>"
                   "</cx:series></cx:plotAreaRegion><cx:axis id=\"0\"><cx:catScaling gapWidth=\"0.5\"/></cx:axis>"
                   "<cx:axis id=\"1\"><cx:valScaling max=\"auto\" min=\"0\"/></cx:axis></cx:plotArea></cx:chart>"
                   "</cx:chartSpace>");
  EXPECT_EQ(s->m_chart->m_legend->m_position, 3);
  const auto& c = static_cast<const FlowClusteredColumnChart&>(*s->m_chart->m_plot_area->m_charts[0]);
  EXPECT_EQ(c.m_idx, 1u);
  EXPECT_EQ(c.m_gap_width, 50);
  ASSERT_TRUE(c.m_binning);
  EXPECT_FALSE(c.m_binning->m_closed_right);
  EXPECT_EQ(c.m_binning->m_bin_count, 5u);
  EXPECT_FALSE(c.m_binning->m_bin_size);
  EXPECT_EQ(c.m_series[0].m_data_labels->m_position, 9);
  // The type points at the collected chart's plot area, not at a moved-from one.
  EXPECT_EQ(c.m_plot_area, &*s->m_chart->m_plot_area);
  const FlowChartAxis& value = s->m_chart->m_plot_area->m_value_axes[0];
  EXPECT_FALSE(value.m_scaling->m_max);
  EXPECT_EQ(value.m_scaling->m_min, 0.0);
}

TEST_F(ChartCollectionTest, MalformedPartsThrow) {
  EXPECT_THROW(Collect("<c:chartSpace><c:chart>"), OOXMLException);
  EXPECT_THROW(Collect("not xml"), OOXMLException);
  EXPECT_THROW(Collect(std::string("<c:chart") + kNs + "/>"), OOXMLException);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
