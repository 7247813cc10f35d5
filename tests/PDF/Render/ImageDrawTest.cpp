// Images drawn on the page: small documents made here, rendered, and the
// pixels checked where each image pixel lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PageFixture.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;
using Rendered = testing::RenderedPage;

// An image XObject stream with hex data.
std::string HexImage(const std::string& dict, const std::string& hex) {
  return "<< /Type /XObject /Subtype /Image /Filter /ASCIIHexDecode " + dict + " /Length " +
         std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
}

// The 2 × 2 image: red, green over blue, white.
const char kQuadrants[] = "FF0000 00FF00 0000FF FFFFFF>";

TEST(ImageDrawTest, QuadrantsLandWhereTheMatrixPutsThem) {
  // Scaled into the square 10..90; device y runs down, so the image's top
  // row is drawn nearer y = 10.
  const std::string pdf = OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                                  {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                            kQuadrants)});
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smooth" : "nearest");
    const Rendered r = RenderFirstPage(pdf, {.smooth = smooth});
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
    const Rendered sharp = RenderFirstPage(pdf, {.smooth = smooth});
    EXPECT_EQ(sharp.RGB(49, 30), 0xFF0000u);
    EXPECT_EQ(sharp.RGB(50, 30), 0x00FF00u);
  }
  const std::string interpolated =
      OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
              {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Interpolate true",
                        kQuadrants)});
  const Rendered blended = RenderFirstPage(interpolated, {.smooth = true});
  EXPECT_GT(blended.At(49, 30)[1], 0);
  EXPECT_LT(blended.At(49, 30)[1], 255);
  EXPECT_TRUE(blended.Near(30, 30, 0xFF0000u, 8));
  EXPECT_EQ(RenderFirstPage(interpolated, {.smooth = false}).RGB(49, 30), 0xFF0000u);
  // Shrunk, an image is averaged: a 64 × 64 checkerboard of black and white
  // over 8 × 8 pixels comes out mid gray when smoothing, black or white not.
  std::string board;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) board += (x + y) % 2 ? "FF" : "00";
  const std::string small = OnePage("q 8 0 0 8 40 40 cm /B Do Q", "<< /XObject << /B 5 0 R >> >>",
                                    {HexImage("/Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                              board + ">")});
  EXPECT_NEAR(RenderFirstPage(small, {.smooth = true}).At(44, 55)[0], 128, 8);
  const UChar nearest = RenderFirstPage(small, {.smooth = false}).At(44, 55)[0];
  EXPECT_TRUE(nearest == 0 || nearest == 255) << int(nearest);
}

TEST(ImageDrawTest, RotationFlipAndCMYKPages) {
  const std::string image =
      HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", kQuadrants);
  // A quarter turn anticlockwise: the image's top edge faces left.
  Rendered r = RenderFirstPage(OnePage("q 0 80 -80 0 90 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}),
                               {.smooth = false});
  EXPECT_EQ(r.RGB(30, 70), 0xFF0000u);  // top left of the image: lower left
  EXPECT_EQ(r.RGB(30, 30), 0x00FF00u);
  EXPECT_EQ(r.RGB(70, 70), 0x0000FFu);
  // Flipped left to right.
  r = RenderFirstPage(OnePage("q -80 0 0 80 90 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}),
                      {.smooth = false});
  EXPECT_EQ(r.RGB(70, 30), 0xFF0000u);
  EXPECT_EQ(r.RGB(30, 30), 0x00FF00u);
  // On a CMYK page the image is converted to ink.
  const Rendered c =
      RenderFirstPage(OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image}),
                      {.kind = PDFDraw::kCMYK, .smooth = false});
  const auto ink = [&](int x, int y) { return c.pixels.data() + y * c.stride + 4 * x; };
  EXPECT_LT(ink(30, 30)[0], 64);   // red: little cyan,
  EXPECT_GT(ink(30, 30)[1], 192);  // much magenta
  EXPECT_GT(ink(30, 70)[0], 192);  // blue: much cyan
  EXPECT_EQ(ink(70, 70)[0] + ink(70, 70)[1] + ink(70, 70)[2] + ink(70, 70)[3], 0);  // white: no ink
}

TEST(ImageDrawTest, StencilMasksPaintTheFillColour) {
  // Sample 0 paints: the marked pixels are top left and bottom right.
  const std::string inline_mask = "q 0 0 1 rg 80 0 0 80 10 10 cm BI /W 2 /H 2 /IM true /F /AHx ID 40 80> EI Q";
  Rendered r = RenderFirstPage(OnePage(inline_mask, "<< >>"), {.smooth = false});
  EXPECT_EQ(r.RGB(30, 30), 0x0000FFu);
  EXPECT_EQ(r.RGB(70, 30), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(30, 70), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(70, 70), 0x0000FFu);
  // An XObject stencil with Decode [1 0] paints the other two, here in green.
  const std::string pdf =
      OnePage("q 0 1 0 rg 80 0 0 80 10 10 cm /M Do Q", "<< /XObject << /M 5 0 R >> >>",
              {HexImage("/Width 2 /Height 2 /ImageMask true /Decode [1 0]", "40 80>")});
  for (bool smooth : {false, true}) {
    r = RenderFirstPage(pdf, {.smooth = smooth});
    const int tol = smooth ? 8 : 0;
    EXPECT_TRUE(r.Near(30, 30, 0xFFFFFFu, tol)) << std::hex << r.RGB(30, 30);
    EXPECT_TRUE(r.Near(70, 30, 0x00FF00u, tol)) << std::hex << r.RGB(70, 30);
    EXPECT_TRUE(r.Near(30, 70, 0x00FF00u, tol)) << std::hex << r.RGB(30, 70);
  }
}

TEST(ImageDrawTest, AColourKeyLongerThanTheComponentsMasksByItsFirstPairs) {
  // An Indexed image keyed [0 0 0 0 0 0], as if by its RGB base: index 0
  // (black) lets the yellow page show; the rest is drawn. A key too short
  // for the components masks nothing.
  const auto page = [](const std::string& key) {
    return OnePage("1 1 0 rg 0 0 100 100 re f q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                   {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 3 "
                             "<000000 FF0000 0000FF FFFFFF>] /Mask " + key,
                             "00 01 02 03>")});
  };
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "nearest");
    const int tol = smooth ? 8 : 0;
    const Rendered r = RenderFirstPage(page("[0 0 0 0 0 0]"), {.smooth = smooth});
    EXPECT_TRUE(r.Near(30, 30, 0xFFFF00u, tol)) << std::hex << r.RGB(30, 30);
    EXPECT_TRUE(r.Near(70, 30, 0xFF0000u, tol)) << std::hex << r.RGB(70, 30);
    EXPECT_TRUE(r.Near(30, 70, 0x0000FFu, tol)) << std::hex << r.RGB(30, 70);
    EXPECT_TRUE(r.Near(70, 70, 0xFFFFFFu, tol)) << std::hex << r.RGB(70, 70);
    const Rendered shortkey = RenderFirstPage(page("[0]"), {.smooth = smooth});
    EXPECT_TRUE(shortkey.Near(30, 30, 0x000000u, tol)) << std::hex << shortkey.RGB(30, 30);
  }
}

