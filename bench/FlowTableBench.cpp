// Flow tables: a 20-column table of 2,000 rows under two repeated header
// rows, laid out and written as PDF pages in memory, against LibreOffice's
// conversion of a Word document holding the same table (made with
// python-docx, converted by soffice in the same run; skipped when either is
// missing); and nested automatic tables, whose cost must grow with their
// cell count, not with their depth.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

// Both constants are also pasted into the Python script. They give 40,000 body cells, plus 40 in
// the two header rows.
constexpr int kColumns = 20;
constexpr int kRows = 2000;

// Row 3, column 7 gives "r3c7". The script formats its cells with the same pattern, so the two
// tables hold equal text.
std::string CellWord(int row, int col) { return "r" + std::to_string(row) + "c" + std::to_string(col); }

// Margins of 36 points are the script's half inch, and the font and size match its Normal style.
// Keep these in step, since line and page breaks depend on them.
void BuildTable(SimpleFlowDocument& doc) {
  doc.GetDefaultSectionDescription().SetMargins(36, 36, 36, 36);
  StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Sans"));
  style->SetFontSize(7);
  SimpleTable* t = doc.GetCurrentSection()->AddTable();
  t->SetNumColumns(kColumns);
  t->SetPreferredWidth(WidthSpec{1, 100});
  t->SetDefaultCellPadding(PaddingX4(40, 20, 40, 20));
  SimpleBorder line;
  // Ten fortieths are a quarter point, the same as the script's w:sz of 2, which Word counts in
  // eighths of a point.
  line.SetThickness(10).SetStyle(Single).SetColor(0xFF000000);
  // Four outer sides here and two inner borders below make up the six edges named in the script's
  // tblBorders.
  for (Int32 s = 0; s < 4; ++s) t->TableStyle().SetBorder(s, line);
  t->TableStyle().SetInnerBorder(0, line);
  t->TableStyle().SetInnerBorder(1, line);
  // The header rows are added ahead of all body rows and both carry the flag, as both carry
  // tblHeader in the script.
  for (int h = 0; h < 2; ++h) {
    SimpleTableRow* r = t->AddRow();
    r->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
    for (int c = 0; c < kColumns; ++c) r->AddCell()->AddParagraph(style)->AppendText(StringRef("H" + std::to_string(c)));
  }
  for (int row = 0; row < kRows; ++row) {
    SimpleTableRow* r = t->AddRow();
    for (int c = 0; c < kColumns; ++c) r->AddCell()->AddParagraph(style)->AppendText(StringRef(CellWord(row, c)));
  }
}

// Runs one complete conversion and returns the page count, with the saved size in `bytes`. The PDF
// document is local, so the saved buffer is not used beyond this function; only the two numbers
// leave it.
Int32 LayOutToPdf(SimpleFlowDocument& doc, UInt32& bytes) {
  PDF::PDFDoc pdf;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(pdf, &info);
  PaginationDescription description(doc.GetDefaultSectionDescription());
  std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, writer, &info);
  pagination->Core().SetUpFonts(PaginationFontOptions());
  // Each call lays out and writes one page, and false ends the loop.
  while (pagination->PaginateNextPage()) {
  }
  pagination->Finish();
  const char* out = nullptr;
  // Cleared first, so the caller never sees the size left by an earlier iteration.
  bytes = 0;
  pdf.GetSDFDoc()->Save(out, bytes, 0, nullptr, "%PDF-1.7");
  return pdf.GetPageCount();
}

