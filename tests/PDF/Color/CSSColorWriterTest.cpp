/*
 * Checks the CSS text written for gray, RGB and CMYK colours, with and without colour names.
 * Channels are cut, not rounded, to whole numbers: 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 =
 * 254.745 gives 254.
 */
#include "PDF/Color/CSSColorWriter.h"

#include <gtest/gtest.h>

#include "Common/ColorPoint.h"
#include "PDF/Color/ColorModeGuard.h"

namespace kyv {
namespace {

struct CSSCase {
  PDF::ColorPoint color;
  int count;
  // When false, a colour that has a name is still written as rgb().
  bool names;
  const char* expected;
};

TEST(CSSColorWriterTest, ColorsOfEachDeviceSpaceAreWrittenAsNamesOrRgb) {
  // The CMYK row expects the numbers of the device formula, which is what converts while colour
  // management is off.
  testing::ColorModeGuard off(PDF::kColorManagementOff);
  const CSSCase cases[] = {
      {PDF::ColorPoint(0.5), 1, true, "rgb(127,127,127)"},
      {PDF::ColorPoint(1), 1, true, "white"},
      {PDF::ColorPoint(0), 1, true, "black"},
      {PDF::ColorPoint(1, 0, 0), 3, true, "red"},
      {PDF::ColorPoint(1, 0, 0), 3, false, "rgb(255,0,0)"},
      {PDF::ColorPoint(0, 1, 0), 3, true, "green"},
      {PDF::ColorPoint(0.999, 0, 1), 3, true, "rgb(254,0,255)"},
      // Counts other than 1 and 4 read the colour as RGB.
      {PDF::ColorPoint(0, 0, 1), 2, true, "blue"},
      {PDF::ColorPoint(0, 0, 0, 0), 4, true, "white"},
      // CMYK converts by the device formula, not by 1 - c.
      {PDF::ColorPoint(0, 1, 1, 0), 4, true, "rgb(236,27,36)"},
  };
  for (const CSSCase& c : cases) {
    EXPECT_EQ(Common::ColorToCSS(c.color, c.count, c.names), c.expected)
        << c.color[0] << " " << c.color[1] << " " << c.color[2] << " " << c.color[3] << " count "
        << c.count;
  }
}

}  // namespace
}  // namespace kyv
