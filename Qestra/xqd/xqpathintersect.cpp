/*
 * Tells whether a path meets a rectangle and where a slanted scan line enters and leaves it. Both
 * jobs walk the path's ops and its shared point array in step, and both split curves into chains
 * of nearly flat pieces that are read as the legs between their control points. The rectangle
 * tests work op by op and stop at the first hit, while the scan flattens the whole path to a
 * polyline, turns it so the scan line is level, and keeps the outermost crossings. Non-finite
 * coordinates are refused before the geometry starts, and errors go to the error record.
 */
#include "Qestra/xqd/xqpathintersect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

// In path units: the gap below which two points count as one, and the rise or run below which a
// segment counts as level or upright.
constexpr float kTolerance = 0.0005f;
constexpr float kPi = 3.14159265358979f;

bool Finite(XQPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool Same(XQPoint a, XQPoint b) { return std::fabs(a.x - b.x) < kTolerance && std::fabs(a.y - b.y) < kTolerance; }

XQPoint Mid(XQPoint a, XQPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Puts top at or above bottom and right at or beyond left. The overlap and containment tests
// compare edges directly, so a rectangle with swapped edges would fail them.
XQRect Normal(XQRect r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
  return r;
}

// Rectangles that only share an edge or a corner do not overlap here, and one without width or
// height overlaps only when it lies strictly between the other's edges.
bool OverlapsStrict(const XQRect& a, const XQRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// a lies inside b widened by 0.1, and the two overlap.
bool NearlyInside(const XQRect& a, const XQRect& b) {
  return OverlapsStrict(a, b) && a.left >= b.left - 0.1f && a.right <= b.right + 0.1f && a.bottom >= b.bottom - 0.1f &&
         a.top <= b.top + 0.1f;
}

// Each cross product's sign tells which side of one segment an end of the other lies on. For
// (0,0)-(2,2) against (0,2)-(2,0) they are -4, 4, 4 and -4: opposite signs in both pairs, a proper
// crossing.
bool SegmentsIntersect(XQPoint a, XQPoint b, XQPoint c, XQPoint d) {
  auto cross = [](XQPoint o, XQPoint p, XQPoint q) {
    return double(p.x - o.x) * (q.y - o.y) - double(p.y - o.y) * (q.x - o.x);
  };
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto on = [](XQPoint o, XQPoint p, XQPoint q) {
    return std::min(o.x, p.x) <= q.x && q.x <= std::max(o.x, p.x) && std::min(o.y, p.y) <= q.y &&
           q.y <= std::max(o.y, p.y);
  };
  // A zero product means the point is on the segment's line, and the box check then tells whether
  // it is on the segment itself. Touching ends and overlapping collinear segments therefore count
  // as meeting.
  return (d1 == 0 && on(c, d, a)) || (d2 == 0 && on(c, d, b)) || (d3 == 0 && on(a, b, c)) || (d4 == 0 && on(a, b, d));
}

// The piece comes zeroed, so its next is null and it is a chain of one. The caller owns it and
// releases it with xqBezCurveFreeChain; null means the failure has already been reported.
XQBezCurve* NewCurve(const char* tag) {
  auto* c = static_cast<XQBezCurve*>(std::calloc(1, sizeof(XQBezCurve)));
  if (!c) YZV_REPORT(4, "Out of memory (%s)", tag);
  return c;
}

// Compares the middle of the leg p1-p2 with the curve's own point at one half, since callers use
// the legs in place of the curve. For (0,0), (0,10), (10,10), (10,0) these are (5,10) and (5,7.5),
// 2.5 apart, so it is split; each half then measures about 0.7 and is kept.
bool Flat(const XQBezCurve* c) {
  const XQPoint m = Mid(c->p1, c->p2);
  const XQPoint b = {(c->p0.x + 3 * c->p1.x + 3 * c->p2.x + c->p3.x) / 8, (c->p0.y + 3 * c->p1.y + 3 * c->p2.y + c->p3.y) / 8};
  return std::hypot(m.x - b.x, m.y - b.y) <= 1.0f;
}

// Splits the piece at one half until flat; the second half follows it.
int Split(XQBezCurve* c, int depth) {
  // The depth limit bounds the recursion and the number of pieces for curves so large that they
  // would take many more halvings to become flat.
  if (Flat(c) || depth >= kXQMaxFlattenDepth) return 0;
  XQBezCurve* second = NewCurve("xqbezcurve divideList2");
  if (!second) return 4;
  const XQPoint p01 = Mid(c->p0, c->p1), p12 = Mid(c->p1, c->p2), p23 = Mid(c->p2, c->p3);
  const XQPoint a = Mid(p01, p12), b = Mid(p12, p23), m = Mid(a, b);
  second->p0 = m;
  second->p1 = b;
  second->p2 = p23;
  second->p3 = c->p3;
  // Both halves keep the box of the whole curve; it is not narrowed to the piece.
  second->bbox = c->bbox;
  // The old end and the old next have to be read into the second half before the first half's are
  // overwritten below, or the rest of the chain would be lost.
  second->next = c->next;
  c->p1 = p01;
  c->p2 = a;
  c->p3 = m;
  c->next = second;
  const int status = Split(c, depth + 1);
  if (status) return status;
  return Split(second, depth + 1);
}

// The box of the control points, which holds the whole curve but may be larger than it.
XQRect CurveBox(const XQBezCurve* c) {
  const XQPoint p[4] = {c->p0, c->p1, c->p2, c->p3};
  return xqBoundsOf<XQRect>(p);
}

// Null for a null visual and for one of another type, so callers need a single check for both.
const XQPathVisual* AsPath(const XQVisual* v) {
  return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v) : nullptr;
}

int PointsOf(uint8_t op) { return xqPathOpPointCount(op); }

bool AllFinite(const XQPathVisual* p) {
  for (int32_t i = 0; i < p->pointCount; ++i) {
    if (!Finite(p->points[i])) return false;
  }
  return true;
}

// The paint ops for which xqPathIntersectsRect looks at the path's extent as well as its segments:
// a rectangle well inside the box can then count though it crosses no segment.
bool IsAreaOp(int op) { return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 17 && op <= 23); }

}  // namespace

