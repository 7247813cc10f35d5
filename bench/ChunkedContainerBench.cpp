// Look-ups in a chunked resource container: stored entries (in place) and
// entries of a Flate chunk after its first decompression.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Filters/ChunkedFileContainer.h"

namespace {

using kyv::UChar;
using kyv::UInt32;
using kyv::Filters::ChunkedFileContainer;

// Builds a container in memory and times opening it and looking up entries by name. Pack writes
// three records, the entry table, the name pool and the chunk area, through PutRecord, which
// relies on this little-endian writer. Both benchmarks read the container from such a pack, kept
// in a static.
void PutLE32(std::vector<UChar>& out, UInt32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(UChar(v >> (8 * i)));
}

// Layout: payload length, payload, zero padding to a multiple of 4, then the CRC. Length and CRC
// cover the payload without its padding.
void PutRecord(std::vector<UChar>& out, const std::vector<UChar>& p) {
  PutLE32(out, UInt32(p.size()));
  out.insert(out.end(), p.begin(), p.end());
  while (out.size() % 4) out.push_back(0);
  PutLE32(out, UInt32(crc32(0L, p.data(), uInt(p.size()))));
}

// 1,000 entries: half in one stored chunk, half in one Flate chunk.
struct Pack {
  std::vector<UChar> bytes;
  std::vector<std::string> names;
  Pack() {
    std::string text(500 * 16, 'x');
    std::vector<UChar> area(1 + text.size(), 0);  // method 0, then the text
    std::memcpy(area.data() + 1, text.data(), text.size());
    const UInt32 flate_at = UInt32(area.size());
    area.push_back(1);
    // compressBound gives the worst case; compress then lowers n to the real size, and just those
    // bytes are appended.
    uLongf n = compressBound(uLong(text.size()));
    std::vector<UChar> z(n);
    compress(z.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    area.insert(area.end(), z.begin(), z.begin() + long(n));
    std::vector<UChar> table, pool;
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "font/entry-%04d", i);
      names.emplace_back(name);
      PutLE32(table, UInt32(pool.size()));
      pool.insert(pool.end(), names.back().begin(), names.back().end());
      pool.push_back(0);
      // A row holds name offset, chunk offset, offset inside the unpacked chunk, and length. Entry
      // 501 gets chunk offset 8001 (one method byte plus 8000 of text), inner offset 16 and length
      // 16.
      PutLE32(table, i < 500 ? 0 : flate_at);
      PutLE32(table, UInt32((i % 500) * 16));
      PutLE32(table, 16);
    }
    const auto pattern = ChunkedFileContainer::GetScramblePattern();
    // Works on whole groups of four bytes. Names take 15 characters and a terminator, so the pool
    // is 16,000 bytes and has no tail.
    for (size_t i = 0; i < pool.size() / 4 * 4; ++i) pool[i] ^= pattern[i % 4];
    PutRecord(bytes, table);
    PutRecord(bytes, pool);
    PutRecord(bytes, area);
  }
};

void BM_ChunkedContainerLookup(benchmark::State& state) {
  static const Pack pack;
  ChunkedFileContainer c(pack.bytes.data(), UInt32(pack.bytes.size()), nullptr);
  size_t i = 0;
  for (auto _ : state) {
    // Walks the names in order and wraps round: 500 stored entries, then 500 compressed ones.
    const std::string& name = pack.names[i++ % pack.names.size()];
    benchmark::DoNotOptimize(c.GetData(kyv::StringRef(name.data(), UInt32(name.size()))));
  }
}
BENCHMARK(BM_ChunkedContainerLookup);

void BM_ChunkedContainerOpen(benchmark::State& state) {
  static const Pack pack;
  for (auto _ : state) {
    ChunkedFileContainer c(pack.bytes.data(), UInt32(pack.bytes.size()), nullptr);
    benchmark::DoNotOptimize(&c);
  }
}
BENCHMARK(BM_ChunkedContainerOpen);

}  // namespace
