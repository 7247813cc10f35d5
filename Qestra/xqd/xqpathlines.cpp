/*
 * Answers geometric questions about a path visual by walking its operator bytes and point array in
 * step. Most queries first narrow the visual with a type check, so a null or other visual gives
 * zero, null, false or a cleared box. The walk then hands each operator its points, and small
 * callbacks gather points, slopes or a box in captured variables. A callback's return skips one
 * operator but does not end the walk, so those that settle early keep a flag and test it first.
 * Nothing here changes the path.
 */
#include "Qestra/xqd/xqpathlines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr float kEpsilon = 0.0005f;

const XQPathVisual* PathOf(const XQVisual* v) {
  return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v) : nullptr;
}

// Calls fn(op, points, index) for each operator whose points the array
// holds, stopping at the first that it lacks.
template <class Fn>
void EachOp(const XQPathVisual* p, Fn fn) {
  // The point index k advances by what each operator consumes, so skipping an operator in fn never
  // shifts the points of the next one.
  if (!p || !p->ops || p->opCount <= 0) return;
  int32_t k = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const int need = xqPathOpPointCount(p->ops[i]);
    if (need > 0 && (!p->points || k + need > p->pointCount)) return;
    fn(p->ops[i], p->points ? p->points + k : nullptr, i);
    k += need;
  }
}

// The first point seeds the box instead of widening an empty one, which would pull the origin in:
// points (5,5) and (8,9) give 5..8 by 5..9, not 0..8 by 0..9.
void Add(XQRect& r, XQPoint q, bool& any) {
  if (!any) {
    r = xqRectAt<XQRect>(q);
    any = true;
    return;
  }
  xqRectInclude(r, q);
}

// The angle is negated: (1,0) at 90 degrees becomes (0,-1).
XQPoint Turn(XQPoint q, float degrees) {
  const double a = -double(degrees) * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return XQPoint{float(c * q.x - s * q.y), float(s * q.x + c * q.y)};
}

// Top is the larger y here, so the rectangle must have its sides in order before it is tested.
bool Within(const XQRect& r, XQPoint q, float tolerance) {
  return q.x >= r.left - tolerance && q.x <= r.right + tolerance && q.y >= r.bottom - tolerance &&
         q.y <= r.top + tolerance;
}

}  // namespace

int xqPathCountSegs(const XQVisual* path) {
  const XQPathVisual* p = PathOf(path);
  return p && p->ops ? p->opCount : 0;
}

XQPoint* xqPathGetPoints(const XQVisual* path, int* count) {
  if (count) *count = 0;
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->points || p->pointCount <= 0) return nullptr;
  // Sized for all the path's points; the walk stops before passing pointCount, so n cannot overrun
  // it even though skipped operators leave a tail unused.
  auto* out = static_cast<XQPoint*>(std::malloc(sizeof(XQPoint) * size_t(p->pointCount)));
  if (!out) return nullptr;
  int n = 0;
  EachOp(p, [&](uint8_t op, const XQPoint* at, int32_t) {
    if (op == kXQPathClose || op == kXQPathCircle) return;  // a close repeats the start; a circle's second is its radius
    for (int j = 0; j < xqPathOpPointCount(op); ++j) out[n++] = at[j];
  });
  if (n == 0) {
    std::free(out);
    return nullptr;
  }
  if (count) *count = n;
  return out;
}

bool xqPathGetLine(const XQVisual* path, XQPoint* start, XQPoint* end) {
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->ops || p->opCount != 2 || !p->points || p->pointCount < 2) return false;
  // A move or a line, then a line: a curve's first control point is no end.
  if ((p->ops[0] != kXQPathMove && p->ops[0] != kXQPathLine) || p->ops[1] != kXQPathLine) return false;
  if (xqPathOpPointCount(p->ops[0]) != 1 || xqPathOpPointCount(p->ops[1]) < 1) return false;
  // With either output missing the answer is still true and neither is written.
  if (start && end) {
    *start = p->points[0];
    *end = p->points[1];
  }
  return true;
}

