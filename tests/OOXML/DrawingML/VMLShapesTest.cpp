// Legacy VML shapes of Word documents: their geometry, fills and strokes at
// known pixels of the rendered page, their groups' coordinate spaces, and
// the value readers, with damaged and hostile shapes dropped alone.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Common/Exception.h"
#include "Filters/ImageWriters.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/Geometry/VMLParser.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/DrawingML/VMLShapeBuilder.h"
#include "OOXML/DrawingML/VMLShapeType.h"
#include "OOXML/schema/ParserRoot.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SDFDoc.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

namespace wc = wordconvert;

// Positions count from the page's corner, not from the margins, so Box(72, 72, ...) starts at
// pixel (72, 72) of a 72 dpi render. The string ends in a semicolon so that callers can append
// further style declarations directly.
constexpr char kPlaced[] =
    "position:absolute;mso-position-horizontal-relative:page;mso-position-vertical-relative:page;";

// A one-paragraph document whose run holds a w:pict with `shapes`.
std::string PictDocument(const std::string& shapes) {
  // The page is 12240 by 15840 twips, which is 612 by 792 points, with margins of 1440 twips or 72
  // points; the probes and the column widths in the tests below rest on these sizes. The v and o
  // prefixes are declared on the w:pict, so the shapes passed in can use both without declaring
  // them.
  wc::WordParts parts;
  parts.body = "<w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\" "
               "xmlns:o=\"urn:schemas-microsoft-com:office:office\">" +
               shapes +
               "</w:pict></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
               "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
  return wc::WordPackage(parts);
}

// Gives style declarations without the surrounding quotes and without a final semicolon. A caller
// that adds to it must therefore begin with one, as in Box(...) + ";rotation:90".
std::string Box(double x, double y, double w, double h) {
  return std::string(kPlaced) + "margin-left:" + std::to_string(x) + "pt;margin-top:" + std::to_string(y) +
         "pt;width:" + std::to_string(w) + "pt;height:" + std::to_string(h) + "pt";
}

// Tests that convert or draw use this fixture. The checks of the plain value readers are TESTs
// under other suite names, because GoogleTest does not let TEST and TEST_F share one suite.
class VMLShapesTest : public PDF::LibraryCycleTest {
protected:
  // Takes the shapes through the whole chain: package, conversion, saved PDF, then a drawn first
  // page. A failed conversion is reported with EXPECT, since the ASSERT macros return without a
  // value and cannot stand in a function that returns a page; the drawing is then still attempted.
  // The warnings are copied out when the caller passes a vector for them.
  testing::RenderedPage Render(const std::string& shapes, std::vector<std::string>* warnings = nullptr) {
    const std::string bytes = PictDocument(shapes);
    PDF::PDFDoc doc;
    const OfficeToPDFResult result =
        ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{}");
    EXPECT_TRUE(result.ok) << result.error;
    if (warnings != nullptr) *warnings = result.warnings;
    const char* buffer = nullptr;
    UInt32 size = 0;
    // The saved bytes are copied by their length, because a PDF may contain zero bytes, and while
    // doc is still in scope.
    doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
    return testing::RenderFirstPage(std::string(buffer, size));
  }
};

// Points at 72 dpi are pixels.
TEST_F(VMLShapesTest, PresetElementsPathsAndGroupsPaintTheirColoursWhereTheyStand) {
  // In the paths an omitted number counts as 0: "m10800,l,21600r21600,xe" goes from (10800, 0) to
  // (0, 21600), then 21600 to the right, which makes a triangle with its tip on top. The group
  // maps 2000 by 1000 units onto 200 by 100 points, 10 units a point, so its children cover x 72
  // to 172 and 172 to 272.
  const std::string shapes =
      "<v:rect style=\"" + Box(72, 72, 144, 72) + "\" fillcolor=\"red\" stroked=\"f\"/>" +
      "<v:oval style=\"" + Box(300, 72, 144, 72) + "\" fillcolor=\"#00f\" stroked=\"f\"/>" +
      "<v:roundrect arcsize=\"0.3\" style=\"" + Box(72, 200, 144, 72) +
      "\" fillcolor=\"#00FF00\" strokecolor=\"black\" strokeweight=\"2pt\"/>" +
      "<v:line from=\"300pt,200pt\" to=\"450pt,270pt\" style=\"" + kPlaced +
      "\" strokecolor=\"red\" strokeweight=\"4pt\"/>" +
      "<v:polyline points=\"72pt,320pt,216pt,320pt,144pt,400pt\" style=\"" + kPlaced +
      "\" fillcolor=\"yellow\" stroked=\"f\"/>" +
      "<v:shapetype id=\"_x0000_t5\" coordsize=\"21600,21600\" path=\"m10800,l,21600r21600,xe\"/>"
      "<v:shape type=\"#_x0000_t5\" style=\"" + Box(300, 320, 144, 72) + "\" fillcolor=\"#ff00ff\" stroked=\"f\"/>" +
      "<v:group style=\"" + Box(72, 450, 200, 100) + "\" coordsize=\"2000,1000\" coordorigin=\"0,0\">"
      "<v:rect style=\"position:absolute;left:0;top:0;width:1000;height:1000\" fillcolor=\"#0ff\" stroked=\"f\"/>"
      "<v:rect style=\"position:absolute;left:1000;top:0;width:1000;height:1000\" fillcolor=\"#f80\" stroked=\"f\"/>"
      "</v:group>"
      // White is a colour, not "none": its black outline encloses white.
      "<v:rect style=\"" + Box(300, 450, 100, 50) + "\" fillcolor=\"#fff\" strokecolor=\"#000\" strokeweight=\"3pt\"/>";
  const testing::RenderedPage page = Render(shapes);
  // Stops before the probes if the page did not come out at about its full size, and shows the
  // renderer's errors instead of a long list of wrong pixels.
  ASSERT_TRUE(page.Inside(600, 700)) << page.errors;
  // Colours are 0xRRGGBB, so fillcolor "#f80" is looked for as 0xFF8800. Most shapes have one
  // probe inside and one just outside, which catches a shape that is too large or fills its whole
  // box. The roundrect's 2-point outline is centred on its edge at y = 200, so pixel row 200 is
  // black.
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  } probes[] = {
      {"rect", 144, 108, 0xFF0000},          {"right of the rect", 230, 108, 0xFFFFFF},
      {"oval centre", 372, 108, 0x0000FF},   {"oval's box corner", 303, 75, 0xFFFFFF},
      {"roundrect", 144, 236, 0x00FF00},     {"rounded corner", 74, 202, 0xFFFFFF},
      {"roundrect outline", 144, 200, 0x000000},
      {"line middle", 375, 235, 0xFF0000},   {"off the line", 375, 215, 0xFFFFFF},
      {"polyline", 144, 340, 0xFFFF00},      {"outside the polyline", 80, 395, 0xFFFFFF},
      {"shape type's path", 372, 380, 0xFF00FF}, {"outside the triangle", 305, 325, 0xFFFFFF},
      {"group's first child", 120, 500, 0x00FFFF}, {"group's second child", 220, 500, 0xFF8800},
      {"outlined white", 350, 475, 0xFFFFFF},  {"its outline", 300, 475, 0x000000},
  };
  // EXPECT lets the loop go on after a miss, so one run names every wrong spot by its label.
  for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 40)) << p.what;
}

// With adj 5400 the formulas give @0 = 5400 and @1 = 21600 + 0 - 5400 = 16200. On the 100-point
// box at (300, 50) that is a quarter in from each side: a square from (325, 75) to (375, 125).
TEST_F(VMLShapesTest, PathsOverTheTypesFormulasFollowTheShapesAdjustValues) {
  // An inset square from #0 to width - #0 of the type's 21600 space.
  const std::string type =
      "<v:shapetype id=\"inset\" coordsize=\"21600,21600\" adj=\"2000\" path=\"m@0,@0l@1,@0@1,@1@0,@1xe\">"
      "<v:formulas><v:f eqn=\"val #0\"/><v:f eqn=\"sum width 0 #0\"/></v:formulas></v:shapetype>";
  const testing::RenderedPage page =
      Render(type + "<v:shape type=\"#inset\" adj=\"5400\" style=\"" + Box(300, 50, 100, 100) +
             "\" fillcolor=\"red\" stroked=\"f\"/>");
  EXPECT_TRUE(page.Near(350, 100, 0xFF0000, 40));
  // With the type's 2000 the square would begin 2000 / 21600 * 100, about 9.3 points in, at (309,
  // 59), and this pixel would be red.
  EXPECT_TRUE(page.Near(312, 62, 0xFFFFFF, 40)) << "the shape's adj, not the type's (2000 would fill here)";
  // This probe and the next lie 7 points outside the left and right sides at x = 325 and 375, so
  // they pin the width of the square.
  EXPECT_TRUE(page.Near(318, 100, 0xFFFFFF, 40));
  EXPECT_TRUE(page.Near(382, 100, 0xFFFFFF, 40));
}

