// Transparency: constant alpha, blend modes, soft masks and transparency
// groups in small documents made here, with pixels checked where each
// paint lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PDF/ColorSpace.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/PageRenderer.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;
using Rendered = testing::RenderedPage;

// A form XObject stream with `dict` entries and `content`.
std::string Form(const std::string& dict, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + dict + " /Length " +
         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

TEST(TransparencyTest, InkAlphaComesFromTheLeastInkShowingThrough) {
  using Render::InkAlphaFromLayers;
  struct Case {
    std::vector<UChar> light, dark;
    UChar alpha;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255, 255}, 0},          // nothing painted
      {{10, 20, 30, 40}, {10, 20, 30, 40}, 255},        // opaque
      {{0, 0, 0, 0}, {128, 200, 255, 140}, 127},        // the least difference decides
      {{100, 0, 0, 0}, {90, 255, 255, 255}, 255},       // a darker light layer counts as none
      {{255, 255, 255, 255}, {255, 255, 255, 255}, 255},
  };
  for (const Case& c : cases) {
    UChar a = 7;
    InkAlphaFromLayers(c.light.data(), c.dark.data(), &a, 1);
    EXPECT_EQ(a, c.alpha);
  }
  // Many pixels at once (whole blocks and the ones past them), each as the
  // formula gives it alone.
  const size_t n = 1037;
  std::vector<UChar> light(n * 4), dark(n * 4), alpha(n, 7);
  unsigned seed = 12345;
  for (size_t i = 0; i < n * 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    light[i] = static_cast<UChar>(seed >> 16);
    dark[i] = static_cast<UChar>(i % 7 == 0 ? light[i] - (seed >> 28) : std::max<int>(light[i], (seed >> 8) & 255));
  }
  InkAlphaFromLayers(light.data(), dark.data(), alpha.data(), n);
  for (size_t i = 0; i < n; ++i) {
    int through = 255;
    for (int c = 0; c < 4; ++c) through = std::min(through, std::max(0, dark[i * 4 + c] - light[i * 4 + c]));
    ASSERT_EQ(alpha[i], 255 - through) << i;
  }
}

TEST(TransparencyTest, InkOfPartlyCoveredPixelsIsDividedByTheirAlpha) {
  using Render::UnpremultiplyInk;
  struct Case {
    std::vector<UChar> ink;
    UChar alpha;
    std::vector<UChar> want;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, 255, {10, 20, 30, 40}},  // opaque: as it is
      {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},            // untouched
      {{64, 0, 128, 1}, 128, {128, 0, 255, 2}},   // rounded to nearest
      {{200, 3, 0, 255}, 100, {255, 8, 0, 255}},  // at most full ink
      {{1, 0, 0, 0}, 1, {255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<UChar> ink = c.ink;
    UnpremultiplyInk(ink.data(), &c.alpha, 1);
    EXPECT_EQ(ink, c.want) << int(c.alpha);
  }
  // Runs of opaque and untouched pixels, partly covered ones among them at
  // every place of a block of eight and past the last block.
  const size_t n = 203;
  std::vector<UChar> alpha(n), ink(n * 4);
  for (size_t i = 0; i < n; ++i) {
    alpha[i] = static_cast<UChar>(i % 29 == 5 || i % 31 == 0 || i > 197 ? 1 + (i * 37) % 254 : (i / 16) % 2 ? 255 : 0);
    for (int c = 0; c < 4; ++c) ink[i * 4 + c] = alpha[i] ? static_cast<UChar>((i * 13 + c * 61) % (alpha[i] + 1)) : 0;
  }
  std::vector<UChar> want = ink;
  for (size_t i = 0; i < n; ++i) {
    const unsigned a = alpha[i];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 4; ++c) want[i * 4 + c] = static_cast<UChar>(std::min(255u, (want[i * 4 + c] * 255u + a / 2) / a));
  }
  UnpremultiplyInk(ink.data(), alpha.data(), n);
  EXPECT_EQ(ink, want);
}

TEST(TransparencyTest, ConstantAlphaForFillsAndStrokes) {
  // Red filled at ca 0.5 over white; a black line 20 wide stroked at CA
  // 0.25; ca does not touch the stroke nor CA the fill.
  const std::string pdf = OnePage(
      "/A gs 1 0 0 rg 0 0 50 100 re f 0 G 20 w 70 0 m 70 100 l S "
      "/B gs 0 0 1 rg 0 0 20 20 re f",
      "<< /ExtGState << /A << /ca 0.5 /CA 0.25 >> /B << /ca 1 /CA 0 >> >> >>");
  const Rendered r = RenderFirstPage(pdf);
  EXPECT_TRUE(r.Near(25, 40, {255, 128, 128}));
  EXPECT_TRUE(r.Near(70, 50, {191, 191, 191}));
  EXPECT_TRUE(r.Near(90, 50, {255, 255, 255}, 0));
  EXPECT_TRUE(r.Near(10, 90, {0, 0, 255}, 0));
}

TEST(TransparencyTest, TransparentPageKeepsStraightAlpha) {
  // On a transparent page the pixel takes the paint's colour and its alpha.
  const std::string pdf =
      OnePage("/A gs 1 0 0 rg 0 0 50 100 re f 0 0 1 rg 50 0 50 100 re f /B gs 0 1 0 rg 50 0 50 50 re f",
              "<< /ExtGState << /A << /ca 0.5 >> /B << /ca 0.5 /BM /Multiply >> >> >>");
  const Rendered r = RenderFirstPage(pdf, {.kind = PDFDraw::kRGBA, .transparent = true});
  EXPECT_TRUE(r.Near(25, 50, {255, 0, 0, 128}));
  // Two half-transparent paints: alpha 0.75; Multiply of green over blue
  // is black where both are, the source's own colour where only it is.
  // Colour = (0.5*0.5*blue + 0.5*(0.5*black + 0.5*green)) / 0.75.
  EXPECT_TRUE(r.Near(75, 75, {0, 85, 85, 191}));
  EXPECT_TRUE(r.Near(75, 25, {0, 0, 255, 128}));
  // Grey with alpha: the grey of the straight colour, the same alpha.
  Rendered g = RenderFirstPage(pdf, {.kind = PDFDraw::kGrayAlpha, .transparent = true});
  g.bpp = 2;
  EXPECT_TRUE(g.Near(25, 50, {76, 128}));
  EXPECT_TRUE(g.Near(75, 25, {29, 128}));
}

