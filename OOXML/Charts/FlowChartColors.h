/*
 * Fills in and resolves the colours of a chart space in one pass, entered through ResolveColor at
 * the end. ApplyChartStyle runs first and writes style formatting, mostly with colours still
 * unresolved, into parts that have none. ResolveChart then visits the chart types, plot area,
 * axes, legend and title, and ResolveChartObject picks by kind whether ResolveSeries treats a
 * series as a line or a filled shape. A series without formatting falls back to the numbered
 * style's defaults, then to a theme accent. The steps share the context, whose colour map and
 * theme OverrideBracket swaps while a part is resolved.
 */
#pragma once
// The colour walk of a collected chart, once per converter context (a
// template over it): every DrawingML colour resolved under the chart's
// colour-map and theme overrides, and the automatic formatting supplied
// where the chart states none: the chart style's defaults, an accent per
// series, marker and trendline, and six accent colours for the charts that
// colour their points (pie, doughnut, extended charts).
#include <memory>
#include <optional>
#include <string>

#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/Charts/FlowChartEx.h"
#include "OOXML/Charts/FlowChartSpace.h"
#include "OOXML/Charts/FlowChartStyle.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace chart_colors {

// A chart style outside the 48 built-in ones is no style: its defaults
// would be colours without a colour.
inline Int32 UsableStyle(std::optional<Int32> style) {
  // An absent style and one out of range both become -1, so 0 and 49 give -1 while 48 stays 48.
  // The default setters below test ranges from 1 to 48, which -1 falls outside.
  const Int32 s = style.value_or(-1);
  return s >= 1 && s <= 48 ? s : -1;
}

// The modifiers are added in the order listed. The colour comes back unresolved, so it has to go
// through ResolveColor before its ARGB value is read.
inline FlowSolidFill Scheme(ST::SchemeColorVal value, std::initializer_list<std::pair<UInt32, UInt32>> modifiers = {}) {
  FlowSolidFill f;
  f.m_scheme_color = value;
  for (const auto& [kind, v] : modifiers) f.AddColorModifier(kind, v);
  return f;
}

// Counts from accent1 and wraps after six, so 0 gives accent1 and 7 gives accent2. This relies on
// the six accents being consecutive enumerators and on k not being negative.
inline ST::SchemeColorVal Accent(Int32 k) {
  return static_cast<ST::SchemeColorVal>(static_cast<UInt32>(ST::SchemeColorVal::accent1) + static_cast<UInt32>(k % 6));
}

// Used for series drawn as lines. Styles 1 to 8 reach the final return: style 5 gives 1.5, style
// 20 gives 2.5 and style 28 gives 3.5.
inline double StyleLineWidth(Int32 style) {
  if (style >= 9 && style <= 24) return 2.5;
  if (style >= 25 && style <= 32) return 3.5;
  if (style >= 33 && style <= 48) return 2.5;
  return 1.5;
}

// Tells apart series that share one of six base colours. Each further round of six gets another
// luminance change, in units where 100000 is 100%: indices 0 to 5 stay plain, 6 to 11 are cut to
// 60%, and index 13 (13 / 6 = 2) gets 80% plus an offset of 20%. The pattern starts again at index
// 54.
inline void AddIndexVariation(FlowSolidFill& f, UInt32 index) {
  switch ((index / 6) % 9) {
    case 1: f.AddColorModifier(kModifierLumMod, 60000); break;
    case 2: f.AddColorModifier(kModifierLumMod, 80000); f.AddColorModifier(kModifierLumOff, 20000); break;
    case 3: f.AddColorModifier(kModifierLumMod, 80000); break;
    case 4: f.AddColorModifier(kModifierLumMod, 60000); f.AddColorModifier(kModifierLumOff, 40000); break;
    case 5: f.AddColorModifier(kModifierLumMod, 50000); break;
    case 6: f.AddColorModifier(kModifierLumMod, 70000); f.AddColorModifier(kModifierLumOff, 30000); break;
    case 7: f.AddColorModifier(kModifierLumMod, 70000); break;
    case 8: f.AddColorModifier(kModifierLumMod, 50000); f.AddColorModifier(kModifierLumOff, 50000); break;
    default: break;
  }
}

// The assignment for an unset target keeps Merge from being called on an empty optional. Callers
// may rely on `into` holding a value afterwards, as ResolveTrendline does.
inline void Store(std::optional<FlowShapeProperties>& into, const FlowShapeProperties& built) {
  if (!into) {
    into = built;
  } else {
    into->Merge(built);
  }
}

inline FlowOutline Line(double width, FlowSolidFill colour) {
  FlowOutline o;
  o.m_width = width;
  o.m_solid_fill = std::move(colour);
  return o;
}

