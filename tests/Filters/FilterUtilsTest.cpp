/*
 * Checks the helpers that store, count, copy and compare filter data, and the reader and writer
 * for plain memory buffers. Input comes from known byte patterns, and window sizes are chosen so
 * that the two sides of a copy or comparison refill at different points.
 */
#include "Filters/FilterUtils.h"

#include <gtest/gtest.h>

#include "Filters/CountFilter.h"
#include "Filters/DiskFilterStorage.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/RawBufferReader.h"
#include "Filters/RawBufferWriter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

class DiskFilterStorageTest : public TempDirTest {};

TEST_F(DiskFilterStorageTest, AppendsThenReopensForReadingOnce) {
  Bytes a = Pattern(10, 1), b = Pattern(20, 2);
  // The storage has to make the folders new/sub itself.
  RefPtr<DiskFilterStorage> storage(
      new DiskFilterStorage(UString(StringRef(PathOf("new/sub/x.temp")))));
  ExtBufInputFilter fa(a.data(), 10), fb(b.data(), 20);
  EXPECT_EQ(storage->Append(fa), 10u);
  EXPECT_EQ(storage->Append(fb), 20u);
  auto reader = storage->ReopenForReading();
  ASSERT_NE(reader, nullptr);
  Bytes expect = a;
  expect.insert(expect.end(), b.begin(), b.end());
  EXPECT_EQ(ReadRest(*reader), expect);
  // The first call used up the stored data, so a second one gets null.
  EXPECT_EQ(storage->ReopenForReading(), nullptr);
  EXPECT_STREQ(storage->GetTypeName(), "DiskFilterStorage");
}

TEST_F(DiskFilterStorageTest, AFolderThatCannotBeMadeAppendsNothing) {
  // A plain file takes the name the folder would need, so the folder can't be made. The failure
  // shows as 0 bytes and a null reader, not as an exception.
  WriteFile("plain", Bytes{1});
  RefPtr<DiskFilterStorage> storage(
      new DiskFilterStorage(UString(StringRef(PathOf("plain/x.temp")))));
  Bytes a = Pattern(10);
  ExtBufInputFilter fa(a.data(), 10);
  EXPECT_EQ(storage->Append(fa), 0u);
  EXPECT_EQ(storage->ReopenForReading(), nullptr);
}

TEST(CountFilterTest, CountsEveryByteWritten) {
  CountFilter f;
  FilterWriter w(f);
  Bytes data = Pattern(10000);
  w.WriteBuffer(data.data(), 10000);
  // Commits what the writer still holds in its window; the count is complete only after this.
  w.Flush();
  EXPECT_EQ(f.Count(), 10000u);
  EXPECT_EQ(f.Tell(), 10000);
  EXPECT_FALSE(f.CanSeek());
}

TEST(FilterUtilsTest, CopyFilterCopiesAndFlushes) {
  Bytes data = Pattern(5000);
  ExtBufInputFilter src(data.data(), 5000);
  CollectingSink sink(100);
  EXPECT_EQ(CopyFilter(src, sink), 5000u);
  EXPECT_EQ(sink.Data(), data);
  // The 5000 bytes fill the sink's 100-byte window many times, but the copy flushes once.
  EXPECT_EQ(sink.Flushes(), 1);
}

TEST(FilterUtilsTest, FilterDataEqualComparesStepByStep) {
  Bytes x = Pattern(1024), y = x;
  // One bit in the last byte differs, so a comparison that ends early would wrongly report equal
  // data.
  y.back() ^= 1;
  struct Case {
    Bytes a, b;
    bool equal;
  };
  for (const Case& c : {Case{x, x, true}, Case{x, y, false}, Case{Bytes(), Bytes{1}, false},
                        Case{Bytes(), Bytes(), true}}) {
    // One side refills after 300, 600 and 900 bytes while the other still holds its first window
    // of 1024, so the comparison can't rely on windows that line up.
    CountingSource a(c.a, 300), b(c.b, 1024);
    EXPECT_EQ(FilterDataEqual(a, b), c.equal);
  }
}

TEST(RawBufferTest, ReaderAndWriterStayInsideTheirBuffers) {
  const UChar data[] = {1, 2, 3, 4, 5};
  const UChar* p = data;
  RawBufferReader r(&p, 5);
  UChar buf[8] = {};
  EXPECT_EQ(r.Read2(buf), 2u);
  // Two of the five bytes are gone, so a request for eight yields the remaining three, and buf[2]
  // is the last one, 5.
  EXPECT_EQ(r.Read(buf, 8), 3u);
  EXPECT_EQ(buf[2], 5);
  EXPECT_EQ(r.Read1(buf), 0u);
  EXPECT_EQ(r.GetTotalCount(), 5u);
  const UChar* q = data;
  RawBufferReader s(&q, 5);
  EXPECT_EQ(s.Skip(4), 4u);
  // A skip past the end is cut to what is left: 4 of 5, then 1, then 0.
  EXPECT_EQ(s.Skip(4), 1u);
  EXPECT_EQ(s.Skip(1), 0u);

  UChar out[10];
  RawBufferWriter w;
  w.Init(out, 10, 0);
  // Ten bytes don't fit a buffer of ten, as the writer keeps one byte free. The refusal must come
  // before any copying, because data holds only five bytes.
  EXPECT_FALSE(w.Write(data, 10));
  EXPECT_TRUE(w.Write(Pattern(9).data(), 9));
  // The refused write left the count alone, so only the nine accepted bytes show.
  EXPECT_EQ(w.BytesWritten(), 9u);
  EXPECT_FALSE(w.Write(data, 1));
}

}  // namespace
}  // namespace kyv::Filters
