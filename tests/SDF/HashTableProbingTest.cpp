#include "SDF/HashTableProbing.h"

#include <gtest/gtest.h>

#include <vector>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {
namespace {

const Obj* Key(std::uintptr_t value) { return reinterpret_cast<const Obj*>(value); }

TEST(SDFHashTableProbingTest, GrowsFromSixteenSlotsAtSevenKeys) {
  HashTableProbing table;
  EXPECT_EQ(table.Find(Key(0x1000)), nullptr);
  EXPECT_EQ(table.GetBucketCount(), 0u);
  *table.Insert(Key(0x1000)) = 1;
  EXPECT_EQ(table.GetBucketCount(), 16u);
  for (std::uintptr_t i = 1; i < 7; ++i) table.Insert(Key(0x1000 + 16 * i));
  EXPECT_EQ(table.GetBucketCount(), 16u);
  table.Insert(Key(0x9000));
  EXPECT_EQ(table.GetBucketCount(), 32u);
  EXPECT_EQ(table.Count(), 8u);
}

TEST(SDFHashTableProbingTest, NewKeysStartAtZeroAndKeepTheirBytes) {
  HashTableProbing table;
  UInt8* value = table.Insert(Key(0x40));
  EXPECT_EQ(*value, 0);
  *value = 1;
  EXPECT_EQ(*table.Insert(Key(0x40)), 1);
  EXPECT_EQ(table.Count(), 1u);
}

TEST(SDFHashTableProbingTest, RehashSizesAndCollidingKeys) {
  for (auto [request, slots] : std::vector<std::pair<UInt32, UInt32>>{{5, 16}, {8, 16}, {9, 32}}) {
    HashTableProbing table;
    table.Rehash(request);
    EXPECT_EQ(table.GetBucketCount(), slots) << request;
  }
  HashTableProbing table;
  // Pointers 16 bytes apart collide modulo a 16-slot table.
  for (std::uintptr_t i = 0; i < 6; ++i) *table.Insert(Key(0x2000 + 16 * i)) = static_cast<UInt8>(i);
  table.Rehash(0);
  for (std::uintptr_t i = 0; i < 6; ++i) {
    ASSERT_NE(table.Find(Key(0x2000 + 16 * i)), nullptr);
    EXPECT_EQ(*table.Find(Key(0x2000 + 16 * i)), i);
  }
  EXPECT_EQ(table.Find(Key(0x2008)), nullptr);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
