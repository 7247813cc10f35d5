// A workbook of 20,000 rows by 10 columns of mixed formats (texts, General
// and fixed numbers, percentages, currency, dates, booleans) on two sheets,
// with a styled table on a third, made with python3-openpyxl and converted
// to PDF in memory; beside it, in the same run, LibreOffice converting the
// same file. Both are wall-clock times; the counters give cells and pages
// per second. The flow document is also built alone, for the heap it holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "bench/SofficeRatioKit.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Workbook/XLSXFile.h"
#include "PDF/PDFDoc.h"

namespace {

using namespace kyv;

const char kWorkbookScript[] = R"(
import datetime, sys
import openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.worksheet.table import Table, TableStyleInfo
wb = openpyxl.Workbook()
formats = ['General', '0.00', '#,##0', '0%', '"$"#,##0.00', 'yyyy-mm-dd', 'd-mmm-yy', 'General', '0.00E+00', '@']
for s in range(2):
    ws = wb.active if s == 0 else wb.create_sheet('Data%d' % s)
    ws.title = 'Data%d' % s
    for r in range(1, 10001):
        for c in range(10):
            if c == 0: v = 'item %d' % r
            elif c in (5, 6): v = datetime.date(2020, 1, 1) + datetime.timedelta(days=r % 1000)
            elif c == 7: v = (r % 2 == 0)
            elif c == 9: v = 'note %d' % (r % 97)
            else: v = (r * 37 + c * 11) % 10007 / 7.0
            cell = ws.cell(row=r, column=c + 1, value=v)
            cell.number_format = formats[c]
        if r % 50 == 0: ws.cell(row=r, column=1).font = Font(bold=True)
        if r % 25 == 0: ws.cell(row=r, column=2).fill = PatternFill('solid', fgColor='FFFFFF00')
    ws.oddFooter.center.text = 'Page &P of &N'
t = wb.create_sheet('Table')
t.append(['Name', 'Qty', 'Price'])
for r in range(200): t.append(['row %d' % r, r, r * 1.5])
tab = Table(displayName='T', ref='A1:C201')
tab.tableStyleInfo = TableStyleInfo(name='TableStyleMedium9', showRowStripes=True)
t.add_table(tab)
wb.save(sys.argv[1])
)";

struct Workbook {
  std::string dir;
  std::string path;
  std::string bytes;
  std::string error;
};

const Workbook& TheWorkbook() {
  static Workbook w = [] {
    Workbook out;
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
      out.error = "python3-openpyxl is not installed";
      return out;
    }
    char dir_template[] = "/tmp/kyv-xlsx-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) {
      out.error = "no temporary directory";
      return out;
    }
    out.dir = dir;
    out.path = out.dir + "/book.xlsx";
    std::ofstream(out.dir + "/make.py") << kWorkbookScript;
    if (std::system(("/usr/bin/python3 " + out.dir + "/make.py " + out.path).c_str()) != 0) {
      out.error = "the workbook could not be made";
      return out;
    }
    std::ifstream in(out.path, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
  }();
  return w;
}

// Tagged output (the default) and, for the structure's share, untagged.
void BM_WorkbookToPDF(benchmark::State& state, const char* options) {
  const Workbook& w = TheWorkbook();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  Int64 pages = 0;
  for (auto _ : state) {
    PDF::PDFDoc pdf;
    const OOXML::OfficeToPDFResult r = OOXML::ConvertWorkbookToPDF(
        reinterpret_cast<const UChar*>(w.bytes.data()), w.bytes.size(), pdf, options);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    pages += r.pages;
  }
  const double cells = 2 * 10000 * 10 + 3 * 201;
  state.counters["cells/s"] = benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_WorkbookToPDF, Tagged, "{\"ApplyPageBreaksToSheet\": true}")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_WorkbookToPDF, Untagged, "{\"ApplyPageBreaksToSheet\": true, \"structure_tag_level\": 1}")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The flow document alone: the sheets read and built into page tables, no
// layout. "held MB" is the heap the converter holds once built, with the
// cell records kept (as a caller inspecting them sees it) or dropped (as
// the PDF route does).
void BM_WorkbookFlowDocument(benchmark::State& state, bool release_cells) {
  const Workbook& w = TheWorkbook();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  JSONOptionsBase set(StringRef("{\"ApplyPageBreaksToSheet\": true}"));
  const OOXML::OfficeToPDFOptions options(set);
  double held = 0;
  for (auto _ : state) {
    const struct mallinfo2 before = mallinfo2();
    OOXML::XLSXFile file(std::make_unique<Filters::StdFile>(w.path.c_str(), Filters::StdFile::e_read_mode), &options);
    std::unique_ptr<OOXML::Excel2FlowConverter> converter = file.FlowDocProvider(nullptr);
    converter->SetReleaseCellsWhenBuilt(release_cells);
    benchmark::DoNotOptimize(converter->GetFlowDoc());
    const struct mallinfo2 after = mallinfo2();
    held = (static_cast<double>(after.uordblks + after.hblkhd) - static_cast<double>(before.uordblks + before.hblkhd)) /
           (1 << 20);
  }
  const double cells = 2 * 10000 * 10 + 3 * 201;
  state.counters["cells/s"] = benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["held MB"] = held;
}
BENCHMARK_CAPTURE(BM_WorkbookFlowDocument, CellsKept, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_WorkbookFlowDocument, CellsDropped, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LibreOfficeWorkbookToPDF(benchmark::State& state) {
  const Workbook& w = TheWorkbook();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  bench::TimeSofficeAlone(state, w.dir, w.path);
}
BENCHMARK(BM_LibreOfficeWorkbookToPDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
