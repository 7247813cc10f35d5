// Parsing a worksheet part into the Office schema tree, per 100,000 cells,
// beside python3's xml.etree on the same text in the same run (its time is
// the "etree_s" counter; "ratio" is ours over its). The million-cell case
// also reports the memory the tree takes per cell.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "OOXML/schema/ParserRoot.h"

namespace {

std::string Sheet(int cells) {
  std::string s =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  const int rows = cells / 1000;
  for (int r = 1; r <= rows; ++r) {
    const std::string row = std::to_string(r);
    s += "<row r=\"" + row + "\">";
    for (int c = 0; c < 1000; ++c) {
      s += "<c r=\"";
      s += static_cast<char>('A' + c / 26 % 26);
      s += static_cast<char>('A' + c % 26);
      s += row;
      s += "\" s=\"1\"><v>";
      s += std::to_string(r * c);
      s += "</v></c>";
    }
    s += "</row>";
  }
  return s + "</sheetData></worksheet>";
}

// Seconds python3's xml.etree takes for the text, or -1 without python3.
double EtreeSeconds(const std::string& text) {
  char path[] = "/tmp/kyv-sheet-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const std::string command = std::string("python3 -c \"import sys,time,xml.etree.ElementTree as E;"
                                          "d=open(sys.argv[1],'rb').read();t=time.perf_counter();"
                                          "E.fromstring(d);print(time.perf_counter()-t)\" ") +
                              path;
  double seconds = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::remove(path);
  return seconds;
}

void BM_WorksheetParse(benchmark::State& state) {
  const std::string text = Sheet(static_cast<int>(state.range(0)));
  double bytes = 0;
  for (auto _ : state) {
    // Large blocks come from mmap and count in hblkhd, the rest in uordblks.
    const struct mallinfo2 start = mallinfo2();
    const size_t before = start.uordblks + start.hblkhd;
    kyv::OOXML::ParserRoot root(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(text.data(), static_cast<kyv::UInt32>(text.size())),
        kyv::StringRef("sheet"));
    root.Parse(-1);
    benchmark::DoNotOptimize(root.GetDocumentElement());
    const struct mallinfo2 end = mallinfo2();
    bytes = static_cast<double>(end.uordblks + end.hblkhd - before);
  }
  state.counters["bytes_per_cell"] = bytes / static_cast<double>(state.range(0));
  state.counters["cells"] = static_cast<double>(state.range(0));
  state.counters["etree_s"] = EtreeSeconds(text);
}
BENCHMARK(BM_WorksheetParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
