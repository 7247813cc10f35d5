// Rules of painting a path: the fill of a path both filled and stroked
// under a see-through stroke, the widths of thin lines, and edges wider
// than 16384 pixels. Small pages
// made here, 100 pt at 72 dpi (one pixel a point, row 0 at the top).
#include <gtest/gtest.h>

#include <atomic>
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
using testing::RenderFirstPage;

TEST(PaintRulesTest, SeeThroughStrokeKnocksOutTheFillUnderIt) {
  // A red square filled and stroked in blue 10 wide: the stroke's inner
  // half lies over the fill, its outer half over the white page.
  struct Case {
    const char* state;
    unsigned inner, outer;  // the stroke's colour over the fill and over the page
  };
  const Case cases[] = {
      {"<< /CA 1 >>", 0x0000FF, 0x0000FF},
      {"<< /CA 0.5 >>", 0x8080FF, 0x8080FF},  // blue over white on both sides
      {"<< /CA 0.5 /ca 0 >>", 0x8080FF, 0x8080FF},  // no fill to knock out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string pdf = OnePage("/GS gs 1 0 0 rg 0 0 1 RG 10 w 20 20 60 60 re B",
                                    std::string("<< /ExtGState << /GS ") + c.state + " >> >>");
    const testing::RenderedPage r = RenderFirstPage(pdf);
    EXPECT_TRUE(r.Near(50, 50, std::string(c.state).find("/ca 0") != std::string::npos ? 0xFFFFFFu : 0xFF0000u, 2));
    EXPECT_TRUE(r.Near(50, 77, c.inner, 3));  // inside the square, under the stroke
    EXPECT_TRUE(r.Near(50, 83, c.outer, 3));  // outside the square, under the stroke
  }
  // With a fill in one colour and an opaque stroke nothing changes.
  const testing::RenderedPage r = RenderFirstPage(OnePage("1 0 0 rg 0 0 1 RG 10 w 20 20 60 60 re b", "<< >>"));
  EXPECT_TRUE(r.Near(50, 77, 0x0000FFu, 2));
  EXPECT_TRUE(r.Near(50, 50, 0xFF0000u, 2));
}

// The ink across device column `x` in pixels (1 = one fully black pixel).
double ColumnInk(const testing::RenderedPage& r, int x) {
  double ink = 0;
  for (int y = 0; y < r.height; ++y) ink += (255.0 - r.At(x, y)[1]) / 255.0;
  return ink;
}

testing::RenderedPage DrawThin(const std::string& content, bool stroke_adjust, double scale = 1) {
  const std::string pdf = OnePage(content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  draw.SetThinLineAdjustment(false, stroke_adjust);
  draw.SetThinLineScale(scale);
  return testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kRGB);
}

TEST(PaintRulesTest, ARaisedCancelFlagStopsAfterTheElementInHand) {
  const std::string pdf =
      OnePage("1 0 0 rg 0 0 30 100 re f 0 1 0 rg 35 0 30 100 re f q 0 0 1 rg 70 0 30 100 re f Q", "<< >>");
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  std::atomic<bool> cancel{true};
  draw.SetCancel(&cancel);
  testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kRGB);
  EXPECT_TRUE(r.Near(15, 50, 0xFF0000u, 0));
  EXPECT_TRUE(r.Near(50, 50, 0xFFFFFFu, 0));
  EXPECT_TRUE(r.Near(85, 50, 0xFFFFFFu, 0));
  cancel = false;
  r = testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kRGB);
  EXPECT_TRUE(r.Near(50, 50, 0x00FF00u, 0));
  EXPECT_TRUE(r.Near(85, 50, 0x0000FFu, 0));
}

TEST(PaintRulesTest, ThinLineWidths) {
  // A diagonal at 45 degrees (not snapped to the grid): a column crosses
  // it over its width times the square root of 2.
  const double k = std::sqrt(2.0);
  struct Case {
    const char* width;
    bool stroke_adjust;
    double scale;
    double device_width;
  };
  const Case cases[] = {
      {"0", true, 1, 0.35},     // a hairline
      {"0", true, 2, 0.70},     // the hairline scale
      {"0", false, 1, 0.35},
      {"0.1", true, 1, 1.0},    // widened to a pixel
      {"0.1", false, 1, 0.1},   // left thin
      {"1", true, 1, 1.0},
      {"3", false, 1, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + (c.stroke_adjust ? " adjusted" : "") + " scale " + std::to_string(c.scale));
    const testing::RenderedPage r = DrawThin(std::string(c.width) + " w 10 10 m 90 90 l S", c.stroke_adjust, c.scale);
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_NEAR(ColumnInk(r, 50), c.device_width * k, 0.08 + 0.05 * c.device_width);
  }
  // Glyph outlines stroked thin stay thin with stroke adjust on: a tenth of
  // a point draws far less ink than a full point.
  auto text_ink = [](const char* width) {
    const testing::RenderedPage r = DrawThin(std::string("BT /F1 60 Tf 1 Tr ") + width + " w 20 20 Td (H) Tj ET", true);
    double ink = 0;
    for (int x = 0; x < r.width; ++x) ink += ColumnInk(r, x);
    return ink;
  };
  const double thin = text_ink("0.1"), full = text_ink("1");
  EXPECT_GT(full, 50);
  EXPECT_LT(thin, full * 0.3);
}

// One page of `width` by `height` points holding `content`, drawn at 12000
// dpi (166.67 pixels a point), with probes of pure colour.
struct Probe {
  int x, y;
  unsigned rgb;
};
testing::RenderedPage DrawWidePage(const std::string& content, const char* width, const char* height) {
  const std::string pdf = testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + width + " " + height +
          "] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(12000);
  return testing::DrawPage(draw, doc.GetPage(1), PDFDraw::kRGB);
}

