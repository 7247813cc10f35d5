// The chart model: defaults and dumps, naming, style propagation, copies,
// Prepare's orders and ranges, histogram binning, trendline fits and their
// texts, colour series, axis scaling and data-label texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "Common/ChartColourSeries.h"
#include "Common/Color32.h"
#include "Common/DataFormatter/DataFormatter.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"
#include "Layout/FlowDocument/impl/Chart/MutableChartAxis.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {
namespace {

// The dump serves both as a look at the defaults and as a comparison of whole charts, since equal
// dumps mean equal serialised state.
std::string Dump(const SimpleChart& chart) {
  JsonSerializer json(false, false, true);
  chart.Serialize(json);
  return json.Flush().ToStdString();
}

// The chart reference is initialised from doc, so doc has to be declared first. Each test gets a
// fresh document; further charts are added to the same section.
struct ChartFixture : ::testing::Test {
  SimpleFlowDocument doc;
  SimpleChart& chart = *doc.GetCurrentSection()->AddChart();
};

using ChartModelTest = ChartFixture;

TEST_F(ChartModelTest, NewChartHasItsDefaultsInTheDump) {
  // This text is a snapshot from before the optional parts are created. The checks for their
  // absence read it, and the later ones dump the chart anew.
  const std::string d = Dump(chart);
  EXPECT_NE(d.find("\"Width\":0"), std::string::npos) << d;
  EXPECT_NE(d.find("\"Height\":0"), std::string::npos);
  EXPECT_NE(d.find("\"DisplayBlanksAs\":1"), std::string::npos);
  EXPECT_NE(d.find("\"ElementPadding\":200"), std::string::npos);
  EXPECT_NE(d.find("\"CategoryFillColors\":[6003669,15564081,16760832,4485828,7384391,353217,9785202,10855845]"),
            std::string::npos);
  EXPECT_EQ(d.find("OffsetPartInfo"), std::string::npos);
  EXPECT_EQ(d.find("HiLowLines"), std::string::npos);
  // Optional parts are missing from the dump until they are created, so the act of creating them
  // is visible there.
  chart.CreateOffsetPartInfo();
  chart.CreateHiLowLines();
  EXPECT_NE(Dump(chart).find("\"SplitType\":\"Position\""), std::string::npos);
  EXPECT_NE(Dump(chart).find("HiLowLines"), std::string::npos);
  EXPECT_EQ(chart.ElementType(), 0x1000013u);
}

TEST_F(ChartModelTest, SeriesAreNamedByCountAndHaveTheirDefaults) {
  chart.AddSeries();
  chart.AddSeries();
  SimpleChartDataSeries* third = chart.AddSeries();
  // A series is named by its place in the count at the time it is added, and asking for one past
  // the end gives null.
  EXPECT_EQ(third->Name(), "Series3");
  EXPECT_EQ(chart.Series(3), nullptr);
  EXPECT_EQ(third->Option(), kOptionNone);
  EXPECT_EQ(third->Grouping(), kGroupStandard);
  EXPECT_EQ(third->DisplayType(), kSeriesColumn);
  EXPECT_EQ(third->Index(), -1);
  EXPECT_EQ(third->MarkerSize(), 6.25);
  EXPECT_EQ(third->BubbleScale(), 1.0);
  EXPECT_TRUE(third->ShowInLegend());
  EXPECT_EQ(third->Line().Thickness(), 1.0);
  const double v[3] = {1, 2, 3};
  third->SetData(v, 5);
  EXPECT_EQ(third->PointCount(), 5u);
  // The count of 2 is smaller than the four points given. It is raised to hold them all, so no
  // point is cut off.
  third->SetData(std::map<Int32, double>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 2);
  EXPECT_EQ(third->PointCount(), 4u);
  // There are four points, so point 9 is refused, and reading it returns -1, the value for no
  // explosion.
  EXPECT_FALSE(third->SetPointExplosion(9, 25));
  EXPECT_EQ(third->PointExplosion(9), -1);
  third->PointMarkerFill(1).SetColor(0xFF000000);
  // Giving a point its own marker fill does not give it a size of its own: the size reads 0 and
  // not the series' 6.25.
  EXPECT_EQ(third->PointMarkerSize(1), 0.0);
}

TEST_F(ChartModelTest, ChartStylePropagatesAndTheTitleIsLarger) {
  SimpleParagraphStyle style;
  style.SetFontFace(StringRef("Liberation Sans"));
  style.SetFontSize(12);
  SimpleChartDataSeries* s = chart.AddSeries();
  const double v[2] = {1, 2};
  s->SetData(v, 2);
  s->SetShowAllDataLabels(true);
  // This axis, the series and its labels exist before the style is set, so they have to be reached
  // by the setter. Those made after it must take the style over when they are created. Both ways
  // are checked.
  chart.Axes().Axis(4);
  chart.SetParagraphStyle(style);
  EXPECT_DOUBLE_EQ(chart.ParagraphStyle().GetFontSize(), 12);
  // The title gets 1.2 times the chart's size: 12 * 1.2 = 14.4. The other parts take the size as
  // it is.
  EXPECT_DOUBLE_EQ(chart.Title().ParagraphStyle().GetFontSize(), 14.4);
  EXPECT_DOUBLE_EQ(chart.Legend().ParagraphStyle().GetFontSize(), 12);
  EXPECT_DOUBLE_EQ(chart.Axes().FindAxis(4)->LabelParagraphStyle().GetFontSize(), 12);
  EXPECT_DOUBLE_EQ(s->DataLabel(1).ParagraphStyle().GetFontSize(), 12);
  EXPECT_DOUBLE_EQ(chart.AddSeries()->ParagraphStyle().GetFontSize(), 12);
  EXPECT_EQ(std::string(chart.Axes().Axis(5).LabelParagraphStyle().GetFontFace().Data(), 15), "Liberation Sans");
}

TEST_F(ChartModelTest, ShowAllSettersCreateAndClearLabels) {
  SimpleChartDataSeries* s = chart.AddSeries();
  const double v[3] = {1, 2, 3};
  s->SetData(v, 3);
  // Labels are made for each of the three points, with only the category name switched on; the
  // value stays off.
  s->SetShowAllDataLabelCategories(true);
  ASSERT_EQ(s->DataLabels().size(), 3u);
  EXPECT_TRUE(s->DataLabels().at(2).ShowCategoryName());
  EXPECT_FALSE(s->DataLabels().at(2).ShowValue());
  EXPECT_EQ(s->DataLabels().at(0).FormatCode(), "#,##0.00");
  // The existing labels are changed rather than replaced by a second set.
  s->SetShowAllDataLabelPercentages(true);
  EXPECT_TRUE(s->DataLabels().at(1).ShowPercentage());
  // Switching all labels off removes the entries themselves, not merely their flags, whichever
  // setter created them.
  s->SetShowAllDataLabels(false);
  EXPECT_TRUE(s->DataLabels().empty());
  EXPECT_FALSE(s->ShowAllDataLabels());
}

TEST_F(ChartModelTest, CopyAndCloneCarryEverything) {
  chart.SetWidth(8000).SetHeight(6000).SetHoleSize(0.4).SetFirstSliceAngle(30);
  chart.Title().SetText(StringRef("Sales"));
  // The width of 600 is above the limit and is stored as 500. The copy must carry the stored
  // value, not the one asked for.
  chart.Axes().Axis(2).SetColumnGapWidth(600).Title().SetText(StringRef("Euros"));
  SimpleChartDataSeries* s = chart.AddSeries();
  const double v[3] = {1, 2, 3};
  s->SetData(v, 3).SetName(StringRef("Total"));
  s->Trendline().SetType(kTrendlinePoly);
  s->AddErrorBars().SetValue(5);
  chart.CreateOffsetPartInfo().SetSplitPos(2);
  // The chart is prepared before it is cloned, so that the clone must also take over the prepared
  // state and not only the settings.
  chart.Prepare();
  SimpleChart* clone = static_cast<SimpleChart*>(chart.CloneInto(*doc.GetCurrentSection(), 0, 0, Where()));
  ASSERT_NE(clone, nullptr);
  // Comparing the dumps covers every serialised field at once. The single checks below name the
  // parts that are nested deepest.
  EXPECT_EQ(Dump(*clone), Dump(chart));
  EXPECT_EQ(clone->Title().Text(), "Sales");
  EXPECT_EQ(clone->Axes().FindAxis(2)->Title().Text(), "Euros");
  EXPECT_EQ(clone->Axes().FindAxis(2)->ColumnGapWidth(), 500);
  EXPECT_TRUE(clone->IsPrepared());
  // This chart has no parent, so the copy is checked without a section around it.
  SimpleChart other(nullptr, &doc);
  other.CopyFrom(chart);
  EXPECT_EQ(other.Series(0)->Name(), "Total");
  EXPECT_EQ(other.Series(0)->ErrorBars().size(), 1u);
  EXPECT_EQ(other.OffsetPartInfo()->SplitPos(), 2);
}

TEST(ChartOffsetPartTest, SplitValuesByPositionAndPercent) {
  const std::map<Int32, double> values{{0, 10}, {1, 20}, {2, 30}, {3, 40}};
  SimpleChartOffsetPartInfo info;
  // The two maps are reused by all three splits. That secondary is empty at the end shows that
  // each split starts from cleared results.
  std::map<Int32, double> main, secondary;
  info.SetSplitType(kSplitPosition);
  info.SetSplitPos(2);
  info.SplitValues(values, main, secondary);
  // Position 2 moves the last two points out. Their sum, 30 + 40 = 70, stands in the main pie
  // under key 4, the first key after the data.
  EXPECT_EQ(main, (std::map<Int32, double>{{0, 10}, {1, 20}, {4, 70}}));
  EXPECT_EQ(secondary, (std::map<Int32, double>{{2, 30}, {3, 40}}));
  info.SetSplitType(kSplitPercent);
  info.SetSplitPos(25);
  info.SplitValues(values, main, secondary);
  // The values sum to 100, so a limit of 25 percent moves 10 and 20 out wherever they stand. 30
  // and 40 remain, and the combined point is 30.
  EXPECT_EQ(secondary, (std::map<Int32, double>{{0, 10}, {1, 20}}));
  EXPECT_EQ(main, (std::map<Int32, double>{{2, 30}, {3, 40}, {4, 30}}));
  // No custom points have been named, so nothing moves and no combined point is added to the main
  // pie.
  info.SetSplitType(kSplitCustom);
  info.SplitValues(values, main, secondary);
  EXPECT_EQ(main, values);
  EXPECT_TRUE(secondary.empty());
}

TEST(ChartAxisTest, SettersKeepTheirRules) {
  SimpleFlowDocument doc;
  SimpleChartAxis axis(nullptr, &doc);
  // The two limits double as markers for an automatic end. DBL_MIN is the smallest positive normal
  // number, not the most negative one, so it can't be used as a lower bound in arithmetic.
  EXPECT_EQ(axis.MaxValue(), DBL_MAX);
  EXPECT_EQ(axis.MinValue(), DBL_MIN);
  // NaN stands for no crossing value, since every ordinary number, 0 included, is a possible place
  // to cross. It must be tested with isnan, as NaN equals nothing.
  EXPECT_TRUE(std::isnan(axis.CrossAtValue()));
  // Gap widths are held within 0 and 500 at both ends, so the bar width computed from them stays
  // positive.
  axis.SetColumnGapWidth(600);
  EXPECT_EQ(axis.ColumnGapWidth(), 500);
  axis.SetColumnGapWidth(-5);
  EXPECT_EQ(axis.ColumnGapWidth(), 0);
  // An interval of 0 would mean no step from mark to mark, so the smallest is 1.
  axis.SetIntervalBetweenMarks(0);
  EXPECT_EQ(axis.IntervalBetweenMarks(), 1);
  // The two ways to cross exclude each other: setting a value clears the flag for the maximum.
  // Clearing the flag afterwards leaves the value as it is.
  axis.SetCrossAtMaxValue(true).SetCrossAtValue(3);
  EXPECT_FALSE(axis.CrossAtMaxValue());
  axis.SetCrossAtMaxValue(false);
  EXPECT_EQ(axis.CrossAtValue(), 3);
  axis.SetAxisPosition(7);
  EXPECT_EQ(axis.AxisPosition(), 2);
  // Filling level 2 first creates the levels below it, which stay empty. Readers must therefore
  // expect an empty level below a filled one.
  axis.SetCategories(2, {{0, "x"}});
  EXPECT_EQ(axis.CategoryLevelCount(), 3u);
  EXPECT_TRUE(axis.Categories(0).empty());
  SimpleChartLegend legend;
  const UInt32 skip[3] = {3, 1, 3};
  // The entries to skip are kept sorted and without duplicates: 3, 1, 3 becomes 1, 3.
  legend.SetEntriesToSkip(skip, 3);
  EXPECT_EQ(legend.EntriesToSkip(), (std::vector<UInt32>{1, 3}));
  legend.SetLegendPosition(kLegendTop);
  // Position 0 is ignored and the last position stays in force.
  legend.SetLegendPosition(0);
  EXPECT_EQ(legend.LegendPosition(), kLegendTop);
}

// ---- Prepare -----------------------------------------------------------------------

TEST_F(ChartModelTest, PrepareOrdersAreasThenColumnsThenTheRest) {
  // The series are added in the reverse of the order expected, so the test fails if Prepare merely
  // keeps the order of addition.
  SimpleChartDataSeries* line = chart.AddSeries();
  line->SetDisplayType(kSeriesLine);
  SimpleChartDataSeries* column = chart.AddSeries();
  SimpleChartDataSeries* area = chart.AddSeries();
  // Area charts are lines with a filled area, so display type and flag have to be looked at
  // together. Drawn first, they don't cover the columns and lines.
  area->SetDisplayType(kSeriesLine).SetFillArea(true);
  chart.Prepare();
  ASSERT_EQ(chart.DrawList().size(), 3u);
  EXPECT_EQ(chart.DrawList()[0], area);
  EXPECT_EQ(chart.DrawList()[1], column);
  EXPECT_EQ(chart.DrawList()[2], line);
}

TEST_F(ChartModelTest, PrepareComputesRangesStacksAndDomains) {
  chart.Axes().Axis(1).SetIsCategoryAxis(true);
  SimpleChartDataSeries* a = chart.AddSeries();
  SimpleChartDataSeries* b = chart.AddSeries();
  for (SimpleChartDataSeries* s : {a, b}) s->SetValueAxisId(2).SetDomainAxisId(1).SetGrouping(kGroupPercentStacked);
  const double one = 1, three = 3;
  a->SetData(&one, 1);
  b->SetData(&three, 1);
  chart.Prepare();
  double lo, hi;
  ASSERT_TRUE(chart.AxisRange(2, lo, hi));
  // The stack holds the shares 1/4 and 4/4, so the axis runs from 0 to 1. The plain total of 4 is
  // kept as well, because each value is divided by it.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(chart.PercentTotal(0, 0), 4);

  // A fixed error bar of 5 on the value 10 widens the axis to 15.
  SimpleChart& c2 = *doc.GetCurrentSection()->AddChart();
  SimpleChartDataSeries* e = c2.AddSeries();
  e->SetValueAxisId(2).SetDomainAxisId(1);
  c2.Axes().Axis(1).SetIsCategoryAxis(true);
  const double ten = 10;
  e->SetData(&ten, 1);
  // The bar reaches 5 to both sides of 10, so the range is 5 to 15. The lower end is not pulled to
  // 0 at this stage; that is left to the axis scale.
  e->AddErrorBars().SetValue(5);
  c2.Prepare();
  ASSERT_TRUE(c2.AxisRange(2, lo, hi));
  EXPECT_EQ(hi, 15);
  EXPECT_EQ(lo, 5);

  // A scatter series without x values gets the domain 1 to n.
  SimpleChart& c3 = *doc.GetCurrentSection()->AddChart();
  SimpleChartDataSeries* sc = c3.AddSeries();
  // The domain is not given, so Prepare has to write it into the series: 1, 2, 3 for three values.
  // Without it the points would have no x.
  sc->SetOption(kOptionScatter).SetValueAxisId(2).SetDomainAxisId(1);
  const double ys[3] = {4, 5, 6};
  sc->SetData(ys, 3);
  c3.Prepare();
  ASSERT_TRUE(c3.AxisRange(1, lo, hi));
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(sc->DataDomain().size(), 3u);

  // On a logarithmic axis the minimum is the smallest positive value.
  SimpleChart& c4 = *doc.GetCurrentSection()->AddChart();
  c4.Axes().Axis(2).SetLogBase(10);
  SimpleChartDataSeries* lg = c4.AddSeries();
  lg->SetValueAxisId(2).SetDomainAxisId(1);
  const double lv[3] = {5, -2, 0.5};
  // The -2 has no logarithm and must not become the minimum, so 0.5 is found although it is
  // neither the first nor the smallest value.
  lg->SetData(lv, 3);
  c4.Prepare();
  EXPECT_EQ(lg->MinValue(), 0.5);
}

TEST_F(ChartModelTest, TimeAxesSortTheirPointsAndRecordTheSmallestGap) {
  struct Case {
    // In the second row the gaps are 31 and 29 days, and the smaller is kept. In the third, one
    // text that is no date turns the whole axis back into a plain category axis: nothing is sorted
    // and the gap stays at DBL_MAX.
    std::vector<std::string> dates;
    bool stays_time;
    double gap;
    std::vector<double> values_after;
  } cases[] = {
      {{"2020-01-05", "2020-01-01"}, true, 0, {20, 10}},
      {{"2020-01-01", "2020-02-01", "2020-03-01"}, true, 29, {10, 20, 30}},
      {{"2020-01-05", "2020-01-01", "soon"}, false, DBL_MAX, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SimpleChart& ch = *doc.GetCurrentSection()->AddChart();
    SimpleChartAxis& axis = ch.Axes().Axis(1);
    axis.SetIsCategoryAxis(true).SetTimeAxis(true);
    std::map<Int32, std::string> texts;
    for (size_t i = 0; i < c.dates.size(); ++i) texts[static_cast<Int32>(i)] = c.dates[i];
    axis.SetCategories(0, texts);
    SimpleChartDataSeries* s = ch.AddSeries();
    s->SetValueAxisId(2).SetDomainAxisId(1);
    const double v[3] = {10, 20, 30};
    s->SetData(v, static_cast<UInt32>(c.dates.size()));
    ch.Prepare();
    EXPECT_EQ(axis.TimeAxis(), c.stays_time) << c.dates.size();
    EXPECT_EQ(ch.AxisMinGap(1), c.gap);
    std::vector<double> after;
    // The map is walked by key, so the values come in their new order. After sorting, key 0 holds
    // the value of the earliest date: 20 before 10.
    for (const auto& [k, val] : s->Data()) after.push_back(val);
    after.resize(c.values_after.size());
    EXPECT_EQ(after, c.values_after);
  }
}

TEST_F(ChartModelTest, OutsideCountsAndValuesAreBounded) {
  SimpleChartDataSeries* s = chart.AddSeries();
  s->SetValueAxisId(2).SetDomainAxisId(1);
  chart.Axes().Axis(1).SetIsCategoryAxis(true);
  const double v[4] = {1, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, 4};
  // The count of four billion doesn't fit into Int32, so any loop with a signed index over it
  // would go wrong.
  s->SetData(std::map<Int32, double>{{0, v[0]}, {1, v[1]}, {2, v[2]}, {3, v[3]}}, 4000000000u);
  // NaN and infinity are dropped when the data is set, which leaves 1 and 4. Later steps can then
  // rely on finite values.
  EXPECT_EQ(s->Data().size(), 2u) << "non-finite values are blanks";
  s->Trendline().SetType(kTrendlineLinear);
  // A forecast this long would extend the categories without end, so it has to be held by the same
  // limit as the count.
  s->Trendline().SetForwardForecastPeriods(1e30);
  chart.SetMaxCategoryWalk(1000);
  chart.Prepare();
  // The number of categories is cut to exactly the limit, and a warning says so. The value range
  // must still be finite.
  EXPECT_EQ(chart.CategoryCount(1), 1000u);
  EXPECT_FALSE(chart.Warnings().empty());
  double lo, hi;
  ASSERT_TRUE(chart.AxisRange(2, lo, hi));
  EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
}

// ---- Binning ---------------------------------------------------------------------

TEST(HistogramBinsTest, BinsCountsAndLabels) {
  // Unset optionals leave the binning as constructed, so a row names just what it tests. The
  // expected counts and labels run in parallel, one pair for each bin.
  struct Case {
    const char* name;
    std::vector<double> values;
    std::optional<double> size;
    std::optional<UInt32> bins;
    std::optional<double> under, over;
    // Closed on the right, a value on a limit belongs to the lower bin: with size 1 the bins of 1,
    // 2, 3, 4 count 2, 1, 1. Closed on the left it goes to the upper one, which gives 1, 1, 2. The
    // outermost bins include the minimum and the maximum either way.
    bool closed_right;
    std::vector<double> counts;
    std::vector<std::string> labels;
    bool failed;
  } cases[] = {
      {"automatic", {1, 2, 3, 4}, {}, {}, {}, {}, true, {3, 1}, {"[1,3.8]", "(3.8,6.6]"}, false},
      {"size one", {1, 2, 3, 4}, 1.0, {}, {}, {}, true, {2, 1, 1}, {"[1,2]", "(2,3]", "(3,4]"}, false},
      {"underflow", {1, 2, 3, 4}, 1.0, {}, 2.0, {}, true, {2, 1, 1}, {"\xE2\x89\xA4 2", "(2,3]", "(3,4]"}, false},
      {"overflow left", {1, 2, 3, 4}, 1.0, {}, {}, 3.0, false, {1, 1, 2}, {"[1,2)", "[2,3)", "\xE2\x89\xA5 3"}, false},
      // Closed on the left the maximum falls in the last bin, not past it.
      {"closed left", {1, 2, 3, 4}, 1.0, {}, {}, {}, false, {1, 1, 2}, {"[1,2)", "[2,3)", "[3,4]"}, false},
      // As many bins as limits, and all-equal values: one bin.
      {"bins equal limits", {1, 2, 3, 4}, {}, 2u, 1.5, 3.5, true, {1, 2, 1}, {"\xE2\x89\xA4 1.5", "(1.5,3.5]", "> 3.5"}, false},
      {"all equal", {5, 5, 5}, {}, {}, {}, {}, true, {3}, {"[5,5]"}, false},
      {"zero size", {1, 2}, 0.0, {}, {}, {}, true, {2}, {"[1,2]"}, false},
      // A tiny bin size fails the chart instead of making millions of bins.
      {"tiny size", {1, 2, 3, 4}, 1e-9, {}, {}, {}, true, {}, {}, true},
  };
  for (const Case& c : cases) {
    SimpleChartDataSeriesBinning b;
    if (c.size) b.SetBinSize(*c.size);
    if (c.bins) b.SetNumBins(*c.bins);
    if (c.under) b.SetUnderflow(*c.under);
    if (c.over) b.SetOverflow(*c.over);
    b.SetClosedRight(c.closed_right);
    const double lo = *std::min_element(c.values.begin(), c.values.end());
    const double hi = *std::max_element(c.values.begin(), c.values.end());
    // A null binning means automatic bins, and it is passed when nothing is set. Closing on the
    // left is tested for by itself, so that a row with no other option would still reach the
    // function.
    const HistogramBins bins = ComputeHistogramBins(c.values, lo, hi, b.IsSet() || !c.closed_right ? &b : nullptr);
    // A failed result carries neither counts nor labels, so a caller must look at the flag and not
    // take empty lists for empty data.
    EXPECT_EQ(bins.failed, c.failed) << c.name;
    EXPECT_EQ(bins.counts, c.counts) << c.name;
    EXPECT_EQ(bins.labels, c.labels) << c.name;
  }
}

// ---- Trendlines -------------------------------------------------------------------

std::vector<ChartPoint> Points(std::initializer_list<ChartPoint> p) { return p; }

// Joins the runs of an equation into one text and marks raised ones as ^{...}, so that a
// comparison also catches a run with the wrong style.
std::string Runs(const std::vector<TrendlineTextRun>& runs) {
  std::string s;
  for (const auto& r : runs) s += r.superscript ? "^{" + r.text + "}" : r.text;
  return s;
}

TEST(TrendlineEquationTest, FitsCurvesAndTexts) {
  ExponentialEquation exp;
  // The points are powers of two, y = 2^x, which equals 1 * e^(x ln 2). Hence C is 1 and B is
  // 0.693. The arguments after the points are the backward and forward forecasts and an optional
  // fixed intercept.
  exp.Fit(Points({{1, 2}, {2, 4}, {3, 8}}), 0, 0, nullptr);
  EXPECT_NEAR(exp.C(), 1, 1e-9);
  EXPECT_NEAR(exp.B(), std::log(2.0), 1e-9);
  std::vector<TrendlineTextRun> runs;
  exp.WriteEquation(runs);
  // A factor of 1 is left out here, unlike in the polynomial below, which writes 1x^{2}.
  EXPECT_EQ(Runs(runs), "y = e^{0.693x}");
  runs.clear();
  exp.WriteRSquared(runs);
  EXPECT_EQ(Runs(runs), "R^{2} = 1");

  ExponentialEquation none;
  // The fit works on logarithms of y, and none of these values has one. The result is an empty
  // curve, which callers have to expect.
  none.Fit(Points({{1, 0}, {2, -1}, {3, -4}}), 0, 0, nullptr);
  EXPECT_TRUE(none.Curve().empty());

  PolynomialEquation poly(4);
  // Three points determine at most a parabola, so the degree of 4 is lowered to 2. Coefficients
  // stand by rising power, which makes index 2 the one of x squared; terms of zero are left out of
  // the text.
  poly.Fit(Points({{1, 1}, {2, 4}, {3, 9}}), 0, 0, nullptr);
  EXPECT_EQ(poly.Degree(), 2);
  EXPECT_NEAR(poly.Coefficients()[2], 1, 1e-9);
  runs.clear();
  poly.WriteEquation(runs);
  EXPECT_EQ(Runs(runs), "y = 1x^{2}");

  PolynomialEquation linear(1);
  // One period back and two forward stretch the line from 1..3 to 0..5. A straight line needs just
  // its two end points, however long it is.
  linear.Fit(Points({{1, 2}, {2, 4}, {3, 6}}), 1, 2, nullptr);
  ASSERT_EQ(linear.Curve().size(), 2u);
  EXPECT_EQ(linear.Curve()[0].x, 0);
  EXPECT_EQ(linear.Curve()[1].x, 5);
  runs.clear();
  linear.WriteEquation(runs);
  EXPECT_EQ(Runs(runs), "y = 2x");

  // Degrees past the matrix are fitted as six; all x equal is singular.
  PolynomialEquation big(9);
  EXPECT_EQ(big.Degree(), 6);
  PolynomialEquation singular(2);
  // All x are 2, so the columns of the equations depend on each other and no single solution
  // exists. The fit gives up with an empty curve instead of dividing by zero.
  singular.Fit(Points({{2, 1}, {2, 3}, {2, 5}}), 0, 0, nullptr);
  EXPECT_TRUE(singular.Curve().empty());

  LogarithmicEquation log;
  // The x values are e to the power 0, 1 and 2, so their logarithms are 0, 1 and 2 and y is
  // exactly twice that.
  log.Fit(Points({{1, 0}, {std::exp(1.0), 2}, {std::exp(2.0), 4}}), 0, 0, nullptr);
  EXPECT_NEAR(log.A(), 2, 1e-9);
  runs.clear();
  log.WriteEquation(runs);
  EXPECT_EQ(Runs(runs), "y = 2ln(x)");

  PowerEquation power;
  // The values are 3 * x^2, that is 3, 12 and 27. Taking logarithms on both sides makes this a
  // straight line of slope 2.
  power.Fit(Points({{1, 3}, {2, 12}, {3, 27}}), 0, 0, nullptr);
  EXPECT_NEAR(power.C(), 3, 1e-9);
  EXPECT_NEAR(power.B(), 2, 1e-9);
  runs.clear();
  power.WriteEquation(runs);
  EXPECT_EQ(Runs(runs), "y = 3x^{2}");
}

TEST(TrendlineEquationTest, MovingAverageAndDegenerateData) {
  const auto five = Points({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  // Five points and a period p give 5 - p + 1 averages: three for 3, one for 5. Periods 0 and 1
  // count as 2, hence four points, and a period longer than the data gives none.
  struct Case {
    Int32 period;
    size_t points;
  } cases[] = {{3, 3}, {0, 4}, {1, 4}, {5, 1}, {6, 0}};
  for (const Case& c : cases) {
    MovingAverageEquation avg(c.period);
    avg.Fit(five, 0, 0, nullptr);
    EXPECT_EQ(avg.Curve().size(), c.points) << c.period;
  }
  // R squared of constant data: 1 for an exact fit, else 0.
  PolynomialEquation flat(1);
  // With constant data the total variation is 0, so the usual quotient would divide by zero and
  // the case needs a rule of its own.
  flat.Fit(Points({{1, 2}, {2, 2}, {3, 2}}), 0, 0, nullptr);
  EXPECT_EQ(flat.RSquared(), 1);
  const double zero = 0;
  PolynomialEquation pinned(1);
  // The intercept is fixed at 0. A line through the origin can't pass through three points at
  // height 2, so the fit is not exact and the result is 0.
  pinned.Fit(Points({{1, 2}, {2, 2}, {3, 2}}), 0, 0, &zero);
  EXPECT_EQ(pinned.RSquared(), 0);
}

TEST(TrendlineEquationTest, NumberTextRule) {
  // The text has no trailing zeros and small numbers switch to an exponent. With the second
  // argument true, the number is rounded to three decimals: 0.69314718 becomes 0.693.
  EXPECT_EQ(TrendlineNumberText(10.5, false), "10.5");
  EXPECT_EQ(TrendlineNumberText(20, false), "20");
  EXPECT_EQ(TrendlineNumberText(0.00005, false), "5e-05");
  EXPECT_EQ(TrendlineNumberText(0.25, false), "0.25");
  EXPECT_EQ(TrendlineNumberText(0.69314718, true), "0.693");
  EXPECT_EQ(TrendlineNumberText(0, false), "0");
}

TEST_F(ChartModelTest, TrendlineForecastsExtendTheCategories) {
  SimpleChartDataSeries* s = chart.AddSeries();
  s->SetValueAxisId(2).SetDomainAxisId(1);
  chart.Axes().Axis(1).SetIsCategoryAxis(true);
  const double v[3] = {1, 2, 3};
  s->SetData(v, 3);
  s->Trendline().SetType(kTrendlineLinear);
  // Three values and two forecast periods make five categories. The curve has to end at x = 5, as
  // categories count from 1, so that line and axis agree.
  s->Trendline().SetForwardForecastPeriods(2);
  chart.Prepare();
  EXPECT_EQ(chart.CategoryCount(1), 5u);
  ASSERT_NE(s->Trendline().Equation(), nullptr);
  EXPECT_EQ(s->Trendline().Equation()->Curve().back().x, 5);
}

// ---- Colours ---------------------------------------------------------------------

TEST(ChartColourSeriesTest, DarkerThenOpaqueThenLighter) {
  const UInt32 six[6] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0x80FF0000};
  // The expected shades are computed with the same Lerp as the series: 15 percent towards black,
  // 50 percent towards white. The light shade is forced to full alpha, the dark one isn't.
  auto dark = [](UInt32 c) { return Color32(c).Lerp(Color32(0xFF000000u), 0.15).Value(); };
  auto light = [](UInt32 c) { return Color32(c).Lerp(Color32(0xFFFFFFFFu), 0.5).Value() | 0xFF000000u; };
  FlexVector<UInt32, 0> out;
  BuildColourSeries(six, 6, 3, out);
  ASSERT_EQ(out.Size(), 3u);
  EXPECT_EQ(out[0], dark(six[0]));
  BuildColourSeries(six, 6, 12, out);
  ASSERT_EQ(out.Size(), 12u);
  // With six colours, entries 0 to 5 are the dark shades and 6 to 11 the colours themselves made
  // opaque. The last one therefore loses its alpha of 0x80.
  EXPECT_EQ(out[11], 0xFFFF0000u);
  // Darkening also moves the alpha towards 0xFF: 128 + 0.15 * 127 is 147, which is 0x93.
  EXPECT_EQ(out[5] >> 24, 0x93u);
  BuildColourSeries(six, 6, 20, out);
  ASSERT_EQ(out.Size(), 20u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[12 + i], light(out[i])) << i;
  const UInt32 two[2] = {0xFF336699, 0xFF996633};
  BuildColourSeries(two, 2, 40, out);
  ASSERT_EQ(out.Size(), 40u);
  // The table lists which entry each lighter one is made from. Four base entries are doubled pass
  // by pass, and each pass starts two entries later: 0 to 3, 2 to 9, 4 to 19, then from 6 on. A
  // pass reads entries it has just written, as 8 and 9 in the second, so the series must be filled
  // in order.
  const int sources[] = {0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9, 10, 11,
                         12, 13, 14, 15, 16, 17, 18, 19, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int i = 0; i < 36; ++i) EXPECT_EQ(out[4 + i], light(out[sources[i]])) << i;
  // Without a palette there is nothing to derive shades from, so the count of 5 is not met, and
  // the old 40 entries must be gone.
  BuildColourSeries(two, 0, 5, out);
  EXPECT_TRUE(out.IsEmpty()) << "an empty palette ends with an empty series";
}

TEST_F(ChartModelTest, DefaultColoursAreOpaque) {
  // The defaults are stored without alpha; darkened as they are they would
  // be all but invisible.
  FlexVector<UInt32, 0> out;
  chart.BuildColourSeries(out, 3);
  ASSERT_EQ(out.Size(), 3u);
  for (UInt32 c : out) EXPECT_EQ(c >> 24, 0xFFu);
  // The first default colour is given full alpha before it is darkened. This order matters because
  // the alpha would otherwise take part in the mixing.
  EXPECT_EQ(out[0], Color32(0xFF5B9BD5u).Lerp(Color32(0xFF000000u), 0.15).Value());
}

// ---- Scaling ---------------------------------------------------------------------

TEST(NiceScaleTest, ScalesFromData) {
  // The axis ends beyond the data even where the data ends on a tick: 100 is a multiple of 20, yet
  // the maximum is 120. It starts at 0 unless the values lie close together, as 90 to 100, which
  // start at 84. Equal values get a range of 0 to 1, and the last row holds a span below the
  // normal numbers, where a division could overflow.
  struct Case {
    double lo, hi;
    double min, max, unit;
  } cases[] = {
      {10, 100, 0, 120, 20},
      {90, 100, 84, 102, 2},
      {-100, -10, -120, 0, 20},
      {0, 0, 0, 1, 0.1},
      {5, 95, 0, 100, 10},
      {0, 1e-320, 0, 1e-320, 1e-307},
  };
  for (const Case& c : cases) {
    const NiceScaleResult r = NiceScale(c.lo, c.hi, true, true, 0);
    EXPECT_NEAR(r.minimum, c.min, 1e-9) << c.lo << " " << c.hi;
    EXPECT_NEAR(r.maximum, c.max, 1e-9) << c.lo << " " << c.hi;
    EXPECT_NEAR(r.unit, c.unit, 1e-9) << c.lo << " " << c.hi;
  }
  EXPECT_LT(NiceScale(90, 100, true, true, 0).minimum, 90);
}

// One row of settings with the scale expected from it. A log base, major unit or minor unit of 0
// and the limits DBL_MIN and DBL_MAX leave the matter to the automatic scaling.
struct AxisScaleCase {
  const char* name;
  std::vector<double> values;
  double log_base, major, minor, min_value, max_value;
  Int32 grouping;
  double want_min, want_max, want_major;
};

TEST_F(ChartModelTest, AxisScalesHoldTheirCaps) {
  // A unit of 0.001 over 0 to 100 would need a hundred thousand ticks. The unit is widened to 1,
  // though the maximum still shows the step asked for: 100.001. On the base 10 axis the scale
  // counts exponents, so 10 to 1000 gives 0 to 4 in steps of 1.
  const AxisScaleCase cases[] = {
      {"percent keeps the data maximum", {20, 30}, 0, 0, 0, DBL_MIN, DBL_MAX, kGroupPercentStacked, 0, 1, 0.1},
      {"log base 1 is linear", {10, 100}, 1, 0, 0, DBL_MIN, DBL_MAX, kGroupStandard, 0, 120, 20},
      {"log base 1001 is linear", {10, 100}, 1001, 0, 0, DBL_MIN, DBL_MAX, kGroupStandard, 0, 120, 20},
      {"log base 10", {10, 1000}, 10, 0, 0, DBL_MIN, DBL_MAX, kGroupStandard, 0, 4, 1},
      {"500 ticks at most", {0, 100}, 0, 0.001, 0, DBL_MIN, DBL_MAX, kGroupStandard, 0, 100.001, 1},
      {"negative unit is automatic", {0, 100}, 0, -5, -1, DBL_MIN, DBL_MAX, kGroupStandard, 0, 120, 20},
      {"NaN unit is automatic", {0, 100}, 0, std::nan(""), 1e-9, DBL_MIN, DBL_MAX, kGroupStandard, 0, 120, 20},
  };
  for (const AxisScaleCase& c : cases) {
    SimpleChart& ch = *doc.GetCurrentSection()->AddChart();
    SimpleChartAxis& axis = ch.Axes().Axis(2);
    axis.SetLogBase(c.log_base).SetMajorUnit(c.major).SetMinorUnit(c.minor).SetMinValue(c.min_value);
    axis.SetMaxValue(c.max_value);
    ch.Axes().Axis(1).SetIsCategoryAxis(true);
    // Each value becomes a series with one point, so that values of a row meet in one category.
    // For 20 and 30 stacked by percent the shares are 0.4 and 1.
    for (double v : c.values) {
      SimpleChartDataSeries* s = ch.AddSeries();
      s->SetValueAxisId(2).SetDomainAxisId(1).SetGrouping(c.grouping);
      s->SetData(&v, 1);
    }
    ch.Prepare();
    MutableChartAxis record(ch, axis);
    // The length of the axis has to be set before the scale is computed, and the chart prepared
    // before both, since the scale starts from the ranges found there.
    record.SetExtent(10000);
    record.ComputeScale(10);
    EXPECT_NEAR(record.Minimum(), c.want_min, 1e-9) << c.name;
    EXPECT_NEAR(record.Maximum(), c.want_max, 1e-9) << c.name;
    EXPECT_NEAR(record.MajorUnit(), c.want_major, 1e-9) << c.name;
    // An axis of n steps has n + 1 ticks, counting both ends, hence the 1 added to the cap.
    EXPECT_LE(record.TickPositions(true).size(), static_cast<size_t>(kMaxAxisTicks) + 1) << c.name;
    EXPECT_LE(record.TickPositions(false).size(), static_cast<size_t>(kMaxAxisTicks) + 1) << c.name;
  }
}

TEST_F(ChartModelTest, ValueLabelsAndCoordinates) {
  SimpleChartAxis& value = chart.Axes().Axis(2);
  SimpleChartAxis& cat = chart.Axes().Axis(1);
  cat.SetIsCategoryAxis(true).SetCategories(0, {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}});
  SimpleChartDataSeries* s = chart.AddSeries();
  s->SetValueAxisId(2).SetDomainAxisId(1);
  const double v[4] = {10, 20, 30, 100};
  s->SetData(v, 4);
  chart.Prepare();
  MutableChartAxis vr(chart, value), cr(chart, cat);
  EXPECT_TRUE(vr.IsVertical());
  EXPECT_FALSE(cr.IsVertical());
  // The lengths are chosen to divide evenly: 1200 units for a scale of 0 to 120 are 10 a unit, and
  // 1000 for four categories are 250 each.
  vr.SetExtent(1200);
  cr.SetExtent(1000);
  vr.ComputeScale(10);
  cr.ComputeScale(10);
  Common::DataFormatter f;
  std::vector<std::string> texts;
  for (const auto& l : vr.BuildLabels(f)) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "20", "40", "60", "80", "100", "120"}));
  // Vertical axes grow upward; categories sit in the middle of their slots.
  EXPECT_EQ(vr.ValueToCoordinate(0), 1200);
  EXPECT_EQ(vr.ValueToCoordinate(120), 0);
  // Half the scale lies halfway up: 1200 - 60 * 10 = 600.
  EXPECT_EQ(vr.ValueToCoordinate(60), 600);
  // Far off the scale is far off the plot, within bounds that sums survive.
  EXPECT_EQ(vr.ValueToCoordinate(1e300), -(1 << 26));
  EXPECT_EQ(vr.ValueToCoordinate(-1e300), 1 << 26);
  EXPECT_EQ(cr.CategoryWidth(), 250);
  // Category 1 fills 0 to 250 and its point sits in the middle, at (1 - 0.5) * 250. Category 4 is
  // at 3.5 * 250 = 875 in the same way.
  EXPECT_EQ(cr.ValueToCoordinate(1), 125);
  EXPECT_EQ(cr.ValueToCoordinate(4), 875);
  // The category axis crosses where the value axis is 0, which is the bottom of the plot: 1200
  // units down from the top.
  EXPECT_EQ(cr.CrossingOffset(&vr), 1200);
  // The ticks stand between the categories and not at their points, so four categories have five.
  EXPECT_EQ(cr.TickPositions(true), (std::vector<Int32>{0, 250, 500, 750, 1000}));
  // The display unit and format are read when the labels are built, so the scale need not be
  // computed again. The top label is 120 / 10 = 12.0.
  value.SetDisplayUnit(10).SetFormatCode(StringRef("0.0"));
  texts.clear();
  for (const auto& l : vr.BuildLabels(f)) texts.push_back(l.text);
  EXPECT_EQ(texts.front(), "0.0");
  EXPECT_EQ(texts.back(), "12.0");
}

