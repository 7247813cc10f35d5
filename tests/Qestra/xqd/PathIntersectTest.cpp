// Path outlines: curves flattened, rectangles hit by the outline rather
// than its box, and scanline crossings of outlines and strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpathintersect.h"

namespace kyv::Qestra {
namespace {

struct TestPath {
  std::vector<uint8_t> ops;
  std::vector<XQPoint> points;
  XQPathVisual v{};
  TestPath(std::vector<uint8_t> o, std::vector<XQPoint> p, uint16_t paint = 5) : ops(std::move(o)), points(std::move(p)) {
    v.header.type = XQ_VIS_PATH;
    v.ops = ops.data();
    v.opCount = int32_t(ops.size());
    v.points = points.data();
    v.pointCount = int32_t(points.size());
    v.paintOp = paint;
    XQRect b{points[0].y, points[0].x, points[0].y, points[0].x};
    for (const XQPoint& q : points) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      b.top = std::max(b.top, q.y);
      b.bottom = std::min(b.bottom, q.y);
      b.left = std::min(b.left, q.x);
      b.right = std::max(b.right, q.x);
    }
    v.header.bbox = b;
  }
  XQVisual* operator&() { return &v.header; }
};

std::vector<XQPathPoint> Flatten(TestPath& p, int close = 0) {
  int n = 0;
  XQPathPoint* points = xqPathFlatten(&p, &n, close);
  std::vector<XQPathPoint> out(points, points + n);
  std::free(points);
  return out;
}

TEST(PathFlattenTest, AStraightCurveIsFlatAtOnce) {
  TestPath p({kXQPathMove, kXQPathCurve}, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  const std::vector<XQPathPoint> out = Flatten(p);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].isMove, 1);
  EXPECT_FLOAT_EQ(out[1].x, 10);
  EXPECT_FLOAT_EQ(out[3].x, 30);
}

TEST(PathFlattenTest, HugeAndBrokenCurvesEndWithBoundedWork) {
  // 1e30 would take some 2^50 halvings: the depth stops at 16.
  TestPath huge({kXQPathMove, kXQPathCurve}, {{0, 0}, {1e30f, 1e30f}, {-1e30f, 1e30f}, {0, 1}});
  const std::vector<XQPathPoint> out = Flatten(huge);
  EXPECT_LE(out.size(), size_t(3 << kXQMaxFlattenDepth) + 1);
  EXPECT_GT(out.size(), 4u);
  // Points that are not finite are refused, not split for ever.
  for (float bad : {std::nanf(""), INFINITY}) {
    yzvErrorClear();
    TestPath broken({kXQPathMove, kXQPathCurve}, {{0, 0}, {bad, 0}, {1, 1}, {2, 2}});
    int n = -1;
    EXPECT_EQ(xqPathFlatten(&broken, &n, 0), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(yzvErrorGet(), 24);
    XQBezCurve c{};
    const XQPoint values[3] = {{bad, 0}, {1, 1}, {2, 2}};
    xqBezCurveFill(&c, {0, 0}, values, 4);
    EXPECT_EQ(xqBezCurveFlatten(&c), 24);
    EXPECT_EQ(c.next, nullptr);
  }
  yzvErrorClear();
}

TEST(PathFlattenTest, PointsCloserThanTheToleranceFlattenToTheMove) {
  TestPath dot({kXQPathMove, kXQPathLine, kXQPathLine}, {{5, 5}, {5.0001f, 5}, {5, 5.0002f}});
  const std::vector<XQPathPoint> out = Flatten(dot);
  ASSERT_EQ(out.size(), 1u);
  XQPathPoint a{}, b{};
  EXPECT_EQ(pointIsInPath(&a, &b, out.data(), int(out.size()), 5, 0), 0);
}

TEST(PathScanTest, CrossingsStayWithinEachSubpath) {
  // Two squares side by side: 0..10 and 20..30.
  TestPath squares({kXQPathMove, kXQPathLine, kXQPathLine, kXQPathLine, kXQPathClose, kXQPathMove, kXQPathLine,
                    kXQPathLine, kXQPathLine, kXQPathClose},
                   {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}});
  XQPoint left{}, right{};
  ASSERT_EQ(xqPathScanIntersect(&left, &right, &squares, {15, 5}, 0, 0), 1);
  EXPECT_NEAR(left.x, 0, 1e-4);
  EXPECT_NEAR(right.x, 30, 1e-4);
  // Turned by 90 degrees, the line through (5, 5) runs up the first square.
  ASSERT_EQ(xqPathScanIntersect(&left, &right, &squares, {5, 5}, 90, 0), 1);
  EXPECT_NEAR(std::min(left.y, right.y), 0, 1e-3);
  EXPECT_NEAR(std::max(left.y, right.y), 10, 1e-3);
  EXPECT_NEAR(left.x, 5, 1e-3);
  // Above both squares there is nothing.
  EXPECT_EQ(xqPathScanIntersect(&left, &right, &squares, {15, 20}, 0, 0), 0);
}

