/*
 * Checks MD5 against known digests, a reference implementation and the rule that finishing clears
 * the context. OurMD5 feeds the message through Pieces into Init, Update and Final, and has the
 * signature ExpectMatchesReference takes.
 */
#include "Common/Crypto/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes OurMD5(const Bytes& data, size_t piece) {
  MD5Context ctx;
  MD5Init(ctx);
  for (auto [p, n] : Pieces(data, piece)) MD5Update(ctx, p, n);
  Bytes out(16);
  MD5Final(out.data(), ctx);
  return out;
}

TEST(MD5Test, RfcSuiteInOneCallAndByteByByte) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, digest] : kCases) {
    EXPECT_EQ(ToHex(OurMD5(Text(message), 0)), digest) << message;
    // One-byte updates make the context carry a partly filled block between calls. The 80-digit
    // message fills one 64-byte block and leaves 16 bytes for the next.
    EXPECT_EQ(ToHex(OurMD5(Text(message), 1)), digest) << message;
    unsigned char oneshot[16];
    MD5Digest(message.data(), message.size(), oneshot);
    EXPECT_EQ(ToHex(oneshot, 16), digest) << message;
  }
}

TEST(MD5Test, FinalWipesTheContext) {
  MD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, "abc", 3);
  unsigned char out[16];
  MD5Final(out, ctx);
  // The comparison covers the object's whole memory, so a leftover byte of state, length or
  // buffered message fails it.
  const MD5Context zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(MD5Test, MatchesReferenceOnRandomMessages) {
  ExpectMatchesReference("MD5", 64, OurMD5);
}

}  // namespace
}  // namespace kyv::Crypto
