// The editing engine opening a 20-page text document and importing every
// page into visuals (objects/s), beside pdftotext -bbox-layout reading the
// same file: the engine aims for at most twice pdftotext's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "bench/PdfToTextKit.h"
#include "tests/support/PdfText.h"

namespace {

// Writes a plain PDF of kPages pages once per process and times two readers on that same file. The
// engine's side opens the document, walks and counts the visuals of each page and frees everything
// again within each iteration; the other side passes the path to TimePdfToText. Whichever
// benchmark runs first causes the file to be written.
constexpr int kPages = 20;
constexpr int kLines = 50;

// A page of text lines and a ruled box, in Helvetica.
std::string PageContent(int page) {
  std::string content = "0.5 w 40 40 532 712 re S\n";
  for (int line = 0; line < kLines; ++line) {
    // Lines step down by 14 points from 740, so the last of the 50 sits at 740 - 49 * 14 = 54,
    // still inside the box, whose lower edge is at 40.
    content += "BT /F1 10 Tf 50 " + std::to_string(740 - line * 14) + " Td (Page " +
               std::to_string(page + 1) + " line " + std::to_string(line + 1) +
               ": the quick brown fox jumps over the lazy dog) Tj ET\n";
  }
  return content;
}

const std::string& TextDocument() {
  static const std::string path = [] {
    // Entry n of this list is object n + 1. The empty second entry holds the place of the page
    // tree, object 2, until the page numbers are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
      // Taken before either push: the first page is object 4 with its content in 5, the next 6 and
      // 7.
      const int page = int(objects.size()) + 1;
      const std::string content = PageContent(i);
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
      objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                        "\nendstream");
      kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    // The process id keeps runs going on side by side from writing the same file.
    const std::string file = "/tmp/editing_import_bench_" + std::to_string(getpid()) + ".pdf";
    std::ofstream(file, std::ios::binary) << kyv::testing::PdfFromObjects(objects);
    return file;
  }();
  return path;
}

void BM_EngineImportAllPages(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  using namespace kyv::Qestra;
  xqdInit();
  const std::string& path = TextDocument();
  // Summed over every iteration, so the plain rate below needs no scaling by the iteration count.
  int64_t objects = 0;
  for (auto _ : state) {
    XQDoc* doc = xqDocOpen(path.c_str());
    if (!doc) {
      state.SkipWithError("the document does not open");
      return;
    }
    for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
      XQPage* page = xqDocGetPage(doc, i);
      // The walk ends before the page is released, and each page is released before the document
      // is freed.
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) ++objects;
      xqPageRelease(page);
    }
    xqDocFree(doc);
  }
  state.counters["objects/s"] = benchmark::Counter(double(objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineImportAllPages)->Unit(benchmark::kMillisecond);

void BM_PdfToTextBboxLayout(benchmark::State& state) {
  bench::TimePdfToText(state, "-bbox-layout", TextDocument());
}
BENCHMARK(BM_PdfToTextBboxLayout)->Unit(benchmark::kMillisecond);

}  // namespace
