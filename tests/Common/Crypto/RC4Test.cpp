/*
 * Checks RC4 against known keystreams, known ciphertexts and a reference cipher. The cipher object
 * holds a running position in its keystream, so the tests also check that split calls and copies
 * continue from that position and that SetKey goes back to the start.
 */
#include "Common/Crypto/RC4.h"

#include <gtest/gtest.h>

#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

Bytes Keystream(const Bytes& key, size_t skip, size_t n) {
  RC4 rc4(key.data(), key.size());
  // RC4 XORs its keystream onto the input, so zeros come out as the keystream itself. The stream
  // cannot be entered midway: offset 240 with 16 bytes processes 256 and drops the first 240.
  Bytes zeros(skip + n, 0), out(skip + n);
  rc4.Process(zeros.data(), out.data(), zeros.size());
  return Bytes(out.begin() + long(skip), out.end());
}

TEST(RC4Test, PublishedKeystreams) {
  struct Case {
    std::string key;
    size_t offset;
    std::string stream;
  };
  // Keystream excerpts for a 40-bit and a 128-bit key.
  const Case kCases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ToHex(Keystream(FromHex(c.key), c.offset, 16)), c.stream) << c.key << "@" << c.offset;
}

TEST(RC4Test, PublishedTextVectors) {
  const std::tuple<std::string, std::string, std::string> kCases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& [key, plain, cipher] : kCases) {
    // The buffer from Text lives only until this declaration ends, so the constructor must have
    // finished with the key by then.
    RC4 rc4(Text(key).data(), key.size());
    Bytes data = Text(plain);
    rc4.Process(data.data(), data.data(), data.size());
    EXPECT_EQ(ToHex(data), cipher) << key;
  }
}

TEST(RC4Test, InPlacePiecesCopiesAndRekeyingAgree) {
  std::mt19937 rng(7);
  const Bytes key = RandomBytes(rng, 16);
  const Bytes plain = RandomBytes(rng, 1000);
  Bytes whole(plain.size());
  RC4(key.data(), key.size()).Process(plain.data(), whole.data(), plain.size());

  // In place, in uneven pieces, and through a copy taken half-way.
  RC4 rc4(key.data(), key.size());
  Bytes data = plain;
  rc4.Process(data.data(), data.data(), 3);
  rc4.Process(data.data() + 3, data.data() + 3, 497);
  // By now 3 + 497 = 500 bytes are consumed. The copy must take over the cipher state at that
  // point, or the second half would differ from the one-call result.
  RC4 copy = rc4;
  copy.Process(data.data() + 500, data.data() + 500, 500);
  EXPECT_EQ(data, whole);

  // SetKey starts the keystream over.
  rc4.SetKey(key.data(), key.size());
  Bytes again(plain.size());
  rc4.Process(plain.data(), again.data(), plain.size());
  EXPECT_EQ(again, whole);
}

TEST(RC4Test, MatchesReferenceForEveryKeyLength) {
  std::mt19937 rng(11);
  // Lengths 1 to 40 run one by one, then 77, 114, 151, 188 and 225; the next step, 262, ends the
  // loop.
  for (size_t key_len = 1; key_len <= 256; key_len += (key_len < 40 ? 1 : 37)) {
    const Bytes key = RandomBytes(rng, key_len);
    // At least one byte, so that an empty reference result can only mean the cipher is
    // unavailable.
    const Bytes plain = RandomBytes(rng, 1 + rng() % 3000);
    Bytes want = ReferenceCipher("RC4", true, key, Bytes(), plain);
    if (want.empty()) GTEST_SKIP() << "OpenSSL's legacy provider (RC4) is not available";
    Bytes got(plain.size());
    RC4(key.data(), key.size()).Process(plain.data(), got.data(), plain.size());
    ASSERT_EQ(ToHex(got), ToHex(want)) << "key length " << key_len;
  }
}

TEST(RC4Test, EmptyKeyIsUsable) {
  // Outside what callers use; it must neither crash nor divide by zero.
  RC4 rc4(nullptr, 0);
  unsigned char b[4] = {1, 2, 3, 4};
  rc4.Process(b, b, sizeof b);
  SUCCEED();
}

}  // namespace
}  // namespace kyv::Crypto