// Ops 12 and 13 read two values and repeat a point: 12 uses the current point as the first control
// point, 13 uses the end point as the second. The other ops read three, except 24.
void xqBezCurveFill(XQBezCurve* curve, XQPoint current, const XQPoint* values, int op) {
  if (!curve || !values) return;
  curve->p0 = current;
  switch (op) {
    case 12:
      curve->p1 = current;
      curve->p2 = values[0];
      curve->p3 = values[1];
      break;
    case 13:
      curve->p1 = values[0];
      curve->p2 = curve->p3 = values[1];
      break;
    default:
      curve->p1 = values[0];
      curve->p2 = values[1];
      // Op 24 reads only two values and keeps the end point already in the curve, so p3 must be
      // set before the call.
      curve->p3 = op == 24 ? curve->p3 : values[2];
      break;
  }
  if (op == 4 || op == 12 || op == 13) curve->bbox = CurveBox(curve);
}

// Splits each curve of the chain in place, linking new pieces behind their first half. After a
// failure the chain is still whole, partly split, and remains the caller's to free.
int xqBezCurveFlatten(XQBezCurve* first) {
  // The entire chain is checked before anything is split, so bad input leaves it unchanged. A NaN
  // would never test as flat and would be halved down to the depth limit.
  for (XQBezCurve* c = first; c; c = c->next) {
    if (!Finite(c->p0) || !Finite(c->p1) || !Finite(c->p2) || !Finite(c->p3)) {
      YZV_REPORT(24, "Invalid argument");
      return 24;
    }
  }
  for (XQBezCurve* c = first; c;) {
    // Taken before the split, which inserts pieces right behind c; following c->next afterwards
    // would visit those finished pieces again.
    XQBezCurve* after = c->next;
    const int status = Split(c, 0);
    if (status) return status;
    c = after;
  }
  return 0;
}

void xqBezCurveFreeChain(XQBezCurve* first) {
  while (first) {
    XQBezCurve* next = first->next;
    std::free(first);
    first = next;
  }
}

