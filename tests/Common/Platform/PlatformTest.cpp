#include "Common/Platform/Platform.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

namespace kyv {
namespace Common {
namespace Platform {
namespace {

TEST(PlatformTest, ThreadIdsAreNonZeroAndPerThread) {
  UInt32 mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, GetCurrentThreadId());
  UInt32 other = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<UInt32>(::getpid()));
}

TEST(PlatformTest, ForkedChildSeesItsOwnThreadId) {
  UInt32 parent_id = GetCurrentThreadId();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UInt32 id = GetCurrentThreadId();
    ::_exit(id != parent_id && id == static_cast<UInt32>(::getpid()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformTest, ReleasedPagesKeepTheRestAndStayWritable) {
  const size_t page = GetPageSize();
  const size_t size = 64 * page;
  void* block = nullptr;
  ASSERT_EQ(posix_memalign(&block, page, size), 0);
  unsigned char* bytes = static_cast<unsigned char*>(block);
  std::memset(bytes, 0xAB, size);
  // From the middle of a page: that page keeps its bytes; whole pages
  // after it may read as zeros.
  const size_t from = 10 * page + 100;
  ReleasePages(bytes + from, size - from);
  for (size_t i = 0; i < from; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  for (size_t i = from; i < 11 * page; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
  for (size_t i = 11 * page; i < size; ++i) ASSERT_TRUE(bytes[i] == 0xAB || bytes[i] == 0) << i;
  std::memset(bytes + from, 0x5C, size - from);
  EXPECT_EQ(bytes[size - 1], 0x5C);
  // Nothing, and less than a page, are left alone.
  ReleasePages(nullptr, size);
  ReleasePages(bytes + 1, page - 2);
  EXPECT_EQ(bytes[1], 0xAB);
  std::free(block);
}

// A page buffer in large pages whose tail is handed back mid-page (as a page
// narrowed for encoding is): the head keeps its bytes, the rest stays
// writable; odd pointers and nothing are advice that changes nothing.
TEST(PlatformTest, LargePagesKeepTheirBytesWhenTheTailIsReleased) {
  const size_t size = 3 * kLargePageBytes + 12345;
  void* block = nullptr;
  ASSERT_EQ(posix_memalign(&block, kLargePageBytes, size), 0);
  unsigned char* bytes = static_cast<unsigned char*>(block);
  AdviseLargePages(bytes, size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
  const size_t keep = kLargePageBytes + kLargePageBytes / 3 + 17;
  ReleasePages(bytes + keep, size - keep);
  for (size_t i = 0; i < keep; ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7 + (i >> 12))) << i;
  std::memset(bytes + keep, 0x5C, size - keep);
  EXPECT_EQ(bytes[size - 1], 0x5C);
  EXPECT_EQ(bytes[keep - 1], static_cast<unsigned char>((keep - 1) * 7 + ((keep - 1) >> 12)));
  AdviseLargePages(bytes + 3, 100);
  AdviseLargePages(nullptr, size);
  EXPECT_EQ(bytes[3], static_cast<unsigned char>(3 * 7));
  std::free(block);
}

TEST(PlatformTest, LargeBlocksStayMappedApartAfterALargerOneIsFreed) {
#if defined(__GLIBC__)
  MapLargeBlocksApart(size_t(1) << 20);
  // Freeing the larger block would otherwise raise the size from which
  // blocks are mapped to its size, and the next large block would grow the
  // heap. Both are sized past all the free memory the tests before left in
  // the heap, which would serve them whatever the mapping size.
  const size_t large_size = std::max(size_t(24) << 20, mallinfo2().fordblks + (size_t(1) << 20));
  void* huge = std::malloc(large_size + (size_t(6) << 20));
  ASSERT_NE(huge, nullptr);
  static_cast<volatile char*>(huge)[0] = 1;
  std::free(huge);
  const size_t before = mallinfo2().hblks;
  void* large = std::malloc(large_size);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(mallinfo2().hblks, before + 1);
  std::free(large);
  EXPECT_EQ(mallinfo2().hblks, before);
#else
  GTEST_SKIP() << "the allocator's own statistics are glibc's";
#endif
}

TEST(PlatformTest, TheHeapKeepsWhatIsFreedAtItsTop) {
#if defined(__GLIBC__)
  KeepFreedHeapTop(size_t(8) << 20);
  // Blocks under any mapping size, until they have grown the heap by 2 MiB,
  // freed in turn: the heap keeps them, where the default (128 KiB) would
  // have shrunk it back at once.
  const char* const start = static_cast<const char*>(sbrk(0));
  std::vector<void*> blocks;
  while (static_cast<const char*>(sbrk(0)) - start < (ptrdiff_t(2) << 20) && blocks.size() < 4096) {
    blocks.push_back(std::malloc(size_t(64) << 10));
    ASSERT_NE(blocks.back(), nullptr);
    static_cast<volatile char*>(blocks.back())[0] = 1;
  }
  const char* const grown = static_cast<const char*>(sbrk(0));
  ASSERT_GE(grown - start, ptrdiff_t(2) << 20);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  EXPECT_EQ(static_cast<const char*>(sbrk(0)), grown);
  KeepFreedHeapTop(size_t(128) << 10);
#else
  GTEST_SKIP() << "the allocator's own statistics are glibc's";
#endif
}

TEST(PlatformTest, PageSizeAndClock) {
  UInt32 page = GetPageSize();
  EXPECT_GE(page, 4096u);
  EXPECT_EQ(page & (page - 1), 0u);

  UInt64 before = GetMonotonicCounter();
  SleepMilliseconds(5);
  double seconds = (GetMonotonicCounter() - before) * GetMonotonicSecondsPerCount();
  EXPECT_GE(seconds, 0.005);
}

TEST(PlatformTest, ThreadNamesAreCutOnCharacterBoundaries) {
  auto name_after = [](const char* name) {
    return std::async(std::launch::async, [name] {
             SetCurrentThreadName(name);
             return GetCurrentThreadName();
           }).get();
  };
  EXPECT_EQ(name_after("DispCache"), "DispCache");
  EXPECT_EQ(name_after("0123456789abcdefgh"), "0123456789abcde");
  // "é" is two bytes; the fifteenth byte would split the second one.
  EXPECT_EQ(name_after("abcdefghijklm\xC3\xA9\xC3\xA9"), "abcdefghijklm\xC3\xA9");
  EXPECT_EQ(name_after("abcdefghijkl\xC3\xA9\xC3\xA9"), "abcdefghijkl\xC3\xA9");
  EXPECT_EQ(name_after(nullptr), "");
}

TEST(PlatformTest, QuotasGiveWholeCpusRoundedUp) {
  struct Case {
    const char* line;
    UInt32 cpus;
  };
  const Case cases[] = {
      {"max 100000", 0},       {"100000 100000", 1}, {"50000 100000", 1}, {"100001 100000", 2},
      {"150000 100000", 2},    {"400000 100000", 4}, {"1 1000000", 1},    {"0 100000", 0},
      {"100000 0", 0},         {"", 0},              {"100000", 0},       {"abc 100000", 0},
      {"12x 100000", 0},       {"-1 100000", 0},     {"  200000   100000  ", 2},
      {"100000 -100000", 0},   {"99999999999999999999 1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CpusOfQuota(c.line), c.cpus) << "\"" << c.line << "\"";
}

TEST(PlatformTest, AThreadPinnedToOneCpuCountsOne) {
  const UInt32 all = GetUsableCpuCount();
  EXPECT_GE(all, 1u);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(mine), &mine), 0);
  EXPECT_LE(all, UInt32(CPU_COUNT(&mine)));
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  // The affinity is the calling thread's: another thread is pinned.
  const UInt32 pinned = std::async(std::launch::async, [first] {
                          cpu_set_t one;
                          CPU_ZERO(&one);
                          CPU_SET(first, &one);
                          if (::sched_setaffinity(0, sizeof(one), &one) != 0) return UInt32(0);
                          return GetUsableCpuCount();
                        }).get();
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(GetUsableCpuCount(), all) << "the test thread keeps its CPUs";
}

}  // namespace
}  // namespace Platform
}  // namespace Common
}  // namespace kyv
