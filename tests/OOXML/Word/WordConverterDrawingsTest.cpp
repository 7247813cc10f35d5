// Word drawings in their paragraphs: inline pictures taking room in their
// lines, anchored text boxes at their page positions with their Word
// paragraphs inside, and VML pictures; read back with pdftotext and by
// pixels of the rendered page.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/Conversion/OfficeToPDF.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/MetafileBuilder.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordDrawingsTest : public PDF::LibraryCycleTest {};

std::string SavedBytes(PDF::PDFDoc& doc) {
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  return std::string(buffer, size);
}

TEST_F(WordDrawingsTest, PicturesAndTextBoxesStandWhereTheirAnchorsSay) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  Converted c;
  ConvertFixture("drawings.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (const std::string& w : c.result.warnings) EXPECT_EQ(w.find("rawing"), std::string::npos) << w;

  // The inline picture (2 x 1 inch) takes its room between two lines.
  const Word* before = c.Find("BeforePicture");
  const Word* after = c.Find("AfterPicture");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_GT(after->y0 - before->y1, 72);
  EXPECT_LT(after->y0 - before->y1, 100);

  // The anchored text box is at (4, 7.5) inches on the page; its words sit
  // inside its insets (0.1 and 0.05 inch), and the fallback is not drawn.
  const Word* boxed = c.Find("BoxedWords");
  ASSERT_NE(boxed, nullptr);
  EXPECT_NEAR(boxed->x0, 288 + 7.2, 1.5);
  EXPECT_NEAR(boxed->y0, 432 + 3.6, 3);
  EXPECT_NE(c.Find("inside"), nullptr);
  EXPECT_EQ(c.Find("FallbackWords"), nullptr);

  // The VML picture (72 pt wide) stands between the words of its line.
  const Word* vml_before = c.Find("VmlBefore");
  const Word* vml_after = c.Find("VmlAfter");
  ASSERT_NE(vml_before, nullptr);
  ASSERT_NE(vml_after, nullptr);
  EXPECT_NEAR(vml_after->y0, vml_before->y0, 0.5);
  EXPECT_GT(vml_after->x0 - vml_before->x1, 72);

  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(FixturePath("drawings.docx").string(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  ASSERT_FALSE(page.pixels.empty());
  struct Probe {
    const char* what;
    int x, y;
    unsigned rgb;
  };
  const int vml_x = static_cast<int>(vml_before->x1) + 36, vml_y = static_cast<int>(vml_before->y1) - 14;
  const int pic_y = static_cast<int>(before->y1 + (after->y0 - before->y1) / 2);
  const Word* header = c.Find("HeaderPicture");
  ASSERT_NE(header, nullptr);
  const int header_x = static_cast<int>(header->x1) + 30, header_y = static_cast<int>(header->y1) - 10;
  const Probe probes[] = {
      // A header's picture is found through the header part's relationships.
      {"header picture", header_x, header_y, 0x00A000},
      {"inline picture", 160, pic_y, 0xFF0000},
      {"right of the inline picture", 250, pic_y, 0xFFFFFF},
      {"text box fill", 420, 495, 0xFFFF00},
      {"text box outline", 288, 470, 0x000000},
      {"left of the text box", 280, 470, 0xFFFFFF},
      {"VML picture", vml_x, vml_y, 0x0000FF},
  };
  for (const Probe& p : probes) {
    ASSERT_TRUE(page.Inside(p.x, p.y)) << p.what;
    const unsigned got = page.RGB(p.x, p.y);
    const auto near = [](unsigned a, unsigned b) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 60) return false;
      return true;
    };
    EXPECT_TRUE(near(got, p.rgb)) << p.what << ": " << std::hex << got;
  }
}

std::string InlineDrawing(const std::string& extent, const std::string& graphic) {
  return "<w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">" +
         extent + "<wp:docPr id=\"1\" name=\"d\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" +
         graphic + "</a:graphic></wp:inline></w:drawing></w:r>";
}

