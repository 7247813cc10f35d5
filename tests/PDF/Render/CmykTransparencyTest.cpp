// Transparency on CMYK pages: soft masks and groups composited in ink.
// Small documents made here, 100 pt at 72 dpi, pixels checked as C, M, Y, K.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace PDF
}  // namespace kyv
