/*
 * Checks that a range includes both ends, so 4 to 4 holds one key, and that reversed ends throw an
 * exception with a fixed report.
 */
#include "Common/KeyRange.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace {

TEST(KeyRangeTest, SingleKeyRangeIsValid) {
  const KeyRange<unsigned int> range(4, 4);
  EXPECT_EQ(range.Start(), 4u);
  EXPECT_EQ(range.End(), 4u);
  EXPECT_TRUE(range.Contains(4));
  EXPECT_FALSE(range.Contains(5));
}

TEST(KeyRangeTest, ReversedRangeThrowsItsReport) {
  try {
    KeyRange<unsigned int> range(5, 4);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    // The condition, message, function, line and file are compared exactly or by substring, so
    // changing the report means changing these.
    EXPECT_STREQ(e.GetCondition(), "start <= end");
    EXPECT_STREQ(e.GetMessage(), "Range start must be less than or equal to end");
    EXPECT_STREQ(e.GetFunction(), "kyv::KeyRange<unsigned int>::KeyRange");
    EXPECT_EQ(e.GetLineNumber(), 74);
    EXPECT_NE(std::strstr(e.GetFileName(), "NonOverlappingRangedMap"), nullptr);
  }
}

}  // namespace
}  // namespace kyv