// An anchored shape stays at its offset with its outline straddling its
// edge, as LibreOffice draws it: a 12-point outline of a box at 72 points
// reaches from 66 to 78. (Moving the anchor by half the outline, as one
// reading of the layout would, put the outline's outer edge at 72.)
TEST_F(WordDrawingsTest, AnOutlinedAnchoredShapeKeepsItsPlace) {
  WordParts parts;
  parts.body =
      "<w:p><w:r><w:drawing xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wp:anchor distT=\"0\" distB=\"0\" "
      "distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
      "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>914400"
      "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:wrapNone/><wp:docPr id=\"1\" name=\"R\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr/><wps:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
      "</a:prstGeom><a:noFill/><a:ln w=\"152400\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></wps:spPr>"
      "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "outlined-anchor");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadBytes(c.pdf_path));
  EXPECT_TRUE(page.Near(64, 108, 0xFFFFFF, 40)) << "outside the outline";
  EXPECT_TRUE(page.Near(67, 108, 0xFF0000, 40)) << "the outline's outer half, left of the box";
  EXPECT_TRUE(page.Near(76, 108, 0xFF0000, 40)) << "its inner half";
  EXPECT_TRUE(page.Near(82, 108, 0xFFFFFF, 40)) << "inside the box";
  EXPECT_TRUE(page.Near(144, 67, 0xFF0000, 40)) << "the top edge";
  EXPECT_TRUE(page.Near(144, 64, 0xFFFFFF, 40));
}

TEST_F(WordDrawingsTest, DamagedDrawingsLeaveTheirParagraphsWhole) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string wps = "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
                          "<wps:wsp xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">";
  std::string deep_group = "<a:graphicData uri=\"g\">";
  for (int i = 0; i < 80; ++i)
    deep_group += "<wpg:wgp xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">";
  for (int i = 0; i < 80; ++i) deep_group += "</wpg:wgp>";
  deep_group += "</a:graphicData>";
  const std::string cases[] = {
      // No graphic data, no extent, a negative or huge extent.
      InlineDrawing("", ""),
      InlineDrawing("<wp:extent cx=\"-5\" cy=\"x\"/>", "<a:graphicData uri=\"u\"/>"),
      InlineDrawing("<wp:extent cx=\"99999999999999999999\" cy=\"1e300\"/>", "<a:graphicData uri=\"u\"/>"),
      // A picture naming no image part, a shape with nothing but a text box.
      InlineDrawing("<wp:extent cx=\"914400\" cy=\"914400\"/>",
                    "<a:graphicData uri=\"p\"><pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                    "<pic:blipFill><a:blip r:embed=\"rIdNothing\"/></pic:blipFill></pic:pic></a:graphicData>"),
      InlineDrawing("<wp:extent cx=\"914400\" cy=\"914400\"/>",
                    wps + "<wps:txbx><w:txbxContent><w:p><w:r><w:t>Inner</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
                          "</wps:wsp></a:graphicData>"),
      // Groups nested past any sense; a VML shape without a size.
      InlineDrawing("<wp:extent cx=\"914400\" cy=\"914400\"/>", deep_group),
      "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"width:;height:-3pt\">"
      "<v:imagedata r:id=\"rIdNothing\"/></v:shape></w:pict></w:r>",
  };
  for (const std::string& drawing : cases) {
    WordParts parts;
    parts.body = "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r>" + drawing +
                 "<w:r><w:t xml:space=\"preserve\"> After</w:t></w:r></w:p>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error << "\n" << drawing;
    EXPECT_NE(c.Find("Before"), nullptr) << drawing;
    EXPECT_NE(c.Find("After"), nullptr) << drawing;
  }
}

