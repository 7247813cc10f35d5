// A committed shape tree through DrawingMLToPDF: each shape's colour inside
// it and white outside, checked on the page as rastavo renders it, and the
// file checked by qpdf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "OOXML/DataFixture.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Geometry/PresetPatternBitmaps.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SaveTestSupport.h"
#include "support/CommandLine.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

namespace st = SDF::savetest;

std::string Fixture(const std::string& name) { return testdata::DataFile("drawingml", name); }

constexpr char kTree[] =
    "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// One p:sp at (x, y) points of w x h with the spPr body given.
std::string Shape(double x, double y, double w, double h, const std::string& body, const std::string& xfrm_attrs = "") {
  const auto emu = [](double points) { return std::to_string(static_cast<long long>(points * 12700)); };
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm" +
         xfrm_attrs + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" +
         emu(h) + "\"/></a:xfrm>" + body + "</p:spPr></p:sp>";
}

class DrawingPageTest : public PDF::LibraryCycleTest {};

TEST_F(DrawingPageTest, TheCommittedTreeLandsWhereItsShapesAre) {
  const std::string xml = Fixture("shape_tree.xml");
  ASSERT_FALSE(xml.empty());
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const std::string pdf = DrawingMLToPDF(xml, options);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  ASSERT_EQ(page.width, 720);
  ASSERT_EQ(page.height, 540);
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  };
  const Probe probes[] = {
      {"red rectangle", 100, 80, 0xFF0000},     {"left of it", 40, 80, 0xFFFFFF},
      {"below it", 100, 116, 0xFFFFFF},         {"ellipse centre", 250, 80, 0x0000FF},
      {"ellipse corner", 203, 53, 0xFFFFFF},    {"6 pt line", 150, 150, 0x00FF00},
      {"above the line", 150, 145, 0xFFFFFF},   {"rotated, turned part", 410, 20, 0x00FFFF},
      {"rotated, unturned part", 360, 70, 0xFFFFFF}, {"triangle", 100, 290, 0xFF00FF},
      {"beside the apex", 60, 210, 0xFFFFFF},   {"scaled group child", 370, 220, 0x808000},
      {"beyond the child", 410, 260, 0xFFFFFF}, {"accent1 by style", 525, 225, 0x4472C4},
  };
  for (const Probe& p : probes) {
    const unsigned got = page.RGB(p.x, p.y);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((p.rgb >> shift) & 0xFF), 3)
          << p.what << " at " << p.x << "," << p.y << " got " << std::hex << got;
  }
  // The gradient runs from red at the left to blue at the right.
  const unsigned left = page.RGB(205, 250), right = page.RGB(295, 250);
  EXPECT_GT((left >> 16) & 0xFF, 200u);
  EXPECT_LT(left & 0xFF, 60u);
  EXPECT_GT(right & 0xFF, 200u);
  EXPECT_LT((right >> 16) & 0xFF, 60u);
}

TEST_F(DrawingPageTest, MalformedXmlThrowsAndDamagedObjectsAreSkippedWithWarnings) {
  EXPECT_THROW(DrawingMLToPDF("<p:spTree><p:sp>"), OOXMLException);
  EXPECT_THROW(DrawingMLToPDF("not xml at all"), OOXMLException);

  // A gradient without stops loses its fill, not the shape or the page.
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const std::string tree =
      std::string(kTree) +
      Shape(10, 10, 50, 50, "<a:prstGeom prst=\"rect\"/><a:gradFill><a:gsLst/></a:gradFill>"
                            "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:ln>") +
      Shape(100, 10, 50, 50, "<a:prstGeom prst=\"noSuchPreset\"/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>") +
      "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  bool gradient_warned = false;
  for (const std::string& w : info.Warnings())
    gradient_warned |= w.find("Gradient fill without stops") != std::string::npos;
  EXPECT_TRUE(gradient_warned);
  EXPECT_LT(page.RGB(10, 35) & 0xFF, 80u);       // its outline is drawn
  EXPECT_EQ(page.RGB(35, 35), 0xFFFFFFu);        // without fill
  EXPECT_EQ(page.RGB(125, 35), 0xFF0000u);       // an unknown preset draws as a rectangle
}