// The outline of filled series (and of trendlines) in styles 9-16 and 33-40.
template <class Context>
std::optional<FlowOutline> StyleOutline(Int32 style, const Context& ctx) {
  // Stays empty for styles outside the two ranges, and the caller then stores nothing, so a part
  // without properties remains without them.
  std::optional<FlowSolidFill> colour;
  if (style >= 9 && style <= 16) colour = Scheme(ST::SchemeColorVal::lt1);
  if (style >= 33 && style <= 40) {
    static const ST::SchemeColorVal kColours[] = {ST::SchemeColorVal::dk1,     ST::SchemeColorVal::accent1,
                                                  ST::SchemeColorVal::accent1, ST::SchemeColorVal::accent2,
                                                  ST::SchemeColorVal::accent3, ST::SchemeColorVal::accent4,
                                                  ST::SchemeColorVal::accent5, ST::SchemeColorVal::accent6};
    // The table starts at style 33: that style takes dk1, 34 and 35 both take accent1, and 40
    // takes accent6. Each is darkened by a 50% shade.
    colour = Scheme(kColours[style - 33], {{kModifierShade, 50000}});
  }
  if (!colour) return std::nullopt;
  ResolveColor(*colour, ctx);
  return Line(0.75, *colour);
}

// The style's outline, when it has one, stored into `into`.
template <class Context>
void StoreStyleOutline(Int32 style, std::optional<FlowShapeProperties>& into, const Context& ctx) {
  if (auto outline = StyleOutline(style, ctx)) {
    FlowShapeProperties s;
    s.m_line = *outline;
    Store(into, s);
  }
}

// Formatting for a series that states none. The colour depends on the style's position within its
// group of eight, and on the series index and count. The outline is added separately, so a filled
// series without an index can still receive one.
template <class Context>
void SetDefaultSeriesProperties(Int32 style, FlowChartSeries& series, bool line_mode, const Context& ctx) {
  if (style == -1) return;
  // Styles repeat in rows of eight and c is the position in the row: styles 1, 9 and 41 give 0,
  // style 10 gives 1, style 48 gives 7. Position 0 is shades of dk1, 1 cycles the accents, and 2
  // to 7 vary one accent each.
  const Int32 c = (style - 1) % 8;
  std::optional<FlowSolidFill> f;
  if (series.m_index) {
    const UInt32 i = *series.m_index;
    if (c == 0) {
      static const UInt32 kTints41[6] = {5000, 55000, 78000, 15000, 70000, 30000};
      static const UInt32 kTints[6] = {88500, 55000, 78000, 92500, 70000, 30000};
      // Six tints, then the luminance variation for later rounds. In style 1, index 7 takes the
      // second tint, 55000, and the 60000 luminance of round one. Style 41 has its own first and
      // fourth tints.
      f = Scheme(ST::SchemeColorVal::dk1, {{kModifierTint, style == 41 ? kTints41[i % 6] : kTints[i % 6]}});
      AddIndexVariation(*f, i);
    } else if (c == 1) {
      f = Scheme(Accent(static_cast<Int32>(i % 6)));
      AddIndexVariation(*f, i);
    } else if (c >= 2 && series.m_series_count > 0) {
      const UInt32 n = static_cast<UInt32>(series.m_series_count);
      f = Scheme(Accent(c - 2));
      // The series run from a shaded accent through the plain one to a tinted accent. With an odd
      // count the middle series keeps the accent unmodified: of five, that is index 2.
      if (!(n % 2 == 1 && i == n / 2)) {
        // A lone series would make n - 1 zero, and m is the divisor of the step below.
        const Int32 m = n == 1 ? 1 : static_cast<Int32>(n - 1);
        // For five series base is 30000 + 22000 = 52000 and step is 2 * 48000 / 4 = 24000. Indices
        // 0 and 1 then get shades of 52000 and 76000, and indices 3 and 4 get tints of 76000 and
        // 52000, so the strongest changes lie at both ends.
        const Int32 base = static_cast<Int32>(30000 + 110000 / n);
        const Int32 step = (2 * (100000 - base)) / m;
        if (i < n / 2) {
          f->AddColorModifier(kModifierShade, static_cast<UInt32>(base + static_cast<Int32>(i) * step));
        } else {
          f->AddColorModifier(kModifierTint, static_cast<UInt32>(base + static_cast<Int32>(n - 1 - i) * step));
        }
      }
    }
  }
  if (f) {
    ResolveColor(*f, ctx);
    FlowShapeProperties s;
    // The same colour goes to the line or to the fill, according to how the chart type draws the
    // series. Line mode leaves the fill unset.
    if (line_mode) {
      s.m_line = Line(StyleLineWidth(style), *f);
    } else {
      s.m_fill.SetSolid(*f);
    }
    Store(series.m_shape_properties, s);
  }
  // A line series has already used its outline for its own colour, so the style's outline goes to
  // filled series alone.
  if (!line_mode) StoreStyleOutline(style, series.m_shape_properties, ctx);
}

// Outside styles 9 to 16 and 33 to 40 this stores nothing. ResolveTrendline expects that and falls
// back to an accent.
template <class Context>
void SetDefaultTrendlineProperties(Int32 style, FlowChartTrendline& trendline, const Context& ctx) {
  StoreStyleOutline(style, trendline.m_shape_properties, ctx);
}

