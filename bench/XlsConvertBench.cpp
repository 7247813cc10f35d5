// Binary workbooks to SpreadsheetML: a generated workbook of 100,000 cells
// (numbers, shared strings and formulas, written by python3-xlwt) converted in
// memory, beside LibreOffice's conversion of the same file in the same run
// (skipped when soffice or xlwt is missing). The conversion also reports its
// peak memory per cell, measured in a child process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace {

using namespace kyv;

constexpr int kRows = 25000;  // four cells a row
constexpr double kCells = kRows * 4.0;

// The workbook, made once per run; empty when xlwt is missing.
const std::string& WorkbookPath() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/xls-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    const std::string dir = tmpl;
    const std::string script = dir + "/make.py";
    std::ofstream(script) << "import xlwt\n"
                             "wb = xlwt.Workbook()\n"
                             "s = wb.add_sheet('Big')\n"
                             "for r in range(" << kRows << "):\n"
                             "    s.write(r, 0, r)\n"
                             "    s.write(r, 1, 'text %d' % (r % 1000))\n"
                             "    s.write(r, 2, r * 0.5)\n"
                             "    s.write(r, 3, xlwt.Formula('A%d+C%d*2' % (r + 1, r + 1)))\n"
                             "wb.save('" << dir << "/big.xls')\n";
    // The Debian interpreter first: python3-xlwt is installed for it.
    const std::string run = "'" + script + "' >/dev/null 2>&1";
    if (std::system(("/usr/bin/python3 " + run).c_str()) != 0 && std::system(("python3 " + run).c_str()) != 0)
      return std::string();
    return dir + "/big.xls";
  }();
  return path;
}

std::vector<UInt8> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long CurrentRssKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_XlsToXlsx100kCells(benchmark::State& state) {
  if (WorkbookPath().empty()) {
    state.SkipWithError("python3-xlwt is missing");
    return;
  }
  const std::vector<UInt8> xls = ReadAll(WorkbookPath());
  size_t bytes = 0;
  for (auto _ : state) {
    const auto xlsx = b2xtranslator::ConvertXlsToXlsx(xls);
    bytes = xlsx.size();
    benchmark::DoNotOptimize(xlsx.data());
  }
  // Peak memory of one conversion, in a child that starts from this state.
  const long before = CurrentRssKb();
  const pid_t child = fork();
  if (child == 0) {
    try {
      b2xtranslator::ConvertXlsToXlsx(xls);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (child > 0 && wait4(child, &status, 0, &usage) == child)
    state.counters["peak_bytes_per_cell"] = (static_cast<double>(usage.ru_maxrss) - before) * 1024.0 / kCells;
  state.counters["cells_per_s"] = benchmark::Counter(kCells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["xlsx_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_XlsToXlsx100kCells)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XlsToXlsx100kCellsLibreOffice(benchmark::State& state) {
  if (WorkbookPath().empty() || std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice or python3-xlwt is missing: no LibreOffice comparison");
    return;
  }
  const std::string dir = WorkbookPath().substr(0, WorkbookPath().rfind('/'));
  for (auto _ : state) {
    const std::string cmd = "soffice -env:UserInstallation=file://" + dir +
                            "/profile --headless --convert-to xlsx --outdir '" + dir + "/out' '" + WorkbookPath() +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
  }
  state.counters["cells_per_s"] = benchmark::Counter(kCells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XlsToXlsx100kCellsLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
