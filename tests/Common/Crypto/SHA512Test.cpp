/*
 * Checks SHA-384 and SHA-512, which share one context type and one Update function and differ in
 * their Init and Final. A message must therefore start and end with the pair of the same digest.
 * Known digests and a reference cover the results, and one test reuses a context without a new
 * Init.
 */
#include "Common/Crypto/SHA512.h"

#include <gtest/gtest.h>

#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes OurSHA384(const Bytes& data, size_t piece) {
  SHA512Context ctx;
  SHA384Init(ctx);
  // SHA-384 is the SHA-512 computation with other starting values and the result cut to 48 bytes,
  // so the same Update serves both.
  for (auto [p, n] : Pieces(data, piece)) SHA512Update(ctx, p, n);
  Bytes out(48);
  SHA384Final(ctx, out.data());
  return out;
}

Bytes OurSHA512(const Bytes& data, size_t piece) {
  SHA512Context ctx;
  SHA512Init(ctx);
  for (auto [p, n] : Pieces(data, piece)) SHA512Update(ctx, p, n);
  Bytes out(64);
  SHA512Final(ctx, out.data());
  return out;
}

// These 112 bytes do not fit one 128-byte block with their padding: 112 + 1 + 16 = 129, so the
// digest takes two blocks.
const std::string kTwoBlockMessage =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
    "lmnopqrsmnopqrstnopqrstu";

TEST(SHA512Test, PublishedSHA384Vectors) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f"
           "14898b95b"},
      {"abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358b"
              "aeca134c825a7"},
      {kTwoBlockMessage, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a5"
                         "57e2db966c3e9fa91746039"},
  };
  for (const auto& [message, digest] : kCases) {
    EXPECT_EQ(ToHex(OurSHA384(Text(message), 0)), digest) << message.size();
    EXPECT_EQ(ToHex(OurSHA384(Text(message), 1)), digest) << message.size();
  }
}

TEST(SHA512Test, PublishedSHA512Vectors) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d"
           "2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836b"
              "a3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {kTwoBlockMessage, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4"
                         "900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& [message, digest] : kCases) {
    EXPECT_EQ(ToHex(OurSHA512(Text(message), 0)), digest) << message.size();
    EXPECT_EQ(ToHex(OurSHA512(Text(message), 1)), digest) << message.size();
  }
}

TEST(SHA512Test, FinalKeepsTheDigestKindForTheNextMessage) {
  SHA512Context ctx;
  unsigned char out384[48], out512[64];
  SHA384Init(ctx);
  SHA512Update(ctx, "xyz", 3);
  SHA384Final(ctx, out384);
  // There is no second SHA384Init, so the Final before must have put back the SHA-384 starting
  // values. With the SHA-512 ones the output would still be 48 bytes long, but the wrong ones.
  SHA512Update(ctx, "abc", 3);
  SHA384Final(ctx, out384);
  EXPECT_EQ(ToHex(out384, 48), ToHex(ReferenceDigest("SHA384", Text("abc"))));

  // The context has just served SHA-384, so Init must replace its starting values completely.
  SHA512Init(ctx);
  SHA512Update(ctx, "xyz", 3);
  SHA512Final(ctx, out512);
  SHA512Update(ctx, "abc", 3);
  SHA512Final(ctx, out512);
  EXPECT_EQ(ToHex(out512, 64), ToHex(ReferenceDigest("SHA512", Text("abc"))));
}

// 111 bytes leave room for the 16-byte length in the last block, 112 do not;
// the lengths around the block size are part of the reference comparison.
TEST(SHA512Test, MatchesReferenceOnRandomMessages) {
  ExpectMatchesReference("SHA384", 128, OurSHA384);
  ExpectMatchesReference("SHA512", 128, OurSHA512);
}

}  // namespace
}  // namespace kyv::Crypto
