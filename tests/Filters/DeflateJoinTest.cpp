#include "Filters/DeflateJoin.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace kyv {
namespace Filters {
namespace {

using Bytes = std::vector<UChar>;

// Text-like runs with noise: long matches, literals and every distance size.
Bytes Sample(size_t n, UInt32 seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    out[i] = ((seed >> 16) & 15) == 0 ? static_cast<UChar>(seed >> 24)
                                       : static_cast<UChar>("page of words "[(i / 3) % 14] + (i / 4096) % 3);
  }
  return out;
}

Bytes Libdeflate(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()) + kDeflateContinueRoom);
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// zlib's raw deflate; strategy Z_FIXED gives fixed-code blocks, level 0
// stored ones.
Bytes Zlib(const Bytes& in, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + kDeflateContinueRoom);
  z.next_in = const_cast<UChar*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

Bytes Inflate(const Bytes& in, bool& complete) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(1 << 22);
  z.next_in = const_cast<UChar*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  complete = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

TEST(DeflateJoinTest, IndependentStreamsJoinIntoOne) {
  struct Case {
    const char* name;
    int level;
    int strategy;  // -1: libdeflate
  } cases[] = {
      {"libdeflate 1", 1, -1},  {"libdeflate 6", 6, -1},      {"libdeflate 12", 12, -1},
      {"libdeflate 0 (stored)", 0, -1}, {"zlib fixed codes", 6, Z_FIXED}, {"zlib stored", 0, Z_DEFAULT_STRATEGY},
      {"zlib dynamic", 9, Z_DEFAULT_STRATEGY},
  };
  // Parts of different sizes, an empty one among them, so that the ends
  // fall on every bit position somewhere.
  const size_t sizes[] = {1, 0, 17, 300000, 5, 70000, 4099, 123457, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes joined, expected;
    UInt32 seed = 7;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const Bytes data = Sample(sizes[i], seed++);
      expected.insert(expected.end(), data.begin(), data.end());
      Bytes part = c.strategy < 0 ? Libdeflate(data, c.level) : Zlib(data, c.level, c.strategy);
      const size_t size = part.size();
      part.resize(size + kDeflateContinueRoom);
      if (i + 1 < std::size(sizes)) {
        const size_t continued = ContinueDeflateStream(part.data(), size);
        ASSERT_GT(continued, size) << i;
        part.resize(continued);
      } else {
        part.resize(size);
      }
      joined.insert(joined.end(), part.begin(), part.end());
    }
    bool complete = false;
    EXPECT_EQ(Inflate(joined, complete), expected);
    EXPECT_TRUE(complete);
  }
}

TEST(DeflateJoinTest, TheTailIsTheLastBlockAndTheEndOfItsCodes) {
  // A stored stream has its one final block at bit 0 and ends on bytes.
  const Bytes data = Sample(1000, 3);
  const Bytes stored = Zlib(data, 0, Z_DEFAULT_STRATEGY);
  DeflateTail tail;
  ASSERT_TRUE(FindDeflateTail(stored.data(), stored.size(), tail));
  EXPECT_EQ(tail.final_header_bit, 0u);
  EXPECT_EQ(tail.end_bit, stored.size() * 8);
  // A larger stream has several blocks; the last one's header carries the
  // final flag, and the walk ends in the last byte.
  const Bytes big = Libdeflate(Sample(900000, 4), 6);
  ASSERT_TRUE(FindDeflateTail(big.data(), big.size(), tail));
  EXPECT_GT(tail.final_header_bit, 0u);
  EXPECT_EQ(big[tail.final_header_bit >> 3] >> (tail.final_header_bit & 7) & 1, 1);
  EXPECT_EQ((tail.end_bit + 7) / 8, big.size());
}

TEST(DeflateJoinTest, DamagedStreamsAreRefusedAndLeftAlone) {
  const Bytes good = Libdeflate(Sample(200000, 5), 6);
  DeflateTail tail;
  // Cut short anywhere, the walk runs out of data.
  for (size_t keep : {size_t(0), size_t(1), good.size() / 3, good.size() - 1}) {
    SCOPED_TRACE(keep);
    Bytes cut(good.begin(), good.begin() + static_cast<long>(keep));
    EXPECT_FALSE(FindDeflateTail(cut.data(), cut.size(), tail));
    cut.resize(keep + kDeflateContinueRoom);
    const Bytes before = cut;
    EXPECT_EQ(ContinueDeflateStream(cut.data(), keep), 0u);
    EXPECT_EQ(cut, before);
  }
  // Block type 3 does not exist; a stored block's length must match its
  // complement.
  const UChar reserved[] = {0x07, 0x00};
  EXPECT_FALSE(FindDeflateTail(reserved, sizeof reserved, tail));
  const UChar mismatched[] = {0x01, 0x02, 0x00, 0xFD, 0xFE, 'a', 'b'};
  EXPECT_FALSE(FindDeflateTail(mismatched, sizeof mismatched, tail));
  // Noise either fails or, by chance, parses; it never reads past its end.
  UInt32 seed = 99;
  for (int i = 0; i < 200; ++i) {
    Bytes noise(64);
    for (UChar& b : noise) b = static_cast<UChar>((seed = seed * 1103515245 + 12345) >> 24);
    if (FindDeflateTail(noise.data(), noise.size(), tail)) {
      EXPECT_LE(tail.end_bit, noise.size() * 8);
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