template <class Context>
void SetDefaultChartSpaceProperties(Int32 style, FlowChartSpace& space, const Context& ctx) {
  FlowShapeProperties s;
  // Styles 1 to 32 give a background and a border, while 33 to 48 give a background alone.
  if (style >= 1 && style <= 32) {
    FlowSolidFill fill = Scheme(ST::SchemeColorVal::bg1);
    ResolveColor(fill, ctx);
    s.m_fill.SetSolid(fill);
    FlowSolidFill line = Scheme(ST::SchemeColorVal::tx1, {{kModifierTint, 75000}});
    ResolveColor(line, ctx);
    s.m_line = Line(0.75, line);
  } else if (style >= 33 && style <= 40) {
    // Style 35 takes its row's fill like the others.
    FlowSolidFill fill = Scheme(ST::SchemeColorVal::lt1);
    ResolveColor(fill, ctx);
    s.m_fill.SetSolid(fill);
  } else if (style >= 41 && style <= 48) {
    FlowSolidFill fill = Scheme(ST::SchemeColorVal::dk1);
    ResolveColor(fill, ctx);
    s.m_fill.SetSolid(fill);
  } else {
    // Without a usable style nothing is stored, so the chart space keeps no properties rather than
    // an empty set.
    return;
  }
  Store(space.m_shape_properties, s);
}

template <class Context>
void SetDefaultPlotAreaProperties(Int32 style, FlowPlotArea& area, const Context& ctx) {
  std::optional<FlowSolidFill> fill;
  if (style >= 1 && style <= 32) fill = Scheme(ST::SchemeColorVal::bg1);
  if (style >= 33 && style <= 34) fill = Scheme(ST::SchemeColorVal::dk1, {{kModifierTint, 10000}});
  // Styles 35 to 40 map to accent1 to accent6 in order, so style 37 gives accent3 at a 15% tint.
  if (style >= 35 && style <= 40) fill = Scheme(Accent(style - 35), {{kModifierTint, 15000}});
  if (style >= 41 && style <= 48) fill = Scheme(ST::SchemeColorVal::dk1, {{kModifierTint, 25000}});
  if (!fill) return;
  ResolveColor(*fill, ctx);
  FlowShapeProperties s;
  s.m_fill.SetSolid(*fill);
  Store(area.m_shape_properties, s);
}

// Unlike the other default setters, this stores a line even when the style is -1, so chart lines
// without formatting still get a colour. The style matters for kind 2 alone.
template <class Context>
void SetDefaultChartLinesProperties(Int32 style, FlowChartLines& lines, const Context& ctx) {
  const bool styled = style >= 1 && style <= 32;
  FlowSolidFill colour = Scheme(ST::SchemeColorVal::tx1, {{kModifierTint, 50000}});
  // Gridlines that give no line of their own are thin and light grey, the
  // minor ones lighter still, as spreadsheets draw them: black ones hide
  // the data they should only guide the eye to.
  if (lines.m_kind == 0) colour = Scheme(ST::SchemeColorVal::tx1, {{kModifierTint, 25000}});
  if (lines.m_kind == 1) colour = Scheme(ST::SchemeColorVal::tx1, {{kModifierTint, 15000}});
  // Kind 2 takes the full text colour in styles 1 to 32. In other styles, or with none, it keeps
  // the 50% tint set above.
  if (lines.m_kind == 2 && styled) colour = Scheme(ST::SchemeColorVal::tx1);
  ResolveColor(colour, ctx);
  FlowShapeProperties s;
  s.m_line = Line(0.75, colour);
  Store(lines.m_shape_properties, s);
}

template <class Context>
void ResolveShape(std::optional<FlowShapeProperties>& p, const Context& ctx) {
  if (!p) return;
  ResolveColors(p->m_fill, ctx);
  if (p->m_line) ResolveColors(*p->m_line, ctx);
}

template <class Context>
void ResolveRun(std::optional<FlowDmlRunProperties>& r, const Context& ctx) {
  if (r && r->fill) ResolveColor(*r->fill, ctx);
}

// Both levels need a visit: the paragraph's default run properties and the properties of each run
// can carry a fill of their own.
template <class Context>
void ResolveText(std::optional<FlowTextBody>& body, const Context& ctx) {
  if (!body) return;
  for (FlowDmlParagraph& p : body->m_paragraphs) {
    ResolveRun(p.default_run_properties, ctx);
    for (FlowDmlRun& r : p.runs) ResolveRun(r.properties, ctx);
  }
}

template <class Context>
void ResolveTitle(std::optional<FlowChartTitle>& t, const Context& ctx) {
  if (!t) return;
  ResolveText(t->m_text_body, ctx);
  ResolveShape(t->m_shape_properties, ctx);
}

// Reads the accent from the theme slot and stores it as an sRGB value, where Accent above gives a
// scheme colour still to be looked up. It wraps after six in the same way and relies on
// consecutive slots.
template <class Context>
FlowSolidFill AccentFill(Int32 k, const Context& ctx) {
  FlowSolidFill f;
  f.m_srgb_color = ctx.ThemeColor(static_cast<ThemeSlot>(static_cast<UInt32>(ThemeSlot::accent1) + static_cast<UInt32>(k % 6)));
  ResolveColor(f, ctx);
  return f;
}