struct BlendCase {
  const char* mode;
  std::vector<int> rgb;
};

TEST(TransparencyTest, EveryBlendModeOverAnOpaqueBackdrop) {
  // Backdrop (0.8, 0.4, 0.2), source (0.5, 1, 0); the expected colours are
  // worked out by hand from the blend functions.
  const BlendCase cases[] = {
      {"Normal", {128, 255, 0}},      {"Compatible", {128, 255, 0}}, {"Multiply", {102, 102, 0}},
      {"Screen", {230, 255, 51}},     {"Difference", {77, 153, 51}}, {"Darken", {128, 102, 0}},
      {"Lighten", {204, 255, 51}},    {"ColorDodge", {255, 255, 51}}, {"ColorBurn", {153, 102, 0}},
      {"Exclusion", {128, 153, 51}},  {"HardLight", {204, 255, 0}},  {"Overlay", {204, 204, 0}},
      {"SoftLight", {204, 161, 10}},  {"Luminosity", {255, 167, 123}}, {"Color", {86, 172, 0}},
      {"Saturation", {255, 85, 1}},   {"Hue", {90, 167, 14}},        {"NoSuchMode", {128, 255, 0}},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string pdf = OnePage("0.8 0.4 0.2 rg 0 0 100 100 re f /A gs 0.5 1 0 rg 0 0 50 100 re f",
                                    std::string("<< /ExtGState << /A << /BM /") + c.mode + " >> >> >>");
    const Rendered r = RenderFirstPage(pdf);
    EXPECT_TRUE(r.Near(25, 50, c.rgb));
    EXPECT_TRUE(r.Near(75, 50, {204, 102, 51}));
  }
  // An array names the first mode known; with ca 0.5 the blended colour is
  // mixed half and half with the backdrop.
  const Rendered r = RenderFirstPage(OnePage("0.8 0.4 0.2 rg 0 0 100 100 re f /A gs 0.5 1 0 rg 0 0 50 100 re f",
                                             "<< /ExtGState << /A << /BM [/Foo /Multiply] /ca 0.5 >> >> >>"));
  EXPECT_TRUE(r.Near(25, 50, {153, 102, 26}));
}

TEST(TransparencyTest, BlendModesOnCMYKPagesWorkOnInk) {
  // Cyan multiplied over yellow gives both inks; no ink multiplied leaves
  // the backdrop.
  const std::string pdf = OnePage(
      "0 0 1 0 k 0 0 100 100 re f /A gs 1 0 0 0 k 0 0 50 100 re f /B gs 0 0 0 0 k 50 0 50 100 re f",
      "<< /ExtGState << /A << /BM /Multiply >> /B << /BM /Multiply >> >> >>");
  const Rendered r = RenderFirstPage(pdf, {.kind = PDFDraw::kCMYK});
  EXPECT_TRUE(r.Near(25, 50, {255, 0, 255, 0}));
  EXPECT_TRUE(r.Near(75, 50, {0, 0, 255, 0}));
}

TEST(TransparencyTest, LuminosityAndAlphaSoftMasks) {
  // The mask group paints white over the left half: black paint shows only
  // there. Object 5 is the mask group.
  const std::string white_left = Form("/Group << /S /Transparency /CS /DeviceRGB >>", "1 g 0 0 50 100 re f");
  const std::string paint = "/M gs 0 g 0 0 100 100 re f";
  {
    const Rendered r = RenderFirstPage(
        OnePage(paint, "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", {white_left}));
    EXPECT_TRUE(r.Near(25, 50, {0, 0, 0}));
    EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}));
  }
  {
    // An inverting transfer function turns it round.
    const Rendered r = RenderFirstPage(OnePage(
        paint,
        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] "
        "/C0 [1] /C1 [0] /N 1 >> >> >> >> >>",
        {white_left}));
    EXPECT_TRUE(r.Near(25, 50, {255, 255, 255}));
    EXPECT_TRUE(r.Near(75, 50, {0, 0, 0}));
  }
  {
    // Outside the group's box the backdrop colour decides: white lets the
    // paint through, the default black hides it.
    const std::string small = Form("/BBox [0 0 50 50] /Group << /S /Transparency /CS /DeviceRGB >>", "0.5 g 0 0 50 50 re f");
    const Rendered white_bc = RenderFirstPage(OnePage(
        paint, "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R /BC [1 1 1] >> >> >> >>", {small}));
    EXPECT_TRUE(white_bc.Near(25, 75, {128, 128, 128}));
    EXPECT_TRUE(white_bc.Near(75, 25, {0, 0, 0}));
    const Rendered no_bc = RenderFirstPage(
        OnePage(paint, "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", {small}));
    EXPECT_TRUE(no_bc.Near(25, 75, {128, 128, 128}));
    EXPECT_TRUE(no_bc.Near(75, 25, {255, 255, 255}));
  }
  {
    // An alpha mask takes the group's coverage, whatever its colour; /None
    // ends the mask.
    const Rendered r = RenderFirstPage(OnePage(
        paint + " /N gs 1 0 0 rg 0 0 100 20 re f",
        "<< /ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> /N << /SMask /None >> >> >>",
        {Form("/Group << /S /Transparency >>", "0 g 0 0 50 100 re f 0.5 0 0 0 k")}));
    EXPECT_TRUE(r.Near(25, 50, {0, 0, 0}));
    EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}));
    EXPECT_TRUE(r.Near(75, 90, {255, 0, 0}));
  }
  {
    // A CMYK mask group: black ink masks all, no ink lets all through.
    const Rendered r = RenderFirstPage(OnePage(
        paint, "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R /BC [0 0 0 0] >> >> >> >>",
        {Form("/Group << /S /Transparency /CS /DeviceCMYK >>", "0 0 0 1 k 0 0 50 100 re f")}));
    EXPECT_TRUE(r.Near(25, 50, {255, 255, 255}));
    EXPECT_TRUE(r.Near(75, 50, {0, 0, 0}));
  }
  {
    // The mask applies to images and text as well as paths.
    const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceRGB /Filter /ASCIIHexDecode /Length 7 >>\nstream\n0000FF>\nendstream";
    const Rendered r = RenderFirstPage(OnePage(
        "/M gs q 100 0 0 100 0 0 cm /Im Do Q",
        "<< /XObject << /Im 6 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
        {white_left, image}));
    EXPECT_TRUE(r.Near(25, 50, {0, 0, 255}));
    EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}));
  }
}

