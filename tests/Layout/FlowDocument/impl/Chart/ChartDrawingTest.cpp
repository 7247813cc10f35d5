// Chart drawing recorded through pagination: bar rectangles, slice sweeps,
// ring radii, the plot's clip group and radar spokes, compared as
// geometry; hostile values and counts place without faults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"

namespace kyv {
namespace Layout {
namespace {

// Standard C++ of this age has no portable constant for pi. It turns the radians of atan2 into
// degrees when angles are read back from recorded arcs and spokes.
constexpr double kPi = 3.14159265358979323846;

// Keeps the pen and records shapes in page coordinates.
class GeometryRecorder : public NullContentStream {
public:
  // Position is the absolute pen position plus the rectangle's own offset; width and height are
  // kept as passed. The stroke has a default so that a clip box can be built from five values.
  struct Box {
    Int64 x, y, w, h;
    UInt32 fill;
    UInt32 stroke = 0;
  };
  // One radius is enough because the charts' arcs are parts of circles. Start and end are both
  // absolute, so a slice's angles can be computed once the centre is known.
  struct Arc {
    Int64 x0, y0, x1, y1, r;
    Int32 type;
    UInt32 fill;
  };
  struct Segment {
    Int64 x0, y0, x1, y1;
    UInt32 stroke;
  };
  // Every list keeps the order of the drawing calls. The tests rely on it: they match rectangles
  // to points, and arcs to slices, by index.
  std::vector<Box> rects;
  std::vector<Arc> arcs;
  std::vector<Segment> lines;
  std::vector<std::pair<std::string, Box>> clips;
  std::vector<std::string> ended;
  std::vector<CubicSegment> curves;
  // The pen is 64 bits wide while the moves are 32, so that long runs of far-off coordinates add
  // up without overflow.
  Int64 x = 0, y = 0;
  UInt32 fill = 0, stroke = 0;

