// Clipping by paths, text and form boxes across saves and restores, paths
// snapped to the pixel grid, stroke dots, and geometry that must draw
// nothing rather than crash: small PDFs made here, drawn in gray at 72 dpi
// (one pixel per point, row 0 at the top of the 200 pt page), pixels checked
// at known places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PDF/ContentTestKit.h"
#include "PDF/Korvane.h"
#include "PDF/Page.h"
#include "PDF/Render/BoundedRasterizer.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/GrayPageKit.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace {

class Drawn : public GrayPage {
public:
  // `content` is the page's content; `extra` adds objects from 6 on (5 is
  // Helvetica as /F1).
  explicit Drawn(const std::string& content, const std::string& xobjects = "",
                 const std::vector<std::pair<int, std::string>>& extra = {}, bool anti_alias = true)
      : GrayPage(Build(content, xobjects, extra), 72, anti_alias) {}

private:
  static testing::PdfBuilder Build(const std::string& content, const std::string& xobjects,
                                   const std::vector<std::pair<int, std::string>>& extra) {
    testing::PdfBuilder b;
    b.SetPage("/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << " + xobjects + " >> >>");
    b.SetStream(4, "", content);
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const auto& [num, body] : extra) b.Set(num, body);
    return b;
  }
};

constexpr int kDark = 20;    // at most this: painted
constexpr int kLight = 235;  // at least this: not painted

const std::string kFillAll = " 0 g 0 0 200 200 re f";

class ClipDrawTest : public LibraryCycleTest {};

TEST_F(ClipDrawTest, RectangleClipLimitsFillAndEndsWithRestore) {
  Drawn inside("q 50 50 100 100 re W n" + kFillAll + " Q");
  EXPECT_LT(inside.At(100, 100), kDark);
  EXPECT_GT(inside.At(20, 20), kLight);
  EXPECT_GT(inside.At(160, 160), kLight);
  EXPECT_GT(inside.At(100, 49), kLight);  // just below the clip's edge
  EXPECT_LT(inside.At(100, 51), kDark);   // just inside

  // The clip belongs to the saved state: after Q the fill covers everything.
  Drawn after("q 50 50 100 100 re W n Q" + kFillAll);
  EXPECT_LT(after.At(20, 20), kDark);
  EXPECT_LT(after.At(100, 100), kDark);

  // A clip set before q stays after the Q; one set inside does not.
  Drawn nested("50 50 100 100 re W n q 0 0 60 60 re W n Q" + kFillAll);
  EXPECT_LT(nested.At(100, 100), kDark);
  EXPECT_GT(nested.At(20, 20), kLight);
}

TEST_F(ClipDrawTest, ClipsIntersectAndFollowTheirRule) {
  Drawn both("0 0 100 100 re W n 50 50 100 100 re W n" + kFillAll);
  EXPECT_LT(both.At(75, 75), kDark);
  EXPECT_GT(both.At(25, 25), kLight);
  EXPECT_GT(both.At(125, 125), kLight);

  // Two nested squares: even-odd leaves the inner one out, non-zero keeps it
  // (both drawn the same way round).
  const std::string squares = "20 20 160 160 re 60 60 80 80 re ";
  Drawn even_odd(squares + "W* n" + kFillAll);
  EXPECT_LT(even_odd.At(40, 100), kDark);
  EXPECT_GT(even_odd.At(100, 100), kLight);
  Drawn non_zero(squares + "W n" + kFillAll);
  EXPECT_LT(non_zero.At(100, 100), kDark);
  EXPECT_GT(non_zero.At(10, 10), kLight);

  // A path both filled and clipping paints first, then clips what follows.
  Drawn paint_then_clip("0.5 g 20 20 40 40 re W f 1 0 0 rg 0 g 100 100 80 80 re f");
  EXPECT_NEAR(paint_then_clip.At(40, 40), 128, 3);
  EXPECT_GT(paint_then_clip.At(140, 140), kLight);
}

TEST_F(ClipDrawTest, CurvedClipHasAntiAliasedEdges) {
  // A circle of radius 50 about (100, 100).
  const std::string circle =
      "150 100 m 150 127.6 127.6 150 100 150 c 72.4 150 50 127.6 50 100 c "
      "50 72.4 72.4 50 100 50 c 127.6 50 150 72.4 150 100 c h W n";
  Drawn d(circle + kFillAll);
  EXPECT_LT(d.At(100, 100), kDark);
  EXPECT_LT(d.At(140, 100), kDark);
  EXPECT_GT(d.At(55, 55), kLight);  // inside the box, outside the circle
  EXPECT_GT(d.At(20, 20), kLight);
  // Along the edge some pixel is partly covered (at y = 135 the edge is at
  // x = 64.3).
  int partial = 0;
  for (int col = 55; col < 75; ++col) {
    const int v = d.Px(col, 65);
    if (v > 30 && v < 225) ++partial;
  }
  EXPECT_GE(partial, 1);

  // Without anti-aliasing the edge is hard.
  Drawn hard(circle + kFillAll, "", {}, false);
  for (int col = 40; col < 60; ++col) {
    const int v = hard.Px(col, 100);
    EXPECT_TRUE(v == 0 || v == 255) << col << ": " << v;
  }
}

TEST_F(ClipDrawTest, ClipLimitsStrokesTextAndImages) {
  Drawn stroke("0 0 100 200 re W n 0 G 20 w 20 100 m 180 100 l S");
  EXPECT_LT(stroke.At(50, 100), kDark);
  EXPECT_GT(stroke.At(150, 100), kLight);

  Drawn text("0 0 200 60 re W n BT /F1 48 Tf 20 40 Td (HHHH) Tj ET");
  EXPECT_LT(text.At(20 + 0.128 * 48, 40 + 0.10 * 48), kDark);   // the stem below the clip's edge
  EXPECT_GT(text.At(20 + 0.128 * 48, 40 + 0.60 * 48), kLight);  // and above it

  Drawn image("q 50 50 100 100 re W n q 200 0 0 200 0 0 cm "
              "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 00> EI Q Q");
  EXPECT_LT(image.At(100, 100), kDark) << image.Report();
  EXPECT_GT(image.At(20, 20), kLight);
  EXPECT_GT(image.At(170, 100), kLight);
}

