// The page's own transparency group: content that blends or mixes on a page
// whose group asks for CMYK blends in ink and is converted once to RGB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/ColorSpace.h"
#include "PDF/Function/Sampled.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Shading/ShadingImpl.h"
#include "support/PageFixture.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;

std::vector<int> InkToRGB(Byte c, Byte m, Byte y, Byte k) {
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  const Byte in[4] = {c, m, y, k};
  Byte out[3];
  cmyk.Convert2RGB(in, 4, out);
  return {out[0], out[1], out[2]};
}

bool Near(unsigned rgb, const std::vector<int>& want, int tolerance) {
  const int got[3] = {int(rgb >> 16), int((rgb >> 8) & 255), int(rgb & 255)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) {
      ADD_FAILURE() << "got " << got[0] << "," << got[1] << "," << got[2] << " want " << want[0] << ","
                    << want[1] << "," << want[2];
      return false;
    }
  return true;
}

const char* kCMYKGroup = "/Group << /S /Transparency /CS /DeviceCMYK >>";

TEST(PageGroupTest, MultiplyBlendsInTheGroupsInks) {
  // Cyan, then magenta multiplied over its left half: in ink the overlap is
  // full cyan and magenta, converted once; in RGB it is the product of the
  // two converted colours.
  const std::string content = "1 0 0 0 k 0 0 100 100 re f /M gs 0 1 0 0 k 0 0 50 100 re f";
  const std::string res = "<< /ExtGState << /M << /BM /Multiply >> >> >>";
  const std::vector<int> cyan = InkToRGB(255, 0, 0, 0), magenta = InkToRGB(0, 255, 0, 0);
  const std::vector<int> in_ink = InkToRGB(255, 255, 0, 0);
  std::vector<int> in_rgb(3);
  for (int i = 0; i < 3; ++i) in_rgb[i] = (cyan[i] * magenta[i] + 127) / 255;
  // The two must differ for the test to tell them apart.
  ASSERT_GT(std::abs(in_ink[0] - in_rgb[0]) + std::abs(in_ink[1] - in_rgb[1]) + std::abs(in_ink[2] - in_rgb[2]), 30);

  const auto grouped = RenderFirstPage(OnePage(content, res, {}, {}, kCMYKGroup));
  EXPECT_TRUE(Near(grouped.RGB(25, 50), in_ink, 3));
  EXPECT_TRUE(Near(grouped.RGB(75, 50), cyan, 3));

  struct Case {
    const char* name;
    std::string page_extra;
  } plain_cases[] = {
      {"no group", ""},
      {"RGB group", "/Group << /S /Transparency /CS /DeviceRGB >>"},
      {"group without a colour space", "/Group << /S /Transparency >>"},
      {"unreadable colour space", "/Group << /S /Transparency /CS /NoSuchSpace >>"},
      {"not a transparency group", "/Group << /S /Other /CS /DeviceCMYK >>"},
  };
  for (const Case& c : plain_cases) {
    SCOPED_TRACE(c.name);
    const auto r = RenderFirstPage(OnePage(content, res, {}, {}, c.page_extra));
    EXPECT_TRUE(Near(r.RGB(25, 50), in_rgb, 3));
    EXPECT_TRUE(Near(r.RGB(75, 50), cyan, 3));
  }
}

TEST(PageGroupTest, MixingInsideFormsAndByAlphaIsInInk) {
  // Half-strength cyan: the page's content blends over nothing, so it is
  // full cyan at half alpha, converted, then put over the paper.
  std::vector<int> half = InkToRGB(255, 0, 0, 0);
  for (int& v : half) v = (v + 255 + 1) / 2;
  const auto direct = RenderFirstPage(
      OnePage("/A gs 1 0 0 0 k 0 0 50 100 re f", "<< /ExtGState << /A << /ca 0.5 >> >> >>", {}, {}, kCMYKGroup));
  EXPECT_TRUE(Near(direct.RGB(25, 50), half, 3));
  EXPECT_TRUE(Near(direct.RGB(75, 50), {255, 255, 255}, 0));

  // The Multiply sits in a form the page draws: found there too.
  const std::string form_content = "/M gs 0 1 0 0 k 0 0 50 100 re f";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << /M "
                           "<< /BM /Multiply >> >> >> /Length " +
                           std::to_string(form_content.size()) + " >>\nstream\n" + form_content + "\nendstream";
  const auto nested =
      RenderFirstPage(OnePage("1 0 0 0 k 0 0 100 100 re f /F Do", "<< /XObject << /F 5 0 R >> >>", {form}, {},
                              kCMYKGroup));
  EXPECT_TRUE(Near(nested.RGB(25, 50), InkToRGB(255, 255, 0, 0), 3));
  EXPECT_TRUE(Near(nested.RGB(75, 50), InkToRGB(255, 0, 0, 0), 3));
}

