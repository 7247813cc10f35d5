/*
 * Builds chunked containers in memory and checks how the reader opens them, finds entries by name
 * and unpacks their chunks. A container is three records in fixed order: the entry table, the
 * scrambled name pool and the chunk area. Packer collects these parts and Build writes them out;
 * damaged packs are made by altering the built bytes or by filling the packer's fields directly.
 * The reader gets a pointer to the caller's bytes, and stored entries point straight into them, so
 * each test keeps the byte vector alive as long as the container.
 */
#include "Filters/ChunkedFileContainer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/thread/mutex.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CodecsKit.h"
#include "Common/Exception.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

// The packer: builds container bytes from entries and chunks as the packing
// tool does, so that tests can also build damaged packs on purpose.
struct PackEntry {
  // Offsets count from the start of their own payload: the name in the pool, the chunk in the
  // area, and the inner offset in the chunk's unpacked data.
  UInt32 name_offset, chunk_offset, inner_offset, length;
};

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutLE32(Bytes& out, UInt32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(UChar(v >> (8 * i)));
}

// Appends length, payload, fill up to a multiple of 4, and the CRC of the payload alone. The fill
// is worked out from the size of `out`, which is right because each earlier record ended on a
// multiple of 4. A payload of 5 bytes takes 4 + 5 + 3 + 4 = 16 bytes; an empty one takes 8.
void PutRecord(Bytes& out, const Bytes& payload) {
  PutLE32(out, static_cast<UInt32>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  while (out.size() % 4) out.push_back(0xEE);  // fill values are ignored
  PutLE32(out, static_cast<UInt32>(crc32(0L, payload.data(), static_cast<uInt>(payload.size()))));
}

Bytes Scramble(Bytes pool) {
  const auto pattern = ChunkedFileContainer::GetScramblePattern();
  // Only whole groups of four are changed, so a tail of up to three bytes stays plain. XOR undoes
  // itself, so the same call also unscrambles, provided the pattern has not been changed in
  // between.
  for (size_t i = 0; i < pool.size() / 4 * 4; ++i) pool[i] ^= pattern[i % 4];
  return pool;
}

// Add needs the offset that AddChunk returned, so chunks go in first. The pool stays plain until
// Build, which changes nothing in the packer and can be called again.
struct Packer {
  std::vector<PackEntry> entries;
  Bytes pool;   // plain
  Bytes area;

  UInt32 AddName(const std::string& name) {
    const UInt32 at = static_cast<UInt32>(pool.size());
    pool.insert(pool.end(), name.begin(), name.end());
    pool.push_back(0);
    return at;
  }
  // The returned offset is that of the method byte, with the data right behind it. No chunk length
  // is stored anywhere.
  UInt32 AddChunk(UChar method, const Bytes& data) {
    const UInt32 at = static_cast<UInt32>(area.size());
    area.push_back(method);
    area.insert(area.end(), data.begin(), data.end());
    return at;
  }
  void Add(const std::string& name, UInt32 chunk, UInt32 inner, UInt32 length) {
    entries.push_back({AddName(name), chunk, inner, length});
  }
  Bytes Table() const {
    Bytes t;
    for (const auto& e : entries) {
      PutLE32(t, e.name_offset);
      PutLE32(t, e.chunk_offset);
      PutLE32(t, e.inner_offset);
      PutLE32(t, e.length);
    }
    return t;
  }
  Bytes Build() const {
    Bytes out;
    PutRecord(out, Table());
    PutRecord(out, Scramble(pool));
    PutRecord(out, area);
    return out;
  }
};

Bytes Zlib(const std::string& s) {
  // compressBound gives the worst case; compress then sets `n` to the size really used, and the
  // resize cuts the rest.
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  Bytes out(n);
  compress(out.data(), &n, reinterpret_cast<const Bytef*>(s.data()), static_cast<uLong>(s.size()));
  out.resize(n);
  return out;
}

// "Hello, LZMA!" (5 property bytes, then the raw stream).
const Bytes kLzmaHello = {0x5d, 0x00, 0x00, 0x80, 0x00, 0x00, 0x24, 0x19, 0x49, 0x98,
                          0x6f, 0x16, 0x02, 0x87, 0xb4, 0xcf, 0xe5, 0xe1, 0xee, 0xdc,
                          0xfb, 0xa3, 0xff, 0xff, 0x5c, 0xe8, 0x00, 0x00};
// "Hello, Brotli!".
const Bytes kBrotliHello = {0x8b, 0x06, 0x80, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x2c,
                            0x20, 0x42, 0x72, 0x6f, 0x74, 0x6c, 0x69, 0x21, 0x03};

std::string EntryName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "e%d", i);
  return buf;
}
std::string LineText(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "line %d\n", i);
  return buf;
}