TEST(TransparencyTest, GroupsCompositeAsOneObject) {
  // Red and blue overlap in 30..70. Object 5 is the group form.
  const std::string content = "1 0 0 rg 0 0 70 100 re f 0 0 1 rg 30 0 70 100 re f";
  const std::string res = "<< /XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.5 >> >> >>";
  {
    // An isolated group at ca 0.5: the overlap is blue at half strength.
    const Rendered r =
        RenderFirstPage(OnePage("/H gs /G Do", res, {Form("/Group << /S /Transparency /I true >>", content)}));
    EXPECT_TRUE(r.Near(15, 50, {255, 128, 128}));
    EXPECT_TRUE(r.Near(50, 50, {128, 128, 255}));
    EXPECT_TRUE(r.Near(85, 50, {128, 128, 255}));
  }
  {
    // A plain form passes ca to each of its paints, so the overlap mixes.
    const Rendered r = RenderFirstPage(OnePage("/H gs /G Do", res, {Form("", content)}));
    EXPECT_TRUE(r.Near(50, 50, {128, 64, 191}));
  }
  {
    // A non-isolated group at ca 0.5 looks the same over an opaque page.
    const Rendered r = RenderFirstPage(OnePage("/H gs /G Do", res, {Form("/Group << /S /Transparency >>", content)}));
    EXPECT_TRUE(r.Near(50, 50, {128, 128, 255}));
    EXPECT_TRUE(r.Near(15, 50, {255, 128, 128}));
  }
  for (const char* isolated : {"true", "false"}) {
    // On a transparent page both kinds keep the group's colour and give it
    // the group's alpha; ca above 1 counts as 1.
    SCOPED_TRACE(isolated);
    const std::string group = Form(std::string("/Group << /S /Transparency /I ") + isolated + " >>", content);
    const Rendered half = RenderFirstPage(OnePage("/H gs /G Do", res, {group}),
                                          {.kind = PDFDraw::kRGBA, .transparent = true});
    EXPECT_TRUE(half.Near(15, 50, {255, 0, 0, 128}));
    EXPECT_TRUE(half.Near(50, 50, {0, 0, 255, 128}));
    const Rendered full = RenderFirstPage(
        OnePage("/H gs /G Do", "<< /XObject << /G 5 0 R >> /ExtGState << /H << /ca 2.0 /BM /Multiply >> >> >>", {group}),
        {.kind = PDFDraw::kRGBA, .transparent = true});
    EXPECT_TRUE(full.Near(50, 50, {0, 0, 255, 255}));
  }
  {
    // On a CMYK page: cyan then magenta in an isolated group at ca 0.5.
    const Rendered r = RenderFirstPage(
        OnePage("/H gs /G Do", res,
                {Form("/Group << /S /Transparency /I true >>", "1 0 0 0 k 0 0 70 100 re f 0 1 0 0 k 30 0 70 100 re f")}),
        {.kind = PDFDraw::kCMYK});
    EXPECT_TRUE(r.Near(15, 50, {128, 0, 0, 0}));
    EXPECT_TRUE(r.Near(50, 50, {0, 128, 0, 0}));
    EXPECT_TRUE(r.Near(85, 50, {0, 128, 0, 0}));
  }
}

TEST(TransparencyTest, OpaquePaintInABlendStateKeepsItsLevel) {
  // An opaque 0.4 grey is 102 whether drawn plainly, in a group of either
  // kind or at ca 1 in Multiply over white; the blend path once made it 103.
  const std::string grey = "0.4 g 0 0 50 100 re f";
  const std::string res = "<< /XObject << /G 5 0 R >> /ExtGState << /M << /ca 1 /CA 1 /BM /Multiply >> >> >>";
  for (const char* group : {"/Group << /S /Transparency /I true >>", "/Group << /S /Transparency >>"}) {
    SCOPED_TRACE(group);
    const Rendered r = RenderFirstPage(OnePage("/G Do", res, {Form(group, grey)}));
    EXPECT_TRUE(r.Near(25, 50, {102, 102, 102}, 0));
    EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}, 0));
  }
  const Rendered m = RenderFirstPage(OnePage("/M gs " + grey, res, {Form("", "")}));
  EXPECT_TRUE(m.Near(25, 50, {102, 102, 102}, 0));
  EXPECT_TRUE(m.Near(75, 50, {255, 255, 255}, 0));
  // On ink: full black, then 0.6 black in a group takes it down to 153.
  const Rendered k = RenderFirstPage(
      OnePage("0 0 0 1 k 0 0 100 100 re f /G Do", res,
              {Form("/Group << /S /Transparency /I true >>", "0 0 0 0.6 k 0 0 50 100 re f")}),
      {.kind = PDFDraw::kCMYK});
  EXPECT_TRUE(k.Near(25, 50, {0, 0, 0, 153}, 0));
  EXPECT_TRUE(k.Near(75, 50, {0, 0, 0, 255}, 0));
}

