// The pool that pixels kept on the heap are placed in: blocks given back
// are lent again, on the pages they touched, never past the capacity.
#include "PDF/Render/KeptPixelPool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kyv {
namespace PDF {
namespace Render {
namespace {

constexpr UInt64 kUnit = KeptPixelPool::kUnit;

UInt64 Rounded(UInt64 size) { return (size + kUnit - 1) / kUnit * kUnit; }

TEST(KeptPixelPool, ABlockGivenBackIsLentAgainOnThePagesItTouched) {
  struct Case {
    const char* name;
    UInt64 first, second;
    bool reused;
  };
  const Case cases[] = {
      {"the same size", 300 * 1024, 300 * 1024, true},
      {"smaller", 10 * kUnit, 3 * kUnit + 5, true},
      {"larger: partly on fresh pages", 4 * kUnit, 5 * kUnit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<KeptPixelPool>(UInt64(8) << 20);
    Byte* address = nullptr;
    {
      std::shared_ptr<Byte[]> block = pool->Take(c.first);
      ASSERT_TRUE(block);
      address = block.get();
      std::memset(block.get(), 0x5a, size_t(c.first));
      EXPECT_EQ(pool->LentBytes(), Rounded(c.first));
      EXPECT_EQ(pool->IdleBytes(), 0u);
    }
    EXPECT_EQ(pool->LentBytes(), 0u);
    EXPECT_EQ(pool->IdleBytes(), Rounded(c.first));
    std::shared_ptr<Byte[]> again = pool->Take(c.second);
    ASSERT_TRUE(again);
    std::memset(again.get(), 0xa5, size_t(c.second));
    EXPECT_EQ(again.get(), address) << "the lowest free range";
    EXPECT_EQ(pool->BlocksReused(), c.reused ? 1u : 0u);
    EXPECT_EQ(pool->BlocksFresh(), c.reused ? 1u : 2u);
  }
}

TEST(KeptPixelPool, BlocksNeverPassTheCapacityAndFreeRangesJoin) {
  auto pool = std::make_shared<KeptPixelPool>(16 * kUnit);
  EXPECT_FALSE(pool->Take(0));
  EXPECT_FALSE(pool->Take(16 * kUnit + 1)) << "larger than the pool";
  std::shared_ptr<Byte[]> a = pool->Take(10 * kUnit);
  ASSERT_TRUE(a);
  EXPECT_FALSE(pool->Take(7 * kUnit)) << "the lent block fills the room: the caller allocates itself";
  std::shared_ptr<Byte[]> b = pool->Take(6 * kUnit);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.get(), a.get() + 10 * kUnit);
  a.reset();
  std::shared_ptr<Byte[]> c = pool->Take(3 * kUnit);
  ASSERT_TRUE(c);
  std::shared_ptr<Byte[]> d = pool->Take(3 * kUnit);
  ASSERT_TRUE(d);
  EXPECT_FALSE(pool->Take(5 * kUnit)) << "four units free, in one range";
  std::shared_ptr<Byte[]> e = pool->Take(4 * kUnit);
  ASSERT_TRUE(e);
  EXPECT_EQ(pool->LentBytes(), 16 * kUnit);
  // Given back out of order, the ranges join again into one.
  d.reset();
  e.reset();
  c.reset();
  b.reset();
  EXPECT_EQ(pool->LentBytes(), 0u);
  EXPECT_EQ(pool->IdleBytes(), 16 * kUnit);
  std::shared_ptr<Byte[]> whole = pool->Take(16 * kUnit);
  ASSERT_TRUE(whole);
  std::memset(whole.get(), 3, size_t(16 * kUnit));
  whole.reset();
  pool->Trim();
  EXPECT_EQ(pool->IdleBytes(), 0u) << "trimmed pages count as fresh again";
  ASSERT_TRUE(pool->Take(kUnit));
  EXPECT_EQ(pool->BlocksFresh(), 3u);
}

TEST(KeptPixelPool, ALentBlockOutlivesThePoolsOwners) {
  std::shared_ptr<Byte[]> block;
  {
    auto pool = std::make_shared<KeptPixelPool>(UInt64(1) << 20);
    block = pool->Take(2 * kUnit);
    ASSERT_TRUE(block);
  }
  // Written and let go after the last owner of the pool went.
  std::memset(block.get(), 1, size_t(2 * kUnit));
  EXPECT_EQ(block[2 * kUnit - 1], Byte(1));
  block.reset();
  EXPECT_EQ(KeptPixelPool::Process()->GetCapacity(), UInt64(32) << 20);
}

TEST(KeptPixelPool, APoolNoSharedPtrOwnsLendsNothingAndLosesNoRoom) {
  // A block keeps its pool alive, which only an owned pool can be.
  KeptPixelPool pool(4 * kUnit);
  std::shared_ptr<Byte[]> block;
  EXPECT_NO_THROW(block = pool.Take(kUnit));
  EXPECT_FALSE(block) << "the caller allocates as without the pool";
  EXPECT_EQ(pool.LentBytes(), 0u) << "nothing cut from the range";
}

TEST(KeptPixelPool, ManyFreeRangesAreGivenBackAndJoinWithoutLoss) {
  // Every other unit lent: the most free ranges the pool can have at once.
  constexpr UInt64 kUnits = 64;
  auto pool = std::make_shared<KeptPixelPool>(kUnits * kUnit);
  std::vector<std::shared_ptr<Byte[]>> blocks;
  for (UInt64 i = 0; i < kUnits; ++i) blocks.push_back(pool->Take(kUnit));
  for (const auto& block : blocks) ASSERT_TRUE(block);
  for (size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
  EXPECT_EQ(pool->LentBytes(), kUnits / 2 * kUnit);
  EXPECT_FALSE(pool->Take(2 * kUnit)) << "no two free units side by side";
  // Given back from the top down, then the rest from the bottom up.
  for (size_t i = blocks.size(); i-- > 0;)
    if (i % 4 == 1) blocks[i].reset();
  blocks.clear();
  EXPECT_EQ(pool->LentBytes(), 0u);
  EXPECT_TRUE(pool->Take(kUnits * kUnit)) << "joined into the whole range again";
}

TEST(KeptPixelPool, OnceTheLastUserGoesThePoolHoldsNoTouchedPage) {
  auto pool = std::make_shared<KeptPixelPool>(16 * kUnit);
  pool->AddUser();
  pool->AddUser();
  std::shared_ptr<Byte[]> a = pool->Take(4 * kUnit), b = pool->Take(4 * kUnit);
  ASSERT_TRUE(a && b);
  std::memset(a.get(), 1, size_t(4 * kUnit));
  std::memset(b.get(), 2, size_t(4 * kUnit));
  a.reset();
  pool->RemoveUser();
  EXPECT_EQ(pool->IdleBytes(), 4 * kUnit) << "kept for the user left";
  pool->RemoveUser();
  EXPECT_EQ(b[4 * kUnit - 1], Byte(2)) << "a block still lent keeps its pixels";
  // Given back with no user left: its pages go at once.
  b.reset();
  EXPECT_EQ(pool->LentBytes(), 0u);
  EXPECT_EQ(pool->IdleBytes(), 0u) << "no touched page left";
  // A user come again takes fresh pages, then reuses them.
  pool->AddUser();
  {
    std::shared_ptr<Byte[]> c = pool->Take(8 * kUnit), d = pool->Take(8 * kUnit);
    ASSERT_TRUE(c && d);
    EXPECT_EQ(pool->BlocksFresh(), 4u);
    EXPECT_EQ(pool->BlocksReused(), 0u);
  }
  EXPECT_EQ(pool->IdleBytes(), 16 * kUnit) << "both given back, kept for the user";
  ASSERT_TRUE(pool->Take(16 * kUnit));
  EXPECT_EQ(pool->BlocksReused(), 1u);
  pool->RemoveUser();
  EXPECT_EQ(pool->IdleBytes(), 0u);
}

// A pool that keeps some pages while no user is left keeps only those: the
// next document reuses them, and an idle process holds no more.
TEST(KeptPixelPool, WithNoUserLeftOnlyThePagesKeptStayTouched) {
  auto pool = std::make_shared<KeptPixelPool>(16 * kUnit, 6 * kUnit);
  pool->AddUser();
  std::shared_ptr<Byte[]> a = pool->Take(4 * kUnit), b = pool->Take(8 * kUnit);
  ASSERT_TRUE(a && b);
  std::memset(a.get(), 1, size_t(4 * kUnit));
  std::memset(b.get(), 2, size_t(8 * kUnit));
  Byte* const base = a.get();
  ASSERT_EQ(b.get(), base + 4 * kUnit);
  pool->RemoveUser();
  a.reset();
  EXPECT_EQ(pool->IdleBytes(), 4 * kUnit) << "below the pages kept";
  b.reset();
  EXPECT_EQ(pool->IdleBytes(), 6 * kUnit) << "pages above those kept are given back";
  // What the kernel holds: the pages kept are still there, the others gone.
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(size_t(12 * kUnit) / page);
  ASSERT_EQ(::mincore(base, size_t(12 * kUnit), resident.data()), 0);
  for (size_t i = 0; i < resident.size(); ++i) {
    const bool kept = i * page < size_t(6 * kUnit);
    EXPECT_EQ((resident[i] & 1) != 0, kept) << "page " << i;
    if ((resident[i] & 1) != kept) break;
  }
  pool->AddUser();
  ASSERT_TRUE(pool->Take(6 * kUnit));
  EXPECT_EQ(pool->BlocksReused(), 1u) << "the next document lands on the pages kept";
  pool->RemoveUser();
  pool->Trim();
  EXPECT_EQ(pool->IdleBytes(), 0u) << "an explicit trim gives back every page";
}

// A child forked while another thread takes and gives blocks of the
// process's pool takes one itself and exits. A child that finds the pool's
// lock held for ever is ended by its alarm.
TEST(KeptPixelPool, AChildForkedWhileAnotherThreadUsesTheProcessPoolCanTakeABlock) {
  const std::shared_ptr<KeptPixelPool> pool = KeptPixelPool::Process();
  // Many free ranges, so that the thread holds the lock a good part of its
  // time.
  std::vector<std::shared_ptr<Byte[]>> held;
  for (int i = 0; i < 300; ++i) held.push_back(pool->Take(kUnit));
  for (size_t i = 0; i < held.size(); i += 2) held[i].reset();
  std::atomic<bool> stop{false};
  std::atomic<UInt64> rounds{0};
  std::thread user([&] {
    while (!stop) {
      std::shared_ptr<Byte[]> block = pool->Take(kUnit);
      ++rounds;
    }
  });
  while (rounds < 100) std::this_thread::yield();
  int hung = 0, failed = 0;
  for (int i = 0; i < 200; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(5);
      const bool took = pool->Take(kUnit) != nullptr;
      ::_exit(took ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      ++hung;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failed;
  }
  stop = true;
  user.join();
  EXPECT_EQ(hung, 0) << "children that found the pool locked";
  EXPECT_EQ(failed, 0) << "children that found no block";
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
