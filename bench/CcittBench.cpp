// CCITT fax decoding through CCITTFaxDecode in bytes of decoded rows per
// second, beside libtiff's decoding of the same data, and Group 4 encoding.
// The page is a text-like A4 scan at 300 dpi (lines of glyph-sized marks,
// rules and a few filled areas), coded as Group 4 and as Group 3 (1-D, with
// end-of-line codes); a real scanned page of the corpus is decoded as well.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "Filters/CCITTFaxDecode.h"
#include "Filters/CCITTFaxEncode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "tests/Filters/FaxTestImages.h"
#include "tests/Filters/ImageCodecTestSupport.h"

namespace {

using kyv::UInt32;
using kyv::faxtest::Bytes;

// Times fax decoding and encoding on one synthetic page and decoding on a stored scan. The page is
// drawn once and coded once in each of the two formats, and the results stay in function-local
// statics that the benchmarks share. Decode runs a fresh decoder over such data and counts the
// bytes it yields; that count times the iterations gives the throughput. The libtiff benchmark
// takes the same Group 4 bytes, which keeps the two decoders comparable.
constexpr UInt32 kWidth = 2480, kHeight = 3508;

// Clamps the right and bottom edges to the page, so a mark may run past them. The start
// coordinates are unsigned and must not come from a subtraction that goes below zero.
void Fill(Bytes& img, UInt32 x0, UInt32 y0, UInt32 w, UInt32 h) {
  for (UInt32 y = y0; y < std::min(kHeight, y0 + h); ++y)
    for (UInt32 x = x0; x < std::min(kWidth, x0 + w); ++x) kyv::faxtest::SetPixel(img, kWidth, x, y);
}

const Bytes& Page() {
  static const Bytes page = [] {
    Bytes img(kyv::faxtest::RowBytes(kWidth) * kHeight, 0);
    // A fixed seed gives the same mt19937 sequence on every platform, and plain % keeps it so,
    // where a standard distribution could differ between libraries.
    std::mt19937 rng(2024);
    for (UInt32 line = 300; line + 40 < kHeight - 300; line += 50) {
      UInt32 x = 250 + rng() % 30;
      while (x < kWidth - 300) {
        // A word of glyphs: strokes and bowls 20-30 pixels high.
        const UInt32 letters = 2 + rng() % 8;
        for (UInt32 l = 0; l < letters; ++l) {
          const UInt32 w = 12 + rng() % 10, h = 20 + rng() % 10;
          Fill(img, x, line + 30 - h, 3, h);
          Fill(img, x, line + 30 - h, w, 3);
          if (rng() % 2) Fill(img, x + w - 3, line + 30 - h / 2, 3, h / 2);
          Fill(img, x, line + 27, w, 3);
          x += w + 4;
        }
        x += 18 + rng() % 10;
      }
    }
    Fill(img, 200, 250, kWidth - 400, 4);
    Fill(img, 200, kHeight - 260, kWidth - 400, 4);
    Fill(img, 1500, 1200, 600, 400);
    return img;
  }();
  return page;
}

const Bytes& G4() {
  static const Bytes coded = [] {
    const Bytes& img = Page();
    auto sink = std::make_unique<kyv::Filters::MemoryFilter>(1 << 16, false);
    // The sink is moved into the encoder, so its address is saved first. The bytes are copied out
    // while e is still in scope.
    kyv::Filters::MemoryFilter* out = sink.get();
    kyv::Filters::CCITTFaxEncode e(std::move(sink), kWidth, 65536);
    kyv::Filters::FilterWriter w(e);
    w.WriteBuffer(img.data(), static_cast<UInt32>(img.size()));
    w.Flush();
    return Bytes(out->GetBuffer(), out->GetBuffer() + out->GetWrittenSize());
  }();
  return coded;
}

const Bytes& G3() {
  static const Bytes coded = kyv::faxtest::TiffFaxEncode(Page(), kWidth, kHeight, COMPRESSION_CCITTFAX3, 0);
  return coded;
}

struct Stream {
  Bytes coded;
  // k follows the PDF K parameter: negative means Group 4, 0 means one-dimensional Group 3.
  int k, columns, rows;
};

const Stream& Scan() {
  static const Stream scan{kyv::imgtest::CorpusStream("ocrmypdf-epson.pdf", 8), -1, 2480, 3507};
  return scan;
}

size_t Decode(const Bytes& coded, int k, int columns, int rows) {
  kyv::Filters::CCITTFaxDecode d(
      std::make_unique<kyv::Filters::ExtBufInputFilter>(coded.data(), static_cast<UInt32>(coded.size())), k,
      k >= 0, false, columns, rows, true, false, 0);
  size_t total = 0;
  // A size of 0 ends the data. Consume releases the chunk just counted, so that the next Size call
  // moves on.
  while (UInt32 n = d.Size()) {
    benchmark::DoNotOptimize(d.Begin());
    total += n;
    d.Consume(n);
  }
  return total;
}

void BM_CCITTFaxDecodeG4(benchmark::State& state) {
  size_t total = 0;
  for (auto _ : state) total = Decode(G4(), -1, kWidth, kHeight);
  // total holds the bytes of one pass, being assigned and not summed, hence the multiplication by
  // the iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.counters["coded_KB"] = static_cast<double>(G4().size()) / 1024;
}

void BM_CCITTFaxDecodeG3(benchmark::State& state) {
  size_t total = 0;
  for (auto _ : state) total = Decode(G3(), 0, kWidth, kHeight);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.counters["coded_KB"] = static_cast<double>(G3().size()) / 1024;
}

void BM_CCITTFaxDecodeCorpusScan(benchmark::State& state) {
  const Stream& s = Scan();
  // An empty stream is reported as an error instead of being timed as a decode of nothing.
  if (s.coded.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  size_t total = 0;
  for (auto _ : state) total = Decode(s.coded, s.k, s.columns, s.rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_LibtiffDecodeG4(benchmark::State& state) {
  size_t total = 0;
  for (auto _ : state) {
    const Bytes img = kyv::faxtest::TiffFaxDecode(G4(), kWidth, kHeight);
    total = img.size();
    benchmark::DoNotOptimize(img.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_CCITTFaxEncodeG4(benchmark::State& state) {
  // Fetched before the loop, so drawing the page is not timed. The rate counts the raw bitmap
  // bytes going in, not the coded bytes coming out.
  const Bytes& img = Page();
  for (auto _ : state) {
    kyv::Filters::CCITTFaxEncode e(std::make_unique<kyv::Filters::MemoryFilter>(1 << 16, false), kWidth, 65536);
    kyv::Filters::FilterWriter w(e);
    w.WriteBuffer(img.data(), static_cast<UInt32>(img.size()));
    w.Flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * img.size()));
}

}  // namespace

BENCHMARK(BM_CCITTFaxDecodeG4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTFaxDecodeG3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTFaxDecodeCorpusScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecodeG4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CCITTFaxEncodeG4)->Unit(benchmark::kMillisecond);
