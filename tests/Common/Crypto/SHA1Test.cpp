/*
 * Checks SHA-1 against known digests and a reference, and that finishing zeroes the context. As in
 * the MD5 functions, Final takes the output first and the context second.
 */
#include "Common/Crypto/SHA1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes OurSHA1(const Bytes& data, size_t piece) {
  SHA1Context ctx;
  SHA1Init(ctx);
  for (auto [p, n] : Pieces(data, piece)) SHA1Update(ctx, p, n);
  Bytes out(20);
  SHA1Final(out.data(), ctx);
  return out;
}

TEST(SHA1Test, PublishedVectorsInOneCallAndByteByByte) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [message, digest] : kCases) {
    // The failure text gives the length, since one message is a million letters long. The 56-byte
    // message needs a second block: 56 bytes, the padding byte and the 8-byte length make 65, one
    // more than a block holds.
    EXPECT_EQ(ToHex(OurSHA1(Text(message), 0)), digest) << message.size();
    EXPECT_EQ(ToHex(OurSHA1(Text(message), 1)), digest) << message.size();
  }
}

TEST(SHA1Test, FinalWipesTheContext) {
  SHA1Context ctx;
  SHA1Init(ctx);
  SHA1Update(ctx, "abc", 3);
  unsigned char out[20];
  SHA1Final(out, ctx);
  const SHA1Context zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(SHA1Test, MatchesReferenceOnRandomMessages) {
  ExpectMatchesReference("SHA1", 64, OurSHA1);
}

}  // namespace
}  // namespace kyv::Crypto
