// The hinter's complexity score against a plain reading of its rules, over
// random paths of every operator mix: the score decides which fills are
// snapped, so it must not move by a bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Render/PathHinter.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

// The score of a fill, with the cleaned path kept in vectors and every
// statistic updated in place.
double PlainFillScore(const PathData& path, const Common::Matrix2D& m) {
  std::vector<UChar> kept_ops;
  std::vector<double> kept;
  bool has = false;
  double box[4] = {0, 0, 0, 0}, prev[2] = {0, 0};
  double total = 0, weighted = 0, shortness = 0, longest = 0;
  int subpaths = 0;
  auto stat = [&](double x, double y, int weight) {
    if (!has) {
      has = true;
      box[0] = box[2] = x;
      box[1] = box[3] = y;
      prev[0] = x;
      prev[1] = y;
      return;
    }
    if (weight == 0) return;
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
    const double dx = x - prev[0], dy = y - prev[1];
    prev[0] = x;
    prev[1] = y;
    const double s = std::fabs(dx) + std::fabs(dy);
    if (!(s >= 1.0 / 1024)) return;
    if (dx < 1e-6 || dy < 1e-6) longest = std::max(longest, s);
    total += s;
    weighted += s * weight;
    shortness = std::max(shortness, 1 - s / 15);
  };
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& in = path.Points();
  size_t k = 0, start = 0;
  auto last = [&]() -> int { return kept_ops.empty() ? -1 : kept_ops.back(); };
  auto drawn = [&]() { return last() == PathData::kLineTo || last() == PathData::kCurveTo; };
  auto xf = [&](size_t at, double& x, double& y) {
    x = m.a * in[at] + m.c * in[at + 1] + m.h;
    y = m.b * in[at] + m.d * in[at + 1] + m.v;
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    const int next = i + 1 < ops.size() ? ops[i + 1] : -1;
    double x, y;
    switch (ops[i]) {
      case PathData::kMoveTo:
        xf(k, x, y);
        k += 2;
        if (next < 0 || next == PathData::kMoveTo) break;
        if (drawn()) ++subpaths;
        start = kept.size();
        kept_ops.push_back(PathData::kMoveTo);
        kept.insert(kept.end(), {x, y});
        stat(x, y, 1);
        break;
      case PathData::kLineTo: {
        xf(k, x, y);
        k += 2;
        if (next < 0 || next == PathData::kClose) {
          const size_t n = kept_ops.size();
          const bool back = n >= 4 && kept_ops[n - 4] == PathData::kMoveTo && kept_ops[n - 3] == PathData::kLineTo &&
                            kept_ops[n - 2] == PathData::kLineTo && kept_ops[n - 1] == PathData::kLineTo &&
                            kept[start] == x && kept[start + 1] == y;
          if (back || last() == PathData::kClose) break;
        }
        kept_ops.push_back(PathData::kLineTo);
        kept.insert(kept.end(), {x, y});
        stat(x, y, 1);
        break;
      }
      case PathData::kCurveTo: {
        double p[6];
        xf(k, p[0], p[1]);
        xf(k + 2, p[2], p[3]);
        xf(k + 4, p[4], p[5]);
        k += 6;
        if (last() == PathData::kClose && next == PathData::kClose) break;
        kept_ops.push_back(PathData::kCurveTo);
        kept.insert(kept.end(), p, p + 6);
        stat(p[0], p[1], 0);
        stat(p[2], p[3], 0);
        stat(p[4], p[5], 2);
        break;
      }
      case PathData::kClose:
        if (last() == PathData::kClose) break;
        if (drawn()) {
          ++subpaths;
          if (start + 1 < kept.size()) stat(kept[start], kept[start + 1], 1);
        }
        kept_ops.push_back(PathData::kClose);
        break;
    }
  }
  if (drawn()) ++subpaths;
  const double extent = (box[2] - box[0]) + (box[3] - box[1]);
  if (!(total > 0 && extent > 0)) return 0;
  return total / (2 * extent) * shortness * (weighted / total) * std::max(0.0, 1 - 0.04 * longest) * subpaths;
}

TEST(PathHinterScoreTest, FillScoresMatchThePlainRules) {
  UInt32 seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  auto coord = [&] {
    // Repeated values (rectangles closing on their start) as well as free ones.
    const UInt32 r = next() >> 8;
    return r % 4 == 0 ? double(r % 7) * 10 : (r % 100000) / 97.0;
  };
  PathHinter hinter;
  PathData out;
  int checked = 0, simple = 0;
  for (int round = 0; round < 4000; ++round) {
    PathData path;
    const int ops = 1 + int(next() % 24);
    for (int i = 0; i < ops; ++i) {
      switch (next() % 6) {
        case 0: path.MoveTo(coord(), coord()); break;
        case 1:
        case 2: path.LineTo(coord(), coord()); break;
        case 3: path.CurveTo(coord(), coord(), coord(), coord(), coord(), coord()); break;
        case 4: path.Close(); break;
        default: path.Rect(coord(), coord(), coord() / 4, coord() / 4); break;
      }
    }
    const double s = 0.5 + (next() % 1000) / 300.0;
    const Common::Matrix2D m(s, 0, 0, -s, 3.25, 700.5);
    hinter.HintFill(path, m, true, false, out);
    const double want = PlainFillScore(path, m);
    ASSERT_EQ(hinter.Complexity(), want) << "round " << round;
    ++checked;
    if (want < PathHinter::kMaxComplexity) ++simple;
  }
  EXPECT_EQ(checked, 4000);
  EXPECT_GT(simple, 100);
}


