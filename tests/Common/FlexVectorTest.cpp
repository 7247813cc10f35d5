#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/FlexVector.h"

using kyv::FlexVector;
using kyv::Int32;
using kyv::UInt32;

namespace {

template <typename V>
bool DataIsInside(const V& v) {
  const auto* begin = reinterpret_cast<const char*>(&v);
  const auto* data = reinterpret_cast<const char*>(v.Data());
  return data >= begin && data < begin + sizeof(V);
}

struct Tracked {
  static std::vector<int>* deleted;
  int id;
  explicit Tracked(int i) : id(i) {}
  ~Tracked() { deleted->push_back(id); }
};
std::vector<int>* Tracked::deleted = nullptr;

}  // namespace

TEST(FlexVectorTest, InlineUntilFullThenHeapDoubling) {
  FlexVector<UInt32, 8> v;
  for (UInt32 i = 0; i < 8; ++i) v.PushBack(i);
  EXPECT_TRUE(DataIsInside(v));
  EXPECT_EQ(v.Capacity(), 8u);
  v.PushBack(8);
  EXPECT_FALSE(DataIsInside(v));
  EXPECT_EQ(v.Capacity(), 16u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.Data()) % 16, 0u);
  for (UInt32 i = 9; i < 17; ++i) v.PushBack(i);
  EXPECT_EQ(v.Capacity(), 32u);
  for (Int32 i = 0; i < 17; ++i) EXPECT_EQ(v[i], static_cast<UInt32>(i));
}

TEST(FlexVectorTest, HeapOnlyVectorFollowsTheArrayGrowthRule) {
  FlexVector<UInt32> v;
  EXPECT_EQ(v.Data(), nullptr);
  v.PushBack(1);
  EXPECT_EQ(v.Capacity(), 32u);
  v.Resize(33);
  EXPECT_EQ(v.Capacity(), 64u);
  EXPECT_EQ(v[32], 0u);
}

TEST(FlexVectorTest, CheckedAccessRejectsEveryIndexOutsideTheElements) {
  FlexVector<int, 4> v{1, 2, 3};
  for (Int32 bad : {-1, 3, 4, 1000, INT32_MIN}) {
    try {
      (void)v[bad];
      FAIL() << "index " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Out of bounds access in FlexVector");
    }
  }
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v.Size(), 3u);
}

TEST(FlexVectorTest, GrowthAboveTheElementLimitThrowsBadAllocAndChangesNothing) {
  FlexVector<UInt32, 4> v{5, 6};
  try {
    v.Reserve(0x40000000u);
    FAIL() << "no exception";
  } catch (const kyv::Common::BadAllocException& e) {
    EXPECT_STREQ(e.GetCondition(), "new_size is over the maximum capacity of AlignedBuffer.");
    EXPECT_STREQ(e.GetMessage(), "Bad Allocation");
    EXPECT_STREQ(e.GetFunction(), "GrowHeapArray(UInt32 old_size, UInt32 new_size)");
    EXPECT_EQ(e.GetLineNumber(), 132);
  }
  EXPECT_TRUE(DataIsInside(v));
  ASSERT_EQ(v.Size(), 2u);
  EXPECT_EQ(v[1], 6u);

  // The heap-only form refuses with the array's capacity exception instead.
  FlexVector<UInt32> h;
  EXPECT_THROW(h.Resize(0x40000000u), kyv::StorageCapacityException);
  EXPECT_EQ(h.Size(), 0u);
}

TEST(FlexVectorTest, ShrinkingDeletesExactlyTheRemovedOwnersFromTheLast) {
  std::vector<int> deleted;
  Tracked::deleted = &deleted;
  {
    FlexVector<std::unique_ptr<Tracked>, 2> v;
    for (int i = 0; i < 5; ++i) v.EmplaceBack(new Tracked(i));
    v.Resize(2);
    EXPECT_EQ(deleted, (std::vector<int>{4, 3, 2}));
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_EQ(v[1]->id, 1);
    v.EmplaceBack();
    EXPECT_EQ(v.Back(), nullptr);
  }
  EXPECT_EQ(deleted, (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(FlexVectorTest, ElementsOfTheVectorItselfCanBeAppendedWhileItGrows) {
  FlexVector<std::string, 2> v;
  v.PushBack(std::string(50, 'a'));
  v.PushBack(std::string(50, 'b'));
  v.PushBack(v[0]);  // the growth moves the element being copied
  ASSERT_EQ(v.Size(), 3u);
  EXPECT_EQ(v[2], std::string(50, 'a'));

  FlexVector<UInt32, 4> w{1, 2, 3, 4};
  w.Append(w.begin(), w.end());
  EXPECT_EQ(std::vector<UInt32>(w.begin(), w.end()), (std::vector<UInt32>{1, 2, 3, 4, 1, 2, 3, 4}));
  w.Resize(20, w[1]);
  EXPECT_EQ(w[19], 2u);
}

TEST(FlexVectorTest, ConstructionCopyAndMove) {
  FlexVector<int, 4> zeros(6);
  EXPECT_EQ(std::vector<int>(zeros.begin(), zeros.end()), std::vector<int>(6, 0));
  FlexVector<int, 4> filled(3, 7);
  EXPECT_EQ(std::vector<int>(filled.begin(), filled.end()), std::vector<int>(3, 7));

  FlexVector<std::string, 2> inline_v{"x", "y"};
  FlexVector<std::string, 2> heap_v{"a", "b", "c"};
  FlexVector<std::string, 2> copy(heap_v);
  EXPECT_EQ(copy[2], "c");
  EXPECT_EQ(heap_v.Size(), 3u);

  const std::string* heap_data = heap_v.Data();
  FlexVector<std::string, 2> moved_heap(std::move(heap_v));
  EXPECT_EQ(moved_heap.Data(), heap_data);  // the block changes hands
  EXPECT_EQ(heap_v.Size(), 0u);
  FlexVector<std::string, 2> moved_inline(std::move(inline_v));
  EXPECT_TRUE(DataIsInside(moved_inline));
  EXPECT_EQ(moved_inline[1], "y");
  EXPECT_EQ(inline_v.Size(), 0u);

  moved_inline = moved_heap;
  EXPECT_EQ(moved_inline.Size(), 3u);
  EXPECT_EQ(moved_inline[0], "a");
  moved_inline.Clear();
  EXPECT_TRUE(moved_inline.IsEmpty());
  EXPECT_FALSE(DataIsInside(moved_inline));  // the storage stays allocated
}

TEST(FlexVectorTest, VectorsOfVectorsRelocateTheirInnerBlocks) {
  FlexVector<FlexVector<int, 0>, 1> outer;
  for (int i = 0; i < 10; ++i) {
    outer.EmplaceBack();
    for (int j = 0; j <= i; ++j) outer.Back().PushBack(i * 100 + j);
  }
  for (Int32 i = 0; i < 10; ++i) {
    ASSERT_EQ(outer[i].Size(), static_cast<UInt32>(i + 1));
    EXPECT_EQ(outer[i][i], i * 100 + i);
  }
}
