// A workbook of 50,000 cells (5,000 rows by 10 columns) under four
// conditional formats (cell-is, colour scale, data bar, icon set), with ten
// pictures and two charts, made with python3-openpyxl and converted to PDF
// in memory; beside it, in the same run, LibreOffice converting the same
// file. Both are wall-clock times. Then the Word update entry point: round
// trips per second of a document with a table, with one cell filled.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "bench/SofficeRatioKit.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "PDF/PDFDoc.h"

namespace {

using namespace kyv;

// Generates one workbook with a Python script and times its conversion to PDF, in memory by the
// built-in converter and from disk by LibreOffice. TheWorkbook runs the script on first use and
// keeps the folder, path, bytes and any error for both benchmarks. The last benchmark is
// independent of it: it sends a small Word fixture through UpdateWordFromFlow and edits the flow
// document in a callback.
const char kWorkbookScript[] = R"(
import sys
import openpyxl
from openpyxl.chart import BarChart, LineChart, Reference
from openpyxl.drawing.image import Image
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, IconSetRule
from openpyxl.styles import PatternFill
from PIL import Image as Picture
wb = openpyxl.Workbook()
ws = wb.active
for r in range(1, 5001):
    for c in range(1, 11):
        ws.cell(row=r, column=c, value=(r * 37 + c * 11) % 101)
ws.conditional_formatting.add('A1:B5000', CellIsRule(operator='greaterThan', formula=['50'],
    fill=PatternFill('solid', bgColor='FFFF0000')))
ws.conditional_formatting.add('C1:D5000', ColorScaleRule(start_type='min', start_color='FF000000',
    mid_type='percentile', mid_value=50, mid_color='FF808080', end_type='max', end_color='FFFFFFFF'))
ws.conditional_formatting.add('E1:F5000', DataBarRule(start_type='min', end_type='max', color='FF00B050'))
ws.conditional_formatting.add('G1:H5000', IconSetRule('3TrafficLights1', 'percent', [0, 33, 67]))
d = sys.argv[2]
for i in range(10):
    p = '%s/p%d.png' % (d, i)
    Picture.new('RGB', (120, 80), ((i * 25) % 256, 90, 200 - i * 15)).save(p)
    ws.add_image(Image(p), 'L%d' % (1 + i * 400))
for k, kind in enumerate((BarChart, LineChart)):
    chart = kind()
    chart.title = 'Chart %d' % (k + 1)
    chart.add_data(Reference(ws, min_col=1 + k, min_row=1, max_row=12), titles_from_data=False)
    ws.add_chart(chart, 'N%d' % (2 + k * 2000))
wb.save(sys.argv[1])
)";

// An empty error means the workbook is usable; check it before the other fields, which may be
// partly filled after a failure.
struct Workbook {
  std::string dir, path, bytes, error;
};

// The static keeps a failure as well as a success, so both benchmarks skip with the same message
// and the script is not tried again.
const Workbook& TheWorkbook() {
  static Workbook w = [] {
    Workbook out;
    // Tests the imports first, so that a missing module is reported apart from a script that
    // fails.
    if (std::system("/usr/bin/python3 -c 'import openpyxl, PIL' >/dev/null 2>&1") != 0) {
      out.error = "python3-openpyxl or python3-pil is not installed";
      return out;
    }
    char dir_template[] = "/tmp/kyv-xlsx-drawings-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) {
      out.error = "no temporary directory";
      return out;
    }
    out.dir = dir;
    out.path = out.dir + "/book.xlsx";
    std::ofstream(out.dir + "/make.py") << kWorkbookScript;
    // The script takes the workbook path first and the folder for its ten PNG files second. Its
    // cell values run from 0 to 100: row 1, column 1 holds (37 + 11) % 101 = 48, just under the
    // cell-is rule's limit of 50.
    if (std::system(("/usr/bin/python3 " + out.dir + "/make.py " + out.path + " " + out.dir).c_str()) != 0) {
      out.error = "the workbook could not be made";
      return out;
    }
    std::ifstream in(out.path, std::ios::binary);
    // The same file is held as bytes for the in-memory converter and by path for soffice, so both
    // convert identical input.
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
  }();
  return w;
}

void BM_WorkbookWithDrawingsToPDF(benchmark::State& state) {
  // Fetched before the loop, which keeps the making of the workbook out of the timing.
  const Workbook& w = TheWorkbook();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  Int64 pages = 0;
  for (auto _ : state) {
    PDF::PDFDoc pdf;
    const OOXML::OfficeToPDFResult r = OOXML::ConvertWorkbookToPDF(
        reinterpret_cast<const UChar*>(w.bytes.data()), w.bytes.size(), pdf, "{\"ApplyPageBreaksToSheet\": true}");
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      // SkipWithError does not leave a range-for loop by itself, hence the break.
      break;
    }
    pages += r.pages;
  }
  // A plain rate divides by the elapsed time without scaling by iterations, so the total is
  // multiplied out here: three iterations are 150,000 cells, and over 6 seconds that shows 25,000
  // cells/s. The pages are summed in the loop for the same reason.
  state.counters["cells/s"] = benchmark::Counter(50000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkbookWithDrawingsToPDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LibreOfficeWorkbookWithDrawingsToPDF(benchmark::State& state) {
  const Workbook& w = TheWorkbook();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  bench::TimeSofficeAlone(state, w.dir, w.path);
}
BENCHMARK(BM_LibreOfficeWorkbookWithDrawingsToPDF)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The committed table fixture through the update entry point, one cell's
// text filled on every round trip.
void BM_UpdateWordFromFlowRoundTrip(benchmark::State& state) {
  const std::string source = std::string(KYV_SOURCE_DIR) + "/tests/OOXML/data/word_docx/table3.docx";
  // The process id keeps simultaneous runs from writing to the same file, and the fixture itself
  // is not overwritten, so the next trip finds the original text again.
  const std::string out = "/tmp/kyv-update-bench-" + std::to_string(::getpid()) + ".docx";
  for (auto _ : state) {
    const OOXML::OfficeToPDFResult r = OOXML::UpdateWordFromFlow(source, out, [](Layout::SimpleFlowDocument& doc) {
      // Walks the body with an explicit stack instead of recursion. Later siblings are popped
      // first, which does not matter because the run is recognised by its text, not its position.
      std::vector<Layout::iContentElement*> work{doc.GetBody()};
      while (!work.empty()) {
        Layout::iContentElement* e = work.back();
        work.pop_back();
        if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
          // The whole text of the run has to match; a run that merely contains r1c1 is left alone.
          if (run->GetText() == StringRef("r1c1")) run->SetText(StringRef("filled"));
        } else if (Layout::iContentNode* n = e->AsContentNode()) {
          for (Layout::iContentElement* k = n->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
        }
      }
    });
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      break;
    }
  }
  std::error_code ec;
  // The error_code overload does not throw when there is no output to remove, as after a failed
  // round trip.
  std::filesystem::remove(out, ec);
  state.counters["round trips/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateWordFromFlowRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
