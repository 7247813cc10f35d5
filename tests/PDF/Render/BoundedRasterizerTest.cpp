// Coverage summed per pixel (DenseCoverage) against AGG's sorted sweep of
// the same path: the same bytes over the same box, for glyph-like and
// tangled paths, both fill rules, shaped covers and clip boxes; the
// rasteriser a thread keeps for its fills and strokes paints, after any
// earlier fill, what a new one paints.
#include <gtest/gtest.h>

#include <agg_gamma_functions.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PDF/Render/BoundedRasterizer.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

struct RasterSetup {
  agg::filling_rule_e rule = agg::fill_non_zero;
  int shaping = 0;  // 0 none, 1 threshold (no anti-aliasing), 2 power 1.7
  bool clip = false;
  double box[4] = {0, 0, 0, 0};
};

void Prepare(BoundedRasterizer& ras, const RasterSetup& setup) {
  if (setup.clip) ras.clip_box(setup.box[0], setup.box[1], setup.box[2], setup.box[3]);
  ras.filling_rule(setup.rule);
  if (setup.shaping == 1) ras.gamma(agg::gamma_threshold(0.5));
  if (setup.shaping == 2) ras.gamma(agg::gamma_power(1.7));
}

// The held ops: 0 move, 1 line, 2 close.
struct Op {
  int kind;
  double x, y;
};

void Add(BoundedRasterizer& ras, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    if (op.kind == 0) ras.move_to_d(op.x, op.y);
    if (op.kind == 1) ras.line_to_d(op.x, op.y);
    if (op.kind == 2) ras.close_polygon();
  }
}

// What the sweep gives over the box of the cells, as the glyph masks were
// made before.
bool Swept(const std::vector<Op>& ops, const RasterSetup& setup, int& x0, int& y0, int& w, int& h,
           std::vector<unsigned char>& covers, bool* by_winding = nullptr) {
  BoundedRasterizer ras;
  Prepare(ras, setup);
  Add(ras, ops);
  if (!ras.rewind_scanlines()) return false;
  if (by_winding) *by_winding = ras.SweptByWinding() || ras.SweptRowsByWinding();
  x0 = ras.min_x();
  y0 = ras.min_y();
  w = ras.max_x() - x0 + 1;
  h = ras.max_y() - y0 + 1;
  covers.assign(size_t(w) * size_t(h), 0);
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    unsigned spans = sl.num_spans();
    for (auto span = sl.begin(); spans; --spans, ++span)
      for (int i = 0; i < span->len; ++i) covers[size_t(sl.y() - y0) * w + size_t(span->x + i - x0)] = span->covers[i];
  }
  return true;
}

std::vector<Op> RandomPath(std::mt19937_64& random, int size) {
  std::uniform_real_distribution<double> coord(-2, size + 2);
  std::uniform_int_distribution<int> count(2, 14);
  std::vector<Op> ops;
  const int subpaths = 1 + static_cast<int>(random() % 3);
  for (int s = 0; s < subpaths; ++s) {
    ops.push_back({0, coord(random), coord(random)});
    const int n = count(random);
    for (int i = 0; i < n; ++i) ops.push_back({1, coord(random), coord(random)});
    // Some subpaths are closed, some left open, one line alone.
    if (random() % 3 != 0) ops.push_back({2, 0, 0});
  }
  return ops;
}

TEST(BoundedRasterizerTest, DenseCoverageIsTheSweptCoverage) {
  std::mt19937_64 random(3535);
  int made = 0, winding = 0;
  for (int i = 0; i < 6000; ++i) {
    RasterSetup setup;
    setup.rule = i % 2 ? agg::fill_even_odd : agg::fill_non_zero;
    setup.shaping = (i / 2) % 3;
    const int size = i % 7 == 0 ? 60 : 12;
    if (i % 5 == 0) {
      setup.clip = true;
      setup.box[0] = 1.5;
      setup.box[1] = 2.25;
      setup.box[2] = size - 3.75;
      setup.box[3] = size - 1;
    } else if (i % 5 == 1) {
      setup.clip = true;
      setup.box[0] = setup.box[1] = -4e6;
      setup.box[2] = setup.box[3] = 4e6;
    }
    const std::vector<Op> ops = RandomPath(random, size);
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<unsigned char> want;
    bool by_winding = false;
    const bool swept = Swept(ops, setup, x0, y0, w, h, want, &by_winding);

    BoundedRasterizer ras;
    Prepare(ras, setup);
    Add(ras, ops);
    int dx0 = 0, dy0 = 0;
    unsigned dw = 0, dh = 0;
    std::vector<unsigned char> got;
    const int result = ras.DenseCoverage(1 << 22, dx0, dy0, dw, dh, got);
    // Where the pieces' winding mixes, both leave the summed areas.
    if (by_winding) {
      ASSERT_EQ(result, -1) << i;
      ++winding;
      continue;
    }
    ASSERT_EQ(result, swept ? 1 : 0) << i;
    if (!swept) continue;
    ++made;
    ASSERT_EQ(dx0, x0) << i;
    ASSERT_EQ(dy0, y0) << i;
    ASSERT_EQ(int(dw), w) << i;
    ASSERT_EQ(int(dh), h) << i;
    ASSERT_EQ(got, want) << i;
  }
  // Random tangled paths mostly cross themselves with both signs under the
  // nonzero rule; the even-odd ones are all summed.
  EXPECT_GT(made, 3000);
  EXPECT_GT(made + winding, 5000);
}

// Paths at the edges of summing cells in place: lines AGG halves (16384
// pixels and longer), cells that cancel at the ends of a row, a path of no
// area, and boxes past what is summed in place, which go through AGG's
// stored cells; each against the sweep.
TEST(BoundedRasterizerTest, DenseCoverageAtTheEdgesOfSummingInPlace) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    bool clip;
  };
  std::vector<Op> zigzag;
  zigzag.push_back({0, 0.3, 0.4});
  for (int i = 1; i <= 40; ++i) zigzag.push_back({1, 0.3 + i * 500.25, i % 2 ? 3.6 : 0.4});
  zigzag.push_back({1, 0.3, 3.9});
  zigzag.push_back({2, 0, 0});
  std::vector<Op> ring;
  for (double r : {400.0, 380.5}) {
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
      const double a = (r > 390 ? 1 : -1) * i * 6.283185307179586 / steps;
      ring.push_back({i == 0 ? 0 : 1, 420.3 + r * std::cos(a), 410.6 + r * std::sin(a)});
    }
    ring.push_back({2, 0, 0});
  }
  const Case cases[] = {
      {"a line longer than AGG takes whole", {{0, 0.5, 0.25}, {1, 20000.75, 3.5}, {1, 10.25, 3.75}, {2, 0, 0}}, false},
      {"the same leaving a clip box", {{0, -3000.5, 0.25}, {1, 20000.75, 3.5}, {1, 10.25, 3.75}, {2, 0, 0}}, true},
      {"a wide zigzag", zigzag, false},
      {"a line there and back", {{0, 1.3, 1.2}, {1, 6.7, 4.9}, {1, 1.3, 1.2}, {2, 0, 0}}, false},
      {"lines drawn before any move, from the origin", {{2, 0, 0}, {1, 15.5, 13.25}, {1, 19.75, 18.5}, {2, 0, 0}}, false},
      {"a triangle and its mirror",
       {{0, 2.3, 1.2}, {1, 9.7, 5.9}, {1, 2.1, 7.3}, {2, 0, 0}, {0, 2.3, 1.2}, {1, 2.1, 7.3}, {1, 9.7, 5.9}, {2, 0, 0}},
       false},
      {"a box larger than is summed in place", ring, false},
      {"the same cut by a clip box", ring, true},
  };
  for (const Case& c : cases)
    for (int rule = 0; rule < 2; ++rule) {
      RasterSetup setup;
      setup.rule = rule ? agg::fill_even_odd : agg::fill_non_zero;
      if (c.clip) {
        setup.clip = true;
        setup.box[0] = -200.5;
        setup.box[1] = 1.25;
        setup.box[2] = 15000.5;
        setup.box[3] = 700.75;
      }
      int x0 = 0, y0 = 0, w = 0, h = 0;
      std::vector<unsigned char> want;
      bool by_winding = false;
      const bool swept = Swept(c.ops, setup, x0, y0, w, h, want, &by_winding);
      // Twice on one rasteriser: the sums it keeps must be clear again.
      BoundedRasterizer ras;
      for (int round = 0; round < 2; ++round) {
        Prepare(ras, setup);
        Add(ras, c.ops);
        int dx0 = 0, dy0 = 0;
        unsigned dw = 0, dh = 0;
        std::vector<unsigned char> got;
        ASSERT_EQ(ras.DenseCoverage(1 << 22, dx0, dy0, dw, dh, got), by_winding ? -1 : swept ? 1 : 0) << c.what;
        if (by_winding) {
          // Left to the sweep, with the sums clear for the next path.
          ras.reset();
          continue;
        }
        if (!swept) continue;
        EXPECT_EQ(dx0, x0) << c.what;
        EXPECT_EQ(dy0, y0) << c.what;
        EXPECT_EQ(int(dw), w) << c.what;
        EXPECT_EQ(int(dh), h) << c.what;
        EXPECT_TRUE(got == want) << c.what << " round " << round;
      }
    }
}