TEST(PageGroupTest, GroupsInAnotherModeBlendTheirOwnColour) {
  // Half-strength magenta in a group composited with Difference over cyan,
  // all in ink: the group's own colour (full magenta at half alpha) is
  // what blends, not the group already mixed with the page. Inks blend as
  // their complements: cyan against magenta gives no C or M and full Y and
  // K, taken half and half with the cyan (mixed with the page first, the
  // group would give 128, 127, 255, 255).
  const std::string inner = "/A gs 0 1 0 0 k 0 0 50 100 re f";
  const std::string group = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                            "/Resources << /ExtGState << /A << /ca 0.5 >> >> >> /Length " +
                            std::to_string(inner.size()) + " >>\nstream\n" + inner + "\nendstream";
  const auto r = RenderFirstPage(OnePage("1 0 0 0 k 0 0 100 100 re f /D gs /G Do",
                                         "<< /XObject << /G 5 0 R >> /ExtGState << /D << /BM /Difference >> >> >>",
                                         {group}, {}, kCMYKGroup));
  EXPECT_TRUE(Near(r.RGB(25, 50), InkToRGB(128, 0, 128, 128), 3));
  EXPECT_TRUE(Near(r.RGB(75, 50), InkToRGB(255, 0, 0, 0), 3));
}

