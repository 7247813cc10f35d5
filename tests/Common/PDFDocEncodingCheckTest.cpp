/*
 * Checks which UTF-16 text can be written in PDFDocEncoding, on whole strings and then unit by
 * unit, where the string class and the free function must agree.
 */
#include "Common/PDFDocEncodingCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/UString.h"

namespace kyv {
namespace {

bool Encodable(const std::u16string& text) {
  return IsPDFDocEncodable(text.data(), static_cast<UInt32>(text.size()));
}

TEST(PDFDocEncodingCheckTest, PasswordEdgeCases) {
  EXPECT_TRUE(IsPDFDocEncodable(nullptr, 0));
  EXPECT_TRUE(Encodable(u""));
  EXPECT_TRUE(Encodable(u"secret"));
  EXPECT_TRUE(Encodable(u"pw\u20AC"));  // euro sign, byte 0xA0
  EXPECT_TRUE(Encodable(u"pw\u2022"));  // bullet, byte 0x80
  // One unit that cannot be encoded refuses the whole text, even after good ones. The last string
  // ends in a character that UTF-16 stores as two surrogates.
  for (const std::u16string& refused :
       {std::u16string(u"a\u00A0"), std::u16string(u"\u00AD"), std::u16string(1, u'\0'),
        std::u16string(u"\u0436\u0443\u043A"), std::u16string(u"ok\U0001F600")}) {
    EXPECT_FALSE(Encodable(refused));
  }
}

TEST(PDFDocEncodingCheckTest, AllUnitsSatisfyStopsAtTheFirstRefusal) {
  const std::u16string text = u"abXcd";
  int calls = 0;
  EXPECT_FALSE(AllUnitsSatisfy(UStringRef(text), [&](Unicode u) {
    ++calls;
    return u != u'X';
  }));
  // The units a, b and X are tested, c and d are not.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(AllUnitsSatisfy(UStringRef(), [](Unicode) { return false; }));
}

// One routine: the string's own check and the free function agree on every unit.
TEST(PDFDocEncodingCheckTest, UStringUsesTheSameRoutine) {
  // The counter is wider than a unit, since a 16-bit one would wrap to 0 and never end the loop.
  for (UInt32 u = 0; u < 0x10000; ++u) {
    const Unicode unit = static_cast<Unicode>(u);
    ASSERT_EQ(UString(&unit, 1).IsPDFDocEncodable(), IsPDFDocEncodableUnit(unit)) << std::hex << u;
  }
}

}  // namespace
}  // namespace kyv
