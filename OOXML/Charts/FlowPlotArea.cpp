// Plot areas, their chart-type objects and axes.
#include <algorithm>

#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowChartEx.h"
#include "OOXML/Charts/FlowChartSpace.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

// A chart-type object carries the plot area's style, which its own collector
// may read, so the style is set before the collector runs.
template <class Chart>
std::shared_ptr<Chart> NewChart(Int32 style) {
  auto c = std::make_shared<Chart>();
  c->m_style = style;
  return c;
}

// Creates the chart, then runs the given member collector on it. It suits types whose collector
// needs nothing but the style beforehand; bar and line charts read further flags while collecting,
// so CollectPlotArea builds those with NewChart and sets the flags in between.
template <class Chart>
std::shared_ptr<Chart> CollectChart(void (Chart::*collect)(const Node*, DrawingContext&), const Node* e,
                                    DrawingContext& ctx, Int32 style) {
  auto c = NewChart<Chart>(style);
  ((*c).*collect)(e, ctx);
  return c;
}

FlowShapeProperties CollectSpPr(const Node* e, DrawingContext& ctx) {
  FlowShapeProperties p;
  CollectShapeProperties(p, e, ctx);
  return p;
}

// Reads the two axis ids; false when either is missing (the collector then
// stops).
bool CollectAxisIds(FlowChartBase& chart, const Node* e) {
  // Only the first two ids are kept; a third one is ignored. An id that is present but unreadable
  // becomes 0 and still counts as present.
  const auto ids = Children(e, "axId");
  if (ids.size() < 2) return false;
  const auto first = AttrAxisId(ids[0], "val"), second = AttrAxisId(ids[1], "val");
  chart.m_axis_ids[0] = first.value_or(0);
  chart.m_axis_ids[1] = second.value_or(0);
  return true;
}

// An empty result means the chart has no dLbls element, and the series loop then leaves the labels
// of its series unset.
std::optional<FlowChartDataLabels> CollectChartLabels(const Node* e, DrawingContext& ctx) {
  const Node* d = Child(e, "dLbls");
  if (d == nullptr) return std::nullopt;
  FlowChartDataLabels labels;
  labels.CollectDataLabels(d, ctx);
  return labels;
}

const char* const kMarkerCycle[9] = {"circle", "plus", "diamond", "square", "triangle", "x", "star", "dash", "dot"};

// The series loop shared by the type collectors. `read` collects one c:ser.
template <class Read>
void CollectSeriesList(FlowChartBase& chart, const Node* e, bool default_markers, const std::optional<bool>& smooth,
                       Read&& read) {
  // Counts the series in document order and picks the default marker: series 0 gets "circle",
  // series 8 "dot", and series 9 starts again at "circle".
  size_t n = 0;
  for (const Node* ser : Children(e, "ser")) {
    FlowChartSeries s;
    s.m_style = chart.m_style.value_or(-1);
    // Chart-wide labels and smoothing are put in before `read` runs, so that what the series
    // itself states can replace them.
    if (chart.m_data_labels) s.m_data_labels = chart.m_data_labels;
    if (smooth) s.m_smooth = smooth;
    read(s, ser);
    // This has to follow `read`, since only then is it known whether the series names a symbol,
    // and the default marker copies the series' shape properties. A marker without a symbol is
    // replaced as a whole.
    if (default_markers && (!s.m_marker || !s.m_marker->m_symbol)) {
      FlowChartMarker m;
      m.m_symbol = kMarkerCycle[n % 9];
      m.m_shape_properties = s.m_shape_properties;
      s.m_marker = std::move(m);
    }
    chart.m_series.push_back(std::move(s));
    ++n;
  }
  // The total is known only after the last series, so it is written in a second pass.
  for (FlowChartSeries& s : chart.m_series) s.m_series_count = static_cast<Int32>(chart.m_series.size());
}

}  // namespace

void FlowChartLines::CollectChartLines(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
}

