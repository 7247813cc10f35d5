/*
 * Turns a collected FlowChartSpace into the SimpleChart that the layout draws. PrepareChartSpace
 * and ApplyTextDefaults belong before BuildChartSpace: the first completes the series and the
 * automatic title, the second sets the text sizes that the build reads from the ChartBuildContext.
 * BuildChartSpace then does the chart area, title, legend and axes, and last the chart types.
 * Their BuildChart methods send series through BuildDataSeries and adjust what comes back. Series
 * find their axes by Int32 id, so both sides must cast ids the same way. Problems that do not stop
 * the build are gathered as warnings in the context.
 */
#include "OOXML/Charts/FlowChartBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "Filters/ExtBufInputFilter.h"
#include "Image/Image.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "OOXML/DrawingML/DrawingMLDash.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowChartEx.h"

namespace kyv {
namespace OOXML {

using Layout::SimpleChart;
using Layout::SimpleChartAxis;
using Layout::SimpleChartDataSeries;

// The drawing context gets the text before it is moved into the list; the other way round it would
// receive a moved-from string.
void ChartBuildContext::Warn(std::string text) {
  if (drawing != nullptr) drawing->Warn(text);
  warnings.push_back(std::move(text));
}

namespace {

// Declared early because BuildDataLabels, BuildTrendline and BuildAxis use it ahead of its
// definition among the chart frame functions.
void ApplyTextStyle(const FlowTextBody* body, Layout::SimpleParagraphStyle& style, double default_size,
                    bool default_bold);

// Gradients of chart parts are laid over each painted box; the box given
// here only fixes the direction.
constexpr Int32 kGradientBox = 1000;

// An invalid gradient gives nothing, so callers leave the target's fill or line as it was. The
// angle travels beside the layout gradient and is 0 when not stated.
std::optional<Layout::ChartGradient> ChartGradientOf(const FlowGradientFillProperties& g) {
  if (!g.IsValid()) return std::nullopt;
  Layout::ChartGradient out;
  out.gradient = GetLayoutGradient(g, kGradientBox, kGradientBox);
  out.angle = static_cast<double>(g.m_angle.value_or(0));
  return out;
}

// Id 0 stands for no token and gives an empty string, which the comparisons in the callers treat
// like an unknown name.
std::string EnumToken(UInt32 id) { return id == 0 ? std::string() : std::string(EnumValueText(id).text); }

// The share of the foreground colour in a pattern, from 0 to 1, which PatternFillColor uses to
// blend both colours into one. A preset that is not in the table, or an empty name, counts as half
// and half.
double PatternRatio(const std::string& preset) {
  static const std::pair<double, std::vector<const char*>> kRatios[] = {
      {0.05, {"pct5"}},
      {0.1, {"pct10", "divot", "lgGrid", "dotDmnd", "dotGrid", "shingle"}},
      {0.15, {"diagBrick", "dashDnDiag", "dashUpDiag"}},
      {0.2, {"pct20", "wave", "smGrid", "dashHorz", "dashVert", "smConfetti"}},
      {0.25, {"pct25", "ltHorz", "ltVert", "zigZag", "ltDnDiag", "ltUpDiag", "horzBrick"}},
      {0.3, {"pct30", "weave"}},
      {0.33, {"wdDnDiag", "wdUpDiag"}},
      {0.4, {"pct40"}},
      {0.6, {"pct60", "sphere"}},
      {0.7, {"pct70", "trellis"}},
      {0.75, {"pct75", "dkHorz", "dkVert"}},
      {0.8, {"pct80"}},
      {0.9, {"pct90"}},
  };
  for (const auto& [ratio, names] : kRatios)
    for (const char* n : names)
      if (preset == n) return ratio;
  return 0.5;
}

// An unresolved colour becomes 0, whose alpha byte is 0 too, so the line is transparent and not
// black.
UInt32 SolidARGB(const FlowSolidFill& fill) { return fill.m_resolved ? fill.GetARGB() : 0u; }

// Groupings as the layout's numbers, where 2 is stacked and 3 is stacked to 100 percent. An absent
// grouping counts as standard, 1. "clustered" is 1 for bars but 0 elsewhere, like an unknown word.
Int32 MapGrouping(const std::optional<std::string>& grouping, bool bar) {
  if (!grouping) return 1;
  if (*grouping == "stacked") return 2;
  if (*grouping == "percentStacked") return 3;
  if (*grouping == "standard") return 1;
  if (*grouping == "clustered") return bar ? 1 : 0;
  return 0;
}

// Marker names as layout numbers. "none" and names outside the table both give 0, so a caller that
// must tell them apart, as the scatter and bubble builders do, has to look at the name again.
Int32 MapSymbol(const std::string& symbol) {
  static const std::pair<const char*, Int32> kSymbols[] = {{"none", 0},  {"diamond", 4}, {"dot", 5},
                                                           {"square", 6}, {"circle", 7},  {"dash", 8},
                                                           {"plus", 9},   {"star", 10},   {"triangle", 11},
                                                           {"x", 12}};
  for (const auto& [name, style] : kSymbols)
    if (symbol == name) return style;
  return 0;
}

// Point maps of the values a series ended with, for labels and numbering.
std::vector<Int32> PointIndexes(const FlowNumberDataSource& source) {
  std::vector<Int32> out;
  for (const auto& [i, v] : source.PointValueMap()) out.push_back(i);
  return out;
}

// The warning quotes the series name, so the name must be set before values are read;
// BuildDataSeries keeps to that order.
void WarnSkipped(ChartBuildContext& ctx, UInt32 skipped, const SimpleChartDataSeries& series) {
  if (skipped == 0) return;
  ctx.Warn("Chart series \"" + series.Name() + "\": " + std::to_string(skipped) +
           " cached point(s) without index or value skipped");
}

// ---- Values and categories ----

void SetSeriesValuesFrom(const FlowNumberDataSource& source, SimpleChartDataSeries& series,
                         std::map<Int32, std::string>& formats, ChartBuildContext& ctx) {
  if (source.m_reference) {
    // A cache wins over the workbook's provider, which is read only where the reference has no
    // cache. The provider branch adds nothing to formats, so labels of such points fall back on
    // the series' format code.
    if (source.m_reference->m_cache) {
      WarnSkipped(ctx, source.m_reference->m_cache->SetSeriesValues(series, formats), series);
    } else if (source.m_reference->m_provider) {
      const ChartDataProvider& p = *source.m_reference->m_provider;
      std::map<Int32, double> values;
      for (const auto& [i, v] : p.m_values) values[static_cast<Int32>(i)] = v;
      // The point count goes along with the map because the map's size would not show gaps or
      // missing points at the end.
      series.SetData(values, p.m_point_count);
    }
  }
  // A literal is applied after the reference and not as an alternative to it.
  if (source.m_literal) WarnSkipped(ctx, source.m_literal->SetSeriesValues(series, formats), series);
}

void SetCategoriesFromProvider(const ChartDataProvider& p, SimpleChartAxis& axis) {
  // Text levels take precedence over the flat texts: level k of the provider becomes category
  // level k of the axis, with positions as keys. Flat texts fill level 0.
  if (!p.m_text_levels.empty()) {
    for (size_t k = 0; k < p.m_text_levels.size(); ++k) {
      std::map<Int32, std::string> labels;
      for (size_t i = 0; i < p.m_text_levels[k].size(); ++i) labels[static_cast<Int32>(i)] = p.m_text_levels[k][i];
      axis.SetCategories(static_cast<Int32>(k), labels);
    }
    return;
  }
  std::map<Int32, std::string> labels;
  for (const auto& [i, t] : p.m_texts) labels[static_cast<Int32>(i)] = t;
  axis.SetCategories(0, labels);
}

// The sources are tried in a fixed order, each reference preferring its cache to its provider, and
// the literals come last. Skipped points are counted over the number sources and reported in one
// warning.
void SetCategoriesFrom(const FlowCategoryDataSource& cat, SimpleChartAxis& axis, ChartBuildContext& ctx) {
  UInt32 skipped = 0;
  if (cat.m_string_reference) {
    if (cat.m_string_reference->m_cache) {
      cat.m_string_reference->m_cache->SetCategoriesFromLevels(axis);
    } else if (cat.m_string_reference->m_provider) {
      SetCategoriesFromProvider(*cat.m_string_reference->m_provider, axis);
    }
  }
  if (cat.m_number_reference) {
    if (cat.m_number_reference->m_cache) {
      skipped += cat.m_number_reference->m_cache->SetCategoriesString(axis);
    } else if (cat.m_number_reference->m_provider) {
      SetCategoriesFromProvider(*cat.m_number_reference->m_provider, axis);
    }
  }
  if (cat.m_string_literal) cat.m_string_literal->SetCategoriesFromLevels(axis);
  if (cat.m_number_literal) skipped += cat.m_number_literal->SetCategoriesString(axis);
  if (skipped != 0) ctx.Warn("Chart categories: " + std::to_string(skipped) + " cached point(s) without index or value skipped");
}

// X values become numbers on the axis and not label texts. With a provider this holds for string
// references too: its m_values are used, not its m_texts.
void SetCategoriesFromXValues(const FlowXValueDataSource& x, SimpleChartAxis& axis) {
  if (x.m_string_reference) {
    if (x.m_string_reference->m_cache) {
      x.m_string_reference->m_cache->SetCategoriesValue(axis);
    } else if (x.m_string_reference->m_provider) {
      std::map<Int32, double> data;
      for (const auto& [i, v] : x.m_string_reference->m_provider->m_values) data[static_cast<Int32>(i)] = v;
      axis.SetData(data);
    }
  }
  if (x.m_number_reference) {
    if (x.m_number_reference->m_cache) {
      x.m_number_reference->m_cache->SetCategoriesValue(axis);
    } else if (x.m_number_reference->m_provider) {
      std::map<Int32, double> data;
      for (const auto& [i, v] : x.m_number_reference->m_provider->m_values) data[static_cast<Int32>(i)] = v;
      axis.SetData(data);
    }
  }
  if (x.m_string_literal) x.m_string_literal->SetCategoriesValue(axis);
  if (x.m_number_literal) x.m_number_literal->SetCategoriesValue(axis);
}

// Gives the series its own x positions. Only number sources are read, so text x values leave the
// series without a domain and it depends on the axis.
void SetDomainFromXValues(const FlowXValueDataSource& x, SimpleChartDataSeries& series, ChartBuildContext& ctx) {
  if (x.m_number_reference) {
    if (x.m_number_reference->m_cache) {
      WarnSkipped(ctx, x.m_number_reference->m_cache->SetSeriesValuesDomain(series), series);
    } else if (x.m_number_reference->m_provider) {
      std::map<Int32, double> d;
      for (const auto& [i, v] : x.m_number_reference->m_provider->m_values) d[static_cast<Int32>(i)] = v;
      series.SetDataDomain(d);
    }
  }
  if (x.m_number_literal) WarnSkipped(ctx, x.m_number_literal->SetSeriesValuesDomain(series), series);
}

// ---- Labels, trendlines, error bars ----

void ApplyLabelShapeProperties(const FlowShapeProperties& p, Layout::SimpleChartDataLabel& label) {
  // The label background is set as one colour. A pattern is reduced to its blend and, being
  // applied after the solid fill, replaces it when both are present.
  if (p.m_line) ApplyLineProperties(*p.m_line, label.Border());
  if (p.m_fill.m_solid_fill && p.m_fill.m_solid_fill->m_resolved) label.Background().SetColor(p.m_fill.m_solid_fill->GetARGB());
  if (p.m_fill.m_pattern && p.m_fill.m_pattern->HasColors())
    label.Background().SetColor(PatternFillColor(*p.m_fill.m_pattern));
}

// Each size has its own mode: w (h) is the right (bottom) edge only when
// wMode (hMode) says "edge"; otherwise, as by default, it is a size. The
// mode of x or y says nothing about it.
bool WidthIsEdge(const FlowChartManualLayout& l) {
  // The caller must have checked m_w. An edge left of x is refused, so the width taken from it
  // cannot be negative: x 0.2 with edge 0.8 gives 0.6, while x 0.8 with w 0.2 is read as a size of
  // 0.2.
  return l.m_w_mode.value_or("factor") == "edge" && l.m_x && *l.m_x <= *l.m_w;
}
// The same rule as WidthIsEdge for the bottom edge, with the same need for m_h to be set.
bool HeightIsEdge(const FlowChartManualLayout& l) {
  return l.m_h_mode.value_or("factor") == "edge" && l.m_y && *l.m_y <= *l.m_h;
}

// Converts to Int32 without overflow: the clamp at 2.0e9 stays below the type's limit of
// 2147483647, beyond which the cast would be undefined. NaN and infinity give 0. Halves go to the
// even neighbour in the default rounding mode, so 2.5 gives 2.
Int32 Round(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<Int32>(std::nearbyint(std::clamp(v, -2.0e9, 2.0e9)));
}

// Layout values are fractions of the chart's size, turned here into chart units. On a chart 19200
// wide, x 0.1 is an offset of 1920, and with wMode "edge" a w of 0.3 gives a width of 3840, that
// is 0.2 of the chart.
void ApplyLabelLayout(const FlowChartManualLayout& l, Layout::SimpleChartDataLabel& label, const SimpleChart& chart) {
  const double w = chart.Width(), h = chart.Height();
  if (l.m_x) label.SetXPositionOffset(Round(w * *l.m_x));
  if (l.m_y) label.SetYPositionOffset(Round(h * *l.m_y));
  if (l.m_w) {
    const bool edge = WidthIsEdge(l);
    label.SetLabelWidth(Round(w * (edge ? *l.m_w - *l.m_x : *l.m_w)));
  }
  if (l.m_h) {
    const bool edge = HeightIsEdge(l);
    label.SetLabelHeight(Round(h * (edge ? *l.m_h - *l.m_y : *l.m_h)));
  }
}

bool IsTrue(const std::optional<bool>& v) { return v.value_or(false); }

// Builds one point's label over what the series-wide settings left. The content comes from the
// first source that applies: a text reference, field runs in brackets, typed text, or the show
// flags. Formatting follows only when the label ends up showing something.
void BuildDataLabel(const FlowChartDataLabel& d, SimpleChartDataSeries& series, const SimpleChart& chart) {
  if (!d.m_index) return;
  // An index past kMaxChartPointIndex is lowered to it here, whereas data points with such an
  // index are passed over in BuildDataSeries.
  const Int32 i = static_cast<Int32>(std::min<UInt32>(*d.m_index, kMaxChartPointIndex));
  if (IsTrue(d.m_deleted)) {
    series.RemoveDataLabel(i);
    return;
  }
  Layout::SimpleChartDataLabel& label = series.DataLabel(i);
  const FlowDmlParagraph* first = d.m_rich && d.m_text_body && !d.m_text_body->m_paragraphs.empty()
                                      ? &d.m_text_body->m_paragraphs[0]
                                      : nullptr;
  // Rich text counts only when its very first run has text. An empty first run, even with text
  // after it, falls through to the show flags.
  const bool rich = first != nullptr && !first->runs.empty() && !first->runs[0].text.empty();
  // Sets the five flags from the label's own elements, with an absent element counting as false.
  // It overwrites whatever the field runs had switched on.
  const auto collected = [&] {
    label.SetShowValue(IsTrue(d.m_show_value));
    label.SetShowSeriesName(IsTrue(d.m_show_series_name));
    label.SetShowCategoryName(IsTrue(d.m_show_category_name));
    label.SetShowPercentage(IsTrue(d.m_show_percent));
    label.SetShowBubbleSize(IsTrue(d.m_show_bubble_size));
  };
  if (d.m_text_reference) {
    label.SetSpecificValue(StringRef(d.m_text_reference->FirstCachedString()));
    label.SetShowSpecificValue(true);
  } else if (rich && first->runs[0].text[0] == '[') {
    // Starts from nothing shown, so that just the fields named in the runs are on. Runs "[CATEGORY
    // NAME]", "; " and "[VALUE]" switch on category and value; the "; " does not begin with a
    // bracket and is ignored.
    label.SetShowValue(false).SetShowSeriesName(false).SetShowCategoryName(false).SetShowPercentage(false);
    label.SetShowBubbleSize(false);
    for (const FlowDmlRun& r : first->runs) {
      if (r.text == "[VALUE]") {
        label.SetShowValue(true);
      } else if (r.text == "[SERIES NAME]") {
        label.SetShowSeriesName(true);
      } else if (r.text == "[CATEGORY NAME]") {
        label.SetShowCategoryName(true);
      } else if (r.text == "[PERCENTAGE]") {
        label.SetShowPercentage(true);
      } else if (r.text == "[BUBBLE SIZE]") {
        label.SetShowBubbleSize(true);
      } else if (!r.text.empty() && r.text[0] == '[') {
        // A bracketed field outside the five known ones cannot be shown as a field, so the label
        // goes back to its plain show flags and the remaining runs are not read.
        collected();
        break;
      }
    }
  } else if (rich) {
    // Typed text replaces the shown parts: the runs of a paragraph are joined as they are and
    // paragraphs are separated by a newline, so "Top" and "2020" become two lines.
    std::string text;
    for (size_t p = 0; p < d.m_text_body->m_paragraphs.size(); ++p) {
      if (p != 0) text += '\n';
      for (const FlowDmlRun& r : d.m_text_body->m_paragraphs[p].runs) text += r.text;
    }
    label.SetSpecificValue(StringRef(text));
    label.SetShowSpecificValue(true);
  } else {
    collected();
  }
  // A label that shows nothing is left without borders, position or format code.
  if (!label.ShowsAnything()) return;
  if (d.m_shape_properties) ApplyLabelShapeProperties(*d.m_shape_properties, label);
  if (d.m_position) label.SetLabelPosition(DetermineDataLabelPosition(*d.m_position));
  if (d.m_layout) ApplyLabelLayout(*d.m_layout, label, chart);
  if (d.m_number_format) label.SetFormatCode(StringRef(*d.m_number_format));
  if (d.m_separator) label.SetSeparator(*d.m_separator);
}

// Works from the general to the particular: show flags for the series, formatting for each point
// that has data, then the individually stated labels, which therefore override both. The separator
// comes last because it goes only to labels that have none by then.
void BuildDataLabels(const FlowChartDataLabels& d, SimpleChartDataSeries& series, const SimpleChart& chart,
                     const std::map<Int32, std::string>& point_formats, const std::optional<double>& text_size) {
  if (IsTrue(d.m_show_value)) series.SetShowAllDataLabels(true);
  if (IsTrue(d.m_show_category_name)) series.SetShowAllDataLabelCategories(true);
  if (IsTrue(d.m_show_series_name)) series.SetShowAllDataLabelSeries(true);
  if (IsTrue(d.m_show_percent)) series.SetShowAllDataLabelPercentages(true);
  if (IsTrue(d.m_show_data_labels_range)) series.SetShowAllDataLabelSpecificValues(true);
  // Point labels are touched one by one only when there is formatting to give them. Without it the
  // series-wide flags above are enough.
  if (d.m_text_properties || d.m_shape_properties || d.m_position || d.m_number_format || text_size) {
    for (const auto& [i, v] : series.Data()) {
      Layout::SimpleChartDataLabel& label = series.DataLabel(i);
      if (d.m_text_properties || text_size) {
        // The style is copied, changed and set back. A size stated in the label properties wins,
        // then the chart's text size, then 10 points; bold is off unless stated.
        Layout::SimpleParagraphStyle style = label.ParagraphStyle();
        ApplyTextStyle(d.m_text_properties ? &*d.m_text_properties : nullptr, style, text_size.value_or(10), false);
        label.SetParagraphStyle(style);
      }
      if (d.m_shape_properties) ApplyLabelShapeProperties(*d.m_shape_properties, label);
      if (d.m_position) label.SetLabelPosition(*d.m_position);
      // The format code comes from the labels themselves, else from the point's cached format,
      // else from the series. point_formats is filled while the values are read, so it has to be
      // complete before this call.
      if (d.m_number_format) {
        label.SetFormatCode(StringRef(*d.m_number_format));
      } else if (auto it = point_formats.find(i); it != point_formats.end() && !it->second.empty()) {
        label.SetFormatCode(StringRef(it->second));
      } else {
        label.SetFormatCode(StringRef(series.FormatCode()));
      }
    }
  }
  // These go after the loop above, so one label's own position, fill or format code replaces the
  // series-wide one.
  for (const FlowChartDataLabel& label : d.m_labels) BuildDataLabel(label, series, chart);
  // The series' separator serves the labels that state none.
  if (d.m_separator)
    for (const auto& [i, v] : series.Data())
      if (const auto* label = series.FindDataLabel(i); label != nullptr && !label->Separator())
        series.DataLabel(i).SetSeparator(*d.m_separator);
}

// Adds a trendline when a type is stated. The numbers for the kinds are shared by SetType and the
// automatic names, and a type outside the table keeps kind 0, whose name text is empty.
void BuildTrendline(const FlowChartTrendline& t, SimpleChartDataSeries& series) {
  if (!t.m_type || t.m_type->empty()) return;
  Layout::SimpleChartTrendline& flow = series.Trendline();
  static const std::pair<const char*, Int32> kKinds[] = {{"exp", 1},  {"linear", 2}, {"log", 3},
                                                         {"movingAvg", 4}, {"poly", 5}, {"power", 6}};
  Int32 kind = 0;
  for (const auto& [name, k] : kKinds)
    if (*t.m_type == name) kind = k;
  flow.SetType(kind);
  if (t.m_name) {
    flow.SetName(StringRef(*t.m_name));
  } else {
    std::string name;
    // Without a stated name one is composed from the kind and the series name. A moving average
    // over 3 periods of a series "Sales" becomes "3 per. Mov. Avg. (Sales)", a linear one "Linear
    // (Sales)". The series must have its name by now.
    if (kind == 4 && t.m_period) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%u per. ", static_cast<unsigned>(*t.m_period));
      name = buf;
    }
    // Indexed by kind, so the entries must stay in the order of the numbers in kKinds, with the
    // empty text at 0.
    static const char* const kTexts[] = {"", "Expon.", "Linear", "Log.", "Mov. Avg.", "Poly.", "Power"};
    name += kTexts[kind];
    name += " (";
    name += series.Name();
    name += ")";
    flow.SetName(StringRef(name));
  }
  if (t.m_display_r_squared) flow.SetDisplayRSqr(*t.m_display_r_squared);
  if (t.m_display_equation) flow.SetDisplayEquation(*t.m_display_equation);
  if (t.m_shape_properties && t.m_shape_properties->m_line) ApplyLineProperties(*t.m_shape_properties->m_line, flow.GetLineProperties());
  if (t.m_backward) flow.SetBackwardForecastPeriods(*t.m_backward);
  if (t.m_forward) flow.SetForwardForecastPeriods(*t.m_forward);
  if (t.m_intercept) flow.SetIntercept(&*t.m_intercept);
  if (t.m_order) flow.SetPolylineOrder(*t.m_order);
  if (t.m_period) flow.SetMovingAvgPeriod(*t.m_period);
  if (t.m_label) {
    if (t.m_label->m_layout) ApplyElementPosition(*t.m_label->m_layout, flow.LabelPosition());
    const auto& body = t.m_label->m_text_body;
    // The label's text properties (or its typed text's) format the equation
    // and R squared too, over the series' text.
    if (body) {
      Layout::SimpleParagraphStyle style = series.ParagraphStyle();
      ApplyTextStyle(&*body, style, style.GetFontSize(), style.GetBold());
      flow.SetLabelParagraphStyle(style);
    }
    // A body made from text properties alone only formats; its paragraphs are not typed content
    // and must not switch the equation off.
    if (body && !t.m_label->m_text_from_properties) {
      // Typed text is the label's content and replaces the equation and R².
      std::string text;
      // Turns true at the first paragraph that has runs, even if their text is empty. Empty
      // paragraphs before it add no newline, those after it do, and newlines at the end are cut
      // off below. If it stays false, the equation and R squared keep their settings.
      bool typed = false;
      for (const FlowDmlParagraph& p : body->m_paragraphs) {
        if (!text.empty() || typed) text += '\n';
        for (const FlowDmlRun& r : p.runs) text += r.kind == FlowDmlRun::kLineBreak ? std::string("\n") : r.text;
        typed = typed || !p.runs.empty();
      }
      if (typed) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        flow.SetLabelText(std::move(text));
        flow.SetDisplayEquation(false);
        flow.SetDisplayRSqr(false);
      }
    }
  }
}

// A direction other than "y" gives horizontal bars. An unknown bar type or value type matches
// nothing below and leaves the flow object's own default in place.
void BuildErrorBars(const FlowChartErrorBars& e, SimpleChartDataSeries& series) {
  Layout::SimpleChartErrorBars& flow = series.AddErrorBars();
  flow.SetIsVertical(e.m_direction == "y");
  if (e.m_bar_type == "both") flow.SetErrorBarsType(0);
  if (e.m_bar_type == "minus") flow.SetErrorBarsType(1);
  if (e.m_bar_type == "plus") flow.SetErrorBarsType(2);
  // The amounts are read only together with a value type, since without one they could not be
  // interpreted. Custom amounts are passed as maps by point index, the single value as one number
  // for the whole series.
  if (!e.m_value_type.empty()) {
    static const std::pair<const char*, Int32> kTypes[] = {
        {"fixedVal", 0}, {"percentage", 1}, {"stdDev", 2}, {"stdErr", 3}, {"cust", 4}};
    for (const auto& [name, t] : kTypes)
      if (e.m_value_type == name) flow.SetValueType(t);
    if (e.m_minus) flow.SetCustomMinusValues(e.m_minus->PointValueMap());
    if (e.m_plus) flow.SetCustomPlusValues(e.m_plus->PointValueMap());
    if (e.m_value) flow.SetValue(*e.m_value);
  }
  flow.SetShowEndCaps(!e.m_no_end_cap);
  if (e.m_shape_properties && e.m_shape_properties->m_line) ApplyLineProperties(*e.m_shape_properties->m_line, flow.Line());
}

// ---- The common series builder ----

void ApplyShapeFill(const FlowFillProperties& fill, Layout::SimpleChartFillProperties& out) { ApplyFill(fill, out); }

// The formula texts of the series' references: values, bubble sizes and
// the label range share key 195, the later replacing the earlier.
void KeepFormulaTexts(const FlowChartSeries& s, SimpleChartDataSeries& series, SimpleChartAxis& axis) {
  auto keep = [](const std::optional<std::string>& formula, auto& target, UInt16 key) {
    if (formula) target.SetProperty(key, StringRef(*formula));
  };
  if (s.m_values && s.m_values->m_reference) keep(s.m_values->m_reference->m_formula, series, 195);
  if (s.m_y_values && s.m_y_values->m_reference) keep(s.m_y_values->m_reference->m_formula, series, 195);
  if (s.m_bubble_sizes && s.m_bubble_sizes->m_reference) keep(s.m_bubble_sizes->m_reference->m_formula, series, 195);
  if (s.m_data_labels_range) keep(s.m_data_labels_range->m_formula, series, 195);
  if (s.m_x_values) {
    if (s.m_x_values->m_number_reference) keep(s.m_x_values->m_number_reference->m_formula, series, 196);
    if (s.m_x_values->m_string_reference) keep(s.m_x_values->m_string_reference->m_formula, series, 196);
  }
  if (s.m_categories) {
    if (s.m_categories->m_number_reference) keep(s.m_categories->m_number_reference->m_formula, axis, 197);
    if (s.m_categories->m_string_reference) keep(s.m_categories->m_string_reference->m_formula, axis, 197);
  }
  if (s.m_text && s.m_text->m_reference) keep(s.m_text->m_reference->m_formula, series, 198);
}

// The common path for the series of the chart types here: it adds a series, then sets name,
// values, categories, markers, lines and fills, points, labels, error bars and trendline. The
// order matters, as warnings and trendline names use the series name and labels walk the data. The
// caller gets the new series back to set what is special to its chart type.
SimpleChartDataSeries& BuildDataSeries(const FlowChartSeries& s, SimpleChart& chart, Int32 option, Int32 value_axis,
                                       Int32 domain_axis, bool pie, ChartBuildContext& ctx, Int32 grouping,
                                       Int32 group) {
  // Pies, doughnuts and sunbursts colour their points from the palette.
  const bool vary_colors = option == 3 || option == 5 || option == 12;
  SimpleChartDataSeries& series = *chart.AddSeries();
  series.SetGrouping(grouping).SetGroupIndex(group).SetOption(option).SetValueAxisId(value_axis);
  series.SetDomainAxisId(domain_axis);
  // The unsigned index is capped at the largest Int32, so the cast cannot turn it negative.
  if (s.m_index) series.SetIndex(static_cast<Int32>(std::min<UInt32>(*s.m_index, 0x7FFFFFFF)));
  if (s.m_text) {
    const auto& ref = s.m_text->m_reference;
    if (ref && ref->m_cache) {
      series.SetName(StringRef(ref->m_cache->JoinedText()));
    } else if (ref && ref->m_provider && !ref->m_provider->m_texts.empty()) {
      // A name spread over several cells is joined with single spaces and empty cells are left
      // out: "North", "" and "2020" give "North 2020".
      std::string joined;
      for (const auto& [i, t] : ref->m_provider->m_texts) {
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
      }
      series.SetName(StringRef(joined));
    }
    // A literal name comes last and so replaces one taken from the reference.
    if (s.m_text->m_literal) series.SetName(StringRef(*s.m_text->m_literal));
  }
  // Reaches the axis directly, because the formula of the categories is kept on the domain axis
  // and not on the series.
  if (ctx.formula_flag != 0) KeepFormulaTexts(s, series, chart.Axes().Axis(domain_axis));
  std::map<Int32, std::string> point_formats;
  // Values and y values fill the same data of the series. Both go before the categories, where the
  // pie and y-only cases count the points already set.
  if (s.m_values) SetSeriesValuesFrom(*s.m_values, series, point_formats, ctx);
  if (s.m_y_values) SetSeriesValuesFrom(*s.m_y_values, series, point_formats, ctx);
  if (s.m_bubble_sizes) {
    const FlowNumberDataSource& b = *s.m_bubble_sizes;
    if (b.m_reference && b.m_reference->m_cache) {
      WarnSkipped(ctx, b.m_reference->m_cache->SetMarkerSeriesValues(series), series);
    } else if (b.m_reference && b.m_reference->m_provider) {
      std::map<Int32, double> m;
      for (const auto& [i, v] : b.m_reference->m_provider->m_values) m[static_cast<Int32>(i)] = v;
      series.SetMarkerData(m);
    }
    if (b.m_literal) WarnSkipped(ctx, b.m_literal->SetMarkerSeriesValues(series), series);
  }
  SimpleChartAxis& axis = chart.Axes().Axis(domain_axis);
  // The axis takes its categories from the first series that supplies them. Later series on the
  // same axis do not overwrite those labels, but one with x values still gets its own domain in
  // the branch at the end.
  if (axis.Categories(0).empty()) {
    if (s.m_categories) {
      SetCategoriesFrom(*s.m_categories, axis, ctx);
    } else if (s.m_x_values) {
      SetCategoriesFromXValues(*s.m_x_values, axis);
      SetDomainFromXValues(*s.m_x_values, series, ctx);
    } else if (pie && s.m_values) {
      // Keys 1 to n for the n values the series holds, never more.
      std::map<Int32, std::string> blank;
      const size_t n = series.Data().size();
      for (size_t i = 1; i <= n; ++i) blank[static_cast<Int32>(i)] = std::string();
      axis.SetCategories(0, blank);
    } else if (s.m_y_values) {
      // Y values without x values are placed at 1, 2, 3 and so on: three points give the axis the
      // numbers 1, 2, 3 under the keys 0, 1, 2.
      std::map<Int32, double> numbers;
      const size_t n = series.Data().size();
      for (size_t i = 0; i < n; ++i) numbers[static_cast<Int32>(i)] = static_cast<double>(i + 1);
      axis.SetData(numbers);
    }
  } else if (s.m_x_values) {
    SetDomainFromXValues(*s.m_x_values, series, ctx);
  }
  if (s.m_marker) {
    const FlowChartMarker& m = *s.m_marker;
    if (m.m_symbol) series.SetMarkerStyle(MapSymbol(*m.m_symbol));
    if (m.m_size) series.SetMarkerSize(*m.m_size);
    if (m.m_shape_properties) {
      if (m.m_shape_properties->m_line) ApplyLineProperties(*m.m_shape_properties->m_line, series.MarkerBorder());
      ApplyShapeFill(m.m_shape_properties->m_fill, series.MarkerFill());
    }
  }
  if (s.m_shape_properties) {
    if (s.m_shape_properties->m_line) ApplyLineProperties(*s.m_shape_properties->m_line, series.Line());
    // Where points are coloured from the palette, an automatic fill is left off, since it would
    // give the whole series one colour in place of the palette's.
    if (!(vary_colors && s.m_automatic_fill)) ApplyShapeFill(s.m_shape_properties->m_fill, series.Fill());
  }
  if (s.m_smooth) series.SetSmoothLine(*s.m_smooth);
  // The distance by which slices are pulled out is capped at 400, which also keeps the cast within
  // Int32.
  if (s.m_explosion) series.SetPointExplosion(static_cast<Int32>(std::min<UInt32>(*s.m_explosion, 400)));
  for (const FlowChartDataPoint& pt : s.m_data_points) {
    // Without a usable index there is no point to format, so the entry is passed over silently.
    if (!pt.m_index || *pt.m_index > kMaxChartPointIndex) continue;
    const Int32 i = static_cast<Int32>(*pt.m_index);
    if (pt.m_shape_properties) {
      const FlowShapeProperties& p = *pt.m_shape_properties;
      if (p.m_line) ApplyLineProperties(*p.m_line, series.PointLine(i));
      const FlowFillProperties& f = p.m_fill;
      // PointFill(i) is asked for only when there is a resolved colour, a pattern with colours or
      // a valid gradient to put there, so other points are left to the series' fill.
      if ((f.m_solid_fill && f.m_solid_fill->m_resolved) || (f.m_pattern && f.m_pattern->HasColors()) ||
          (f.m_gradient && f.m_gradient->IsValid()))
        ApplyShapeFill(f, series.PointFill(i));
    }
    if (pt.m_explosion) series.SetPointExplosion(i, static_cast<Int32>(std::min<UInt32>(*pt.m_explosion, 400)));
    if (pt.m_marker) {
      const FlowChartMarker& m = *pt.m_marker;
      if (m.m_symbol) series.SetPointMarkerStyle(i, MapSymbol(*m.m_symbol));
      if (m.m_size) series.SetPointMarkerSize(i, *m.m_size);
      if (m.m_shape_properties) {
        const FlowShapeProperties& p = *m.m_shape_properties;
        // Only resolved colours and gradients with stops reach the marker:
        // an unresolved colour would paint black, a gradient without stops
        // cannot be built.
        if (p.m_fill.m_solid_fill && p.m_fill.m_solid_fill->m_resolved)
          series.PointMarkerFill(i).SetColor(p.m_fill.m_solid_fill->GetARGB());
        if (p.m_fill.m_gradient && p.m_fill.m_gradient->IsValid()) {
          if (auto g = ChartGradientOf(*p.m_fill.m_gradient)) series.PointMarkerFill(i).SetGradient(&*g);
        }
        if (p.m_line && p.m_line->m_solid_fill && p.m_line->m_solid_fill->m_resolved)
          series.PointMarkerBorder(i).SetColor(p.m_line->m_solid_fill->GetARGB());
        // The width is set apart from the colour, so a marker border may state either one alone.
        if (p.m_line && p.m_line->m_width) series.PointMarkerBorder(i).SetThickness(*p.m_line->m_width);
      }
    }
  }
  // Runs after the data and point formats are in, as it goes through the points of the series and
  // looks their formats up.
  if (s.m_data_labels) BuildDataLabels(*s.m_data_labels, series, chart, point_formats, ctx.text_size);
  if (s.m_data_labels_range && s.m_data_labels_range->m_cache) {
    for (const FlowStringPoint& p : s.m_data_labels_range->m_cache->m_string_pts) {
      // A cached label needs an index that the cache accepts and at least one value; the first
      // value is the one used.
      if (!p.m_idx || p.m_value.empty() || !s.m_data_labels_range->m_cache->IsUsableIndex(*p.m_idx)) continue;
      Layout::SimpleChartDataLabel& label = series.DataLabel(static_cast<Int32>(*p.m_idx));
      // Text that a label already has, typed or from its own reference, is kept over the text from
      // the label range.
      if (label.SpecificValue().empty()) label.SetSpecificValue(StringRef(p.m_value[0]));
    }
  } else if (s.m_data_labels_range && s.m_data_labels_range->m_provider) {
    for (const auto& [i, t] : s.m_data_labels_range->m_provider->m_texts)
      series.DataLabel(static_cast<Int32>(i)).SetSpecificValue(StringRef(t));
  }
  for (const FlowChartErrorBars& e : s.m_error_bars) BuildErrorBars(e, series);
  if (s.m_trendline && s.m_trendline->m_type) BuildTrendline(*s.m_trendline, series);
  // True when the y values point at a workbook range that proved empty. The series is still built
  // but gets no legend entry.
  const bool empty_y = s.m_y_values && s.m_y_values->m_reference && s.m_y_values->m_reference->m_provider &&
                       s.m_y_values->m_reference->m_provider->m_empty;
  series.SetShowInLegend(!empty_y);
  return series;
}

void SetCategoryColors(SimpleChart& chart, const std::vector<UInt32>& colors) {
  // An empty list is passed as a null pointer with count 0, so the result does not depend on what
  // data() returns for an empty vector.
  chart.SetCategoryFillColors(colors.empty() ? nullptr : colors.data(), static_cast<UInt32>(colors.size()));
}

// ---- Chart frame ----

void ApplyTextStyle(const FlowTextBody* body, Layout::SimpleParagraphStyle& style, double default_size,
                    bool default_bold) {
  // Starts from the caller's defaults and lets the text body override them. Size and bold have a
  // default from the caller; italic, face and colour stay optional, so when they are not stated
  // the style keeps what it had.
  double size = default_size;
  bool bold = default_bold;
  std::optional<bool> italic;
  std::optional<std::string> face;
  std::optional<UInt32> colour;
  if (body != nullptr && !body->m_paragraphs.empty()) {
    // Only the first paragraph and its first run decide the style, because a chart text is given
    // one style for its whole length.
    const FlowDmlParagraph& p = body->m_paragraphs[0];
    const FlowDmlRunProperties* props = nullptr;
    if (!p.runs.empty() && p.runs[0].properties) props = &*p.runs[0].properties;
    // Takes over just the properties that are stated, so calling it for the defaults and then for
    // the run lets the run win one by one: defaults of 12 points bold with a run of 9 points give
    // 9 points bold.
    const auto pick = [&](const FlowDmlRunProperties* r) {
      if (r == nullptr) return;
      if (r->size) size = *r->size;
      if (r->bold) bold = *r->bold;
      if (r->italic) italic = *r->italic;
      // Theme references ("+mn-lt") keep the chart's own face.
      if (r->latin && !r->latin->empty() && (*r->latin)[0] != '+') face = *r->latin;
      if (r->fill && r->fill->m_resolved) colour = r->fill->GetARGB();
    };
    pick(p.default_run_properties ? &*p.default_run_properties : nullptr);
    pick(props);
  }
  // A size that is zero, negative, not finite or 400 and above is ignored, and the style keeps its
  // earlier size.
  if (std::isfinite(size) && size > 0 && size < 400) style.SetFontSize(size);
  // Set every time, unlike the properties below: without a stated value the default also switches
  // off a bold that the style had.
  style.SetBold(bold);
  if (italic) style.SetItalic(*italic);
  if (face) style.SetFontFace(StringRef(*face));
  if (colour) style.SetColor(Layout::ColorValue{*colour, false});
}

// The size the first paragraph of a text body states (its defaults, then
// its first run), if any.
std::optional<double> StatedTextSize(const FlowTextBody& body) {
  // Follows the same order as ApplyTextStyle but reports whether a size was stated at all, which a
  // default would hide.
  if (body.m_paragraphs.empty()) return std::nullopt;
  const FlowDmlParagraph& p = body.m_paragraphs[0];
  std::optional<double> size;
  if (p.default_run_properties && p.default_run_properties->size) size = *p.default_run_properties->size;
  if (!p.runs.empty() && p.runs[0].properties && p.runs[0].properties->size) size = *p.runs[0].properties->size;
  // Uses the limits of ApplyTextStyle, so a size refused there is not passed on to the title, axes
  // and labels as the chart's text size.
  if (size && !(std::isfinite(*size) && *size > 0 && *size < 400)) size.reset();
  return size;
}

// The title's own text comes first and the cached text of its reference fills in when that is
// empty. The title is marked as shown even if the text stays empty.
void BuildChartTitle(const FlowChartTitle& t, Layout::SimpleChartTitle& title, double default_size, bool bold) {
  std::string text = t.PlainText();
  if (text.empty() && t.m_text_reference) text = t.m_text_reference->FirstCachedString();
  title.SetShowTitle(true);
  title.SetText(StringRef(text));
  ApplyTextStyle(t.m_text_body ? &*t.m_text_body : nullptr, title.ParagraphStyle(), default_size, bold);
  if (t.m_layout) ApplyElementPosition(*t.m_layout, title.Position());
  // The layout turns the other way round from the file, hence the minus: a stated 90 is passed as
  // -90.
  if (t.m_rotation) title.SetRotation(-*t.m_rotation);
}

// An absent tick mark counts as "cross", while an unknown word gives 0, the same as "none".
Int32 TickMark(const std::optional<std::string>& v) {
  if (!v || *v == "cross") return 1;
  if (*v == "in") return 2;
  if (*v == "out") return 3;
  return 0;
}

// Days are the fallback: 1 is returned for a word other than "months" and "years".
Int32 TimeUnit(const std::string& v) { return v == "months" ? 2 : v == "years" ? 3 : 1; }

// Fills the axis that the series look up by the same id, so an axis without an id is skipped. Most
// settings are passed on only when stated, which leaves the layout's defaults in force for the
// rest. It runs before the chart types are built, so they may still change the axis.
void BuildAxis(const FlowChartAxis& a, SimpleChart& chart, bool category, const std::optional<double>& text_size) {
  if (!a.m_id) return;
  // The same 32 bits to Int32 as the series' axis ids, so ids above
  // 0x7FFFFFFF still meet their series.
  SimpleChartAxis& axis = chart.Axes().Axis(static_cast<Int32>(*a.m_id));
  if (category) axis.SetIsCategoryAxis(true);
  // A deleted axis is hidden but still built, because its scaling and crossing go on shaping the
  // series tied to it.
  if (a.m_deleted) axis.SetShowAxis(!*a.m_deleted);
  if (category && a.m_date_axis.value_or(false)) axis.SetTimeAxis(true);
  if (a.m_number_format && a.m_number_format->m_format_code) axis.SetFormatCode(StringRef(*a.m_number_format->m_format_code));
  if (a.m_scaling) {
    if (a.m_scaling->m_max) axis.SetMaxValue(*a.m_scaling->m_max);
    if (a.m_scaling->m_min) axis.SetMinValue(*a.m_scaling->m_min);
    if (a.m_scaling->m_orientation) axis.SetReversed(*a.m_scaling->m_orientation == "maxMin");
    if (a.m_scaling->m_log_base) axis.SetLogBase(*a.m_scaling->m_log_base);
  }
  if (a.m_base_time_unit) axis.SetBaseTimeUnit(TimeUnit(*a.m_base_time_unit));
  if (a.m_major_time_unit) axis.SetMajorTimeUnit(TimeUnit(*a.m_major_time_unit));
  if (a.m_minor_time_unit) axis.SetMinorTimeUnit(TimeUnit(*a.m_minor_time_unit));
  // Zero and negative units are ignored here and below, since no step or divisor can be made from
  // them.
  if (a.m_major_unit && *a.m_major_unit > 0) axis.SetMajorUnit(*a.m_major_unit);
  if (a.m_minor_unit && *a.m_minor_unit > 0) axis.SetMinorUnit(*a.m_minor_unit);
  if (a.m_display_units && *a.m_display_units > 0) axis.SetDisplayUnit(*a.m_display_units);
  axis.SetTickMark(TickMark(a.m_major_tick_mark));
  axis.SetMinorTickMark(TickMark(a.m_minor_tick_mark));
  // 1 puts the crossing between categories and 2 on them; another word gives 0.
  if (a.m_cross_between) axis.SetAxisPosition(*a.m_cross_between == "between" ? 1 : *a.m_cross_between == "midCat" ? 2 : 0);
  if (a.m_crosses_at) axis.SetCrossAtValue(*a.m_crosses_at);
  // Only the two ends need a setting. A different word, such as "autoZero", leaves the crossing as
  // it is.
  if (a.m_crosses && *a.m_crosses == "max") axis.SetCrossAtMaxValue(true);
  if (a.m_crosses && *a.m_crosses == "min") axis.SetCrossAtMinValue(true);
  if (a.m_cross_axis) axis.SetCrossAxisId(static_cast<Int32>(*a.m_cross_axis));
  // The cap of 100000 keeps the cast within Int32 for both intervals.
  if (a.m_tick_mark_skip) axis.SetIntervalBetweenMarks(static_cast<Int32>(std::min<UInt32>(*a.m_tick_mark_skip, 100000)));
  if (a.m_tick_label_skip) axis.SetIntervalBetweenLabels(static_cast<Int32>(std::min<UInt32>(*a.m_tick_label_skip, 100000)));
  if (a.m_tick_label_position) {
    const std::string& p = *a.m_tick_label_position;
    // An unknown position is treated as "nextTo".
    axis.SetTickLabelPosition(p == "nextTo" ? 1 : p == "high" ? 2 : p == "low" ? 3 : p == "none" ? 4 : 1);
  }
  if (a.m_major_gridlines) {
    // Gridlines are shown once asked for; their colour comes from their
    // own or the style's line.
    Layout::SimpleChartLineProperties& g = axis.MajorGridlinesObject();
    // The light grey goes in first, so a stated line that gives a width but no colour still has
    // one. A line stated as no fill replaces it with 0.
    g.SetColor(0xFFD9D9D9);
    if (a.m_major_gridlines->m_shape_properties && a.m_major_gridlines->m_shape_properties->m_line)
      ApplyLineProperties(*a.m_major_gridlines->m_shape_properties->m_line, g);
  }
  if (a.m_minor_gridlines) {
    Layout::SimpleChartLineProperties& g = axis.MinorGridlinesObject();
    // The same order as for the major gridlines, with a paler grey.
    g.SetColor(0xFFF2F2F2);
    if (a.m_minor_gridlines->m_shape_properties && a.m_minor_gridlines->m_shape_properties->m_line)
      ApplyLineProperties(*a.m_minor_gridlines->m_shape_properties->m_line, g);
  }
  if (a.m_shape_properties && a.m_shape_properties->m_line) ApplyLineProperties(*a.m_shape_properties->m_line, axis.Line());
  if (a.m_text_properties || text_size) {
    Layout::SimpleParagraphStyle style = axis.LabelParagraphStyle();
    // Axis labels take their own stated size, else the chart's text size, else 9 points, and are
    // not bold by default.
    ApplyTextStyle(a.m_text_properties ? &*a.m_text_properties : nullptr, style, text_size.value_or(9), false);
    axis.SetLabelParagraphStyle(style);
  }
  if (a.m_title) {
    // Axis titles are bold by default and 10 points, whereas the chart title is passed its size
    // from the context and is not bold.
    BuildChartTitle(*a.m_title, axis.Title(), text_size.value_or(10), true);
  } else {
    // Switched off explicitly, so an axis without a title element shows none whatever the default
    // of the title object.
    axis.Title().SetShowTitle(false);
  }
  if (a.m_position) {
    const std::string& p = *a.m_position;
    // Left, top and right are 0, 1 and 2; "b" and unknown letters give 3.
    axis.SetTitlePosition(p == "l" ? 0 : p == "t" ? 1 : p == "r" ? 2 : 3);
  }
  if (category && a.m_no_multi_level_labels) axis.SetShowMultiLevelLabels(!*a.m_no_multi_level_labels);
}

}  // namespace

