// Image drawing rules on pages built here: explicit masks, Matte, area
// resampling, edges, bit depths and Decode arrays, colour spaces, huge
// scales, and thread independence of the drawn bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PageFixture.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;
using Rendered = testing::RenderedPage;

std::string HexImage(const std::string& dict, const std::string& hex) {
  return "<< /Type /XObject /Subtype /Image /Filter /ASCIIHexDecode " + dict + " /Length " +
         std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
}

// One image XObject as /Im drawn by `cm`, with more objects after it.
std::string ImagePage(const std::string& cm, const std::string& image, const std::vector<std::string>& more = {},
                      const std::string& before = "") {
  std::vector<std::string> objects = {image};
  objects.insert(objects.end(), more.begin(), more.end());
  return OnePage(before + "q " + cm + " cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>", objects);
}

const char kFull[] = "80 0 0 80 10 10";

// A request to draw `data` as a w × h 8-bit RGB image.
Render::ImageDrawRequest RGBRequest(Int32 w, Int32 h, const std::vector<Byte>& data) {
  Render::ImageDrawRequest request;
  request.setup.width = w;
  request.setup.height = h;
  request.setup.bpc = 8;
  request.setup.cs = ColorSpace::CreateDeviceRGB();
  request.setup.comps = 3;
  request.source = std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size()));
  return request;
}

// `count` bytes of noise from `seed` (a linear congruential sequence).
std::vector<Byte> NoiseBytes(size_t count, UInt32 seed) {
  std::vector<Byte> bytes(count);
  for (Byte& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = Byte(seed >> 24);
  }
  return bytes;
}

TEST(ImageRenderTest, ExplicitMasksPaintWhereTheirSamplesAreZero) {
  // All red; the /Mask stencil paints top left and bottom right.
  for (bool smooth : {false, true}) {
    const Rendered r = RenderFirstPage(
        ImagePage(kFull, HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask 6 0 R",
                                  "FF0000 FF0000 FF0000 FF0000>"),
                  {HexImage("/Width 2 /Height 2 /ImageMask true", "40 80>")}), {.smooth = smooth});
    EXPECT_EQ(r.RGB(30, 30), 0xFF0000u);
    EXPECT_EQ(r.RGB(70, 30), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(30, 70), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(70, 70), 0xFF0000u);
    EXPECT_EQ(r.errors.find("not applied"), std::string::npos) << r.errors;
  }
  // Decode [1 0] inverts it; a mask finer than the image cuts within a
  // pixel: a 4 × 1 mask over a 1 × 1 image paints its second quarter only.
  Rendered r = RenderFirstPage(
      ImagePage(kFull, HexImage("/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask 6 0 R",
                                "FF0000 FF0000 FF0000 FF0000>"),
                {HexImage("/Width 2 /Height 2 /ImageMask true /Decode [1 0]", "40 80>")}));
  EXPECT_EQ(r.RGB(30, 30), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(70, 30), 0xFF0000u);
  r = RenderFirstPage(ImagePage(kFull, HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                                                "/Mask 6 0 R",
                                                "0000FF>"),
                                {HexImage("/Width 4 /Height 1 /ImageMask true", "B0>")}));
  EXPECT_EQ(r.RGB(20, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(40, 50), 0x0000FFu);
  EXPECT_EQ(r.RGB(60, 50), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(80, 50), 0xFFFFFFu);
}

TEST(ImageRenderTest, MatteIsTakenOutBeforeCompositing) {
  // Red at alpha one half, stored premultiplied against a white matte
  // (FF 7F 7F), over black: red at half strength, not pink.
  const std::string black = "0 g 0 0 100 100 re f ";
  const Rendered r = RenderFirstPage(
      ImagePage(kFull, HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 6 0 R",
                                "FF7F7F>"),
                {HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [1 1 1]", "80>")},
                black));
  EXPECT_NEAR(r.At(50, 50)[0], 128, 2);
  EXPECT_LE(r.At(50, 50)[1], 2);
  EXPECT_LE(r.At(50, 50)[2], 2);
  // Without a Matte the stored colour composites as it is.
  const Rendered plain = RenderFirstPage(
      ImagePage(kFull, HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 6 0 R",
                                "FF7F7F>"),
                {HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "80>")}, black));
  EXPECT_NEAR(plain.At(50, 50)[1], 64, 2);
}

