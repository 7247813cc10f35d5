// Parsing a worksheet part into the Office schema tree, per 100,000 cells,
// beside python3's xml.etree on the same text in the same run. "etree_s" is
// its best of three parses; "ratio" is our mean CPU time per parse over it
// and "ratio_best" our best over it (on a shared machine the least disturbed
// runs agree). The "expat_s" counter is Expat alone on the text, namespaces
// resolved and no handler set: the floor under any tree built on it. Both
// cases also report the memory the tree takes per cell, and "free_s" the
// best time to free the tree (not part of the parse times).
#include <benchmark/benchmark.h>

#include <expat.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Common/SlabAllocator.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/MappedFile.h"
#include "OOXML/schema/ParserRoot.h"
#include "OPC/Package.h"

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

// Seconds python3's xml.etree takes for the text (the best of three), or -1
// without python3.
double EtreeSeconds(const std::string& text) {
  char path[] = "/tmp/kyv-sheet-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const std::string command = std::string("python3 -c \"import sys,time,xml.etree.ElementTree as E;"
                                          "d=open(sys.argv[1],'rb').read();b=[]\n"
                                          "for i in range(3):\n"
                                          " t=time.perf_counter();E.fromstring(d);b.append(time.perf_counter()-t)\n"
                                          "print(min(b))\" ") +
                              path;
  double seconds = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::remove(path);
  return seconds;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of the best of three bare Expat parses of the text.
double ExpatSeconds(const std::string& text) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\xFE');
    const double start = CpuSeconds();
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    const double used = CpuSeconds() - start;
    XML_ParserFree(parser);
    if (ok && (best < 0 || used < best)) best = used;
  }
  return best;
}

void BM_WorksheetParse(benchmark::State& state) {
  const std::string text = Sheet(static_cast<int>(state.range(0)));
  double bytes = 0;
  double cpu = 0;
  double best = -1;
  double best_free = -1;
  for (auto _ : state) {
    // Heap blocks count in uordblks, large ones in hblkhd; the tree's own
    // mapped blocks are outside both. mallinfo2 walks the heap's free lists,
    // so it stays outside the timed part.
    const struct mallinfo2 start = mallinfo2();
    const size_t before = start.uordblks + start.hblkhd;
    const double cpu_start = CpuSeconds();
    auto root = std::make_unique<kyv::OOXML::ParserRoot>(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(text.data(), static_cast<kyv::UInt32>(text.size())),
        kyv::StringRef("sheet"));
    root->Parse(-1);
    benchmark::DoNotOptimize(root->GetDocumentElement());
    const double used = CpuSeconds() - cpu_start;
    cpu += used;
    if (best < 0 || used < best) best = used;
    const struct mallinfo2 end = mallinfo2();
    bytes = static_cast<double>(end.uordblks + end.hblkhd - before + root->MappedElementBytes());
    // Freeing the tree, apart from the parse.
    const double free_start = CpuSeconds();
    root.reset();
    const double freed = CpuSeconds() - free_start;
    if (best_free < 0 || freed < best_free) best_free = freed;
  }
  state.counters["free_s"] = best_free;
  state.counters["bytes_per_cell"] = bytes / static_cast<double>(state.range(0));
  state.counters["cells"] = static_cast<double>(state.range(0));
  const double etree = EtreeSeconds(text);
  state.counters["etree_s"] = etree;
  state.counters["expat_s"] = ExpatSeconds(text);
  state.counters["best_s"] = best;
  if (etree > 0) {
    state.counters["ratio"] = cpu / static_cast<double>(state.iterations()) / etree;
    state.counters["ratio_best"] = best / etree;
  }
}
BENCHMARK(BM_WorksheetParse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The main part of the longest Word document of the developers' corpus
// (179 pages, 12.5 MB of markup), parsed from memory into the schema tree as
// the Word converter has it parsed: strings in the package's allocator.
// "expat_s" is Expat alone on the same text, as above; "tree_mb" the memory
// the tree and its strings take.
void BM_WordDocumentParse(benchmark::State& state) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/../office-corpus/docx/bug65649.docx";
  std::string text;
  try {
    kyv::OPC::Package package(std::make_unique<kyv::Filters::MappedFile>(kyv::UString(path, kyv::TextEncoding::kUTF8)),
                              std::make_shared<kyv::SlabAllocator>(4096));
    std::unique_ptr<kyv::Filters::Filter> in = package.OpenStream(kyv::StringRef("word/document.xml"));
    if (in) {
      std::vector<kyv::UInt8> bytes;
      kyv::Filters::FilterReader reader(in.get());
      reader.ReadAll(bytes);
      text.assign(bytes.begin(), bytes.end());
    }
  } catch (...) {
    text.clear();
  }
  if (text.empty()) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  double best = -1;
  double bytes = 0;
  for (auto _ : state) {
    const struct mallinfo2 heap = mallinfo2();
    auto strings = std::make_shared<kyv::SlabAllocator>(4096);
    const double start = CpuSeconds();
    auto root = std::make_unique<kyv::OOXML::ParserRoot>(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(text.data(), static_cast<kyv::UInt32>(text.size())),
        kyv::StringRef("word/document.xml"), strings);
    root->Parse(-1);
    benchmark::DoNotOptimize(root->GetDocumentElement());
    const double used = CpuSeconds() - start;
    if (best < 0 || used < best) best = used;
    const struct mallinfo2 after = mallinfo2();
    bytes = static_cast<double>(after.uordblks + after.hblkhd) - static_cast<double>(heap.uordblks + heap.hblkhd) +
            static_cast<double>(root->MappedElementBytes());
  }
  state.counters["best_s"] = best;
  state.counters["tree_mb"] = bytes / 1e6;
  state.counters["expat_s"] = ExpatSeconds(text);
}
BENCHMARK(BM_WordDocumentParse)->Unit(benchmark::kMillisecond)->Iterations(5);
