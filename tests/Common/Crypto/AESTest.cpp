/*
 * Checks AES key set-up, single blocks, the ECB, CBC and CFB modes and the padding arithmetic
 * against known vectors and OpenSSL. A key is first expanded into a context for one direction, and
 * the block and mode calls then take that context and return 0 on success or 1 on failure. CBC and
 * CFB carry their chain from call to call in the caller's IV buffer. CFB also keeps its position
 * inside a block in the context, so a new stream needs a context set up afresh.
 */
#include "Common/Crypto/AES.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CryptoTestSupport.h"

namespace kyv::Crypto {
namespace {

using namespace Testing;

// The FIPS 197 examples use this one plaintext for all three key sizes, so it serves the whole
// table.
const Bytes kFipsPlain = FromHex("00112233445566778899aabbccddeeff");

// A failed ASSERT leaves only this helper, not the calling test. A key that is not 16 bytes long
// goes to the 256-bit set-up, so callers must keep 24-byte keys away from here.
void SetEncryptKey(const Bytes& key, AESContext& ctx) {
  ASSERT_EQ(key.size() == 16 ? AESSetEncryptKey128(key.data(), ctx)
                             : AESSetEncryptKey256(key.data(), ctx),
            0);
}

// Unlike encryption, decryption has a set-up for each of the three key sizes; a length other than
// 16 or 24 is taken as 32.
void SetDecryptKey(const Bytes& key, AESContext& ctx) {
  int r = key.size() == 16   ? AESSetDecryptKey128(key.data(), ctx)
          : key.size() == 24 ? AESSetDecryptKey192(key.data(), ctx)
                             : AESSetDecryptKey256(key.data(), ctx);
  ASSERT_EQ(r, 0);
}

TEST(AESTest, FipsExampleVectorsEncryptAndDecrypt) {
  struct Case {
    std::string key, cipher;
    int rounds_byte;
  };
  // The last column is 16 times the number of rounds: 10, 12 and 14 rounds give 160, 192 and 224.
  const Case kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 160},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191",
       192},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089", 224},
  };
  for (const auto& c : kCases) {
    const Bytes key = FromHex(c.key);
    unsigned char out[16];
    AESContext ctx;
    if (key.size() != 24) {  // there is no 192-bit encryption set-up
      SetEncryptKey(key, ctx);
      EXPECT_EQ(ctx.info[0], c.rounds_byte);
      ASSERT_EQ(AESEncryptBlock(kFipsPlain.data(), out, ctx), 0);
      EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
    }
    // The context is reused, so this set-up must fully replace the encryption schedule left in it.
    SetDecryptKey(key, ctx);
    EXPECT_EQ(ctx.info[0], c.rounds_byte);
    // info[2] is where CFB keeps its offset in the block; if it did not start at 0, a new stream
    // would begin in the middle of one.
    EXPECT_EQ(ctx.info[1] | ctx.info[2] | ctx.info[3], 0);
    const Bytes cipher = FromHex(c.cipher);
    ASSERT_EQ(AESDecryptBlock(cipher.data(), out, ctx), 0);
    EXPECT_EQ(ToHex(out, 16), ToHex(kFipsPlain)) << c.key;
  }
}

TEST(AESTest, BlockInPlace) {
  AESContext enc, dec;
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  SetEncryptKey(key, enc);
  SetDecryptKey(key, dec);
  Bytes b = FromHex("3243f6a8885a308d313198a2e0370734");
  // Source and destination are the same block, so the input must be taken in before any output
  // overwrites it.
  ASSERT_EQ(AESEncryptBlock(b.data(), b.data(), enc), 0);
  EXPECT_EQ(ToHex(b), "3925841d02dc09fbdc118597196a0b32");
  ASSERT_EQ(AESDecryptBlock(b.data(), b.data(), dec), 0);
  EXPECT_EQ(ToHex(b), "3243f6a8885a308d313198a2e0370734");
}

const std::string kModePlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kModeIV = "000102030405060708090a0b0c0d0e0f";

