/*
 * Checks SHA-256 against known digests and a reference. Final takes the context first and the
 * output second, and it leaves the context ready for another message instead of wiped, which one
 * test relies on by calling Init only once.
 */
#include "Common/Crypto/SHA256.h"

#include <gtest/gtest.h>

#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes OurSHA256(const Bytes& data, size_t piece) {
  SHA256Context ctx;
  SHA256Init(ctx);
  for (auto [p, n] : Pieces(data, piece)) SHA256Update(ctx, p, n);
  Bytes out(32);
  SHA256Final(ctx, out.data());
  return out;
}

TEST(SHA256Test, PublishedVectorsInOneCallAndByteByByte) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : kCases) {
    EXPECT_EQ(ToHex(OurSHA256(Text(message), 0)), digest) << message.size();
    // For the longest message this makes a million one-byte updates, so the block buffer is filled
    // and emptied 15625 times before Final adds the padding.
    EXPECT_EQ(ToHex(OurSHA256(Text(message), 1)), digest) << message.size();
  }
}

TEST(SHA256Test, ContextServesTheNextMessageAfterFinal) {
  SHA256Context ctx;
  SHA256Init(ctx);
  unsigned char first[32], second[32];
  SHA256Update(ctx, "something else", 14);
  SHA256Final(ctx, first);
  // No Init comes before this message. If Final left its state, byte count or buffer behind, the
  // digest would cover more than "abc" and miss the known value.
  SHA256Update(ctx, "abc", 3);
  SHA256Final(ctx, second);
  EXPECT_EQ(ToHex(second, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// 55 bytes leave room for the length in the last block, 56 do not; the
// lengths around both block sizes are part of the reference comparison.
TEST(SHA256Test, MatchesReferenceOnRandomMessages) {
  ExpectMatchesReference("SHA256", 64, OurSHA256);
}

}  // namespace
}  // namespace kyv::Crypto