// A shadow that is on lies under its shape, moved by its offset (2 points
// each way unless stated); an outline-only shape casts its outline; a
// perspective shadow is skewed and squashed by its matrix about the box's
// centre, then moved; a double shadow lays its second copy under the first.
TEST_F(VMLShapesTest, ShadowsLieUnderTheirShapesAtTheirOffset) {
  // The first shadow is the rectangle (100, 100) to (200, 160) moved to (110, 120) to (210, 180).
  // In ",12pt" the horizontal offset is left out and falls back to 2 points, the vertical one is
  // 12, so the outline's lower edge moves from y = 160 to 172. The fourth rectangle's shadow has
  // offsets and a colour but no "on", and must not be drawn.
  const testing::RenderedPage page = Render(
      "<v:rect style=\"" + Box(100, 100, 100, 60) + "\" fillcolor=\"red\" stroked=\"f\">"
      "<v:shadow on=\"t\" color=\"blue\" offset=\"10pt,20pt\"/></v:rect>"
      "<v:rect style=\"" + Box(300, 100, 100, 60) + "\" filled=\"f\" strokecolor=\"black\" strokeweight=\"3pt\">"
      "<v:shadow on=\"t\" color=\"#00ff00\" offset=\",12pt\"/></v:rect>"
      "<v:rect style=\"" + Box(100, 300, 100, 60) + "\" fillcolor=\"red\" stroked=\"f\">"
      "<v:shadow on=\"t\" type=\"perspective\" color=\"blue\" offset=\"10pt,20pt\" matrix=\",46340f,,.5\"/></v:rect>"
      "<v:rect style=\"" + Box(300, 300, 100, 60) + "\" fillcolor=\"red\" stroked=\"f\">"
      "<v:shadow color=\"blue\" offset=\"10pt,20pt\"/></v:rect>"
      "<v:rect style=\"" + Box(480, 100, 60, 40) + "\" fillcolor=\"red\" stroked=\"f\">"
      "<v:shadow on=\"t\" type=\"double\" color=\"blue\" offset=\"10pt,10pt\" color2=\"#00ff00\" "
      "offset2=\"20pt,20pt\"/></v:rect>");
  // The perspective copy is worked out about the centre (150, 330). 46340f is 46340 / 65536, about
  // 0.707, and the height is halved: the lower edge, 30 points below the centre, lands 15 below it
  // and 21 to the right, then moves by (10, 20) to y = 365 and x 131 to 231. Hence (222, 362) is
  // blue while (110, 362) and (150, 370) are white. For the double shadow, (545, 145) lies in both
  // copies and must show the first one's blue.
  const struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  } probes[] = {
      {"the shape over its shadow", 150, 130, 0xFF0000},
      {"below the shape", 150, 170, 0x0000FF},
      {"right of the shape", 205, 150, 0x0000FF},
      {"left of the shadow", 105, 170, 0xFFFFFF},
      {"the outline's shadow, 12 points down", 350, 172, 0x00FF00},
      {"inside the outline's shadow", 350, 140, 0xFFFFFF},
      {"below the squashed perspective shadow", 150, 370, 0xFFFFFF},
      {"the perspective shadow, skewed right", 212, 357, 0x0000FF},
      {"its lower edge, further right", 222, 362, 0x0000FF},
      {"where an unskewed shadow would be", 110, 362, 0xFFFFFF},
      {"no shadow that is off", 350, 370, 0xFFFFFF},
      {"a double shadow's first copy, over its second", 545, 145, 0x0000FF},
      {"its second copy, further out", 555, 155, 0x00FF00},
  };
  for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 40)) << p.what;
}

// A perspective shadow's last two terms divide by the distance from its
// origin, so the far side of the copy shrinks toward the origin; its origin
// and matrix terms may be negative (the corpus's own shadow, below).
// The relative kinds take the same matrix about the same origin, however
// their word is spelled (the binary converter writes them in lower case).
TEST_F(VMLShapesTest, PerspectiveTermsShrinkTheFarSideOfTheCopy) {
  // 60 points are 762000 EMU, and 762000 times 4.768e-7 is about 0.36, which gives the divisor
  // 1.36 used below. The origin "-.5,.5" is a share of the box counted from its centre, so it
  // names the bottom-left corner. No offset is written, so the copy also moves by the default 2
  // points each way.
  for (const char* type : {"perspective", "shaperelative", "shapeRelative", "drawingrelative"}) {
    // The same probes run for four spellings, so a failure has to say which type it belongs to.
    SCOPED_TRACE(type);
    const testing::RenderedPage page = Render(
        "<v:rect style=\"" + Box(100, 500, 100, 60) + "\" fillcolor=\"red\" stroked=\"f\">"
        "<v:shadow on=\"t\" type=\"" + type + "\" color=\"blue\" origin=\"-.5,.5\" "
        "matrix=\",46340f,,.5,,-4768371582e-16\"/></v:rect>");
    // About the bottom-left corner (100, 560): the top edge, 60 points up,
    // is divided by 1.36, so the copy reaches up to 540, from x 71 to 144,
    // where a copy without the terms would reach up to 532.
    const struct Probe {
      // The probe at (78, 534) decides the matter: it lies between 532 and 540, so it would be
      // blue if the copy were skewed and halved without the division. The one at (170, 561) fits
      // between the shape's foot at 560 and the copy's at 562.
      const char* what;
      int x, y;
      unsigned rgb;
    } probes[] = {
        {"the shape", 150, 530, 0xFF0000},
        {"the copy left of the shape", 94, 552, 0x0000FF},
        {"above the shortened copy", 78, 534, 0xFFFFFF},
        {"left of the copy's top", 66, 542, 0xFFFFFF},
        {"below the copy", 150, 566, 0xFFFFFF},
        {"the copy's lower edge, 2 points down", 170, 561, 0x0000FF},
    };
    for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 40)) << p.what;
  }
}

// Here a lone w:pict without namespace declarations is drawn on a page whose size comes from the
// options, with no Word package around it. A picture is covered under both spellings of its
// element, imagedata and imageData, and XML that breaks off must throw rather than give a blank
// page.
TEST_F(VMLShapesTest, WordDrawingToPDFPlacesOneDrawingOnItsPage) {
  // A green 2 x 2 picture, found by its relationship id.
  const std::vector<UChar> green = {0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0};
  // The 12 source bytes are 2 rows of 2 pixels with 3 bytes each. The colour (0, 200, 0) is the
  // 0x00C800 that the probes below look for.
  std::vector<UChar> png;
  Filters::PNG::PNGCompress(png, green.data(), 2, 2, 6, 2, 8, nullptr, 0, nullptr, 0, -1);
  DrawingPageOptions options;
  options.width_pt = 612, options.height_pt = 792;
  // The key is the relationship id that r:id names in the drawing, and the value holds the
  // picture's bytes; the string is built from a range, so zero bytes in the PNG are kept.
  options.parts["rIdPic"] = std::string(png.begin(), png.end());
  const std::string pict =
      std::string("<w:pict><v:rect style=\"") + kPlaced +
      "margin-left:72pt;margin-top:72pt;width:144pt;height:72pt\" fillcolor=\"red\" stroked=\"f\"/>"
      "<v:shape style=\"" + Box(300, 72, 72, 72) + "\" stroked=\"f\"><v:imagedata r:id=\"rIdPic\"/></v:shape>"
      "<v:shape style=\"" + Box(400, 72, 72, 72) + "\" stroked=\"f\"><v:imageData r:id=\"rIdPic\"/></v:shape></w:pict>";
  const testing::RenderedPage page = testing::RenderFirstPage(WordDrawingToPDF(pict, options));
  // Pixel (611, 791) is the last one of a 612 by 792 page, so this checks that the size asked for
  // in the options was used.
  ASSERT_TRUE(page.Inside(611, 791)) << page.errors;
  EXPECT_TRUE(page.Near(144, 108, 0xFF0000, 40));
  // White to the left of x = 72 shows that the rectangle stands at its own margin-left and is not
  // stretched over the page.
  EXPECT_TRUE(page.Near(60, 108, 0xFFFFFF, 40));
  EXPECT_TRUE(page.Near(336, 108, 0x00C800, 40)) << "the picture";
  EXPECT_TRUE(page.Near(436, 108, 0x00C800, 40)) << "the picture of v:imageData";
  // The gap between the two pictures, which cover x 300 to 372 and 400 to 472.
  EXPECT_TRUE(page.Near(386, 108, 0xFFFFFF, 40));
  EXPECT_THROW(WordDrawingToPDF("<w:pict><v:rect", options), OOXMLException);
}

