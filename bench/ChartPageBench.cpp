// Chart parts to PDF through ChartToPDF, in charts per second: a 12-series
// line chart of 1,000 points each, and a sample of 20 charts of mixed
// types. When soffice (and python3 with openpyxl) is at hand, LibreOffice
// converts a workbook holding the same charts (tools/charts/
// make_chart_xlsx.py) in the same run, start-up included, and the ratio of
// the times (ours over its) is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OOXML/Charts/ChartPage.h"
#include "PDF/Korvane.h"
#include "bench/SofficeRatioKit.h"

namespace {

using namespace kyv;

// Builds chart parts as XML strings and times their conversion to PDF. Series writes the data of
// one series, the plot element around it names the chart type, and Space wraps that in a titled
// chart space with a legend. BigLine and MixedSample produce the inputs before the timed loops
// start, and the LibreOffice comparison uses both sets together. Each benchmark calls this
// function before its first conversion; repeated calls do nothing more.
void Initialise() {
  // The initialiser of a local static runs once per process, so the benchmarks can call this in
  // whatever order they are run or filtered.
  static const bool done = [] {
    Korvane::Initialize(nullptr);
    return true;
  }();
  (void)done;
}

// Starts with a space because Space puts it straight after the element name.
constexpr char kNs[] =
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Six significant digits keep the text short: the longest form, such as -1.23457e-308, fits the
// buffer easily.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Writes one series with its name, categories and values in the caches. The converter is given
// just this XML and no workbook, so the points have to come from the caches; the cell references
// are the same for every series. Text goes in unescaped, so categories must not contain markup
// characters; the callers pass numbers and weekday names. Index 0 is named S1.
std::string Series(int idx, const std::vector<std::string>& cats, const std::vector<double>& values) {
  std::string s = "<c:ser><c:idx val=\"" + std::to_string(idx) + "\"/><c:order val=\"" + std::to_string(idx) +
                  "\"/><c:tx><c:strRef><c:f>D!$A$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>S" +
                  std::to_string(idx + 1) + "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>D!$A$2"
                  "</c:f><c:strCache><c:ptCount val=\"" + std::to_string(cats.size()) + "\"/>";
  for (size_t i = 0; i < cats.size(); ++i) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + cats[i] + "</c:v></c:pt>";
  s += "</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>D!$B$2</c:f><c:numCache><c:formatCode>General"
       "</c:formatCode><c:ptCount val=\"" + std::to_string(values.size()) + "\"/>";
  // The idx values run from 0 without gaps and match the ptCount written above.
  for (size_t i = 0; i < values.size(); ++i)
    s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + Num(values[i]) + "</c:v></c:pt>";
  return s + "</c:numCache></c:numRef></c:val></c:ser>";
}

// These ids tie a plot to its axes: they must equal the axId values in the axis elements, whose
// crossAx entries point at each other.
const char kAxes[] =
    "<c:axId val=\"1\"/><c:axId val=\"2\"/>";
const char kAxisElements[] =
    "<c:catAx><c:axId val=\"1\"/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/>"
    "<c:axPos val=\"l\"/><c:majorGridlines/><c:crossAx val=\"1\"/></c:valAx>";

// The title is inserted unescaped, like the categories. The first literal is made a std::string
// because two character pointers cannot be added.
std::string Space(const std::string& title, const std::string& plot) {
  return std::string("<c:chartSpace") + kNs + "><c:style val=\"2\"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p>"
         "<a:r><a:t>" + title + "</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout/>" + plot +
         "</c:plotArea><c:legend><c:legendPos val=\"r\"/></c:legend></c:chart></c:chartSpace>";
}

std::string BigLine() {
  std::vector<std::string> cats;
  for (int i = 0; i < 1000; ++i) cats.push_back(std::to_string(i));
  std::string series;
  for (int s = 0; s < 12; ++s) {
    std::vector<double> v;
    // Dividing by 50.0 keeps the fraction, so a wave spans about 314 points and a series shows
    // some three of them. Each series is shifted in phase and raised by 10: series 0 swings around
    // 0, series 11 around 110, between about 10 and 210.
    for (int i = 0; i < 1000; ++i) v.push_back(std::sin(i / 50.0 + s) * 100 + s * 10);
    series += Series(s, cats, v);
  }
  return Space("Twelve series", "<c:lineChart><c:grouping val=\"standard\"/>" + series + "<c:marker val=\"1\"/>" +
                                    kAxes + "</c:lineChart>" + kAxisElements);
}

std::vector<std::string> MixedSample() {
  const std::vector<std::string> cats = {"Mon", "Tue", "Wed", "Thu", "Fri"};
  std::string three;
  for (int s = 0; s < 3; ++s) {
    std::vector<double> v;
    // Gives a rising series 10, 13, 16, 19, 22, a falling one 20, 18, 16, 14, 12 and an uneven one
    // 5, 12, 8, 15, 11.
    for (int i = 0; i < 5; ++i) v.push_back(s == 0 ? 10 + i * 3 : s == 1 ? 20 - i * 2 : 5 + (i * 7) % 11);
    three += Series(s, cats, v);
  }
  // Pie and doughnut plots have no axes, so they leave out both axis strings. The scatter plot
  // brings two value axes of its own in place of the category axis, under the same ids 1 and 2.
  const std::string kinds[8] = {
      "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + three + kAxes + "</c:barChart>" + kAxisElements,
      "<c:lineChart><c:grouping val=\"standard\"/>" + three + "<c:marker val=\"1\"/>" + kAxes + "</c:lineChart>" + kAxisElements,
      "<c:pieChart>" + three + "</c:pieChart>",
      "<c:areaChart><c:grouping val=\"standard\"/>" + three + kAxes + "</c:areaChart>" + kAxisElements,
      "<c:doughnutChart>" + three + "<c:holeSize val=\"50\"/></c:doughnutChart>",
      "<c:radarChart><c:radarStyle val=\"marker\"/>" + three + kAxes + "</c:radarChart>" + kAxisElements,
      "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>" + three + kAxes + "</c:scatterChart>"
      "<c:valAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/></c:valAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>",
      "<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:overlap val=\"100\"/>" + three + kAxes +
          "</c:barChart>" + kAxisElements,
  };
  std::vector<std::string> out;
  // Twenty charts over eight kinds: the first four kinds appear three times and the last four
  // twice, 12 + 8. The title number differs even where the kind repeats.
  for (int n = 0; n < 20; ++n) out.push_back(Space("Chart " + std::to_string(n + 1), kinds[n % 8]));
  return out;
}

void BM_ChartLine12Series1000Points(benchmark::State& state) {
  Initialise();
  const std::string xml = BigLine();
  size_t bytes = 0;
  for (auto _ : state) bytes = OOXML::ChartToPDF(xml).size();
  // This counter flag multiplies the value by the iterations and divides by the time, so the value
  // is the number of charts in one iteration.
  state.counters["charts/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ChartLine12Series1000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Chart20MixedTypes(benchmark::State& state) {
  Initialise();
  const std::vector<std::string> sample = MixedSample();
  for (auto _ : state)
    for (const std::string& xml : sample) benchmark::DoNotOptimize(OOXML::ChartToPDF(xml));
  state.counters["charts/s"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Chart20MixedTypes)->Unit(benchmark::kMillisecond)->UseRealTime();

// LibreOffice on a workbook of the same 21 charts, one process per
// conversion, beside ours on the 21 chart parts in the same run.
void BM_SofficeChartsRatio(benchmark::State& state) {
  // Both tools are probed through the shell first, so a machine without them reports a skipped
  // benchmark. The interpreter path is the one used to make the workbook below, so the probe
  // answers for the right Python.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 ||
      std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice or python3 with openpyxl is missing");
    return;
  }
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/kyv_chart_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = dir, xlsx = folder + "/charts.xlsx";
  if (std::system(("/usr/bin/python3 " + std::string(KYV_SOURCE_DIR) + "/bench/tools/charts/make_chart_xlsx.py " + xlsx)
                      .c_str()) != 0) {
    state.SkipWithError("the workbook could not be made");
    return;
  }
  Initialise();
  std::vector<std::string> charts = MixedSample();
  // The large line chart joins the 20 mixed ones, so one call of the lambda below converts 21
  // charts.
  charts.push_back(BigLine());
  bench::TimeBesideSoffice(state, folder, xlsx, [&] {
    for (const std::string& xml : charts) benchmark::DoNotOptimize(OOXML::ChartToPDF(xml));
  });
}
// The iteration count is fixed at three; otherwise the library would pick one by repeating the
// run.
BENCHMARK(BM_SofficeChartsRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
