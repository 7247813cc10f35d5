/*
 * Exercises a pool that lends out scratch buffers and takes them all back at once with ReleaseAll.
 * A request is served from a free buffer that fits, else by growing a free one, else by adding a
 * new one. Capacities are multiples of 4096, while the view returned carries the size asked for.
 * The tests identify buffers by index and data pointer.
 */
#include "Common/ScratchBufferPool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace {

TEST(ScratchBufferPoolTest, ReusesBuffersAndGrowsInPageSteps) {
  ScratchBufferPool pool;
  ScratchBufferPool::View first = pool.Acquire(5000);
  EXPECT_EQ(first.size, 5000u);
  ASSERT_EQ(pool.GetBufferCount(), 1u);
  // 5000 bytes round up to two steps of 4096.
  EXPECT_EQ(pool.GetBuffer(0).GetSize(), 8192u);
  std::memset(first.data, 1, first.size);

  pool.ReleaseAll();
  ScratchBufferPool::View again = pool.Acquire(8000);
  // 8000 still fits in 8192, so the same memory is handed out again.
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(again.size, 8000u);
  EXPECT_EQ(pool.GetBuffer(0).GetSize(), 8192u);

  pool.ReleaseAll();
  // 9000 exceeds the 8192 held, so the one free buffer grows to three steps, 12288, and no second
  // is added.
  pool.Acquire(9000);
  EXPECT_EQ(pool.GetBufferCount(), 1u);
  EXPECT_EQ(pool.GetBuffer(0).GetSize(), 12288u);
}

TEST(ScratchBufferPoolTest, BestFitPrefersExactMatchThenSmallestLarger) {
  ScratchBufferPool pool;
  pool.Acquire(4096);   // buffer 0: 4096
  pool.Acquire(16384);  // buffer 1: 16384
  pool.Acquire(12288);  // buffer 2: 12288
  pool.ReleaseAll();
  EXPECT_EQ(pool.GetFreeCount(), 3u);

  const ScratchBufferPool::View exact = pool.Acquire(4096);
  EXPECT_EQ(exact.data, pool.GetBuffer(0).GetData());
  // 12288 and 16384 are free and both fit; the smaller, buffer 2, wins although buffer 1 comes
  // first.
  const ScratchBufferPool::View larger = pool.Acquire(5000);
  EXPECT_EQ(larger.data, pool.GetBuffer(2).GetData());
  const ScratchBufferPool::View last = pool.Acquire(5000);
  EXPECT_EQ(last.data, pool.GetBuffer(1).GetData());
  EXPECT_EQ(pool.GetInUseCount(), 3u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);

  // Nothing free: a new buffer.
  pool.Acquire(1);
  EXPECT_EQ(pool.GetBufferCount(), 4u);
  EXPECT_EQ(pool.GetBuffer(3).GetSize(), 4096u);
}

TEST(ScratchBufferPoolTest, GrowsTheLargestSmallerFreeBuffer) {
  ScratchBufferPool pool;
  pool.Acquire(4096);
  pool.Acquire(8192);
  pool.ReleaseAll();
  // Neither free buffer fits. The 8192 one grows to 5 * 4096 = 20480 and the 4096 one is left
  // alone.
  pool.Acquire(20000);
  EXPECT_EQ(pool.GetBufferCount(), 2u);
  EXPECT_EQ(pool.GetBuffer(1).GetSize(), 20480u);
  EXPECT_EQ(pool.GetBuffer(0).GetSize(), 4096u);
}

TEST(ScratchBufferPoolTest, TrimmedBuffersAreSkipped) {
  ScratchBufferPool pool;
  pool.Acquire(4096);
  pool.ReleaseAll();
  // Gives up the memory but keeps the slot, so the next buffer gets index 1.
  pool.Trim();
  EXPECT_EQ(pool.GetBuffer(0).GetSize(), 0u);
  EXPECT_EQ(pool.GetBuffer(0).GetData(), nullptr);

  const ScratchBufferPool::View view = pool.Acquire(100);
  EXPECT_EQ(pool.GetBufferCount(), 2u);
  EXPECT_EQ(view.data, pool.GetBuffer(1).GetData());
  EXPECT_EQ(pool.GetBuffer(1).GetSize(), 4096u);
}

TEST(ScratchBufferPoolTest, SizeThatOverflowsWhenRoundedThrowsBadAllocation) {
  ScratchBufferPool pool;
  // Rounding adds 4095 before cutting down to a step: 0xFFFFF001 + 0xFFF is exactly 2^32, the
  // smallest size that no longer fits in 32 bits.
  for (UInt32 size : {0xFFFFFFFFu, 0xFFFFF001u}) {
    try {
      pool.Acquire(size);
      FAIL() << "no buffer can hold " << size << " bytes";
    } catch (const Common::BadAllocException& e) {
      EXPECT_STREQ(e.GetMessage(), "Bad Allocation");
      // The error code carries the requested size, so it is cast back to unsigned for the
      // comparison.
      EXPECT_EQ(static_cast<UInt32>(e.GetErrorCode()), size);
    }
  }
  EXPECT_EQ(pool.GetBufferCount(), 0u);
  EXPECT_EQ(pool.GetInUseCount(), 0u);
}

TEST(ScratchBufferPoolTest, ManyBuffersSurviveTheArrayGrowing) {
  ScratchBufferPool pool;
  UInt8* data[40];
  for (int i = 0; i < 40; ++i) {
    // Nothing is released in between, so each request needs a buffer of its own. The pointers must
    // stay valid while the pool's list of buffers grows.
    data[i] = pool.Acquire(4096 * (i + 1)).data;
    data[i][0] = static_cast<UInt8>(i);
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(pool.GetBuffer(i).GetData(), data[i]);
    EXPECT_EQ(data[i][0], i);
  }
}

}  // namespace
}  // namespace kyv