TEST(TransparencyTest, IsolatedGroupsBlendWithoutTheBackdrop) {
  // A Multiply paint inside the group: in a non-isolated group it darkens
  // the red page under it; in an isolated one it has nothing to multiply
  // and shows its own grey.
  const std::string inner = "/M gs 0.5 g 0 0 100 100 re f";
  const std::string res = "<< /XObject << /G 5 0 R >> /ExtGState << /H << /ca 1 >> >> >>";
  for (bool isolated : {false, true}) {
    SCOPED_TRACE(isolated ? "isolated" : "non-isolated");
    const std::string group =
        Form(std::string("/Group << /S /Transparency /I ") + (isolated ? "true" : "false") +
                 " >> /Resources << /ExtGState << /M << /BM /Multiply >> >> >>",
             inner);
    // The group is drawn with ca 0.999 so that it takes the offscreen path
    // in both cases.
    const Rendered r = RenderFirstPage(OnePage("1 0 0 rg 0 0 100 100 re f /H gs /G Do",
                                               "<< /XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.999 >> >> >>",
                                               {group}));
    if (isolated)
      EXPECT_TRUE(r.Near(50, 50, {128, 128, 128}));
    else
      EXPECT_TRUE(r.Near(50, 50, {128, 0, 0}));
    (void)res;
  }
  // Drawn plainly (ca 1, Normal), an isolated group still keeps the
  // Multiply inside it, also when it sits in a nested form.
  const std::string nested_multiply =
      Form("/Resources << /ExtGState << /M << /BM /Multiply >> >> >>", inner);
  const std::string outer = Form("/Group << /S /Transparency /I true >> /Resources << /XObject << /F 6 0 R >> >>", "/F Do");
  const Rendered r = RenderFirstPage(OnePage("1 0 0 rg 0 0 100 100 re f /G Do", "<< /XObject << /G 5 0 R >> >>",
                                             {outer, nested_multiply}));
  EXPECT_TRUE(r.Near(50, 50, {128, 128, 128}));
  // Without blending inside, the same group draws straight onto the page.
  const Rendered plain =
      RenderFirstPage(OnePage("1 0 0 rg 0 0 100 100 re f /G Do", "<< /XObject << /G 5 0 R >> >>",
                              {Form("/Group << /S /Transparency /I true >>", "0 0 1 rg 0 0 50 100 re f")}));
  EXPECT_TRUE(plain.Near(25, 50, {0, 0, 255}));
  EXPECT_TRUE(plain.Near(75, 50, {255, 0, 0}));
}

TEST(TransparencyTest, NonIsolatedGroupInABlendModeBlendsItsContentWithThePage) {
  // A grey page; the non-isolated group, composited in Multiply, screens
  // a darker grey over what lies under it. The screen sees the page and
  // gives a lighter grey than either, which then multiplies with the page.
  // 0.5 screen 0.25 = 0.625; 0.625 x 0.5 = 0.3125.
  const std::string group = Form("/Group << /S /Transparency /I false >> /Resources << /ExtGState << /S << /BM /Screen >> >> >>",
                                 "/S gs 0.25 g 0 0 50 100 re f");
  const Rendered r = RenderFirstPage(OnePage("0.5 g 0 0 100 100 re f /B gs /G Do",
                                             "<< /XObject << /G 5 0 R >> /ExtGState << /B << /BM /Multiply >> >> >>",
                                             {group}));
  EXPECT_TRUE(r.Near(25, 50, {80, 80, 80}, 3));
  EXPECT_TRUE(r.Near(75, 50, {128, 128, 128}, 2));
}

TEST(TransparencyTest, CMYKGroupsBlendInInkOnRGBPages) {
  // Half-strength cyan in a group that blends in CMYK: over the white page
  // it is half the ink, converted once; in an isolated group it is full
  // ink converted, then mixed half and half with the page.
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  auto rgb_of = [&cmyk](Byte c) {
    const Byte in[4] = {c, 0, 0, 0};
    Byte out[3];
    cmyk.Convert2RGB(in, 4, out);
    return std::vector<int>{out[0], out[1], out[2]};
  };
  for (bool isolated : {false, true}) {
    SCOPED_TRACE(isolated ? "isolated" : "non-isolated");
    const std::string group =
        Form(std::string("/Group << /S /Transparency /CS /DeviceCMYK /I ") + (isolated ? "true" : "false") +
                 " >> /Resources << /ExtGState << /A << /ca 0.5 >> >> >>",
             "/A gs 1 0 0 0 k 0 0 50 100 re f");
    const Rendered r = RenderFirstPage(OnePage("/G Do", "<< /XObject << /G 5 0 R >> >>", {group}));
    std::vector<int> want = rgb_of(isolated ? 255 : 128);
    if (isolated)
      for (int& v : want) v = (v + 255 + 1) / 2;
    EXPECT_TRUE(r.Near(25, 50, want, 3));
    EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}, 0));
  }
}