void FlowOfPieOptions::CollectOfPieOptions(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  // The default stays when the element is absent; when it is present, any value other than "pie",
  // a missing one included, gives false.
  if (Child(e, "ofPieType")) m_pie_of_pie = Val(e, "ofPieType").value_or("") == "pie";
  if (const auto v = ValDouble(e, "gapWidth")) m_gap_width = *v;
  if (const auto v = Val(e, "splitType")) m_split_type = *v;
  if (const auto v = ValDouble(e, "splitPos")) m_split_position = *v;
  if (const auto v = ValDouble(e, "secondPieSize")) m_second_pie_size = *v;
  if (const Node* sp = Child(Child(e, "serLines"), "spPr")) {
    m_series_lines = CollectSpPr(sp, ctx);
    m_has_series_lines = true;
  }
}

// ---- Type collectors ----

void FlowAreaChart::CollectAreaChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (Child(e, "grouping")) m_grouping = Val(e, "grouping");
  // Without two axis ids the chart stays in the plot area but has no labels or series; the
  // grouping read above survives.
  if (!CollectAxisIds(*this, e)) return;
  m_data_labels = CollectChartLabels(e, ctx);
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectSeries(ser, ctx);
    s.CollectTrendlineAndErrorBars(ser, ctx);
  });
}

// The caller sets m_3d before this call, because the series loop reads it.
void FlowBarChart::CollectBarChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (Child(e, "barDir")) m_bar_direction = Val(e, "barDir");
  if (Child(e, "grouping")) m_grouping = Val(e, "grouping");
  if (!CollectAxisIds(*this, e)) return;
  m_data_labels = CollectChartLabels(e, ctx);
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectSeries(ser, ctx);
    s.CollectTrendlineAndErrorBars(ser, ctx);
    // Labels taken over from the chart are covered as well as the series' own, and a position that
    // was stated is kept.
    if (m_3d && s.m_data_labels && !s.m_data_labels->m_position) s.m_data_labels->m_position = 2;
  });
  // Widths above 500 are cut to 500. The value is not reached when the axis ids are missing.
  if (const auto v = ValUInt(e, "gapWidth")) m_gap_width = std::min<UInt32>(*v, 500);
}

// m_marker and m_smooth must be set before the call: the first decides whether series without a
// symbol get one from the marker cycle, the second is the smoothing a series starts with.
void FlowLineChart::CollectLineChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (!CollectAxisIds(*this, e)) return;
  m_data_labels = CollectChartLabels(e, ctx);
  CollectSeriesList(*this, e, m_marker.value_or(false), m_smooth, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectSeries(ser, ctx);
    // The series' own element overrides the chart's smoothing; without one the value put in by the
    // series loop stands.
    if (Child(ser, "smooth")) s.m_smooth = ChartBoolElement(ser, "smooth");
    if (const Node* m = Child(ser, "marker")) {
      FlowChartMarker marker;
      marker.CollectMarker(m, ctx);
      s.m_marker = std::move(marker);
    }
    s.CollectTrendlineAndErrorBars(ser, ctx);
  });
}

// Only the first series is read, since a pie shows one. There are no axes, so no axis ids are
// asked for, and the series loop with its shared labels and series count is not used.
void FlowPieChart::CollectPieChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* ser = Child(e, "ser")) {
    FlowChartSeries s;
    s.m_style = m_style.value_or(-1);
    s.CollectSeries(ser, ctx);
    if (const auto v = ValUInt(ser, "explosion")) s.m_explosion = v;
    m_series.push_back(std::move(s));
  }
}