// An object placed or scaled beyond any page is skipped with a warning
// instead of overflowing the content's coordinates (found by fuzzing).
TEST_F(DrawingPageTest, ObjectsFarOffThePageAreSkipped) {
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const std::string tree =
      std::string(kTree) + Shape(1e12, 1e12, 50, 50, "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>") +
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"9000000000000\" cy=\"9000000000000\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"1\" cy=\"1\"/></a:xfrm></p:grpSpPr>" +
      Shape(0, 0, 1, 1, "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>") +
      "</p:grpSp>" + Shape(10, 10, 50, 50, "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>") +
      "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  EXPECT_EQ(page.RGB(30, 30), 0x0000FFu);
  size_t skipped = 0;
  for (const std::string& w : info.Warnings()) skipped += w.find("too far off the page") != std::string::npos;
  EXPECT_EQ(skipped, 2u);
}

// A tree nested past the cap keeps its shallow shapes and says what it left.
TEST_F(DrawingPageTest, GroupsDeeperThanTheCapAreSkippedWithADiagnostic) {
  std::string inner = Shape(10, 10, 20, 20, "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>");
  const std::string group_open =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += group_open;
  deep += inner;
  for (int i = 0; i < 200; ++i) deep += "</p:grpSp>";
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const std::string tree = std::string(kTree) + Shape(100, 10, 20, 20, "<a:prstGeom prst=\"rect\"/><a:solidFill>"
                                                                       "<a:srgbClr val=\"FF0000\"/></a:solidFill>") +
                           deep + "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  EXPECT_EQ(page.RGB(110, 20), 0xFF0000u);
  EXPECT_EQ(page.RGB(20, 20), 0xFFFFFFu);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned |= w.find("nested deeper than 64") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Every preset with fill and outline, against LibreOffice's rendering of
// the same tree from a .pptx (tools/drawingml/presets_reference.py), both
// reduced to 64 x 48 grey thumbnails.
TEST_F(DrawingPageTest, APageOfPresetsIsCloseToTheReferenceThumbnail) {
  const std::string xml = Fixture("presets_tree.xml"), reference = Fixture("presets_lo_64x48.pgm");
  ASSERT_FALSE(xml.empty());
  ASSERT_EQ(reference.size(), std::string("P5\n64 48\n255\n").size() + 64 * 48);
  const std::string pdf = DrawingMLToPDF(xml);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(64);  // 640 x 480 pixels
  const testing::RenderedPage page = testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kGray);
  ASSERT_EQ(page.width, 640);
  ASSERT_EQ(page.height, 480);
  const unsigned char* want = reinterpret_cast<const unsigned char*>(reference.data()) + reference.size() - 64 * 48;
  double total = 0;
  int far = 0;
  for (int ty = 0; ty < 48; ++ty) {
    for (int tx = 0; tx < 64; ++tx) {
      double sum = 0;
      for (int y = ty * 10; y < ty * 10 + 10; ++y)
        for (int x = tx * 10; x < tx * 10 + 10; ++x) sum += page.At(x, y)[0];
      const double diff = std::abs(sum / 100 - want[ty * 64 + tx]);
      total += diff;
      far += diff > 40;
    }
  }
  // Mean difference within a few levels; few cells differ much (line joins
  // and anti-aliasing differ between the renderers).
  EXPECT_LT(total / (64 * 48), 4.0);
  EXPECT_LT(far, 20);
  RecordProperty("mean_level_difference", std::to_string(total / (64 * 48)));
  RecordProperty("cells_over_40", std::to_string(far));
}

// Pattern tiles and picture fills are images clipped to the geometry.
TEST_F(DrawingPageTest, PatternAndPictureFillsAreClippedToTheirGeometry) {
  double scale = 1.05;
  DrawingPageOptions options;
  options.parts["rId7"] = PatternTilePng(GetPresetPatternBitmap("pct50", scale), 0xFF00FF00, 0xFF00FF00);
  const std::string tree =
      std::string(kTree) +
      Shape(10, 10, 100, 100, "<a:prstGeom prst=\"ellipse\"/><a:pattFill prst=\"pct50\"><a:fgClr><a:srgbClr "
                              "val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>") +
      Shape(200, 10, 100, 100, "<a:prstGeom prst=\"triangle\"/><a:blipFill><a:blip r:embed=\"rId7\"/><a:stretch>"
                               "<a:fillRect/></a:stretch></a:blipFill>") +
      Shape(350, 10, 100, 100, "<a:prstGeom prst=\"rect\"/><a:pattFill prst=\"diagCross\"><a:fgClr><a:srgbClr "
                               "val=\"FF0000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFF00\"/></a:bgClr></a:pattFill>") +
      "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  // Half black, half white over the middle of the ellipse.
  double sum = 0;
  for (int y = 50; y < 70; ++y)
    for (int x = 50; x < 70; ++x) sum += page.RGB(x, y) & 0xFF;
  EXPECT_GT(sum / 400, 60.0);
  EXPECT_LT(sum / 400, 195.0);
  EXPECT_EQ(page.RGB(13, 13), 0xFFFFFFu);                 // outside the ellipse, inside its box
  EXPECT_EQ(page.RGB(250, 100), 0x00FF00u);               // the picture inside the triangle
  EXPECT_EQ(page.RGB(205, 15), 0xFFFFFFu);                // beside the apex
  // A pattern that had no bitmap draws: red and yellow, no white.
  const unsigned cross = page.RGB(400, 60);
  EXPECT_EQ((cross >> 16) & 0xFF, 0xFFu) << std::hex << cross;
  EXPECT_LT(cross & 0xFF, 60u) << std::hex << cross;
}

