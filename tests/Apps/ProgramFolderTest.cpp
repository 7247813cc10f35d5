/*
 * Checks that the reported program folder is absolute, has no trailing slash and holds the running
 * test binary, which must be named apps_tests.
 */
#include "Apps/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rastavo {
namespace {

TEST(ProgramFolderTest, FindsTheFolderHoldingThisExecutable) {
  std::string folder;
  ASSERT_EQ(GetProgramFolder(folder), 0);
  std::filesystem::path path(folder);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_NE(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(path / "apps_tests"));
}

}  // namespace
}  // namespace rastavo