// A line of zero length passes this test and the vertical one alike.
bool xqPathIsHorizontalLine(const XQVisual* path) {
  XQPoint a{}, b{};
  return xqPathGetLine(path, &a, &b) && std::fabs(a.y - b.y) <= kEpsilon;
}

bool xqPathIsVerticalLine(const XQVisual* path) {
  XQPoint a{}, b{};
  return xqPathGetLine(path, &a, &b) && std::fabs(a.x - b.x) <= kEpsilon;
}

bool xqPathIsStraight(const XQVisual* path) {
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->ops || p->opCount <= 0) return false;
  // Decided before the walk, so a link path counts as straight even if it holds curves.
  if (p->linkFlags) return true;
  bool straight = true, have = false;
  float reference = 0;
  XQPoint prev{0, 0};
  EachOp(p, [&](uint8_t op, const XQPoint* at, int32_t i) {
    if (!straight) return;
    switch (op) {
      case kXQPathCurve:
      case kXQPathCircle: straight = false; return;
      case kXQPathMove:
        if (i + 1 < p->opCount) prev = at[0];
        return;
      case kXQPathLine:
      case kXQPathCurve12:
      case kXQPathCurve13: {
        const float dx = at[0].x - prev.x, dy = at[0].y - prev.y;
        // A piece shorter than 0.1 on both axes has no reliable direction, so it sets no slope,
        // yet prev still moves on to its end.
        if (std::fabs(dx) >= 0.1f || std::fabs(dy) >= 0.1f) {
          // The first piece's slope is the reference, a vertical one's 0
          // included: a vertical piece before a horizontal one is a bend.
          const float slope = dy == 0 ? 1000.0f : dx / dy;
          // Slope is dx over dy, so a piece doubling back still matches. From (0,0) to (10,10) the
          // reference is 1; going on to (20,21) gives 10/11, about 0.91, which is off by more than
          // 0.01 and ends straightness.
          if (!have) {
            reference = slope;
            have = true;
          } else if (have && std::fabs(slope - reference) > 0.01f) {
            straight = false;
          }
        }
        prev = at[0];
        return;
      }
      default: return;
    }
  });
  return straight;
}

void xqPathSegStrokeBox(const XQPoint* a, const XQPoint* b, float w, XQRect* out) {
  if (!out) return;
  if (!a || !b) {
    *out = XQRect{};
    return;
  }
  // The offset is w at right angles to the segment, so the ends are not lengthened: (0,0) to
  // (10,0) with w 2 gives x 0..10 and y -2..2.
  const double phi = std::atan2(double(b->y) - a->y, double(b->x) - a->x);
  const float ox = float(w * std::cos(phi + M_PI / 2)), oy = float(w * std::sin(phi + M_PI / 2));
  XQRect r{};
  bool any = false;
  Add(r, XQPoint{a->x + ox, a->y + oy}, any);
  Add(r, XQPoint{b->x + ox, b->y + oy}, any);
  Add(r, XQPoint{b->x - ox, b->y - oy}, any);
  Add(r, XQPoint{a->x - ox, a->y - oy}, any);
  *out = r;
}

