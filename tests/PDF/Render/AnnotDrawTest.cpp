// Annotations drawn over the page: appearances placed on their rectangles,
// the flags of screen and print mode, the switch that turns annotations
// off, appearances generated for annotations without one, and broken
// annotations that are skipped while the rest of the page draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/FieldRefresh.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Korvane.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/GrayPageKit.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

// A red 10 x 10 form, the usual appearance in these tests (object 10).
const char* kRedForm = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
const char* kRedContent = "1 0 0 rg 0 0 10 10 re f";

struct Options {
  bool print_mode = false;
  bool annots = true;
  std::string page_extra;
  double dpi = 72;
};

// A 200 x 200 pt blank page whose /Annots hold `annots`, drawn in RGB at
// 72 dpi (one pixel per point, row 0 at the top).
class AnnotPage {
public:
  AnnotPage(testing::PdfBuilder& b, const std::string& annots, const Options& o = Options()) {
    b.SetPage("/Annots [" + annots + "] " + o.page_extra);
    testing::OpenedPdf pdf(b);
    PDFDraw draw(72);
    draw.SetDPI(o.dpi);
    draw.SetPrintMode(o.print_mode);
    draw.SetDrawAnnotations(o.annots);
    m_page = kyv::testing::DrawPage(draw, Page(pdf.Page1()), PDFDraw::kRGB);
  }
  // The colour at device pixel (col, row) as 0xRRGGBB, or -1 outside.
  long Px(int col, int row) const { return m_page.Inside(col, row) ? long(m_page.RGB(col, row)) : -1; }
  // The colour at page point (x, y) of an unrotated page.
  long At(double x, double y) const { return Px(static_cast<int>(x), static_cast<int>(200 - y)); }
  const std::string& Report() const { return m_page.errors; }

private:
  kyv::testing::RenderedPage m_page;
};

// Equal up to anti-aliasing at an edge.
bool Near(long a, long b) {
  for (int shift : {0, 8, 16})
    if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > 8) return false;
  return a >= 0 && b >= 0;
}

constexpr long kWhite = 0xFFFFFF;
constexpr long kRed = 0xFF0000;
constexpr long kBlue = 0x0000FF;

class AnnotDrawTest : public LibraryCycleTest {};

TEST_F(AnnotDrawTest, AppearanceFillsItsRectangle) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 100 100] /F 4 /AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, kRedContent);
  AnnotPage page(b, "4 0 R");
  EXPECT_EQ(page.At(75, 75), kRed);
  EXPECT_EQ(page.At(51, 99), kRed);
  EXPECT_EQ(page.At(45, 75), kWhite);
  EXPECT_EQ(page.At(105, 75), kWhite);
  EXPECT_EQ(page.At(75, 105), kWhite);
}

TEST_F(AnnotDrawTest, MatrixTurnsTheFormBeforeItIsFittedToTheRectangle) {
  // The lower half of the box, turned a quarter, becomes the right half.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 100 100] /AP << /N 10 0 R >> >>");
  b.SetStream(10, "/Subtype /Form /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0]",
              "1 0 0 rg 0 0 10 5 re f");
  AnnotPage page(b, "4 0 R");
  EXPECT_EQ(page.At(90, 75), kRed);
  EXPECT_EQ(page.At(60, 75), kWhite);
}

TEST_F(AnnotDrawTest, BBoxOffsetAndScaleMapOntoRectangle) {
  // BBox [100 100 120 140] onto [20 20 60 100]: form point (110, 130)
  // lands at (40, 80).
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [60 100 20 20] /AP << /N 10 0 R >> >>");
  b.SetStream(10, "/Subtype /Form /BBox [100 100 120 140]", "1 0 0 rg 108 126 4 8 re f");
  AnnotPage page(b, "4 0 R");
  EXPECT_EQ(page.At(40, 80), kRed);
  EXPECT_EQ(page.At(30, 80), kWhite);
  EXPECT_EQ(page.At(40, 60), kWhite);
}

TEST_F(AnnotDrawTest, AppearanceIsClippedToItsBBox) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 100 100] /AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, "1 0 0 rg -100 -100 300 300 re f");
  AnnotPage page(b, "4 0 R");
  EXPECT_EQ(page.At(75, 75), kRed);
  EXPECT_EQ(page.At(40, 75), kWhite);
  EXPECT_EQ(page.At(150, 150), kWhite);
}