TEST(BoundedRasterizerTest, DenseCoverageLeavesLargeAndDeepPathsToTheSweep) {
  // A box over the bound is left to the sweep, which still has the path;
  // a wide shape of few edges is not taken as dense at all.
  {
    BoundedRasterizer ras;
    ras.move_to_d(0, 0);
    ras.line_to_d(3000, 0);
    ras.line_to_d(3000, 3000);
    ras.close_polygon();
    EXPECT_FALSE(ras.DenseFits(1 << 22));
    int x0, y0;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> covers;
    EXPECT_EQ(ras.DenseCoverage(1 << 20, x0, y0, w, h, covers), -1);
    EXPECT_EQ(w, 0u);
    ASSERT_TRUE(ras.rewind_scanlines());
    EXPECT_EQ(ras.max_x(), 3000);
  }
  // Many edges in a small box are.
  {
    BoundedRasterizer ras;
    for (int i = 0; i < 40; ++i) {
      ras.move_to_d(i * 2, 0);
      ras.line_to_d(i * 2 + 2, 0);
      ras.line_to_d(i * 2 + 1, 4);
      ras.close_polygon();
    }
    EXPECT_TRUE(ras.DenseFits(1 << 22));
    EXPECT_FALSE(ras.DenseFits(100));
  }
  // A path that retraces one row thousands of times goes to the sweep,
  // which takes the winding of its repeated edges (or would sum it wide),
  // and the rasteriser still sweeps it after the ask.
  {
    BoundedRasterizer ras;
    for (int i = 0; i < 5000; ++i) {
      ras.move_to_d(0, 0);
      ras.line_to_d(8, 0.5);
      ras.line_to_d(0, 1);
      ras.close_polygon();
    }
    int x0, y0;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> covers;
    EXPECT_EQ(ras.DenseCoverage(1 << 22, x0, y0, w, h, covers), -1);
    EXPECT_TRUE(ras.rewind_scanlines());
    EXPECT_TRUE(ras.SweptWide() || ras.SweptByWinding());
  }
  // Fewer edges than a row could stack, but long enough to make more cells
  // than AGG keeps: summed wide too.
  {
    BoundedRasterizer ras;
    for (int i = 0; i < 1000; ++i) {
      ras.move_to_d(0, i * 0.5);
      ras.line_to_d(2500, i * 0.5 + 0.25);
      ras.line_to_d(0, i * 0.5 + 2000);
      ras.close_polygon();
    }
    int x0, y0;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> covers;
    EXPECT_EQ(ras.DenseCoverage(1 << 30, x0, y0, w, h, covers), -1);
    EXPECT_TRUE(ras.rewind_scanlines());
    EXPECT_TRUE(ras.SweptWide());
  }
  // Nothing held makes nothing.
  {
    BoundedRasterizer ras;
    int x0, y0;
    unsigned w = 0, h = 0;
    std::vector<unsigned char> covers;
    EXPECT_EQ(ras.DenseCoverage(1 << 22, x0, y0, w, h, covers), 0);
  }
}

// Whether a held path may make more cells than a bound, against the sum
// over its edges: for few edges in a small box, for many edges across a
// large one, and for a path that grows after its box was asked for (by
// DenseFits), whose answer follows the grown path, also after a reset.
TEST(BoundedRasterizerTest, MayExceedCellsFollowsTheHeldPath) {
  const auto edge_sum = [](const std::vector<std::pair<double, double>>& pts) {
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      sum += std::fabs(b.first - a.first) + std::fabs(b.second - a.second) + 2;
    }
    return sum;
  };
  const auto hold = [](BoundedRasterizer& ras, const std::vector<std::pair<double, double>>& pts) {
    for (size_t i = 0; i < pts.size(); ++i)
      i == 0 ? ras.move_to_d(pts[i].first, pts[i].second) : ras.line_to_d(pts[i].first, pts[i].second);
    ras.close_polygon();
  };
  std::vector<std::pair<double, double>> glyph, zigzag;
  for (int i = 0; i < 24; ++i) {
    const double a = i * 2 * 3.14159265358979323846 / 24;
    glyph.push_back({20.3 + 5 * std::cos(a), 20.7 + 6 * std::sin(a)});
  }
  for (int i = 0; i < 400; ++i) zigzag.push_back({i * 0.5, i % 2 ? 900.0 : 0.25});
  struct Case {
    const char* what;
    const std::vector<std::pair<double, double>>* pts;
    double cells;
  } cases[] = {
      {"a glyph under the bound", &glyph, 1 << 16},
      {"a glyph over a small bound", &glyph, edge_sum(glyph) - 1},
      {"a glyph at its sum", &glyph, edge_sum(glyph)},
      {"a zigzag over the bound", &zigzag, 1 << 16},
      {"a zigzag under a large bound", &zigzag, 1 << 20},
  };
  for (const Case& c : cases) {
    BoundedRasterizer ras;
    hold(ras, *c.pts);
    EXPECT_EQ(ras.MayExceedCells(c.cells), !(edge_sum(*c.pts) <= c.cells)) << c.what;
  }
  {
    BoundedRasterizer ras;
    hold(ras, glyph);
    EXPECT_TRUE(ras.DenseFits(1 << 22));
    EXPECT_FALSE(ras.MayExceedCells(1 << 16));
    hold(ras, zigzag);
    EXPECT_TRUE(ras.MayExceedCells(1 << 16)) << "the box asked for before the path grew";
    ras.reset();
    hold(ras, glyph);
    EXPECT_FALSE(ras.MayExceedCells(1 << 16)) << "the box of the path before the reset";
  }
  {
    // Paths of few points in a small box whose edges the box does not
    // bound: a point not a number after the first (the box leaves it out,
    // the sum is not a number), and a path that starts with a line, whose
    // first edge comes from the origin.
    const double nan = std::nan("");
    struct Odd {
      const char* what;
      bool starts_with_move;
      std::vector<std::pair<double, double>> pts;
    } odd[] = {
        {"not a number after the first point", true, {{0, 0}, {nan, 4}, {4, 4}}},
        {"not a number first", true, {{nan, 0}, {4, 4}, {0, 4}}},
        {"a line first, far from the origin", false, {{20000, 20000}, {20001, 20000}, {20001, 20001}}},
    };
    for (const Odd& c : odd) {
      BoundedRasterizer ras;
      for (size_t i = 0; i < c.pts.size(); ++i)
        i == 0 && c.starts_with_move ? ras.move_to_d(c.pts[i].first, c.pts[i].second)
                                     : ras.line_to_d(c.pts[i].first, c.pts[i].second);
      ras.close_polygon();
      EXPECT_TRUE(ras.MayExceedCells(1 << 16)) << c.what;
    }
  }
}

// Fills and strokes one after another on a thread, which reuses one
// rasteriser for them (and a stroker and its path's vertex blocks for the
// strokes), against each drawn alone on a thread of its own: a cover
// shaping (gamma, no anti-aliasing), a fill rule, a path, or a stroke's
// caps, joins and dashes left by one must not reach the next, and a path
// too large to keep memory for must not change what follows it.
TEST(BoundedRasterizerTest, KeptRasterizerPaintsAsANewOne) {
  constexpr UInt32 kW = 160, kH = 120;
  struct Case {
    bool anti_alias;
    double gamma;
    FillRule rule;
    bool stroke;
    bool huge;
    Int32 cap = 0, join = 0;
    bool dashed = false;
  };
  const Case cases[] = {
      {true, 0, FillRule::kNonZero, false, false}, {true, 2.2, FillRule::kNonZero, false, false},
      {true, 0, FillRule::kEvenOdd, false, false}, {false, 0, FillRule::kNonZero, false, false},
      {true, 0, FillRule::kNonZero, true, false},  {true, 0.6, FillRule::kNonZero, true, false},
      {true, 0, FillRule::kNonZero, false, true},  {true, 0, FillRule::kEvenOdd, true, false},
      {true, 0, FillRule::kNonZero, true, false, 1, 1, true},
      {true, 0, FillRule::kNonZero, true, false, 2, 2, false},
      {true, 0, FillRule::kNonZero, true, true, 1, 0, false},
      {true, 0, FillRule::kNonZero, true, true, 0, 2, true},
  };
  auto draw = [&](const Case& c) {
    std::vector<UChar> page(size_t(kW) * kH * 4, 255);
    Surface surface(page.data(), kW, kH, kW * 4, SurfaceKind::kBGRA);
    surface.SetAntiAliasing(c.anti_alias);
    surface.SetGamma(c.gamma);
    PathData path;
    if (c.huge) {
      // Zigzags over the whole surface: far more cells than are kept; for
      // a stroke, narrow ones of far more vertices than are kept.
      const int n = c.stroke ? 5000 : 400;
      const double left = c.stroke ? 40.3 : 0.3, right = c.stroke ? 52.6 : kW - 0.6;
      path.MoveTo(left, 0.2);
      for (int i = 0; i < n; ++i) path.LineTo(i % 2 ? left : right, 0.2 + i * (kH - 0.5) / n);
      if (!c.stroke) path.Close();
    }
    // Two overlapping rings, so that the fill rule shows.
    for (double cx : {60.3, 84.7}) {
      const double k = 0.5523 * 30;
      path.MoveTo(cx + 30, 60.4);
      path.CurveTo(cx + 30, 60.4 + k, cx + k, 90.4, cx, 90.4);
      path.CurveTo(cx - k, 90.4, cx - 30, 60.4 + k, cx - 30, 60.4);
      path.CurveTo(cx - 30, 60.4 - k, cx - k, 30.4, cx, 30.4);
      path.CurveTo(cx + k, 30.4, cx + 30, 60.4 - k, cx + 30, 60.4);
      path.Close();
    }
    const DeviceColor color = DeviceColor::RGB(0.1, 0.4, 0.8);
    if (c.stroke) {
      Surface::StrokeStyle style;
      style.width = c.huge ? 0.7 : 3.3;
      style.cap = c.cap;
      style.join = c.join;
      if (c.dashed) style.dashes = {7, 3.5};
      surface.StrokePath(path, Common::Matrix2D(), style, color);
    } else {
      surface.FillPath(path, Common::Matrix2D(), c.rule, color);
    }
    return page;
  };
  std::vector<std::vector<UChar>> alone;
  for (const Case& c : cases) {
    std::vector<UChar> page;
    std::thread([&] { page = draw(c); }).join();
    alone.push_back(std::move(page));
  }
  // Every case after every other, on this thread.
  for (size_t before = 0; before < std::size(cases); ++before)
    for (size_t i = 0; i < std::size(cases); ++i) {
      draw(cases[before]);
      EXPECT_TRUE(draw(cases[i]) == alone[i]) << before << " then " << i;
    }
  for (size_t i = 0; i + 1 < std::size(cases); ++i) EXPECT_FALSE(alone[i] == alone[i + 1]) << i;
}