TEST_F(ClipDrawTest, TextClipModes) {
  // Helvetica's H at 48 pt from (20, 40): stems and bar dark, counters not.
  const double stem_x = 20 + 0.128 * 48, counter_x = 20 + 0.361 * 48;
  const double low_y = 40 + 0.10 * 48, bar_y = 40 + 0.37 * 48;
  struct Case {
    const char* name;
    std::string content;
    bool glyph_dark;    // inside a stem
    bool outside_dark;  // far from the glyph
  };
  const Case cases[] = {
      // Clip only: the fill after ET shows through the glyph alone.
      {"mode 7", "BT /F1 48 Tf 7 Tr 20 40 Td (H) Tj ET" + kFillAll, true, false},
      // The clip comes at ET: a fill inside the text object is not clipped.
      {"mode 7, fill inside", "BT /F1 48 Tf 7 Tr 20 40 Td (H) Tj 0 g 150 80 40 40 re f ET", false, true},
      // Mode 4 fills (gray) and clips; the black fill afterwards shows only
      // in the glyph.
      {"mode 4", "0.5 g BT /F1 48 Tf 4 Tr 20 40 Td (H) Tj ET" + kFillAll, true, false},
      // Only spaces: nothing is left visible.
      {"spaces", "BT /F1 48 Tf 7 Tr 20 40 Td (  ) Tj ET" + kFillAll, false, false},
      // The clip ends with the saved state.
      {"restored", "q BT /F1 48 Tf 7 Tr 20 40 Td (H) Tj ET Q" + kFillAll, true, true},
      // Mode 3 neither draws nor clips.
      {"mode 3", "BT /F1 48 Tf 3 Tr 20 40 Td (H) Tj ET" + kFillAll, true, true},
  };
  for (const Case& c : cases) {
    Drawn d(c.content);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.At(stem_x, low_y) < kDark, c.glyph_dark) << d.At(stem_x, low_y);
    EXPECT_EQ(d.At(170, 100) < kDark, c.outside_dark) << d.At(170, 100);
    if (c.glyph_dark && !c.outside_dark) {
      EXPECT_GT(d.At(counter_x, low_y), kLight);  // the counter is outside the clip
      EXPECT_LT(d.At(counter_x, bar_y), kDark);   // the bar inside
    }
    EXPECT_EQ(d.Report().find("clipping"), std::string::npos) << d.Report();
  }
}