// An explicit "no fill" is not counted as a colour here or in HasLineColour. Callers that must
// respect it test m_no_fill themselves.
inline bool HasFillColour(const FlowShapeProperties& p) {
  return p.m_fill.m_solid_fill || p.m_fill.m_gradient || p.m_fill.m_pattern || p.m_fill.m_blip;
}
inline bool HasLineColour(const FlowShapeProperties& p) {
  return p.m_line && (p.m_line->m_solid_fill || p.m_line->m_gradient);
}

// Fills gaps and leaves what is stated: a line with width 3 and no solid colour keeps its width
// and takes the accent. A line that has a solid colour can gain at most the default width of 1.5.
template <class Context>
void ApplyAccentLine(FlowShapeProperties& p, const FlowSolidFill& accent, const Context& ctx) {
  if (!p.m_line) p.m_line = FlowOutline();
  if (!p.m_line->m_width) p.m_line->m_width = 1.5;
  if (!p.m_line->m_solid_fill) {
    p.m_line->m_solid_fill = accent;
    ResolveColor(*p.m_line->m_solid_fill, ctx);
    if (p.m_line->m_gradient) ResolveColors(*p.m_line->m_gradient, ctx);
  }
}

// Resolves stated formatting or supplies the style's outline, then adds an accent if the fill
// still says nothing. Trendlines use accent1 whatever the index of their series.
template <class Context>
void ResolveTrendline(FlowChartTrendline& t, bool line_series, const Context& ctx) {
  if (t.m_shape_properties) {
    ResolveShape(t.m_shape_properties, ctx);
  } else {
    SetDefaultTrendlineProperties(UsableStyle(t.m_style), t, ctx);
  }
  // Judges the fill alone. A trendline that states just a line, or has received just the style's
  // outline, still gets the accent fill. A solid fill whose colour did not resolve counts as
  // nothing too.
  const auto says_nothing = [](const FlowShapeProperties& p) {
    return !p.m_fill.m_no_fill && !(p.m_fill.m_solid_fill && p.m_fill.m_solid_fill->m_resolved) &&
           !p.m_fill.m_pattern && !p.m_fill.m_gradient;
  };
  if (!t.m_shape_properties || says_nothing(*t.m_shape_properties)) {
    const FlowSolidFill accent = AccentFill(0, ctx);
    FlowShapeProperties s;
    s.m_fill.SetSolid(accent);
    Store(t.m_shape_properties, s);
    FlowShapeProperties& p = *t.m_shape_properties;
    // The top byte of the ARGB value is alpha, so zero there means a fully transparent fill. In
    // that case, or on a line series, the line must carry the colour. ApplyAccentLine keeps a
    // solid line colour that is already there.
    if (line_series || !p.m_fill.m_solid_fill || (p.m_fill.m_solid_fill->GetARGB() >> 24) == 0) ApplyAccentLine(p, accent, ctx);
  }
  if (t.m_label) ResolveTitle(t.m_label, ctx);
}

