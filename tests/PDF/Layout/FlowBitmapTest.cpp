// The bitmap writer against pdftoppm: the same paths and glyph runs sent to
// the bitmap writer and, as PDF, to pdftoppm give nearly the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/impl/BitmapWritingContentStream.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "tests/PDF/Layout/FlowWriterTestKit.h"

namespace kyv {
namespace PDF {
namespace {

namespace st = SDF::savetest;
const char kSans[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// One page of shapes and text, sent to any content handler.
void Scene(Layout::iContentHandler& h, FT::FreeTypeFace& face) {
  h.BeginDocument();
  // Lengths count fortieths of a point. That is why the text style below takes 24 * 40 = 960,
  // while Glyphs is given the plain 24.
  h.BeginPage(12000, 8000);  // 300 × 200 pt
  h.SetFillColor(0xFFCC2020);
  h.SetStrokeColor(0);
  h.MoveBy(800, 800);
  h.LineBy(4000, 0);
  h.LineBy(0, 2400);
  h.LineBy(-4000, 0);
  h.LineBy(0, -2400);
  h.ClosePath();
  // Moves are relative. The four sides add up to zero, so the pen is back at (800, 800) and this
  // move returns it to the origin. Each figure undoes its own offset so that the next can be
  // placed from there.
  h.MoveBy(-800, -800);
  // A translucent blue triangle over it, a green curve stroked on top.
  h.SetFillColor(0x802040E0);
  h.MoveBy(2400, 1600);
  h.LineBy(4000, 0);
  h.LineBy(-2000, 3200);
  h.LineBy(-2000, -3200);
  h.ClosePath();
  h.MoveBy(-2400, -1600);
  h.SetFillColor(0);
  h.SetStrokeColor(0xFF10A010);
  h.SetLineWidth(120);
  h.MoveBy(7200, 1200);
  Layout::CubicSegment c{1200, -800, 2400, 2400, 3600, 1200};
  h.CurveBy(c);
  // The curve starts at (7200, 1200) and its last pair ends it (3600, 1200) further on, so the way
  // back is the sum, (10800, 2400).
  h.MoveBy(-10800, -2400);
  // Text at 24 pt.
  FontSupport::FontDescription desc;
  face.Describe(desc);
  Layout::TextStyleRecord style;
  style.size = 24 * 40;
  style.w6 = static_cast<Int32>(0xFF000000u);
  h.SetTextStyle(style);
  h.SetFont(desc, Layout::TextMetrics{}, &face);
  h.MoveBy(800, 6800);
  const std::vector<FT::cGlyphPos> g = flowkit::Glyphs(face, "Bitmap Hello", 24);
  h.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
  h.MoveBy(-800, -6800);
  h.EndPage();
  h.EndDocument();
}

class FlowBitmapTest : public LibraryCycleTest {};

TEST_F(FlowBitmapTest, BitmapsMatchPdftoppmsRenderingOfTheSamePage) {
  if (!flowkit::Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  if (st::ReadFile(kSans).empty()) GTEST_SKIP() << "Liberation fonts are not installed";
  auto lib = std::make_unique<FT::FreeTypeLibrary>();
  std::shared_ptr<FT::FreeTypeFace> face = lib->OpenFaceFromFile(kSans, "", 12 * 64, 72);
  ASSERT_TRUE(face);
  for (int dpi : {72, 150}) {
    PDFDoc doc;
    {
      // The block ends the writer's life before the document is saved below.
      FlowToPDFStream pdf(doc, nullptr);
      Scene(pdf, *face);
    }
    const std::string path = st::TempPath("flow-bitmap.pdf");
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    const flowkit::Pixels reference = flowkit::RenderWithPdftoppm(path, dpi);
    std::remove(path.c_str());
    BGRABitmap bitmap;
    Layout::BitmapWritingContentStream writer(dpi, &bitmap);
    Scene(writer, *face);
    // The loops below index the bitmap by the reference's size, so a mismatch has to stop the test
    // here. At 150 dpi the width is 300 * 150 / 72 = 625 pixels.
    ASSERT_EQ(bitmap.Width(), reference.width) << dpi;
    ASSERT_EQ(bitmap.Height(), reference.height) << dpi;
    int inked = 0, off = 0, far_off = 0;

    for (int y = 0; y < reference.height; ++y) {
      for (int x = 0; x < reference.width; ++x) {
        // The bitmap stores blue first while the reference packs red on top, hence p[2] against
        // bits 16 to 23.
        const UInt8* p = bitmap.Pixel(x, y);
        const unsigned want = reference.At(x, y);
        const int diff = std::max({std::abs(int(p[2]) - int((want >> 16) & 0xFF)),
                                   std::abs(int(p[1]) - int((want >> 8) & 0xFF)), std::abs(int(p[0]) - int(want & 0xFF))});
        // Ink is counted in the reference alone; a pixel that is far off also counts as off.
        inked += want != 0xFFFFFF;
        off += diff > 16;
        far_off += diff > 96;
      }
    }
    // Edges are anti-aliased a little differently; insides agree.
    EXPECT_GT(inked, reference.width * reference.height / 10) << dpi;
    // Both limits scale with the ink, so white paper cannot dilute the errors. At 72 dpi the page
    // has 60000 pixels; with 6000 of them inked the limits would be 500 and 120.
    EXPECT_LT(off, inked / 12) << dpi << ": " << off << " of " << inked;
    EXPECT_LT(far_off, inked / 50) << dpi << ": " << far_off << " of " << inked;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