TEST(PageGroupTest, PatternCellsBlendingInAnotherModeKeepTheirAlpha) {
  // Half-strength yellow, then a tiling pattern at half strength whose cell
  // draws a non-isolated group under Multiply: full cyan on a square. The
  // cell blends over nothing, so the tile is full cyan there at alpha 1
  // (drawn over full ink to find its alpha, the Multiply made it black and
  // the tile painted nothing). In ink, cyan at half over yellow at half
  // gives alpha 3/4 with inks C = 2/3, Y = 1/3, converted and put over the
  // paper; beside the square only the yellow shows.
  const std::string form_content = "q 10 10 30 30 re W n 1 0 0 0 k 0 0 100 100 re f Q";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                           "/Resources << >> /Length " +
                           std::to_string(form_content.size()) + " >>\nstream\n" + form_content + "\nendstream";
  auto pattern = [](const std::string& cell) {
    return "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100 /Resources << "
           "/ExtGState << /M << /BM /Multiply >> >> /XObject << /F 6 0 R >> >> /Length " +
           std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
  };
  const std::string content = "/A gs 0 0 1 0 k 0 0 100 100 re f /Pattern cs /P scn 0 0 100 100 re f";
  const std::string res = "<< /ExtGState << /A << /ca 0.5 >> >> /Pattern << /P 5 0 R >> >>";
  auto over_paper = [](std::vector<int> rgb, double a) {
    for (int& v : rgb) v = int(v * a + 255 * (1 - a) + 0.5);
    return rgb;
  };
  const std::vector<int> both = over_paper(InkToRGB(170, 0, 85, 0), 0.75);
  const std::vector<int> yellow = over_paper(InkToRGB(0, 0, 255, 0), 0.5);
  struct Case {
    const char* name;
    std::string cell;
  } cases[] = {
      {"Multiply", "/M gs /F Do"},
      {"Normal", "/F Do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RenderFirstPage(OnePage(content, res, {pattern(c.cell), form}, {}, kCMYKGroup));
    EXPECT_TRUE(Near(r.RGB(20, 80), both, 4));
    EXPECT_TRUE(Near(r.RGB(70, 20), yellow, 3));
  }
  // Without the page's group the page blends in RGB, as before.
  std::vector<int> in_rgb = InkToRGB(255, 0, 0, 0);
  for (size_t i = 0; i < 3; ++i) in_rgb[i] = int((in_rgb[i] + yellow[i]) / 2.0 + 0.5);
  const auto plain = RenderFirstPage(OnePage(content, res, {pattern("/M gs /F Do"), form}, {}, {}));
  EXPECT_TRUE(Near(plain.RGB(20, 80), in_rgb, 4));
  EXPECT_TRUE(Near(plain.RGB(70, 20), yellow, 3));
}

TEST(PageGroupTest, OpaquePaintsKeepTheirConvertedColours) {
  // Nothing mixes: the page is drawn as without the group, RGB paints
  // keep their exact colours.
  const auto r = RenderFirstPage(
      OnePage("1 0 0 rg 0 0 50 100 re f 0 0 1 0 k 50 0 50 100 re f", "<< >>", {}, {}, kCMYKGroup));
  EXPECT_EQ(r.RGB(25, 50), 0xFF0000u);
  EXPECT_TRUE(Near(r.RGB(75, 50), InkToRGB(0, 0, 255, 0), 3));
}

// A page drawn in ink is drawn twice (over no ink and over full ink) to find
// its alpha: a soft mask is drawn in the first pass and taken again in the
// second, with the same pixels as a page drawn once.
TEST(PageGroupTest, SoftMasksOfAnInkPageAreDrawnOnce) {
  const std::string mask_content = "1 g 0 0 50 100 re f";
  const std::string mask = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
                           "/CS /DeviceRGB >> /Length " +
                           std::to_string(mask_content.size()) + " >>\nstream\n" + mask_content + "\nendstream";
  const std::string res = "<< /ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>";
  const std::string content = "/S gs 1 0 0 0 k 0 0 100 100 re f";
  struct Case {
    const char* name;
    const char* page_extra;
    UInt64 masks;
  } cases[] = {
      {"ink page", kCMYKGroup, 1},
      {"page without a group", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UInt64 before = Render::PageRenderer::SoftMasksDrawnForTesting();
    const auto r = RenderFirstPage(OnePage(content, res, {mask}, {}, c.page_extra));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Render::PageRenderer::SoftMasksDrawnForTesting() - before, c.masks);
    EXPECT_TRUE(Near(r.RGB(25, 50), InkToRGB(255, 0, 0, 0), 3));
    EXPECT_TRUE(Near(r.RGB(75, 50), {255, 255, 255}, 0));
  }

  // Content that switches between two masks three times draws each once,
  // with the pixels of masks drawn at every switch.
  {
    const std::string other_content = "1 g 50 0 50 100 re f";
    const std::string other = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " +
                              std::to_string(other_content.size()) + " >>\nstream\n" + other_content + "\nendstream";
    const std::string two = "<< /ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> >> /T << /SMask << /S "
                            "/Luminosity /G 6 0 R >> >> >> >>";
    const std::string switching =
        "/S gs 1 0 0 0 k 0 0 100 50 re f /T gs 0 1 0 0 k 0 0 100 50 re f /S gs 0 0 1 0 k 0 50 100 50 re f "
        "/T gs 0 0 0 1 k 0 50 100 50 re f /S gs /T gs";
    const UInt64 before = Render::PageRenderer::SoftMasksDrawnForTesting();
    const auto r = RenderFirstPage(OnePage(switching, two, {mask, other}));
    EXPECT_EQ(Render::PageRenderer::SoftMasksDrawnForTesting() - before, 2u);
    EXPECT_TRUE(Near(r.RGB(25, 75), InkToRGB(255, 0, 0, 0), 3));   // cyan through the left mask
    EXPECT_TRUE(Near(r.RGB(75, 75), InkToRGB(0, 255, 0, 0), 3));   // magenta through the right one
    EXPECT_TRUE(Near(r.RGB(25, 25), InkToRGB(0, 0, 255, 0), 3));   // yellow, left
    EXPECT_TRUE(Near(r.RGB(75, 25), InkToRGB(0, 0, 0, 255), 3));   // black, right
  }

  // On a CMYK page, an isolated group that multiplies is drawn for its
  // shape and again for its ink: its mask is drawn once.
  const std::string group_content = "/S gs /M gs 1 0 0 0 k 0 0 100 100 re f";
  const std::string group = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
                            "/I true >> /Resources << /ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> "
                            ">> /M << /BM /Multiply >> >> >> /Length " +
                            std::to_string(group_content.size()) + " >>\nstream\n" + group_content + "\nendstream";
  const UInt64 before = Render::PageRenderer::SoftMasksDrawnForTesting();
  testing::RenderOptions cmyk;
  cmyk.kind = PDFDraw::kCMYK;
  const auto r = RenderFirstPage(OnePage("/G Do", "<< /XObject << /G 6 0 R >> >>", {mask, group}), cmyk);
  EXPECT_EQ(Render::PageRenderer::SoftMasksDrawnForTesting() - before, 1u);
  EXPECT_TRUE(r.Near(25, 50, {255, 0, 0, 0}, 2));
  EXPECT_TRUE(r.Near(75, 50, {0, 0, 0, 0}, 0));
}

// A large group converts each run of one ink once: the runs line up with
// the pixels, past the ones the group leaves to the page, so that every
// pixel takes its own ink's colour and the same ink the same colour.
TEST(PageGroupTest, LargeInkGroupsConvertEachRunOnce) {
  // Stripes of cyan, a gap, magenta, cyan again beside yellow, a gap; the
  // Multiply over nothing gives each ink itself, opaque.
  const std::string stripes =
      "/M gs 1 0 0 0 k 0 0 60 300 re f 0 1 0 0 k 100 0 60 300 re f 1 0 0 0 k 160 0 40 300 re f "
      "0 0 1 0 k 200 0 40 300 re f";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS "
                           "/DeviceCMYK >> /Resources << /ExtGState << /M << /BM /Multiply >> >> >> /Length " +
                           std::to_string(stripes.size()) + " >>\nstream\n" + stripes + "\nendstream";
  const std::string page_content = "0.2 0.6 0.4 rg 0 0 300 300 re f /F Do";
  struct Case {
    const char* name;
    std::string page, content;
    unsigned gap;  // what shows between the stripes
  } cases[] = {
      {"page group", std::string(kCMYKGroup) + " /Resources << /ExtGState << /M << /BM /Multiply >> >> >>", stripes,
       0xFFFFFFu},
      // A group of its own over an opaque page: where it paints nothing the
      // page stays as it is.
      {"form group over the page", "/Resources << /XObject << /F 5 0 R >> >>", page_content, 0x339966u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R " + c.page + " >>",
         "<< /Length " + std::to_string(c.content.size()) + " >>\nstream\n" + c.content + "\nendstream", form});
    const auto r = RenderFirstPage(pdf);
    ASSERT_EQ(r.width, 300);
    EXPECT_EQ(r.errors, "");
    for (int y : {0, 150, 299}) {
      SCOPED_TRACE(y);
      const unsigned cyan = r.RGB(30, y);
      EXPECT_TRUE(Near(cyan, InkToRGB(255, 0, 0, 0), 3));
      EXPECT_EQ(r.RGB(59, y), cyan);
      EXPECT_EQ(r.RGB(60, y), c.gap);
      EXPECT_EQ(r.RGB(99, y), c.gap);
      const unsigned magenta = r.RGB(100, y);
      EXPECT_TRUE(Near(magenta, InkToRGB(0, 255, 0, 0), 3));
      EXPECT_EQ(r.RGB(159, y), magenta);
      EXPECT_EQ(r.RGB(160, y), cyan);
      EXPECT_EQ(r.RGB(199, y), cyan);
      const unsigned yellow = r.RGB(200, y);
      EXPECT_TRUE(Near(yellow, InkToRGB(0, 0, 255, 0), 3));
      EXPECT_EQ(r.RGB(239, y), yellow);
      EXPECT_EQ(r.RGB(240, y), c.gap);
      EXPECT_EQ(r.RGB(299, y), c.gap);
    }
  }
}