TEST(AESTest, CbcVectorsWithChainingAcrossCalls) {
  struct Case {
    std::string key, cipher;
  };
  const Case kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const auto& c : kCases) {
    const Bytes key = FromHex(c.key), plain = FromHex(kModePlain);
    AESContext enc, dec;
    SetEncryptKey(key, enc);
    SetDecryptKey(key, dec);

    Bytes iv = FromHex(kModeIV), out(plain.size());
    ASSERT_EQ(AESEncryptCBC(plain.data(), out.data(), 32, iv.data(), enc), 0);
    // This call passes the iv as the first one left it, so the third block chains to the second as
    // if all 64 bytes had gone in at once.
    ASSERT_EQ(AESEncryptCBC(plain.data() + 32, out.data() + 32, 32, iv.data(), enc), 0);
    EXPECT_EQ(ToHex(out), c.cipher);
    // Hex digit 96 is byte 48, where the fourth and last block starts.
    EXPECT_EQ(ToHex(iv), c.cipher.substr(96));  // the IV is the last cipher block

    // Encryption has moved the IV on, so decryption needs the starting value again.
    iv = FromHex(kModeIV);
    Bytes back = FromHex(c.cipher);
    // Decrypting in place overwrites the cipher block that the next block is chained to, so it has
    // to be kept aside first; the uneven split of 16 and 48 bytes also carries it across calls.
    ASSERT_EQ(AESDecryptCBC(back.data(), back.data(), 16, iv.data(), dec), 0);
    ASSERT_EQ(AESDecryptCBC(back.data() + 16, back.data() + 16, 48, iv.data(), dec), 0);
    EXPECT_EQ(ToHex(back), kModePlain);
  }
}

TEST(AESTest, EcbDecryptionVectors) {
  struct Case {
    std::string key, cipher;
  };
  const Case kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
       "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
  };
  for (const auto& c : kCases) {
    AESContext dec;
    SetDecryptKey(FromHex(c.key), dec);
    Bytes data = FromHex(c.cipher);
    // ECB has no chain, so no IV is passed and all four blocks go in one call.
    ASSERT_EQ(AESDecryptECB(data.data(), data.data(), data.size(), dec), 0);
    EXPECT_EQ(ToHex(data), kModePlain) << c.key;
  }
}

TEST(AESTest, CfbDecryptionInOneCallOrInPieces) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes cipher = FromHex(
      "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
      "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
  AESContext enc;
  // CFB runs the block cipher forwards even when decrypting, which is why it takes an encryption
  // context.
  SetEncryptKey(key, enc);
  Bytes iv = FromHex(kModeIV), out(cipher.size());
  ASSERT_EQ(AESDecryptCFB(cipher.data(), out.data(), cipher.size(), iv.data(), enc), 0);
  EXPECT_EQ(ToHex(out), kModePlain);

  // 40 bytes in one call equal 3 + 16 + 21 bytes in three.
  Bytes whole(40), pieces(40);
  SetEncryptKey(key, enc);
  iv = FromHex(kModeIV);
  ASSERT_EQ(AESDecryptCFB(cipher.data(), whole.data(), 40, iv.data(), enc), 0);
  // The 40-byte call stopped 8 bytes into a block. Without a new set-up the pieces would go on
  // from that offset instead of from 0.
  SetEncryptKey(key, enc);
  iv = FromHex(kModeIV);
  size_t off = 0;
  // The pieces end at bytes 3, 19 and 40, so the second and third both start inside a block and
  // cross into the next.
  for (size_t n : {3, 16, 21}) {
    ASSERT_EQ(AESDecryptCFB(cipher.data() + off, pieces.data() + off, n, iv.data(), enc), 0);
    off += n;
  }
  EXPECT_EQ(ToHex(pieces), ToHex(whole));
  EXPECT_EQ(ToHex(whole), kModePlain.substr(0, 80));
  // 40 is two whole blocks and 8 bytes, so a further call would resume at byte 8.
  EXPECT_EQ(enc.info[2], 40 % 16);
}

