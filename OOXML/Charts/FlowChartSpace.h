#pragma once
// The chart model of a DrawingML chart part (c:chartSpace) or an extended
// chart part (cx:chartSpace), as collected: chart, title, legend, manual
// layouts, the plot area with its chart-type objects, series, data
// sources, points, markers, labels, error bars, trendlines and axes. The
// records are plain values; the chart-type objects are shared between
// copies of the plot area. Colours are resolved by OOXML/FlowStructsWord/
// FlowChartColors.h, the flow chart is built by FlowChartBuild.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/FlowShapeBuilder.h"
#include "OOXML/Charts/FlowNumberCache.h"
#include "OOXML/Charts/FlowStringCache.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleChart;
class SimpleChartDataSeries;
}  // namespace Layout
namespace OOXML {
namespace Excel {
class WorkbookNames;
}
class ParserRoot;

struct FlowDrawingObject;
struct FlowChartStyle;
struct FlowChartColorStyle;
struct ChartBuildContext;

struct FlowChartManualLayout {
  std::optional<std::string> m_layout_target;  // "inner", "outer"
  std::optional<std::string> m_x_mode = "edge", m_y_mode = "edge", m_w_mode = "factor", m_h_mode = "factor";
  std::optional<double> m_x, m_y, m_w, m_h;

  void CollectManualLayout(const XML::ParserBranchBase* layout);
};

struct FlowChartTitle {
  std::optional<FlowTextBody> m_text_body;
  std::optional<FlowStringReference> m_text_reference;
  std::optional<FlowChartManualLayout> m_layout;
  std::optional<FlowShapeProperties> m_shape_properties;
  // bodyPr rot in degrees clockwise; the rich text's body wins.
  std::optional<double> m_rotation;
  bool m_text_from_properties = false;

  void CollectTitle(const XML::ParserBranchBase* title, DrawingContext& ctx);
  // Bold and centred paragraphs, as a chart or axis title shows them.
  void EmphasiseParagraphs();
  std::string PlainText() const;
};

struct FlowChartLegend {
  std::optional<FlowShapeProperties> m_shape_properties;
  Int32 m_position = 3;  // 0 not given, 1 l, 2 t, 3 r, 4 b, 5 tr
  std::optional<FlowChartManualLayout> m_layout;
  std::optional<FlowTextBody> m_text_body;
  std::vector<UInt32> m_deleted_entries;

  void CollectLegend(const XML::ParserBranchBase* legend, DrawingContext& ctx);
};

// Series lines of bar charts and the gridlines of axes.
struct FlowChartLines {
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<Int32> m_style;
  Int32 m_kind = 2;  // 0 major gridlines, 1 minor gridlines, 2 other

