/*
 * Checks the decryptor against keys and headers that are computed here by separate code.
 * ReferenceKey derives a block key from OpenSSL digests, and Header uses it to encrypt a verifier
 * with its hash and lays the header fields around them. The tests hand such a header to the
 * decryptor through a stream reader, compare block keys, try right and wrong passwords, and damage
 * bytes at fixed offsets. Those offsets follow from the field order in Header, so the two must
 * change together.
 */
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"

#include <gtest/gtest.h>

#include "Common/Crypto/CryptoTestSupport.h"
#include "Common/Crypto/RC4.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv::b2xtranslator::Crypto {
namespace {

using namespace kyv::Crypto::Testing;

// Appends least significant byte first: 0x00010001 becomes 01 00 01 00.
void Put32(Bytes& b, UInt32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The password is hashed as UTF-16, low byte first and without a terminator, so an empty password
// adds no bytes at all.
Bytes PasswordBytes(const std::u16string& pw) {
  Bytes out;
  for (char16_t u : pw) {
    out.push_back(static_cast<UInt8>(u));
    out.push_back(static_cast<UInt8>(u >> 8));
  }
  return out;
}

Bytes BlockBytes(UInt32 block) {
  Bytes b;
  Put32(b, block);
  return b;
}

// An empty result for non-empty input means OpenSSL offers no RC4 here. The project's own RC4 then
// stands in, so the key tests still run instead of being skipped.
Bytes Rc4(const Bytes& key, const Bytes& in) {
  Bytes out = ReferenceCipher("RC4", true, key, {}, in);
  if (out.empty() && !in.empty()) {
    out = in;
    kyv::Crypto::RC4 rc4(key.data(), key.size());
    rc4.Process(out.data(), out.data(), out.size());
  }
  return out;
}

// The key the encryption documents define, computed with OpenSSL's digests.
Bytes ReferenceKey(bool crypto_api, UInt32 key_bits, const Bytes& salt, const std::u16string& pw,
                   UInt32 block) {
  if (crypto_api) {
    const Bytes h0 = ReferenceDigest("SHA1", Cat(salt, PasswordBytes(pw)));
    Bytes h1 = ReferenceDigest("SHA1", Cat(h0, BlockBytes(block)));
    // Cuts the 20-byte digest to the key length or pads it with zeros: 56 bits keep 7 bytes, 256
    // bits give 20 digest bytes and 12 zeros. A 40-bit key keeps 5 bytes and is then filled up to
    // 16.
    h1.resize(key_bits / 8, 0);
    if (key_bits == 40) h1.resize(16, 0);
    return h1;
  }
  const Bytes h0 = ReferenceDigest("MD5", PasswordBytes(pw));
  Bytes buf;
  // Sixteen rounds of 5 digest bytes and the 16-byte salt make 336 bytes to hash. The key length
  // plays no part in this branch; the result is a full 16-byte MD5 digest.
  for (int i = 0; i < 16; ++i) buf = Cat(Cat(buf, Bytes(h0.begin(), h0.begin() + 5)), salt);
  const Bytes h1 = ReferenceDigest("MD5", buf);
  return ReferenceDigest("MD5", Cat(Bytes(h1.begin(), h1.begin() + 5), BlockBytes(block)));
}

// An encryption header from the Version field on, its verifier encrypted for pw.
Bytes Header(bool crypto_api, UInt32 key_bits, const Bytes& salt, const std::u16string& pw) {
  std::mt19937 rng(3);
  const Bytes verifier = RandomBytes(rng, 16);
  const Bytes hash = ReferenceDigest(crypto_api ? "SHA1" : "MD5", verifier);
  // Verifier and hash are encrypted in one run, so the hash continues the keystream at byte 16.
  // Encrypting them apart would give bytes that fail verification.
  const Bytes enc = Rc4(ReferenceKey(crypto_api, key_bits, salt, pw, 0), Cat(verifier, hash));
  Bytes h;
  if (!crypto_api) {
    Put32(h, 0x00010001);
    return Cat(Cat(h, salt), enc);
  }
  Put32(h, 0x00020002);  // version
  Put32(h, 4);           // flags
  // The size counts what follows it up to the salt size: six numbers (24 bytes) and the 16 filler
  // bytes. The key length is the fifth number, at offset 28.
  Put32(h, 40);          // header size
  for (UInt32 v : {4u, 0u, 0x6801u, 0x8004u, key_bits, 1u}) Put32(h, v);
  h = Cat(h, Bytes(16, 0x77));  // reserved fields and provider name
  Put32(h, 16);
  h = Cat(h, salt);
  h = Cat(h, Bytes(enc.begin(), enc.begin() + 16));
  Put32(h, 20);
  return Cat(h, Bytes(enc.begin() + 16, enc.end()));
}

// The key is derived from the password passed in, not the one the header was made for, so the
// empty password can be compared on the same decryptor.
TEST(BinaryOfficeFileDecryptorTest, BlockKeysMatchTheReferenceComputation) {
  const Bytes salt = FromHex("00112233445566778899aabbccddeeff");
  const struct {
    bool crypto_api;
    UInt32 bits;
  } kKinds[] = {{true, 40}, {true, 56}, {true, 128}, {true, 256}, {false, 16}};
  for (const auto& k : kKinds) {
    b2x_streamreader s(Header(k.crypto_api, k.bits, salt, u"secret"));
    BinaryOfficeFileDecryptor d(s, k.crypto_api);
    for (const std::u16string& pw : {std::u16string(u"secret"), std::u16string()}) {
      for (UInt32 block : {0u, 1u, 5u, 1000u}) {
        const Bytes want = ReferenceKey(k.crypto_api, k.bits, salt, pw, block);
        EXPECT_EQ(ToHex(d.ComputeBlockKey(UString(pw), block)), ToHex(want))
            << k.crypto_api << " " << k.bits << " block " << block;
      }
    }
    EXPECT_NE(d.ComputeBlockKey(UString(u"secret"), 0), d.ComputeBlockKey(UString(u"secret"), 1));
  }
  b2x_streamreader s40(Header(true, 40, salt, u"x"));
  const Bytes key40 = BinaryOfficeFileDecryptor(s40, true).ComputeBlockKey(UString(u"x"), 0);
  ASSERT_EQ(key40.size(), 16u);
  EXPECT_EQ(Bytes(key40.begin() + 5, key40.end()), Bytes(11, 0));
}

TEST(BinaryOfficeFileDecryptorTest, VerifyPasswordAcceptsOnlyTheRightOne) {
  const Bytes salt = FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  // The euro sign is U+20AC, with both bytes non-zero, so dropping the high byte of a character
  // would make the right password fail.
  const std::u16string right = u"p\u00e4ssw\u00f6rd\u20ac";
  for (bool crypto_api : {true, false}) {
    for (UInt32 bits : {40u, 128u}) {
      // The MD5 scheme ignores the key length, so one pass covers it.
      if (!crypto_api && bits == 40) continue;
      b2x_streamreader s(Header(crypto_api, crypto_api ? bits : 16, salt, right));
      BinaryOfficeFileDecryptor d(s, crypto_api);
      EXPECT_TRUE(d.VerifyPassword(UString(right))) << crypto_api << bits;
      EXPECT_FALSE(d.VerifyPassword(UString(u"password"))) << crypto_api << bits;
      EXPECT_FALSE(d.VerifyPassword(UString())) << crypto_api << bits;
    }
  }
}

TEST(BinaryOfficeFileDecryptorTest, DamagedHeadersFailAsTranslatorExceptions) {
  const Bytes salt(16, 1);
  const Bytes good = Header(true, 128, salt, u"a");
  // The cuts fall before any byte, inside the version, among the header numbers, inside the salt,
  // and one byte short of the full 112.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, size_t{60}, good.size() - 1}) {
    b2x_streamreader s(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_THROW(BinaryOfficeFileDecryptor(s, true), b2x_exception) << cut;
  }
  Bytes huge_header = good;
  // Offset 8 holds the header size, which becomes 0x7FFFFFFF, far beyond the bytes present but
  // still positive as a signed number.
  huge_header[8] = 0xFF, huge_header[9] = 0xFF, huge_header[10] = 0xFF, huge_header[11] = 0x7F;
  b2x_streamreader s1(huge_header);
  EXPECT_THROW(BinaryOfficeFileDecryptor(s1, true), b2x_exception);
  Bytes huge_key = good;
  // Offset 28 holds the key length in bits; all ones is -1 when read as signed.
  huge_key[28] = 0xFF, huge_key[29] = 0xFF, huge_key[30] = 0xFF, huge_key[31] = 0xFF;
  b2x_streamreader s2(huge_key);
  EXPECT_THROW(BinaryOfficeFileDecryptor(s2, true), b2x_exception);
}

}  // namespace
}  // namespace kyv::b2xtranslator::Crypto
