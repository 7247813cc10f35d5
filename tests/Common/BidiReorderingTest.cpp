#include <gtest/gtest.h>

#include <string>

#include "Common/BidiReordering.h"

using namespace kyv;
using namespace kyv::ICU;

namespace {

UString U(const std::u16string& s) { return UString(s); }

std::u16string Units(const UString& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }

TEST(BidiConverter, CollapsedSpacesAreRestoredInOffsets) {
  BidiConverter bidi;
  bidi.CalculateVisualRuns(U(u"a  b"), {{0, 0}}, false);
  ASSERT_EQ(bidi.GetRunCount(), 1u);
  EXPECT_EQ(bidi.GetRun(0).offset, 0);
  EXPECT_EQ(bidi.GetRun(0).length, 4);
  EXPECT_FALSE(bidi.GetRun(0).rightToLeft);
}

TEST(BidiConverter, MixedRunsAndMerging) {
  BidiConverter bidi;
  // "ab " then Hebrew alef bet, then " cd"; one left-to-right segment.
  const std::u16string text = u"ab \u05D0\u05D1 cd";
  bidi.CalculateVisualRuns(U(text), {{0, 0}}, false);
  ASSERT_EQ(bidi.GetRunCount(), 3u);
  EXPECT_EQ(bidi.GetRun(0).offset, 0);
  EXPECT_EQ(bidi.GetRun(0).length, 3);
  EXPECT_TRUE(bidi.GetRun(1).rightToLeft);
  EXPECT_EQ(bidi.GetRun(1).offset, 3);
  EXPECT_EQ(bidi.GetRun(1).length, 2);
  EXPECT_FALSE(bidi.GetRun(2).rightToLeft);
  EXPECT_EQ(bidi.GetRun(2).offset, 5);

  // Two left-to-right segments that touch merge into one run.
  bidi.CalculateVisualRuns(U(u"abcdef"), {{0, 0}, {0, 3}}, false);
  ASSERT_EQ(bidi.GetRunCount(), 1u);
  EXPECT_EQ(bidi.GetRun(0).length, 6);
}

TEST(BidiConverter, OpenEmbeddingCarriesToTheNextCall) {
  BidiConverter bidi;
  bidi.CalculateVisualRuns(U(u"ab\u202Bcd"), {{0, 0}}, false);
  auto state = bidi.GetEmbeddingState();
  ASSERT_EQ(state.second, 1u);
  EXPECT_EQ(state.first[0], 0x202B);
  bidi.CalculateVisualRuns(U(u"xy"), {{0, 0}}, false);
  ASSERT_GE(bidi.GetRunCount(), 1u);
  Int32 total = 0;
  for (UInt32 i = 0; i < bidi.GetRunCount(); ++i) {
    EXPECT_GE(bidi.GetRun(i).offset, 0);
    total += bidi.GetRun(i).length;
  }
  EXPECT_EQ(total, 2);
  bidi.SetEmbeddingState(nullptr, 0);
  EXPECT_EQ(bidi.GetEmbeddingState().first, nullptr);
}

TEST(LogicalToVisual, ReordersLinesSeparately) {
  EXPECT_EQ(LogicalToVisual(UString(), 0, false).GetLength(), 0u);
  const std::u16string text = u"a\u05D0\u05D1\r\n(\u05D2";
  const std::u16string out = Units(LogicalToVisual(U(text), 0, false));
  EXPECT_EQ(out, u"a\u05D1\u05D0\r\n(\u05D2");
  // Right-to-left paragraph: brackets are mirrored.
  const std::u16string rtl = Units(LogicalToVisual(U(u"\u05D0(\u05D1)"), 1, false));
  EXPECT_EQ(rtl, u"(\u05D1)\u05D0");
}

TEST(LogicalToVisual, ArabicIsShaped) {
  // beh beh: initial and final presentation forms.
  const std::u16string out = Units(LogicalToVisual(U(u"\u0628\u0628"), 1, false));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_GE(out[0], 0xFE70);
  EXPECT_GE(out[1], 0xFE70);
}

TEST(GetStrongDirection, Classes) {
  EXPECT_EQ(GetStrongDirection('1'), 0);
  EXPECT_EQ(GetStrongDirection('A'), 0);
  EXPECT_EQ(GetStrongDirection(0x0628), 1);
  EXPECT_EQ(GetStrongDirection(0x05D0), 1);
  EXPECT_EQ(GetStrongDirection(' '), 2);
}

}  // namespace
