#include "SDF/ObjBlockCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "SDF/Array.h"
#include "SDF/Number.h"
#include "SDF/OriginalStringNumber.h"
#include "SDF/Str.h"

namespace kyv {
namespace SDF {
namespace {

bool CachesBlocks() {
  // A sanitized build gives every block straight back to the heap.
  void* block = ObjBlockCache::Take(sizeof(Number));
  const std::size_t before = ObjBlockCache::KeptOnThisThread(sizeof(Number));
  ObjBlockCache::Give(block, sizeof(Number));
  const bool kept = ObjBlockCache::KeptOnThisThread(sizeof(Number)) == before + 1;
  ObjBlockCache::Give(ObjBlockCache::Take(sizeof(Number)), sizeof(Number));
  return kept;
}

TEST(ObjBlockCacheTest, AFreedBlockIsTheNextOneOfItsSize) {
  if (!CachesBlocks()) GTEST_SKIP() << "blocks are not kept in this build";
  auto* first = new Number(1);
  void* where = first;
  delete first;
  auto* second = new Number(2);
  EXPECT_EQ(static_cast<void*>(second), where);
  EXPECT_EQ(second->GetNumber(), 2);
  delete second;
}

TEST(ObjBlockCacheTest, ObjectsOfEverySizeKeepTheirValues) {
  // Numbers, strings and a derived number (a larger object of the same
  // class) made and freed in turns never share a block while alive.
  std::vector<std::unique_ptr<Obj>> live;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2000; ++i) {
      if (i % 3 == 0) live.emplace_back(new Number(i));
      if (i % 3 == 1) live.emplace_back(new Str(std::to_string(i).c_str()));
      if (i % 3 == 2) live.emplace_back(new OriginalStringNumber(i, "x", 1));
    }
    for (size_t i = 0; i < live.size(); i += 2) live[i].reset();
  }
  for (size_t i = 0; i < live.size(); ++i) {
    if (!live[i]) continue;
    const int n = static_cast<int>(i % 2000);
    if (n % 3 == 1) {
      const std::string text = std::to_string(n);
      ASSERT_EQ(live[i]->Size(), static_cast<int>(text.size()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(live[i]->GetBuffer()), text.size()), text);
    } else {
      EXPECT_EQ(live[i]->GetNumber(), n);
    }
  }
}

TEST(ObjBlockCacheTest, WhatAThreadKeepsIsBounded) {
  if (!CachesBlocks()) GTEST_SKIP() << "blocks are not kept in this build";
  std::vector<Number*> numbers;
  const std::size_t most = ObjBlockCache::kMaxKeptBytes / 16;
  for (std::size_t i = 0; i < most * 2; ++i) numbers.push_back(new Number(static_cast<double>(i)));
  for (Number* number : numbers) delete number;
  EXPECT_GT(ObjBlockCache::KeptOnThisThread(sizeof(Number)), 0u);
  EXPECT_LE(ObjBlockCache::KeptOnThisThread(sizeof(Number)) * 16 * ((sizeof(Number) + 15) / 16),
            ObjBlockCache::kMaxKeptBytes);
}

TEST(ObjBlockCacheTest, ObjectsMadeOnOneThreadAreFreedOnAnother) {
  std::vector<Obj*> made;
  std::thread maker([&] {
    auto array = std::make_unique<Array>();
    for (int i = 0; i < 5000; ++i) made.push_back(new Number(i));
    for (int i = 0; i < 100; ++i) array->PushBack(new Str("abc"));
    // The thread ends with blocks kept and an array freed after its own end.
  });
  maker.join();
  double sum = 0;
  for (Obj* obj : made) {
    sum += obj->GetNumber();
    delete obj;
  }
  EXPECT_EQ(sum, 4999.0 * 5000.0 / 2.0);
  // This thread's blocks, some of them the other thread's, serve new objects.
  std::vector<std::unique_ptr<Number>> again;
  for (int i = 0; i < 5000; ++i) again.emplace_back(new Number(-i));
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(again[static_cast<size_t>(i)]->GetNumber(), -i);
}

TEST(ObjBlockCacheTest, ANothrowNewGivesAWorkingObject) {
  std::unique_ptr<Number> number(new (std::nothrow) Number(7));
  ASSERT_TRUE(number);
  EXPECT_EQ(number->GetNumber(), 7);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
