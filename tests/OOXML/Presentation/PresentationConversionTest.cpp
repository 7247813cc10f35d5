// Presentations to PDF end to end: pages per visible slide at the slide's
// size, backgrounds and master shapes, placeholder inheritance, colours
// through the colour-map chain, slide numbers, and the faults a damaged
// package must not turn into a crash or a silently short document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Presentation/PresentationToPDF.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "OOXML/PresentationKit.h"
#include "SDF/SaveTestSupport.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace deck;
namespace st = SDF::savetest;

class PresentationConversion : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Korvane::Initialize(nullptr); }
};

int PageCount(const std::string& pdf) {
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  return doc.GetPageCount();
}

// A master with a title placeholder and a green rule that is no
// placeholder; a layout whose title takes the master's place and whose
// colour map turns accent1 into accent2.
Deck BaseDeck() {
  Deck d;
  d.master_tree =
      Shape(2, "<p:ph type=\"title\"/>", Xfrm(457200, 274638, 8229600, 1143000), "", Para("Master title prompt")) +
      Shape(3, "<p:ph type=\"body\" idx=\"1\"/>", Xfrm(457200, 1600200, 8229600, 4525963), "", Para("Body prompt")) +
      Shape(4, "", Xfrm(0, 6400800, 9144000, 228600), Solid("00FF00"));
  d.master_tx_styles =
      "<p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
      "<a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr></p:titleStyle>"
      "<p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/><a:defRPr sz=\"3200\">"
      "<a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr></p:bodyStyle><p:otherStyle/>";
  d.layout_tree = Shape(2, "<p:ph type=\"title\"/>", "", "", Para("Layout title prompt")) +
                  Shape(3, "<p:ph idx=\"1\"/>", "", "", Para("Layout body prompt"));
  d.layout_after =
      "<p:clrMapOvr><a:overrideClrMapping bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent2\" "
      "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
      "hlink=\"hlink\" folHlink=\"folHlink\"/></p:clrMapOvr>";
  return d;
}

TEST_F(PresentationConversion, SlidesBecomePagesWithInheritedPlacesAndColours) {
  Deck d = BaseDeck();
  Slide first;
  first.tree = Shape(2, "<p:ph type=\"title\"/>", "", "", Para("Quarterly Review")) +
               Shape(5, "", Xfrm(914400, 1828800, 914400, 457200), Solid("FF0000")) +
               Shape(6, "", Xfrm(3657600, 1828800, 914400, 457200),
                     "<a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>");
  Slide hidden;
  hidden.attrs = " show=\"0\"";
  hidden.tree = Shape(2, "<p:ph type=\"title\"/>", "", "", Para("Hidden slide"));
  Slide second;
  second.bg = "<p:bg><p:bgPr>" + Solid("0000FF") + "<a:effectLst/></p:bgPr></p:bg>";
  second.tree = Shape(3, "<p:ph idx=\"1\"/>", "", "", Para("First point") + Para("Second point"));
  d.slides = {first, hidden, second};
  const std::string pdf = ConvertPresentationToPDF(Package(d).data(), Package(d).size());

  ASSERT_EQ(PageCount(pdf), 2);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  {
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    for (int i = 1; i <= 2; ++i) {
      const PDF::Rect box = doc.GetPage(i).GetMediaBox();
      EXPECT_NEAR(box.Width(), 720, 0.01);
      EXPECT_NEAR(box.Height(), 540, 0.01);
    }
  }
  const testing::RenderedPage one = RenderPage(pdf, 1);
  ASSERT_EQ(one.width, 720);
  EXPECT_TRUE(one.Near(100, 160, 0xFF0000, 8)) << "the red rectangle at (72..144, 144..180) pt";
  EXPECT_TRUE(one.Near(60, 160, 0xFFFFFF, 8)) << "white background left of it";
  EXPECT_TRUE(one.Near(320, 160, 0xED7D31, 8)) << "accent1 through the layout's map is accent2";
  EXPECT_TRUE(one.Near(360, 512, 0x00FF00, 8)) << "the master's rule";
  const testing::RenderedPage two = RenderPage(pdf, 2);
  EXPECT_TRUE(two.Near(20, 20, 0x0000FF, 8)) << "the slide's own background";
  EXPECT_TRUE(two.Near(360, 512, 0x00FF00, 8)) << "the master's rule over it";

  if (HasTool("pdftotext")) {
    TempPdf file(pdf, "inherit");
    const std::string page1 = file.Text(1), page2 = file.Text(2);
    EXPECT_NE(page1.find("Quarterly Review"), std::string::npos) << page1;
    EXPECT_EQ(page1.find("prompt"), std::string::npos) << "prompts of placeholders are never drawn: " << page1;
    EXPECT_EQ(file.Text().find("Hidden slide"), std::string::npos);
    EXPECT_NE(page2.find("First point"), std::string::npos) << page2;
    EXPECT_NE(page2.find("Second point"), std::string::npos) << page2;
  }
}

// A deck of known colours against LibreOffice's rendering of it, both as
// 64 x 48 grey thumbnails (made with the deck by
// tests/OOXML/scripts/presentation_fixtures.py).
TEST_F(PresentationConversion, ThumbnailsAreCloseToTheReferenceRendering) {
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/presentations/";
  const std::string pdf = ConvertPresentationToPDF(dir + "reference_deck.pptx");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  ASSERT_EQ(doc.GetPageCount(), 2);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string reference = ReadFile(dir + "reference_deck_lo_64x48_" + std::to_string(n) + ".pgm");
    ASSERT_EQ(reference.size(), std::string("P5\n64 48\n255\n").size() + 64 * 48);
    const unsigned char* want = reinterpret_cast<const unsigned char*>(reference.data()) + reference.size() - 64 * 48;
    PDF::PDFDraw draw(64);  // 640 x 480 pixels
    const testing::RenderedPage page = testing::DrawPage(draw, doc.GetPage(n), PDF::PDFDraw::kGray);
    ASSERT_EQ(page.width, 640);
    ASSERT_EQ(page.height, 480);
    double total = 0;
    std::vector<double> ours(64 * 48);
    for (int ty = 0; ty < 48; ++ty)
      for (int tx = 0; tx < 64; ++tx) {
        double sum = 0;
        for (int y = ty * 10; y < ty * 10 + 10; ++y)
          for (int x = tx * 10; x < tx * 10 + 10; ++x) sum += page.At(x, y)[0];
        ours[ty * 64 + tx] = sum / 100;
        total += std::abs(sum / 100 - want[ty * 64 + tx]);
      }
    // Fonts and anti-aliasing differ between the renderers; shapes do not.
    EXPECT_LT(total / (64 * 48), 5.0);
    RecordProperty("mean_level_difference_" + std::to_string(n), std::to_string(total / (64 * 48)));
    // Inside the known shapes (the red box, the accent box on page 1; the
    // dark background and the yellow band on page 2) both agree closely.
    const std::vector<std::pair<int, int>> cells =
        n == 1 ? std::vector<std::pair<int, int>>{{12, 16}, {44, 16}} : std::vector<std::pair<int, int>>{{4, 4}, {32, 26}};
    for (const auto& [tx, ty] : cells)
      EXPECT_NEAR(ours[ty * 64 + tx], want[ty * 64 + tx], 6) << tx << "," << ty;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
