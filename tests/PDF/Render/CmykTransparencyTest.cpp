// Transparency on CMYK pages: soft masks and groups composited in ink.
// Small documents made here, 100 pt at 72 dpi, pixels checked as C, M, Y, K.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using Rendered = testing::RenderedPage;

std::string Form(const std::string& dict, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + dict + " /Length " +
         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

Rendered DrawCMYK(const std::string& pdf) {
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  return testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kCMYK);
}

TEST(CmykTransparencyTest, SoftMasksGiveTheInkOfThePaint) {
  // The mask paints white over the left half: the paint shows only there.
  const std::string white_left = Form("/Group << /S /Transparency /CS /DeviceRGB >>", "1 g 0 0 50 100 re f");
  struct Case {
    const char* paint;
    std::vector<int> ink;
  };
  const Case cases[] = {
      {"0 0 0 1 k", {0, 0, 0, 255}},
      {"1 0 0 0 k", {255, 0, 0, 0}},
      {"0.5 0.2 0 0 k", {128, 51, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paint);
    const Rendered r = DrawCMYK(OnePage(std::string("/M gs ") + c.paint + " 0 0 100 100 re f",
                                        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
                                        {white_left}));
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_TRUE(r.Near(25, 50, c.ink, 3));
    EXPECT_TRUE(r.Near(75, 50, {0, 0, 0, 0}, 3));
  }
}

TEST(CmykTransparencyTest, InkMasksTakeEachPixelsOwnLuminosity) {
  // A mask drawn in ink: no ink (all zero bytes) is white and lets the
  // paint through from the very first pixel; full black ink hides it, in
  // stripes two pixels wide on the right, and in a block below.
  const std::string mask = Form("/Group << /S /Transparency /CS /DeviceCMYK >>",
                                "0 0 0 0 k 0 0 100 100 re f 0 0 0 1 k 50 0 2 100 re 54 0 2 100 re 58 0 2 100 re f "
                                "0 0 100 20 re f");
  const Rendered r = DrawCMYK(OnePage("/M gs 1 0 0 0 k 0 0 100 100 re f",
                                      "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>", {mask}));
  ASSERT_FALSE(r.pixels.empty());
  struct Case {
    int x, y;
    bool shows;
  };
  const Case cases[] = {{0, 0, true},   {1, 0, true},  {25, 50, true}, {50, 50, false}, {51, 50, false},
                        {52, 50, true}, {53, 50, true}, {54, 50, false}, {99, 0, true},  {25, 90, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_TRUE(r.Near(c.x, c.y, c.shows ? std::vector<int>{255, 0, 0, 0} : std::vector<int>{0, 0, 0, 0}, 3));
  }
}

TEST(CmykTransparencyTest, NonIsolatedGroupsInABlendModeKeepTheBackdropWhereEmpty) {
  // Yellow page; a non-isolated group painted in a blend mode with cyan on
  // its left half only. Where the group painted nothing the backdrop stays.
  struct Case {
    const char* mode;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"/Multiply", {255, 0, 255, 0}},
      {"/Screen", {0, 0, 0, 0}},
      {"/Darken", {255, 0, 255, 0}},
      {"/Normal", {255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (bool isolated : {false, true}) {
      SCOPED_TRACE(std::string(c.mode) + (isolated ? " isolated" : " non-isolated"));
      const std::string group = Form(std::string("/Group << /S /Transparency /I ") + (isolated ? "true" : "false") + " >>",
                                     "1 0 0 0 k 0 0 50 100 re f");
      const Rendered r = DrawCMYK(OnePage("0 0 1 0 k 0 0 100 100 re f /B gs /G Do",
                                          std::string("<< /XObject << /G 5 0 R >> /ExtGState << /B << /BM ") + c.mode +
                                              " >> >> >>",
                                          {group}));
      ASSERT_FALSE(r.pixels.empty());
      EXPECT_TRUE(r.Near(25, 50, c.left, 3));
      EXPECT_TRUE(r.Near(75, 50, {0, 0, 255, 0}, 3));
    }
  }
}

TEST(CmykTransparencyTest, NonIsolatedGroupsTakeThePageOutOfWhatTheyPaintedInPart) {
  // Yellow page; the non-isolated group paints a thin opaque cyan stripe
  // and a wide one at half strength, and is composited in Multiply: the
  // group's own colour is cyan over yellow wherever it painted, at its own
  // alpha, and the page stays where it painted nothing.
  const std::string group = Form(
      "/Group << /S /Transparency /I false >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
      "1 0 0 0 k 0 0 3 100 re f /H gs 10 0 40 100 re f");
  const Rendered r = DrawCMYK(OnePage("0 0 1 0 k 0 0 100 100 re f /B gs /G Do",
                                      "<< /XObject << /G 5 0 R >> /ExtGState << /B << /BM /Multiply >> >> >>", {group}));
  ASSERT_FALSE(r.pixels.empty());
  struct Case {
    int x;
    std::vector<int> ink;
  };
  const Case cases[] = {{0, {255, 0, 255, 0}}, {2, {255, 0, 255, 0}}, {3, {0, 0, 255, 0}}, {9, {0, 0, 255, 0}},
                        {10, {128, 0, 255, 0}}, {25, {128, 0, 255, 0}}, {49, {128, 0, 255, 0}},
                        {50, {0, 0, 255, 0}}, {99, {0, 0, 255, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_TRUE(r.Near(c.x, 50, c.ink, 3));
  }
}

TEST(CmykTransparencyTest, IsolatedGroupsOnInkKeepEveryPixelTheyPainted) {
  // One-pixel stripes of cyan at places on either side of blocks of eight
  // and at the group's edges: each shows, its neighbours keep the page.
  const std::vector<std::vector<int>> layouts = {{0, 99}, {13, 70}, {7, 8, 55, 56}, {31}, {1, 98}};
  for (const std::vector<int>& xs : layouts) {
    std::string content = "1 0 0 0 k";
    for (int x : xs) {
      content += ' ';
      content += std::to_string(x);
      content += " 20 1 60 re";
    }
    content += " f";
    SCOPED_TRACE(content);
    const std::string group = Form("/Group << /S /Transparency /I true >>", content);
    const Rendered r = DrawCMYK(OnePage("0 0 1 0 k 0 0 100 100 re f /G Do", "<< /XObject << /G 5 0 R >> >>", {group}));
    ASSERT_FALSE(r.pixels.empty());
    for (int x = 0; x < 100; ++x) {
      const bool painted = std::find(xs.begin(), xs.end(), x) != xs.end();
      ASSERT_TRUE(r.Near(x, 50, painted ? std::vector<int>{255, 0, 0, 0} : std::vector<int>{0, 0, 255, 0}, 3)) << x;
    }
    EXPECT_TRUE(r.Near(xs[0], 10, {0, 0, 255, 0}, 3));
  }
}

TEST(CmykTransparencyTest, NonIsolatedMultiplyGroupBlendsItsContentWithTheBackdrop) {
  // Half cyan on the page; the non-isolated group, composited in Multiply,
  // screens full cyan over what lies under it: the screen sees the page's
  // half cyan and gives half cyan, which multiplies with the page to three
  // quarters (an isolated group would have given full cyan).
  const std::string group = Form("/Group << /S /Transparency /I false >> /Resources << /ExtGState << /S << /BM /Screen >> >> >>",
                                 "/S gs 1 0 0 0 k 0 0 50 100 re f");
  const Rendered r = DrawCMYK(OnePage("0.5 0 0 0 k 0 0 100 100 re f /B gs /G Do",
                                      "<< /XObject << /G 5 0 R >> /ExtGState << /B << /BM /Multiply >> >> >>",
                                      {group}));
  ASSERT_FALSE(r.pixels.empty());
  EXPECT_TRUE(r.Near(25, 50, {191, 0, 0, 0}, 3));
  EXPECT_TRUE(r.Near(75, 50, {128, 0, 0, 0}, 3));
}

TEST(CmykTransparencyTest, GroupsMixColoursInTheirOwnFamily) {
  // Half-opaque green over red: mixed in RGB it is dark yellow, (0, 0, 128,
  // 128) in ink; mixed in CMYK it is (128, 128, 255, 0). The red lies in the
  // group (isolated) or on the page under it (non-isolated); a group without
  // /CS mixes in the page's ink.
  struct Case {
    const char* group;
    const char* page;
    const char* content;
    std::vector<int> mixed;
  };
  const char* const kRedThenGreen = "1 0 0 rg 0 0 100 100 re f /H gs 0 1 0 rg 0 0 50 100 re f";
  const Case cases[] = {
      {"/S /Transparency /CS /DeviceRGB /I true", "", kRedThenGreen, {0, 0, 128, 128}},
      {"/S /Transparency /CS /DeviceRGB", "1 0 0 rg 0 0 100 100 re f ", "/H gs 0 1 0 rg 0 0 50 100 re f",
       {0, 0, 128, 128}},
      {"/S /Transparency /I true", "", kRedThenGreen, {128, 128, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string form = Form(std::string("/Group << ") + c.group +
                                      " >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
                                  c.content);
    const Rendered r = DrawCMYK(OnePage(std::string(c.page) + "/G Do", "<< /XObject << /G 5 0 R >> >>", {form}));
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_TRUE(r.Near(25, 50, c.mixed, 3));
    // Red alone is the same ink whichever way it went.
    EXPECT_TRUE(r.Near(75, 50, {0, 255, 255, 0}, 3));
  }
  // The page's own group, where it blends: green in Difference over red
  // gives yellow in RGB, (0, 0, 255, 0) in ink, and in CMYK (0, 0, 255, 255).
  // Content that only mixes keeps its inks.
  const std::string red_green = "<< /ExtGState << /H << /ca 0.5 >> /D << /BM /Difference >> >> >>";
  const std::string rgb_page = "/Group << /S /Transparency /CS /DeviceRGB >>";
  const char* const kDifference = "1 0 0 rg 0 0 100 100 re f /D gs 0 1 0 rg 0 0 50 100 re f";
  EXPECT_TRUE(DrawCMYK(OnePage(kDifference, red_green, {}, {}, rgb_page)).Near(25, 50, {0, 0, 255, 0}, 3));
  EXPECT_TRUE(DrawCMYK(OnePage(kDifference, red_green)).Near(25, 50, {0, 0, 255, 255}, 3));
  EXPECT_TRUE(DrawCMYK(OnePage(kRedThenGreen, "<< /ExtGState << /H << /ca 0.5 >> >> >>", {}, {}, rgb_page))
                  .Near(25, 50, {128, 128, 255, 0}, 3));
}

TEST(CmykTransparencyTest, IsolatedGroupsBlendTheirContentOverNothing) {
  // Yellow page; an isolated group whose first paint, on the left half, is
  // in a blend mode: over nothing it paints its own colour, not a blend
  // with the yellow. A second paint blends with the first in the group.
  struct Case {
    const char* mode;
    const char* content;
    std::vector<int> left;
    std::vector<int> middle;
  };
  const Case cases[] = {
      {"Multiply", "/B gs 1 0 0 0 k 0 0 50 100 re f 0 1 0 0 k 25 0 50 100 re f", {255, 0, 0, 0}, {255, 255, 0, 0}},
      {"Screen", "/B gs 0 1 0 0 k 0 0 50 100 re f", {0, 255, 0, 0}, {0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string form = Form(std::string("/Group << /S /Transparency /I true >> /Resources << /ExtGState << "
                                              "/B << /BM /") + c.mode + " >> >> >>",
                                  c.content);
    const Rendered r =
        DrawCMYK(OnePage("0 0 1 0 k 0 0 100 100 re f /G Do", "<< /XObject << /G 5 0 R >> >>", {form}));
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_TRUE(r.Near(10, 50, c.left, 3));
    EXPECT_TRUE(r.Near(40, 50, c.middle, 3));
    EXPECT_TRUE(r.Near(90, 50, {0, 0, 255, 0}, 3));
  }
}

// The blend modes written out as the imaging model gives them, on values
// 0..1 of light (the complements of the inks), independent of the renderer.
double ModelComponent(const std::string& mode, double b, double s) {
  if (mode == "Multiply") return b * s;
  if (mode == "Screen") return b + s - b * s;
  if (mode == "Overlay") return ModelComponent("HardLight", s, b);
  if (mode == "Darken") return std::min(b, s);
  if (mode == "Lighten") return std::max(b, s);
  if (mode == "ColorDodge") return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s));
  if (mode == "ColorBurn") return b == 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
  if (mode == "HardLight") return s <= 0.5 ? b * 2 * s : ModelComponent("Screen", b, 2 * s - 1);
  if (mode == "SoftLight") {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
  }
  if (mode == "Difference") return std::fabs(b - s);
  if (mode == "Exclusion") return b + s - 2 * b * s;
  return s;
}

struct Light {
  double c[3];
};
double Lum(const Light& l) { return 0.3 * l.c[0] + 0.59 * l.c[1] + 0.11 * l.c[2]; }
Light ClipColour(Light l) {
  const double lum = Lum(l), n = std::min({l.c[0], l.c[1], l.c[2]}), x = std::max({l.c[0], l.c[1], l.c[2]});
  for (double& v : l.c) {
    if (n < 0) v = lum + (v - lum) * lum / (lum - n);
    if (x > 1) v = lum + (v - lum) * (1 - lum) / (x - lum);
  }
  return l;
}
Light SetLum(Light l, double lum) {
  const double d = lum - Lum(l);
  for (double& v : l.c) v += d;
  return ClipColour(l);
}
double Sat(const Light& l) { return std::max({l.c[0], l.c[1], l.c[2]}) - std::min({l.c[0], l.c[1], l.c[2]}); }
Light SetSat(Light l, double sat) {
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return l.c[a] < l.c[b]; });
  double& mn = l.c[order[0]];
  double& mid = l.c[order[1]];
  double& mx = l.c[order[2]];
  if (mx > mn) {
    mid = (mid - mn) * sat / (mx - mn);
    mx = sat;
  } else {
    mid = mx = 0;
  }
  mn = 0;
  return l;
}

// The blend of two inks (bytes 0..255) in `mode`, as ink bytes: cyan,
// magenta and yellow blend as colours of light; black blends as a
// component, or comes from the source (Luminosity) or the backdrop.
std::vector<double> ModelInkBlend(const std::string& mode, const std::vector<int>& backdrop,
                                  const std::vector<int>& source) {
  Light b{}, s{};
  for (int i = 0; i < 3; ++i) {
    b.c[i] = 1 - backdrop[i] / 255.0;
    s.c[i] = 1 - source[i] / 255.0;
  }
  const double bk = 1 - backdrop[3] / 255.0, sk = 1 - source[3] / 255.0;
  Light r{};
  double k;
  if (mode == "Hue" || mode == "Saturation" || mode == "Color" || mode == "Luminosity") {
    if (mode == "Hue") r = SetLum(SetSat(s, Sat(b)), Lum(b));
    if (mode == "Saturation") r = SetLum(SetSat(b, Sat(s)), Lum(b));
    if (mode == "Color") r = SetLum(s, Lum(b));
    if (mode == "Luminosity") r = SetLum(b, Lum(s));
    k = mode == "Luminosity" ? sk : bk;
  } else {
    for (int i = 0; i < 3; ++i) r.c[i] = ModelComponent(mode, b.c[i], s.c[i]);
    k = ModelComponent(mode, bk, sk);
  }
  return {255 * (1 - r.c[0]), 255 * (1 - r.c[1]), 255 * (1 - r.c[2]), 255 * (1 - k)};
}

std::vector<int> Rounded(const std::vector<double>& v) {
  std::vector<int> out;
  for (double d : v) out.push_back(static_cast<int>(std::lround(std::clamp(d, 0.0, 255.0))));
  return out;
}

std::string InkOp(const std::vector<int>& ink) {
  std::string op;
  for (int v : ink) op += std::to_string(v / 255.0) + " ";
  return op + "k ";
}

TEST(CmykTransparencyTest, IsolatedGroupsOnInkFollowEveryBlendModesFormula) {
  // A backdrop ink over the whole page; an isolated group paints ink A on
  // its left 60 pt, then ink B in the mode on its right 60 pt, at the
  // source alpha given. The group is composited in Normal.
  //   x 10: A alone.  x 50: B blended with A.  x 90: B over nothing in the
  //   group, so its own ink at its alpha over the page.
  const std::vector<int> page = {20, 40, 230, 10};
  const std::vector<int> a = {51, 153, 26, 26};
  const std::vector<int> b = {178, 77, 128, 51};
  const char* const kModes[] = {"Normal",     "Multiply",  "Screen",    "Overlay",    "Darken", "Lighten",
                                "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference",
                                "Exclusion",  "Hue",       "Saturation", "Color",     "Luminosity"};
  for (const double alpha : {1.0, 0.5}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(mode) + " at alpha " + std::to_string(alpha));
      const std::string content =
          InkOp(a) + "0 0 60 100 re f /B gs " + InkOp(b) + "40 0 60 100 re f";
      const std::string form =
          Form("/Group << /S /Transparency /I true >> /Resources << /ExtGState << /B << /BM /" + std::string(mode) +
                   " /ca " + std::to_string(alpha) + " >> >> >>",
               content);
      const Rendered r = DrawCMYK(OnePage(InkOp(page) + "0 0 100 100 re f /G Do",
                                          "<< /XObject << /G 5 0 R >> >>", {form}));
      ASSERT_FALSE(r.pixels.empty());
      const std::vector<double> blended = ModelInkBlend(mode, a, b);
      std::vector<double> middle(4), right(4);
      for (int c = 0; c < 4; ++c) {
        // Over the opaque A: (1 - alpha) A + alpha B(A, B).
        middle[c] = (1 - alpha) * a[c] + alpha * blended[c];
        // B alone in the group has the group's alpha there: over the page.
        right[c] = (1 - alpha) * page[c] + alpha * b[c];
      }
      EXPECT_TRUE(r.Near(10, 50, a, 2));
      EXPECT_TRUE(r.Near(50, 50, Rounded(middle), 3));
      EXPECT_TRUE(r.Near(90, 50, Rounded(right), 3));
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