// Unlike the pie, a doughnut takes every series, one ring each, and uses the shared loop. No axis
// ids are required.
void FlowDoughnutChart::CollectDoughnutChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  m_data_labels = CollectChartLabels(e, ctx);
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectSeries(ser, ctx);
    if (const auto v = ValUInt(ser, "explosion")) s.m_explosion = v;
  });
  // The percentage becomes a fraction: 50 gives 0.5, and 120 is held at 1.0.
  if (const auto v = ValDouble(e, "holeSize")) m_hole_size = std::clamp(*v / 100.0, 0.0, 1.0);
  // The limit of 360 is applied before the cast, so a huge angle cannot wrap in UInt16.
  if (const auto v = ValUInt(e, "firstSliceAng")) m_first_slice_angle = static_cast<UInt16>(std::min<UInt32>(*v, 360));
}

void FlowRadarChart::CollectRadarChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (!CollectAxisIds(*this, e)) return;
  m_data_labels = CollectChartLabels(e, ctx);
  // Default markers are always requested here, so each series that names no symbol takes the next
  // one in the cycle.
  CollectSeriesList(*this, e, true, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectSeries(ser, ctx);
    if (const Node* m = Child(ser, "marker")) {
      FlowChartMarker marker;
      marker.CollectMarker(m, ctx);
      s.m_marker = std::move(marker);
    }
  });
  // The style is read after the axis check, so a chart without two axis ids keeps its initial
  // m_filled.
  if (Child(e, "radarStyle")) m_filled = Val(e, "radarStyle").value_or("") == "filled";
}

void FlowScatterChart::CollectScatterChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (Child(e, "scatterStyle")) m_scatter_style = Val(e, "scatterStyle");
  // Labels are read ahead of the axis check here, so they and the scatter style are kept even when
  // the missing ids stop the collector before the series.
  m_data_labels = CollectChartLabels(e, ctx);
  if (!CollectAxisIds(*this, e)) return;
  // The parts of a series are read one by one instead of through CollectSeries, because the points
  // lie in xVal and yVal and not in cat and val.
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.CollectOwnDataLabels(ser, ctx);
    CollectChild(s.m_text, ser, "tx", &FlowChartSeriesText::CollectSeriesText);
    CollectChild(s.m_x_values, ser, "xVal", &FlowXValueDataSource::CollectXValues);
    CollectChild(s.m_y_values, ser, "yVal", &FlowNumberDataSource::CollectNumberData);
    if (const Node* m = Child(ser, "marker")) {
      FlowChartMarker marker;
      marker.CollectMarker(m, ctx);
      s.m_marker = std::move(marker);
    }
    if (const Node* sp = Child(ser, "spPr")) s.m_shape_properties = CollectSpPr(sp, ctx);
    for (const Node* pt : Children(ser, "dPt")) {
      FlowChartDataPoint p;
      p.CollectDataPoint(pt, ctx);
      s.m_data_points.push_back(std::move(p));
    }
    // A series without an idx gets index 0.
    s.m_index = ValUInt(ser, "idx").value_or(0);
    s.CollectTrendlineAndErrorBars(ser, ctx);
    if (Child(ser, "smooth")) s.m_smooth = ChartBoolElement(ser, "smooth");
  });
}

void FlowBubbleChart::CollectBubbleChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (!CollectAxisIds(*this, e)) return;
  m_data_labels = CollectChartLabels(e, ctx);
  // As with scatter charts the parts are read singly, with bubbleSize as a third set of numbers
  // beside the x and y values.
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    CollectChild(s.m_text, ser, "tx", &FlowChartSeriesText::CollectSeriesText);
    CollectChild(s.m_x_values, ser, "xVal", &FlowXValueDataSource::CollectXValues);
    CollectChild(s.m_y_values, ser, "yVal", &FlowNumberDataSource::CollectNumberData);
    CollectChild(s.m_bubble_sizes, ser, "bubbleSize", &FlowNumberDataSource::CollectNumberData);
    if (const Node* sp = Child(ser, "spPr")) s.m_shape_properties = CollectSpPr(sp, ctx);
    s.m_index = ValUInt(ser, "idx").value_or(0);
    s.CollectTrendlineAndErrorBars(ser, ctx);
    s.CollectOwnDataLabels(ser, ctx);
  });
  if (const auto v = AttrBool(Child(e, "showNegBubbles"), "val")) m_show_negative_bubbles = v;
  // Scales above 300 are cut to 300.
  if (const auto v = ValUInt(e, "bubbleScale")) m_bubble_scale = std::min<UInt32>(*v, 300);
  // Only "w" turns area sizing off; any other stated value means area, and an absent element
  // leaves the default.
  if (const auto v = Val(e, "sizeRepresents")) m_size_represents_area = *v != "w";
}