XQRect* xqPathComputeBBox(XQRect* out, const XQVisual* path) {
  if (!out) return out;
  *out = XQRect{};
  const XQPathVisual* p = PathOf(path);
  if (!p) return out;
  // The pen as the kept matrix draws it: under a matrix that scales one
  // axis only, a level rule is as thick as that axis makes it.
  const XQPoint reach = xqPathPagePenReach(path);
  // The floor of 0.5 keeps a hairline's box from collapsing: a reach of 0.2 still widens by 0.5.
  const float wx = std::max(0.5f, reach.x), wy = std::max(0.5f, reach.y);
  const int op = xqPathGetPaintOp(path);
  const bool widen = op == 1 || op == 3 || op == 15 || op == 20 || op == 21;
  XQRect r{};
  bool any = false, has_prev = false;
  XQPoint prev{}, start{};
  // Adds the four corners of the stroked segment, the pen's sideways reach on both sides of each
  // end.
  auto stroke = [&](XQPoint from, XQPoint to) {
    const XQPoint side = xqPathPageStrokeSide(path, to.x - from.x, to.y - from.y, 0.5f);
    Add(r, XQPoint{from.x + side.x, from.y + side.y}, any);
    Add(r, XQPoint{to.x + side.x, to.y + side.y}, any);
    Add(r, XQPoint{to.x - side.x, to.y - side.y}, any);
    Add(r, XQPoint{from.x - side.x, from.y - side.y}, any);
  };
  EachOp(p, [&](uint8_t kind, const XQPoint* at, int32_t i) {
    switch (kind) {
      case kXQPathMove:
        // A move that ends the path draws nothing, so its point must not stretch the box.
        if (i + 1 >= p->opCount) return;
        Add(r, at[0], any);
        prev = start = at[0];
        has_prev = true;
        return;
      case kXQPathClose:
        // The closing edge runs back to the last move's point, and drawing resumes from there.
        if (widen && has_prev) stroke(prev, start);
        prev = start;
        return;
      case kXQPathRectangle:
        Add(r, at[0], any);
        Add(r, at[1], any);
        if (widen) r = XQRect{r.top + wy, r.left - wx, r.bottom - wy, r.right + wx};
        return;
      case kXQPathCircle: {
        const float radius = std::fabs(at[1].x);
        // XQRect lists top, left, bottom, right. Centre (10,10) with radius 3 gives 13, 7, 7, 13.
        r = XQRect{at[0].y + radius, at[0].x - radius, at[0].y - radius, at[0].x + radius};
        any = true;
        if (widen) r = XQRect{r.top + wy, r.left - wx, r.bottom - wy, r.right + wx};
        return;
      }
      case kXQPathCurve:
      case kXQPathLine:
      case kXQPathCurve12:
      case kXQPathCurve13:
      case kXQPathSeg24:
        // Control points count as well; a curve stays within their hull, so the box holds it but
        // may be larger than the curve.
        for (int j = 0; j < xqPathOpPointCount(kind); ++j) {
          Add(r, at[j], any);
          if (widen && has_prev) stroke(prev, at[j]);
          prev = at[j];
          has_prev = true;
        }
        return;
      default: return;
    }
  });
  if (any) *out = r;
  return out;
}

bool xqPathInsideRect(const XQRect& rect, const XQVisual* path, float degrees) {
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->ops || p->opCount <= 0) return false;
  // Within needs ordered sides, so a rectangle given with swapped corners is put right first.
  const XQRect r = xqRectNormalised(rect);
  bool inside = true, any = false;
  EachOp(p, [&](uint8_t op, const XQPoint* at, int32_t) {
    if (!inside || op == kXQPathClose) return;
    if (op == kXQPathCircle) {
      const XQPoint c = Turn(at[0], degrees);
      const float radius = std::fabs(at[1].x);
      // Turning moves the centre but leaves the radius alone, so two opposite corners of the
      // circle's box are enough, held to a tighter 0.1.
      inside = Within(r, XQPoint{c.x - radius, c.y - radius}, 0.1f) && Within(r, XQPoint{c.x + radius, c.y + radius}, 0.1f);
      any = true;
      return;
    }
    for (int j = 0; j < xqPathOpPointCount(op) && inside; ++j) {
      inside = Within(r, Turn(at[j], degrees), 0.5f);
      any = true;
    }
  });
  // Without the any flag, a path that tested no point would pass as inside.
  return inside && any;
}

// An empty list is false, and so is one holding a null or non-path entry.
bool xqPathsInsideRect(const XQRect& rect, const XQVisual* const* paths, int count, float degrees) {
  if (!paths || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    if (!xqPathInsideRect(rect, paths[i], degrees)) return false;
  }
  return true;
}

}  // namespace kyv::Qestra