// Works from stated formatting to style defaults to the accent, each later step acting where the
// earlier ones left no usable colour. line_series selects whether the line or the fill is
// completed; marker_series means that a marker is created if there is none.
template <class Context>
void ResolveSeries(FlowChartSeries& s, bool line_series, bool marker_series, const Context& ctx) {
  if (s.m_data_labels) {
    ResolveText(s.m_data_labels->m_text_properties, ctx);
    ResolveShape(s.m_data_labels->m_shape_properties, ctx);
    for (FlowChartDataLabel& l : s.m_data_labels->m_labels) {
      ResolveText(l.m_text_body, ctx);
      ResolveShape(l.m_shape_properties, ctx);
    }
  }
  if (s.m_shape_properties) {
    ResolveShape(s.m_shape_properties, ctx);
  } else {
    // Records that the formatting was not stated by the chart. ApplyChartStyle sets the same flag
    // for the series it formats, because those arrive here with properties already in place.
    s.m_automatic_fill = true;
    SetDefaultSeriesProperties(UsableStyle(s.m_style), s, line_series, ctx);
  }
  if (s.m_marker) ResolveShape(s.m_marker->m_shape_properties, ctx);
  // A missing index counts as 0. There is no variation by round here, so indices 2 and 8 both fall
  // back to accent3.
  const FlowSolidFill accent = AccentFill(static_cast<Int32>(s.m_index.value_or(0) % 6), ctx);
  if (!line_series) {
    // A fill supplied by the style defaults above counts as well, so the accent is reached when
    // there was no usable style or index, or when the series states something other than a fill,
    // such as a border. An explicit "no fill" is kept.
    const bool keep = s.m_shape_properties && (HasFillColour(*s.m_shape_properties) ||
                                               s.m_shape_properties->m_fill.m_no_fill.value_or(false));
    if (!keep) {
      s.m_automatic_fill = true;
      FlowShapeProperties t;
      t.m_fill.SetSolid(accent);
      Store(s.m_shape_properties, t);
    }
  } else {
    // A line switched off on purpose stays off; adding the accent would make a hidden series
    // visible.
    const bool no_line = s.m_shape_properties && s.m_shape_properties->m_line &&
                         s.m_shape_properties->m_line->m_no_fill.value_or(false);
    if (!no_line) {
      if (!s.m_shape_properties) {
        s.m_shape_properties = FlowShapeProperties();
        // Both branches make the same call, but a series that has properties is given the accent
        // only if neither its fill nor its line holds a colour.
        ApplyAccentLine(*s.m_shape_properties, accent, ctx);
      } else if (!HasFillColour(*s.m_shape_properties) && !HasLineColour(*s.m_shape_properties)) {
        ApplyAccentLine(*s.m_shape_properties, accent, ctx);
      }
    }
  }
  bool marker_step = true;
  if (!marker_series) {
    // On chart types that do not require markers, a missing marker is not invented and one with
    // the symbol "none" gets no colours.
    if (!s.m_marker || (s.m_marker->m_symbol && *s.m_marker->m_symbol == "none")) marker_step = false;
  } else if (!s.m_marker) {
    s.m_marker = FlowChartMarker();
  }
  if (marker_step && s.m_marker) {
    auto& mp = s.m_marker->m_shape_properties;
    // One stated colour, fill or line, is enough to leave the whole marker alone. Otherwise the
    // two are completed separately, each respecting its own "no fill".
    if (!(mp && (HasFillColour(*mp) || HasLineColour(*mp)))) {
      if (!mp) mp = FlowShapeProperties();
      if (!mp->m_fill.m_no_fill.value_or(false)) mp->m_fill.SetSolid(accent);
      if (!(mp->m_line && mp->m_line->m_no_fill.value_or(false))) ApplyAccentLine(*mp, accent, ctx);
    }
  }
  // Data points get no automatic colours, so a point without formatting stays unset.
  for (FlowChartDataPoint& p : s.m_data_points) {
    ResolveShape(p.m_shape_properties, ctx);
    if (p.m_marker) ResolveShape(p.m_marker->m_shape_properties, ctx);
  }
  // A second call, because the marker or its properties may have been created since the first one.
  if (s.m_marker) ResolveShape(s.m_marker->m_shape_properties, ctx);
  if (s.m_trendline) ResolveTrendline(*s.m_trendline, line_series, ctx);
  for (FlowChartErrorBars& e : s.m_error_bars) ResolveShape(e.m_shape_properties, ctx);
}

template <class Context>
void AppendPalette(FlowChartBase& chart, const Context& ctx) {
  if (!chart.m_category_fill_colors.empty()) return;  // the colour style's
  for (Int32 k = 0; k < 6; ++k) {
    const FlowSolidFill f = AccentFill(k, ctx);
    // An unresolved colour is stored as 0 instead of being skipped, so the palette keeps six
    // entries and each accent its position.
    chart.m_category_fill_colors.push_back(f.m_resolved ? f.GetARGB() : 0u);
  }
}

// Chooses the two flags of ResolveSeries from the chart kind. The static casts rely on Kind()
// matching the object's real type, so a new kind needs a case here and, if it draws lines, one in
// DrawsSeriesAsLines.
template <class Context>
void ResolveChartObject(FlowChartBase& chart, const Context& ctx) {
  switch (chart.Kind()) {
    case FlowChartKind::kArea:
    case FlowChartKind::kBubble:
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, false, false, ctx);
      break;
    case FlowChartKind::kBar: {
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, false, false, ctx);
      auto& bar = static_cast<FlowBarChart&>(chart);
      if (bar.m_series_lines) {
        if (bar.m_series_lines->m_shape_properties) {
          ResolveShape(bar.m_series_lines->m_shape_properties, ctx);
        } else {
          SetDefaultChartLinesProperties(UsableStyle(bar.m_series_lines->m_style), *bar.m_series_lines, ctx);
        }
      }
      break;
    }
    case FlowChartKind::kLine: {
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, true, false, ctx);
      auto& line = static_cast<FlowLineChart&>(chart);
      // High-low lines are resolved if they state a line; unlike the series lines of a bar chart,
      // they get no default.
      if (line.m_hi_low_lines && line.m_hi_low_lines->m_line) ResolveColors(*line.m_hi_low_lines->m_line, ctx);
      break;
    }
    case FlowChartKind::kSurface:
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, true, false, ctx);
      break;
    case FlowChartKind::kRadar: {
      const bool filled = static_cast<FlowRadarChart&>(chart).m_filled;
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, !filled, false, ctx);
      break;
    }
    case FlowChartKind::kScatter: {
      const auto& style = static_cast<FlowScatterChart&>(chart).m_scatter_style;
      // These three styles create missing markers. Another stated style, such as "line", still
      // makes the series lines but adds no markers, and with no style at all the series are
      // treated as filled.
      const bool markers = style && (*style == "marker" || *style == "lineMarker" || *style == "smoothMarker");
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, style.has_value(), markers, ctx);
      break;
    }
    case FlowChartKind::kPie: {
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, false, false, ctx);
      auto& pie = static_cast<FlowPieChart&>(chart);
      if (!chart.m_series.empty()) {
        if (pie.m_of_pie) {
          // ResolveShape works on an optional, so the lines are resolved in a copy, which then has
          // to be written back.
          std::optional<FlowShapeProperties> lines = pie.m_of_pie->m_series_lines;
          ResolveShape(lines, ctx);
          pie.m_of_pie->m_series_lines = *lines;
        }
        AppendPalette(chart, ctx);
      }
      break;
    }
    case FlowChartKind::kDoughnut:
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, false, false, ctx);
      if (!chart.m_series.empty()) AppendPalette(chart, ctx);
      break;
    case FlowChartKind::kSunburst:
    case FlowChartKind::kClusteredColumn:
      static_cast<FlowChartEx&>(chart).FixPlaceholderColors();
      for (FlowChartSeries& s : chart.m_series) ResolveSeries(s, false, false, ctx);
      AppendPalette(chart, ctx);
      break;
  }
}

