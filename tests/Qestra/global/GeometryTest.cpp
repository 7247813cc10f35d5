/*
 * Checks rectangle, quad, segment, page frame and measurement helpers with small figures that can
 * be worked out by hand. Coordinates grow to the right and upwards, and a rectangle is written as
 * top, left, bottom, right. A quad's corners run from bottom left through top left and top right
 * to bottom right. Turned quads come from a shared helper that rotates an upright rectangle about
 * its centre, so their width, height and angle are known beforehand.
 */
#include "Qestra/global/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kyv::Qestra {
namespace {

// Gives the address of a temporary so that a freshly built quad can be passed as a pointer. The
// address is valid only until the end of the full expression and must not be stored.
const YzvQuad* P(const YzvQuad& quad) { return &quad; }

YzvQuad Turned(const YzvRect& rect, float degrees) {
  YzvQuad quad{};
  yzvQuadFromRect(&quad, &rect);
  // Turning about the centre leaves the side lengths alone, so the size tests can expect the
  // rectangle's own width and height at any angle.
  const YzvPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  yzvQuadRotateAbout(&quad, &centre, degrees);
  return quad;
}

TEST(Rect, OverlapTestsOnSharedEdges) {
  const YzvRect a{10, 0, 0, 10};
  const YzvRect right{10, 10, 0, 20};  // shares a's right edge
  EXPECT_EQ(yzvRectOverlapsStrict(&a, &right), 0);
  EXPECT_EQ(yzvRectsOverlapVertically(&a, &right), 1);
  EXPECT_EQ(yzvRectsOverlapHorizontally(&a, &right), 1);
  EXPECT_EQ(yzvRectsShareBand(&a, &right), 1);
  // The output starts with non-zero values, so the zeros checked below prove that a failed
  // intersection clears it.
  YzvRect out{1, 2, 3, 4};
  EXPECT_EQ(yzvRectIntersects(&out, &a, &right), 0);
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.right, 0);
  // The right side lies 0.05 beyond a and still counts as inside, while 0.2 beyond does not. The
  // intersection is nevertheless cut at exactly 10.
  const YzvRect inner{8, 2, 2, 10.05f};
  EXPECT_EQ(yzvRectIntersects(&out, &a, &inner), 1);
  EXPECT_FLOAT_EQ(out.right, 10);
  EXPECT_EQ(yzvRectInsideWithin(&inner, &a), 1);
  const YzvRect outside{8, 2, 2, 10.2f};
  EXPECT_EQ(yzvRectInsideWithin(&outside, &a), 0);
  YzvRect combined{};
  yzvRectCombine(&combined, &a, &right);
  EXPECT_FLOAT_EQ(combined.right, 20);
  // A rectangle without area adds nothing to the union, so the result is a alone and its right
  // side returns from 20 to 10.
  const YzvRect point{5, 5, 5, 5};
  yzvRectUnionNonEmpty(&combined, &point, &a);
  EXPECT_FLOAT_EQ(combined.right, 10);
  float percentage = 0;
  // This one spans -5 to 5 vertically and a spans 0 to 10. They share 5 of a height of 10, hence
  // 50 percent.
  const YzvRect low{5, 20, -5, 30};
  EXPECT_EQ(yzvRectVerticalOverlap(&a, &low, &percentage), 1);
  EXPECT_FLOAT_EQ(percentage, 50);
}

TEST(Rect, DistanceAndRelation) {
  const YzvRect a{10, 0, 0, 10};
  const YzvRect b{10, 15, 0, 25};  // 5 to the right
  EXPECT_FLOAT_EQ(yzvRectDistance(&a, &b), 5);
  int code = 0;
  EXPECT_FLOAT_EQ(yzvRectRelation(&a, &b, &code), 5);  // the gap, b mirrored to the left
  EXPECT_EQ(code, 2);
  const YzvRect below{-4, 0, -14, 10};
  yzvRectRelation(&a, &below, &code);
  EXPECT_EQ(code, 8);
  // This rectangle starts right of a (20 against 10) and also above it (20 against 10), so the
  // flags 2 and 4 are both set.
  const YzvRect corner{30, 20, 20, 30};
  yzvRectRelation(&a, &corner, &code);
  EXPECT_EQ(code, 2 | 4);
}

