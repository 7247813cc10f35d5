// Axis charts: columns and bars, lines, areas, scatter and bubbles, stock
// high-low lines, error bars and trendlines, with their axes, gridlines,
// tick labels, axis titles and data labels; histograms draw their binned
// copy of the chart the same way.
#include <algorithm>
#include <cmath>
#include <map>

#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/Chart/ChartMarkers.h"
#include "Layout/FlowDocument/impl/Chart/MutableChartAxis.h"
#include "Layout/FlowDocument/impl/ContentStream/MarkerShapes.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"

namespace kyv {
namespace Layout {

namespace {

// The plot's size depends on the room the labels take, and the labels depend on the plot's size.
// Fit repeats the two until the plot stays the same; this bound ends the search when it does not
// settle.
constexpr Int32 kFitRounds = 10;
// At most this many tick labels of one axis are measured each round.
constexpr size_t kMeasuredLabels = 1000;
// A label or title is at most this many lines of this many points wide.
constexpr Int32 kLabelGap = 80;

// All that is known of one axis during a drawing. Fit fills it anew each round through
// MeasureLabels, and PlaceTickLabels reads what the last round left. `labels` and `sizes` run in
// step, one size per label, also for labels that are empty or skipped.
struct AxisRecord {
  std::unique_ptr<MutableChartAxis> axis;
  bool used = false;
  bool labels_shown = false;
  std::vector<MutableChartAxis::AxisLabel> labels;
  std::vector<ChartText::Size> sizes;
  Int32 band = 0;  // across the axis: room the labels take
  Int32 skip = 0;  // labels shown: every (skip + 1)-th
  // How the labels of a horizontal axis lie: 0 each in its category's
  // width, 1 level, 2 turned by 45 degrees, 3 turned by 90 degrees.
  Int32 mode = 0;
  Int32 turned_width = 0;  // the longest a turned label is laid out
  // Outer category levels, outward from the axis: their labels, sizes and
  // the room each level takes; `inner_band` is the first level's room.
  std::vector<std::vector<MutableChartAxis::AxisLabel>> outer;
  // Runs in step with `outer`, as `outer_band` does. Index 0 of the three stands for category
  // level 1, since level 0 is kept in `labels` and `sizes`.
  std::vector<std::vector<ChartText::Size>> outer_sizes;
  std::vector<Int32> outer_band;
  Int32 inner_band = 0;
  // Line height of the tick labels; 0 means not measured yet, so Fit asks for it once and keeps it
  // over its rounds.
  Int32 line_h = 0;
  ChartText::Size title;
  // The title's turn (degrees counterclockwise) and the box it covers
  // turned, which is what it takes beside the plot.
  double title_degrees = 0;
  ChartText::Size title_box;
  bool has_title = false;
};

// A data label noted while its bar or point is drawn and placed later by PlaceDataLabels. It
// points into the chart's series, so it must not outlive them. `value` is the raw value, before
// percent scaling and stacking. For a bar, x and y are its middle and dx, dy reach from there to
// its end, half the bar's length with a sign.
struct DataLabelAnchor {
  const SimpleChartDataSeries* series;
  const SimpleChartDataLabel* label;
  Int32 point;
  double value;
  Int32 x, y;    // plot coordinates
  Int32 dx, dy;  // from the bar's base to its end; 0 for points
  Int32 marker = 0;
};

// Draws one chart in one call of Run. Fit shrinks the plot and settles the scales, the drawing
// methods then use both unchanged, and on the way they collect markers and data labels that are
// drawn after them. The members only ever add to or shrink what the constructor set, so a drawer
// serves a single Run.
class AxisChartDrawer {
public:
  AxisChartDrawer(ChartLayoutState& state, SimpleChart& chart, const ChartRect& area)
      : m_state(state), m_chart(chart), m_pen(state.pen), m_plot(area) {}
  void Run();

private:
  // The pointer goes into m_axes, so that vector must not grow while one is held. Run adds all
  // records before it calls anything that looks one up.
  AxisRecord* Record(Int32 id) {
    for (AxisRecord& r : m_axes)
      if (r.axis->Model().Id() == id) return &r;
    return nullptr;
  }
  // Fails when an axis has no record or when both ids lead to the same one; callers then leave the
  // series out. The two pointers are overwritten in either case, so they may be null after a
  // failure.
  bool AxesOf(const SimpleChartDataSeries& s, AxisRecord*& cat, AxisRecord*& val) {
    cat = Record(m_chart.DomainAxisIdFor(s));
    val = Record(m_chart.ValueAxisIdFor(s));
    return cat != nullptr && val != nullptr && cat != val;
  }
  // Plot coordinates of a (category, value) pair of coordinates along axes.
  void ToPlot(const AxisRecord& cat, Int32 c, Int32 v, Int32& x, Int32& y) const {
    // The result counts from the plot's top-left corner, and callers add m_plot.x and m_plot.y
    // themselves. On a vertical category axis, as in a bar chart, the two coordinates change
    // places.
    if (cat.axis->IsVertical()) {
      x = v, y = c;
    } else {
      x = c, y = v;
    }
  }
  void Fit();
  void MeasureLabels(AxisRecord& r);
  // Picks how the labels of a bottom category axis wider than their
  // categories lie: level, or turned by 45 or 90 degrees, and which show.
  void ChooseTurn(AxisRecord& r, Int32 n, Int32 widest, Int32 extent, Int32 budget, Int32 gap);
  // The outer category levels of a bottom or vertical category axis: their
  // labels and the room they take beyond the first level.
  void MeasureOuterLevels(AxisRecord& r, Int32 budget, Int32 gap);
  // Places them level by level outward, with the separators between spans.
  void PlaceOuterLevels(AxisRecord& r, Int32 off, Int32 gap, Int32* title_edge);
  void DrawGridAndAxes();
  void DrawColumns();
  void DrawLines(bool filled);
  void DrawErrorBars();
  void DrawHighLowLines();
  void DrawTrendlines();
  void DrawMarkersAndBubbles();
  void PlaceTickLabels();
  void PlaceDataLabels();
  void BeginClip();
  void EndClip();

