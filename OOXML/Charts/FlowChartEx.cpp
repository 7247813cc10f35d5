/*
 * Reads an extended chart (cx:chartSpace) into data sets and chart objects, and joins the two when
 * layout is prepared. CollectChartEx stores the data sets first, then the title, legend and plot
 * area, where a series with a supported layoutId becomes its own chart object. That object notes
 * the series' dataId in m_idx. PrepareLayout later uses m_idx as a position in m_ex_data, copies
 * formulas and caches into the series and lets FlowChartBase::PrepareLayout resolve them against
 * the workbook, so collecting must come first. The subclasses then finish their own part: sunburst
 * level order, or the column chart's axis ids.
 */
#include "OOXML/Charts/FlowChartEx.h"

#include <algorithm>

#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

namespace {

constexpr const char* kSourceFile = "OOXML/FlowStructsWord/FlowChartEx";

FlowShapeProperties CollectSpPr(const Node* e, DrawingContext& ctx) {
  FlowShapeProperties p;
  CollectShapeProperties(p, e, ctx);
  return p;
}

// "auto" and other words are no number.
std::optional<double> NumberAttr(const Node* e, const char* name) { return AttrDouble(e, name); }

// Takes whole numbers from 0 to 4294967295. The cast there and back finds fractions: "12" gives
// 12, but "12.5" casts to 12, which differs, so it gives nothing.
std::optional<UInt32> ParseCount(const std::string& text) {
  const auto v = ParseDouble(text);
  if (!v || *v < 0 || *v > 4294967295.0 || *v != static_cast<double>(static_cast<UInt32>(*v))) return std::nullopt;
  return static_cast<UInt32>(*v);
}

void ReplaceScheme(FlowSolidFill& fill) {
  if (fill.m_scheme_color && *fill.m_scheme_color == ST::SchemeColorVal::phClr) {
    fill.m_scheme_color = ST::SchemeColorVal::accent1;
    // The resolved colour belonged to the placeholder, so it is dropped along with the old name.
    fill.m_resolved.reset();
  }
}

// An axis's id and gridlines, which category and value axes read alike.
FlowChartAxis AxisWithGridlines(const Node* axis, DrawingContext& ctx) {
  FlowChartAxis a;
  a.m_id = AttrUInt(axis, "id");
  // The element's presence alone turns gridlines on, even without an spPr. The spPr lines below
  // rely on this, as they dereference the optional set here.
  if (Child(axis, "majorGridlines")) a.m_major_gridlines = FlowChartLines{};
  if (Child(axis, "minorGridlines")) a.m_minor_gridlines = FlowChartLines{};
  if (const Node* sp = Child(Child(axis, "majorGridlines"), "spPr")) a.m_major_gridlines->m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* sp = Child(Child(axis, "minorGridlines"), "spPr")) a.m_minor_gridlines->m_shape_properties = CollectSpPr(sp, ctx);
  return a;
}

}  // namespace

void FlowChartExData::CollectData(const Node* e) {
  if (e == nullptr) return;
  m_id = AttrUInt(e, "id").value_or(0);
  if (const Node* dim = Child(e, "strDim")) {
    if (const Node* f = Child(dim, "f")) m_string_formula = Text(f);
    m_string_cache = FlowStringCache();
    UInt32 level = 0;
    for (const Node* lvl : Children(dim, "lvl")) {
      // The count comes from the file and is capped. When several levels carry a ptCount, the last
      // one read stands.
      if (const auto n = AttrUInt(lvl, "ptCount")) m_string_cache.m_point_count = std::min<UInt32>(*n, kMaxChartPointIndex + 1);
      m_string_cache.MergeLevel(lvl, level++);
    }
  }
  if (const Node* dim = Child(e, "numDim")) {
    if (const Node* f = Child(dim, "f")) m_number_formula = Text(f);
    // Without a lvl the number cache stays unset, which makes ResolveNumberReference turn to the
    // formula.
    if (const Node* lvl = Child(dim, "lvl")) {
      FlowNumberCache cache;
      // The point list is as long as the point count, which comes from the
      // file: it is bounded like every other point index.
      const UInt32 count = std::min<UInt32>(AttrUInt(lvl, "ptCount").value_or(0), kMaxChartPointIndex + 1);
      cache.m_point_count = count;
      if (const auto code = Attr(lvl, "formatCode")) cache.m_format_code = *code;
      const auto points = Children(lvl, "pt");
      std::vector<FlowNumberPoint> placed;
      for (const Node* pt : points) {
        const auto idx = AttrUInt(pt, "idx");
        // Points must lie inside the count: with a ptCount of 3, indexes 0 to 2 are kept and 3 is
        // dropped. A missing ptCount reads as 0, so no point is kept.
        if (!idx || *idx >= count) continue;
        FlowNumberPoint p;
        p.m_idx = idx;
        const std::string text = Text(pt);
        // The raw text is kept beside the parsed number because NumberCacheUsable compares the
        // text with "0".
        p.m_number_value = text;
        p.m_value = ParseDouble(text);
        placed.push_back(std::move(p));
      }
      cache.m_number_points = std::move(placed);
      m_number_cache = std::move(cache);
    }
  }
}

