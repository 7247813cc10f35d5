// The pool that pixels kept on the heap are placed in: blocks given back
// are lent again, on the pages they touched, never past the capacity.
#include "PDF/Render/KeptPixelPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