// ---- Helpers ----

void ApplyLineProperties(const FlowOutline& outline, Layout::SimpleChartLineProperties& line) {
  // No fill ends the work at once with a transparent colour; width, dash and caps of the outline
  // are not read.
  if (outline.m_no_fill.value_or(false)) {
    line.SetColor(0);
    return;
  }
  // Negative and non-finite widths are dropped and the line keeps its thickness; larger ones are
  // capped at 1584 points.
  if (outline.m_width && std::isfinite(*outline.m_width) && *outline.m_width >= 0)
    line.SetThickness(std::min(*outline.m_width, 1584.0));
  // An unresolved colour arrives as 0 and makes the line transparent.
  if (outline.m_solid_fill) line.SetColor(SolidARGB(*outline.m_solid_fill));
  if (outline.m_gradient && outline.m_gradient->IsValid())
    if (auto g = ChartGradientOf(*outline.m_gradient)) line.SetGradient(&*g);
  if (outline.m_cap) {
    const std::string cap = EnumToken(*outline.m_cap);
    // Square is 3, flat is 2, and other tokens, round among them, give 1.
    line.SetLineCapType(cap == "sq" ? 3 : cap == "flat" ? 2 : 1);
  }
  // Set even when no join is stated, in which case it is 1. A bevel wins over a miter.
  line.SetLineJoinType(outline.m_bevel.value_or(false) ? 3 : outline.m_miter ? 2 : 1);
  if (outline.m_dash) {
    // Preset dashes scale with the line; a line whose width comes later from
    // the defaults is dashed for the thinnest default (0.75 pt).
    std::vector<Int32> lengths;
    if (const std::vector<double>* dash = PresetDash(EnumToken(*outline.m_dash))) {
      // Dash lengths are multiples of the line width in 1/40 point, so the thickness must be set
      // above. For a 2 point line the unit is 80, and a dash of 4 becomes 320.
      const double unit = 40.0 * (line.Thickness() > 0 ? line.Thickness() : 0.75);
      // A length that rounds to 0 is raised to 1, so a very thin line keeps dashes of a real
      // length.
      for (double d : *dash) lengths.push_back(std::max(1, static_cast<Int32>(std::lround(d * unit))));
    }
    // An unknown dash name leaves the list empty, and a pattern of length 0 is set.
    line.SetDashPattern(lengths.data(), static_cast<UInt32>(lengths.size()));
  }
}

