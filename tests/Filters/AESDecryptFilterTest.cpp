#include "Filters/AESDecryptFilter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/Crypto/AES.h"
#include "Common/Exception.h"
#include "CodecsKit.h"
#include "Filters/AESEncryptFilter.h"
#include "Filters/ExtBufInputFilter.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

const UChar kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

Bytes Encrypt(const Bytes& plain, Int32 key_len, UInt32 window = 1 << 20) {
  AESEncryptFilter f(Source(plain, window), kKey, key_len);
  return Drain(f);
}

Bytes Decrypt(const Bytes& cipher, Int32 key_len, UInt32 window = 1 << 20) {
  AESDecryptFilter f(Source(cipher, window), kKey, key_len);
  return Drain(f);
}

// Raw CBC with a zero IV and no padding added, for ciphertexts whose plain
// last block is chosen by the test.
Bytes RawCBC(const Bytes& plain) {
  Crypto::AESContext ctx;
  Crypto::AESSetEncryptKey128(kKey, ctx);
  Bytes out(16 + plain.size());
  UChar iv[16] = {};
  std::memcpy(out.data() + 16, plain.data(), plain.size());
  EXPECT_EQ(Crypto::AESEncryptCBC(out.data() + 16, out.data() + 16, plain.size(), iv, ctx), 0);
  return out;
}

TEST(AESFilterTest, RoundTripsAcrossBufferBoundaries) {
  for (Int32 key_len : {16, 32}) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 991u, 992u, 993u, 1008u, 1024u, 2016u, 5000u}) {
      const Bytes plain = RandomBytes(n, UInt32(n) + 1);
      const Bytes cipher = Encrypt(plain, key_len, 97);
      // IV, the data and 1 to 16 bytes of padding.
      EXPECT_EQ(cipher.size(), 16 + (n / 16 + 1) * 16) << n;
      EXPECT_EQ(Decrypt(cipher, key_len), plain) << key_len << " " << n;
      EXPECT_EQ(Decrypt(cipher, key_len, 7), plain) << key_len << " " << n;
    }
  }
}

TEST(AESFilterTest, EveryStreamGetsAFreshIV) {
  const Bytes plain = ToBytes("same plain text");
  const Bytes a = Encrypt(plain, 16), b = Encrypt(plain, 16);
  EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
}

TEST(AESFilterTest, BadPaddingDeliversEveryByte) {
  // Final plain bytes that are no valid padding: 0, above 16, and a count
  // larger than the data. The whole last buffer is delivered as it is.
  for (UChar last : {UChar(0), UChar(17), UChar(0xFF)}) {
    for (size_t n : {16u, 1008u, 1024u, 3000u - 3000u % 16}) {
      Bytes plain = RandomBytes(n, 3);
      plain.back() = last;
      EXPECT_EQ(Decrypt(RawCBC(plain), 16), plain) << int(last) << " " << n;
    }
  }
  // A valid count is removed, even when it is the whole block.
  Bytes plain(16, 16);
  EXPECT_EQ(Decrypt(RawCBC(plain), 16), Bytes{});
}

TEST(AESFilterTest, ShortAndRaggedCiphertexts) {
  EXPECT_EQ(Decrypt({}, 16), Bytes{});
  EXPECT_EQ(Decrypt(Bytes(10, 1), 32), Bytes{});  // not even an IV
  EXPECT_EQ(Decrypt(Bytes(16, 1), 32), Bytes{});  // an IV alone
  // A tail that does not fill a block is not data.
  const Bytes plain = RandomBytes(100, 4);
  Bytes cipher = Encrypt(plain, 32);
  cipher.push_back(0x55);
  cipher.push_back(0x66);
  EXPECT_EQ(Decrypt(cipher, 32), plain);
}

TEST(AESFilterTest, RefusesOtherKeyLengths) {
  for (Int32 len : {0, 5, 24, 33}) {
    EXPECT_THROW({ AESDecryptFilter f(Source(Bytes(48, 0)), kKey, len); }, Common::Exception)
        << len;
    EXPECT_THROW({ AESEncryptFilter f(Source(Bytes(48, 0)), kKey, len); }, Common::Exception)
        << len;
  }
}

TEST(AESFilterTest, IteratorGoesOnWithTheSameChain) {
  const Bytes plain = RandomBytes(4000, 5);
  const Bytes cipher = Encrypt(plain, 16);
  AESDecryptFilter f(std::make_unique<ExtBufInputFilter>(cipher.data(), UInt32(cipher.size())),
                     kKey, 16);
  ASSERT_GT(f.Size(), 0u);
  const UInt32 first = f.Size();  // 1008 delivered, one block held back
  f.Consume(first);
  std::unique_ptr<Filter> copy = f.CreateInputIterator();
  EXPECT_EQ(copy->Count(), f.Count());
  EXPECT_EQ(Drain(*copy), Bytes(plain.begin() + first, plain.end()));
  EXPECT_EQ(Drain(f), Bytes(plain.begin() + first, plain.end()));
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
