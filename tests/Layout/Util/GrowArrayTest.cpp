#include "Layout/Util/GrowArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AlignedBufferStorage.h"
#include "Common/Exception.h"
#include "Common/StackBackedString.h"

namespace kyv {
namespace Layout {
namespace {

// Shaped like the flow engine's records: polymorphic, a value and a small
// string that moves to the heap past 16 bytes.
struct Record {
  Record(UInt32 v, const char* text) : value(v), name(text) {}
  Record(const Record&) = default;
  virtual ~Record() = default;
  virtual UInt32 Kind() const { return 7; }
  UInt32 value;
  StackBackedString<16, char> name;
};

// A copy that can be made to fail, to see the array left as it was.
struct Fragile {
  static inline int copies_left = 1000;
  explicit Fragile(int v) : value(v) {}
  Fragile(const Fragile& other) : value(other.value) {
    if (--copies_left < 0) throw std::runtime_error("copy refused");
  }
  int value;
};

TEST(GrowArrayTest, GrowsByOnePointSix) {
  GrowArray<int> array;
  std::vector<UInt32> capacities;
  for (int i = 0; i < 21; ++i) {
    const UInt32 before = array.Capacity();
    array.PushBack(i);
    if (array.Capacity() != before) capacities.push_back(array.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<UInt32>{1, 2, 3, 5, 8, 13, 21}));

  GrowArray<int> reserved;
  reserved.Reserve(0, 5);
  EXPECT_EQ(reserved.Capacity(), 7u);
  EXPECT_EQ(reserved.Size(), 0u);
  GrowArray<int> far;
  far.Reserve(0, 100);
  EXPECT_EQ(far.Capacity(), 110u);  // 1.6^n unrounded within one call: ... 69, 110
}

TEST(GrowArrayTest, ReserveWithinCapacityChangesNothing) {
  GrowArray<int> array;
  for (int i = 0; i < 5; ++i) array.PushBack(i);
  const int* block = array.Data();
  array.Reserve(5, 5);
  array.Reserve(5, 0);
  EXPECT_EQ(array.Data(), block);
  EXPECT_EQ(array.Capacity(), 5u);
  EXPECT_EQ(array[4], 4);
}

TEST(GrowArrayTest, RelocationKeepsOrderAndStrings) {
  GrowArray<Record> array;
  std::vector<std::string> names;
  for (UInt32 i = 0; i < 40; ++i) {
    // every third name is too long for the inline bytes
    std::string name = i % 3 == 0 ? "a name well past sixteen bytes #" : "n";
    name += std::to_string(i);
    names.push_back(name);
    array.PushBack(Record(i, names.back().c_str()));
  }
  ASSERT_EQ(array.Size(), 40u);
  for (UInt32 i = 0; i < 40; ++i) {
    EXPECT_EQ(array[i].value, i);
    EXPECT_EQ(array[i].name.ToStdString(), names[i]);
    EXPECT_EQ(array[i].Kind(), 7u);
  }

  // the snapshot restore: clear, reserve, append copies
  std::vector<Record> saved(array.begin(), array.begin() + 3);
  array.Clear();
  EXPECT_EQ(array.Size(), 0u);
  array.Reserve(array.Size(), array.Size() + 3);
  array.AppendCopies(3, saved.data());
  ASSERT_EQ(array.Size(), 3u);
  EXPECT_EQ(array[2].name.ToStdString(), names[2]);
  array.AppendCopies(60, std::vector<Record>(60, Record(9, "grown")).data());
  EXPECT_EQ(array.Size(), 63u);
  EXPECT_EQ(array[0].name.ToStdString(), names[0]);
  EXPECT_EQ(array[62].name.ToStdString(), "grown");
}

TEST(GrowArrayTest, FailedGrowthLeavesTheArrayUnchanged) {
  GrowArray<Fragile> array;
  for (int i = 0; i < 3; ++i) array.PushBack(Fragile(i));
  const Fragile* block = array.Data();
  Fragile::copies_left = 1;  // the relocation's second copy throws
  EXPECT_THROW(array.PushBack(Fragile(3)), std::runtime_error);
  Fragile::copies_left = 1000;
  EXPECT_EQ(array.Data(), block);
  EXPECT_EQ(array.Size(), 3u);
  EXPECT_EQ(array.Capacity(), 3u);
  EXPECT_EQ(array[2].value, 2);
}

TEST(GrowArrayTest, CapacityPastTheLimitThrows) {
  GrowArray<UInt64> array;
  array.PushBack(1);
  // 0xFFFFF000 bytes hold 0x1FFFFE00 eight-byte elements
  EXPECT_THROW(array.Reserve(1, 0x1FFFFE01u), StorageCapacityException);
  EXPECT_THROW(array.Reserve(1, 0xFFFFFFFFu), StorageCapacityException);
  EXPECT_EQ(array.Size(), 1u);
  EXPECT_EQ(array.Capacity(), 1u);
  EXPECT_EQ(array[0], 1u);
  EXPECT_THROW(array.AppendCopies(0xFFFFFFFFu, array.Data()), StorageCapacityException);
  EXPECT_EQ(array.Size(), 1u);

  struct Big {
    char bytes[1 << 20];
  };
  GrowArray<Big> big;
  EXPECT_THROW(big.Reserve(0, 4096), StorageCapacityException);
  EXPECT_EQ(big.Capacity(), 0u);
  // a request that fits is held to the limit when the growth would overshoot it
  EXPECT_EQ(detail::GrowArrayCapacity(4000, 4095, 1 << 20), 4095u);
}

TEST(GrowArrayTest, RefusedAllocationThrowsBadAllocation) {
  // 0xFFFFF000 bytes in one block is within the limits, and this test's
  // address-space limit is not: the allocation itself must be refused.
  try {
    void* p = detail::GrowArrayAllocate(UInt64(1) << 62);
    std::free(p);
    FAIL() << "an allocation of 2^62 bytes succeeded";
  } catch (const Common::BadAllocException& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad Allocation");
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