// Blends foreground and background into one colour for places that cannot draw a pattern. The four
// bytes, alpha included, are mixed separately. For "pct25" with black on white each colour byte is
// 255 * 0.75 = 191.25, rounded to 191, and alpha stays 255, giving 0xFFBFBFBF. A missing colour
// counts as 0 and so also lowers the alpha.
UInt32 PatternFillColor(const FlowPatternFill& pattern) {
  const double r = PatternRatio(EnumToken(pattern.m_preset));
  const UInt32 fg = pattern.m_foreground.IsPresent() ? pattern.m_foreground.GetARGB() : 0;
  const UInt32 bg = pattern.m_background.IsPresent() ? pattern.m_background.GetARGB() : 0;
  UInt32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double f = (fg >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
    const double v = std::max(0.0, std::nearbyint(f * r + b * (1 - r)));
    out |= static_cast<UInt32>(std::min(v, 255.0)) << shift;
  }
  return out;
}

// Passes the fractions on unscaled, unlike ApplyLabelLayout, which turns them into chart units.
// Values that are not stated leave the element's own position. A width given as an edge is reduced
// by x, so x 0.1 and edge 0.7 give 0.6.
void ApplyElementPosition(const FlowChartManualLayout& l, Layout::SimpleChartElementPosition& position) {
  if (l.m_x) position.SetXPosition(*l.m_x);
  if (l.m_y) position.SetYPosition(*l.m_y);
  if (l.m_w) {
    const bool edge = WidthIsEdge(l);
    position.SetWidth(edge ? *l.m_w - *l.m_x : *l.m_w);
  }
  if (l.m_h) {
    const bool edge = HeightIsEdge(l);
    position.SetHeight(edge ? *l.m_h - *l.m_y : *l.m_h);
  }
}

