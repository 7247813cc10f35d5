/*
 * Reads patterned temporary files through MappedFile and compares the bytes, window sizes and
 * mapped chunks with what the file holds. The sizes are set around MappingManager's chunk and
 * block limits, where windows end and mappings change. A file's iterators share its manager but
 * keep their own positions, which the thread tests rely on. Other tests replace the file on disk,
 * limit the length read, or compare a reader that keeps blocks with a plain one.
 */
#include "Filters/MappedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Filters/MappingManager.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

// Int64, so that multiples such as 6 * kChunk and the positions built from them are computed in 64
// bits.
constexpr Int64 kChunk = MappingManager::kMaxChunkSize;

class MappedFileTest : public TempDirTest {
protected:
  static UString U(const std::string& s) { return UString(StringRef(s)); }
  // Returns fewer than n bytes when the file ends first, so callers can compare with a short tail.
  // The seek moves f, and the next read goes on from wherever this one leaves it.
  static Bytes ReadAt(Filter& f, Int64 pos, UInt32 n) {
    f.Seek(pos, e_begin);
    Bytes out(n);
    FilterReader r(f);
    out.resize(r.Read(out.data(), n));
    return out;
  }
};

TEST_F(MappedFileTest, AnEmptyFileReadsNothing) {
  std::string path = WriteFile("empty.pdf", Bytes());
  MappedFile f(U(path));
  EXPECT_EQ(f.Size(), 0u);
  f.Seek(0, e_end);
  EXPECT_EQ(f.Tell(), 0);
  // -1 marks a slot with no chunk mapped.
  EXPECT_EQ(f.GetManager().MappedChunk(0), -1);
  EXPECT_STREQ(f.GetName(), "MappedFile");
  EXPECT_EQ(f.GetFilePath().ConvertToUtf8(), path);
}

TEST_F(MappedFileTest, AFileOfExactlyOneChunk) {
  Bytes data = Pattern(kChunk);
  std::string path = WriteFile("one.pdf", data);
  MappedFile f(U(path));
  // Asks for 10 bytes where 3 are left.
  EXPECT_EQ(ReadAt(f, kChunk - 3, 10), Bytes(data.end() - 3, data.end()));
  // The position just past the last byte is valid and has no data; one byte further, or below
  // zero, the seek throws.
  f.Seek(kChunk, e_begin);
  EXPECT_EQ(f.Size(), 0u);
  EXPECT_EQ(MessageOf([&] { f.Seek(kChunk + 1, e_begin); }), "File seek failed");
  EXPECT_EQ(MessageOf([&] { f.Seek(-1, e_begin); }), "File seek failed");
}

TEST_F(MappedFileTest, WindowsEndAtChunkBoundariesAndChunksAreMappedInTurn) {
  // Five chunks: the first, last, second and third are mapped at the start.
  Bytes data = Pattern(4 * kChunk + 1000);
  std::string path = WriteFile("five.pdf", data);
  MappedFile f(U(path));
  MappingManager& m = f.GetManager();
  // Four slots hold chunks 0, 4, 1 and 2, which leaves chunk 3 as the one that must be mapped
  // later.
  EXPECT_EQ(m.MappedChunk(0), 0);
  EXPECT_EQ(m.MappedChunk(1), 4);
  EXPECT_EQ(m.MappedChunk(2), 1);
  EXPECT_EQ(m.MappedChunk(3), 2);

  // The window stops at the end of chunk 2 after 100 bytes although the file goes on; consuming
  // them moves to a full window in chunk 3.
  f.Seek(3 * kChunk - 100, e_begin);
  EXPECT_EQ(f.Size(), 100u);
  EXPECT_EQ(*f.Begin(), data[3 * kChunk - 100]);
  f.Consume(100);
  EXPECT_EQ(f.Size(), MappedFile::kBufferSize);
  EXPECT_EQ(*f.Begin(), data[3 * kChunk]);
  // The fourth chunk replaced the longest-mapped one only.
  EXPECT_EQ(m.MappedChunk(0), 3);
  EXPECT_EQ(m.MappedChunk(1), 4);
  EXPECT_EQ(m.MappedChunk(2), 1);
  EXPECT_EQ(m.MappedChunk(3), 2);
  // Chunk 4 is still mapped in slot 1, so this read replaces nothing and gets the 10 bytes left in
  // the file.
  EXPECT_EQ(ReadAt(f, 4 * kChunk + 990, 100), Bytes(data.end() - 10, data.end()));
  EXPECT_EQ(ReadAt(f, 10, 5), Bytes(data.begin() + 10, data.begin() + 15));
  // Chunk 0 lost slot 0 to chunk 3 and now takes slot 1. Slots are reused in turn, even though
  // chunk 4 there was read just before.
  EXPECT_EQ(m.MappedChunk(1), 0);
}