TEST(ImageDrawTest, InlineImagesSoftMasksAndFailures) {
  // An inline gray image with abbreviated keys.
  Rendered r = RenderFirstPage(
      OnePage("q 80 0 0 80 10 10 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00 80> EI Q", "<< >>"), {.smooth = false});
  EXPECT_EQ(r.RGB(30, 50), 0x000000u);
  EXPECT_EQ(r.RGB(70, 50), 0x808080u);
  // A soft mask clears the green pixel and half covers the blue one.
  r = RenderFirstPage(OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                          {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 6 0 R",
                                    kQuadrants),
                           HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray", "FF 00 80 FF>")}),
                      {.smooth = false});
  EXPECT_EQ(r.RGB(30, 30), 0xFF0000u);
  EXPECT_EQ(r.RGB(70, 30), 0xFFFFFFu);
  EXPECT_NEAR(r.At(30, 70)[0], 127, 2);
  EXPECT_EQ(r.At(30, 70)[2], 255);
  // A colour-keyed Indexed image lets the yellow under its black pixels
  // show.
  for (const char* key : {"[0 0]"}) {
    r = RenderFirstPage(OnePage("1 1 0 rg 0 0 100 100 re f q 80 0 0 80 10 10 cm /Im1 Do Q",
                                "<< /XObject << /Im1 5 0 R >> >>",
                                {HexImage(std::string("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed "
                                                      "/DeviceRGB 1 <000000 FF0000>] /Mask ") +
                                              key,
                                          "00 01>")}),
                        {.smooth = false});
    EXPECT_EQ(r.RGB(30, 50), 0xFFFF00u) << key;
    EXPECT_EQ(r.RGB(70, 50), 0xFF0000u) << key;
  }
  // The fill opacity applies to an image as a constant alpha.
  r = RenderFirstPage(OnePage("q /G gs 80 0 0 80 10 10 cm /Im1 Do Q",
                              "<< /ExtGState << /G << /ca 0.5 >> >> /XObject << /Im1 5 0 R >> >>",
                              {HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", kQuadrants)}),
                      {.smooth = false});
  EXPECT_TRUE(r.Near(30, 30, 0xFF8080u, 2)) << std::hex << r.RGB(30, 30);
  // An image whose rows are too large to hold is reported and the rest of
  // the page drawn.
  r = RenderFirstPage(
      OnePage("q 80 0 0 80 10 10 cm /Big Do Q 1 0 0 rg 0 0 5 5 re f", "<< /XObject << /Big 5 0 R >> >>",
              {HexImage("/Width 200000000 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "00>")}));
  EXPECT_NE(r.errors.find("Image not drawn"), std::string::npos) << r.errors;
  EXPECT_EQ(r.RGB(50, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(2, 97), 0xFF0000u);
  // A 200000 × 200000 image is decoded straight at its reduced size: what
  // data there is draws, the missing rows are left unpainted.
  r = RenderFirstPage(
      OnePage("q 80 0 0 80 10 10 cm /Big Do Q 1 0 0 rg 0 0 5 5 re f", "<< /XObject << /Big 5 0 R >> >>",
              {HexImage("/Width 200000 /Height 200000 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "00>")}));
  EXPECT_EQ(r.errors.find("Image not drawn"), std::string::npos) << r.errors;
  EXPECT_EQ(r.RGB(50, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(2, 97), 0xFF0000u);
}

TEST(ImageDrawTest, HugeDeclaredImageWithLittleDataStaysSmall) {
  // 300 bytes of data for an image that declares 2^31 - 1 rows (or
  // columns): the page draws what there is without taking memory for the
  // size it claims. The plan for it holds a few rows per device pixel.
  const Common::Matrix2D ctm(80, 0, 0, -80, 10, 90);
  for (bool smooth : {true, false}) {
    for (auto [w, h] : {std::pair<UInt32, UInt32>{1, 2147483647u}, {2147483647u, 1}, {100000, 100000}}) {
      const Render::ImageViewPlan plan = Render::PlanImageView(w, h, ctm, 100, 100, smooth, 4, UInt64(1) << 30);
      const UInt64 cols = (UInt64(plan.window.x1 - plan.window.x0) >> plan.level) + 1;
      const UInt64 rows = (UInt64(plan.window.y1 - plan.window.y0) >> plan.level) + 1;
      EXPECT_LE(cols * rows * 4, UInt64(17) << 20) << w << " x " << h << (smooth ? " smooth" : "");
    }
  }
  const std::string data(300, 'A');
  for (const char* dims : {"/Width 1 /Height 2147483647", "/Width 2147483647 /Height 1"}) {
    SCOPED_TRACE(dims);
    const std::string image = "<< /Type /XObject /Subtype /Image " + std::string(dims) +
                              " /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 300 >>\nstream\n" + data +
                              "\nendstream";
    const std::string pdf = OnePage("q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image});
    for (bool smooth : {true, false}) {
      const Rendered r = RenderFirstPage(pdf, {.smooth = smooth});
      ASSERT_EQ(r.width, 100);
      EXPECT_EQ(r.RGB(5, 5), 0xFFFFFFu);  // outside the image
    }
  }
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

// BlendBGRA as the surface defines it: straight colour over a pixel, by
// `cover`.
void ReferenceBlend(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    std::copy(colour, colour + 3, p);
    p[3] = 255;
    return;
  }
  const unsigned da = p[3];
  if (da == 255) {
    for (int i = 0; i < 3; ++i) p[i] = UChar(p[i] + ((colour[i] - p[i]) * int(cover) + 127) / 255);
    return;
  }
  const unsigned out_a = cover + da * (255 - cover) / 255;
  if (out_a == 0) return;
  for (int i = 0; i < 3; ++i) p[i] = UChar((colour[i] * cover + p[i] * da * (255 - cover) / 255 + out_a / 2) / out_a);
  p[3] = UChar(out_a);
}

TEST(SurfaceTest, ImagesBlendEachPixelByItsAlphaMaskAndOpacity) {
  // An image drawn one sample a pixel over a page whose pixels are opaque
  // and translucent in runs of every length, with a soft mask and without,
  // at full and part opacity: every pixel as blending it alone gives.
  constexpr UInt32 kW = 61, kH = 23;
  UInt32 seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 255;
  };
  // Alphas and mask bytes biased to 0 and 255, where the shortcuts lie.
  auto biased = [&] {
    const unsigned r = next();
    return r < 60 ? 0u : r < 140 ? 255u : next();
  };
  std::vector<UChar> image(size_t(kW) * kH * 4), mask(size_t(kW) * kH), page(size_t(kW) * kH * 4);
  for (size_t i = 0; i < size_t(kW) * kH; ++i) {
    for (int c = 0; c < 3; ++c) image[i * 4 + size_t(c)] = UChar(next());
    image[i * 4 + 3] = UChar(biased());
    mask[i] = UChar(biased());
  }
  for (UInt32 y = 0; y < kH; ++y)
    for (UInt32 x = 0; x < kW; ++x) {
      UChar* q = &page[(size_t(y) * kW + x) * 4];
      for (int c = 0; c < 3; ++c) q[c] = UChar(next());
      // Runs of opaque pixels 1 to 7 long between translucent ones.
      q[3] = (x % (y % 7 + 2)) == 0 ? UChar(next() & 0xFE) : 255;
    }
  Render::Surface::ImageView view;
  view.pixels = image.data();
  view.width = kW;
  view.height = kH;
  view.stride = kW * 4;
  view.pixel_bytes = 4;
  Render::Surface::ImageView mask_view = view;
  mask_view.pixels = mask.data();
  mask_view.stride = kW;
  mask_view.pixel_bytes = 1;
  for (bool masked : {false, true})
    for (double opacity : {1.0, 0.6}) {
      SCOPED_TRACE(std::to_string(masked) + " " + std::to_string(opacity));
      std::vector<UChar> buffer = page;
      Render::Surface surface(buffer.data(), kW, kH, kW * 4, Render::SurfaceKind::kBGRA);
      Render::Surface::ImageDrawParams params;
      params.filter = params.mask_filter = Render::ImageFilter::kNearest;
      params.opacity = opacity;
      surface.DrawImage(view, masked ? &mask_view : nullptr, Common::Matrix2D(kW, 0, 0, -double(kH), 0, kH), params);
      const unsigned constant = opacity == 1.0 ? 255 : 153;
      for (size_t i = 0; i < size_t(kW) * kH; ++i) {
        UChar want[4];
        std::copy(&page[i * 4], &page[i * 4] + 4, want);
        unsigned a = image[i * 4 + 3];
        if (masked) a = (a * mask[i] + 127) / 255;
        if (constant < 255) a = (a * constant + 127) / 255;
        if (a != 0) ReferenceBlend(want, &image[i * 4], a);
        ASSERT_TRUE(std::equal(want, want + 4, &buffer[i * 4])) << "pixel " << i % kW << "," << i / kW;
      }
    }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Device colours of images, and the base colours of indexed images over a
// device space, go through the page's default space: here a DefaultRGB that
// turns R, G, B into B, R, G. The same content written three ways (objects
// in order, renumbered and in another order, the indexed space shared with
// a page that has no default and is drawn first) draws alike, with the
// display-list cache and without.
TEST(ImageDrawTest, DefaultSpacesReachDeviceAndIndexedImages) {
  const std::string rotate = "{ 3 1 roll }";
  const std::string function = "<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] /Length " +
                               std::to_string(rotate.size()) + " >>\nstream\n" + rotate + "\nendstream";
  auto default_rgb = [](const std::string& function_ref) {
    return "[/DeviceN [/A /B /C] /DeviceRGB " + function_ref + "]";
  };
  const std::string indexed = "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]";
  // Image 1: indexed, one red pixel then one green; image 2: DeviceRGB red.
  auto index_image = [](const std::string& cs) {
    return "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " + cs +
           " /Length 2 >>\nstream\n" + std::string("\x00\x01", 2) + "\nendstream";
  };
  const std::string rgb_image =
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
      "/Length 3 >>\nstream\n" + std::string("\xFF\x00\x00", 3) + "\nendstream";
  const std::string content = "q 40 0 0 40 0 0 cm /I1 Do Q q 20 0 0 20 60 60 cm /I2 Do Q";
  const std::string stream = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  auto page = [](const std::string& parent, const std::string& contents, const std::string& resources) {
    return "<< /Type /Page /Parent " + parent + " /MediaBox [0 0 100 100] /Contents " + contents +
           " /Resources " + resources + " >>";
  };
  struct Copy {
    std::string name;
    std::string pdf;
    int page;  // the page with the default space
  };
  std::vector<Copy> copies;
  copies.push_back({"in order",
                    kyv::testing::PdfFromObjects(
                        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         page("2 0 R", "4 0 R",
                              "<< /XObject << /I1 5 0 R /I2 6 0 R >> /ColorSpace << /DefaultRGB 7 0 R >> >>"),
                         stream, index_image(indexed), rgb_image, default_rgb("8 0 R"), function}),
                    1});
  copies.push_back({"renumbered",
                    kyv::testing::PdfFromObjects(
                        {"<< /Type /Catalog /Pages 7 0 R >>", default_rgb("8 0 R"), rgb_image, index_image(indexed), stream,
                         page("7 0 R", "5 0 R",
                              "<< /XObject << /I1 4 0 R /I2 3 0 R >> /ColorSpace << /DefaultRGB 2 0 R >> >>"),
                         "<< /Type /Pages /Kids [6 0 R] /Count 1 >>", function}),
                    1});
  copies.push_back(
      {"shared space",
       kyv::testing::PdfFromObjects(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            page("2 0 R", "5 0 R", "<< /XObject << /I1 6 0 R /I2 7 0 R >> >>"),
            page("2 0 R", "11 0 R", "<< /XObject << /I1 6 0 R /I2 7 0 R >> /ColorSpace << /DefaultRGB 9 0 R >> >>"),
            stream, index_image("8 0 R"), rgb_image, indexed, default_rgb("10 0 R"), function, stream}),
       2});
  for (const Copy& copy : copies) {
    for (bool cache : {true, false}) {
      SCOPED_TRACE(copy.name + (cache ? " cached" : ""));
      PDFDoc doc(copy.pdf.data(), copy.pdf.size());
      PDFDraw draw(72);
      draw.SetImageSmoothing(false);
      draw.SetViewerCache(cache);
      // Without the default (the other page, when there is one) first, then
      // with it, twice.
      for (int round = 0; round < 3; ++round) {
        const bool plain = round == 0 && copy.page == 2;
        if (round == 0 && !plain) continue;
        const testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(plain ? 1 : copy.page), PDFDraw::kRGB);
        EXPECT_EQ(r.RGB(10, 80), plain ? 0xFF0000u : 0x00FF00u) << round;  // index 0: red
        EXPECT_EQ(r.RGB(30, 80), plain ? 0x00FF00u : 0x0000FFu) << round;  // index 1: green
        EXPECT_EQ(r.RGB(70, 30), plain ? 0xFF0000u : 0x00FF00u) << round;  // the DeviceRGB image
      }
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
