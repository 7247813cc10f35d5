// Pages drawn with regenerated appearances: stale appearances are kept until
// the document refresh replaces them, annotations without an appearance are
// drawn from their dictionaries, and a form that asks for NeedAppearances
// shows fresh field appearances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/Page.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "PDF/Render/PDFDraw.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

constexpr long kWhite = 0xFFFFFF;
constexpr long kRed = 0xFF0000;
constexpr long kGreen = 0x00FF00;
constexpr long kBlue = 0x0000FF;
constexpr long kYellow = 0xFFFF00;

class RegenerateDrawTest : public LibraryCycleTest {
protected:
  // Draws page 1 (200 x 200 pt at 72 dpi) after an optional refresh of
  // every annotation.
  void Draw(testing::PdfBuilder& b, bool regenerate) {
    testing::OpenedPdf pdf(b);
    if (regenerate) {
      RefreshAppearanceOptions options;
      options.SetRefreshExisting(true);
      pdf.m_doc->RefreshAnnotAppearances(&options);
    }
    PDFDraw draw(72);
    m_page = kyv::testing::DrawPage(draw, Page(pdf.Page1()), PDFDraw::kRGB);
  }
  long At(double x, double y) const {
    const int col = static_cast<int>(x), row = static_cast<int>(200 - y);
    return m_page.Inside(col, row) ? long(m_page.RGB(col, row)) : -1;
  }
  static bool Near(long a, long b) {
    for (int shift : {0, 8, 16})
      if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > 24) return false;
    return a >= 0;
  }

  kyv::testing::RenderedPage m_page;
};

// A green stale appearance (object 10) over each annotation's rectangle.
void StaleForm(testing::PdfBuilder& b) {
  b.SetStream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f");
}

TEST_F(RegenerateDrawTest, EveryKindDrawsInItsOwnColoursOnlyWhenRegenerated) {
  auto build = [](testing::PdfBuilder& b) {
    StaleForm(b);
    // A square: red border, blue inside.
    b.Set(4, "<< /Subtype /Square /Rect [10 10 60 60] /C [1 0 0] /IC [0 0 1] /BS << /W 4 >> "
             "/AP << /N 10 0 R >> >>");
    // A thick red line.
    b.Set(5, "<< /Subtype /Line /Rect [100 20 190 40] /L [110 30 180 30] /C [1 0 0] /BS << /W 6 >> "
             "/AP << /N 10 0 R >> >>");
    // A stamp: DRAFT on pink.
    b.SetStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "0 1 0 rg 0 0 100 40 re f");
    b.Set(6, "<< /Subtype /Stamp /Name /Draft /Rect [10 120 110 160] /AP << /N 11 0 R >> >>");
    // A check box, on, with a blue background.
    b.Set(7, "<< /Subtype /Widget /FT /Btn /T (c) /Rect [150 150 190 190] /V /Yes /AS /Yes "
             "/MK << /BG [0 0 1] >> /AP << /N << /Yes 10 0 R >> >> >>");
    b.SetPage("/Annots [4 0 R 5 0 R 6 0 R 7 0 R]");
  };
  testing::PdfBuilder stale;
  build(stale);
  Draw(stale, false);
  EXPECT_EQ(At(35, 35), kGreen);
  EXPECT_EQ(At(145, 30), kGreen);
  EXPECT_EQ(At(13, 123), kGreen);
  EXPECT_EQ(At(153, 153), kGreen);

  testing::PdfBuilder fresh;
  build(fresh);
  Draw(fresh, true);
  EXPECT_EQ(At(35, 35), kBlue);
  EXPECT_EQ(At(11, 35), kRed);
  EXPECT_EQ(At(145, 30), kRed);
  EXPECT_EQ(At(145, 36), kWhite);
  EXPECT_TRUE(Near(At(13, 123), 0xFFCCDD) || Near(At(13, 123), 0xFF96B4) ||
               Near(At(13, 123), 0xFFCADA)) << std::hex << At(13, 123);  // the half transparent pink
  EXPECT_EQ(At(153, 153), kBlue);
}

TEST_F(RegenerateDrawTest, AnnotationsWithoutAppearancesAreDrawnFromTheirDictionaries) {
  testing::PdfBuilder b;
  b.Set(4, "<< /Subtype /Stamp /Name /Approved /Rect [10 10 110 50] >>");
  b.Set(5, "<< /Subtype /Widget /FT /Tx /T (t) /Rect [120 120 190 140] /MK << /BG [1 1 0] >> /V (x) >>");
  b.SetPage("/Annots [4 0 R 5 0 R]");
  Draw(b, false);
  EXPECT_NE(At(12, 12), kWhite);
  EXPECT_EQ(At(185, 123), kYellow);
}

TEST_F(RegenerateDrawTest, NeedAppearancesReplacesStaleFieldAppearances) {
  auto build = [](testing::PdfBuilder& b, bool need) {
    b.Set(1, std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances ") +
                 (need ? "true" : "false") + " /DA (/Helv 0 Tf 0 g) >> >>");
    // Drawn for another size of the field: it is redrawn from scratch.
    b.SetStream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
    b.Set(4, "<< /Subtype /Widget /FT /Tx /T (t) /Rect [50 50 150 90] /MK << /BG [1 1 0] >> "
             "/V (Ada) /AP << /N 10 0 R >> >>");
    b.SetPage("/Annots [4 0 R]");
  };
  testing::PdfBuilder off;
  build(off, false);
  Draw(off, false);
  EXPECT_EQ(At(145, 85), kRed);
  testing::PdfBuilder on;
  build(on, true);
  Draw(on, false);
  EXPECT_EQ(At(145, 85), kYellow);
  // The value's text is drawn, dark, on the left.
  bool dark = false;
  for (int x = 52; x < 90 && !dark; ++x)
    for (int y = 55; y < 85 && !dark; ++y) dark = (At(x, y) & 0xFF) < 64;
  EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