// Edges 16384 pixels wide or more, which AGG's cells count twice (halves and
// whole), against the exact area of the shape, through every way coverage
// is counted: AGG's sweep, the wide sums of a stacked path, and the dense
// sums in place and through sorted cells, with and without a clip box
// cutting the shape's ends. Coverage is summed, not kept as a bitmap.
struct LongEdgeShape {
  const char* name;
  double length;  // width of the slanted edges
  bool rule;      // a thin band tilted by two pixels, else a triangle
  bool reversed;
  agg::filling_rule_e fill;
};

// The shape's corners from (2.25, 1.5), `height` pixels high.
std::vector<std::pair<double, double>> LongEdgeCorners(const LongEdgeShape& s, double height) {
  const double x0 = 2.25, y0 = 1.5, l = s.length;
  std::vector<std::pair<double, double>> pts;
  if (s.rule)
    pts = {{x0, y0}, {x0 + l, y0 + 2}, {x0 + l, y0 + 2 + height}, {x0, y0 + height}};
  else
    pts = {{x0, y0}, {x0 + l, y0}, {x0 + l, y0 + height}};
  if (s.reversed) std::reverse(pts.begin(), pts.end());
  return pts;
}

// The area of a convex polygon cut to a box (x0, y0, x1, y1).
double CutArea(std::vector<std::pair<double, double>> pts, const double box[4]) {
  for (int side = 0; side < 4; ++side) {
    std::vector<std::pair<double, double>> out;
    // Distance inside the side's line; positive is kept.
    auto inside = [&](const std::pair<double, double>& p) {
      switch (side) {
        case 0: return p.first - box[0];
        case 1: return p.second - box[1];
        case 2: return box[2] - p.first;
        default: return box[3] - p.second;
      }
    };
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      const double da = inside(a), db = inside(b);
      if (da >= 0) out.push_back(a);
      if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        out.push_back({a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
      }
    }
    pts = std::move(out);
  }
  double twice = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % pts.size()];
    twice += a.first * b.second - b.first * a.second;
  }
  return std::fabs(twice) / 2;
}

// The part of a pixel a cover stands for: 256ths, full at 255.
double PixelPart(unsigned cover) { return cover >= 255 ? 1 : cover / 256.0; }

double SweptCoverage(BoundedRasterizer& ras) {
  double sum = 0;
  if (!ras.rewind_scanlines()) return 0;
  // Spans of 32-bit places: the narrow scanline's hold 32767 pixels.
  agg::scanline32_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    unsigned spans = sl.num_spans();
    for (auto span = sl.begin(); spans; --spans, ++span)
      for (int i = 0; i < span->len; ++i) sum += PixelPart(span->covers[i]);
  }
  return sum;
}

TEST(BoundedRasterizerTest, LongEdgesCoverTheirArea) {
  const LongEdgeShape shapes[] = {
      {"triangle 16000", 16000, false, false, agg::fill_non_zero},
      {"triangle 17000", 17000, false, false, agg::fill_non_zero},
      {"triangle 40000", 40000, false, false, agg::fill_non_zero},
      {"band 20000", 20000, true, false, agg::fill_non_zero},
      {"triangle 17000 reversed", 17000, false, true, agg::fill_non_zero},
      {"triangle 40000 reversed", 40000, false, true, agg::fill_non_zero},
      {"band 20000 reversed", 20000, true, true, agg::fill_non_zero},
      {"triangle 17000 even-odd", 17000, false, false, agg::fill_even_odd},
      {"band 20000 reversed even-odd", 20000, true, true, agg::fill_even_odd},
  };
  for (const LongEdgeShape& s : shapes) {
    // A short shape is summed in place, a tall one through sorted cells.
    for (double height : {3.5, 24.0}) {
      for (bool clip : {false, true}) {
        const auto pts = LongEdgeCorners(s, height);
        // The clip box cuts 200 pixels off each end: the edges stay long.
        double box[4] = {-1e6, -1e6, 1e6, 1e6};
        if (clip) {
          box[0] = 2.25 + 200;
          box[1] = -10;
          box[2] = 2.25 + s.length - 200;
          box[3] = height + 20;
        }
        const double want = CutArea(pts, box);
        // AGG steps an edge through a pixel in 256ths of its height, so each
        // pixel along a slanted edge may be off by about a 256th: that many
        // pixels' worth at most, 0.4 % of these shapes (an edge counted
        // twice is off by several per cent).
        const double slanted = (s.rule ? 2 : 1) * (clip ? s.length - 400 : s.length);
        const double tolerance = 4 + slanted / 256;
        auto fill = [&](BoundedRasterizer& ras, int copies) {
          if (clip) ras.clip_box(box[0], box[1], box[2], box[3]);
          ras.filling_rule(s.fill);
          // Copies alternately drawn backwards cancel out but one.
          for (int c = 0; c < copies; ++c) {
            if (c % 2 == 0) {
              ras.move_to_d(pts[0].first, pts[0].second);
              for (size_t i = 1; i < pts.size(); ++i) ras.line_to_d(pts[i].first, pts[i].second);
            } else {
              ras.move_to_d(pts.back().first, pts.back().second);
              for (size_t i = pts.size() - 1; i-- > 0;) ras.line_to_d(pts[i].first, pts[i].second);
            }
            ras.close_polygon();
          }
        };
        const std::string what = std::string(s.name) + (clip ? ", clipped" : "") + ", height " + std::to_string(height);
        {
          BoundedRasterizer ras;
          fill(ras, 1);
          EXPECT_NEAR(SweptCoverage(ras), want, tolerance) << what << ", swept";
        }
        {
          BoundedRasterizer ras;
          fill(ras, 1);
          int x0 = 0, y0 = 0;
          unsigned w = 0, h = 0;
          std::vector<unsigned char> covers;
          ASSERT_EQ(ras.DenseCoverage(1 << 24, x0, y0, w, h, covers), 1) << what;
          double sum = 0;
          for (unsigned char c : covers) sum += PixelPart(c);
          EXPECT_NEAR(sum, want, tolerance) << what << ", dense";
        }
        if (height < 10) {
          // Enough copies for more cells than AGG is left to keep.
          const double cells = 2 * (clip ? s.length - 400 : s.length);
          int copies = std::max(65, static_cast<int>(3.5e6 / cells) + 1);
          copies |= 1;
          BoundedRasterizer ras;
          fill(ras, copies);
          EXPECT_NEAR(SweptCoverage(ras), want, tolerance) << what << ", wide";
          // Copies of one edge are swept by their winding.
          EXPECT_TRUE(ras.SweptWide() || ras.SweptByWinding()) << what;
        }
      }
    }
  }
}