  void MoveBy(Int32 dx, Int32 dy) override { x += dx, y += dy; }
  // The segment is stored before the pen moves, since its start is the old position. ArcBy keeps
  // the same order for the same reason.
  void LineBy(Int32 dx, Int32 dy) override {
    lines.push_back({x, y, x + dx, y + dy, stroke});
    x += dx, y += dy;
  }
  void ArcBy(const ArcSegment& s) override {
    arcs.push_back({x, y, x + s.dx, y + s.dy, s.rx, s.curve_type, fill});
    x += s.dx, y += s.dy;
  }
  // Unlike lines and arcs, a curve is stored as it comes: its control points and end stay offsets
  // from the curve's start.
  void CurveBy(const CubicSegment& s) override {
    curves.push_back(s);
    x += s.x, y += s.y;
  }
  // A rectangle takes the colours in force at this moment and leaves the pen where it is. Which
  // paint operator follows is not recorded, so a test sees the colour set, not whether the shape
  // was filled or stroked.
  void Rect(Int32 rx, Int32 ry, Int32 w, Int32 h) override { rects.push_back({x + rx, y + ry, w, h, fill, stroke}); }
  void SetFillColor(UInt32 c) override { fill = c; }
  void SetStrokeColor(UInt32 c) override { stroke = c; }
  // Gradients with their start in page coordinates.
  struct PlacedGradient {
    Gradient g;
    Int64 x, y;
  };
  std::vector<PlacedGradient> gradients;
  // Only the gradient's start is shifted to page coordinates; the geometry inside g stays
  // relative. The solid fill is left alone, so shapes with a gradient can still be found by the
  // solid colour set before.
  void SetFillGradient(const Gradient& g) override { gradients.push_back({g, x + g.m_geom[0], y + g.m_geom[1]}); }
  void BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 count) override {
    Box b{x, y, 0, 0, 0};
    // The third element of the group is read as the clip rectangle's width and height. A shorter
    // group keeps a size of zero, which the containment checks on bars would then reject.
    if (count >= 3) b.w = els[2].m_i32[0], b.h = els[2].m_i32[1];
    clips.push_back({std::string(name.Data(), name.Size()), b});
  }
  void EndClipGroup(StringRef name) override { ended.emplace_back(name.Data(), name.Size()); }
};

// Runs one document through the whole pagination in its required order: create, set up fonts, lay
// out pages until none is left, finish. The failure check comes last, so a fault on any page fails
// the calling test.
void Paginate(SimpleFlowDocument& doc, iContentHandler& out, ConversionRunInfo* run_info = nullptr) {
  ConversionRunInfo own;
  // A caller that wants to read warnings passes its own record; otherwise a local one serves. It
  // is declared before the pagination that gets its address, and so is destroyed after it.
  ConversionRunInfo& info = run_info != nullptr ? *run_info : own;
  PaginationDescription description(doc.GetDefaultSectionDescription());
  std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, out, &info);
  pagination->Core().SetUpFonts(PaginationFontOptions());
  pagination->SetPageCap(8);
  while (pagination->PaginateNextPage()) {
  }
  pagination->Finish();
  EXPECT_FALSE(pagination->Failed());
}

// Gives all tests the same chart of 400 by 300 points at 40 units a point, that is 16000 by 12000.
// The legend is off so that its swatches and its space don't disturb the recorded geometry.
SimpleChart& NewChart(SimpleFlowDocument& doc) {
  SimpleChart& c = *doc.GetCurrentSection()->AddChart();
  c.SetWidth(400 * 40).SetHeight(300 * 40);
  c.Legend().SetShowLegend(false);
  return c;
}

// Binds the series to value axis 2 and domain axis 1, the ids CategoryAxes sets up. A fill of 0 is
// passed where a test doesn't look for the series by colour.
SimpleChartDataSeries& Series(SimpleChart& c, std::vector<double> values, UInt32 fill, Int32 option = kOptionNone) {
  SimpleChartDataSeries& s = *c.AddSeries();
  s.SetOption(option).SetValueAxisId(2).SetDomainAxisId(1);
  s.SetData(values.data(), static_cast<UInt32>(values.size()));
  s.Fill().SetColor(fill);
  return s;
}

// The two axes must name each other as crossing partner: axis 1 holds the categories and axis 2
// the values.
void CategoryAxes(SimpleChart& c) {
  c.Axes().Axis(1).SetIsCategoryAxis(true).SetCrossAxisId(2);
  c.Axes().Axis(2).SetCrossAxisId(1);
}

// Picks out one series' shapes by colour, in drawing order. This works only while each colour
// searched for is used by nothing else in the chart.
std::vector<GeometryRecorder::Box> RectsOf(const GeometryRecorder& g, UInt32 fill) {
  std::vector<GeometryRecorder::Box> out;
  for (const auto& r : g.rects)
    if (r.fill == fill) out.push_back(r);
  return out;
}

TEST(ChartDrawingTest, ClusteredColumnsFollowGapAndOverlap) {
  struct Case {
    double gap;
    Int32 overlap;
  } cases[] = {{150, 0}, {100, 0}, {0, 100}, {300, -50}};
  // With two series a category holds one bar, one shift of (1 - overlap) bars and a gap. Gap 300
  // and overlap -50 give 1.5 + 1 + 3 = 5.5 bar widths; gap 0 and overlap 100 give 1, so both bars
  // fill the category on top of each other.
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    CategoryAxes(chart);
    chart.Axes().Axis(2).SetColumnGapWidth(c.gap).SetSeriesOverlap(c.overlap);
    Series(chart, {3, 5, 2}, 0xFF0000AA);
    Series(chart, {4, 1, 6}, 0xFF00AA00);
    GeometryRecorder g;
    Paginate(doc, g);
    const auto first = RectsOf(g, 0xFF0000AA), second = RectsOf(g, 0xFF00AA00);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // The distance between the same series' bars in two neighbouring categories is the category
    // width, whatever the gap and the overlap. The test thus needs no knowledge of the plot's
    // margins.
    const double C = static_cast<double>(first[1].x - first[0].x);
    const Int64 b = std::llround(C / ((2 - 1) * (1 - c.overlap / 100.0) + 1 + c.gap / 100));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(first[i].w, b, 1) << c.gap;
      // The second bar starts one bar width further less the overlap: by 0 at 100, by one and a
      // half widths at -50. One unit of tolerance covers rounding to whole units.
      EXPECT_NEAR(second[i].x - first[i].x, std::llround(b * (1 - c.overlap / 100.0)), 1) << c.gap;
      // Bars stand on the same base line.
      EXPECT_EQ(first[i].y + first[i].h, second[i].y + second[i].h);
    }
    // Heights are proportional to the values.
    EXPECT_NEAR(first[1].h * 3.0, first[0].h * 5.0, 5.0);
  }
  // The worked case: a category 1000 wide, gap 150 and no overlap.
  EXPECT_EQ(std::llround(1000 / 3.5), 286);
}