TEST(Quad, Angles) {
  const YzvRect rect{10, 0, 0, 100};
  YzvQuad quad{};
  yzvQuadFromRect(&quad, &rect);
  EXPECT_FLOAT_EQ(yzvQuadAngle(&quad), 0);
  EXPECT_NEAR(yzvQuadAngle(P(Turned(rect, 90))), 90, 0.001);
  // The angle is taken from corner 0 to corner 3. A rise of 1 over 100 is about 0.57 degrees, and
  // as the edge points left the result is 180.57.
  YzvQuad left{{{100, 1}, {100, 11}, {0, 10}, {0, 0}}};  // bottom edge dx -100, dy -1
  EXPECT_NEAR(yzvQuadAngle(&left), 180.57, 0.01);
  // A height difference of 0.005 along the bottom edge counts as level, so the angle is exactly
  // 180 and not 180.003.
  YzvQuad flat_left{{{100, 0.005f}, {100, 10}, {0, 10}, {0, 0}}};
  EXPECT_FLOAT_EQ(yzvQuadAngle(&flat_left), 180);
  EXPECT_FLOAT_EQ(yzvQuadAngle(nullptr), 0);
  float width = 0, height = 0;
  yzvQuadSize(P(Turned(rect, 30)), &width, &height);
  EXPECT_NEAR(width, 100, 0.01);
  EXPECT_NEAR(height, 10, 0.01);
}

TEST(Quad, UnionsExactOnlyForNearAngles) {
  const YzvRect r1{10, 0, 0, 100};
  const YzvRect r2{10, 50, 0, 150};
  YzvQuad out{};
  // Half a degree apart, the union keeps the first quad's angle and returns 1. At two degrees
  // apart it returns 0 and the result is an upright box with angle 0.
  EXPECT_EQ(yzvQuadUnion(&out, P(Turned(r1, 30)), P(Turned(r2, 30.5f))), 1);
  EXPECT_NEAR(yzvQuadAngle(&out), 30, 0.01);
  EXPECT_EQ(yzvQuadUnion(&out, P(Turned(r1, 30)), P(Turned(r2, 32))), 0);
  EXPECT_FLOAT_EQ(yzvQuadAngle(&out), 0);
  // A quad of zeros counts as empty, and the union is then the other quad, with its rotation
  // intact.
  YzvQuad empty{};
  const YzvQuad some = Turned(r1, 10);
  EXPECT_EQ(yzvQuadUnion(&out, &empty, &some), 1);
  EXPECT_FLOAT_EQ(out.corner[2].x, some.corner[2].x);
  EXPECT_EQ(yzvQuadUnion(&out, P(Turned(r1, 0)), P(Turned(r2, 0))), 1);
  EXPECT_FLOAT_EQ(out.corner[0].x, 0);
  EXPECT_FLOAT_EQ(out.corner[2].x, 150);
}