void FlowChart::CollectChartEx(const Node* chart_space, DrawingContext& ctx) {
  if (chart_space == nullptr) return;
  // File order matters here, since PrepareLayout finds a data set by its position in m_ex_data.
  // The sets are kept even when the chart element is missing.
  for (const Node* data : Children(Child(chart_space, "chartData"), "data")) {
    m_ex_data.emplace_back();
    m_ex_data.back().CollectData(data);
  }
  const Node* chart = Child(chart_space, "chart");
  if (chart == nullptr) return;
  if (const Node* title = Child(chart, "title")) {
    FlowChartTitle t;
    // Read before the tx text below, so that rich text replaces this body when a title has both.
    if (const Node* tx = Child(title, "txPr")) t.m_text_body = CollectChartText(tx);
    if (const Node* sp = Child(title, "spPr")) t.m_shape_properties = CollectSpPr(sp, ctx);
    // The title's own text of an extended chart reads from cx:tx.
    if (const Node* rich = Child(Child(title, "tx"), "rich")) t.m_text_body = CollectChartText(rich);
    m_title = std::move(t);
  }
  if (const Node* legend = Child(chart, "legend")) {
    FlowChartLegend l;
    if (const auto pos = Attr(legend, "pos")) {
      l.m_position = *pos == "l" ? 1 : *pos == "t" ? 2 : *pos == "r" ? 3 : *pos == "b" ? 4 : 0;
    }
    if (const Node* tx = Child(legend, "txPr")) l.m_text_body = CollectChartText(tx);
    if (const Node* sp = Child(legend, "spPr")) l.m_shape_properties = CollectSpPr(sp, ctx);
    m_legend = std::move(l);
  }
  if (const Node* plot = Child(chart, "plotArea")) {
    FlowPlotArea area;
    area.CollectPlotAreaEx(plot, ctx);
    m_plot_area = std::move(area);
    // The back pointers are set after the move into m_plot_area; taken earlier, they would point
    // at the local area, which dies at the end of this block.
    for (auto& c : m_plot_area->m_charts)
      if (auto* ex = dynamic_cast<FlowChartEx*>(c.get())) ex->m_plot_area = &*m_plot_area;
  }
}

