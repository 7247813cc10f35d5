// Reading every stream of a generated 64 MB compound file: a dozen large
// streams in regular sectors and two thousand small ones in the mini stream.
// Set KYV_CFB_BENCH_FILE to a path to also get the file for other readers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "tests/StructuredStorage/CfbTestKit.h"

namespace {

using namespace kyv;
using namespace kyv::b2x_testing;

std::shared_ptr<b2x_stream> Stream(size_t n, UInt32 seed) {
  return std::make_shared<b2x_streamreader>(Pattern(n, seed));
}

// Written by the library's writer: its balanced directory suits every reader.
const Bytes& File() {
  static const Bytes bytes = [] {
    using namespace kyv::b2xtranslator::StructuredStorage::Writer;
    StructuredStorageWriter writer;
    auto big = writer.getRootDirectoryEntry()->AddStorageDirectoryEntry("Big");
    for (int i = 0; i < 12; ++i)
      big->AddStreamDirectoryEntry(UString(u"part" + std::u16string(1, u'A' + i)), Stream(5u << 20, i));
    auto small = writer.getRootDirectoryEntry()->AddStorageDirectoryEntry("Small");
    for (int i = 0; i < 2000; ++i)
      small->AddStreamDirectoryEntry(UString(StringRef("s" + std::to_string(i))),
                                     Stream(200 + (i * 37) % 1800, 100 + i));
    b2x_streamwriter target;
    writer.write(target);
    Bytes out = WrittenBytes(target);
    if (const char* path = std::getenv("KYV_CFB_BENCH_FILE"))
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
  }();
  return bytes;
}

void BM_CompoundFileReadAllStreams(benchmark::State& state) {
  const Bytes& bytes = File();
  b2x_streamreader source(bytes);
  std::vector<UInt8> buf(1 << 16);
  Int64 total = 0;
  for (auto _ : state) {
    b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(source);
    for (const auto& e : reader.GetAllStreamEntries()) {
      auto s = reader.GetStream(e->GetFullName());
      Int32 n;
      while ((n = s->Read(buf, 0, static_cast<Int32>(buf.size()))) > 0) total += n;
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CompoundFileReadAllStreams)->Unit(benchmark::kMillisecond);

}  // namespace