TEST_F(ClipDrawTest, UnfinishedTextClipDoesNotJoinTheNextTextObject) {
  // A form leaves its clipping text object open; the page's own clipping
  // text afterwards must clip to its own glyph only.
  const std::string form = "BT /F1 48 Tf 7 Tr 20 40 Td (H) Tj";
  Drawn d("/X1 Do BT /F1 48 Tf 7 Tr 100 100 Td (H) Tj ET" + kFillAll, "/X1 6 0 R",
          {{6, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length " +
                   std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"}});
  EXPECT_LT(d.At(100 + 0.128 * 48, 100 + 0.10 * 48), kDark);  // the page's H
  EXPECT_GT(d.At(20 + 0.128 * 48, 40 + 0.10 * 48), kLight);   // not the form's
}

TEST_F(ClipDrawTest, FormDrawsInsideItsBoxAndLeavesTheClipAsItWas) {
  const std::string form = "q 0 g 0 0 200 200 re f 10 10 20 20 re W n";  // unbalanced q and a clip
  Drawn d("/X1 Do 0.5 g 150 150 40 40 re f", "/X1 6 0 R",
          {{6, "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 10 10] /Length " +
                   std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"}});
  EXPECT_LT(d.At(30, 30), kDark);     // inside the moved box
  EXPECT_GT(d.At(5, 5), kLight);      // below it
  EXPECT_GT(d.At(100, 100), kLight);  // beyond it
  EXPECT_NEAR(d.At(170, 170), 128, 3);  // the form's clip is gone
}

TEST_F(ClipDrawTest, HiddenContentStillClips) {
  Drawn d("/OC /oc1 BDC 50 50 100 100 re W n EMC" + kFillAll, "",
          {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               "/Resources << /Properties << /oc1 7 0 R >> >> >>"},
           {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >> >>"},
           {7, "<< /Type /OCG /Name (hidden) >>"}});
  EXPECT_LT(d.At(100, 100), kDark);
  EXPECT_GT(d.At(20, 20), kLight);
}

TEST_F(ClipDrawTest, ThinLinesAndRectanglesSnapToThePixelGrid) {
  // A half-point line at y = 100.3 (device row 99.7) becomes one whole row.
  for (const char* width : {"0.5", "0"}) {
    Drawn d(std::string(width) + " w 0 G 10 100.3 m 190 100.3 l S");
    SCOPED_TRACE(width);
    EXPECT_LT(d.Px(100, 99), kDark);
    EXPECT_GT(d.Px(100, 98), kLight);
    EXPECT_GT(d.Px(100, 100), kLight);
  }
  // A 1-point polyline keeps whole-pixel edges at its corner too.
  Drawn poly("1 w 0 G 20.2 20.2 m 20.2 180.4 l 180.3 180.4 l S");
  EXPECT_LT(poly.Px(20, 100), kDark);
  EXPECT_GT(poly.Px(19, 100), kLight);
  EXPECT_GT(poly.Px(21, 100), kLight);

  // A filled rectangle with fractional edges gets whole-pixel edges of its
  // rounded size: x 20.3 .. 120.7 becomes columns 20 .. 120.
  Drawn rect("0 g 20.3 20.3 100.4 100.4 re f");
  EXPECT_LT(rect.Px(20, 100), kDark);
  EXPECT_LT(rect.Px(120, 100), kDark);
  EXPECT_GT(rect.Px(121, 100), kLight);
  EXPECT_GT(rect.Px(19, 100), kLight);

  // A clip rectangle with fractional edges is snapped too: no half-covered
  // column at its edge.
  Drawn clip("50.4 50.4 99.2 99.2 re W n" + kFillAll);
  for (int col = 45; col < 56; ++col) {
    const int v = clip.Px(col, 100);
    EXPECT_TRUE(v == 0 || v == 255) << col << ": " << v;
  }

  // An image at fractional corners covers whole pixels.
  Drawn image("q 100.4 0 0 100.4 20.3 20.3 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 00> EI Q");
  EXPECT_LT(image.Px(20, 100), kDark);
  EXPECT_GT(image.Px(19, 100), kLight);
}

TEST_F(ClipDrawTest, ZeroLengthSubpathsPaintDots) {
  // A round-capped zero-length line paints a disc of the line width.
  Drawn round("1 J 10 w 0 G 50 100 m 50 100 l S");
  EXPECT_LT(round.At(50, 100), kDark);
  EXPECT_GT(round.At(50, 110), kLight);
  // Butt caps paint nothing.
  Drawn butt("0 J 10 w 0 G 50 100 m 50 100 l S");
  EXPECT_GT(butt.At(50, 100), kLight);
  // A closed one-point subpath with square caps paints a square.
  Drawn square("2 J 10 w 0 G 50 100 m h S");
  EXPECT_LT(square.At(53, 103), kDark);
  // Zero-length dashes with round caps make a dotted line.
  Drawn dotted("1 J 6 w 0 G [0 20] 0 d 20 50 m 180 50 l S");
  EXPECT_LT(dotted.At(40, 50), kDark);
  EXPECT_LT(dotted.At(60, 50), kDark);
  EXPECT_GT(dotted.At(50, 50), kLight);
}

// Geometry that draws nothing (or what is sound), in bounded time.
TEST(ClipSurfaceTest, DegenerateGeometryIsSafe) {
  using Render::DeviceColor;
  using Render::FillRule;
  using Render::PathData;
  using Render::Surface;
  constexpr int kW = 64, kH = 64;
  std::vector<UChar> buffer(kW * kH * 4, 255);
  auto painted = [&]() {
    int n = 0;
    for (int i = 0; i < kW * kH; ++i) n += buffer[i * 4] != 255;
    return n;
  };
  Surface surface(buffer.data(), kW, kH, kW * 4, Render::SurfaceKind::kBGRA);
  const DeviceColor black = DeviceColor::Gray(0);
  const Common::Matrix2D identity;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  PathData empty;
  surface.FillPath(empty, identity, FillRule::kNonZero, black);
  PathData with_nan;
  with_nan.MoveTo(0, 0);
  with_nan.LineTo(nan, 64);
  with_nan.LineTo(64, 64);
  surface.FillPath(with_nan, identity, FillRule::kNonZero, black);
  PathData square;
  square.Rect(8, 8, 48, 48);
  surface.FillPath(square, Common::Matrix2D(inf, 0, 0, 1, 0, 0), FillRule::kNonZero, black);
  surface.FillPath(square, Common::Matrix2D(0, 0, 0, 0, 10, 10), FillRule::kNonZero, black);  // singular
  Surface::StrokeStyle style;
  style.dashes = {0, 0, 0};
  surface.StrokePath(with_nan, identity, style, black);
  surface.StrokePath(square, Common::Matrix2D(0, 0, 0, 0, 10, 10), style, black);
  EXPECT_EQ(painted(), 0);

  // A dash array of zeros draws the line solid; a vast width covers the
  // surface.
  surface.StrokePath(square, identity, style, black);
  EXPECT_GT(painted(), 0);
  style.dashes.clear();
  style.width = 1e30;
  style.join = 1;
  style.cap = 1;
  surface.StrokePath(square, identity, style, DeviceColor::Gray(0.5));
  EXPECT_EQ(buffer[(32 * kW + 32) * 4], 128);
  // A path of a million segments.
  PathData zigzag;
  zigzag.MoveTo(0, 0);
  for (int i = 0; i < 1000000; ++i) zigzag.LineTo((i % 64) + 0.5, (i % 2) * 8.0);
  surface.FillPath(zigzag, identity, FillRule::kEvenOdd, black);
  style.width = 1;
  surface.StrokePath(zigzag, identity, style, black);

  // A clip of no area leaves nothing visible.
  std::fill(buffer.begin(), buffer.end(), UChar(255));
  Render::ClipStack clips;
  clips.Reset(kW, kH, true);
  PathData line;
  line.Rect(10, 10, 0, 40);
  clips.Intersect(line, identity, FillRule::kNonZero);
  EXPECT_TRUE(clips.Current()->Empty());
  surface.SetClipRegion(clips.Current());
  surface.FillPath(square, identity, FillRule::kNonZero, black);
  EXPECT_EQ(painted(), 0);
  // As does one with coordinates that are not finite.
  clips.Reset(kW, kH, true);
  clips.Intersect(with_nan, identity, FillRule::kNonZero);
  EXPECT_TRUE(clips.Current()->Empty());
}

TEST(ClipStackTest, LevelsBoxesAndMasks) {
  using Render::FillRule;
  using Render::PathData;
  Render::ClipStack clips;
  clips.Reset(100, 100, true);
  EXPECT_TRUE(clips.Current()->IsBox());
  EXPECT_FALSE(clips.Current()->Clipped());
  const Common::Matrix2D identity;

  clips.Save();
  PathData box;
  box.Rect(10, 20, 30, 40);  // whole pixels: stays a box
  clips.Intersect(box, identity, FillRule::kNonZero);
  const Render::ClipRegion* r = clips.Current().get();
  EXPECT_TRUE(r->IsBox());
  EXPECT_EQ(r->X0(), 10);
  EXPECT_EQ(r->Y1(), 60);
  EXPECT_EQ(r->CoverAt(10, 20), 255);
  EXPECT_EQ(r->CoverAt(40, 20), 0);

  clips.Save();
  PathData half;
  half.Rect(20.5, 0, 100, 100);  // a half-pixel edge: a mask
  clips.Intersect(half, identity, FillRule::kNonZero);
  r = clips.Current().get();
  EXPECT_FALSE(r->IsBox());
  EXPECT_EQ(r->X0(), 20);
  EXPECT_NEAR(r->CoverAt(20, 30), 128, 2);
  EXPECT_EQ(r->CoverAt(21, 30), 255);
  EXPECT_EQ(r->CoverAt(21, 10), 0);  // outside the first clip
  UChar covers[4] = {255, 255, 100, 255};
  r->Apply(30, 19, 4, covers);
  EXPECT_EQ(covers[0], 0);
  EXPECT_NEAR(covers[1], 128, 2);
  EXPECT_EQ(covers[2], 100);

  // A box inside a mask keeps the mask's coverage.
  clips.Save();
  PathData inner;
  inner.Rect(20, 25, 5, 5);
  clips.Intersect(inner, identity, FillRule::kNonZero);
  EXPECT_FALSE(clips.Current()->IsBox());
  EXPECT_NEAR(clips.Current()->CoverAt(20, 26), 128, 2);

  clips.Restore();
  clips.Restore();
  EXPECT_TRUE(clips.Current()->IsBox());
  EXPECT_EQ(clips.Current()->X0(), 10);
  clips.Restore();
  clips.Restore();  // one too many keeps the page
  EXPECT_EQ(clips.Depth(), 1u);
  EXPECT_EQ(clips.Current()->X1(), 100);
}

// Clipping again by the same path changes nothing; by a path that differs
// anywhere (one coordinate, the last point, one operator, the rule) it
// narrows the clip.
TEST(ClipStackTest, OnlyTheSamePathAgainLeavesTheClipAsItIs) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  auto triangle = [](double last_x) {
    PathData p;
    p.MoveTo(10.5, 10.5);
    p.LineTo(90.5, 10.5);
    p.LineTo(last_x, 90.5);
    p.Close();
    return p;
  };
  PathData two;  // the triangle and a second, separate one
  two.MoveTo(10.5, 10.5);
  two.LineTo(90.5, 10.5);
  two.LineTo(10.5, 90.5);
  two.Close();
  two.MoveTo(60.5, 60.5);
  two.LineTo(70.5, 60.5);
  two.LineTo(60.5, 70.5);
  two.Close();
  PathData joined;  // the same points, the second triangle joined on
  joined.MoveTo(10.5, 10.5);
  joined.LineTo(90.5, 10.5);
  joined.LineTo(10.5, 90.5);
  joined.Close();
  joined.LineTo(60.5, 60.5);
  joined.LineTo(70.5, 60.5);
  joined.LineTo(60.5, 70.5);
  joined.Close();
  struct Case {
    const char* name;
    PathData first, second;
    FillRule first_rule, second_rule;
    bool same;
  };
  const Case cases[] = {
      {"the same path", triangle(10.5), triangle(10.5), FillRule::kNonZero, FillRule::kNonZero, true},
      {"its last point moved", triangle(10.5), triangle(10.75), FillRule::kNonZero, FillRule::kNonZero, false},
      {"another rule", two, two, FillRule::kNonZero, FillRule::kEvenOdd, false},
      {"one operator", two, joined, FillRule::kNonZero, FillRule::kNonZero, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Render::ClipStack clips;
    clips.Reset(100, 100, true);
    clips.Intersect(c.first, identity, c.first_rule);
    const Render::ClipRegion* before = clips.Current().get();
    clips.Intersect(c.second, identity, c.second_rule);
    EXPECT_EQ(clips.Current().get() == before, c.same);
  }
}

// Masks are made one after another on one thread: each comes out as a mask
// of its own stack made alone would, whatever rule, anti-aliasing and size
// the one before had (a large path, a nested mask, an aliased one).
TEST(ClipStackTest, MasksMadeInTurnKeepTheirOwnSettings) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  struct Case {
    const char* name;
    bool anti_alias;
    FillRule rule;
    bool nested;
  };
  const Case cases[] = {
      {"aliased even-odd", false, FillRule::kEvenOdd, false},
      {"anti-aliased nonzero", true, FillRule::kNonZero, false},
      {"aliased nested", false, FillRule::kNonZero, true},
      {"anti-aliased even-odd nested", true, FillRule::kEvenOdd, true},
  };
  // Two squares, the second inside the first, off the pixel grid: even-odd
  // leaves a hole, nonzero (both wound alike) does not.
  PathData squares;
  squares.Rect(10.5, 10.5, 40, 40);
  squares.Rect(20.5, 20.5, 20, 20);
  // A large path the kept rasteriser holds and is still kept after: two
  // squares of short edges, off the pixel grid, even-odd (a ring).
  PathData big;
  auto square_of_edges = [&](double x0, double y0, int side, bool reversed) {
    const int steps = side * 10;  // edges a tenth of a pixel long
    auto at = [&](int k, double& x, double& y) {
      const int leg = k / steps, along = k % steps;
      const double t = along / 10.0;
      const double xs[4] = {x0 + t, x0 + side, x0 + side - t, x0};
      const double ys[4] = {y0, y0 + t, y0 + side, y0 + side - t};
      x = xs[leg % 4];
      y = ys[leg % 4];
    };
    double x, y;
    at(0, x, y);
    big.MoveTo(x, y);
    for (int k = 1; k < 4 * steps; ++k) {
      at(reversed ? 4 * steps - k : k, x, y);
      big.LineTo(x, y);
    }
    big.Close();
  };
  square_of_edges(10.25, 10.25, 80, false);
  square_of_edges(30.25, 30.25, 40, true);
  {
    Render::BoundedRasterizer held;
    const std::vector<double>& pts = big.Points();
    size_t k = 0;
    for (UChar op : big.Ops()) {
      if (op == PathData::kMoveTo) held.move_to_d(pts[k], pts[k + 1]);
      if (op == PathData::kLineTo) held.line_to_d(pts[k], pts[k + 1]);
      if (op == PathData::kClose) held.close_polygon();
      if (op != PathData::kClose) k += 2;
    }
    ASSERT_FALSE(held.MayExceedCells(Render::KeptRasterizer<void>::kMaxKeptCells));
  }
  auto make = [&](const Case& c, std::vector<UChar>& out) {
    Render::ClipStack clips;
    clips.Reset(64, 64, c.anti_alias);
    if (c.nested) {
      PathData outer;
      outer.Rect(5.5, 5.5, 50, 50);
      clips.Intersect(outer, identity, FillRule::kNonZero);
    }
    clips.Intersect(squares, identity, c.rule);
    out.clear();
    for (Int32 y = 0; y < 64; ++y)
      for (Int32 x = 0; x < 64; ++x) out.push_back(clips.Current()->CoverAt(x, y));
  };
  // Each case made first on a fresh thread is what it must be.
  std::vector<std::vector<UChar>> alone(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) std::thread([&] { make(cases[i], alone[i]); }).join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::vector<UChar>& m = alone[i];
    EXPECT_EQ(m[30 * 64 + 30], cases[i].rule == FillRule::kEvenOdd ? 0 : 255);  // in the inner square
    EXPECT_EQ(m[15 * 64 + 15], 255);
    const UChar edge = m[30 * 64 + 10];  // on the outer square's left edge
    if (cases[i].anti_alias)
      EXPECT_NEAR(edge, 128, 2);
    else
      EXPECT_TRUE(edge == 0 || edge == 255);
  }
  // Made in turn on one thread, in both orders, then each after a large path.
  std::vector<UChar> m;
  for (size_t round = 0; round < 2; ++round)
    for (size_t k = 0; k < std::size(cases); ++k) {
      const size_t i = round == 0 ? k : std::size(cases) - 1 - k;
      SCOPED_TRACE(cases[i].name);
      if (round == 1) {
        Render::ClipStack large;
        large.Reset(100, 100, true);
        large.Intersect(big, identity, FillRule::kEvenOdd);
        const Render::ClipRegion& ring = *large.Current();
        EXPECT_EQ(ring.CoverAt(20, 50), 255);  // in the ring
        EXPECT_EQ(ring.CoverAt(50, 50), 0);    // in its hole
        EXPECT_EQ(ring.CoverAt(5, 50), 0);     // outside
        EXPECT_EQ(ring.CoverAt(95, 50), 0);
        EXPECT_NEAR(ring.CoverAt(10, 50), 191, 2);  // three quarters inside
      }
      make(cases[i], m);
      EXPECT_EQ(m, alone[i]);
    }
}

// Two paths of one digest (a file made to collide) over the same pixel box:
// the second does not take the first's mask off the shelf.
TEST(ClipStackTest, PathsOfOneDigestDoNotShareAMask) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  PathData triangle;
  triangle.MoveTo(10.3, 10.7);
  triangle.LineTo(80.2, 15.1);
  triangle.LineTo(40.6, 70.9);
  triangle.Close();
  PathData diamond;
  diamond.MoveTo(45, 10.8);
  diamond.LineTo(80.1, 40);
  diamond.LineTo(45, 70.8);
  diamond.LineTo(10.4, 40);
  diamond.Close();
  auto cover = [&](Render::ClipStack& clips, const PathData& path) {
    clips.Reset(100, 100, true);
    clips.Intersect(path, identity, FillRule::kNonZero);
    std::vector<UChar> out;
    for (Int32 y = 0; y < 100; ++y)
      for (Int32 x = 0; x < 100; ++x) out.push_back(clips.Current()->CoverAt(x, y));
    return out;
  };
  Render::ClipStack plain;
  const std::vector<UChar> want = cover(plain, diamond);
  Render::ClipStack::SetPathDigestForTesting(42);
  Render::ClipStack first, second;
  const auto shelf = Render::ClipStack::NewMaskShelf();
  first.SetMaskShelf(shelf);
  second.SetMaskShelf(shelf);
  const std::vector<UChar> triangle_cover = cover(first, triangle);
  const std::vector<UChar> got = cover(second, diamond);
  Render::ClipStack::SetPathDigestForTesting(0);
  EXPECT_EQ(Render::ClipStack::ShelvedMasksForTesting(*shelf), 1u);
  EXPECT_NE(triangle_cover, want);
  EXPECT_EQ(got, want);
}

// Stacks sharing a shelf make each mask once: a clip made the same way
// (the same paths from the same page box down) takes the mask made before,
// with the same coverage; a clip of the same path under another parent, or
// on a page of another size, makes its own.
TEST(ClipStackTest, MasksOnAShelfAreMadeOnceForTheSameClips) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  PathData round;
  round.MoveTo(10.3, 10.7);
  round.LineTo(80.2, 15.1);
  round.LineTo(40.6, 70.9);
  round.Close();
  PathData half;
  half.Rect(20.5, 0, 60, 100);
  // The coverage of every pixel, and the first row's bytes.
  auto clip = [&](Render::ClipStack& clips, UInt32 size, bool under_half, const UChar** first_row) {
    clips.Reset(size, size, true);
    if (under_half) clips.Intersect(half, identity, FillRule::kNonZero);
    clips.Intersect(round, identity, FillRule::kNonZero);
    std::vector<UChar> cover;
    for (Int32 y = 0; y < Int32(size); ++y)
      for (Int32 x = 0; x < Int32(size); ++x) cover.push_back(clips.Current()->CoverAt(x, y));
    *first_row = clips.Current()->Row(clips.Current()->Y0() + 30);
    return cover;
  };
  const auto shelf = Render::ClipStack::NewMaskShelf();
  Render::ClipStack plain, first, second;
  first.SetMaskShelf(shelf);
  second.SetMaskShelf(shelf);
  const UChar *plain_row, *first_row, *second_row;
  const std::vector<UChar> want = clip(plain, 100, true, &plain_row);
  EXPECT_EQ(clip(first, 100, true, &first_row), want);
  const size_t made = Render::ClipStack::ShelvedMasksForTesting(*shelf);
  EXPECT_EQ(made, 2u);  // the half-pixel box's mask, and the triangle's under it
  EXPECT_EQ(clip(second, 100, true, &second_row), want);
  EXPECT_EQ(second_row, first_row);  // taken from the shelf
  EXPECT_NE(first_row, plain_row);
  EXPECT_EQ(Render::ClipStack::ShelvedMasksForTesting(*shelf), made);

  // The triangle alone, and on a smaller page: masks of their own, each
  // with the coverage a stack without a shelf gives it.
  const std::vector<UChar> alone = clip(plain, 100, false, &plain_row);
  EXPECT_NE(alone, want);
  EXPECT_EQ(clip(second, 100, false, &second_row), alone);
  EXPECT_NE(second_row, first_row);
  const std::vector<UChar> small = clip(plain, 50, true, &plain_row);
  EXPECT_EQ(clip(second, 50, true, &second_row), small);
  EXPECT_EQ(Render::ClipStack::ShelvedMasksForTesting(*shelf), made + 3);
  // Each again comes off the shelf.
  EXPECT_EQ(clip(first, 100, false, &first_row), alone);
  EXPECT_EQ(clip(first, 50, true, &first_row), small);
  EXPECT_EQ(Render::ClipStack::ShelvedMasksForTesting(*shelf), made + 3);
}

TEST(ClipStackTest, ThousandsOfClipsOnOneLevelStayShallow) {
  using Render::FillRule;
  using Render::PathData;
  Render::ClipStack clips;
  clips.Reset(300, 300, true);
  // Each narrows the last on the same level and none is read until the
  // end: making them must neither nest ten thousand deep nor hold ten
  // thousand masks at once.
  for (int i = 0; i < 10000; ++i) {
    PathData p;
    const double d = (i % 97) * 0.001;
    if (i % 2) {
      p.MoveTo(-50 + d, -50);
      p.LineTo(900, 100 + d);
      p.LineTo(-50, 900);
      p.Close();
    } else {
      p.Rect(0.25 + d, 0.25 + d, 299.5 - 2 * d, 299.5 - 2 * d);
    }
    clips.Intersect(p, Common::Matrix2D(), FillRule::kNonZero);
  }
  EXPECT_EQ(clips.Current()->CoverAt(150, 150), 255);
  EXPECT_LT(clips.Current()->CoverAt(0, 150), 255);
}

TEST(ClipStackTest, NestedMasksStayWithinTheirBudget) {
  using Render::FillRule;
  using Render::PathData;
  Render::ClipStack clips;
  clips.Reset(100, 100, true);
  clips.SetMaskBudget(3 * 100 * 100);
  // Ever smaller circles, each on its own level and each read (made).
  for (int i = 0; i < 10; ++i) {
    clips.Save();
    const double r = 49.5 - i, k = 0.5523 * r;
    PathData circle;
    circle.MoveTo(50 + r, 50);
    circle.CurveTo(50 + r, 50 + k, 50 + k, 50 + r, 50, 50 + r);
    circle.CurveTo(50 - k, 50 + r, 50 - r, 50 + k, 50 - r, 50);
    circle.CurveTo(50 - r, 50 - k, 50 - k, 50 - r, 50, 50 - r);
    circle.CurveTo(50 + k, 50 - r, 50 + r, 50 - k, 50 + r, 50);
    clips.Intersect(circle, Common::Matrix2D(), FillRule::kNonZero);
    EXPECT_EQ(clips.Current()->CoverAt(50, 50), 255) << i;
  }
  // Three masks fit; the later circles keep the third one.
  size_t masks = 0;
  const Render::ClipRegion* last = nullptr;
  for (size_t i = 0; i < 11; ++i) {
    const Render::ClipRegion* r = clips.Current().get();
    if (r != last && !r->IsBox()) ++masks;
    last = r;
    clips.Restore();
  }
  EXPECT_EQ(masks, 3u);
}

TEST(ClipStackTest, MaskRowsAreSharedAndFullMasksBecomeBoxes) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  Render::ClipStack clips;
  clips.Reset(100, 100, true);

  // A page box scaled with a rounding error just off whole pixels is its
  // box at once, as the same box on whole pixels would be: the rasteriser
  // would round it onto them.
  PathData page;
  page.Rect(0, 0, 100, 100.00000000000001);
  clips.Save();
  clips.Intersect(page, identity, FillRule::kNonZero);
  const Render::ClipRegion* r = clips.Current().get();
  EXPECT_TRUE(r->IsBox());
  EXPECT_EQ(r->CoverAt(50, 99), 255);
  EXPECT_EQ(r->Row(50), nullptr);
  EXPECT_EQ(r->X1(), 100);
  EXPECT_EQ(r->Y1(), 100);
  clips.Restore();

  // The same box with a point half way along its first edge is not taken
  // as a rectangle: its mask is made when read, and found to be its box.
  PathData sides;
  sides.MoveTo(0, 0);
  sides.LineTo(50, 0);
  sides.LineTo(100, 0);
  sides.LineTo(100, 100.00000000000001);
  sides.LineTo(0, 100.00000000000001);
  sides.Close();
  clips.Save();
  clips.Intersect(sides, identity, FillRule::kNonZero);
  r = clips.Current().get();
  EXPECT_FALSE(r->IsBox());  // not made yet
  EXPECT_EQ(r->CoverAt(50, 99), 255);
  EXPECT_TRUE(r->IsBox());
  EXPECT_EQ(r->Row(50), nullptr);
  clips.Restore();

  // Off whole pixels by more than the rasteriser's grid: a mask, whose
  // last row is partly covered.
  PathData off;
  off.Rect(0, 0, 100, 99.99);
  clips.Save();
  clips.Intersect(off, identity, FillRule::kNonZero);
  r = clips.Current().get();
  EXPECT_FALSE(r->IsBox());
  EXPECT_LT(r->CoverAt(50, 99), 255);
  EXPECT_FALSE(r->IsBox());
  clips.Restore();

  // A rectangle with edges between pixels: its inside rows are one row.
  PathData half;
  half.Rect(10.5, 10.25, 50, 50);
  clips.Save();
  clips.Intersect(half, identity, FillRule::kNonZero);
  r = clips.Current().get();
  ASSERT_NE(r->Row(30), nullptr);
  EXPECT_EQ(r->Row(30), r->Row(40));
  EXPECT_NE(r->Row(10), r->Row(30));
  EXPECT_NEAR(r->CoverAt(10, 30), 128, 2);
  EXPECT_EQ(r->CoverAt(11, 30), 255);
  EXPECT_NEAR(r->CoverAt(30, 10), 191, 2);
  EXPECT_NEAR(r->CoverAt(10, 10), 96, 2);
  EXPECT_EQ(r->CoverAt(30, 60), 64);

  // A box cut from the mask reads its rows, and keeps them after the mask's
  // level is gone.
  const UChar* outer_row = r->Row(30);
  std::vector<UChar> expected(outer_row, outer_row + (r->X1() - r->X0()));
  PathData inner;
  inner.Rect(10, 20, 20, 20);
  clips.Save();
  clips.Intersect(inner, identity, FillRule::kNonZero);
  std::shared_ptr<const Render::ClipRegion> cut = clips.Current();
  EXPECT_EQ(cut->Row(30), outer_row);
  clips.Restore();
  clips.Restore();
  EXPECT_TRUE(clips.Current()->IsBox());
  for (Int32 x = 10; x < 30; ++x) EXPECT_EQ(cut->CoverAt(x, 30), expected[size_t(x - 10)]) << x;
  EXPECT_EQ(cut->CoverAt(30, 30), 0);

  // A circle: rows differ, and rows the path does not reach cover nothing.
  PathData circle;
  const double k = 0.5523 * 20;
  circle.MoveTo(70, 50);
  circle.CurveTo(70, 50 + k, 50 + k, 70, 50, 70);
  circle.CurveTo(50 - k, 70, 30, 50 + k, 30, 50);
  circle.CurveTo(30, 50 - k, 50 - k, 30, 50, 30);
  circle.CurveTo(50 + k, 30, 70, 50 - k, 70, 50);
  clips.Intersect(circle, identity, FillRule::kNonZero);
  r = clips.Current().get();
  EXPECT_EQ(r->CoverAt(50, 50), 255);
  EXPECT_EQ(r->CoverAt(31, 31), 0);
  EXPECT_LT(r->CoverAt(50, 30), 255);
  EXPECT_NE(r->Row(40), r->Row(45));
}

// A clip taken as its box at once paints as the mask it stands for: the
// same box made as a mask (a path the box test does not take) gives the
// same pixels under fills that reach past it.
TEST(ClipStackTest, RoundedBoxPaintsAsItsMask) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  std::vector<bool> boxes;
  auto paint = [&](const PathData& clip_path) {
    Render::ClipStack clips;
    clips.Reset(40, 30, true);
    PathData page;
    page.Rect(0, 0, 40, 30);
    clips.Intersect(page, identity, FillRule::kNonZero);
    clips.Intersect(clip_path, identity, FillRule::kNonZero);
    boxes.push_back(clips.Current()->IsBox());
    std::vector<UChar> pixels(40 * 30 * 4, 255);
    Render::Surface surface(pixels.data(), 40, 30, 160, Render::SurfaceKind::kBGRA);
    surface.SetClipRegion(clips.Current());
    PathData shape;
    shape.MoveTo(-3.3, 2.7);
    shape.LineTo(45.1, 12.2);
    shape.LineTo(20.6, 33.9);
    shape.Close();
    surface.FillPath(shape, identity, FillRule::kNonZero, Render::DeviceColor::RGB(0.2, 0.5, 0.9));
    return pixels;
  };
  // To the page's right and bottom edges, each side a little off.
  const double x0 = 5.0000000000000009, x1 = 40.000000000000007, y1 = 30.000000000000004;
  PathData box;
  box.MoveTo(x0, 3);
  box.LineTo(x1, 3);
  box.LineTo(x1, y1);
  box.LineTo(x0, y1);
  box.Close();
  PathData sides;
  sides.MoveTo(x0, 3);
  sides.LineTo(17, 3);
  sides.LineTo(x1, 3);
  sides.LineTo(x1, y1);
  sides.LineTo(x0, y1);
  sides.Close();
  const std::vector<UChar> as_box = paint(box), as_mask = paint(sides);
  EXPECT_EQ(boxes, std::vector<bool>({true, false}));
  EXPECT_EQ(as_box, as_mask);
  EXPECT_NE(as_box, std::vector<UChar>(40 * 30 * 4, 255));
}

