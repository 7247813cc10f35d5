// Page counting on a 200,000-page document: the first count walks the tree
// (loading every page object), later counts and PageBegin use what the
// document kept. Run with --benchmark_filter=PageCount.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"

namespace {

constexpr int kPages = 200000;
constexpr int kPerNode = 500;

// Catalog 1, root 2, nodes 3.., then the pages; a correct xref table, or with
// `xref_stream` a cross-reference stream (entries of 1, 4 and 2 bytes,
// unfiltered). The intermediate nodes have /Count unless `node_counts` is
// false.
std::string MakeBigPdf(bool node_counts, bool xref_stream = false) {
  {
    const int nodes = kPages / kPerNode;
    const int first_page = 3 + nodes;
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets(size_t(first_page + kPages), 0);
    auto begin = [&](int num) {
      offsets[size_t(num)] = out.size();
      out += std::to_string(num) + " 0 obj\n";
    };
    begin(1);
    out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    out += "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [";
    for (int n = 0; n < nodes; ++n) out += std::to_string(3 + n) + " 0 R ";
    out += "] >>\nendobj\n";
    for (int n = 0; n < nodes; ++n) {
      begin(3 + n);
      out += "<< /Type /Pages /Parent 2 0 R ";
      if (node_counts) out += "/Count " + std::to_string(kPerNode) + " ";
      out += "/Kids [";
      for (int p = 0; p < kPerNode; ++p) out += std::to_string(first_page + n * kPerNode + p) + " 0 R ";
      out += "] >>\nendobj\n";
    }
    for (int p = 0; p < kPages; ++p) {
      begin(first_page + p);
      out += "<< /Type /Page /Parent " + std::to_string(3 + p / kPerNode) +
             " 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
    }
    const size_t xref = out.size();
    if (xref_stream) {
      std::string entries;
      auto entry = [&entries](unsigned type, size_t offset, unsigned gen) {
        const unsigned char bytes[7] = {static_cast<unsigned char>(type),         static_cast<unsigned char>(offset >> 24),
                                        static_cast<unsigned char>(offset >> 16), static_cast<unsigned char>(offset >> 8),
                                        static_cast<unsigned char>(offset),       static_cast<unsigned char>(gen >> 8),
                                        static_cast<unsigned char>(gen)};
        entries.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
      };
      entry(0, 0, 65535);
      for (size_t i = 1; i < offsets.size(); ++i) entry(1, offsets[i], 0);
      entry(1, xref, 0);  // the stream itself
      const size_t size = offsets.size() + 1;
      out += std::to_string(offsets.size()) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
             " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" + entries +
             "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
      return out;
    }
    out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t i = 1; i < offsets.size(); ++i) {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
}

const std::string& BigPdf() {
  static const std::string pdf = MakeBigPdf(true);
  return pdf;
}

// The first count after opening: one walk over every page.
void BM_PageCountFirst(benchmark::State& state) {
  const std::string& pdf = BigPdf();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<kyv::PDF::PDFDoc>(pdf.data(), pdf.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(doc->GetPageCount());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PageCountFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the document: reading its 200,000-entry cross-reference table, or
// the same entries as a cross-reference stream (1).
void BM_OpenBigCrossReference(benchmark::State& state) {
  static const std::string table = MakeBigPdf(true);
  static const std::string stream = MakeBigPdf(true, true);
  const std::string& pdf = state.range(0) ? stream : table;
  for (auto _ : state) {
    auto doc = std::make_unique<kyv::PDF::PDFDoc>(pdf.data(), pdf.size());
    benchmark::DoNotOptimize(doc.get());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenBigCrossReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every later GetPageCount plus PageBegin, as a page loop makes them.
void BM_PageCountAgain(benchmark::State& state) {
  const std::string& pdf = BigPdf();
  kyv::PDF::PDFDoc doc(pdf.data(), pdf.size());
  benchmark::DoNotOptimize(doc.GetPageCount());
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc.GetPageCount());
    kyv::PDF::PageIterator it = doc.PageBegin();
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_PageCountAgain)->Unit(benchmark::kMicrosecond);

// PageFind at spread-out numbers in a tree whose intermediate nodes lack
// /Count: the document remembers each node's leaf count after counting it.
void BM_PageFindWithoutNodeCounts(benchmark::State& state) {
  static const std::string pdf = MakeBigPdf(false);
  kyv::PDF::PDFDoc doc(pdf.data(), pdf.size());
  benchmark::DoNotOptimize(doc.PageFind(kPages).GetPageNumber());
  kyv::Int32 number = 1;
  for (auto _ : state) {
    number = (number + 7919) % kPages + 1;
    benchmark::DoNotOptimize(doc.PageFind(number).GetPageNumber());
  }
}
BENCHMARK(BM_PageFindWithoutNodeCounts)->Unit(benchmark::kMicrosecond);

}  // namespace