// A v:image is its own picture; a text box keeps to its type's text-box
// rectangle (here the right half of the shape).
TEST_F(VMLShapesTest, ImagesAndTextBoxRectanglesPlaceTheirContent) {
  const std::vector<UChar> green = {0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0};
  std::vector<UChar> png;
  Filters::PNG::PNGCompress(png, green.data(), 2, 2, 6, 2, 8, nullptr, 0, nullptr, 0, -1);
  // The v:image below names its picture by src, with the same key that r:id would use.
  DrawingPageOptions options;
  options.width_pt = 612, options.height_pt = 792;
  options.parts["rIdPic"] = std::string(png.begin(), png.end());
  const std::string pict =
      std::string("<w:pict><v:image src=\"rIdPic\" style=\"") + Box(72, 72, 72, 72) + "\"/>"
      "<v:shapetype id=\"half\" coordsize=\"21600,21600\" path=\"m,l,21600r21600,l21600,xe\">"
      "<v:path textboxrect=\"10800,0,21600,21600\"/></v:shapetype>"
      "<v:shape type=\"#half\" style=\"" + Box(200, 300, 300, 100) + "\" filled=\"f\" stroked=\"f\">"
      "<v:textbox inset=\"0,0,0,0\"><w:txbxContent><w:p><w:r><w:t>Halved</w:t></w:r></w:p></w:txbxContent>"
      "</v:textbox></v:shape></w:pict>";
  const std::string pdf = WordDrawingToPDF(pict, options);
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  EXPECT_TRUE(page.Near(108, 108, 0x00C800, 40)) << "the image";
  EXPECT_TRUE(page.Near(60, 108, 0xFFFFFF, 40));
  // The image has been checked by now, so without the tool the test ends as passed instead of
  // being skipped; what follows needs the text's position.
  if (!wc::HasTool("pdftotext")) return;
  wc::Converted c;
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's file.
  c.pdf_path = (std::filesystem::temp_directory_path() / ("vml-textboxrect-" + std::to_string(::getpid()) + ".pdf")).string();
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before ReadBack opens it.
  std::ofstream(c.pdf_path, std::ios::binary) << pdf;
  wc::ReadBack(c);
  const wc::Word* w = c.Find("Halved");
  ASSERT_NE(w, nullptr) << c.AllText();
  // The text rectangle starts at 10800 of 21600 units, half of the 300-point width, so the text
  // starts at 200 + 150 = 350. The insets are 0 and add nothing.
  EXPECT_NEAR(w->x0, 350, 2);
  EXPECT_GE(w->y0, 299);
}

TEST_F(VMLShapesTest, AnEmptyCoordinateSpaceKeepsTheTextBoxText) {
  // Each check in this test reads the text's position, so without the tool nothing would be tested
  // and the test is reported as skipped.
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // A text rectangle over a coordinate space of no width cannot be scaled:
  // the text takes the whole box rather than the shape being dropped.
  const std::string pict =
      std::string("<w:pict><v:shapetype id=\"flat\" coordsize=\"0,21600\" path=\"m,l,21600r21600,l21600,xe\">"
                  "<v:path textboxrect=\"10800,0,21600,21600\"/></v:shapetype>"
                  "<v:shape type=\"#flat\" style=\"") + Box(200, 300, 300, 100) + "\" filled=\"f\" stroked=\"f\">"
      "<v:textbox inset=\"0,0,0,0\"><w:txbxContent><w:p><w:r><w:t>Kept</w:t></w:r></w:p></w:txbxContent>"
      "</v:textbox></v:shape></w:pict>";
  DrawingPageOptions options;
  options.width_pt = 612, options.height_pt = 792;
  wc::Converted c;
  c.pdf_path = (std::filesystem::temp_directory_path() / ("vml-flat-" + std::to_string(::getpid()) + ".pdf")).string();
  std::ofstream(c.pdf_path, std::ios::binary) << WordDrawingToPDF(pict, options);
  wc::ReadBack(c);
  const wc::Word* w = c.Find("Kept");
  ASSERT_NE(w, nullptr) << c.AllText();
  // The text starts at the left of the whole box. Had the rectangle's left half been cut off, as
  // for a type with a usable coordinate width, it would start at 350.
  EXPECT_NEAR(w->x0, 200, 2);
}

// The shape here is a DrawingML one, not VML: its text rectangle comes from the preset geometry,
// so the same drawing is tried with two presets, and the start of the text must differ between
// them.
TEST_F(VMLShapesTest, AWordShapesTextKeepsToItsGeometrysTextRectangle) {
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // A 200 x 100 point ellipse at (100, 100): its text square starts about
  // 29.3 points in from the left, the 7.2-point inset inside that.
  const auto drawing = [](const char* preset) {
    // Lengths are in EMU, 12700 to the point: 1270000 is 100 points and 2540000 is 200. The
    // preset's name is spliced in, while the empty wps:bodyPr leaves the insets at their defaults.
    return std::string(
               "<w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" "
               "relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
               "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>1270000</wp:posOffset>"
               "</wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>1270000</wp:posOffset></wp:positionV>"
               "<wp:extent cx=\"2540000\" cy=\"1270000\"/><wp:wrapNone/><wp:docPr id=\"1\" name=\"e\"/><a:graphic>"
               "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
               "<wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2540000\" cy=\"1270000\"/></a:xfrm>"
               "<a:prstGeom prst=\"") + preset +
           "\"><a:avLst/></a:prstGeom><a:noFill/></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>Inside</w:t></w:r>"
           "</w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
  };
  // For the rectangle the text starts at 100 + 7.2. The ellipse's text rectangle touches the curve
  // at 45 degrees, so its left side is 100 * (1 - cos 45), about 29.3 points in, and the text
  // starts at about 136.5.
  struct Case {
    const char* preset;
    double x0;
  } cases[] = {{"rect", 107.2}, {"ellipse", 100 + 29.3 + 7.2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.preset);
    DrawingPageOptions options;
    options.width_pt = 612, options.height_pt = 792;
    wc::Converted c;
    // The preset is part of the name as well, so the two cases do not share a file.
    c.pdf_path = (std::filesystem::temp_directory_path() /
                  ("vml-textrect-" + std::string(k.preset) + "-" + std::to_string(::getpid()) + ".pdf")).string();
    std::ofstream(c.pdf_path, std::ios::binary) << WordDrawingToPDF(drawing(k.preset), options);
    wc::ReadBack(c);
    const wc::Word* w = c.Find("Inside");
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_NEAR(w->x0, k.x0, 2);
  }
}

// The reader gives whole pairs or nothing: a single bad token or a number without a partner
// rejects the entire string instead of returning the pairs read so far.
TEST(VMLValues, WrapCoordsArePairsOfNumbers) {
  using Points = std::vector<std::pair<Int64, Int64>>;
  // The cases fix the details. Spaces and commas both separate, fractions are cut off (21375.7
  // becomes 21375), and huge values are clamped to 2160000 either way instead of overflowing. A
  // unit such as in "10pt" makes the string unreadable.
  struct Case {
    const char* text;
    std::optional<Points> want;
  };
  const Case cases[] = {
      {"0 0 21600 0 0 21600", Points{{0, 0}, {21600, 0}, {0, 21600}}},
      {" -225  0 21600 21375.7 ", Points{{-225, 0}, {21600, 21375}}},
      {"1,2,3,4", Points{{1, 2}, {3, 4}}},
      {"1e300 -1e300", Points{{2160000, -2160000}}},
      {"", std::nullopt},
      {"0 0 21600", std::nullopt},
      {"0 0 x 5", std::nullopt},
      {"0 0 10pt 5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadVMLWrapCoords(c.text), c.want) << c.text;
}

// The centre of an ellipse through a point, and the points round a centre,
// in twips: the axes snap, the rest goes through inches and back; what has
// no answer is none, not a made-up (0, 0).
TEST(VMLValues, EllipseCentresAndPointsByAngle) {
  // The y axis points down, and the angle leads from the centre to the given point. At 45 degrees
  // the centre is 1000 * cos 45 = 707 to the left of and above (2000, 2000), which gives 1293.
  // Within a degree of an axis the offset is the bare radius: 90.5 puts the point straight below
  // its centre, so the centre is (2000, 1000).
  struct Case {
    double angle;
    CommandPoint centre;
  } centres[] = {
      {45, {1293, 1293}},  {90.5, {2000, 1000}}, {0.2, {1000, 2000}}, {359.5, {1000, 2000}},
      {180, {3000, 2000}}, {270.9, {2000, 3000}},
  };
  for (const Case& k : centres) {
    const std::optional<CommandPoint> c = VMLParser::CalculateEllipseCenter({2000, 2000}, k.angle, 1000, 1000);
    // The result is an optional, so the loop must stop here before it is dereferenced.
    ASSERT_TRUE(c) << k.angle;
    EXPECT_EQ(c->x, k.centre.x) << k.angle;
    EXPECT_EQ(c->y, k.centre.y) << k.angle;
  }
  // 135 degrees: down and to the left of the centre, which lies up and right.
  const std::optional<CommandPoint> up_right = VMLParser::CalculateEllipseCenter({2000, 2000}, 135, 1000, 1000);
  ASSERT_TRUE(up_right);
  EXPECT_EQ(up_right->x, 2707);
  EXPECT_EQ(up_right->y, 1293);
  EXPECT_FALSE(VMLParser::CalculateEllipseCenter({2000, 2000}, 400, 1000, 1000)) << "outside 0 to 360";
  EXPECT_FALSE(VMLParser::CalculateEllipseCenter({2000, 2000}, 45, 0, 0)) << "no ellipse";

  // This reverses the 45-degree case above: from the centre (1293, 1293) the first point is (2000,
  // 2000) again, and the second is the one opposite, 1293 - 707 = 586.
  const auto points = VMLParser::CalculateEllipsePoints({1293, 1293}, 45, 1000, 1000);
  ASSERT_TRUE(points);
  EXPECT_EQ(points->first.x, 2000);
  EXPECT_EQ(points->first.y, 2000);
  EXPECT_EQ(points->second.x, 586);
  EXPECT_EQ(points->second.y, 586);
  // 225 degrees lies on the same line through the centre as 45, so the two points are the same and
  // merely change places.
  const auto left = VMLParser::CalculateEllipsePoints({1293, 1293}, 225, 1000, 1000);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->first.x, 586) << "the point in the angle's quarter comes first";
  EXPECT_EQ(left->second.x, 2000);
  // 90.4 snaps to the vertical axis, where the second radius counts: the points are 200 below and
  // above the centre, not 300.
  const auto down = VMLParser::CalculateEllipsePoints({0, 0}, 90.4, 300, 200);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->first.y, 200);
  EXPECT_EQ(down->second.y, -200);
  // A negative angle gives no points here, whereas CalculateEllipsePointFromAngle, tested next,
  // throws for one.
  EXPECT_FALSE(VMLParser::CalculateEllipsePoints({0, 0}, -5, 300, 200));
}