TEST_F(ClipDrawTest, TenThousandClipsWithoutSavesDrawInBoundedMemory) {
  // Each clip narrows the last one on the same level; slightly different
  // triangles and page-sized rectangles with corners between pixels, so
  // that every one is a mask of its own.
  std::string content;
  char buf[160];
  for (int i = 0; i < 10000; ++i) {
    const double d = (i % 89) * 0.001;
    if (i % 2)
      std::snprintf(buf, sizeof buf, "-50 -50 m 600 %.3f l -50 600 l h W n\n", 50 + d);
    else
      std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f re W n\n", 0.25 + d, 0.25 + d, 199.5 - 2 * d,
                    199.5 - 2 * d);
    content += buf;
  }
  const Drawn page(content + kFillAll);
  EXPECT_LE(page.At(100, 100), kDark);
  EXPECT_LE(page.At(5, 195), kDark);
}

TEST(ClipSurfaceTest, StrokeRetracedThousandsOfTimesPaintsAsOnce) {
  using Render::DeviceColor;
  using Render::PathData;
  using Render::Surface;
  constexpr int kW = 80, kH = 80;
  auto draw = [&](int passes, bool fill) {
    std::vector<UChar> buffer(kW * kH * 4, 255);
    Surface surface(buffer.data(), kW, kH, kW * 4, Render::SurfaceKind::kBGRA);
    PathData path;
    path.MoveTo(10.3, 12.7);
    for (int i = 0; i < passes; ++i) {
      path.LineTo(66.6, 50.2);
      path.LineTo(20.1, 70.4);
      path.LineTo(10.3, 12.7);
    }
    if (fill) {
      // The same triangle stacked: one winding more per pass.
      surface.FillPath(path, Common::Matrix2D(), Render::FillRule::kNonZero, DeviceColor::Gray(0));
    } else {
      Surface::StrokeStyle style;
      style.width = 7;
      style.join = 1;
      style.cap = 1;
      surface.StrokePath(path, Common::Matrix2D(), style, DeviceColor::Gray(0));
    }
    return buffer;
  };
  // The stroke: two passes already join at the start as every later pass
  // does; more passes only darken the anti-aliased edge, never lighten a
  // pixel that fewer passes painted.
  {
    const std::vector<UChar> twice = draw(2, false), more = draw(1000, false), many = draw(10000, false);
    int lighter = 0, gained = 0, unlike = 0, painted = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const int a = twice[i * 4], b = many[i * 4];
      painted += a < 128;
      lighter += b > a + 2;
      gained += a == 255 && b < 253;
      unlike += b > more[i * 4] + 2;
    }
    EXPECT_GT(painted, 300);
    EXPECT_EQ(lighter, 0);
    EXPECT_LT(gained, 40);
    EXPECT_EQ(unlike, 0);
  }
  // The fill: the inside stays painted, the outside stays clear but for
  // the slivers of edge pixels that the stacked edges make visible.
  {
    const std::vector<UChar> once = draw(1, true), many = draw(10000, true);
    int lost = 0, gained = 0, painted = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const int a = once[i * 4], b = many[i * 4];
      painted += a == 0;
      // Stacked copies are swept by winding, whose edge pixels may lie a
      // level or two from the area sums of one copy.
      lost += a == 0 && b > 2;
      gained += a == 255 && b != 255;
    }
    EXPECT_GT(painted, 1000);
    EXPECT_EQ(lost, 0);
    EXPECT_LT(gained, 12);
  }
}

