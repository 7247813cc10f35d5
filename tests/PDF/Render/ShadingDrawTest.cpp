// Shadings and patterns drawn on the page: small documents made here,
// rendered at one pixel per point, and pixels checked at known places.
// Device row y shows user y = 100 - y.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

struct Rendered {
  std::vector<UChar> pixels;
  Int32 width = 0, height = 0, stride = 0, bytes = 3;
  std::string errors;
  const UChar* At(int x, int y) const { return pixels.data() + y * stride + bytes * x; }
  unsigned RGB(int x, int y) const { return (At(x, y)[0] << 16) | (At(x, y)[1] << 8) | At(x, y)[2]; }
  bool Near(int x, int y, unsigned rgb, int tolerance) const {
    for (int i = 0; i < 3; ++i) {
      const int want = (rgb >> (16 - 8 * i)) & 0xFF;
      if (std::abs(At(x, y)[i] - want) > tolerance) return false;
    }
    return true;
  }
};

void Collect(const char* text, void* data) { *static_cast<std::string*>(data) += text; }

Rendered Render(const std::string& pdf, Int32 kind = PDFDraw::kRGB) {
  PDFDoc doc(pdf.data(), pdf.size());
  Page page = doc.GetPage(1);
  PDFDraw draw(72);
  Rendered r;
  draw.SetErrorReportProc(Collect, &r.errors);
  double dpi;
  const UChar* px = draw.GetBitmap(page, r.width, r.height, r.stride, dpi, kind);
  r.pixels.assign(px, px + size_t(r.stride) * r.height);
  r.bytes = kind == PDFDraw::kCMYK ? 4 : 3;
  return r;
}

// Red to blue along user x from 10 to 90.
std::string Axial(const std::string& extend) {
  return "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] /Extend " + extend +
         " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
}

TEST(ShadingDrawTest, AxialGradientWithAndWithoutExtend) {
  const Rendered plain = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {Axial("[false false]")}));
  ASSERT_EQ(plain.width, 100);
  EXPECT_EQ(plain.RGB(5, 50), 0xFFFFFFu);  // before the start: unpainted
  EXPECT_EQ(plain.RGB(95, 50), 0xFFFFFFu);
  EXPECT_TRUE(plain.Near(10, 50, 0xFF0000u, 6)) << std::hex << plain.RGB(10, 50);
  EXPECT_TRUE(plain.Near(50, 50, 0x800080u, 6)) << std::hex << plain.RGB(50, 50);
  EXPECT_TRUE(plain.Near(89, 50, 0x0000FFu, 6)) << std::hex << plain.RGB(89, 50);
  // The same along every row: the gradient runs along x only.
  EXPECT_EQ(plain.RGB(30, 3), plain.RGB(30, 96));
  EXPECT_TRUE(plain.errors.empty()) << plain.errors;

  const Rendered extended = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {Axial("[true true]")}));
  EXPECT_EQ(extended.RGB(2, 50), 0xFF0000u);
  EXPECT_EQ(extended.RGB(97, 50), 0x0000FFu);
  EXPECT_EQ(extended.RGB(50, 50), plain.RGB(50, 50));
}

TEST(ShadingDrawTest, AxialWithinClipBBoxAndCoincidentPoints) {
  // A BBox limits sh; coincident axis points still paint (extended).
  const std::string boxed =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /BBox [20 20 60 60] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  const Rendered r = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {boxed}));
  EXPECT_EQ(r.RGB(10, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(70, 50), 0xFFFFFFu);
  EXPECT_TRUE(r.Near(40, 50, 0x666666u, 6)) << std::hex << r.RGB(40, 50);
  const std::string point =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 50 50 50] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >> >>";
  const Rendered p = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {point}));
  EXPECT_EQ(p.RGB(10, 90), 0x00FF00u);
  EXPECT_EQ(p.RGB(90, 10), 0x0000FFu);
}