// The cases show how the arguments act. Mode 0 counts the angle from the top of the ellipse and
// mode 1 from its right end, and the flag picks the direction of turn. With both radii 100 the
// ellipse fills a box from (0, 0) to (200, 200), so 45 degrees clockwise in mode 0 gives x = 100 +
// 70.71 and y = 100 - 70.71.
TEST(VMLValues, EllipsePointsFromAnglesSnapAndComputeByModeAndTurn) {
  struct Case {
    double angle;
    Int32 mode;
    bool clockwise;
    double x, y;
  } cases[] = {
      {45, 1, true, 170.71, 170.71},   {45, 0, true, 170.71, 29.29},
      {135, 0, false, 29.29, 170.71},  {89.5, 0, true, 200, 100},  // within a degree: the right end
      {270, 0, true, 0, 100},          {90, 1, false, 100, 0},
      {0.5, 1, false, 200, 100},       {359.5, 0, true, 100, 0},
  };
  for (const Case& k : cases) {
    const CommandPoint p = VMLParser::CalculateEllipsePointFromAngle(k.angle, k.mode, k.clockwise, 100, 100);
    EXPECT_NEAR(p.x, k.x, 0.01) << k.angle << " mode " << k.mode;
    EXPECT_NEAR(p.y, k.y, 0.01) << k.angle << " mode " << k.mode;
  }
  // 88.9 degrees is computed, just short of the axis.
  const CommandPoint near = VMLParser::CalculateEllipsePointFromAngle(88.9, 0, true, 100, 100);
  // At 1.1 degrees from the axis there is no snapping: x is about 199.98 and y about 98.1, so both
  // must stay below the values of the right end, (200, 100).
  EXPECT_LT(near.x, 200);
  EXPECT_LT(near.y, 100);
  // Both radii 0: the centre, not a lost drawing.
  const CommandPoint none = VMLParser::CalculateEllipsePointFromAngle(30, 0, true, 0, 0);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
  // EXPECT_THROW would check the type alone. The message matters as well, so the call is followed
  // by ADD_FAILURE, which is reached if nothing is thrown.
  try {
    VMLParser::CalculateEllipsePointFromAngle(-1, 0, true, 100, 100);
    ADD_FAILURE() << "a negative angle throws";
  } catch (const Common::Exception& e) {
    EXPECT_EQ(std::string(e.GetMessage()), "Negative angle is not accepted!");
  }
}

// Each value is scaled by shape size over coordinate size and the fraction is cut off: 3163 * 1440
// / 21600 = 210.9 becomes 210, and 18437 * 720 / 21600 = 614.6 becomes 614.
TEST(VMLValues, TextBoxRectanglesScaleIntoTheShape) {
  // One coordinate size serves for both directions, while the shape's width and height differ, so
  // a mix-up of the two shows. In the fourth case the left is 666 and the right would be 333, so
  // the right becomes 1440. If no usable rectangle is left, the result is one covering the whole
  // shape.
  struct Case {
    const char* text;
    Int32 coord, shape_w, shape_h;
    std::vector<std::array<Int32, 4>> want;
  } cases[] = {
      {"0,0,21600,21600", 21600, 1440, 720, {{0, 0, 1440, 720}}},
      {"3163,3163,18437,18437", 21600, 1440, 720, {{210, 105, 1229, 614}}},
      {"0,0,21600,21600;5400,5400,16200,16200", 21600, 1440, 720, {{0, 0, 1440, 720}, {360, 180, 1080, 540}}},
      // A right left of its left becomes the shape's width.
      {"10000,0,5000,21600", 21600, 1440, 720, {{666, 0, 1440, 720}}},
      {"500,0,1000,1000", 1000, 2880, 2880, {{1440, 0, 2880, 2880}}},
      // A rectangle of fewer than four values is skipped, not read past.
      {"0,0,21600;5400,5400,16200,16200", 21600, 1440, 720, {{360, 180, 1080, 540}}},
      {";", 21600, 1440, 720, {{0, 0, 1440, 720}}},
      {"", 21600, 1440, 720, {{0, 0, 1440, 720}}},
  };
  // A new type for each case keeps values of an earlier one from reaching the next.
  for (const Case& k : cases) {
    VMLShapeType type;
    EXPECT_EQ(TextBoxRectangles(k.text, type, k.coord, k.coord, k.shape_w, k.shape_h), k.want) << k.text;
  }
  VMLShapeType type;
  // The parser marks an omitted value with -1 and returns as many values as were written. A value
  // with a unit comes back in twips, so 1pt is 20, while the plain 2 stays in the type's own
  // units.
  EXPECT_EQ(ParseTextBoxRectangle(",,,", type), (std::vector<Int32>{-1, -1, -1, -1}));
  EXPECT_EQ(ParseTextBoxRectangle("1pt,,2", type), (std::vector<Int32>{20, -1, 2}));
  // A width of 0 would be a divisor in the scaling, so it is refused with an exception.
  try {
    TextBoxRectangles("0,0,1,1", type, 0, 21600, 1440, 720);
    ADD_FAILURE() << "a coordinate width of 0 throws";
  } catch (const Common::Exception& e) {
    EXPECT_EQ(std::string(e.GetMessage()), "Multiplication of coordSize and shapeSize is zero!");
  }
}