void FlowSurfaceChart::CollectSurfaceChart(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (!CollectAxisIds(*this, e)) return;
  CollectSeriesList(*this, e, false, std::nullopt, [&](FlowChartSeries& s, const Node* ser) {
    s.m_index = ValUInt(ser, "idx").value_or(0);
    if (Child(ser, "order")) s.m_order = ValUInt(ser, "order");
    CollectChild(s.m_text, ser, "tx", &FlowChartSeriesText::CollectSeriesText);
    if (const Node* cat = Child(ser, "cat")) {
      FlowCategoryDataSource c;
      c.CollectCategoryData(cat);
      s.m_categories = std::move(c);
    } else {
      // Records that the series had no cat element at all, which an unset m_categories alone would
      // not explain to a later reader.
      s.m_categories_absent = true;
    }
    CollectChild(s.m_values, ser, "val", &FlowNumberDataSource::CollectNumberData);
    if (const Node* sp = Child(ser, "spPr")) s.m_shape_properties = CollectSpPr(sp, ctx);
  });
}

// ---- Axes ----

namespace {

// The output is set whenever the element exists, even if both attributes are missing, so a caller
// can tell an empty numFmt from none. The code loses its backslashes as the point codes in the
// number caches do.
void CollectNumberFormat(std::optional<FlowChartNumberFormat>& out, const Node* e) {
  if (e == nullptr) return;
  FlowChartNumberFormat f;
  if (const auto code = Attr(e, "formatCode")) f.m_format_code = StripBackslashes(*code);
  if (const auto linked = AttrBool(e, "sourceLinked")) f.m_source_linked = linked;
  out = std::move(f);
}

void CollectScaling(std::optional<FlowChartScaling>& out, const Node* e) {
  if (e == nullptr) return;
  FlowChartScaling s;
  // A field is touched only if its element exists, so an absent min or max remains unset instead
  // of turning into a number.
  if (Child(e, "orientation")) s.m_orientation = Val(e, "orientation");
  if (Child(e, "logBase")) s.m_log_base = ValDouble(e, "logBase");
  if (Child(e, "max")) s.m_max = ValDouble(e, "max");
  if (Child(e, "min")) s.m_min = ValDouble(e, "min");
  out = std::move(s);
}

void CollectGridlines(std::optional<FlowChartLines>& out, const Node* e, Int32 kind, DrawingContext& ctx) {
  if (e == nullptr) return;
  FlowChartLines lines;
  lines.CollectChartLines(e, ctx);
  // The kind tells the two sets apart once they are stored: 0 for major gridlines, 1 for minor
  // ones.
  lines.m_kind = kind;
  out = std::move(lines);
}

void CollectAxisTitle(std::optional<FlowChartTitle>& out, const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  FlowChartTitle t;
  t.CollectTitle(e, ctx);
  // Emphasis is applied to the paragraphs, so it has to follow CollectTitle, which reads them.
  t.EmphasiseParagraphs();
  out = std::move(t);
}

// The part shared by all axis types: shape, text, deletion and title. CollectAxis runs it last,
// and the date and value axes reach it through CollectAxis.
void CollectAxisTail(FlowChartAxis& a, const Node* e, DrawingContext& ctx) {
  if (const Node* sp = Child(e, "spPr")) a.m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* tx = Child(e, "txPr")) {
    a.m_text_properties = CollectChartText(tx);
  } else {
    // An axis without txPr still gets a text body holding one empty paragraph, so after collecting
    // m_text_properties is always set.
    FlowTextBody body;
    body.m_paragraphs.emplace_back();
    a.m_text_properties = std::move(body);
  }
  if (const auto del = AttrBool(Child(e, "delete"), "val")) a.m_deleted = del;
  CollectAxisTitle(a.m_title, Child(e, "title"), ctx);
}

}  // namespace