// A percent-stacked axis reads its shares as percentages, and spans the
// whole share when its series have no values (cells that hold errors) or
// only zeros, as spreadsheets draw it.
TEST_F(ChartModelTest, PercentStackedAxesSpanTheWholeShareInPercent) {
  const struct {
    const char* name;
    std::vector<double> values;
  } cases[] = {{"no values", {}}, {"zeros", {0, 0}}, {"values", {1, 3}}};
  for (const auto& c : cases) {
    SimpleChart& ch = *doc.GetCurrentSection()->AddChart();
    ch.Axes().Axis(1).SetIsCategoryAxis(true);
    SimpleChartDataSeries* s = ch.AddSeries();
    s->SetValueAxisId(2).SetDomainAxisId(1).SetGrouping(kGroupPercentStacked);
    // In the first row SetData is never called, so the series has no points at all, unlike the
    // second row, whose points are all zero and give a percent total of 0.
    if (!c.values.empty()) s->SetData(c.values.data(), static_cast<UInt32>(c.values.size()));
    ch.Prepare();
    MutableChartAxis record(ch, ch.Axes().Axis(2));
    record.SetExtent(10000);
    record.ComputeScale(10);
    EXPECT_NEAR(record.Minimum(), 0, 1e-9) << c.name;
    EXPECT_NEAR(record.Maximum(), 1, 1e-9) << c.name;
    Common::DataFormatter f;
    const auto labels = record.BuildLabels(f);
    ASSERT_FALSE(labels.empty()) << c.name;
    EXPECT_EQ(labels.front().text, "0%") << c.name;
    EXPECT_EQ(labels.back().text, "100%") << c.name;
  }
  // A format of the axis's own is kept.
  SimpleChart& ch = *doc.GetCurrentSection()->AddChart();
  ch.Axes().Axis(1).SetIsCategoryAxis(true);
  ch.Axes().Axis(2).SetFormatCode(StringRef("0.00"));
  // This series has no values either. The share of 1 is now written by the axis's own format as
  // 1.00 and not as 100%.
  ch.AddSeries()->SetValueAxisId(2).SetDomainAxisId(1).SetGrouping(kGroupPercentStacked);
  ch.Prepare();
  MutableChartAxis record(ch, ch.Axes().Axis(2));
  record.SetExtent(10000);
  record.ComputeScale(10);
  Common::DataFormatter f;
  EXPECT_EQ(record.BuildLabels(f).back().text, "1.00");
}