// The look for repeated edges takes every edge a path makes: those a move
// or the path's end closes, those from a path that starts with a line
// (from the origin), and those of open subpaths; a path with one is swept
// by winding, one whose edges differ is not.
TEST(BoundedRasterizerTest, RepeatedEdgesAreFoundAmongEveryKindOfEdge) {
  const Op a{0, 3.3, 2.1}, b{0, 21.7, 9.6}, c{0, 8.4, 27.9}, d{0, 30.2, 24.5};
  auto move = [](Op p) { return Op{0, p.x, p.y}; };
  auto line = [](Op p) { return Op{1, p.x, p.y}; };
  const Op close{2, 0, 0};
  struct Case {
    const char* name;
    std::vector<Op> ops;
    bool repeated;
  };
  const Case cases[] = {
      // c to a: a line, and the edge that closes the first subpath at the
      // next move.
      {"closed at a move", {move(a), line(b), line(c), move(c), line(a), line(d)}, true},
      // c to a: a line, and the edge that closes the path at its end.
      {"closed at the end", {move(c), line(a), line(d), move(a), line(b), line(c)}, true},
      {"closed by a close", {move(a), line(b), line(c), close, move(c), line(a), line(d), close}, true},
      // From the origin, twice: the first with no move before it.
      {"from the origin", {line(b), line(c), move(Op{0, 0, 0}), line(b), line(d), close}, true},
      {"all different",
       {move(a), line(b), line(c), close, move(Op{0, 70.2, 24.5}), line(Op{0, 74.1, 3.2}), line(Op{0, 61.7, 9.6}), close},
       false},
      // a to c, then c to a: the same line the other way.
      {"opposite ways", {move(a), line(b), line(c), move(a), line(c), line(d)}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BoundedRasterizer ras;
    Prepare(ras, RasterSetup());
    Add(ras, k.ops);
    ASSERT_TRUE(ras.rewind_scanlines());
    EXPECT_EQ(ras.SweptByWinding(), k.repeated);
  }
}

// Under the nonzero rule a pixel is covered as far as the union of the
// path's pieces covers it, whatever edges lie on top of each other: a
// piece drawn twice, a stroke outline repeated, two pieces of opposite
// turn sharing an edge, covers what one piece (or the joined outline)
// covers. Summing the edges' areas, the half-covered pixels along such
// edges came out full or empty.
TEST(BoundedRasterizerTest, RepeatedEdgesCoverAsTheUnionOfThePieces) {
  const std::vector<Op> triangle = {{0, 2.3, 3.7}, {1, 40.2, 9.1}, {1, 11.5, 37.9}, {2, 0, 0}};
  // A stroke-like band with a bend, its outline as a stroker gives it.
  const std::vector<Op> band = {{0, 3.1, 4.2},  {1, 30.7, 12.9}, {1, 14.4, 35.3}, {1, 12.1, 33.6},
                                {1, 27.2, 14.8}, {1, 2.3, 6.9},  {2, 0, 0}};
  // Two triangles on either side of the slanted edge (5.3, 2.1)-(31.7, 30.6),
  // each running along it in the same direction, and the quadrilateral they
  // make together.
  const std::vector<Op> halves = {{0, 5.3, 2.1}, {1, 31.7, 30.6}, {1, 33.2, 4.4}, {2, 0, 0},
                                  {0, 5.3, 2.1}, {1, 31.7, 30.6}, {1, 4.1, 29.8}, {2, 0, 0}};
  const std::vector<Op> joined = {{0, 5.3, 2.1}, {1, 33.2, 4.4}, {1, 31.7, 30.6}, {1, 4.1, 29.8}, {2, 0, 0}};
  // Thin triangles from one point, in shuffled order: their edges, taken in
  // the order of their tops, cross the first sub-rows far from sorted, and
  // many cross each other further down.
  std::vector<Op> fan;
  {
    std::mt19937_64 random(68);
    std::vector<int> order(60);
    for (int i = 0; i < 60; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
      const double x = 1.5 + 0.62 * i;
      fan.push_back({0, 20.3, 1.7});
      fan.push_back({1, x, 38.2 - 0.1 * (i % 7)});
      fan.push_back({1, 40.1 - x, 39.4});
      fan.push_back({2, 0, 0});
    }
  }
  auto twice = [](const std::vector<Op>& ops) {
    std::vector<Op> out = ops;
    out.insert(out.end(), ops.begin(), ops.end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Op> once, over;
    bool clip;
  };
  const Case cases[] = {
      {"triangle twice", triangle, twice(triangle), false},
      {"triangle twice, clipped", triangle, twice(triangle), true},
      {"band twice", band, twice(band), false},
      {"band three times", band, [&] { auto o = twice(band); o.insert(o.end(), band.begin(), band.end()); return o; }(),
       false},
      {"halves sharing an edge", joined, halves, false},
      {"crossing fan twice", fan, twice(fan), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterSetup setup;
    if (c.clip) {
      setup.clip = true;
      setup.box[0] = 6.25;
      setup.box[1] = 5.5;
      setup.box[2] = 30.75;
      setup.box[3] = 30;
    }
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<unsigned char> want;
    ASSERT_TRUE(Swept(c.once, setup, x0, y0, w, h, want));
    int gx0 = 0, gy0 = 0, gw = 0, gh = 0;
    std::vector<unsigned char> got;
    ASSERT_TRUE(Swept(c.over, setup, gx0, gy0, gw, gh, got));
    // The repeated path is swept by winding, each cover within two levels
    // of the area AGG finds for one piece (they were 128 apart).
    int worst = 0, differ = 0;
    for (int y = std::min(y0, gy0); y < std::max(y0 + h, gy0 + gh); ++y) {
      for (int x = std::min(x0, gx0); x < std::max(x0 + w, gx0 + gw); ++x) {
        auto at = [&](const std::vector<unsigned char>& v, int bx, int by, int bw, int bh) {
          return x >= bx && x < bx + bw && y >= by && y < by + bh ? int(v[size_t(y - by) * bw + size_t(x - bx)]) : 0;
        };
        const int d = std::abs(at(want, x0, y0, w, h) - at(got, gx0, gy0, gw, gh));
        worst = std::max(worst, d);
        differ += d > 0;
      }
    }
    EXPECT_LE(worst, 2) << differ << " pixels differ";

    // The dense coverage leaves such a path to the sweep.
    BoundedRasterizer ras;
    Prepare(ras, setup);
    Add(ras, c.over);
    int dx0 = 0, dy0 = 0;
    unsigned dw = 0, dh = 0;
    std::vector<unsigned char> dense;
    EXPECT_EQ(ras.DenseCoverage(1 << 22, dx0, dy0, dw, dh, dense), -1);
  }
  // Under the even-odd rule a piece drawn twice is empty, its edges too.
  RasterSetup even_odd;
  even_odd.rule = agg::fill_even_odd;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<unsigned char> covers;
  if (Swept(twice(triangle), even_odd, x0, y0, w, h, covers)) {
    EXPECT_EQ(*std::max_element(covers.begin(), covers.end()), 0);
  }
}

// A stroke drawn twice over itself, through the surface's stroker at a
// page's scale: as one stroke, where the stroke outlines' coinciding edges
// made 115 pixels of 150 dpi full or empty.
TEST(BoundedRasterizerTest, AStrokeDrawnTwiceOverItselfPaintsAsOnce) {
  constexpr int kW = 420, kH = 420;
  auto draw = [&](int copies, double width, Int32 join) {
    std::vector<UChar> buffer(size_t(kW) * kH * 4, 255);
    Surface surface(buffer.data(), kW, kH, kW * 4, SurfaceKind::kBGRA);
    PathData path;
    for (int c = 0; c < copies; ++c) {
      path.MoveTo(20.3, 30.7);
      path.LineTo(180.2, 60.1);
      path.LineTo(40.5, 170.9);
      path.CurveTo(90.1, 200.3, 150.2, 160.4, 150.6, 120.4);
    }
    Surface::StrokeStyle style;
    style.width = width;
    style.join = join;
    // 150 dpi, the page's y upward.
    surface.StrokePath(path, Common::Matrix2D(150.0 / 72, 0, 0, -150.0 / 72, 0, kH), style,
                       DeviceColor::RGB(0, 0, 1));
    return buffer;
  };
  for (const auto& [width, join] : {std::pair<double, Int32>{3.3, 0}, {0.7, 1}, {12.0, 2}}) {
    SCOPED_TRACE(std::to_string(width));
    const std::vector<UChar> once = draw(1, width, join), twice = draw(2, width, join);
    // Off by more than two levels only where one stroke's own outline
    // crosses itself (the wide stroke's inner join), whose pixels its area
    // sums count twice too.
    int unlike = 0, painted = 0;
    for (size_t i = 0; i < once.size(); i += 4) {
      painted += once[i + 2] < 128;
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(once[i + k]) - int(twice[i + k])));
      unlike += d > 2;
    }
    EXPECT_GT(painted, 500);
    EXPECT_LE(unlike, 2);
  }
}

// Pieces of one path that overlap along part of an edge, or meet there
// with opposite orientations: each pixel the shared stretch runs through
// is covered as far as the pieces' union covers it. Summed areas made the
// first kind full where half is covered, and left the second kind empty
// (a seam) where the pixel is covered whole. Each case at a scale where
// the path is swept, and small, where it would be summed per pixel; and a
// glyph mask the same way.
TEST(BoundedRasterizerTest, PiecesSharingPartOfAnEdgeCoverAsTheirUnion) {
  // A quadrilateral from its corners, in order.
  auto quad = [](std::vector<Op>& ops, std::initializer_list<std::pair<double, double>> pts) {
    bool first = true;
    for (const auto& [x, y] : pts) {
      ops.push_back({first ? 0 : 1, x, y});
      first = false;
    }
    ops.push_back({2, 0, 0});
  };
  // The shared line runs through the centre of pixel (cx, cy) at `angle`;
  // the pieces lie `side` pixels to its left (both) or one each side, and
  // cover [-along, along/4] and [-along/4, along] of it.
  struct Case {
    const char* name;
    double angle;  // degrees
    bool opposite;  // the second piece on the other side, turning the other way
    double want;  // the centre pixel's part
  };
  const Case cases[] = {
      {"upright edges overlapping", 90, false, 0.5},
      {"level edges overlapping", 0, false, 0.5},
      {"slanted edges overlapping", 30, false, 0.5},
      {"upright pieces meeting", 90, true, 1.0},
      {"slanted pieces meeting", 30, true, 1.0},
  };
  for (const double scale : {1.0, 12.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scale > 1 ? ", large" : ", small"));
      const double cx = scale > 1 ? 480.5 : 40.5, cy = cx, along = 20 * scale, side = 6 * scale;
      const double a = c.angle * 3.14159265358979 / 180, ux = std::cos(a), uy = std::sin(a);
      // The left of the line's direction, in y-down pixels.
      const double nx = uy, ny = -ux;
      auto at = [&](double t, double s) { return std::make_pair(cx + ux * t + nx * s, cy + uy * t + ny * s); };
      std::vector<Op> ops;
      // The first piece: along the line from -along to along/4, then back
      // on its left: its edge on the line runs backwards.
      quad(ops, {at(-along, 0), at(-along, side), at(along / 4, side), at(along / 4, 0)});
      if (c.opposite)
        quad(ops, {at(-along / 4, 0), at(along, 0), at(along, -side), at(-along / 4, -side)});
      else
        quad(ops, {at(-along / 4, 0), at(-along / 4, side), at(along, side), at(along, 0)});
      RasterSetup setup;
      int x0 = 0, y0 = 0, w = 0, h = 0;
      std::vector<unsigned char> covers;
      ASSERT_TRUE(Swept(ops, setup, x0, y0, w, h, covers));
      const int px = static_cast<int>(cx), py = static_cast<int>(cy);
      ASSERT_TRUE(px >= x0 && px < x0 + w && py >= y0 && py < y0 + h);
      const double part = PixelPart(covers[size_t(py - y0) * size_t(w) + size_t(px - x0)]);
      EXPECT_NEAR(part, c.want, 0.02);

      // The same path as a glyph mask, whose search for repeated edges
      // looks at level and upright ones only.
      if (scale > 1) continue;
      PathData path;
      for (const Op& op : ops) {
        if (op.kind == 0) path.MoveTo(op.x, op.y);
        if (op.kind == 1) path.LineTo(op.x, op.y);
        if (op.kind == 2) path.Close();
      }
      std::vector<UChar> buffer(size_t(4) * 100 * 100, 255);
      Surface surface(buffer.data(), 100, 100, 400, SurfaceKind::kBGRA);
      Surface::CoverageMask mask;
      ASSERT_TRUE(surface.PathCoverage(path, mask));
      ASSERT_TRUE(px >= mask.x0 && px < mask.x0 + Int32(mask.width) && py >= mask.y0 &&
                  py < mask.y0 + Int32(mask.height));
      EXPECT_NEAR(PixelPart(mask.covers[size_t(py - mask.y0) * mask.width + size_t(px - mask.x0)]), c.want, 0.02);
    }
  }
}