// An embedded object draws its fallback picture; one without a fallback is
// reported, not dropped in silence.
TEST_F(DrawingPageTest, EmbeddedObjectsShowTheirFallbackOrAreReported) {
  double scale = 1.05;
  DrawingPageOptions options;
  options.parts["rId9"] = PatternTilePng(GetPresetPatternBitmap("pct50", scale), 0xFF0000FF, 0xFF0000FF);
  Layout::ConversionRunInfo info;
  options.run_info = &info;
  const auto frame = [](const char* name, double x, const std::string& inner) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"" + std::string(name) +
           "\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" +
           std::to_string(static_cast<long long>(x * 12700)) +
           "\" y=\"127000\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></p:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj r:id=\"rId3\" progId=\"x\">"
           "<p:embed/>" + inner + "</p:oleObj></a:graphicData></a:graphic></p:graphicFrame>";
  };
  const std::string pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"0\" name=\"\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"rId9\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"127000\" "
      "y=\"127000\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm><a:prstGeom prst=\"rect\"/></p:spPr></p:pic>";
  // A picture in an ellipse is clipped to it.
  const std::string round_pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"6\" name=\"round\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"rId9\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"5080000\" "
      "y=\"127000\"/><a:ext cx=\"1270000\" cy=\"1270000\"/></a:xfrm><a:prstGeom prst=\"ellipse\"/></p:spPr></p:pic>";
  const std::string tree =
      std::string(kTree) + frame("with", 10, pic) + frame("without", 200, "") + round_pic + "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  EXPECT_EQ(page.RGB(60, 60), 0x0000FFu);
  EXPECT_EQ(page.RGB(450, 60), 0x0000FFu);
  EXPECT_EQ(page.RGB(403, 13), 0xFFFFFFu);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned |= w.find("\"without\" has no fallback picture") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Outlines: a double line is two lines with a gap on the outline, dashes
// leave gaps along it, and arrowheads stand past a connector's end.
TEST_F(DrawingPageTest, CompoundLinesDashesAndArrowheads) {
  const std::string tree =
      std::string(kTree) +
      Shape(20, 20, 100, 100, "<a:prstGeom prst=\"rect\"/><a:noFill/><a:ln w=\"76200\" cmpd=\"dbl\"><a:solidFill>"
                              "<a:srgbClr val=\"000000\"/></a:solidFill></a:ln>") +
      Shape(200, 60, 200, 0, "<a:prstGeom prst=\"line\"/><a:ln w=\"38100\"><a:solidFill><a:srgbClr val=\"000000\"/>"
                             "</a:solidFill><a:prstDash val=\"dash\"/><a:tailEnd type=\"triangle\" w=\"lg\" len=\"lg\"/>"
                             "</a:ln>") +
      "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree));
  // The left edge at x = 20: lines over 17..19 and 21..23, the gap between.
  EXPECT_LT(page.RGB(18, 70) & 0xFF, 60u);
  EXPECT_GT(page.RGB(20, 70) & 0xFF, 200u);
  EXPECT_LT(page.RGB(22, 70) & 0xFF, 60u);
  EXPECT_GT(page.RGB(70, 70) & 0xFF, 200u);
  // The dashed line has ink and gaps along its first half.
  int ink = 0, gaps = 0;
  for (int x = 202; x < 300; ++x) (page.RGB(x, 60) & 0xFF) < 80 ? ++ink : ++gaps;
  EXPECT_GT(ink, 20);
  EXPECT_GT(gaps, 10);
  // The arrowhead ends at the line's end and is wider than the line.
  EXPECT_LT(page.RGB(392, 56) & 0xFF, 80u);
  EXPECT_GT(page.RGB(300, 56) & 0xFF, 200u);
  EXPECT_GT(page.RGB(404, 60) & 0xFF, 200u);
}

