// Image masks whose fill colour is a pattern: the pattern shows through the
// stencil's marks and nowhere else. Pages are 100 × 100 points at one pixel
// a point; device row y shows user y = 100 - y.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderedPage;
using testing::RenderFirstPage;

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Red for user x in [0, 5), blue for [5, 10), repeating every 10 points.
const std::string kStripes = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                                    "1 0 0 rg 0 0 5 10 re f 0 0 1 rg 5 0 5 10 re f");

// A 2 × 2 stencil (0 marks): the top-left and bottom-right samples mark.
const std::string kChecker = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true "
                                    "/BitsPerComponent 1 /Filter /ASCIIHexDecode",
                                    "40 80>");

bool Near(const RenderedPage& r, int x, int y, unsigned rgb, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    const int want = int((rgb >> (16 - 8 * i)) & 0xFF);
    if (std::abs(int(r.At(x, y)[i]) - want) > tolerance) return false;
  }
  return true;
}

TEST(PatternStencilTest, TilingPatternShowsThroughTheMarks) {
  // The same stencil as an XObject and inline, drawn over user 10 .. 90.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"xobject", "/Pattern cs /P1 scn q 80 0 0 80 10 10 cm /Im1 Do Q"},
      {"inline", "/Pattern cs /P1 scn q 80 0 0 80 10 10 cm BI /W 2 /H 2 /IM true /BPC 1 /F /AHx ID 40 80> EI Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderedPage r = RenderFirstPage(OnePage(
        c.content, "<< /Pattern << /P1 5 0 R >> /XObject << /Im1 6 0 R >> >>", {kStripes, kChecker}));
    // Top-left quadrant marks: both stripes.
    EXPECT_EQ(r.RGB(12, 30), 0xFF0000u);
    EXPECT_EQ(r.RGB(17, 30), 0x0000FFu);
    EXPECT_EQ(r.RGB(42, 12), 0xFF0000u);
    EXPECT_EQ(r.RGB(47, 48), 0x0000FFu);
    // Bottom-right quadrant marks.
    EXPECT_EQ(r.RGB(62, 70), 0xFF0000u);
    EXPECT_EQ(r.RGB(67, 70), 0x0000FFu);
    // The unmarked quadrants and the page around stay white.
    EXPECT_EQ(r.RGB(62, 30), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(67, 30), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(12, 70), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(17, 70), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(5, 5), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(95, 95), 0xFFFFFFu);
    EXPECT_TRUE(r.errors.empty()) << r.errors;
  }
}

TEST(PatternStencilTest, AxialShadingPatternShowsThroughTheMarks) {
  const std::string pattern =
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] /Extend [true true] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  const RenderedPage r = RenderFirstPage(OnePage("/Pattern cs /P1 scn q 80 0 0 80 10 10 cm /Im1 Do Q",
                                                 "<< /Pattern << /P1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
                                                 {pattern, kChecker}));
  // Red at the left of the top-left quadrant, blue at the right of the
  // bottom-right one, mixed in between.
  EXPECT_TRUE(Near(r, 12, 30, 0xFF0000u, 16)) << std::hex << r.RGB(12, 30);
  EXPECT_TRUE(Near(r, 88, 70, 0x0000FFu, 16)) << std::hex << r.RGB(88, 70);
  EXPECT_TRUE(Near(r, 48, 30, 0x800080u, 24)) << std::hex << r.RGB(48, 30);
  EXPECT_EQ(r.RGB(62, 30), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(12, 70), 0xFFFFFFu);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST(PatternStencilTest, ClipAndOpacityLimitThePattern) {
  // A stencil that marks everywhere, inside a triangular clip (user
  // x + y < 100 over 10 .. 90).
  const std::string full = Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true "
                                  "/BitsPerComponent 1 /Filter /ASCIIHexDecode",
                                  "00>");
  const std::string resources =
      "<< /Pattern << /P1 5 0 R >> /XObject << /Im1 6 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>";
  const std::string clip = "10 10 m 90 10 l 10 90 l h W n /Pattern cs /P1 scn q 80 0 0 80 10 10 cm /Im1 Do Q";
  const RenderedPage r = RenderFirstPage(OnePage(clip, resources, {kStripes, full}));
  EXPECT_EQ(r.RGB(20, 70), 0xFF0000u);  // user (20, 30)
  EXPECT_EQ(r.RGB(27, 70), 0x0000FFu);
  EXPECT_EQ(r.RGB(60, 80), 0xFF0000u);  // user (60, 20)
  EXPECT_EQ(r.RGB(80, 30), 0xFFFFFFu);  // user (80, 70): outside the clip
  EXPECT_EQ(r.RGB(45, 20), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(5, 50), 0xFFFFFFu);
  EXPECT_TRUE(r.errors.empty()) << r.errors;

  // Half the fill opacity: the stripes at half strength over white.
  const RenderedPage half = RenderFirstPage(OnePage("/Half gs " + clip, resources, {kStripes, full}));
  EXPECT_TRUE(Near(half, 20, 70, 0xFF8080u, 3)) << std::hex << half.RGB(20, 70);
  EXPECT_TRUE(Near(half, 27, 70, 0x8080FFu, 3)) << std::hex << half.RGB(27, 70);
  EXPECT_EQ(half.RGB(80, 30), 0xFFFFFFu);
  EXPECT_TRUE(half.errors.empty()) << half.errors;
}

TEST(PatternStencilTest, UncolouredPatternTakesTheGivenColourThroughATurnedStencil) {
  // Green stripes for user x in [0, 5) of every 10; the stencil marks all
  // over a square turned by 45 degrees about (50, 50).
  const std::string stripes = Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                     "/YStep 10",
                                     "0 0 5 10 re f");
  const std::string full = Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true "
                                  "/BitsPerComponent 1 /Filter /ASCIIHexDecode",
                                  "00>");
  const RenderedPage r = RenderFirstPage(
      OnePage("/Cs1 cs 0 1 0 /P1 scn q 40 40 -40 40 50 10 cm /Im1 Do Q",
              "<< /Pattern << /P1 5 0 R >> /XObject << /Im1 6 0 R >> "
              "/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> >>",
              {stripes, full}));
  // The diamond spans user x 10 .. 90 at y 50 and y 10 .. 90 at x 50.
  EXPECT_EQ(r.RGB(42, 50), 0x00FF00u);
  EXPECT_EQ(r.RGB(47, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(52, 30), 0x00FF00u);
  EXPECT_EQ(r.RGB(52, 70), 0x00FF00u);
  // Outside the diamond, near its corners' box.
  EXPECT_EQ(r.RGB(12, 12), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(82, 88), 0xFFFFFFu);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