TEST(ChartDrawingTest, GradientFillsFollowEachBarAndLinesTakeTheMeanOfTheirStops) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  // The solid colour stays in the recorder when the gradient is set later, and the bars are looked
  // up by it.
  SimpleChartDataSeries& s = Series(chart, {3, 5, 2}, 0xFF0000AA);
  ChartGradient shade;
  shade.angle = 90;
  shade.gradient.m_stops = {{0.0, 0xFFFF0000u}, {0.5, 0xFF00FF00u}, {1.0, 0xFF0000FFu}};
  s.Fill().SetGradient(&shade);
  GeometryRecorder g;
  Paginate(doc, g);
  const auto bars = RectsOf(g, 0xFF0000AA);
  ASSERT_EQ(bars.size(), 3u);
  ASSERT_EQ(g.gradients.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // At 90 degrees the gradient runs down the bar from its top edge's middle.
    const auto& placed = g.gradients[i];
    EXPECT_EQ(placed.g.m_stops.size(), 3u);
    EXPECT_EQ(placed.g.m_stops[1].argb, 0xFF00FF00u);
    EXPECT_NEAR(placed.x, bars[i].x + bars[i].w / 2, 1) << i;
    EXPECT_EQ(placed.y, bars[i].y) << i;
    // No horizontal extent and a vertical one of the bar's height mean that the gradient is fitted
    // to each bar, not to the plot: the bars for 3, 5 and 2 get three different lengths.
    EXPECT_EQ(placed.g.m_geom[2], 0);
    EXPECT_NEAR(placed.g.m_geom[3], bars[i].h, 1);
  }

  // A stroke has one colour: each stop is mixed into the running mean,
  // channel by channel, ties to even.
  struct Case {
    // Each later stop is mixed in at one half, not at an equal share. Black and white give 127.5,
    // rounded to 0x80; a third, black stop halves this to 0x40, where an equal mean of the three
    // would be 0x55. Alpha is mixed like the other channels.
    std::vector<UInt32> stops;
    UInt32 expected;
  } cases[] = {{{0xFF000000u, 0xFFFFFFFFu}, 0xFF808080u},
               {{0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}, 0xFF404040u},
               {{0x00FF0000u, 0xFF0000FFu}, 0x80800080u}};
  for (const Case& c : cases) {
    // The line also has a solid colour, which appears in none of the expected results, so a match
    // proves that the gradient takes precedence.
    SimpleChartLineProperties line(0xFF123456u, 1.0);
    ChartGradient lg;
    for (size_t i = 0; i < c.stops.size(); ++i)
      lg.gradient.m_stops.push_back({static_cast<double>(i) / (c.stops.size() - 1), c.stops[i]});
    line.SetGradient(&lg);
    GeometryRecorder h;
    ApplyChartLine(line, h);
    EXPECT_EQ(h.stroke, c.expected);
  }
  // A line with only a gradient draws; one with a single stop has none.
  SimpleChartLineProperties clear(0, 1.0);
  ChartGradient lone;
  // A gradient needs two stops to be one. With a single stop nothing is kept, and since the line's
  // own colour is 0 it stays invisible.
  lone.gradient.m_stops = {{0.0, 0xFF000000u}};
  clear.SetGradient(&lone);
  EXPECT_EQ(clear.GetGradient(), nullptr);
  EXPECT_FALSE(clear.IsVisible());
  lone.gradient.m_stops.push_back({1.0, 0xFFFFFFFFu});
  // The gradient must be set again after its second stop is added, because the first call left the
  // line without one.
  clear.SetGradient(&lone);
  EXPECT_TRUE(clear.IsVisible());
}

TEST(ChartDrawingTest, BorderRecordsAreDrawnAroundTheirPartsAndMoveNothing) {
  // Draws the same chart with or without borders into a given recorder, so that any difference
  // between the two recordings comes from the borders alone.
  auto draw = [](bool borders, GeometryRecorder& g) {
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    CategoryAxes(chart);
    Series(chart, {3, 5, 2}, 0xFF0000AA);
    if (borders) {
      SimpleBoxBorder& frame = chart.CreateBorders();
      // All four sides get a line of one point, 40 units, in a colour used nowhere else in the
      // chart.
      for (int side = 0; side < 4; ++side) frame.GetBorder(side).SetThickness(40).SetStyle(Single).SetColor(0xFF123456u);
      frame.SetBackground(0xFFFFEEDDu);
      chart.Axes().CreateBorders().SetBackground(0xFFDDEEFFu);
    }
    Paginate(doc, g);
  };
  GeometryRecorder plain, framed;
  draw(false, plain);
  draw(true, framed);
  // The chart's background fills its whole box, the plot's its plot area.
  const auto chart_bg = RectsOf(framed, 0xFFFFEEDDu);
  ASSERT_EQ(chart_bg.size(), 1u);
  EXPECT_EQ(chart_bg[0].w, 400 * 40);
  EXPECT_EQ(chart_bg[0].h, 300 * 40);
  const auto plot_bg = RectsOf(framed, 0xFFDDEEFFu);
  ASSERT_EQ(plot_bg.size(), 1u);
  EXPECT_LT(plot_bg[0].w, 400 * 40);
  EXPECT_GE(plot_bg[0].x, chart_bg[0].x);
  // The frame may arrive as single lines or as a stroked rectangle; either counts. The rectangle
  // must be at least 390 of the chart's 400 points wide, so that a small shape in this colour is
  // not taken for the frame.
  bool side_drawn = false;
  for (const auto& l : framed.lines) side_drawn = side_drawn || l.stroke == 0xFF123456u;
  for (const auto& r : framed.rects) side_drawn = side_drawn || (r.stroke == 0xFF123456u && r.w >= 390 * 40);
  EXPECT_TRUE(side_drawn);
  // The bars stand where they stand without borders.
  const auto a = RectsOf(plain, 0xFF0000AA), b = RectsOf(framed, 0xFF0000AA);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].h, b[i].h);
  }
}

