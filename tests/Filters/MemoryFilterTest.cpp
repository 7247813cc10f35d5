/*
 * Exercises the filters that serve bytes from memory: a MemoryFilter that grows as it is written,
 * read-only views over an external or shared buffer, and a view that leaves out the padding
 * between bitmap rows. Data usually goes in through WriteBytes, the filter is then switched to
 * reading, and ReadRest is compared with a slice of the same Pattern. Position, count and window
 * size are checked between these steps, because each of them follows its own rules. Expected
 * failures are compared by the exception text that MessageOf returns.
 */
#include "Filters/MemoryFilter.h"

#include <gtest/gtest.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/StridedExtBufFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

void WriteBytes(Filter& f, const Bytes& data) {
  FilterWriter w(f);
  w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
  w.Flush();
}

TEST(MemoryFilterTest, StorageDoublesAsItIsWritten) {
  MemoryFilter f(10, false);
  // A request for 10 bytes yields 64, so 100 written bytes need one doubling, to 128. While
  // writing, StreamSize still reports the 100 bytes written and not the storage.
  EXPECT_EQ(f.Size(), 64u);
  WriteBytes(f, Pattern(100));
  EXPECT_EQ(f.Count(), 100u);
  EXPECT_EQ(f.StreamSize(), 100u);
  EXPECT_EQ(f.Tell(), 100);
  WriteBytes(f, Pattern(28));
  EXPECT_EQ(f.Count(), 128u);
  // The 129th byte doubles the storage again.
  WriteBytes(f, Bytes{1});
  // SetReadMode exposes the whole storage, so 129 written bytes read as a stream of 256.
  f.SetReadMode(true);
  EXPECT_EQ(f.StreamSize(), 256u);
}

TEST(MemoryFilterTest, SetAsInputFilterReadsBackExactlyWhatWasWritten) {
  Bytes data = Pattern(100);
  MemoryFilter f(10, false);
  WriteBytes(f, data);
  // SetAsInputFilter ends the stream at the last written byte and rewinds the count, unlike
  // SetReadMode on g below, which also shows the 28 unused bytes.
  f.SetAsInputFilter();
  EXPECT_TRUE(f.IsInputFilter());
  EXPECT_EQ(f.Count(), 0u);
  EXPECT_EQ(ReadRest(f), data);

  MemoryFilter g(10, false);
  WriteBytes(g, data);
  g.SetReadMode(true);
  Bytes whole = ReadRest(g);
  ASSERT_EQ(whole.size(), 128u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin()));
}

TEST(MemoryFilterTest, IteratorsShowTheBytesThisFilterShows) {
  Bytes data = Pattern(100);
  MemoryFilter f(10, false);
  WriteBytes(f, data);
  // A writer's iterator holds a copy of the written bytes.
  EXPECT_EQ(ReadRest(*f.CreateInputIterator()), data);
  f.SetAsInputFilter();
  EXPECT_EQ(ReadRest(*f.CreateInputIterator()), data);
  EXPECT_EQ(f.StreamSize(), 100u);
  MemoryFilter empty(0, false);
  EXPECT_TRUE(ReadRest(*empty.CreateInputIterator()).empty());
}

TEST(MemoryFilterTest, SeekingWhileWriting) {
  MemoryFilter f(10, false);
  WriteBytes(f, Pattern(30));
  // The end of a filter being written is its last written byte, 30, not the end of its 64 bytes of
  // storage.
  f.Seek(0, e_end);
  EXPECT_EQ(f.Tell(), 30);
  f.Seek(5000, e_begin);
  WriteBytes(f, Bytes{0x7F});
  EXPECT_EQ(f.Count(), 5001u);
  f.SetReadMode(true);
  // Growth follows the seek target here: doubling from 64 would have given 8192, not 5000 + 1024.
  EXPECT_EQ(f.StreamSize(), 6024u);
  Bytes all = ReadRest(f);
  // The zero check starts at 64, the end of the first storage, so it covers the gap that growth
  // added.
  EXPECT_TRUE(std::all_of(all.begin() + 64, all.begin() + 5000, [](UChar b) { return b == 0; }));
  EXPECT_EQ(all[5000], 0x7F);
}

TEST(MemoryFilterTest, SeekingWhileReading) {
  Bytes data = Pattern(64);
  MemoryFilter f(64, false);
  WriteBytes(f, data);
  f.SetAsInputFilter();
  EXPECT_EQ(MessageOf([&] { f.Seek(1, e_end); }), "File seek failed");
  EXPECT_EQ(MessageOf([&] { f.Seek(-1, e_begin); }), "File seek failed");
  f.Seek(-1, e_end);
  EXPECT_EQ(f.Tell(), 63);
  EXPECT_EQ(ReadRest(f), Bytes{data[63]});
  f.Seek(0, e_begin);
  // The length counts from the current position, so the rewind has to come first for bytes 0 to 9
  // to be read.
  f.SetStreamLength(10);
  EXPECT_EQ(ReadRest(f), Bytes(data.begin(), data.begin() + 10));
}

