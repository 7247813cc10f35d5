// Curves of enormous or undefined length: flattened into a bounded number
// of segments and drawn or dropped, never overflowing the segment count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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

// The count as the length of the control polygon by the library's hypot
// gives it.
int ExactCount(const double p[8], double scale) {
  const double len = (std::hypot(p[2] - p[0], p[3] - p[1]) + std::hypot(p[4] - p[2], p[5] - p[3]) +
                      std::hypot(p[6] - p[4], p[7] - p[5])) * scale;
  const double n = std::sqrt(len) * 1.5 + 1;
  if (!(n >= 1)) return 1;
  return n < 256 ? static_cast<int>(n) : 256;
}

int CountOf(const double p[8], double scale) {
  return CurveSegmentCount(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], scale);
}

TEST(CurveSegmentsTest, CountIsTheExactLengthsEverywhere) {
  std::mt19937_64 random(35);
  std::uniform_real_distribution<double> unit(0, 1);
  // Glyph-sized and page-sized curves at random.
  for (int i = 0; i < 200000; ++i) {
    const double reach = i % 3 == 0 ? 4 : i % 3 == 1 ? 40 : 4000;
    double p[8];
    for (double& v : p) v = (unit(random) - 0.5) * reach;
    const double scale = i % 5 == 0 ? 0.37 : 1;
    ASSERT_EQ(CountOf(p, scale), ExactCount(p, scale)) << i;
  }
  // Lengths on and a few units in the last place around every count's
  // threshold, laid along slanted lines so that the roots are inexact.
  for (int k = 2; k <= 257; ++k) {
    const double threshold = ((k - 1) / 1.5) * ((k - 1) / 1.5);
    for (int slant = 0; slant < 40; ++slant) {
      const double angle = 0.01 + slant * 0.039, c = std::cos(angle), s = std::sin(angle);
      for (int ulps = -6; ulps <= 6; ++ulps) {
        double len = threshold;
        for (int u = 0; u < std::abs(ulps); ++u) len = std::nextafter(len, ulps < 0 ? 0.0 : 1e300);
        const double a = len * 0.25, b = len * 0.5;
        const double p[8] = {0, 0, a * c, a * s, (a + b) * c, (a + b) * s, len * c, len * s};
        ASSERT_EQ(CountOf(p, 1), ExactCount(p, 1)) << k << " " << slant << " " << ulps;
      }
    }
  }
  // On the axes, a whole length gives a whole count exactly.
  const double on_axis[8] = {0, 0, 1, 0, 3, 0, 4, 0};
  EXPECT_EQ(CountOf(on_axis, 1), 4);
  // Degenerate, tiny, huge and undefined curves.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                             {0, 0, 1e-200, 0, 2e-200, 1e-300, 3e-200, 0},
                             {0, 0, 4e-162, 3e-162, 0, 5e-162, 1e-170, 0},
                             {0, 0, 1e200, 0, 1e200, 1e200, 0, 1e200},
                             {0, 0, 1e155, 1e155, 0, 0, 1, 1},
                             {0, 0, 3e5, 0, 3e5, 3e5, 0, 3e5},
                             {0, 0, inf, 0, 1, 1, 2, 2},
                             {0, 0, nan, 0, 1, 1, 2, 2},
                             {-0.0, 0, 0, -0.0, 1, 1, 2, 2}};
  for (const auto& p : cases) {
    EXPECT_EQ(CountOf(p, 1), ExactCount(p, 1)) << p[2];
    EXPECT_EQ(CountOf(p, 1e-3), ExactCount(p, 1e-3)) << p[2];
  }
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