// Returns a malloc'd polyline that the caller releases with std::free, isMove being 1 where a
// subpath starts. Null, with a count of 0, stands for a visual that is no path, a path that gives
// no points, and a failure alike; only failures are reported.
XQPathPoint* xqPathFlatten(const XQVisual* v, int* count, int close) {
  if (count) *count = 0;
  const XQPathVisual* p = AsPath(v);
  if (!p || p->opCount <= 0 || !p->points) return nullptr;
  if (!AllFinite(p)) {
    YZV_REPORT(24, "Invalid argument");
    return nullptr;
  }
  std::vector<XQPathPoint> out;
  try {
    XQPoint current{0, 0}, start{0, 0};
    int k = 0;
    for (int32_t i = 0; i < p->opCount; ++i) {
      const uint8_t op = p->ops[i];
      const int need = PointsOf(op);
      // An op that needs more points than remain ends the walk, and the points gathered so far are
      // still returned.
      if (k + need > p->pointCount) break;
      const XQPoint* at = p->points + k;
      k += need;
      switch (op) {
        case kXQPathMove:
          // A move followed by another move, or by nothing, draws nothing. It is dropped so that
          // no subpath of a single point enters the result.
          if (i + 1 >= p->opCount || p->ops[i + 1] == kXQPathMove) break;
          out.push_back({at->x, at->y, 1});
          current = start = *at;
          break;
        case kXQPathLine:
          if (!Same(*at, current)) out.push_back({at->x, at->y, 0});
          current = *at;
          break;
        case kXQPathCurve:
        case kXQPathCurve12:
        case kXQPathCurve13: {
          XQBezCurve* c = NewCurve("xqBezCurveCreate");
          if (!c) return nullptr;
          xqBezCurveFill(c, current, at, op);
          const int status = xqBezCurveFlatten(c);
          if (status) {
            xqBezCurveFreeChain(c);
            return nullptr;
          }
          for (XQBezCurve* piece = c; piece; piece = piece->next) {
            // The control points themselves become vertices, matching what Flat measured. A
            // piece's p0 needs no adding, as it is the previous piece's p3 or the current point.
            for (XQPoint q : {piece->p1, piece->p2, piece->p3}) {
              if (!Same(q, current)) out.push_back({q.x, q.y, 0});
              current = q;
            }
          }
          xqBezCurveFreeChain(c);
          break;
        }
        case kXQPathClose:
          if (!Same(start, current)) out.push_back({start.x, start.y, 0});
          current = start;
          break;
        default: break;
      }
    }
    // Closes only the last subpath; earlier ones are closed only where the path has its own close
    // op.
    if (close && !out.empty() && !Same({out.back().x, out.back().y}, start)) out.push_back({start.x, start.y, 0});
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathFlatten");
    return nullptr;
  }
  if (out.empty()) return nullptr;
  auto* result = static_cast<XQPathPoint*>(std::malloc(sizeof(XQPathPoint) * out.size()));
  if (!result) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathFlatten");
    return nullptr;
  }
  std::memcpy(result, out.data(), sizeof(XQPathPoint) * out.size());
  if (count) *count = int(out.size());
  return result;
}

// Expects rect with its edges in order and corners going round it, since neighbouring entries are
// taken as its edges and the last joins the first. Touching an edge counts as meeting.
bool xqSegmentMeetsRect(const XQPoint corners[4], const XQRect& rect, XQPoint a, XQPoint b) {
  for (int i = 0; i < 4; ++i) {
    if (SegmentsIntersect(a, b, corners[i], corners[(i + 1) % 4])) return true;
  }
  // A segment that crosses no edge meets the rectangle only from inside:
  // its box overlapping is not enough, as a slanted segment's box holds
  // corners the segment never reaches.
  const XQRect box = Normal(XQRect{a.y, a.x, b.y, b.x});
  return box.left >= rect.left && box.right <= rect.right && box.bottom >= rect.bottom && box.top <= rect.top;
}

bool xqBezCurveMeetsRect(const XQPoint corners[4], const XQRect& rect, const XQBezCurve* curve) {
  if (!curve) return false;
  // Flattened on a copy: the caller's piece stays as it was.
  XQBezCurve* c = NewCurve("xqBezCurveCreate");
  // Failing to get memory, here or while flattening, reads as no hit.
  if (!c) return false;
  *c = *curve;
  // Without this the flattening would run on into the caller's chain, and freeing the copy would
  // free the caller's pieces too.
  c->next = nullptr;
  bool hit = false;
  if (xqBezCurveFlatten(c) == 0) {
    for (XQBezCurve* piece = c; piece && !hit; piece = piece->next) {
      hit = xqSegmentMeetsRect(corners, rect, piece->p0, piece->p1) ||
            xqSegmentMeetsRect(corners, rect, piece->p1, piece->p2) ||
            xqSegmentMeetsRect(corners, rect, piece->p2, piece->p3);
    }
  }
  xqBezCurveFreeChain(c);
  return hit;
}