TEST(PathHinterTest, StrokeAndFillSnapping) {
  using Render::PathData;
  Render::PathHinter hinter;
  const Common::Matrix2D identity;
  PathData out;

  // A polyline's horizontal segment: width 1 goes to the pixel centre, 2 to
  // the edge.
  PathData poly;
  poly.MoveTo(10.3, 20.4);
  poly.LineTo(50.7, 20.4);
  poly.LineTo(80, 60);
  double width = 1;
  ASSERT_TRUE(hinter.HintStroke(poly, identity, width, out));
  EXPECT_DOUBLE_EQ(out.Points()[1], 20.5);
  EXPECT_EQ(width, 1);
  width = 2;
  ASSERT_TRUE(hinter.HintStroke(poly, identity, width, out));
  EXPECT_DOUBLE_EQ(out.Points()[1], 20);

  // One line picks its width with its place.
  PathData line;
  line.MoveTo(10, 20.4);
  line.LineTo(90, 20.4);
  const struct {
    double in, y, out;
  } singles[] = {{1.0, 20.5, 1}, {2.0, 20, 2}, {0.2, 20.5, 1}};
  for (const auto& s : singles) {
    width = s.in;
    ASSERT_TRUE(hinter.HintStroke(line, identity, width, out));
    EXPECT_DOUBLE_EQ(out.Points()[1], s.y) << s.in;
    EXPECT_EQ(width, s.out) << s.in;
  }
  // A nearly vertical segment is snapped; a diagonal one is not.
  PathData steep;
  steep.MoveTo(10.2, 0);
  steep.LineTo(10.6, 100);
  steep.LineTo(50, 100.5);
  width = 1;
  ASSERT_TRUE(hinter.HintStroke(steep, identity, width, out));
  EXPECT_DOUBLE_EQ(out.Points()[0], 10.5);
  EXPECT_DOUBLE_EQ(out.Points()[2], 10.5);
  PathData diagonal;
  diagonal.MoveTo(0, 0);
  diagonal.LineTo(30, 40);
  EXPECT_FALSE(hinter.HintStroke(diagonal, identity, width, out));

  // A large filled rectangle: 10.2 .. 110.5 becomes 10 .. 111, 20.6 .. 60.8
  // becomes 21 .. 61; a small one is left as it is.
  PathData rect;
  rect.Rect(10.2, 20.6, 100.3, 40.2);
  ASSERT_TRUE(hinter.HintFill(rect, identity, true, false, out));
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (size_t i = 0; i + 1 < out.Points().size(); i += 2) {
    x0 = std::min(x0, out.Points()[i]);
    x1 = std::max(x1, out.Points()[i]);
    y0 = std::min(y0, out.Points()[i + 1]);
    y1 = std::max(y1, out.Points()[i + 1]);
  }
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 111);
  EXPECT_EQ(y0, 21);
  EXPECT_EQ(y1, 61);
  PathData small;
  small.Rect(70.3, 70.3, 3, 3);
  EXPECT_FALSE(hinter.HintFill(small, identity, true, false, out));
  // A clip rectangle 0.4 pixel wide becomes one pixel wide.
  PathData thin;
  thin.Rect(10.3, 10, 0.4, 20);
  ASSERT_TRUE(hinter.HintFill(thin, identity, true, true, out));
  EXPECT_EQ(std::fabs(out.Points()[2] - out.Points()[0]), 1);
  // Two rectangles sharing an edge keep sharing it: alone the second would
  // start at 40, but 40.6 snapped to 41 for the first.
  Render::PathHinter fresh;
  PathData left, right;
  left.Rect(10, 10, 30.6, 20);
  right.Rect(40.6, 10, 19.4, 20);
  ASSERT_TRUE(fresh.HintFill(left, identity, true, false, out));
  EXPECT_EQ(out.Points()[2], 41);
  ASSERT_TRUE(fresh.HintFill(right, identity, true, false, out));
  EXPECT_EQ(out.Points()[0], 41);
  EXPECT_EQ(out.Points()[2], 60);
  // Image corners far out are left alone.
  double far[8] = {0, 0, 3e6, 0, 3e6, 10, 0, 10};
  EXPECT_FALSE(hinter.HintQuad(far));
  double near[8] = {10.3, 10.3, 50.6, 10.3, 50.6, 40.2, 10.3, 40.2};
  EXPECT_TRUE(hinter.HintQuad(near));
  EXPECT_EQ(near[0], 10);
  EXPECT_EQ(near[2], 51);
}