// An inline picture whose image is a metafile plays it in its box, as slide
// pictures do: the drawings share one picture path.
TEST_F(WordDrawingsTest, MetafilePicturesPlayInTheirBox) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::vector<UInt8> emf =
      kyv::testing::EmfBuilder(0, 0, 100, 100).SolidBrush(1, 0xFF0000).Rectangle(0, 0, 100, 100).Eof().Bytes();
  WordParts parts;
  parts.body = "<w:p>" +
               InlineDrawing("<wp:extent cx=\"914400\" cy=\"914400\"/>",
                             "<a:graphicData uri=\"p\"><pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/"
                             "2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"m\"/><pic:cNvPicPr/></pic:nvPicPr>"
                             "<pic:blipFill><a:blip r:embed=\"rIdEmf\"/><a:stretch><a:fillRect/></a:stretch>"
                             "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
                             "cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData>") +
               "</w:p>" + Para("After");
  parts.extras.push_back({"rIdEmf", "/word/media/image1.emf", "image/x-emf", std::string(emf.begin(), emf.end())});
  Converted c;
  const std::string bytes = WordPackage(parts);
  ConvertBytes(bytes, c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* after = c.Find("After");
  ASSERT_NE(after, nullptr);
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
  // The inch-square picture stands on the line above "After", from the margin.
  const int x = static_cast<int>(after->x0) + 36, y = static_cast<int>(after->y0) - 40;
  ASSERT_TRUE(page.Inside(x, y));
  EXPECT_TRUE(page.Near(x, y, 0x0000FF, 24)) << std::hex << page.RGB(x, y) << " at " << std::dec << x << "," << y;
  EXPECT_TRUE(page.Near(static_cast<int>(after->x0) + 110, y, 0xFFFFFF, 8)) << "right of the picture";
}

// A chart's title without a size of its own: 14 pt in a document of
// compatibility mode 15, 18 pt in mode 12 (and without a mode), as the
// writers of those versions drew it.
TEST_F(WordDrawingsTest, ChartTitlesTakeTheirSizeFromTheCompatibilityMode) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:title><c:tx><c:rich><a:bodyPr/>"
      "<a:p><a:r><a:t>Tqxyz</a:t></a:r></a:p></c:rich></c:tx></c:title><c:autoTitleDeleted val=\"0\"/><c:plotArea>"
      "<c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:val><c:numLit><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\">"
      "<c:v>2</c:v></c:pt></c:numLit></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx>"
      "<c:axId val=\"1\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx>"
      "</c:plotArea></c:chart></c:chartSpace>";
  const auto title_height = [&chart](int mode) {
    WordParts parts;
    parts.body = "<w:p>" +
                 InlineDrawing("<wp:extent cx=\"4572000\" cy=\"2743200\"/>",
                               "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
                               "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdChart\"/>"
                               "</a:graphicData>") +
                 "</w:p>";
    if (mode > 0)
      parts.settings = "<w:compat><w:compatSetting w:name=\"compatibilityMode\" "
                       "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"" + std::to_string(mode) +
                       "\"/></w:compat>";
    parts.extras.push_back({"rIdChart", "/word/charts/chart1.xml",
                            "application/vnd.openxmlformats-officedocument.drawingml.chart+xml", chart});
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    EXPECT_TRUE(c.result.ok) << c.result.error;
    const Word* title = c.Find("Tqxyz");
    EXPECT_NE(title, nullptr) << "mode " << mode;
    return title != nullptr ? title->y1 - title->y0 : 0.0;
  };
  const double mode15 = title_height(15), mode12 = title_height(12), none = title_height(0);
  ASSERT_GT(mode15, 0);
  EXPECT_NEAR(mode12 / mode15, 18.0 / 14.0, 0.04);
  EXPECT_NEAR(none, mode12, 0.1);
}

