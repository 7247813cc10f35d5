// Tiling-pattern paints made directly: how many cells a tile draws, and the
// pixels it paints over a small white surface, when the pattern's cells are
// a pixel or more across and when they are far under a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Render/TilingPattern.h"
#include "support/PageFixture.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

constexpr UInt32 kSize = 64;

// A pattern cell's content: rectangles in pattern space, one colour.
struct CellContent {
  std::vector<Rect> rects;
  DeviceColor color;
};

struct Painted {
  std::vector<UChar> pixels;  // kSize × kSize, four bytes each
  UInt64 draws = 0;           // cells drawn
  bool painted = false;       // a paint was made
  std::string error;
  const UChar* At(int x, int y) const { return &pixels[(size_t(y) * kSize + size_t(x)) * 4]; }
};

// Fills the whole surface (white, or no ink) with a pattern of the given
// box and steps placed by `mtx`, whose cells draw `content`.
Painted Paint(const std::string& geometry, const Common::Matrix2D& mtx, const CellContent& content,
              SurfaceKind kind = SurfaceKind::kBGRA) {
  testing::ObjectTextDoc doc({testing::Stream("<< /PatternType 1 /PaintType 1 /TilingType 1 " + geometry + " >>", "")});
  const PatternColor pattern(doc.Get(1), 0);
  Painted out;
  out.pixels.assign(size_t(kSize) * kSize * 4, kind == SurfaceKind::kBGRA ? 255 : 0);
  TilingSetup setup;
  setup.mtx = mtx;
  setup.area = Rect(0, 0, kSize, kSize);
  setup.kind = kind;
  setup.device_width = setup.device_height = kSize;
  auto draw = [&](Surface& target, const Common::Matrix2D& cell_mtx, InkAlpha*) {
    ++out.draws;
    for (const Rect& r : content.rects) {
      PathData path;
      path.Rect(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
      target.FillPath(path, cell_mtx, FillRule::kNonZero, content.color);
    }
  };
  UInt64 budget = UInt64(1) << 20;
  try {
    auto paint = MakeTilingPaint(pattern, setup, draw, budget);
    out.painted = paint != nullptr;
    if (paint) {
      Surface surface(out.pixels.data(), kSize, kSize, kSize * 4, kind);
      PathData path;
      path.Rect(0, 0, kSize, kSize);
      surface.FillPath(path, Common::Matrix2D(), FillRule::kNonZero, *paint);
    }
  } catch (const Common::Exception& e) {
    out.error = e.GetMessage();
  }
  return out;
}

// Every pixel of the inner square (away from the fill's edges) has
// channels `want` (in the surface's byte order) within `tolerance`.
::testing::AssertionResult EveryPixelNear(const Painted& p, std::vector<int> want, int tolerance) {
  for (int y = 4; y < int(kSize) - 4; ++y)
    for (int x = 4; x < int(kSize) - 4; ++x)
      for (size_t c = 0; c < want.size(); ++c)
        if (std::abs(int(p.At(x, y)[c]) - want[c]) > tolerance)
          return ::testing::AssertionFailure()
                 << "channel " << c << " at " << x << "," << y << " is " << int(p.At(x, y)[c]) << ", not " << want[c];
  return ::testing::AssertionSuccess();
}

const std::string kTenUnitCell = "/BBox [0 0 10 10] /XStep 10 /YStep 10";

TEST(TilingPatternTest, CellsUnderAPixelAreDrawnOnceAndShowTheirAverage) {
  // Black over the left half of each cell: half coverage, so grey 128 over
  // white. At these sizes a tile a few pixels wide held up to 40,000 cells,
  // each drawn; one period drawn larger and averaged needs one.
  const CellContent half{{Rect(0, 0, 5, 10)}, DeviceColor::RGB(0, 0, 0)};
  const double turn = std::sqrt(0.5);
  struct Case {
    const char* name;
    Common::Matrix2D mtx;  // pattern units to pixels
  } cases[] = {
      {"step 0.9 px", Common::Matrix2D(0.09, 0, 0, 0.09, 0, 0)},
      {"step 0.5 px", Common::Matrix2D(0.05, 0, 0, 0.05, 3, 1)},
      {"step 0.1 px", Common::Matrix2D(0.01, 0, 0, -0.01, 0, 64)},
      {"step 0.02 px", Common::Matrix2D(0.002, 0, 0, 0.002, 0, 0)},
      {"step 0.05 px, turned 45 degrees", Common::Matrix2D(0.005 * turn, 0.005 * turn, -0.005 * turn, 0.005 * turn, 9, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Painted p = Paint(kTenUnitCell, c.mtx, half);
    ASSERT_TRUE(p.painted) << p.error;
    EXPECT_LE(p.draws, 4u);
    EXPECT_TRUE(EveryPixelNear(p, {128, 128, 128, 255}, 3));
  }
}

TEST(TilingPatternTest, AveragedCellsKeepTheirCoverageAndInk) {
  // A red dot on a fifth of each cell's width and height: 4 % coverage, so
  // (255, 245, 245) over white. Drawn at 16 pixels a period, the dot's box
  // edges round to whole drawn pixels, within a level or two.
  const Common::Matrix2D tiny(0.02, 0, 0, 0.02, 0, 0);
  const Painted dots = Paint("/BBox [0 0 2 2] /XStep 10 /YStep 10", tiny, {{Rect(0, 0, 2, 2)}, DeviceColor::RGB(1, 0, 0)});
  ASSERT_TRUE(dots.painted) << dots.error;
  EXPECT_LE(dots.draws, 4u);
  EXPECT_TRUE(EveryPixelNear(dots, {245, 245, 255, 255}, 3));  // B, G, R, A

  // On a CMYK surface the coverage comes from the two passes over no ink
  // and full ink: half-covered cyan is half cyan.
  const Painted cyan = Paint(kTenUnitCell, tiny, {{Rect(0, 0, 10, 5)}, DeviceColor::CMYK(1, 0, 0, 0)},
                             SurfaceKind::kCMYK);
  ASSERT_TRUE(cyan.painted) << cyan.error;
  EXPECT_TRUE(EveryPixelNear(cyan, {128, 0, 0, 0}, 3));
}

TEST(TilingPatternTest, AveragedCellsCarryTheirSpotInkToItsPlate) {
  // Cells half a pixel wide, Gold on their left half and cyan on their
  // right: on separations both come out at half strength.
  const std::string cell = "/CS0 cs 1 scn 0 0 5 10 re f 1 0 0 0 k 5 0 5 10 re f";
  const std::string pattern = "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                              "/YStep 10 /Matrix [0.05 0 0 0.05 0 0] /Resources << /ColorSpace << /CS0 6 0 R >> >> "
                              "/Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
  const std::string pdf = testing::OnePage(
      "/Pattern cs /P scn 0 0 100 100 re f", "<< /Pattern << /P 7 0 R >> >>",
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>",
       "[/Separation /Gold /DeviceCMYK 5 0 R]", pattern});
  PDFDoc doc(pdf.data(), pdf.size());
  PDFDraw draw(72);
  draw.DrawSeparations(doc.GetPage(1));
  const SpotPlanes* spots = draw.GetSpotPlanes();
  ASSERT_NE(spots, nullptr);
  ASSERT_EQ(spots->Count(), 1u);
  for (UInt32 x : {20u, 51u, 77u}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(spots->At(0, x, 40), 128, 3);
    const UChar* cmyk = draw.GetBuffer() + size_t(40) * size_t(draw.GetStride()) + 4 * size_t(x);
    EXPECT_NEAR(cmyk[0], 128, 3);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(cmyk[k], 0) << k;
  }
}

TEST(TilingPatternTest, OnlyTheAxisWithCellsUnderAPixelIsAveraged) {
  // Cells 0.25 pixel wide and 6 pixels tall, black over their lower half:
  // bands 3 pixels tall, black then white, each uniform along x.
  const Painted bands = Paint(kTenUnitCell, Common::Matrix2D(0.025, 0, 0, 0.6, 0, 0),
                              {{Rect(0, 0, 10, 5)}, DeviceColor::RGB(0, 0, 0)});
  ASSERT_TRUE(bands.painted) << bands.error;
  EXPECT_LE(bands.draws, 9u);
  for (int x : {5, 20, 41, 58}) {
    for (int band = 1; band < 9; ++band) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(band));
      EXPECT_EQ(bands.At(x, band * 6 + 1)[0], 0);    // the lower half of a cell
      EXPECT_EQ(bands.At(x, band * 6 + 4)[0], 255);  // the upper half
    }
  }
}

