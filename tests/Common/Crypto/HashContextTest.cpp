/*
 * Checks a hash wrapper that picks its algorithm from a kind number. Digest runs Init, Update and
 * Final on a context the caller owns, so a single object passes through kinds 1 to 5 and must
 * match the reference each time.
 */
#include "Common/Crypto/HashContext.h"

#include <gtest/gtest.h>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes Digest(HashContext& h, UInt32 kind, const Bytes& data, size_t piece) {
  h.Init(kind);
  if (piece == 0) {
    h.Update(data.data(), static_cast<Int32>(data.size()));
  } else {
    // The last piece takes what is left: 200 bytes by 7 make 28 updates of 7 and one of 4. Empty
    // data gets no Update here.
    for (size_t i = 0; i < data.size(); i += piece)
      h.Update(data.data() + i, static_cast<Int32>(std::min(piece, data.size() - i)));
  }
  Bytes out(HashDigestSize(kind));
  h.Final(out.data());
  return out;
}

TEST(HashContextTest, DigestSizes) {
  const UInt32 kSizes[] = {0, 20, 32, 48, 64, 16, 0};
  for (UInt32 kind = 0; kind <= 6; ++kind) EXPECT_EQ(HashDigestSize(kind), kSizes[kind]) << kind;
}

TEST(HashContextTest, MatchesReferenceWholeAndInPieces) {
  const char* kNames[] = {nullptr, "SHA1", "SHA256", "SHA384", "SHA512", "MD5"};
  std::mt19937 rng(7);
  HashContext h;  // one object, re-initialised with every kind in turn
  for (size_t len : {0, 3, 64, 200, 1000}) {
    const Bytes data = RandomBytes(rng, len);
    for (UInt32 kind = 1; kind <= 5; ++kind) {
      const Bytes want = ReferenceDigest(kNames[kind], data);
      EXPECT_EQ(ToHex(Digest(h, kind, data, 0)), ToHex(want)) << kNames[kind] << " " << len;
      EXPECT_EQ(ToHex(Digest(h, kind, data, 7)), ToHex(want)) << kNames[kind] << " " << len;
    }
  }
}

TEST(HashContextTest, UnknownKindWritesNothing) {
  HashContext h;
  h.Init(9);
  h.Update("abc", 3);
  // Non-zero bytes, so that a cleared buffer would show as well as a written digest.
  UChar out[4] = {1, 2, 3, 4};
  h.Final(out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
}

}  // namespace
}  // namespace kyv::Crypto