// Runs of one ink that start and end at odd pixels, one pixel wide among
// them, and a half-covered stripe: each pixel takes its own ink's colour.
TEST(PageGroupTest, LargeInkGroupsFollowRunsOfEveryWidth) {
  const std::string content =
      "/M gs 1 0 0 0 k 0 0 61 300 re f 0 1 0 0 k 61 0 1 300 re f 1 0 0 0 k 62 0 3 300 re f 0 0 1 0 k 65 0 1 300 re f "
      "/H gs 0 1 0 0 k 101 0 7 300 re f";
  const std::string pdf = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R " + std::string(kCMYKGroup) +
           " /Resources << /ExtGState << /M << /BM /Multiply >> /H << /BM /Multiply /ca 0.5 >> >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  const auto r = RenderFirstPage(pdf);
  ASSERT_EQ(r.width, 300);
  EXPECT_EQ(r.errors, "");
  const unsigned cyan = r.RGB(30, 150);
  EXPECT_TRUE(Near(cyan, InkToRGB(255, 0, 0, 0), 3));
  const std::vector<int> magenta = InkToRGB(0, 255, 0, 0), yellow = InkToRGB(0, 0, 255, 0);
  std::vector<int> half;
  for (int v : magenta) half.push_back((v + 255 + 1) / 2);
  for (int y : {0, 1, 150, 299}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(r.RGB(60, y), cyan);
    EXPECT_TRUE(Near(r.RGB(61, y), magenta, 3));
    for (int x = 62; x < 65; ++x) EXPECT_EQ(r.RGB(x, y), cyan) << x;
    EXPECT_TRUE(Near(r.RGB(65, y), yellow, 3));
    EXPECT_EQ(r.RGB(66, y), 0xFFFFFFu);
    EXPECT_EQ(r.RGB(100, y), 0xFFFFFFu);
    const unsigned h = r.RGB(101, y);
    EXPECT_TRUE(Near(h, half, 3));
    for (int x = 102; x < 108; ++x) EXPECT_EQ(r.RGB(x, y), h) << x;
    EXPECT_EQ(r.RGB(108, y), 0xFFFFFFu);
  }
}

