/*
 * Pins the per-channel interpolation between two packed ARGB colours, with its rounding and its
 * results for factors outside 0 to 1 or not a number, and the order in which the channels are
 * packed.
 */
#include "Common/Color32.h"

#include <gtest/gtest.h>

#include <limits>

namespace kyv {
namespace {

TEST(Color32Test, LerpEndsAreTheTwoColours) {
  const Color32 from(0x11223344u);
  const Color32 to(0xFFEEDDCCu);
  EXPECT_EQ(from.Lerp(to, 0.0), from);
  EXPECT_EQ(from.Lerp(to, 1.0), to);
}

TEST(Color32Test, LerpRoundsEachChannelToEven) {
  struct Case {
    UInt32 from, to;
    double t;
    UInt32 expected;
  };
  const Case cases[] = {
      {0x00000000u, 0xFFFFFFFFu, 0.5, 0x80808080u},  // 127.5 -> 128
      {0x00000000u, 0x01030507u, 0.5, 0x00020204u},  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, 3.5 -> 4
      {0xFF000000u, 0x00FF0000u, 0.25, 0xBF400000u},
      {0x00000010u, 0x00000000u, 2.0, 0x00000000u},  // negative result -> 0
      {0x00000000u, 0x000000FFu, 2.0, 0x000000FEu},  // 510 keeps its low 8 bits
  };
  // In the 0.25 row alpha falls from 255 to 191.25, giving 0xBF, while red rises from 0 to 63.75,
  // giving 0x40.
  for (const Case& c : cases) {
    EXPECT_EQ(Color32(c.from).Lerp(Color32(c.to), c.t).Value(), c.expected)
        << std::hex << c.from << " " << c.to << " " << c.t;
  }
}

TEST(Color32Test, LerpWithWildFactorsStaysDefined) {
  const Color32 from(0x01020304u);
  const Color32 to(0xF0E0D0C0u);
  EXPECT_EQ(from.Lerp(to, std::numeric_limits<double>::quiet_NaN()).Value(), 0u);
  // The low byte is blue, which rises from 0x04 to 0xC0, so a huge negative factor drives it below
  // zero and it ends at 0.
  EXPECT_EQ(from.Lerp(to, -1e300).Value() & 0xFFu, 0u);
  (void)from.Lerp(to, 1e300);  // no undefined conversion
}

TEST(Color32Test, ChannelsReadAsARGB) {
  const Color32 c = Color32::FromARGB(0x80, 0x10, 0x20, 0x30);
  EXPECT_EQ(c.Value(), 0x80102030u);
  EXPECT_EQ(c.A(), 0x80);
  EXPECT_EQ(c.R(), 0x10);
  EXPECT_EQ(c.G(), 0x20);
  EXPECT_EQ(c.B(), 0x30);
}

}  // namespace
}  // namespace kyv
