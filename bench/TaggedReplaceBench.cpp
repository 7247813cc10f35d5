// Find and replace over a tagged document whose pages hold a structure-tree
// table each, many blocks of text and many thin drawn lines: the cost of
// reading the tree's tables per page and of looking for drawn decorations
// per galley, both of which once grew with the whole tree or the whole page
// for every page or line. The argument is the number of pages.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv::Qestra;

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page: twelve blocks of three lines, a thin rule between blocks and
// short strokes in the margin, and a three-by-three ruled table at the top.
std::string PageContent(int page) {
  std::string c;
  for (int block = 0; block < 12; ++block) {
    const int top = 640 - 48 * block;
    c += "BT /F1 10 Tf 12 TL 72 " + std::to_string(top) + " Td";
    for (int line = 0; line < 3; ++line) {
      c += " (the page " + std::to_string(page) + " block " + std::to_string(block) + " line " +
           std::to_string(line) + " of the text and the words) '";
    }
    c += " ET\n0.3 w 72 " + std::to_string(top - 40) + " m 500 " + std::to_string(top - 40) + " l S\n";
    for (int tick = 0; tick < 8; ++tick) {
      c += "20 " + std::to_string(top - 5 * tick) + " m 30 " + std::to_string(top - 5 * tick) + " l S\n";
    }
  }
  for (int x = 72; x <= 372; x += 100) c += std::to_string(x) + " 680 0.5 90 re f\n";
  for (int y = 680; y <= 770; y += 30) c += "72 " + std::to_string(y) + " 300.5 0.5 re f\n";
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      c += "BT /F1 9 Tf " + std::to_string(80 + 100 * col) + " " + std::to_string(750 - 30 * row) +
           " Td (the cell " + std::to_string(row) + std::to_string(col) + ") Tj ET\n";
    }
  }
  return c;
}

// Objects: 1 catalog, 2 pages, 3 font, 4 tree root, then per page its page,
// content, table, three rows and nine cells (15 objects).
std::string TaggedDocument(int pages) {
  const int first = 5, per = 15;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> >>"};
  std::string kids, tables;
  for (int p = 0; p < pages; ++p) {
    kids += std::to_string(first + per * p) + " 0 R ";
    tables += std::to_string(first + per * p + 2) + " 0 R ";
  }
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Type /StructTreeRoot /K [" + tables + "] >>");
  for (int p = 0; p < pages; ++p) {
    const int page = first + per * p, table = page + 2;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back(Stream(PageContent(p)));
    objects.push_back("<< /S /Table /P 4 0 R /Pg " + std::to_string(page) + " 0 R /K [" + std::to_string(table + 1) +
                      " 0 R " + std::to_string(table + 2) + " 0 R " + std::to_string(table + 3) + " 0 R] >>");
    for (int row = 0; row < 3; ++row) {
      const int cell = table + 4 + 3 * row;
      objects.push_back("<< /S /TR /P " + std::to_string(table) + " 0 R /K [" + std::to_string(cell) + " 0 R " +
                        std::to_string(cell + 1) + " 0 R " + std::to_string(cell + 2) + " 0 R] >>");
    }
    for (int cell = 0; cell < 9; ++cell) {
      objects.push_back("<< /S /TD /P " + std::to_string(table + 1 + cell / 3) + " 0 R >>");
    }
  }
  return kyv::testing::PdfFromObjects(objects);
}

void BM_ReplaceTaggedTablesAndRules(benchmark::State& state) {
  const int pages = int(state.range(0));
  const std::string in = "/tmp/rastavo_bench_tagged_" + std::to_string(getpid()) + ".pdf";
  const std::string out = "/tmp/rastavo_bench_tagged_out_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(in, std::ios::binary) << TaggedDocument(pages);
  ReplaceCounts counts;
  for (auto _ : state) {
    if (ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  state.counters["replaced"] = double(counts.replaced);
  state.counters["pages"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReplaceTaggedTablesAndRules)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
