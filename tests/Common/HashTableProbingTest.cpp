#include "Common/HashTableProbing.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "Common/Exception.h"

namespace kyv {
namespace {

using Map = HashTableProbing<UInt32, UInt32>;
using Set = HashTableProbing<UInt32, bool>;

TEST(HashTableProbingTest, ReserveRoundsTwiceTheCountUpToAPowerOfTwo) {
  struct Case {
    UInt32 reserve;
    UInt32 buckets;
  };
  for (const Case& c : {Case{1, 2}, Case{5, 16}, Case{8, 16}, Case{9, 32}, Case{1000, 2048}}) {
    Map table(c.reserve);
    EXPECT_EQ(table.BucketCount(), c.buckets) << c.reserve;
    for (UInt32 i = 0; i < table.BucketCount(); ++i) {
      EXPECT_TRUE(table.IsSlotEmpty(i));
      EXPECT_EQ(table.Slot(i).value, 0u);
    }
  }
  Map table(5);
  table.Reserve(0);
  EXPECT_EQ(table.BucketCount(), 32u);
}

TEST(HashTableProbingTest, FreshTableHasNoSlotsUntilTheFirstKey) {
  Map table;
  EXPECT_EQ(table.BucketCount(), 0u);
  EXPECT_EQ(table.Find(3), -1);
  EXPECT_EQ(table.Lookup(3), nullptr);
  table.Set(3, 30);
  EXPECT_EQ(table.BucketCount(), 16u);
  EXPECT_EQ(table.Find(3), 3);
  EXPECT_EQ(*table.Lookup(3), 30u);
}

TEST(HashTableProbingTest, KeyIsItsOwnHashAndCollisionsProbeTriangularly) {
  Map table(8);
  ASSERT_EQ(table.BucketCount(), 16u);
  table.Set(1, 10);
  table.Set(17, 170);
  table.Set(33, 330);
  table.Set(49, 490);
  EXPECT_EQ(table.Find(1), 1);
  EXPECT_EQ(table.Find(17), 2);   // 17 + 1
  EXPECT_EQ(table.Find(33), 4);   // 33 + 1, then 33 + 3
  EXPECT_EQ(table.Find(49), 7);   // 49 + 6
  EXPECT_EQ(table.FindSlot(65), 11u);  // the next empty slot: 65 + 10
  EXPECT_EQ(*table.Lookup(33), 330u);
  EXPECT_EQ(table.Find(65), -1);
}

TEST(HashTableProbingTest, GrowsAtTheEighthKeyOfSixteenSlots) {
  Map table(8);
  for (UInt32 key = 0; key < 7; ++key) table.Set(key, key * 10);
  EXPECT_EQ(table.BucketCount(), 16u);
  table.Set(7, 70);
  EXPECT_EQ(table.BucketCount(), 32u);
  EXPECT_EQ(table.Count(), 8u);
  for (UInt32 key = 0; key < 8; ++key) {
    ASSERT_GE(table.Find(key), 0) << key;
    EXPECT_EQ(*table.Lookup(key), key * 10);
  }
  // 32 slots hold 15 keys; the 16th doubles again.
  for (UInt32 key = 8; key < 15; ++key) table.Set(key, key);
  EXPECT_EQ(table.BucketCount(), 32u);
  table.Set(15, 15);
  EXPECT_EQ(table.BucketCount(), 64u);
}

TEST(HashTableProbingTest, SettingAnExistingKeyOverwritesWithoutGrowing) {
  Map table(8);
  for (UInt32 key = 0; key < 7; ++key) table.Set(key, 1);
  table.Set(6, 99);  // the table is at its limit, but the key is known
  EXPECT_EQ(table.Count(), 7u);
  EXPECT_EQ(table.BucketCount(), 16u);
  EXPECT_EQ(*table.Lookup(6), 99u);
}

TEST(HashTableProbingTest, SetFormStoresTrue) {
  Set set;
  set.Insert(42);
  set.Insert(42);
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_TRUE(set.Contains(42));
  EXPECT_TRUE(*set.Lookup(42));
  EXPECT_FALSE(set.Contains(43));
}

TEST(HashTableProbingTest, AllOnesKeyIsRefused) {
  Map table;
  EXPECT_EQ(Map::EmptyKey(), 0xFFFFFFFFu);
  EXPECT_THROW(table.Set(0xFFFFFFFFu, 1), Common::Exception);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(0xFFFFFFFFu), -1);
}

TEST(HashTableProbingTest, EraseKeepsKeysThatProbedPastTheErasedSlot) {
  Map table(8);
  table.Set(1, 10);
  table.Set(17, 170);  // probed past slot 1
  table.Set(33, 330);  // probed past slots 1 and 2
  EXPECT_TRUE(table.Erase(1));
  EXPECT_FALSE(table.Erase(1));
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Find(1), -1);
  EXPECT_EQ(*table.Lookup(17), 170u);
  EXPECT_EQ(*table.Lookup(33), 330u);
  EXPECT_FALSE(table.Erase(5));
}

TEST(HashTableProbingTest, PointerKeysUseTheAddressBits) {
  int items[4] = {};
  HashTableProbing<const int*, int> table;
  for (int i = 0; i < 4; ++i) table.Set(&items[i], i);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*table.Lookup(&items[i]), i);
  EXPECT_EQ(table.Lookup(nullptr), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(decltype(table)::EmptyKey()), ~std::uintptr_t{0});
}

TEST(HashTableProbingTest, AgreesWithAReferenceMapUnderRandomChanges) {
  std::mt19937 random(12345);
  Map table;
  std::unordered_map<UInt32, UInt32> reference;
  for (int step = 0; step < 20000; ++step) {
    // Mostly small keys, so that overwrites and erases hit; some spread ones.
    const UInt32 key = step % 3 == 0 ? random() % 0xFFFFFFFFu : random() % 2000;
    if (random() % 4 == 0) {
      EXPECT_EQ(table.Erase(key), reference.erase(key) == 1);
    } else {
      table.Set(key, static_cast<UInt32>(step));
      reference[key] = static_cast<UInt32>(step);
    }
  }
  ASSERT_EQ(table.Count(), reference.size());
  EXPECT_LT(table.Count(), table.BucketCount() / 2);
  for (const auto& [key, value] : reference) {
    const UInt32* found = table.Lookup(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value);
  }
  UInt32 occupied = 0;
  for (UInt32 i = 0; i < table.BucketCount(); ++i) occupied += table.IsSlotEmpty(i) ? 0 : 1;
  EXPECT_EQ(occupied, table.Count());
}

TEST(HashTableProbingTest, ClearEmptiesEverySlotAndKeepsThem) {
  Map table;
  for (UInt32 key = 100; key < 120; ++key) table.Set(key, key);
  const UInt32 buckets = table.BucketCount();
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.BucketCount(), buckets);
  EXPECT_EQ(table.Find(105), -1);
  table.Set(105, 1);
  EXPECT_EQ(*table.Lookup(105), 1u);
}

}  // namespace
}  // namespace kyv