void FlowPlotArea::CollectPlotAreaEx(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  if (const Node* region = Child(e, "plotAreaRegion")) {
    for (const Node* ser : Children(region, "series")) {
      const std::string layout = Attr(ser, "layoutId").value_or("");
      std::shared_ptr<FlowChartEx> made;
      if (layout == "clusteredColumn") made = std::make_shared<FlowClusteredColumnChart>();
      if (layout == "sunburst") made = std::make_shared<FlowSunburstChart>();
      // A series with another layoutId is skipped and uses up no chart index: if the second of
      // three is skipped, the others get 0 and 1.
      if (!made) continue;
      made->CollectSeriesEx(ser, ctx);
      made->m_chart_index = static_cast<Int32>(m_charts.size());
      m_charts.push_back(made);
    }
    if (const Node* sp = Child(Child(region, "plotSurface"), "spPr")) m_shape_properties = CollectSpPr(sp, ctx);
  }
  // Axes are read only when a chart was made, which also keeps m_charts.back() below valid.
  if (m_charts.empty()) return;
  for (const Node* axis : Children(e, "axis")) {
    if (const Node* cat = Child(axis, "catScaling")) {
      FlowChartAxis a = AxisWithGridlines(axis, ctx);
      m_category_axes.push_back(std::move(a));
      if (const auto gap = NumberAttr(cat, "gapWidth")) {
        // The file gives a fraction and m_gap_width holds a percentage, so 0.5 becomes 50. The
        // value goes to the last chart collected.
        if (auto* ex = dynamic_cast<FlowChartEx*>(m_charts.back().get())) ex->m_gap_width = *gap * 100;
      }
    } else if (const Node* val = Child(axis, "valScaling")) {
      FlowChartAxis a = AxisWithGridlines(axis, ctx);
      FlowChartScaling s;
      s.m_max = NumberAttr(val, "max");
      s.m_min = NumberAttr(val, "min");
      a.m_scaling = s;
      m_value_axes.push_back(std::move(a));
    }
  }
}

void FlowChartEx::CollectSeriesEx(const Node* e, DrawingContext& ctx) {
  if (e == nullptr) return;
  // The FlowChartEx constructor sizes m_series to one, so this element exists before anything is
  // read.
  FlowChartSeries& s = m_series[0];
  m_idx = ValUInt(e, "dataId").value_or(0);
  s.m_index = m_idx;
  if (const Node* data = Child(Child(e, "tx"), "txData")) {
    FlowStringReference name;
    name.CollectTextData(data);
    FlowChartSeriesText text;
    text.m_reference = std::move(name);
    s.m_text = std::move(text);
  }
  if (const Node* labels = Child(e, "dataLabels")) {
    FlowChartDataLabels d;
    const std::string pos = Attr(labels, "pos").value_or("");
    // The stored position is the token's place in this table plus one: "ctr" is 1, "outEnd" is 4,
    // "bestFit" is 9, and an unknown or missing token leaves 0. The loop bound must follow the
    // table's length.
    static const char* const kTokens[] = {"ctr", "inEnd", "inBase", "outEnd", "l", "t", "r", "b", "bestFit"};
    d.m_position = 0;
    for (Int32 i = 0; i < 9; ++i)
      if (pos == kTokens[i]) d.m_position = i + 1;
    if (const Node* vis = Child(labels, "visibility")) {
      d.m_show_series_name = AttrBool(vis, "seriesName").value_or(false);
      d.m_show_category_name = AttrBool(vis, "categoryName").value_or(false);
      d.m_show_value = AttrBool(vis, "value").value_or(false);
    }
    if (const Node* sp = Child(labels, "spPr")) d.m_shape_properties = CollectSpPr(sp, ctx);
    if (const Node* tx = Child(labels, "txPr")) d.m_text_properties = CollectChartText(tx);
    s.m_data_labels = std::move(d);
  }
  for (const Node* pt : Children(e, "dataPt")) {
    const Node* sp = Child(pt, "spPr");
    // The fill and line settings are all that is read from a point besides its index, so one
    // without spPr is left out.
    if (sp == nullptr) continue;
    FlowChartDataPoint p;
    p.m_index = AttrUInt(pt, "idx");
    p.m_shape_properties = CollectSpPr(sp, ctx);
    s.m_data_points.push_back(std::move(p));
  }
  if (const Node* sp = Child(e, "spPr")) s.m_shape_properties = CollectSpPr(sp, ctx);
  if (const Node* layout = Child(e, "layoutPr")) {
    if (Child(layout, "aggregation")) m_aggregation = true;
    if (const Node* bin = Child(layout, "binning")) {
      FlowChartBinning b;
      b.m_underflow = NumberAttr(bin, "underflow");
      b.m_overflow = NumberAttr(bin, "overflow");
      b.m_closed_right = Attr(bin, "intervalClosed").value_or("") == "r";
      // The schema types these as the element's text; files also write a val.
      if (const Node* count = Child(bin, "binCount")) {
        b.m_bin_count = AttrUInt(count, "val");
        if (!b.m_bin_count) b.m_bin_count = ParseCount(Text(count));
      }
      if (const Node* size = Child(bin, "binSize")) {
        b.m_bin_size = AttrDouble(size, "val");
        if (!b.m_bin_size) b.m_bin_size = ParseDouble(Text(size));
      }
      // Stored even when no attribute or child was readable, so a set m_binning means that the
      // element was there.
      m_binning = b;
    }
  }
  for (const Node* id : Children(e, "axisId"))
    if (const auto v = AttrUInt(id, "val")) m_axis_id_list.push_back(*v);
}

