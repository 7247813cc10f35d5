// LZW decoding through the filter, in MB/s of decoded bytes: data as
// scanned documents carry it (a JPEG image behind LZW, near random bytes
// whose strings stay short: made here, and a corpus image's stream) and
// text (long strings).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/LZWDecode.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A textbook encoder (early change 1), codes most significant bit first;
// the table is cleared before codes would need 13 bits.
Bytes Encode(const Bytes& in) {
  Bytes out;
  unsigned acc = 0;
  int bits = 0;
  auto put = [&](unsigned code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc = (acc << 1) | ((code >> i) & 1);
      if (++bits == 8) {
        out.push_back(static_cast<unsigned char>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  int width = 9, next = 258, cur = -1;
  std::map<std::pair<int, int>, int> table;
  put(256, width);
  for (unsigned char b : in) {
    if (cur < 0) {
      cur = b;
      continue;
    }
    auto it = table.find({cur, b});
    if (it != table.end()) {
      cur = it->second;
      continue;
    }
    put(static_cast<unsigned>(cur), width);
    table[{cur, b}] = next++;
    if (next + 1 == 513) width = 10;
    if (next + 1 == 1025) width = 11;
    if (next + 1 == 2049) width = 12;
    cur = b;
    if (next >= 4000) {
      put(256, width);
      table.clear();
      next = 258;
      width = 9;
    }
  }
  if (cur >= 0) put(static_cast<unsigned>(cur), width);
  put(257, width);
  if (bits) out.push_back(static_cast<unsigned char>(acc << (8 - bits)));
  return out;
}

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
  const Bytes coded = kind < 2 ? Encode(plain) : CorpusStream();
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
