// Fifty charts of mixed kinds (columns, bars, lines, areas, scatter, pies,
// doughnuts, radar and histograms), twelve series of 200 points each,
// paginated into PDF; beside it, in the same run, LibreOffice converting an
// .xlsx with the same charts (made with python3-openpyxl) to PDF. Both are
// wall-clock times, so the ratio is read straight off the two lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

// The workbook script repeats these three numbers as literals, so a change here must be made there
// too, or the two sides draw different charts.
constexpr int kCharts = 50;
constexpr int kSeries = 12;
constexpr int kPoints = 200;

// The same values on both sides: 1 to 100.
double Value(int chart, int series, int point) { return ((chart * 7 + series * 37 + point * 11) % 100) + 1; }

// Indexed by chart number modulo 9, in the same order as `kind` in the workbook script. Entries 0,
// 2 and 3 are the same; BuildCharts tells those kinds apart by display type, fill and grouping.
const Int32 kOptions[9] = {kOptionNone, kOptionRotated, kOptionNone,  kOptionNone,           kOptionScatter,
                           kOptionPie,  kOptionDoughnut, kOptionRadar, kOptionClusteredColumn};

// Adds the charts to the document's current section, going round the nine kinds. With 50 charts,
// kinds 0 to 4 come up six times and kinds 5 to 8 five times.
void BuildCharts(SimpleFlowDocument& doc) {
  DocumentSection& body = *doc.GetCurrentSection();
  for (int c = 0; c < kCharts; ++c) {
    const int kind = c % 9;
    SimpleChart& chart = *body.AddChart();
    chart.SetWidth(460 * 40).SetHeight(300 * 40);
    chart.Title().SetText(StringRef("Chart " + std::to_string(c + 1)));
    // Axis 1 is the domain axis and axis 2 the value axis; each names the other as the one it
    // crosses, and every series below refers to them by these numbers. Scatter (kind 4) is the
    // exception to category labels, as its points carry x values of their own.
    chart.Axes().Axis(1).SetIsCategoryAxis(kind != 4).SetCrossAxisId(2);
    chart.Axes().Axis(2).SetCrossAxisId(1).MajorGridlinesObject().SetColor(0xFFD9D9D9);
    std::map<Int32, std::string> names;
    // Keys count from 0 and labels from 1, so key 0 is "C1" and key 199 is "C200", matching column
    // 1 of the script's sheets.
    for (int p = 0; p < kPoints; ++p) names[p] = "C" + std::to_string(p + 1);
    chart.Axes().Axis(1).SetCategories(0, names);
    if (kind == 6) chart.SetHoleSize(0.5);
    for (int s = 0; s < kSeries; ++s) {
      SimpleChartDataSeries& series = *chart.AddSeries();
      series.SetOption(kOptions[kind]).SetValueAxisId(2).SetDomainAxisId(1);
      double values[kPoints], xs[kPoints];
      // The script computes the same formula: chart 1, series 2, point 3 gives 7 + 74 + 33 = 114,
      // and 114 % 100 + 1 = 15. The x values 1 to 200 are used by scatter only.
      for (int p = 0; p < kPoints; ++p) values[p] = Value(c, s, p), xs[p] = p + 1;
      series.SetData(values, kPoints);
      if (kind == 4) series.SetDataDomain(xs, kPoints).SetDisplayType(kSeriesMarker).SetMarkerStyle(7);
      if (kind == 2 || kind == 7) series.SetDisplayType(kSeriesLine);
      // Area is a line series with its fill turned on, stacked to match the script's 'stacked'
      // grouping.
      if (kind == 3) series.SetDisplayType(kSeriesLine).SetFillArea(true).SetGrouping(kGroupStacked);
      // Greys from black upwards: series 11 gives 11 * 0x15 = 0xE7 in each channel. From series 13
      // on the product passes 0xFF and would carry into the next channel. Columns and bars (kinds
      // 0 and 1) get thickness 0.
      series.Line().SetColor(0xFF000000 | static_cast<UInt32>(s * 0x151515)).SetThickness(kind == 0 || kind == 1 ? 0 : 1);
    }
  }
}

