/*
 * Pins a buffer that takes small requests from the heap and maps memory once the size reaches a
 * threshold. Allocate replaces the current memory, Free drops it, and moving hands it over.
 */
#include "Common/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "Common/Exception.h"

namespace kyv {
namespace {

bool IsAligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

TEST(LargeBufferTest, SmallRequestComesFromTheHeapAligned) {
  LargeBuffer buffer;
  buffer.Allocate(1);
  EXPECT_FALSE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 1u);
  EXPECT_TRUE(IsAligned64(buffer.GetData()));

  buffer.Allocate(100000);
  EXPECT_FALSE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 100000u);
  EXPECT_TRUE(IsAligned64(buffer.GetData()));
  std::memset(buffer.GetData(), 0xAB, buffer.GetSize());
}

TEST(LargeBufferTest, RequestAtTheThresholdIsMapped) {
  // The second argument is the threshold, and it is inclusive: 100 is mapped, 99 is not.
  LargeBuffer buffer(100, 100);
  EXPECT_TRUE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 100u);
  std::memset(buffer.GetData(), 0x5A, 100);

  LargeBuffer below(99, 100);
  EXPECT_FALSE(below.IsMapped());
}

TEST(LargeBufferTest, DefaultThresholdMapsOneGibibyte) {
  LargeBuffer buffer;
  buffer.Allocate(0x40000000u);
  EXPECT_TRUE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 0x40000000u);
  // Pages are committed only when touched: touch the first and the last.
  buffer.GetData()[0] = 1;
  // Writing the last byte shows that the whole size is usable.
  buffer.GetData()[0x40000000u - 1] = 2;
  buffer.Free();
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(LargeBufferTest, ZeroKeepsTheMemoryAndReallocationSwitchesKind) {
  LargeBuffer buffer(64, 4096);
  UInt8* data = buffer.GetData();
  // A request for 0 is a no-op: the old block and its size of 64 stay.
  buffer.Allocate(0);
  EXPECT_EQ(buffer.GetData(), data);
  EXPECT_EQ(buffer.GetSize(), 64u);

  buffer.Allocate(8192);  // at the threshold: a mapping replaces the heap block
  EXPECT_TRUE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 8192u);
  // Back below 4096, so the threshold given at construction still applies.
  buffer.Allocate(10);
  EXPECT_FALSE(buffer.IsMapped());
  EXPECT_EQ(buffer.GetSize(), 10u);
}

TEST(LargeBufferTest, MovingHandsTheMemoryOver) {
  LargeBuffer a(5000, 4096);
  UInt8* data = a.GetData();
  LargeBuffer b(std::move(a));
  EXPECT_EQ(b.GetData(), data);
  EXPECT_EQ(b.GetSize(), 5000u);
  // The source ends up empty, so just one buffer owns the memory.
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetSize(), 0u);

  LargeBuffer c(10, LargeBuffer::kDefaultMaxHeapSize);
  c = std::move(b);
  EXPECT_EQ(c.GetData(), data);
  // The kind travels with the memory: c was on the heap with 10 bytes and takes over the mapping.
  EXPECT_TRUE(c.IsMapped());
}

}  // namespace
}  // namespace kyv