// The coverage the renderer paints a path with: summed per pixel where
// DenseCoverage takes it, else swept, over the box [bx, bx + bw) ×
// [by, by + bh).
std::vector<double> Painted(const std::vector<Op>& ops, int bx, int by, int bw, int bh, bool* dense = nullptr,
                            size_t* rows_by_winding = nullptr) {
  std::vector<double> out(size_t(bw) * size_t(bh), 0.0);
  BoundedRasterizer ras;
  Add(ras, ops);
  int x0 = 0, y0 = 0;
  unsigned w = 0, h = 0;
  std::vector<unsigned char> covers;
  const int made = ras.DenseCoverage(1 << 22, x0, y0, w, h, covers);
  if (dense) *dense = made == 1;
  auto put = [&](int x, int y, unsigned char c) {
    if (x >= bx && x < bx + bw && y >= by && y < by + bh) out[size_t(y - by) * size_t(bw) + size_t(x - bx)] = PixelPart(c);
  };
  if (made == 1) {
    for (unsigned r = 0; r < h; ++r)
      for (unsigned c = 0; c < w; ++c) put(x0 + int(c), y0 + int(r), covers[size_t(r) * w + c]);
    return out;
  }
  if (made < 0 && ras.rewind_scanlines()) {
    agg::scanline_u8 sl;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span)
        for (int i = 0; i < span->len; ++i) put(span->x + i, sl.y(), span->covers[i]);
    }
  }
  if (rows_by_winding) *rows_by_winding = ras.RowsSweptByWinding();
  return out;
}

// A `len` by `wide` rectangle turned `angle` degrees about (cx, cy), from
// `from` to `from + wide` along its normal, as one closed subpath.
void TurnedRectangle(std::vector<Op>& ops, double cx, double cy, double angle, double len, double from, double wide) {
  const double a = angle * 3.14159265358979 / 180, ux = std::cos(a), uy = std::sin(a);
  const double corners[4][2] = {{-len / 2, from}, {len / 2, from}, {len / 2, from + wide}, {-len / 2, from + wide}};
  for (int i = 0; i < 4; ++i)
    ops.push_back({i == 0 ? 0 : 1, cx + ux * corners[i][0] - uy * corners[i][1], cy + uy * corners[i][0] + ux * corners[i][1]});
  ops.push_back({2, 0, 0});
}

// A shape drawn twice in one path, the copy a fraction of a pixel beside
// it in the same sense, covers each pixel as far as the two copies' union
// does: at the corners both copies' edges enter and leave a pixel through
// the same sides, so the cover at its sides stays within one step while
// the summed areas counted the sliver they share twice (the turned
// rectangle below, 0.3 px apart: its top corner pixel 0.85 covered where
// the union covers 0.54, and mutool draws 0.54). Its union is one
// rectangle as wide as both. Large and small (summed per pixel) shapes, at
// several angles.
TEST(BoundedRasterizerTest, AShapeDrawnTwiceAFractionOfAPixelApartCoversAsItsUnion) {
  for (const double angle : {30.0, 80.0, 137.0}) {
    for (const double shift : {0.05, 0.3}) {
      for (const double size : {1.0, 6.0}) {
        SCOPED_TRACE(std::to_string(angle) + " degrees, " + std::to_string(shift) + " apart, size " +
                     std::to_string(size));
        const double cx = 40.37 * size, cy = 40.21 * size, len = 36 * size, wide = 30 * size;
        std::vector<Op> twice, both;
        TurnedRectangle(twice, cx, cy, angle, len, -wide / 2, wide);
        TurnedRectangle(twice, cx, cy, angle, len, -wide / 2 + shift, wide);
        TurnedRectangle(both, cx, cy, angle, len, -wide / 2, wide + shift);
        const int bx = int(cx - 0.75 * len - 2), by = int(cy - 0.75 * len - 2), bw = int(1.5 * len) + 4;
        const std::vector<double> got = Painted(twice, bx, by, bw, bw), want = Painted(both, bx, by, bw, bw);
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
        EXPECT_LE(worst, 0.03);
      }
    }
  }
  // The corner of the case above, against the part mutool draws.
  std::vector<Op> twice;
  TurnedRectangle(twice, 40.37, 40.21, 30, 36, -15, 30);
  TurnedRectangle(twice, 40.37, 40.21, 30, 36, -14.7, 30);
  EXPECT_NEAR(Painted(twice, 32, 18, 1, 1)[0], (255 - 117) / 255.0, 0.03);

  // Filled by a surface, as a path and as glyph outlines, which keep their
  // summed areas as glyph masks do.
  PathData path;
  for (const Op& op : twice) {
    if (op.kind == 0) path.MoveTo(op.x, op.y);
    if (op.kind == 1) path.LineTo(op.x, op.y);
    if (op.kind == 2) path.Close();
  }
  for (const bool glyphs : {false, true}) {
    SCOPED_TRACE(glyphs ? "glyph outlines" : "a path");
    std::vector<UChar> buffer(size_t(4) * 100 * 100, 255);
    Surface surface(buffer.data(), 100, 100, 400, SurfaceKind::kBGRA);
    surface.SetFillingGlyphs(glyphs);
    surface.FillPath(path, Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0, 0, 0));
    EXPECT_NEAR((255 - buffer[size_t(18) * 400 + 32 * 4]) / 255.0, glyphs ? 0.85 : 0.54, 0.03);
  }
}