TEST(ShadingDrawTest, ShPaintsWithinTheClippingPath) {
  // Inside q ... Q the clip holds; after Q the second sh paints the page.
  const std::string pdf = OnePage("q 20 20 30 30 re W n /Sh1 sh Q /Sh2 sh",
                                  "<< /Shading << /Sh1 5 0 R /Sh2 6 0 R >> >>",
                                  {Axial("[true true]"),
                                   "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /BBox [0 0 10 10]"
                                   " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >>"});
  const Rendered r = Render(pdf);
  EXPECT_TRUE(r.Near(30, 70, 0xBE0041u, 8)) << std::hex << r.RGB(30, 70);
  EXPECT_EQ(r.RGB(60, 70), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(30, 40), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(5, 95), 0x000000u);
}

TEST(ShadingDrawTest, ShTakesTheClipMaskAndNestedClips) {
  // A triangular clip is a coverage mask, not a box: the corner of its box
  // outside the triangle stays unpainted. A second clip intersects the first.
  const std::string black =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >>";
  const Rendered r = Render(OnePage("q 10 10 m 90 10 l 10 90 l h W n /Sh1 sh Q", "<< /Shading << /Sh1 5 0 R >> >>",
                                    {black}));
  EXPECT_EQ(r.RGB(20, 80), 0x000000u);  // inside the triangle (device y runs down)
  EXPECT_EQ(r.RGB(80, 20), 0xFFFFFFu);  // in the triangle's box, outside the triangle
  EXPECT_EQ(r.RGB(5, 95), 0xFFFFFFu);   // outside the box
  const Rendered nested = Render(OnePage("q 10 10 m 90 10 l 10 90 l h W n 0 0 30 100 re W n /Sh1 sh Q",
                                         "<< /Shading << /Sh1 5 0 R >> >>", {black}));
  EXPECT_EQ(nested.RGB(20, 80), 0x000000u);
  EXPECT_EQ(nested.RGB(40, 80), 0xFFFFFFu);  // in the triangle, outside the second clip
}

TEST(ShadingDrawTest, RadialWithAndWithoutExtend) {
  auto radial = [](const std::string& extend) {
    return "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Extend " + extend +
           " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  };
  const Rendered plain = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {radial("[false false]")}));
  EXPECT_TRUE(plain.Near(50, 50, 0xFF0000u, 12)) << std::hex << plain.RGB(50, 50);
  EXPECT_TRUE(plain.Near(70, 50, 0x800080u, 10)) << std::hex << plain.RGB(70, 50);
  EXPECT_TRUE(plain.Near(50, 30, 0x800080u, 10)) << std::hex << plain.RGB(50, 30);
  EXPECT_EQ(plain.RGB(95, 50), 0xFFFFFFu);
  EXPECT_EQ(plain.RGB(2, 2), 0xFFFFFFu);
  const Rendered extended = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {radial("[true true]")}));
  EXPECT_EQ(extended.RGB(95, 50), 0x0000FFu);
  EXPECT_EQ(extended.RGB(2, 2), 0x0000FFu);
  // Both radii 0 paints nothing.
  const std::string none =
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 50 0] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  const Rendered empty = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {none}));
  EXPECT_EQ(empty.RGB(50, 50), 0xFFFFFFu);
}

TEST(ShadingDrawTest, FunctionBasedFollowsMatrixAndDomain) {
  // RGB = (x, y, 0) over the unit square, scaled onto 0..50 of the page.
  const std::string fn = Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }");
  const std::string sh = "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [50 0 0 50 0 0] /Function 6 0 R >>";
  const Rendered r = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {sh, fn}));
  // Device (25, 75) is user (25.5, 24.5): (0.51, 0.49, 0).
  EXPECT_TRUE(r.Near(25, 75, 0x827D00u, 3)) << std::hex << r.RGB(25, 75);
  EXPECT_TRUE(r.Near(2, 97, 0x0A0A00u, 4)) << std::hex << r.RGB(2, 97);
  // Outside the Domain: unpainted.
  EXPECT_EQ(r.RGB(75, 25), 0xFFFFFFu);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