TEST(AESTest, FailuresReturnOneAndWriteNothing) {
  // All zeros, so info[0] is none of the values 160, 192 and 224 that a set-up leaves there.
  AESContext unset{};
  unsigned char in[32] = {1}, out[32];
  // The fill value makes a stray write visible in the loops below.
  std::memset(out, 0xAA, sizeof out);
  unsigned char iv[16] = {};
  EXPECT_EQ(AESEncryptBlock(in, out, unset), 1);
  EXPECT_EQ(AESDecryptBlock(in, out, unset), 1);
  EXPECT_EQ(AESEncryptCBC(in, out, 16, iv, unset), 1);
  EXPECT_EQ(AESDecryptCBC(in, out, 16, iv, unset), 1);
  EXPECT_EQ(AESDecryptECB(in, out, 16, unset), 1);
  // CFB accepts lengths that are not whole blocks, so the refusal here comes from the context and
  // not from the 5.
  EXPECT_EQ(AESDecryptCFB(in, out, 5, iv, unset), 1);
  for (unsigned char b : out) ASSERT_EQ(b, 0xAA);

  AESContext enc, dec;
  const Bytes key(16, 7);
  SetEncryptKey(key, enc);
  SetDecryptKey(key, dec);
  // Lengths that are not whole blocks.
  EXPECT_EQ(AESEncryptCBC(in, out, 17, iv, enc), 1);
  EXPECT_EQ(AESDecryptCBC(in, out, 17, iv, dec), 1);
  EXPECT_EQ(AESDecryptECB(in, out, 17, dec), 1);
  for (unsigned char b : out) ASSERT_EQ(b, 0xAA);
  // The IV must survive a refused call too, or a caller that tried again would go on from a wrong
  // chain.
  for (unsigned char b : iv) ASSERT_EQ(b, 0);

  // Length 0 succeeds and leaves the IV alone.
  unsigned char iv2[16];
  std::memset(iv2, 0x5C, sizeof iv2);
  EXPECT_EQ(AESEncryptCBC(in, out, 0, iv2, enc), 0);
  EXPECT_EQ(AESDecryptCBC(in, out, 0, iv2, dec), 0);
  for (unsigned char b : iv2) ASSERT_EQ(b, 0x5C);
}

TEST(AESTest, UnalignedBuffersGiveTheSameResult) {
  std::mt19937 rng(3);
  const Bytes key = RandomBytes(rng, 32), iv0 = RandomBytes(rng, 16);
  const Bytes plain = RandomBytes(rng, 160);
  AESContext enc;
  SetEncryptKey(key, enc);
  Bytes aligned(plain.size()), buffer(plain.size() + 3);
  Bytes iv = iv0;
  ASSERT_EQ(AESEncryptCBC(plain.data(), aligned.data(), plain.size(), iv.data(), enc), 0);
  Bytes shifted(plain.size() + 1);
  std::memcpy(shifted.data() + 1, plain.data(), plain.size());
  iv = iv0;
  // Source and destination start at different odd offsets, 1 and 3, so the code cannot count on
  // either being aligned or on both being aligned alike.
  ASSERT_EQ(AESEncryptCBC(shifted.data() + 1, buffer.data() + 3, plain.size(), iv.data(), enc), 0);
  EXPECT_EQ(Bytes(buffer.begin() + 3, buffer.end()), aligned);
}

TEST(AESTest, MatchesReferenceOnRandomData) {
  // A fixed seed makes each run use the same data, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    const size_t key_len = (i % 3 == 0) ? 16 : (i % 3 == 1) ? 24 : 32;
    const Bytes key = RandomBytes(rng, key_len), iv0 = RandomBytes(rng, 16);
    // Gives 0 to 69 whole blocks, so empty input is covered as well.
    const Bytes data = RandomBytes(rng, 16 * (rng() % 70));
    const std::string bits = std::to_string(8 * key_len);
    AESContext enc, dec;
    SetDecryptKey(key, dec);

    Bytes iv = iv0, got(data.size());
    ASSERT_EQ(AESDecryptCBC(data.data(), got.data(), data.size(), iv.data(), dec), 0);
    // ReferenceCipher returns no bytes when OpenSSL fails, so with non-empty data a missing
    // reference shows up as a mismatch.
    EXPECT_EQ(got, ReferenceCipher(("AES-" + bits + "-CBC").c_str(), false, key, iv0, data));
    ASSERT_EQ(AESDecryptECB(data.data(), got.data(), data.size(), dec), 0);
    EXPECT_EQ(got, ReferenceCipher(("AES-" + bits + "-ECB").c_str(), false, key, Bytes(), data));

    // SetEncryptKey would take a 24-byte key for a 32-byte one.
    if (key_len == 24) continue;  // there is no 192-bit encryption set-up
    SetEncryptKey(key, enc);
    iv = iv0;
    ASSERT_EQ(AESEncryptCBC(data.data(), got.data(), data.size(), iv.data(), enc), 0);
    EXPECT_EQ(got, ReferenceCipher(("AES-" + bits + "-CBC").c_str(), true, key, iv0, data));

    // The context that did the CBC encryption is used again without a new set-up, so CBC must
    // leave the CFB offset at 0.
    const Bytes stream = RandomBytes(rng, rng() % 1000);
    iv = iv0;
    Bytes cfb(stream.size());
    size_t off = 0;
    while (off < stream.size()) {  // in random pieces
      // Pieces are 1 to 40 bytes long and are cut to what remains, so the loop moves on each time
      // and ends exactly at the end of the stream.
      size_t n = std::min<size_t>(stream.size() - off, 1 + rng() % 40);
      ASSERT_EQ(AESDecryptCFB(stream.data() + off, cfb.data() + off, n, iv.data(), enc), 0);
      off += n;
    }
    EXPECT_EQ(cfb, ReferenceCipher(("AES-" + bits + "-CFB").c_str(), false, key, iv0, stream));
  }
}