// A curve that leaves a pixel and comes back, flattened, makes several
// cells of one kind in the pixel; one pass of a subpath made them, so the
// path keeps its summed areas and is swept as AGG sweeps it (no row by
// winding), while its copy a fraction of a pixel below, a subpath of its
// own, is not.
TEST(BoundedRasterizerTest, ACurveLeavingAPixelAndComingBackKeepsItsSummedAreas) {
  // A wave along y = 26 crossing it six times within pixel column 214, the
  // top of a closed shape, drawn with short lines as a flattener gives it.
  auto wave = [](std::vector<Op>& ops, double dy) {
    ops.push_back({0, 212.0, 30.0 + dy});
    for (int i = 0; i <= 96; ++i) {
      const double x = 212.0 + 4.0 * i / 96;
      const double t = x < 214 || x > 215 ? 0 : std::sin((x - 214) * 3 * 2 * 3.14159265358979);
      ops.push_back({1, x, 26.0 - 0.04 * t + dy});
    }
    ops.push_back({1, 216.0, 30.0 + dy});
    ops.push_back({2, 0, 0});
  };
  std::vector<Op> once;
  wave(once, 0.0);
  // Wide shapes are left to the sweep by DenseFits, small ones are summed:
  // both are asked here.
  bool dense = false;
  size_t rows = 0;
  const std::vector<double> summed = Painted(once, 210, 22, 10, 12, &dense);
  EXPECT_TRUE(dense);
  {
    BoundedRasterizer ras;
    Add(ras, once);
    ASSERT_TRUE(ras.rewind_scanlines());
    EXPECT_EQ(ras.RowsSweptByWinding(), 0u);
  }
  std::vector<Op> copies = once;
  wave(copies, 0.3);
  const std::vector<double> painted = Painted(copies, 210, 22, 10, 12, &dense, &rows);
  EXPECT_FALSE(dense);
  EXPECT_GT(rows, 0u);
  // The copy lies in the first shape but for a sliver below it.
  for (int x = 212; x < 216; ++x) {
    EXPECT_NEAR(painted[size_t(26 - 22) * 10 + size_t(x - 210)], summed[size_t(26 - 22) * 10 + size_t(x - 210)], 0.04) << x;
    EXPECT_NEAR(painted[size_t(30 - 22) * 10 + size_t(x - 210)], 0.3, 0.04) << x;
  }
}

// The coverage the sweep alone paints a path with (rewind_scanlines and
// sweep_scanline, as the renderer does where DenseCoverage declines), over
// the box [bx, bx + bw) × [by, by + bh); the rows it swept by winding in
// `rows_by_winding`.
std::vector<double> SweptPainted(const std::vector<Op>& ops, int bx, int by, int bw, int bh,
                                 size_t* rows_by_winding = nullptr) {
  std::vector<double> out(size_t(bw) * size_t(bh), 0.0);
  BoundedRasterizer ras;
  Add(ras, ops);
  if (ras.rewind_scanlines()) {
    agg::scanline_u8 sl;
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span)
        for (int i = 0; i < span->len; ++i) {
          const int x = span->x + i, y = sl.y();
          if (x >= bx && x < bx + bw && y >= by && y < by + bh)
            out[size_t(y - by) * size_t(bw) + size_t(x - bx)] = PixelPart(span->covers[i]);
        }
    }
  }
  if (rows_by_winding) *rows_by_winding = ras.RowsSweptByWinding();
  return out;
}

// Paths swept by winding, whole (a shape drawn twice over itself) or in
// their stacked rows (a shape and its copy a fraction of a pixel over),
// with their subpaths closed and left open: an open one is closed by an
// edge back to its start at the next move and at the path's end, and
// covers as the closed one.
TEST(BoundedRasterizerTest, OpenPathsSweptByWindingCoverAsClosedOnes) {
  const auto open = [](std::vector<Op> ops) {
    ops.erase(std::remove_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind == 2; }), ops.end());
    return ops;
  };
  struct Case {
    const char* what;
    double shift;
    bool whole;
  } cases[] = {{"drawn twice over itself", 0.0, true}, {"a copy a third of a pixel over", 0.33, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Op> closed;
    TurnedRectangle(closed, 20.37, 20.21, 30, 16, -6, 12);
    TurnedRectangle(closed, 20.37, 20.21, 30, 16, -6 + c.shift, 12);
    const std::vector<Op> left_open = open(closed);
    size_t rows_closed = 0, rows_open = 0;
    const std::vector<double> want = SweptPainted(closed, 0, 0, 40, 40, &rows_closed);
    const std::vector<double> got = SweptPainted(left_open, 0, 0, 40, 40, &rows_open);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(rows_open, rows_closed);
    BoundedRasterizer ras;
    Add(ras, left_open);
    ASSERT_TRUE(ras.rewind_scanlines());
    EXPECT_EQ(ras.SweptByWinding(), c.whole);
    EXPECT_EQ(ras.SweptRowsByWinding(), !c.whole);
    // The shape covers its middle.
    EXPECT_NEAR(got[size_t(20) * 40 + 20], 1.0, 0.01);
  }
}

// A rectangle and its copy shifted a fraction of a pixel along its normal,
// in one path, at random angles, places and shifts: where a vertex of one
// falls inside a pixel the next edge's cover is its own cell's, so the
// corner pixels, where both copies' edges cross, are found stacked (two
// 30 by 20 rectangles 0.5 px apart at 289 degrees covered pixel (33, 19)
// 0.26 where their union covers 0.17 when the cover was kept under the
// cell's first edge). Both the summed and the swept paths, against the
// union.
TEST(BoundedRasterizerTest, ARectangleAndItsShiftedCopyCoverAsTheirUnionAtAnyAngle) {
  std::mt19937_64 random(6767);
  std::uniform_real_distribution<double> angle(0, 360), shift(0.1, 0.9), place(0, 1);
  for (int i = 0; i < 150; ++i) {
    const double a = i == 0 ? 289 : angle(random), d = i == 0 ? 0.5 : shift(random);
    const double cx = 40 + place(random), cy = 40 + place(random);
    SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(a) + " degrees, " + std::to_string(d) + " apart");
    std::vector<Op> twice, both;
    TurnedRectangle(twice, cx, cy, a, 30, -10, 20);
    TurnedRectangle(twice, cx, cy, a, 30, -10 + d, 20);
    TurnedRectangle(both, cx, cy, a, 30, -10, 20 + d);
    const std::vector<double> want = Painted(both, 10, 10, 60, 60);
    for (const bool summed : {true, false}) {
      const std::vector<double> got = summed ? Painted(twice, 10, 10, 60, 60) : SweptPainted(twice, 10, 10, 60, 60);
      double worst = 0;
      size_t at = 0;
      for (size_t k = 0; k < got.size(); ++k)
        if (std::fabs(got[k] - want[k]) > worst) {
          worst = std::fabs(got[k] - want[k]);
          at = k;
        }
      EXPECT_LE(worst, 0.03) << (summed ? "summed" : "swept") << " at (" << 10 + at % 60 << ", " << 10 + at / 60
                             << ")";
    }
  }
}

// Pieces of one nonzero path that only touch, all turning the same way:
// square tiles, a map of hexagons and a mesh of triangles with shaken
// corners. Their edges meet end to end at shared corners, or run both ways
// along a shared side, so no pixel stacks: small ones keep the summed
// areas and large ones sweep no row by winding (the sweep of a row by
// winding costs several times AGG's; every row of a tiled page took it
// when edges meeting end to end were taken as stacked). Inside, every
// pixel is covered.
std::vector<Op> TouchingPieces(int kind, int n, double size) {
  std::vector<Op> ops;
  const double x0 = 3.37, y0 = 2.61;
  auto polygon = [&](std::initializer_list<std::pair<double, double>> pts) {
    int k = 0;
    for (const auto& [x, y] : pts) ops.push_back({k++ == 0 ? 0 : 1, x, y});
    ops.push_back({2, 0, 0});
  };
  if (kind == 0) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double x = x0 + i * size, y = y0 + j * size;
        polygon({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
      }
  } else if (kind == 1) {
    const double r = size / std::sqrt(3.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double cx = x0 + size * (i + 0.5 * (j % 2) + 0.5), cy = y0 + r + 1.5 * r * j;
        std::vector<std::pair<double, double>> pts;
        for (int k = 0; k < 6; ++k) {
          const double a = (30 + 60 * k) * 3.14159265358979 / 180;
          pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        polygon({pts[0], pts[1], pts[2], pts[3], pts[4], pts[5]});
      }
  } else {
    std::mt19937_64 random(67);
    std::uniform_real_distribution<double> shake(-0.3 * size, 0.3 * size);
    std::vector<std::pair<double, double>> grid;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const bool side = i == 0 || j == 0 || i == n || j == n;
        grid.push_back({x0 + i * size + (side ? 0 : shake(random)), y0 + j * size + (side ? 0 : shake(random))});
      }
    auto p = [&](int i, int j) { return grid[size_t(j) * size_t(n + 1) + size_t(i)]; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        polygon({p(i, j), p(i + 1, j), p(i + 1, j + 1)});
        polygon({p(i, j), p(i + 1, j + 1), p(i, j + 1)});
      }
  }
  return ops;
}

TEST(BoundedRasterizerTest, PiecesThatOnlyTouchKeepTheFastPaths) {
  const char* const kinds[] = {"tiles", "hexagons", "triangles"};
  // The pieces closed, and left open: their closing edges are then made at
  // the next move and at the path's end, and numbered as the closed ones.
  const auto open = [](std::vector<Op> ops) {
    ops.erase(std::remove_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind == 2; }), ops.end());
    return ops;
  };
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kinds[kind]);
    // Small: summed in place.
    for (const bool closed : {true, false}) {
      SCOPED_TRACE(closed ? "closed" : "open");
      const std::vector<Op> ops = closed ? TouchingPieces(kind, 12, 3.3) : open(TouchingPieces(kind, 12, 3.3));
      bool dense = false;
      const std::vector<double> painted = Painted(ops, 0, 0, 40, 40, &dense);
      EXPECT_TRUE(dense);
      for (int k = 10; k <= 30; k += 5) EXPECT_NEAR(painted[size_t(k) * 40 + size_t(k)], 1.0, 0.01) << k;
    }
    // Large: swept, no row by winding.
    for (const bool closed : {true, false}) {
      SCOPED_TRACE(closed ? "closed" : "open");
      const std::vector<Op> ops = closed ? TouchingPieces(kind, 150, 4.1) : open(TouchingPieces(kind, 150, 4.1));
      size_t rows = 1;
      const std::vector<double> painted = SweptPainted(ops, 0, 0, 600, 600, &rows);
      EXPECT_EQ(rows, 0u);
      for (int k = 50; k <= 500; k += 50) EXPECT_NEAR(painted[size_t(k) * 600 + size_t(k)], 1.0, 0.01) << k;
    }
  }
}

