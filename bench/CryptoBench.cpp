// Decryption throughput of the ciphers behind encrypted PDF streams: AES-CBC
// (AESV2 and AESV3 crypt filters) and RC4 (V2), over buffers the size of a
// stream filter's refill and of a large image stream.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/RC4.h"
#include "Common/Crypto/SHA256.h"
#include "SDF/StdSecurityAlgorithms.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

void BM_AESDecryptCBC(benchmark::State& state) {
  const size_t key_bits = static_cast<size_t>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1));
  const Bytes key = RandomBytes(key_bits / 8, 1);
  Bytes data = RandomBytes(size, 2);
  kyv::Crypto::AESContext ctx;
  if (key_bits == 128)
    kyv::Crypto::AESSetDecryptKey128(key.data(), ctx);
  else
    kyv::Crypto::AESSetDecryptKey256(key.data(), ctx);
  unsigned char iv[16] = {};
  for (auto _ : state) {
    // In place, as the decrypting stream filter works.
    if (kyv::Crypto::AESDecryptCBC(data.data(), data.data(), data.size(), iv, ctx) != 0)
      state.SkipWithError("AES decryption failed");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_AESDecryptCBC)
    ->ArgNames({"key_bits", "bytes"})
    ->Args({128, 1024})
    ->Args({128, 1 << 20})
    ->Args({256, 1024})
    ->Args({256, 1 << 20});

void BM_AESEncryptCBC(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Bytes key = RandomBytes(16, 3);
  Bytes data = RandomBytes(size, 4);
  kyv::Crypto::AESContext ctx;
  kyv::Crypto::AESSetEncryptKey128(key.data(), ctx);
  unsigned char iv[16] = {};
  for (auto _ : state) {
    kyv::Crypto::AESEncryptCBC(data.data(), data.data(), data.size(), iv, ctx);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_AESEncryptCBC)->ArgNames({"bytes"})->Arg(1 << 20);

void BM_RC4Decrypt(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Bytes key = RandomBytes(16, 5);
  Bytes data = RandomBytes(size, 6);
  kyv::Crypto::RC4 rc4(key.data(), key.size());
  for (auto _ : state) {
    rc4.Process(data.data(), data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RC4Decrypt)->ArgNames({"bytes"})->Arg(1024)->Arg(1 << 20);

// Per-object cost of RC4: a new key schedule for every string and stream.
void BM_RC4KeySchedule(benchmark::State& state) {
  const Bytes key = RandomBytes(16, 7);
  for (auto _ : state) {
    kyv::Crypto::RC4 rc4(key.data(), key.size());
    benchmark::DoNotOptimize(&rc4);
  }
}
BENCHMARK(BM_RC4KeySchedule);

void BM_SHA256(benchmark::State& state) {
  const Bytes data = RandomBytes(static_cast<size_t>(state.range(0)), 8);
  unsigned char digest[32];
  for (auto _ : state) {
    kyv::Crypto::SHA256Context ctx;
    kyv::Crypto::SHA256Init(ctx);
    kyv::Crypto::SHA256Update(ctx, data.data(), data.size());
    kyv::Crypto::SHA256Final(ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SHA256)->ArgNames({"bytes"})->Arg(1 << 20);

// The revision 6 password hash, paid for each password an AES-256 file is
// opened with: some 64 rounds of AES-CBC and SHA-2 over about 4 KiB each.
void BM_PasswordHashRev6(benchmark::State& state) {
  const Bytes password = {'u', 's', 'e', 'r'}, u = RandomBytes(48, 9);
  for (auto _ : state) {
    unsigned char hash[32] = {1, 2, 3};
    kyv::SDF::StdSecurity::HashRev6(kyv::SDF::StdSecurity::ByteSpan(password.data(), password.size()),
                                    std::span<unsigned char, 32>(hash, 32),
                                    kyv::SDF::StdSecurity::ByteSpan(u.data(), u.size()));
    benchmark::DoNotOptimize(hash);
  }
}
BENCHMARK(BM_PasswordHashRev6)->Unit(benchmark::kMicrosecond);

}  // namespace
