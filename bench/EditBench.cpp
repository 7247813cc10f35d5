// The editing engine editing text: one character deleted and inserted
// again in a 2,000-character justified paragraph, each edit reflowed
// (edits/s), and the reflow of every paragraph of a 20-page story; beside
// pdftotext reading the story, which the reflow aims to stay within five
// times of; and a long paste of bold and italic words, as one paste and as
// the characters one by one, each formatted as it went in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlformatted.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "bench/PdfToTextKit.h"
#include "bench/TextLineKit.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv::Qestra;
using bench::CutLines;

// A paragraph of about 2,000 characters in lines of Helvetica 10.
std::string ParagraphPdf() {
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do"};
  std::string content;
  float y = 740;
  int chars = 0;
  for (int line = 0; chars < 2000; ++line) {
    std::string text;
    for (int w = 0; text.size() < 80; ++w) text += std::string(text.empty() ? "" : " ") + words[(line * 7 + w) % 10];
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    chars += int(text.size());
    y -= 12;
  }
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

void BM_EditJustifiedParagraph(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  const std::string path = "/tmp/edit_bench_para_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path, std::ios::binary) << ParagraphPdf();
  XQDoc* doc = xqDocOpen(path.c_str());
  XQPage* page = doc ? xqDocGetPage(doc, 0) : nullptr;
  if (!page || xqPageLoadContent(page) != 0) {
    state.SkipWithError("the paragraph does not open");
    return;
  }
  std::vector<XQTextLine*> lines = CutLines(page);
  xqTLGalleyCreate(lines[0], XQRect{760, 72, 72, 500}, 0);
  // One paragraph: the line ends go, the last line ends it, justified.
  xqTLAppendControl(lines.back(), kXQCharParaEnd);
  xqTLSetTextAlign(lines[0], 'F');
  int64_t edits = 0;
  XQTextLine* middle = lines[lines.size() / 2];
  for (auto _ : state) {
    const int at = std::min(5, middle->count - 1);
    auto* c = reinterpret_cast<XQTextVisual*>(xqTLGetChar(middle, at));
    ichar* u = xqTextUnicodeWide(&c->header);
    const ichar ch = u && u[0] ? u[0] : ichar('e');
    std::free(u);
    xqTLDeleteChar(middle, at);
    xqTLReflow(middle);
    xqTLInsertChar(middle, at, ch, nullptr, 0, nullptr, nullptr);
    xqTLReflow(middle);
    edits += 2;
  }
  state.counters["edits/s"] = benchmark::Counter(double(edits), benchmark::Counter::kIsRate);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}
BENCHMARK(BM_EditJustifiedParagraph)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A page of Helvetica text with the bold and oblique faces at hand, and the
// records of a paste of words alternately bold and italic.
std::string PastePdf() {
  const std::string content = "BT /F1 10 Tf 72 740 Td (The paste goes in before this line.) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding /WinAnsiEncoding >>"});
}

std::vector<xqFormattedChar> PasteRecords(int chars) {
  const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet"};
  std::vector<xqFormattedChar> out;
  for (int w = 0; int(out.size()) < chars; ++w) {
    const std::string word = std::string(words[w % 5]) + " ";
    for (char ch : word) {
      xqFormattedChar r;
      r.code = uint16_t(ch);
      r.flags = w % 2 ? kXQFmtItalic : kXQFmtBold;
      out.push_back(r);
    }
  }
  out.resize(size_t(chars));
  out.push_back(xqFormattedChar{});
  return out;
}

// The paste of state.range(0) characters into the line, then taken back.
template <typename Paste>
void PasteBench(benchmark::State& state, Paste paste) {
  kyv::Korvane::Initialize("");
  xqdInit();
  const std::string path = "/tmp/edit_bench_paste_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path, std::ios::binary) << PastePdf();
  XQDoc* doc = xqDocOpen(path.c_str());
  XQPage* page = doc ? xqDocGetPage(doc, 0) : nullptr;
  if (!page || xqPageLoadContent(page) != 0) {
    state.SkipWithError("the page does not open");
    return;
  }
  std::vector<XQTextLine*> lines = CutLines(page);
  xqTLGalleyCreate(lines[0], XQRect{760, 72, 72, 500}, 0);
  xqTLAppendControl(lines.back(), kXQCharParaEnd);
  const std::vector<xqFormattedChar> records = PasteRecords(int(state.range(0)));
  int64_t chars = 0;
  for (auto _ : state) {
    paste(lines[0], records.data());
    xqTLReflow(lines[0]);
    chars += state.range(0);
    state.PauseTiming();
    while (xqDocUndoCount(doc) > 0) xqDocUndo(doc);
    state.ResumeTiming();
  }
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

void BM_PasteFormatted(benchmark::State& state) {
  PasteBench(state, [](XQTextLine* line, const xqFormattedChar* records) {
    xqTLInsertFormatted(line, 0, records, 0, nullptr);
  });
}
BENCHMARK(BM_PasteFormatted)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// How a paste went before: each character in and formatted at once, its
// face set alone with a reflow of the box.
void BM_PasteFormattedOneByOne(benchmark::State& state) {
  PasteBench(state, [](XQTextLine* line, const xqFormattedChar* records) {
    XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
    edit.MarkTextEdit();
    if (!edit.CaptureChain(line)) return;
    int at = 0;
    for (const xqFormattedChar* r = records; r->code != 0; ++r, ++at) {
      if (xqTLInsertChar(line, at, r->code, r->font, r->size, nullptr, nullptr) != 0) break;
      xqTLApplyCharFormat(line, at, r);
    }
    edit.Commit();
  });
}
BENCHMARK(BM_PasteFormattedOneByOne)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& Story() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/xqd/data/long.pdf";
  return path;
}

void BM_ReflowStory(benchmark::State& state) {
  kyv::Korvane::Initialize("");
  xqdInit();
  XQDoc* doc = xqDocOpen(Story().c_str());
  if (!doc) {
    state.SkipWithError("the story does not open");
    return;
  }
  std::vector<XQTextLine*> firsts;
  std::vector<XQPage*> pages;
  for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
    XQPage* page = xqDocGetPage(doc, i);
    xqPageLoadContent(page);
    const std::vector<XQTextLine*> lines = CutLines(page);
    if (!lines.empty()) {
      const XQRect media = xqPageGetMediaBox(page);
      XQVisual* g = xqTLGalleyCreate(lines[0], XQRect{media.top - 60, 60, 60, media.right - 60}, 0);
      xqTLGalleyAnalyse(xqTLGalleyOf(g));
      firsts.push_back(lines[0]);
    }
    pages.push_back(page);
  }
  int64_t lines_done = 0;
  for (auto _ : state) {
    for (XQTextLine* first : firsts) {
      for (XQTextLine* l = first; l; l = l->next) {
        xqTLMarkForReflow(l);
        ++lines_done;
      }
      xqTLReflow(first);
    }
    state.PauseTiming();
    // The steps the reflows made are dropped, so each round starts alike.
    while (xqDocUndoCount(doc) > 0) xqDocUndo(doc);
    state.ResumeTiming();
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines_done), benchmark::Counter::kIsRate);
  for (XQPage* p : pages) xqPageRelease(p);
  xqDocFree(doc);
}
BENCHMARK(BM_ReflowStory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfToTextStory(benchmark::State& state) { bench::TimePdfToText(state, "", Story()); }
BENCHMARK(BM_PdfToTextStory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
