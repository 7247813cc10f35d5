/*
 * Checks in-place ASCII case mapping and an ASCII whitespace test, both of which take a pointer
 * with an explicit length instead of relying on a terminator.
 */
#include "Common/TextUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace kyv {
namespace Common {
namespace {

TEST(TextUtilsTest, CaseChangesTouchOnlyAsciiLetters) {
  // A hex escape runs on through following hex digits, so the literal is split to keep the e out
  // of \x9F. The characters @ [ ` { sit just outside the two letter ranges.
  std::string word = "Stra\xC3\x9F" "e-9z@[`{";  // a sharp s in UTF-8
  AsciiToUpper(word.data(), static_cast<UInt32>(word.size()));
  EXPECT_EQ(word, "STRA\xC3\x9F" "E-9Z@[`{");
  AsciiToLower(word.data(), static_cast<UInt32>(word.size()));
  EXPECT_EQ(word, "stra\xC3\x9F" "e-9z@[`{");
}

TEST(TextUtilsTest, CaseChangesStopAtTheGivenLength) {
  std::string text = "abcdef";
  AsciiToUpper(text.data(), 3);
  EXPECT_EQ(text, "ABCdef");
  AsciiToLower(text.data(), 0);
  EXPECT_EQ(text, "ABCdef");
}

TEST(TextUtilsTest, WhitespaceIsTheSixAsciiSpaces) {
  EXPECT_TRUE(IsAsciiWhitespace(" \t\r", 3));
  EXPECT_TRUE(IsAsciiWhitespace("\n\v\f", 3));
  EXPECT_TRUE(IsAsciiWhitespace("", 0));
  EXPECT_TRUE(IsAsciiWhitespace(nullptr, 0));
  // The NUL counts because the length is 3, and it is not whitespace.
  EXPECT_FALSE(IsAsciiWhitespace(" \0\t", 3));
  EXPECT_FALSE(IsAsciiWhitespace(" x", 2));
  EXPECT_FALSE(IsAsciiWhitespace("\x08", 1));
  EXPECT_FALSE(IsAsciiWhitespace("\x0E", 1));
  EXPECT_FALSE(IsAsciiWhitespace("\xA0", 1));  // no-break space is not ASCII
}

}  // namespace
}  // namespace Common
}  // namespace kyv
