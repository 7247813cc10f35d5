/*
 * Packs samples of 0 to 32 bits into bytes and compares the result with hand-made values or with
 * what BitStreamReader reads back. Most tests go through Pack, which writes to plain memory; the
 * last one sends the same samples to a filter instead. Both paths call Flush after the last
 * sample, so that a partly filled byte is written too.
 */
#include "Filters/BitStreamWriterBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "Filters/BitStreamBufWriter.h"
#include "Filters/BitStreamFltWriter.h"
#include "Filters/BitStreamReader.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/MemoryFilter.h"

namespace kyv {
namespace Filters {
namespace {

std::vector<UChar> Pack(Int32 bits, const std::vector<UInt32>& samples) {
  // Four bytes a sample is enough for the widest case, 32 bits, with 8 bytes to spare. The 0xEE
  // filler is cut off below, where the writer's output position gives the true length.
  std::vector<UChar> out(samples.size() * 4 + 8, 0xEE);
  BitStreamBufWriter w(out.data(), bits);
  for (UInt32 s : samples) w.PutSample(s);
  w.Flush();
  out.resize(static_cast<size_t>(w.GetOutput() - out.data()));
  return out;
}

TEST(BitStreamWriterTest, PacksAndPadsTheLastByte) {
  EXPECT_EQ(Pack(4, {1, 2, 3}), (std::vector<UChar>{0x12, 0x30}));
  EXPECT_EQ(Pack(1, {1, 0, 1}), (std::vector<UChar>{0xA0}));
  EXPECT_EQ(Pack(12, {0xABC, 0xDEF}), (std::vector<UChar>{0xAB, 0xCD, 0xEF}));
  // Values are cut to the sample width.
  EXPECT_EQ(Pack(4, {0x1F, 0xF2}), (std::vector<UChar>{0xF2}));
}

TEST(BitStreamWriterTest, ThirtyTwoBitSamplesKeepEveryBit) {
  EXPECT_EQ(Pack(32, {0xDEADBEEF, 0x01020304}),
            (std::vector<UChar>{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04}));
}

TEST(BitStreamWriterTest, ZeroBitsWriteNothing) { EXPECT_TRUE(Pack(0, {1, 2, 3}).empty()); }

// Widths that leave a partial byte pending still hold a whole sample.
TEST(BitStreamWriterTest, EveryWidthRoundTripsThroughTheReader) {
  for (Int32 bits = 1; bits <= 32; ++bits) {
    std::vector<UInt32> samples;
    UInt32 x = 0x9E3779B9u;
    for (int i = 0; i < 40; ++i) {
      x = x * 1664525u + 1013904223u;
      // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask.
      samples.push_back(bits == 32 ? x : x & ((1u << bits) - 1));
    }
    const std::vector<UChar> packed = Pack(bits, samples);
    // Forty samples fill whole bytes at every width, for example 40 * 3 = 120 bits = 15 bytes, so
    // no padding arises here.
    EXPECT_EQ(packed.size(), (samples.size() * bits + 7) / 8);
    ExtBufInputFilter f(packed.data(), static_cast<UInt32>(packed.size()));
    BitStreamReader r(&f, bits);
    for (UInt32 s : samples) ASSERT_EQ(r.GetSample(), s) << bits;
  }
}

TEST(BitStreamWriterTest, FilterWriterFlushesIntoItsFilter) {
  MemoryFilter sink(64, false);
  {
    BitStreamFltWriter w(&sink, 4);
    for (UInt32 s : {1u, 2u, 3u}) w.PutSample(s);
    w.Flush();
  }
  ASSERT_EQ(sink.GetWrittenSize(), 2u);
  EXPECT_EQ(sink.GetBuffer()[0], 0x12);
  EXPECT_EQ(sink.GetBuffer()[1], 0x30);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