// Building the table is inside the timed loop along with its layout. Pages are summed over the
// iterations, while the byte count is overwritten each time and so reports the last document
// alone.
void BM_FlowTable20x2000ToPdf(benchmark::State& state) {
  Int64 pages = 0;
  UInt32 bytes = 0;
  for (auto _ : state) {
    SimpleFlowDocument doc;
    BuildTable(doc);
    pages += LayOutToPdf(doc, bytes);
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages) / state.iterations());
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["pdf_bytes"] = bytes;
}
BENCHMARK(BM_FlowTable20x2000ToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// True when the shell finds the command, judged by the exit status with all output discarded.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The same table as a Word document, made once per run.
std::string MakeDocx(const std::string& dir) {
  const std::string script = dir + "/make_table.py";
  // The script inserts the table before the body's last child, because that is the section
  // properties element, which has to stay last. The table width of 5000 is in fiftieths of a
  // percent, so it means 100 percent.
  std::ofstream py(script);
  // The table's XML is built as text and parsed once: filling 40,000
  // cells through python-docx's cell objects takes many minutes.
  py << "import docx, sys\n"
        "from docx.oxml import parse_xml\n"
        "from docx.shared import Pt, Inches\n"
        "d = docx.Document()\n"
        "s = d.sections[0]\n"
        "s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = Inches(0.5)\n"
        "st = d.styles['Normal']\n"
        "st.font.name = 'Liberation Sans'\n"
        "st.font.size = Pt(7)\n"
        "W = 'xmlns:w=\\\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\\\"'\n"
        "def cell(t): return '<w:tc><w:tcPr><w:tcW w:w=\\\"0\\\" w:type=\\\"auto\\\"/></w:tcPr><w:p><w:r><w:t>' + t + '</w:t></w:r></w:p></w:tc>'\n"
        "rows = []\n"
        "for h in range(2):\n"
        "    rows.append('<w:tr><w:trPr><w:tblHeader/></w:trPr>' + ''.join(cell('H%d' % c) for c in range(" << kColumns << ")) + '</w:tr>')\n"
        "for r in range(" << kRows << "):\n"
        "    rows.append('<w:tr>' + ''.join(cell('r%dc%d' % (r, c)) for c in range(" << kColumns << ")) + '</w:tr>')\n"
        "b = '<w:tblBorders>' + ''.join('<w:%s w:val=\\\"single\\\" w:sz=\\\"2\\\"/>' % e for e in ('top','left','bottom','right','insideH','insideV')) + '</w:tblBorders>'\n"
        "grid = '<w:tblGrid>' + '<w:gridCol/>' * " << kColumns << " + '</w:tblGrid>'\n"
        "tbl = parse_xml('<w:tbl ' + W + '><w:tblPr><w:tblW w:w=\\\"5000\\\" w:type=\\\"pct\\\"/>' + b + '</w:tblPr>' + grid + ''.join(rows) + '</w:tbl>')\n"
        "body = d.element.body\n"
        "body.insert(len(body) - 1, tbl)\n"
        "d.save(sys.argv[1])\n";
  // The script must be complete on disk before Python is started on it.
  py.close();
  const std::string docx = dir + "/table.docx";
  // The system's python3 carries python-docx when the package is installed.
  const std::string args = " '" + script + "' '" + docx + "' >/dev/null 2>&1";
  // The interpreter on the path is tried first, and the system's only if that fails. When neither
  // succeeds, the empty string tells the caller to skip.
  if (std::system(("python3" + args).c_str()) != 0 && std::system(("/usr/bin/python3" + args).c_str()) != 0)
    return std::string();
  return docx;
}

// The Word document is made once before the loop, so neither Python nor the script counts towards
// the conversion time.
void BM_FlowTable20x2000LibreOffice(benchmark::State& state) {
  if (!Have("soffice")) {
    state.SkipWithError("soffice is missing: no LibreOffice comparison");
    return;
  }
  // An array and not a string pointer, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/flowtable-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  const std::string docx = MakeDocx(dir);
  if (docx.empty()) {
    state.SkipWithError("python3-docx is missing: no LibreOffice comparison");
    return;
  }
  Int64 pages = 0;
  for (auto _ : state) {
    // The separate profile keeps a running office instance or the user's settings from affecting
    // the result. Output goes to the same directory under the document's base name, which is how
    // table.pdf is found below.
    const std::string cmd = "soffice -env:UserInstallation=file://" + dir + "/profile --headless --convert-to pdf --outdir '" +
                            dir + "' '" + docx + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
    // The page count is taken with the clock stopped. It stays 0 if qpdf cannot be run or prints
    // no number, without making the benchmark fail.
    state.PauseTiming();
    FILE* p = popen(("qpdf --show-npages '" + dir + "/table.pdf' 2>/dev/null").c_str(), "r");
    int n = 0;
    if (p != nullptr) {
      if (std::fscanf(p, "%d", &n) != 1) n = 0;
      pclose(p);
    }
    pages += n;
    state.ResumeTiming();
  }
  // A failure in the first conversion can leave no completed iterations, hence the lower bound of
  // 1.
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages) / std::max<Int64>(1, state.iterations()));
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  // Removes the script, the document, the PDF and the office profile together, also after a failed
  // conversion.
  std::system(("rm -rf '" + dir + "'").c_str());
}
// Measured by wall clock because the work happens in another process, and held to two iterations
// because each is slow.
BENCHMARK(BM_FlowTable20x2000LibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Automatic tables nested eight deep, each level holding `cells` cells
// beside the nested one: time per cell stays flat as the count grows.
void BM_FlowTableNestedAuto(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  for (auto _ : state) {
    SimpleFlowDocument doc;
    // Points at whatever receives the next table: the section at first, then the last cell of the
    // row just built. Both offer the same calls, so one loop builds all eight levels.
    iContentNode* at = doc.GetCurrentSection();
    for (int depth = 0; depth < 8; ++depth) {
      SimpleTable* t = at->AddTable();
      t->SetAutoLayout(true);
      SimpleTableRow* r = t->AddRow();
      for (int c = 0; c < cells; ++c) r->AddCell()->AddParagraph()->AppendText(StringRef("w" + std::to_string(c)));
      // Added after the text cells, so the nested table always sits in the last cell of its row.
      // With 2 cells, each level has a row of three.
      at = r->AddCell();
    }
    at->AddParagraph()->AppendText(StringRef("innermost"));
    PaginationDescription description(doc.GetDefaultSectionDescription());
    ConversionRunInfo info;
    // A shared stream takes the place of the PDF writer, and no PDF document is created or saved,
    // so the time is that of building and laying out the model.
    std::unique_ptr<SimplePagination> pagination =
        doc.CreatePagination(description, NullContentStream::Shared(), &info);
    pagination->Core().SetUpFonts(PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
  }
  // Counts the text cells of the eight levels, 256 per iteration for 32 cells. The eight cells
  // that only carry the nesting are left out.
  state.SetItemsProcessed(state.iterations() * cells * 8);
}
// Each argument is four times the one before, while the depth stays at eight, so the items per
// second can be compared directly across the three sizes.
BENCHMARK(BM_FlowTableNestedAuto)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
