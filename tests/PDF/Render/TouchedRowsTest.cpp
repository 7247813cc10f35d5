// The columns a surface records as painted hold every pixel its paints
// change: a raw export reads only those and writes the rest as the white
// the page started as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PDF/Render/Blend.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

class HalfRed : public PaintSource {
public:
  void Span(Int32, Int32, Int32 len, UChar* colour, UChar* alpha) override {
    for (Int32 i = 0; i < len; ++i) {
      colour[4 * i] = 0;
      colour[4 * i + 1] = 0;
      colour[4 * i + 2] = 255;
      colour[4 * i + 3] = 255;
      alpha[i] = 128;
    }
  }
};

constexpr UInt32 kW = 61, kH = 37;

// Every pixel that is no longer white lies in its row's recorded columns,
// and the paint changed at least one.
void ExpectChangesRecorded(const std::function<void(Surface&)>& paint, bool whole_rows = false) {
  std::vector<UChar> pixels(size_t(kW) * kH * 4, 255);
  Surface surface(pixels.data(), kW, kH, Int64(kW) * 4, SurfaceKind::kBGRA);
  TouchedRows touched;
  touched.Reset(kW, kH);
  surface.SetTouchedRows(&touched);
  paint(surface);
  UInt32 changed = 0;
  std::string outside;
  for (UInt32 y = 0; y < kH; ++y) {
    UInt32 x0, x1;
    touched.Row(y, x0, x1);
    if (whole_rows) {
      EXPECT_EQ(x0, 0u);
      EXPECT_EQ(x1, kW);
    }
    for (UInt32 x = 0; x < kW; ++x) {
      const UChar* p = &pixels[(size_t(y) * kW + x) * 4];
      if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) continue;
      ++changed;
      if ((x < x0 || x >= x1) && outside.empty())
        outside = "pixel " + std::to_string(x) + ", " + std::to_string(y) + " outside [" + std::to_string(x0) +
                  ", " + std::to_string(x1) + ")";
    }
  }
  EXPECT_EQ(outside, "");
  EXPECT_GT(changed, 0u);
}