  void CollectChartLines(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartScaling {
  std::optional<std::string> m_orientation;
  std::optional<double> m_log_base, m_max, m_min;
};

struct FlowChartNumberFormat {
  std::optional<std::string> m_format_code;
  std::optional<bool> m_source_linked;
};

// Category, date and value axes share one record: the fields a kind does
// not have stay unset.
struct FlowChartAxis {
  std::optional<UInt32> m_id;
  std::optional<FlowChartScaling> m_scaling;
  std::optional<std::string> m_position;         // axPos
  std::optional<std::string> m_tick_label_position;
  std::optional<UInt32> m_cross_axis;
  std::optional<std::string> m_crosses;
  std::optional<double> m_crosses_at;
  std::optional<bool> m_auto;
  std::optional<UInt32> m_tick_label_skip, m_tick_mark_skip;
  std::optional<std::string> m_major_tick_mark, m_minor_tick_mark;
  std::optional<FlowChartLines> m_major_gridlines, m_minor_gridlines;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<Int32> m_style;
  std::optional<FlowTextBody> m_text_properties;
  std::optional<bool> m_deleted;
  std::optional<FlowChartTitle> m_title;
  std::optional<FlowChartNumberFormat> m_number_format;
  std::optional<std::string> m_base_time_unit, m_major_time_unit, m_minor_time_unit;
  std::optional<double> m_major_unit, m_minor_unit;
  std::optional<double> m_display_units;
  std::optional<std::string> m_cross_between;
  std::optional<bool> m_date_axis;
  std::optional<bool> m_no_multi_level_labels;

  void CollectAxis(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void CollectDateAxis(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void CollectValueAxis(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void SetStyleNumber(Int32 style);
};
using FlowChartCategoryAxis = FlowChartAxis;
using FlowChartValueAxis = FlowChartAxis;

struct FlowChartDataLabel {
  std::optional<UInt32> m_index;
  std::optional<FlowChartManualLayout> m_layout;
  std::optional<std::string> m_position;
  std::optional<bool> m_deleted;
  std::optional<bool> m_show_legend_key, m_show_value, m_show_category_name, m_show_series_name,
      m_show_percent, m_show_bubble_size;
  std::optional<bool> m_show_data_labels_range;
  std::optional<FlowTextBody> m_text_body;
  bool m_rich = false;  // the text body is c:rich, not c:txPr
  std::optional<FlowStringReference> m_text_reference;
  std::optional<std::string> m_number_format;
  std::optional<std::string> m_separator;  // c:separator, as written
  std::optional<FlowShapeProperties> m_shape_properties;

  void CollectDataLabel(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartDataLabels {
  std::vector<FlowChartDataLabel> m_labels;
  std::optional<FlowTextBody> m_text_properties;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<Int32> m_position;
  std::optional<bool> m_delete;
  std::optional<bool> m_show_legend_key, m_show_value, m_show_category_name, m_show_series_name,
      m_show_percent, m_show_bubble_size, m_show_data_labels_range;
  std::optional<std::string> m_number_format;
  std::optional<std::string> m_separator;  // c:separator, as written

  void CollectDataLabels(const XML::ParserBranchBase* e, DrawingContext& ctx);
  // The series' own labels over the chart's: every flag takes the state
  // the series gives it.
  void AssignOver(const FlowChartDataLabels& own);
};

struct FlowChartMarker {
  std::optional<std::string> m_symbol;  // engaged and empty: c:symbol without val
  std::optional<double> m_size;
  std::optional<FlowShapeProperties> m_shape_properties;

  void CollectMarker(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartDataPoint {
  std::optional<UInt32> m_index;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<UInt32> m_explosion;
  std::optional<FlowChartMarker> m_marker;

  void CollectDataPoint(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartErrorBars {
  std::string m_direction = "y";
  std::string m_bar_type = "both";
  std::string m_value_type;  // empty: unset
  bool m_no_end_cap = false;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<double> m_value;
  std::optional<FlowNumberDataSource> m_minus, m_plus;

  void CollectErrorBars(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartTrendline {
  std::optional<Int32> m_style;
  std::optional<std::string> m_name;
  std::optional<bool> m_display_r_squared, m_display_equation;
  std::optional<std::string> m_type;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<double> m_backward, m_forward, m_intercept;
  std::optional<UInt8> m_order, m_period;
  std::optional<FlowChartTitle> m_label;

  void CollectTrendline(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowCategoryDataSource {
  std::optional<FlowStringReference> m_string_reference;
  std::optional<FlowStringCache> m_string_literal;
  std::optional<FlowNumberReference> m_number_reference;
  std::optional<FlowNumberCache> m_number_literal;

  void CollectCategoryData(const XML::ParserBranchBase* e);
};

struct FlowXValueDataSource {
  std::optional<FlowNumberCache> m_number_literal;
  std::optional<FlowNumberReference> m_number_reference;
  std::optional<FlowStringCache> m_string_literal;
  std::optional<FlowStringReference> m_string_reference;

  void CollectXValues(const XML::ParserBranchBase* e);
};

struct FlowChartSeriesText {
  std::optional<std::string> m_literal;
  std::optional<FlowStringReference> m_reference;

  void CollectSeriesText(const XML::ParserBranchBase* e);
};

struct FlowChartSeries {
  Int32 m_series_count = 0;
  Int32 m_style = -1;
  std::optional<UInt32> m_index;
  std::optional<UInt32> m_order;
  std::optional<FlowChartSeriesText> m_text;
  std::optional<FlowCategoryDataSource> m_categories;
  std::optional<FlowNumberDataSource> m_values;
  std::optional<FlowXValueDataSource> m_x_values;
  std::optional<FlowNumberDataSource> m_y_values;
  std::optional<FlowNumberDataSource> m_bubble_sizes;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::vector<FlowChartDataPoint> m_data_points;
  std::optional<FlowChartDataLabels> m_data_labels;
  std::optional<FlowStringReference> m_data_labels_range;
  std::optional<FlowChartMarker> m_marker;
  std::optional<bool> m_smooth;
  std::optional<UInt32> m_explosion;
  std::optional<FlowChartTrendline> m_trendline;
  std::vector<FlowChartErrorBars> m_error_bars;
  std::optional<bool> m_categories_absent;
  std::optional<bool> m_empty_numeric_categories;
  // Set by the colour walk when the series' fill is automatic (the style's
  // or the accent): charts that colour their points leave it off the flow
  // series, whose fill would paint every point alike.
  bool m_automatic_fill = false;

  void CollectSeries(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void CollectTrendlineAndErrorBars(const XML::ParserBranchBase* e, DrawingContext& ctx);
  // The series' own c:dLbls over the labels its chart type gave it.
  void CollectOwnDataLabels(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChart;
struct FlowPlotArea;
struct ChartBuildContext;

// What the chart types' colour walk needs to know of an object.
enum class FlowChartKind : UInt8 {
  kArea, kBar, kLine, kPie, kDoughnut, kRadar, kScatter, kBubble, kSurface, kSunburst, kClusteredColumn,
};

class FlowChartBase {
public:
  explicit FlowChartBase(FlowChartKind kind) : m_kind(kind) {}
  virtual ~FlowChartBase() = default;
  FlowChartBase(const FlowChartBase&) = delete;
  FlowChartBase& operator=(const FlowChartBase&) = delete;

  FlowChartKind Kind() const { return m_kind; }
  std::vector<FlowChartSeries>& GetSeries() { return m_series; }
  const std::vector<FlowChartSeries>& GetSeries() const { return m_series; }
  // Adds the type's series and settings to the flow chart, whose axes the
  // caller has made.
  virtual void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) = 0;
  // Resolves references without usable caches against the workbook.
  virtual void PrepareLayout(FlowChart* chart, ChartBuildContext* ctx);

  std::optional<Int32> m_style;
  Int32 m_chart_index = 0;
  UInt32 m_axis_ids[2] = {0, 0};
  std::vector<FlowChartSeries> m_series;
  std::optional<FlowChartDataLabels> m_data_labels;
  std::optional<std::string> m_grouping;
  // Filled by the colour walk: six accent colours (pie, doughnut, extended).
  std::vector<UInt32> m_category_fill_colors;

protected:
  void BuildNumberedCategories(Layout::SimpleChart& chart, const std::vector<const FlowChartSeries*>& contributors,
                               bool always, bool blank);

private:
  FlowChartKind m_kind;
};

class FlowAreaChart : public FlowChartBase {
public:
  FlowAreaChart() : FlowChartBase(FlowChartKind::kArea) {}
  void CollectAreaChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<bool> m_3d;
};

class FlowBarChart : public FlowChartBase {
public:
  FlowBarChart() : FlowChartBase(FlowChartKind::kBar) {}
  void CollectBarChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<FlowChartLines> m_series_lines;
  std::optional<Int32> m_overlap;
  bool m_3d = false;
  std::optional<std::optional<std::string>> m_bar_direction;
  std::optional<UInt32> m_gap_width;
};

class FlowLineChart : public FlowChartBase {
public:
  FlowLineChart() : FlowChartBase(FlowChartKind::kLine) {}
  void CollectLineChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<bool> m_smooth, m_marker, m_3d;
  bool m_stock = false;
  std::optional<FlowShapeProperties> m_hi_low_lines;
};

struct FlowOfPieOptions {
  bool m_pie_of_pie = true;
  double m_gap_width = 100.0;
  std::string m_split_type = "pos";
  double m_split_position = 4.0;
  double m_second_pie_size = 75.0;
  FlowShapeProperties m_series_lines;
  bool m_has_series_lines = false;

  void CollectOfPieOptions(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

class FlowPieChart : public FlowChartBase {
public:
  FlowPieChart() : FlowChartBase(FlowChartKind::kPie) {}
  void CollectPieChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  UInt16 m_first_slice_angle = 0;
  std::optional<FlowOfPieOptions> m_of_pie;
};

class FlowDoughnutChart : public FlowChartBase {
public:
  FlowDoughnutChart() : FlowChartBase(FlowChartKind::kDoughnut) {}
  void CollectDoughnutChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  // A fraction of the radius; a doughnut that states none has a hole of
  // half its radius, not none.
  double m_hole_size = 0.5;
  UInt16 m_first_slice_angle = 0;
};

class FlowRadarChart : public FlowChartBase {
public:
  FlowRadarChart() : FlowChartBase(FlowChartKind::kRadar) {}
  void CollectRadarChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  bool m_filled = false;
};

class FlowScatterChart : public FlowChartBase {
public:
  FlowScatterChart() : FlowChartBase(FlowChartKind::kScatter) {}
  void CollectScatterChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<std::string> m_scatter_style;
};

class FlowBubbleChart : public FlowChartBase {
public:
  FlowBubbleChart() : FlowChartBase(FlowChartKind::kBubble) {}
  void CollectBubbleChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<bool> m_show_negative_bubbles;
  UInt32 m_bubble_scale = 100;
  bool m_size_represents_area = true;
};

class FlowSurfaceChart : public FlowChartBase {
public:
  FlowSurfaceChart() : FlowChartBase(FlowChartKind::kSurface) {}
  void CollectSurfaceChart(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  std::optional<bool> m_3d;
};

struct FlowPlotArea {
  std::optional<FlowChartManualLayout> m_layout;
  std::vector<std::shared_ptr<FlowChartBase>> m_charts;
  std::vector<FlowChartAxis> m_category_axes;
  std::vector<FlowChartAxis> m_value_axes;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<Int32> m_style;
  std::optional<bool> m_series_axis_labels;
  bool m_3d = false;

  void CollectPlotArea(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void CollectPlotAreaEx(const XML::ParserBranchBase* e, DrawingContext& ctx);
};

struct FlowChartExData;

struct FlowChart {
  std::optional<FlowPlotArea> m_plot_area;
  std::optional<FlowChartLegend> m_legend;
  std::optional<FlowChartTitle> m_title;
  std::optional<bool> m_auto_title_deleted;
  std::optional<Int32> m_style;
  std::optional<std::string> m_display_blanks_as;
  std::vector<FlowChartExData> m_ex_data;

  FlowChart();
  ~FlowChart();
  FlowChart(const FlowChart&);
  FlowChart& operator=(const FlowChart&);

  void CollectChart(const XML::ParserBranchBase* chart, DrawingContext& ctx);
  void CollectChartEx(const XML::ParserBranchBase* chart_space, DrawingContext& ctx);
};

// Colour-map override: scheme name to theme slot name.
struct FlowColorMap {
  std::map<std::string, std::string> m_dml_color_map;
};

class FlowChartSpace {
public:
  std::optional<bool> m_date1904;
  std::optional<FlowChart> m_chart;
  std::optional<FlowColorMap> m_color_map;
  std::optional<Int32> m_style;
  std::shared_ptr<const FlowTheme> m_theme_override;
  std::optional<std::string> m_user_shapes_id;
  // c:externalData: the relationship of the workbook the chart's data is in.
  std::optional<std::string> m_external_data_id;
  std::optional<FlowShapeProperties> m_shape_properties;
  std::optional<FlowTextBody> m_text_properties;
  // The user-shapes drawing, positioned in fractions of the chart's box.
  struct UserShape {
    double from_x = 0, from_y = 0, to_x = 0, to_y = 0;
    std::shared_ptr<const FlowDrawingObject> object;
  };
  std::vector<UserShape> m_user_shapes;
  // The pictures that the picture fills of the chart area and the plot
  // area name, by relationship id of the chart part; read beside the part
  // when the chart is drawn from its package.
  std::map<std::string, std::string> m_fill_pictures;
  std::string m_part_name;
  bool m_alternate_content = false;
  bool m_extended = false;
  // The parsed part the collection read; shared so that nothing read from
  // it outlives it.
  std::shared_ptr<ParserRoot> m_root;
  std::shared_ptr<ParserRoot> m_root_user_shapes;
  // The chart-style and colour-style parts beside the chart part, when
  // there are any: they format what the chart leaves unset.
  std::shared_ptr<const FlowChartStyle> m_chart_style;
  std::shared_ptr<const FlowChartColorStyle> m_color_style;
  std::shared_ptr<ParserRoot> m_root_chart_style;
  // Set once the colour walk has run: a second walk changes nothing.
  bool m_colors_resolved = false;

  void CollectChartSpace(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void CollectChartSpaceEx(const XML::ParserBranchBase* e, DrawingContext& ctx);
  // Gives the flow chart just made for this chart space its text defaults,
  // before anything else is built into it: the first paragraph of the
  // chart-space text properties becomes the chart's paragraph style, left
  // aligned, and its size every chart text's default. Without a size of
  // its own, the title's default is 18 pt for charts of writers before 2013
  // (a compatibility mode of 12 or less, as spreadsheets and presentations
  // have) and for charts wrapping their style for such readers; else 14.
  void ApplyTextDefaults(Layout::SimpleChart& chart, ChartBuildContext& ctx) const;
};

// A chart text body (c:rich, c:txPr, cx:txPr) with its paragraphs' own
// default run properties.
FlowTextBody CollectChartText(const XML::ParserBranchBase* e);
// The common flags of a DrawingML boolean element: its val, false when
// absent (as c:marker, c:smooth and the c:show* elements count it).
std::optional<bool> ChartBoolElement(const XML::ParserBranchBase* parent, const char* name);
// c:dLblPos token to the position code (ctr 1 ... bestFit 9; others 1).
Int32 DetermineDataLabelPosition(const std::string& token);

}  // namespace OOXML
}  // namespace kyv
