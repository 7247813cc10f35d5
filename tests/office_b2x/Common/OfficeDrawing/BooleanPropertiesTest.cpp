/*
 * Checks that the boolean property sets unpack a 32-bit value into separate flags. A value bit n
 * has its matching "use" bit at n + 16, and the tests set such pairs and look at the named flags.
 * FlagsSet then counts the flags of the whole set, which catches a bit that also sets a flag it
 * should not. The second test turns this round and feeds in just the bits that a set does not
 * name.
 */
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"

#include <gtest/gtest.h>

namespace kyv::b2xtranslator::OfficeDrawing {
namespace {

// The sets hold nothing but their flags, so the flags set can be counted.
template <typename Set>
int FlagsSet(const Set& set) {
  // The count reads the object as an array of bool, so a set given a member of another type, or a
  // virtual method, could no longer be counted this way.
  static_assert(sizeof(Set) % sizeof(bool) == 0);
  const bool* flags = reinterpret_cast<const bool*>(&set);
  int n = 0;
  for (size_t i = 0; i < sizeof(Set) / sizeof(bool); ++i) n += flags[i];
  return n;
}

TEST(BooleanPropertiesTest, EachListedBitSetsItsOneFlag) {
  EXPECT_EQ(FlagsSet(GeometryTextBooleanProperties(0)), 0);
  const GeometryTextBooleanProperties last(1u << 31), beforeLast(1u << 30), gtext(1u << 14);
  EXPECT_TRUE(last.fUsegtextFReverseRows);
  EXPECT_EQ(FlagsSet(last), 1);
  EXPECT_TRUE(beforeLast.fUsefGtext);
  EXPECT_EQ(FlagsSet(beforeLast), 1);
  EXPECT_TRUE(gtext.fGtext);
  EXPECT_EQ(FlagsSet(gtext), 1);

  // 0x00100010 has bits 4 and 20: the value and its use flag, hence a count of two.
  const FillStyleBooleanProperties filled(0x00100010);
  EXPECT_TRUE(filled.fFilled && filled.fUsefFilled);
  EXPECT_EQ(FlagsSet(filled), 2);
  const LineStyleBooleans line(0x00080008);
  EXPECT_TRUE(line.fLine && line.fUsefLine);
  EXPECT_EQ(FlagsSet(line), 2);
  const LineStyleBooleans opaque((1u << 9) | (1u << 25));
  EXPECT_TRUE(opaque.fLineOpaqueBackColor && opaque.fUsefLineOpaqueBackColor);
  EXPECT_EQ(FlagsSet(opaque), 2);
  const ShadowStyleBooleanProperties shadow(0x00020002);
  EXPECT_TRUE(shadow.fShadow && shadow.fUsefShadow && !shadow.fshadowObscured);
  const GroupShapeBooleanProperties hidden((1u << 1) | (1u << 17));
  EXPECT_TRUE(hidden.fHidden && hidden.fUsefHidden);
  EXPECT_EQ(FlagsSet(hidden), 2);
  const TextBooleanProperties text((1u << 1) | (1u << 17));
  EXPECT_TRUE(text.fFitShapeToText && text.fUsefFitShapeToText);
  EXPECT_EQ(FlagsSet(text), 2);
  const GeometryBooleanProperties geometry((1u << 3) | (1u << 19));
  EXPECT_TRUE(geometry.fLineOK && geometry.fUsefLineOK);
  const ThreeDObjectProperties threeD((1u << 3) | (1u << 19));
  EXPECT_TRUE(threeD.f3D && threeD.fUsef3D);
  EXPECT_EQ(FlagsSet(threeD), 2);
  const ThreeDStyleProperties style((1u << 4) | (1u << 20));
  EXPECT_TRUE(style.fc3DConstrainRotation && style.fUsefc3DConstrainRotation);
  EXPECT_EQ(FlagsSet(style), 2);
}

TEST(BooleanPropertiesTest, BitsASetDoesNotNameAreIgnored) {
  // Fill: bits 7 to 15 and 23 to 31; line: 7, 8, 10 to 15, 23, 24, 26 to 31;
  // shadow: everything but 0, 1, 16 and 17; text: everything but its six.
  EXPECT_EQ(FlagsSet(FillStyleBooleanProperties(0xFF80FF80u)), 0);
  EXPECT_EQ(FlagsSet(LineStyleBooleans(0xFD80FD80u & ~(1u << 9) & ~(1u << 25))), 0);
  EXPECT_EQ(FlagsSet(ShadowStyleBooleanProperties(0xFFFCFFFCu)), 0);
  // 0x16 is bits 1, 2 and 4; with their partners 17, 18 and 20 they are the six that the text set
  // names.
  EXPECT_EQ(FlagsSet(TextBooleanProperties(~((1u << 20) | (1u << 18) | (1u << 17) | 0x16u))), 0);
  EXPECT_EQ(FlagsSet(GeometryBooleanProperties(0xFFC0FFC0u)), 0);
  EXPECT_EQ(FlagsSet(ThreeDObjectProperties(0xFFF0FFF0u)), 0);
  EXPECT_EQ(FlagsSet(ThreeDStyleProperties(0xFFE0FFE0u)), 0);
  // The group shape set names all 32 bits, so full input must set 32 separate flags.
  EXPECT_EQ(FlagsSet(GroupShapeBooleanProperties(0xFFFFFFFFu)), 32);
  EXPECT_EQ(GroupShapeBooleanProperties::kPropertyId, 0x03BF);
  EXPECT_EQ(LineStyleBooleans::kPropertyId, 0x01FF);
}

}  // namespace
}  // namespace kyv::b2xtranslator::OfficeDrawing