// Returns whether something was set in out; false means it is unchanged. The kinds are applied in
// the order solid, pattern, gradient, so a pattern's blend replaces a solid colour, and a gradient
// is set in addition to the colour.
bool ApplyFill(const FlowFillProperties& fill, Layout::SimpleChartFillProperties& out) {
  bool any = false;
  // No fill also returns true, since a transparent colour was set. A caller that wants to know
  // whether something is visible has to test for it separately, as ApplyAreaFormat does.
  if (fill.m_no_fill.value_or(false)) {
    out.SetColor(0);
    return true;
  }
  if (fill.m_solid_fill && fill.m_solid_fill->m_resolved) {
    out.SetColor(fill.m_solid_fill->GetARGB());
    any = true;
  }
  if (fill.m_pattern && fill.m_pattern->HasColors()) {
    out.SetColor(PatternFillColor(*fill.m_pattern));
    any = true;
  }
  if (fill.m_gradient && fill.m_gradient->IsValid()) {
    if (auto g = ChartGradientOf(*fill.m_gradient)) {
      out.SetGradient(&*g);
      any = true;
    }
  }
  return any;
}

// Gives an automatic title its text before the chart is built. PrepareChartSpace calls it once for
// each chart type; once a text is filled in, the title no longer counts as automatic and later
// calls leave it alone.
void SetDefaultTitle(FlowChart& chart, const std::vector<FlowChartSeries>& series) {
  if (!chart.m_title || !chart.m_title->m_text_body) return;
  FlowTextBody& body = *chart.m_title->m_text_body;
  if (body.m_paragraphs.size() != 1) return;
  FlowDmlParagraph& p = body.m_paragraphs[0];
  // An automatic title: one paragraph without runs, or with the one empty
  // run the collection adds.
  const bool automatic = p.runs.empty() || (p.runs.size() == 1 && p.runs[0].text.empty() && !chart.m_title->m_text_reference);
  // A title of text properties alone is automatic too: Office shows it.
  if (!automatic) return;
  std::optional<std::string> text;
  // A chart type with one named series takes that name as title: a series "Sales" gives "Sales".
  // If the name has neither a cached text nor a literal, the title is left as it was.
  if (series.size() == 1 && series[0].m_text) {
    const FlowChartSeriesText& t = *series[0].m_text;
    if (t.m_reference && t.m_reference->m_cache && !t.m_reference->m_cache->m_string_pts.empty()) {
      text = t.m_reference->m_cache->JoinedText();
    } else if (t.m_literal) {
      text = *t.m_literal;
    }
    if (!text) return;
  } else {
    // Several series, none, or one without a name element lead here; the title's own reference is
    // preferred to the fixed text.
    text = chart.m_title->m_text_reference ? chart.m_title->m_text_reference->FirstCachedString() : "Chart Title";
  }
  // The new run replaces an empty one and has no properties of its own, so the paragraph's default
  // run properties go on styling the title.
  FlowDmlRun run;
  run.text = *text;
  p.runs.clear();
  p.runs.push_back(std::move(run));
}