TEST(PathScanTest, AWidenedLineIsCrossedAtTheEndsOfItsStroke) {
  TestPath line({kXQPathMove, kXQPathLine}, {{10, 0}, {30, 0}}, 15);
  XQPoint left{}, right{};
  ASSERT_EQ(xqPathScanIntersect(&left, &right, &line, {20, 0}, 0, 2), 1);
  EXPECT_NEAR(left.x, 8, 1e-3);
  EXPECT_NEAR(right.x, 32, 1e-3);
}

TEST(PathHitTest, ARectangleIsHitByTheOutlineNotItsBox) {
  // A diagonal line from (0, 0) to (100, 100), stroked: its box holds the
  // corner (80..90, 0..10), the line does not.
  TestPath diagonal({kXQPathMove, kXQPathLine}, {{0, 0}, {100, 100}}, 15);
  EXPECT_FALSE(xqPathIntersectsRect(&diagonal, XQRect{10, 80, 0, 90}));
  EXPECT_TRUE(xqPathIntersectsRect(&diagonal, XQRect{55, 45, 45, 55}));
  // A filled triangle holds a rectangle inside it.
  TestPath triangle({kXQPathMove, kXQPathLine, kXQPathLine, kXQPathClose}, {{0, 0}, {100, 0}, {0, 100}, {0, 0}}, 5);
  EXPECT_TRUE(xqPathIntersectsRect(&triangle, XQRect{20, 10, 10, 20}));
  // A filled rectangle is hit wherever the rectangles meet.
  TestPath box({kXQPathMove, kXQPathLine, kXQPathLine, kXQPathLine, kXQPathClose},
               {{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}, 5);
  EXPECT_TRUE(xqPathIntersectsRect(&box, XQRect{60, 40, 40, 60}));
  TestPath broken({kXQPathMove, kXQPathLine}, {{0, 0}, {std::nanf(""), 1}}, 15);
  EXPECT_FALSE(xqPathIntersectsRect(&broken, XQRect{10, 0, 0, 10}));
}

TEST(PathShapeTest, RectangleTestTakesOnlyPathsThatGoAroundOne) {
  const uint8_t M = kXQPathMove, L = kXQPathLine, C = kXQPathClose, B = kXQPathCurve;
  struct Case {
    const char* what;
    std::vector<uint8_t> ops;
    std::vector<XQPoint> points;
    bool rectangle;
  };
  const std::vector<Case> cases = {
      {"three lines and a close", {M, L, L, L, C}, {{0, 0}, {0, 10}, {20, 10}, {20, 0}, {0, 0}}, true},
      {"four lines back to the start", {M, L, L, L, L}, {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}, true},
      {"counter-clockwise from a corner", {M, L, L, L, C}, {{20, 10}, {0, 10}, {0, 0}, {20, 0}, {0, 0}}, true},
      {"a rectangle operator", {kXQPathRectangle}, {{5, 5}, {25, 15}}, true},
      {"four lines ending elsewhere", {M, L, L, L, L}, {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {1, 1}}, false},
      {"a slanted side", {M, L, L, L, C}, {{0, 0}, {20, 0}, {25, 10}, {0, 10}, {0, 0}}, false},
      {"no height", {M, L, L, L, C}, {{0, 0}, {20, 0}, {20, 0}, {0, 0}, {0, 0}}, false},
      {"a zigzag", {M, L, L, L, C}, {{0, 0}, {0, 10}, {20, 10}, {20, 20}, {0, 0}}, false},
      {"two moves", {M, L, M, L, L}, {{0, 0}, {0, 10}, {20, 10}, {20, 0}, {0, 0}}, false},
      {"a curve", {M, B, L}, {{0, 0}, {0, 5}, {0, 8}, {0, 10}, {20, 10}}, false},
      {"a single line", {M, L}, {{0, 0}, {20, 0}}, false},
      {"a circle", {M, kXQPathCircle, L, L}, {{0, 0}, {5, 5}, {3, 0}, {0, 10}, {20, 10}}, false},
      {"too few points for its operators", {M, L, L, L, L}, {{0, 0}, {20, 0}}, false},
  };
  for (const Case& c : cases) {
    TestPath p(c.ops, c.points);
    EXPECT_EQ(xqPathIsRectangle(&p), c.rectangle) << c.what;
  }
  TestPath circle({M, kXQPathCircle}, {{0, 0}, {5, 5}, {3, 0}});
  EXPECT_TRUE(xqPathHasCircle(&circle));
  TestPath square({M, L, L, L, C}, {{0, 0}, {0, 10}, {20, 10}, {20, 0}, {0, 0}});
  EXPECT_FALSE(xqPathHasCircle(&square));
  EXPECT_FALSE(xqPathHasCircle(nullptr));
  EXPECT_FALSE(xqPathIsRectangle(nullptr));
  // A circle is never hit, even where its box lies.
  circle.v.header.bbox = XQRect{8, 0, 0, 8};
  EXPECT_FALSE(xqPathIntersectsRect(&circle, XQRect{6, 2, 4, 6}));
}

TEST(PathHitTest, ACurveIsHitWhereItRunsNotAcrossItsBox) {
  // A quarter arc from (0, 0) up to (100, 100), bulging to the lower right.
  const XQRect onArc{35, 65, 25, 75};     // the arc passes (70.6, 29.4)
  const XQRect inBoxOnly{95, 0, 85, 10};  // upper-left corner of the box
  const XQRect outside{250, 200, 240, 210};
  const XQPoint values[3] = {{55, 0}, {100, 45}, {100, 100}};
  struct Case {
    const char* what;
    XQRect rect;
    bool hit;
  };
  for (const Case& c : {Case{"on the arc", onArc, true}, Case{"in its box only", inBoxOnly, false},
                        Case{"outside", outside, false}}) {
    const XQPoint corners[4] = {{c.rect.left, c.rect.bottom}, {c.rect.left, c.rect.top},
                                {c.rect.right, c.rect.top}, {c.rect.right, c.rect.bottom}};
    XQBezCurve curve{};
    xqBezCurveFill(&curve, {0, 0}, values, 4);
    EXPECT_EQ(xqBezCurveMeetsRect(corners, c.rect, &curve), c.hit) << c.what;
    // The caller's piece is left whole.
    EXPECT_EQ(curve.next, nullptr);
    EXPECT_FLOAT_EQ(curve.p3.x, 100);
    TestPath arc({kXQPathMove, kXQPathCurve}, {{0, 0}, values[0], values[1], values[2]}, 15);
    EXPECT_EQ(xqPathIntersectsRect(&arc, c.rect), c.hit) << c.what;
  }
  // A piece that cannot be flattened meets nothing.
  XQBezCurve broken{};
  const XQPoint bad[3] = {{std::nanf(""), 0}, {1, 1}, {2, 2}};
  xqBezCurveFill(&broken, {0, 0}, bad, 4);
  const XQPoint corners[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_FALSE(xqBezCurveMeetsRect(corners, XQRect{10, 0, 0, 10}, &broken));
  yzvErrorClear();
  // A rectangle operator is hit by its box, a clip only at its edges.
  TestPath rectOp({kXQPathRectangle}, {{0, 0}, {50, 50}}, 5);
  EXPECT_TRUE(xqPathIntersectsRect(&rectOp, XQRect{60, 40, 40, 60}));
  TestPath clip({kXQPathRectangle}, {{0, 0}, {50, 50}}, 18);
  EXPECT_FALSE(xqPathIntersectsRect(&clip, XQRect{30, 20, 20, 30}));
  EXPECT_TRUE(xqPathIntersectsRect(&clip, XQRect{60, 40, 40, 60}));
}

// The path's answer is each of its segments' own: a segment or curve
// passed over for standing clear of the rectangle is one that misses it,
// also for rectangles set against its ends and control points, along
// them or a hair away, and at coordinates far from the page's origin.
TEST(PathHitTest, APathMeetsARectangleWhereOneOfItsSegmentsDoes) {
  std::mt19937 random(129);
  std::uniform_real_distribution<float> unit(0, 1);
  int hits = 0, misses = 0;
  for (const float origin : {0.0f, 5000.0f, -30000.0f}) {
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> ops{kXQPathMove};
      std::vector<XQPoint> points{{origin + 100 * unit(random), origin + 100 * unit(random)}};
      auto near = [&](XQPoint q) {
        return XQPoint{q.x + 40 * (unit(random) - 0.5f), q.y + 40 * (unit(random) - 0.5f)};
      };
      const int segments = 1 + int(random() % 6);
      for (int k = 0; k < segments; ++k) {
        const uint32_t kind = random() % 4;
        const uint8_t kinds[4] = {kXQPathLine, kXQPathCurve, kXQPathCurve12, kXQPathCurve13};
        const uint8_t op = kinds[kind];
        ops.push_back(op);
        for (int n = xqPathOpPointCount(op); n > 0; --n) points.push_back(near(points.back()));
      }
      if (random() % 3 == 0) {
        // A close takes a point, as the file gives it; its segment runs to the start.
        ops.push_back(kXQPathClose);
        points.push_back(points[0]);
      }
      TestPath path(ops, points, 2);
      // A rectangle about one of the points: overlapping it, beside it, or
      // an edge of it a hair off the point's own coordinate.
      const XQPoint at = points[random() % points.size()];
      const float w = 0.5f + 10 * unit(random), h = 0.5f + 10 * unit(random);
      const float hair = (unit(random) - 0.5f) * (random() % 2 ? 2e-3f : 2.0f);
      XQRect rect{};
      switch (random() % 3) {
        case 0: rect = XQRect{at.y + h / 2, at.x - w / 2, at.y - h / 2, at.x + w / 2}; break;
        case 1: rect = XQRect{at.y + h, at.x + hair, at.y, at.x + hair + w}; break;
        default: rect = XQRect{at.y + hair, at.x - w, at.y + hair - h, at.x}; break;
      }
      const XQPoint corners[4] = {{rect.left, rect.bottom}, {rect.left, rect.top}, {rect.right, rect.top},
                                  {rect.right, rect.bottom}};
      bool want = false;
      XQPoint current = points[0], start = points[0];
      size_t p = 1;
      for (size_t i = 1; i < ops.size() && !want; ++i) {
        if (ops[i] == kXQPathClose) {
          want = xqSegmentMeetsRect(corners, rect, current, start);
          current = start;
        } else if (ops[i] == kXQPathLine) {
          want = xqSegmentMeetsRect(corners, rect, current, points[p]);
          current = points[p++];
        } else {
          XQBezCurve c{};
          xqBezCurveFill(&c, current, &points[p], ops[i]);
          p += size_t(xqPathOpPointCount(ops[i]));
          want = xqBezCurveMeetsRect(corners, rect, &c);
          current = c.p3;
        }
      }
      EXPECT_EQ(xqPathSegmentsMeetRect(&path, rect), want) << "round " << round << " at " << origin;
      (want ? hits : misses) += 1;
    }
  }
  // Both answers were asked for often.
  EXPECT_GT(hits, 200);
  EXPECT_GT(misses, 200);
}

}  // namespace
}  // namespace kyv::Qestra
