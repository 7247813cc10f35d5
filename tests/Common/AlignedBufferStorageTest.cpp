#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/AlignedBufferStorage.h"
#include "Common/FlexVector.h"

using kyv::AlignedBufferStorage;
using kyv::StorageCapacityException;
using kyv::UInt32;

namespace {

template <size_t K>
struct Record {
  char bytes[K];
};

// Element capacity of an empty array after it grows to one element.
template <size_t K>
UInt32 FirstCapacity() {
  AlignedBufferStorage<Record<K>> storage;
  storage.GrowHeapArray(0, 1);
  return storage.Capacity();
}

}  // namespace

TEST(AlignedBufferStorageTest, FirstBlockHoldsAtLeast128Bytes) {
  struct Case {
    size_t item_bytes;
    UInt32 capacity;
  };
  const Case cases[] = {
      {1, 128},  {2, 64},  {4, 32},  {8, 16},  {12, 11}, {16, 8},   {20, 7},   {24, 6},  {28, 5},
      {32, 4},   {42, 4},  {43, 3},  {63, 3},  {64, 2},  {127, 2},  {128, 1},  {200, 1},
  };
  const UInt32 got[] = {
      FirstCapacity<1>(),  FirstCapacity<2>(),  FirstCapacity<4>(),   FirstCapacity<8>(),
      FirstCapacity<12>(), FirstCapacity<16>(), FirstCapacity<20>(),  FirstCapacity<24>(),
      FirstCapacity<28>(), FirstCapacity<32>(), FirstCapacity<42>(),  FirstCapacity<43>(),
      FirstCapacity<63>(), FirstCapacity<64>(), FirstCapacity<127>(), FirstCapacity<128>(),
      FirstCapacity<200>(),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i], cases[i].capacity) << cases[i].item_bytes << "-byte elements";
  }
}

TEST(AlignedBufferStorageTest, LaterGrowthsDoubleOrTakeTheRequest) {
  struct Step {
    UInt32 request;
    UInt32 capacity;
  };
  const Step steps[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}, {300, 300}, {301, 600}};
  AlignedBufferStorage<UInt32> storage;
  for (const Step& s : steps) {
    storage.GrowHeapArray(0, s.request);
    EXPECT_EQ(storage.Capacity(), s.capacity) << "request " << s.request;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage.Data()) % 16, 0u);
  }
  // A request for 100 on a 64-element array gives 128, for 300 gives 300.
  AlignedBufferStorage<UInt32> a;
  a.GrowHeapArray(0, 64);
  a.GrowHeapArray(0, 100);
  EXPECT_EQ(a.Capacity(), 128u);
}

TEST(AlignedBufferStorageTest, GrowthWithRoomLeftMovesNothing) {
  AlignedBufferStorage<UInt32> storage;
  storage.GrowHeapArray(0, 10);
  storage.Data()[0] = 7;
  UInt32* data = storage.Data();
  storage.GrowHeapArray(1, 32);
  EXPECT_EQ(storage.Data(), data);
  EXPECT_EQ(storage.Data()[0], 7u);
}

TEST(AlignedBufferStorageTest, GrowthKeepsTheLiveElements) {
  AlignedBufferStorage<UInt32> storage;
  storage.GrowHeapArray(0, 32);
  for (UInt32 i = 0; i < 32; ++i) storage.Data()[i] = i * 3;
  storage.GrowHeapArray(32, 33);
  ASSERT_EQ(storage.Capacity(), 64u);
  for (UInt32 i = 0; i < 32; ++i) EXPECT_EQ(storage.Data()[i], i * 3);
}

TEST(AlignedBufferStorageTest, GrowthPastTheMaximumThrowsAndLeavesTheArray) {
  AlignedBufferStorage<UInt32> storage;
  storage.GrowHeapArray(0, 4);
  storage.Data()[0] = 99;
  UInt32* data = storage.Data();
  try {
    storage.GrowHeapArray(1, 0x40000000u);
    FAIL() << "no exception";
  } catch (const StorageCapacityException& e) {
    EXPECT_STREQ(e.GetMessage(), "required buffer exceeds maximum size");
    EXPECT_STREQ(e.GetCondition(), "HaveEnoughBytes(new_cap, tItemMover::kItemBytes)");
    EXPECT_STREQ(e.GetFunction(), "kyv::AlignedBufferStorage<unsigned int,16>::GrowHeapArray");
    EXPECT_STREQ(e.GetTypeName(), "StorageCapacityException");
    EXPECT_EQ(e.GetLineNumber(), 71);
    EXPECT_EQ(e.GetErrorCode(), 0);
  }
  EXPECT_EQ(storage.Data(), data);
  EXPECT_EQ(storage.Capacity(), 32u);
  EXPECT_EQ(storage.Data()[0], 99u);

  // Three elements of 0x7FFFF800 bytes exceed 0xFFFFF000 bytes; the test
  // comes before any allocation.
  AlignedBufferStorage<Record<0x7FFFF800>> big;
  EXPECT_THROW(big.GrowHeapArray(0, 3), StorageCapacityException);
}

TEST(AlignedBufferStorageTest, CapacityExceptionNamesTheElementType) {
  AlignedBufferStorage<std::string> storage;
  try {
    storage.GrowHeapArray(0, 0xFFFFFFFFu);
    FAIL() << "no exception";
  } catch (const kyv::Common::Exception& e) {
    EXPECT_STREQ(e.GetFunction(),
                 "kyv::AlignedBufferStorage<std::__cxx11::basic_string<char, std::char_traits<char>, "
                 "std::allocator<char> >,16>::GrowHeapArray");
  }
}

