#include "Qestra/xqd/xqtlbidi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kyv::Qestra {
namespace {

// The three questions differ where a block's code is no letter (digits,
// marks, the byte order mark) and where a strong character stands outside
// the blocks (the right-to-left mark, a letter beyond the basic plane).
TEST(TextLineBidi, BlockStrongDirectionAndCandidateAnswerApartWhereTheyShould) {
  struct Case {
    uint32_t code;
    bool block, candidate, strong;
  };
  const Case cases[] = {
      {u'a', false, false, false},
      {0x058F, false, false, false},   // the last code before Hebrew
      {0x05D0, true, true, true},      // Hebrew alef
      {0x0627, true, true, true},      // Arabic alef
      {0x0660, true, true, false},     // Arabic-Indic zero: a number, not a letter
      {0x08FF, true, true, false},     // the Arabic block's last code, a mark
      {0x0900, false, true, false},    // Devanagari
      {0x200F, false, true, true},     // the right-to-left mark
      {0x4E00, false, true, false},    // a CJK letter
      {0xFB1D, true, true, true},      // Hebrew presentation form
      {0xFE00, false, true, false},    // a variation selector, between the form blocks
      {0xFEFC, true, true, true},      // Arabic lam-alef, final form
      {0xFEFF, true, true, false},     // the byte order mark
      {0xFF21, false, true, false},    // a fullwidth letter
      {0x10800, false, true, false},   // a Cypriot letter: beyond the plane it reads left to right
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xqIsRightToLeftCode(c.code), c.block) << std::hex << c.code;
    EXPECT_EQ(xqMayRunRightToLeft(c.code), c.candidate) << std::hex << c.code;
    EXPECT_EQ(xqIsStrongRightToLeft(c.code), c.strong) << std::hex << c.code;
  }
}

TEST(TextLineBidi, TextIsSetAsShownPieceByPieceBetweenLineBreaks) {
  struct Case {
    std::u16string read;
    bool rightToLeft;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"\u05D0\u05D1 \u05D2\u05D3", true, u"\u05D3\u05D2 \u05D1\u05D0"},
      {u"\u05D0\u05D1 abc", true, u"abc \u05D1\u05D0"},
      {u"abc \u05D0\u05D1", false, u"abc \u05D1\u05D0"},
      // Each line of the text is shown on its own: the second line's
      // letters never come before the first's.
      {u"\u05D0\u05D1\n\u05D2\u05D3", true, u"\u05D1\u05D0\n\u05D3\u05D2"},
      {u"\u05D0\u05D1\u2029\u05D2\u05D3", true, u"\u05D1\u05D0\u2029\u05D3\u05D2"},
      // A pair of surrogates would come apart: its piece stays as read.
      {u"\u05D0\U0001F600\u05D1\n\u05D2\u05D3", true, u"\u05D0\U0001F600\u05D1\n\u05D3\u05D2"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xqTextAsShown(c.read, c.rightToLeft), c.shown);
  }
  EXPECT_TRUE(xqTextHasStrongRightToLeft(u"abc \u05D0"));
  EXPECT_FALSE(xqTextHasStrongRightToLeft(u"abc \u0660\u0661!"));
}

}  // namespace
}  // namespace kyv::Qestra
