#pragma once
#include <cstdint>

// Float geometry of page objects: rectangles, quadrilaterals that are
// rectangles turned by an angle, segments and points, the mapping between a
// page and its rotated display, a histogram and page ranges. Page units with
// y growing upward; angles in degrees unless stated.
namespace kyv::Qestra {

struct yzvBuffer;

struct YzvPoint {
  float x;
  float y;
};

struct YzvRect {
  float top;
  float left;
  float bottom;
  float right;
};

// Lower-left, upper-left, upper-right, lower-right of the unturned rectangle.
struct YzvQuad {
  YzvPoint corner[4];
};

// The upright rectangle round a quad (as std::min/std::max take it).
// Inline: the text passes ask it of every fragment.
inline YzvRect yzvQuadBounds(const YzvQuad& q) {
  YzvRect r{q.corner[0].y, q.corner[0].x, q.corner[0].y, q.corner[0].x};
  for (const YzvPoint& p : q.corner) {
    r.top = r.top < p.y ? p.y : r.top;
    r.bottom = p.y < r.bottom ? p.y : r.bottom;
    r.left = p.x < r.left ? p.x : r.left;
    r.right = r.right < p.x ? p.x : r.right;
  }
  return r;
}

struct YzvSegment {
  YzvPoint from;
  YzvPoint to;
};

struct YzvPageFrame;
using yzvFrameTransform = int (*)(const YzvPageFrame* frame, YzvQuad* quad);

struct YzvPageFrame {
  float width;
  float height;
  yzvFrameTransform transform;
  yzvFrameTransform chained;
  uint8_t rotation;  // 0 none, 1 90, 2 180, 3 270 degrees
};

struct YzvDataPoints {
  yzvBuffer* pairs;  // {float value, int32 count}
  float tolerance;
};

constexpr int kYzvMaxPageRanges = 50;
constexpr int32_t kYzvLastPage = 1000000;

struct YzvPageRanges {
  int32_t range[kYzvMaxPageRanges][2];
  int32_t count;
};

int yzvRectOverlapsStrict(const YzvRect* a, const YzvRect* b);
int yzvRectsShareBand(const YzvRect* a, const YzvRect* b);
int yzvRectsOverlapVertically(const YzvRect* a, const YzvRect* b);
int yzvRectsOverlapHorizontally(const YzvRect* a, const YzvRect* b);
int yzvRectInsideWithin(const YzvRect* a, const YzvRect* b);
int yzvRectCoversVertically(const YzvRect* a, const YzvRect* b);
int yzvRectNearlyEqual(const YzvRect* a, const YzvRect* b);
int yzvRectContainsPoint(const YzvRect* rect, const YzvPoint* point);
int yzvRectContainsXY(const YzvRect* rect, float x, float y);
int yzvRectContainsPointWithin(const YzvRect* rect, const YzvPoint* point, float tolerance);
int yzvRectIsPoint(const YzvRect* rect);
int yzvRectLarger(const YzvRect* a, const YzvRect* b);

int yzvRectIntersects(YzvRect* out, const YzvRect* a, const YzvRect* b);
void yzvRectCombine(YzvRect* out, const YzvRect* a, const YzvRect* b);
void yzvRectUnionNonEmpty(YzvRect* out, const YzvRect* a, const YzvRect* b);
void yzvQuadBoundingRect(YzvRect* out, const YzvQuad* quad);
void yzvRectAddPoint(const YzvPoint* point, YzvRect* rect);
void yzvRectNormalise(YzvRect* rect);
void yzvRectInflate(YzvRect* rect, float dx, float dy);
void yzvRectScale(YzvRect* rect, float factor);
void yzvRectMirrorX(float width, YzvRect* rect);
void yzvRectClear(YzvRect* rect);
void yzvRectCentre(YzvPoint* out, const YzvRect* rect);
float yzvRectArea(const YzvRect* rect);
float yzvRectDistance(const YzvRect* a, const YzvRect* b);
// b relative to a: horizontal code 1 left, 2 right; vertical 4 above, 8
// below; 0x10 when the spans overlap both ways.
float yzvRectRelation(const YzvRect* a, const YzvRect* b, int* code);
int yzvRectVerticalOverlap(const YzvRect* a, const YzvRect* b, float* percentage);

void yzvQuadFromRect(YzvQuad* out, const YzvRect* rect);
float yzvQuadAngle(const YzvQuad* quad);
int yzvQuadIsEmpty(const YzvQuad* quad);
void yzvQuadTranslate(YzvQuad* quad, float dx, float dy);
void yzvQuadNormalise(YzvQuad* quad);
void yzvQuadEdges(YzvSegment out[4], const YzvQuad* quad);
void yzvQuadSideLengths(float* top, float* left, const YzvQuad* quad);
void yzvQuadSize(const YzvQuad* quad, float* width, float* height);
void yzvQuadInflate(YzvQuad* quad, float dx, float dy);
int yzvQuadContainsPoint(const YzvQuad* quad, const YzvPoint* point);
int yzvQuadInsideQuad(const YzvQuad* a, const YzvQuad* b);
int yzvQuadEdgesCross(const YzvQuad* a, const YzvQuad* b);
float yzvQuadVerticalOverlap(const YzvQuad* a, const YzvQuad* b);
float yzvQuadRelation(YzvQuad a, YzvQuad b);
// 1 when the union is exact, 0 when it fell back to bounding rectangles.
int yzvQuadUnion(YzvQuad* out, const YzvQuad* a, const YzvQuad* b);
void yzvLineToQuad(YzvQuad* out, const YzvPoint* p1, const YzvPoint* p2, float thickness);
// Turns the corners counter-clockwise about the centre.
void yzvQuadRotateAbout(YzvQuad* quad, const YzvPoint* centre, float degrees);

float yzvLineAngle(const YzvPoint* p1, const YzvPoint* p2);
float yzvLineAngleRad(const YzvPoint* p1, const YzvPoint* p2);
float yzvPointDistance(const YzvPoint* p1, const YzvPoint* p2);
float yzvDistance(float x1, float y1, float x2, float y2);
float yzvSlope(float x1, float x2, float y1, float y2);
float yzvIntercept(float slope, float y, float x);
// Parallel segments meet only when they lie on one line and overlap; the
// point is then the start of the shared part.
int yzvSegmentIntersection(const YzvPoint* p1, const YzvPoint* p2, const YzvPoint* p3, const YzvPoint* p4,
                           YzvPoint* point);
int yzvSegmentsIntersect(const YzvPoint* p1, const YzvPoint* p2, const YzvPoint* p3, const YzvPoint* p4);
int yzvPointsNear(const YzvPoint* a, const YzvPoint* b, float tolerance);
int yzvPointsEqual(const YzvPoint* a, const YzvPoint* b);
double yzvDegToRad(double degrees);
double yzvRadToDeg(double radians);

void yzvPointToRotated(const YzvPageFrame* frame, YzvPoint* point);
void yzvQuadToRotated(const YzvPageFrame* frame, YzvQuad* quad);
void yzvPointFromRotated(const YzvPageFrame* frame, YzvPoint* point);
void yzvQuadFromRotated(const YzvPageFrame* frame, YzvQuad* quad);
void yzvRectToRotatedPage(const YzvPageFrame* frame, YzvRect* rect);
void yzvRectTransform(const YzvPageFrame* frame, YzvRect* rect);
int yzvFrameMirrorX(const YzvPageFrame* frame, YzvQuad* quad);
int yzvQuadRotate180(const YzvPageFrame* frame, YzvQuad* quad);
int yzvQuadRotate90(const YzvPageFrame* frame, YzvQuad* quad);
int yzvQuadRotate270(const YzvPageFrame* frame, YzvQuad* quad);

YzvDataPoints yzvDataPointsCreate(float tolerance);
int yzvDataPointsAdd(YzvDataPoints* histogram, float value);
float yzvDataPointsMode(const YzvDataPoints* histogram);
void yzvDataPointsFree(YzvDataPoints* histogram);
int yzvPageInRanges(int32_t page, int32_t page_count, const YzvPageRanges* ranges);

}  // namespace kyv::Qestra
