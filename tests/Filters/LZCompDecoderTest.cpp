/*
 * Tests the LZCOMP unpacker with blocks written symbol by symbol and with blocks from the test
 * encoder. Symbols builds a bit stream whose copies and distances are chosen by hand, and Unpack
 * runs it through a fresh decoder and reports success along with the bytes. Damaged or oversized
 * input has to end in an error and not in shortened output.
 */
#include "Filters/LZCompDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "MTXTestEncoder.h"

namespace kyv {
namespace Filters {
namespace {

using mtxtest::Bytes;

struct Decoded {
  bool ok;
  Bytes bytes;
};

Decoded Unpack(const Bytes& block) {
  MTXMemoryHandler* mem = MTXMemoryHandler_Create(std::malloc, std::realloc, std::free);
  MTXLZCompDecoder* d = MTXLZCompDecoder_Create(mem);
  // Starts at a nonzero value so that the check below proves a failed call sets the size to zero.
  size_t n = 99;
  UChar* p = MTXLZCompDecoder_UnpackMemory(d, block.data(), block.size(), &n, 3);
  Decoded out{p != nullptr && !MTXLZCompDecoder_HasError(d), Bytes(p, p + n)};
  if (!p) {
    EXPECT_EQ(n, 0u);
  }
  // The result belongs to the caller and goes back through the handler's own free, before the
  // handler is destroyed.
  if (p) mem->free(p);
  MTXLZCompDecoder_Destroy(d);
  MTXMemoryHandler_Destroy(mem);
  return out;
}

// A block of hand-picked main-coder symbols (copies spelled out), no run-length stage.
Bytes Symbols(uint32_t length, const std::vector<int>& main_symbols, const std::vector<int>& dist) {
  mtxtest::BitWriter w;
  w.Bit(0);
  w.Value(length, 24);
  // f is the largest number of base-8 distance digits a copy may use. Lengths up to 8 give 1, up
  // to 64 give 2, and 5000 gives 5. The main alphabet grows with it, eight copy symbols per digit
  // count.
  int f = 1;
  if (length >= 9) {
    f = 2;
    for (uint64_t power = 64; power < length; power *= 8) ++f;
  }
  mtxtest::HuffmanModel dist_model(8), len_model(8), main(259 + 8 * f);
  size_t di = 0;
  for (int s : main_symbols) {
    main.Encode(w, s);
    if (s >= 256 && s < 256 + 8 * f)
      for (int k = 0; k <= (s - 256) / 8; ++k) dist_model.Encode(w, dist[di++]);
  }
  return w.Finish();
}

TEST(LZCompDecoderTest, EmptyBlockNeedsNoSymbol) {
  Decoded d = Unpack(Symbols(0, {}, {}));
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.bytes.empty());
}

// Distance digit 0 makes the source end on the last byte written. After a single literal, a
// three-byte copy therefore takes two preloaded 0xFF bytes and then the literal.
TEST(LZCompDecoderTest, CopiesCountBackFromTheirEnd) {
  // Copy symbol 257: one distance digit, length chunk 1 -> length 3.
  Decoded d = Unpack(Symbols(6, {0x61, 0x62, 0x63, 257}, {0}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, (Bytes{0x61, 0x62, 0x63, 0x61, 0x62, 0x63}));
  // Right after one literal the copy starts inside the preloaded history.
  d = Unpack(Symbols(4, {0x61, 257}, {0}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, (Bytes{0x61, 0xFF, 0xFF, 0x61}));
}

TEST(LZCompDecoderTest, RunLengthStage) {
  // The first byte names the escape, 0x90. Then 0x41 is literal, 90 05 42 gives five times 0x42,
  // and 90 00 stands for a literal 0x90.
  Bytes raw{0x90, 0x41, 0x90, 0x05, 0x42, 0x90, 0x00};
  mtxtest::BitWriter w;
  w.Bit(1);
  w.Value(static_cast<uint32_t>(raw.size()), 24);
  mtxtest::HuffmanModel d8(8), l8(8), main(259 + 8);
  for (uint8_t b : raw) main.Encode(w, b);
  Decoded d = Unpack(w.Finish());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, (Bytes{0x41, 0x42, 0x42, 0x42, 0x42, 0x42, 0x90}));
}

TEST(LZCompDecoderTest, DamagedBlocksAreErrorsNotShortResults) {
  Bytes block = mtxtest::LzcompEncode(Bytes(500, 7), false);
  Bytes cut(block.begin(), block.begin() + block.size() / 2);
  EXPECT_FALSE(Unpack(cut).ok);
  EXPECT_FALSE(Unpack(Bytes{0x00}).ok);
  // A copy reaching before the preloaded history.
  EXPECT_FALSE(Unpack(Symbols(5000, {256 + 8 * 4 + 3}, {7, 7, 7, 7, 7})).ok);
  // A copy running past the declared length.
  EXPECT_FALSE(Unpack(Symbols(2, {0x61, 257}, {0})).ok);
}

TEST(LZCompDecoderTest, EncodedDataRoundTrips) {
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>("glyph outline data "[i % 19]));
  for (int i = 0; i < 2000; ++i) text.push_back(static_cast<uint8_t>((i * 7919) >> 3));
  for (bool rle : {false, true}) {
    Decoded d = Unpack(mtxtest::LzcompEncode(text, rle));
    ASSERT_TRUE(d.ok) << rle;
    EXPECT_EQ(d.bytes, text) << rle;
  }
}

TEST(LZCompDecoderTest, RunLengthOutputIsCapped) {
  // Every three bytes of a run-length stream ask for 255 bytes.
  Bytes raw{0x90};
  while (raw.size() < 900000) raw.insert(raw.end(), {0x90, 0xFF, 0x41});
  mtxtest::BitWriter w;
  w.Bit(1);
  w.Value(static_cast<uint32_t>(raw.size()), 24);
  // A length of 900001 allows seven distance digits, and the alphabet size must match what the
  // decoder derives from it.
  mtxtest::HuffmanModel d8(8), l8(8), main(259 + 8 * 7);
  for (uint8_t b : raw) main.Encode(w, b);
  EXPECT_FALSE(Unpack(w.Finish()).ok);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