TEST_F(ChartModelTest, DateAxesStepByTheBaseUnit) {
  SimpleChartAxis& cat = chart.Axes().Axis(1);
  cat.SetIsCategoryAxis(true).SetTimeAxis(true).SetFormatCode(StringRef("yyyy-mm-dd"));
  cat.SetCategories(0, {{0, "2020-01-01"}, {1, "2020-02-01"}, {2, "2020-03-01"}});
  SimpleChartDataSeries* s = chart.AddSeries();
  s->SetValueAxisId(2).SetDomainAxisId(1);
  const double v[3] = {1, 2, 3};
  s->SetData(v, 3);
  chart.Prepare();
  MutableChartAxis record(chart, cat);
  record.SetExtent(10000);
  record.ComputeScale(20);
  Common::DataFormatter f;
  std::vector<std::string> texts;
  for (const auto& l : record.BuildLabels(f)) texts.push_back(l.text);
  // The months are 31 and 29 days long, so a fixed number of days could not hit the first of each
  // month. The walk has to step by calendar months.
  EXPECT_EQ(texts, (std::vector<std::string>{"2020-01-01", "2020-02-01", "2020-03-01"}));
  // A negative unit from outside is automatic: the walk still ends.
  cat.SetMajorUnit(-1).SetMajorTimeUnit(kTimeDay);
  record.ComputeScale(20);
  // A negative step would walk away from the end of the axis and never reach it.
  EXPECT_GT(record.MajorUnit(), 0);
  EXPECT_LE(record.BuildLabels(f).size(), static_cast<size_t>(kMaxAxisTicks));
  // A step past the calendar falls back to days; the walk still ends.
  cat.SetMajorUnit(1e308).SetMajorTimeUnit(kTimeMonth);
  record.ComputeScale(20);
  // Adding 1e308 months leaves any calendar, so the step becomes one day. The number of labels
  // still has to respect the cap.
  EXPECT_EQ(record.MajorUnit(), 1);
  EXPECT_LE(record.BuildLabels(f).size(), static_cast<size_t>(kMaxAxisTicks));
}

