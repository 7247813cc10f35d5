/*
 * Exercises a lock that its owning thread may take repeatedly and that opens to other threads only
 * when each level has been released. The tests follow the level count through direct calls,
 * through guards during an exception and under contention, then check the two library-wide locks.
 */
#include "Common/RecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kyv {
namespace Common {
namespace {

TEST(RecursiveLockTest, OwnerReentersAndOthersWaitForTheLastUnlock) {
  RecursiveLock lock;
  lock.Lock();
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(lock.GetCount(), 3);
  EXPECT_TRUE(lock.IsHeldByCurrentThread());

  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.Lock();
    entered = true;
    lock.Unlock();
  });
  // Gives the other thread time to reach Lock. If it starts late the check below still passes, so
  // a slow machine cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered);
  lock.Unlock();
  lock.Unlock();
  // Two of three levels are gone, so one still keeps the other thread out.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered);
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  EXPECT_EQ(lock.GetCount(), 0);
}

TEST(RecursiveLockTest, GuardReleasesOneLevelWhenUnwinding) {
  RecursiveLock lock;
  RecursiveLockGuard outer(lock);
  try {
    // Destroyed before the handler runs, which takes the count from 2 to 1 while outer stays in
    // scope.
    RecursiveLockGuard inner(lock);
    EXPECT_EQ(lock.GetCount(), 2);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock.GetCount(), 1);
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
}

TEST(RecursiveLockTest, ManyThreadsCountUnderTheLock) {
  RecursiveLock lock;
  int total = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      RecursiveLockGuard outer(lock);
      RecursiveLockGuard inner(lock);
      // A plain int on purpose: without mutual exclusion, increments could be lost and the total
      // fall short of 3 * 10000.
      ++total;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(total, 30000);
}

TEST(RecursiveLockTest, LibraryLocksAreDistinctSingletons) {
  EXPECT_EQ(&GetGlobalRecursiveLock(), &GetGlobalRecursiveLock());
  EXPECT_NE(&GetGlobalRecursiveLock(), &GetInitRecursiveLock());
  RecursiveLockGuard guard(GetInitRecursiveLock());
  EXPECT_TRUE(GetInitRecursiveLock().IsHeldByCurrentThread());
}

}  // namespace
}  // namespace Common
}  // namespace kyv