void FlowChartAxis::CollectAxis(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  CollectNumberFormat(m_number_format, Child(e, "numFmt"));
  // The id links the axis to its charts: CollectPlotArea compares it with the two ids each chart
  // stored in CollectAxisIds.
  if (Child(e, "axId")) m_id = ValAxisId(e, "axId");
  CollectScaling(m_scaling, Child(e, "scaling"));
  if (Child(e, "axPos")) m_position = Val(e, "axPos");
  if (Child(e, "tickLblPos")) m_tick_label_position = Val(e, "tickLblPos");
  if (Child(e, "crossAx")) m_cross_axis = ValAxisId(e, "crossAx");
  if (Child(e, "crosses")) m_crosses = Val(e, "crosses");
  if (Child(e, "crossesAt")) m_crosses_at = ValDouble(e, "crossesAt");
  if (Child(e, "auto")) m_auto = ChartBoolElement(e, "auto");
  if (Child(e, "majorTickMark")) m_major_tick_mark = Val(e, "majorTickMark");
  if (Child(e, "minorTickMark")) m_minor_tick_mark = Val(e, "minorTickMark");
  CollectGridlines(m_major_gridlines, Child(e, "majorGridlines"), 0, ctx);
  CollectGridlines(m_minor_gridlines, Child(e, "minorGridlines"), 1, ctx);
  CollectAxisTail(*this, e, ctx);
}

// Reads the time units that only date axes carry, then leaves the rest to CollectAxis. The caller
// marks the result with m_date_axis.
void FlowChartAxis::CollectDateAxis(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (Child(e, "baseTimeUnit")) m_base_time_unit = Val(e, "baseTimeUnit");
  if (Child(e, "majorUnit")) m_major_unit = ValDouble(e, "majorUnit");
  if (Child(e, "minorUnit")) m_minor_unit = ValDouble(e, "minorUnit");
  if (Child(e, "majorTimeUnit")) m_major_time_unit = Val(e, "majorTimeUnit");
  if (Child(e, "minorTimeUnit")) m_minor_time_unit = Val(e, "minorTimeUnit");
  CollectAxis(e, ctx);
}

void FlowChartAxis::CollectValueAxis(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  // The common axis record, plus the units and the crossing between
  // categories that only value axes carry.
  if (const auto v = ValDouble(e, "majorUnit")) m_major_unit = v;
  if (const auto v = ValDouble(e, "minorUnit")) m_minor_unit = v;
  if (Child(e, "crossBetween")) m_cross_between = Val(e, "crossBetween");
  CollectAxis(e, ctx);
  // A built-in unit is read after a custom one and replaces it if its name is in the table:
  // "millions" stores 1e6. An unknown name leaves the custom value, or nothing, in place.
  if (const Node* units = Child(e, "dispUnits")) {
    if (const auto v = ValDouble(units, "custUnit")) m_display_units = v;
    if (const auto b = Val(units, "builtInUnit")) {
      static const std::pair<const char*, double> kUnits[] = {
          {"hundreds", 1e2},         {"thousands", 1e3},        {"tenThousands", 1e4},
          {"hundredThousands", 1e5}, {"millions", 1e6},         {"tenMillions", 1e7},
          {"hundredMillions", 1e8},  {"billions", 1e9},         {"trillions", 1e12}};
      for (const auto& [name, value] : kUnits)
        if (*b == name) m_display_units = value;
    }
  }
}