// Shapes that grow with their text (spAutoFit, and VML's
// mso-fit-shape-to-text) saved shorter than their text: the box, its fill
// and the room it takes in its line grow to the text's height; without the
// setting the saved height holds.
TEST_F(WordDrawingsTest, TextBoxesThatFitTheirTextGrowToIt) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  std::string lines;
  for (int i = 1; i <= 6; ++i) lines += Para("Line" + std::to_string(i));
  const auto dml = [&lines](bool grows) {
    return InlineDrawing(
        "<wp:extent cx=\"1828800\" cy=\"457200\"/>",
        "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
        "<wps:wsp xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:spPr>"
        "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
        "<a:solidFill><a:srgbClr val=\"808080\"/></a:solidFill></wps:spPr><wps:txbx><w:txbxContent>" +
            lines + "</w:txbxContent></wps:txbx><wps:bodyPr>" + (grows ? "<a:spAutoFit/>" : "") +
            "</wps:bodyPr></wps:wsp></a:graphicData>");
  };
  const auto vml = [&lines](bool grows) {
    return "<w:r><w:pict><v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"width:144pt;height:36pt\" "
           "fillcolor=\"#808080\" stroked=\"f\"><v:textbox" +
           std::string(grows ? " style=\"mso-fit-shape-to-text:t\"" : "") + "><w:txbxContent>" + lines +
           "</w:txbxContent></v:textbox></v:rect></w:pict></w:r>";
  };
  struct Case {
    const char* what;
    std::string drawing;
    bool grows;
  };
  const Case cases[] = {{"DrawingML, spAutoFit", dml(true), true},
                        {"DrawingML, fixed", dml(false), false},
                        {"VML, fit to text", vml(true), true},
                        {"VML, fixed", vml(false), false}};
  for (const Case& k : cases) {
    WordParts parts;
    parts.body = Para("Top") + "<w:p>" + k.drawing + "</w:p>" + Para("After");
    const std::string bytes = WordPackage(parts);
    Converted c;
    ConvertBytes(bytes, c);
    ASSERT_TRUE(c.result.ok) << k.what << ": " << c.result.error;
    const Word* top = c.Find("Top");
    const Word* after = c.Find("After");
    const Word* first = c.Find("Line1");
    ASSERT_TRUE(top != nullptr && after != nullptr && first != nullptr) << k.what;
    // Six lines of 12-point text need some 90 points; the saved box is 36,
    // and clips what it cannot hold. The room lies between the words'
    // boxes, each as tall as its font's ascent and descent (12 points here).
    const double room = after->y0 - top->y1;
    const Word* last = c.Find("Line6");
    if (k.grows) {
      EXPECT_GT(room, 88.5) << k.what;
      ASSERT_NE(last, nullptr) << k.what;
      EXPECT_GT(after->y0, last->y1) << k.what;
    } else {
      EXPECT_LT(room, 63.5) << k.what;
    }
    PDF::PDFDoc doc;
    ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc).ok);
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(SavedBytes(doc));
    // Inside the box's width, 75 points below its top (where the sixth
    // line goes): filled only when the box grew to hold it.
    const int x = static_cast<int>(first->x0) + 100, y = static_cast<int>(first->y0) + 75;
    ASSERT_TRUE(page.Inside(x, y)) << k.what;
    EXPECT_EQ(page.Near(x, y, 0x808080, 40), k.grows) << k.what << ": " << std::hex << page.RGB(x, y);
  }
}