// CBC in place, over lengths around the blocks decrypted side by side, gives
// what separate buffers give, and leaves the chain where they leave it.
TEST(AESTest, CbcInPlaceMatchesSeparateBuffers) {
  std::mt19937 rng(11);
  // The counts lie on both sides of 4 and 8, and 67 leaves 3 blocks over whether they are taken in
  // groups of 4 or of 8.
  for (size_t blocks : {1u, 3u, 4u, 5u, 8u, 9u, 67u}) {
    SCOPED_TRACE(blocks);
    const Bytes key = RandomBytes(rng, 32), iv0 = RandomBytes(rng, 16), data = RandomBytes(rng, 16 * blocks);
    AESContext enc, dec;
    SetEncryptKey(key, enc);
    SetDecryptKey(key, dec);
    Bytes apart(data.size()), in_place = data, iv_apart = iv0, iv_in_place = iv0;
    ASSERT_EQ(AESDecryptCBC(data.data(), apart.data(), data.size(), iv_apart.data(), dec), 0);
    ASSERT_EQ(AESDecryptCBC(in_place.data(), in_place.data(), in_place.size(), iv_in_place.data(), dec), 0);
    EXPECT_EQ(in_place, apart);
    EXPECT_EQ(iv_in_place, iv_apart);
    iv_in_place = iv0;
    // Encrypting the recovered text from the original IV must bring back the random input, which
    // checks both directions in place.
    ASSERT_EQ(AESEncryptCBC(in_place.data(), in_place.data(), in_place.size(), iv_in_place.data(), enc), 0);
    EXPECT_EQ(in_place, data);
  }
}

TEST(AESTest, PaddingRules) {
  // Padding is at least one byte, so a length that already fills its blocks gets a whole extra
  // block; 33 is one past two blocks and needs 15.
  EXPECT_EQ(AESPaddingToAdd(0), 16u);
  EXPECT_EQ(AESPaddingToAdd(15), 1u);
  EXPECT_EQ(AESPaddingToAdd(16), 16u);
  EXPECT_EQ(AESPaddingToAdd(33), 15u);

  struct Case {
    Bytes data;
    size_t strip;
  };
  // The last byte alone gives the count: in the second row the 3 follows 14 and 15 and three bytes
  // are still stripped. The count has to be 1 to 16 and no larger than the data, whose length need
  // not be a multiple of 16, as the row ending in 1 shows.
  const Case kCases[] = {
      {Bytes(16, 16), 16},
      {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3}, 3},
      {Bytes{9, 9, 1}, 1},
      // Damaged padding counts as none, so every byte is delivered.
      {Bytes{1, 2, 3, 0}, 0},
      {Bytes{1, 2, 3, 17}, 0},
      {Bytes{1, 2, 3, 0xFF}, 0},
      {Bytes{5, 5, 5, 5}, 0},  // more padding than data
      {Bytes{}, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(AESPaddingToStrip(c.data.data(), c.data.size()), c.strip) << ToHex(c.data);
}

}  // namespace
}  // namespace kyv::Crypto