TEST(Quad, ContainmentInflationAndLines) {
  const YzvRect rect{10, 0, 0, 100};
  const YzvQuad turned = Turned(rect, 45);
  const YzvPoint centre{50, 5};
  // This point is a corner of the upright rectangle. After the 45 degree turn it lies almost 39
  // units off the long axis, far beyond the half height of 5.
  const YzvPoint far{0, 10};
  EXPECT_EQ(yzvQuadContainsPoint(&turned, &centre), 1);
  EXPECT_EQ(yzvQuadContainsPoint(&turned, &far), 0);
  YzvQuad bigger = turned;
  // The 5 is added on each side, so 100 by 10 becomes 110 by 20.
  yzvQuadInflate(&bigger, 5, 5);
  float width = 0, height = 0;
  yzvQuadSize(&bigger, &width, &height);
  EXPECT_NEAR(width, 110, 0.01);
  EXPECT_NEAR(height, 20, 0.01);
  EXPECT_EQ(yzvQuadInsideQuad(&turned, &bigger), 1);
  EXPECT_EQ(yzvQuadInsideQuad(&bigger, &turned), 0);
  EXPECT_EQ(yzvQuadEdgesCross(&turned, &bigger), 0);
  EXPECT_GT(yzvQuadVerticalOverlap(&turned, &bigger), 99);
  YzvQuad line{};
  const YzvPoint p1{0, 0}, p2{10, 10};
  yzvLineToQuad(&line, &p1, &p2, 2);
  yzvQuadSize(&line, &width, &height);
  // The diagonal is about 14.14 long and the thickness of 2 is added to it, which makes 16.14 in
  // all.
  EXPECT_NEAR(width, std::sqrt(200.0f) + 2, 0.01);
  EXPECT_NEAR(height, 2, 0.01);
  EXPECT_NEAR(yzvQuadAngle(&line), 45, 0.01);
}

TEST(Segment, IntersectionsWithinTolerance) {
  const YzvPoint a1{0, 0}, a2{10, 0};
  // A crossing 0.05 past the end of the first segment still counts and is reported where it lies,
  // at 10.05. At 0.2 past the end there is no hit.
  const YzvPoint near1{10.05f, -5}, near2{10.05f, 5};
  const YzvPoint far1{10.2f, -5}, far2{10.2f, 5};
  YzvPoint at{};
  EXPECT_EQ(yzvSegmentIntersection(&a1, &a2, &near1, &near2, &at), 1);
  EXPECT_NEAR(at.x, 10.05, 1e-4);
  EXPECT_EQ(yzvSegmentsIntersect(&a1, &a2, &far1, &far2), 0);
  const YzvPoint d1{0, -5}, d2{10, 5};
  EXPECT_EQ(yzvSegmentIntersection(&a1, &a2, &d1, &d2, &at), 1);
  EXPECT_NEAR(at.x, 5, 1e-4);
  // Parallel: apart they never meet; on one line they meet where they overlap.
  const YzvPoint p1{0, 1}, p2{10, 1};
  EXPECT_EQ(yzvSegmentsIntersect(&a1, &a2, &p1, &p2), 0);
  // On the same line the segments share 5 to 10, and the point reported is the start of that
  // stretch.
  const YzvPoint c1{5, 0}, c2{20, 0};
  EXPECT_EQ(yzvSegmentIntersection(&a1, &a2, &c1, &c2, &at), 1);
  EXPECT_FLOAT_EQ(at.x, 5);
  // Vertical segments on one line with a gap from 5 to 6 must not count as meeting.
  const YzvPoint v1{3, 0}, v2{3, 5}, v3{3, 6}, v4{3, 9};
  EXPECT_EQ(yzvSegmentsIntersect(&v1, &v2, &v3, &v4), 0);
}