TEST_F(ChartModelTest, IntervalLengthsCountMonthsAndYearsInDaysOnDateAxesOnly) {
  SimpleChartAxis& cat = chart.Axes().Axis(1);
  cat.SetIsCategoryAxis(true).SetTimeAxis(true).SetFormatCode(StringRef("yyyy-mm-dd"));
  // 3,650 days apart.
  cat.SetCategories(0, {{0, "2000-01-01"}, {1, "2009-12-29"}});
  SimpleChartAxis& value = chart.Axes().Axis(2);
  SimpleChartDataSeries* s = chart.AddSeries();
  s->SetValueAxisId(2).SetDomainAxisId(1);
  const double v[2] = {10, 100};
  s->SetData(v, 2);
  chart.Prepare();
  MutableChartAxis dates(chart, cat), values(chart, value);
  dates.SetExtent(4000);
  dates.ComputeScale(20);
  ASSERT_DOUBLE_EQ(dates.Maximum() - dates.Minimum(), 3650);
  // A year counts as 365 days: 4000 * 365 / 3650 = 400, the same as 365 single days two lines
  // below.
  EXPECT_EQ(dates.AxisIntervalLength(1, kTimeYear), 400);
  // A month counts as 31 days: 4000 * 31 / 3650 is 33.97, rounded to 34. Thirty days would give
  // 33.
  EXPECT_EQ(dates.AxisIntervalLength(1, kTimeMonth), 34);
  EXPECT_EQ(dates.AxisIntervalLength(365, kTimeDay), 400);
  // Elsewhere the time unit means nothing.
  values.SetExtent(1200);
  values.ComputeScale(10);
  const double span = values.Maximum() - values.Minimum();
  ASSERT_GT(span, 0);
  // The month is ignored and 2 is taken as a plain difference in value. Data from 10 to 100 is
  // scaled to 0 to 120, so the length is 1200 * 2 / 120 = 20.
  EXPECT_EQ(values.AxisIntervalLength(2, kTimeMonth), static_cast<Int32>(std::lround(1200 * 2 / span)));
}