  ChartLayoutState& m_state;
  SimpleChart& m_chart;
  ChartPen& m_pen;
  // Starts as the whole area handed in; Fit takes the titles, padding and label bands off it.
  // Nothing after Fit changes it.
  ChartRect m_plot;
  std::vector<AxisRecord> m_axes;
  std::vector<DataLabelAnchor> m_labels;
  // A point whose marker is drawn after the clip has ended. Unlike in DataLabelAnchor, x and y
  // already include the plot's corner.
  struct MarkerPoint {
    const SimpleChartDataSeries* series;
    Int32 point;
    Int32 x, y;
  };
  std::vector<MarkerPoint> m_markers;
  // Sides that carry an axis title: 0 left, 1 top, 2 right, 3 bottom. Their padding is part of the
  // title's room, so Fit does not take it a second time.
  bool m_title_side[4] = {false, false, false, false};
};

// Builds and measures an axis's labels for its present extent and scale, and works out the room
// they need across the axis. It runs in each round of Fit, so it first drops the results of the
// round before. A hidden axis, or one whose labels are all empty, ends with a band of 0.
void AxisChartDrawer::MeasureLabels(AxisRecord& r) {
  const SimpleChartAxis& m = r.axis->Model();
  r.labels_shown = false;
  r.band = 0;
  r.skip = 0;
  r.sizes.clear();
  r.labels.clear();
  r.outer.clear();
  r.outer_sizes.clear();
  r.outer_band.clear();
  r.inner_band = 0;
  if (!m.ShowAxis() || m.TickLabelPosition() == kTickLabelNone) return;
  r.labels = r.axis->BuildLabels(m_state.formatter);
  const SimpleParagraphStyle& style = m.LabelParagraphStyle();
  const Int32 extent = r.axis->Extent();
  // The most a label may take across the axis: half of the default plot, so a default width of
  // 8000 gives a vertical axis 4000, and never less than 400. It comes from default_plot and not
  // from m_plot, so it does not shrink as the rounds of Fit do their work.
  const Int32 budget = std::max(400, (r.axis->IsVertical() ? m_state.default_plot.w : m_state.default_plot.h) / 2);
  Int32 widest = 0, tallest = 0;
  bool any = false;
  // Long category lists are measured on a sample; the others take the
  // largest size met, which is what the skipping needs.
  const size_t stride = std::max<size_t>(1, r.labels.size() / kMeasuredLabels);
  for (size_t i = 0; i < r.labels.size(); ++i) {
    const auto& l = r.labels[i];
    ChartText::Size s;
    if (!l.text.empty() && i % stride == 0)
      s = m_state.text.Measure(ChartTextFromString(l.text), style, r.axis->IsVertical() ? budget : 0);
    r.sizes.push_back(s);
    widest = std::max(widest, s.w);
    tallest = std::max(tallest, s.h);
    any = any || !l.text.empty();
  }
  if (stride > 1)
    for (size_t i = 0; i < r.sizes.size(); ++i)
      if (!r.labels[i].text.empty() && i % stride != 0) r.sizes[i] = {widest, tallest};
  if (!any) return;
  r.labels_shown = true;
  // A third of the font size in 1/40 point, at least kLabelGap: 12 points give 160, 6 points and
  // less give 80. PlaceTickLabels repeats this formula; if the two differ, labels no longer fit
  // the band reserved here.
  const Int32 gap = std::max<Int32>(kLabelGap, ChartNint(style.GetFontSize() * 40 / 3));
  if (r.axis->IsVertical()) {
    r.band = std::min(widest, budget) + gap;
  } else {
    r.band = tallest + gap;
    r.mode = 0;
    const Int32 n = static_cast<Int32>(r.labels.size());
    // The width one label can have without touching the next. A value axis has no categories, so
    // its extent is divided by the number of labels; a single label gets all of it.
    const Int32 room = r.axis->IsCategory() ? r.axis->CategoryWidth() : (n > 1 ? extent / n : extent);
    if (widest > room && widest > 0 && n > 0) {
      // Category labels turn on a top axis as on a bottom one.
      if (r.axis->IsCategory() && (r.axis->Side() == 3 || r.axis->Side() == 1)) {
        ChooseTurn(r, n, widest, extent, budget, gap);
      } else {
        // Labels wider than their slot show every (skip + 1)-th one.
        const double fit = std::max(1.0, static_cast<double>(extent) / (widest + gap));
        // For example, an extent of 9000 with labels 1000 wide and a gap of 200 has 7.5 places; 12
        // labels need ceil(1.6) = 2 turns, so skip is 1 and every second label shows. The lower
        // bound of 1 on `fit` leaves at least the first label.
        r.skip = std::max(0, static_cast<Int32>(std::ceil(n / fit)) - 1);
        r.mode = 1;
      }
    }
  }
  // Comes last because it adds to r.band, which ChooseTurn may have replaced just before.
  MeasureOuterLevels(r, budget, gap);
}

void AxisChartDrawer::MeasureOuterLevels(AxisRecord& r, Int32 budget, Int32 gap) {
  const SimpleChartAxis& m = r.axis->Model();
  const bool vertical = r.axis->IsVertical();
  // Without outer levels `outer` stays empty, and PlaceOuterLevels returns at once. A horizontal
  // axis has them only at the bottom.
  if (!r.axis->IsCategory() || m.CategoryLevelCount() < 2 || (!vertical && r.axis->Side() != 3)) return;
  const SimpleParagraphStyle& style = m.LabelParagraphStyle();
  const UInt32 levels = std::min<UInt32>(m.CategoryLevelCount(), 8);
  // The distance between two neighbouring categories. The absolute value is taken because
  // coordinates may fall as the category number rises, while a width has to be positive.
  const Int32 step = std::abs(r.axis->ValueToCoordinate(2, false) - r.axis->ValueToCoordinate(1, false));
  // Remembers where the first level ends before the outer ones are added to the band.
  // PlaceOuterLevels needs the two apart.
  r.inner_band = r.band;
  for (UInt32 level = 1; level < levels; ++level) {
    std::vector<MutableChartAxis::AxisLabel> labels = r.axis->BuildLevelLabels(level);
    if (labels.size() > kMeasuredLabels) labels.resize(kMeasuredLabels);
    std::vector<ChartText::Size> sizes;
    Int32 thickness = 0;
    for (const auto& l : labels) {
      // Across a horizontal axis a label wraps to its categories' width;
      // beside a vertical one the levels share the budget.
      const Int32 limit = vertical ? std::max(400, budget / static_cast<Int32>(levels))
                                   : std::max(400, static_cast<Int32>(std::min<Int64>(Int64{step} * l.span, 1 << 24)));
      const ChartText::Size size = m_state.text.Measure(ChartTextFromString(l.text), style, limit);
      sizes.push_back(size);
      thickness = std::max(thickness, vertical ? size.w : size.h);
    }
    r.outer.push_back(std::move(labels));
    r.outer_sizes.push_back(std::move(sizes));
    // The same amount goes into the level's own band and into the axis's total. PlaceOuterLevels
    // adds up the single bands, so both sums must stay equal.
    r.outer_band.push_back(thickness + gap / 2);
    r.band += thickness + gap / 2;
  }
}

// `off` is the axis line's distance from the plot's left or top edge. The levels are stacked from
// that line outward and the title edge is pushed past the last of them, so the axis title clears
// all levels. The sizes measured in Fit are used again and not taken anew.
void AxisChartDrawer::PlaceOuterLevels(AxisRecord& r, Int32 off, Int32 gap, Int32* title_edge) {
  if (r.outer.empty()) return;
  const SimpleChartAxis& m = r.axis->Model();
  const SimpleParagraphStyle& style = m.LabelParagraphStyle();
  const Int32 side = r.axis->Side();
  const bool vertical = r.axis->IsVertical();
  const Int32 step = r.axis->ValueToCoordinate(2, false) - r.axis->ValueToCoordinate(1, false);
  // The line each level starts at, outward from the axis.
  const Int32 sign = side == 0 ? -1 : 1;
  const Int32 axis_line = vertical ? m_plot.x + off : m_plot.y + off;
  // Holds one entry more than there are levels, the first level included. On the left side, a line
  // at 1000 with an inner band of 300 and one outer band of 200 gives 1000, 700 and 500; the outer
  // level then lies between 700 and 500.
  std::vector<Int32> starts{axis_line, axis_line + sign * r.inner_band};
  for (Int32 band : r.outer_band) starts.push_back(starts.back() + sign * band);
  for (size_t level = 0; level < r.outer.size(); ++level) {
    const Int32 start = starts[level + 1];
    for (size_t i = 0; i < r.outer[level].size(); ++i) {
      const auto& l = r.outer[level][i];
      const ChartText::Size s = r.outer_sizes[level][i];
      const Int32 p = r.axis->ValueToCoordinate(l.position, false, false);
      if (vertical) {
        const Int32 x = side == 0 ? start - gap / 2 - s.w : start + gap / 2;
        m_state.text.Place(ChartTextFromString(l.text), style, x, m_plot.y + p - s.h / 2, s.w + 40, side == 0 ? 2 : 0);
      } else {
        m_state.text.Place(ChartTextFromString(l.text), style, m_plot.x + p - s.w / 2, start + gap / 2, s.w + 40, 1);
      }
    }
  }
  title_edge[side] = side == 0 ? std::min(title_edge[side], starts.back()) : std::max(title_edge[side], starts.back());
  // Separators across each level at the edges of its labels' spans, with the
  // axis line; the first level has them only with tick marks.
  const SimpleChartLineProperties& line = m.Line();
  // Leaves only after the labels are placed and the title edge is moved, since both are needed
  // when the axis line is hidden.
  if (!line.IsVisible()) return;
  m_pen.End();
  m_pen.Line(line);
  // Here level 0 is the first level and level k belongs to outer[k - 1], one off from the loop
  // above. `starts` has outer.size() + 2 entries, so starts[level + 1] exists up to the last turn.
  for (size_t level = m.TickMark() != 0 ? 0 : 1; level <= r.outer.size(); ++level) {
    const Int32 from = starts[level], to = starts[level + 1];
    std::vector<Int32> edges;
    if (level == 0) {
      // n labels have n + 1 edges, hence the <= in the test. `step` keeps its sign, so taking off
      // half of it leads towards the previous category on a reversed axis too.
      for (size_t k = 0; k <= r.labels.size() && k <= kMeasuredLabels; ++k)
        edges.push_back(r.axis->ValueToCoordinate(k + 1.0, false, false) - step / 2);
    } else {
      for (const auto& l : r.outer[level - 1]) {
        // A label stands at the middle of its categories, counted from 1. One over categories 3 to
        // 5 has position 4 and span 3, so `first` is 2 and the edges lie half a step before
        // category 3 and half a step before category 6.
        const double first = l.position - (l.span + 1) / 2.0;
        edges.push_back(r.axis->ValueToCoordinate(first + 1, false, false) - step / 2);
        edges.push_back(r.axis->ValueToCoordinate(first + l.span + 1, false, false) - step / 2);
      }
    }
    for (Int32 e : edges) {
      if (vertical) {
        m_pen.MoveTo(from, m_plot.y + e);
        m_pen.LineTo(to, m_plot.y + e);
      } else {
        m_pen.MoveTo(m_plot.x + e, from);
        m_pen.LineTo(m_plot.x + e, to);
      }
    }
  }
  m_pen.End();
  ResetChartStroke(m_pen.Handler());
}

// Compares how many labels must be skipped when they lie level, at 45 and at 90 degrees, and turns
// them only when that shows more of them. It sets mode and skip, and for turned labels it replaces
// the band that MeasureLabels had set for level ones.
void AxisChartDrawer::ChooseTurn(AxisRecord& r, Int32 n, Int32 widest, Int32 extent, Int32 budget, Int32 gap) {
  const SimpleChartAxis& m = r.axis->Model();
  const double d = widest, c = std::max(1, extent);
  const double h = std::max(1, m_state.text.LineHeight(m.LabelParagraphStyle()));
  // Turns a number of places into a skip. With less than one place it gives n - 1, which leaves
  // just the first label.
  auto skips = [n](double fit) {
    return fit < 1 ? n - 1 : std::max(0, static_cast<Int32>(std::ceil(n / fit)) - 1);
  };
  r.mode = 1;
  r.skip = 0;
  if (n * d <= c) return;
  // Level labels need their width, turned ones only their line height, times the root of 2 at 45
  // degrees. With an extent of 9000, width 2000, line height 600 and 12 labels, the places are
  // 4.5, 10 and 15 and the skips 2, 1 and 0, so 90 degrees wins. With 10 labels the skips are 2, 0
  // and 0, and 45 degrees does as well.
  const Int32 level = skips(c / d);
  const Int32 at45 = skips(std::floor(c / (std::sqrt(2.0) * h)));
  Int32 at90 = skips(c / h);
  // A set unit or label interval already thins the labels, so at 90 degrees none is dropped on top
  // of that.
  if (m.MajorUnit() > 0 || m.IntervalBetweenLabels() > 0) at90 = 0;
  if (at90 < level) {
    // 45 degrees is taken when it shows as many labels as 90. Axes with several category levels go
    // straight to 90 degrees.
    if (m.CategoryLevelCount() > 1 || at90 < at45) {
      r.mode = 3;
      r.skip = at90;
    } else {
      r.mode = 2;
      r.skip = at45;
    }
  } else {
    r.skip = level;
  }
  // A turned label takes its length across the axis (at 45 degrees, with its
  // height), within the budget.
  r.turned_width = std::min(widest, budget);
  if (r.mode == 3) r.band = r.turned_width + gap;
  // At 45 degrees a text 2000 long and 600 high takes about 1414 + 600 across the axis, plus the
  // gap.
  if (r.mode == 2) r.band = ChartNint(r.turned_width / std::sqrt(2.0) + h) + gap;
}

// Settles the plot rectangle and the axis scales. Titles and padding are taken off once, then the
// label bands are found by repeated measuring. When the chart gives a position for its plot area,
// titles, padding and overhanging labels take nothing, but the label bands are still taken off.
void AxisChartDrawer::Fit() {
  const Int32 pad = std::clamp(m_chart.ElementPadding(), 0, 4000);
  const bool manual = m_chart.Axes().PlotAreaPosition().HasAny();
  // Axis titles take their side first.
  for (AxisRecord& r : m_axes) {
    const SimpleChartTitle& title = r.axis->Model().Title();
    if (!r.used || !title.HasContent()) continue;
    const bool vertical = r.axis->IsVertical();
    // A vertical axis's title reads upwards unless its text says otherwise.
    r.title_degrees = title.Rotation().value_or(vertical ? 90.0 : 0.0);
    const double radians = r.title_degrees * 3.141592653589793 / 180.0;
    const double cos_a = std::abs(std::cos(radians)), sin_a = std::abs(std::sin(radians));
    // A title turned more than half-way runs along the axis.
    const bool along = vertical == (sin_a > cos_a);
    const Int32 along_room = vertical ? m_state.height : m_state.width;
    const Int32 across_room = vertical ? m_state.width : m_state.height;
    // A title running along its axis may fill four fifths of the chart's side before it wraps; one
    // standing across it gets a fifth, so that it leaves the plot room.
    r.title = m_state.text.Measure(ChartTextFromString(title.Text()), title.ParagraphStyle(),
                                   along ? std::max(400, 4 * along_room / 5) : std::max(400, across_room / 5));
    // The upright box around the turned text: 2000 by 300 turned by 90 degrees covers 300 by 2000.
    // The unturned size stays in r.title, as the text is laid out with it before it is turned.
    r.title_box.w = ChartNint(r.title.w * cos_a + r.title.h * sin_a);
    r.title_box.h = ChartNint(r.title.w * sin_a + r.title.h * cos_a);
    r.has_title = true;
    const Int32 side = r.axis->Side();
    m_title_side[side] = true;
    if (manual) continue;
    const Int32 t = (vertical ? r.title_box.w : r.title_box.h) + 2 * pad;
    switch (side) {
      case 0: m_plot.x += t, m_plot.w -= t; break;
      case 1: m_plot.y += t, m_plot.h -= t; break;
      case 2: m_plot.w -= t; break;
      default: m_plot.h -= t; break;
    }
  }
  if (!manual) {
    if (!m_title_side[0]) m_plot.x += pad, m_plot.w -= pad;
    if (!m_title_side[1]) m_plot.y += pad, m_plot.h -= pad;
    if (!m_title_side[2]) m_plot.w -= pad;
    if (!m_title_side[3]) m_plot.h -= pad;
  }
  m_plot.w = std::max(m_plot.w, 1);
  m_plot.h = std::max(m_plot.h, 1);
  // Each round takes its bands off this rectangle and not off the last result; otherwise the bands
  // of all rounds would add up.
  const ChartRect target = m_plot;
  for (Int32 round = 0; round < kFitRounds; ++round) {
    Int32 band[4] = {0, 0, 0, 0};
    // How far a horizontal axis's labels centred on the plot's ends reach
    // past its left and right sides: an automatic plot leaves them that
    // room too, inside the padding, so that the chart's frame does not cut
    // them. (Half a line above a vertical axis's top label stays within the
    // padding and the title's room.)
    Int32 overhang[4] = {0, 0, 0, 0};
    for (AxisRecord& r : m_axes) {
      if (!r.used) continue;
      const bool vertical = r.axis->IsVertical();
      // The order matters: the scale is computed for this extent, and the labels and their
      // positions follow from the scale.
      r.axis->SetExtent(vertical ? m_plot.h : m_plot.w);
      if (r.line_h == 0) r.line_h = std::max(1, m_state.text.LineHeight(r.axis->Model().LabelParagraphStyle()));
      const Int32 e = vertical ? m_state.default_plot.h : m_state.default_plot.w;
      // A value axis gets at most 10 intervals, each at least 1.2 line heights on a vertical axis
      // and 2 on a horizontal one: 3000 with a line height of 480 gives 5. The size comes from the
      // default plot, so the wish stays the same in every round.
      Int32 intervals = static_cast<Int32>(
          std::min<double>(10, std::floor(e / (r.line_h * (vertical ? 1.2 : 2.0)))));
      // Category and time axes are not held to 10; they may have as many intervals as lines fit in
      // the length.
      if (r.axis->IsCategory() || r.axis->IsTime()) intervals = std::max(1, e / r.line_h);
      r.axis->ComputeScale(std::max(intervals, 2));
      MeasureLabels(r);
      // Added and not assigned, since several axes may lie on the same side.
      band[r.axis->Side()] += r.band;
      if (manual || vertical || !r.labels_shown || r.mode >= 2) continue;
      const Int32 extent = r.axis->Extent();
      for (size_t i = 0; i < r.labels.size() && i < r.sizes.size(); ++i) {
        // The same test decides in PlaceTickLabels which labels are drawn; a label that is not
        // shown must not ask for room here.
        if (r.labels[i].text.empty() || (r.skip > 0 && i % static_cast<size_t>(r.skip + 1) != 0)) continue;
        const Int32 p = r.axis->ValueToCoordinate(r.labels[i].position, false, false);
        const Int32 half = r.sizes[i].w / 2;
        // A label 1000 wide centred at 200 reaches 300 past the left side. With an extent of 6000,
        // one centred at 5900 reaches 400 past the right.
        overhang[0] = std::max(overhang[0], half - p);
        overhang[2] = std::max(overhang[2], p + half - extent);
      }
    }
    // The larger of the two and not their sum, because the overhanging end of a label lies below
    // or above the band of the vertical axis and can share its width.
    for (Int32 side = 0; side < 4; ++side) band[side] = std::max(band[side], std::min(overhang[side], 4000));
    ChartRect next{target.x + band[0], target.y + band[1], target.w - band[0] - band[2], target.h - band[1] - band[3]};
    next.w = std::max(next.w, 1);
    next.h = std::max(next.h, 1);
    const bool same = next.x == m_plot.x && next.y == m_plot.y && next.w == m_plot.w && next.h == m_plot.h;
    m_plot = next;
    if (same) break;
  }
  // When the rounds run out, the last one has changed m_plot after the axes were given their
  // extent. Setting it once more keeps coordinates within the plot that is drawn; scales and label
  // sizes stay those of the last round.
  for (AxisRecord& r : m_axes) r.axis->SetExtent(r.axis->IsVertical() ? m_plot.h : m_plot.w);
}

// Draws what lies beneath the data: gridlines, the plot's border, then each axis line with its
// tick marks. A later stroke covers an earlier one, so the axis lines end up over the grid.
void AxisChartDrawer::DrawGridAndAxes() {
  // Gridlines: minor, then major, across the whole plot.
  for (int pass = 0; pass < 2; ++pass) {
    for (AxisRecord& r : m_axes) {
      if (!r.used) continue;
      const SimpleChartLineProperties& line =
          pass == 0 ? r.axis->Model().MinorGridlinesObject() : r.axis->Model().MajorGridlinesObject();
      if (!line.IsVisible()) continue;
      m_pen.End();
      m_pen.Line(line);
      for (Int32 p : r.axis->TickPositions(pass == 1)) {
        if (r.axis->IsVertical()) {
          m_pen.MoveTo(m_plot.x, m_plot.y + p);
          m_pen.LineTo(m_plot.x + m_plot.w, m_plot.y + p);
        } else {
          m_pen.MoveTo(m_plot.x + p, m_plot.y);
          m_pen.LineTo(m_plot.x + p, m_plot.y + m_plot.h);
        }
      }
      m_pen.End();
      ResetChartStroke(m_pen.Handler());
    }
  }
  if (m_chart.Axes().PlotAreaFill().IsVisible() && m_chart.Axes().PlotAreaBorder().IsVisible()) {
    m_pen.Line(m_chart.Axes().PlotAreaBorder());
    m_pen.Rect(m_plot);
    m_pen.End();
    ResetChartStroke(m_pen.Handler());
  }
  for (AxisRecord& r : m_axes) {
    if (!r.used || !r.axis->Model().ShowAxis()) continue;
    const AxisRecord* cross = Record(r.axis->Model().CrossAxisId());
    // Where the axis line runs, measured from the plot's left or top edge. With a crossing axis
    // this may be inside the plot.
    const Int32 off = cross != nullptr ? r.axis->CrossingOffset(cross->axis.get()) : (r.axis->Side() == 3 ? m_plot.h : 0);
    const SimpleChartLineProperties& line = r.axis->Model().Line();
    if (!line.IsVisible()) continue;
    m_pen.End();
    m_pen.Line(line);
    const Int32 tick_len = ChartNint(r.axis->Model().LabelParagraphStyle().GetFontSize() * 40 / 3);
    for (int pass = 0; pass < 2; ++pass) {
      const Int32 mark = pass == 0 ? r.axis->Model().MinorTickMark() : r.axis->Model().TickMark();
      // Relies on the mark kinds from kTickCross to kTickOut being consecutive values; any other
      // value draws no marks for this pass.
      if (mark < kTickCross || mark > kTickOut) continue;
      const Int32 len = pass == 0 ? tick_len * 3 / 5 : tick_len;
      const Int32 out_dir = (r.axis->Side() == 0 || r.axis->Side() == 1) ? -1 : 1;
      // a and b are the mark's two ends, positive away from the plot. With a length of 120, an
      // inward mark runs from 0 to -120, a crossing one from -120 to 120 and an outward one from 0
      // to 120. out_dir then turns this to the left or up for sides 0 and 1.
      const Int32 a = mark == kTickIn ? 0 : mark == kTickCross ? -len : 0;
      const Int32 b = mark == kTickIn ? -len : len;
      for (Int32 p : r.axis->TickPositions(pass == 1)) {
        if (r.axis->IsVertical()) {
          m_pen.MoveTo(m_plot.x + off + out_dir * a, m_plot.y + p);
          m_pen.LineTo(m_plot.x + off + out_dir * b, m_plot.y + p);
        } else {
          m_pen.MoveTo(m_plot.x + p, m_plot.y + off + out_dir * a);
          m_pen.LineTo(m_plot.x + p, m_plot.y + off + out_dir * b);
        }
      }
    }
    if (r.axis->IsVertical()) {
      m_pen.MoveTo(m_plot.x + off, m_plot.y);
      m_pen.LineTo(m_plot.x + off, m_plot.y + m_plot.h);
    } else {
      m_pen.MoveTo(m_plot.x, m_plot.y + off);
      m_pen.LineTo(m_plot.x + m_plot.w, m_plot.y + off);
    }
    m_pen.End();
    ResetChartStroke(m_pen.Handler());
  }
}

void AxisChartDrawer::BeginClip() {
  m_pen.End();
  // The clip rectangle below starts at 0, 0 and has only the plot's width and height, so the pen
  // is put on the plot's corner first. EndClip has to follow with the same group name.
  m_pen.MoveTo(m_plot.x, m_plot.y);
  uStreamContent rect[3];
  rect[0].m_i32[0] = 7, rect[0].m_i32[1] = 7;
  rect[1].m_i32[0] = 0, rect[1].m_i32[1] = 0;
  rect[2].m_i32[0] = m_plot.w, rect[2].m_i32[1] = m_plot.h;
  m_pen.Handler().BeginClipGroup(StringRef("ACPC"), rect, 3);
}

void AxisChartDrawer::EndClip() {
  m_pen.End();
  m_pen.Handler().EndClipGroup(StringRef("ACPC"));
}

// Takes the value axes one at a time, because the columns that share one also share the width of a
// category. For each it gives the series their slots, works out the bar width, then draws the bars
// series by series. Data labels are only noted here, for PlaceDataLabels.
void AxisChartDrawer::DrawColumns() {
  const auto& series_list = m_chart.DrawList();
  for (const auto& axis_model : m_chart.Axes().AllAxes()) {
    if (axis_model->IsCategoryAxis()) continue;
    std::vector<const SimpleChartDataSeries*> group;
    for (const SimpleChartDataSeries* s : series_list)
      if (s->DisplayType() == kSeriesColumn && m_chart.ValueAxisIdFor(*s) == axis_model->Id()) group.push_back(s);
    if (group.empty()) continue;
    AxisRecord *cat, *val;
    if (!AxesOf(*group.front(), cat, val)) continue;
    const double gap = val->axis->Model().ColumnGapWidth() / 100;
    const double overlap = std::clamp<double>(val->axis->Model().SeriesOverlap(), -100, 100);
    // Stacked series share one bar position.
    Int32 positions = 0;
    std::vector<Int32> slot(group.size(), 0);
    for (size_t i = 0; i < group.size(); ++i) {
      // A series joins a stack only when the one directly before it in the group has the same
      // grouping and group index. Two stacked series followed by a standard one get slots 0, 0 and
      // 1, with 2 positions.
      const bool joins = i > 0 && group[i]->Grouping() != kGroupStandard &&
                         group[i]->Grouping() == group[i - 1]->Grouping() &&
                         group[i]->GroupIndex() == group[i - 1]->GroupIndex();
      if (!joins) ++positions;
      slot[i] = positions - 1;
    }
    const double n = positions;
    // On an axis without categories the extent is divided by the number of points instead. The
    // inner bound avoids dividing by 0.
    const double C = cat->axis->IsCategory() || cat->axis->IsTime()
                         ? cat->axis->CategoryWidth()
                         : std::max<double>(1, cat->axis->Extent() / std::max<double>(1, m_chart.CategoryCount(cat->axis->Model().Id())));
    // b is the bar's width, `step` the distance between bars and K the width of the whole cluster.
    // With C = 3500, two positions, overlap 0 and gap 1.5, b is 3500 / 3.5 = 1000, the step is
    // 1000 and K is 2000. An overlap of 100 makes the step 0, and all bars lie on each other.
    // DrawErrorBars repeats these formulas and must follow any change.
    const Int32 b = ChartNint(C / ((n - 1) * (1 - overlap / 100) + 1 + gap));
    const Int32 step = ChartNint(b * (1 - overlap / 100));
    const Int32 K = ChartNint(C - b * gap);
    const bool bars = cat->axis->IsVertical();
    std::map<Int32, std::pair<double, double>> sums;  // category -> positive, negative running sums
    for (size_t i = 0; i < group.size(); ++i) {
      const SimpleChartDataSeries& s = *group[i];
      AxisRecord *scat, *sval;
      if (!AxesOf(s, scat, sval)) continue;
      const bool stacked = s.Grouping() != kGroupStandard;
      // The running sums last as long as the slot does. This works because the series of one stack
      // are neighbours in the group.
      if (i == 0 || slot[i] != slot[i - 1]) sums.clear();
      // The first series stands where the category axis starts: at the left
      // of a horizontal axis, at the foot of a vertical one (unless reversed).
      const Int32 pos_index = cat->axis->Model().Reversed() != bars ? positions - 1 - slot[i] : slot[i];
      const Int32 zero = std::clamp(val->axis->ValueToCoordinate(0, false, true), 0, val->axis->Extent());
      const Int32 base = stacked ? zero : cat->axis->CrossingOffset(val->axis.get());
      UInt32 walked = 0;
      for (const auto& [k, raw] : s.Data()) {
        if (++walked > m_chart.MaxCategoryWalk()) break;
        double v = raw;
        double from_value = 0;
        bool from_is_value = false;
        if (stacked) {
          if (s.Grouping() == kGroupPercentStacked) {
            // A total of 0 leaves the value as it is, which avoids the division by 0.
            const double total = m_chart.PercentTotal(s.GroupIndex(), k);
            if (total != 0) v /= total;
          }
          // Positive and negative values pile up apart, away from zero on either side: 3, -2 and 4
          // in one category give bars from 0 to 3, 0 to -2 and 3 to 7.
          auto& sum = sums[k];
          double& run = v >= 0 ? sum.first : sum.second;
          from_value = run;
          from_is_value = true;
          run += v;
          v = run;
        }
        double position = k + 1.0;
        if (!s.DataDomain().empty()) {
          auto it = s.DataDomain().find(k);
          // Positions come from the domain values when the series has them; a point without one
          // stands at 0. Otherwise category key k stands at k + 1.
          position = it != s.DataDomain().end() ? it->second : 0;
        }
        const Int32 c = cat->axis->ValueToCoordinate(position);
        // The cluster is centred on the category. With c = 5000 and the widths above, the two bars
        // start at 4000 and 5000.
        const Int32 start_along = step * pos_index + c - K / 2;
        // A stacked bar starts at the sum below it, an unstacked one where the category axis
        // crosses, which need not be at 0.
        const Int32 from = from_is_value ? val->axis->ValueToCoordinate(from_value) : base;
        const Int32 to = val->axis->ValueToCoordinate(v);
        ChartRect r;
        if (bars) {
          // The smaller end and the absolute length keep the rectangle's size from being negative
          // when the bar runs left or down.
          r = {m_plot.x + std::min(from, to), m_plot.y + start_along, std::abs(to - from), b};
        } else {
          r = {m_plot.x + start_along, m_plot.y + std::min(from, to), b, std::abs(to - from)};
        }
        const SimpleChartFillProperties* pf = s.FindPointFill(k);
        const SimpleChartLineProperties* pl = s.FindPointLine(k);
        const SimpleChartFillProperties& fill = pf != nullptr ? *pf : s.Fill();
        m_pen.End();
        m_pen.Line(pl != nullptr ? *pl : s.Line());
        // A gradient follows each bar.
        m_pen.Fill(fill.Color(), &fill, r);
        m_pen.Rect(r);
        m_pen.End();
        if (const SimpleChartDataLabel* label = s.FindDataLabel(k); label != nullptr && label->ShowsAnything()) {
          Int32 cx = bars ? (from + to) / 2 : start_along + b / 2;
          Int32 cy = bars ? start_along + b / 2 : (from + to) / 2;
          Int32 dx = bars ? (to - from) / 2 : 0, dy = bars ? 0 : (to - from) / 2;
          // A bar without length still needs a direction for its label: to the right for bars, up
          // for columns.
          if (dx == 0 && dy == 0) (bars ? dx : dy) = bars ? 1 : -1;
          // A label is dropped when the middle of its bar lies outside the plot, since labels are
          // placed after the clip has ended.
          if (cx >= 0 && cy >= 0 && cx <= m_plot.w && cy <= m_plot.h)
            m_labels.push_back({&s, label, k, raw, cx, cy, dx, dy, 0});
        }
      }
      ResetChartStroke(m_pen.Handler());
    }
  }
}

// Catmull-Rom through the points as cubic curves.
void SmoothPath(ChartPen& pen, const std::vector<std::pair<Int32, Int32>>& pts) {
  if (pts.empty()) return;
  pen.MoveTo(pts[0].first, pts[0].second);
  const size_t n = pts.size();
  // Beyond either end the end point itself is repeated, so the first and last piece need no case
  // of their own.
  auto at = [&](Int64 i) { return pts[static_cast<size_t>(std::clamp<Int64>(i, 0, static_cast<Int64>(n) - 1))]; };
  for (size_t i = 1; i < n; ++i) {
    const auto p0 = at(static_cast<Int64>(i) - 2), p1 = at(static_cast<Int64>(i) - 1), p2 = at(static_cast<Int64>(i)),
               p3 = at(static_cast<Int64>(i) + 1);
    // Each control point lies a sixth of the way between the neighbours on both sides: with p0.x =
    // 0 and p2.x = 1200, the first one is 200 to the right of p1. Neighbouring pieces thus have
    // the same slope where they meet.
    pen.CurveTo(p1.first + (p2.first - p0.first) / 6.0, p1.second + (p2.second - p0.second) / 6.0,
                p2.first - (p3.first - p1.first) / 6.0, p2.second - (p3.second - p1.second) / 6.0, p2.first, p2.second);
  }
}

// Runs twice, for areas beneath the columns and for lines above them, and each run passes over the
// other kind. Besides drawing, it collects the markers and data labels of its points. Stacked
// series depend on their order, because sums and previous_edge carry the state of one series into
// the next.
void AxisChartDrawer::DrawLines(bool filled) {
  std::map<Int32, double> sums;
  std::vector<std::pair<Int32, Int32>> previous_edge;
  const SimpleChartDataSeries* previous = nullptr;
  for (const SimpleChartDataSeries* sp : m_chart.DrawList()) {
    const SimpleChartDataSeries& s = *sp;
    if (s.DisplayType() == kSeriesColumn || s.Data().empty() || s.FillArea() != filled) continue;
    AxisRecord *cat, *val;
    if (!AxesOf(s, cat, val)) continue;
    const bool stacked = s.Grouping() != kGroupStandard;
    // A stack goes on only while the series drawn before has the same grouping, group index and
    // axes. Any other series starts from empty sums and without a lower edge.
    const bool continues = previous != nullptr && stacked && previous->Grouping() == s.Grouping() &&
                           previous->GroupIndex() == s.GroupIndex() &&
                           previous->ValueAxisId() == s.ValueAxisId() && previous->DomainAxisId() == s.DomainAxisId();
    if (!continues) {
      sums.clear();
      previous_edge.clear();
    }
    previous = &s;
    // Stacks and areas take every category and count a missing value as 0. Otherwise a series with
    // a hole would add no point there, and its edge would not match the next one's.
    const bool zero_blanks = stacked || filled || m_chart.DisplayBlanksAs() == kBlanksZero;
    const bool draw_line = filled || s.DisplayType() != kSeriesMarker;
    const bool markers = s.MarkerStyle() != 0 || !s.MarkerData().empty() || s.DisplayType() == kSeriesMarker ||
                         s.DisplayType() == kSeriesLineMarker || s.DisplayType() == kSeriesStockMarker;
    const bool flip = cat->axis->Model().Reversed() != val->axis->Model().Reversed();
    std::vector<std::vector<std::pair<Int32, Int32>>> subpaths(1);
    std::vector<std::pair<Int32, Int32>> edge;
    std::vector<Int32> keys;
    if (zero_blanks) {
      const UInt32 n = std::min(m_chart.CategoryCount(cat->axis->Model().Id()), m_chart.MaxCategoryWalk());
      for (UInt32 m = 0; m < n; ++m) keys.push_back(static_cast<Int32>(m));
      if (!s.DataDomain().empty() && keys.empty())
        for (const auto& [k, v] : s.Data()) keys.push_back(k);
    } else {
      for (const auto& [k, v] : s.Data()) {
        if (keys.size() >= m_chart.MaxCategoryWalk()) break;
        keys.push_back(k);
      }
    }
    Int32 last_key = INT32_MIN;
    for (Int32 k : keys) {
      auto it = s.Data().find(k);
      const bool blank = it == s.Data().end();
      const bool has_domain = !s.DataDomain().empty();
      auto dit = s.DataDomain().find(k);
      if (blank && !zero_blanks) continue;
      // A point without a domain value is left out, except in a scatter chart, where it gets x =
      // 0.
      if (has_domain && dit == s.DataDomain().end() && s.Option() != kOptionScatter) continue;
      // Starts a new piece after a hole: keys 1, 2 and 4 draw a line from 1 to 2 and leave 4 on
      // its own. In other modes the neighbours of the hole are joined.
      if (!zero_blanks && last_key != INT32_MIN && k != last_key + 1 && m_chart.DisplayBlanksAs() == kBlanksGap &&
          !subpaths.back().empty())
        subpaths.emplace_back();
      last_key = k;
      const double x = has_domain ? (dit != s.DataDomain().end() ? dit->second : 0) : k + 1.0;
      double y = blank ? 0 : it->second;
      const double raw = y;
      double lower = 0;
      if (s.Grouping() == kGroupPercentStacked) {
        const double total = m_chart.PercentTotal(s.GroupIndex(), k);
        if (total != 0) y /= total;
      }
      if (stacked) {
        // The sum before this value is the lower edge, kept for the label of an area. Unlike in
        // DrawColumns there is one sum for both signs, so a negative value lowers the line.
        lower = sums[k];
        sums[k] += y;
        y = sums[k];
      }
      Int32 px, py;
      ToPlot(*cat, cat->axis->ValueToCoordinate(x, true, false, flip), val->axis->ValueToCoordinate(y, true, false, flip),
             px, py);
      px += m_plot.x;
      py += m_plot.y;
      subpaths.back().push_back({px, py});
      edge.push_back({px, py});
      // Points on the edge count as inside. Markers and labels are drawn without the clip, so
      // those outside must be dropped here; the line itself keeps all points and is cut by the
      // clip.
      const bool inside = px >= m_plot.x && py >= m_plot.y && px <= m_plot.x + m_plot.w && py <= m_plot.y + m_plot.h;
      if (markers && inside && !blank) m_markers.push_back({&s, k, px, py});
      if (const SimpleChartDataLabel* label = s.FindDataLabel(k); label != nullptr && !blank && label->ShowsAnything()) {
        Int32 ay = py - m_plot.y;
        if (filled) {
          Int32 lx, ly;
          ToPlot(*cat, 0, val->axis->ValueToCoordinate(stacked ? lower : 0, true, false, flip), lx, ly);
          // The label of an area sits half-way between its upper and lower edge when the
          // categories run horizontally.
          ay = cat->axis->IsVertical() ? ay : (ay + ly) / 2;
        }
        if (inside) m_labels.push_back({&s, label, k, raw, px - m_plot.x, ay, 0, 0, 0});
      }
    }
    m_pen.End();
    m_pen.Line(s.Line());
    if (filled) {
      std::vector<std::pair<Int32, Int32>> pts;
      // Areas count blanks as 0, so no gap has split them and there is just one piece to take
      // over.
      for (const auto& sub : subpaths) pts.insert(pts.end(), sub.begin(), sub.end());
      if (pts.size() >= 1) {
        if (s.Fill().IsVisible()) {
          m_pen.Fill(s.Fill().Color(), &s.Fill(), m_plot);
        } else {
          m_pen.Handler().SetFillColor(s.Line().Color());
        }
        // The outline runs along the upper edge and back along the lower
        // one: the previous stacked series' edge, or the axis crossing.
        if (!previous_edge.empty()) {
          // The lower edge runs backwards so that the upper edge can follow forwards and the
          // outline goes round once instead of crossing itself.
          m_pen.MoveTo(previous_edge.back().first, previous_edge.back().second);
          for (size_t i = previous_edge.size(); i-- > 0;) m_pen.LineTo(previous_edge[i].first, previous_edge[i].second);
        } else {
          const Int32 base = cat->axis->CrossingOffset(val->axis.get());
          Int32 x0, y0, x1, y1;
          // The points already include the plot's corner, while ToPlot works without it, so it is
          // taken off first and added again afterwards.
          ToPlot(*cat, cat->axis->IsVertical() ? pts.back().second - m_plot.y : pts.back().first - m_plot.x, base, x0, y0);
          ToPlot(*cat, cat->axis->IsVertical() ? pts.front().second - m_plot.y : pts.front().first - m_plot.x, base, x1, y1);
          m_pen.MoveTo(m_plot.x + x0, m_plot.y + y0);
          m_pen.LineTo(m_plot.x + x1, m_plot.y + y1);
        }
        for (const auto& p : pts) m_pen.LineTo(p.first, p.second);
        if (!previous_edge.empty()) {
          m_pen.LineTo(previous_edge.back().first, previous_edge.back().second);
        } else {
          const Int32 base = cat->axis->CrossingOffset(val->axis.get());
          Int32 x0, y0;
          ToPlot(*cat, cat->axis->IsVertical() ? pts.back().second - m_plot.y : pts.back().first - m_plot.x, base, x0, y0);
          m_pen.LineTo(m_plot.x + x0, m_plot.y + y0);
        }
        m_pen.Close();
      }
      if (stacked) previous_edge = edge;
    } else if (draw_line) {
      // Colour 0 has no opacity, so an open line is stroked without its inside being filled.
      m_pen.Handler().SetFillColor(0);
      for (const auto& sub : subpaths) {
        if (sub.empty()) continue;
        // Each piece is smoothed by itself, so a curve does not bend towards points beyond a gap.
        if (s.SmoothLine() && sub.size() >= 2) {
          SmoothPath(m_pen, sub);
        } else {
          m_pen.MoveTo(sub[0].first, sub[0].second);
          for (size_t i = 1; i < sub.size(); ++i) m_pen.LineTo(sub[i].first, sub[i].second);
        }
      }
    }
    m_pen.End();
    ResetChartStroke(m_pen.Handler());
  }
}

// Draws the error bars of every series whose axes are known. On a column series they must stand in
// the middle of its own bar, so the slot of that bar is worked out again here.
void AxisChartDrawer::DrawErrorBars() {
  const auto& list = m_chart.DrawList();
  for (const SimpleChartDataSeries* sp : list) {
    const SimpleChartDataSeries& s = *sp;
    if (s.ErrorBars().empty()) continue;
    AxisRecord *cat, *val;
    if (!AxesOf(s, cat, val)) continue;
    Int32 shift = 0;
    if (s.DisplayType() == kSeriesColumn) {
      // The bar sits where the columns put this series: among the column
      // series of its value axis, stacked ones sharing a position.
      Int32 positions = 0, slot = 0;
      const SimpleChartDataSeries* prev = nullptr;
      for (const SimpleChartDataSeries* o : list) {
        if (o->DisplayType() != kSeriesColumn || m_chart.ValueAxisIdFor(*o) != m_chart.ValueAxisIdFor(s)) continue;
        const bool joins = prev != nullptr && o->Grouping() != kGroupStandard && o->Grouping() == prev->Grouping() &&
                           o->GroupIndex() == prev->GroupIndex();
        if (!joins) ++positions;
        if (o == &s) slot = positions - 1;
        prev = o;
      }
      const double gap = val->axis->Model().ColumnGapWidth() / 100;
      const double overlap = std::clamp<double>(val->axis->Model().SeriesOverlap(), -100, 100);
      const double C = cat->axis->CategoryWidth();
      const Int32 b = ChartNint(C / ((positions - 1) * (1 - overlap / 100) + 1 + gap));
      const Int32 step = ChartNint(b * (1 - overlap / 100));
      const Int32 K = ChartNint(C - b * gap);
      const Int32 index = cat->axis->Model().Reversed() != cat->axis->IsVertical() ? positions - 1 - slot : slot;
      // The distance from the category's centre to the middle of the bar. With b = 1000, step 1000
      // and K = 2000, index 0 gives -500: the bar from -1000 to 0 has its middle there.
      shift = step * index + b / 2 - K / 2;
    }
    for (const auto& bars : s.ErrorBars()) {
      m_pen.End();
      m_pen.Line(bars->Line());
      const Int32 cap = 180;
      for (const auto& [k, e] : bars->ComputedEnds()) {
        Int32 x0, y0, x1, y1;
        if (bars->IsVertical()) {
          double position = k + 1.0;
          if (!s.DataDomain().empty()) {
            auto it = s.DataDomain().find(k);
            position = it != s.DataDomain().end() ? it->second : 0;
          }
          const Int32 c = cat->axis->ValueToCoordinate(position) + shift;
          ToPlot(*cat, c, val->axis->ValueToCoordinate(e.low), x0, y0);
          ToPlot(*cat, c, val->axis->ValueToCoordinate(e.high), x1, y1);
        } else {
          auto it = s.Data().find(k);
          // A horizontal bar lies at the height of its point, so without a value there is nowhere
          // to draw it.
          if (it == s.Data().end()) continue;
          const Int32 v = val->axis->ValueToCoordinate(it->second);
          ToPlot(*cat, cat->axis->ValueToCoordinate(e.low), v, x0, y0);
          ToPlot(*cat, cat->axis->ValueToCoordinate(e.high), v, x1, y1);
        }
        x0 += m_plot.x, x1 += m_plot.x, y0 += m_plot.y, y1 += m_plot.y;
        m_pen.MoveTo(x0, y0);
        m_pen.LineTo(x1, y1);
        if (bars->ShowEndCaps()) {
          // The caps stand at right angles to the bar. Both ends having the same x means that it
          // runs up and down, also when the chart's axes are swapped.
          const bool across_x = x0 == x1;
          auto draw_cap = [&](Int32 x, Int32 y) {
            if (across_x) {
              m_pen.MoveTo(x - cap / 2, y);
              m_pen.LineTo(x + cap / 2, y);
            } else {
              m_pen.MoveTo(x, y - cap / 2);
              m_pen.LineTo(x, y + cap / 2);
            }
          };
          // The low end has no cap when only the plus side is shown, and the high end has none
          // when only the minus side is.
          if (bars->ErrorBarsType() != kErrorPlus) draw_cap(x0, y0);
          if (bars->ErrorBarsType() != kErrorMinus) draw_cap(x1, y1);
        }
      }
      m_pen.End();
    }
    ResetChartStroke(m_pen.Handler());
  }
}

void AxisChartDrawer::DrawHighLowLines() {
  const SimpleChartLineProperties* hilo = m_chart.HiLowLines();
  // The lines join the chart's first and last series, so they need at least two. Those series are
  // taken as they are; their values are not searched for the highest and lowest.
  if (hilo == nullptr || m_chart.SeriesCount() < 2) return;
  const SimpleChartDataSeries& first = *m_chart.Series(0);
  const SimpleChartDataSeries& last = *m_chart.Series(m_chart.SeriesCount() - 1);
  AxisRecord *cat, *val;
  if (!AxesOf(first, cat, val)) return;
  m_pen.End();
  m_pen.Line(*hilo);
  for (const auto& [k, v] : first.Data()) {
    auto it = last.Data().find(k);
    // A category gets a line only where both series have a value.
    if (it == last.Data().end()) continue;
    double x = k + 1.0;
    if (!first.DataDomain().empty()) {
      auto d = first.DataDomain().find(k);
      if (d == first.DataDomain().end()) continue;
      x = d->second;
    }
    const Int32 c = cat->axis->ValueToCoordinate(x);
    Int32 x0, y0, x1, y1;
    ToPlot(*cat, c, val->axis->ValueToCoordinate(v), x0, y0);
    ToPlot(*cat, c, val->axis->ValueToCoordinate(it->second), x1, y1);
    m_pen.MoveTo(m_plot.x + x0, m_plot.y + y0);
    m_pen.LineTo(m_plot.x + x1, m_plot.y + y1);
  }
  m_pen.End();
  ResetChartStroke(m_pen.Handler());
}

void AxisChartDrawer::DrawTrendlines() {
  for (const SimpleChartDataSeries* sp : m_chart.DrawList()) {
    const SimpleChartTrendline& t = sp->Trendline();
    const TrendlineEquation* eq = t.Equation();
    // Only trendlines with a type and a computed curve are drawn. The curve's points are in axis
    // values and go through the scales as data points do.
    if (t.GetType() == 0 || eq == nullptr || eq->Curve().empty()) continue;
    AxisRecord *cat, *val;
    if (!AxesOf(*sp, cat, val)) continue;
    m_pen.End();
    m_pen.Line(EffectiveTrendlineLine(t));
    bool first = true;
    Int32 ex = 0, ey = 0;
    for (const ChartPoint& p : eq->Curve()) {
      Int32 x, y;
      ToPlot(*cat, cat->axis->ValueToCoordinate(p.x), val->axis->ValueToCoordinate(p.y), x, y);
      x += m_plot.x, y += m_plot.y;
      if (first) {
        m_pen.MoveTo(x, y);
      } else {
        m_pen.LineTo(x, y);
      }
      first = false;
      // The last point drawn is where the label is anchored.
      ex = x, ey = y;
    }
    m_pen.End();
    ResetChartStroke(m_pen.Handler());
    const auto lines = t.LabelLines();
    if (lines.empty()) continue;
    ChartTextLines text;
    for (const auto& l : lines) {
      text.emplace_back();
      for (const TrendlineTextRun& r : l) text.back().push_back({r.text, r.superscript});
    }
    const SimpleParagraphStyle& style = t.LabelParagraphStyle() ? *t.LabelParagraphStyle() : sp->ParagraphStyle();
    const ChartText::Size size = m_state.text.Measure(text, style, m_state.width);
    const SimpleChartElementPosition& pos = t.LabelPosition();
    // The label's given position is a shift in fractions of the chart's size. With a shift of 0
    // its right edge ends 200 before the curve's end: an end at 7000 and a width of 1500 give x =
    // 5300.
    Int32 x = ex + ChartNint(pos.XPosition() * m_state.width) - size.w - 200;
    Int32 y = ey + ChartNint(pos.YPosition() * m_state.height) - size.h / 2;
    // The upper bound is held at 0 or more because std::clamp needs its bounds in order, also when
    // the text is wider than the chart.
    x = std::clamp(x, 0, std::max(0, m_state.width - size.w));
    y = std::clamp(y, 0, std::max(0, m_state.height - size.h));
    m_state.text.Place(text, style, x, y, size.w + 40, 0);
  }
}

// Draws the collected points as markers or, for series with size data, as bubbles. It has to run
// before PlaceDataLabels, as it hands each label the size of its marker.
void AxisChartDrawer::DrawMarkersAndBubbles() {
  // Bubble sizes: the largest is a quarter of the plot's smaller side.
  for (const MarkerPoint& m : m_markers) {
    const SimpleChartDataSeries& s = *m.series;
    Int32 size = ChartNint(std::min(s.PointMarkerSize(m.point), 2000.0) * 40);
    if (!s.MarkerData().empty()) {
      auto it = s.MarkerData().find(m.point);
      if (it == s.MarkerData().end()) continue;
      const double D = std::min(m_plot.w, m_plot.h) / 4.0 * std::clamp(s.BubbleScale(), 0.0, 3.0);
      double M = m_chart.MaxBubbleSize();
      if (s.BubbleSizeRepresentsArea()) M = std::sqrt(std::max(0.0, M));
      double r = 0;
      // With a largest diameter of 1000 and a largest size of 100, a size of 25 gives 500 when the
      // area stands for the size and 250 when the diameter does. A largest size of 0 leaves r at
      // 0, and no bubble is drawn.
      if (M > 0) r = (s.BubbleSizeRepresentsArea() ? std::sqrt(std::fabs(it->second)) : std::fabs(it->second)) / M;
      // The minus sign is carried on in `size` to mark a negative bubble, which is drawn white
      // with a black outline. Where negative bubbles are not to be shown, r becomes 0.
      if (it->second < 0) r = s.DisplayNegativeMarker() ? -r : 0;
      size = ChartNint(D * r);
      if (size == 0) continue;
      const bool negative = size < 0;
      const Int32 d = std::abs(size);
      UInt32 fill = s.Fill().IsVisible() ? s.Fill().Color() : 0xFF4472C4;
      if (const SimpleChartFillProperties* pf = s.FindPointFill(m.point)) fill = pf->Color();
      UInt32 stroke = s.Line().IsVisible() ? s.Line().Color() : 0;
      if (negative) fill = 0xFFFFFFFF, stroke = 0xFF000000;
      m_pen.End();
      m_pen.MoveTo(m.x, m.y);
      auto shape = MarkerShapes::MakeSolid(eMarkerCircle, d, d, stroke != 0 ? 30 : 0, fill, stroke, true);
      if (shape) shape->ReplayInto(m_pen.Handler());
      m_pen.End();
    } else {
      DrawChartMarker(m_pen, s, m.point, m.x, m.y, size);
    }
    // The size may be negative here, so PlaceDataLabels takes its absolute value. Labels of
    // bubbles that were passed over keep 0.
    for (DataLabelAnchor& a : m_labels)
      if (a.series == &s && a.point == m.point) a.marker = size;
  }
}

// Composes, measures and places the labels noted by the columns and lines. It starts from the
// middle of the bar or the point, moves by the label's position, then by its own offset, and holds
// the result within the chart after each of the two moves.
void AxisChartDrawer::PlaceDataLabels() {
  for (const DataLabelAnchor& a : m_labels) {
    const SimpleChartDataSeries& s = *a.series;
    std::string category;
    if (const SimpleChartAxis* domain = m_chart.Axes().FindAxis(m_chart.DomainAxisIdFor(s))) {
      const auto& level = domain->Categories(0);
      auto it = level.find(a.point);
      if (it != level.end()) category = it->second;
    }
    double value = a.value;
    if (const SimpleChartAxis* va = m_chart.Axes().FindAxis(m_chart.ValueAxisIdFor(s)))
      if (va->DisplayUnit() != 0 && std::isfinite(va->DisplayUnit())) value /= va->DisplayUnit();
    const std::string text = ComposeLabelText(*a.label, value, 0, s.Name(), category, true, &m_state.formatter);
    if (text.empty()) continue;
    const ChartTextLines lines = ChartTextFromString(text);
    const Int32 max_w = a.label->LabelWidth() > 0 && a.label->LabelHeight() > 0 ? a.label->LabelWidth()
                                                                                 : std::max(400, m_state.width / 5);
    const ChartText::Size size = m_state.text.Measure(lines, a.label->ParagraphStyle(), max_w);
    const Int32 gap = std::abs(a.marker) / 2 + 200;
    // The offset from the anchor by the label position.
    Int32 kind = a.label->LabelPosition();
    if (kind == 0) {
      if (s.DisplayType() == kSeriesColumn) {
        kind = s.Grouping() == kGroupStandard ? kLabelOutsideEnd : kLabelCenter;
      } else {
        kind = s.FillArea() ? kLabelCenter : kLabelRight;
      }
    }
    const double len = std::hypot(static_cast<double>(a.dx), static_cast<double>(a.dy));
    // The direction from the bar's base to its end, with length 1. Points have none, so the three
    // positions that depend on it leave their label centred on the point.
    const double ux = len > 0 ? a.dx / len : 0, uy = len > 0 ? a.dy / len : 0;
    const Int32 fx = ChartNint((gap + size.w / 2) * ux), fy = ChartNint((gap + size.h / 2) * uy);
    Int32 ox = 0, oy = 0;
    // For a column with dy = -1000, text 300 high and a gap of 200, fy is -350. Inside the end
    // gives -650, inside the base 650 and outside the end -1350, all from the bar's middle.
    switch (kind) {
      case kLabelInsideEnd: ox = a.dx - fx, oy = a.dy - fy; break;
      case kLabelInsideBase: ox = fx - a.dx, oy = fy - a.dy; break;
      case kLabelOutsideEnd: ox = a.dx + fx, oy = a.dy + fy; break;
      case kLabelLeft: ox = -gap - size.w / 2; break;
      case kLabelTop: oy = -gap - size.h / 2; break;
      case kLabelRight: ox = gap + size.w / 2; break;
      case kLabelBottom: oy = gap + size.h / 2; break;
      default: break;
    }
    const Int32 W = m_state.width, H = m_state.height;
    Int32 x = std::clamp(m_plot.x + a.x + ox - size.w / 2, 0, std::max(0, W - size.w));
    Int32 y = std::clamp(m_plot.y + a.y + oy - size.h / 2, 0, std::max(0, H - size.h));
    // The label's own offset is mirrored for bars that run left or down, so it keeps its sense
    // relative to the bar's end.
    x = std::clamp(x + a.label->XPositionOffset() * (a.dx < 0 ? -1 : 1), 0, std::max(0, W - size.w));
    y = std::clamp(a.dy < 1 ? y + a.label->YPositionOffset() : y - a.label->YPositionOffset(), 0,
                   std::max(0, H - size.h));
    DrawLabelBox(m_pen, *a.label, {x, y, size.w, size.h});
    // The text comes after its box so that it is not covered. It gets 40, one point, more than its
    // measured width.
    m_state.text.Place(lines, a.label->ParagraphStyle(), x, y, size.w + 40, 1);
  }
  m_labels.clear();
}

// Places all tick labels first and the axis titles after them. title_edge starts at the plot's
// sides and is pushed outward by each label, so the titles can only be placed once all axes are
// done.
void AxisChartDrawer::PlaceTickLabels() {
  const Int32 pad = std::clamp(m_chart.ElementPadding(), 0, 4000);
  Int32 title_edge[4] = {m_plot.x, m_plot.y, m_plot.x + m_plot.w, m_plot.y + m_plot.h};
  for (AxisRecord& r : m_axes) {
    if (!r.used) continue;
    const Int32 side = r.axis->Side();
    if (r.labels_shown) {
      const SimpleParagraphStyle& style = r.axis->Model().LabelParagraphStyle();
      const Int32 gap = std::max<Int32>(kLabelGap, ChartNint(style.GetFontSize() * 40 / 3));
      const AxisRecord* cross = Record(r.axis->Model().CrossAxisId());
      // By default the labels start at their own side of the plot. Those set next to the axis
      // follow the axis line instead, which may cross inside the plot.
      Int32 off = side == 0 || side == 1 ? 0 : (side == 2 ? m_plot.w : m_plot.h);
      if (cross != nullptr && r.axis->Model().TickLabelPosition() == kTickLabelNextToAxis)
        off = r.axis->CrossingOffset(cross->axis.get());
      // Labels of an axis crossing inside the plot still keep clear of it
      // on the outer side; the band was reserved at the edge.
      if (side == 3 && r.axis->IsVertical() == false) off = std::max(off, 0);
      for (size_t i = 0; i < r.labels.size(); ++i) {
        if (r.skip > 0 && (i % static_cast<size_t>(r.skip + 1)) != 0) continue;
        const auto& l = r.labels[i];
        const ChartText::Size s = r.sizes[i];
        if (l.text.empty()) continue;
        const Int32 p = r.axis->ValueToCoordinate(l.position, false, false);
        Int32 x, y;
        UInt8 just = 1;
        if (r.axis->IsVertical()) {
          y = m_plot.y + p - s.h / 2;
          if (side == 0) {
            x = m_plot.x + off - gap - s.w;
            just = 2;
          } else {
            x = m_plot.x + off + gap;
            just = 0;
          }
          title_edge[side] = side == 0 ? std::min(title_edge[side], x) : std::max(title_edge[side], x + s.w);
        } else if (r.mode >= 2 && side == 1) {
          // Above the plot the label turns counterclockwise about its left
          // end, which sits over its tick: the text runs up and to the right.
          const double degrees = r.mode == 2 ? 45 : 90;
          const double cos_a = r.mode == 2 ? std::sqrt(0.5) : 0, sin_a = r.mode == 2 ? std::sqrt(0.5) : 1;
          const Int32 w = std::min(s.w, r.turned_width);
          const Int32 px = m_plot.x + p, py = m_plot.y + off - gap / 2 - ChartNint(s.h / 2.0 * cos_a);
          // The reach of the turned text above its pivot: at 45 degrees 1000 long and 300 high
          // gives 707 + 106 = 813, at 90 degrees just the length.
          title_edge[side] = std::min(title_edge[side], py - ChartNint(w * sin_a + s.h / 2.0 * cos_a));
          m_state.text.PlaceTurned(ChartTextFromString(l.text), style, px, py - s.h / 2, w + 40, 0, degrees, px, py);
          continue;
        } else if (r.mode >= 2) {
          // Turned counterclockwise about the label's right end, which sits
          // under its tick: the text runs down and to the left from it.
          const double degrees = r.mode == 2 ? 45 : 90;
          const double cos_a = r.mode == 2 ? std::sqrt(0.5) : 0, sin_a = r.mode == 2 ? std::sqrt(0.5) : 1;
          const Int32 w = std::min(s.w, r.turned_width);
          const Int32 px = m_plot.x + p, py = m_plot.y + off + gap / 2 + ChartNint(s.h / 2.0 * cos_a);
          title_edge[side] = std::max(title_edge[side], py + ChartNint(w * sin_a + s.h / 2.0 * cos_a));
          // The text's box ends at px, the point it is turned about, so its right end stays under
          // the tick at either angle.
          m_state.text.PlaceTurned(ChartTextFromString(l.text), style, px - w - 40, py - s.h / 2, w + 40, 2, degrees, px,
                                   py);
          continue;
        } else {
          x = m_plot.x + p - s.w / 2;
          y = side == 1 ? m_plot.y + off - gap - s.h : m_plot.y + off + gap / 2;
          title_edge[side] = side == 1 ? std::min(title_edge[side], y) : std::max(title_edge[side], y + s.h);
        }
        m_state.text.Place(ChartTextFromString(l.text), style, x, y, s.w + 40, just);
      }
      // Comes after the first level's labels and pushes the title edge on past the outer ones.
      PlaceOuterLevels(r, off, gap, title_edge);
    }
  }
  // Axis titles beyond the labels, centred on the plot.
  for (AxisRecord& r : m_axes) {
    if (!r.used || !r.has_title) continue;
    const SimpleChartTitle& title = r.axis->Model().Title();
    const Int32 side = r.axis->Side();
    const ChartText::Size s = r.title_box;
    Int32 x, y;
    if (side == 0 || side == 2) {
      y = m_plot.y + m_plot.h / 2 - s.h / 2;
      x = side == 0 ? title_edge[0] - s.w - pad : title_edge[2] + pad;
    } else {
      x = m_plot.x + m_plot.w / 2 - s.w / 2;
      y = side == 1 ? title_edge[1] - s.h - pad : title_edge[3] + pad;
    }
    const SimpleChartElementPosition& p = title.Position();
    // A given position counts only when both coordinates are there; they are fractions of the
    // chart's size and replace the place beside the labels.
    if (p.HasXPosition() && p.HasYPosition()) {
      x = ChartNint(p.XPosition() * m_state.width);
      y = ChartNint(p.YPosition() * m_state.height);
    }
    x = std::clamp(x, 0, std::max(0, m_state.width - s.w));
    y = std::clamp(y, 0, std::max(0, m_state.height - s.h));
    if (r.title_degrees == 0) {
      m_state.text.Place(ChartTextFromString(title.Text()), title.ParagraphStyle(), x, y, s.w + 40, 1);
    } else {
      // Laid out upright about the covered box's centre, then turned there.
      const Int32 cx = x + s.w / 2, cy = y + s.h / 2;
      // A title 2000 by 300 turned by 90 degrees into a box at 100, 500 has its centre at 250,
      // 1500. It is laid out from x = -770, outside the chart, and the turn about the centre
      // brings it into its box.
      m_state.text.PlaceTurned(ChartTextFromString(title.Text()), title.ParagraphStyle(), cx - (r.title.w + 40) / 2,
                               cy - r.title.h / 2, r.title.w + 40, 1, r.title_degrees, cx, cy);
    }
  }
}

// Later steps cover earlier ones, so the order is also the order of depth: areas, columns, error
// bars, lines and trendlines. Fit has to come before all of them, as it settles the plot and the
// scales.
void AxisChartDrawer::Run() {
  // Every axis a series names takes part; missing ones are made.
  for (const SimpleChartDataSeries* s : m_chart.DrawList()) {
    m_chart.Axes().Axis(m_chart.DomainAxisIdFor(*s));
    m_chart.Axes().Axis(m_chart.ValueAxisIdFor(*s));
  }
  for (const auto& a : m_chart.Axes().AllAxes()) {
    AxisRecord r;
    // Missing axes have been made by now, so the list walked here is complete and each series
    // finds its record.
    r.axis = std::make_unique<MutableChartAxis>(m_chart, *a);
    for (const SimpleChartDataSeries* s : m_chart.DrawList())
      r.used = r.used || m_chart.DomainAxisIdFor(*s) == a->Id() || m_chart.ValueAxisIdFor(*s) == a->Id();
    // Axes that no series names get a record too, so that crossing axes can be looked up, but they
    // are neither fitted nor drawn.
    m_axes.push_back(std::move(r));
  }
  Fit();
  DrawPlotAreaBackground(m_chart, m_pen, m_plot);
  DrawGridAndAxes();
  BeginClip();
  DrawLines(true);
  DrawColumns();
  DrawErrorBars();
  DrawHighLowLines();
  DrawLines(false);
  DrawTrendlines();
  EndClip();
  // Runs after the clip has ended, so a marker on the plot's edge is drawn whole.
  DrawMarkersAndBubbles();
  m_pen.MoveTo(0, 0);
  PlaceDataLabels();
  PlaceTickLabels();
}

}  // namespace

void DrawAxisChart(ChartLayoutState& state, const ChartRect& plot) {
  AxisChartDrawer(state, *state.chart, plot).Run();
}

void DrawHistogramChart(ChartLayoutState& state, const ChartRect& plot) {
  SimpleChart derived(nullptr, state.doc);
  // When no binned chart can be built nothing is drawn, and the state has not been touched yet.
  if (!BuildBinnedChart(*state.chart, derived)) return;
  SimpleChart* real = state.chart;
  // The state is shared with the drawing helpers, so for this time it must show them the binned
  // chart. Both ways out put the real chart back before `derived` is destroyed; otherwise the
  // state would keep a pointer to a chart that is gone.
  state.chart = &derived;
  try {
    AxisChartDrawer(state, derived, plot).Run();
  } catch (...) {
    state.chart = real;
    throw;
  }
  // The texts are placed from their own copies; the derived chart may go.
  state.chart = real;
}

}  // namespace Layout
}  // namespace kyv