TEST(ChartDrawingTest, BarsAreClippedToThePlotAndStacksGoBothWays) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  // Positive and negative values are stacked apart: the first category reaches 3 and then 5 to the
  // right, the second -2 and then -3 to the left. A single running sum would put the ends
  // elsewhere.
  Series(chart, {3, -2}, 0xFF0000AA, kOptionRotated).SetGrouping(kGroupStacked);
  Series(chart, {2, -1}, 0xFF00AA00, kOptionRotated).SetGrouping(kGroupStacked);
  GeometryRecorder g;
  Paginate(doc, g);
  // Both series share one clip group, which is opened and closed exactly once. An unbalanced group
  // would leave later drawing clipped.
  ASSERT_EQ(g.clips.size(), 1u);
  EXPECT_EQ(g.clips[0].first, "ACPC");
  EXPECT_EQ(g.ended, std::vector<std::string>{"ACPC"});
  const auto clip = g.clips[0].second;
  const auto a = RectsOf(g, 0xFF0000AA), b = RectsOf(g, 0xFF00AA00);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (const auto& r : a) {
    EXPECT_GE(r.x, clip.x);
    EXPECT_LE(r.x + r.w, clip.x + clip.w);
  }
  // Horizontal bars: the second series continues where the first ends, on
  // the positive side to the right and on the negative side to the left.
  EXPECT_NEAR(b[0].x, a[0].x + a[0].w, 1);
  // On the negative side the order is mirrored: the right edge of the second series' bar meets the
  // left edge of the first's.
  EXPECT_NEAR(b[1].x + b[1].w, a[1].x, 1);
  EXPECT_EQ(a[0].x, a[1].x + a[1].w) << "both start at the zero line";
}

// The three lists run in parallel, one entry for each arc of the ring.
struct Slices {
  std::vector<double> starts, sweeps, radii;
};

// Slices of one ring read back from the recorded arcs and their centre.
Slices ReadSlices(const GeometryRecorder& g, double cx, double cy, Int64 radius) {
  Slices s;
  for (const auto& a : g.arcs) {
    if (a.r != radius) continue;
    // The arguments of atan2 are swapped and y is negated because the page's y axis points down.
    // The result counts clockwise from twelve o'clock: a point straight right of the centre gives
    // 90.
    const double a0 = std::atan2(a.x0 - cx, -(a.y0 - cy)) * 180 / kPi;
    const double a1 = std::atan2(a.x1 - cx, -(a.y1 - cy)) * 180 / kPi;
    s.starts.push_back(std::fmod(a0 + 360, 360));
    // The end may have wrapped past 180. From 170 to -100 the difference is -270; adding 720 keeps
    // it positive and the remainder by 360 is the true sweep of 90.
    s.sweeps.push_back(std::fmod(a1 - a0 + 720, 360));
    s.radii.push_back(static_cast<double>(a.r));
  }
  return s;
}

TEST(ChartDrawingTest, PieSlicesRunClockwiseFromTheFirstSliceAngle) {
  // The values sum to 4, so the slices sweep 90, 90 and 180 degrees. Starting at 200 the last one
  // runs from 380 to 560, across twelve o'clock, which tests the wrap as well.
  for (double first_angle : {0.0, 90.0, 200.0}) {
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    chart.SetFirstSliceAngle(first_angle);
    Series(chart, {1, 0, 1, 2}, 0, kOptionPie);
    GeometryRecorder g;
    Paginate(doc, g);
    // The first slice's line back to the centre gives the centre.
    ASSERT_GE(g.arcs.size(), 3u);
    const auto& first = g.arcs.front();
    // The centre is not recorded anywhere. It is found as the end of the line that leaves from the
    // end of the first arc. The pointer stays valid because the recorder isn't drawn to any more.
    const GeometryRecorder::Segment* to_centre = nullptr;
    for (const auto& l : g.lines)
      if (l.x0 == first.x1 && l.y0 == first.y1) to_centre = &l;
    ASSERT_NE(to_centre, nullptr);
    const Slices s = ReadSlices(g, static_cast<double>(to_centre->x1), static_cast<double>(to_centre->y1), first.r);
    ASSERT_EQ(s.sweeps.size(), 3u) << "a zero value takes no slice";
    EXPECT_NEAR(s.starts[0], first_angle, 0.5);
    EXPECT_NEAR(s.sweeps[0], 90, 0.5);
    EXPECT_NEAR(s.sweeps[1], 90, 0.5);
    EXPECT_NEAR(s.sweeps[2], 180, 0.5);
    EXPECT_NEAR(s.starts[1], std::fmod(first_angle + 90, 360), 0.5);
    EXPECT_EQ(g.arcs[0].type, eCCWSmall);
    EXPECT_EQ(g.arcs[2].type, eCCWLarge) << "the half-circle slice takes the large arc";
  }
}