std::string Str(StringRef r) { return std::string(r.Data(), r.Size()); }

// Opens a container and drops it again. An empty result means that it opened, which is why callers
// test `.empty()` for success.
std::string OpenMessage(const Bytes& b) {
  try {
    ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(ChunkedFileContainerTest, EmptyContainerOpensAndFindsNothing) {
  Bytes b;
  for (int i = 0; i < 3; ++i) PutRecord(b, {});
  ASSERT_EQ(b.size(), 24u);
  ChunkedFileContainer c(b.data(), 24, nullptr);
  EXPECT_FALSE(c.HasEntry("a"));
  EXPECT_EQ(c.GetData("a").Data(), nullptr);
  EXPECT_EQ(c.GetData("a").Size(), 0u);
}

TEST(ChunkedFileContainerTest, EveryMethodGivesItsEntries) {
  Packer p;
  const UInt32 stored = p.AddChunk(0, ToBytes("stored-bytes"));
  const UInt32 flate = p.AddChunk(1, Zlib("first|second"));
  const UInt32 lzma = p.AddChunk(2, kLzmaHello);
  const UInt32 brotli = p.AddChunk(3, kBrotliHello);
  const UInt32 other = p.AddChunk(9, ToBytes("raw"));
  p.Add("stored", stored, 0, 6);
  p.Add("flate1", flate, 0, 5);
  p.Add("flate2", flate, 6, 6);
  // "LZMA!" starts at byte 7 of the unpacked "Hello, LZMA!"; inner offsets never refer to
  // compressed bytes.
  p.Add("lzma", lzma, 7, 5);
  p.Add("brotli", brotli, 0, 1000);  // cut to the chunk data
  p.Add("other", other, 1, 2);
  const Bytes b = p.Build();
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);

  const StringRef s = c.GetData("stored");
  EXPECT_EQ(Str(s), "stored");
  // Stored entries are the container's own bytes.
  EXPECT_GE(reinterpret_cast<const UChar*>(s.Data()), b.data());
  EXPECT_LT(reinterpret_cast<const UChar*>(s.Data()), b.data() + b.size());
  EXPECT_EQ(c.GetDecompressedChunkCount(), 0u);

  const StringRef f1 = c.GetData("flate1");
  EXPECT_EQ(Str(f1), "first");
  EXPECT_EQ(c.GetDecompressedChunkCount(), 1u);
  const StringRef f2 = c.GetData("flate2");
  EXPECT_EQ(Str(f2), "second");
  // The second entry shares the first one's cache.
  EXPECT_EQ(f2.Data(), f1.Data() + 6);
  EXPECT_EQ(c.GetDecompressedChunkCount(), 1u);

  EXPECT_EQ(Str(c.GetData("lzma")), "LZMA!");
  EXPECT_EQ(Str(c.GetData("brotli")), "Hello, Brotli!");
  EXPECT_EQ(Str(c.GetData("other")), "aw");
  // Flate, LZMA, Brotli and the unknown method 9 count one chunk each. The unknown method's bytes
  // come out as they are, yet it is counted, unlike the stored chunk.
  EXPECT_EQ(c.GetDecompressedChunkCount(), 4u);
  EXPECT_TRUE(c.HasEntry("lzma"));
  // Names must match in full: neither a prefix nor a longer name finds the entry.
  EXPECT_FALSE(c.HasEntry("lzm"));
  EXPECT_FALSE(c.HasEntry("lzmaa"));
}

TEST(ChunkedFileContainerTest, LaterDuplicateNameWinsAndOffsetsPastTheDataGiveNothing) {
  Packer p;
  const UInt32 k = p.AddChunk(0, ToBytes("abcdef"));
  p.Add("dup", k, 0, 2);
  p.Add("dup", k, 2, 2);
  p.Add("beyond", k, 7, 1);
  // The chunk holds 6 bytes, so offset 6 is exactly its end. Nothing is left to return, and the
  // look-up gives an empty result instead of throwing.
  p.Add("edge", k, 6, 4);
  const Bytes b = p.Build();
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  EXPECT_EQ(Str(c.GetData("dup")), "cd");
  EXPECT_EQ(c.GetData("beyond").Size(), 0u);
  EXPECT_EQ(c.GetData("edge").Size(), 0u);
}

TEST(ChunkedFileContainerTest, TenBytePoolIsUnscrambledInItsFirstEightBytesOnly) {
  // Names "abcd" and "efgh" fill the pool's first 10 bytes; the last two
  // bytes ('h' and NUL) are stored plain.
  Packer p;
  const UInt32 k = p.AddChunk(0, ToBytes("xy"));
  p.Add("abcd", k, 0, 1);
  p.Add("efgh", k, 1, 1);
  ASSERT_EQ(p.pool.size(), 10u);
  Bytes b = p.Build();
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  EXPECT_EQ(Str(c.GetData("abcd")), "x");
  EXPECT_EQ(Str(c.GetData("efgh")), "y");

  // Scrambling the tail too breaks the second name: the reader leaves it alone.
  Bytes pool = Scramble(p.pool);
  const auto pattern = ChunkedFileContainer::GetScramblePattern();
  // Byte 8 is the 'h', and 8 % 4 = 0 selects the pattern byte that a scrambler running on into the
  // tail would use. PutRecord computes the CRC over the altered pool, so the container still opens
  // and only the look-up fails.
  pool[8] ^= pattern[0];
  Bytes bad;
  PutRecord(bad, p.Table());
  PutRecord(bad, pool);
  PutRecord(bad, p.area);
  ChunkedFileContainer c2(bad.data(), static_cast<UInt32>(bad.size()), nullptr);
  EXPECT_TRUE(c2.HasEntry("abcd"));
  EXPECT_FALSE(c2.HasEntry("efgh"));
}

TEST(ChunkedFileContainerTest, ScramblePatternIsASetting) {
  const auto saved = ChunkedFileContainer::GetScramblePattern();
  EXPECT_EQ(saved, ChunkedFileContainer::kDefaultScramblePattern);
  // The pattern is shared by all containers, and Scramble reads it when Build runs, so it has to
  // be set before the pack is built.
  ChunkedFileContainer::SetScramblePattern({1, 2, 3, 4});
  Packer p;
  p.Add("name", p.AddChunk(0, ToBytes("v")), 0, 1);
  const Bytes b = p.Build();
  {
    ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
    EXPECT_EQ(Str(c.GetData("name")), "v");
  }
  // Restored for the tests that run later. The old pack still opens under this pattern: "name"
  // fills the one scrambled group and its NUL at byte 4 is plain, so the name stays terminated but
  // reads differently.
  ChunkedFileContainer::SetScramblePattern(saved);
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  EXPECT_FALSE(c.HasEntry("name"));
}

TEST(ChunkedFileContainerTest, DamageIsRefusedAtConstruction) {
  Packer p;
  p.Add("a", p.AddChunk(0, ToBytes("12345")), 0, 5);
  const Bytes good = p.Build();
  ASSERT_EQ(OpenMessage(good), "");
  // Every byte but the fill is checked: the pool record fills bytes 30 and
  // 31, the chunk record bytes 46 and 47.
  ASSERT_EQ(good.size(), 52u);
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes b = good;
    b[i] ^= 0x01;
    const bool fill = i == 30 || i == 31 || i == 46 || i == 47;
    EXPECT_EQ(OpenMessage(b).empty(), fill) << "byte " << i;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(OpenMessage(trailing), "unexpected data: compressed chunks not in correct format");
  // Cut anywhere: never read past the end.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_NE(OpenMessage(Bytes(good.begin(), good.begin() + n)), "") << n;
  // A payload byte changed with the length kept.
  Bytes changed = good;
  // Byte 4 is the low byte of the entry's name offset, which turns from 0 into 64, far past the
  // pool. The CRC message shows that the checksum is tested before the offsets.
  changed[4] ^= 0x40;
  EXPECT_EQ(OpenMessage(changed), "CRC check failed, bad chunked data");
}

TEST(ChunkedFileContainerTest, HostileLengthsAndOffsets) {
  // A length near 4 GiB wraps 4 + ceil(n/4)*4 in 32 bits.
  for (UInt32 n : {0xFFFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFFCu, 0x80000000u, 200u}) {
    Bytes b;
    PutLE32(b, n);
    PutLE32(b, 0);
    for (int i = 0; i < 16; ++i) PutRecord(b, {});
    EXPECT_EQ(OpenMessage(b), "record runs past the end of the chunked data") << n;
  }
  struct Case {
    PackEntry entry;
    bool ok;
  } cases[] = {
      {{0, 0, 0, 1}, true},
      {{2, 0, 0, 1}, false},           // name offset past the pool
      {{0xFFFFFFFFu, 0, 0, 1}, false},  // far past the pool
      {{0, 6, 0, 1}, false},           // chunk offset at the end of the area
      {{0, 0xFFFFFFF0u, 0, 1}, false},  // far past the area
      {{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},  // inner offset: checked at look-up
  };
  for (const auto& c : cases) {
    Packer p;
    // The area becomes 6 bytes (method byte and "hello") and the pool 2, so offsets 6 and 2 are
    // the first ones out of range. Setting pool and entries directly gets round AddName, which
    // would give only valid offsets.
    p.AddChunk(0, ToBytes("hello"));
    p.pool = ToBytes("a");
    p.pool.push_back(0);
    p.entries = {c.entry};
    const Bytes b = p.Build();
    EXPECT_EQ(OpenMessage(b).empty(), c.ok) << c.entry.name_offset << " " << c.entry.chunk_offset;
  }
  // A name with no NUL in the pool.
  Packer p;
  p.AddChunk(0, ToBytes("hello"));
  p.pool = ToBytes("abc");
  p.entries = {{0, 0, 0, 1}};
  EXPECT_EQ(OpenMessage(p.Build()), "chunked data entry 0 has an unterminated name");
  Packer q;
  // Added in 32 bits, offset and length would wrap to 0xFFFFFFFE; the look-up has to come back
  // empty.
  q.Add("x", q.AddChunk(0, ToBytes("hello")), 0xFFFFFFFFu, 0xFFFFFFFFu);
  const Bytes b = q.Build();
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  EXPECT_EQ(c.GetData("x").Size(), 0u);
}

TEST(ChunkedFileContainerTest, BrokenChunkThrowsAndLaterLookupTriesAgain) {
  Packer p;
  // The first LZMA property byte must be below 225 (9 * 5 * 5), so 0xFF cannot be decoded. The CRC
  // covers these bytes as they are, so the container opens and the fault shows only at look-up.
  p.Add("bad", p.AddChunk(2, {0xFF, 0, 0, 0x80, 0, 0, 0, 0}), 0, 4);
  const Bytes b = p.Build();
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), nullptr);
  EXPECT_THROW(c.GetData("bad"), Common::Exception);
  EXPECT_THROW(c.GetData("bad"), Common::Exception);
  // A failed chunk is neither counted nor kept as if it were unpacked.
  EXPECT_EQ(c.GetDecompressedChunkCount(), 0u);
}

TEST(ChunkedFileContainerTest, ThreadsShareOneContainerUnderItsMutex) {
  Packer p;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += LineText(i);
  const UInt32 k = p.AddChunk(1, Zlib(text));
  for (int i = 0; i < 50; ++i) p.Add(EntryName(i), k, UInt32(i * 10), 10);
  const Bytes b = p.Build();
  // Declared before the container, so it outlives it. The threads take no lock themselves; the
  // container gets the mutex to guard its cache.
  boost::mutex m;
  ChunkedFileContainer c(b.data(), static_cast<UInt32>(b.size()), &m);
  std::vector<std::thread> threads;
  // Threads only count mismatches here; the checks run after all of them are joined.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 50; ++i)
          if (Str(c.GetData(EntryName(i))) != text.substr(size_t(i) * 10, 10)) ++bad;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  // 4 threads * 20 rounds * 50 names make 4,000 look-ups in one chunk, which must be unpacked just
  // once.
  EXPECT_EQ(c.GetDecompressedChunkCount(), 1u);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
