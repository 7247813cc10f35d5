/*
 * Checks a stream that decrypts RC4 while it reads from another stream. Most tests build a base
 * reader over fixed pseudo-random bytes, wrap it with a key, a byte limit (-1 for none) and a
 * re-keying flag, and compare what comes out with OpenSSL or with a second stream. The state that
 * matters is the keystream position: it moves on with the bytes read, not with seeks, unless
 * re-keying restarts it for each read. Tests that need OpenSSL's RC4 skip themselves, or skip that
 * one check, when Reference returns nothing.
 */
#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"

#include <gtest/gtest.h>

#include "Common/Crypto/CryptoTestSupport.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv::b2xtranslator::Crypto {
namespace {

using namespace kyv::Crypto::Testing;

const Bytes kKey = FromHex("0102030405060708090a0b0c0d0e0f10");

// OpenSSL's RC4 of `in` under kKey; the test is skipped without the legacy provider.
Bytes Reference(const Bytes& in) { return ReferenceCipher("RC4", false, kKey, {}, in); }

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes Data(size_t n) {
  std::mt19937 rng(11);
  return RandomBytes(rng, n);
}

TEST(DecryptingVirtualStreamTest, KeystreamMatchesOpenSsl) {
  const Bytes plain = Data(64);
  if (Reference(plain).empty()) GTEST_SKIP() << "OpenSSL has no RC4";
  b2x_streamreader base(Reference(plain));
  DecryptingVirtualStream s(base, kKey, -1, false);
  // Splitting 64 bytes into reads of 10 and 54 shows that the second read goes on at keystream
  // byte 10.
  Bytes first = s.ReadBytes(10);
  Bytes rest = s.ReadBytes(54);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, plain);
}

TEST(DecryptingVirtualStreamTest, LimitDecryptsOnlyTheRegion) {
  const Bytes data = Data(30);
  b2x_streamreader base(data);
  DecryptingVirtualStream s(base, kKey, 8, false);
  Bytes buf(20);
  // The read crosses the limit: bytes 0 to 7 are decrypted and 8 to 19 come through as stored. The
  // next read lies wholly past the limit.
  EXPECT_EQ(s.Read(buf, 0, 20), 20);
  const Bytes ref = Reference(Bytes(data.begin(), data.begin() + 8));
  if (!ref.empty()) {
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), ref);
  }
  EXPECT_EQ(Bytes(buf.begin() + 8, buf.end()), Bytes(data.begin() + 8, data.begin() + 20));
  Bytes more(4);
  EXPECT_EQ(s.Read(more, 0, 4), 4);
  EXPECT_EQ(more, Bytes(data.begin() + 20, data.begin() + 24));
}

// Needs no OpenSSL, since streams are compared with each other. With re-keying, the second read of
// 4 bytes equals a new stream that starts at byte 4; without it, two reads of 4 equal one read of
// 8.
TEST(DecryptingVirtualStreamTest, RekeyingRestartsTheKeystreamAtEveryRead) {
  const Bytes data = Data(8);
  b2x_streamreader base1(data), base2(data), base3(data);
  DecryptingVirtualStream rekey(base1, kKey, -1, true);
  DecryptingVirtualStream running(base2, kKey, -1, false);
  DecryptingVirtualStream whole(base3, kKey, -1, false);
  const Bytes a = rekey.ReadBytes(4), b = rekey.ReadBytes(4);
  DecryptingVirtualStream fresh1(base1, kKey, -1, false);
  b2x_streamreader p1(Bytes(data.begin(), data.begin() + 4)), p2(Bytes(data.begin() + 4, data.end()));
  EXPECT_EQ(a, DecryptingVirtualStream(p1, kKey, -1, false).ReadBytes(4));
  EXPECT_EQ(b, DecryptingVirtualStream(p2, kKey, -1, false).ReadBytes(4));
  Bytes two = running.ReadBytes(4);
  const Bytes second = running.ReadBytes(4);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(two, whole.ReadBytes(8));
}

TEST(DecryptingVirtualStreamTest, EmptyKeyPassesBytesThrough) {
  const Bytes data = Data(12);
  b2x_streamreader base(data);
  DecryptingVirtualStream s(base, {}, -1, false);
  EXPECT_EQ(s.ReadBytes(12), data);
}

TEST(DecryptingVirtualStreamTest, ShortReadsAndNumbers) {
  const Bytes data = Data(10);
  b2x_streamreader base(data);
  DecryptingVirtualStream s(base, {}, -1, false);
  s.Seek(4, 0);
  const Bytes tail = s.ReadBytes(10);
  // Only 6 bytes are left from position 4, yet 10 come back, the last 4 of them zeros. At the very
  // end the result is empty instead of padded.
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_EQ(Bytes(tail.begin() + 6, tail.end()), Bytes(4, 0));
  EXPECT_TRUE(s.ReadBytes(10).empty());
  EXPECT_THROW(s.ReadByte(), b2x_exception);
  EXPECT_EQ(s.PeekChar(), -1);
  EXPECT_THROW(s.WriteRaw(data.data(), 1), b2x_exception);
  EXPECT_THROW(s.Flush(), b2x_exception);
  // A count from file data allocates no more than the base holds.
  s.Seek(0, 0);
  EXPECT_EQ(s.ReadBytes(0x7FFFFFFF).size(), 10u);
}

TEST(DecryptingVirtualStreamTest, EveryReadDecrypts) {
  const Bytes plain = Data(16);
  const Bytes enc = Reference(plain);
  if (enc.empty()) GTEST_SKIP() << "OpenSSL has no RC4";
  {
    b2x_streamreader base(enc);
    DecryptingVirtualStream s(base, kKey, -1, false);
    // Takes bytes 0 to 3, lowest first; the reads below go on from byte 4, so their order matters.
    EXPECT_EQ(s.ReadInt32(), static_cast<Int32>(plain[0] | plain[1] << 8 | plain[2] << 16 |
                                                static_cast<UInt32>(plain[3]) << 24));
    EXPECT_EQ(s.PeekChar(), plain[4]);  // peeking leaves stream and keystream alone
    EXPECT_EQ(s.Read(), plain[4]);
    EXPECT_EQ(static_cast<UInt8>(s.ReadChar()), plain[5]);
    EXPECT_EQ(s.ReadByte(), plain[6]);
  }
  {
    b2x_streamreader base(enc);
    DecryptingVirtualStream s(base, kKey, -1, true);
    // With re-keying, a read at a position decrypts as the start of the keystream.
    EXPECT_EQ(s.ReadBytes(Int64{0}, 4), Bytes(plain.begin(), plain.begin() + 4));
  }
}

// After the seek, bytes 0 to 3 are read again but meet keystream bytes 4 to 7, so the plain text
// does not come back.
TEST(DecryptingVirtualStreamTest, SeekingBackDoesNotRewindTheKeystream) {
  const Bytes plain = Data(8);
  const Bytes enc = Reference(plain);
  if (enc.empty()) GTEST_SKIP() << "OpenSSL has no RC4";
  b2x_streamreader base(enc);
  DecryptingVirtualStream s(base, kKey, -1, false);
  EXPECT_EQ(s.ReadBytes(4), Bytes(plain.begin(), plain.begin() + 4));
  s.Seek(0, 0);
  EXPECT_NE(s.ReadBytes(4), Bytes(plain.begin(), plain.begin() + 4));
}

}  // namespace
}  // namespace kyv::b2xtranslator::Crypto