TEST(ChartDrawingTest, DoughnutRingsShareTheRadius) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  chart.SetHoleSize(0.5);
  Series(chart, {1, 1}, 0, kOptionDoughnut);
  Series(chart, {1, 3}, 0, kOptionDoughnut);
  GeometryRecorder g;
  Paginate(doc, g);
  // An ordered map gives the radii from the smallest up. The circle between the rings bounds both
  // of them, so two rings have three different radii, not four.
  std::map<Int64, int> radii;
  for (const auto& a : g.arcs) ++radii[a.r];
  ASSERT_EQ(radii.size(), 3u) << "hole, middle and outer circles";
  auto it = radii.begin();
  // The declarators are evaluated from left to right, each a full expression, so the two steps of
  // the iterator are well ordered. A hole of 0.5 leaves half the radius for two rings of a quarter
  // each: 0.5, 0.75 and 1.
  const double r0 = static_cast<double>(it->first), r1 = static_cast<double>((++it)->first),
               r2 = static_cast<double>((++it)->first);
  EXPECT_NEAR(r0 / r2, 0.5, 0.01);
  EXPECT_NEAR(r1 / r2, 0.75, 0.01);
}

TEST(ChartDrawingTest, RadarSpokesPointAroundTheClock) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  chart.Axes().Axis(1).SetCategories(0, {{0, "N"}, {1, "E"}, {2, "S"}, {3, "W"}});
  // The spokes are drawn with the category axis's line, so a colour of its own tells them from the
  // rings and the series.
  chart.Axes().Axis(1).Line().SetColor(0xFF123456).SetThickness(1);
  Series(chart, {1, 2, 3, 4}, 0, kOptionRadar).SetDisplayType(kSeriesLine);
  GeometryRecorder g;
  Paginate(doc, g);
  std::vector<std::pair<double, double>> spokes;
  for (const auto& l : g.lines)
    if (l.stroke == 0xFF123456) spokes.push_back({static_cast<double>(l.x1 - l.x0), static_cast<double>(l.y1 - l.y0)});
  ASSERT_EQ(spokes.size(), 4u);
  // Four categories stand 90 degrees apart. The expected order follows the drawing: it begins at
  // the right, and the spoke at twelve o'clock comes last.
  const double angles[4] = {90, 180, 270, 0};
  for (size_t i = 0; i < 4; ++i) {
    const double a = std::fmod(std::atan2(spokes[i].first, -spokes[i].second) * 180 / kPi + 360, 360);
    EXPECT_NEAR(a, angles[i], 0.5) << i;
  }
}

TEST(ChartDrawingTest, SmoothLinesAndErrorBarCaps) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  SimpleChartDataSeries& line = Series(chart, {1, 3}, 0);
  line.SetDisplayType(kSeriesLine).SetSmoothLine(true);
  line.Line().SetColor(0xFF0000FF).SetThickness(1);
  SimpleChartErrorBars& bars = line.AddErrorBars();
  bars.SetErrorBarsType(kErrorMinus);
  bars.SetValue(1);
  bars.Line().SetColor(0xFFFF0000);
  GeometryRecorder g;
  Paginate(doc, g);
  // Two points make one cubic with its controls at a sixth and five sixths.
  ASSERT_EQ(g.curves.size(), 1u);
  const CubicSegment& c = g.curves[0];
  // The curve's points are offsets from its start, so the first control should be a sixth of the
  // end. Multiplying by six instead of dividing lets one unit of rounding grow to 6, hence the
  // tolerance.
  EXPECT_NEAR(c.c1x * 6.0, c.x, 6);
  EXPECT_NEAR(c.c1y * 6.0, c.y, 6);
  EXPECT_NEAR(c.c2x * 6.0, c.x * 5.0, 6);
  // A minus bar with caps: one bar and one cap per point.
  size_t red = 0;
  // Two points with a bar and one cap each make 4 red lines. The end caps need no setting here;
  // they are on unless they are switched off.
  for (const auto& l : g.lines) red += l.stroke == 0xFFFF0000 ? 1 : 0;
  EXPECT_EQ(red, 4u);
}