void FlowChartEx::PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) {
  // With two data sets, an m_idx of 0 or 1 passes and 2 throws. This happens outside the try block
  // of FlowChartBase::PrepareLayout, so the exception reaches the caller.
  if (chart == nullptr || m_idx >= chart->m_ex_data.size())
    throw OOXMLException("chart && m_idx < chart->m_ex_data.size()", 212, kSourceFile,
                         "kyv::OOXML::FlowChartEx::PrepareLayout", "chart && m_idx < chart->m_ex_data.size()", 0);
  const FlowChartExData& data = chart->m_ex_data[m_idx];
  FlowChartSeries& s = m_series[0];
  // Both sources are built anew from the data set on every call, so a provider left by an earlier
  // preparation is discarded and the data set itself stays unchanged.
  s.m_categories = FlowCategoryDataSource();
  FlowStringReference cats;
  cats.m_formula = data.m_string_formula;
  cats.m_cache = data.m_string_cache;
  s.m_categories->m_string_reference = std::move(cats);
  s.m_values = FlowNumberDataSource();
  FlowNumberReference values;
  values.m_formula = data.m_number_formula;
  values.m_cache = data.m_number_cache;
  s.m_values->m_reference = std::move(values);
  // Must come last, because it resolves the references filled in above.
  FlowChartBase::PrepareLayout(chart, ctx);
}

void FlowSunburstChart::PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) {
  FlowChartEx::PrepareLayout(chart, ctx);
  // Flips the level order in each cached point, so {a, b, c} becomes {c, b, a}. The base call has
  // just made a fresh copy, so preparing twice does not flip it back. If the reference was
  // resolved from the workbook its cache is gone, and nothing is flipped.
  auto& ref = m_series[0].m_categories->m_string_reference;
  if (ref && ref->m_cache)
    for (FlowStringPoint& p : ref->m_cache->m_string_pts) std::reverse(p.m_value.begin(), p.m_value.end());
}

void FlowClusteredColumnChart::PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) {
  FlowChartEx::PrepareLayout(chart, ctx);
  // The chart being prepared owns the plot area; a copied chart's types may
  // still point at the original's.
  const FlowPlotArea* area = chart != nullptr && chart->m_plot_area ? &*chart->m_plot_area : m_plot_area;
  if (area == nullptr) return;
  if (!area->m_category_axes.empty() && area->m_category_axes[0].m_id)
    m_domain_axis_id = *area->m_category_axes[0].m_id;
  // Filled only while empty, so repeated preparation does not add the id again; the domain axis id
  // above is simply overwritten.
  if (m_value_axis_ids.empty() && !area->m_value_axes.empty() && area->m_value_axes[0].m_id)
    m_value_axis_ids.push_back(*area->m_value_axes[0].m_id);
}

void FlowClusteredColumnChart::FixPlaceholderColors() {
  // Only the series' own fill is changed here; the fills of single data points keep their scheme
  // colours.
  auto& p = m_series[0].m_shape_properties;
  if (!p) return;
  if (p->m_fill.m_solid_fill) ReplaceScheme(*p->m_fill.m_solid_fill);
  if (p->m_fill.m_pattern) {
    ReplaceScheme(p->m_fill.m_pattern->m_foreground);
    ReplaceScheme(p->m_fill.m_pattern->m_background);
  }
  if (p->m_fill.m_gradient)
    for (FlowGradientStop& stop : p->m_fill.m_gradient->m_stops)
      if (stop.m_color) ReplaceScheme(*stop.m_color);
}

}  // namespace OOXML
}  // namespace kyv
