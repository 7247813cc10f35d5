#pragma once
// Helpers of the crypto tests: hex text, seeded random data and OpenSSL as the
// reference implementation our own primitives are compared against.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kyv::Crypto::Testing {

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// The digest that OpenSSL computes; `name` as EVP knows it ("MD5", "SHA256").
inline Bytes ReferenceDigest(const char* name, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md || EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) != 1) n = 0;
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

// OpenSSL's cipher over `in` without padding; empty when the cipher is
// unavailable (RC4 lives in the legacy provider).
inline Bytes ReferenceCipher(const char* name, bool encrypt, const Bytes& key, const Bytes& iv,
                             const Bytes& in) {
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)deflt;
  Bytes out(in.size() + 32);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  bool ok = cipher && ctx &&
            EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                               encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) return Bytes();
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace kyv::Crypto::Testing

#include <functional>

#include <gtest/gtest.h>

namespace kyv::Crypto::Testing {

// One of our digests fed with data in pieces of at most `piece` bytes (0: the
// whole message in one call).
using PiecewiseDigest = std::function<Bytes(const Bytes& data, size_t piece)>;

inline std::vector<std::pair<const unsigned char*, size_t>> Pieces(const Bytes& data,
                                                                   size_t piece) {
  std::vector<std::pair<const unsigned char*, size_t>> out;
  if (piece == 0 || data.empty()) {
    out.emplace_back(data.data(), data.size());
    return out;
  }
  for (size_t off = 0; off < data.size(); off += piece)
    out.emplace_back(data.data() + off, std::min(piece, data.size() - off));
  return out;
}

// Compares our digest with OpenSSL's over every length around the block
// boundaries and over random messages fed in random pieces.
inline void ExpectMatchesReference(const char* openssl_name, size_t block,
                                   const PiecewiseDigest& ours) {
  std::mt19937 rng(20240611);
  std::vector<size_t> lengths;
  for (size_t k = 0; k <= 3; ++k)
    for (size_t d = 0; d <= 10; ++d) {
      if (k * block + d >= 5) lengths.push_back(k * block + d - 5);
    }
  for (int i = 0; i < 60; ++i) lengths.push_back(rng() % 5000);
  for (size_t len : lengths) {
    Bytes data = RandomBytes(rng, len);
    Bytes want = ReferenceDigest(openssl_name, data);
    ASSERT_FALSE(want.empty()) << openssl_name;
    for (size_t piece : {size_t(0), size_t(1), size_t(1 + rng() % 300)})
      ASSERT_EQ(ToHex(ours(data, piece)), ToHex(want))
          << openssl_name << " length " << len << " piece " << piece;
  }
}

}  // namespace kyv::Crypto::Testing
