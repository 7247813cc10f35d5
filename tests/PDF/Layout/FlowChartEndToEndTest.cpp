// Charts of every kind built in one flow document, paginated into the page
// writer and judged by real readers: qpdf accepts the file, pdftotext reads
// titles, legend entries and tick labels, and a pdftoppm rendering shows
// bars as tall as their values and slices as wide as their shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace Layout {
namespace {

namespace st = SDF::savetest;

// Returns what the command prints on its standard output. A command that cannot be started and one
// that prints nothing both give an empty string, and the exit status is dropped; where the status
// matters, the tests call std::system instead.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

// The shell's own lookup decides: command -v exits with 0 only when it finds the tool.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A word as pdftotext reports it: pages count from 1 and coordinates are points from the top left
// corner, so a larger y lies lower on the page. The position checks below depend on that
// direction.
struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

// Walks the tags in file order and takes whichever of the next page tag and the next word tag
// comes first, so that each word gets the number of the page tags before it. Entities such as
// &amp; in a word are left as they are.
std::vector<Word> ReadWords(const std::string& path) {
  std::vector<Word> out;
  const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
  int page = 0;
  for (size_t at = 0; at < bbox.size();) {
    const size_t word = bbox.find("<word ", at), next_page = bbox.find("<page ", at);
    if (word == std::string::npos) break;
    if (next_page != std::string::npos && next_page < word) {
      ++page;
      // One past the tag's start, or the same page would be found and counted again.
      at = next_page + 1;
      continue;
    }
    Word w{page, 0, 0, 0, 0, ""};
    std::sscanf(bbox.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.x0, &w.y0, &w.x1,
                &w.y1);
    const size_t close = bbox.find('>', word);
    // The text runs from the tag's end to the next tag: in ">Alpha</word>" the '<' lies 6 after
    // the '>', which gives 6 - 1 = 5 characters.
    w.text = bbox.substr(close + 1, bbox.find('<', close) - close - 1);
    out.push_back(w);
    at = close;
  }
  return out;
}

// An RGB image read from a binary PPM.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // Gives 0xRRGGBB with the top byte zero, which is why the ARGB chart colours are masked or
  // written without alpha when compared. The position is not checked; callers stay within w and h.
  UInt32 At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return (px[i] << 16) | (px[i + 1] << 8) | px[i + 2];
  }
};

