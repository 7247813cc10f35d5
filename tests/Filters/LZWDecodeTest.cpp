#include "Filters/LZWDecode.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"
#include "TiffReference.h"
#include "support/LzwEncode.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& data, Int32 early_change = 1, UInt32 window = 1 << 20,
             UInt32 buffer = 256) {
  LZWDecode d(Source(data, window), early_change, buffer);
  return Drain(d);
}

Bytes Encode(const Bytes& in, int early_change) { return testing::LzwEncode(in, early_change); }

Bytes Codes9(std::initializer_list<UInt32> codes) {
  testing::LzwCodeWriter w;
  for (UInt32 c : codes) w.Put(c, 9);
  return w.Finish();
}

TEST(LZWDecodeTest, KnownCodeSequences) {
  struct Case {
    Bytes encoded;
    std::string decoded;
  } cases[] = {
      {Codes9({256, 65, 66, 258, 257}), "ABAB"},
      {Codes9({65, 66, 258, 257}), "ABAB"},         // no leading clear code
      {Codes9({256, 65, 258, 257}), "AAA"},         // the code being defined
      {Codes9({256, 65, 66, 300, 67, 257}), "AB"},  // beyond the next code: ends
      {Codes9({256, 65, 66}), "AB"},                // no end code
      {Codes9({256, 65, 257, 66}), "A"},            // end code ends
      {Codes9({256, 258, 65}), ""},                 // nothing to define 258 from
      {Codes9({256, 65, 256, 258}), "A"},           // nor right after a reset
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToString(Decode(c.encoded)), c.decoded);
}

// Strips written by libtiff's LZW encoder, whose code widths are those of
// PDF with early change 1.
TEST(LZWDecodeTest, LibtiffReferenceStrips) {
  std::string text = LinesText(300);
  Bytes pixels = ToBytes(text);
  const UInt32 width = 100;
  pixels.resize(pixels.size() / width * width);
  Bytes strip = TiffRawStrip(pixels, width, static_cast<UInt32>(pixels.size() / width), 1, 8,
                             COMPRESSION_LZW);
  ASSERT_FALSE(strip.empty());
  for (UInt32 window : {1u, 7u, 1u << 20}) EXPECT_EQ(Decode(strip, 1, window), pixels);

  Bytes noise = RandomBytes(50000, 99);
  strip = TiffRawStrip(noise, 500, 100, 1, 8, COMPRESSION_LZW);
  ASSERT_FALSE(strip.empty());
  EXPECT_EQ(Decode(strip), noise);
}

TEST(LZWDecodeTest, RoundTripWithBothEarlyChangeValues) {
  Bytes text = ToBytes(LinesText(500));
  Bytes noise = RandomBytes(20000, 7);
  for (int early : {0, 1}) {
    EXPECT_EQ(Decode(Encode(text, early), early), text) << early;
    EXPECT_EQ(Decode(Encode(noise, early), early, 3, 1), noise) << early;
  }
  // The width switch differs, so the wrong setting garbles long data.
  EXPECT_NE(Decode(Encode(noise, 0), 1), noise);
}

TEST(LZWDecodeTest, FullTableWithoutClearCodeResetsAndGoesOn) {
  // 3,840 codes after the reset fill the table up to 4096. All are literal
  // bytes written with the widths the decoder expects (early change 1).
  testing::LzwCodeWriter w;
  w.Put(256, 9);
  int next = 258, width = 9;
  std::string expected;
  for (int i = 0; i < 3840; ++i) {
    w.Put('a' + i % 26, width);
    expected += static_cast<char>('a' + i % 26);
    if (i > 0) {
      ++next;
      if (next + 1 == 512) width = 10;
      if (next + 1 == 1024) width = 11;
      if (next + 1 == 2048) width = 12;
    }
  }
  ASSERT_EQ(next, 4097);
  // The 3,841st code is read with 12 bits, then starts a new table (9 bits).
  w.Put('Z', 12);
  w.Put('Y', 9);
  w.Put(258, 9);  // ZY from the new table
  w.Put(257, 9);
  expected += "ZYZY";
  EXPECT_EQ(ToString(Decode(w.Finish())), expected);
}

// Strings are written straight into a buffer with room for any string,
// else handed out from the decoder's own: every buffer size gives the same
// bytes, for good data, for damaged data (warnings and all) and for data
// cut short.
TEST(LZWDecodeTest, EveryBufferSizeGivesTheSameBytes) {
  const Bytes text = ToBytes(LinesText(400));
  const Bytes noise = RandomBytes(30000, 3);
  for (int early : {0, 1}) {
    for (const Bytes* plain : {&text, &noise}) {
      const Bytes good = Encode(*plain, early);
      std::vector<Bytes> inputs = {good};
      for (size_t pos = 1; pos < good.size(); pos += good.size() / 23 + 1) {
        Bytes bad = good;
        bad[pos] ^= 0xA5;
        inputs.push_back(bad);
        inputs.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(pos));
      }
      for (size_t i = 0; i < inputs.size(); ++i) {
        const Bytes small = Decode(inputs[i], early, 5, 256);
        if (i == 0) {
          EXPECT_EQ(small, *plain);
        }
        for (UInt32 buffer : {1u, 7u, 4097u, 1u << 16}) {
          ASSERT_EQ(Decode(inputs[i], early, 1 << 20, buffer), small) << "input " << i << " buffer " << buffer;
        }
      }
    }
  }
}

TEST(LZWDecodeTest, StaysEndedAfterItsEnd) {
  LZWDecode d(Source(Codes9({65, 257, 66})), 1, 256);
  EXPECT_EQ(ToString(Drain(d)), "A");
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

TEST(LZWDecodeTest, DamagedDataNeverOverrunsAndEnds) {
  Bytes good = Encode(ToBytes(LinesText(200)), 1);
  for (size_t pos = 1; pos < good.size(); pos += 37) {
    Bytes bad = good;
    bad[pos] ^= 0x5A;
    Bytes out = Decode(bad);
    EXPECT_LE(out.size(), 4096u * good.size());
    Bytes cut(good.begin(), good.begin() + pos);
    Decode(cut);
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