// An ink page is drawn twice to find its alpha; an isolated group in it
// does not see what lies under it, so the second pass composites what the
// first drew of it, with the pixels of a group drawn in both.
TEST(PageGroupTest, IsolatedGroupsOfAnInkPageAreDrawnOnce) {
  auto form = [](const std::string& content, const std::string& resources) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Group << /S /Transparency /I true >> /Resources " +
           resources + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  };
  const std::string half = "/ExtGState << /A << /ca 0.5 >> >>";
  const std::string paint = "/A gs 1 0 0 0 k 0 0 40 40 re f 0 1 0 0 k 5 5 20 25 re f";
  // G (5), the same with a shading that cannot be drawn, which reports (6),
  // and a group that draws G inside (7).
  const std::string g = form(paint, "<< " + half + " >>");
  const std::string bad = form(paint + " /Sh sh", "<< " + half + " /Shading << /Sh << /ShadingType 99 >> >> >>");
  const std::string outer = form("0 0 0 1 k 30 30 10 10 re f /A gs /G Do", "<< " + half + " /XObject << /G 5 0 R >> >>");
  const std::string res = "<< " + half + " /XObject << /G 5 0 R /B 6 0 R /O 7 0 R >> >>";
  auto page = [&](const char* first) {
    return std::string("/A gs 0 0 1 0 k 0 0 100 100 re f /") + first +
           " Do q 1 0 0 1 50 0 cm /G Do Q q 1 0 0 1 0 55 cm /O Do Q";
  };
  struct Case {
    const char* name;
    const char* first;
    size_t limit;  // bytes kept for the page (0: the default)
    UInt64 drawn, kept;
  } cases[] = {
      // Pass one draws G twice and O (with G inside it); pass two draws none.
      {"kept", "G", 0, 4, 3},
      // The group that reports is drawn in both passes, the others once.
      {"drawn again", "B", 0, 5, 2},
      // Each group keeps 40 × 40 pixels of ink and alpha: room for one, or
      // for none.
      {"room for one", "G", 40 * 40 * 5 + 4096, 7, 1},
      {"no room", "G", 1, 8, 0},
  };
  std::vector<testing::RenderedPage> pages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UInt64 drawn = Render::PageRenderer::InkGroupsDrawnForTesting();
    const UInt64 kept = Render::PageRenderer::InkGroupsKeptForTesting();
    Render::PageRenderer::SetKeptInkGroupBytesForTesting(c.limit);
    pages.push_back(RenderFirstPage(OnePage(page(c.first), res, {g, bad, outer}, {}, kCMYKGroup)));
    Render::PageRenderer::SetKeptInkGroupBytesForTesting(0);
    EXPECT_EQ(Render::PageRenderer::InkGroupsDrawnForTesting() - drawn, c.drawn);
    EXPECT_EQ(Render::PageRenderer::InkGroupsKeptForTesting() - kept, c.kept);
    ASSERT_EQ(pages.back().width, 100);
  }
  EXPECT_NE(pages[1].errors.find("Shading not drawn"), std::string::npos);
  // Each group shows half cyan over half yellow, magenta in its middle.
  const auto& r = pages[0];
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.RGB(2, 97), r.RGB(70, 30));
  EXPECT_EQ(r.RGB(2, 97), r.RGB(52, 97));
  EXPECT_EQ(r.RGB(15, 80), r.RGB(65, 80));
  EXPECT_NE(r.RGB(15, 80), r.RGB(2, 97));
  // In O, G goes on at half strength once more.
  EXPECT_NE(r.RGB(15, 25), r.RGB(15, 80));
  EXPECT_NE(r.RGB(15, 25), r.RGB(70, 30));
  // Kept or drawn again, every pixel is the same.
  for (size_t i = 1; i < pages.size(); ++i) EXPECT_TRUE(pages[0].pixels == pages[i].pixels) << cases[i].name;
}