// A formula that cannot be worked out mostly yields 1000 as its whole result: "prod @0 1 2" as
// formula 0 refers to itself and gives 1000, not 1000 * 1 / 2. Too few arguments are a different
// matter and throw, as checked further down.
TEST(VMLFormulas, ValuesErrorsAndReferencesAsWritten) {
  // More rules from the cases: a bare "@" reads as @0, names such as Width match in either case,
  // an unknown operation returns its first argument, and 0x starts a hexadecimal number. Angles
  // are in 65536ths of a degree, so 90 becomes 5898240, and the sine of that times 100 is 100.
  struct Case {
    std::vector<std::string> formulas;
    std::vector<Int32> adjust;
    size_t n;
    double value;
  } cases[] = {
      {{"sum #0 0 10800"}, {5400}, 0, -5400},
      {{"sum #0 0 10800"}, {}, 0, 1000 - 10800},
      {{"prod @0 1 2"}, {}, 0, 1000},             // a reference not below its own formula
      {{"val 1", "val @129"}, {}, 1, 1000},       // past the last reference
      {{"val 7", "val 1", "val 2", "val @"}, {}, 3, 7},
      {{"sum 0 0 -1"}, {}, 0, 1000},              // a sign starts no number
      {{"foo 1 2"}, {}, 0, 1},
      {{"val Width"}, {}, 0, 21600},
      {{"sumangle 0 90 0"}, {}, 0, 5898240},
      {{"sin 100 5898240"}, {}, 0, 100},
      {{"val 1", "val 2", "val 3"}, {}, 7, 1000},
      {{"val 0x10"}, {}, 0, 16},
  };
  for (const Case& k : cases) {
    VMLShapeType t;
    // The formulas and adjust values are set directly on the type, so the evaluation is tested
    // without any XML being parsed.
    t.m_formulas = k.formulas;
    t.m_adjust_values = k.adjust;
    EXPECT_NEAR(t.GetFormulaValue(k.n), k.value, 1e-6) << k.formulas.back();
    // Asking for formula n leaves n + 1 results, also when there are fewer formulas: the case with
    // three formulas and n = 7 ends with eight.
    EXPECT_EQ(t.m_results.size(), k.n + 1);
  }
  // Evaluating a formula can change the type: the adjust value it lacked is written into
  // m_adjust_values, where later reads find it.
  VMLShapeType grown;
  grown.m_formulas = {"sum #0 0 10800"};
  grown.GetFormulaValue(0);
  EXPECT_EQ(grown.m_adjust_values, std::vector<Int32>{1000}) << "a missing adjust value is kept as 1000";
  // The centre is the origin plus half the width: -10800 + 21600 / 2 = 0.
  VMLShapeType centre;
  centre.m_formulas = {"val xcenter"};
  centre.m_origin_x = -10800;
  EXPECT_EQ(centre.GetFormulaValue(0), 0);
  // sum takes three arguments and has two here. The text is searched for within the message, so
  // the message may say more than that.
  VMLShapeType few;
  few.m_formulas = {"sum 1 2"};
  try {
    few.GetFormulaValue(0);
    ADD_FAILURE() << "too few arguments must throw";
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.GetMessage()).find("Not enough arguments!"), std::string::npos);
  }
  // Adjacent references get a space between their values, since "@0@1" would otherwise run
  // together as 1020. A reference past the last formula, @200, becomes 0 in a path, unlike the
  // 1000 that it yields inside a formula.
  VMLShapeType path;
  path.m_formulas = {"val 10", "val 20"};
  EXPECT_EQ(path.ResolvePath("m@0@1l@1,@0@200e"), "m10 20l20,10 0e");
}

TEST_F(VMLShapesTest, RotationAndFlipsTurnTheShapeAboutItsCentre) {
  // A 100 x 20 bar turned a quarter stands upright about (350, 110); a
  // triangle pointing up flipped vertically points down.
  const testing::RenderedPage page = Render(
      "<v:rect style=\"" + Box(300, 100, 100, 20) + ";rotation:90\" fillcolor=\"red\" stroked=\"f\"/>" +
      "<v:shapetype id=\"up\" coordsize=\"21600,21600\" path=\"m10800,l,21600r21600,xe\"/>" +
      "<v:shape type=\"#up\" style=\"" + Box(100, 300, 100, 100) + ";flip:y\" fillcolor=\"blue\" stroked=\"f\"/>");
  // Upright, the bar covers x 340 to 360 and y 60 to 160. This pixel and the next lie outside the
  // unturned bar, which ends at y 100 and 120, so they are red after the turn and not before.
  EXPECT_TRUE(page.Near(350, 70, 0xFF0000, 40)) << "above the unturned bar";
  EXPECT_TRUE(page.Near(350, 150, 0xFF0000, 40)) << "below it";
  EXPECT_TRUE(page.Near(310, 110, 0xFFFFFF, 40)) << "where the bar's end was";
  EXPECT_TRUE(page.Near(150, 310, 0x0000FF, 40)) << "the flipped triangle's wide side is on top";
  // This corner tells the flip: with the tip on top the triangle would be 90 points wide at this
  // height, from x 105 to 195, and the pixel would be blue.
  EXPECT_TRUE(page.Near(110, 390, 0xFFFFFF, 40));
}

// The style's width is 0, so the width of the rule has to come from the column of 468 points.
// o:hrpct is in tenths of a percent: 500 is half, 234 points, and the rule ends at 72 + 234 = 306,
// between the probes at 290 and 320.
TEST_F(VMLShapesTest, AHorizontalRuleSpansItsShareOfTheColumn) {
  // Letter page, 1-inch margins: the column runs from 72 to 540 points.
  struct Case {
    const char* tag;
    const char* share;
    int inside_x, outside_x;
  } cases[] = {{"whole", "", 530, 560}, {"half", " o:hrpct=\"500\"", 290, 320}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tag);
    const testing::RenderedPage page =
        Render(std::string("<v:rect style=\"width:0;height:6pt\" o:hr=\"t\" o:hrstd=\"t\"") + k.share +
               " fillcolor=\"red\" stroked=\"f\"/>");
    // The rule stands in the text line and its height on the page is not fixed by the style, so it
    // is searched for downward at x = 80, just inside the column. The search stops at the first
    // red row and goes 2 pixels further, into the 6-point rule and away from its edge.
    int y = -1;
    for (int row = 60; row < 120 && y < 0; ++row)
      if (page.Near(80, row, 0xFF0000, 40)) y = row + 2;
    // Without a row found, y is still -1 and the probes below would have no meaning.
    ASSERT_GE(y, 0) << "no rule at the column's left edge";
    EXPECT_TRUE(page.Near(k.inside_x, y, 0xFF0000, 40));
    EXPECT_TRUE(page.Near(k.outside_x, y, 0xFFFFFF, 40));
  }
}

// 2000 by 1000 units cover 200 by 100 points, and the space starts at (1000, 1000). The child at
// left 2000, top 1500 is therefore (2000 - 1000) / 10 = 100 points right of and 50 below the
// group's corner.
TEST_F(VMLShapesTest, AGroupsTextBoxesStandInItsCoordinateSpace) {
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // The box of the second child is (200, 150) to (300, 200) on the page;
  // its text starts inside the insets of 7.2 and 3.6 points.
  const std::string shapes =
      "<v:group style=\"" + Box(100, 100, 200, 100) + "\" coordorigin=\"1000,1000\" coordsize=\"2000,1000\">"
      "<v:rect style=\"position:absolute;left:1000;top:1000;width:1000;height:500\" fillcolor=\"#0ff\" stroked=\"f\"/>"
      "<v:shape style=\"position:absolute;left:2000;top:1500;width:1000;height:500\" filled=\"f\" stroked=\"f\">"
      "<v:textbox><w:txbxContent><w:p><w:r><w:t>Grouped</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></v:group>";
  wc::Converted c;
  wc::ConvertBytes(PictDocument(shapes), c, "{}", "vmlgroup");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const wc::Word* w = c.Find("Grouped");
  ASSERT_NE(w, nullptr) << c.AllText();
  // 200 plus the inset of 7.2. If the group's origin were not subtracted, the box would begin 100
  // points further right.
  EXPECT_NEAR(w->x0, 207.2, 2);
  EXPECT_GE(w->y0, 152);
  EXPECT_LE(w->y1, 200);
}

TEST_F(VMLShapesTest, StrokesCarryTheirArrowheads) {
  // A 2-point line with a wide, long block arrow at its end: 10 points
  // across and along, its tip on the line's end at (500, 600).
  const testing::RenderedPage page = Render(
      std::string("<v:line from=\"300pt,600pt\" to=\"500pt,600pt\" style=\"") + kPlaced +
      "\" strokecolor=\"black\" strokeweight=\"2pt\"><v:stroke endarrow=\"block\" endarrowwidth=\"wide\" "
      "endarrowlength=\"long\"/></v:line>");
  // The 2-point line covers y 599 to 601, so the pixel at 603 must be white. The head narrows from
  // 10 points across at x = 490 to its tip at 500; at x = 492 it still reaches 4 points to either
  // side, so (492, 602) is black because of the head and not the line.
  EXPECT_TRUE(page.Near(400, 600, 0x000000, 60)) << "the line";
  EXPECT_TRUE(page.Near(400, 603, 0xFFFFFF, 40)) << "beside the line";
  EXPECT_TRUE(page.Near(492, 602, 0x000000, 60)) << "the arrowhead";
}