// A drawing whose wrap follows its outline: a triangle wide at its top
// (the float's top-left half), 2 inches square at the column's top-left.
// Lines beside it start where the outline leaves room at their height,
// further left as they go down; with a square wrap they keep right of the
// box. DrawingML's wrap polygon and VML's wrapcoords say the same.
TEST_F(WordDrawingsTest, TextWrapsTheDrawingsOutline) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string polygon =
      "<wp:wrapPolygon edited=\"0\"><wp:start x=\"0\" y=\"0\"/><wp:lineTo x=\"21600\" y=\"0\"/>"
      "<wp:lineTo x=\"0\" y=\"21600\"/><wp:lineTo x=\"0\" y=\"0\"/></wp:wrapPolygon>";
  const auto dml = [](const std::string& wrap) {
    return "<w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" behindDoc=\"0\" relativeHeight=\"1\">"
           "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>"
           "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"1828800\" cy=\"1828800\"/>" + wrap + "<wp:docPr id=\"1\" name=\"t\"/>"
           "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
           "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp "
           "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:spPr><a:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"1828800\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
           "<a:noFill/></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  };
  const auto vml = [](const std::string& type, const std::string& coords) {
    return "<w:r><w:pict><v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" "
           "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" style=\"position:absolute;margin-left:0;"
           "margin-top:0;width:144pt;height:144pt;mso-position-horizontal-relative:column;"
           "mso-position-vertical-relative:paragraph\" filled=\"f\" stroked=\"f\"" +
           (coords.empty() ? std::string() : " wrapcoords=\"" + coords + "\"") + "><w10:wrap type=\"" + type +
           "\"/></v:rect></w:pict></w:r>";
  };
  struct Case {
    const char* what;
    std::string drawing;
    bool outline;
  };
  const Case cases[] = {
      {"DrawingML, tight", dml("<wp:wrapTight wrapText=\"bothSides\" distL=\"0\" distR=\"0\">" + polygon + "</wp:wrapTight>"), true},
      {"DrawingML, through", dml("<wp:wrapThrough wrapText=\"bothSides\" distL=\"0\" distR=\"0\">" + polygon + "</wp:wrapThrough>"), true},
      {"DrawingML, square", dml("<wp:wrapSquare wrapText=\"bothSides\"/>"), false},
      {"VML, tight", vml("tight", "0 0 21600 0 0 21600 0 0"), true},
      {"VML, square", vml("square", "0 0 21600 0 0 21600 0 0"), false},
      {"VML, tight with an odd count", vml("tight", "0 0 21600 0 0"), false},
  };
  std::string text;
  for (int i = 0; i < 160; ++i) text.append(1, 'w').append(std::to_string(i)).append(1, ' ');
  for (const Case& k : cases) {
    WordParts parts;
    parts.body = "<w:p>" + k.drawing + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                 "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << k.what << ": " << c.result.error;
    // Every word once, in order.
    EXPECT_EQ(c.AllText(), text) << k.what;
    // The float spans x 72..216 and y 72..216; its outline leaves x from
    // 72 + (216 - y) free at height y.
    double leftmost_low = 1e9;
    for (const Word& w : c.words) {
      if (w.y1 <= 72 || w.y0 >= 216) continue;
      const double blocked = k.outline ? 72 + (216 - w.y0) : 216;
      EXPECT_GE(w.x0, std::min(216.0, blocked) - 3) << k.what << ": " << w.text << " at " << w.x0 << ", " << w.y0;
      if (w.y0 > 160) leftmost_low = std::min(leftmost_low, w.x0);
    }
    if (k.outline) EXPECT_LT(leftmost_low, 150) << k.what;
    else EXPECT_GE(leftmost_low, 213) << k.what;
    // An outline that does not read is said so, and the box stands.
    const bool odd = std::string(k.what).find("odd") != std::string::npos;
    bool warned = false;
    for (const std::string& w : c.result.warnings) warned = warned || w.find("wrap outline") != std::string::npos;
    EXPECT_EQ(warned, odd) << k.what;
  }
}