TEST(TransparencyTest, IsolatedGroupsOnInkCompositeWhatTheyPainted) {
  // An isolated group on a CMYK page keeps its own alpha; only the box of
  // what it painted goes back onto the page, out to its last row and
  // column. Half cyan over 20% black leaves half the black; around it the
  // page stays as it was.
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<int, int>> painted, bare;
  } cases[] = {
      {"corners apart", "/A gs 1 0 0 0 k 40 0 10 10 re f 90 90 10 10 re f", {{40, 99}, {49, 90}, {90, 9}, {99, 0}},
       {{39, 99}, {50, 90}, {89, 5}, {45, 50}, {95, 10}}},
      {"one pixel", "/A gs 1 0 0 0 k 99 0 1 1 re f", {{99, 99}}, {{98, 99}, {99, 98}}},
      {"the whole group", "/A gs 1 0 0 0 k 0 0 100 100 re f", {{0, 0}, {99, 99}, {50, 50}}, {}},
      {"nothing", "/A gs 1 0 0 0 k 0 0 0 0 re f", {}, {{0, 0}, {50, 50}, {99, 99}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string group = Form("/Group << /S /Transparency /I true >> /Resources << /ExtGState << /A << /ca 0.5 "
                                   ">> >> >>",
                                   c.content);
    const Rendered r = RenderFirstPage(
        OnePage("0 0 0 0.2 k 0 0 100 100 re f /G Do", "<< /XObject << /G 5 0 R >> >>", {group}),
        {.kind = PDFDraw::kCMYK});
    for (auto [x, y] : c.painted) EXPECT_TRUE(r.Near(x, y, {128, 0, 0, 26}, 1)) << x << "," << y;
    for (auto [x, y] : c.bare) EXPECT_TRUE(r.Near(x, y, {0, 0, 0, 51}, 0)) << x << "," << y;
  }
}

TEST(TransparencyTest, IsolatedGroupsOnInkStartEmptyOneAfterAnother) {
  // Three isolated groups of the page's size on a CMYK page, one after
  // another: each starts from nothing, whatever the one before painted
  // (the second holds a knockout group, which writes its pixels itself,
  // where the first painted too: its cyan must not come back there).
  const std::string res = " /Resources << /ExtGState << /A << /ca 0.5 >> >> >>";
  const std::string first = Form("/Group << /S /Transparency /I true >>" + res, "/A gs 1 0 0 0 k 0 0 100 100 re f");
  const std::string inner = Form("/Group << /S /Transparency /I true /K true >>" + res,
                                 "/A gs 0 1 0 0 k 40 0 30 100 re f 0 1 0 0 k 50 0 20 100 re f");
  const std::string second =
      Form("/Group << /S /Transparency /I true >> /Resources << /XObject << /K 7 0 R >> >>", "/K Do");
  const std::string third = Form("/Group << /S /Transparency /I true >>" + res, "/A gs 0 0 1 0 k 70 0 30 100 re f");
  const Rendered r = RenderFirstPage(OnePage("/G1 Do /G2 Do /G3 Do",
                                             "<< /XObject << /G1 5 0 R /G2 6 0 R /G3 8 0 R >> >>",
                                             {first, second, inner, third}),
                                     {.kind = PDFDraw::kCMYK});
  // Half the page's cyan shows under each later group's half ink.
  EXPECT_TRUE(r.Near(20, 50, {128, 0, 0, 0}, 1));
  EXPECT_TRUE(r.Near(45, 50, {64, 128, 0, 0}, 1));
  EXPECT_TRUE(r.Near(60, 50, {64, 128, 0, 0}, 1));  // knocked out, not 191, nor the first's cyan again
  EXPECT_TRUE(r.Near(85, 50, {64, 0, 128, 0}, 1));
}

TEST(TransparencyTest, SpareGroupBuffersHoldNoMoreThanTheirCap) {
  // A group of 97 points' height then one of the page's, near the spares'
  // cap (32 MiB) at this resolution: the second must not grow the first's
  // buffer, which would leave it holding twice that, outside the page's
  // accounting. Over the page on RGB, and isolated on ink.
  constexpr size_t kCap = size_t(32) << 20;
  struct Case {
    Int32 kind;
    const char* group;
  } cases[] = {{PDFDraw::kRGB, "/Group << /S /Transparency >>"},
               {PDFDraw::kCMYK, "/Group << /S /Transparency /I true >>"}};
  for (const Case& c : cases) {
    const std::string res = " /Resources << /ExtGState << /A << /ca 0.5 >> >> >>";
    const std::string small = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 97] " + std::string(c.group) + res +
                              " /Length 31 >>\nstream\n/A gs 1 0 0 0 k 0 0 100 97 re f\nendstream";
    const std::string large = Form(c.group + res, "/A gs 0 1 0 0 k 0 0 100 100 re f");
    const std::string pdf = OnePage("/A gs /G1 Do /G2 Do",
                                    "<< /XObject << /G1 5 0 R /G2 6 0 R >> /ExtGState << /A << /ca 0.5 >> >> >>",
                                    {small, large});
    // On a thread of its own, which has kept no spare before.
    Rendered r;
    size_t largest = 0;
    std::thread([&] {
      PDFDoc doc(pdf.data(), pdf.size());
      PDFDraw draw(72 * 28);  // 2800 pixels a side: 31,360,000 bytes a group
      r = testing::DrawPage(draw, doc.GetPage(1), c.kind);
      largest = Render::PageRenderer::LargestSpareForTesting();
    }).join();
    ASSERT_EQ(r.width, 2800) << c.kind;
    EXPECT_EQ(r.errors, "") << c.kind;
    EXPECT_GE(largest, size_t(31360000)) << c.kind;  // the larger group's buffer was kept
    EXPECT_LE(largest, kCap) << c.kind;
  }
}