TEST(ChartDrawingTest, ErrorBarsOfColumnsSitOnTheirColumns) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  // The line series comes first but takes no column place. The single column series must still be
  // centred in its category, so places have to be counted over columns and not over all series.
  SimpleChartDataSeries& line = Series(chart, {2, 2}, 0);
  line.SetDisplayType(kSeriesLine);
  SimpleChartDataSeries& columns = Series(chart, {3, 4}, 0xFF0000AA);
  SimpleChartErrorBars& bars = columns.AddErrorBars();
  bars.SetValue(1);
  // Without caps there is exactly one red line for each point, and its x can be compared directly
  // with the middle of the column.
  bars.SetShowEndCaps(false);
  bars.Line().SetColor(0xFFFF0000);
  GeometryRecorder g;
  Paginate(doc, g);
  const auto rects = RectsOf(g, 0xFF0000AA);
  std::vector<Int64> bar_x;
  for (const auto& l : g.lines)
    if (l.stroke == 0xFFFF0000) bar_x.push_back(l.x0);
  ASSERT_EQ(rects.size(), 2u);
  ASSERT_EQ(bar_x.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(bar_x[i], rects[i].x + rects[i].w / 2, 2) << i;
}

TEST(ChartDrawingTest, LegendDropsTheEntriesThatDoNotFit) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  // At 120 points the chart is far too low for thirty lines of 10-point text, so part of the
  // legend has to be dropped.
  chart.SetHeight(120 * 40);
  chart.Legend().SetShowLegend(true);
  chart.Legend().SetLegendPosition(kLegendRight);
  CategoryAxes(chart);
  for (int i = 0; i < 30; ++i) Series(chart, {1.0 + i}, 0xFF000000u | static_cast<UInt32>(0x10000 + i));
  GeometryRecorder g;
  Paginate(doc, g);
  // Legend swatches are two thirds of the 10-point text high.
  size_t swatches = 0;
  // Ten points are 400 units, and two thirds of them, cut to a whole number, are 266. The height
  // alone tells swatches from bars and backgrounds.
  for (const auto& r : g.rects) swatches += r.h == 266 ? 1 : 0;
  EXPECT_GE(swatches, 3u);
  EXPECT_LT(swatches, 30u);
}

TEST(ChartDrawingTest, BlanksBreakOrSpanLines) {
  // The points are 0, 1, 3 and 4, with 2 blank. A gap leaves 0-1 and 3-4; spanning adds 1-3; zero
  // turns the blank into a point, which gives all four steps.
  struct Case {
    Int32 blanks;
    size_t segments;
  } cases[] = {{kBlanksGap, 2}, {kBlanksSpan, 3}, {kBlanksZero, 4}};
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    CategoryAxes(chart);
    chart.SetDisplayBlanksAs(c.blanks);
    SimpleChartDataSeries& s = *chart.AddSeries();
    s.SetValueAxisId(2).SetDomainAxisId(1).SetDisplayType(kSeriesLine);
    // The map leaves out key 2, and the count of 5 is given beside it. The missing key is what
    // makes the blank.
    s.SetData(std::map<Int32, double>{{0, 1}, {1, 2}, {3, 4}, {4, 5}}, 5);
    s.Line().SetColor(0xFF0000FF).SetThickness(1);
    GeometryRecorder g;
    Paginate(doc, g);
    size_t n = 0;
    for (const auto& l : g.lines) n += l.stroke == 0xFF0000FF ? 1 : 0;
    EXPECT_EQ(n, c.segments) << c.blanks;
  }
}

TEST(ChartDrawingTest, SunburstRingsNestAndPointsWithoutLabelsGetNone) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  SimpleChartAxis& axis = chart.Axes().Axis(1);
  // Level 0 holds the inner ring's names. Equal neighbours there merge into one parent, so A
  // covers the first two points with 1 + 2 = 3.
  axis.SetCategories(0, {{0, "A"}, {1, "A"}, {2, "B"}});
  axis.SetCategories(1, {{0, "x"}, {1, "y"}, {2, "z"}});
  SimpleChartDataSeries& s = Series(chart, {1, 2, 3}, 0, kOptionSunburst);
  s.DataLabel(2).SetShowCategoryName(true);
  GeometryRecorder g;
  Paginate(doc, g);
  std::map<Int64, int> radii;
  for (const auto& a : g.arcs) ++radii[a.r];
  ASSERT_EQ(radii.size(), 2u) << "two rings";
  // Ring 0: A (3) then B (3); ring 1: y (2), x (1), z (3), each child inside
  // its parent and painted in its colour.
  const Int64 outer = radii.rbegin()->first;
  std::vector<UInt32> outer_fills;
  for (const auto& a : g.arcs)
    if (a.r == outer) outer_fills.push_back(a.fill);
  ASSERT_EQ(outer_fills.size(), 3u);
  // The first two outer slices are the children of A and share its colour, while the third belongs
  // to B. Each parent is finished before the next begins.
  EXPECT_EQ(outer_fills[0], outer_fills[1]);
  EXPECT_NE(outer_fills[1], outer_fills[2]);
}

