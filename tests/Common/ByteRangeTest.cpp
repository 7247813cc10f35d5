/*
 * Checks that a range built from a start and a length takes their sum as its end, in 64 bits, and
 * can be used through a ref-counted interface pointer.
 */
#include "Common/ByteRange.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/RefPtr.h"

namespace kyv {
namespace {

TEST(ByteRangeTest, EndIsStartPlusLength) {
  const ByteRange range(10, 5);
  EXPECT_EQ(range.GetStart(), 10u);
  EXPECT_EQ(range.GetEnd(), 15u);
  EXPECT_EQ(range.GetSize(), 5u);
  EXPECT_STREQ(range.GetTypeName(), "ByteRange");
}

TEST(ByteRangeTest, OffsetsBeyondFourGigabytesKeepTheirWidth) {
  // 0x100000000 + 0xFFFFFFFF is 0x1FFFFFFFF; a sum cut to 32 bits would lose the leading 1.
  const ByteRange range(0x1'0000'0000ull, 0xFFFFFFFFu);
  EXPECT_EQ(range.GetEnd(), 0x1'FFFF'FFFFull);
}

TEST(ByteRangeTest, SharedThroughTheInterface) {
  RefPtr<iByteRange> range(new ByteRange(100, 20));
  EXPECT_EQ(range->GetRefCount(), 1);
  EXPECT_EQ(range->GetEnd(), 120u);
}

}  // namespace
}  // namespace kyv