// A function-based shading in a spot colour over device CMYK paints what the
// same tints in a one-colorant DeviceN over device CMYK paint, pixel for
// pixel, whether its tint transform works or fails.
// Through the colour manager, as the program draws.
class ManagedShadingDrawTest : public LibraryCycleTest {};

TEST_F(ManagedShadingDrawTest, SpotColourOverCMYKAsDeviceNOfOneColorant) {
  std::string samples;
  for (int b : {0, 255, 128, 40}) samples.push_back(char(b));
  const std::string fn =
      Stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", samples);
  const std::string tints[] = {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0.8 0.05] /N 1 >>",
                               Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                                      "{ dup 0.5 mul exch dup mul 0.3 exch 1 exch sub }"),
                               Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop }")};
  for (const std::string& tint : tints) {
    SCOPED_TRACE(tint);
    auto draw = [&](const std::string& space) {
      const std::string sh = "<< /ShadingType 1 /ColorSpace " + space + " /Matrix [80 0 0 80 10 10] /Function 6 0 R >>";
      return Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {sh, fn, tint}));
    };
    const UInt64 fetched = CMS::StandardTransformFetchesForTesting();
    const Rendered spot = draw("[/Separation /Spot /DeviceCMYK 7 0 R]");
    // The spot's CMYK transform is fetched once a paint, not at every
    // colour of some 6400 pixels.
    EXPECT_LT(CMS::StandardTransformFetchesForTesting() - fetched, 64u);
    const Rendered devicen = draw("[/DeviceN [/Spot] /DeviceCMYK 7 0 R]");
    ASSERT_EQ(spot.pixels.size(), devicen.pixels.size());
    EXPECT_TRUE(spot.pixels == devicen.pixels);
    EXPECT_EQ(spot.errors, devicen.errors);
    // The shading painted, unless its tint transform fails.
    if (&tint != &tints[2]) {
      EXPECT_NE(spot.RGB(50, 50), 0xFFFFFFu);
    }
  }
}

TEST(ShadingDrawTest, GouraudTriangleInterpolatesCorners) {
  // Free-form mesh, 8-bit flag, coordinates and components; coordinates
  // read directly in points. Red (0,0), green (100,0), blue (0,100).
  const std::string data = "00 00 00 FF0000 00 64 00 00FF00 00 00 64 0000FF>";
  const std::string sh = Stream(
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
      " /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode",
      data);
  const Rendered r = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {sh}));
  EXPECT_TRUE(r.Near(1, 98, 0xFF0000u, 12)) << std::hex << r.RGB(1, 98);
  EXPECT_TRUE(r.Near(96, 98, 0x00FF00u, 16)) << std::hex << r.RGB(96, 98);
  EXPECT_TRUE(r.Near(1, 3, 0x0000FFu, 16)) << std::hex << r.RGB(1, 3);
  // (25, 25) in user space is half red, a quarter green, a quarter blue.
  EXPECT_TRUE(r.Near(25, 75, 0x804040u, 6)) << std::hex << r.RGB(25, 75);
  EXPECT_EQ(r.RGB(80, 20), 0xFFFFFFu);  // beyond the hypotenuse
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST(ShadingDrawTest, CoonsPatchPaintsItsSquare) {
  // A straight-edged patch over 10..90 with corners red (10,10), green
  // (10,90), blue (90,90) and black (90,10).
  const std::string data =
      "00 0A0A 0A25 0A3F 0A5A 255A 3F5A 5A5A 5A3F 5A25 5A0A 3F0A 250A FF0000 00FF00 0000FF 000000>";
  const std::string sh = Stream(
      "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
      " /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode",
      data);
  const Rendered r = Render(OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {sh}));
  EXPECT_TRUE(r.Near(11, 88, 0xFF0000u, 16)) << std::hex << r.RGB(11, 88);
  EXPECT_TRUE(r.Near(11, 11, 0x00FF00u, 16)) << std::hex << r.RGB(11, 11);
  EXPECT_TRUE(r.Near(88, 11, 0x0000FFu, 16)) << std::hex << r.RGB(88, 11);
  EXPECT_TRUE(r.Near(88, 88, 0x000000u, 16)) << std::hex << r.RGB(88, 88);
  EXPECT_TRUE(r.Near(50, 50, 0x404040u, 10)) << std::hex << r.RGB(50, 50);
  EXPECT_EQ(r.RGB(95, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(50, 5), 0xFFFFFFu);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST(ShadingDrawTest, ShadingPatternFillsThePathWithBackground) {
  // The pattern's gradient runs in page space however the path is placed;
  // its Background shows where the shading (without Extend) does not reach.
  const std::string pattern =
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 90 0]"
      " /Background [0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  const Rendered r = Render(
      OnePage("q 2 0 0 2 0 0 cm /Pattern cs /P1 scn 10 10 40 40 re f Q", "<< /Pattern << /P1 5 0 R >> >>", {pattern}));
  EXPECT_EQ(r.RGB(25, 50), 0x00FF00u);  // before the start: Background
  EXPECT_TRUE(r.Near(65, 50, 0x800080u, 8)) << std::hex << r.RGB(65, 50);
  EXPECT_EQ(r.RGB(95, 50), 0x00FF00u);  // after the end: Background
  EXPECT_EQ(r.RGB(50, 95), 0xFFFFFFu);  // outside the path
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  // Stroked text and paths take the pattern as well.
  const Rendered stroked = Render(OnePage("/Pattern CS /P1 SCN 20 w 40 50 m 90 50 l S",
                                          "<< /Pattern << /P1 5 0 R >> >>", {pattern}));
  EXPECT_TRUE(stroked.Near(65, 50, 0x800080u, 8)) << std::hex << stroked.RGB(65, 50);
  EXPECT_EQ(stroked.RGB(65, 30), 0xFFFFFFu);
}