// Tests the drawn segments and not the area they enclose, so a rectangle wholly inside a closed
// outline gives false. Rectangle ops are the exception.
bool xqPathSegmentsMeetRect(const XQVisual* v, const XQRect& r) {
  const XQPathVisual* p = AsPath(v);
  if (!p || !AllFinite(p)) return false;
  const XQRect rect = Normal(r);
  const XQPoint corners[4] = {{rect.left, rect.bottom}, {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}};
  // A segment whose box stands clear of the rectangle meets it nowhere,
  // nor does a curve whose control points' box does (it and every piece its
  // flattening makes lie within that box): told first, as a frame or chart
  // of thousands of segments is walked for every line beside it, and
  // flattening a curve costs a thousand times the look. The margin is far
  // past what the tests' rounding could bridge (the rectangle's edges lie
  // along the axes, so its side of them is read exactly).
  const float rect_reach =
      std::max({std::fabs(rect.left), std::fabs(rect.right), std::fabs(rect.top), std::fabs(rect.bottom)});
  const auto clear = [&](const XQPoint* q, int n) {
    float left = q[0].x, right = q[0].x, bottom = q[0].y, top = q[0].y;
    for (int k = 1; k < n; ++k) {
      left = std::min(left, q[k].x);
      right = std::max(right, q[k].x);
      bottom = std::min(bottom, q[k].y);
      top = std::max(top, q[k].y);
    }
    const float reach = std::max({rect_reach, std::fabs(left), std::fabs(right), std::fabs(top), std::fabs(bottom)});
    // Grows with the coordinates because float rounding does: at a reach of 1000 the margin is
    // about 0.11.
    const float margin = 0.01f + 1e-4f * reach;
    return right < rect.left - margin || left > rect.right + margin || top < rect.bottom - margin ||
           bottom > rect.top + margin;
  };
  XQPoint current{0, 0}, start{0, 0};
  int k = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    const int need = PointsOf(op);
    if (k + need > p->pointCount) break;
    const XQPoint* at = p->points + k;
    k += need;
    if (op == kXQPathMove) {
      current = start = *at;
    } else if (op == kXQPathLine || op == kXQPathClose) {
      const XQPoint to = op == kXQPathClose ? start : *at;
      const XQPoint ends[2] = {current, to};
      if (!clear(ends, 2) && xqSegmentMeetsRect(corners, rect, current, to)) return true;
      current = to;
    } else if (op == kXQPathCurve || op == kXQPathCurve12 || op == kXQPathCurve13) {
      // The control points as the piece takes them (a point it repeats
      // adds nothing to their box).
      const XQPoint hull[4] = {current, at[0], at[1], op == kXQPathCurve ? at[2] : at[1]};
      if (clear(hull, 4)) {
        // A skipped curve must still move the current point to its end, or the next segment would
        // be tested from the wrong place.
        current = op == kXQPathCurve ? at[2] : at[1];
        continue;
      }
      XQBezCurve c{};
      xqBezCurveFill(&c, current, at, op);
      if (xqBezCurveMeetsRect(corners, rect, &c)) return true;
      // Still the curve's true end, because the test split a copy.
      current = c.p3;
    } else if (op == kXQPathRectangle) {
      // The two points are opposite corners in either order. Here the area counts, so lying inside
      // the rectangle is a hit, while merely sharing an edge is not.
      if (OverlapsStrict(Normal(XQRect{at[0].y, at[0].x, at[1].y, at[1].x}), rect)) return true;
    }
  }
  return false;
}

bool xqPathIntersectsRect(const XQVisual* v, const XQRect& r) {
  const XQPathVisual* p = AsPath(v);
  if (!p || !AllFinite(p) || xqPathHasCircle(v)) return false;
  const XQRect rect = Normal(r);
  const int op = p->paintOp;
  const XQRect box = Normal(v->bbox);
  // Any shape but a plain filled rectangle: with an area op, r lying within the visual's box is
  // enough, judged by the box and not the outline. Otherwise a segment has to meet r.
  if (!xqPathIsRectangle(v) || !IsAreaOp(op)) {
    if (IsAreaOp(op) && NearlyInside(rect, box)) return true;
    return xqPathSegmentsMeetRect(v, rect);
  }
  if (op == 18 || op == 19) {
    // The order matters when both boxes are nearly equal, as each is then nearly inside the other:
    // this line makes that a hit before the next could refuse it. With a box of 0 to 100 both
    // ways, r from 10 to 20 is refused and r from 90 to 120 is a hit.
    if (NearlyInside(box, rect)) return true;
    if (!OverlapsStrict(box, rect) || NearlyInside(rect, box)) return false;
    return true;
  }
  return true;
}

// Finds where the line through a and b reaches probe.y; the caller makes sure that height is
// within the segment. isMove is reused for the direction: 1 upward, 0 downward, 2 level, where the
// probe itself is returned. From (0,0) to (10,5) with y 2 the slope is 0.5 and x is 4.
XQPathPoint xqSegmentCrossY(XQPoint a, XQPoint b, XQPoint probe) {
  const float dy = b.y - a.y, dx = b.x - a.x;
  if (std::fabs(dy) < kTolerance) return {probe.x, probe.y, 2};
  const int32_t up = dy > 0 ? 1 : 0;
  // Answered apart so that the slope is never worked out with a run near zero.
  if (std::fabs(dx) < kTolerance) return {a.x, probe.y, up};
  const float slope = dy / dx;
  return {a.x + (probe.y - a.y) / slope, probe.y, up};
}

