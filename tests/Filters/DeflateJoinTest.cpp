#include "Filters/DeflateJoin.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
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

TEST(DeflateJoinTest, TheWalkCountsLiteralsAndMatches) {
  // Stored data codes nothing.
  DeflateTail tail;
  const Bytes stored = Zlib(Sample(1000, 3), 0, Z_DEFAULT_STRATEGY);
  ASSERT_TRUE(FindDeflateTail(stored.data(), stored.size(), tail));
  EXPECT_EQ(tail.literals + tail.matches, 0u);
  // A run is a literal and then matches of 258 bytes: none short.
  const Bytes run(10000, 'A');
  const Bytes coded_run = Zlib(run, 6, Z_DEFAULT_STRATEGY);
  ASSERT_TRUE(FindDeflateTail(coded_run.data(), coded_run.size(), tail));
  EXPECT_GE(tail.literals, 1u);
  EXPECT_LE(tail.literals, 3u);
  EXPECT_GE(tail.matches, 10000u / 258);
  EXPECT_EQ(tail.short_matches, 0u);
  // Three-byte words from a small vocabulary in no order: many of the
  // matches are a word or a word and a letter.
  Bytes words;
  UInt32 seed = 5;
  while (words.size() < 30000) {
    seed = seed * 1103515245 + 12345;
    const UChar w = static_cast<UChar>((seed >> 16) % 40);
    words.insert(words.end(), {static_cast<UChar>('a' + w % 20), static_cast<UChar>('A' + w / 2), ' '});
  }
  const Bytes coded_words = Zlib(words, 6, Z_DEFAULT_STRATEGY);
  ASSERT_TRUE(FindDeflateTail(coded_words.data(), coded_words.size(), tail));
  EXPECT_GT(tail.short_matches * 20, tail.matches);
  // Walking to continue a stream reports the same.
  Bytes continued = coded_words;
  continued.resize(continued.size() + kDeflateContinueRoom);
  DeflateTail walked;
  ASSERT_NE(ContinueDeflateStream(continued.data(), coded_words.size(), &walked), 0u);
  EXPECT_EQ(walked.literals, tail.literals);
  EXPECT_EQ(walked.matches, tail.matches);
  EXPECT_EQ(walked.short_matches, tail.short_matches);
  EXPECT_EQ(walked.blocks, tail.blocks);
}

TEST(DeflateJoinTest, TheWalkCountsCodesLongerThanItsTablesExactly) {
  // Bytes of a skewed spread, each value half as frequent as the one before,
  // coded as literals alone: their codes run from 1 bit to the longest
  // deflate allows, longer than the walk's one-look-up tables. Every byte is
  // one literal, at every length of the data.
  for (size_t n : {size_t(1), size_t(100), size_t(70000), size_t(400000)}) {
    SCOPED_TRACE(n);
    Bytes skewed(n);
    UInt32 seed = 11;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      const UInt32 r = (seed >> 8) | 1;
      skewed[i] = static_cast<UChar>('a' + std::min(std::countr_zero(r), 20));
    }
    const Bytes coded = Zlib(skewed, 6, Z_HUFFMAN_ONLY);
    DeflateTail tail;
    ASSERT_TRUE(FindDeflateTail(coded.data(), coded.size(), tail));
    EXPECT_EQ(tail.literals, n);
    EXPECT_EQ(tail.matches, 0u);
    EXPECT_GT(tail.end_bit, (coded.size() - 1) * 8);
    EXPECT_LE(tail.end_bit, coded.size() * 8);
    // Cut short, the stream is refused.
    for (size_t cut : {coded.size() / 2, coded.size() - 1}) {
      if (cut > 0) {
        EXPECT_FALSE(FindDeflateTail(coded.data(), cut, tail)) << cut;
      }
    }
  }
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


// Rows of a nearly blank page: long runs with a mark now and then.
Bytes BlankRows(size_t rows, size_t row_bytes, UInt32 seed) {
  Bytes out;
  for (size_t r = 0; r < rows; ++r) {
    out.push_back(2);
    for (size_t i = 0; i < row_bytes; ++i) {
      seed = seed * 1103515245 + 12345;
      out.push_back((seed >> 16) % 5000 == 0 ? static_cast<UChar>(seed >> 24) : 0);
    }
  }
  return out;
}