TEST(TouchedRowsTest, EveryPaintRecordsTheColumnsItChanges) {
  const DeviceColor blue = DeviceColor::RGB(0, 0, 1);
  PathData small, large;
  small.Rect(3.3, 4.6, 7.2, 5.1);
  // A slanted shape reaching past the right and bottom edges.
  large.MoveTo(20.5, 2.2);
  large.LineTo(90, 30.7);
  large.LineTo(35.1, 60);
  large.Close();
  HalfRed red;
  const std::vector<UChar> image_pixels(4 * 4 * 4, 40);
  Surface::ImageView image;
  image.pixels = image_pixels.data();
  image.width = image.height = 4;
  image.stride = 16;
  image.pixel_bytes = 4;
  const std::vector<UChar> stencil_pixels(4 * 4, 255);
  Surface::ImageView stencil = image;
  stencil.pixels = stencil_pixels.data();
  stencil.stride = 4;
  stencil.pixel_bytes = 1;
  Surface::CoverageMask mask;
  mask.x0 = 2;
  mask.y0 = 1;
  mask.width = 5;
  mask.height = 3;
  mask.covers.assign(15, 200);
  Surface::StrokeStyle line;
  line.width = 1.5;
  const std::vector<UChar> group(6 * 5 * 4, 90);
  PaintState half;
  half.alpha = 128;
  const Common::Matrix2D identity;
  const Common::Matrix2D rotated(10, 6, -6, 10, 30, 12);

  struct Case {
    const char* name;
    std::function<void(Surface&)> paint;
  };
  const Case cases[] = {
      {"small fill", [&](Surface& s) { s.FillPath(small, identity, FillRule::kNonZero, blue); }},
      {"large fill", [&](Surface& s) { s.FillPath(large, identity, FillRule::kEvenOdd, blue); }},
      {"stroke", [&](Surface& s) { s.StrokePath(large, identity, line, blue); }},
      {"fill outside stroke",
       [&](Surface& s) { s.FillPathOutsideStroke(large, identity, FillRule::kNonZero, blue, line); }},
      {"paint fill", [&](Surface& s) { s.FillPath(large, identity, FillRule::kNonZero, red); }},
      {"paint stroke", [&](Surface& s) { s.StrokePath(small, identity, line, red); }},
      {"image", [&](Surface& s) { s.DrawImage(image, nullptr, rotated, true); }},
      {"stencil",
       [&](Surface& s) { s.DrawStencil(stencil, rotated, Surface::ImageDrawParams(), red); }},
      {"mask", [&](Surface& s) { s.FillCoverage(mask, blue); }},
      {"group", [&](Surface& s) { s.CompositeGroup(group.data(), 6, 5, 24, 57, 33, half, false); }},
      {"half-opaque fill",
       [&](Surface& s) {
         s.SetPaint(&half);
         s.FillPath(small, identity, FillRule::kNonZero, blue);
       }},
      {"placed masks",
       [&](Surface& s) {
         const Surface::PlacedMask placed[] = {{&mask, 50, 30}, {&mask, 10, 3}, {&mask, 20, 3}};
         s.FillCoveragesAt(placed, 3, blue);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectChangesRecorded(c.paint);
  }
}

// A group drawn over a copy of the surface composites back only where it
// differs from it: pixels like the page's stay as they are, on ink and on
// opaque RGB, while a transparent RGB pixel is cleared as before, and the
// pixels that differ mix by the paint's alpha and soft mask.
TEST(TouchedRowsTest, GroupsOverTheBackdropChangeOnlyWhereTheyDiffer) {
  SoftMask mask;
  mask.width = kW;
  mask.height = kH;
  mask.data.assign(size_t(kW) * kH, 200);
  PaintState paint;
  paint.alpha = 128;
  paint.mask = &mask;
  for (SurfaceKind kind : {SurfaceKind::kCMYK, SurfaceKind::kBGRA}) {
    SCOPED_TRACE(kind == SurfaceKind::kCMYK ? "CMYK" : "BGRA");
    const bool cmyk = kind == SurfaceKind::kCMYK;
    std::vector<UChar> pixels(size_t(kW) * kH * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = UChar(i * 7 % 251);
    if (!cmyk)
      for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // One transparent pixel with a colour, and its group pixel the same.
    UChar* clear = &pixels[(size_t(9) * kW + 30) * 4];
    if (!cmyk) clear[3] = 0;
    std::vector<UChar> group(pixels);
    // Rows 3 and 20 differ in two pixels; every other row is the page's.
    UChar* a = &group[(size_t(3) * kW + 5) * 4];
    UChar* b = &group[(size_t(20) * kW + 60) * 4];
    for (UChar* p : {a, b}) {
      p[0] = 250;
      p[1] = 10;
      p[2] = 128;
    }
    const std::vector<UChar> before(pixels);
    Surface surface(pixels.data(), kW, kH, Int64(kW) * 4, kind);
    surface.CompositeGroup(group.data(), kW, kH, Int64(kW) * 4, 0, 0, paint, true);
    size_t changed = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const UChar* p = &pixels[i];
      if (p == clear && !cmyk) {
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
        continue;
      }
      if (std::equal(p, p + 4, &before[i])) continue;
      ++changed;
      const UChar* g = &group[i];
      EXPECT_TRUE(g == a || g == b) << "pixel " << i / 4;
      // Moved from the page towards the group by 128 × 200 / 255.
      const int k = Mul255(128, 200);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(p[c], std::lround((before[i + c] * (255.0 - k) + g[c] * double(k)) / 255)) << c;
    }
    EXPECT_EQ(changed, 2u);
  }
}

// An isolated group composited over nothing leaves its own colour in every
// blend mode, at its alpha times the paint's; over an opaque pixel it
// blends.
TEST(TouchedRowsTest, IsolatedGroupsOverNothingKeepTheirColour) {
  for (Int32 mode : {kBlendNormal, 2, 13}) {
    SCOPED_TRACE(mode);
    std::vector<UChar> pixels(size_t(kW) * kH * 4, 0);
    UChar* opaque = &pixels[(size_t(4) * kW + 2) * 4];
    const UChar page[4] = {200, 100, 50, 255};
    std::copy(page, page + 4, opaque);
    std::vector<UChar> group(size_t(kW) * kH * 4);
    for (size_t i = 0; i < group.size(); i += 4) {
      group[i] = 30;
      group[i + 1] = 160;
      group[i + 2] = 220;
      group[i + 3] = UChar(i / 4 % 3 == 0 ? 0 : 200);
    }
    PaintState paint;
    paint.alpha = 128;
    paint.blend = mode;
    Surface surface(pixels.data(), kW, kH, Int64(kW) * 4, SurfaceKind::kBGRA);
    surface.CompositeGroup(group.data(), kW, kH, Int64(kW) * 4, 0, 0, paint, false);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const UChar* p = &pixels[i];
      const UChar* g = &group[i];
      if (p == opaque) {
        UChar want[4];
        std::copy(page, page + 4, want);
        CompositeBGRA(want, g, Mul255(g[3], 128), mode);
        EXPECT_TRUE(std::equal(p, p + 4, want));
        continue;
      }
      const UChar a = UChar(Mul255(g[3], 128));
      if (a == 0) {
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << i / 4;
        continue;
      }
      EXPECT_TRUE(p[0] == 30 && p[1] == 160 && p[2] == 220 && p[3] == a) << i / 4;
    }
  }
}

// Composited at full strength, a group's pixel lands on every kind of
// backdrop pixel (none, opaque, partly covered) as the blend of that pixel
// alone gives it.
TEST(TouchedRowsTest, OpaqueGroupsCompositeEachPixelAsItsBlend) {
  const UChar backdrop_alpha[] = {0, 255, 100};
  const UChar group_alpha[] = {0, 255, 1, 200};
  for (Int32 mode : {0, kBlendNormal, 2}) {
    SCOPED_TRACE(mode);
    std::vector<UChar> pixels(size_t(kW) * kH * 4), group(pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const size_t n = i / 4;
      const UChar pa = backdrop_alpha[n % 3];
      pixels[i] = UChar(pa ? 200 : 0);
      pixels[i + 1] = UChar(pa ? 90 : 0);
      pixels[i + 2] = UChar(pa ? 40 + n % 50 : 0);
      pixels[i + 3] = pa;
      group[i] = UChar(n % 256);
      group[i + 1] = 160;
      group[i + 2] = 20;
      group[i + 3] = group_alpha[n / 3 % 4];
    }
    const std::vector<UChar> before = pixels;
    PaintState paint;
    paint.blend = mode;
    Surface surface(pixels.data(), kW, kH, Int64(kW) * 4, SurfaceKind::kBGRA);
    surface.CompositeGroup(group.data(), kW, kH, Int64(kW) * 4, 0, 0, paint, false);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      UChar want[4];
      std::copy(&before[i], &before[i] + 4, want);
      const UChar* g = &group[i];
      if (g[3] != 0 && want[3] == 0)
        std::copy(g, g + 4, want);
      else if (g[3] != 0)
        CompositeBGRA(want, g, g[3], mode);
      ASSERT_TRUE(std::equal(want, want + 4, &pixels[i])) << i / 4;
    }
  }
}

