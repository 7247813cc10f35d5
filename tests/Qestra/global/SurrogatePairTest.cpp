#include "Qestra/global/SurrogatePair.h"

#include <gtest/gtest.h>

#include <string>

namespace kyv::Qestra {
namespace {

// A pair is one character only when its halves stand in order within the
// text: a lone half, a low half first, or a high half cut off by the end
// of the count is a unit of its own.
TEST(SurrogatePairTest, CodePointAtJoinsOnlyWholePairs) {
  struct Case {
    const char* name;
    std::u16string text;
    size_t count;
    size_t at;
    uint32_t value;
    int units;
  };
  const Case cases[] = {
      {"basic plane", u"a\u00e9", 2, 1, 0xE9, 1},
      {"pair", u"x\U0001F600", 3, 1, 0x1F600, 2},
      {"highest value", u"\U0010FFFF", 2, 0, 0x10FFFF, 2},
      {"lowest value", u"\U00010000", 2, 0, 0x10000, 2},
      {"pair cut by the count", u"\U0001F600", 1, 0, 0xD83D, 1},
      {"low half alone", std::u16string(1, char16_t(0xDE00)), 1, 0, 0xDE00, 1},
      {"high half before a letter", std::u16string{char16_t(0xD83D), u'a'}, 2, 0, 0xD83D, 1},
      {"halves the wrong way round", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, 2, 0, 0xDE00, 1},
  };
  for (const Case& c : cases) {
    int units = 0;
    EXPECT_EQ(yzvCodePointAt(c.text.data(), c.count, c.at, &units), c.value) << c.name;
    EXPECT_EQ(units, c.units) << c.name;
  }
}

TEST(SurrogatePairTest, HalvesJoinToTheValueTheyCameFrom) {
  for (uint32_t v : {0x10000u, 0x1F600u, 0x2A6D6u, 0x10FFFFu}) {
    const uint16_t high = yzvHighSurrogate(v), low = yzvLowSurrogate(v);
    EXPECT_TRUE(yzvIsHighSurrogate(high)) << v;
    EXPECT_TRUE(yzvIsLowSurrogate(low)) << v;
    EXPECT_EQ(yzvJoinSurrogates(high, low), v);
  }
  EXPECT_FALSE(yzvIsSurrogate(0xD7FF));
  EXPECT_FALSE(yzvIsSurrogate(0xE000));
  EXPECT_FALSE(yzvIsLowSurrogate(0xDBFF));
  EXPECT_FALSE(yzvIsHighSurrogate(0xDC00));
}

}  // namespace
}  // namespace kyv::Qestra
