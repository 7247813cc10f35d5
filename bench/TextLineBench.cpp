// The editing engine building the text lines of a 20-page text document
// made by LibreOffice (characters/s, with the bytes held per character),
// and writing them back as galleys; beside pdftotext -bbox-layout reading
// the same file, which the engine aims to stay within three times of.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

namespace {

using namespace kyv::Qestra;

const std::string& LongDocument() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/xqd/data/long.pdf";
  return path;
}

// The page's text objects cut into lines by baseline, with a word boundary
// where a gap is wider than kerning, as the layout library will.
std::vector<XQTextLine*> CutLines(XQPage* page) {
  struct Item {
    XQVisual* v;
    float x, y;
  };
  std::vector<Item> items;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (!t->string || t->string->length == 0) continue;
    items.push_back({v, t->string->chars[0].x0, t->string->chars[0].y0});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::fabs(a.y - b.y) > 2 ? a.y > b.y : a.x < b.x;
  });
  std::vector<XQTextLine*> lines;
  std::vector<XQVisual*> run;
  for (size_t i = 0; i <= items.size(); ++i) {
    if (i == items.size() || (!run.empty() && std::fabs(items[i].y - items[i - 1].y) > 2)) {
      if (XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr)) {
        if (!lines.empty()) xqTLLink(lines.back(), line);
        lines.push_back(line);
      }
      run.clear();
      if (i == items.size()) break;
    }
    if (!run.empty()) {
      auto* prev = reinterpret_cast<XQTextVisual*>(items[i - 1].v);
      const float gap = items[i].x - prev->string->chars[prev->string->length - 1].x1;
      if (gap > 0.12f * (prev->size > 0 ? prev->size : 10)) run.push_back(nullptr);
    }
    run.push_back(items[i].v);
  }
  return lines;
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
    size_t held = 0, counted = 0;
    for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
      XQPage* page = xqDocGetPage(doc, i);
      xqPageLoadContent(page);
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
        xqTLGalleyCreate(lines[0], XQRect{770, 72, 72, 540}, 0);
        // Every line is rewritten: a shift by nothing marks it changed.
        for (XQTextLine* l : lines) {
          xqTLShiftLine(l, 0, 0);
          chars += xqTLCharCount(l);
        }
      }
      xqPageRelease(page);
    }
    if (xqDocSave(doc, out.c_str()) != 0) state.SkipWithError("the document does not save");
    xqDocFree(doc);
  }
  std::remove(out.c_str());
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLinesWriteBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfToTextBboxLayoutLong(benchmark::State& state) {
  const std::string command = "pdftotext -q -bbox-layout '" + LongDocument() + "' /dev/null";
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftotext is not installed");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pdftotext failed");
      return;
    }
  }
}
BENCHMARK(BM_PdfToTextBboxLayoutLong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