// A glyph-like shape in its own units: closed subpaths of lines and curves,
// now and then a four-sided one (three or four lines), an empty move or a
// move with nothing drawn, from a small set of values so that points of
// different shapes fall on one another.
PathData RandomShape(const std::function<UInt32()>& next) {
  auto v = [&] { return double(next() % 41) * 12.5; };
  PathData path;
  const int subpaths = 1 + int(next() % 3);
  for (int p = 0; p < subpaths; ++p) {
    if (next() % 10 == 0) path.MoveTo(v(), v());
    path.MoveTo(v(), v());
    if (next() % 4 == 0) {
      const double x = v(), y = v(), w = 12.5 + v() / 4, h = 12.5 + v() / 4;
      path.LineTo(x + w, y);
      path.LineTo(x + w, y + h);
      path.LineTo(x, y + h);
      if (next() % 2) path.LineTo(x, y);
    } else {
      const int steps = int(next() % 8);
      for (int i = 0; i < steps; ++i) {
        if (next() % 3 == 0) path.CurveTo(v(), v(), v(), v(), v(), v());
        else path.LineTo(v(), v());
      }
    }
    path.Close();
  }
  return path;
}

// Text runs: shapes placed one after another, each through a matrix of its
// own, then through the page's. The floor on the score never passes the
// score; where the shapes' boxes say nothing can move, the hinter moves
// nothing, whatever it snapped before on the page.
TEST(PathHinterScoreTest, ShapeBoundsNeverMisjudgeARun) {
  UInt32 seed = 7;
  std::function<UInt32()> next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0, kept = 0, moved = 0, unknown_moved = 0;
  int verdicts[2] = {0, 0};
  for (int round = 0; round < 3000; ++round) {
    const double s = 0.005 + (next() % 1000) / 50000.0;
    const bool turned = next() % 5 == 0;
    const Common::Matrix2D ctm = turned ? Common::Matrix2D(s * 0.8, s * 0.6, -s * 0.6, s * 0.8, 3.3, 700.7)
                                        : Common::Matrix2D(s, 0, 0, -s, 3.3, 700.7);
    PathHinter hinter;
    // Coordinates snapped before: rectangles larger than 15 pixels that
    // sit off the grid, with corners on values the shapes use.
    PathData out;
    // Now and then more of them than KeepsShape holds aside per shape.
    const int rects = int(next() % (next() % 3 ? 4 : 14));
    for (int i = 0; i < rects; ++i) {
      PathData rect;
      const double x = double(next() % 41) * 12.5 + double(next() % 12) * 300, y = double(next() % 41) * 12.5;
      rect.Rect(x, y, 4000 + double(next() % 7) * 12.5, 4000);
      hinter.HintFill(rect, ctm, true, false, out);
    }
    PathData run;
    PathHinter::ComplexityFloor floor;
    bool keeps = true;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    const int shapes = 1 + int(next() % (next() % 2 ? 2 : 12));
    for (int g = 0; g < shapes; ++g) {
      const PathData shape = RandomShape(next);
      const Common::Matrix2D u(1 + (next() % 3) * 0.25, 0, 0, 1, g * 300.0, (next() % 3) * 12.5);
      run.AppendTransformed(shape, u);
      PathHinter::ShapeSteps steps;
      PathHinter::MeasureSteps(shape, steps);
      const std::vector<double>& pts = shape.Points();
      double own[4] = {pts[0], pts[1], pts[0], pts[1]};
      std::vector<double> rects;
      for (size_t i = 0; i < pts.size(); i += 2) {
        own[0] = std::min(own[0], pts[i]);
        own[1] = std::min(own[1], pts[i + 1]);
        own[2] = std::max(own[2], pts[i]);
        own[3] = std::max(own[3], pts[i + 1]);
      }
      // Every subpath counts as four-sided here: the looser the better test.
      rects.insert(rects.end(), own, own + 4);
      const Common::Matrix2D m = ctm * u;
      const double margin = 1e-9;
      double placed[4];
      PathHinter::PlaceShape(m, own, margin, placed);
      floor.Add(steps, m, margin, placed);
      const bool shape_keeps = hinter.KeepsShape(m, margin, pts.data(), pts.size() / 2, placed, rects.data(), 1);
      // Looked at by its distinct values, the shape gets the same verdict.
      PathHinter::ShapeAxes axes;
      ASSERT_EQ(hinter.KeepsShape(m, margin, pts.data(), pts.size() / 2, placed, rects.data(), 1, &axes),
                shape_keeps)
          << "round " << round;
      verdicts[shape_keeps]++;
      keeps = keeps && shape_keeps;
      box[0] = std::min(box[0], placed[0]);
      box[1] = std::min(box[1], placed[1]);
      box[2] = std::max(box[2], placed[2]);
      box[3] = std::max(box[3], placed[3]);
    }
    keeps = keeps && !PathHinter::SnapsEdges(box[2] - box[0], box[3] - box[1]);
    const bool changed = hinter.HintFill(run, ctm, true, false, out);
    const double score = hinter.Complexity();
    ASSERT_LE(floor.Value(), score) << "round " << round;
    if (floor.Refused()) {
      ASSERT_GE(score, PathHinter::kMaxComplexity) << "round " << round;
      ++refused;
    }
    if (keeps) {
      ASSERT_FALSE(changed) << "round " << round;
      ++kept;
    } else if (changed) {
      ++unknown_moved;
    }
    moved += changed;
  }
  // Each answer was given often enough to mean something.
  EXPECT_GT(refused, 200);
  EXPECT_GT(kept, 200);
  EXPECT_GT(unknown_moved, 50);
  EXPECT_GT(verdicts[0], 200);
  EXPECT_GT(verdicts[1], 200);
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
