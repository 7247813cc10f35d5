// Images drawn on the page: small documents made here, rendered, and the
// pixels checked where each image pixel lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace {

// A one-page document, 100 × 100 points: object 1 catalog, 2 pages, 3 page,
// 4 content, then `extra` as objects 5, 6, ...; `resources` is the page's
// resource dictionary.
std::string OnePage(const std::string& content, const std::string& resources,
                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + resources + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// An image XObject stream with hex data.
std::string HexImage(const std::string& dict, const std::string& hex) {
  return "<< /Type /XObject /Subtype /Image /Filter /ASCIIHexDecode " + dict + " /Length " +
         std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
}

// The 2 × 2 image: red, green over blue, white.
const char kQuadrants[] = "FF0000 00FF00 0000FF FFFFFF>";

struct Rendered {
  std::vector<UChar> pixels;
  Int32 width = 0, height = 0, stride = 0;
  std::string errors;
  const UChar* At(int x, int y) const { return pixels.data() + y * stride + 3 * x; }
  // The RGB bytes at (x, y) as 0xRRGGBB.
  unsigned RGB(int x, int y) const { return (At(x, y)[0] << 16) | (At(x, y)[1] << 8) | At(x, y)[2]; }
  // Each channel within `tolerance` of 0xRRGGBB.
  bool Near(int x, int y, unsigned rgb, int tolerance) const {
    for (int i = 0; i < 3; ++i) {
      const int want = (rgb >> (16 - 8 * i)) & 0xFF;
      if (std::abs(At(x, y)[i] - want) > tolerance) return false;
    }
    return true;
  }
};

void Collect(const char* text, void* data) { *static_cast<std::string*>(data) += text; }

Rendered RenderPage(const std::string& pdf, bool smooth = true, Int32 kind = PDFDraw::kRGB) {
  PDFDoc doc(pdf.data(), pdf.size());
  Page page = doc.GetPage(1);
  PDFDraw draw(72);  // 100 × 100 pixels
  Rendered r;
  draw.SetErrorReportProc(Collect, &r.errors);
  draw.SetImageSmoothing(smooth);
  double dpi;
  const UChar* px = draw.GetBitmap(page, r.width, r.height, r.stride, dpi, kind);
  r.pixels.assign(px, px + size_t(r.stride) * r.height);
  return r;
}

TEST(ImageDrawTest, QuadrantsLandWhereTheMatrixPutsThem) {
  // Scaled into the square 10..90; device y runs down, so the image's top
  // row is drawn nearer y = 10.
  const std::string pdf = OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                                  {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                            kQuadrants)});
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smooth" : "nearest");
    const Rendered r = RenderPage(pdf, smooth);
    ASSERT_EQ(r.width, 100);
    // Smoothing blends a little even at a quadrant's centre.
    const int tol = smooth ? 8 : 0;
    EXPECT_TRUE(r.Near(30, 30, 0xFF0000u, tol)) << std::hex << r.RGB(30, 30);
    EXPECT_TRUE(r.Near(70, 30, 0x00FF00u, tol)) << std::hex << r.RGB(70, 30);
    EXPECT_TRUE(r.Near(30, 70, 0x0000FFu, tol)) << std::hex << r.RGB(30, 70);
    EXPECT_TRUE(r.Near(70, 70, 0xFFFFFFu, tol)) << std::hex << r.RGB(70, 70);
    EXPECT_EQ(r.RGB(5, 30), 0xFFFFFFu);  // the page outside the image
    EXPECT_EQ(r.RGB(95, 30), 0xFFFFFFu);
    EXPECT_EQ(r.errors.find("images"), std::string::npos) << r.errors;
  }
  // A magnified image keeps a hard edge between the quadrants, smoothing or
  // not; with /Interpolate smoothing blends across it, and --nosmooth not.
  for (bool smooth : {true, false}) {
    const Rendered sharp = RenderPage(pdf, smooth);
    EXPECT_EQ(sharp.RGB(49, 30), 0xFF0000u);
    EXPECT_EQ(sharp.RGB(50, 30), 0x00FF00u);
  }
  const std::string interpolated =
      OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
              {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Interpolate true",
                        kQuadrants)});
  const Rendered blended = RenderPage(interpolated, true);
  EXPECT_GT(blended.At(49, 30)[1], 0);
  EXPECT_LT(blended.At(49, 30)[1], 255);
  EXPECT_TRUE(blended.Near(30, 30, 0xFF0000u, 8));
  EXPECT_EQ(RenderPage(interpolated, false).RGB(49, 30), 0xFF0000u);
  // Shrunk, an image is averaged: a 64 × 64 checkerboard of black and white
  // over 8 × 8 pixels comes out mid gray when smoothing, black or white not.
  std::string board;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) board += (x + y) % 2 ? "FF" : "00";
  const std::string small = OnePage("q 8 0 0 8 40 40 cm /B Do Q", "<< /XObject << /B 5 0 R >> >>",
                                    {HexImage("/Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                              board + ">")});
  EXPECT_NEAR(RenderPage(small, true).At(44, 55)[0], 128, 8);
  const UChar nearest = RenderPage(small, false).At(44, 55)[0];
  EXPECT_TRUE(nearest == 0 || nearest == 255) << int(nearest);
}

TEST(ImageDrawTest, RotationFlipAndCMYKPages) {
  const std::string image =
      HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", kQuadrants);
  // A quarter turn anticlockwise: the image's top edge faces left.
  Rendered r = RenderPage(OnePage("q 0 80 -80 0 90 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}),
                      false);
  EXPECT_EQ(r.RGB(30, 70), 0xFF0000u);  // top left of the image: lower left
  EXPECT_EQ(r.RGB(30, 30), 0x00FF00u);
  EXPECT_EQ(r.RGB(70, 70), 0x0000FFu);
  // Flipped left to right.
  r = RenderPage(OnePage("q -80 0 0 80 90 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}), false);
  EXPECT_EQ(r.RGB(70, 30), 0xFF0000u);
  EXPECT_EQ(r.RGB(30, 30), 0x00FF00u);
  // On a CMYK page the image is converted to ink.
  const Rendered c = RenderPage(OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}),
                            false, PDFDraw::kCMYK);
  const auto ink = [&](int x, int y) { return c.pixels.data() + y * c.stride + 4 * x; };
  EXPECT_LT(ink(30, 30)[0], 64);   // red: little cyan,
  EXPECT_GT(ink(30, 30)[1], 192);  // much magenta
  EXPECT_GT(ink(30, 70)[0], 192);  // blue: much cyan
  EXPECT_EQ(ink(70, 70)[0] + ink(70, 70)[1] + ink(70, 70)[2] + ink(70, 70)[3], 0);  // white: no ink
}

TEST(ImageDrawTest, StencilMasksPaintTheFillColour) {
  // Sample 0 paints: the marked pixels are top left and bottom right.
  const std::string inline_mask = "q 0 0 1 rg 80 0 0 80 10 10 cm BI /W 2 /H 2 /IM true /F /AHx ID 40 80> EI Q";
  Rendered r = RenderPage(OnePage(inline_mask, "<< >>"), false);
  EXPECT_EQ(r.RGB(30, 30), 0x0000FFu);
  EXPECT_EQ(r.RGB(70, 30), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(30, 70), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(70, 70), 0x0000FFu);
  // An XObject stencil with Decode [1 0] paints the other two, here in green.
  const std::string pdf =
      OnePage("q 0 1 0 rg 80 0 0 80 10 10 cm /M Do Q", "<< /XObject << /M 5 0 R >> >>",
              {HexImage("/Width 2 /Height 2 /ImageMask true /Decode [1 0]", "40 80>")});
  for (bool smooth : {false, true}) {
    r = RenderPage(pdf, smooth);
    const int tol = smooth ? 8 : 0;
    EXPECT_TRUE(r.Near(30, 30, 0xFFFFFFu, tol)) << std::hex << r.RGB(30, 30);
    EXPECT_TRUE(r.Near(70, 30, 0x00FF00u, tol)) << std::hex << r.RGB(70, 30);
    EXPECT_TRUE(r.Near(30, 70, 0x00FF00u, tol)) << std::hex << r.RGB(30, 70);
  }
}

TEST(ImageDrawTest, InlineImagesSoftMasksAndFailures) {
  // An inline gray image with abbreviated keys.
  Rendered r = RenderPage(OnePage("q 80 0 0 80 10 10 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00 80> EI Q", "<< >>"),
                      false);
  EXPECT_EQ(r.RGB(30, 50), 0x000000u);
  EXPECT_EQ(r.RGB(70, 50), 0x808080u);
  // A soft mask clears the green pixel and half covers the blue one.
  r = RenderPage(OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                     {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 6 0 R",
                               kQuadrants),
                      HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "FF 00 80 FF>")}),
             false);
  EXPECT_EQ(r.RGB(30, 30), 0xFF0000u);
  EXPECT_EQ(r.RGB(70, 30), 0xFFFFFFu);
  EXPECT_NEAR(r.At(30, 70)[0], 127, 2);
  EXPECT_EQ(r.At(30, 70)[2], 255);
  // A colour-keyed Indexed image lets the yellow under its black pixels
  // show.
  for (const char* key : {"[0 0]"}) {
    r = RenderPage(OnePage("1 1 0 rg 0 0 100 100 re f q 80 0 0 80 10 10 cm /Im1 Do Q",
                           "<< /XObject << /Im1 5 0 R >> >>",
                           {HexImage(std::string("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed "
                                                 "/DeviceRGB 1 <000000 FF0000>] /Mask ") +
                                         key,
                                     "00 01>")}),
                   false);
    EXPECT_EQ(r.RGB(30, 50), 0xFFFF00u) << key;
    EXPECT_EQ(r.RGB(70, 50), 0xFF0000u) << key;
  }
  // The fill opacity applies to an image as a constant alpha.
  r = RenderPage(OnePage("q /G gs 80 0 0 80 10 10 cm /Im1 Do Q",
                         "<< /ExtGState << /G << /ca 0.5 >> >> /XObject << /Im1 5 0 R >> >>",
                         {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", kQuadrants)}),
                 false);
  EXPECT_TRUE(r.Near(30, 30, 0xFF8080u, 2)) << std::hex << r.RGB(30, 30);
  // An image whose rows are too large to hold is reported and the rest of
  // the page drawn.
  r = RenderPage(OnePage("q 80 0 0 80 10 10 cm /Big Do Q 1 0 0 rg 0 0 5 5 re f",
                     "<< /XObject << /Big 5 0 R >> >>",
                     {HexImage("/Width 200000000 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "00>")}));
  EXPECT_NE(r.errors.find("Image not drawn"), std::string::npos) << r.errors;
  EXPECT_EQ(r.RGB(50, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(2, 97), 0xFF0000u);
  // A 200000 × 200000 image is decoded straight at its reduced size: what
  // data there is draws, the missing rows are left unpainted.
  r = RenderPage(OnePage("q 80 0 0 80 10 10 cm /Big Do Q 1 0 0 rg 0 0 5 5 re f",
                     "<< /XObject << /Big 5 0 R >> >>",
                     {HexImage("/Width 200000 /Height 200000 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "00>")}));
  EXPECT_EQ(r.errors.find("Image not drawn"), std::string::npos) << r.errors;
  EXPECT_EQ(r.RGB(50, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(2, 97), 0xFF0000u);
}

TEST(SurfaceTest, ImagesOutsideTheClipOrSingularDrawNothing) {
  std::vector<UChar> buffer(10 * 10 * 4, 255);
  Render::Surface surface(buffer.data(), 10, 10, 40, Render::SurfaceKind::kBGRA);
  const UChar black[4] = {0, 0, 0, 255};
  Render::Surface::ImageView view;
  view.pixels = black;
  view.width = view.height = 1;
  view.stride = 4;
  view.pixel_bytes = 4;
  surface.DrawImage(view, nullptr, Common::Matrix2D(0, 0, 0, 0, 5, 5), true);          // singular
  surface.DrawImage(view, nullptr, Common::Matrix2D(1e6, 0, 0, 1e6, 20, 20), true);    // off the buffer
  surface.DrawImage(view, nullptr, Common::Matrix2D(1e9, 0, 0, 1e9, -5e8, -5e8), true);  // huge
  EXPECT_EQ(buffer[4 * 55], 0);  // the huge one covers the buffer, in bounded time
  std::vector<UChar> fresh(10 * 10 * 4, 255);
  Render::Surface other(fresh.data(), 10, 10, 40, Render::SurfaceKind::kBGRA);
  other.DrawImage(view, nullptr, Common::Matrix2D(0, 0, 0, 0, 5, 5), true);
  other.DrawImage(view, nullptr, Common::Matrix2D(1e6, 0, 0, 1e6, 20, 20), true);
  EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 255), 400);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