// Has to follow collecting, because the gridlines receive the number only if they already exist.
// Calling it earlier would style the axis and leave its lines without a style.
void FlowChartAxis::SetStyleNumber(Int32 style) {
  m_style = style;
  if (m_major_gridlines) m_major_gridlines->m_style = style;
  if (m_minor_gridlines) m_minor_gridlines->m_style = style;
}

// ---- Plot area ----

void FlowPlotArea::CollectPlotArea(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  // m_style must be set before this call; -1 stands for no style and is handed to the charts and
  // axes alike.
  const Int32 style = m_style.value_or(-1);
  // Charts and axes are stored in document order, and a chart's position in m_charts later becomes
  // its index.
  for (const Node* child : e->GetChildren()) {
    if (child == nullptr) continue;
    std::shared_ptr<FlowChartBase> made;
    if (Is(child, "layout")) {
      FlowChartManualLayout l;
      l.CollectManualLayout(child);
      m_layout = l;
    } else if (Is(child, "barChart") || Is(child, "bar3DChart")) {
      auto c = NewChart<FlowBarChart>(style);
      // The flag goes in before collecting, since CollectBarChart gives 3-D labels a default
      // position.
      c->m_3d = Is(child, "bar3DChart");
      c->CollectBarChart(child, ctx);
      if (const Node* lines = Child(child, "serLines")) {
        FlowChartLines l;
        l.CollectChartLines(lines, ctx);
        c->m_series_lines = std::move(l);
      }
      // The value is clamped while still 64 bits wide and narrowed afterwards: 150 becomes 100,
      // -250 becomes -100.
      if (const auto v = ValInt(child, "overlap")) c->m_overlap = static_cast<Int32>(std::clamp<Int64>(*v, -100, 100));
      made = c;
    } else if (Is(child, "lineChart") || Is(child, "line3DChart") || Is(child, "stockChart")) {
      auto c = NewChart<FlowLineChart>(style);
      // Only a plain line chart reads these two, and it must do so before CollectLineChart, which
      // uses them in its series loop. For 3-D and stock charts they are still unset then, so no
      // default markers are handed out.
      if (Is(child, "lineChart")) {
        if (Child(child, "smooth")) c->m_smooth = ChartBoolElement(child, "smooth");
        if (Child(child, "marker")) c->m_marker = ChartBoolElement(child, "marker");
      }
      if (!Is(child, "stockChart") && Child(child, "grouping")) c->m_grouping = Val(child, "grouping");
      c->CollectLineChart(child, ctx);
      if (Is(child, "line3DChart")) c->m_3d = true;
      if (Is(child, "stockChart")) {
        // Set after collecting on purpose of order: were it set before, CollectLineChart would
        // give each stock series without a symbol one from the marker cycle.
        c->m_marker = true;
        c->m_stock = true;
        if (const Node* sp = Child(Child(child, "hiLowLines"), "spPr")) c->m_hi_low_lines = CollectSpPr(sp, ctx);
      }
      made = c;
    } else if (Is(child, "pieChart") || Is(child, "ofPieChart") || Is(child, "pie3DChart")) {
      auto c = CollectChart(&FlowPieChart::CollectPieChart, child, ctx, style);
      // The first slice angle is taken from the plain pie only; the other two kinds keep the
      // default.
      if (Is(child, "pieChart")) {
        if (const auto v = ValUInt(child, "firstSliceAng"))
          c->m_first_slice_angle = static_cast<UInt16>(std::min<UInt32>(*v, 360));
      }
      if (Is(child, "ofPieChart")) {
        FlowOfPieOptions o;
        o.CollectOfPieOptions(child, ctx);
        c->m_of_pie = std::move(o);
      }
      made = c;
    } else if (Is(child, "doughnutChart")) {
      made = CollectChart(&FlowDoughnutChart::CollectDoughnutChart, child, ctx, style);
    } else if (Is(child, "areaChart") || Is(child, "area3DChart")) {
      auto c = CollectChart(&FlowAreaChart::CollectAreaChart, child, ctx, style);
      if (Is(child, "area3DChart")) c->m_3d = true;
      made = c;
    } else if (Is(child, "radarChart")) {
      made = CollectChart(&FlowRadarChart::CollectRadarChart, child, ctx, style);
    } else if (Is(child, "scatterChart")) {
      made = CollectChart(&FlowScatterChart::CollectScatterChart, child, ctx, style);
    } else if (Is(child, "bubbleChart")) {
      made = CollectChart(&FlowBubbleChart::CollectBubbleChart, child, ctx, style);
    } else if (Is(child, "surfaceChart") || Is(child, "surface3DChart")) {
      auto c = CollectChart(&FlowSurfaceChart::CollectSurfaceChart, child, ctx, style);
      if (Is(child, "surface3DChart")) c->m_3d = true;
      made = c;
    } else if (Is(child, "catAx")) {
      FlowChartAxis a;
      if (Child(child, "tickLblSkip")) a.m_tick_label_skip = ValUInt(child, "tickLblSkip");
      if (Child(child, "tickMarkSkip")) a.m_tick_mark_skip = ValUInt(child, "tickMarkSkip");
      if (const auto v = AttrBool(Child(child, "noMultiLvlLbl"), "val")) a.m_no_multi_level_labels = v;
      a.CollectAxis(child, ctx);
      a.SetStyleNumber(style);
      m_category_axes.push_back(std::move(a));
    } else if (Is(child, "dateAx")) {
      FlowChartAxis a;
      a.CollectDateAxis(child, ctx);
      a.SetStyleNumber(style);
      // Date axes share the list with category axes, so this flag is what tells them apart in the
      // pass over the charts below.
      a.m_date_axis = true;
      m_category_axes.push_back(std::move(a));
    } else if (Is(child, "valAx")) {
      FlowChartAxis a;
      a.CollectValueAxis(child, ctx);
      a.SetStyleNumber(style);
      m_value_axes.push_back(std::move(a));
    }
    // `made` stays empty for layouts, axes and unknown elements, so only real chart types are
    // stored. One 3-D chart is enough to make the whole plot area 3-D.
    if (made) {
      if (Is(child, "bar3DChart") || Is(child, "line3DChart") || Is(child, "pie3DChart") ||
          Is(child, "area3DChart") || Is(child, "surface3DChart"))
        m_3d = true;
      m_charts.push_back(std::move(made));
    }
  }
  // A second pass is needed because an axis may follow the chart that uses it. A date axis whose
  // id matches either id of a chart marks the string categories of that chart's series as dates.
  // With chart ids 10 and 20, a date axis 10 marks them and a date axis 30 does not.
  for (size_t i = 0; i < m_charts.size(); ++i) {
    FlowChartBase& c = *m_charts[i];
    c.m_chart_index = static_cast<Int32>(i);
    for (const FlowChartAxis& axis : m_category_axes) {
      if (!axis.m_id || !axis.m_date_axis.value_or(false)) continue;
      if (*axis.m_id != c.m_axis_ids[0] && *axis.m_id != c.m_axis_ids[1]) continue;
      for (FlowChartSeries& s : c.GetSeries())
        if (s.m_categories && s.m_categories->m_string_reference) s.m_categories->m_string_reference->m_date_categories = true;
    }
  }
  // Runs after the loop, when m_3d is final. The series axis labels are switched on by any
  // tickLblPos other than "none", even one without a value; with no tickLblPos element they keep
  // their default.
  if (m_3d) {
    if (const Node* ser_ax = Child(e, "serAx")) {
      if (const Node* pos = Child(ser_ax, "tickLblPos"))
        if (Attr(pos, "val").value_or("") != "none") m_series_axis_labels = true;
    }
  }
  if (const Node* sp = Child(e, "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
}

}  // namespace OOXML
}  // namespace kyv
