#include "Common/Platform/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace Platform {
namespace {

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

// A header that renames its functions (as ICU adds its version) makes the
// forwarder look the renamed symbol up.
#define kyv_versioned_function kyv_versioned_function_72
TEST(OnDemandLibraryTest, ARenamedFunctionIsLookedUpUnderItsNewName) {
  EXPECT_STREQ(KYV_ON_DEMAND_SYMBOL(kyv_versioned_function), "kyv_versioned_function_72");
  EXPECT_STREQ(KYV_ON_DEMAND_SYMBOL(strlen), "strlen");
}
#undef kyv_versioned_function

TEST(OnDemandLibraryTest, ThreadsOpeningAtOnceGetOneFunction) {
  OnDemandLibrary libc("libc.so.6", "the C library");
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