TEST(TilingPatternTest, CellsOfAPixelOrMoreKeepTheirDetail) {
  // Cells 2 pixels wide, black on the left half: columns alternate black
  // and white, drawn at the device's resolution as before.
  const Painted stripes = Paint(kTenUnitCell, Common::Matrix2D(0.2, 0, 0, 0.2, 0, 0),
                                {{Rect(0, 0, 5, 10)}, DeviceColor::RGB(0, 0, 0)});
  ASSERT_TRUE(stripes.painted) << stripes.error;
  for (int x = 4; x < 60; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(stripes.At(x, 30)[0], x % 2 == 0 ? 0 : 255);
  }
}

TEST(TilingPatternTest, CellsThatFillTheirPeriodLeaveNoSeam) {
  // Each cell filled whole: the pattern is one flat colour, at steps that
  // end periods mid-pixel too (a light line every period showed there).
  const CellContent fill{{Rect(0, 0, 10, 10)}, DeviceColor::RGB(0, 0, 1)};
  for (double step : {1.0, 1.3, 1.5, 2.6, 3.4, 5.7}) {
    SCOPED_TRACE(step);
    const Painted p = Paint(kTenUnitCell, Common::Matrix2D(step / 10, 0, 0, step / 10, 0.3, 0.7), fill);
    ASSERT_TRUE(p.painted) << p.error;
    EXPECT_TRUE(EveryPixelNear(p, {255, 0, 0, 255}, 0));  // B, G, R, A
  }
}

