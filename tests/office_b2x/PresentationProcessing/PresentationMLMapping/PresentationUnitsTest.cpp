/*
 * Checks that master units become EMU at 1587.5 per unit, cut to whole numbers and held to the
 * Int32 range, and that slide size types get their XML names or a worded exception.
 */
#include <gtest/gtest.h>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"

namespace kyv {
namespace {

using namespace b2xtranslator::PresentationMLMapping;

TEST(PresentationUnits, MasterUnitsBecomeTruncatedClampedEmu) {
  struct Case {
    Int64 units;
    Int32 emu;
  };
  // Truncation goes towards zero, so 1 and -1 give 1587 and -1587. Two million units would be
  // 3175000000 EMU and stop at the Int32 limit.
  for (const Case& c : {Case{5760, 9144000}, Case{1, 1587}, Case{-1, -1587}, Case{576, 914400},
                        Case{2000000, 2147483647}, Case{-2000000, INT32_MIN},
                        // A difference of two extreme coordinates cannot overflow.
                        Case{Int64(INT32_MAX) - INT32_MIN, 2147483647}})
    EXPECT_EQ(MasterUnitsToEmu(c.units), c.emu) << c.units;
}

TEST(PresentationUnits, SlideSizeTypes) {
  EXPECT_EQ(SlideSizeTypeName(0), "screen4x3");
  EXPECT_EQ(SlideSizeTypeName(2), "A4");
  EXPECT_EQ(SlideSizeTypeName(3), "35mm");
  EXPECT_EQ(SlideSizeTypeName(6), "custom");
  for (Int16 bad : {Int16(7), Int16(-1)}) {
    try {
      SlideSizeTypeName(bad);
      // Reached only if no exception was thrown, so a silently accepted value fails the test.
      FAIL() << bad;
    } catch (const b2x_exception& e) {
      EXPECT_EQ(std::string(e.GetMessage()),
                "Can't convert slide size type " + std::to_string(bad) + " to XML value");
    }
  }
}

}  // namespace
}  // namespace kyv