TEST(PathHinterTest, EdgesSnappedEarlierFollowTheCacheThroughItsLimit) {
  using Render::PathData;
  const Common::Matrix2D identity;
  Render::PathHinter hinter;
  PathData out;
  // A small triangle (never snapped by itself) with a corner at x 40.6.
  PathData triangle;
  triangle.MoveTo(40.6, 300.2);
  triangle.LineTo(44.1, 300.2);
  triangle.LineTo(42.3, 303.9);
  triangle.Close();
  EXPECT_FALSE(hinter.HintFill(triangle, identity, true, false, out));
  // Once a rectangle's edge at 40.6 snapped to 41, the triangle's corner
  // follows it.
  PathData rect;
  rect.Rect(10, 10, 30.6, 20);
  ASSERT_TRUE(hinter.HintFill(rect, identity, true, false, out));
  ASSERT_TRUE(hinter.HintFill(triangle, identity, true, false, out));
  EXPECT_EQ(out.Points()[0], 41);
  // Thousands of other snapped edges later the page's record has started
  // afresh: the triangle is left alone again.
  for (int i = 0; i < 5000; ++i) {
    PathData other;
    other.Rect(1000.3 + i * 40.37, 2000.3, 20.2, 20.2);
    hinter.HintFill(other, identity, true, false, out);
  }
  EXPECT_FALSE(hinter.HintFill(triangle, identity, true, false, out));
}