// ---- Chart-type build operations ----

void FlowChartBase::BuildNumberedCategories(SimpleChart& chart, const std::vector<const FlowChartSeries*>& contributors,
                                            bool always, bool blank) {
  // Numbers the categories of series that have none, using the union of their point indexes.
  // Points 0, 1 and 3 are labelled "1", "2" and "4". Each contributor must have values, which
  // NumberingContributors ensures, and the first axis id must exist.
  if (contributors.empty()) return;
  std::set<Int32> indexes;
  for (const FlowChartSeries* s : contributors)
    for (Int32 i : PointIndexes(*s->m_values)) indexes.insert(i);
  SimpleChartAxis& axis = chart.Axes().Axis(static_cast<Int32>(m_axis_ids[0]));
  // Unless always is set, labels that some series already gave the axis are kept. For that reason
  // the builders call this after their series.
  if (!always && !axis.Categories(0).empty()) return;
  std::map<Int32, std::string> labels;
  // Widened to Int64 first, so adding 1 to the largest Int32 index cannot overflow.
  for (Int32 i : indexes) labels[i] = blank ? std::string() : std::to_string(static_cast<Int64>(i) + 1);
  axis.SetCategories(0, labels);
}

namespace {

// The pointers refer into the given vector and are valid only while it is not changed; the callers
// use them at once.
std::vector<const FlowChartSeries*> NumberingContributors(const std::vector<FlowChartSeries>& series) {
  std::vector<const FlowChartSeries*> out;
  for (const FlowChartSeries& s : series)
    if (s.m_categories_absent.value_or(false) && s.m_values) out.push_back(&s);
  return out;
}

}  // namespace