TEST_F(MappedFileTest, ThreadsReadThroughIteratorsOfOneManager) {
  Bytes data = Pattern(2 * kChunk + 5000);
  std::string path = WriteFile("threads.pdf", data);
  MappedFile f(U(path));
  auto worker = [&](Int64 start, bool* ok) {
    // Each thread seeks in its own iterator; a shared one would have its position moved by the
    // others.
    auto it = f.CreateInputIterator();
    *ok = true;
    for (int round = 0; round < 20 && *ok; ++round) {
      // The modulus keeps pos at least 40000 bytes before the end, so a correct read is always
      // full length.
      Int64 pos = (start + round * 777777) % (static_cast<Int64>(data.size()) - 40000);
      Bytes got = ReadAt(*it, pos, 40000);
      *ok = got == Bytes(data.begin() + pos, data.begin() + pos + 40000);
    }
  };
  bool ok[4] = {};
  std::vector<std::thread> threads;
  // Threads 0 and 2 both start at 100 and read the same places, while 1 and 3 start at 3000000 and
  // 9000000. Results go to separate elements and are checked after the joins.
  for (int i = 0; i < 4; ++i) threads.emplace_back(worker, i % 2 ? i * 3000000 : 100, &ok[i]);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

// More chunks than slots: readers keep remapping while others copy, so the
// remapper must wait for them and be woken when they leave.
TEST_F(MappedFileTest, ThreadsRemappingMoreChunksThanSlotsAllReadTheirBytes) {
  Bytes data = Pattern(6 * kChunk + 123);
  std::string path = WriteFile("remap.pdf", data);
  MappedFile f(U(path));
  auto worker = [&](Int64 seed, bool* ok) {
    auto it = f.CreateInputIterator();
    *ok = true;
    for (int round = 0; round < 60 && *ok; ++round) {
      // The product needs 64 bits: the largest seed, 7 * 1000003, times 7919 is about 55 billion.
      // A round moves on by more than 5 million bytes.
      Int64 pos = (seed * 7919 + round * 5 * 1048573) % (static_cast<Int64>(data.size()) - 9000);
      Bytes got = ReadAt(*it, pos, 9000);
      *ok = got == Bytes(data.begin() + pos, data.begin() + pos + 9000);
    }
  };
  bool ok[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i * 1000003, &ok[i]);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST_F(MappedFileTest, ReleasedHandlesLetTheFileBeReplaced) {
  std::string path = WriteFile("grow.pdf", Pattern(1000, 1));
  MappedFile f(U(path));
  EXPECT_EQ(ReadRest(f).size(), 1000u);
  // After this the file can be overwritten; the next seek opens it again and finds the new length
  // of 3000.
  f.ReleaseFileHandles();
  Bytes replaced = Pattern(3000, 2);
  WriteFile("grow.pdf", replaced);
  f.Seek(0, e_begin);
  EXPECT_EQ(ReadRest(f), replaced);
  // From here the file counts as 500 bytes long, for seeks from the end and for iterators made
  // afterwards.
  f.SetFileSize(500);
  f.Seek(0, e_end);
  EXPECT_EQ(f.Tell(), 500);
  EXPECT_EQ(ReadRest(*f.CreateInputIterator()), Bytes(replaced.begin(), replaced.begin() + 500));
}

TEST_F(MappedFileTest, ReadsPastFourGibibytesWithoutAStreamLength) {
  // 4 GiB + 65536: a 32-bit count of the bytes read would wrap round to 65536.
  const UInt64 size = (UInt64(1) << 32) + 65536;
  std::string path = SparseFile("big.bin", size, "END!");
  if (path.empty()) GTEST_SKIP() << "no sparse file";
  MappedFile f(U(path));
  std::string tail;
  EXPECT_EQ(Drain(f, &tail, 4), size);
  EXPECT_EQ(tail, "END!");
}

TEST_F(MappedFileTest, WithoutAStreamLengthReadingHasNoLimit) {
  Bytes data = Pattern(100000);
  std::string path = WriteFile("again.pdf", data);
  MappedFile f(U(path));
  // Five full passes read 500000 bytes from a file of 100000, so a total carried over from pass to
  // pass would show.
  for (int i = 0; i < 5; ++i) {
    f.Seek(0, e_begin);
    EXPECT_EQ(ReadRest(f), data);
  }
  f.Seek(10, e_begin);
  // The length counts from the current position: 20 bytes from 10 end at 30.
  f.SetStreamLength(20);
  EXPECT_EQ(ReadRest(f), Bytes(data.begin() + 10, data.begin() + 30));
}

// A reader that keeps blocks gives the windows a reader of the file gives,
// wherever a seek puts it: near a block's end, a chunk's end and the file's,
// under a stream length, and read on window after window; its iterators too.
TEST_F(MappedFileTest, KeptBlocksGiveTheWindowsOfAFileRead) {
  const Int64 block = MappingManager::kBlockSize;
  Bytes data = Pattern(2 * kChunk + 70000);
  const Int64 size = static_cast<Int64>(data.size());
  std::string path = WriteFile("blocks.pdf", data);
  MappedFile plain(U(path));
  MappedFile kept(U(path));
  kept.SetKeepsBlocks(true);
  auto iterator = kept.CreateInputIterator();
  struct Case {
    Int64 pos;
    UInt64 limit;  // 0: none
  };
  const Case cases[] = {{0, 0},           {1, 0},
                        {block - 1, 0},   {block - 100, 0},
                        {block, 0},       {block + 5, 30000},
                        {3 * block - 7, 5}, {kChunk - 20000, 0},
                        {kChunk - 1, 0},  {kChunk, 0},
                        {kChunk + block - 3, 40000}, {size - 10, 0},
                        {size - 1, 0},    {size, 0},
                        {100, 0}};
  for (const Case& c : cases) {
    for (Filter* f : {static_cast<Filter*>(&kept), iterator.get()}) {
      // plain is moved back for each of the two readers, so both are compared from the same start.
      // The seek comes before the limit, which counts from the position reached.
      plain.Seek(c.pos, e_begin);
      f->Seek(c.pos, e_begin);
      if (c.limit) {
        plain.SetStreamLength(c.limit);
        f->SetStreamLength(c.limit);
      }
      // Three windows are enough to go on from a block's or chunk's last bytes into the next one.
      for (int window = 0; window < 3; ++window) {
        const UInt32 n = plain.Size();
        // A mismatch must stop the test here, since the comparison below reads n bytes from f.
        ASSERT_EQ(f->Size(), n) << "at " << c.pos << ", window " << window;
        if (n == 0) break;
        EXPECT_EQ(Bytes(f->Begin(), f->Begin() + n), Bytes(plain.Begin(), plain.Begin() + n)) << "at " << c.pos;
        plain.Consume(n);
        f->Consume(n);
        EXPECT_EQ(f->Tell(), plain.Tell());
      }
    }
  }
}

// A block holds what the read gave and zeros after it: past the file's end,
// and past its chunk's end where the slack reaches into the next chunk.
TEST_F(MappedFileTest, ABlockIsZeroPastWhatItsReadGave) {
  // The full size of a block's buffer: the block itself and the slack behind it.
  const UInt32 room = MappingManager::kBlockSize + MappingManager::kBlockSlack;
  Bytes data = Pattern(kChunk + 100);
  std::string path = WriteFile("tail.pdf", data);
  // The manager is used directly, since a filter's windows would not show the bytes after length.
  MappingManager manager(false);
  manager.Init(U(path));
  struct Case {
    Int64 start;
    UInt32 length;
  } cases[] = {
      {kChunk - MappingManager::kBlockSize, MappingManager::kBlockSize},  // its slack in the next chunk
      {kChunk, 100},                                                       // the file's last bytes
      {0, room},
  };
  for (const Case& c : cases) {
    const auto block = manager.Block(c.start);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->length, c.length) << "at " << c.start;
    EXPECT_TRUE(std::equal(block->bytes.get(), block->bytes.get() + c.length, data.begin() + c.start)) << "at " << c.start;
    // For the chunk of 100 bytes this checks room - 100 zeros; for the block at 0, which fills its
    // buffer, the range is empty and passes.
    EXPECT_TRUE(std::all_of(block->bytes.get() + c.length, block->bytes.get() + room, [](UChar b) { return b == 0; }))
        << "at " << c.start;
  }
}

// Readers on several threads share the manager's few kept blocks: one
// reader's block stays whole while others read theirs in its place.
TEST_F(MappedFileTest, ThreadsReadingKeptBlocksAllReadTheirBytes) {
  Bytes data = Pattern(3 * kChunk + 4321);
  std::string path = WriteFile("keptthreads.pdf", data);
  MappedFile f(U(path));
  f.SetKeepsBlocks(true);
  auto worker = [&](Int64 seed, bool* ok) {
    auto it = f.CreateInputIterator();
    *ok = true;
    for (int round = 0; round < 200 && *ok; ++round) {
      // Steps of 104729 bytes with reads of 30000 keep the threads changing place in the file, and
      // the modulus keeps the reads full length.
      const Int64 pos = (seed * 7919 + round * 104729) % (static_cast<Int64>(data.size()) - 30000);
      Bytes got = ReadAt(*it, pos, 30000);
      *ok = got == Bytes(data.begin() + pos, data.begin() + pos + 30000);
    }
  };
  bool ok[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i * 1000003 + 17, &ok[i]);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST_F(MappedFileTest, KeptBlocksAreReadAgainOnceTheFileIsReplaced) {
  const Bytes first = Pattern(3000, 1);
  std::string path = WriteFile("kept.pdf", first);
  MappedFile f(U(path));
  f.SetKeepsBlocks(true);
  auto it = f.CreateInputIterator();
  // Both f and the iterator have now read from the old file, so either could still hold one of its
  // blocks when the file is replaced.
  EXPECT_EQ(ReadAt(f, 0, 3000), first);
  EXPECT_EQ(ReadAt(*it, 10, 20), Bytes(first.begin() + 10, first.begin() + 30));
  f.ReleaseFileHandles();
  Bytes replaced = Pattern(2000, 2);
  WriteFile("kept.pdf", replaced);
  // Old bytes here would mean that a kept block outlived the release of the handles.
  EXPECT_EQ(ReadAt(f, 0, 2000), replaced);
  EXPECT_EQ(ReadAt(*f.CreateInputIterator(), 5, 10), Bytes(replaced.begin() + 5, replaced.begin() + 15));
  // The iterator made before learns the change from the manager.
  EXPECT_EQ(ReadAt(*it, 10, 20), Bytes(replaced.begin() + 10, replaced.begin() + 30));
}

TEST_F(MappedFileTest, OpeningFailuresNameThePath) {
  // The constructor itself opens the file, so the throw comes before any read. A folder and a
  // missing file give different messages, both ending in the path.
  EXPECT_EQ(MessageOf([&] { MappedFile f(U(m_dir)); }),
            "MappingManager expected file but got a folder: " + m_dir);
  std::string missing = PathOf("missing.pdf");
  EXPECT_EQ(MessageOf([&] { MappedFile f(U(missing)); }),
            "MappingManager file not found: " + missing);
}

}  // namespace
}  // namespace kyv::Filters