// Content drawn twice keeps its first drawing's clips: the second stack
// takes each again where the path and the region it narrows are the ones
// the first had, and makes it where they are not, with the coverage a
// stack of its own gives either way.
TEST(ClipStackTest, KeptClipsAreTakenWhereTheyStartAlike) {
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  PathData round, diamond, half;
  round.MoveTo(10.3, 10.7);
  round.CurveTo(80.2, 15.1, 60, 40, 40.6, 70.9);
  round.Close();
  diamond.MoveTo(45, 10.8);
  diamond.LineTo(80.1, 40);
  diamond.LineTo(45, 70.8);
  diamond.LineTo(10.4, 40);
  diamond.Close();
  half.Rect(20.5, 0, 60, 100);
  // The coverage after each clip: `first` narrowed by `second`, then the
  // page again narrowed by the round path.
  auto clip = [&](Render::ClipStack& clips, UInt32 size, const PathData& first, const PathData& second) {
    clips.Reset(size, size, true);
    std::vector<std::vector<UChar>> covers;
    auto cover = [&] {
      covers.emplace_back();
      for (Int32 y = 0; y < Int32(size); ++y)
        for (Int32 x = 0; x < Int32(size); ++x) covers.back().push_back(clips.Current()->CoverAt(x, y));
    };
    clips.Save();
    clips.Intersect(first, identity, FillRule::kNonZero);
    cover();
    clips.Intersect(second, identity, FillRule::kEvenOdd);
    cover();
    clips.Restore();
    clips.Intersect(round, Common::Matrix2D(1, 0, 0, 1, 5, 3), FillRule::kNonZero);
    cover();
    return covers;
  };
  struct Case {
    const char* name;
    UInt32 size;
    const PathData* first;
    UInt64 taken;
  } cases[] = {
      {"the same clips", 100, &half, 3},
      // The first clip differs, so does the region the second narrows; the
      // third narrows the page again.
      {"another first path", 100, &diamond, 1},
      {"another page", 90, &half, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Render::ClipStack plain, first, second;
    const auto want = clip(plain, c.size, *c.first, round);
    const auto kept = Render::ClipStack::NewKeptClips();
    first.KeepClips(kept, false);
    second.KeepClips(kept, true);
    EXPECT_EQ(clip(first, 100, half, round), clip(plain, 100, half, round));
    const UInt64 before = Render::ClipStack::ClipsTakenForTesting();
    EXPECT_EQ(clip(second, c.size, *c.first, round), want);
    EXPECT_EQ(Render::ClipStack::ClipsTakenForTesting() - before, c.taken);
  }
}

// Content with a great many clips keeps only as many of them as its budgets
// allow, counted in the page's bytes while kept; the second drawing makes
// the others itself, with the coverage a stack of its own gives.
TEST(ClipStackTest, KeptClipsStopAtTheirBudgets) {
  using Render::ClipStack;
  using Render::FillRule;
  using Render::PathData;
  const Common::Matrix2D identity;
  PathData unit, wedge;
  unit.Rect(2, 2, 1, 1);
  wedge.MoveTo(1.5, 0.5);
  wedge.LineTo(18.7, 9.2);
  wedge.LineTo(3.3, 19.1);
  wedge.Close();
  // Thousands of clips undone at once, then one that stays.
  auto clip = [&](ClipStack& clips) {
    clips.Reset(20, 20, true);
    for (int i = 0; i < 3000; ++i) {
      clips.Save();
      clips.Intersect(i % 3 ? unit : wedge, Common::Matrix2D(1, 0, 0, 1, i % 7, 0), FillRule::kNonZero);
      clips.Restore();
    }
    clips.Intersect(wedge, identity, FillRule::kEvenOdd);
    std::vector<UChar> cover;
    for (Int32 y = 0; y < 20; ++y)
      for (Int32 x = 0; x < 20; ++x) cover.push_back(clips.Current()->CoverAt(x, y));
    return cover;
  };
  ClipStack plain;
  const std::vector<UChar> want = clip(plain);
  struct Case {
    const char* name;
    size_t page_limit, max_bytes;
  } cases[] = {
      {"their own budget", size_t(1) << 20, 16 << 10},
      {"the page's budget", 16 << 10, size_t(1) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = std::make_shared<size_t>(100);
    {
      const auto kept = ClipStack::NewKeptClips(page, c.page_limit, c.max_bytes);
      ClipStack first, second;
      first.KeepClips(kept, false);
      EXPECT_EQ(clip(first), want);
      const size_t count = ClipStack::KeptClipCountForTesting(*kept);
      EXPECT_GT(count, 10u);
      EXPECT_LT(count, 300u);
      EXPECT_LE(*page, std::min(c.page_limit, c.max_bytes + 100));
      second.KeepClips(kept, true);
      const UInt64 before = ClipStack::ClipsTakenForTesting();
      EXPECT_EQ(clip(second), want);
      EXPECT_EQ(ClipStack::ClipsTakenForTesting() - before, count);
    }
    // Given back once nothing holds them.
    EXPECT_EQ(*page, 100u);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