// Gridlines that are absent stay absent; those present without formatting get a default line. The
// axis's own line and text are resolved but given no default.
template <class Context>
void ResolveAxis(FlowChartAxis& a, const Context& ctx) {
  ResolveTitle(a.m_title, ctx);
  for (auto* lines : {&a.m_major_gridlines, &a.m_minor_gridlines}) {
    if (!*lines) continue;
    if ((*lines)->m_shape_properties) {
      ResolveShape((*lines)->m_shape_properties, ctx);
    } else {
      SetDefaultChartLinesProperties(UsableStyle((*lines)->m_style), **lines, ctx);
    }
  }
  ResolveShape(a.m_shape_properties, ctx);
  ResolveText(a.m_text_properties, ctx);
}

// The plot area has a style default to fall back on, whereas the legend and the title are resolved
// as they stand.
template <class Context>
void ResolveChart(FlowChart& chart, const Context& ctx) {
  if (chart.m_plot_area) {
    FlowPlotArea& area = *chart.m_plot_area;
    for (const auto& c : area.m_charts) ResolveChartObject(*c, ctx);
    if (area.m_shape_properties) {
      ResolveShape(area.m_shape_properties, ctx);
    } else {
      SetDefaultPlotAreaProperties(UsableStyle(area.m_style), area, ctx);
    }
    for (FlowChartAxis& a : area.m_value_axes) ResolveAxis(a, ctx);
    for (FlowChartAxis& a : area.m_category_axes) ResolveAxis(a, ctx);
  }
  if (chart.m_legend) {
    ResolveText(chart.m_legend->m_text_body, ctx);
    ResolveShape(chart.m_legend->m_shape_properties, ctx);
  }
  ResolveTitle(chart.m_title, ctx);
}

// Whether the chart type draws its series as lines (else as filled shapes),
// as the colour walk below treats them.
inline bool DrawsSeriesAsLines(const FlowChartBase& chart) {
  // Has to agree with the line flag that ResolveChartObject passes to ResolveSeries. Otherwise
  // ApplyChartStyle would put the colour in the fill of a series later completed as a line, or the
  // reverse.
  switch (chart.Kind()) {
    case FlowChartKind::kLine:
    case FlowChartKind::kSurface: return true;
    case FlowChartKind::kRadar: return !static_cast<const FlowRadarChart&>(chart).m_filled;
    case FlowChartKind::kScatter: return static_cast<const FlowScatterChart&>(chart).m_scatter_style.has_value();
    default: return false;
  }
}

// Every phClr of the properties becomes `colour`, keeping its own transforms.
inline void ReplaceStyleColor(FlowShapeProperties& p, const FlowSolidFill& colour) {
  const auto replace = [&](std::optional<FlowSolidFill>& f) {
    if (!f || f->m_scheme_color != ST::SchemeColorVal::phClr) return;
    // The replacement's own modifiers come first and the entry's are added after them. With a
    // series colour at 60% luminance and an entry asking for 75%, both are kept in that order. The
    // old value is overwritten last because the loop still reads it.
    FlowSolidFill out = colour;
    for (const auto& [kind, value] : f->m_modifiers) out.AddColorModifier(kind, value);
    f = std::move(out);
  };
  const auto replace_gradient = [&](std::optional<FlowGradientFillProperties>& g) {
    if (g)
      for (FlowGradientStop& stop : g->m_stops) replace(stop.m_color);
  };
  replace(p.m_fill.m_solid_fill);
  replace_gradient(p.m_fill.m_gradient);
  if (p.m_line) {
    replace(p.m_line->m_solid_fill);
    replace_gradient(p.m_line->m_gradient);
  }
}