// A group on ink with an alpha of its own: pixels it left at alpha 0, in
// runs of every length, keep the page's ink; each other pixel is its ink
// composited by its alpha times the paint's.
TEST(TouchedRowsTest, InkGroupsPassOverWhatTheyLeftUntouched) {
  std::vector<UChar> pixels(size_t(kW) * kH * 4), group(pixels.size()), alpha(size_t(kW) * kH);
  for (size_t n = 0; n < alpha.size(); ++n) {
    const size_t x = n % kW;
    // Runs of 0 of lengths 1, 7, 8, 9, 17 and more between painted pixels.
    const size_t run = n / kW % 6;
    const size_t lengths[] = {1, 7, 8, 9, 17, 40};
    alpha[n] = x % (lengths[run] + 1) == lengths[run] ? UChar(50 + x % 200) : 0;
    for (int c = 0; c < 4; ++c) {
      pixels[n * 4 + c] = UChar(n * 7 + c * 50);
      group[n * 4 + c] = UChar(255 - (n * 3 + c * 40) % 256);
    }
  }
  for (Int32 mode : {kBlendNormal, 2}) {
    SCOPED_TRACE(mode);
    std::vector<UChar> page = pixels;
    PaintState paint;
    paint.alpha = 200;
    paint.blend = mode;
    Surface surface(page.data(), kW, kH, Int64(kW) * 4, SurfaceKind::kCMYK);
    surface.CompositeGroup(group.data(), kW, kH, Int64(kW) * 4, 0, 0, paint, false, alpha.data());
    for (size_t n = 0; n < alpha.size(); ++n) {
      UChar want[4];
      std::copy(&pixels[n * 4], &pixels[n * 4] + 4, want);
      const unsigned k = Mul255(200, alpha[n]);
      if (k) CompositeCMYK(want, &group[n * 4], k, mode);
      ASSERT_TRUE(std::equal(want, want + 4, &page[n * 4])) << n;
    }
  }
}

TEST(TouchedRowsTest, WritersOfTheirOwnCountAsPaintingEverything) {
  ExpectChangesRecorded([](Surface& s) { s.GetBuffer()[4 * (kW * 20 + 7)] = 0; }, true);
}

TEST(TouchedRowsTest, RowsKeepTheWidestColumnsCutToTheBuffer) {
  TouchedRows touched;
  touched.Reset(10, 3);
  touched.Mark(0, 4, 6);
  touched.Mark(0, -3, 2);
  touched.MarkBox(8, 1, 40, 9);
  touched.Mark(-1, 0, 10);
  touched.Mark(5, 0, 10);
  UInt32 x0, x1;
  touched.Row(0, x0, x1);
  EXPECT_EQ(x0, 0u);
  EXPECT_EQ(x1, 6u);
  touched.Row(1, x0, x1);
  EXPECT_EQ(x0, 8u);
  EXPECT_EQ(x1, 10u);
  touched.Row(2, x0, x1);
  EXPECT_EQ(x0, 8u);
  touched.Reset(10, 3);
  touched.Row(1, x0, x1);
  EXPECT_LE(x1, x0);
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