TEST_F(AnnotDrawTest, FlagsDecideScreenAndPrint) {
  struct Case {
    int flags;
    bool print_mode;
    bool drawn;
  };
  const Case cases[] = {
      {4, false, true},  {4, true, true},     // Print: everywhere
      {0, false, true},  {0, true, false},    // no Print flag: screen only
      {2, false, false}, {6, true, false},    // Hidden: nowhere
      {36, false, false}, {36, true, true},   // NoView with Print: print only
      {32, true, false},                      // NoView without Print
      {1, false, true},                       // Invisible with an appearance draws
  };
  for (const Case& c : cases) {
    testing::PdfBuilder b;
    b.Set(4, "<< /Type /Annot /Subtype /Square /Rect [50 50 100 100] /F " +
                 std::to_string(c.flags) + " /AP << /N 10 0 R >> >>");
    b.SetStream(10, kRedForm, kRedContent);
    Options o;
    o.print_mode = c.print_mode;
    AnnotPage page(b, "4 0 R", o);
    EXPECT_EQ(page.At(75, 75), c.drawn ? kRed : kWhite)
        << "F " << c.flags << (c.print_mode ? " print" : " screen");
  }
}

TEST_F(AnnotDrawTest, AnnotationsOffDrawsNone) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 100 100] /F 4 /AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, kRedContent);
  Options o;
  o.annots = false;
  AnnotPage page(b, "4 0 R", o);
  EXPECT_EQ(page.At(75, 75), kWhite);
}

TEST_F(AnnotDrawTest, AppearanceStateChoosesTheStream) {
  for (const char* state : {"/On", "/Off"}) {
    testing::PdfBuilder b;
    b.Set(4, std::string("<< /Type /Annot /Subtype /Widget /Rect [50 50 100 100] /AS ") + state +
                 " /AP << /N << /On 10 0 R /Off 11 0 R >> /D << /On 11 0 R >> >> >>");
    b.SetStream(10, kRedForm, kRedContent);
    b.SetStream(11, kRedForm, "0 0 1 rg 0 0 10 10 re f");
    AnnotPage page(b, "4 0 R");
    EXPECT_EQ(page.At(75, 75), std::string(state) == "/On" ? kRed : kBlue) << state;
  }
}

TEST_F(AnnotDrawTest, RotatedPageTurnsTheAnnotationWithIt) {
  // /Rotate 90: page point (x, y) shows at column y, row x.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [20 120 60 180] /AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, kRedContent);
  Options o;
  o.page_extra = "/Rotate 90";
  AnnotPage page(b, "4 0 R", o);
  EXPECT_EQ(page.Px(150, 40), kRed);
  EXPECT_EQ(page.Px(40, 150), kWhite);
}

TEST_F(AnnotDrawTest, GeneratedSquareHasBorderAndInterior) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /C [0 0 1] /IC [1 0 0] "
           "/BS << /W 6 >> >>");
  AnnotPage page(b, "4 0 R");
  EXPECT_EQ(page.At(100, 100), kRed);
  EXPECT_EQ(page.At(53, 100), kBlue);   // the border lies inside the rectangle
  EXPECT_EQ(page.At(100, 147), kBlue);
  EXPECT_EQ(page.At(45, 100), kWhite);
  EXPECT_EQ(page.At(155, 100), kWhite);
}

