// Replace Text over one page of N one-line text boxes, each holding the
// word once: the checks of a changed box (its room, and its text over
// other text) look at the boxes near it, so the time grows with N, not
// with its square.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"

namespace {

using namespace kyv::Qestra;

// A page of `boxes` lines of Courier 10 in 40 columns 200 points apart,
// rows 30 points apart: each line its own box.
std::string ManyBoxesPdf(int boxes) {
  constexpr int kColumns = 40;
  const int rows = (boxes + kColumns - 1) / kColumns;
  const double width = kColumns * 200.0 + 72, height = rows * 30.0 + 72;
  std::string content;
  for (int i = 0; i < boxes; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "BT /F1 10 Tf %.2f %.2f Td (Item %d holds the word here) Tj ET\n",
                  36 + (i % kColumns) * 200.0, height - 36 - (i / kColumns) * 30.0, i);
    content += line;
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  char page[200];
  std::snprintf(page, sizeof page,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.0f %.0f] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>",
                width, height);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>"};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The argument is N. "warnings" counts what the replace said of the boxes
// (none on this page: every box keeps to its room, clear of the others).
void BM_ReplaceTextManyBoxesOnOnePage(benchmark::State& state) {
  const int boxes = int(state.range(0));
  const std::string stem = "/tmp/rastavo_bench_manyboxes_" + std::to_string(getpid());
  const std::string in = stem + ".pdf", out = stem + ".out.pdf";
  std::ofstream(in, std::ios::binary) << ManyBoxesPdf(boxes);
  ReplaceCounts counts;
  for (auto _ : state) {
    if (ReplaceTextInPdf(in, out, {{"word", "WORD", true, true, false}}, ReplaceSettings{}, &counts) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
  }
  // RASTAVO_BENCH_DUMP=path keeps the replaced file, to compare outputs.
  if (const char* dump = std::getenv("RASTAVO_BENCH_DUMP")) {
    std::ifstream from(out, std::ios::binary);
    std::ofstream(std::string(dump) + ".manyboxes." + std::to_string(boxes) + ".pdf", std::ios::binary) << from.rdbuf();
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  state.counters["replaced"] = double(counts.replaced);
  state.counters["warnings"] = double(counts.warnings.size());
}

BENCHMARK(BM_ReplaceTextManyBoxesOnOnePage)->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
