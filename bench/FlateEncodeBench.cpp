// Flate encoding of page-content-like streams through our encoder, beside
// zlib's streaming deflate of the same bytes at the same level, for the cost
// a document's save pays per content stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "bench/ContentStreamKit.h"

namespace {

// Text shown line by line with a few rules and fills, as a laid-out page
// writes it; about `bytes` long.
std::string FlateBenchContent(size_t bytes) {
  // The draw further down uses rand.Below(15), so the number of words here and that bound must
  // change together.
  static const char* const kWords[] = {"the", "conversion", "of", "a", "page", "writes", "text", "and",
                                       "rules", "between", "cells", "with", "fonts", "sized", "twelve"};
  kyv::bench::Rand rand;
  std::string out;
  // Size is tested only before a line is added, so the result runs past `bytes` by part of the
  // last pass. The extra 256 makes room for that overrun, and the string still grows if a pass
  // needs more.
  out.reserve(bytes + 256);
  int line = 0;
  while (out.size() < bytes) {
    if (line % 40 == 0) out += "q 0.5 0.5 0.5 rg 72 " + std::to_string(700 - line % 700) + " 451 0.75 re f Q\n";
    out += "BT /F" + std::to_string(1 + rand.Below(3)) + " 11 Tf 1 0 0 1 72 " + std::to_string(720 - line % 700) +
           " Tm [(";
    for (unsigned w = 0, n = 6 + rand.Below(8); w < n; ++w) {
      // Either a plain space, or a break in the TJ array that closes the string, writes a negative
      // adjustment and opens the next string: "the" and "page" with 120 become (the)-120(page).
      if (w) out += rand.Below(4) == 0 ? ")-" + std::to_string(rand.Below(300)) + "(" : " ";
      out += kWords[rand.Below(15)];
    }
    out += ")] TJ ET\n";
    ++line;
  }
  return out;
}

// range(0) is the content size and range(1) the level. The whole encoder chain is built in each
// pass, so its set-up is part of the time.
void BM_FlateEncodeContent(benchmark::State& state) {
  const std::string content = FlateBenchContent(static_cast<size_t>(state.range(0)));
  const kyv::Int32 level = static_cast<kyv::Int32>(state.range(1));
  size_t made = 0;
  for (auto _ : state) {
    auto sink = std::make_unique<kyv::Filters::MemoryFilter>(4096, false);
    // Ownership of the sink moves into the encoder on the next line, so this raw pointer is kept
    // to read the count and must not be used once the encoder is gone.
    kyv::Filters::MemoryFilter* out = sink.get();
    kyv::Filters::FlateEncode encoder(std::move(sink), level, 4096, false, false);
    kyv::Filters::FilterWriter writer(encoder);
    writer.WriteBuffer(reinterpret_cast<const kyv::UChar*>(content.data()), static_cast<kyv::UInt32>(content.size()));
    // Count is read after the flush, because bytes still held in the layers above would not be in
    // it.
    writer.Flush();
    made = static_cast<size_t>(out->Count());
    benchmark::DoNotOptimize(made);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
  // Compressed size over plain size, so smaller is better: 4,096 bytes from 16,384 would show as
  // 0.25.
  state.counters["ratio"] = static_cast<double>(made) / static_cast<double>(content.size());
}

// zlib's own streaming deflate of the same stream, 4 KiB at a time.
void BM_ZlibDeflateContent(benchmark::State& state) {
  const std::string content = FlateBenchContent(static_cast<size_t>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  // The loop below hands deflate this one buffer and never drains it, so it has to hold the whole
  // compressed stream.
  std::vector<unsigned char> out(compressBound(static_cast<uLong>(content.size())) + 64);
  size_t made = 0;
  z_stream z{};
  deflateInit(&z, level);
  for (auto _ : state) {
    // Reset keeps the allocated state and the level but clears the totals, so total_out below
    // counts this pass alone.
    deflateReset(&z);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (size_t at = 0; at < content.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, content.size() - at);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
      z.avail_in = static_cast<uInt>(n);
      // Only the last piece finishes the stream. With 10,000 bytes the pieces are 4,096, 4,096 and
      // 1,808, and the third one reaches the end and gets Z_FINISH.
      deflate(&z, at + n == content.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    made = z.total_out;
    benchmark::DoNotOptimize(made);
  }
  deflateEnd(&z);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
  state.counters["ratio"] = static_cast<double>(made) / static_cast<double>(content.size());
}

}  // namespace

// Three sizes by four levels give twelve runs. Keep this list equal to the zlib one below, or the
// lines no longer pair up.
BENCHMARK(BM_FlateEncodeContent)->ArgsProduct({{2 << 10, 16 << 10, 256 << 10}, {1, 5, 6, 9}});
BENCHMARK(BM_ZlibDeflateContent)->ArgsProduct({{2 << 10, 16 << 10, 256 << 10}, {1, 5, 6, 9}});