// A shading's paint does not see what lies under it: the second pass of an
// ink page takes the spans the first gave, with the pixels of a shading
// painted in both; its clips are taken again too.
TEST(PageGroupTest, ShadingsOfAnInkPageArePaintedOnce) {
  const std::string res =
      "<< /ExtGState << /A << /ca 0.5 >> >> /Shading << /S << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 "
      "100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.5 1 0] /N 1 >> /Extend [true "
      "true] >> >> >>";
  // Two shadings through curved clips, one at half strength, the second
  // turned.
  const std::string content =
      "0 0 0 0.2 k 0 0 100 100 re f q 10 10 m 90 20 80 60 40 50 c h W n /S sh Q "
      "q /A gs 0 1 -1 0 100 0 cm 50 50 m 90 60 90 90 60 95 c h W n /S sh Q";
  struct Case {
    const char* name;
    size_t limit;
    UInt64 kept, clips;
    // Paints made: a shading served whole from the first pass is not made
    // again for the second.
    UInt64 made;
  } cases[] = {{"kept", 0, 2, 2, 2}, {"no room", 1, 0, 0, 4}};
  std::vector<testing::RenderedPage> pages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UInt64 kept = Render::PageRenderer::ShadingsKeptForTesting();
    const UInt64 clips = Render::ClipStack::ClipsTakenForTesting();
    const UInt64 made = Render::ShadingPaintsMadeForTesting();
    Render::PageRenderer::SetKeptInkGroupBytesForTesting(c.limit);
    pages.push_back(RenderFirstPage(OnePage(content, res, {}, {}, kCMYKGroup)));
    Render::PageRenderer::SetKeptInkGroupBytesForTesting(0);
    EXPECT_EQ(Render::PageRenderer::ShadingsKeptForTesting() - kept, c.kept);
    EXPECT_EQ(Render::ShadingPaintsMadeForTesting() - made, c.made);
    // The two clips are made once, unless the page has no room for them
    // either.
    EXPECT_EQ(Render::ClipStack::ClipsTakenForTesting() - clips, c.clips);
    EXPECT_EQ(pages.back().errors, "");
    ASSERT_EQ(pages.back().width, 100);
  }
  const auto& r = pages[0];
  // The opaque shading changes along its axis only; the half one, turned,
  // shows over the paper.
  EXPECT_EQ(r.RGB(35, 65), r.RGB(35, 75));
  EXPECT_NE(r.RGB(35, 65), r.RGB(55, 65));
  EXPECT_EQ(r.RGB(2, 2), r.RGB(97, 50));
  EXPECT_NE(r.RGB(2, 2), r.RGB(35, 65));
  EXPECT_NE(r.RGB(2, 2), r.RGB(25, 25));
  EXPECT_TRUE(pages[0].pixels == pages[1].pixels);
}

