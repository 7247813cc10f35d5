// The bidirectional class of a character, read from a table for the
// characters of up to two UTF-8 bytes and from ICU beyond, and the segments
// a text of such characters is cut into.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>

#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {
namespace {

// The class as ICU gives it, asked directly.
Int32 IcuBidiClass(UInt32 cp) {
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_LEFT_TO_RIGHT:
      return kBidiLtr;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return kBidiRtl;
    default:
      return kBidiNeutral;
  }
}

TEST(TextSegmentBidi, ClassesEqualIcuOnBothSidesOfTheTwoByteLimit) {
  struct Case {
    UInt32 cp;
    Int32 expected;
  };
  const Case cases[] = {
      {'A', kBidiLtr},      {'7', kBidiNeutral},  {' ', kBidiNeutral},  {0x00E9, kBidiLtr},  // é
      {0x0416, kBidiLtr},   {0x03B1, kBidiLtr},   {0x0300, kBidiNeutral},                    // Ж, α, a mark
      {0x05D0, kBidiRtl},   {0x0627, kBidiRtl},   {0x0660, kBidiNeutral},                    // א, ا, Arabic digit
      {0x07FF, IcuBidiClass(0x07FF)},             {0x0800, kBidiRtl},                        // the limit, Samaritan
      {0x4E2D, kBidiLtr},   {0xFB1D, kBidiRtl},   {0x1F600, kBidiNeutral},
  };
  for (const Case& c : cases) EXPECT_EQ(BidiClassOf(c.cp), c.expected) << std::hex << c.cp;
  // Every character of the table.
  for (UInt32 cp = 0; cp < 0x800; ++cp) ASSERT_EQ(BidiClassOf(cp), IcuBidiClass(cp)) << std::hex << cp;
}

TEST(TextSegmentBidi, CyrillicAndHebrewWordsAreSegmentsOfTheirOwnDirection) {
  const std::string text = "\xD0\xBC\xD0\xB8\xD1\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // "мир שלום"
  const TextSegment first = NextSegment(StringRef(text), 0, false, false);
  EXPECT_EQ(first.bidi, kBidiLtr);
  EXPECT_EQ(first.break_class, kBreakWordSpace);
  EXPECT_EQ(first.length, 7u);  // three letters of two bytes and the space
  const TextSegment second = NextSegment(StringRef(text), first.start + first.length, false, false);
  EXPECT_EQ(second.bidi, kBidiRtl);
  EXPECT_EQ(second.start + second.length, text.size());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
