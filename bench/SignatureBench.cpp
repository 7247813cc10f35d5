// Digest throughput over a signed byte range read back from a saved file, in
// the 4096-byte pieces the signing save uses.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Common/ByteRange.h"
#include "Common/Crypto/OpenSSL/SignDigest.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/SignatureHandler.h"
#include "SDF/SignatureManager.h"

namespace {

// Feeds the pieces to a SHA-256 digest.
class DigestOnlyHandler : public kyv::SDF::SignatureHandler {
public:
  DigestOnlyHandler() : m_digest(kyv::e_sha256) { m_digest.InitDigest(); }
  void AppendData(const kyv::UInt8* data, size_t size) override { m_digest.UpdateDigest(data, size); }
  bool Reset() override {
    m_digest.InitDigest();
    return true;
  }
  // Finalising ends the running digest, so Reset must start a new one before AppendData is called
  // again.
  std::vector<kyv::UInt8> CreateSignature() override { return m_digest.FinalizeAndGetDigest(); }

private:
  kyv::EVPMessageDigestAlgorithmWrapper m_digest;
};

void BM_SignedRangeDigest(benchmark::State& state) {
  const auto size = static_cast<kyv::UInt32>(state.range(0));
  kyv::Filters::MemoryFilter file(size, false);
  {
    // This scope ends the writer and frees the source vector before the filter turns to reading;
    // the flush hands over bytes the writer may still hold.
    std::vector<char> bytes(size, 'x');
    kyv::Filters::FilterWriter w(file);
    w.WriteBuffer(bytes.data(), size);
    w.Flush();
  }
  file.SetAsInputFilter();
  DigestOnlyHandler handler;
  const kyv::ByteRange range(0, size);
  for (auto _ : state) {
    // The handler is shared by all iterations, and the previous pass finalised its digest.
    handler.Reset();
    kyv::SDF::AppendByteRangeToHandler(file, handler, range, nullptr);
    benchmark::DoNotOptimize(handler.CreateSignature());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
// Sizes are 1 MiB and 16 MiB; in 4096-byte pieces that makes 256 and 4096 AppendData calls a pass.
BENCHMARK(BM_SignedRangeDigest)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