// Outer shadows: the shape's area (or its outline when it has no fill)
// moved by the shadow's distance and direction, under the shape.
TEST_F(DrawingPageTest, OuterShadowsCastTheShapeUnderIt) {
  const auto shadow = [](const char* dist, const char* dir) {
    return std::string("<a:effectLst><a:outerShdw dist=\"") + dist + "\" dir=\"" + dir +
           "\" algn=\"ctr\" rotWithShape=\"0\"><a:srgbClr val=\"0000FF\"/></a:outerShdw></a:effectLst>";
  };
  const std::string red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  const std::string tree =
      std::string(kTree) +
      // 20 points down and to the right (45 degrees, 28.28 points).
      Shape(20, 20, 100, 60, "<a:prstGeom prst=\"rect\"/>" + red + "<a:ln><a:noFill/></a:ln>" +
                                 shadow("359210", "2700000")) +
      // 20 points straight up, an outline only.
      Shape(200, 60, 100, 60, "<a:prstGeom prst=\"rect\"/><a:noFill/><a:ln w=\"38100\"><a:solidFill>"
                              "<a:srgbClr val=\"000000\"/></a:solidFill></a:ln>" +
                                  shadow("254000", "16200000")) +
      // An effect list without a shadow casts none.
      Shape(20, 200, 100, 60, "<a:prstGeom prst=\"rect\"/>" + red + "<a:effectLst/>") + "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree));
  ASSERT_TRUE(page.Inside(300, 300));
  EXPECT_TRUE(page.Near(70, 50, 0xFF0000, 8)) << "the shape over its shadow";
  EXPECT_TRUE(page.Near(130, 90, 0x0000FF, 8)) << "past the shape's corner";
  EXPECT_TRUE(page.Near(30, 90, 0xFFFFFF, 8)) << "left of where the shadow starts";
  // The outline's shadow: the top edge 20 points higher, the inside clear.
  EXPECT_TRUE(page.Near(250, 40, 0x0000FF, 8));
  EXPECT_TRUE(page.Near(250, 60, 0x000000, 8));
  EXPECT_TRUE(page.Near(250, 80, 0xFFFFFF, 8));
  EXPECT_TRUE(page.Near(125, 265, 0xFFFFFF, 8));
}

// A shape's style names a theme effect: its shadow, in the reference's
// colour where the theme says phClr, unless the shape's own effect list
// says otherwise. A blurred shadow is lighter than its colour.
TEST_F(DrawingPageTest, ThemeEffectsCastTheirShadowUnlessTheShapeSaysOtherwise) {
  DrawingPageOptions options;
  options.theme_xml =
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"t\"><a:themeElements>"
      "<a:fmtScheme name=\"t\"><a:effectStyleLst><a:effectStyle><a:effectLst><a:outerShdw dist=\"254000\" "
      "dir=\"5400000\" rotWithShape=\"0\"><a:schemeClr val=\"phClr\"/></a:outerShdw></a:effectLst></a:effectStyle>"
      "<a:effectStyle><a:effectLst><a:outerShdw blurRad=\"254000\" dist=\"254000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"/></a:outerShdw></a:effectLst></a:effectStyle>"
      "</a:effectStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  const auto styled = [](double x, int effect, const std::string& own) {
    std::string shape = Shape(x, 20, 80, 60, "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"FF0000\"/>"
                                             "</a:solidFill><a:ln><a:noFill/></a:ln>" + own);
    shape.insert(shape.find("</p:sp>"), "<p:style><a:lnRef idx=\"0\"/><a:fillRef idx=\"0\"/><a:effectRef idx=\"" +
                                            std::to_string(effect) + "\"><a:srgbClr val=\"0000FF\"/></a:effectRef>"
                                            "<a:fontRef idx=\"minor\"/></p:style>");
    return shape;
  };
  const std::string tree = std::string(kTree) + styled(20, 1, "") + styled(150, 1, "<a:effectLst/>") +
                           styled(280, 2, "") + "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  ASSERT_TRUE(page.Inside(300, 300));
  // 20 points down: below each shape's foot at y = 80.
  EXPECT_TRUE(page.Near(60, 90, 0x0000FF, 8)) << "the reference's colour";
  EXPECT_TRUE(page.Near(190, 90, 0xFFFFFF, 8)) << "the shape's empty effect list";
  const unsigned soft = page.RGB(320, 90);
  EXPECT_GT(soft & 0xFF, 60u) << "lighter than black";
  EXPECT_LT(soft & 0xFF, 230u) << "but there";
}