// A shading whose area would not fit what the page may still keep is not
// kept at all (its spans are not copied only to be dropped); a smaller one
// after it still is.
TEST(PageGroupTest, ShadingsTooLargeToKeepAreNotCopied) {
  const std::string res =
      "<< /ExtGState << /A << /ca 0.5 >> >> /Shading << /S << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 "
      "100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.5 1 0] /N 1 >> >> >> >>";
  const std::string content = "/S sh q /A gs 10 10 20 20 re W n /S sh Q";
  const UInt64 kept = Render::PageRenderer::ShadingsKeptForTesting();
  const UInt64 copied = Render::PageRenderer::SpanBytesCopiedForTesting();
  // Room for half the page's pixels.
  Render::PageRenderer::SetKeptInkGroupBytesForTesting(100 * 100 * 5 / 2);
  const auto r = RenderFirstPage(OnePage(content, res, {}, {}, kCMYKGroup));
  Render::PageRenderer::SetKeptInkGroupBytesForTesting(0);
  EXPECT_EQ(Render::PageRenderer::ShadingsKeptForTesting() - kept, 1u);
  const UInt64 bytes = Render::PageRenderer::SpanBytesCopiedForTesting() - copied;
  EXPECT_GE(bytes, 20u * 20 * 5);
  EXPECT_LE(bytes, 21u * 21 * 5);
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(r.width, 100);
  EXPECT_NE(r.RGB(2, 50), r.RGB(97, 50));
}

// Shadings whose functions hold large tables are not all held for the
// page: painted once each, what their tables hold at once stays a few of
// them, not all.
TEST(PageGroupTest, ShadingsHeldForAPageAreBoundedInBytes) {
  // 256K one-bit samples each: 32 KB in the file, 2 MB once decoded.
  constexpr int kShadings = 40, kSamples = 1 << 18;
  std::string shadings, content;
  std::vector<std::string> objects;
  for (int i = 0; i < kShadings; ++i) {
    const std::string n = std::to_string(i);
    const std::string samples(kSamples / 8, char(i % 2 ? 0x55 : 0x0f));
    shadings += "/S" + n + " << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function " +
                std::to_string(5 + i) + " 0 R >> ";
    objects.push_back("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [" + std::to_string(kSamples) +
                      "] /BitsPerSample 1 /Length " + std::to_string(samples.size()) + " >>\nstream\n" + samples +
                      "\nendstream");
    content += "q " + std::to_string(i * 2) + " 0 2 100 re W n /S" + n + " sh Q ";
  }
  for (const char* extra : {"", kCMYKGroup}) {
    SCOPED_TRACE(extra);
    Funct::Sampled::ResetPeakSampleBytesForTesting();
    const auto r = RenderFirstPage(OnePage(content, "<< /Shading << " + shadings + ">> >>", objects, {}, extra));
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.width, 100);
    EXPECT_LT(Funct::Sampled::PeakSampleBytesForTesting(), size_t(kShadings / 2) * kSamples * sizeof(double));
  }
}

// A page that paints more shadings than the document keeps made, each of
// them more than once (and twice over, on an ink page): each is made once.
TEST(PageGroupTest, ShadingsOfAPageAreMadeOnce) {
  std::string shadings, content;
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    shadings += "/S" + n + " << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 0] /Function << "
                "/FunctionType 2 /Domain [0 1] /C0 [0." + std::to_string(i % 10) + " 0 0 0] /C1 [0 1 0 0] /N 1 >> >> ";
    content += "q " + std::to_string(i * 3) + " 0 3 100 re W n /S" + n + " sh Q ";
  }
  const std::string res = "<< /ExtGState << /A << /ca 0.5 >> >> /Shading << " + shadings + ">> >>";
  for (const char* extra : {"", kCMYKGroup}) {
    SCOPED_TRACE(extra);
    const UInt64 made = Shd::ShadingImpl::MadeForTesting();
    const auto r = RenderFirstPage(OnePage("/A gs " + content + content, res, {}, {}, extra));
    EXPECT_EQ(Shd::ShadingImpl::MadeForTesting() - made, 30u);
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.width, 100);
    // Each strip shows its own shading over the paper: the first and the
    // last differ.
    EXPECT_NE(r.RGB(1, 50), r.RGB(88, 50));
    EXPECT_NE(r.RGB(1, 50), r.RGB(95, 50));
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