// A band slanting across a page drawn 16,666 pixels wide, filled by the
// even-odd rule: its long edges count once, so the band is black between
// them and the page white outside it (an edge counted twice makes the
// band white from where it crosses a row, and darkens the edges).
TEST(PaintRulesTest, PageWideSlantedBandAtHighResolution) {
  const testing::RenderedPage r = DrawWidePage("0 g 0.5 0.3 m 99.5 0.5 l 99.5 1.2 l 0.5 1 l h f*", "100", "1.5");
  ASSERT_EQ(r.width, 16666);
  ASSERT_EQ(r.height, 250);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  const Probe probes[] = {
      {8333, 125, 0x000000},   // the middle of the band
      {2000, 190, 0x000000},   // above the lower edge, left
      {10000, 190, 0xFFFFFF},  // below the lower edge, right
      {2000, 60, 0xFFFFFF},    // above the upper edge, left
      {16000, 60, 0x000000},   // below the upper edge, right
      {40, 125, 0xFFFFFF},     // the margins left and right
      {16640, 125, 0xFFFFFF},
      {8333, 10, 0xFFFFFF},    // above and below the band
      {8333, 240, 0xFFFFFF},
  };
  for (const Probe& p : probes) EXPECT_TRUE(r.Near(p.x, p.y, p.rgb, 0));
  // Its ink is its area, 16500 by 116.67 pixels, within about a 256th of
  // a pixel along each long edge.
  double ink = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) ink += (255 - r.At(x, y)[1]) / 255.0;
  }
  EXPECT_NEAR(ink, 16500 * 350 / 3.0, 200);
}

// A shape on a page drawn 33,333 pixels wide, wider than 16-bit spans
// hold: its rows reach past x = 32,767 and run more than 32,767 pixels, and
// still paint where the shape is (spans kept in 16 bits wrap around and
// paint nothing there, or in the wrong place).
TEST(PaintRulesTest, ShapeWiderThanSixteenBitSpans) {
  const testing::RenderedPage r = DrawWidePage("0 g 0.5 0.1 m 199.5 0.1 l 199.5 0.9 l 0.5 0.6 l h f", "200", "1");
  ASSERT_EQ(r.width, 33333);
  ASSERT_EQ(r.height, 166);
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  const Probe probes[] = {
      {100, 120, 0x000000},    // left, inside
      {100, 40, 0xFFFFFF},     // left, above the slanted top
      {16666, 100, 0x000000},  // the middle
      {33000, 80, 0x000000},   // right, past x = 32767
      {33000, 5, 0xFFFFFF},    // above the top
      {33000, 160, 0xFFFFFF},  // below the bottom
      {33300, 80, 0xFFFFFF},   // the right margin
  };
  for (const Probe& p : probes) EXPECT_TRUE(r.Near(p.x, p.y, p.rgb, 0)) << p.x << "," << p.y;
}

// A nonzero path that passes over itself paints its union: a turned
// rectangle and its copy 0.3 px along its normal (the union one rectangle
// 30.3 wide), a stroke out along a line and back, two coincident contours.
// Pages with y downward, one pixel a point; each against the page of its
// union, with the pixels where summed areas went wrong held to mutool's
// gray values (pdftoppm's in the comments). Both draw each pair alike.
TEST(PaintRulesTest, APathOverItselfPaintsAsItsUnion) {
  // A 36 by 30.3 rectangle turned 30 degrees about (40.37, 40.21), from
  // `from` across it.
  auto rect = [](double from, double wide) {
    const double a = 30 * 3.14159265358979 / 180, ux = std::cos(a), uy = std::sin(a);
    const double corners[4][2] = {{-18, from}, {18, from}, {18, from + wide}, {-18, from + wide}};
    std::string s;
    for (int i = 0; i < 4; ++i)
      s += std::to_string(40.37 + ux * corners[i][0] - uy * corners[i][1]) + " " +
           std::to_string(40.21 + uy * corners[i][0] + ux * corners[i][1]) + (i ? " l " : " m ");
    return s + "h ";
  };
  const double a = 20 * 3.14159265358979 / 180;
  const std::string start = "30.3 40.2 ", end = std::to_string(30.3 + 40 * std::cos(a)) + " " + std::to_string(40.2 + 40 * std::sin(a));
  struct Probe {
    int x, y, gray;
  };
  struct Case {
    const char* name;
    std::string path, uni;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"copy 0.3 px beside", rect(-15, 30) + rect(-14.7, 30) + "f", rect(-15, 30.3) + "f",
       {{32, 18, 117}, {48, 62, 215}}},  // pdftoppm 68 and 210
      {"stroke out and back", "6 w " + start + "m " + end + " l " + start + "l S", "6 w " + start + "m " + end + " l S", {}},
      {"coincident contours", rect(-15, 30) + rect(-15, 30) + "f", rect(-15, 30) + "f", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::RenderedPage got = RenderFirstPage(OnePage("1 0 0 -1 0 100 cm 0 g 0 G " + c.path, "<< >>"));
    const testing::RenderedPage want = RenderFirstPage(OnePage("1 0 0 -1 0 100 cm 0 g 0 G " + c.uni, "<< >>"));
    ASSERT_EQ(got.width, 100);
    ASSERT_EQ(want.width, 100);
    int unlike = 0, painted = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        painted += want.At(x, y)[1] < 128;
        unlike += !got.Near(x, y, {want.At(x, y)[0], want.At(x, y)[1], want.At(x, y)[2]}, 3);
      }
    }
    EXPECT_GT(painted, 200);
    EXPECT_EQ(unlike, 0);
    for (const Probe& p : c.probes) EXPECT_TRUE(got.Near(p.x, p.y, {p.gray, p.gray, p.gray}, 8)) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