// The chart-style and colour-style parts over what the chart leaves unset:
// the areas, axes, gridlines, legend and labels take the style's entries;
// series without formatting take the colour style's colour for their index
// (or the accent cycle), in the style's data-point formatting. Charts that
// colour their points take the colour style as their palette. Text comes
// from the style only when the chart space states no text defaults.
template <class Context>
void ApplyChartStyle(FlowChartSpace& space, const Context& ctx) {
  const FlowChartStyle* style = space.m_chart_style.get();
  const FlowChartColorStyle* colors = space.m_color_style.get();
  if (style == nullptr && colors == nullptr) return;
  const auto entry = [&](const char* name) { return style != nullptr ? style->Entry(name) : nullptr; };
  // All or nothing: a part with any properties of its own takes none from the style, and the two
  // are not merged.
  const auto shape = [&](std::optional<FlowShapeProperties>& into, const char* name) {
    const FlowChartStyleEntry* e = entry(name);
    if (!into && e != nullptr && e->m_shape_properties) into = e->m_shape_properties;
  };
  const bool own_text = space.m_text_properties.has_value();
  const auto text = [&](std::optional<FlowTextBody>& into, const char* name) {
    const FlowChartStyleEntry* e = entry(name);
    if (own_text || e == nullptr) return;
    FlowDmlRunProperties run = e->m_default_run.value_or(FlowDmlRunProperties());
    if (!run.fill && e->m_font_color) run.fill = e->m_font_color;
    // An entry without size, colour or bold is ignored, even if it names a typeface or italics, so
    // no text body is created for it.
    if (!run.size && !run.fill && !run.bold) return;
    // A part without text gets a body with one empty paragraph, whose default run properties carry
    // the style. Titles avoid this by calling only when they have a body.
    if (!into) {
      into = FlowTextBody();
      into->m_paragraphs.emplace_back();
    }
    // Only what the paragraphs' own defaults leave unset.
    for (FlowDmlParagraph& p : into->m_paragraphs) {
      FlowDmlRunProperties& own = p.default_run_properties ? *p.default_run_properties : p.default_run_properties.emplace();
      if (!own.size) own.size = run.size;
      if (!own.bold) own.bold = run.bold;
      if (!own.italic) own.italic = run.italic;
      if (!own.fill) own.fill = run.fill;
      if (!own.latin) own.latin = run.latin;
    }
  };
  const auto labels = [&](std::optional<FlowChartDataLabels>& l) {
    if (!l) return;
    shape(l->m_shape_properties, "dataLabel");
    text(l->m_text_properties, "dataLabel");
  };
  shape(space.m_shape_properties, "chartArea");
  if (!space.m_chart) return;
  FlowChart& chart = *space.m_chart;
  if (chart.m_legend) {
    shape(chart.m_legend->m_shape_properties, "legend");
    text(chart.m_legend->m_text_body, "legend");
  }
  // Titles keep how they are made (rich text, a reference, or automatic):
  // only a text they already have takes the style's run defaults.
  const auto title = [&](std::optional<FlowChartTitle>& t, const char* name) {
    if (!t) return;
    shape(t->m_shape_properties, name);
    if (t->m_text_body) text(t->m_text_body, name);
  };
  title(chart.m_title, "title");
  if (!chart.m_plot_area) return;
  FlowPlotArea& area = *chart.m_plot_area;
  shape(area.m_shape_properties, area.m_3d ? "plotArea3D" : "plotArea");
  const auto axis = [&](FlowChartAxis& a, const char* name) {
    shape(a.m_shape_properties, name);
    text(a.m_text_properties, name);
    if (a.m_major_gridlines) shape(a.m_major_gridlines->m_shape_properties, "gridlineMajor");
    if (a.m_minor_gridlines) shape(a.m_minor_gridlines->m_shape_properties, "gridlineMinor");
    title(a.m_title, "axisTitle");
  };
  for (FlowChartAxis& a : area.m_category_axes) axis(a, "categoryAxis");
  for (FlowChartAxis& a : area.m_value_axes) axis(a, "valueAxis");
  for (const auto& c : area.m_charts) {
    FlowChartBase& object = *c;
    labels(object.m_data_labels);
    const FlowChartKind kind = object.Kind();
    const bool palette = kind == FlowChartKind::kPie || kind == FlowChartKind::kDoughnut ||
                         kind == FlowChartKind::kSunburst || kind == FlowChartKind::kClusteredColumn;
    // Filling the palette here makes AppendPalette return early later, so the colour style wins
    // over the theme accents. The entries are plain ARGB values, which is why each colour is
    // resolved at once.
    if (palette && colors != nullptr && object.m_category_fill_colors.empty()) {
      for (UInt32 k = 0; k < 6; ++k) {
        FlowSolidFill f = *colors->SeriesColor(k, 6);
        ResolveColor(f, ctx);
        object.m_category_fill_colors.push_back(f.m_resolved ? f.GetARGB() : 0u);
      }
    }
    const bool lines = DrawsSeriesAsLines(object);
    const UInt32 count = static_cast<UInt32>(object.m_series.size());
    for (FlowChartSeries& s : object.m_series) {
      labels(s.m_data_labels);
      if (s.m_trendline) shape(s.m_trendline->m_shape_properties, "trendline");
      for (FlowChartErrorBars& e : s.m_error_bars) shape(e.m_shape_properties, "errorBar");
      // Placed after the labels, trendline and error bars, so those take the style even on series
      // that are skipped from here on.
      if (palette || s.m_shape_properties) continue;
      const UInt32 index = s.m_index.value_or(0);
      FlowSolidFill colour;
      if (colors != nullptr) {
        colour = *colors->SeriesColor(index, count);
      } else if (entry(lines ? "dataPointLine" : "dataPoint") != nullptr) {
        // With a style but no colour style, index 8 gives accent3 at 60% luminance (8 % 6 = 2, 8 /
        // 6 = 1).
        colour = Scheme(Accent(static_cast<Int32>(index % 6)));
        AddIndexVariation(colour, index);
      } else {
        // Neither part offers a colour, so the series stays unset and ResolveSeries applies the
        // numbered style or the accent.
        continue;
      }
      const FlowChartStyleEntry* e = entry(lines ? "dataPointLine" : "dataPoint");
      FlowShapeProperties p;
      if (e != nullptr && e->m_shape_properties) {
        p = *e->m_shape_properties;
        ReplaceStyleColor(p, colour);
      } else if (lines) {
        p.m_line = Line(1.5, colour);
      } else {
        p.m_fill.SetSolid(colour);
      }
      // The colours may still be unresolved. ResolveSeries finds the properties set and resolves
      // them as if the chart had stated them.
      s.m_shape_properties = std::move(p);
      s.m_automatic_fill = true;
      // A marker is formatted if it exists, has no properties and is not switched off with "none";
      // a missing one is not added.
      if (s.m_marker && !s.m_marker->m_shape_properties && !(s.m_marker->m_symbol && *s.m_marker->m_symbol == "none")) {
        FlowShapeProperties m;
        const FlowChartStyleEntry* me = entry("dataPointMarker");
        if (me != nullptr && me->m_shape_properties) {
          m = *me->m_shape_properties;
          ReplaceStyleColor(m, colour);
        } else {
          m.m_fill.SetSolid(colour);
          m.m_line = Line(0.75, colour);
        }
        s.m_marker->m_shape_properties = std::move(m);
      }
    }
  }
}