// Each pass covers the whole job: building the flow document, paginating it into a new PDF and
// saving that to memory.
void BM_FlowChartsToPDF(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    SimpleFlowDocument flow;
    BuildCharts(flow);
    PDF::PDFDoc doc;
    ConversionRunInfo info;
    {
      // The inner block makes sure the pagination, and after it the writer, are destroyed before
      // the document is saved.
      PDF::FlowToPDFStream writer(doc, &info);
      PaginationDescription description(flow.GetDefaultSectionDescription());
      std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
      pagination->Core().SetUpFonts(PaginationFontOptions());
      // The body is empty because the call itself lays out a page and its result says whether to
      // go on. Finish comes once, after the last page.
      while (pagination->PaginateNextPage()) {
      }
      pagination->Finish();
    }
    const char* out = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
    bytes += size;
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
// Real time is what can be compared with the other benchmark, whose work happens in child
// processes that this process's CPU time leaves out.
BENCHMARK(BM_FlowChartsToPDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Writes the workbook to the path in its first argument. Each chart has a hidden sheet with series
// titles in row 1, labels in column 1 and points in rows 2 to 201. The charts themselves sit on
// the first sheet, 22 rows apart: A1, A23 and so on to A1079.
const char kWorkbookScript[] = R"(
import sys
from openpyxl import Workbook
from openpyxl.chart import (BarChart, LineChart, AreaChart, ScatterChart, PieChart, DoughnutChart, RadarChart,
                            Reference, Series)
charts, series, points = 50, 12, 200
wb = Workbook()
ws = wb.active
for c in range(charts):
    ws2 = wb.create_sheet('D%d' % c)
    ws2.sheet_state = 'hidden'
    for p in range(points):
        ws2.cell(row=p + 2, column=1, value='C%d' % (p + 1))
        for s in range(series):
            ws2.cell(row=p + 2, column=s + 2, value=((c * 7 + s * 37 + p * 11) % 100) + 1)
    for s in range(series):
        ws2.cell(row=1, column=s + 2, value='Series%d' % (s + 1))
    kind = c % 9
    if kind in (0, 1, 8):
        ch = BarChart(); ch.type = 'bar' if kind == 1 else 'col'
    elif kind == 2: ch = LineChart()
    elif kind == 3: ch = AreaChart(); ch.grouping = 'stacked'
    elif kind == 4: ch = ScatterChart()
    elif kind == 5: ch = PieChart()
    elif kind == 6: ch = DoughnutChart()
    else: ch = RadarChart()
    ch.title = 'Chart %d' % (c + 1)
    cats = Reference(ws2, min_col=1, min_row=2, max_row=points + 1)
    if kind == 4:
        for s in range(series):
            vals = Reference(ws2, min_col=s + 2, min_row=1, max_row=points + 1)
            ch.series.append(Series(vals, cats, title_from_data=True))
    else:
        data = Reference(ws2, min_col=2, max_col=series + 1, min_row=1, max_row=points + 1)
        ch.add_data(data, titles_from_data=True)
        ch.set_categories(cats)
    ch.width, ch.height = 16, 10.5
    ws.add_chart(ch, 'A%d' % (c * 22 + 1))
wb.save(sys.argv[1])
)";

// Makes the workbook once, then times whole soffice runs, so the program's start-up counts in each
// pass. Without soffice or openpyxl the benchmark is skipped rather than failed.
void BM_LibreOfficeChartsToPDF(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 ||
      std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    state.SkipWithError("LibreOffice (soffice) or python3-openpyxl is not installed");
    return;
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array; `dir` points
  // into it.
  char dir_template[] = "/tmp/kyv-chart-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string base(dir);
  {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before python reads it.
    std::ofstream(base + "/make.py") << kWorkbookScript;
  }
  if (std::system(("/usr/bin/python3 " + base + "/make.py " + base + "/charts.xlsx").c_str()) != 0) {
    state.SkipWithError("the workbook could not be made");
    return;
  }
  // A profile inside the temporary directory keeps the run apart from the user's own LibreOffice
  // settings. Every run writes its PDF to the same directory.
  const std::string convert = "soffice -env:UserInstallation=file://" + base + "/profile --headless --convert-to pdf --outdir " +
                              base + " " + base + "/charts.xlsx >/dev/null 2>&1";
  // The first start sets up the profile; it is not measured.
  std::system(convert.c_str());
  for (auto _ : state) {
    if (std::system(convert.c_str()) != 0) {
      // Leaving by break, not return, still reaches the removal of the directory below.
      state.SkipWithError("soffice failed");
      break;
    }
  }
  std::system(("rm -rf '" + base + "'").c_str());
}
BENCHMARK(BM_LibreOfficeChartsToPDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