TEST(TilingPatternTest, HostilePatternsStayBoundedInWork) {
  const CellContent fill{{Rect(0, 0, 10, 10)}, DeviceColor::RGB(0, 0, 1)};
  struct Case {
    const char* name;
    std::string geometry;
    Common::Matrix2D mtx;
    const char* error;  // expected, or null for none
    bool painted;
  } cases[] = {
      // Each period reached by a million overlapping cells.
      {"huge box, cells under a pixel", "/BBox [0 0 10000 10000] /XStep 10 /YStep 10",
       Common::Matrix2D(0.005, 0, 0, 0.005, 0, 0), "too many cells in pattern", false},
      {"steps under 0.01 pixel", kTenUnitCell, Common::Matrix2D(0.0005, 0, 0, 0.0005, 0, 0), nullptr, false},
      // A tall step beyond the device: drawn cell by cell, a row of cells
      // across the area.
      {"tiny x step, huge y step", kTenUnitCell, Common::Matrix2D(0.005, 0, 0, 1e6, 0, 0), nullptr, true},
      {"huge steps", "/BBox [0 0 10 10] /XStep 1000000000000000000000000000000 /YStep 1000000000000000000000000000000", Common::Matrix2D(1, 0, 0, 1, 0, 0), nullptr, true},
      {"huge box, huge scale", "/BBox [-1000000000000 -1000000000000 1000000000000 1000000000000] /XStep 10 /YStep 10",
       Common::Matrix2D(1e3, 0, 0, 1e3, 0, 0), "too many cells in pattern", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Painted p = Paint(c.geometry, c.mtx, fill);
    EXPECT_LT(p.draws, kMaxPatternCells);
    if (c.error) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    } else {
      EXPECT_TRUE(p.error.empty()) << p.error;
    }
    EXPECT_EQ(p.painted, c.painted);
  }
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
