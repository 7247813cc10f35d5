// Radar charts: one spoke per category clockwise from twelve o'clock, the
// value axis along the top spoke, gridline polygons at its ticks and one
// polygon per series.
#include <algorithm>
#include <cmath>

#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/Chart/ChartMarkers.h"
#include "Layout/FlowDocument/impl/Chart/MutableChartAxis.h"

namespace kyv {
namespace Layout {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Each gridline is a polygon through every spoke: more spokes than this
// cannot be told apart on a page.
constexpr UInt32 kMaxSpokes = 1000;

}  // namespace

// Precondition: the chart holds at least one series, since Series(0) is dereferenced untested. The
// two axes of that first series serve every series drawn here. The category count comes from the
// maps that SimpleChart::Prepare fills, so preparation has to come first.
void DrawRadarChart(ChartLayoutState& state, const ChartRect& area) {
  SimpleChart& chart = *state.chart;
  ChartPen& pen = state.pen;
  const SimpleChartDataSeries& first = *chart.Series(0);
  const SimpleChartAxis* domain = chart.Axes().FindAxis(first.DomainAxisId());
  const SimpleChartAxis* value = chart.Axes().FindAxis(first.ValueAxisId());
  if (domain == nullptr || value == nullptr || domain == value) return;
  const Int32 p = std::clamp(chart.ElementPadding(), 0, 4000);
  UInt32 n = std::min<UInt32>(chart.CategoryCount(domain->Id()), chart.MaxCategoryWalk());
  if (n > kMaxSpokes) {
    chart.AddWarning("Radar chart has more than " + std::to_string(kMaxSpokes) + " categories; the rest is left out");
    n = kMaxSpokes;
  }

  // Category names and their sizes.
  std::vector<std::string> names(n);
  // Indexed like names. A category without text keeps an empty name, and the last loop skips it.
  std::vector<ChartText::Size> sizes(n);
  Int32 wl = 0, hl = 0;
  const bool show_names = domain->ShowAxis() && domain->TickLabelPosition() != kTickLabelNone;
  if (show_names) {
    const auto& level = domain->Categories(0);
    for (UInt32 k = 0; k < n; ++k) {
      auto it = level.find(static_cast<Int32>(k));
      if (it == level.end() || it->second.empty()) continue;
      names[k] = it->second;
      // Measured before the plot square is fixed, because the largest name decides how much room
      // the square must give up. The same sizes place the names at the end.
      sizes[k] = state.text.Measure(ChartTextFromString(names[k]), domain->LabelParagraphStyle(),
                                    std::max(400, state.default_plot.w / 4));
      wl = std::max(wl, sizes[k].w);
      hl = std::max(hl, sizes[k].h);
    }
  }
  ChartRect target{state.default_plot.x + p, state.default_plot.y + p, state.default_plot.w - 2 * p,
                   state.default_plot.h - 2 * p};
  if (wl > 0 || hl > 0) {
    // The widest name is reserved on both sides so that the centre stays put: with p 100 and wl
    // 600, x moves by 700 and w shrinks by 1400.
    target.x += p + wl, target.w -= 2 * (p + wl);
    target.y += p + hl, target.h -= 2 * (p + hl);
  }
  ChartRect r = area;
  // Shortens a span to the target, then pushes it inside. For a target from 300 to 900, a span at
  // 800 of length 300 ends at 1100 and is moved back to 600. The sum is taken in 64 bits so that
  // it cannot overflow.
  auto fit = [](Int32& pos, Int32& len, Int32 tpos, Int32 tlen) {
    len = std::min(len, tlen);
    pos = std::max(pos, tpos);
    if (static_cast<Int64>(pos) + len > static_cast<Int64>(tpos) + tlen) pos = tpos + tlen - len;
  };
  fit(r.x, r.w, target.x, target.w);
  fit(r.y, r.h, target.y, target.h);
  const Int32 d = r.w - r.h;
  if (d >= 1) {
    // Takes the same whole amount from both sides, so an odd difference leaves one unit over: a d
    // of 5 moves x by 2 and narrows w by 4.
    r.x += d / 2, r.w -= 2 * (d / 2);
  } else if (d < 0) {
    r.y += -(d / 2), r.h -= 2 * (-(d / 2));
  }
  if (r.w <= 0 || r.h <= 0) return;
  DrawPlotAreaBackground(chart, pen, r);
  const Int32 cx = ChartNint(r.x + r.w * 0.5), cy = ChartNint(r.y + r.h * 0.5);
  const Int32 R = r.w / 2;

  MutableChartAxis axis(chart, *value);
  axis.SetExtent(R);
  // At least 1, because it divides the radius below. A radius of 3000 with labels 240 high gives
  // 4.17, cut to 4 and then held between 2 and 10.
  const Int32 line_h = std::max(1, state.text.LineHeight(value->LabelParagraphStyle()));
  // Rings crowd towards the centre, where their labels stand closest: a
  // ring takes about three label heights of the radius, not one.
  axis.ComputeScale(std::max<Int32>(2, std::min<Int32>(10, static_cast<Int32>(R / (line_h * 3.0)))));
  // Axis coordinate R lands on the centre and coordinate 0 on the outer ring.
  auto distance = [&](double v) { return R - axis.ValueToCoordinate(v); };

  // Unit vectors with y pointing down, hence the minus before the cosine. With four categories, k
  // = 1 gives (1, 0), a spoke to the right. The first direction is repeated at the end so that
  // polygons return to exactly their starting point; the size is therefore n + 1, or 2 when n is
  // 0.
  std::vector<std::pair<double, double>> dirs;
  dirs.push_back({0, -1});
  for (UInt32 k = 1; k < n; ++k) dirs.push_back({std::sin(k * 2 * kPi / n), -std::cos(k * 2 * kPi / n)});
  dirs.push_back({0, -1});

  // Gridline polygons at the ticks.
  for (int pass = 0; pass < 2; ++pass) {
    // Minor rings go first, so major ones are painted over them.
    const SimpleChartLineProperties& line = pass == 0 ? value->MinorGridlinesObject() : value->MajorGridlinesObject();
    if (!line.IsVisible()) continue;
    pen.End();
    pen.Line(line);
    const double unit = pass == 0 ? axis.MinorUnit() : axis.MajorUnit();
    Int32 prev = -1;
    for (Int32 k = 0; k <= kMaxAxisTicks; ++k) {
      const Int32 dist = distance(axis.Minimum() + k * unit);
      // Ends the walk once a ring leaves the radius or falls on the one before it. A unit of zero
      // stops here at the second tick.
      if (dist < 0 || dist > R || (k > 0 && dist == prev)) break;
      prev = dist;
      for (size_t j = 0; j < dirs.size(); ++j) {
        const Int32 x = cx + ChartNint(dist * dirs[j].first), y = cy + ChartNint(dist * dirs[j].second);
        if (j == 0) {
          pen.MoveTo(x, y);
        } else {
          pen.LineTo(x, y);
        }
      }
      pen.Close();
    }
    pen.End();
    ResetChartStroke(pen.Handler());
  }

  // Series polygons, clipped to the square.
  pen.End();
  pen.MoveTo(cx - R, cy - R);
  uStreamContent rect[3];
  rect[0].m_i32[0] = 7, rect[0].m_i32[1] = 7;
  rect[1].m_i32[0] = 0, rect[1].m_i32[1] = 0;
  rect[2].m_i32[0] = 2 * R, rect[2].m_i32[1] = 2 * R;
  pen.Handler().BeginClipGroup(StringRef("RP"), rect, 3);
  // Points are gathered while the clip is active and drawn after it ends, so a marker on the outer
  // ring is not cut in half. The series pointers are borrowed from the chart.
  struct Mark {
    const SimpleChartDataSeries* s;
    Int32 x, y;
  };
  std::vector<Mark> marks;
  for (UInt32 i = 0; i < chart.SeriesCount(); ++i) {
    const SimpleChartDataSeries& s = *chart.Series(i);
    pen.End();
    pen.Line(s.Line());
    if (s.FillArea()) {
      if (s.Fill().IsVisible()) {
        pen.Fill(s.Fill().Color(), &s.Fill(), ChartRect{cx - R, cy - R, 2 * R, 2 * R});
      } else {
        // An area without a visible fill is still painted, in the colour of its line.
        pen.Handler().SetFillColor(s.Line().Color());
      }
    }
    const bool markers = !s.FillArea() && s.MarkerStyle() != 0;
    bool need_move = true;
    for (size_t j = 0; j < dirs.size() && n > 0; ++j) {
      // The extra last direction reads category 0 again, which closes the outline: with five
      // categories, j = 5 maps to k = 0.
      const Int32 k = j + 1 == dirs.size() ? 0 : static_cast<Int32>(j);
      auto it = s.Data().find(k);
      double v;
      if (it != s.Data().end()) {
        v = it->second;
      } else if (s.FillArea() || chart.DisplayBlanksAs() == kBlanksZero) {
        // A filled polygon takes a missing value as zero whatever the blanks setting, so its
        // outline has a corner on every spoke.
        v = 0;
      } else {
        // A gap lifts the pen. In the remaining mode the point is just skipped, and the next one
        // is joined straight to the previous one.
        if (chart.DisplayBlanksAs() == kBlanksGap) need_move = true;
        continue;
      }
      const double dist = distance(v);
      const Int32 x = cx + ChartNint(dist * dirs[j].first), y = cy + ChartNint(dist * dirs[j].second);
      if (need_move) {
        pen.MoveTo(x, y);
        need_move = false;
      } else {
        pen.LineTo(x, y);
      }
      // The closing point is left out, or category 0 would get two markers.
      if (markers && j + 1 < dirs.size()) marks.push_back({&s, x, y});
    }
    if (s.FillArea()) pen.Close();
    pen.End();
    ResetChartStroke(pen.Handler());
  }
  pen.End();
  pen.Handler().EndClipGroup(StringRef("RP"));
  // The cap before the multiplication keeps the result at 80000 or less; a size of 5 gives 200.
  for (const Mark& m : marks) DrawChartMarker(pen, *m.s, -1, m.x, m.y, ChartNint(std::min(m.s->MarkerSize(), 2000.0) * 40));

  // Spokes.
  if (domain->ShowAxis() && domain->Line().IsVisible()) {
    pen.End();
    pen.Line(domain->Line());
    // Starts at 1 because the last entry repeats the top spoke; each spoke is drawn once.
    for (size_t j = 1; j < dirs.size(); ++j) {
      pen.MoveTo(cx, cy);
      pen.LineTo(cx + ChartNint(R * dirs[j].first), cy + ChartNint(R * dirs[j].second));
    }
    pen.End();
    ResetChartStroke(pen.Handler());
  }

  // Data labels, one padding beyond their points.
  for (UInt32 i = 0; i < chart.SeriesCount(); ++i) {
    const SimpleChartDataSeries& s = *chart.Series(i);
    for (const auto& [k, label] : s.DataLabels()) {
      auto it = s.Data().find(k);
      // The range test on k must come before dirs is indexed with it below.
      if (it == s.Data().end() || !label.ShowsAnything() || k < 0 || static_cast<UInt32>(k) >= n) continue;
      const auto& level = domain->Categories(0);
      auto cat = level.find(k);
      const std::string text = ComposeLabelText(label, it->second, 0, s.Name(),
                                                cat != level.end() ? cat->second : std::string(), true, &state.formatter);
      if (text.empty()) continue;
      const ChartTextLines lines = ChartTextFromString(text);
      const ChartText::Size size = state.text.Measure(lines, label.ParagraphStyle(), std::max(400, state.width / 5));
      const double dist = p + distance(it->second);
      const Int32 ax = ChartNint(dist * dirs[static_cast<size_t>(k)].first),
                  ay = ChartNint(dist * dirs[static_cast<size_t>(k)].second);
      // Angle clockwise from twelve o'clock, folded into -180 up to but not including 180 degrees.
      // A point to the right gives 90; one straight below gives 180, which folds to -180.
      const double angle = std::fmod(std::atan2(static_cast<double>(ax), static_cast<double>(-ay)) + kPi, 2 * kPi) - kPi;
      const ChartOffset e = LabelEdgeOffset(size.w, size.h, angle * 180 / kPi);
      // The inner max keeps the upper bound from dropping under 0 when the label is larger than
      // the chart, as std::clamp needs ordered bounds.
      Int32 x = std::clamp(ax + cx - size.w / 2 + e.x, 0, std::max(0, state.width - size.w));
      Int32 y = std::clamp(ay + cy + e.y - size.h / 2, 0, std::max(0, state.height - size.h));
      // The label's own offset counts from the position already held inside the chart, so the sum
      // is clamped a second time.
      x = std::clamp(x + label.XPositionOffset(), 0, std::max(0, state.width - size.w));
      y = std::clamp(y + label.YPositionOffset(), 0, std::max(0, state.height - size.h));
      DrawLabelBox(pen, label, {x, y, size.w, size.h});
      state.text.Place(lines, label.ParagraphStyle(), x, y, size.w + 40, 1);
    }
  }

  // Value-axis labels along the top spoke.
  if (value->ShowAxis() && value->TickLabelPosition() != kTickLabelNone) {
    for (const auto& l : axis.BuildLabels(state.formatter)) {
      const Int32 dist = distance(l.position);
      if (dist < 0 || dist > R || l.text.empty()) continue;
      const ChartText::Size s = state.text.Measure(ChartTextFromString(l.text), value->LabelParagraphStyle(), 0);
      // The text ends 60 units left of the spoke and is centred on the height of its ring.
      state.text.Place(ChartTextFromString(l.text), value->LabelParagraphStyle(), cx - s.w - 60, cy - dist - s.h / 2,
                       s.w + 40, 2);
    }
  }

  // Category names beyond the spoke ends.
  const Int32 g = p / 2;
  for (UInt32 k = 0; k < n; ++k) {
    if (names[k].empty()) continue;
    const Int32 w = sizes[k].w, h = sizes[k].h;
    const Int32 ex = ChartNint(R * dirs[k].first), ey = ChartNint(R * dirs[k].second);
    Int32 x, y;
    // Rounding decides the case: the sine of the spoke straight down is not exactly zero, but ex
    // rounds to 0. With four categories the names go above, right, below and left. Both offsets
    // are 0 only when the radius is.
    if (ex == 0 && ey < 0) {
      x = -(w / 2), y = ey - (h + g);
    } else if (ex == 0 && ey > 0) {
      x = -(w / 2), y = ey + g;
    } else if (ex == 0) {
      x = 0, y = 0;
    } else if (ex < 0) {
      x = ex - (w + g), y = ey - h / 2;
    } else {
      x = ex + g, y = ey - h / 2;
    }
    state.text.Place(ChartTextFromString(names[k]), domain->LabelParagraphStyle(), cx + x, cy + y, w + 40, 1);
  }
}

}  // namespace Layout
}  // namespace kyv
