// A 1,000-row Word table (made with python-docx) parsed and built into a
// flow table, against LibreOffice converting the same document to PDF in the
// same run: the counters give both times and their ratio. Skipped without
// python3-docx or soffice.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/FlowTableBuilder.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "ZIP/ZipFile.h"

using namespace kyv;

namespace {

// Times how long a Word table takes to go from XML text to a flow table, then sets that beside one
// full LibreOffice conversion of the same file. MakeWordTable has Python write the document,
// DocumentXml unpacks its main part, and BuildOnce parses that text and builds the table inside
// the timed loop. Failures in the preparation come back as empty strings, which the benchmark
// turns into a skip. The files live in one temporary folder that is removed at the end of a
// completed run.
constexpr int kRows = 1000;
constexpr int kColumns = 5;

// The name goes into the shell command unquoted, so pass a plain command name. The shell's exit
// status 0 means it was found.
bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string MakeWordTable(const std::string& dir) {
  const std::string script = dir + "/make_table.py";
  std::ofstream py(script);
  // A header row comes before the kRows body rows, so the table has 1,001 rows. In every tenth row
  // one cell spanning two columns replaces the second and third: row 20 holds r20c0, "span 20",
  // r20c3 and r20c4, four cells over five columns. The table is inserted before the body's last
  // element, as the section properties have to stay last.
  py << "import docx, sys\n"
        "from docx.oxml import parse_xml\n"
        "d = docx.Document()\n"
        "W = 'xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"'\n"
        "def cell(t, pr=''): return '<w:tc><w:tcPr><w:tcW w:w=\"1728\" w:type=\"dxa\"/>' + pr + '</w:tcPr><w:p><w:r><w:t>' + t + '</w:t></w:r></w:p></w:tc>'\n"
        "rows = ['<w:tr><w:trPr><w:tblHeader/></w:trPr>' + ''.join(cell('H%d' % c) for c in range(" << kColumns << ")) + '</w:tr>']\n"
        "for r in range(" << kRows << "):\n"
        "    cells = [cell('r%dc%d' % (r, c), '<w:shd w:val=\"clear\" w:fill=\"EEEEEE\"/>' if r % 2 else '') for c in range(" << kColumns << ")]\n"
        "    if r % 10 == 0: cells[1:3] = [cell('span %d' % r, '<w:gridSpan w:val=\"2\"/>')]\n"
        "    rows.append('<w:tr>' + ''.join(cells) + '</w:tr>')\n"
        "b = '<w:tblBorders>' + ''.join('<w:%s w:val=\"single\" w:sz=\"4\"/>' % e for e in ('top','left','bottom','right','insideH','insideV')) + '</w:tblBorders>'\n"
        "grid = '<w:tblGrid>' + '<w:gridCol w:w=\"1728\"/>' * " << kColumns << " + '</w:tblGrid>'\n"
        "tbl = parse_xml('<w:tbl ' + W + '><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/>' + b + '</w:tblPr>' + grid + ''.join(rows) + '</w:tbl>')\n"
        "body = d.element.body\n"
        "body.insert(len(body) - 1, tbl)\n"
        "d.save(sys.argv[1])\n";
  // Flushes the script to disk before Python reads it.
  py.close();
  const std::string docx = dir + "/table.docx";
  const std::string args = " '" + script + "' '" + docx + "' >/dev/null 2>&1";
  // Any failure, such as a missing docx module, gives an empty path that the caller checks.
  if (std::system(("/usr/bin/python3" + args).c_str()) != 0) return std::string();
  return docx;
}

std::string DocumentXml(const std::string& docx) {
  auto file = std::make_unique<Filters::StdFile>(UString(docx, TextEncoding::kUTF8), Filters::StdFile::e_read_mode);
  Filters::zip::ZipFile zip(std::move(file));
  std::unique_ptr<Filters::Filter> entry = zip.OpenEntry("word/document.xml");
  if (!entry) return std::string();
  Filters::FilterReader reader(*entry);
  std::string text;
  std::vector<UInt8> buffer(1 << 16);
  // Reads until a call returns 0 and appends just the n bytes it delivered, so a short read does
  // no harm.
  for (UInt32 n; (n = reader.Read(buffer.data(), static_cast<UInt32>(buffer.size()))) > 0;)
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
  return text;
}

// Parses the part and builds its table; the flow table's row count.
UInt32 BuildOnce(const std::string& xml) {
  OOXML::ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                         StringRef("document"));
  root.Parse(-1);
  XML::ParserBranchBase* tbl = nullptr;
  // Stops at the first table in document order. The pointer refers into the tree held by root,
  // which therefore has to stay alive until Build has finished.
  for (XML::DescendantIterator it(root.GetDocumentElement()); !it.AtEnd() && tbl == nullptr; it.Next())
    if (it.Current()->m_element_id == OOXML::Name::tbl) tbl = it.Current();
  if (tbl == nullptr) return 0;
  Layout::SimpleFlowDocument doc;
  // The section hands out the table, so doc must outlive the row count read at the end.
  Layout::SimpleTable* table = doc.GetCurrentSection()->AddTable();
  OOXML::WordConverterState state;
  // Set by hand because document.xml is the sole part read here; the document's settings part is
  // not consulted.
  state.compatibility_mode = 15;
  OOXML::FlowTableBuilder(state, *tbl, *table).Build();
  return table->NumRows();
}

void BM_WordTable1000RowsVsLibreOffice(benchmark::State& state) {
  if (!HaveTool("soffice")) {
    state.SkipWithError("soffice is missing: no LibreOffice comparison");
    return;
  }
  char tmpl[] = "/tmp/wordtable-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  const std::string docx = MakeWordTable(dir);
  // Extracted ahead of the loop, so unzipping is not part of the measured time.
  const std::string xml = docx.empty() ? std::string() : DocumentXml(docx);
  if (xml.empty()) {
    state.SkipWithError("python3-docx is missing: no LibreOffice comparison");
    return;
  }
  double ours = 0;
  UInt32 rows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    rows = BuildOnce(xml);
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // The average per iteration, in milliseconds; the max guards against dividing by zero.
  ours /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  const auto start = std::chrono::steady_clock::now();
  // A profile inside the temporary folder keeps the run apart from the user's own settings, and
  // creating it counts towards the start-up time. This single conversion runs after the loop,
  // outside the benchmark's own timing.
  const std::string cmd = "soffice -env:UserInstallation=file://" + dir + "/profile --headless --convert-to pdf --outdir '" +
                          dir + "' '" + docx + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    // There is no return here, so the folder is still removed below.
    state.SkipWithError("soffice failed");
  }
  const double office = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["rows"] = rows;
  state.counters["ours_ms"] = ours;
  state.counters["libreoffice_ms"] = office;
  // Below 1 means parsing and building took less time than LibreOffice's whole conversion: 20 ms
  // against 4,000 ms gives 0.005.
  state.counters["ratio"] = office > 0 ? ours / office : 0;
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_WordTable1000RowsVsLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
