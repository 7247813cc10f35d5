// Writing and reading a 10 MB deflated ZIP entry through the filter chain, and
// LZCOMP decoding of an embedded-font block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/LZCompDecoder.h"
#include "Filters/MemoryFilter.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/ZipFile.h"
#include "tests/Filters/MTXTestEncoder.h"

namespace {

using namespace kyv;
using namespace kyv::Filters;

constexpr size_t kEntryBytes = 10u << 20;

// Text-like data that deflates about 3:1, as office XML parts do.
const std::string& EntryData() {
  static const std::string data = [] {
    std::string s;
    s.reserve(kEntryBytes);
    UInt32 x = 12345;
    while (s.size() < kEntryBytes) {
      x = x * 1103515245u + 12345u;
      s += "<w:r><w:t>";
      for (int i = 0; i < 12; ++i) s.push_back(static_cast<char>('a' + ((x >> (i + 8)) % 26)));
      s += "</w:t></w:r>\n";
    }
    s.resize(kEntryBytes);
    return s;
  }();
  return data;
}

std::unique_ptr<MemoryFilter> WriteZip() {
  auto sink = std::make_unique<MemoryFilter>(4u << 20, false);
  zipencode::ZIPEncode zip;
  zip.AttachNonOwnedFilter(sink.get());
  zipencode::ZipLocalEntry entry;
  entry.setFileName("word/document.xml");
  entry.setDateTimeToNow();
  zip.AddEntry(entry);
  {
    FilterWriter w(zip);
    w.WriteBuffer(EntryData().data(), static_cast<UInt32>(EntryData().size()));
    w.Flush();
  }
  zip.Finish();
  return sink;
}

void BM_ZipWriteDeflated10MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WriteZip());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(BM_ZipWriteDeflated10MB)->Unit(benchmark::kMillisecond);

void BM_ZipReadDeflated10MB(benchmark::State& state) {
  std::unique_ptr<MemoryFilter> written = WriteZip();
  written->SetAsInputFilter();
  std::unique_ptr<Filter> source = written->CreateInputIterator();
  zip::ZipFile zf(std::move(source));
  std::vector<UInt8> out;
  for (auto _ : state) {
    std::unique_ptr<Filter> entry = zf.OpenEntry("word/document.xml");
    FilterReader r(*entry);
    r.ReadAll(out, 1u << 16);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(BM_ZipReadDeflated10MB)->Unit(benchmark::kMillisecond);

void BM_LZCompDecode(benchmark::State& state) {
  // Literals only: the encoder here is a test tool with no fast match finder.
  std::vector<uint8_t> raw(EntryData().begin(), EntryData().begin() + (1u << 20));
  std::vector<uint8_t> block = mtxtest::LzcompEncode(raw, false, false);
  MTXMemoryHandler* mem = MTXMemoryHandler_Create(std::malloc, std::realloc, std::free);
  MTXLZCompDecoder* d = MTXLZCompDecoder_Create(mem);
  for (auto _ : state) {
    size_t n = 0;
    UChar* out = MTXLZCompDecoder_UnpackMemory(d, block.data(), block.size(), &n, 3);
    if (n != raw.size()) state.SkipWithError("block did not decode");
    mem->free(out);
  }
  MTXLZCompDecoder_Destroy(d);
  MTXMemoryHandler_Destroy(mem);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_LZCompDecode)->Unit(benchmark::kMillisecond);

}  // namespace