// A rasteriser is kept from path to path: the notes of the cells of a
// stacked path summed in place must not be read by a large path after it,
// whose rows are summed one by one (they were, out of bounds).
TEST(BoundedRasterizerTest, AKeptRasterizerForgetsTheStackedCellsOfThePathBefore) {
  std::vector<Op> twice;
  TurnedRectangle(twice, 40.37, 40.21, 30, 36, -15, 30);
  TurnedRectangle(twice, 40.37, 40.21, 30, 36, -14.7, 30);
  const std::vector<Op> tiles = TouchingPieces(0, 150, 4.0);
  auto cover = [](BoundedRasterizer& ras, const std::vector<Op>& ops, std::vector<unsigned char>& covers) {
    ras.reset();
    Add(ras, ops);
    int x0 = 0, y0 = 0;
    unsigned w = 0, h = 0;
    return ras.DenseCoverage(1 << 22, x0, y0, w, h, covers);
  };
  BoundedRasterizer kept, fresh;
  std::vector<unsigned char> first, got, want;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(cover(kept, twice, first), -1);
    EXPECT_EQ(cover(kept, tiles, got), 1);
  }
  EXPECT_EQ(cover(fresh, tiles, want), 1);
  EXPECT_EQ(got, want);
}

// A path that stacks where it is summed in place goes on to the sweep with
// what the summing found of its edges; the next path held finds its own:
// each sweeps, after the summing, as a new rasteriser sweeps it.
TEST(BoundedRasterizerTest, APathSweptAfterItsSummingStackedSweepsAsANewOne) {
  std::vector<std::vector<Op>> paths(3);
  TurnedRectangle(paths[0], 40.37, 40.21, 30, 36, -15, 30);
  TurnedRectangle(paths[0], 40.37, 40.21, 30, 36, -14.7, 30);
  TurnedRectangle(paths[1], 22.61, 57.13, 137, 28, -9, 18);
  TurnedRectangle(paths[1], 22.61, 57.13, 137, 28, -8.95, 18);
  TurnedRectangle(paths[2], 51.3, 33.8, 80, 40, -12, 24);
  TurnedRectangle(paths[2], 51.3, 33.8, 80, 40, -11.7, 24);
  const RasterSetup setup;
  BoundedRasterizer kept;
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < paths.size(); ++k) {
      SCOPED_TRACE("path " + std::to_string(k) + ", round " + std::to_string(round));
      kept.reset();
      Add(kept, paths[k]);
      int dx = 0, dy = 0;
      unsigned dw = 0, dh = 0;
      std::vector<unsigned char> dense;
      ASSERT_EQ(kept.DenseCoverage(1 << 22, dx, dy, dw, dh, dense), -1);
      ASSERT_TRUE(kept.rewind_scanlines());
      EXPECT_TRUE(kept.SweptRowsByWinding());
      const int x0 = kept.min_x(), y0 = kept.min_y(), w = kept.max_x() - x0 + 1, h = kept.max_y() - y0 + 1;
      std::vector<unsigned char> got(size_t(w) * size_t(h), 0);
      agg::scanline_u8 sl;
      sl.reset(kept.min_x(), kept.max_x());
      while (kept.sweep_scanline(sl)) {
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans; --spans, ++span)
          for (int i = 0; i < span->len; ++i) got[size_t(sl.y() - y0) * w + size_t(span->x + i - x0)] = span->covers[i];
      }
      int wx0 = 0, wy0 = 0, ww = 0, wh = 0;
      std::vector<unsigned char> want;
      ASSERT_TRUE(Swept(paths[k], setup, wx0, wy0, ww, wh, want));
      EXPECT_EQ(std::make_pair(x0, y0), std::make_pair(wx0, wy0));
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(ww, wh));
      EXPECT_EQ(got, want);
    }
  }
}

// The winding sweep written out plainly, every sub-row's crossings sorted
// afresh: the rasteriser's sweep, which keeps them in order from sub-row to
// sub-row and sorts only where they swap, must give these bytes exactly.
// For paths without a clip box or cover shaping, small enough to take
// every sub-row.
std::vector<unsigned char> WindingReference(const std::vector<Op>& ops, agg::filling_rule_e rule, int& x0,
                                            int& y0, int& w, int& h) {
  struct Fixed {
    double x1, y1, x2, y2;
    int dir;
  };
  const auto round = [](double v) {
    const double f = v * double(agg::poly_subpixel_scale);
    return f < 0 ? std::ceil(f - 0.5) : std::floor(f + 0.5);
  };
  std::vector<Fixed> fixed;
  const auto edge = [&](double ax, double ay, double bx, double by) {
    const double fx0 = round(ax), fy0 = round(ay), fx1 = round(bx), fy1 = round(by);
    if (fy0 == fy1) return;
    if (fy0 < fy1)
      fixed.push_back({fx0, fy0, fx1, fy1, 1});
    else
      fixed.push_back({fx1, fy1, fx0, fy0, -1});
  };
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  for (const Op& op : ops) {
    if (op.kind == 0) {
      if (open) edge(cx, cy, sx, sy);
      cx = sx = op.x;
      cy = sy = op.y;
      open = false;
    } else if (op.kind == 1) {
      edge(cx, cy, op.x, op.y);
      cx = op.x;
      cy = op.y;
      open = true;
    } else {
      if (open) edge(cx, cy, sx, sy);
      cx = sx;
      cy = sy;
      open = false;
    }
  }
  if (open) edge(cx, cy, sx, sy);
  // Copies of an edge wind as one.
  struct Edge {
    double top, bottom, x, slope;
    int dir;
  };
  std::vector<Edge> edges;
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  const double scale = double(agg::poly_subpixel_scale);
  for (size_t i = 0; i < fixed.size(); ++i) {
    Fixed f = fixed[i];
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j)
      seen = fixed[j].x1 == f.x1 && fixed[j].y1 == f.y1 && fixed[j].x2 == f.x2 && fixed[j].y2 == f.y2;
    if (seen) continue;
    for (size_t j = i + 1; j < fixed.size(); ++j)
      if (fixed[j].x1 == f.x1 && fixed[j].y1 == f.y1 && fixed[j].x2 == f.x2 && fixed[j].y2 == f.y2)
        f.dir += fixed[j].dir;
    if (f.dir == 0) continue;
    edges.push_back({f.y1 / scale, f.y2 / scale, f.x1 / scale, (f.x2 - f.x1) / (f.y2 - f.y1), f.dir});
    box[0] = std::min(box[0], std::min(f.x1, f.x2) / scale);
    box[2] = std::max(box[2], std::max(f.x1, f.x2) / scale);
    box[1] = std::min(box[1], f.y1 / scale);
    box[3] = std::max(box[3], f.y2 / scale);
  }
  x0 = int(std::floor(box[0]));
  y0 = int(std::floor(box[1]));
  w = int(std::floor(box[2])) + 1 - x0;
  h = int(std::floor(box[3])) + 1 - y0;
  const int rows = agg::poly_subpixel_scale;
  std::vector<unsigned char> covers(size_t(w) * size_t(h), 0);
  std::vector<double> part(size_t(w) + 1);
  std::vector<int> full(size_t(w) + 2);
  for (int y = y0; y < y0 + h; ++y) {
    std::fill(part.begin(), part.end(), 0.0);
    std::fill(full.begin(), full.end(), 0);
    for (int s = 0; s < rows; ++s) {
      const double at = y + (s + 0.5) / rows;
      if (at < box[1] || at >= box[3]) continue;
      std::vector<std::pair<double, int>> crossings;
      for (const Edge& e : edges)
        if (e.top <= at && e.bottom > at) crossings.push_back({e.x + (at - e.top) * e.slope, e.dir});
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      double start = 0;
      for (const auto& [x, dir] : crossings) {
        const bool was = rule == agg::fill_even_odd ? (winding & 1) != 0 : winding != 0;
        winding += dir;
        const bool in = rule == agg::fill_even_odd ? (winding & 1) != 0 : winding != 0;
        if (!was && in) start = x;
        if (!was || in) continue;
        const double a = std::max(start, box[0]) - x0, b = std::min(x, box[2]) - x0;
        if (b <= a) continue;
        const size_t ia = std::min(size_t(a), size_t(w) - 1), ib = std::min(size_t(b), size_t(w));
        if (ia == ib) {
          part[ia] += b - a;
        } else {
          part[ia] += double(ia + 1) - a;
          ++full[ia + 1];
          --full[ib];
          if (ib < size_t(w)) part[ib] += b - double(ib);
        }
      }
    }
    int run = 0;
    for (int i = 0; i < w; ++i) {
      run += full[size_t(i)];
      const double cover = (part[size_t(i)] + run) * (256.0 / rows);
      covers[size_t(y - y0) * size_t(w) + size_t(i)] = static_cast<unsigned char>(std::min(255, int(cover + 0.5)));
    }
  }
  return covers;
}