TEST(ImageRenderTest, ShrunkImagesAreAreaAveragedAndDoNotAlias) {
  // Columns 0, 0, FF repeating, 150 wide, drawn 45 pixels wide: every
  // device pixel is about one third white. It is drawn from the halved
  // level, whose columns run 0, 128, 128: a footprint of 1.67 of them
  // swings from 51 to 128 where the whole image's box filter stays within
  // 20 of a third. Bilinear sampling of that level would leave bands from
  // 0 to 128, point sampling of the image from 0 to 255; the row's mean
  // stays a third.
  std::string row;
  for (int x = 0; x < 150; ++x) row += x % 3 == 2 ? "FF" : "00";
  std::string hex;
  for (int y = 0; y < 60; ++y) hex += row;
  const std::string pdf =
      ImagePage("45 0 0 20 10 10", HexImage("/Width 150 /Height 60 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                            hex + ">"));
  const Rendered r = RenderFirstPage(pdf);
  int lo = 255, hi = 0, sum = 0;
  for (int x = 12; x < 53; ++x) {
    lo = std::min<int>(lo, r.At(x, 80)[0]);
    hi = std::max<int>(hi, r.At(x, 80)[0]);
    sum += r.At(x, 80)[0];
  }
  EXPECT_GE(lo, 85 - 40);
  EXPECT_LE(hi, 85 + 45);
  EXPECT_NEAR(sum / 41.0, 85, 6);
}

TEST(ImageRenderTest, RotatedEdgesAreAntiAliasedAndAlignedEdgesSnap) {
  const std::string black = HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "00>");
  // A 45° square: pixels along its edges are partly covered.
  Rendered r = RenderFirstPage(ImagePage("28.28 28.28 -28.28 28.28 50 10", black));
  int partial = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (r.At(x, y)[0] > 10 && r.At(x, y)[0] < 245) ++partial;
  EXPECT_GT(partial, 40);
  EXPECT_EQ(r.At(50, 50)[0], 0);
  // An upright image at a fractional place covers whole pixels only, so
  // images that abut leave no seam between them.
  r = RenderFirstPage(OnePage("q 20.5 0 0 40 10.25 30 cm /Im Do Q q 20.5 0 0 40 30.75 30 cm /Im Do Q",
                              "<< /XObject << /Im 5 0 R >> >>", {black}));
  for (int x = 5; x < 56; ++x) {
    const int v = r.At(x, 50)[0];
    EXPECT_TRUE(v == 0 || v == 255) << x << ": " << v;
  }
  EXPECT_EQ(r.At(30, 50)[0], 0);  // where the two meet
  EXPECT_EQ(r.At(31, 50)[0], 0);
  // The same turned by a quarter (as on a page rotated by 90°).
  r = RenderFirstPage(OnePage("q 0 20.5 -40 0 70 10.25 cm /Im Do Q q 0 20.5 -40 0 70 30.75 cm /Im Do Q",
                              "<< /XObject << /Im 5 0 R >> >>", {black}));
  for (int y = 45; y < 95; ++y) {
    const int v = r.At(50, y)[0];
    EXPECT_TRUE(v == 0 || v == 255) << y << ": " << v;
  }
  EXPECT_EQ(r.At(50, 69)[0], 0);  // where the two meet (device y = 100 - 30.75)
  EXPECT_EQ(r.At(50, 70)[0], 0);
}

TEST(ImageRenderTest, BitDepthsDecodeArraysAndColourSpaces) {
  struct Case {
    const char* what;
    std::string dict;
    std::string hex;
    unsigned left, right;  // expected RGB at the two halves
    int tolerance;
  };
  const Case cases[] = {
      {"16-bit gray, Decode [1 0]", "/BitsPerComponent 16 /ColorSpace /DeviceGray /Decode [1 0]", "8000 FFFF>",
       0x7F7F7F, 0x000000, 1},
      {"16-bit RGB", "/BitsPerComponent 16 /ColorSpace /DeviceRGB", "FFFF00000000 00000000FFFF>", 0xFF0000,
       0x0000FF, 0},
      {"8-bit gray, Decode [0 0.5]", "/BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [0 0.5]", "FF 00>",
       0x808080, 0x000000, 1},
      {"2-bit gray", "/BitsPerComponent 2 /ColorSpace /DeviceGray", "70>", 0x555555, 0xFFFFFF, 1},
      {"RGB, Decode [1 0 0 1 1 0]", "/BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [1 0 0 1 1 0]",
       "00FFFF FFFFFF>", 0xFFFF00, 0x00FF00, 0},
      {"Indexed over CMYK", "/BitsPerComponent 8 /ColorSpace [/Indexed /DeviceCMYK 1 <00000000 000000FF>]",
       "00 01>", 0xFFFFFF, 0x000000, 48},  // a profile makes full K a little lighter than black
      {"Indexed over Separation",
       "/BitsPerComponent 4 /ColorSpace [/Indexed [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
       "/C0 [1 1 1] /C1 [0 0 1] /N 1 >>] 1 <00FF>]",
       "01>", 0xFFFFFF, 0x0000FF, 2},
      {"Separation", "/BitsPerComponent 8 /ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                     "/C0 [1 1 1] /C1 [1 0 0] /N 1 >>]",
       "00 FF>", 0xFFFFFF, 0xFF0000, 2},
      {"DeviceN", "(drawn with its function as object 6)",
       "FF40 0000>", 0x404040, 0x000000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dict = "/Width 2 /Height 1 " + c.dict;
    if (std::string(c.what) == "DeviceN") {
      // A function stream cannot sit inside the image dictionary: object 6.
      const Rendered r = RenderFirstPage(ImagePage(
          kFull, HexImage("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B] /DeviceGray 6 0 R]",
                          c.hex),
          {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] /Length 12 >>\nstream\n{ exch pop }\nendstream"}));
      EXPECT_NEAR(r.At(30, 50)[0], 0x40, c.tolerance) << std::hex << r.RGB(30, 50) << r.errors;
      EXPECT_EQ(r.RGB(70, 50), 0u) << r.errors;
      continue;
    }
    const Rendered r = RenderFirstPage(ImagePage(kFull, HexImage(dict, c.hex)), {.smooth = false});
    for (int side = 0; side < 2; ++side) {
      const unsigned want = side ? c.right : c.left;
      const int x = side ? 70 : 30;
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r.At(x, 50)[i], int((want >> (16 - 8 * i)) & 0xFF), c.tolerance)
            << "side " << side << " got " << std::hex << r.RGB(x, 50) << " " << r.errors;
    }
  }
}

TEST(ImageRenderTest, HugeScalesDrawInBoundedTime) {
  // A 1 × 1 image stretched over ten million points per side, and a
  // 4 × 4 one placed far off the page: both draw (or not) at once.
  Rendered r = RenderFirstPage(ImagePage("10000000 0 0 10000000 -5000000 -5000000",
                                              HexImage("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                                                       "00FF00>")));
  EXPECT_EQ(r.RGB(0, 0), 0x00FF00u) << r.errors;
  EXPECT_EQ(r.RGB(99, 99), 0x00FF00u);
  // A 40000-row image magnified so that only a sliver shows: only the rows
  // under the page are kept (the rest of the data is still read).
  std::string hex;
  for (int y = 0; y < 40000; ++y) hex += y < 20000 ? "00" : "FF";
  r = RenderFirstPage(
      ImagePage("100 0 0 400000 0 -199950",
                HexImage("/Width 1 /Height 40000 /BitsPerComponent 8 /ColorSpace /DeviceGray", hex + ">")),
      {.smooth = false});
  EXPECT_EQ(r.At(50, 20)[0], 0);    // above the middle: the first half's rows
  EXPECT_EQ(r.At(50, 80)[0], 255);  // below it: the second half's
}

TEST(ImageRenderTest, OneThreadAndManyThreadsDrawTheSameBytes) {
  // A rotated, shrunk, soft-masked RGB image straight onto a surface.
  const Int32 w = 517, h = 311;
  const std::vector<Byte> data = NoiseBytes(size_t(w) * h * 3, 99);
  auto draw = [&](int threads) {
    std::vector<UChar> buffer(200 * 160 * 4, 255);
    Render::Surface surface(buffer.data(), 200, 160, 200 * 4, Render::SurfaceKind::kBGRA);
    std::string errors;
    Render::ImageRenderer renderer(surface, [&](const std::string& e) { errors += e; });
    renderer.SetThreads(threads);
    Render::ImageDrawRequest request = RGBRequest(w, h, data);
    request.ctm = Common::Matrix2D(120, 40, -50, 100, 80, 10);
    renderer.Draw(request);
    EXPECT_EQ(errors, "");
    return buffer;
  };
  const std::vector<UChar> one = draw(1);
  EXPECT_EQ(one, draw(4));
  EXPECT_EQ(one, draw(8));
  EXPECT_NE(one, std::vector<UChar>(one.size(), 255));
}

// Large colour images are drawn in bands of device rows on the workers:
// every pixel is the one a single worker draws in one piece, upright or
// turned, smoothed or not, at part opacity and through a clip path's mask.
TEST(ImageRenderTest, LargeColourDrawsInBandsMatchOneWorker) {
  const Int32 w = 97, h = 61;
  const std::vector<Byte> data = NoiseBytes(size_t(w) * h * 3, 5);
  const Int32 sw = 1100, sh = 900;
  struct Case {
    const char* name;
    Common::Matrix2D ctm;
    bool smooth;
    double opacity;
    bool clip_path;
  };
  const Case cases[] = {
      {"upright, magnified", Common::Matrix2D(1050, 0, 0, -850, 20.3, 870.6), true, 1, false},
      {"upright, not smoothed", Common::Matrix2D(1000, 0, 0, -800, 40, 840), false, 1, false},
      {"upside down, part opacity", Common::Matrix2D(900, 0, 0, 700, 10.5, 30.25), true, 0.6, false},
      {"turned a quarter", Common::Matrix2D(0, 850, -1000, 0, 1050, 20), true, 1, false},
      {"through a clip path", Common::Matrix2D(1050, 0, 0, -850, 20, 870), true, 0.8, true},
      {"turned through a clip path", Common::Matrix2D(0, -850, 1000, 0, 40, 870), false, 1, true},
  };
  Render::ClipStack clips;
  auto draw = [&](const Case& c, int threads) {
    std::vector<UChar> buffer(size_t(sw) * sh * 4, 90);
    Render::Surface surface(buffer.data(), sw, sh, sw * 4, Render::SurfaceKind::kBGRA);
    surface.SetClip(Rect(2, 3.5, 1090, 880));
    if (c.clip_path) {
      // A fresh stack each draw: its mask is made on first use, by the draw.
      clips.Reset(UInt32(sw), UInt32(sh), true);
      Render::PathData triangle;
      triangle.MoveTo(15, 10);
      triangle.LineTo(1080.5, 300.25);
      triangle.LineTo(200.75, 890);
      triangle.Close();
      clips.Intersect(triangle, Common::Matrix2D(), Render::FillRule::kNonZero);
      surface.SetClipRegion(clips.Current());
    }
    std::string errors;
    Render::ImageRenderer renderer(surface, [&](const std::string& e) { errors += e; });
    renderer.SetThreads(threads);
    renderer.SetSmoothing(c.smooth);
    Render::ImageDrawRequest request = RGBRequest(w, h, data);
    request.ctm = c.ctm;
    request.opacity = c.opacity;
    renderer.Draw(request);
    EXPECT_EQ(errors, "");
    return buffer;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One worker draws the image in one piece.
    std::vector<UChar> one;
    tbb::task_arena single(1);
    single.execute([&] { one = draw(c, 0); });
    EXPECT_NE(one, std::vector<UChar>(one.size(), 90));
    for (const int threads : {4, 0}) {
      const std::vector<UChar> banded = draw(c, threads);
      size_t differ = 0, first = banded.size();
      for (size_t i = 0; i < banded.size(); ++i)
        if (banded[i] != one[i]) {
          ++differ;
          first = std::min(first, i);
        }
      EXPECT_EQ(differ, 0u) << "threads " << threads << ", first at pixel (" << first / 4 % sw << ", "
                            << first / 4 / sw << ")";
    }
  }
}

// 1-bit images are held compactly and expanded when drawn, in bands of
// rows once large (reduced grays are sampled from one byte a pixel): the
// pixels are those of the same picture as 8-bit samples drawn in one
// piece, for every orientation, scale, filter and surface kind, and with
// data that ends early.
TEST(ImageRenderTest, OneBitImagesDrawnInBandsGiveTheEightBitPixels) {
  const Int32 w = 203, h = 157;
  std::vector<Byte> bits(size_t((w + 7) / 8) * h), bytes(size_t(w) * h);
  UInt32 seed = 7;
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const bool on = (seed >> 24) % 8 < UInt32((x / 25 + y / 20) % 8);
      if (on) bits[size_t(y) * ((w + 7) / 8) + size_t(x / 8)] |= Byte(0x80 >> (x % 8));
      bytes[size_t(y) * w + size_t(x)] = on ? 255 : 0;
    }
  struct Case {
    const char* name;
    Common::Matrix2D ctm;
  };
  const Case cases[] = {
      {"upright, magnified", Common::Matrix2D(300, 0, 0, -240, 5, 245)},
      {"upside down, shrunk", Common::Matrix2D(90, 0, 0, 70, 20, 30)},
      {"shrunk 4 times", Common::Matrix2D(50, 0, 0, -39, 100, 150)},
      {"turned, near size", Common::Matrix2D(0, 190, -150, 0, 200, 20)},
      {"turned the other way, shrunk", Common::Matrix2D(0, -60, 80, 0, 30, 200)},
      {"rotated", Common::Matrix2D(120, 40, -50, 100, 80, 10)},
  };
  bool cmyk = false, short_data = false;
  auto draw = [&](const Common::Matrix2D& ctm, bool one_bit, bool mask, bool smooth, bool bands) {
    std::vector<UChar> buffer(260 * 250 * 4, 200);
    Render::Surface surface(buffer.data(), 260, 250, 260 * 4,
                            cmyk ? Render::SurfaceKind::kCMYK : Render::SurfaceKind::kBGRA);
    surface.SetClip(Rect(3, 4, 250, 240));
    std::string errors;
    Render::ImageRenderer renderer(surface, [&](const std::string& e) { errors += e; });
    renderer.SetSmoothing(smooth);
    if (bands) renderer.SetBanding({0, 9, 0});
    Render::ImageDrawRequest request;
    request.setup.width = w;
    request.setup.height = h;
    request.setup.bpc = one_bit ? 1 : 8;
    request.setup.cs = ColorSpace::CreateDeviceGray();
    request.setup.is_mask = mask;
    request.setup.stencil_fill = {200, 30, 10};
    const std::vector<Byte>& data = one_bit ? bits : bytes;
    // Short data: the rows past it are left unpainted.
    const size_t rows = short_data ? size_t(h) * 2 / 3 : size_t(h);
    const size_t size = rows * (one_bit ? size_t(w + 7) / 8 : size_t(w));
    request.source = std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(size));
    request.ctm = ctm;
    renderer.Draw(request);
    EXPECT_EQ(errors, "");
    const Rect clip = surface.GetBaseClip();
    EXPECT_EQ(clip.x1, 3);
    EXPECT_EQ(clip.y2, 240);
    return buffer;
  };
  for (const int variant : {0, 1, 2}) {
    for (const Case& c : cases)
      for (bool smooth : {true, false}) {
        cmyk = variant == 1;
        short_data = variant == 2;
        SCOPED_TRACE(std::string(c.name) + (smooth ? "" : ", not smoothed") + (cmyk ? ", CMYK" : "") +
                     (short_data ? ", short data" : ""));
        const std::vector<UChar> eight = draw(c.ctm, false, false, smooth, false);
        EXPECT_NE(eight, std::vector<UChar>(eight.size(), 200));
        EXPECT_EQ(draw(c.ctm, true, false, smooth, false), eight);
        EXPECT_EQ(draw(c.ctm, true, false, smooth, true), eight);
        // A stencil has no 8-bit twin: in bands as in one piece.
        const std::vector<UChar> stencil = draw(c.ctm, true, true, smooth, false);
        EXPECT_NE(stencil, std::vector<UChar>(stencil.size(), 200));
        EXPECT_EQ(draw(c.ctm, true, true, smooth, true), stencil);
      }
  }
}

// A shrunk draw takes the smallest level with 1.25 samples a device pixel
// or more along both of the image's axes, or with as many samples as
// pixels (up to half a sample more); each block of that level onto one whole
// device pixel is drawn block for pixel when the levels are block means.
TEST(ImageRenderTest, ShrunkDrawsTakeTheSmallestLevelThatCoversTheDevice) {
  using M = Common::Matrix2D;
  struct Case {
    const char* name;
    UInt32 w, h;
    M ctm;
    bool box_levels;
    bool smooth;
    int level;
    bool block_per_pixel;
  };
  const Case cases[] = {
      {"halved, upright", 64, 48, M(32, 0, 0, -24, 10, 40), true, true, 1, true},
      {"halved, upside down and mirrored", 64, 48, M(-32, 0, 0, 24, 42, 16), true, true, 1, true},
      {"halved, turned", 64, 48, M(0, 32, -24, 0, 50, 10), true, true, 1, true},
      {"halved by a decoder that scales", 64, 48, M(32, 0, 0, -24, 10, 40), false, true, 1, false},
      {"halved, not smoothed", 64, 48, M(32, 0, 0, -24, 10, 40), true, false, 0, false},
      {"halved, off whole pixels by 2e-5", 64, 48, M(32, 0, 0, -24.00000001, 10, 40 + 2e-5), true, true, 1, true},
      {"halved, off whole pixels by 2e-4", 64, 48, M(32, 0, 0, -24, 10 + 2e-4, 40), true, true, 1, false},
      {"halved, off by half a pixel", 64, 48, M(32, 0, 0, -24, 10, 40.5), true, true, 1, false},
      {"shrunk 2.2 times (footprints drift across the blocks)", 88, 66, M(40, 0, 0, -30, 10, 40), true, true, 0,
       false},
      {"shrunk 2.5 times", 80, 60, M(32, 0, 0, -24, 10, 40), true, true, 1, false},
      {"shrunk 3.33 times (the area-averaging page)", 150, 60, M(45, 0, 0, -18, 10, 30), true, true, 1, false},
      {"halved across, shrunk 3 times down", 64, 72, M(32, 0, 0, -24, 10, 40), true, true, 1, false},
      {"odd width, halved", 65, 48, M(32.5, 0, 0, -24, 10, 40), true, true, 1, false},
      {"rotated, shrunk 2.26 times", 64, 48, M(20, 20, -15, 15, 50, 10), true, true, 0, false},
      {"shrunk 4 times by a decoder that scales", 128, 96, M(32, 0, 0, -24, 10, 40), false, true, 2, false},
      {"shrunk 4 times", 128, 96, M(32, 0, 0, -24, 10, 40), true, true, 2, true},
      {"shrunk 5 times", 160, 120, M(32, 0, 0, -24, 10, 40), true, true, 2, false},
      {"shrunk 8 times", 256, 192, M(32, 0, 0, -24, 10, 40), true, true, 3, true},
      {"shrunk 9 times", 288, 216, M(32, 0, 0, -24, 10, 40), true, true, 2, false},
      {"one sample wide, shrunk 100 times down", 1, 1000, M(10, 0, 0, -10, 10, 40), true, true, 6, false},
      {"two samples drawn 1.5 pixels wide (one would be magnified)", 2, 2, M(1.5, 0, 0, -1.5, 10, 40), true, true, 0,
       false},
      {"odd size halved, a hair larger", 65, 49, M(32.5001, 0, 0, -24.5001, 10, 40), true, true, 1, false},
  };
  for (const Case& c : cases) {
    const Render::ImageViewPlan plan =
        Render::PlanImageView(c.w, c.h, c.ctm, 100, 60, c.smooth, 4, UInt64(1) << 30, c.box_levels);
    EXPECT_EQ(plan.level, c.level) << c.name;
    EXPECT_EQ(plan.block_per_pixel, c.block_per_pixel) << c.name;
  }
}

// At exactly half size on whole pixels each device pixel is one 2 × 2
// block: the halved level's block mean, rounded once, is the whole image's
// box filter. Compared with the whole image's box filter drawn 2e-4 of a
// pixel away, from every sample, which moves each mean by under 0.1 of a
// level (means of
// 2 × 2 whole values lie a quarter level apart): the same bytes but where
// the block's mean lies on a half level, which the moved draw may round
// down and the block mean rounds up. So no byte moves by more than 1, and
// only pixels whose block mean lies on a half level move.
TEST(ImageRenderTest, HalvedDrawsGiveTheWholeImagesBoxFilter) {
  const Int32 w = 64, h = 48;
  const std::vector<Byte> gray = NoiseBytes(size_t(w) * h, 31);
  auto draw = [&](const Common::Matrix2D& ctm, bool cmyk, int threads) {
    std::vector<UChar> buffer(100 * 60 * 4, 200);
    Render::Surface surface(buffer.data(), 100, 60, 100 * 4,
                            cmyk ? Render::SurfaceKind::kCMYK : Render::SurfaceKind::kBGRA);
    std::string errors;
    Render::ImageRenderer renderer(surface, [&](const std::string& e) { errors += e; });
    renderer.SetThreads(threads);
    Render::ImageDrawRequest request;
    request.setup.width = w;
    request.setup.height = h;
    request.setup.bpc = 8;
    request.setup.comps = 1;
    request.setup.cs = ColorSpace::CreateDeviceGray();
    request.source = std::make_unique<Filters::ExtBufInputFilter>(gray.data(), UInt32(gray.size()));
    request.ctm = ctm;
    renderer.Draw(request);
    EXPECT_EQ(errors, "");
    return buffer;
  };
  // The whole image's box filter, drawn from every sample.
  auto draw_whole = [&](const Common::Matrix2D& ctm, bool cmyk) {
    std::vector<UChar> buffer(100 * 60 * 4, 200);
    Render::Surface surface(buffer.data(), 100, 60, 100 * 4,
                            cmyk ? Render::SurfaceKind::kCMYK : Render::SurfaceKind::kBGRA);
    ImageRowSetup setup;
    setup.width = w;
    setup.height = h;
    setup.bpc = 8;
    setup.comps = 1;
    setup.cs = ColorSpace::CreateDeviceGray();
    ReducedImage image(setup, cmyk ? RowLayout::kCMYKA : RowLayout::kBGRA);
    EXPECT_TRUE(image.Decode(std::make_unique<Filters::ExtBufInputFilter>(gray.data(), UInt32(gray.size())), 0,
                             {0, 0, UInt32(w), UInt32(h)}, ReducedImage::Options()));
    const Render::Surface::ImageView view = Render::MakeView(image, UInt32(w), UInt32(h));
    Render::Surface::ImageDrawParams params;
    params.filter = params.mask_filter = Render::ImageFilter::kArea;
    surface.DrawImage(view, nullptr, ctm, params);
    return buffer;
  };
  const Common::Matrix2D ctms[] = {Common::Matrix2D(32, 0, 0, -24, 10, 40), Common::Matrix2D(-32, 0, 0, 24, 42, 16),
                                   Common::Matrix2D(0, 32, -24, 0, 50, 10), Common::Matrix2D(0, -32, 24, 0, 60, 42)};
  for (const Common::Matrix2D& ctm : ctms)
    for (bool cmyk : {false, true}) {
      SCOPED_TRACE("ctm " + std::to_string(ctm.a) + " " + std::to_string(ctm.b) + (cmyk ? " CMYK" : ""));
      const std::vector<UChar> halved = draw(ctm, cmyk, 1);
      Common::Matrix2D off = ctm;
      off.h += 2e-4;
      const std::vector<UChar> whole = draw_whole(off, cmyk);
      int worst = 0;
      size_t moved = 0, painted = 0, moved_off_half = 0;
      const Common::Matrix2D inv = ctm.Inverse();
      for (size_t i = 0; i < halved.size(); ++i) {
        worst = std::max(worst, std::abs(int(halved[i]) - int(whole[i])));
        moved += halved[i] != whole[i];
        painted += whole[i] != 200;
        if (halved[i] == whole[i]) continue;
        // A block's mean lies on a half level when its sum is 2 more than
        // a multiple of 4.
        double u = double(i / 4 % 100) + 0.5, v = double(i / 400) + 0.5;
        inv.TransformPoint(u, v);
        const Int32 bx = Int32(std::floor(u * w / 2)), by = Int32(std::floor((1 - v) * h / 2));
        int sum = 0;
        for (Int32 y = 2 * by; y < 2 * by + 2; ++y)
          for (Int32 x = 2 * bx; x < 2 * bx + 2; ++x) sum += gray[size_t(y * w + x)];
        moved_off_half += sum % 4 != 2;
      }
      EXPECT_LE(worst, 1);
      EXPECT_GT(painted, size_t(32 * 24 * 2));
      EXPECT_EQ(moved_off_half, 0u) << moved << " of " << painted << " bytes moved";
      EXPECT_EQ(draw(ctm, cmyk, 4), halved);
      if (cmyk) continue;
      // On gray, every pixel is its block's mean rounded half up (the whole
      // image's filter may round a half level down).
      size_t off_mean = 0, inside = 0;
      for (Int32 py = 0; py < 60; ++py)
        for (Int32 px = 0; px < 100; ++px) {
          double u = px + 0.5, v = py + 0.5;
          inv.TransformPoint(u, v);
          if (u <= 0 || u >= 1 || v <= 0 || v >= 1) continue;
          const Int32 bx = Int32(u * w / 2), by = Int32((1 - v) * h / 2);
          const int sum = gray[size_t(2 * by * w + 2 * bx)] + gray[size_t(2 * by * w + 2 * bx + 1)] +
                          gray[size_t((2 * by + 1) * w + 2 * bx)] + gray[size_t((2 * by + 1) * w + 2 * bx + 1)];
          ++inside;
          off_mean += halved[size_t(py * 100 + px) * 4] != (sum + 2) / 4;
        }
      EXPECT_EQ(inside, size_t(32 * 24));
      EXPECT_EQ(off_mean, 0u);
    }
}

TEST(ImageRenderTest, HalvedPagesWithSoftMasksCompositeTheBlockMeans) {
  // A gray image and its soft mask, both 64 × 48, halved onto whole
  // pixels of a page over white: each pixel is the image block's mean
  // painted at the mask block's mean (each rounded once, then blended).
  const int w = 64, h = 48;
  std::vector<int> gray(size_t(w * h)), mask(size_t(w * h));
  std::string gray_hex, mask_hex;
  UInt32 seed = 5;
  auto hex = [](int v) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 15]};
  };
  for (int i = 0; i < w * h; ++i) {
    seed = seed * 1664525u + 1013904223u;
    gray[size_t(i)] = int(seed >> 24);
    mask[size_t(i)] = int(seed >> 16 & 255);
    gray_hex += hex(gray[size_t(i)]);
    mask_hex += hex(mask[size_t(i)]);
  }
  const Rendered r = RenderFirstPage(
      ImagePage("32 0 0 24 10 10",
                HexImage("/Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 6 0 R",
                         gray_hex + ">"),
                {HexImage("/Width 64 /Height 48 /BitsPerComponent 8 /ColorSpace /DeviceGray", mask_hex + ">")}));
  EXPECT_EQ(r.errors, "");
  auto block_mean = [&](const std::vector<int>& v, int bx, int by) {
    const int sum = v[size_t(2 * by * w + 2 * bx)] + v[size_t(2 * by * w + 2 * bx + 1)] +
                    v[size_t((2 * by + 1) * w + 2 * bx)] + v[size_t((2 * by + 1) * w + 2 * bx + 1)];
    return (sum + 2) / 4;
  };
  int worst = 0;
  // The image's top row is at user y 34: device row 66.
  for (int by = 0; by < h / 2; ++by)
    for (int bx = 0; bx < w / 2; ++bx) {
      const double g = block_mean(gray, bx, by), a = block_mean(mask, bx, by) / 255.0;
      const double want = 255 * (1 - a) + g * a;
      worst = std::max(worst, int(std::lround(std::fabs(r.At(10 + bx, 66 + by)[0] - want))));
    }
  EXPECT_LE(worst, 1);
  EXPECT_EQ(r.RGB(9, 70), 0xFFFFFFu);
  EXPECT_EQ(r.RGB(42, 70), 0xFFFFFFu);
}

TEST(ImageRenderTest, FilterRules) {
  using Render::ImageFilter;
  Render::ImageFilterRequest r;
  r.scale = 3;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kNearest);
  r.interpolate = true;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kBilinear);
  r.smoothing = false;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kNearest);
  r = Render::ImageFilterRequest();
  r.scale = 1.5;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kBilinear);
  r.scale = 0.3;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kArea);
  r.one_bit = true;
  r.scale = 1.5;
  r.smoothing = false;
  EXPECT_EQ(Render::ChooseImageFilter(r), ImageFilter::kNearest);
  // The scale is the larger axis, in device pixels per sample.
  EXPECT_DOUBLE_EQ(Render::ImageScale(Common::Matrix2D(0, 40, -10, 0, 0, 0), 20, 10), 2.0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