// Puts the context's colour map and theme back on every exit, an
// exception included, so that later shapes do not resolve against the
// chart's override.
template <class Context>
class OverrideBracket {
public:
  // Both the map and the theme are copied before anything changes, so the destructor has the
  // earlier state to put back. The caller must have checked that space.m_color_map is set.
  OverrideBracket(Context& ctx, const FlowChartSpace& space, Int32 line) : m_ctx(ctx), m_map(ctx.color_map),
                                                                           m_theme(std::make_shared<FlowTheme>(ctx.Theme())) {
    // An empty override is rejected before the context is touched. The destructor does not run
    // when a constructor throws, so there must be nothing to undo at this point.
    if (space.m_color_map->m_dml_color_map.empty())
      throw OOXMLException("m_color_map->m_dml_color_map.size()", line, "OOXML/FlowStructsWord/FlowChartSpace",
                           "kyv::OOXML::FlowChartSpace::ResolveColor", "m_color_map->m_dml_color_map.size()", 0);
    // Starts from the context's own map, so names the override does not mention keep their current
    // mapping.
    ColorMap map = m_map;
    for (const auto& [from, to] : space.m_color_map->m_dml_color_map) map[from] = to;
    m_ctx.color_map = std::move(map);
    if (space.m_theme_override) {
      m_ctx.SetTheme(space.m_theme_override);
      m_theme_changed = true;
    }
  }
  ~OverrideBracket() {
    m_ctx.color_map = std::move(m_map);
    if (m_theme_changed) m_ctx.SetTheme(m_theme);
  }
  OverrideBracket(const OverrideBracket&) = delete;
  OverrideBracket& operator=(const OverrideBracket&) = delete;

private:
  Context& m_ctx;
  ColorMap m_map;
  std::shared_ptr<const FlowTheme> m_theme;
  bool m_theme_changed = false;
};

}  // namespace chart_colors

// The chart space's colour walk. A second walk over the same chart
// changes nothing: the palettes are not appended to twice.
template <class Context>
void ResolveColor(FlowChartSpace& space, Context& ctx) {
  using namespace chart_colors;
  if (space.m_colors_resolved) return;
  // Set before the work starts, so a walk ended by an exception is not taken up again by a later
  // call.
  space.m_colors_resolved = true;
  // Must come before the walk: it leaves most colours unresolved for the steps below, and it fills
  // parts that would otherwise receive the numbered style's defaults.
  ApplyChartStyle(space, ctx);
  if (space.m_chart) {
    if (!space.m_color_map) {
      ResolveChart(*space.m_chart, ctx);
    } else {
      // The bracket lasts for this block only. The chart area further down opens its own, and the
      // default area and the space's text are resolved with the context's own map and theme.
      OverrideBracket<Context> bracket(ctx, space, 251);
      ResolveChart(*space.m_chart, ctx);
    }
  }
  if (space.m_shape_properties) {
    if (!space.m_color_map) {
      ResolveShape(space.m_shape_properties, ctx);
    } else {
      OverrideBracket<Context> bracket(ctx, space, 280);
      ResolveShape(space.m_shape_properties, ctx);
    }
  } else {
    // A chart that names no style has the default one (2): a white area in
    // a thin grey border.
    SetDefaultChartSpaceProperties(space.m_style ? UsableStyle(space.m_style) : 2, space, ctx);
  }
  ResolveText(space.m_text_properties, ctx);
}

}  // namespace OOXML
}  // namespace kyv