TEST(MemoryFilterTest, TruncateCutsOrExtendsTheWrittenBytes) {
  MemoryFilter f(64, false);
  WriteBytes(f, Pattern(50));
  EXPECT_EQ(f.Truncate(20), 20);
  // Position 50 lay beyond the cut and is pulled back to 20; extending to 300 below leaves it
  // there.
  EXPECT_EQ(f.Tell(), 20);
  EXPECT_EQ(f.Count(), 20u);
  EXPECT_EQ(f.Truncate(300), 300);
  EXPECT_EQ(f.Count(), 300u);
  EXPECT_EQ(f.Tell(), 20);
  MemoryFilter r(64, true);
  EXPECT_EQ(MessageOf([&] { r.Truncate(1); }), "Truncate cannot be applied to read-only filters");
  // The shift is done in Int64 because shifting a 32-bit int by 33 is undefined.
  EXPECT_EQ(MessageOf([&] { f.Truncate(Int64(1) << 33); }),
            "MemoryFilter cannot support buffers of greater than 2^32 bytes on this platform");
}

TEST(ExtBufInputFilterTest, TheLimitIsUsedUpByReadingAndRestoredBySetCount) {
  Bytes data = Pattern(100);
  ExtBufInputFilter f(data.data(), 100);
  f.SetStreamLength(10);
  EXPECT_EQ(ReadRest(f).size(), 10u);
  // Rewinding alone does not renew the spent limit of 10; g below gets it back through SetCount.
  f.Seek(0, e_begin);
  EXPECT_EQ(f.Size(), 0u);

  ExtBufInputFilter g(data.data(), 100);
  g.SetStreamLength(10);
  ReadRest(g);
  g.SetCount(0);
  g.Seek(0, e_begin);
  EXPECT_EQ(g.Size(), 10u);
}

TEST(ExtBufInputFilterTest, WithoutALimitRereadingNeverRunsDry) {
  // Far more than 4 GiB in all would take too long; the point is that reading
  // does not use up a limit that was never set.
  Bytes data = Pattern(100);
  ExtBufInputFilter f(data.data(), 100);
  for (int i = 0; i < 3; ++i) {
    f.Seek(0, e_begin);
    EXPECT_EQ(ReadRest(f), data);
  }
  // This is the largest count accepted, as one more is refused in the next test. Reading 100 bytes
  // from here takes the total past 32 bits, and still no data may be missing.
  f.SetCount(4294967294u);
  f.Seek(0, e_begin);
  EXPECT_EQ(ReadRest(f), data);
}

TEST(ExtBufInputFilterTest, IteratorStartsAtThePositionWithTheCount) {
  Bytes data = Pattern(100);
  ExtBufInputFilter f(data.data(), 100);
  f.Consume(40);
  auto it = f.CreateInputIterator();
  EXPECT_EQ(it->Tell(), 40);
  EXPECT_EQ(it->Count(), 40u);
  EXPECT_EQ(ReadRest(*it), Bytes(data.begin() + 40, data.end()));
  // Asking for more at the end keeps the position.
  EXPECT_EQ(it->Size(), 0u);
  it->Begin();
  EXPECT_EQ(it->Tell(), 100);
  EXPECT_EQ(MessageOf([&] { f.Seek(101, e_begin); }), "seek failed");
  EXPECT_EQ(MessageOf([&] { f.SetCount(4294967295u); }), "Count out of range");
  EXPECT_STREQ(f.GetName(), "ExtBufFlt");
}

TEST(ExtBufInputFilterTest, ResetBufferKeepsTheOffsetWithinTheNewBytes) {
  Bytes a = Pattern(100, 1), b = Pattern(20, 2);
  ExtBufInputFilter f(a.data(), 100);
  f.Consume(50);
  // Offset 50 does not fit into 20 new bytes, so it is clamped to their end.
  f.ResetBuffer(b.data(), 20, 1000);
  EXPECT_EQ(f.Tell(), 20);
  EXPECT_EQ(f.Size(), 0u);
  f.Seek(5, e_begin);
  EXPECT_EQ(ReadRest(f), Bytes(b.begin() + 5, b.end()));
}

TEST(ExtSharedBufInputFilterTest, KeepsItsBufferAlive) {
  // Declared outside the block so that it outlives both buf and f; the iterator itself has to keep
  // the bytes alive.
  std::unique_ptr<Filter> it;
  {
    RefPtr<RefCountedLargeBuffer> buf = RefCountedLargeBuffer::Create(4);
    std::memcpy(buf->GetData(), "abcd", 4);
    ExtSharedBufInputFilter f(buf, 3);
    f.Consume(1);
    it = f.CreateInputIterator();
  }
  EXPECT_EQ(ToString(ReadRest(*it)), "bc");
  ExtSharedBufInputFilter none(nullptr);
  EXPECT_EQ(none.Size(), 0u);
}

TEST(StridedExtBufFilterTest, DropsTheBytesBetweenRows) {
  Bytes bitmap = Pattern(24);
  // Three rows of 5 bytes start 8 bytes apart, so 15 of the 24 bytes are delivered.
  StridedExtBufFilter f(BitmapDescription(bitmap.data(), 3, 5, 1, 8, 8));
  Bytes expect;
  for (int row = 0; row < 3; ++row)
    expect.insert(expect.end(), bitmap.begin() + row * 8, bitmap.begin() + row * 8 + 5);
  FilterReader r(f);
  UChar buf[10];
  EXPECT_EQ(r.Read(buf, 10), 10u);
  // Commit passes the reader's progress on to f, whose Count is checked next.
  r.Commit();
  EXPECT_EQ(f.Count(), 10u);
  EXPECT_EQ(ReadRest(f), Bytes(expect.begin() + 10, expect.end()));
  // SetCount returns the count it replaces: 10 bytes from the reader plus 5 from ReadRest.
  EXPECT_EQ(f.SetCount(100), 15u);
  f.SetCount(100);
  EXPECT_EQ(f.Count(), 100u);
}

}  // namespace
}  // namespace kyv::Filters
