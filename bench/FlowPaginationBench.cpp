// 2,000 generated paragraphs (Letter, 1-inch margins, 11 pt Liberation Serif,
// justified, hyphenation on) laid out by the flow engine and written as PDF
// pages into a document saved in memory, against groff -Tps on the same
// words (.ll 6.5i, .ps 11, .vs 13, .ad b, .hy) in the same run. The groff
// case is skipped with a message when groff is not installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// Shared by both cases through Paragraphs(), so the two programs set the same amount of text.
constexpr int kParagraphs = 2000;

// The text is generated on the first call and kept, so both benchmarks read the very same strings.
const std::vector<std::string>& Paragraphs() {
  static const std::vector<std::string> paragraphs = [] {
    static const char* const words[] = {
        "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on",
        "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had", "they",
        "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if", "more", "when",
        "will", "would", "who", "so", "no", "document", "paragraph", "typesetting", "justification",
        "hyphenation", "pagination", "characteristics", "international", "representation", "understanding",
        "administration", "responsibility", "environmental", "communication", "development", "government",
        "information", "performance", "particularly", "significant", "considerable", "extraordinary",
        "measurement", "possibility", "relationship", "organization", "independent", "experience", "knowledge",
        "structure", "individual", "political", "economic", "questions", "beautiful", "mountain", "river",
        "quickly", "brown", "foxes", "jumped", "over", "lazy", "dogs", "while", "printers", "compose", "pages"};
    const size_t count = sizeof words / sizeof *words;
    std::vector<std::string> out;
    // A fixed seed makes the words identical from run to run, which keeps timings and page counts
    // comparable.
    UInt32 seed = 20241217;
    auto next = [&] {
      // The product wraps at 32 bits, and the result is the upper half, 0 to 65535. The low bits
      // are dropped because they repeat with short periods.
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    for (int p = 0; p < kParagraphs; ++p) {
      // The remainder is 0 to 80, so a paragraph has between 40 and 120 words.
      const int n = 40 + static_cast<int>(next() % 81);
      std::string text;
      for (int w = 0; w < n; ++w) {
        if (w != 0) text += ' ';
        text += words[next() % count];
      }
      text += '.';
      out.push_back(text);
    }
    return out;
  }();
  return paragraphs;
}

// Each iteration builds the model, paginates it and saves the PDF, so all three are in the time.
// The counterpart on the groff side likewise starts from plain text in every iteration.
void BM_FlowPaginateToPDF(benchmark::State& state) {
  Int64 pages = 0;
  for (auto _ : state) {
    Layout::SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    Layout::StyleRef<Layout::iParagraphStyle> style = flow.GetStyleManager().CreateParagraphStyle();
    style->SetFontFace(StringRef("Liberation Serif"));
    style->SetFontSize(11);
    // An exact height equals groff's .vs 13, so both sides stack lines at the same pitch; a height
    // taken from the font could change the page count.
    style->SetLineHeightExactly(13);
    style->SetJustification(4);  // both edges
    // The setting is a negative one: false is what leaves hyphenation on, to match .hy in the
    // groff input.
    style->SetSuppressAutoHyphens(false);
    for (const std::string& text : Paragraphs()) {
      Layout::SimpleParagraph* p = flow.GetCurrentSection()->AddParagraph(style);
      p->AppendText(StringRef(text));
    }
    PDF::PDFDoc doc;
    // Given to both the writer and the pagination, and read afterwards for the error text. It is
    // declared ahead of them so that it outlives both.
    Layout::ConversionRunInfo info;
    PDF::FlowToPDFStream writer(doc, &info);
    Layout::PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<Layout::SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
    // Done after the pagination exists and before its first page is requested.
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    while (pagination->PaginateNextPage()) {
    }
    pagination->Finish();
    // The page loop also ends without saying why, so failure is asked for separately, before
    // anything is saved or counted. The first recorded error becomes the message, and the
    // emptiness test guards the index 0.
    if (pagination->Failed()) {
      state.SkipWithError(info.Errors().empty() ? "pagination failed" : info.Errors()[0].c_str());
      return;
    }
    const char* out = nullptr;
    UInt32 size = 0;
    doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
    pages += doc.GetPageCount();
  }
  // Pages per document, not a running total; compare it with the groff counter to see whether both
  // sides did similar work.
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations());
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlowPaginateToPDF)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroffPostScript(benchmark::State& state) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    state.SkipWithError("groff is not installed: the peer case is skipped");
    return;
  }
  // Raw troff with 1-inch margins from two traps.
  std::string input = ".pl 11i\n.po 1i\n.ll 6.5i\n.ps 11\n.vs 13\n.ad b\n.hy\n.ft R\n"
                      ".de hd\n'sp 1i\n..\n.de fo\n'bp\n..\n.wh 0 hd\n.wh -1i fo\n";
  // The .br request ends each paragraph; without it groff would fill all the texts into one. Each
  // text is a single line starting with a letter, so none can be mistaken for a request, which
  // starts with a dot or an apostrophe.
  for (const std::string& text : Paragraphs()) input += text + "\n.br\n";
  // The process id keeps two benchmark runs at the same time from overwriting each other's input.
  const std::string path = "/tmp/kyv_flow_bench_" + std::to_string(::getpid()) + ".tr";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  Int64 pages = 0;
  for (auto _ : state) {
    // A new groff process is started per iteration, and its start-up is part of the time. Its
    // messages are discarded so that they don't fill the report.
    FILE* p = popen(("groff -Tps '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
      state.SkipWithError("groff could not be started");
      break;
    }
    std::string ps;
    // The output is read in blocks until the pipe ends, so the time covers groff's complete
    // output, and the page comment can be looked for in one string.
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) ps.append(buf, got);
    pclose(p);
    // The last match is used because PostScript comments may defer the count with "(atend)" at the
    // top and give the number in the trailer. Skipping the nine characters of the marker leaves
    // the digits: "%%Pages: 12" adds 12.
    const size_t at = ps.rfind("%%Pages: ");
    if (at != std::string::npos) pages += std::atoll(ps.c_str() + at + 9);
  }
  // Reached after a normal end and after the break above, so the input file is removed either way.
  std::remove(path.c_str());
  // If the first start fails, no iteration may have completed, and the bound of 1 avoids a
  // division by zero.
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(std::max<Int64>(1, state.iterations()));
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
// groff runs as a child process, so only wall-clock time includes its work.
BENCHMARK(BM_GroffPostScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