TEST(PageFrame, RotationsRoundTripAndMirror) {
  for (uint8_t rotation = 0; rotation < 4; ++rotation) {
    const YzvPageFrame frame{600, 800, nullptr, nullptr, rotation};
    YzvPoint p{100, 50};
    yzvPointToRotated(&frame, &p);
    yzvPointFromRotated(&frame, &p);
    EXPECT_FLOAT_EQ(p.x, 100) << int(rotation);
    EXPECT_FLOAT_EQ(p.y, 50) << int(rotation);
  }
  const YzvPageFrame quarter{600, 800, nullptr, nullptr, 1};
  YzvPoint p{100, 50};
  // A quarter turn maps x to 800 - y and y to x, so (100, 50) becomes (750, 100).
  yzvPointToRotated(&quarter, &p);
  EXPECT_FLOAT_EQ(p.x, 750);
  EXPECT_FLOAT_EQ(p.y, 100);
  YzvRect rect{60, 10, 20, 40};
  // Top and bottom become the horizontal sides: 800 - 60 = 740 on the left and 800 - 20 = 780 on
  // the right. The old left and right, 10 and 40, become bottom and top.
  yzvRectToRotatedPage(&quarter, &rect);
  EXPECT_FLOAT_EQ(rect.left, 740);
  EXPECT_FLOAT_EQ(rect.right, 780);
  EXPECT_FLOAT_EQ(rect.top, 40);
  EXPECT_FLOAT_EQ(rect.bottom, 10);
  // This call undoes the previous one, so the first rectangle comes back.
  yzvRectTransform(&quarter, &rect);
  EXPECT_FLOAT_EQ(rect.left, 10);
  EXPECT_FLOAT_EQ(rect.top, 60);
  const YzvPageFrame mirrored{600, 800, yzvFrameMirrorX, yzvQuadRotate180, 0};
  YzvPoint m{100, 50};
  yzvPointFromRotated(&mirrored, &m);
  EXPECT_FLOAT_EQ(m.x, 500);
  YzvQuad quad{{{100, 50}, {100, 60}, {200, 60}, {200, 50}}};
  yzvFrameMirrorX(&mirrored, &quad);  // turned by 180 first, then mirrored
  // The half turn takes (100, 50) to (500, 750), and the mirror then takes x to 600 - 500 = 100.
  EXPECT_FLOAT_EQ(quad.corner[0].x, 100);
  EXPECT_FLOAT_EQ(quad.corner[0].y, 750);
  YzvPoint unchanged{1, 2};
  yzvPointToRotated(nullptr, &unchanged);
  EXPECT_FLOAT_EQ(unchanged.x, 1);
}

TEST(Measurements, HistogramModeAndPageRanges) {
  YzvDataPoints points = yzvDataPointsCreate(0.05f);
  EXPECT_FLOAT_EQ(yzvDataPointsMode(&points), 0);
  yzvDataPointsAdd(&points, 10.0f);
  // With steps of 0.05, 10.0 and 10.02 count as one value that occurs twice and beats the single
  // 14.0. A set with only one value gives 0, as the second set shows.
  yzvDataPointsAdd(&points, 10.02f);
  yzvDataPointsAdd(&points, 14.0f);
  EXPECT_FLOAT_EQ(yzvDataPointsMode(&points), 10.0f);
  yzvDataPointsFree(&points);
  YzvDataPoints single = yzvDataPointsCreate(0.05f);
  yzvDataPointsAdd(&single, 3.0f);
  EXPECT_FLOAT_EQ(yzvDataPointsMode(&single), 0);
  yzvDataPointsFree(&single);

  YzvPageRanges ranges{};
  // The constant is resolved against the page count passed in; with 10 pages both 9 and 10 match.
  // The second range includes its end, page 3.
  ranges.range[0][0] = kYzvLastPage;
  ranges.range[0][1] = kYzvLastPage;
  ranges.range[1][0] = 2;
  ranges.range[1][1] = 3;
  ranges.count = 2;
  EXPECT_EQ(yzvPageInRanges(9, 10, &ranges), 1);
  EXPECT_EQ(yzvPageInRanges(10, 10, &ranges), 1);
  EXPECT_EQ(yzvPageInRanges(3, 10, &ranges), 1);
  EXPECT_EQ(yzvPageInRanges(5, 10, &ranges), 0);
  EXPECT_EQ(yzvPageInRanges(5, 10, nullptr), 0);
  ranges.count = 9999;  // a damaged count reads no further than the table
  EXPECT_EQ(yzvPageInRanges(5, 10, &ranges), 0);
}

}  // namespace
}  // namespace kyv::Qestra
