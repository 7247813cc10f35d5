// Binary workbooks with charts to SpreadsheetML: a generated workbook with
// 200 embedded line charts of 1,000 points each (written by python3-openpyxl,
// saved as .xls by LibreOffice once per run), converted in memory, beside
// LibreOffice's own .xls to .xlsx conversion of the same file in the same
// run (skipped when soffice or openpyxl is missing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SofficeRatioKit.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace {

using namespace kyv;

constexpr int kCharts = 200;
constexpr int kPoints = 1000;

// The folder with charts.xls, made once per run; empty when a tool is missing.
const std::string& WorkbookDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/xls-chart-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    const std::string d = tmpl;
    std::ofstream(d + "/make.py") << "import openpyxl\n"
                                     "from openpyxl.chart import LineChart, Reference\n"
                                     "wb = openpyxl.Workbook()\n"
                                     "ws = wb.active\n"
                                     "for r in range(1, " << kPoints + 1 << "):\n"
                                     "    ws.append([(r * (c + 3)) % 97 for c in range(" << kCharts << ")])\n"
                                     "for c in range(1, " << kCharts + 1 << "):\n"
                                     "    ch = LineChart()\n"
                                     "    ch.add_data(Reference(ws, min_col=c, min_row=1, max_row=" << kPoints << "))\n"
                                     "    ws.add_chart(ch, 'A%d' % (c * 3))\n"
                                     "wb.save('" << d << "/charts.xlsx')\n";
    if (std::system(("/usr/bin/python3 '" + d + "/make.py' >/dev/null 2>&1").c_str()) != 0) return std::string();
    const std::string convert = "soffice -env:UserInstallation=file://" + d + "/profile --headless --convert-to xls --outdir '" +
                                d + "' '" + d + "/charts.xlsx' >/dev/null 2>&1";
    if (std::system(convert.c_str()) != 0) return std::string();
    std::ifstream probe(d + "/charts.xls");
    return probe ? d : std::string();
  }();
  return dir;
}

std::vector<UInt8> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_XlsChartsToXlsx(benchmark::State& state) {
  if (WorkbookDir().empty()) {
    state.SkipWithError("soffice or python3-openpyxl is missing");
    return;
  }
  const std::vector<UInt8> xls = ReadAll(WorkbookDir() + "/charts.xls");
  size_t bytes = 0;
  for (auto _ : state) {
    const auto xlsx = b2xtranslator::ConvertXlsToXlsx(xls);
    bytes = xlsx.size();
    benchmark::DoNotOptimize(xlsx.data());
  }
  state.counters["charts_per_s"] = benchmark::Counter(kCharts, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["xlsx_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_XlsChartsToXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours and LibreOffice's in the same rounds: the ratio is ours / theirs.
void BM_XlsChartsToXlsxBesideLibreOffice(benchmark::State& state) {
  if (WorkbookDir().empty()) {
    state.SkipWithError("soffice or python3-openpyxl is missing");
    return;
  }
  const std::vector<UInt8> xls = ReadAll(WorkbookDir() + "/charts.xls");
  const std::string folder = WorkbookDir() + "/ratio";
  std::system(("mkdir -p '" + folder + "' && cp '" + WorkbookDir() + "/charts.xls' '" + folder + "/'").c_str());
  bench::TimeBesideSoffice(
      state, folder, folder + "/charts.xls",
      [&] { benchmark::DoNotOptimize(b2xtranslator::ConvertXlsToXlsx(xls).data()); }, "xlsx");
}
BENCHMARK(BM_XlsChartsToXlsxBesideLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