// Pictures are flipped, turned and cropped with their box; a picture whose
// image is missing leaves the placeholder frame and a warning.
TEST_F(DrawingPageTest, PicturesFlipTurnAndCrop) {
  double scale = 1.05;
  DrawingPageOptions options;
  // Five columns: four red, the last blue.
  options.parts["rId1"] = PatternTilePng(GetPresetPatternBitmap("ltVert", scale), 0xFF0000FF, 0xFFFF0000);
  Layout::ConversionRunInfo info;
  options.run_info = &info;
  const auto pic = [](double x, double y, const std::string& xfrm_attrs, const std::string& crop, const char* id) {
    const auto emu = [](double points) { return std::to_string(static_cast<long long>(points * 12700)); };
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
           "r:embed=\"" + std::string(id) + "\"/>" + crop + "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm" +
           xfrm_attrs + "><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(100) + "\" cy=\"" + emu(50) +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"/></p:spPr></p:pic>";
  };
  const std::string tree = std::string(kTree) + pic(10, 10, "", "", "rId1") + pic(200, 10, " flipH=\"1\"", "", "rId1") +
                           pic(400, 10, " rot=\"10800000\"", "", "rId1") +
                           pic(10, 200, "", "<a:srcRect r=\"20000\"/>", "rId1") + pic(200, 200, "", "", "rId404") +
                           "</p:spTree>";
  const testing::RenderedPage page = testing::RenderFirstPage(DrawingMLToPDF(tree, options));
  EXPECT_EQ(page.RGB(20, 35), 0xFF0000u);
  EXPECT_EQ(page.RGB(105, 35), 0x0000FFu);
  EXPECT_EQ(page.RGB(205, 35), 0x0000FFu);  // mirrored
  EXPECT_EQ(page.RGB(290, 35), 0xFF0000u);
  EXPECT_EQ(page.RGB(405, 35), 0x0000FFu);  // half a turn
  EXPECT_EQ(page.RGB(105, 225), 0xFF0000u);  // the blue fifth cropped away
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned |= w.find("has no image part") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_LT(page.RGB(200, 225) & 0xFF, 200u);  // the placeholder's grey frame
}

// A tiled picture fill repeats the picture at its own size times the
// tile's scale from the aligned corner, instead of stretching it.
TEST_F(DrawingPageTest, TiledPictureFillsRepeatThePictureAtItsScale) {
  // One inch at 96 dpi: the left half red, the right half blue.
  PatternBitmap half;
  half.width = 96, half.height = 96;
  half.rows.assign(96, std::string(48, '*') + std::string(48, ' '));
  DrawingPageOptions options;
  options.parts["rId1"] = PatternTilePng(half, 0xFFFF0000u, 0xFF0000FFu);
  const auto filled = [](const std::string& mode) {
    return std::string(kTree) +
           Shape(100, 100, 144, 72, "<a:prstGeom prst=\"rect\"/><a:blipFill><a:blip r:embed=\"rId1\"/>" + mode +
                                        "</a:blipFill>") +
           "</p:spTree>";
  };
  const testing::RenderedPage tiled =
      testing::RenderFirstPage(DrawingMLToPDF(filled("<a:tile sx=\"50000\" sy=\"50000\" algn=\"tl\"/>"), options));
  const testing::RenderedPage stretched =
      testing::RenderFirstPage(DrawingMLToPDF(filled("<a:stretch><a:fillRect/></a:stretch>"), options));
  // Half-inch tiles from the corner: red and blue every 18 points.
  for (const auto& [x, tiled_rgb, stretched_rgb] :
       {std::tuple{109, 0xFF0000u, 0xFF0000u}, std::tuple{127, 0x0000FFu, 0xFF0000u},
        std::tuple{163, 0x0000FFu, 0xFF0000u}, std::tuple{181, 0xFF0000u, 0x0000FFu}}) {
    EXPECT_TRUE(tiled.Near(x, 136, tiled_rgb, 40)) << "tiled at " << x;
    EXPECT_TRUE(stretched.Near(x, 136, stretched_rgb, 40)) << "stretched at " << x;
  }
  EXPECT_TRUE(tiled.Near(250, 136, 0xFFFFFF, 10)) << "the tiles stay inside the shape";
}

