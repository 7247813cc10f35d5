// The pool of blocks that pixels kept on the heap are placed in: blocks
// given back are lent again to requests that fit, never past the capacity.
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

TEST(KeptPixelPool, ABlockGivenBackIsLentAgainToARequestThatFits) {
  struct Case {
    const char* name;
    UInt64 first, second;
    bool reused;
  };
  const Case cases[] = {
      {"the same size", 300 * 1024, 300 * 1024, true},
      {"a little smaller, within the block's unit", 300 * 1024, 260 * 1024, true},
      {"a quarter smaller", 10 * kUnit, 8 * kUnit, true},
      {"much smaller: the block would be wasted", 10 * kUnit, 4 * kUnit, false},
      {"larger", 4 * kUnit, 5 * kUnit, false},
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
      EXPECT_EQ(pool->LentBytes(), (c.first + kUnit - 1) / kUnit * kUnit);
      EXPECT_EQ(pool->IdleBytes(), 0u);
    }
    EXPECT_EQ(pool->LentBytes(), 0u);
    EXPECT_EQ(pool->IdleBytes(), (c.first + kUnit - 1) / kUnit * kUnit);
    std::shared_ptr<Byte[]> again = pool->Take(c.second);
    ASSERT_TRUE(again);
    std::memset(again.get(), 0xa5, size_t(c.second));
    EXPECT_EQ(again.get() == address, c.reused);
    EXPECT_EQ(pool->BlocksReused(), c.reused ? 1u : 0u);
    EXPECT_EQ(pool->BlocksMapped(), c.reused ? 1u : 2u);
  }
}

TEST(KeptPixelPool, LentAndIdleBlocksNeverPassTheCapacity) {
  auto pool = std::make_shared<KeptPixelPool>(16 * kUnit);
  EXPECT_FALSE(pool->Take(0));
  EXPECT_FALSE(pool->Take(16 * kUnit + 1)) << "larger than the pool";
  std::shared_ptr<Byte[]> a = pool->Take(10 * kUnit);
  ASSERT_TRUE(a);
  EXPECT_FALSE(pool->Take(7 * kUnit)) << "the lent block fills the room: the caller allocates itself";
  std::shared_ptr<Byte[]> b = pool->Take(6 * kUnit);
  ASSERT_TRUE(b);
  a.reset();
  EXPECT_EQ(pool->IdleBytes(), 10 * kUnit);
  // Not fitting the idle block, which goes to make room.
  std::shared_ptr<Byte[]> c = pool->Take(3 * kUnit);
  ASSERT_TRUE(c);
  EXPECT_EQ(pool->IdleBytes(), 0u);
  EXPECT_EQ(pool->LentBytes(), 9 * kUnit);
  EXPECT_LE(pool->LentBytes() + pool->IdleBytes(), pool->GetCapacity());
  b.reset();
  c.reset();
  EXPECT_EQ(pool->IdleBytes(), 9 * kUnit);
  pool->Trim();
  EXPECT_EQ(pool->IdleBytes(), 0u);
  EXPECT_EQ(pool->LentBytes(), 0u);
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
