#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FontSupport/FontDataCache.h"
#include "FontSupport/FontSource.h"

using namespace kyv::FontSupport;

namespace {

std::shared_ptr<FontData> Buffer(kyv::UInt32 size) { return std::make_shared<FontData>(size); }

TEST(FontDataCache, EvictsLeastRecentlyUsed) {
  FontDataCache cache(100);
  auto a = Buffer(60), b = Buffer(30), c = Buffer(30);
  ASSERT_TRUE(cache.Insert("A", a));
  ASSERT_TRUE(cache.Insert("B", b));
  EXPECT_EQ(cache.Lookup("A"), a);
  ASSERT_TRUE(cache.Insert("C", c));
  EXPECT_EQ(cache.GetTotal(), 90u);
  EXPECT_EQ(cache.Lookup("B"), nullptr);
  EXPECT_EQ(cache.Lookup("A"), a);
  EXPECT_EQ(cache.Lookup("C"), c);
  // The evicted buffer stays valid for whoever holds it.
  EXPECT_EQ(b->Capacity(), 30u);
}

TEST(FontDataCache, SharedBufferCountsOnceAndEvictsBothKeys) {
  FontDataCache cache(100);
  auto a = Buffer(60);
  cache.Insert("path", a);
  cache.Insert("request", a);
  EXPECT_EQ(cache.GetTotal(), 60u);
  EXPECT_EQ(cache.GetEntryCount(), 1u);
  cache.Insert("other", Buffer(80));
  EXPECT_EQ(cache.Lookup("path"), nullptr);
  EXPECT_EQ(cache.Lookup("request"), nullptr);
  EXPECT_EQ(cache.GetTotal(), 80u);
}

TEST(FontDataCache, OversizedBufferEmptiesTheCacheAndIsKept) {
  FontDataCache cache(100);
  cache.Insert("A", Buffer(10));
  auto big = Buffer(200);
  cache.Insert("big", big);
  EXPECT_EQ(cache.GetTotal(), 200u);
  EXPECT_EQ(cache.Lookup("A"), nullptr);
  EXPECT_EQ(cache.Lookup("big"), big);
}

TEST(FontDataCache, RejectsEmptyKeyAndNullBufferAndRaisesZeroCapacity) {
  FontDataCache cache(0);
  EXPECT_EQ(cache.GetCapacity(), 1u);
  EXPECT_FALSE(cache.Insert("", Buffer(1)));
  EXPECT_FALSE(cache.Insert("k", nullptr));
  EXPECT_EQ(cache.GetTotal(), 0u);
  EXPECT_EQ(cache.Lookup(""), nullptr);
}

// Replacing a live key's buffer moves the total by (new - old) and makes room
// for the new buffer: it can neither drift upwards nor wrap below zero.
TEST(FontDataCache, ReplacementKeepsTheAccountingExact) {
  FontDataCache cache(100);
  auto other = Buffer(40);
  cache.Insert("other", other);
  cache.Insert("k", Buffer(50));
  EXPECT_EQ(cache.GetTotal(), 90u);
  cache.Insert("k", Buffer(20));
  EXPECT_EQ(cache.GetTotal(), 60u);
  // Growing the key's buffer makes room by evicting the older entry.
  auto grown = Buffer(90);
  cache.Insert("k", grown);
  EXPECT_EQ(cache.GetTotal(), 90u);
  EXPECT_EQ(cache.Lookup("other"), nullptr);
  EXPECT_EQ(cache.Lookup("k"), grown);
  for (int i = 0; i < 50; ++i) cache.Insert("k", Buffer(static_cast<kyv::UInt32>(1 + i % 7)));
  EXPECT_EQ(cache.GetTotal(), 1u + 49 % 7);
  EXPECT_EQ(cache.GetEntryCount(), 1u);
}

TEST(FontDataCache, ReplacingWithABufferCachedUnderAnotherKeyShares) {
  FontDataCache cache(1000);
  auto shared = Buffer(100);
  cache.Insert("a", shared);
  cache.Insert("b", Buffer(50));
  cache.Insert("b", shared);
  EXPECT_EQ(cache.GetTotal(), 100u);
  EXPECT_EQ(cache.Lookup("a"), shared);
  EXPECT_EQ(cache.Lookup("b"), shared);
}

TEST(FontData, FileViewHoldsTheFileBytes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string path = (dir / ("kyv_font_view_" + std::to_string(::getpid()))).string();
  const std::string bytes = std::string("OTTO") + std::string(70000, 'x') + "end";
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::shared_ptr<FontData> view = FontData::MapFile(path.c_str(), 1u << 20);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsFileView());
  ASSERT_EQ(view->Capacity(), bytes.size());
  EXPECT_EQ(std::memcmp(view->Data(), bytes.data(), bytes.size()), 0);

  // Read through a font source for a file, the data is the same view kind.
  kyv::FT::FontSource source(path, kyv::FT::GetFileDataProvider());
  std::shared_ptr<FontData> read = source.ReadData();
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsFileView());
  EXPECT_EQ(read->Capacity(), bytes.size());

  // A write stays in this process.
  view->Data()[0] = 'Z';
  EXPECT_EQ(read->Data()[0], 'O');

  // Too large, empty, missing: no view.
  EXPECT_EQ(FontData::MapFile(path.c_str(), bytes.size() - 1), nullptr);
  { std::ofstream empty(path, std::ios::binary | std::ios::trunc); }
  EXPECT_EQ(FontData::MapFile(path.c_str(), 1u << 20), nullptr);
  std::remove(path.c_str());
  EXPECT_EQ(FontData::MapFile(path.c_str(), 1u << 20), nullptr);
  EXPECT_EQ(FontData::MapFile("", 1u << 20), nullptr);

  // A heap buffer moved into a view's place drops the view.
  FontData heap(16);
  FontData moved(std::move(heap));
  EXPECT_FALSE(moved.IsFileView());
  EXPECT_EQ(moved.Capacity(), 16u);
  EXPECT_TRUE(heap.IsEmpty());
}

}  // namespace
