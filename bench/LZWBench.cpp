// LZW decoding through the filter, in MB/s of decoded bytes: data as
// scanned documents carry it (a JPEG image behind LZW, near random bytes
// whose strings stay short: made here, and a corpus image's stream) and
// text (long strings).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/LZWDecode.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "tests/support/LzwEncode.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Plain(int kind) {
  Bytes plain;
  if (kind == 0) {
    // Bytes of a skewed distribution, as entropy-coded image data.
    std::mt19937 rng(7);
    std::geometric_distribution<int> small(0.02);
    for (int i = 0; i < (1 << 20); ++i) plain.push_back(static_cast<unsigned char>(small(rng) & 255));
  } else {
    const std::string words[] = {"the ", "page ", "loop ", "draws ", "every ", "glyph ", "once ", "\n"};
    std::mt19937 rng(11);
    while (plain.size() < (1u << 20)) {
      const std::string& w = words[rng() % 8];
      plain.insert(plain.end(), w.begin(), w.end());
    }
  }
  return plain;
}

// The LZW stream of a corpus image (a JPEG behind LZW, as a scanned page
// carries it); empty without the corpus.
Bytes CorpusStream() {
  Bytes coded;
  try {
    const std::string path = std::string(KYV_CORPUS_DIR) + "/pdflib-us_constitution.pdf";
    kyv::PDF::PDFDoc doc(path.c_str());
    kyv::SDF::Obj* image = doc.GetSDFDoc()->GetObj(35);
    if (!image || !image->IsStream()) return coded;
    std::unique_ptr<kyv::Filters::Filter> raw = image->GetRawStream(true);
    kyv::Filters::FilterReader reader(*raw);
    unsigned char chunk[65536];
    while (const kyv::UInt32 got = reader.Read(chunk, sizeof chunk)) coded.insert(coded.end(), chunk, chunk + got);
  } catch (...) {
    coded.clear();
  }
  return coded;
}

void BM_LZWDecode(benchmark::State& state) {
  const int kind = int(state.range(0));
  const Bytes plain = kind < 2 ? Plain(kind) : Bytes();
  const Bytes coded = kind < 2 ? kyv::testing::LzwEncode(plain, 1) : CorpusStream();
  if (coded.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  size_t got = 0;
  for (auto _ : state) {
    kyv::Filters::LZWDecode decode(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(coded.data(), static_cast<kyv::UInt32>(coded.size())), 1,
        1 << 16);
    got = 0;
    while (const kyv::UInt32 n = decode.Process()) got += n;
  }
  if (kind < 2 && got != plain.size()) state.SkipWithError("decoded size differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(got));
}
BENCHMARK(BM_LZWDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