TEST_F(AnnotDrawTest, GeneratedAppearancesOfGeometricAndMarkupKinds) {
  struct Case {
    const char* name;
    const char* dict;
    double x, y;
    long color;
  };
  const Case cases[] = {
      {"circle centre empty", "/Subtype /Circle /Rect [50 50 150 150] /C [0 0 1] /BS << /W 4 >>",
       100, 100, kWhite},
      {"circle edge", "/Subtype /Circle /Rect [50 50 150 150] /C [0 0 1] /BS << /W 4 >>", 52, 100,
       kBlue},
      {"circle corner outside", "/Subtype /Circle /Rect [50 50 150 150] /C [0 0 1] /BS << /W 4 >>",
       53, 53, kWhite},
      {"line", "/Subtype /Line /Rect [0 0 200 200] /L [20 100 180 100] /C [1 0 0] /BS << /W 4 >>",
       100, 100, kRed},
      {"line beside", "/Subtype /Line /Rect [0 0 200 200] /L [20 100 180 100] /C [1 0 0]", 100, 110,
       kWhite},
      {"line closed arrow",
       "/Subtype /Line /Rect [0 0 200 200] /L [20 100 180 100] /C [1 0 0] /IC [1 0 0] "
       "/LE [/None /ClosedArrow] /BS << /W 2 >>",
       172, 102.5, kRed},
      {"ink", "/Subtype /Ink /Rect [0 0 200 200] /InkList [[20 50 100 50 180 50]] /C [0 0 1] "
              "/BS << /W 6 >>",
       100, 50, kBlue},
      {"polygon", "/Subtype /Polygon /Rect [0 0 200 200] /Vertices [20 20 180 20 100 180] "
                  "/IC [1 0 0]",
       100, 60, kRed},
      {"polyline open", "/Subtype /PolyLine /Rect [0 0 200 200] /Vertices [20 20 180 20 100 180] "
                        "/C [1 0 0] /IC [0 0 1]",
       100, 60, kWhite},
      {"underline", "/Subtype /Underline /Rect [20 40 180 80] /C [0 0 1] /BS << /W 4 >> "
                    "/QuadPoints [20 80 180 80 20 40 180 40]",
       100, 40.5, kBlue},
      {"strikeout", "/Subtype /StrikeOut /Rect [20 40 180 82] /C [1 0 0] /BS << /W 4 >> "
                    "/QuadPoints [20 82 180 82 20 40 180 40]",
       100, 58, kRed},
      {"highlight", "/Subtype /Highlight /Rect [20 40 180 80] /C [1 0 0] "
                    "/QuadPoints [20 80 180 80 20 40 180 40]",
       100, 60, kRed},
      {"link border", "/Subtype /Link /Rect [20 20 120 120] /Border [0 0 2] /C [0 0 1]", 21, 70,
       kBlue},
      {"link without width", "/Subtype /Link /Rect [20 20 120 120] /Border [0 0 0] /C [0 0 1]", 21,
       70, kWhite},
  };
  for (const Case& c : cases) {
    testing::PdfBuilder b;
    b.Set(4, std::string("<< /Type /Annot ") + c.dict + " >>");
    AnnotPage page(b, "4 0 R");
    EXPECT_TRUE(Near(page.At(c.x, c.y), c.color)) << c.name << " " << std::hex << page.At(c.x, c.y)
                                                   << "\n" << page.Report();
  }
}

TEST_F(AnnotDrawTest, PrintModeSkipsGeneratedAppearancesWithoutPrintFlag) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /IC [1 0 0] >>");
  Options o;
  o.print_mode = true;
  AnnotPage page(b, "4 0 R", o);
  EXPECT_EQ(page.At(100, 100), kWhite);
}

TEST_F(AnnotDrawTest, BrokenAnnotationsAreSkippedAndTheOthersDraw) {
  // 4: an appearance that draws itself; 5: a rectangle far beyond any
  // page; 6: an appearance reference to a missing object, without a
  // generator for its type; 7: a form with a singular matrix; 8: not a
  // dictionary; 9: the good one, listed twice.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 40 40] /AP << /N 11 0 R >> >>");
  b.SetStream(11, "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 11 0 R >> >>",
              "0 0 1 rg 0 0 5 5 re f /X Do");
  b.Set(5, "<< /Type /Annot /Subtype /Square /Rect [0 0 100000000000000000000 100000000000000000000] /IC [0 0 1] >>");
  b.Set(6, "<< /Type /Annot /Subtype /Screen /Rect [0 0 200 200] /AP << /N 99 0 R >> >>");
  b.Set(7, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 12 0 R >> >>");
  b.SetStream(12, "/Subtype /Form /BBox [0 0 10 10] /Matrix [0 0 0 0 0 0]",
              "0 0 1 rg 0 0 10 10 re f");
  b.Set(8, "[1 2 3]");
  b.Set(9, "<< /Type /Annot /Subtype /Stamp /Rect [100 100 150 150] /AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, kRedContent);
  AnnotPage page(b, "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 9 0 R");
  EXPECT_EQ(page.At(125, 125), kRed);
  EXPECT_EQ(page.At(180, 20), kWhite);
  EXPECT_NE(page.Report().find("Bad annotation rectangle"), std::string::npos) << page.Report();
  EXPECT_NE(page.Report().find("Recursive forms"), std::string::npos) << page.Report();
  EXPECT_NE(page.Report().find("missing or not a stream"), std::string::npos) << page.Report();
  EXPECT_NE(page.Report().find("singular matrix"), std::string::npos) << page.Report();
  EXPECT_EQ(page.At(2, 2), kBlue);  // the self-drawing form's own part still shows
}

TEST_F(AnnotDrawTest, OptionalContentHidesAnnotationsOfHiddenGroups) {
  // Group 20 is off, group 21 on; group 22 is unknown to the configuration.
  testing::PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] "
           "/D << /OFF [20 0 R] >> >> >>");
  b.Set(20, "<< /Type /OCG /Name (off) >>");
  b.Set(21, "<< /Type /OCG /Name (on) >>");
  b.Set(22, "<< /Type /OCG /Name (stray) >>");
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 40 40] /OC 20 0 R /AP << /N 10 0 R >> >>");
  b.Set(5, "<< /Type /Annot /Subtype /Stamp /Rect [60 10 90 40] /OC 21 0 R /AP << /N 10 0 R >> >>");
  b.Set(6, "<< /Type /Annot /Subtype /Stamp /Rect [110 10 140 40] /OC 22 0 R "
           "/AP << /N 10 0 R >> >>");
  b.SetStream(10, kRedForm, kRedContent);
  AnnotPage page(b, "4 0 R 5 0 R 6 0 R");
  EXPECT_EQ(page.At(25, 25), kWhite);
  EXPECT_EQ(page.At(75, 25), kRed);
  EXPECT_EQ(page.At(125, 25), kRed);
}