TEST(TransparencyTest, GroupsOneAfterAnotherStartFromTheirOwnBackdrop) {
  // A group over the page, then a smaller one over the page, then an
  // isolated one composited in Multiply: each starts from the page under
  // it or from nothing, never from what the one before held.
  const std::string res = " /Resources << /ExtGState << /A << /ca 0.5 >> >> >>";
  const std::string over = Form("/Group << /S /Transparency >>" + res, "/A gs 1 0 0 rg 0 0 50 100 re f");
  const std::string small = "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Group << /S /Transparency >>" + res +
                            " /Length 30 >>\nstream\n/A gs 0 0 1 rg 0 0 40 40 re f\nendstream";
  const std::string isolated =
      Form("/Group << /S /Transparency /I true >>" + res, "/A gs 0 1 0 rg 60 0 40 100 re f");
  const Rendered r = RenderFirstPage(
      OnePage("0.8 g 0 0 100 100 re f /G1 Do /G2 Do /M gs /G3 Do",
              "<< /XObject << /G1 5 0 R /G2 6 0 R /G3 7 0 R >> /ExtGState << /M << /BM /Multiply >> >> >>",
              {over, small, isolated}));
  EXPECT_TRUE(r.Near(25, 20, {230, 102, 102}, 2));    // red over the grey
  EXPECT_TRUE(r.Near(25, 80, {115, 51, 179}, 2));     // and blue over that
  EXPECT_TRUE(r.Near(55, 50, {204, 204, 204}, 0));    // untouched
  EXPECT_TRUE(r.Near(80, 50, {102, 204, 102}, 2));    // green multiplied at half
}

TEST(TransparencyTest, KnockoutGroupsPaintOverTheInitialBackdrop) {
  // Half-transparent red then blue: in a knockout group the blue replaces
  // the red where they overlap instead of covering it.
  const std::string content = "/A gs 1 0 0 rg 0 0 70 100 re f 0 0 1 rg 30 0 70 100 re f";
  const std::string res = "<< /ExtGState << /A << /ca 0.5 >> >> >>";
  for (bool knockout : {false, true}) {
    SCOPED_TRACE(knockout ? "knockout" : "plain");
    const std::string group = Form(std::string("/Group << /S /Transparency /I true /K ") +
                                       (knockout ? "true" : "false") + " >> /Resources " + res,
                                   content);
    const Rendered r = RenderFirstPage(OnePage("/G Do", "<< /XObject << /G 5 0 R >> >>", {group}));
    EXPECT_TRUE(r.Near(15, 50, {255, 128, 128}));
    EXPECT_TRUE(r.Near(85, 50, {128, 128, 255}));
    if (knockout)
      EXPECT_TRUE(r.Near(50, 50, {128, 128, 255}));
    else
      EXPECT_TRUE(r.Near(50, 50, {128, 64, 191}));
  }
  // With alpha as shape the blue knocks the red out only by half: as much
  // red shows as without knockout, on RGB and CMYK pages.
  const std::string shape_group =
      Form("/Group << /S /Transparency /I true /K true >> /Resources << /ExtGState << /A << /ca 0.5 /AIS true >> >> >>",
           content);
  const std::string pdf = OnePage("/G Do", "<< /XObject << /G 5 0 R >> >>", {shape_group});
  const Rendered r = RenderFirstPage(pdf);
  EXPECT_TRUE(r.Near(15, 50, {255, 128, 128}));
  EXPECT_TRUE(r.Near(50, 50, {128, 64, 191}, 3));
  const Rendered ink = RenderFirstPage(pdf, {.kind = PDFDraw::kCMYK});
  EXPECT_TRUE(ink.Near(50, 50, {128, 191, 64, 0}, 3));
}

TEST(TransparencyTest, GroupsWithASoftMaskAndHostileBoxes) {
  // A group under a luminosity mask that lets its left half through.
  const std::string mask = Form("/Group << /S /Transparency /CS /DeviceRGB >>", "1 g 0 0 50 100 re f");
  const std::string group = Form("/Group << /S /Transparency /I true >>", "0 0 1 rg 0 0 100 100 re f");
  const Rendered r = RenderFirstPage(OnePage(
      "/M gs /G Do", "<< /XObject << /G 6 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
      {mask, group}));
  EXPECT_TRUE(r.Near(25, 50, {0, 0, 255}));
  EXPECT_TRUE(r.Near(75, 50, {255, 255, 255}));
  // Boxes of no area, enormous boxes and NaN matrices draw what is sound and
  // end.
  for (const char* box : {"[0 0 0 0]", "[-1e300 -1e300 1e300 1e300]", "[0 0 1e308 nan]"}) {
    SCOPED_TRACE(box);
    const std::string odd = "<< /Type /XObject /Subtype /Form /BBox " + std::string(box) +
                            " /Group << /S /Transparency /I true >> /Length 24 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream";
    const Rendered o = RenderFirstPage(
        OnePage("/H gs /G Do", "<< /XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.5 >> >> >>", {odd}));
    EXPECT_TRUE(o.Near(75, 25, {255, 255, 255}, 0));
  }
}

TEST(TransparencyTest, SelfReferringMasksAndGroupsEnd) {
  // A mask whose group sets the same mask, and a group that draws itself:
  // the nesting is cut off and the page still comes out.
  const std::string res = "<< /XObject << /G 5 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R "
                          "/BC [1 1 1] >> /ca 0.5 >> >> >>";
  const std::string group = "<< /Type /XObject /Subtype /Form /BBox [0 0 50 100] /Group << /S /Transparency /CS "
                            "/DeviceRGB >> /Resources " + res +
                            " /Length 34 >>\nstream\n/M gs 1 g 0 0 50 100 re f /G Do\nendstream";
  const Rendered r = RenderFirstPage(OnePage("/M gs 0 0 1 rg 0 0 100 100 re f /G Do", res, {group}));
  EXPECT_EQ(r.width, 100);
  EXPECT_TRUE(r.Near(75, 50, {128, 128, 255}));
}