TEST_F(VMLShapesTest, WordArtShowsItsTextAndNotItsGuidePath) {
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // The WordArt type is defined in the first drawing and used again in a
  // second; its path guides the text and is not stroked.
  const std::string type =
      "<v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" adj=\"10800\" path=\"m@7,l@8,m@5,21600l@6,21600e\">"
      "<v:formulas><v:f eqn=\"sum #0 0 10800\"/></v:formulas><v:path textpathok=\"t\"/><v:textpath on=\"t\" fitshape=\"t\"/>"
      "</v:shapetype>";
  wc::WordParts parts;
  // The type is written in the first w:pict, and the second paragraph's shape just refers to it,
  // so types must be kept from one drawing to the next within the document.
  parts.body = "<w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\">" + type +
               "<v:shape type=\"#_x0000_t136\" style=\"width:200pt;height:40pt\" strokecolor=\"black\" fillcolor=\"red\">"
               "<v:textpath style=\"font-family:&quot;Arial&quot;\" string=\"First\"/></v:shape>" +
               "</w:pict></w:r></w:p><w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\">"
               "<v:shape type=\"#_x0000_t136\" style=\"width:200pt;height:40pt\" stroked=\"f\"><v:fill color2=\"#aaa\" "
               "type=\"gradient\"/><v:textpath string=\"Second\"/></v:shape></w:pict></w:r></w:p>";
  wc::Converted c;
  wc::ConvertBytes(wc::WordPackage(parts), c, "{}", "wordart");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const wc::Word* first = c.Find("First");
  const wc::Word* second = c.Find("Second");
  ASSERT_NE(first, nullptr) << c.AllText();
  ASSERT_NE(second, nullptr) << c.AllText() << " (a type defined in an earlier drawing)";
  EXPECT_GT(first->y1 - first->y0, 20) << "the text fills its box";
  // The converted file is opened again and its first page drawn at 72 dpi, so that the word
  // positions in points can be used as pixels.
  PDF::PDFDoc doc(c.pdf_path.c_str());
  PDF::PDFDraw draw(72);
  const testing::RenderedPage page = testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kRGB);
  // The guide path would run along the box's top edge, 200 points long.
  int dark = 0;
  // The row 6 pixels above the letters is scanned over 180 pixels. The comparison with 0x404040 is
  // led by the red byte, so the red letters and the white paper do not count as dark. A stroked
  // guide path would turn nearly the whole row dark, far beyond the 20 allowed.
  const int top = static_cast<int>(first->y0) - 6;
  for (int x = 80; x < 260; ++x)
    if (page.Inside(x, top) && page.RGB(x, top) < 0x404040) ++dark;
  EXPECT_LT(dark, 20) << "no stroked guide line above the text";
  // The middle of the word is the middle of the gradient: between white, 255, and #aaa, 170, lies
  // about 212, or 0xD4. The centre pixel may fall between two letters, so 20 pixels to either side
  // are tried as well.
  const int sx = static_cast<int>((second->x0 + second->x1) / 2), sy = static_cast<int>((second->y0 + second->y1) / 2);
  bool grey = false;
  for (int dx = -20; dx <= 20 && !grey; ++dx)
    if (page.Inside(sx + dx, sy) && page.Near(sx + dx, sy, 0xD4D4D4, 40)) grey = true;
  EXPECT_TRUE(grey) << "white running to grey draws its middle grey";
}

// WordArt that fits its shape and is painted in one colour, without stroke
// or shadow, is stretched over the box, as Word draws it: the word spans
// the 200 points (at its height it would be under 80 wide) and its ink
// reaches the box's top and foot; its text is still found whole.
TEST_F(VMLShapesTest, FittedWordArtStretchesItsLettersOverTheBox) {
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  wc::WordParts parts;
  parts.body = "<w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:shapetype id=\"_x0000_t136\" "
               "coordsize=\"21600,21600\" path=\"m@7,l@8,m@5,21600l@6,21600e\"><v:path textpathok=\"t\"/>"
               "<v:textpath on=\"t\" fitshape=\"t\"/></v:shapetype><v:shape type=\"#_x0000_t136\" "
               "style=\"position:absolute;margin-left:100pt;margin-top:100pt;width:200pt;height:60pt;"
               "mso-position-horizontal-relative:page;mso-position-vertical-relative:page\" stroked=\"f\" "
               "fillcolor=\"red\"><v:textpath style=\"font-family:&quot;Arial&quot;\" string=\"Hollow\"/></v:shape>"
               "</w:pict></w:r></w:p>";
  wc::Converted c;
  wc::ConvertBytes(wc::WordPackage(parts), c, "{}", "wordart-fit");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const wc::Word* word = c.Find("Hollow");
  ASSERT_NE(word, nullptr) << c.AllText();
  // The box runs from x = 100 to 300. The 6 points of slack leave room for the space beside the
  // letters, and still fail a word that keeps its natural width.
  EXPECT_NEAR(word->x0, 100, 6);
  EXPECT_NEAR(word->x1, 300, 6);
  const testing::RenderedPage page = testing::RenderFirstPage(wc::ReadBytes(c.pdf_path));
  // The box covers y 100 to 160, so the rows at 102 and 158 lie 2 pixels inside its edges and hold
  // ink just when the letters are stretched to its full height.
  int top = 0, foot = 0;
  for (int x = 100; x < 300; ++x) {
    top += page.Near(x, 102, 0xFF0000, 60) ? 1 : 0;
    foot += page.Near(x, 158, 0xFF0000, 60) ? 1 : 0;
  }
  // Few letters of "Hollow" rise to the top but all of them stand on the foot, hence the smaller
  // count here and the larger one below.
  EXPECT_GT(top, 6) << "the H and the l's reach the box's top";
  EXPECT_GT(foot, 20) << "and its foot";
}

// WordArt over a gradient is painted by it (blue on the left running to red
// on the right for angle 90), the shape's shadow falls from its letters and
// its stroke outlines them.
TEST_F(VMLShapesTest, WordArtTakesItsGradientAndItsShadow) {
  if (!wc::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string type =
      "<v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" path=\"m@7,l@8,m@5,21600l@6,21600e\">"
      "<v:path textpathok=\"t\"/><v:textpath on=\"t\" fitshape=\"t\"/></v:shapetype>";
  wc::WordParts parts;
  // Three paragraphs hold one shape each, for the gradient, the shadow and the stroke. Their words
  // differ, so each can be found by its text and its pixels looked up separately.
  parts.body = "<w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\">" + type +
               "<v:shape type=\"#_x0000_t136\" style=\"width:300pt;height:80pt\" stroked=\"f\" fillcolor=\"red\">"
               "<v:fill color2=\"blue\" type=\"gradient\" angle=\"90\"/>"
               "<v:textpath style=\"font-family:&quot;Liberation Sans&quot;\" string=\"HHHH\"/></v:shape>"
               "</w:pict></w:r></w:p><w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\">"
               "<v:shape type=\"#_x0000_t136\" style=\"width:300pt;height:80pt\" stroked=\"f\" fillcolor=\"black\">"
               "<v:shadow on=\"t\" color=\"#00C000\" offset=\"6pt,6pt\"/>"
               "<v:textpath style=\"font-family:&quot;Liberation Sans&quot;\" string=\"IIII\"/></v:shape>"
               "</w:pict></w:r></w:p><w:p><w:r><w:pict xmlns:v=\"urn:schemas-microsoft-com:vml\">"
               "<v:shape type=\"#_x0000_t136\" style=\"width:300pt;height:80pt\" fillcolor=\"white\" "
               "strokecolor=\"#0000FF\" strokeweight=\"2pt\"><v:textpath style=\"font-family:&quot;Liberation "
               "Sans&quot;\" string=\"OOOO\"/></v:shape></w:pict></w:r></w:p>";
  wc::Converted c;
  wc::ConvertBytes(wc::WordPackage(parts), c, "{}", "wordart-paint");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const wc::Word* shaded = c.Find("HHHH");
  const wc::Word* cast = c.Find("IIII");
  ASSERT_NE(shaded, nullptr) << c.AllText();
  ASSERT_NE(cast, nullptr) << c.AllText();
  // The shadow paints the letters of "IIII" a second time; were that copy text too, the word would
  // be read twice and there would be more than three.
  EXPECT_EQ(c.words.size(), 3u) << "the shadow reads as no text: " << c.AllText();
  PDF::PDFDoc doc(c.pdf_path.c_str());
  PDF::PDFDraw draw(72);
  const testing::RenderedPage page = testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kRGB);
  // Mean blue minus red of the inked pixels across a share of a word.
  const auto tint = [&page](const wc::Word* w, double from, double to) {
    double sum = 0;
    int n = 0;
    // The band from 30 to 70 percent of the word's height keeps to the stems of the H and away
    // from the word's upper and lower edges.
    const int y0 = static_cast<int>(w->y0 + 0.3 * (w->y1 - w->y0)), y1 = static_cast<int>(w->y0 + 0.7 * (w->y1 - w->y0));
    for (int y = y0; y < y1; ++y)
      for (int x = static_cast<int>(w->x0 + from * (w->x1 - w->x0)); x < static_cast<int>(w->x0 + to * (w->x1 - w->x0)); ++x) {
        if (!page.Inside(x, y)) continue;
        const unsigned rgb = page.RGB(x, y);
        const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        // White paper has a green value of 255, while colours between red and blue have hardly
        // any, so this leaves the inked pixels for the mean.
        if (g > 150) continue;  // paper
        sum += b - r, ++n;
      }
    // With no ink at all the result is 0, which misses both limits of 80 and -80, so a word that
    // was not drawn fails the checks.
    return n == 0 ? 0.0 : sum / n;
  };
  EXPECT_GT(tint(shaded, 0, 0.2), 80) << "blue on the left";
  EXPECT_LT(tint(shaded, 0.8, 1), -80) << "red on the right";
  // The green copy lies right of and below each black stem.
  int green = 0, black = 0;
  // The scan goes 8 pixels past the word to the right and below, because the shadow is moved by 6
  // points and part of it lies outside the word's box.
  for (int y = static_cast<int>(cast->y0); y < static_cast<int>(cast->y1) + 8; ++y)
    for (int x = static_cast<int>(cast->x0); x < static_cast<int>(cast->x1) + 8; ++x) {
      if (!page.Inside(x, y)) continue;
      green += page.Near(x, y, 0x00C000, 60);
      black += page.Near(x, y, 0x000000, 40);
    }
  EXPECT_GT(green, 100) << "no shadow";
  EXPECT_GT(black, 100) << "the letters over it";
  // A vertical offset applied with the wrong sign would put green above the letters, so a row 3
  // pixels over them must have none.
  int above = 0;
  for (int x = static_cast<int>(cast->x0); x < static_cast<int>(cast->x1); ++x)
    above += page.Inside(x, static_cast<int>(cast->y0) - 3) && page.Near(x, static_cast<int>(cast->y0) - 3, 0x00C000, 60);
  EXPECT_EQ(above, 0) << "the shadow falls down, not up";
  // The shape's stroke outlines white letters.
  const wc::Word* ring = c.Find("OOOO");
  ASSERT_NE(ring, nullptr) << c.AllText();
  int outline = 0;
  // The letters are filled with white and cannot be told from the paper, so blue pixels within the
  // word's box come from the stroke.
  for (int y = static_cast<int>(ring->y0); y < static_cast<int>(ring->y1); ++y)
    for (int x = static_cast<int>(ring->x0); x < static_cast<int>(ring->x1); ++x)
      outline += page.Inside(x, y) && page.Near(x, y, 0x0000FF, 60);
  EXPECT_GT(outline, 100) << "no outline";
}

