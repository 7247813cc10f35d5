/*
 * Checks the RC4 filter against known vectors, against itself and through a copied iterator. RC4
 * XORs the data with a keystream, so the same filter encrypts and decrypts, and Crypt serves both
 * ways.
 */
#include "Filters/CryptoFilter.h"

#include <gtest/gtest.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Crypt(const Bytes& data, const std::string& key, UInt32 window = 1 << 20) {
  CryptoFilter f(Source(data, window), reinterpret_cast<const UChar*>(key.data()),
                 static_cast<Int32>(key.size()));
  return Drain(f);
}

Bytes Hex(const char* hex) {
  Bytes out;
  // Takes two digits at a time, "BB" giving 0xBB; an odd last digit is ignored.
  for (; hex[0] && hex[1]; hex += 2)
    out.push_back(static_cast<UChar>(std::stoi(std::string(hex, 2), nullptr, 16)));
  return out;
}

TEST(CryptoFilterTest, PublishedRC4Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crypt(ToBytes(c.plain), c.key), Hex(c.cipher)) << c.key;
    // With a window of one byte the source is refilled for each byte, so the keystream has to run
    // on across refills.
    EXPECT_EQ(Crypt(ToBytes(c.plain), c.key, 1), Hex(c.cipher)) << c.key;
  }
}

TEST(CryptoFilterTest, TwoLayersWithTheSameKeyGiveThePlainBytes) {
  const Bytes data = RandomBytes(5000);
  const std::string key = "0123456789abcdef";
  // The inner filter encrypts and the outer one decrypts. The source window of 333 bytes makes the
  // inner filter's refills uneven.
  auto inner = std::make_unique<CryptoFilter>(Source(data, 333),
                                              reinterpret_cast<const UChar*>(key.data()), 16);
  CryptoFilter outer(std::move(inner), reinterpret_cast<const UChar*>(key.data()), 16);
  EXPECT_EQ(Drain(outer), data);
}

TEST(CryptoFilterTest, IteratorContinuesTheKeystream) {
  const Bytes plain = RandomBytes(3000, 9);
  const std::string key = "file key";
  const Bytes cipher = Crypt(plain, key);
  auto src = std::make_unique<ExtBufInputFilter>(cipher.data(), static_cast<UInt32>(cipher.size()));
  CryptoFilter f(std::move(src), reinterpret_cast<const UChar*>(key.data()), 8);
  FilterReader reader(f);
  UChar first[10];
  ASSERT_EQ(reader.Read(first, 10), 10u);
  reader.Commit();
  // The copy starts behind what the filter already took into its buffer (the
  // first 1,024 bytes), with the keystream at the same point.
  std::unique_ptr<Filter> copy = f.CreateInputIterator();
  // The copy reports the original's count, although the bytes it gives start at 1,024.
  EXPECT_EQ(copy->Count(), f.Count());
  Bytes rest = Drain(*copy);
  EXPECT_EQ(rest, Bytes(plain.begin() + 1024, plain.end()));
  // The original goes on undisturbed.
  Bytes mine = Drain(f);
  // Only the 10 bytes read above are missing: the 1,014 others already buffered still come from
  // the original.
  EXPECT_EQ(mine, Bytes(plain.begin() + 10, plain.end()));
}

TEST(CryptoFilterTest, EmptySourceAndEmptyKey) {
  EXPECT_EQ(Crypt({}, "key"), Bytes{});
  // Only the length is compared: an empty key must not lose bytes.
  EXPECT_EQ(Crypt(ToBytes("abc"), "").size(), 3u);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