TEST(PictureTiling, TileSizesPhasesAndFlipsAsStated) {
  TileInfo unit;
  const auto t = ComputePictureTiling(unit, "tl", "", 1.0, 0.5, 3, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->tile_width, 2880);
  EXPECT_EQ(t->tile_height, 1440);
  EXPECT_EQ(t->columns, 3);
  EXPECT_EQ(t->rows, 6);
  TileInfo tiny;
  tiny.horizontal_scale = tiny.vertical_scale = 0.0001;
  EXPECT_FALSE(ComputePictureTiling(tiny, "tl", "", 1.0, 1.0, 3, 3));
  const auto br = ComputePictureTiling(unit, "br", "xy", 1.0, 1.0, 3, 3);
  ASSERT_TRUE(br);
  EXPECT_DOUBLE_EQ(br->phase_x, -2880);
  EXPECT_DOUBLE_EQ(br->phase_y, -2880);
  EXPECT_EQ(br->columns, 4);
  EXPECT_TRUE(br->flip_x && br->flip_y);
  // Centred by default: (3 - 1) / 2 reduced over a 1-inch period.
  const auto centred = ComputePictureTiling(unit, "", "x", 1.0, 1.0, 3, 3);
  ASSERT_TRUE(centred);
  EXPECT_DOUBLE_EQ(centred->phase_x, -2880);
  EXPECT_TRUE(centred->flip_x);
  EXPECT_FALSE(centred->flip_y);
  for (const auto& [a, phase] : {std::pair{0.3, -1.7}, std::pair{1.3, -0.7}, std::pair{-0.3, -0.3}, std::pair{0.0, 0.0},
                                 std::pair{3.0, -1.0}})
    EXPECT_NEAR(ReducePhase(a, 1), phase, 1e-12) << a;
}

// A table in a graphic frame: grid widths, row heights, cell fills, a
// built-in style by its identifier, and the cell text.
TEST_F(DrawingPageTest, ATableBecomesAFlowTableAtItsFrame) {
  const auto cell = [](const char* text, const char* fill) {
    return std::string("<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>") + text + "</a:t></a:r></a:p></a:txBody><a:tcPr>" +
           (fill[0] ? std::string("<a:solidFill><a:srgbClr val=\"") + fill + "\"/></a:solidFill>" : std::string()) +
           "</a:tcPr></a:tc>";
  };
  const std::string tree =
      std::string(kTree) +
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"2540000\" cy=\"762000\"/></p:xfrm>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
      "<a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>"
      "<a:tblGrid><a:gridCol w=\"1270000\"/><a:gridCol w=\"1270000\"/></a:tblGrid>"
      "<a:tr h=\"381000\">" + cell("Head", "") + cell("Right", "FF0000") + "</a:tr>"
      "<a:tr h=\"381000\">" + cell("Body", "") + cell("Blue", "0000FF") + "</a:tr>"
      "</a:tbl></a:graphicData></a:graphic></p:graphicFrame></p:spTree>";
  Layout::ConversionRunInfo info;
  DrawingPageOptions options;
  options.run_info = &info;
  const std::string pdf = DrawingMLToPDF(tree, options);
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  EXPECT_EQ(page.RGB(240, 60), 0xFF0000u);   // the cell's own fill
  EXPECT_EQ(page.RGB(240, 90), 0x0000FFu);
  EXPECT_EQ(page.RGB(20, 60), 0xFFFFFFu);    // outside the frame
  // The header row takes the style's accent fill.
  const unsigned head = page.RGB(90, 54);
  EXPECT_NEAR(static_cast<int>((head >> 16) & 0xFF), 0x44, 8) << std::hex << head;
  EXPECT_NEAR(static_cast<int>(head & 0xFF), 0xC4, 8) << std::hex << head;
  if (!testing::HasTool("pdftotext")) return;
  const std::string path = st::TempPath("drawing-table.pdf");
  st::WriteFile(path, pdf);
  const std::string text = testing::RunCommand("pdftotext '" + path + "' - 2>/dev/null");
  std::remove(path.c_str());
  for (const char* word : {"Head", "Right", "Body", "Blue"}) EXPECT_NE(text.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
