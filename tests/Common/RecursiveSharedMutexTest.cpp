/*
 * Exercises a mutex with shared and exclusive holds, both counted per thread. The test thread
 * builds up holds, and a second thread probes with try or timed calls to see what is still
 * admitted. Misuse is expected to throw an exception whose condition, function and message are
 * compared as text, so rewording a check in the mutex means changing these tests too.
 */
#include "Common/RecursiveSharedMutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace {

// Runs `f` on another thread and returns its result.
template <typename F>
auto OnOtherThread(F f) {
  // The get() call waits for the result and rethrows anything `f` threw. As the caller often holds
  // the mutex meanwhile, `f` must use try or timed calls; a plain lock() could wait for good.
  return std::async(std::launch::async, f).get();
}

TEST(RecursiveSharedMutexTest, SharedHoldsNestAndBlockWriters) {
  RecursiveSharedMutex mutex;
  mutex.lock_shared();
  mutex.lock_shared();
  EXPECT_EQ(mutex.GetThreadLockCount().m_read_count, 2);
  EXPECT_FALSE(OnOtherThread([&] { return mutex.try_lock(); }));
  mutex.unlock_shared();
  // One of the two shared levels is left, and that is enough to keep a writer out.
  EXPECT_FALSE(OnOtherThread([&] { return mutex.try_lock(); }));
  mutex.unlock_shared();
  EXPECT_TRUE(OnOtherThread([&] {
    bool locked = mutex.try_lock();
    // Holds belong to a thread, so the probe must release its own before that thread ends.
    if (locked) mutex.unlock();
    return locked;
  }));
}

TEST(RecursiveSharedMutexTest, SharedHoldIsNeverUpgraded) {
  RecursiveSharedMutex mutex;
  mutex.lock_shared();
  try {
    // Waiting here would mean waiting for the thread's own read hold to end, so the call has to
    // throw instead of blocking.
    mutex.lock();
    FAIL() << "lock() while holding a read lock must throw";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "m_lock_count->m_read_count==0");
    EXPECT_STREQ(e.GetFunction(), "kyv::Common::RecursiveSharedMutex::lock");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the rest of the message is free to vary.
    EXPECT_EQ(std::string(e.GetMessage()).rfind("Calling PDFDoc.Lock() is not allowed", 0), 0u);
  }
  try {
    mutex.try_lock();
    FAIL() << "try_lock() while holding a read lock must throw";
  } catch (const Exception& e) {
    // The function named is timed_lock, not try_lock, because the check that fails is reported
    // from there.
    EXPECT_STREQ(e.GetFunction(), "kyv::Common::RecursiveSharedMutex::timed_lock");
  }
  // Neither refused attempt may disturb the counts: the one read hold is still there to be
  // released.
  RecursiveSharedMutex::LockCount counts = mutex.GetThreadLockCount();
  EXPECT_EQ(counts.m_read_count, 1);
  EXPECT_EQ(counts.m_write_count, 0);
  mutex.unlock_shared();
}

TEST(RecursiveSharedMutexTest, WriterKeepsSharedHoldAfterLastExclusiveRelease) {
  RecursiveSharedMutex mutex;
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());  // re-entry only counts
  EXPECT_EQ(mutex.GetThreadLockCount().m_write_count, 2);
  mutex.unlock();
  // The writer adds a shared level to its one remaining exclusive level. The unlock below then
  // drops the write count to 0 and leaves the shared hold in force.
  mutex.lock_shared();
  // A timeout of 0 asks without waiting.
  EXPECT_FALSE(OnOtherThread([&] { return mutex.timed_lock_shared(0); }));
  mutex.unlock();
  // Now only a shared hold remains: readers may enter, writers may not.
  EXPECT_TRUE(OnOtherThread([&] {
    bool locked = mutex.timed_lock_shared(0);
    if (locked) mutex.unlock_shared();
    return locked;
  }));
  EXPECT_FALSE(OnOtherThread([&] { return mutex.try_lock(); }));
  mutex.unlock_shared();
  EXPECT_TRUE(OnOtherThread([&] {
    bool locked = mutex.try_lock();
    if (locked) mutex.unlock();
    return locked;
  }));
}

TEST(RecursiveSharedMutexTest, ReleasingWhatIsNotHeldThrows) {
  RecursiveSharedMutex mutex;
  try {
    mutex.unlock();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "This thread does not have an exclusive lock.");
    EXPECT_STREQ(e.GetCondition(), "m_lock_count.get() && m_lock_count->m_write_count");
  }
  try {
    mutex.unlock_shared();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "This thread does not have a read lock.");
  }
  mutex.lock();
  // An exclusive hold does not count as a read hold, so there is no shared level to give back.
  EXPECT_THROW(mutex.unlock_shared(), Exception);
  mutex.unlock();
}

TEST(RecursiveSharedMutexTest, TimedLockGivesUpAfterItsMilliseconds) {
  RecursiveSharedMutex mutex;
  mutex.lock();
  auto elapsed_ms = OnOtherThread([&] {
    auto start = std::chrono::steady_clock::now();
    bool locked = mutex.timed_lock(10);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    // An acquired lock is reported as -1, which fails the lower bound below.
    return locked ? -1 : static_cast<long>(ms);
  });
  // The bound is 9 rather than 10 because the cast to whole milliseconds drops the fraction.
  EXPECT_GE(elapsed_ms, 9);
  auto shared_ms = OnOtherThread([&] {
    auto start = std::chrono::steady_clock::now();
    bool locked = mutex.timed_lock_shared(10);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return locked ? -1 : static_cast<long>(ms);
  });
  EXPECT_GE(shared_ms, 9);
  mutex.unlock();
}

TEST(RecursiveSharedMutexTest, TimedLockSucceedsWhenTheHolderLetsGoInTime) {
  RecursiveSharedMutex mutex;
  mutex.lock_shared();
  auto waiter = std::async(std::launch::async, [&] {
    bool locked = mutex.timed_lock(5000);
    if (locked) mutex.unlock();
    return locked;
  });
  // Lets the waiter begin its wait while the read hold still stands.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must come before get(), or the waiter would run out its 5000 ms and return false.
  mutex.unlock_shared();
  EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace Common
}  // namespace kyv