TEST(AlignedBufferStorageTest, CharStorageKeepsZeroBytesAfterTheLiveOnes) {
  AlignedBufferStorage<char> storage;
  storage.GrowHeapArray(0, 1);
  ASSERT_EQ(storage.Capacity(), 128u);
  std::memset(storage.Data(), 'x', 128);
  storage.GrowHeapArray(5, 129);
  ASSERT_EQ(storage.Capacity(), 256u);
  EXPECT_EQ(std::string(storage.Data(), 5), "xxxxx");
  for (UInt32 i = 5; i < 256; ++i) ASSERT_EQ(storage.Data()[i], '\0') << i;
}

// ---- Relocation of element kinds ----

namespace {

template <typename T>
void Grow(AlignedBufferStorage<T>& storage, UInt32 live, UInt32 wanted) {
  storage.GrowHeapArray(live, wanted);
}

struct Copyable {
  // A copy that may throw and a move that is not noexcept: relocation copies.
  static int copies_left;
  int value = 0;
  explicit Copyable(int v) : value(v) {}
  Copyable(const Copyable& other) : value(other.value) {
    if (copies_left-- == 0) throw std::runtime_error("copy failed");
  }
  Copyable(Copyable&& other) : value(other.value) {}
};
int Copyable::copies_left = 1000;

struct DestructionLog {
  static std::vector<std::pair<int, UInt32>>* log;
  static UInt32* count;
  int id;
  ~DestructionLog() { log->emplace_back(id, *count); }
};
std::vector<std::pair<int, UInt32>>* DestructionLog::log = nullptr;
UInt32* DestructionLog::count = nullptr;

}  // namespace

TEST(AlignedBufferStorageTest, RelocationKeepsOrderAndOwnership) {
  AlignedBufferStorage<std::string> strings;
  Grow(strings, 0, 4);
  const UInt32 cap = strings.Capacity();
  for (UInt32 i = 0; i < cap; ++i) new (strings.Data() + i) std::string(40, static_cast<char>('a' + i));
  Grow(strings, cap, cap + 1);
  for (UInt32 i = 0; i < cap; ++i) EXPECT_EQ(strings.Data()[i], std::string(40, static_cast<char>('a' + i)));
  UInt32 count = cap;
  strings.Release(count);
  EXPECT_EQ(count, 0u);

  AlignedBufferStorage<std::unique_ptr<int>> owners;
  Grow(owners, 0, 1);
  const UInt32 n = owners.Capacity();
  std::vector<int*> raw;
  for (UInt32 i = 0; i < n; ++i) {
    new (owners.Data() + i) std::unique_ptr<int>(new int(static_cast<int>(i)));
    raw.push_back(owners.Data()[i].get());
  }
  Grow(owners, n, n + 1);
  for (UInt32 i = 0; i < n; ++i) EXPECT_EQ(owners.Data()[i].get(), raw[i]);
  count = n;
  owners.Release(count);  // each object deleted exactly once (checked by sanitizers)

  AlignedBufferStorage<kyv::FlexVector<int, 0>> nested;
  Grow(nested, 0, 1);
  const UInt32 m = nested.Capacity();
  for (UInt32 i = 0; i < m; ++i) {
    new (nested.Data() + i) kyv::FlexVector<int, 0>();
    nested.Data()[i].PushBack(static_cast<int>(i));
  }
  Grow(nested, m, m + 1);
  for (UInt32 i = 0; i < m; ++i) EXPECT_EQ(nested.Data()[i][0], static_cast<int>(i));
  count = m;
  nested.Release(count);
}

TEST(AlignedBufferStorageTest, FailedCopyDuringRelocationLeavesTheOldArray) {
  AlignedBufferStorage<Copyable> storage;
  Grow(storage, 0, 1);
  const UInt32 cap = storage.Capacity();
  for (UInt32 i = 0; i < cap; ++i) new (storage.Data() + i) Copyable(static_cast<int>(i));
  Copyable* data = storage.Data();
  Copyable::copies_left = 1;
  EXPECT_THROW(Grow(storage, cap, cap + 1), std::runtime_error);
  Copyable::copies_left = 1000;
  EXPECT_EQ(storage.Data(), data);
  EXPECT_EQ(storage.Capacity(), cap);
  for (UInt32 i = 0; i < cap; ++i) EXPECT_EQ(storage.Data()[i].value, static_cast<int>(i));
  Grow(storage, cap, cap + 1);
  for (UInt32 i = 0; i < cap; ++i) EXPECT_EQ(storage.Data()[i].value, static_cast<int>(i));
  UInt32 count = cap;
  storage.Release(count);
}

TEST(AlignedBufferStorageTest, ReleaseDestroysFromTheLastAndCountsDownFirst) {
  std::vector<std::pair<int, UInt32>> log;
  UInt32 count = 3;
  DestructionLog::log = &log;
  DestructionLog::count = &count;
  AlignedBufferStorage<DestructionLog> storage;
  Grow(storage, 0, 3);
  for (int i = 0; i < 3; ++i) new (storage.Data() + i) DestructionLog{i};
  storage.Release(count);
  const std::vector<std::pair<int, UInt32>> expected = {{2, 2}, {1, 1}, {0, 0}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(storage.Data(), nullptr);
  EXPECT_EQ(storage.Capacity(), 0u);
}