// Gives the leftmost and rightmost crossings of the level line at y and ignores gaps between them.
// Returns 1 for two crossings or more; on 0 the outputs are left untouched. With a halfWidth above
// 0 each segment is widened to its stroke first.
int pointIsInPath(XQPathPoint* outFirst, XQPathPoint* outLast, const XQPathPoint* points, int count, float y,
                  float halfWidth) {
  if (!points || count < 2 || !std::isfinite(y) || !std::isfinite(halfWidth)) return 0;
  std::vector<XQPathPoint> found;
  try {
    found.reserve(size_t(count) * 4);
    for (int i = 0; i + 1 < count; ++i) {
      if (points[i + 1].isMove == 1) continue;  // the jump to the next subpath
      const XQPoint a{points[i].x, points[i].y}, b{points[i + 1].x, points[i + 1].y};
      if (halfWidth > 0) {
        // The segment's stroke: a rectangle reaching halfWidth beyond it.
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        // A segment of no length gets the direction (1,0), so its stroke is a square around the
        // point and nothing is divided by zero.
        const float ux = len > 0 ? (b.x - a.x) / len : 1, uy = len > 0 ? (b.y - a.y) / len : 0;
        const float nx = -uy * halfWidth, ny = ux * halfWidth, ex = ux * halfWidth, ey = uy * halfWidth;
        const XQPathPoint outline[5] = {{a.x - ex + nx, a.y - ey + ny, 1},
                                        {b.x + ex + nx, b.y + ey + ny, 0},
                                        {b.x + ex - nx, b.y + ey - ny, 0},
                                        {a.x - ex - nx, a.y - ey - ny, 0},
                                        {a.x - ex + nx, a.y - ey + ny, 0}};
        XQPathPoint first{}, last{};
        // The outline is scanned with a halfWidth of 0, so the recursion goes one level deep. For
        // (0,0)-(10,0) with halfWidth 1 and y 0 it yields x -1 and 11.
        if (pointIsInPath(&first, &last, outline, 5, y, 0)) {
          found.push_back(first);
          found.push_back(last);
        }
        continue;
      }
      // Both ends are included, so a vertex lying on the line is found by each segment that meets
      // there. A line touching just the tip of a shape thus has two crossings at the same x and
      // counts as a hit.
      if (std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y)) {
        XQPathPoint c = xqSegmentCrossY(a, b, {0, y});
        if (c.isMove == 2) c.x = 0;
        found.push_back(c);
      }
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "pointIsInPath");
    return 0;
  }
  if (found.size() < 2) return 0;
  std::sort(found.begin(), found.end(), [](const XQPathPoint& p, const XQPathPoint& q) { return p.x < q.x; });
  if (outFirst) *outFirst = found.front();
  if (outLast) *outLast = found.back();
  return 1;
}

// The scan line runs through p at the given angle. The results are the path's outermost crossings
// along it, and p need not lie between them.
int xqPathScanIntersect(XQPoint* outLeft, XQPoint* outRight, const XQVisual* path, XQPoint p, float angleDegrees,
                        float halfWidth) {
  if (!Finite(p) || !std::isfinite(angleDegrees)) return 0;
  int count = 0;
  XQPathPoint* points = xqPathFlatten(path, &count, 1);
  if (!points) return 0;
  // Turning the path by the negative angle about p makes the scan line level at p.y. At 90 degrees
  // a point 5 above p lands 5 to its right, on that line.
  const float r = -angleDegrees * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
  for (int i = 0; i < count; ++i) {
    const float x = points[i].x - p.x, y = points[i].y - p.y;
    points[i].x = p.x + x * c - y * s;
    points[i].y = p.y + x * s + y * c;
  }
  XQPathPoint first{}, last{};
  const int hit = pointIsInPath(&first, &last, points, count, p.y, halfWidth);
  std::free(points);
  if (!hit) return 0;
  // The inverse turn, with the same sine and cosine, takes the crossings back to the path's own
  // coordinates.
  auto back = [&](const XQPathPoint& q) {
    const float x = q.x - p.x, y = q.y - p.y;
    return XQPoint{p.x + x * c + y * s, p.y - x * s + y * c};
  };
  if (outLeft) *outLeft = back(first);
  if (outRight) *outRight = back(last);
  return 1;
}

}  // namespace kyv::Qestra
