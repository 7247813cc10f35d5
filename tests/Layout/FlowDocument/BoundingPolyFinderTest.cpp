/*
 * Checks how paths, boxes and pictures turn into occupied raster cells and a bounding box. Drawing
 * calls reach the finder either directly or as recorded units, and RasterizeInto then marks cells
 * and returns the box. The offsets apply to both results, but the 0.1 scale applies to the cells
 * alone, so boxes are compared in content units and cells in tens of units.
 */
#include <gtest/gtest.h>

#include "Layout/FlowDocument/impl/ContentStream/BoundingPolyFinder.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/FloatRaster.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// A half ellipse from (0, 0) to (800, 0), filled, drawn into a raster at
// one cell per 10 units with the content moved down by 500.
FloatRaster TraceArc(Int32 curve_type, IntBox* box) {
  ContentBufferSink rec;
  rec.SetFillColor(0xFF000000u);
  rec.MoveBy(0, 0);
  rec.ArcBy({400, 400, 800, 0, 0.0, curve_type});
  rec.ClosePath();
  // The finder is handed a pointer to the units in rec, so rec is declared first and outlives it.
  BoundingPolyFinder finder(rec.ElementAt(0), rec.GetElementCount());
  FloatRaster raster(100, 100);
  *box = finder.RasterizeInto(raster, 0, 500, 0.1, 0.1);
  return raster;
}

// The arc's centre lands at (400, 500) with radius 400, so the lower half reaches y = 900 and the
// upper half y = 100. Cell (40, 80) stands for the point (400, 800) and cell (40, 20) for (400,
// 200), one inside each half.
TEST(BoundingPolyFinder, ArcsTraceTheHalvesComplementingTheirBoxes) {
  IntBox box;
  const FloatRaster lower = TraceArc(eCCWLarge, &box);
  EXPECT_TRUE(lower.Occupied(40, 80));
  EXPECT_FALSE(lower.Occupied(40, 20));
  EXPECT_GT(box.y + box.height, 800);
  const FloatRaster upper = TraceArc(eCWLarge, &box);
  EXPECT_TRUE(upper.Occupied(40, 20));
  EXPECT_FALSE(upper.Occupied(40, 80));
  EXPECT_LT(box.y, 200);
}

TEST(BoundingPolyFinder, InvisibleGroupsCountOnlyInTheBox) {
  BoundingPolyFinder finder(nullptr, 0);
  // Alpha is zero in both colours, so no cell may be marked, yet the points (100, 100), (400, 100)
  // and (400, 400) still span the box.
  finder.SetFillColor(0x00FFFFFFu);
  finder.SetStrokeColor(0x00FFFFFFu);
  finder.MoveBy(100, 100);
  finder.LineBy(300, 0);
  finder.LineBy(0, 300);
  finder.ClosePath();
  FloatRaster raster(100, 100);
  const IntBox box = finder.RasterizeInto(raster, 0, 0, 0.1, 0.1);
  EXPECT_FALSE(raster.Touched());
  EXPECT_EQ(box, (IntBox{100, 100, 300, 300}));
}

TEST(BoundingPolyFinder, BoxesAndPictures) {
  BoundingPolyFinder finder(nullptr, 0);
  finder.OnBoundingBox(0, 0, 0, 0, 1);  // adds nothing
  finder.OnBoundingBox(10, 10, 50, 50, 2);  // only kind 1 counts
  EXPECT_EQ(finder.DrawingCalls(), 0);
  ImageFill picture;
  picture.width = 400;
  picture.height = 100;
  picture.flags = ImageFill::kRotation;
  picture.rotation = 90;
  finder.DrawPicture(picture);
  ASSERT_GE(finder.Groups().size(), 2u);
  // Turning 400 by 100 about its centre (200, 50) gives 100 by 400, hence x from 150 to 250 and y
  // from -150 to 250.
  EXPECT_EQ(finder.Groups()[0].box, (IntBox{150, -150, 100, 400}));
  EXPECT_TRUE(finder.Groups()[0].fill_visible);
  FloatRaster raster(100, 100);
  finder.RasterizeInto(raster, 0, 200, 0.1, 0.1);
  EXPECT_TRUE(raster.Occupied(20, 20));
  // This cell lies inside the picture as it was before turning, so it catches a rotation that is
  // ignored.
  EXPECT_FALSE(raster.Occupied(5, 20));
}

TEST(BoundingPolyFinder, StrokesWidenTheOutline) {
  BoundingPolyFinder finder(nullptr, 0);
  finder.SetStrokeColor(0xFF000000u);
  // Half the width falls on either side of y = 500, which covers y from 400 to 600, or rows 40 to
  // 59.
  finder.SetLineWidth(200);
  finder.MoveBy(100, 500);
  finder.LineBy(800, 0);
  FloatRaster raster(100, 100);
  finder.RasterizeInto(raster, 0, 0, 0.1, 0.1);
  EXPECT_TRUE(raster.Occupied(50, 45));
  EXPECT_TRUE(raster.Occupied(50, 54));
  EXPECT_FALSE(raster.Occupied(50, 70));
}

TEST(BoundingPolyFinder, SkipToDrawingStopsAfterTheFirstSegment) {
  ContentBufferSink rec;
  rec.SetFillColor(1);
  rec.MoveBy(5, 5);
  rec.LineBy(1, 0);
  rec.LineBy(0, 1);
  BoundingPolyFinder finder(nullptr, 0);
  UInt32 rest = 0;
  const uStreamContent* next = finder.SkipToDrawing(rec.ElementAt(0), rec.GetElementCount(), rest);
  // A line takes two units, so what remains is exactly the second line, with the first one already
  // passed.
  EXPECT_EQ(rest, 2u);
  EXPECT_EQ(next->m_op_and_int.m_element_type, eLineRelative);
  EXPECT_EQ(next[1].m_i32[1], 1);
}

}  // namespace

namespace {

TEST(BoundingPolyFinder, OutlinesFarOutsideTheRasterLeaveItAlone) {
  BoundingPolyFinder finder(nullptr, 0);
  finder.SetFillColor(0xFF000000u);
  finder.SetStrokeColor(0xFF000000u);
  // Half this width added to coordinates near 2100000000 gives about 3100000000, beyond the Int32
  // range, so a wrapped sum could land back in the raster.
  finder.SetLineWidth(2000000000);
  finder.MoveBy(2000000000, 2000000000);
  finder.LineBy(100000000, 0);
  finder.CurveBy({0, 100000000, 100000000, 100000000, 0, 100000000});
  finder.ClosePath();
  FloatRaster raster(16, 16);
  finder.RasterizeInto(raster, 0, 0, 0.1, 0.1);
  EXPECT_FALSE(raster.Occupied(0, 0));
}

}  // namespace