// Parts compressed on their own and joined, as the PNG writer makes them.
Bytes JoinedParts(const Bytes& data, size_t part_bytes, int level) {
  Bytes joined;
  for (size_t at = 0; at < data.size(); at += part_bytes) {
    const Bytes piece(data.begin() + static_cast<long>(at),
                      data.begin() + static_cast<long>(std::min(data.size(), at + part_bytes)));
    Bytes part = Libdeflate(piece, level);
    const size_t size = part.size();
    part.resize(size + kDeflateContinueRoom);
    part.resize(at + part_bytes < data.size() ? ContinueDeflateStream(part.data(), size) : size);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

TEST(DeflateJoinTest, RecodedStreamsDecodeToTheSameBytesAndAreSmaller) {
  struct Case {
    const char* name;
    Bytes data;
    size_t part_bytes;
    int level;
    bool must_shrink;
  };
  const Case cases[] = {
      // Many blocks of few symbols, in several parts: one code for all.
      {"blank page in parts", BlankRows(1000, 3825, 1), 512 * 1024, 6, true},
      {"blank page whole", BlankRows(1000, 3825, 2), size_t(1) << 30, 6, true},
      {"text-like in parts", Sample(3000000, 3), 512 * 1024, 6, false},
      {"fixed codes", Sample(300, 4), 100, 1, false},
      {"tiny", Bytes{1, 2, 3}, 1, 6, false},
      {"empty", Bytes{}, 1, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes joined = JoinedParts(c.data, c.part_bytes, c.level);
    const Bytes recoded = RecodeDeflateBlocks(joined.data(), joined.size());
    if (c.must_shrink) {
      ASSERT_FALSE(recoded.empty());
      EXPECT_LT(recoded.size() * 100, joined.size() * 99);
    }
    if (recoded.empty()) continue;
    EXPECT_LT(recoded.size(), joined.size());
    bool complete = false;
    EXPECT_EQ(Inflate(recoded, complete), c.data);
    EXPECT_TRUE(complete);
    // Its blocks walk like any stream's.
    DeflateTail tail;
    EXPECT_TRUE(FindDeflateTail(recoded.data(), recoded.size(), tail));
    EXPECT_EQ((tail.end_bit + 7) / 8, recoded.size());
  }
}

TEST(DeflateJoinTest, StreamsWithStoredDataOrDamageAreNotRecoded) {
  const Bytes data = BlankRows(200, 1000, 3);
  // Stored data is left as it is.
  const Bytes stored = Zlib(data, 0, Z_DEFAULT_STRATEGY);
  EXPECT_TRUE(RecodeDeflateBlocks(stored.data(), stored.size()).empty());
  // A stream cut short, or noise, gives nothing.
  const Bytes good = JoinedParts(data, 50000, 6);
  for (size_t keep : {size_t(0), size_t(1), good.size() / 2, good.size() - 1})
    EXPECT_TRUE(RecodeDeflateBlocks(good.data(), keep).empty()) << keep;
  UInt32 seed = 5;
  for (int i = 0; i < 200; ++i) {
    Bytes noise(64 + i);
    for (UChar& b : noise) b = static_cast<UChar>((seed = seed * 1103515245 + 12345) >> 24);
    const Bytes r = RecodeDeflateBlocks(noise.data(), noise.size());
    if (r.empty()) continue;
    // Noise that parses by chance must decode alike.
    bool a = false, b = false;
    EXPECT_EQ(Inflate(r, a), Inflate(noise, b));
  }
}

TEST(DeflateJoinTest, RunsDecodeToTheSameBytesUnderTheirLimit) {
  // Rows of one byte with a filter byte ahead (a blank page), runs of every
  // length around the 3- and 258-byte edges, and text with few runs.
  Bytes edges;
  for (unsigned run = 1; run <= 520; ++run) edges.insert(edges.end(), run, static_cast<UChar>(run * 7));
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"blank rows", BlankRows(400, 3825, 7)},
      {"run edges", edges},
      {"text", Sample(200000, 8)},
      {"one byte", Bytes{42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes runs = DeflateRuns(c.data.data(), c.data.size(), true, c.data.size() + 64);
    ASSERT_FALSE(runs.empty());
    bool complete = false;
    EXPECT_EQ(Inflate(runs, complete), c.data);
    EXPECT_TRUE(complete);
    // One final block, as the band joins take it.
    DeflateTail tail;
    ASSERT_TRUE(FindDeflateTail(runs.data(), runs.size(), tail));
    EXPECT_EQ(tail.blocks, 1u);
    EXPECT_EQ((tail.end_bit + 7) / 8, runs.size());
    // Nothing at or over the limit.
    EXPECT_TRUE(DeflateRuns(c.data.data(), c.data.size(), true, runs.size()).empty());
    EXPECT_EQ(DeflateRuns(c.data.data(), c.data.size(), true, runs.size() + 1), runs);
    // Not the last: the bytes of the final stream continued, and a stream
    // after it decodes on from its data.
    Bytes continued = runs;
    continued.resize(runs.size() + kDeflateContinueRoom);
    continued.resize(ContinueDeflateStream(continued.data(), runs.size()));
    Bytes joined = DeflateRuns(c.data.data(), c.data.size(), false, c.data.size() + 64);
    EXPECT_EQ(joined, continued);
    const Bytes after = Libdeflate(c.data, 6);
    joined.insert(joined.end(), after.begin(), after.end());
    Bytes twice = c.data;
    twice.insert(twice.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(Inflate(joined, complete), twice);
    EXPECT_TRUE(complete);
  }
  // A blank page as runs is smaller than libdeflate's and zlib's level 6.
  const Bytes blank = BlankRows(1650, 3825, 9);
  const Bytes runs = DeflateRuns(blank.data(), blank.size(), true, blank.size());
  ASSERT_FALSE(runs.empty());
  EXPECT_LT(runs.size(), Libdeflate(blank, 6).size());
  EXPECT_LT(runs.size(), Zlib(blank, 6, Z_DEFAULT_STRATEGY).size());
  EXPECT_TRUE(DeflateRuns(blank.data(), 0, true, 100).empty());
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
