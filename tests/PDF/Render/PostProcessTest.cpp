// Page recolouring (inversion, gradient map, night mode) and the ink-stroke
// smoother.
#include <gtest/gtest.h>

#include <vector>

#include "Common/Exception.h"
#include "PDF/Render/ColorPostProcess.h"
#include "PDF/Render/CubicSmoother.h"

namespace kyv {
namespace PDF {
namespace {

// A bitmap of `n` BGRA pixels in one row.
struct Pixels {
  // Owns the bytes that view.data points into, so it must not grow or shrink once the constructor
  // is done.
  std::vector<UChar> data;
  PostProcessView view;
  explicit Pixels(std::vector<UInt32> bgra) {
    for (UInt32 c : bgra) {
      data.push_back(UChar(c & 0xFF));
      data.push_back(UChar((c >> 8) & 0xFF));
      data.push_back(UChar((c >> 16) & 0xFF));
      data.push_back(UChar(c >> 24));
    }
    // The view is filled in after the loop because push_back may move the buffer. The stride is
    // the length of the single row, 4 bytes a pixel.
    view.rows = 1;
    view.columns = static_cast<Int32>(bgra.size());
    view.stride = Int64(data.size());
    view.data = data.data();
  }
  // 0xAARRGGBB of pixel i.
  UInt32 At(int i) const {
    const UChar* p = &data[size_t(i) * 4];
    return (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
  }
};

// Passes no matrix and no clip, so the whole row is recoloured. The parameters of -1 ask night
// mode for its default conversion.
void Apply(Pixels& px, Int32 mode, const UInt32* table = nullptr, Int32 entries = 0, double p0 = -1, double p1 = -1,
           double p2 = -1) {
  ApplyColorPostProcessing(px.view, mode, nullptr, nullptr, nullptr, table, entries, p0, p1, p2);
}

TEST(ColorPostProcessTest, InvertTwiceRestoresAndKeepsAlpha) {
  Pixels px({0xFF123456u, 0x80FFFFFFu, 0x00000000u});
  Apply(px, e_postprocess_invert);
  // Each colour byte becomes 255 minus itself, as 0x12 to 0xED, and the alpha byte stays.
  EXPECT_EQ(px.At(0), 0xFFEDCBA9u);
  EXPECT_EQ(px.At(1), 0x80000000u);
  Apply(px, e_postprocess_invert);
  EXPECT_EQ(px.At(0), 0xFF123456u);
  EXPECT_EQ(px.At(2), 0x00000000u);
}

TEST(ColorPostProcessTest, GradientMapByLuminance) {
  // Fewer than 256 entries: the default grey ramp.
  std::vector<UInt32> short_table(255, 0xFF00FF00u);
  Pixels px({0xFFFFFFFFu, 0xFF000000u, 0x40FFFFFFu});
  Apply(px, e_postprocess_gradient_map, short_table.data(), 255);
  // The green table is ignored for being one entry short. White lands on 254, not 255, on the
  // default ramp.
  EXPECT_EQ(px.At(0), 0xFFFEFEFEu);
  EXPECT_EQ(px.At(1), 0xFF000000u);
  EXPECT_EQ(px.At(2), 0x40FEFEFEu);  // alpha kept
  // A full table: entry L, with the pixel's alpha.
  std::vector<UInt32> table(256);
  for (UInt32 i = 0; i < 256; ++i) table[i] = 0x11000000u | (i << 16) | 7;
  Pixels red({0x80FF0000u});
  Apply(red, e_postprocess_gradient_map, table.data(), 256);
  // Pure red has luminance 0.299 × 255 = 76.2, so entry 76 is taken: 0x114C0007. Its alpha 0x11
  // gives way to the pixel's 0x80.
  EXPECT_EQ(red.At(0), 0x80000000u | (76u << 16) | 7);
}

TEST(ColorPostProcessTest, NightMode) {
  Pixels px({0xFFFFFFFFu, 0xFF808080u, 0xFFFF0000u});
  Apply(px, e_postprocess_night_mode);
  EXPECT_EQ(px.At(0), 0xFF000000u);
  EXPECT_EQ(px.At(1), 0xFF535353u);  // 83
  EXPECT_EQ(px.At(2), 0xFFCE2929u);  // 206, 41, 41
  Pixels swap({0xFFFFFFFFu, 0xFF000000u});
  Apply(swap, e_postprocess_night_mode, nullptr, 0, 1, 0, 1);
  EXPECT_EQ(swap.At(0), 0xFF000000u);
  EXPECT_EQ(swap.At(1), 0xFFFFFFFFu);
  Pixels flat({0xFFFFFFFFu, 0xFF000000u, 0xFF3366CCu});
  Apply(flat, e_postprocess_night_mode, nullptr, 0, 0, 0, 0.5);
  // With these parameters the input no longer matters: white, black and blue all come out at 0.5 ×
  // 255 = 127.5, stored as 128.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flat.At(i), 0xFF808080u) << i;
  // A negative parameter: the default conversion.
  Pixels def({0xFFFFFFFFu});
  Apply(def, e_postprocess_night_mode, nullptr, 0, 1, -0.1, 1);
  EXPECT_EQ(def.At(0), 0xFF000000u);
}

TEST(ColorPostProcessTest, RegionAndLayoutErrors) {
  // A clip whose device box misses the bitmap leaves it unchanged.
  Pixels px({0xFFFFFFFFu, 0xFFFFFFFFu});
  const Common::Matrix2D mtx(1, 0, 0, 1, 0, 0);
  const Rect outside(10, 10, 20, 20), first(0, 0, 1, 1);
  ApplyColorPostProcessing(px.view, e_postprocess_invert, &mtx, &outside, nullptr, nullptr, 0, -1, -1, -1);
  EXPECT_EQ(px.At(0), 0xFFFFFFFFu);
  // Under the identity matrix this clip covers x 0 .. 1, so the first pixel is inverted and its
  // neighbour is left alone.
  ApplyColorPostProcessing(px.view, e_postprocess_invert, &mtx, &first, nullptr, nullptr, 0, -1, -1, -1);
  EXPECT_EQ(px.At(0), 0xFF000000u);
  EXPECT_EQ(px.At(1), 0xFFFFFFFFu);
  // Strides not a multiple of 4 fail in modes 1 and 3, not in mode 2.
  Pixels odd({0xFFFFFFFFu, 0xFFFFFFFFu});
  odd.view.stride = 6;
  for (Int32 mode : {e_postprocess_invert, e_postprocess_night_mode}) {
    try {
      Apply(odd, mode);
      // Reached only if nothing was thrown; without it a missing exception would let the test
      // pass.
      ADD_FAILURE() << mode;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "This only works on stride alignments divisible by 4");
    }
  }
  EXPECT_NO_THROW(Apply(odd, e_postprocess_gradient_map));
  Pixels rgb({0xFFFFFFFFu});
  rgb.view.components = 3;
  EXPECT_THROW(Apply(rgb, e_postprocess_night_mode), Common::Exception);
}

TEST(CubicSmootherTest, MidpointCubics) {
  MidpointCubicSmoother one;
  one.AddPoint(1, 2);
  EXPECT_EQ(one.GetPointCount(), 1);
  MidpointCubicSmoother s;
  s.AddPoint(0, 0);
  s.AddPoint(2, 0);
  // From two inputs on, n points give 3n + 1 outputs, a start point and three per cubic: 7 here,
  // 10 after the third. A lone point stays a single output.
  EXPECT_EQ(s.GetPointCount(), 7);
  s.AddPoint(2, 2);
  // p0, m01 ×3, p1, p1, m12, p2 ×3
  const double want[10][2] = {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 2}, {2, 2}};
  ASSERT_EQ(s.GetPointCount(), 10);
  // Read as cubics, the ten points run straight from p0 to m01, then bend to m12 with both control
  // points on p1, then run straight to p2. The curve therefore passes through the midpoints and
  // the two ends, but not through the corner p1.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.GetX(i), want[i][0]) << i;
    EXPECT_EQ(s.GetY(i), want[i][1]) << i;
  }
  EXPECT_EQ(s.GetX(-1), 0);
  // Index 10 is one past the end. The last point has y = 2, so the 0 shows that a bad index is not
  // clamped to the nearest point.
  EXPECT_EQ(s.GetY(10), 0);
  EXPECT_EQ(s.GetInputCount(), 3);
  EXPECT_STREQ(s.GetName(), "InkAnnotCubicSmoother");
  const Point pts[3] = {{0, 0}, {1, 1}, {2, 2}};
  std::vector<Point> out;
  SmoothInkPath(out, pts, 3);
  ASSERT_EQ(out.size(), 10u);
  for (const Point& p : out) EXPECT_DOUBLE_EQ(p.x, p.y);  // collinear input stays on the line
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