TEST(BoundedRasterizerTest, TheWindingSweepGivesWhatSortingEverySubRowGives) {
  // Each path is drawn twice (three times for the even-odd rule, which a
  // path drawn twice leaves empty), so that its repeated edges take it to
  // the winding sweep: edges that cross (their order swaps between
  // sub-rows), meet at a point, run the other way round, or cancel a copy.
  const auto star = [](double cx, double cy, double r, int points, int step, double turn) {
    std::vector<Op> ops;
    for (int i = 0; i < points; ++i) {
      const double a = turn + 2 * 3.14159265358979323846 * (i * step % points) / points;
      ops.push_back({i == 0 ? 0 : 1, cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    ops.push_back({2, 0, 0});
    return ops;
  };
  std::vector<std::pair<const char*, std::vector<Op>>> shapes = {
      {"triangle", {{0, 1.3, 1.1}, {1, 9.7, 2.45}, {1, 4.2, 8.9}, {2, 0, 0}}},
      {"bow tie", {{0, 1.1, 1.2}, {1, 10.6, 9.3}, {1, 10.2, 1.7}, {1, 1.4, 9.9}, {2, 0, 0}}},
      {"pentagram", star(8.3, 8.1, 6.7, 5, 2, 0.1)},
      {"seven-point star", star(12.4, 11.9, 10.3, 7, 3, 0.37)},
      {"many-point star", star(30.2, 29.7, 27.9, 31, 13, 0.05)},
      // A square round one way and the other, whose copies cancel, under a
      // triangle.
      {"cancelled square",
       {{0, 2.2, 2.3}, {1, 12.1, 2.3}, {1, 12.1, 11.8}, {1, 2.2, 11.8}, {2, 0, 0}, {0, 2.2, 2.3}, {1, 2.2, 11.8},
        {1, 12.1, 11.8}, {1, 12.1, 2.3}, {2, 0, 0}, {0, 0.6, 7.3}, {1, 14.4, 0.9}, {1, 9.1, 14.2}, {2, 0, 0}}},
  };
  std::mt19937_64 random(6868);
  for (int i = 0; i < 12; ++i) {
    std::uniform_real_distribution<double> coord(0.5, 20.5);
    std::vector<Op> ops;
    const int n = 4 + i * 2;
    for (int k = 0; k < n; ++k) ops.push_back({k == 0 ? 0 : 1, coord(random), coord(random)});
    ops.push_back({2, 0, 0});
    shapes.push_back({"tangle", ops});
  }
  for (const auto& [name, shape] : shapes)
    for (const agg::filling_rule_e rule : {agg::fill_non_zero, agg::fill_even_odd}) {
      std::vector<Op> ops;
      const int copies = rule == agg::fill_even_odd ? 3 : 2;
      for (int copy = 0; copy < copies; ++copy) ops.insert(ops.end(), shape.begin(), shape.end());
      const std::string what = std::string(name) + (rule == agg::fill_even_odd ? ", even-odd" : ", nonzero");
      RasterSetup setup;
      setup.rule = rule;
      int x0 = 0, y0 = 0, w = 0, h = 0;
      std::vector<unsigned char> got;
      bool by_winding = false;
      ASSERT_TRUE(Swept(ops, setup, x0, y0, w, h, got, &by_winding)) << what;
      EXPECT_TRUE(by_winding) << what;
      if (!by_winding) continue;
      int rx0 = 0, ry0 = 0, rw = 0, rh = 0;
      const std::vector<unsigned char> want = WindingReference(ops, rule, rx0, ry0, rw, rh);
      ASSERT_EQ(std::vector<int>({x0, y0, w, h}), std::vector<int>({rx0, ry0, rw, rh})) << what;
      int differ = 0;
      for (size_t k = 0; k < want.size(); ++k) differ += got[k] != want[k];
      EXPECT_EQ(differ, 0) << what;
    }
}

// The thread keeps the room it makes fixed points in, and its tables of
// edges, for paths up to a bound: after a huge path (a hostile file's
// million segments) it holds no more than that, and the huge path's
// repeated edges are still found.
TEST(BoundedRasterizerTest, TheThreadKeepsNoMoreThanBoundedRoomAfterAHugePath) {
  struct Case {
    const char* name;
    int points;   // a subpath's, round a circle
    bool twice;   // drawn twice over itself
  };
  const int huge = int(BoundedRasterizer::kKeptFixedCoords);  // points: twice the coordinates kept
  const Case cases[] = {
      {"small, repeated", 200, true},
      {"huge", huge, false},
      {"huge, repeated", huge / 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool by_winding = false;
    size_t kept = 0, slots = 0;
    std::thread([&] {
      // A small path first: the thread then holds its tables.
      {
        BoundedRasterizer small;
        small.clip_box(0, 0, 100, 100);
        for (int k = 0; k < 2; ++k) {
          small.move_to_d(10.5, 10.5);
          small.line_to_d(30.5, 12.5);
          small.line_to_d(20.5, 30.5);
          small.close_polygon();
        }
        ASSERT_TRUE(small.rewind_scanlines());
        ASSERT_TRUE(small.SweptByWinding());
      }
      BoundedRasterizer ras;
      ras.clip_box(0, 0, 100, 100);
      for (int pass = 0; pass < (c.twice ? 2 : 1); ++pass) {
        for (int i = 0; i < c.points; ++i) {
          const double t = 2 * M_PI * i / c.points;
          const double x = 50.3 + 40 * std::cos(t), y = 50.3 + 40 * std::sin(t);
          if (i == 0)
            ras.move_to_d(x, y);
          else
            ras.line_to_d(x, y);
        }
        ras.close_polygon();
      }
      ASSERT_TRUE(ras.rewind_scanlines());
      by_winding = ras.SweptByWinding();
      kept = BoundedRasterizer::KeptFixedCapacity();
      slots = BoundedRasterizer::KeptEdgeSlots();
    }).join();
    EXPECT_EQ(by_winding, c.twice);
    EXPECT_LE(kept, BoundedRasterizer::kKeptFixedCoords);
    EXPECT_LE(slots, BoundedRasterizer::kKeptEdgeSlots);
    EXPECT_GT(slots, 0u);  // a path of any size leaves the kept tables made
  }
}

// A stroke of more vertices than the thread keeps room for lets go of the
// kept stroker's lists (its outline's vertices) and of the kept path's
// blocks (the stroked path's), each by its own count; smaller strokes keep
// both for the next.
TEST(BoundedRasterizerTest, KeptStrokeMemoryIsLetGoAfterAStrokeOfTooManyVertices) {
  struct Case {
    const char* what;
    int points;
    unsigned long long let_go;
  } cases[] = {
      {"small", 200, 0},
      {"an outline over the bound, its path under", 12000, 1},
      {"path and outline over the bound", 40000, 2},
      {"small after a large one", 200, 0},
  };
  std::thread([&] {
    std::vector<UChar> page(size_t(200) * 200 * 4, 255);
    Surface surface(page.data(), 200, 200, 200 * 4, SurfaceKind::kBGRA);
    Surface::StrokeStyle style;
    style.width = 0.7;
    for (const Case& c : cases) {
      PathData path;
      path.MoveTo(20.3, 0.2);
      for (int i = 0; i < c.points; ++i) path.LineTo(i % 2 ? 20.3 : 180.6, 0.2 + i * 199.0 / c.points);
      const unsigned long long before = StrokeMemoryLetGoForTesting();
      surface.StrokePath(path, Common::Matrix2D(), style, DeviceColor::RGB(0, 0, 0));
      EXPECT_EQ(StrokeMemoryLetGoForTesting() - before, c.let_go) << c.what;
    }
  }).join();
}

// Where a large path's edges lie, looked up when cells of edges far apart
// on it meet in a pixel, is held in room for just its edges (about one an
// operator), closed or left open, not twice that.
TEST(BoundedRasterizerTest, ALargePathsEdgeSpansHoldNoMoreRoomThanItsEdges) {
  constexpr int kPoints = 4000;
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    BoundedRasterizer ras;
    ras.clip_box(0, 0, 4000, 4000);
    size_t ops = 0;
    // Two zigzags, each edge half a pixel from the next but one: their
    // cells meet in pixels, hundreds of pixels apart along the path.
    for (const double shift : {0.0, 1200.0}) {
      for (int i = 0; i < kPoints; ++i) {
        const double x = shift + (i % 2 ? 0.3 : 300.6), y = 0.2 + i * 0.25;
        if (i == 0)
          ras.move_to_d(x, y);
        else
          ras.line_to_d(x, y);
        ++ops;
      }
      if (closed) {
        ras.close_polygon();
        ++ops;
      }
    }
    agg::scanline_u8 sl;
    ASSERT_TRUE(ras.rewind_scanlines());
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
    }
    EXPECT_GT(ras.EdgeSpanRoom(), 0u) << "the edges' spans were not looked up";
    // An edge (or a move's number) an operator, and one closing each open
    // subpath.
    EXPECT_LE(ras.EdgeSpanRoom(), ops + (closed ? 0 : 2) + 1);
  }
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
