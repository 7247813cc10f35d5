/*
 * Checks a wrapper that lets several readers share one seekable filter. CreateInputIterator hands
 * out siblings that keep their own positions, and a FilterPool keeps freed ones for reuse. The
 * remaining tests pin down seeking and how a stream length limits reading.
 */
#include "Filters/ThreadSafeFilter.h"

#include <gtest/gtest.h>

#include <thread>

#include "Filters/ExtBufInputFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

// The inner filter gets a bare pointer and length, so callers keep data in a local declared before
// the wrapper and thus destroyed after it.
std::unique_ptr<ThreadSafeFilter> Wrap(const Bytes& data) {
  return std::make_unique<ThreadSafeFilter>(
      std::make_unique<ExtBufInputFilter>(data.data(), static_cast<UInt32>(data.size())),
      RefPtr<FilterPool>(new FilterPool()));
}

TEST(ThreadSafeFilterTest, WrapsOnlySeekableInputFilters) {
  EXPECT_EQ(MessageOf([] {
              ThreadSafeFilter f(std::make_unique<CountingSource>(Bytes(), 4),
                                 RefPtr<FilterPool>(new FilterPool()));
            }),
            "Provided filter is not a seekable input filter");
  Bytes data = Pattern(10);
  auto f = Wrap(data);
  EXPECT_STREQ(f->GetName(), "ThreadSafeFilter: ExtBufFlt");
}

TEST(ThreadSafeFilterTest, SiblingsOnTwoThreadsReadInOrderFromTheirOwnPositions) {
  Bytes data = Pattern(300000);
  auto f = Wrap(data);
  // The iterator is created inside the thread, so creation runs concurrently as well as reading.
  // Each worker writes its own flag, which is looked at only after the join.
  auto worker = [&](Int64 start, bool* ok) {
    auto it = f->CreateInputIterator();
    it->Seek(start, e_begin);
    Bytes got = ReadRest(*it);
    *ok = got == Bytes(data.begin() + start, data.end());
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(worker, 0, &ok1), t2(worker, 12345, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  // The wrapper itself still stands at 0; the siblings' seeks and reads have not moved it.
  EXPECT_EQ(ReadRest(*f), data);
}

TEST(ThreadSafeFilterTest, FreedIteratorsAreReused) {
  Bytes data = Pattern(100);
  auto f = Wrap(data);
  FilterPool& pool = f->GetPool();
  f->CreateInputIterator().reset();
  // The wrapper and the freed iterator make 2. The count stays at 2 below because the new iterator
  // takes the freed one's place.
  EXPECT_EQ(pool.IteratorCount(), 2u);
  auto again = f->CreateInputIterator();
  EXPECT_EQ(pool.IteratorCount(), 2u);
  EXPECT_EQ(ReadRest(*again), data);
}

TEST(ThreadSafeFilterTest, SeekingAndStreamLengths) {
  Bytes data = Pattern(10000);
  auto f = Wrap(data);
  // The position just behind the last byte is valid and has nothing to read; one further fails.
  f->Seek(10000, e_begin);
  EXPECT_EQ(f->Size(), 0u);
  EXPECT_EQ(MessageOf([&] { f->Seek(10001, e_begin); }), "Seek failed");
  f->Seek(0, e_begin);
  FilterReader r(*f);
  UChar buf[100];
  r.Read(buf, 100);
  r.Commit();
  f->Seek(0, e_begin);
  // The length counts from the position at the time of the call: set at 500 with length 5, it
  // yields bytes 500 to 504.
  f->SetStreamLength(10);
  EXPECT_EQ(ReadRest(*f), Bytes(data.begin(), data.begin() + 10));
  f->Seek(500, e_begin);
  f->SetStreamLength(5);
  EXPECT_EQ(ReadRest(*f), Bytes(data.begin() + 500, data.begin() + 505));
  // Seeking from the end goes by the whole data, not by the length of 5 set before: 10000 - 4 =
  // 9996.
  f->Seek(-4, e_end);
  EXPECT_EQ(f->StreamSize(), 10000u);
  EXPECT_EQ(f->Tell(), 9996);
  EXPECT_EQ(f->FileSize(), 10000);
}

TEST(ThreadSafeFilterTest, WithoutAStreamLengthReadingHasNoLimit) {
  Bytes data = Pattern(5000);
  auto f = Wrap(data);
  for (int i = 0; i < 4; ++i) {
    f->Seek(0, e_begin);
    EXPECT_EQ(ReadRest(*f), data);
  }
}

}  // namespace
}  // namespace kyv::Filters