Image ReadPpm(const std::string& path) {
  Image img;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img.w >> img.h >> maxval;
  // Reading maxval stops in front of the single whitespace byte that ends the header. Left in
  // place, it would become the first red value and shift every channel by one.
  in.get();
  img.px.resize(static_cast<size_t>(img.w) * img.h * 3);
  in.read(reinterpret_cast<char*>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
  // Another format or a short read gives an image of size zero, which the callers' check of w
  // turns into a test failure.
  if (magic != "P6" || !in) img.w = img.h = 0;
  return img;
}

// Compares red, green and blue one by one and ignores the top byte. With the default tolerance
// 0x255FBF is near 0x1F5FBF (red differs by 6), and 0x265FBF is not (7).
bool Near(UInt32 a, UInt32 b, int tolerance = 6) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// Fortieths of a point again: 460 pt by 600 pt. The tests find a chart by its page number, so a
// chart must stay too tall for two of them to share a page.
constexpr Int32 kW = 460 * 40, kH = 600 * 40;

// The chart comes from the node and the tests never delete it; they use the pointer only while the
// flow document is in scope.
SimpleChart* NewChart(iContentNode& node, const char* title) {
  SimpleChart* c = node.AddChart();
  c->SetWidth(kW).SetHeight(kH);
  c->Title().SetText(StringRef(title));
  return c;
}

// Makes axis 1 the category axis and axis 2 the value axis, each crossing the other. A name's
// index becomes its category number on level 0; an empty list, as the histogram passes, gives an
// empty map.
void CategoryAxes(SimpleChart& c, const std::vector<std::string>& names, bool rotated = false) {
  SimpleChartAxis& cat = c.Axes().Axis(1);
  cat.SetIsCategoryAxis(true).SetCrossAxisId(2);
  std::map<Int32, std::string> m;
  for (size_t i = 0; i < names.size(); ++i) m[static_cast<Int32>(i)] = names[i];
  cat.SetCategories(0, m);
  SimpleChartAxis& val = c.Axes().Axis(2);
  val.SetCrossAxisId(1);
  val.MajorGridlinesObject().SetColor(0xFFD9D9D9);
  (void)rotated;
}

// The axis ids are the ones CategoryAxes uses, so a chart needs its axes 1 and 2 joined in that
// way. Callers that colour lines or single points themselves pass 0 as the colour.
SimpleChartDataSeries* AddSeries(SimpleChart& c, const char* name, const std::vector<double>& values, UInt32 colour,
                                 Int32 option = kOptionNone) {
  SimpleChartDataSeries* s = c.AddSeries();
  s->SetName(StringRef(name)).SetOption(option).SetValueAxisId(2).SetDomainAxisId(1);
  s->SetData(values.data(), static_cast<UInt32>(values.size()));
  s->Fill().SetColor(colour);
  return s;
}

class FlowChartEndToEndTest : public PDF::LibraryCycleTest {};

TEST_F(FlowChartEndToEndTest, ChartsOfEveryKindReadBackAndMeasureTrue) {
  SimpleFlowDocument flow;
  DocumentSection& body = *flow.GetCurrentSection();
  // The fixed seed repeats the same numbers on every run, but how the distribution maps them may
  // differ between standard libraries. The checks therefore work from the drawn values and never
  // from constants.
  std::mt19937 rng(75);
  // The lower bound keeps every column visible: a value of 0 would leave no bar, and the count of
  // bars found in the picture would be short.
  std::uniform_int_distribution<int> pick(5, 95);
  std::vector<double> col_values;
  for (int i = 0; i < 5; ++i) col_values.push_back(pick(rng));

  // 1. Clustered columns: one series in a colour of its own.
  SimpleChart* columns = NewChart(body, "Columntitle");
  CategoryAxes(*columns, {"Alpha", "Bravo", "Charlie", "Delta", "Echo"});
  AddSeries(*columns, "Revenue", col_values, 0xFF1F5FBF);
  AddSeries(*columns, "Costs", {20, 30, 25, 10, 40}, 0xFFE07020);
  columns->Legend().SetLegendPosition(kLegendBottom);

  // 2. Stacked bars.
  SimpleChart* bars = NewChart(body, "Stackedbars");
  CategoryAxes(*bars, {"North", "South", "West"});
  AddSeries(*bars, "Apples", {3, 4, 5}, 0xFF2E8B57, kOptionRotated)->SetGrouping(kGroupStacked);
  AddSeries(*bars, "Pears", {2, 2, 1}, 0xFFB22222, kOptionRotated)->SetGrouping(kGroupStacked);

  // 3. A line with a linear trendline and its equation.
  SimpleChart* line = NewChart(body, "Linetrend");
  CategoryAxes(*line, {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
  // With x counted from 1 the values are exactly 2x, so the trendline has no constant term and its
  // equation can be checked as text.
  SimpleChartDataSeries* l = AddSeries(*line, "Visitors", {2, 4, 6, 8, 10, 12}, 0);
  l->SetDisplayType(kSeriesLineMarker).SetMarkerStyle(7);
  l->Line().SetColor(0xFF3050A0).SetThickness(2);
  l->Trendline().SetType(kTrendlineLinear);
  l->Trendline().SetDisplayEquation(true);
  l->Trendline().SetDisplayRSqr(true);

  // 4. Scatter.
  SimpleChart* scatter = NewChart(body, "Scatterplot");
  // Neither axis is made a category axis here, unlike in CategoryAxes: the points take their x
  // from SetDataDomain.
  scatter->Axes().Axis(1).SetCrossAxisId(2);
  scatter->Axes().Axis(2).SetCrossAxisId(1);
  SimpleChartDataSeries* sc = AddSeries(*scatter, "Samples", {1, 4, 9, 16}, 0xFF800080, kOptionScatter);
  const double xs[4] = {1, 2, 3, 4};
  sc->SetDataDomain(xs, 4);
  sc->SetDisplayType(kSeriesMarker).SetMarkerStyle(6);

  // 5. Pie with percentages: distinct slice colours.
  SimpleChart* pie = NewChart(body, "Piechart");
  CategoryAxes(*pie, {"Rent", "Food", "Travel", "Books"});
  // Elements in braces are evaluated from left to right, so the order of the draws is fixed. The
  // factor 1.0 makes each a double, since braces do not accept the narrowing from int.
  std::vector<double> pie_values = {pick(rng) * 1.0, pick(rng) * 1.0, pick(rng) * 1.0, pick(rng) * 1.0};
  SimpleChartDataSeries* ps = AddSeries(*pie, "Budget", pie_values, 0, kOptionPie);
  // The picture is read back by these colours, so any two must differ by more than Near's
  // tolerance in some channel.
  const UInt32 slice_colours[4] = {0xFFCC0000, 0xFF00AA00, 0xFF0000CC, 0xFFCCAA00};
  for (int i = 0; i < 4; ++i) ps->PointFill(i).SetColor(slice_colours[i]);
  ps->SetShowAllDataLabelPercentages(true);

  // 6. Doughnut.
  SimpleChart* doughnut = NewChart(body, "Doughnutchart");
  CategoryAxes(*doughnut, {"Cats", "Dogs", "Fish"});
  AddSeries(*doughnut, "Pets", {5, 3, 2}, 0, kOptionDoughnut);
  doughnut->SetHoleSize(0.5);

  // 7. Pie of pie.
  SimpleChart* pop = NewChart(body, "Pieofpie");
  CategoryAxes(*pop, {"Big", "Medium", "Small", "Tiny", "Minute"});
  AddSeries(*pop, "Parts", {50, 30, 10, 6, 4}, 0, kOptionPie);
  pop->CreateOffsetPartInfo().SetSplitPos(3);

  // 8. Sunburst.
  SimpleChart* sun = NewChart(body, "Sunburstchart");
  {
    SimpleChartAxis& a = sun->Axes().Axis(1);
    // Here level 0 holds the repeated outer names and level 1 the inner ones. Column charts go the
    // other way round: their outer texts are on level 1.
    a.SetCategories(0, {{0, "Europe"}, {1, "Europe"}, {2, "Asia"}});
    a.SetCategories(1, {{0, "France"}, {1, "Spain"}, {2, "Japan"}});
    AddSeries(*sun, "Sales", {4, 2, 3}, 0, kOptionSunburst);
  }

  // 9. Radar.
  SimpleChart* radar = NewChart(body, "Radarchart");
  CategoryAxes(*radar, {"Speed", "Power", "Range", "Cost"});
  SimpleChartDataSeries* rs = AddSeries(*radar, "Model", {4, 3, 5, 2}, 0, kOptionRadar);
  rs->SetDisplayType(kSeriesLine);
  rs->Line().SetColor(0xFF204080).SetThickness(1.5);

  // 10. Histogram of 1, 2, 3, 4.
  SimpleChart* histogram = NewChart(body, "Histogramchart");
  // No names are given: the labels checked later are the bins' own ranges.
  CategoryAxes(*histogram, {});
  AddSeries(*histogram, "Scores", {1, 2, 3, 4}, 0xFF008080, kOptionClusteredColumn);

  // 11. Three equal slices: whole percentages with the carry.
  SimpleChart* thirds = NewChart(body, "Thirdspie");
  AddSeries(*thirds, "Thirds", {1, 1, 1}, 0, kOptionPie)->SetShowAllDataLabelPercentages(true);

  // 12. Stacked areas; 13. bubbles; 14. columns below zero with data
  // labels, error bars and a stock high-low line.
  SimpleChart* areas = NewChart(body, "Areachart");
  CategoryAxes(*areas, {"Q1", "Q2", "Q3", "Q4"});
  // Both series carry the same values, and the first letter picks the colour.
  for (const char* name : {"East", "West"}) {
    SimpleChartDataSeries* a = AddSeries(*areas, name, {3, 5, 4, 6}, name[0] == 'E' ? 0xFF6495ED : 0xFFFFA500);
    a->SetDisplayType(kSeriesLine).SetFillArea(true).SetGrouping(kGroupStacked);
  }
  SimpleChart* bubbles = NewChart(body, "Bubblechart");
  bubbles->Axes().Axis(1).SetCrossAxisId(2);
  bubbles->Axes().Axis(2).SetCrossAxisId(1);
  SimpleChartDataSeries* bs = AddSeries(*bubbles, "Markets", {2, 5, 3}, 0xFF3CB371, kOptionScatter);
  const double bx[3] = {1, 2, 3};
  bs->SetDataDomain(bx, 3).SetDisplayType(kSeriesMarker);
  // The third number of each bubble, keyed by the point's index: point 2, at x = 3 and y = 3, gets
  // 9.
  bs->SetMarkerData({{0, 1}, {1, 4}, {2, 9}});
  SimpleChart* negative = NewChart(body, "Negativecolumns");
  CategoryAxes(*negative, {"Jan", "Feb", "Mar"});
  SimpleChartDataSeries* ns = AddSeries(*negative, "Profit", {-4, 6, -2}, 0xFFB03060);
  ns->SetShowAllDataLabels(true);
  ns->AddErrorBars().SetValue(1);
  // Point 1 is the value 6. Yellow is used for nothing else in this chart, so the pixel check on
  // page 14 can look for it.
  ns->DataLabel(1).Background().SetColor(0xFFFFFF00);
  // With the High series this spans each month's column: -5 to 1, 2 to 8 and -3 to 2.
  SimpleChartDataSeries* low = AddSeries(*negative, "Low", {-5, 2, -3}, 0);
  low->SetDisplayType(kSeriesMarker).SetMarkerStyle(8);
  SimpleChartDataSeries* high = AddSeries(*negative, "High", {1, 8, 2}, 0);
  high->SetDisplayType(kSeriesMarker).SetMarkerStyle(8);
  negative->CreateHiLowLines().SetColor(0xFF000000).SetThickness(0.75);

  PDF::PDFDoc doc;
  ConversionRunInfo info;
  {
    // The pagination is declared after the writer it draws into and so is destroyed first; both
    // are gone before the document is saved. The document and the run information are declared
    // outside the block because they have to outlive them.
    PDF::FlowToPDFStream writer(doc, &info);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
    pagination->Core().SetUpFonts(PaginationFontOptions());
    // The call does the work, so the body stays empty: it lays out one page at a time until it
    // returns false.
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    ASSERT_FALSE(pagination->Failed());
  }
  const std::string path = st::TempPath("flow-charts.pdf");
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
  // The skip comes this late so that layout, pagination and saving are still exercised on a
  // machine without the tools.
  if (!Have("pdftotext") || !Have("qpdf") || !Have("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::vector<Word> words = ReadWords(path);
  // Compares whole words on one page. pdftotext splits at spaces, which is why the titles are
  // written as single words.
  auto count_on = [&](int page, const std::string& text) {
    return std::count_if(words.begin(), words.end(), [&](const Word& w) { return w.page == page && w.text == text; });
  };
  // One chart a page: titles, then legend entries (series names, or the
  // categories of pies) once each.
  const char* const titles[14] = {"Columntitle",   "Stackedbars", "Linetrend",     "Scatterplot", "Piechart",
                                  "Doughnutchart", "Pieofpie",    "Sunburstchart", "Radarchart",  "Histogramchart",
                                  "Thirdspie",     "Areachart",   "Bubblechart",   "Negativecolumns"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(count_on(i + 1, titles[i]), 1) << titles[i];
  const std::vector<std::pair<int, std::string>> entries = {
      {1, "Revenue"}, {1, "Costs"}, {2, "Apples"}, {2, "Pears"}, {3, "Visitors"}, {4, "Samples"},
      {5, "Rent"},    {5, "Food"},  {5, "Travel"}, {5, "Books"}, {6, "Cats"},     {6, "Dogs"},
      {6, "Fish"},    {7, "Big"},   {7, "Minute"}, {9, "Model"}, {10, "Scores"}};
  for (const auto& [page, text] : entries) EXPECT_EQ(count_on(page, text), 1) << text << " on page " << page;
  // The reader splits the equation at its spaces, so only its last part is looked for.
  EXPECT_EQ(count_on(3, "2x"), 1) << "trendline equation y = 2x";
  // The bins are 2.8 wide: 1 + 2.8 = 3.8 and 3.8 + 2.8 = 6.6. So 1, 2 and 3 fall into the first
  // and 4 into the second. Only the first bin includes its lower end.
  EXPECT_EQ(count_on(10, "[1,3.8]"), 1);
  EXPECT_EQ(count_on(10, "(3.8,6.6]"), 1);
  // Three thirds rounded down give 33 + 33 + 33 = 99; the missing point goes to one slice, so two
  // labels say 33% and one says 34%.
  EXPECT_EQ(count_on(11, "33%"), 2);
  EXPECT_EQ(count_on(11, "34%"), 1);
  // Data labels of the negative columns, formatted with their code.
  EXPECT_EQ(count_on(14, "-4.00"), 1);
  EXPECT_EQ(count_on(14, "6.00"), 1);

  // The value axis of the column chart: the ticks the scaling rule gives,
  // computed apart from the code, evenly spaced.
  std::vector<double> data = col_values;
  // The axis covers both series, so these must stay the Costs values given above.
  for (double v : {20.0, 30.0, 25.0, 10.0, 40.0}) data.push_back(v);
  const double lo = *std::min_element(data.begin(), data.end()), hi = *std::max_element(data.begin(), data.end());
  char script[1600];
  // With lo = 10 and hi = 90 the start m is 0 and w = 9, which selects the step 10. The top 90
  // would touch the axis end (90 / 90 > 20 / 21), so it grows to 100, and 100 / 10 = 10 steps are
  // few enough: the ticks are 0, 10, ... 100. Costs keeps lo at 10 or less and hi at 40 or more,
  // so m is 0 for every draw. A doubled percent sign is one in the script, and snprintf cuts off a
  // script longer than the buffer.
  std::snprintf(script, sizeof script,
                "import math\n"
                "lo,hi=%.17g,%.17g\n"
                "m=0 if not (lo!=hi and lo/hi>=5/6) else lo-(hi-lo)/2\n"
                "top=hi\n"
                "w=(top-m)/10\n"
                "t=10**math.floor(math.log10(w))\n"
                "fs=[1,2,5,10]\n"
                "i=0\n"
                "while i<3 and w/t>fs[i]: i+=1\n"
                "while True:\n"
                "  u=t*fs[i]\n"
                "  mn=math.floor(m/u)*u\n"
                "  if mn-m>0.001: mn-=u\n"
                "  if mn!=0 and (top-lo)/(top-mn)>20/21: mn-=u\n"
                "  mx=math.ceil(top/u)*u\n"
                "  if top-mx>0.001: mx+=u\n"
                "  if (hi-mn)/(mx-mn)>20/21: mx+=u\n"
                "  if math.floor((mx-mn)/u)<=10: break\n"
                "  i+=1\n"
                "  if i>3: i=1; t*=10\n"
                "n=int(math.floor((mx-mn)/u))+1\n"
                "print(' '.join('%%g'%%(mn+k*u) for k in range(n)))\n",
                lo, hi);
  const std::string script_path = st::TempPath("nice-scale.py");
  st::WriteFile(script_path, script);
  std::istringstream expected_ticks(Shell("/usr/bin/python3 '" + script_path + "'"));
  std::vector<std::string> expected;
  for (std::string t; expected_ticks >> t;) expected.push_back(t);
  // Without a working python3 the output is empty, and the test fails here instead of comparing
  // nothing.
  ASSERT_FALSE(expected.empty());
  std::vector<Word> ticks;
  // On page 1 only tick labels start with a digit: the title, categories and legend entries start
  // with letters, and no data labels are shown.
  for (const Word& w : words)
    if (w.page == 1 && !w.text.empty() && std::isdigit(static_cast<unsigned char>(w.text[0]))) ticks.push_back(w);
  // The largest y is the lowest tick, so this order runs from the smallest value up, as the script
  // prints them.
  std::sort(ticks.begin(), ticks.end(), [](const Word& a, const Word& b) { return a.y0 > b.y0; });
  std::vector<std::string> read;
  for (const Word& w : ticks) read.push_back(w.text);
  EXPECT_EQ(read, expected);
  // The first gap is the measure for all the others, so the check starts with the third tick.
  for (size_t i = 2; i < ticks.size(); ++i)
    EXPECT_NEAR(ticks[i - 1].y0 - ticks[i].y0, ticks[0].y0 - ticks[1].y0, 0.6) << "tick " << i;

  // Pixels at 72 dpi: one pixel a point.
  const std::string stem = st::TempPath("flow-charts-page");
  // pdftoppm pads the page number to the digits of the page count. With 14 pages the names end in
  // -01 to -14, which the two-digit format below relies on; fewer than 10 pages would need
  // another.
  ASSERT_EQ(std::system(("pdftoppm -r 72 '" + path + "' '" + stem + "'").c_str()), 0);
  auto page_image = [&](int page) {
    char name[32];
    std::snprintf(name, sizeof name, "-%02d.ppm", page);
    return ReadPpm(stem + name);
  };
  // Bar heights: columns of the Revenue colour, proportional to the values.
  {
    const Image img = page_image(1);
    ASSERT_GT(img.w, 0);
    std::vector<int> heights;
    int run_max = 0;
    // Above the axis only: the legend's swatch lies below it.
    const int base_y = static_cast<int>((ticks.front().y0 + ticks.front().y1) / 2) + 2;
    // Counts the matching pixels in every pixel column. Neighbouring columns with a count form one
    // bar, and its height is the largest of them; the first column without the colour closes the
    // bar, so each bar needs something else to its right.
    for (int x = 0; x < img.w; ++x) {
      int n = 0;
      for (int y = 0; y < std::min(img.h, base_y); ++y) n += Near(img.At(x, y), 0x1F5FBF) ? 1 : 0;
      if (n > 0) {
        run_max = std::max(run_max, n);
      } else if (run_max > 0) {
        heights.push_back(run_max);
        run_max = 0;
      }
    }
    // The comparison below indexes both lists together, so their sizes have to agree first.
    ASSERT_EQ(heights.size(), col_values.size());
    // The last tick is the axis maximum and the axis starts at 0, so a height is a plain share: a
    // value of 45 on an axis to 100 with a plot of 500 points gives 225 pixels.
    const double axis_max = std::stod(expected.back());
    // The plot height from the 0 and the top tick labels.
    const double plot_h = ticks.front().y0 - ticks.back().y0;
    for (size_t i = 0; i < heights.size(); ++i)
      EXPECT_NEAR(heights[i], col_values[i] / axis_max * plot_h, 2.0) << "bar " << i;
  }
  // Slice angles on a ring of the pie, and the percentages adding to 100.
  {
    const Image img = page_image(5);
    ASSERT_GT(img.w, 0);
    // The slices together fill a disc, so the mean position of their pixels is its centre and
    // their number its area: n = 31416 gives a radius of 100.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        for (UInt32 c : slice_colours)
          if (Near(img.At(x, y), c & 0xFFFFFF)) sx += x, sy += y, n += 1;
    // Also keeps the divisions by n below away from zero.
    ASSERT_GT(n, 1000);
    const double cx = sx / n, cy = sy / n, radius = std::sqrt(n / M_PI);
    std::vector<double> hits(4, 0);
    double total_hits = 0;
    // Steps a tenth of a degree clockwise from the top. At 0.6 of the radius the ring stays clear
    // of both the centre, where the slices meet, and the rim.
    for (int k = 0; k < 3600; ++k) {
      const double a = k * M_PI / 1800;
      const int x = static_cast<int>(std::lround(cx + 0.6 * radius * std::sin(a)));
      const int y = static_cast<int>(std::lround(cy - 0.6 * radius * std::cos(a)));
      for (int c = 0; c < 4; ++c)
        if (Near(img.At(x, y), slice_colours[c] & 0xFFFFFF)) hits[c] += 1, total_hits += 1;
    }
    double total = 0;
    for (double v : pie_values) total += v;
    // Samples that hit a label or a blended edge match no colour and are left out of the total as
    // well. Slices are matched by colour and not by position: a value that is a quarter of the
    // total must cover 90 degrees, give or take 2.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(hits[c] / total_hits * 360, pie_values[c] / total * 360, 2.0) << c;
    int percent_sum = 0, labels = 0;
    for (const Word& w : words)
      if (w.page == 5 && !w.text.empty() && w.text.back() == '%') percent_sum += std::atoi(w.text.c_str()), ++labels;
    EXPECT_EQ(labels, 4);
    // Percentages rounded one by one could add up to 99 or 101; the labels have to share out the
    // difference.
    EXPECT_EQ(percent_sum, 100);
  }
  // A label's background lies behind its text.
  {
    const Image img = page_image(14);
    int yellow = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) yellow += Near(img.At(x, y), 0xFFFF00) ? 1 : 0;
    EXPECT_GT(yellow, 60);
  }
  // The histogram's two bins hold 3 and 1 values.
  {
    const Image img = page_image(10);
    std::vector<int> heights;
    int run_max = 0;
    // The same scan as for the columns, but over the full height, so the swatch in the legend
    // forms a run too. It is the last one, which leaves the bars at 0 and 1.
    for (int x = 0; x < img.w; ++x) {
      int n = 0;
      for (int y = 0; y < img.h; ++y) n += Near(img.At(x, y), 0x008080) ? 1 : 0;
      if (n > 0) {
        run_max = std::max(run_max, n);
      } else if (run_max > 0) {
        heights.push_back(run_max);
        run_max = 0;
      }
    }
    ASSERT_EQ(heights.size(), 3u);  // two bars and the legend swatch
    // The factor 3 also triples an error in the small bar: one pixel there already moves the
    // expected height by 3, which is the tolerance.
    EXPECT_NEAR(heights[0], 3.0 * heights[1], 3.0);
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Lays the charts of `flow` out into a PDF file at `path`.
void WriteChartsPdf(SimpleFlowDocument& flow, const std::string& path) {
  // Uses the same order of lifetimes as the test above: document and run information outside,
  // writer and pagination inside, and the file written only after both are gone.
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  {
    PDF::FlowToPDFStream writer(doc, &info);
    PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
    pagination->Core().SetUpFonts(PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    // ASSERT_FALSE needs a function that returns void and leaves only this one: after a failure no
    // file is written, but the calling test goes on.
    ASSERT_FALSE(pagination->Failed());
  }
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
}

TEST_F(FlowChartEndToEndTest, OuterCategoryLevelsLieBelowTheirGroups) {
  SimpleFlowDocument flow;
  DocumentSection& body = *flow.GetCurrentSection();
  SimpleChart* chart = NewChart(body, "Quarters");
  // The quarter names repeat, so the text alone does not tell which category a label belongs to;
  // the checks below go by position.
  CategoryAxes(*chart, {"Q1", "Q2", "Q3", "Q4", "Q1", "Q2", "Q3", "Q4", "Q1"});
  // Each text spans the categories up to the next; equal neighbours join.
  chart->Axes().Axis(1).SetCategories(1, {{0, "Yearone"}, {4, "Yeartwo"}, {6, "Yeartwo"}, {8, "Yearend"}});
  chart->Axes().Axis(1).SetTickMark(3);
  AddSeries(*chart, "Sales", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xFF1F5FBF);
  chart->Legend().SetShowLegend(false);
  // The same as bars: the levels stack leftward from the vertical axis.
  SimpleChart* bars = NewChart(body, "Sideways");
  CategoryAxes(*bars, {"Q1", "Q2", "Q3", "Q4"});
  bars->Axes().Axis(1).SetCategories(1, {{0, "Firsthalf"}, {2, "Secondhalf"}});
  AddSeries(*bars, "Sales", {1, 2, 3, 4}, 0xFF1F5FBF, kOptionRotated);
  bars->Legend().SetShowLegend(false);
  const std::string path = st::TempPath("flow-category-levels.pdf");
  WriteChartsPdf(flow, path);
  if (!Have("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::vector<Word> words = ReadWords(path);
  std::vector<Word> quarters;
  std::map<std::string, std::vector<Word>> years;
  std::vector<Word> side_quarters, halves;
  for (const Word& w : words) {
    if (w.page == 2) {
      // The length test keeps out longer words that start with Q, such as the other chart's title.
      if (w.text.size() == 2 && w.text[0] == 'Q') side_quarters.push_back(w);
      if (w.text.find("half") != std::string::npos) halves.push_back(w);
      continue;
    }
    if (w.text.size() == 2 && w.text[0] == 'Q') quarters.push_back(w);
    // Grouping by text makes a wrongly repeated label visible: "Yeartwo" is given at 4 and at 6,
    // and must still be read only once.
    if (w.text.rfind("Year", 0) == 0) years[w.text].push_back(w);
  }
  ASSERT_EQ(side_quarters.size(), 4u);
  ASSERT_EQ(halves.size(), 2u);
  double quarters_left = 1e9;
  // The leftmost edge of the inner labels. Each outer label has to end left of it, with one point
  // of slack.
  for (const Word& q : side_quarters) quarters_left = std::min(quarters_left, q.x0);
  for (const Word& h : halves) EXPECT_LT(h.x1, quarters_left + 1) << h.text;
  ASSERT_EQ(quarters.size(), 9u);
  // From left to right, so that an index is the category number again.
  std::sort(quarters.begin(), quarters.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  ASSERT_EQ(years.size(), 3u);
  double quarters_bottom = 0;
  for (const Word& q : quarters) quarters_bottom = std::max(quarters_bottom, q.y1);
  auto centre = [](const Word& w) { return (w.x0 + w.x1) / 2; };
  // First and last category of each group. The label belongs midway between their centres:
  // "Yeartwo" between those of categories 4 and 7, and "Yearend", with one category, right under
  // its own.
  const struct {
    const char* name;
    size_t first, last;
  } groups[] = {{"Yearone", 0, 3}, {"Yeartwo", 4, 7}, {"Yearend", 8, 8}};
  for (const auto& g : groups) {
    ASSERT_EQ(years[g.name].size(), 1u) << g.name;
    const Word& y = years[g.name][0];
    // Larger y is lower, so this asks for the year below the lowest edge of all the quarters, with
    // one point of slack.
    EXPECT_GT(y.y0, quarters_bottom - 1) << g.name;
    EXPECT_NEAR(centre(y), (centre(quarters[g.first]) + centre(quarters[g.last])) / 2, 3) << g.name;
  }
}

TEST_F(FlowChartEndToEndTest, CrowdedCategoryLabelsTurnAndStayBelowThePlot) {
  SimpleFlowDocument flow;
  DocumentSection& body = *flow.GetCurrentSection();
  // Twelve labels too wide for their columns turn by 45 degrees; 32 that
  // fit one line height each, but not at 45 degrees, turn upright.
  struct Case {
    // The position in this list decides the page: the first case is read back from page 1 and the
    // second from page 2.
    int count;
    const char* stem;
  } cases[] = {{12, "Regionx"}, {32, "Divisionnumberx"}};
  for (const Case& c : cases) {
    SimpleChart* chart = NewChart(body, c.count == 12 ? "Fortyfive" : "Upright");
    std::vector<std::string> names;
    std::vector<double> values;
    // The values run from 1 to 5 and start over, so i = 5 gives 1 again. The plot is at most 460
    // pt wide, which leaves a label no more than about 38 pt with 12 categories and 14 pt with 32.
    for (int i = 0; i < c.count; ++i) {
      names.push_back(std::string(c.stem) + std::to_string(i));
      values.push_back(1 + i % 5);
    }
    CategoryAxes(*chart, names);
    AddSeries(*chart, "Sales", values, 0xFF1F5FBF);
    chart->Legend().SetShowLegend(false);
  }
  const std::string path = st::TempPath("flow-turned-labels.pdf");
  WriteChartsPdf(flow, path);
  if (!Have("pdftotext") || !Have("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
  const std::vector<Word> words = ReadWords(path);
  // The category axis runs through the middle of the value axis' "0".
  auto axis_bottom = [&](int page) {
    // The lowest "0" on the page wins, and the result stays 0 when there is none. Comparing the
    // whole text keeps out category names that merely end in 0.
    double y = 0;
    for (const Word& w : words)
      if (w.page == page && w.text == "0") y = std::max(y, (w.y0 + w.y1) / 2);
    return y;
  };
  // At 45 degrees the reader breaks the words up: what it finds lies below
  // the axis and reaches far down, as a turned label does.
  {
    const double bottom = axis_bottom(1);
    double lowest = 0;
    int below = 0;
    for (const Word& w : words) {
      // Two points of slack, since the axis position is only estimated from the middle of a label.
      if (w.page != 1 || w.y0 < bottom - 2) continue;
      ++below;
      lowest = std::max(lowest, w.y1);
    }
    EXPECT_GT(below, 0);
    // A level line of text would reach down by little more than its own height, so the distance
    // shows that the labels are turned.
    EXPECT_GT(lowest - bottom, 25);
  }
  // Upright labels read whole, taller than wide, every one shown below
  // the axis, and one after another along it.
  {
    const double bottom = axis_bottom(2);
    std::vector<double> xs;
    for (const Word& w : words) {
      // The stem alone is matched because each label ends in its number; the chart's title does
      // not begin with it.
      if (w.page != 2 || w.text.rfind(cases[1].stem, 0) != 0) continue;
      // An upright word has its length along y. Asking for twice the width leaves no doubt about
      // the direction.
      EXPECT_GT(w.y1 - w.y0, 2 * (w.x1 - w.x0)) << w.text;
      EXPECT_GT(w.y0, bottom - 2) << w.text;
      xs.push_back(w.x0);
    }
    // All 32 have to be there: dropping some labels to make room would show up here.
    EXPECT_EQ(xs.size(), 32u);
    // The positions are left in the order in which pdftotext lists the words, so this checks that
    // they are read from left to right and that no two start at the same place.
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i - 1], xs[i]);
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