TEST_F(VMLShapesTest, GradientFillsRunAlongTheirAngle) {
  // Red to blue: angle 0 rises from the bottom, 90 runs to the left, a
  // focus of 100 % reverses it and 50 % mirrors it; an unknown type fills
  // with the first colour.
  const auto rect = [](double x, double y, const char* fill) {
    return "<v:rect style=\"" + Box(x, y, 100, 100) + "\" fillcolor=\"red\" stroked=\"f\"><v:fill color2=\"blue\" " +
           fill + "/></v:rect>";
  };
  const testing::RenderedPage page =
      Render(rect(50, 50, "type=\"gradient\"") + rect(200, 50, "type=\"gradient\" angle=\"90\"") +
             rect(350, 50, "type=\"gradient\" focus=\"100%\"") + rect(50, 200, "type=\"gradient\" focus=\"50%\"") +
             rect(200, 200, "type=\"gradientUnheardOf\""));
  // The probes lie 3 points inside a 100-point square, so a gradient is within about 3 percent of
  // its end colour there. For the unknown type the centre is probed, where any red-to-blue
  // gradient would show a mixture.
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  } probes[] = {
      {"angle 0, top", 100, 53, 0x0000FF},   {"angle 0, bottom", 100, 147, 0xFF0000},
      {"angle 90, left", 203, 100, 0x0000FF}, {"angle 90, right", 297, 100, 0xFF0000},
      {"reversed, top", 400, 53, 0xFF0000},  {"reversed, bottom", 400, 147, 0x0000FF},
      {"mirrored, top", 100, 203, 0xFF0000}, {"mirrored, middle", 100, 250, 0x0000FF},
      {"mirrored, bottom", 100, 297, 0xFF0000}, {"unknown type", 250, 250, 0xFF0000},
  };
  for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 60)) << p.what;
}

// Both offsets together put the square at 100 to 160 in each direction. If one of them were
// ignored it would cover 50 to 110, and (90, 90) would be red.
TEST_F(VMLShapesTest, LeftAndMarginLeftAddUpAsInCSS) {
  const testing::RenderedPage page =
      Render(std::string("<v:rect style=\"") + kPlaced +
             "left:50pt;margin-left:50pt;top:50pt;margin-top:50pt;width:60pt;height:60pt\" fillcolor=\"red\" "
             "stroked=\"f\"/>");
  EXPECT_TRUE(page.Near(130, 130, 0xFF0000, 40));
  EXPECT_TRUE(page.Near(90, 90, 0xFFFFFF, 40));
}

// A v:arc from its start to its end angle (clockwise from the top) of the
// ellipse its box holds, filled to its chord; a v:curve through its
// control points.
TEST_F(VMLShapesTest, ArcsAndCurvesFollowTheirAnglesAndControlPoints) {
  const testing::RenderedPage page = Render(
      "<v:arc startangle=\"0\" endangle=\"180\" style=\"" + Box(100, 100, 200, 200) +
      "\" fillcolor=\"red\" stroked=\"f\"/>"
      "<v:curve from=\"100pt,500pt\" control1=\"150pt,400pt\" control2=\"250pt,400pt\" to=\"300pt,500pt\" style=\"" +
      kPlaced + "\" filled=\"f\" strokecolor=\"blue\" strokeweight=\"4pt\"/>");
  // The arc's box has its centre at (200, 200); from 0 to 180 degrees clockwise the arc takes in
  // the right half, closed by the vertical chord at x = 200. The curve's crest is its midpoint,
  // (100 + 3 * 150 + 3 * 250 + 300) / 8 = 200 and (500 + 3 * 400 + 3 * 400 + 500) / 8 = 425. Below
  // it the page stays white because the curve is not filled.
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  } probes[] = {
      {"the arc's right half", 260, 200, 0xFF0000}, {"its left half", 140, 200, 0xFFFFFF},
      {"the curve's crest", 200, 425, 0x0000FF},    {"under the crest", 200, 480, 0xFFFFFF},
      {"the curve's start", 102, 498, 0x0000FF},
  };
  for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 60)) << p.what;
}

// A coordinate space from (1000, 1000): the origin moves the path's points,
// not the steps of relative commands nor an ellipse's radii and angles.
TEST_F(VMLShapesTest, ACoordinateOriginMovesPointsNotStepsOrEllipseSizes) {
  // The string begins by closing the style attribute, so it has to follow directly after Box. In
  // the ellipse's shape 1000 units cover 200 points, in the square's 100.
  const std::string space = "\" coordorigin=\"1000,1000\" coordsize=\"1000,1000\" stroked=\"f\"";
  const testing::RenderedPage page = Render(
      // Two closed halves of the ellipse about the space's centre (1500, 1500).
      "<v:shape path=\"al1500,1500,500,500,0,11796480xal1500,1500,500,500,11796480,11796480xe\" style=\"" +
      Box(100, 100, 200, 200) + space + " fillcolor=\"blue\"/>" +
      // A square walked by relative lines from the space's corner.
      "<v:shape path=\"m1000,1000r1000,0,0,1000,-1000,0xe\" style=\"" + Box(350, 100, 100, 100) + space +
      " fillcolor=\"red\"/>");
  // Angles are in 65536ths of a degree, so 11796480 is 180 and each al command sweeps half the
  // ellipse. The centre 1500 - 1000 = 500 units lands on (200, 200), with radii of 100 points.
  // Were the origin also taken from the steps of 1000 units, they would shrink to 0 and the square
  // would vanish; as it is, it covers (350, 100) to (450, 200).
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  } probes[] = {
      {"ellipse centre", 200, 200, 0x0000FF},       {"near its right end", 290, 200, 0x0000FF},
      {"near its top", 200, 110, 0x0000FF},         {"its box's corner", 110, 110, 0xFFFFFF},
      {"square's far corner", 445, 195, 0xFF0000},  {"square's near corner", 355, 105, 0xFF0000},
      {"beyond the square", 460, 210, 0xFFFFFF},
  };
  for (const Probe& p : probes) EXPECT_TRUE(page.Near(p.x, p.y, p.rgb, 40)) << p.what;
}

