// What rastavo draws: filled and stroked paths in the device colours, read
// back at known places, through the page's and the user's rotation and the
// output colour options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/RenderPdfKit.h"
#include "support/ImageReadback.h"

namespace {

using cli::MakePdf;
using cli::PdfPage;
using cli::TempFolder;

struct Rgb {
  int r, g, b;
};

void ExpectNear(const uint8_t* p, Rgb want, const std::string& where) {
  EXPECT_NEAR(p[0], want.r, 2) << where;
  EXPECT_NEAR(p[1], want.g, 2) << where;
  EXPECT_NEAR(p[2], want.b, 2) << where;
}

class RenderColors : public ::testing::Test {
protected:
  void SetUp() override {
    PdfPage shapes;  // 612 x 792
    shapes.content =
        "1 0 0 rg 100 100 200 200 re f "          // red square, lower left
        "0 1 0 0 k 400 100 100 100 re f "        // magenta from CMYK
        "0.5 g 400 400 100 100 re f "            // gray
        "0 0 1 RG 10 w 100 700 m 500 700 l S "   // blue line near the top
        "q 1 0 0 1 300 300 cm 0 1 0 rg 0 0 50 50 re f Q "  // green through a cm
        "0 g 10.5 10 12 12 re f";  // an edge through a pixel (small: larger rectangles snap to whole pixels)
    PdfPage turned = shapes;
    turned.rotate = 90;
    folder.Write("shapes.pdf", MakePdf({shapes, turned}));
  }
  cli::Result Run(std::vector<std::string> args) {
    args.push_back("shapes.pdf");
    return cli::RunRastavoIn(folder.Path(), args);
  }

  TempFolder folder;
};

TEST_F(RenderColors, FilledAndStrokedPathsLandInTheirColours) {
  Run({"-o", "out", "--dpi", "72", "--pages", "1"});
  readback::Image img = readback::ReadPng(folder / "out/shapes.png");
  ASSERT_TRUE(img.ok);
  // Device y grows downward: user y 200 is row 792 - 200.
  ExpectNear(img.At(200, 592), {255, 0, 0}, "red");
  // CMYK ink on an RGB page goes through the CMYK profile: a magenta, not
  // the naive (255, 0, 255).
  const uint8_t* magenta = img.At(450, 642);
  EXPECT_GT(magenta[0], 200);
  EXPECT_LT(magenta[1], 60);
  EXPECT_GT(magenta[2], 100);
  ExpectNear(img.At(450, 342), {128, 128, 128}, "gray");
  ExpectNear(img.At(300, 92), {0, 0, 255}, "blue line");
  ExpectNear(img.At(300, 99), {255, 255, 255}, "past the line");
  ExpectNear(img.At(325, 467), {0, 255, 0}, "green under cm");
  ExpectNear(img.At(50, 50), {255, 255, 255}, "paper");
  // An edge through the middle of a pixel is anti-aliased.
  EXPECT_NEAR(img.At(10, 770)[0], 128, 3);
  EXPECT_EQ(img.At(11, 770)[0], 0);
}

TEST_F(RenderColors, RotationsMoveTheShapes) {
  // The page's Rotate 90: user (200, 200) shows at (200, 200) from the top left.
  Run({"-o", "out", "--dpi", "72", "--pages", "2"});
  readback::Image img = readback::ReadPng(folder / "out/shapes.png");
  ASSERT_EQ(img.width, 792u);
  ExpectNear(img.At(200, 200), {255, 0, 0}, "red turned");
  // The user's half turn on the plain page: the red square goes to the top right.
  Run({"-o", "out", "--dpi", "72", "--pages", "1", "--rotate", "180"});
  img = readback::ReadPng(folder / "out/shapes.png");
  ExpectNear(img.At(612 - 200, 200), {255, 0, 0}, "red half turn");
}

TEST_F(RenderColors, OutputColourOptions) {
  Run({"-o", "gray", "--dpi", "72", "--pages", "1", "--gray"});
  readback::Image gray = readback::ReadPng(folder / "gray/shapes.png");
  ASSERT_TRUE(gray.ok);
  EXPECT_NEAR(gray.At(200, 592)[0], 76, 2);  // red's share of gray

  Run({"-o", "cmyk", "--dpi", "72", "--pages", "1", "-f", "tif", "--cmyk"});
  std::vector<readback::Image> cmyk = readback::ReadTiff(folder / "cmyk/shapes.tif");
  ASSERT_EQ(cmyk.size(), 1u);
  const uint8_t* m = cmyk[0].At(450, 642);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 255);  // the CMYK fill keeps its ink
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(cmyk[0].At(50, 50)[3], 0);  // paper: no ink

  Run({"-o", "mono", "--dpi", "72", "--pages", "1", "--mono"});
  readback::Image mono = readback::ReadPng(folder / "mono/shapes.png");
  ASSERT_EQ(mono.bits, 1);
  auto bit = [&](uint32_t x, uint32_t y) { return (mono.pixels[y * mono.row_bytes + x / 8] >> (7 - x % 8)) & 1; };
  EXPECT_EQ(bit(200, 592), 0);  // red is dark: black
  EXPECT_EQ(bit(50, 50), 1);    // paper: white

  Run({"-o", "jpg", "--dpi", "72", "--pages", "1", "-f", "jpg", "--quality", "95"});
  readback::Image jpg = readback::ReadJpeg(folder / "jpg/shapes.jpg");
  ASSERT_TRUE(jpg.ok);
  EXPECT_NEAR(jpg.At(200, 592)[0], 255, 8);
  EXPECT_NEAR(jpg.At(200, 592)[1], 0, 8);
}

TEST(RenderColorSpaces, IndexedAndSeparationColoursConvert) {
  TempFolder folder;
  PdfPage page;
  page.media_box = "0 0 100 100";
  page.resources =
      "/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <FF000000FF00>] "
      "/Gold [/Separation /Gold /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
      "/C1 [1 0.8 0] /N 1 >>] >>";
  page.content = "/Ix cs 1 sc 0 0 50 100 re f /Gold cs 1 sc 50 0 50 100 re f";
  folder.Write("spaces.pdf", MakePdf({page}));
  cli::RunRastavoIn(folder.Path(), {"-o", "out", "--dpi", "72", "spaces.pdf"});
  readback::Image img = readback::ReadPng(folder / "out/spaces.png");
  ASSERT_TRUE(img.ok);
  ExpectNear(img.At(25, 50), {0, 255, 0}, "indexed entry 1");
  ExpectNear(img.At(75, 50), {255, 204, 0}, "full tint of gold");
}

}  // namespace
