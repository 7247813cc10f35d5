/*
 * Works out overlap, distance, union, rotation and crossing for page shapes, and adds a value
 * histogram and a page range test. Turned quads are mostly handled by reading their angle with
 * yzvQuadAngle, turning them flat about the origin, doing the work on upright bounds and, where a
 * quad is the result, turning it back by the same angle. The upright tests take left <= right and
 * bottom <= top for granted, so rectangles whose corners may have changed sides go through
 * yzvRectNormalise first. Tolerances differ by purpose and many comparisons are strict on purpose
 * of touching edges, so the operators matter. State lives in the caller's structs; the histogram's
 * buffer must be released with yzvDataPointsFree.
 */
#include "Qestra/global/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Qestra/global/Buffer.h"

namespace kyv::Qestra {
namespace {

// Measures page units for coordinates, but degrees in Rotated and yzvQuadUnion, and a plain slope
// difference in yzvSegmentIntersection.
constexpr float kEqual = 0.0005f;
// An edge that rises less than this counts as level, so rounding noise does not give it a tiny
// angle.
constexpr float kFlat = 0.01f;
// Slack in page units for containment and for segment ends that just miss each other.
constexpr float kNear = 0.1f;

// One histogram entry as laid out in the byte buffer; entry counts come from dividing the buffer
// size by sizeof(Pair), so a change of layout affects adding and reading alike.
struct Pair {
  float value;
  int32_t count;
};

// Positive degrees turn counter-clockwise with y upward: (1, 0) about the origin by 90 becomes (0,
// 1). Angles under kEqual return the point untouched, which spares upright shapes any rounding.
YzvPoint Rotated(YzvPoint p, YzvPoint centre, double degrees) {
  if (std::fabs(degrees) < kEqual) return p;
  const double r = yzvDegToRad(degrees);
  const double c = std::cos(r), s = std::sin(r);
  const double dx = p.x - centre.x, dy = p.y - centre.y;
  return YzvPoint{float(centre.x + dx * c - dy * s), float(centre.y + dx * s + dy * c)};
}

YzvQuad QuadRotated(YzvQuad quad, YzvPoint centre, double degrees) {
  for (YzvPoint& p : quad.corner) p = Rotated(p, centre, degrees);
  return quad;
}

YzvRect Bounds(const YzvQuad& quad) { return yzvQuadBounds(quad); }

YzvRect BoundsOfBoth(const YzvQuad& a, const YzvQuad& b) {
  YzvRect ra = Bounds(a), rb = Bounds(b), out{};
  yzvRectCombine(&out, &ra, &rb);
  return out;
}

bool Within(float v, float low, float high) { return v >= low && v <= high; }

// The ends may come in either order, as segment ends do; Within needs low <= high.
bool InRange(float v, float a, float b, float widen) {
  return v >= std::min(a, b) - widen && v <= std::max(a, b) + widen;
}

// Recognises a mirrored page by the address of yzvFrameMirrorX, so a wrapper round that function
// would not be seen as a mirror.
bool IsMirrored(const YzvPageFrame* frame) { return frame && frame->transform == yzvFrameMirrorX; }

}  // namespace

// Rectangles that merely touch along an edge do not overlap here, unlike in the two single-axis
// tests below.
int yzvRectOverlapsStrict(const YzvRect* a, const YzvRect* b) {
  return a->left < b->right && b->left < a->right && a->bottom < b->top && b->bottom < a->top;
}

// True when the rectangles overlap in at least one axis, so two far apart in the same row or the
// same column qualify.
int yzvRectsShareBand(const YzvRect* a, const YzvRect* b) {
  const bool x = a->left < b->right && b->left < a->right;
  const bool y = a->bottom < b->top && b->bottom < a->top;
  return x || y;
}

// Edges count: spans 0 to 10 and 10 to 20 overlap.
int yzvRectsOverlapVertically(const YzvRect* a, const YzvRect* b) {
  return !(a->bottom > b->top || b->bottom > a->top);
}

int yzvRectsOverlapHorizontally(const YzvRect* a, const YzvRect* b) {
  return !(b->left > a->right || a->left > b->right);
}

// The strict overlap comes first, so a rectangle lying just outside b within the slack is still
// refused.
int yzvRectInsideWithin(const YzvRect* a, const YzvRect* b) {
  return yzvRectOverlapsStrict(a, b) && a->left >= b->left - kNear && a->right <= b->right + kNear &&
         a->top <= b->top + kNear && a->bottom >= b->bottom - kNear;
}

int yzvRectCoversVertically(const YzvRect* a, const YzvRect* b) {
  if (a->top >= b->top) return a->bottom <= b->bottom || std::fabs(a->bottom - b->bottom) < 1;
  return a->bottom <= b->bottom && std::fabs(a->top - b->top) < 1;
}

int yzvRectNearlyEqual(const YzvRect* a, const YzvRect* b) {
  return std::fabs(a->top - b->top) < kEqual && std::fabs(a->left - b->left) < kEqual &&
         std::fabs(a->bottom - b->bottom) < kEqual && std::fabs(a->right - b->right) < kEqual;
}

int yzvRectContainsXY(const YzvRect* rect, float x, float y) {
  return rect->left <= x && x <= rect->right && rect->bottom <= y && y <= rect->top;
}

int yzvRectContainsPoint(const YzvRect* rect, const YzvPoint* point) {
  return yzvRectContainsXY(rect, point->x, point->y);
}

int yzvRectContainsPointWithin(const YzvRect* rect, const YzvPoint* point, float tolerance) {
  return point->x >= rect->left - tolerance && point->x <= rect->right + tolerance &&
         point->y >= rect->bottom - tolerance && point->y <= rect->top + tolerance;
}

// Exact comparison: a line with no width but some height is not a point. A cleared rectangle is
// one, which is how yzvRectUnionNonEmpty recognises empty input.
int yzvRectIsPoint(const YzvRect* rect) { return rect->top == rect->bottom && rect->left == rect->right; }

int yzvRectLarger(const YzvRect* a, const YzvRect* b) { return yzvRectArea(a) > yzvRectArea(b); }

// On no overlap, including mere touching, out is cleared and 0 returned. Both inputs are read
// before out is written, so out may be one of them.
int yzvRectIntersects(YzvRect* out, const YzvRect* a, const YzvRect* b) {
  if (!yzvRectOverlapsStrict(a, b)) {
    *out = YzvRect{};
    return 0;
  }
  *out = YzvRect{std::min(a->top, b->top), std::max(a->left, b->left), std::max(a->bottom, b->bottom),
                 std::min(a->right, b->right)};
  return 1;
}

void yzvRectCombine(YzvRect* out, const YzvRect* a, const YzvRect* b) {
  *out = YzvRect{std::max(a->top, b->top), std::min(a->left, b->left), std::min(a->bottom, b->bottom),
                 std::max(a->right, b->right)};
}

// Leaves empty rectangles out, since a cleared one would otherwise stretch the union to the
// origin.
void yzvRectUnionNonEmpty(YzvRect* out, const YzvRect* a, const YzvRect* b) {
  const bool a_point = yzvRectIsPoint(a), b_point = yzvRectIsPoint(b);
  // With nothing to join, out keeps what it held, so the caller must have set it.
  if (a_point && b_point) return;
  if (a_point) {
    *out = *b;
  } else if (b_point) {
    *out = *a;
  } else {
    yzvRectCombine(out, a, b);
  }
}

void yzvQuadBoundingRect(YzvRect* out, const YzvQuad* quad) { *out = Bounds(*quad); }

// Grows the rectangle to take in the point. The else branches rely on a normalised rectangle,
// where a point cannot lie beyond two opposite sides at once.
void yzvRectAddPoint(const YzvPoint* point, YzvRect* rect) {
  if (point->x > rect->right) {
    rect->right = point->x;
  } else if (point->x < rect->left) {
    rect->left = point->x;
  }
  if (point->y > rect->top) {
    rect->top = point->y;
  } else if (point->y < rect->bottom) {
    rect->bottom = point->y;
  }
}

void yzvRectNormalise(YzvRect* rect) {
  if (rect->top < rect->bottom) std::swap(rect->top, rect->bottom);
  if (rect->right < rect->left) std::swap(rect->left, rect->right);
}

// Negative amounts shrink; more than half the size makes the sides cross, and nothing here puts
// them back in order.
void yzvRectInflate(YzvRect* rect, float dx, float dy) {
  rect->left -= dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom -= dy;
}

// Scales about the centre, so the position holds while width and height change by the factor.
void yzvRectScale(YzvRect* rect, float factor) {
  const float cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
  const float hw = (rect->right - rect->left) * factor / 2, hh = (rect->top - rect->bottom) * factor / 2;
  *rect = YzvRect{cy + hh, cx - hw, cy - hh, cx + hw};
}

void yzvRectMirrorX(float width, YzvRect* rect) {
  // The old right edge becomes the new left one; it is kept aside because the next line overwrites
  // right while still needing the old left.
  const float left = width - rect->right;
  rect->right = width - rect->left;
  rect->left = left;
}

void yzvRectClear(YzvRect* rect) { *rect = YzvRect{}; }

void yzvRectCentre(YzvPoint* out, const YzvRect* rect) {
  *out = YzvPoint{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
}

// Negative when just one pair of sides is reversed.
float yzvRectArea(const YzvRect* rect) { return (rect->right - rect->left) * (rect->top - rect->bottom); }

float yzvRectDistance(const YzvRect* a, const YzvRect* b) {
  float gap = 0;
  // Shared height means the shortest way runs straight across. With a from 0 to 10 and b from 13
  // to 20 in x, the gap is min(20, 3) = 3.
  if (yzvRectsOverlapVertically(a, b)) {
    gap = std::min(std::fabs(a->left - b->right), std::fabs(b->left - a->right));
  }
  if (yzvRectsOverlapHorizontally(a, b)) {
    gap = std::min(std::fabs(a->bottom - b->top), std::fabs(b->bottom - a->top));
  }
  // The four diagonal corner pairs serve rectangles that share neither span; a straight gap wins
  // when it is shorter.
  float d1 = yzvDistance(a->right, a->top, b->left, b->bottom);
  if (gap != 0) d1 = std::min(d1, gap);
  return std::min({d1, yzvDistance(a->right, a->bottom, b->left, b->top),
                   yzvDistance(a->left, a->bottom, b->right, b->top), yzvDistance(a->left, a->top, b->right, b->bottom)});
}

// Reflects b about a's centre until it lies left of and below a, so one set of formulas serves all
// four directions. The result is a gap when the spans are apart and a depth of overlap when both
// are shared, both positive; the 0x10 bit tells them apart.
float yzvRectRelation(const YzvRect* a, const YzvRect* b, int* code) {
  YzvPoint ca{}, cb{};
  yzvRectCentre(&ca, a);
  yzvRectCentre(&cb, b);
  // Equal centres count as left and below.
  const int horizontal = cb.x > ca.x ? 2 : 1;
  const int vertical = cb.y <= ca.y ? 8 : 4;
  // b is compared as if it lay left of and below a.
  YzvRect m = *b;
  if (horizontal == 2) {
    // Reflection swaps the edges. With a from 0 to 10 and b from 13 to 20, the centre is 5, so m
    // runs from 10 - 20 = -10 to 10 - 13 = -3, and the gap found below is 0 - (-3) = 3.
    m.left = 2 * ca.x - b->right;
    m.right = 2 * ca.x - b->left;
  }
  if (vertical == 4) {
    m.bottom = 2 * ca.y - b->top;
    m.top = 2 * ca.y - b->bottom;
  }
  const bool spans_y = Within(a->bottom, m.bottom, m.top) || Within(m.bottom, a->bottom, a->top);
  const bool spans_x = Within(a->left, m.left, m.right) || Within(m.left, a->left, a->right);
  int result_code = 0;
  float result = 0;
  if (spans_y && !spans_x) {
    result_code = horizontal;
    result = a->left - m.right;
  } else if (spans_y && spans_x) {
    result_code = horizontal | vertical | 0x10;
    // The smaller of the two depths is the shortest push that would part the rectangles.
    result = std::min(m.top - a->bottom, m.right - a->left);
  } else if (spans_x) {
    result_code = vertical;
    result = a->bottom - m.top;
  } else {
    result_code = horizontal | vertical;
    // No span is shared, so the nearest points are a's lower-left and the reflected b's
    // upper-right corner.
    result = yzvDistance(a->left, a->bottom, m.right, m.top);
  }
  if (code) *code = result_code;
  return result;
}

// The percentage is the shared height over the smaller height: heights 10 and 20 sharing 5 give
// 50. Touching edges return 1 with 0 percent, so the return value and the percentage answer
// different questions.
int yzvRectVerticalOverlap(const YzvRect* a, const YzvRect* b, float* percentage) {
  if (percentage) *percentage = 0;
  if (!yzvRectsOverlapVertically(a, b)) return 0;
  const float smaller = std::min(a->top - a->bottom, b->top - b->bottom);
  // Rectangles of almost no height keep 0 percent, which avoids dividing by zero.
  if (percentage && smaller >= kEqual) {
    const float overlap = std::min(a->top, b->top) - std::max(a->bottom, b->bottom);
    *percentage = std::min(100.0f, overlap * 100.0f / smaller);
  }
  return 1;
}

// The corner order sets the angle: with left < right, yzvQuadAngle of the result is 0.
void yzvQuadFromRect(YzvQuad* out, const YzvRect* rect) {
  *out = YzvQuad{{{rect->left, rect->bottom}, {rect->left, rect->top}, {rect->right, rect->top},
                  {rect->right, rect->bottom}}};
}

// The direction of the bottom edge, from corner 0 to corner 3, in degrees.
float yzvQuadAngle(const YzvQuad* quad) {
  if (!quad) return 0;
  const float dx = quad->corner[3].x - quad->corner[0].x;
  float dy = quad->corner[3].y - quad->corner[0].y;
  if (std::fabs(dy) < kFlat) dy = 0;
  if (dx == 0 && dy == 0) {
    // No width: the left edge gives the direction.
    const double angle = yzvRadToDeg(std::atan2(double(quad->corner[0].y) - quad->corner[1].y,
                                                double(quad->corner[0].x) - quad->corner[1].x)) + 90;
    return float(angle);
  }
  // atan2 jumps from 180 to -180 at a half turn. Lifting values below -179 keeps near neighbours
  // close: -179.5 becomes 180.5, one degree from 179.5, which the angle comparison in yzvQuadUnion
  // depends on.
  double angle = yzvRadToDeg(std::atan2(double(dy), double(dx)));
  if (angle < -179) angle += 360;
  return float(angle);
}

// Empty means all corners exactly zero; a quad shrunk to a point elsewhere is not empty.
int yzvQuadIsEmpty(const YzvQuad* quad) {
  for (const YzvPoint& p : quad->corner) {
    if (p.x != 0 || p.y != 0) return 0;
  }
  return 1;
}

void yzvQuadTranslate(YzvQuad* quad, float dx, float dy) {
  for (YzvPoint& p : quad->corner) {
    p.x += dx;
    p.y += dy;
  }
}

// Swaps coordinates in pairs, so the opposite edge follows. It looks at the top edge for x and the
// left edge for y, which suits quads that are upright.
void yzvQuadNormalise(YzvQuad* quad) {
  YzvPoint* c = quad->corner;
  if (c[1].x > c[2].x) {
    std::swap(c[1].x, c[2].x);
    std::swap(c[0].x, c[3].x);
  }
  if (c[1].y < c[0].y) {
    std::swap(c[0].y, c[1].y);
    std::swap(c[2].y, c[3].y);
  }
}

// Order is top, right, bottom, left, each starting where the one before ended.
void yzvQuadEdges(YzvSegment out[4], const YzvQuad* quad) {
  const YzvPoint* c = quad->corner;
  out[0] = YzvSegment{c[1], c[2]};
  out[1] = YzvSegment{c[2], c[3]};
  out[2] = YzvSegment{c[3], c[0]};
  out[3] = YzvSegment{c[0], c[1]};
}

void yzvQuadSideLengths(float* top, float* left, const YzvQuad* quad) {
  if (top) *top = yzvPointDistance(&quad->corner[1], &quad->corner[2]);
  if (left) *left = yzvPointDistance(&quad->corner[1], &quad->corner[0]);
}

// Turning the quad flat makes its sides parallel to the axes; the pivot does not matter because
// only differences are taken.
void yzvQuadSize(const YzvQuad* quad, float* width, float* height) {
  const YzvQuad flat = QuadRotated(*quad, YzvPoint{0, 0}, -yzvQuadAngle(quad));
  if (width) *width = std::fabs(flat.corner[3].x - flat.corner[0].x);
  if (height) *height = std::fabs(flat.corner[1].y - flat.corner[0].y);
}

// dx is added along the quad's own bottom edge and dy along its left edge, each on both sides, so
// a quad 10 wide becomes 14 wide for dx = 2. Turning back about the same pivot keeps its place.
void yzvQuadInflate(YzvQuad* quad, float dx, float dy) {
  const float angle = yzvQuadAngle(quad);
  YzvQuad flat = QuadRotated(*quad, YzvPoint{0, 0}, -angle);
  flat.corner[0].x -= dx;
  flat.corner[1].x -= dx;
  flat.corner[2].x += dx;
  flat.corner[3].x += dx;
  flat.corner[0].y -= dy;
  flat.corner[3].y -= dy;
  flat.corner[1].y += dy;
  flat.corner[2].y += dy;
  *quad = QuadRotated(flat, YzvPoint{0, 0}, angle);
}

// Quad and point must turn by the same angle about the same pivot; then an upright test decides,
// with the edges counted as inside.
int yzvQuadContainsPoint(const YzvQuad* quad, const YzvPoint* point) {
  const float angle = yzvQuadAngle(quad);
  const YzvRect bounds = Bounds(QuadRotated(*quad, YzvPoint{0, 0}, -angle));
  const YzvPoint p = Rotated(*point, YzvPoint{0, 0}, -angle);
  return yzvRectContainsPoint(&bounds, &p);
}

// Checking the corners is enough, because a rectangle is convex: if all four lie in b, so does
// everything between them.
int yzvQuadInsideQuad(const YzvQuad* a, const YzvQuad* b) {
  if (!a || !b) return 0;
  for (const YzvPoint& p : a->corner) {
    if (!yzvQuadContainsPoint(b, &p)) return 0;
  }
  return 1;
}

// Tests all 16 edge pairs. A quad lying well inside the other crosses no edge and gives 0;
// yzvQuadInsideQuad answers that case.
int yzvQuadEdgesCross(const YzvQuad* a, const YzvQuad* b) {
  YzvSegment ea[4], eb[4];
  yzvQuadEdges(ea, a);
  yzvQuadEdges(eb, b);
  for (const YzvSegment& s : ea) {
    for (const YzvSegment& t : eb) {
      if (yzvSegmentsIntersect(&s.from, &s.to, &t.from, &t.to)) return 1;
    }
  }
  return 0;
}

// Measured in the direction of a. Since b is turned by a's angle too, a differently angled b is
// judged by its wider bounds, so swapping the arguments can change the result.
float yzvQuadVerticalOverlap(const YzvQuad* a, const YzvQuad* b) {
  const float angle = yzvQuadAngle(a);
  const YzvRect ra = Bounds(QuadRotated(*a, YzvPoint{0, 0}, -angle));
  const YzvRect rb = Bounds(QuadRotated(*b, YzvPoint{0, 0}, -angle));
  const float overlap = std::min(ra.top, rb.top) - std::max(ra.bottom, rb.bottom);
  const float smaller = std::min(ra.top - ra.bottom, rb.top - rb.bottom);
  if (overlap < 0 || smaller < kEqual) return 0;
  return std::min(100.0f, overlap * 100.0f / smaller);
}

float yzvQuadRelation(YzvQuad a, YzvQuad b) {
  const float angle = yzvQuadAngle(&a);
  const YzvRect ra = Bounds(QuadRotated(a, YzvPoint{0, 0}, -angle));
  const YzvRect rb = Bounds(QuadRotated(b, YzvPoint{0, 0}, -angle));
  return yzvRectRelation(&ra, &rb, nullptr);
}

// Tries the cases from simplest to least exact. In each one the inputs are read before out is
// written, so out may be a or b.
int yzvQuadUnion(YzvQuad* out, const YzvQuad* a, const YzvQuad* b) {
  // An empty quad must not take part, or its zero corners would pull the union to the origin.
  if (yzvQuadIsEmpty(a)) {
    *out = *b;
    return 1;
  }
  if (yzvQuadIsEmpty(b)) {
    *out = *a;
    return 1;
  }
  const float angle_a = yzvQuadAngle(a), angle_b = yzvQuadAngle(b);
  if (std::fabs(angle_a) < kEqual && std::fabs(angle_b) < kEqual) {
    const YzvRect bounds = BoundsOfBoth(*a, *b);
    yzvQuadFromRect(out, &bounds);
    return 1;
  }
  // Under one degree apart, the two count as parallel: each is flattened by its own angle and the
  // joined box takes the angle of a.
  if (std::fabs(angle_a - angle_b) < 1) {
    const YzvRect bounds = BoundsOfBoth(QuadRotated(*a, YzvPoint{0, 0}, -angle_a),
                                        QuadRotated(*b, YzvPoint{0, 0}, -angle_b));
    YzvQuad flat{};
    yzvQuadFromRect(&flat, &bounds);
    *out = QuadRotated(flat, YzvPoint{0, 0}, angle_a);
    return 1;
  }
  // Quads at clearly different angles have no common turned frame, so the result is an upright box
  // and 0 reports the loss.
  const YzvRect bounds = BoundsOfBoth(*a, *b);
  yzvQuadFromRect(out, &bounds);
  return 0;
}

// Builds the quad flat and then turns it about p1. It reaches half the thickness beyond both ends:
// (0, 0) to (10, 0) with thickness 2 spans x from -1 to 11 and y from -1 to 1.
void yzvLineToQuad(YzvQuad* out, const YzvPoint* p1, const YzvPoint* p2, float thickness) {
  const float h = thickness / 2;
  const float angle = yzvLineAngle(p1, p2);
  const YzvPoint end = Rotated(*p2, *p1, -angle);
  const YzvQuad flat{{{p1->x - h, p1->y - h}, {p1->x - h, p1->y + h}, {end.x + h, p1->y + h}, {end.x + h, p1->y - h}}};
  *out = QuadRotated(flat, *p1, angle);
}

void yzvQuadRotateAbout(YzvQuad* quad, const YzvPoint* centre, float degrees) {
  *quad = QuadRotated(*quad, *centre, degrees);
}

// Levels and wraps the angle as yzvQuadAngle does, so line and quad angles can be compared.
float yzvLineAngle(const YzvPoint* p1, const YzvPoint* p2) {
  float dy = p2->y - p1->y;
  if (std::fabs(dy) < kFlat) dy = 0;
  double angle = yzvRadToDeg(std::atan2(double(dy), double(p2->x) - p1->x));
  if (angle < -179) angle += 360;
  return float(angle);
}

// Raw atan2 in radians, from -pi to pi, with neither the levelling nor the wrap of yzvLineAngle.
float yzvLineAngleRad(const YzvPoint* p1, const YzvPoint* p2) {
  return float(std::atan2(double(p2->y) - p1->y, double(p2->x) - p1->x));
}

float yzvPointDistance(const YzvPoint* p1, const YzvPoint* p2) { return yzvDistance(p1->x, p1->y, p2->x, p2->y); }

float yzvDistance(float x1, float y1, float x2, float y2) {
  // Widening to double before subtracting keeps digits that float subtraction could lose.
  return float(std::hypot(double(x2) - x1, double(y2) - y1));
}

// Takes both x values first, unlike yzvDistance. A near-vertical line gives the plain rise, as if
// the run were 1, rather than a huge quotient.
float yzvSlope(float x1, float x2, float y1, float y2) {
  const float dx = x2 - x1;
  return std::fabs(dx) < kEqual ? y2 - y1 : (y2 - y1) / dx;
}

float yzvIntercept(float slope, float y, float x) { return y - slope * x; }

// Finds where the two endless lines meet and then checks that the spot lies on both segments.
// point is written only on a hit and may be null.
int yzvSegmentIntersection(const YzvPoint* p1, const YzvPoint* p2, const YzvPoint* p3, const YzvPoint* p4,
                           YzvPoint* point) {
  const bool vertical1 = std::fabs(p2->x - p1->x) < kEqual;
  const bool vertical2 = std::fabs(p4->x - p3->x) < kEqual;
  // A vertical line has no slope; the 0 is a filler, and the branches below use the x of that line
  // instead.
  const float s1 = vertical1 ? 0 : (p2->y - p1->y) / (p2->x - p1->x);
  const float s2 = vertical2 ? 0 : (p4->y - p3->y) / (p4->x - p3->x);
  const float i1 = yzvIntercept(s1, p1->y, p1->x);
  const float i2 = yzvIntercept(s2, p3->y, p3->x);
  YzvPoint at{};
  if ((vertical1 && vertical2) || (!vertical1 && !vertical2 && std::fabs(s1 - s2) < kEqual)) {
    // Parallel: only segments on one line meet, where their shared part starts.
    const bool same_line = vertical1 ? std::fabs(p1->x - p3->x) < kEqual : std::fabs(i1 - i2) < kEqual;
    if (!same_line) return 0;
    if (vertical1) {
      const float low = std::max(std::min(p1->y, p2->y), std::min(p3->y, p4->y));
      const float high = std::min(std::max(p1->y, p2->y), std::max(p3->y, p4->y));
      // Ends that miss each other by up to kNear still count as touching.
      if (low > high + kNear) return 0;
      at = YzvPoint{p1->x, low};
    } else {
      const float low = std::max(std::min(p1->x, p2->x), std::min(p3->x, p4->x));
      const float high = std::min(std::max(p1->x, p2->x), std::max(p3->x, p4->x));
      if (low > high + kNear) return 0;
      at = YzvPoint{low, s1 * low + i1};
    }
  } else if (vertical1) {
    at = YzvPoint{p1->x, s2 * p1->x + i2};
  } else if (vertical2) {
    at = YzvPoint{p3->x, s1 * p3->x + i1};
  } else {
    // Solves s1 * x + i1 = s2 * x + i2. For (0, 0)-(10, 10) and (0, 10)-(10, 0): x = (10 - 0) / (1
    // + 1) = 5, y = 5. The branches above have already ruled out nearly equal slopes, so the
    // divisor is not zero.
    const float x = (i2 - i1) / (s1 - s2);
    at = YzvPoint{x, s1 * x + i1};
  }
  // The lines may meet beyond the segments' ends. Both x and y are checked because a vertical or
  // level segment is bounded in just one of them.
  if (!InRange(at.x, p1->x, p2->x, kNear) || !InRange(at.y, p1->y, p2->y, kNear) ||
      !InRange(at.x, p3->x, p4->x, kNear) || !InRange(at.y, p3->y, p4->y, kNear)) {
    return 0;
  }
  if (point) *point = at;
  return 1;
}

int yzvSegmentsIntersect(const YzvPoint* p1, const YzvPoint* p2, const YzvPoint* p3, const YzvPoint* p4) {
  return yzvSegmentIntersection(p1, p2, p3, p4, nullptr);
}

// Compares each axis by itself, so the area is a square, not a circle. With tolerance 0 even equal
// points do not match.
int yzvPointsNear(const YzvPoint* a, const YzvPoint* b, float tolerance) {
  return std::fabs(a->x - b->x) < tolerance && std::fabs(a->y - b->y) < tolerance;
}

int yzvPointsEqual(const YzvPoint* a, const YzvPoint* b) { return yzvPointsNear(a, b, kEqual); }

double yzvDegToRad(double degrees) { return degrees * 0.017453292519943295; }
double yzvRadToDeg(double radians) { return radians * 57.29577951308232; }

// Width and height are those of the unrotated page. On a 600 by 800 page with rotation 1, (100,
// 200) becomes (800 - 200, 100) = (600, 100). A null frame or another rotation value leaves the
// point alone.
void yzvPointToRotated(const YzvPageFrame* frame, YzvPoint* point) {
  if (!frame) return;
  const float w = frame->width, h = frame->height, x = point->x, y = point->y;
  switch (frame->rotation) {
    case 1: *point = YzvPoint{h - y, x}; break;
    case 2: *point = YzvPoint{w - x, h - y}; break;
    case 3: *point = YzvPoint{y, w - x}; break;
    default: break;
  }
}

void yzvQuadToRotated(const YzvPageFrame* frame, YzvQuad* quad) {
  for (YzvPoint& p : quad->corner) yzvPointToRotated(frame, &p);
}

// Reverses the turn of yzvPointToRotated: with rotation 1 on a 600 by 800 page, (600, 100) gives
// (100, 800 - 600) = (100, 200).
void yzvPointFromRotated(const YzvPageFrame* frame, YzvPoint* point) {
  if (!frame) return;
  const float w = frame->width, h = frame->height, x = point->x, y = point->y;
  switch (frame->rotation) {
    case 1: *point = YzvPoint{y, h - x}; break;
    case 2: *point = YzvPoint{w - x, h - y}; break;
    case 3: *point = YzvPoint{w - y, x}; break;
    default: break;
  }
  // The mirror comes after the turn, because it is expressed in the unrotated page's width.
  if (IsMirrored(frame)) point->x = w - point->x;
}

void yzvQuadFromRotated(const YzvPageFrame* frame, YzvQuad* quad) {
  for (YzvPoint& p : quad->corner) yzvPointFromRotated(frame, &p);
}

// Two opposite corners are enough, but after a turn they may be any opposite pair, so the sides
// must be put back in order.
void yzvRectToRotatedPage(const YzvPageFrame* frame, YzvRect* rect) {
  YzvPoint a{rect->left, rect->top}, b{rect->right, rect->bottom};
  yzvPointToRotated(frame, &a);
  yzvPointToRotated(frame, &b);
  *rect = YzvRect{a.y, a.x, b.y, b.x};
  yzvRectNormalise(rect);
}

void yzvRectTransform(const YzvPageFrame* frame, YzvRect* rect) {
  YzvPoint a{rect->left, rect->top}, b{rect->right, rect->bottom};
  yzvPointFromRotated(frame, &a);
  yzvPointFromRotated(frame, &b);
  *rect = YzvRect{a.y, a.x, b.y, b.x};
  yzvRectNormalise(rect);
}

// The chained transform runs first and its code is passed on; the mirror is applied whatever that
// code is. chained must not point to this function, or it would call itself without end. Corners
// keep their indexes, so a left corner ends up on the right.
int yzvFrameMirrorX(const YzvPageFrame* frame, YzvQuad* quad) {
  const int result = frame->chained ? frame->chained(frame, quad) : 0;
  for (YzvPoint& p : quad->corner) p.x = frame->width - p.x;
  return result;
}

int yzvQuadRotate180(const YzvPageFrame* frame, YzvQuad* quad) {
  for (YzvPoint& p : quad->corner) p = YzvPoint{frame->width - p.x, frame->height - p.y};
  return 0;
}

// Same turn as rotation 1 in yzvPointToRotated, but with the width where that one has the height:
// the frame here gives the size after the turn.
int yzvQuadRotate90(const YzvPageFrame* frame, YzvQuad* quad) {
  for (YzvPoint& p : quad->corner) p = YzvPoint{frame->width - p.y, p.x};
  return 0;
}

int yzvQuadRotate270(const YzvPageFrame* frame, YzvQuad* quad) {
  for (YzvPoint& p : quad->corner) p = YzvPoint{p.y, frame->height - p.x};
  return 0;
}

YzvDataPoints yzvDataPointsCreate(float tolerance) { return YzvDataPoints{yzvBufferCreate(), tolerance}; }

// Every earlier entry within the tolerance gains one, and the value is also stored as its own
// entry. With tolerance 1, adding 10, 10.5 and 10.2 leaves counts 3, 2 and 1. A missing histogram
// or buffer returns 24.
int yzvDataPointsAdd(YzvDataPoints* histogram, float value) {
  if (!histogram || !histogram->pairs) return 24;
  Pair* pairs = reinterpret_cast<Pair*>(yzvBufferData(histogram->pairs));
  const uint32_t count = yzvBufferSize(histogram->pairs) / sizeof(Pair);
  for (uint32_t i = 0; i < count; ++i) {
    if (std::fabs(pairs[i].value - value) < histogram->tolerance) ++pairs[i].count;
  }
  const Pair pair{value, 1};
  return yzvBufferAppend(histogram->pairs, &pair, sizeof(pair));
}

// The strict comparison lets the earliest entry win a tie. A best count of 1 means no value had a
// neighbour, and the answer is 0, the same as for an empty histogram.
float yzvDataPointsMode(const YzvDataPoints* histogram) {
  if (!histogram || !histogram->pairs) return 0;
  const Pair* pairs = reinterpret_cast<const Pair*>(yzvBufferData(histogram->pairs));
  const uint32_t count = yzvBufferSize(histogram->pairs) / sizeof(Pair);
  const Pair* best = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (!best || pairs[i].count > best->count) best = &pairs[i];
  }
  return best && best->count > 1 ? best->value : 0;
}

void yzvDataPointsFree(YzvDataPoints* histogram) {
  if (!histogram) return;
  yzvBufferFree(histogram->pairs);
  // Clearing the pointer makes later adds return 24 and the mode 0 instead of touching freed
  // memory.
  histogram->pairs = nullptr;
}

int yzvPageInRanges(int32_t page, int32_t page_count, const YzvPageRanges* ranges) {
  if (!ranges) return 0;
  // The clamp keeps the loop inside the fixed array whatever count holds.
  const int32_t count = std::clamp(ranges->count, 0, kYzvMaxPageRanges);
  for (int32_t i = 0; i < count; ++i) {
    // kYzvLastPage as a start means the last page, counted from 0: with 10 pages it becomes 9. As
    // an end it becomes 10, so a range that names it twice takes in page 9.
    const int32_t first = ranges->range[i][0] == kYzvLastPage ? page_count - 1 : ranges->range[i][0];
    const int32_t last = ranges->range[i][1] >= kYzvLastPage ? page_count : ranges->range[i][1];
    if (first <= page && page <= last) return 1;
  }
  return 0;
}

}  // namespace kyv::Qestra