TEST_F(VMLShapesTest, DamagedAndHostileShapesAreDroppedAloneWithAWarning) {
  // Groups 80 deep, a polyline of odd points, a path over formulas, huge
  // coordinates: each goes alone; the last rectangle is still drawn.
  std::string deep;
  // 80 levels go well past the limit of 64 that the warning names. The blue rectangle sits in the
  // innermost group.
  for (int i = 0; i < 80; ++i) deep += "<v:group style=\"" + Box(10, 10, 100, 100) + "\" coordsize=\"100,100\">";
  deep += "<v:rect style=\"left:0;top:0;width:100;height:100\" fillcolor=\"blue\"/>";
  // The groups have to be closed in the same number, or the XML would be malformed and a different
  // failure would be tested.
  for (int i = 0; i < 80; ++i) deep += "</v:group>";
  const std::string shapes =
      deep + "<v:polyline points=\"1pt,2pt,3pt\" style=\"" + kPlaced + "\"/>" + "<v:shapetype id=\"few\" path=\"m@0,0l21600,0,21600,21600xe\"><v:formulas><v:f eqn=\"sum 1 2\"/>"
      "</v:formulas></v:shapetype><v:shape type=\"#few\" style=\"" +
      Box(10, 300, 100, 100) + "\" fillcolor=\"blue\"/>" + "<v:shape coordsize=\"1,1\" path=\"m0,0l999999999999,99999999999xe\" style=\"" +
      Box(10, 420, 100, 100) + "\" filled=\"f\"/>" + "<v:rect style=\"" + Box(300, 300, 100, 100) +
      "\" fillcolor=\"red\" stroked=\"f\"/>";
  std::vector<std::string> warnings;
  // Render also expects the conversion itself to succeed, so damaged shapes may cost themselves
  // and a warning, but not the document.
  const testing::RenderedPage page = Render(shapes, &warnings);
  EXPECT_TRUE(page.Near(350, 350, 0xFF0000, 40)) << "the sibling after the damaged shapes";
  EXPECT_TRUE(page.Near(80, 320, 0xFFFFFF, 40)) << "no half-drawn formula path";
  // The warnings are joined and searched as one text, so neither their order nor their number
  // matters. Searches follow for the groups, the polyline and the formula; the shape with huge
  // coordinates has no warning of its own checked here.
  std::string all;
  for (const std::string& w : warnings) all += w + "\n";
  EXPECT_NE(all.find("deeper than 64"), std::string::npos) << all;
  EXPECT_NE(all.find("polyline"), std::string::npos) << all;
  EXPECT_NE(all.find("Not enough arguments!"), std::string::npos) << all;
}

TEST_F(VMLShapesTest, TextBoxesNestedPastTheCapAreLeftOutWithAWarning) {
  // The nesting is built from the inside out: each round wraps what exists so far in a further
  // text box, so the text ends up 80 boxes deep.
  std::string nested = "<w:r><w:t>Innermost</w:t></w:r>";
  for (int i = 0; i < 80; ++i)
    nested = "<w:r><w:pict><v:rect style=\"width:100pt;height:50pt\" stroked=\"f\" filled=\"f\"><v:textbox><w:txbxContent>"
             "<w:p>" + nested + "</w:p></w:txbxContent></v:textbox></v:rect></w:pict></w:r>";
  std::vector<std::string> warnings;
  // PictDocument supplies the outermost run and w:pict, with the v prefix declared there for all
  // the inner ones. The outer pair added by the loop's last round is therefore cut off at both
  // ends.
  const testing::RenderedPage page = Render(nested.substr(std::string("<w:r><w:pict>").size(),
                                                          nested.size() - std::string("<w:r><w:pict>").size() -
                                                              std::string("</w:pict></w:r>").size()),
                                            &warnings);
  // The page is still drawn when the nesting is cut off at the limit.
  EXPECT_TRUE(page.Inside(10, 10)) << page.errors;
  std::string all;
  for (const std::string& w : warnings) all += w + "\n";
  EXPECT_NE(all.find("nested deeper than 32"), std::string::npos) << all.substr(0, 2000);
}

TEST(VMLValues, ColoursFractionsAndLengthsReadAsWritten) {
  // Results are opaque ARGB. Three digits are doubled (#f00 is FF0000), blanks around the value
  // and a bracketed index after a name are ignored. "none" and unreadable text both give no value,
  // so the reader alone does not tell them apart.
  struct Colour {
    const char* text;
    std::optional<UInt32> argb;
  } colours[] = {
      {"#f00", 0xFFFF0000u},      {"#FF0000", 0xFFFF0000u},     {"red", 0xFFFF0000u},
      {"#fff", 0xFFFFFFFFu},      {"white", 0xFFFFFFFFu},       {"black [3213]", 0xFF000000u},
      {" #00ff00 ", 0xFF00FF00u}, {"none", std::nullopt},       {"fill darken(118)", std::nullopt},
      {"#12345", std::nullopt},   {"#ggg", std::nullopt},       {"", std::nullopt},
  };
  for (const Colour& c : colours) EXPECT_EQ(ReadVMLColor(c.text), c.argb) << c.text;
  // The suffix f means 65536ths, so 32768f is a half. Results are clamped to 0 to 1, which makes 2
  // into 1 and -1 into 0.
  struct Fraction {
    const char* text;
    std::optional<double> value;
  } fractions[] = {{"0.5", 0.5}, {"50%", 0.5}, {"32768f", 0.5}, {"2", 1.0}, {"-1", 0.0}, {"x", std::nullopt}};
  for (const Fraction& f : fractions) EXPECT_EQ(ReadVMLFraction(f.text), f.value) << f.text;
  // A bare number counts as pixels at 96 to the inch, so "96" and "96px" are both 72 points. Sizes
  // beyond 14400 points either way are clamped to that, which keeps absurd input within range.
  struct Length {
    const char* text;
    std::optional<double> points;
  } lengths[] = {{"72pt", 72}, {"1in", 72}, {"2.54cm", 72}, {"96px", 72}, {"96", 72}, {"6pc", 72},
                 {"914400emu", 72}, {"1e12pt", 14400}, {"-1e300in", -14400}, {"pt", std::nullopt}};
  for (const Length& l : lengths) {
    const auto v = ReadVMLLength(l.text);
    // Stops on a mismatch, so that the expected optional is known to hold a value whenever v does.
    ASSERT_EQ(v.has_value(), l.points.has_value()) << l.text;
    if (v) {
      EXPECT_NEAR(*v, *l.points, 1e-9) << l.text;
    }
  }
  // Blanks round names and values are trimmed, while the empty entry and "junk", which has no
  // colon, are dropped without spoiling the other two.
  const auto style = ReadVMLStyle(" width : 72pt ;height:1in;;junk");
  EXPECT_EQ(style.size(), 2u);
  EXPECT_EQ(style.at("width"), "72pt");
}

TEST(VMLValues, PointBoxesSpanALinesEndsAndAPolylinesPoints) {
  const std::string xml =
      "<w:pict xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:line from=\"100pt,50pt\" to=\"20pt,80pt\"/>"
      "<v:polyline points=\"10pt,10pt,30pt,5pt,20pt,40pt\"/><v:rect/></w:pict>";
  // The filter is handed a pointer to the string's bytes; xml is declared before root and so is
  // destroyed after it.
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("pict"));
  ASSERT_TRUE(root.Parse(-1));
  const auto children = root.GetDocumentElement()->GetChildren();
  ASSERT_EQ(children.Size(), 3u);
  const auto line = VMLPointsBox(*children[0]);
  ASSERT_TRUE(line);
  // The box is left, top, width, height, whichever end of the line comes first: x runs from 20 to
  // 100 and y from 50 to 80.
  EXPECT_EQ(*line, (std::array<double, 4>{20, 50, 80, 30}));
  const auto poly = VMLPointsBox(*children[1]);
  ASSERT_TRUE(poly);
  // The smallest x and y come from different points, 10 from the first and 5 from the second; the
  // extents are 30 - 10 = 20 and 40 - 5 = 35.
  EXPECT_EQ(*poly, (std::array<double, 4>{10, 5, 20, 35}));
  // A v:rect has neither ends nor points, so there is no box to derive from it.
  EXPECT_FALSE(VMLPointsBox(*children[2]));
}

// A legacy drawing part's bare "xml" root holds its shapes as VML
// elements, not as foreign nodes, also behind the prefixes Office writes.
TEST(VMLValues, ABareXmlRootHoldsVmlShapes) {
  const std::string xml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
      "data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
      "path=\"m,l,21600r21600,l21600,xe\"/><v:shape id=\"s1\" type=\"#_x0000_t202\" style=\"width:72pt;height:36pt\">"
      "<v:textbox/><x:ClientData ObjectType=\"Note\"><x:Row>1</x:Row></x:ClientData></v:shape><v:rect/>"
      "<unknown/></xml>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("vmlDrawing1.vml"));
  ASSERT_TRUE(root.Parse(-1));
  const auto children = root.GetDocumentElement()->GetChildren();
  // The children come in document order: the shape layout, the shape type, the shape, the
  // rectangle and the unknown element. The index-based checks below depend on that order.
  ASSERT_EQ(children.Size(), 5u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NE(children[i]->GetTypeID(), XML::kForeignType) << children[i]->GetLocalName().ToStdString();
  EXPECT_EQ(children[4]->GetTypeID(), XML::kForeignType) << "an element of no schema stays foreign";
  // The shape's own children are read by its class too.
  ASSERT_GE(children[2]->GetChildren().Size(), 1u);
  // Being known at the top level is not enough: a text box left as a foreign node would not be
  // found as a text box by code that goes by type ids.
  EXPECT_NE(children[2]->GetChildren()[0]->GetTypeID(), XML::kForeignType) << "the text box";
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