// A tiling pattern whose cell paints `cell`; `extra` goes into its dictionary.
std::string Tiling(int paint_type, const std::string& extra, const std::string& cell) {
  return Stream("/PatternType 1 /PaintType " + std::to_string(paint_type) + " /TilingType 1 " + extra, cell);
}

TEST(ShadingDrawTest, ColouredTilingPatternRepeatsItsCell) {
  const std::string pattern = Tiling(1, "/BBox [0 0 10 10] /XStep 10 /YStep 10", "1 0 0 rg 0 0 5 5 re f");
  const Rendered r = Render(OnePage("/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
                                    {pattern}));
  for (int cell = 0; cell < 10; ++cell) {
    const int x = cell * 10;
    EXPECT_EQ(r.RGB(x + 2, 97), 0xFF0000u) << cell;        // user (x+2, 2)
    EXPECT_EQ(r.RGB(x + 7, 97), 0xFFFFFFu) << cell;        // right half of the cell
    EXPECT_EQ(r.RGB(x + 2, 100 - 52), 0xFF0000u) << cell;  // row 5 of cells
    EXPECT_EQ(r.RGB(x + 2, 100 - 57), 0xFFFFFFu) << cell;
  }
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST(ShadingDrawTest, TilingPatternsAreSeamless) {
  // Cells that fill their step leave no visible join, at a fractional step
  // and under a rotated, scaled pattern matrix.
  struct Case {
    const char* dict;
  } cases[] = {
      {"/BBox [0 0 10 10] /XStep 10 /YStep 10"},
      {"/BBox [0 0 7.3 7.3] /XStep 7.3 /YStep 7.3"},
      {"/BBox [0 0 3 3] /XStep 3 /YStep 3 /Matrix [1.3 0.75 -0.75 1.3 5 3]"},
      {"/BBox [0 0 0.7 0.7] /XStep 0.7 /YStep 0.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const std::string cell = "0 0 1 rg -1 -1 20 20 re f";
    const std::string pattern = Tiling(1, c.dict, cell);
    const Rendered r = Render(OnePage("/Pattern cs /P1 scn 10 10 80 80 re f", "<< /Pattern << /P1 5 0 R >> >>",
                                      {pattern}));
    int off = 0;
    for (int y = 12; y < 88; ++y)
      for (int x = 12; x < 88; ++x)
        if (r.RGB(x, y) != 0x0000FFu) ++off;
    EXPECT_EQ(off, 0);
    EXPECT_EQ(r.RGB(5, 50), 0xFFFFFFu);
  }
}

TEST(ShadingDrawTest, UncolouredTilingPatternTakesTheGivenColour) {
  const std::string pattern = Tiling(2, "/BBox [0 0 10 10] /XStep 10 /YStep 10", "0 0 5 5 re f");
  for (Int32 kind : {PDFDraw::kRGB, PDFDraw::kCMYK}) {
    const Rendered r = Render(OnePage("/Cs1 cs 0 1 0 /P1 scn 0 0 100 100 re f",
                                      "<< /Pattern << /P1 5 0 R >> /ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> >>",
                                      {pattern}),
                              kind);
    if (kind == PDFDraw::kRGB) {
      EXPECT_EQ(r.RGB(2, 97), 0x00FF00u);
      EXPECT_EQ(r.RGB(52, 47), 0x00FF00u);
      EXPECT_EQ(r.RGB(7, 97), 0xFFFFFFu);
    } else {
      // Green as ink: cyan and yellow, no magenta; the unpainted half no ink.
      const UChar* g = r.At(52, 47);
      EXPECT_GT(g[0], 200);
      EXPECT_LT(g[1], 30);
      EXPECT_GT(g[2], 200);
      const UChar* w = r.At(7, 97);
      EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 0);
    }
    EXPECT_TRUE(r.errors.empty()) << r.errors;
  }
}

TEST(ShadingDrawTest, LargeStepPatternIsDrawnCellByCell) {
  // A step larger than the page: one cell drawn straight into the area.
  const std::string pattern = Tiling(1, "/BBox [0 0 30 30] /XStep 500 /YStep 500", "1 0 0 rg 0 0 30 30 re f");
  const Rendered r = Render(OnePage("/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
                                    {pattern}));
  EXPECT_EQ(r.RGB(10, 90), 0xFF0000u);
  EXPECT_EQ(r.RGB(50, 50), 0xFFFFFFu);
}

TEST(ShadingDrawTest, ShadingsOfOneNameInPageFormAndPatternStayApart) {
  // One name, /S, for a red shading in the page's resources, a green one in
  // a form's and a blue one in a pattern's: each sh paints its own, the page's
  // again when the page paints it a second time (held from the first).
  auto flat = [](const char* rgb) {
    return std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2"
                       " /Domain [0 1] /C0 [") + rgb + "] /C1 [" + rgb + "] /N 1 >> >>";
  };
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]"
                                  " /Resources << /Shading << /S 6 0 R >> >>",
                                  "q 25 0 25 100 re W n /S sh Q");
  const std::string pattern = Tiling(1,
                                     "/BBox [0 0 10 10] /XStep 10 /YStep 10"
                                     " /Resources << /Shading << /S 7 0 R >> >>",
                                     "0 0 10 10 re W n /S sh");
  const std::string content =
      "q 0 50 25 50 re W n /S sh Q /F Do /Pattern cs /P scn 50 0 25 100 re f "
      "q 75 0 25 100 re W n /S sh Q q 0 0 25 50 re W n /S sh Q /F Do";
  const Rendered r = Render(OnePage(content, "<< /Shading << /S 5 0 R >> /XObject << /F 8 0 R >> /Pattern << /P 9 0 R >> >>",
                                    {flat("1 0 0"), flat("0 1 0"), flat("0 0 1"), form, pattern}));
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  const struct {
    int x, y;
    unsigned rgb;
  } want[] = {{12, 25, 0xFF0000u}, {37, 50, 0x00FF00u}, {62, 25, 0x0000FFu},
              {62, 75, 0x0000FFu}, {87, 50, 0xFF0000u}, {12, 75, 0xFF0000u}};
  for (const auto& w : want) EXPECT_EQ(r.RGB(w.x, w.y), w.rgb) << w.x << "," << w.y;
}