TEST_F(AnnotDrawTest, NoRotateAndNoZoomKeepTheTopLeftCorner) {
  // The left half of the form is red.
  const char* half = "1 0 0 rg 0 0 5 10 re f";
  {
    // NoRotate on a page turned by 90: the top-left corner (20, 80) shows
    // at column 80, row 20, and the annotation stays upright, 40 x 60.
    testing::PdfBuilder b;
    b.Set(4, "<< /Type /Annot /Subtype /Stamp /F 16 /Rect [20 20 60 80] /AP << /N 10 0 R >> >>");
    b.SetStream(10, "/Subtype /Form /BBox [0 0 10 10]", half);
    Options o;
    o.page_extra = "/Rotate 90";
    AnnotPage page(b, "4 0 R", o);
    EXPECT_EQ(page.Px(90, 50), kRed);
    EXPECT_EQ(page.Px(110, 50), kWhite);
    EXPECT_EQ(page.Px(90, 90), kWhite);
  }
  for (int flags : {0, 8}) {
    // At 144 dpi the corner (20, 180) is pixel (40, 40); with NoZoom the
    // 40 pt wide annotation is 40 x 4/3 pixels wide instead of 80.
    testing::PdfBuilder b;
    b.Set(4, "<< /Type /Annot /Subtype /Stamp /F " + std::to_string(flags) +
                 " /Rect [20 120 60 180] /AP << /N 10 0 R >> >>");
    b.SetStream(10, "/Subtype /Form /BBox [0 0 10 10]", half);
    Options o;
    o.dpi = 144;
    AnnotPage page(b, "4 0 R", o);
    EXPECT_EQ(page.Px(50, 80), kRed) << flags;
    EXPECT_EQ(page.Px(75, 80), flags ? kWhite : kRed) << flags;
    EXPECT_EQ(page.Px(38, 80), kWhite) << flags;
  }
}

TEST_F(AnnotDrawTest, GeneratedFreeTextShowsItsTextInTheDefaultAppearance) {
  // "H" in 24 pt Helvetica from the top-left of the box, inside a 1 pt
  // border and a 2 pt margin: its left stem is near x 26, above y 56.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /FreeText /Rect [20 20 180 80] /C [1 1 0] /Contents (H) "
           "/DA (/Helv 24 Tf 0 0 1 rg) >>");
  Options o;
  o.dpi = 144;
  AnnotPage page(b, "4 0 R", o);
  auto at = [&page](double x, double y) {
    return page.Px(static_cast<int>(x * 2), static_cast<int>((200 - y) * 2));
  };
  EXPECT_TRUE(Near(at(26.1, 58), kBlue)) << std::hex << at(26.1, 58) << page.Report();
  EXPECT_TRUE(Near(at(100, 40), 0xFFFF00)) << std::hex << at(100, 40);  // the background
  EXPECT_TRUE(Near(at(20.25, 40), kBlue)) << std::hex << at(20.25, 40);  // the border
  EXPECT_EQ(at(10, 40), kWhite);
}

