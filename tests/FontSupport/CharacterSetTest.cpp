/*
 * Pins down how CharacterSet keeps code points as ranges of a start and a count, and how its set
 * operations, text form and text checks behave at the edges of those ranges. Comparing a result
 * with a set built by Of shows whether neighbouring ranges were sorted and merged.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "FontSupport/CharacterSet.h"

using kyv::CharacterSet;
using kyv::UInt32;

namespace {

CharacterSet Of(std::initializer_list<std::pair<UInt32, UInt32>> ranges) {
  CharacterSet s;
  for (auto [start, count] : ranges) s.PushRange(start, count);
  return s;
}

TEST(CharacterSet, ContainsAndIgnorable) {
  CharacterSet empty;
  EXPECT_FALSE(empty.Contains(0x41));
  EXPECT_FALSE(empty.Contains(0x0A));
  CharacterSet a = Of({{0x41, 1}});
  // Never added, yet contained: 0x0A and 0xFEFF are ignorable once the set holds something, while
  // a space is not.
  EXPECT_TRUE(a.Contains(0x0A));
  EXPECT_TRUE(a.Contains(0xFEFF));
  EXPECT_FALSE(a.Contains(0x20));
  EXPECT_TRUE(a.Contains(0x41));
  EXPECT_FALSE(a.Contains(0x42));
}

TEST(CharacterSet, AddCodePointsAndUnion) {
  CharacterSet s;
  const UInt32 cps[] = {0x41, 0x42, 0x43, 0x45, 0x41};
  s.AddCodePoints(cps, 5);
  EXPECT_TRUE(s == Of({{0x41, 3}, {0x45, 1}}));

  CharacterSet u = Of({{0x41, 3}});
  // 0x41-0x43 and 0x44-0x45 only touch, and still become one range; the next pair overlaps.
  u.Union(Of({{0x44, 2}}));
  EXPECT_TRUE(u == Of({{0x41, 5}}));
  CharacterSet v = Of({{0x41, 3}});
  v.Union(Of({{0x42, 5}}));
  EXPECT_TRUE(v == Of({{0x41, 6}}));
}

TEST(CharacterSet, TextFormRoundTrip) {
  CharacterSet s = Of({{0x41, 26}, {0xE9, 1}});
  // The end is exclusive: 0x41 + 26 = 0x5B. A single code point is written without an end.
  EXPECT_EQ(s.ToText().ToStdString(), "U+41-5B,U+E9");
  EXPECT_TRUE(CharacterSet::FromText("U+41-5B,U+E9") == s);
  EXPECT_TRUE(CharacterSet::FromText("U+0000-007F") == Of({{0, 0x7F}}));
  EXPECT_TRUE(CharacterSet::FromText("U+0000") == Of({{0, 1}}));
  EXPECT_TRUE(CharacterSet::FromText("u+0041") == Of({{0, 0}}));
  EXPECT_TRUE(CharacterSet::FromText("") == CharacterSet());
}

TEST(CharacterSet, CoversAndCoversText) {
  CharacterSet s = Of({{0x41, 26}});
  EXPECT_TRUE(s.Covers(Of({{0x45, 3}})));
  EXPECT_FALSE(s.Covers(Of({{0x3F, 4}})));
  // 0x58 + 3 = 0x5B is one past the last covered code point, 0x5A.
  EXPECT_FALSE(s.Covers(Of({{0x58, 4}})));
  EXPECT_TRUE(s.CoversText(""));
  EXPECT_FALSE(CharacterSet().CoversText("\n"));
  EXPECT_TRUE(s.CoversText("ABC"));
  EXPECT_FALSE(s.CoversText("ABc"));
  EXPECT_FALSE(s.CoversText("A\xC3"));  // cut-off sequence
  const std::string long_text(600, 'Q');
  EXPECT_TRUE(s.CoversText(long_text));
}

TEST(CharacterSet, AddTextNormalisesAndRejectsMalformed) {
  CharacterSet s;
  s.AddText("CAB\xE4\xB8\x80 ");
  EXPECT_TRUE(s == Of({{0x20, 1}, {0x41, 3}, {0x4E00, 1}}));
  CharacterSet bad;
  EXPECT_THROW(bad.AddText("\xFF"), kyv::Common::Exception);
}

TEST(CharacterSet, SubtractAndAssignNormalized) {
  CharacterSet s = Of({{0x41, 10}});
  // Cutting 0x43-0x44 out of 0x41-0x4A splits it into two and six code points.
  EXPECT_TRUE(s.Subtract(Of({{0x43, 2}})) == Of({{0x41, 2}, {0x45, 6}}));
  CharacterSet messy = Of({{0x50, 2}, {0x41, 3}, {0x44, 0}, {0x43, 5}});
  CharacterSet n;
  // Out of order, overlapping and empty ranges are all tidied: 0x41-0x43 joins 0x43-0x47 to give
  // seven, and the zero count vanishes.
  n.AssignNormalized(std::move(messy));
  EXPECT_TRUE(n == Of({{0x41, 7}, {0x50, 2}}));
}

}  // namespace
