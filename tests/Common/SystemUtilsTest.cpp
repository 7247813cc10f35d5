/*
 * Checks, on Linux, the cloud font folder and the error texts; the last-error text comes from
 * errno, so it is set immediately before the call.
 */
#include "Common/SystemUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace kyv {
namespace Common {
namespace {

TEST(SystemUtilsTest, CloudFontFolderIsEmptyOnLinux) {
  EXPECT_TRUE(GetCloudFontCacheFolder().Empty());
}

TEST(SystemUtilsTest, LastErrorTextDescribesErrno) {
  errno = ENOENT;
  const std::string text = GetLastWindowsErrorText();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text, GetSystemErrorText(ENOENT));
  EXPECT_EQ(text.find("Windows System Error Code"), std::string::npos);
}

TEST(SystemUtilsTest, UnknownCodeGivesTheNumber) {
  // There is no system message for 98765 or for a negative code, so the number is reported
  // instead.
  errno = 98765;
  EXPECT_EQ(GetLastWindowsErrorText(), "Windows System Error Code: 98765");
  EXPECT_EQ(GetSystemErrorText(-3), "Windows System Error Code: -3");
}

}  // namespace
}  // namespace Common
}  // namespace kyv
