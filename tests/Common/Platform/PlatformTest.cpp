#include "Common/Platform/Platform.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>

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

}  // namespace
}  // namespace Platform
}  // namespace Common
}  // namespace kyv
