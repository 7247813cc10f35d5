// Curves of enormous or undefined length: flattened into a bounded number
// of segments and drawn or dropped, never overflowing the segment count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

TEST(CurveSegmentsTest, HugeAndNaNCurvesFillAndStrokeSafely) {
  std::vector<UChar> buffer(64 * 64 * 4, 255);
  Surface surface(buffer.data(), 64, 64, 64 * 4, SurfaceKind::kBGRA);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double far : {3.0e11, 1.0e300, nan}) {
    SCOPED_TRACE(far);
    PathData path;
    path.MoveTo(0, 0);
    path.CurveTo(far, 0, far, far, 0, 64);
    path.LineTo(0, 0);
    path.Close();
    surface.FillPath(path, Common::Matrix2D(), FillRule::kNonZero, DeviceColor::Gray(0));
    Surface::StrokeStyle style;
    surface.StrokePath(path, Common::Matrix2D(), style, DeviceColor::Gray(0));
  }
  // A sane curve after them still draws where it should.
  std::fill(buffer.begin(), buffer.end(), 255);
  PathData blob;
  blob.MoveTo(8, 8);
  blob.CurveTo(56, 8, 56, 56, 8, 56);
  blob.Close();
  surface.FillPath(blob, Common::Matrix2D(), FillRule::kNonZero, DeviceColor::Gray(0));
  EXPECT_EQ(buffer[(32 * 64 + 20) * 4], 0);
  EXPECT_EQ(buffer[(32 * 64 + 60) * 4], 255);
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