TEST(ShadingDrawTest, HostileShadingsAndPatternsEndWithAnError) {
  struct Case {
    const char* name;
    std::string content, resources;
    std::vector<std::string> objects;
    const char* error;  // expected in the report
  };
  std::vector<Case> cases;
  // A mesh whose data ends inside a vertex: what was parsed is not drawn
  // half, the failure is reported.
  cases.push_back({"truncated mesh", "/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>",
                   {Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                           " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode",
                           "00 00 00 FF0000 00 64 00 00FF00 00 00>")},
                   "Gouraud"});
  // A huge mesh: a million vertices in an 8-bit mesh, all flags 0 after
  // the first triangle.
  {
    std::string data;
    data.reserve(6'000'000);
    for (int i = 0; i < 1'000'000; ++i) data.append(i < 3 ? "\0\0\0\0\0\0" : "\0\x10\x20\x30\x40\x50", 6);
    cases.push_back({"huge mesh", "/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>",
                     {Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                             " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
                             data)},
                     nullptr});
  }
  // A function that cannot be made.
  cases.push_back({"bad function", "/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>",
                   {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 7 >> >>"},
                   "not drawn"});
  // A patch mesh that ends in its second patch.
  cases.push_back({"truncated patches", "/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>",
                   {Stream("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                           " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Filter /ASCIIHexDecode",
                           "00 0A0A 0A25 0A3F 0A5A 255A 3F5A 5A5A 5A3F 5A25 5A0A 3F0A 250A FF0000 00FF00 0000FF "
                           "000000 00 0A0A 0A25>")},
                   "shading error"});
  // Cells far larger than the step: millions of cells per tile.
  cases.push_back({"too many cells", "/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
                   {Tiling(1, "/BBox [0 0 1000 1000] /XStep 1 /YStep 1", "0 0 1 rg 0 0 1000 1000 re f")},
                   "too many cells in pattern"});
  // A step far under a pixel paints nothing, quickly.
  cases.push_back({"tiny step", "/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
                   {Tiling(1, "/BBox [0 0 0.001 0.001] /XStep 0.001 /YStep 0.001", "0 0 1 rg 0 0 1 1 re f")},
                   nullptr});
  // A pattern whose cell fills itself with itself.
  cases.push_back({"recursive pattern", "/Pattern cs /P1 scn 0 0 100 100 re f", "<< /Pattern << /P1 5 0 R >> >>",
                   {Tiling(1, "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << /Pattern << /P1 5 0 R >> >>",
                           "/Pattern cs /P1 scn 0 0 5 5 re f")},
                   nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered r = Render(OnePage(c.content, c.resources, c.objects));
    EXPECT_EQ(r.width, 100);
    if (c.error) {
      EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    }
  }
  // The truncated mesh leaves nothing behind: not its complete first
  // triangle, not a part of the second, and a second page drawn from the
  // same document fails the same way.
  const std::string pdf = OnePage("/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>", {cases[0].objects[0]});
  PDFDoc doc(pdf.data(), pdf.size());
  Page page = doc.GetPage(1);
  for (int pass = 0; pass < 2; ++pass) {
    PDFDraw draw(72);
    std::string errors;
    draw.SetErrorReportProc(Collect, &errors);
    Int32 w, h, stride;
    double dpi;
    const UChar* px = draw.GetBitmap(page, w, h, stride, dpi, PDFDraw::kRGB);
    ASSERT_NE(px, nullptr);
    const UChar* corner = px + 98 * stride + 3 * 1;  // user (1.5, 1.5), in the first triangle
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255) << pass;
    EXPECT_NE(errors.find("Gouraud"), std::string::npos) << pass << errors;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