TEST(BlendTest, SeparableAndNonSeparableIdentities) {
  // Multiply by white and Screen with black leave the backdrop; Difference
  // of equal colours is black; hue, saturation, colour and luminosity keep
  // a grey backdrop's luminosity under a grey source.
  const double b[3] = {0.2, 0.6, 0.9};
  const double white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
  double out[3];
  Render::BlendColors(2, b, white, out);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], b[i]);
  Render::BlendColors(3, b, black, out);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], b[i]);
  Render::BlendColors(4, b, b, out);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], 0);
  const double grey[3] = {0.5, 0.5, 0.5}, dark[3] = {0.2, 0.2, 0.2};
  for (Int32 mode : {14, 15, 16}) {
    Render::BlendColors(mode, grey, dark, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 0.5, 1e-9) << mode;
  }
  Render::BlendColors(13, grey, dark, out);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 0.2, 1e-9);
}

TEST(BlendTest, OpaqueBackdropTablesGiveEachModesOwnBlend) {
  // The byte tables are made per mode on first use; visited from the last
  // mode down, each must still hold its own mode's blend, at every pair of
  // backdrop and source levels (a table is made by halves for the modes
  // that are the same either way round, and rounded without std::lround).
  for (Int32 mode = 12; mode >= 2; --mode) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        UChar p[4] = {UChar(b), UChar(b), UChar(b), 255};
        const UChar colour[3] = {UChar(c), UChar(c), UChar(c)};
        Render::CompositeBGRA(p, colour, 255, mode);
        const double cb[3] = {b / 255.0, b / 255.0, b / 255.0}, cs[3] = {c / 255.0, c / 255.0, c / 255.0};
        double out[3];
        Render::BlendColors(mode, cb, cs, out);
        const int want = static_cast<int>(std::lround(std::clamp(out[0], 0.0, 1.0) * 255));
        // The first wrong entry of a mode is enough to tell.
        if (int(p[0]) != want || p[3] != 255) {
          ADD_FAILURE() << "mode " << mode << " backdrop " << b << " source " << c << ": " << int(p[0])
                        << " for " << want;
          b = 256;
          break;
        }
      }
    }
  }
}

TEST(BlendTest, SeparableModesFollowTheirFormulas) {
  // Each mode's blend written out here on its own, so that a fault in the
  // renderer's formula (which both its tables and BlendColors use) shows.
  struct Mode {
    Int32 mode;
    const char* name;
    double (*blend)(double cb, double cs);
  };
  const Mode modes[] = {
      {2, "Multiply", [](double cb, double cs) { return cb * cs; }},
      {3, "Screen", [](double cb, double cs) { return 1 - (1 - cb) * (1 - cs); }},
      {4, "Difference", [](double cb, double cs) { return cb > cs ? cb - cs : cs - cb; }},
      {5, "Darken", [](double cb, double cs) { return cb < cs ? cb : cs; }},
      {6, "Lighten", [](double cb, double cs) { return cb > cs ? cb : cs; }},
      {7, "ColorDodge",
       [](double cb, double cs) {
         if (cb == 0) return 0.0;
         if (cs == 1 || cb >= 1 - cs) return 1.0;
         return cb / (1 - cs);
       }},
      {8, "ColorBurn",
       [](double cb, double cs) {
         if (cb == 1) return 1.0;
         if (cs == 0 || 1 - cb >= cs) return 0.0;
         return 1 - (1 - cb) / cs;
       }},
      {9, "Exclusion", [](double cb, double cs) { return cb + cs - 2 * cb * cs; }},
      {10, "HardLight",
       [](double cb, double cs) { return cs <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs); }},
      {11, "Overlay", [](double cb, double cs) { return cb <= 0.5 ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs); }},
      {12, "SoftLight",
       [](double cb, double cs) {
         if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
         const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
         return cb + (2 * cs - 1) * (d - cb);
       }},
  };
  // Both ends, both sides of the middle and of a quarter, and a spread.
  std::vector<int> levels = {0, 1, 63, 64, 65, 127, 128, 129, 191, 254, 255};
  for (int v = 5; v < 255; v += 25) levels.push_back(v);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    for (int b : levels) {
      for (int c : levels) {
        const double cb = b / 255.0, cs = c / 255.0;
        const double want = m.blend(cb, cs);
        const double bs[3] = {cb, cb, cb}, ss[3] = {cs, cs, cs};
        double out[3];
        Render::BlendColors(m.mode, bs, ss, out);
        EXPECT_NEAR(out[0], want, 1e-12) << "backdrop " << b << " source " << c;
        // An opaque source over an opaque backdrop takes the blend alone.
        UChar p[4] = {UChar(b), UChar(b), UChar(b), 255};
        const UChar colour[3] = {UChar(c), UChar(c), UChar(c)};
        Render::CompositeBGRA(p, colour, 255, m.mode);
        EXPECT_NEAR(int(p[0]), want * 255, 0.5 + 1e-9) << "backdrop " << b << " source " << c;
        EXPECT_EQ(p[3], 255);
      }
    }
  }
}

