// The editing engine building the text lines of a 20-page text document
// made by LibreOffice (characters/s, with the bytes held per character),
// and writing them back as galleys; beside pdftotext -bbox-layout reading
// the same file, which the engine aims to stay within three times of.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "bench/PdfToTextKit.h"
#include "bench/TextLineKit.h"

namespace {

using namespace kyv::Qestra;
using bench::CutLines;

// Opens one fixed PDF in each iteration of two engine benchmarks and cuts its pages into lines
// with CutLines; one case measures the lines, the other rewrites and saves them. A third case
// times pdftotext on the same path. Both engine cases initialise Korvane, then xqd, before
// opening, and handle each page in turn: load, cut, use the lines, release. Opening and freeing
// the document are timed too.
const std::string& LongDocument() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/xqd/data/long.pdf";
  return path;
}

void BM_TextLinesBuild(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  int64_t chars = 0;
  double bytes_per_char = 0;
  for (auto _ : state) {
    XQDoc* doc = xqDocOpen(LongDocument().c_str());
    if (!doc) {
      state.SkipWithError("the document does not open");
      return;
    }
    // Restarted for each document, so bytes/char describes the last iteration, while chars adds up
    // over all: three passes over 1,000 characters give 3,000.
    size_t held = 0, counted = 0;
    for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
      XQPage* page = xqDocGetPage(doc, i);
      xqPageLoadContent(page);
      // Read after the content is loaded, so the difference is the heap CutLines leaves in use,
      // the returned vector's own storage included.
      const size_t before = mallinfo2().uordblks;
      const std::vector<XQTextLine*> lines = CutLines(page);
      held += mallinfo2().uordblks - before;
      for (XQTextLine* l : lines) counted += size_t(xqTLCharCount(l));
      xqPageRelease(page);
    }
    chars += int64_t(counted);
    bytes_per_char = counted ? double(held) / double(counted) : 0;
    xqDocFree(doc);
  }
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  state.counters["bytes/char"] = bytes_per_char;
}
BENCHMARK(BM_TextLinesBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLinesWriteBack(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  // The process id keeps benchmarks running at the same time from writing to one file.
  const std::string out = "/tmp/text_line_bench_" + std::to_string(getpid()) + ".pdf";
  int64_t chars = 0;
  for (auto _ : state) {
    XQDoc* doc = xqDocOpen(LongDocument().c_str());
    if (!doc) {
      state.SkipWithError("the document does not open");
      return;
    }
    for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
      XQPage* page = xqDocGetPage(doc, i);
      xqPageLoadContent(page);
      const std::vector<XQTextLine*> lines = CutLines(page);
      if (!lines.empty()) {
        // One galley is made from the first line only; CutLines has already linked the later lines
        // after it. The emptiness check guards lines[0] on a page without text.
        xqTLGalleyCreate(lines[0], XQRect{770, 72, 72, 540}, 0);
        // Every line is rewritten: a shift by nothing marks it changed.
        for (XQTextLine* l : lines) {
          xqTLShiftLine(l, 0, 0);
          chars += xqTLCharCount(l);
        }
      }
      xqPageRelease(page);
    }
    // A failed save still goes on to xqDocFree, so the document is released either way.
    if (xqDocSave(doc, out.c_str()) != 0) state.SkipWithError("the document does not save");
    xqDocFree(doc);
  }
  std::remove(out.c_str());
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLinesWriteBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfToTextBboxLayoutLong(benchmark::State& state) {
  bench::TimePdfToText(state, "-bbox-layout", LongDocument());
}
BENCHMARK(BM_PdfToTextBboxLayoutLong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
