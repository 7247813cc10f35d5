/*
 * Decompresses a short literal stream and a stored test file, then cut and damaged copies of that
 * file. The file must expand to exactly LinesText(2000), which serves as the reference for the
 * other tests. Faulty input is expected to end the output without an exception.
 */
#include "Filters/BrotliDecode.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& data, UInt32 window = 1 << 20, UInt32 buffer = 65536) {
  BrotliDecode d(Source(data, window), buffer);
  return Drain(d);
}

// Made with libbrotlienc (quality 11, window 22).
const Bytes kHello = {0x8b, 0x06, 0x80, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x2c,
                      0x20, 0x42, 0x72, 0x6f, 0x74, 0x6c, 0x69, 0x21, 0x03};

TEST(BrotliDecodeTest, KnownAnswers) {
  EXPECT_EQ(ToString(Decode(kHello)), "Hello, Brotli!");
  // The empty stream: one byte.
  EXPECT_EQ(Decode({0x06}), Bytes{});
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.br"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(ToString(Decode(lines)), LinesText(2000));
}

TEST(BrotliDecodeTest, SmallWindowsAndBuffersDecodeTheSame) {
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.br"));
  const std::string text = LinesText(2000);
  for (UInt32 window : {1u, 2u, 100u})
    for (UInt32 buffer : {1u, 1000u, 65536u})
      EXPECT_EQ(ToString(Decode(lines, window, buffer)), text);
}

TEST(BrotliDecodeTest, TruncatedStreamEndsAfterWhatWasDecoded) {
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.br"));
  const std::string text = LinesText(2000);
  Bytes cut(lines.begin(), lines.begin() + lines.size() / 2);
  BrotliDecode d(Source(cut, 64), 4096);
  std::string out = ToString(Drain(d));
  // Half the input must give less than the full text, and what does come out must be an exact
  // prefix of it. An empty result would pass as well.
  EXPECT_LT(out.size(), text.size());
  EXPECT_EQ(out, text.substr(0, out.size()));
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

TEST(BrotliDecodeTest, DamagedStreamsEndQuietly) {
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.br"));
  // Damages one byte in each round, 41 bytes further on each time, to reach different parts of the
  // stream. The XOR flips four bits, so the byte is sure to change.
  for (size_t pos = 0; pos < lines.size(); pos += 41) {
    Bytes bad = lines;
    bad[pos] ^= 0xA5;
    EXPECT_NO_THROW(Decode(bad, 17, 512));
  }
  // Arbitrary text may still yield a few bytes before the decoder gives up, so only an upper limit
  // is checked.
  EXPECT_EQ(Decode(ToBytes("certainly not brotli")).size() < 100, true);
  EXPECT_EQ(Decode({}), Bytes{});
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