// A float that takes text on one side only: Word's wrapText and VML's
// side. The float stands at the column's right part (x 324..468 of 72..540).
TEST_F(WordDrawingsTest, OneSidedWrapsLeaveTheOtherSideEmpty) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto dml = [](const std::string& side) {
    return "<w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" behindDoc=\"0\" relativeHeight=\"1\">"
           "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>3200400</wp:posOffset>"
           "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"1828800\" cy=\"1828800\"/><wp:wrapSquare wrapText=\"" + side + "\"/><wp:docPr id=\"1\" name=\"t\"/>"
           "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
           "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp "
           "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:spPr><a:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"1828800\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
           "<a:noFill/></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  };
  const auto vml = [](const std::string& side) {
    return "<w:r><w:pict><v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" "
           "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" style=\"position:absolute;margin-left:252pt;"
           "margin-top:0;width:144pt;height:144pt;mso-position-horizontal-relative:column;"
           "mso-position-vertical-relative:paragraph\" filled=\"f\" stroked=\"f\"><w10:wrap type=\"square\" side=\"" +
           side + "\"/></v:rect></w:pict></w:r>";
  };
  struct Case {
    const char* what;
    std::string drawing;
    bool left, right;  // where words may stand beside the float
  };
  const Case cases[] = {
      {"DrawingML, both sides", dml("bothSides"), true, true},
      {"DrawingML, left", dml("left"), true, false},
      {"DrawingML, right", dml("right"), false, true},
      {"DrawingML, largest", dml("largest"), true, false},
      {"VML, right", vml("right"), false, true},
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text.append(1, 'w').append(std::to_string(i)).append(1, ' ');
  for (const Case& k : cases) {
    WordParts parts;
    parts.body = "<w:p>" + k.drawing + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                 "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << k.what << ": " << c.result.error;
    EXPECT_EQ(c.AllText(), text) << k.what;
    bool left = false, right = false;
    for (const Word& w : c.words) {
      if (w.y0 < 74 || w.y1 > 214) continue;
      EXPECT_TRUE(w.x1 <= 325 || w.x0 >= 467) << k.what << ": " << w.text << " at " << w.x0;
      if (w.x1 <= 325) left = true;
      if (w.x0 >= 467) right = true;
    }
    EXPECT_EQ(left, k.left) << k.what;
    EXPECT_EQ(right, k.right) << k.what;
  }
}

TEST_F(WordDrawingsTest, AVMLLineKeepsItsWeightAndItsGeometry) {
  struct Case {
    const char* what;
    const char* weight;
    const char* inner;
  };
  // 76200 EMU is 6 pt; an image data element naming no picture leaves the
  // line a line.
  const Case cases[] = {{"a weight of bare EMU", "76200", ""}, {"an empty image data", "6pt", "<v:imagedata/>"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WordParts parts;
    parts.body = std::string("<w:p><w:r><w:pict><v:line xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                             "style=\"position:absolute;left:0\" from=\"0pt,20pt\" to=\"200pt,20pt\" "
                             "strokecolor=\"#008000\" strokeweight=\"") +
                 k.weight + "\">" + k.inner + "</v:line></w:pict></w:r></w:p>";
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", "vml-line");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadBytes(c.pdf_path));
    // The green rows down the middle of the line.
    int first = -1, rows = 0;
    for (int y = 0; y < page.height; ++y)
      if (page.Near(172, y, 0x008000, 60)) {
        if (first < 0) first = y;
        ++rows;
      }
    ASSERT_GE(first, 0) << "the line is drawn";
    EXPECT_NEAR(rows, 6, 1.5) << "6 pt thick";
  }
}

// A picture after a right tab is the tab's content: it ends at the stop on
// the tab's line, as text there does, instead of starting at the stop and
// going to a line of its own.
TEST_F(WordDrawingsTest, APictureAfterARightTabEndsAtTheStop) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::vector<UInt8> emf =
      kyv::testing::EmfBuilder(0, 0, 100, 100).SolidBrush(1, 0xFF0000).Rectangle(0, 0, 100, 100).Eof().Bytes();
  WordParts parts;
  // The stop stands 432 pt into the 468 pt line; the picture is 72 pt wide.
  parts.body = "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:pos=\"8640\"/></w:tabs></w:pPr>"
               "<w:r><w:t>Start</w:t></w:r><w:r><w:tab/></w:r>" +
               InlineDrawing("<wp:extent cx=\"914400\" cy=\"457200\"/>",
                             "<a:graphicData uri=\"p\"><pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/"
                             "2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"m\"/><pic:cNvPicPr/></pic:nvPicPr>"
                             "<pic:blipFill><a:blip r:embed=\"rIdEmf\"/><a:stretch><a:fillRect/></a:stretch>"
                             "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
                             "cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData>") +
               "</w:p>" + Para("After") +
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:bottom=\"1440\" "
               "w:left=\"1440\" w:right=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
  parts.extras.push_back({"rIdEmf", "/word/media/image1.emf", "image/x-emf", std::string(emf.begin(), emf.end())});
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "tab-picture");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* start = c.Find("Start");
  const Word* after = c.Find("After");
  ASSERT_TRUE(start != nullptr && after != nullptr) << c.AllText();
  // One line of the picture's height between the two paragraphs.
  EXPECT_LT(after->y0 - start->y0, 30);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadBytes(c.pdf_path));
  // The picture's blue (a brush of colour reference 0xFF0000) along a row: from 72 pt before the stop
  // (the margin at 72 pt and the stop 432 pt in) to the stop.
  int first = -1, last = -1, row = -1;
  for (int y = static_cast<int>(start->y0) - 40; y <= static_cast<int>(start->y1) && first < 0; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.Inside(x, y) && page.Near(x, y, 0x0000FF, 40)) {
        if (first < 0) first = x, row = y;
        last = x;
      }
  ASSERT_GE(first, 0) << "the picture is drawn on the line of \"Start\"";
  EXPECT_NEAR(last, 503, 3) << "it ends at the stop (row " << row << ")";
  EXPECT_NEAR(first, 432, 3) << "row " << row;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