// ---- Data-label text -----------------------------------------------------------------

TEST(DataLabelTextTest, ComposesPartsAndFindsEdges) {
  SimpleChartDataLabel label;
  label.SetShowSeriesName(true).SetShowCategoryName(true).SetShowValue(true).SetShowPercentage(true);
  Common::DataFormatter f;
  label.SetFormatCode(StringRef("General"));
  // The parts come in a fixed order: series, category, value, percentage. Halves are rounded away
  // from zero, 24.5 to 25 and -24.5 to -25.
  EXPECT_EQ(ComposeLabelText(label, 5, 24.5, "S", "C", true, &f), "S,\nC,\n5,\n25%");
  // An empty series name drops its separator too, so the text doesn't begin with a comma.
  EXPECT_EQ(ComposeLabelText(label, 5, -24.5, "", "C", false, nullptr), "C,\n5,\n-25%");
  SimpleChartDataLabel value;
  value.SetShowValue(true);
  EXPECT_EQ(ComposeLabelText(value, 0.1, 0, "", "", false, nullptr), "0.1");
  // Without a formatter numbers keep six significant digits, so large ones turn to an exponent.
  EXPECT_EQ(ComposeLabelText(value, 1234567, 0, "", "", false, nullptr), "1.23457e+06");
  // A specific value replaces the composed text entirely, although the other parts are still
  // switched on.
  label.SetShowSpecificValue(true).SetSpecificValue(StringRef("only"));
  EXPECT_EQ(ComposeLabelText(label, 5, 1, "S", "C", true, &f), "only");
  // Angles count clockwise from the top. The box is 200 by 100, so its corner lies at about 63
  // degrees. Below this the ray leaves through the top: at 10 degrees x is 50 * tan 10 = 8.8,
  // rounded to 9. Above it leaves through the side: at 80 degrees y is -100 / tan 80 = -17.6,
  // rounded to -18. The opposite angle 260 mirrors both signs.
  struct Edge {
    double angle;
    Int32 x, y;
  } edges[] = {{45, 50, -50}, {10, 9, -50}, {80, 100, -18}, {260, -100, 18}};
  for (const Edge& e : edges) {
    const ChartOffset o = LabelEdgeOffset(200, 100, e.angle);
    EXPECT_EQ(o.x, e.x) << e.angle;
    EXPECT_EQ(o.y, e.y) << e.angle;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
