// The storage of display lists: content files in segments, image buffers,
// file and memory storages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "PDF/DispCache/DispCacheFile.h"

namespace {

using namespace kyv;
using namespace kyv::PDF;

class ScratchFolder {
public:
  ScratchFolder() {
    char tmpl[] = "/tmp/kyv-dispstorage-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made) m_path = made;
    // Never the root folder: files are made as the path, "/" and a name.
    if (m_path.empty()) {
      ADD_FAILURE() << "no scratch folder";
      m_path = "/nonexistent-kyv-scratch";
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string File(const char* name) const { return m_path + "/" + name; }
  bool Empty() const { return std::filesystem::is_empty(m_path); }

private:
  std::string m_path;
};

TEST(DispStorageTest, TheFirstSegmentIs256KiBAndAMiBRequestGrowsTheFileToOneAndAQuarterMiB) {
  ScratchFolder folder;
  ContentCacheFile file(1, nullptr, true);
  file.SetStorage(CacheStorage::CreateStorage(folder.File("c.kyv"), 262144, true));
  UInt8* begin = nullptr;
  UInt8* end = nullptr;
  file.GetWriteBuffer(0, 0, begin, end);
  ASSERT_EQ(file.GetSegments().size(), 1u);
  EXPECT_EQ(file.GetSegments()[0].offset, 0u);
  EXPECT_EQ(file.GetSegments()[0].size, 262144u);
  EXPECT_EQ(end - begin, 262144);
  EXPECT_EQ(file.GetStorageSize(), 262144u) << "the first segment fits the file as created";

  // 1,000 bytes written, then a record that needs a MiB.
  std::memset(begin, 'a', 1000);
  file.GetWriteBuffer(1000, 1 << 20, begin, end);
  EXPECT_EQ(file.GetStorageSize(), 1310720u) << "max(2 x 256 KiB, 256 KiB + 1 MiB)";
  ASSERT_EQ(file.GetSegments().size(), 2u);
  EXPECT_EQ(file.GetSegments()[0].size, 1000u) << "the old segment keeps what was written";
  EXPECT_EQ(file.GetSegments()[1].size, UInt64(1) << 20);
  EXPECT_EQ(file.GetSegments()[1].offset % DispCacheGranularity(), 0u);
  begin[0] = 'b';

  // Logical offset 1,000 is the first byte of the new segment.
  size_t index = 0;
  UInt64 base = 0;
  const UInt8* p = file.GetReadBuffer(999, index, base, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 'a');
  p = file.GetReadBuffer(1000, index, base, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 'b');
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(base, 1000u);
  EXPECT_EQ(file.GetSegments()[0].readers, 0u) << "a reader holds only the segment it read last";
  EXPECT_EQ(file.GetSegments()[1].readers, 1u);
  // Past the last segment there is nothing.
  EXPECT_EQ(file.GetReadBuffer(1000 + (UInt64(1) << 20), index, base, 7), nullptr);
  file.RemoveReader(7);
  EXPECT_EQ(file.GetSegments()[1].readers, 0u);
  EXPECT_EQ(file.GetSegments()[1].view, nullptr) << "the mapping goes with its last reader";
}

TEST(DispStorageTest, CacheFilesArePrivateAndGoWithTheirStorage) {
  ScratchFolder folder;
  const std::string path = folder.File("DispCache-ContentStreams#4_0.kyv");
  {
    ContentCacheFile file(1, nullptr, true);
    file.SetStorage(CacheStorage::CreateStorage(path, 1, true));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(UInt64(st.st_size), 1u) << "sized before anything is mapped";
    UInt8* begin = nullptr;
    UInt8* end = nullptr;
    // Growing the file before mapping it: touching the whole segment is
    // safe.
    file.GetWriteBuffer(0, 0, begin, end);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_GE(UInt64(st.st_size), 262144u);
    // Its blocks are reserved before anything is written: a full disk
    // refuses the growth instead of faulting at a write.
    EXPECT_GE(UInt64(st.st_blocks) * 512, 262144u - 4096u) << "no sparse pages";
    std::memset(begin, 1, size_t(end - begin));
    file.Remove();
    EXPECT_TRUE(folder.Empty());
  }
}

TEST(DispStorageTest, MemoryStorageViewsNeverSpanTwoBlocks) {
  MemStorage storage;
  storage.Resize(100);
  storage.Resize(300);
  ASSERT_EQ(storage.GetBlockCount(), 2u);
  EXPECT_EQ(storage.GetSize(), 300u);
  const auto inside = storage.CreateView(50, 40);
  const auto across = storage.CreateView(50, 100);
  const auto second = storage.CreateView(100, 10);
  const auto later = storage.CreateView(150, 50);
  // A view running past its block starts the next block instead.
  EXPECT_EQ(across->GetPtr(0), second->GetPtr(0));
  EXPECT_EQ(later->GetPtr(0), second->GetPtr(50));
  EXPECT_NE(inside->GetPtr(0), across->GetPtr(0));
  EXPECT_ANY_THROW(storage.CreateView(250, 100));

  // Segments of a content file in memory keep their bytes, however they
  // are cut.
  ContentCacheFile file(1, nullptr, false);
  file.SetStorage(CacheStorage::CreateStorage("", 262144, false));
  UInt8* begin = nullptr;
  UInt8* end = nullptr;
  UInt64 pos = 0;
  const UInt64 lengths[3] = {1000, 5000, 300000};
  for (int i = 0; i < 3; ++i) {
    file.GetWriteBuffer(pos, i == 0 ? 0 : lengths[i], begin, end);
    ASSERT_GE(UInt64(end - begin), lengths[i]);
    std::memset(begin, 'a' + i, lengths[i]);
    pos += lengths[i];
  }
  file.GetWriteBuffer(pos, 1, begin, end);
  size_t index = 0;
  UInt64 base = 0;
  pos = 0;
  for (int i = 0; i < 3; ++i) {
    UInt64 available = 0;
    const UInt8* first = file.GetReadBuffer(pos, index, base, 1, &available);
    EXPECT_EQ(available, lengths[i]) << "a pointer reaches its segment's end, no further";
    const UInt8* last = file.GetReadBuffer(pos + lengths[i] - 1, index, base, 1, &available);
    EXPECT_EQ(available, 1u);
    ASSERT_TRUE(first && last);
    EXPECT_EQ(*first, 'a' + i) << "segment " << i;
    EXPECT_EQ(*last, 'a' + i) << "segment " << i;
    pos += lengths[i];
  }
}

TEST(DispStorageTest, ImageBuffersOf511BytesStayOnTheHeapAndOf512TakeAUnit) {
  ScratchFolder folder;
  ImageCacheFile file(1, nullptr, true);
  file.SetStorage(CacheStorage::CreateStorage(folder.File("i.kyv"), 0, true));
  UInt8* small = file.GetMipMapBuffer(10, 511, true, 1);
  ASSERT_NE(small, nullptr);
  std::memset(small, 5, 511);
  EXPECT_TRUE(file.IsSmall(10));
  EXPECT_EQ(file.GetNextOffset(), 0u);
  UInt8* placed = file.GetMipMapBuffer(11, 512, true, 1);
  ASSERT_NE(placed, nullptr);
  std::memset(placed, 6, 512);
  EXPECT_TRUE(file.IsPlaced(11));
  EXPECT_EQ(file.GetNextOffset(), DispCacheGranularity());
  EXPECT_EQ(file.GetStorageSize(), DispCacheGranularity());
  // Read back, the same bytes.
  EXPECT_EQ(file.GetMipMapBuffer(10, 511, false, 2)[510], 5);
  EXPECT_EQ(file.GetMipMapBuffer(11, 512, false, 2)[511], 6);
  EXPECT_EQ(file.GetMipMapBuffer(12, 512, false, 2), nullptr);

  // A released region holds the next buffer that fits; one too large for
  // it takes a fresh one.
  file.ReleaseBuffer(11);
  EXPECT_FALSE(file.IsPlaced(11));
  EXPECT_EQ(file.GetMipMapBuffer(11, 512, false, 2), nullptr);
  ASSERT_NE(file.GetMipMapBuffer(13, DispCacheGranularity() + 1, true, 1), nullptr);
  EXPECT_EQ(file.GetNextOffset(), 3 * DispCacheGranularity()) << "nothing released fits: a new region";
  EXPECT_EQ(file.GetMipMapBuffer(14, 1000, true, 1)[511], 6) << "the released region, as left";
  EXPECT_EQ(file.GetNextOffset(), 3 * DispCacheGranularity());
  EXPECT_EQ(file.GetStorageSize(), 3 * DispCacheGranularity());
}

}  // namespace
