/*
 * Checks a wrapper that opens a shared library by its soname on demand and hands out its functions
 * by name. Libraries of the C runtime stand for the installed case and made-up sonames for the
 * missing one. The list of opened libraries is shared by the whole process, so its test compares
 * with the state it found.
 */
#include "Common/Platform/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace Platform {
namespace {

// Gives the text of the exception, or an empty string if the lookup succeeds, which then fails the
// caller's searches in the message.
std::string MessageOf(OnDemandLibrary& library, const char* name) {
  try {
    library.Function(name);
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(OnDemandLibraryTest, FindsAFunctionOfAnInstalledLibrary) {
  OnDemandLibrary libc("libc.so.6", "the C library");
  EXPECT_TRUE(libc.IsAvailable());
  // Function returns an untyped pointer, so the signature in the cast must match the real
  // function; nothing checks it.
  auto length = reinterpret_cast<size_t (*)(const char*)>(libc.Function("strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
}

TEST(OnDemandLibraryTest, AMissingLibraryOrFunctionIsAnErrorNamingIt) {
  OnDemandLibrary missing("libkyv-not-installed.so.9", "a missing library");
  EXPECT_FALSE(missing.IsAvailable());
  const std::string message = MessageOf(missing, "anything");
  EXPECT_NE(message.find("libkyv-not-installed.so.9"), std::string::npos) << message;
  EXPECT_NE(message.find("a missing library"), std::string::npos) << message;

  OnDemandLibrary libc("libc.so.6", "the C library");
  const std::string no_function = MessageOf(libc, "kyv_no_such_function");
  EXPECT_NE(no_function.find("kyv_no_such_function"), std::string::npos) << no_function;
}

TEST(OnDemandLibraryTest, OnlyOpenedLibrariesAreListedAsOpened) {
  auto listed = [](const char* soname) {
    const std::vector<std::string> opened = OnDemandLibrary::OpenedLibraries();
    return std::find(opened.begin(), opened.end(), soname) != opened.end();
  };
  OnDemandLibrary missing("libkyv-not-installed.so.8", "a missing library");
  EXPECT_FALSE(missing.IsAvailable());
  EXPECT_FALSE(listed("libkyv-not-installed.so.8"));

  // Made but not yet called: not opened.
  OnDemandLibrary libm("libm.so.6", "the maths library");
  const bool before = listed("libm.so.6");
  auto square_root = reinterpret_cast<double (*)(double)>(libm.Function("sqrt"));
  EXPECT_EQ(square_root(16.0), 4.0);
  EXPECT_TRUE(listed("libm.so.6"));
  // Once per library object, however often it is called.
  libm.Function("floor");
  const std::vector<std::string> opened = OnDemandLibrary::OpenedLibraries();
  // Another object may have listed libm earlier in this process. This one adds a single entry,
  // giving 2 in that case and otherwise 1.
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "libm.so.6"), before ? 2 : 1);
}

// A header that renames its functions (as ICU adds its version) makes the
// forwarder look the renamed symbol up.
#define kyv_versioned_function kyv_versioned_function_72
TEST(OnDemandLibraryTest, ARenamedFunctionIsLookedUpUnderItsNewName) {
  // The macro has to expand its argument before turning it into a string, or the old name would be
  // looked up.
  EXPECT_STREQ(KYV_ON_DEMAND_SYMBOL(kyv_versioned_function), "kyv_versioned_function_72");
  EXPECT_STREQ(KYV_ON_DEMAND_SYMBOL(strlen), "strlen");
}
#undef kyv_versioned_function

TEST(OnDemandLibraryTest, ThreadsOpeningAtOnceGetOneFunction) {
  OnDemandLibrary libc("libc.so.6", "the C library");
  // Declared after libc, so destroyed first: futures from std::async wait for their threads, and
  // none is left using the library if an assertion returns early.
  std::vector<std::future<void*>> lookups;
  for (int i = 0; i < 8; ++i)
    lookups.push_back(std::async(std::launch::async, [&] { return libc.Function("memcmp"); }));
  void* first = lookups[0].get();
  ASSERT_NE(first, nullptr);
  for (size_t i = 1; i < lookups.size(); ++i) EXPECT_EQ(lookups[i].get(), first);
}

}  // namespace
}  // namespace Platform
}  // namespace Common
}  // namespace kyv
