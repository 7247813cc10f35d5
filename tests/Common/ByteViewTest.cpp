/*
 * Pins the ordering that lets byte views serve as keys of a sorted map: contents are compared as
 * unsigned bytes, a view that is a prefix of another comes first, and addresses play no part.
 */
#include "Common/ByteView.h"

#include <gtest/gtest.h>

#include <map>

namespace kyv {
namespace {

ByteView View(const char* text, UInt32 size) {
  return ByteView(reinterpret_cast<const UInt8*>(text), size);
}

TEST(ByteViewTest, OrdersBytewiseThenByLength) {
  const char abc[] = "abc";
  const char abd[] = "abd";
  const UInt8 high[] = {0x80};
  const UInt8 low[] = {0x7F};
  EXPECT_TRUE(Less(View(abc, 2), View(abc, 3)));
  EXPECT_FALSE(Less(View(abc, 3), View(abc, 2)));
  EXPECT_FALSE(Less(View(abc, 3), View(abc, 3)));  // not less than itself
  EXPECT_TRUE(Less(View(abc, 3), View(abd, 3)));
  EXPECT_TRUE(Less(View(abc, 3), View("ac", 2)));   // first difference decides
  // Compared as signed chars, 0x80 would be -128 and sort before 0x7F.
  EXPECT_TRUE(Less(ByteView(low, 1), ByteView(high, 1)));  // unsigned bytes
  EXPECT_FALSE(Less(ByteView(high, 1), ByteView(low, 1)));
  EXPECT_TRUE(Less(ByteView(), View(abc, 1)));
  EXPECT_FALSE(Less(ByteView(), ByteView()));
}

TEST(ByteViewTest, EqualBytesAtDifferentAddressesAreEquivalent) {
  const char one[] = "same";
  const char two[] = "same";
  EXPECT_FALSE(Less(View(one, 4), View(two, 4)));
  EXPECT_FALSE(Less(View(two, 4), View(one, 4)));

  // Both arrays act as one key, so the second assignment replaces 1 with 2, and the view made from
  // a StringRef finds that entry.
  std::map<ByteView, int, ByteViewLess> map;
  map[View(one, 4)] = 1;
  map[View(two, 4)] = 2;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map[ByteView(StringRef("same"))], 2);
}

}  // namespace
}  // namespace kyv
