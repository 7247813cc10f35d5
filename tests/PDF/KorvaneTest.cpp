#include "PDF/Korvane.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace {

// Each test starts and ends with the library terminated.
class KorvaneTest : public ::testing::Test {
protected:
  void SetUp() override { Korvane::Terminate(0); }
  void TearDown() override { Korvane::Terminate(0); }
};

TEST_F(KorvaneTest, TerminateWithoutInitializeChangesNothing) {
  EXPECT_NO_THROW(Korvane::Terminate(0));
  EXPECT_FALSE(Korvane::IsInitialized());
}

TEST_F(KorvaneTest, InitializationIsNotCounted) {
  Korvane::Initialize(nullptr);
  Korvane::Initialize("");
  EXPECT_TRUE(Korvane::IsInitialized());
  Korvane::Terminate(1);
  EXPECT_TRUE(Korvane::IsInitialized());
  Korvane::Terminate(0);
  EXPECT_FALSE(Korvane::IsInitialized());
  Korvane::Initialize("DisableGDI");
  EXPECT_TRUE(Korvane::IsInitialized());
}

TEST_F(KorvaneTest, InitializeSetsTheClassicLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  Korvane::Initialize(nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  // Once initialised, a further call leaves the locale alone.
  std::setlocale(LC_ALL, "C.UTF-8");
  Korvane::Initialize(nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
  std::setlocale(LC_ALL, "C");
}

TEST_F(KorvaneTest, ABrokenLocaleEnvironmentIsReported) {
  const char* saved = std::getenv("LC_ALL");
  std::string saved_value = saved ? saved : "";
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  try {
    Korvane::Initialize(nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "localesConfiguredCorrectly");
    EXPECT_STREQ(e.GetFunction(), "kyv::Korvane::Initialize");
    EXPECT_EQ(std::string(e.GetMessage()).rfind(
                  "An error was detected with your environment's locale configuration.", 0),
              0u);
  }
  if (saved) setenv("LC_ALL", saved_value.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_FALSE(Korvane::IsInitialized());
  EXPECT_NO_THROW(Korvane::Initialize(nullptr));
  EXPECT_TRUE(Korvane::IsInitialized());
}

}  // namespace
}  // namespace kyv