// Axis id 1 is the value axis and id 0 the domain axis, as in the other builders that use
// m_axis_ids.
void FlowAreaChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  const Int32 grouping = MapGrouping(m_grouping, false);
  for (const FlowChartSeries& s : m_series) {
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 1, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, grouping, m_chart_index);
    f.SetDisplayType(2).SetFillArea(true);
  }
  // Passing true for always lets the numbers replace labels that another series of the chart has
  // set.
  BuildNumberedCategories(chart, NumberingContributors(m_series), true, false);
}

void FlowBarChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  const Int32 grouping = MapGrouping(m_grouping, true);
  // Only an explicit "bar" direction lies flat and gets option 2; without a direction the chart
  // stands as columns.
  const bool horizontal = m_bar_direction && m_bar_direction->value_or("") == "bar";
  if (m_series_lines) {
    // Black at 0.75 points is set first, so a stated line needs to give only what differs.
    chart.SeriesLines().SetColor(0xFF000000).SetThickness(0.75);
    if (m_series_lines->m_shape_properties && m_series_lines->m_shape_properties->m_line)
      ApplyLineProperties(*m_series_lines->m_shape_properties->m_line, chart.SeriesLines());
  }
  SimpleChartAxis& value_axis = chart.Axes().Axis(static_cast<Int32>(m_axis_ids[1]));
  if (m_gap_width) value_axis.SetColumnGapWidth(*m_gap_width);
  if (m_overlap) {
    // A stated overlap wins. Without one, stacked and percent-stacked 3-D bars get 100, which puts
    // the series of a stack exactly over one another instead of side by side.
    value_axis.SetSeriesOverlap(*m_overlap);
  } else if (m_3d && (grouping == 2 || grouping == 3)) {
    value_axis.SetSeriesOverlap(100);
  }
  // Stays true only if there are series and none of them has a usable value; a series without
  // values does not clear it.
  bool all_na = !m_series.empty();
  for (const FlowChartSeries& s : m_series) {
    BuildDataSeries(s, chart, horizontal ? 2 : 1, static_cast<Int32>(m_axis_ids[1]), static_cast<Int32>(m_axis_ids[0]),
                    false, ctx, grouping, m_chart_index);
    if (s.m_values && !s.m_values->AllNA()) all_na = false;
  }
  if (all_na && m_grouping && *m_grouping == "stacked") {
    // With nothing to derive a scale from, the value axis is fixed to 0 to 1.2. The axes were
    // built earlier in BuildChartSpace, so this also replaces a stated minimum and maximum.
    value_axis.SetMaxValue(1.2);
    value_axis.SetMinValue(0);
  }
  // One series marked with empty numeric categories is enough to make the generated labels blank.
  // The positions are still created, but with empty texts.
  bool blank = false;
  for (const FlowChartSeries& s : m_series)
    if (s.m_categories_absent.value_or(false) && s.m_empty_numeric_categories.value_or(false)) blank = true;
  BuildNumberedCategories(chart, NumberingContributors(m_series), false, blank);
}

void FlowLineChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  const Int32 grouping = MapGrouping(m_grouping, false);
  for (const FlowChartSeries& s : m_series) {
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 1, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, grouping, m_chart_index);
    // Display type 5 goes with markers enabled for the chart, 2 with a plain line.
    f.SetDisplayType(m_marker.value_or(false) ? 5 : 2);
  }
  // Here always is false, so numbers are filled in only if no series has given the axis labels.
  BuildNumberedCategories(chart, NumberingContributors(m_series), false, false);
  if (m_hi_low_lines && m_hi_low_lines->m_line) ApplyLineProperties(*m_hi_low_lines->m_line, chart.CreateHiLowLines());
}

void FlowRadarChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  for (const FlowChartSeries& s : m_series) {
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 6, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, 1, m_chart_index);
    // Radar series share the line display type; a filled radar differs just by the filled area.
    f.SetDisplayType(2).SetFillArea(m_filled);
  }
  BuildNumberedCategories(chart, NumberingContributors(m_series), true, false);
}

void FlowSurfaceChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  for (const FlowChartSeries& s : m_series) {
    // A surface is built like an unmarked, ungrouped line chart: option 1, grouping 1 and group
    // index 0, with display type 2.
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 1, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, 1, 0);
    f.SetDisplayType(2);
  }
  BuildNumberedCategories(chart, NumberingContributors(m_series), true, false);
}

void FlowScatterChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  // Marker styles by position, in the numbering of MapSymbol: 6 is a square, 11 a triangle, 12 an
  // x. They are given to series that state no usable marker.
  static const Int32 kCycle[10] = {6, 11, 12, 10, 7, 9, 4, 5, 8, 4};
  // With up to six series the count starts at 9, so the first three get 4, 6 and 11: diamond,
  // square, triangle. With more it starts at 0 and the square comes first.
  UInt32 counter = m_series.size() <= 6 ? 9 : 0;
  const std::string style = m_scatter_style.value_or("");
  for (const FlowChartSeries& s : m_series) {
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 4, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, 1, 0);
    // 2 draws the line, 3 the markers and 4 both. A missing style means a line; a style named in
    // neither test below keeps markers alone.
    Int32 display = 3;
    if (!m_scatter_style || style == "line" || style == "smooth" || style == "none") display = 2;
    if (style == "lineMarker" || style == "smoothMarker") display = 4;
    f.SetDisplayType(display);
    // A smooth setting of the series itself, even false, takes precedence over the chart's style.
    if (!s.m_smooth && (style == "smooth" || style == "smoothMarker")) f.SetSmoothLine(true);
    // A line-only series whose line is switched off would show nothing, so it changes to markers.
    // This comes before the marker choice below, which then finds type 3.
    if (s.m_shape_properties && s.m_shape_properties->m_line && s.m_shape_properties->m_line->m_no_fill.value_or(false) &&
        f.DisplayType() == 2)
      f.SetDisplayType(3);
    if ((f.DisplayType() == 3 || f.DisplayType() == 4) && f.MarkerStyle() == 0) {
      const auto* mp = s.m_marker && s.m_marker->m_shape_properties ? &*s.m_marker->m_shape_properties : nullptr;
      // Markers with neither fill nor outline are hidden on purpose, so no style from the cycle is
      // put in their place.
      const bool invisible = mp != nullptr && mp->m_fill.m_no_fill.value_or(false) && mp->m_line &&
                             mp->m_line->m_no_fill.value_or(false);
      f.SetMarkerStyle(invisible ? 0 : kCycle[counter % 10]);
    }
    // Advances for series with their own marker too, so a series' marker depends on its place in
    // the chart and not on what its neighbours state.
    ++counter;
    // "none" reads as 0, just like a missing symbol, and so would have been given a marker above;
    // it is taken away again here.
    if (s.m_marker && s.m_marker->m_symbol && *s.m_marker->m_symbol == "none") f.SetMarkerStyle(0);
  }
}

void FlowBubbleChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  for (const FlowChartSeries& s : m_series) {
    SimpleChartDataSeries& f = BuildDataSeries(s, chart, 4, static_cast<Int32>(m_axis_ids[1]),
                                               static_cast<Int32>(m_axis_ids[0]), false, ctx, 1, 0);
    f.SetDisplayType(3);
    f.SetDisplayNegativeMarker(m_show_negative_bubbles.value_or(false));
    // The scale is stated in percent and passed as a factor: 100 becomes 1.0 and 50 becomes 0.5.
    f.SetBubbleScale(m_bubble_scale / 100.0);
    f.SetBubbleSizeRepresentsArea(m_size_represents_area);
    // Bubbles default to a circle, 7. The line after it restores an explicit "none", which also
    // reads as 0, so the two must stay in this order.
    if (f.MarkerStyle() == 0) f.SetMarkerStyle(7);
    if (s.m_marker && s.m_marker->m_symbol && *s.m_marker->m_symbol == "none") f.SetMarkerStyle(0);
  }
}

// Draws the first series alone, as a pie has room for one. Pies have no axis ids in the file, so
// fixed ones are used: value axis 0 and domain axis 1, while doughnuts take 2 and sunbursts 3 as
// their domain.
void FlowPieChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  chart.SetFirstSliceAngle(m_first_slice_angle);
  if (m_of_pie) {
    Layout::SimpleChartOffsetPartInfo& info = chart.CreateOffsetPartInfo();
    info.SetIsPieOfPie(m_of_pie->m_pie_of_pie);
    info.SetGapWidth(m_of_pie->m_gap_width);
    info.SetSplitPos(m_of_pie->m_split_position);
    info.SetSecondPieSize(m_of_pie->m_second_pie_size);
    const std::string& t = m_of_pie->m_split_type;
    // Splitting by position is 2, by value 3 and custom 4; other words, "percent" among them, give
    // 1.
    info.SetSplitType(t == "pos" ? 2 : t == "val" ? 3 : t == "cust" ? 4 : 1);
    const FlowShapeProperties& lines = m_of_pie->m_series_lines;
    // Connector lines are passed on only if they can be seen: the element is present, its line is
    // not switched off and it has a resolved colour or a gradient.
    if (m_of_pie->m_has_series_lines && lines.m_line && !lines.m_line->m_no_fill.value_or(false) &&
        ((lines.m_line->m_solid_fill && lines.m_line->m_solid_fill->m_resolved) || lines.m_line->m_gradient))
      ApplyLineProperties(*lines.m_line, info.ConnectorLines());
  }
  // The pie flag makes BuildDataSeries create blank categories when the series has none, so that
  // each value still has an entry.
  if (!m_series.empty()) BuildDataSeries(m_series[0], chart, 3, 0, 1, true, ctx, 1, 0);
  SetCategoryColors(chart, m_category_fill_colors);
}

void FlowDoughnutChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  chart.SetHoleSize(m_hole_size);
  chart.SetFirstSliceAngle(m_first_slice_angle);
  // Each series is one ring. They share domain axis 2, so the first that supplies categories
  // labels them all.
  for (const FlowChartSeries& s : m_series) {
    BuildDataSeries(s, chart, 5, 0, 2, false, ctx, 1, 0);
    SetCategoryColors(chart, m_category_fill_colors);
  }
}

// Reads m_series[0] without a check, so there must be at least one series. Hole size and first
// angle are fixed, whatever the file states.
void FlowSunburstChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  chart.SetHoleSize(0.25);
  chart.SetFirstSliceAngle(0);
  BuildDataSeries(m_series[0], chart, 12, 0, 3, false, ctx, 1, 0);
  std::vector<UInt32> skip;
  std::string previous;
  // A label that repeats the last non-empty one belongs to the same branch and is listed once in
  // the legend. For A, A, empty, A, B the entries 1 and 3 are skipped. A label that returns after
  // a different one is listed again.
  for (const auto& [i, label] : chart.Axes().Axis(3).Categories(0)) {
    if (label.empty()) continue;
    if (label == previous) skip.push_back(static_cast<UInt32>(i));
    previous = label;
  }
  chart.Legend().SetEntriesToSkip(skip.empty() ? nullptr : skip.data(), static_cast<UInt32>(skip.size()));
  SetCategoryColors(chart, m_category_fill_colors);
}

// Builds the first series and lets the layout sort its values into bins. At least one series is
// required, and a missing value axis id becomes 0.
void FlowClusteredColumnChart::BuildChart(SimpleChart& chart, ChartBuildContext& ctx) {
  const Int32 value_axis = m_value_axis_ids.empty() ? 0 : static_cast<Int32>(m_value_axis_ids[0]);
  const Int32 domain_axis = static_cast<Int32>(m_domain_axis_id);
  BuildDataSeries(m_series[0], chart, 8, value_axis, domain_axis, false, ctx, 1, 0);
  SetCategoryColors(chart, m_category_fill_colors);
  if (m_binning) {
    if (SimpleChartDataSeries* s = chart.Series(0)) {
      Layout::SimpleChartDataSeriesBinning& b = s->CreateBinning();
      if (m_binning->m_underflow) b.SetUnderflow(*m_binning->m_underflow);
      if (m_binning->m_overflow) b.SetOverflow(*m_binning->m_overflow);
      b.SetClosedRight(m_binning->m_closed_right);
      // Capped at one past kMaxHistogramBins, so an excessive count stays small but can still be
      // told from one within the limit.
      if (m_binning->m_bin_count) b.SetNumBins(std::min<UInt32>(*m_binning->m_bin_count, Layout::kMaxHistogramBins + 1));
      if (m_binning->m_bin_size) b.SetBinSize(*m_binning->m_bin_size);
    }
  }
  // With aggregation the columns follow the categories, so sorting by value is switched off, even
  // if binning was set above.
  if (m_aggregation)
    if (SimpleChartDataSeries* s = chart.Series(0)) s->SetSkipBinning(true);
  SimpleChartAxis& domain = chart.Axes().Axis(domain_axis);
  SimpleChartAxis& value = chart.Axes().Axis(value_axis);
  // Both axes cross at their minimum and name each other as partner, which puts the columns on the
  // lower left corner of the plot. Being set here, after BuildAxis, these values replace stated
  // crossings.
  domain.SetCrossAtMinValue(true);
  value.SetCrossAtMinValue(true);
  value.SetColumnGapWidth(m_gap_width);
  domain.SetCrossAxisId(value_axis);
  value.SetCrossAxisId(domain_axis);
}

// ---- The whole pass ----

void ApplyAreaFormat(const FlowShapeProperties& p, Layout::ChartElementBorders& element) {
  // Gives a box its background and outline, but creates borders only if at least one of them can
  // be seen. The fill is built in a local object first, because only its colour is passed on.
  Layout::SimpleChartFillProperties fill;
  // No fill is tested first, as ApplyFill reports true for it. The top byte is the alpha, so a
  // fully transparent colour counts as unfilled.
  const bool filled = !p.m_fill.m_no_fill.value_or(false) && ApplyFill(p.m_fill, fill) && (fill.Color() >> 24) != 0;
  // Starts without colour and width, so an outline that states neither is not drawn with some
  // default.
  Layout::SimpleChartLineProperties line{0, 0};
  if (p.m_line) ApplyLineProperties(*p.m_line, line);
  const bool lined = line.IsVisible() && (line.Color() >> 24) != 0;
  if (filled || lined) {
    Layout::SimpleBoxBorder& borders = element.CreateBorders();
    if (filled) borders.SetBackground(fill.Color());
    if (lined) {
      // Thickness goes from points to 1/40 point and is at least 1: 0.75 becomes 30, and a
      // hairline does not vanish.
      borders.SetThickness(std::max(1, Round(line.Thickness() * 40))).SetColor(line.Color());
      borders.SetStyle(Layout::Single);
    }
  }
}