TEST_F(AnnotDrawTest, GeneratedFreeTextDrawsCharactersBeyondLatin) {
  // "Жж" (UTF-16) in 24 pt blue: ink where the letters stand, from the
  // box's top-left inside its border and margin, none past them.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /FreeText /Rect [20 20 180 80] /Contents <FEFF04160436> "
           "/DA (/Helv 24 Tf 0 0 1 rg) /BS << /W 0 >> >>");
  Options o;
  o.dpi = 144;
  AnnotPage page(b, "4 0 R", o);
  int ink = 0, beyond = 0;
  for (int x = 44; x < 360; ++x)
    for (int y = 240; y < 280; ++y) {
      const bool blue = Near(page.Px(x, y), kBlue);
      if (x < 130) ink += blue;
      else if (x > 160) beyond += blue;
    }
  EXPECT_GT(ink, 60) << page.Report();
  EXPECT_EQ(beyond, 0);
}

TEST_F(AnnotDrawTest, CloudyBordersBulgeOutwards) {
  // Content rectangle 55..145; bumps about 6.5 across stand out below its
  // bottom edge by up to half that, never by 5.
  for (const char* subtype : {"/Square", "/Polygon"}) {
    testing::PdfBuilder b;
    b.Set(4, std::string("<< /Type /Annot /Subtype ") + subtype +
                 " /Rect [50 50 150 150] /RD [5 5 5 5] /IC [1 0 0] /BE << /S /C /I 1 >> "
                 "/Vertices [55 55 145 55 145 145 55 145] >>");
    AnnotPage page(b, "4 0 R");
    int bulging = 0, far = 0;
    for (int x = 60; x <= 140; ++x) {
      if (page.At(x + 0.5, 53.5) == kRed) ++bulging;
      if (page.At(x + 0.5, 49.5) != kWhite) ++far;
    }
    EXPECT_GT(bulging, 20) << subtype;
    EXPECT_EQ(far, 0) << subtype;
    EXPECT_EQ(page.At(100, 100), kRed) << subtype;
  }
}

TEST_F(AnnotDrawTest, AnnotationListedTwiceIsDrawnOnce) {
  // The rectangle's left edge lies half across a pixel column: drawn once
  // the column is half red, drawn twice it would be three quarters.
  testing::PdfBuilder b;
  b.Set(4, "<< /Type /Annot /Subtype /Stamp /Rect [50.5 50 100 100] /AP << /N 10 0 R >> >>");
  b.SetStream(10, "/Subtype /Form /BBox [50.5 50 100 100]", "1 0 0 rg 50.5 50 49.5 50 re f");
  AnnotPage once(b, "4 0 R");
  AnnotPage twice(b, "4 0 R 4 0 R");
  EXPECT_TRUE(Near(once.At(50, 75), 0xFF8080)) << std::hex << once.At(50, 75);
  EXPECT_EQ(twice.At(50, 75), once.At(50, 75));
}

TEST_F(AnnotDrawTest, NotesKeepTheirScreenSizeAndTopLeftCorner) {
  // A note is 20 x 20 points at 4/3 device pixels per point whatever the
  // page zoom above 1:1, hung from the rectangle's top-left corner.
  for (double dpi : {72.0, 144.0}) {
    testing::PdfBuilder b;
    b.Set(4, "<< /Type /Annot /Subtype /Text /Name /Comment /Rect [20 150 40 170] "
             "/AP << /N 10 0 R >> >>");
    b.SetStream(10, "/Subtype /Form /BBox [0 0 20 20]", "1 0 0 rg 0 0 20 20 re f");
    Options o;
    o.dpi = dpi;
    AnnotPage page(b, "4 0 R", o);
    const double s = dpi / 72;
    const int left = static_cast<int>(20 * s), top = static_cast<int>(30 * s);
    EXPECT_EQ(page.Px(left + 1, top + 1), kRed) << dpi;
    EXPECT_EQ(page.Px(left + 25, top + 25), kRed) << dpi;
    EXPECT_EQ(page.Px(left + 28, top + 28), kWhite) << dpi;
    EXPECT_EQ(page.Px(left - 2, top + 5), kWhite) << dpi;
  }
}

TEST_F(AnnotDrawTest, GeneratedIconsAreWhiteWithoutColourAndTintedWithOne) {
  struct Case {
    const char* dict;
    long inside;
  };
  const Case cases[] = {
      {"/Subtype /Text /Name /Note /F 28 /Rect [20 150 40 170]", kWhite},
      {"/Subtype /Text /Name /Help /F 28 /Rect [20 150 40 170] /C [1 0 0]", kRed},
      {"/Subtype /FileAttachment /Name /Tag /F 4 /Rect [20 150 40 166] /C [0 0 1]", kBlue},
  };
  for (const Case& c : cases) {
    testing::PdfBuilder b;
    b.Set(4, std::string("<< /Type /Annot ") + c.dict + " >>");
    AnnotPage page(b, "4 0 R");
    // The icon's black outline runs round its box; inside is the tint.
    EXPECT_EQ(page.At(24, 160), c.inside) << c.dict;
    EXPECT_EQ(page.At(60, 160), kWhite) << c.dict;
  }
}