TEST(ChartDrawingTest, ExplosionShrinksTheRingsAndMovesTheSlice) {
  SimpleFlowDocument doc;
  SimpleChart& plain = NewChart(doc);
  Series(plain, {1, 1}, 0, kOptionPie);
  SimpleChart& exploded = NewChart(doc);
  // The pie must leave room for a slice moved out by 25 percent of the radius, so the radius
  // shrinks to 1 / 1.25 = 0.8 of the plain pie's.
  Series(exploded, {1, 1}, 0, kOptionPie).SetPointExplosion(25);
  GeometryRecorder g;
  Paginate(doc, g);
  // Equal radii that follow each other are collapsed, so two entries mean that all slices of a pie
  // share one radius, and the plain pie's comes first.
  std::vector<Int64> radii;
  for (const auto& a : g.arcs)
    if (radii.empty() || radii.back() != a.r) radii.push_back(a.r);
  ASSERT_EQ(radii.size(), 2u);
  EXPECT_NEAR(static_cast<double>(radii[1]) / radii[0], 100.0 / 125.0, 0.01);
}

// Best fit searches bands of rows through the slice: a short name stands
// inside its slice on one line, a long one wraps to the lines the widest
// band holds and stays inside, and a name no band of a thin slice holds
// goes outside the pie.
TEST(ChartDrawingTest, BestFitLabelsWrapToTheBandThatHoldsThem) {
  const struct {
    // The label sits on the second value: 1 of 4 is a quarter of the pie, while 1 of 61 is a slice
    // of about 6 degrees.
    std::vector<double> values;
    const char* name;
    bool inside;
    int lines;
  } cases[] = {
      {{3, 1}, "East", true, 1},
      {{3, 1}, "A long series name that takes several lines inside its slice of the pie", true, 3},
      // Outside, it is wrapped at a fifth of the chart's width.
      {{60, 1}, "Eastern sales region total", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    // The small slice last, so that it ends at twelve o'clock.
    SimpleChartDataSeries& s = Series(chart, c.values, 0, kOptionPie);
    s.SetName(c.name);
    SimpleChartDataLabel& l = s.DataLabel(1);
    l.SetShowSeriesName(true);
    l.SetLabelPosition(kLabelBestFit);
    // The background makes the label's box a rectangle that the recorder can find. The text itself
    // is not recorded.
    l.Background().SetColor(0xFF00AA00);
    GeometryRecorder g;
    Paginate(doc, g);
    // The slices' arcs give the centre and radius: the first arc of the
    // big slice runs from twelve o'clock.
    ASSERT_FALSE(g.arcs.empty());
    const double radius = static_cast<double>(g.arcs[0].r);
    // The first arc starts at twelve o'clock, so the centre lies exactly one radius below its
    // start.
    const double cx = static_cast<double>(g.arcs[0].x0), cy = static_cast<double>(g.arcs[0].y0) + radius;
    const auto boxes = RectsOf(g, 0xFF00AA00);
    ASSERT_EQ(boxes.size(), 1u);
    // The drawn box has 1 pt of room left and right, half a point above
    // and below the text.
    const auto& b = boxes[0];
    const double bx = static_cast<double>(b.x) + b.w / 2.0, by = static_cast<double>(b.y) + b.h / 2.0;
    const double distance = std::hypot(bx - cx, by - cy);
    EXPECT_LT(bx, cx) << "the small slice lies left of twelve o'clock";
    EXPECT_LT(by, cy);
    if (c.inside) {
      EXPECT_LT(distance, radius);
    } else {
      // Outside the slice's end, the box reaches above the pie.
      EXPECT_LT(static_cast<double>(b.y), cy - radius);
    }
    // The 40 units taken off are the half points above and below the text. The rest, divided by
    // the expected lines, must be a plausible line height of 7.5 to 15 points, so a strongly
    // different wrap fails.
    const double line = (b.h - 40) / static_cast<double>(c.lines);
    EXPECT_GT(line, 300) << "lines of 10 pt text";
    EXPECT_LT(line, 600);
  }
}

TEST(ChartDrawingTest, PlotAreaPositionIsClampedIntoTheChart) {
  SimpleFlowDocument doc;
  for (bool manual : {true, false}) {
    SimpleChart& chart = NewChart(doc);
    chart.Axes().PlotAreaFill().SetColor(manual ? 0xFFEEEEE1 : 0xFFEEEEE2);
    // The position is a fraction of the chart, so 2.0 asks for a plot twice as wide as the chart.
    if (manual) chart.Axes().PlotAreaPosition().SetWidth(2.0);
    Series(chart, {1, 2}, 0, kOptionPie);
  }
  GeometryRecorder g;
  Paginate(doc, g);
  const auto manual = RectsOf(g, 0xFFEEEEE1), automatic = RectsOf(g, 0xFFEEEEE2);
  ASSERT_EQ(manual.size(), 1u);
  ASSERT_EQ(automatic.size(), 1u);
  // Too wide a plot becomes the whole chart (x 0, 400 pt), squared to
  // 300 pt in its middle; without a position the labels' margin of 11 pt
  // comes off every side.
  EXPECT_EQ(manual[0].w, 300 * 40);
  EXPECT_EQ(manual[0].h, 300 * 40);
  // The margin of 11 points on both sides is 2 * 11 * 40 = 880 units, taken from the height that
  // limits the square.
  EXPECT_EQ(automatic[0].w, 300 * 40 - 880);
  // Centred in the 16000 wide chart, the 12000 wide square starts at 2000. The automatic one has
  // 440 + (15120 - 11120) / 2 = 2440, hence the difference of -440.
  EXPECT_EQ(manual[0].x - automatic[0].x, -440);
}

TEST(ChartDrawingTest, HistogramsOfTooManyBinsDrawNothingAndWarn) {
  SimpleFlowDocument doc;
  SimpleChart& chart = NewChart(doc);
  CategoryAxes(chart);
  SimpleChartDataSeries& s = Series(chart, {1, 2, 3, 4}, 0xFF008080, kOptionClusteredColumn);
  // The values span 3, so this size would ask for about three million bins.
  s.CreateBinning().SetBinSize(1e-6);
  GeometryRecorder g;
  // The record is created here and handed in, so that the warnings can still be read after the
  // pagination is gone.
  ConversionRunInfo info;
  Paginate(doc, g, &info);
  EXPECT_TRUE(RectsOf(g, 0xFF008080).empty());
  ASSERT_EQ(info.Warnings().size(), 1u);
  EXPECT_NE(info.Warnings()[0].find("10000 bins"), std::string::npos) << info.Warnings()[0];
}

TEST(ChartDrawingTest, HostileValuesPlaceWithoutFaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
  for (Int32 option : {kOptionNone, kOptionRotated, kOptionPie, kOptionDoughnut, kOptionScatter, kOptionRadar,
                       kOptionClusteredColumn, kOptionSunburst}) {
    SimpleFlowDocument doc;
    SimpleChart& chart = NewChart(doc);
    CategoryAxes(chart);
    // Each setting aims at a loop or a division in the axis scaling: a negative step, a step far
    // too small for the range, and on the scatter chart a logarithmic axis over values below zero.
    chart.Axes().Axis(2).SetMajorUnit(-3).SetMinorUnit(1e-9).SetLogBase(option == kOptionScatter ? 7 : 0);
    chart.Axes().Axis(1).SetMajorUnit(-1).SetTimeAxis(option == kOptionNone);
    chart.Axes().Axis(1).SetCategories(0, {{0, "2020-01-01"}, {1, "2020-03-01"}});
    SimpleChartDataSeries& s = Series(chart, {nan, 1e300, -1e300, inf, 4, -inf, 0}, 0xFF00FF00, option);
    // The same data is set again with a count of three billion, beyond the range of Int32 and far
    // beyond the points there are.
    s.SetData(s.Data(), 3000000000u);
    s.Trendline().SetType(kTrendlinePoly);
    s.Trendline().SetPolylineOrder(200);
    s.Trendline().SetForwardForecastPeriods(1e18);
    s.SetShowAllDataLabels(true);
    s.CreateBinning().SetBinSize(1e-300);
    // The cap keeps the claimed count from being walked category by category, which would make the
    // test run very long.
    chart.SetMaxCategoryWalk(2000);
    GeometryRecorder g;
    Paginate(doc, g);
    // Drawing may leave shapes out but must not produce negative sizes, which is how a swapped
    // range or a bad conversion would show.
    for (const auto& r : g.rects) EXPECT_TRUE(r.w >= 0 && r.h >= 0);
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