namespace {

// Whether a box's fill is a picture fill alone.
bool IsPictureFill(const FlowFillProperties& fill) {
  return fill.m_blip && !fill.m_solid_fill && !fill.m_gradient && !fill.m_pattern && !fill.m_no_fill.value_or(false);
}

// A picture fill as the background picture of a chart box: stretched over
// the box, or, with a:tile, repeated from the box's top-left at the
// picture's own size (96 dpi) times the tile's scale. A picture that was
// not read (a chart drawn without its package) leaves the box plain, and
// says so.
// A tiled picture repeats at most this many times along a side of the
// chart: smaller tiles are drawn larger, so that a tiny picture cannot make
// millions of tiles.
constexpr double kMaxChartTilesPerSide = 256;

void ApplyPictureFill(const FlowBlipFill& blip, const FlowChartSpace& space, Layout::ChartElementBorders& element,
                      Int32 chart_width, Int32 chart_height, ChartBuildContext& ctx) {
  // Pictures are looked up by id; an id that is not there and an entry without bytes are handled
  // alike.
  const auto it = space.m_fill_pictures.find(blip.m_picture_id);
  if (it == space.m_fill_pictures.end() || it->second.empty()) {
    ctx.Warn("A chart's picture fill names no picture that reads (" + blip.m_picture_id + "); its box is left plain");
    return;
  }
  // No copy is made here: the fill points into the string that the space owns, so the space must
  // stay unchanged while the fill is in use.
  const std::string& bytes = it->second;
  Layout::ImageFill fill;
  fill.data = reinterpret_cast<const UInt8*>(bytes.data());
  fill.length = static_cast<UInt32>(std::min<size_t>(bytes.size(), UINT32_MAX));
  if (blip.m_source_rect) {
    // Crop values are in 1/100000 of the picture's side, so a left of 25000 cuts off 0.25 of the
    // width.
    const RelativeRect& r = *blip.m_source_rect;
    fill.flags |= Layout::ImageFill::kCrop;
    fill.crop[0] = static_cast<float>(r.left / 100000.0), fill.crop[1] = static_cast<float>(r.top / 100000.0);
    fill.crop[2] = static_cast<float>(r.right / 100000.0), fill.crop[3] = static_cast<float>(r.bottom / 100000.0);
  }
  if (blip.m_fixed_alpha) {
    fill.flags |= Layout::ImageFill::kOpacity;
    // Alpha has the same unit: 50000 is 0.5. Values outside 0 to 1 are clamped.
    fill.opacity = std::clamp(*blip.m_fixed_alpha / 100000.0, 0.0, 1.0);
  }
  if (blip.m_tile) {
    Int32 pw = 0, ph = 0;
    double turn = 0;
    // If the picture's size cannot be read or is zero, no tile size is set and the picture stays
    // stretched over the box.
    if (Img::Image::GetImageSize(std::make_unique<Filters::ExtBufInputFilter>(fill.data, fill.length), pw, ph, turn, 0) &&
        pw > 0 && ph > 0) {
      // 1/40 point: 30 to a 96-dpi pixel.
      const double w = std::max(pw * 30.0 * std::fabs(blip.m_tile->horizontal_scale), chart_width / kMaxChartTilesPerSide);
      const double h = std::max(ph * 30.0 * std::fabs(blip.m_tile->vertical_scale), chart_height / kMaxChartTilesPerSide);
      // Sizes outside this range, NaN included, fail the test and leave the picture stretched,
      // which also keeps the casts below within Int32.
      if (w >= 1 && h >= 1 && w < 1e7 && h < 1e7) {
        fill.width = static_cast<Int32>(std::lround(w));
        fill.height = static_cast<Int32>(std::lround(h));
        fill.tiles_x = fill.tiles_y = 2;
      }
    }
  }
  element.CreateBorders().SetBackgroundImage(&fill);
}

}  // namespace

// Sets ctx.text_size and ctx.title_size, which BuildChartSpace passes to titles, legend, axes and
// labels, so it must run before that. Both are reset first, so a context used for an earlier chart
// does not hand its sizes on.
void FlowChartSpace::ApplyTextDefaults(SimpleChart& chart, ChartBuildContext& ctx) const {
  ctx.text_size.reset();
  ctx.title_size = 14;
  if (m_text_properties && !m_text_properties->m_paragraphs.empty()) {
    Layout::SimpleParagraphStyle style = chart.ParagraphStyle();
    ApplyTextStyle(&*m_text_properties, style, 10, false);
    style.SetJustification(1);  // left, whatever the paragraph states
    chart.SetParagraphStyle(style);
    ctx.text_size = StatedTextSize(*m_text_properties);
    // A stated size sizes the title too, a fifth larger, as the files'
    // own programs draw it.
    if (ctx.text_size) {
      // A stated size of 10 gives a title of 12, and the rules for the mode below are skipped.
      ctx.title_size = *ctx.text_size * 1.2;
      return;
    }
  }
  const UInt32 mode = ctx.drawing != nullptr ? ctx.drawing->compatibility_mode : 0;
  // Without a stated size the title is 14 points, or 18 for alternate content and for a
  // compatibility mode of 12 or less. A context without a drawing counts as mode 0 and gives 18
  // too.
  if (m_alternate_content || mode <= 12) ctx.title_size = 18;
}

// Changes the space in place and so has to run before BuildChartSpace, which takes it as const.
// Without a chart or plot area there is nothing to prepare.
void PrepareChartSpace(FlowChartSpace& space, ChartBuildContext& ctx) {
  if (!space.m_chart || !space.m_chart->m_plot_area) return;
  FlowChart& chart = *space.m_chart;
  for (const auto& c : chart.m_plot_area->m_charts) {
    // Comes before the title step, which reads the series that PrepareLayout may have completed.
    // The context is passed only when there is a workbook, otherwise null.
    c->PrepareLayout(&chart, ctx.workbook != nullptr ? &ctx : nullptr);
    SetDefaultTitle(chart, c->GetSeries());
  }
}

// Fills the chart from the prepared space. Each part has an explicit branch for its absence, so a
// title or legend that is not in the file is switched off and not left to the layout's defaults.
void BuildChartSpace(const FlowChartSpace& space, SimpleChart& chart, ChartBuildContext& ctx) {
  // The chart area: its fill behind everything, its line round the chart.
  if (space.m_shape_properties) {
    // Colour and outline go first and the picture after them; IsPictureFill is true only where no
    // other fill is stated, so the two do not compete for the background.
    ApplyAreaFormat(*space.m_shape_properties, chart);
    const FlowFillProperties& fill = space.m_shape_properties->m_fill;
    if (IsPictureFill(fill)) ApplyPictureFill(*fill.m_blip, space, chart, chart.Width(), chart.Height(), ctx);
  }
  if (!space.m_chart) {
    // A space without a chart keeps its area and outline but shows neither title nor legend.
    chart.Title().SetShowTitle(false);
    chart.Legend().SetShowLegend(false);
    return;
  }
  const FlowChart& c = *space.m_chart;
  if (c.m_title) {
    BuildChartTitle(*c.m_title, chart.Title(), ctx.title_size, false);
  } else {
    chart.Title().SetShowTitle(false);
  }
  if (c.m_legend) {
    const FlowChartLegend& l = *c.m_legend;
    if (l.m_layout) ApplyElementPosition(*l.m_layout, chart.Legend().Position());
    // Deleted entries are passed as a pointer and a count, with null for an empty list.
    chart.Legend().SetEntriesToSkip(l.m_deleted_entries.empty() ? nullptr : l.m_deleted_entries.data(),
                                    static_cast<UInt32>(l.m_deleted_entries.size()));
    // Position 0 (not given) keeps the flow default, right.
    chart.Legend().SetLegendPosition(l.m_position != 0 ? l.m_position : Layout::kLegendRight);
    if (l.m_text_body || ctx.text_size)
      ApplyTextStyle(l.m_text_body ? &*l.m_text_body : nullptr, chart.Legend().ParagraphStyle(), ctx.text_size.value_or(9),
                     false);
    // Its box: a solid, pattern (as its blended colour) or gradient fill and its line.
    if (l.m_shape_properties) ApplyAreaFormat(*l.m_shape_properties, chart.Legend());
    chart.Legend().SetShowLegend(true);
  } else {
    chart.Legend().SetShowLegend(false);
  }
  if (c.m_plot_area) {
    const FlowPlotArea& area = *c.m_plot_area;
    // Axes come before the chart types on purpose: builders such as those for bars and histograms
    // adjust the scale or crossings of axes that must already be filled.
    for (const FlowChartAxis& a : area.m_category_axes) BuildAxis(a, chart, true, ctx.text_size);
    for (const FlowChartAxis& a : area.m_value_axes) BuildAxis(a, chart, false, ctx.text_size);
    if (area.m_layout) {
      ApplyElementPosition(*area.m_layout, chart.Axes().PlotAreaPosition());
      // With the target "inner" the stated rectangle is the plot alone and the axis labels lie
      // outside it; otherwise it includes them.
      if (area.m_layout->m_layout_target && *area.m_layout->m_layout_target == "inner")
        chart.Axes().SetPlotAreaPositionIncludesAxes(false);
    }
    if (area.m_shape_properties) {
      const FlowShapeProperties& p = *area.m_shape_properties;
      // ApplyFill would set a transparent colour for no fill; the test leaves the plot area's fill
      // untouched instead.
      if (!p.m_fill.m_no_fill.value_or(false)) ApplyFill(p.m_fill, chart.Axes().PlotAreaFill());
      if (p.m_line) ApplyLineProperties(*p.m_line, chart.Axes().PlotAreaBorder());
      if (IsPictureFill(p.m_fill))
        ApplyPictureFill(*p.m_fill.m_blip, space, chart.Axes(), chart.Width(), chart.Height(), ctx);
    }
    for (const auto& type : area.m_charts) {
      // The exception is caught for each chart type separately, so in a combined chart one that
      // fails is reported as a warning and the others are still built.
      try {
        type->BuildChart(chart, ctx);
      } catch (const Common::Exception& e) {
        ctx.Warn(std::string("Chart type skipped: ") + e.GetMessage());
      }
    }
  }
  if (c.m_display_blanks_as) {
    const std::string& b = *c.m_display_blanks_as;
    // Blank cells leave a gap (1), are bridged (2) or count as zero (3); an unknown word is
    // treated as a gap.
    chart.SetDisplayBlanksAs(b == "gap" ? 1 : b == "span" ? 2 : b == "zero" ? 3 : 1);
  }
}

}  // namespace OOXML
}  // namespace kyv