TEST_F(AnnotDrawTest, TextFieldsSharingAnEmbeddedFontOpenItsProgramOnceForTheirAppearances) {
  // Four text fields whose form font carries its own program: each
  // appearance is made in a scratch document with its own copy of the font,
  // and the copies share one face of the program.
  std::shared_ptr<FontSupport::FontData> program = GetStandardFontProgram(4);
  ASSERT_TRUE(program);
  const std::string bytes(reinterpret_cast<const char*>(program->Data()), program->Capacity());
  testing::PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>");
  b.Set(20, "<< /Fields [4 0 R 5 0 R 6 0 R 7 0 R] /DR << /Font << /Emb 21 0 R >> >> >>");
  b.Set(21, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular /Encoding /WinAnsiEncoding "
            "/FontDescriptor 22 0 R >>");
  b.Set(22, "<< /Type /FontDescriptor /FontName /ABCDEF+NimbusSans-Regular /Flags 32 "
            "/FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 "
            "/StemV 88 /FontFile 23 0 R >>");
  b.SetStream(23, "", bytes);
  const char* rects[] = {"[10 10 90 40]", "[110 10 190 40]", "[10 110 90 140]", "[110 110 190 140]"};
  for (int i = 0; i < 4; ++i)
    b.Set(4 + i, std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f") + char('a' + i) +
                     ") /F 4 /Rect " + rects[i] + " /DA (/Emb 20 Tf 0 g) /V (HH) >>");
  const UInt64 opens = StandardFaceShare::EmbeddedOpenCount();
  AnnotPage page(b, "4 0 R 5 0 R 6 0 R 7 0 R");
  // Once for the form's own font, once for the copies.
  EXPECT_LE(StandardFaceShare::EmbeddedOpenCount() - opens, 2u);
  const int boxes[][2] = {{10, 10}, {110, 10}, {10, 110}, {110, 110}};
  for (const auto& box : boxes) {
    bool ink = false;
    for (int x = box[0]; x < box[0] + 80 && !ink; ++x)
      for (int y = box[1]; y < box[1] + 30 && !ink; ++y) ink = page.At(x + 0.5, y + 0.5) == 0;
    EXPECT_TRUE(ink) << box[0] << "," << box[1] << page.Report();
  }
}

TEST_F(AnnotDrawTest, TextFieldsOfAPageReadTheirFontAndOpenItsProgramOnce) {
  // Four text fields in Helvetica without appearances: each is made and
  // drawn from a scratch document of its own, yet the font is read once
  // for the pass and the standard program opened once for the scratch
  // documents (and once for the form's own font).
  testing::PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>");
  b.Set(20, "<< /Fields [4 0 R 5 0 R 6 0 R 7 0 R] /DR << /Font << /Helv 21 0 R >> >> >>");
  b.Set(21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const char* rects[] = {"[10 10 90 40]", "[110 10 190 40]", "[10 110 90 140]", "[110 110 190 140]"};
  for (int i = 0; i < 4; ++i)
    b.Set(4 + i, std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f") + char('a' + i) +
                     ") /F 4 /Rect " + rects[i] + " /DA (/Helv 20 Tf 0 g) /V (HH) >>");
  const UInt64 reads = FieldTextFont::ReadCount();
  const UInt64 opens = StandardFaceShare::OpenCount();
  AnnotPage page(b, "4 0 R 5 0 R 6 0 R 7 0 R");
  EXPECT_EQ(FieldTextFont::ReadCount() - reads, 1u);
  EXPECT_LE(StandardFaceShare::OpenCount() - opens, 2u);
  // Each field shows its text: dark pixels inside its rectangle.
  const int boxes[][2] = {{10, 10}, {110, 10}, {10, 110}, {110, 110}};
  for (const auto& box : boxes) {
    bool ink = false;
    for (int x = box[0]; x < box[0] + 80 && !ink; ++x)
      for (int y = box[1]; y < box[1] + 30 && !ink; ++y) ink = page.At(x + 0.5, y + 0.5) == 0;
    EXPECT_TRUE(ink) << box[0] << "," << box[1] << page.Report();
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