TEST(BlendTest, InkSpansCompositeAsEachPixelAlone) {
  // A group's ink buffer of 4 × 3 pixels, rows 24 bytes apart (8 bytes past
  // each row's pixels), with an alpha of its own that varies by pixel; and a
  // buffer of another group beside it.
  constexpr UInt32 kWidth = 4, kHeight = 3;
  constexpr Int64 kStride = 24;
  struct Case {
    const char* what;
    size_t offset;  // the span's first byte in the buffer
    int len;
    bool other;     // in the other buffer
  };
  const Case cases[] = {{"within a row", kStride + 4, 3, false},
                        {"a whole row", 2 * kStride, 4, false},
                        {"past a row's pixels", 8, 4, false},
                        {"in another group's buffer", 0, 4, true}};
  for (Int32 mode : {1, 2, 11, 13}) {
    for (int constant : {255, 140}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode) + " alpha " + std::to_string(constant));
        std::vector<UChar> ink(size_t(kStride) * kHeight), other(64);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = UChar(i * 37 % 256);
        for (size_t i = 0; i < other.size(); ++i) other[i] = UChar(i * 53 % 256);
        Render::InkAlpha group;
        group.buffer = ink.data();
        group.stride = kStride;
        group.width = kWidth;
        group.height = kHeight;
        group.alpha = {0, 255, 90, 255, 12, 255, 200, 0, 255, 255, 128, 1};
        Render::PaintState paint;
        paint.blend = mode;
        paint.alpha = UChar(constant);
        paint.ink_alpha = &group;
        const UChar covers[4] = {255, 0, 77, 255};
        const UChar colour[4] = {30, 200, 0, 90};
        // Each pixel alone, on copies of both buffers and their alpha.
        std::vector<UChar> want_ink = ink, want_other = other;
        Render::InkAlpha want_group = group;
        want_group.buffer = want_ink.data();
        Render::PaintState alone = paint;
        alone.ink_alpha = &want_group;
        UChar* const start = (c.other ? other.data() : ink.data()) + c.offset;
        UChar* const want_start = (c.other ? want_other.data() : want_ink.data()) + c.offset;
        for (int i = 0; i < c.len; ++i)
          alone.CompositeInk(want_start + 4 * i, colour, Render::Mul255(covers[i], paint.alpha));
        paint.BlendSpan(start, 0, 0, c.len, covers, colour, true);
        EXPECT_EQ(ink, want_ink);
        EXPECT_EQ(other, want_other);
        EXPECT_EQ(group.alpha, want_group.alpha);
      }
    }
  }
}

struct MixCase {
  int backdrop, paint, alpha;
  Int32 mode;
  int bgra, cmyk;  // the byte expected on an RGB and on an ink backdrop
};

TEST(BlendTest, OpaqueMixRoundsToNearestBothWays) {
  // Expected: ((255 − a)·b + a·B(b, c)) / 255 in exact arithmetic, rounded
  // to nearest; on ink B works on the complements. A darkening step must
  // not come out one level light (opaque 0.4 grey over white is 102).
  const MixCase cases[] = {
      {255, 102, 255, 1, 102, 102}, {200, 128, 255, 2, 100, 228}, {255, 102, 255, 2, 102, 255},
      {0, 255, 255, 1, 255, 255},   {255, 0, 255, 1, 0, 0},       {200, 50, 128, 1, 125, 125},
      {50, 200, 128, 1, 125, 125},  {180, 20, 1, 1, 179, 179},    {180, 20, 254, 1, 21, 21},
      {77, 77, 200, 1, 77, 77},     {200, 128, 128, 2, 150, 214}, {100, 60, 255, 3, 136, 24},
      {90, 200, 255, 5, 90, 200},   {240, 30, 255, 4, 210, 45},   {200, 199, 255, 1, 199, 199},
      {10, 9, 100, 1, 10, 10},      {200, 128, 0, 2, 200, 200},   {200, 128, 255, 0, 128, 128},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.backdrop << " " << c.paint << " " << c.alpha << " mode " << c.mode);
    UChar px[4] = {UChar(c.backdrop), UChar(c.backdrop), UChar(c.backdrop), 255};
    const UChar colour[4] = {UChar(c.paint), UChar(c.paint), UChar(c.paint), UChar(c.paint)};
    Render::CompositeBGRA(px, colour, unsigned(c.alpha), c.mode);
    EXPECT_EQ(int(px[0]), c.bgra);
    EXPECT_EQ(int(px[2]), c.bgra);
    EXPECT_EQ(int(px[3]), 255);
    UChar ink[4] = {UChar(c.backdrop), UChar(c.backdrop), UChar(c.backdrop), UChar(c.backdrop)};
    Render::CompositeCMYK(ink, colour, unsigned(c.alpha), c.mode);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int(ink[i]), c.cmyk) << i;
  }
  // Separable modes work on each ink alone, at full alpha as at any other.
  for (Int32 mode = 0; mode <= 12; ++mode) {
    for (unsigned a : {255u, 254u, 77u}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " alpha " << a);
      const UChar backdrop[4] = {0, 90, 200, 255}, colour[4] = {255, 30, 120, 0};
      UChar ink[4];
      std::copy(backdrop, backdrop + 4, ink);
      Render::CompositeCMYK(ink, colour, a, mode);
      for (int i = 0; i < 4; ++i) {
        UChar alone[4] = {backdrop[i], backdrop[i], backdrop[i], backdrop[i]};
        const UChar paint[4] = {colour[i], colour[i], colour[i], colour[i]};
        Render::CompositeCMYK(alone, paint, a, mode);
        EXPECT_EQ(ink[i], alone[0]) << i;
      }
    }
  }
  // Every backdrop and paint byte in Normal at a few alphas; full alpha
  // gives the paint, none leaves the backdrop.
  for (unsigned a : {0u, 1u, 64u, 127u, 128u, 200u, 254u, 255u}) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        const int want = static_cast<int>(std::lround(((255.0 - a) * b + double(a) * c) / 255));
        UChar px[4] = {UChar(b), UChar(b), UChar(b), 255};
        UChar ink[4] = {UChar(b), UChar(b), UChar(b), UChar(b)};
        const UChar colour[4] = {UChar(c), UChar(c), UChar(c), UChar(c)};
        Render::CompositeBGRA(px, colour, a, 1);
        Render::CompositeCMYK(ink, colour, a, 1);
        ASSERT_EQ(int(px[1]), want) << a << " " << b << " " << c;
        ASSERT_EQ(int(ink[3]), want) << a << " " << b << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
