/*
 * Answers questions about path objects and segment chains, and makes rectangle segments from a
 * pool. The path queries check the visual's type first, so a null pointer or another kind of
 * visual gives operation 0 or false. The paint queries compare the low byte of paintOp with fixed
 * sets of codes, while the rectangle test steps through operators and points together, with
 * xqPathOpPointCount saying how far to advance. The segment queries build boxes from the segments'
 * points instead.
 */
#include "Qestra/xqd/xqfpath.h"

#include <algorithm>
#include <cmath>

#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

constexpr float kEpsilon = 0.0005f;

uint16_t OpOf(const XQVisual* v) {
  return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v)->paintOp : 0;
}

// The first point replaces r outright, so the zeroed box a caller starts with does not pull the
// origin into the bounds. Callers pass their `empty` flag as `first`, which is how they learn that
// a point was seen.
void Grow(XQRect& r, XQPoint p, bool& first) {
  if (first) {
    r = xqRectAt<XQRect>(p);
    first = false;
    return;
  }
  xqRectInclude(r, p);
}

// Boxes that only touch count as meeting: spans 0 to 10 and 10 to 20 do. Both boxes need top >=
// bottom and right >= left, which Normal and Grow provide.
bool Meets(const XQRect& a, const XQRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

XQRect Normal(XQRect r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
  return r;
}

const XQPathVisual* PathOf(const XQVisual* v) {
  return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v) : nullptr;
}

bool Near(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

int Sign(float d) { return d > kEpsilon ? 1 : (d < -kEpsilon ? -1 : 0); }

// Four corners in order going around a rectangle, the first edge vertical
// or horizontal.
bool GoesAround(const XQPoint* q, bool vertical) {
  // `along` is the coordinate that stays fixed on the first edge, `across` the one that changes.
  // For (0,0), (0,5), (8,5), (8,0) with a vertical first edge, along runs 0, 0, 8, 8 and across 0,
  // 5, 5, 0.
  auto along = [vertical](XQPoint p) { return vertical ? p.x : p.y; };
  auto across = [vertical](XQPoint p) { return vertical ? p.y : p.x; };
  if (!Near(along(q[0]), along(q[1])) || Near(across(q[0]), across(q[1]))) return false;
  if (!Near(across(q[1]), across(q[2])) || Near(along(q[1]), along(q[2]))) return false;
  if (!Near(along(q[2]), along(q[3]))) return false;
  if (Sign(across(q[3]) - across(q[2])) != -Sign(across(q[1]) - across(q[0]))) return false;
  if (!Near(across(q[3]), across(q[0]))) return false;
  return Sign(along(q[3]) - along(q[0])) == Sign(along(q[2]) - along(q[0]));
}

}  // namespace

int xqPathOpPointCount(uint8_t op) {
  switch (op) {
    case kXQPathCurve: return 3;
    case kXQPathMove:
    case kXQPathLine:
    case kXQPathClose: return 1;
    case kXQPathRectangle:
    case kXQPathCurve12:
    case kXQPathCurve13:
    case kXQPathCircle:
    case kXQPathSeg24: return 2;
    default: return 0;
  }
}

bool xqPathHasCircle(const XQVisual* path) {
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->ops) return false;
  for (int32_t i = 0; i < p->opCount; ++i) {
    if (p->ops[i] == kXQPathCircle) return true;
  }
  return false;
}

bool xqPathIsRectangle(const XQVisual* path) {
  const XQPathVisual* p = PathOf(path);
  if (!p || !p->ops || !p->points || p->opCount <= 0) return false;
  // Only four or five outline points can go around a rectangle.
  int total = 0;
  // This pass bounds the second one: both add the same points per operator, so a total of at most
  // 5 keeps the writes to q within its five places.
  for (int32_t i = 0; i < p->opCount; ++i) {
    switch (p->ops[i]) {
      case kXQPathCurve: total += 3; break;
      case kXQPathLine: total += 1; break;
      case kXQPathMove: total += i + 1 < p->opCount ? 1 : 0; break;
      case kXQPathRectangle: total += 5; break;
      case kXQPathCurve12:
      case kXQPathCurve13:
      case kXQPathSeg24: total += 2; break;
      default: break;
    }
    if (total > 5) return false;
  }
  if (total != 4 && total != 5) return false;
  XQPoint q[5];
  int n = 0, k = 0;
  bool moved = false;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    const int need = xqPathOpPointCount(op);
    // The operators may ask for more points than the array holds, so this has to come before `at`
    // is read.
    if (k + need > p->pointCount) return false;
    const XQPoint* at = p->points + k;
    k += need;
    switch (op) {
      case kXQPathCurve:
      case kXQPathCurve12:
      case kXQPathCurve13:
      case kXQPathCircle: return false;
      case kXQPathMove:
        // A move at the very end draws nothing. It was left out of the total, so it must add no
        // corner here either.
        if (i + 1 >= p->opCount) break;
        // A second move that is followed by more operators starts another outline, which is no
        // longer one rectangle.
        if (moved) return false;
        moved = true;
        q[n++] = at[0];
        break;
      case kXQPathLine: q[n++] = at[0]; break;
      case kXQPathSeg24:
        q[n++] = at[0];
        q[n++] = at[1];
        break;
      case kXQPathRectangle: {
        // The outline from the first corner, first edge vertical.
        const XQPoint a = at[0], b = at[1];
        const XQPoint outline[5] = {a, {a.x, b.y}, b, {b.x, a.y}, a};
        for (const XQPoint& o : outline) q[n++] = o;
        break;
      }
      default: break;
    }
  }
  if (n != total) return false;
  // Five corners must end where they began, within the tolerance.
  if (n == 5 && !(Near(q[4].x, q[0].x) && Near(q[4].y, q[0].y))) return false;
  return GoesAround(q, true) || GoesAround(q, false);
}

const char* xqPathPaintOpName(int op) {
  switch (op) {
    case 1: return "FS";
    case 3: return "EoS";
    case 5: return "F";
    case 6: return "EoF";
    case 10: return "End";
    case 15: return "S";
    case 17: return "ShadeF";
    case 18: return "Clip";
    case 19: return "EoClip";
    case 20: return "FSClip";
    case 21: return "EoSClip";
    case 22: return "FillClip";
    case 23: return "EoFillClip";
    default: return "Unknown";
  }
}

// Higher bits of paintOp are dropped here, so the queries below see only the code itself.
int xqPathGetPaintOp(const XQVisual* path) { return OpOf(path) & 0xFF; }

bool xqPathIsFilled(const XQVisual* path) {
  const int op = xqPathGetPaintOp(path);
  return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23);
}

bool xqPathIsStroked(const XQVisual* path, int mode) {
  const int op = xqPathGetPaintOp(path);
  if (op == 1 || op == 3 || op == 15) return true;
  return mode == 1 && (op == 20 || op == 21);
}

// Codes 17, 18 and 19 count here but not in xqPathIsFilled.
bool xqPathIsAreaOp(const XQVisual* path) {
  const int op = xqPathGetPaintOp(path);
  return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 17 && op <= 23);
}

bool xqPathIsClip(const XQVisual* path) {
  const int op = xqPathGetPaintOp(path);
  return op >= 18 && op <= 23;
}

XQPathSeg* xqPathSegRect(yzvChain* pool, XQPoint corner, XQPoint opposite) {
  // The segment's memory comes from the pool. Its `next` is null, so linking it into a chain is
  // left to the caller.
  auto* seg = static_cast<XQPathSeg*>(xqChainAlloc(pool, sizeof(XQPathSeg), __FILE__, __LINE__));
  if (!seg) return nullptr;
  *seg = XQPathSeg{kXQSegRect, {corner, opposite, {0, 0}}, nullptr};
  return seg;
}

bool xqPathSegBounds(const XQPathSeg* first, XQRect* out) {
  bool empty = true;
  XQRect r{};
  int walked = 0;
  // The step limit ends the walk even if a chain loops back on itself.
  for (const XQPathSeg* s = first; s && walked < 10000000; s = s->next, ++walked) {
    switch (s->kind) {
      case kXQSegMove:
      case kXQSegLine: Grow(r, s->p[0], empty); break;
      // A curve counts with its three stored points, so the box can be larger than the drawn
      // curve.
      case kXQSegCurve:
        for (const XQPoint& p : s->p) Grow(r, p, empty);
        break;
      case kXQSegRect:
        Grow(r, s->p[0], empty);
        Grow(r, s->p[1], empty);
        break;
      default: break;
    }
  }
  // A chain without points still writes a zeroed rectangle to *out, so the return value must be
  // checked to tell it from a real box.
  if (out) *out = r;
  return !empty;
}

bool xqPathSegsMeetRect(const XQPathSeg* first, const XQRect& rect) {
  // Meets needs ordered edges, and a caller's rectangle may have its corners swapped.
  const XQRect target = Normal(rect);
  int walked = 0;
  for (const XQPathSeg* s = first; s && walked < 10000000; s = s->next, ++walked) {
    XQRect box{};
    bool empty = true;
    switch (s->kind) {
      case kXQSegRect:
        Grow(box, s->p[0], empty);
        Grow(box, s->p[1], empty);
        break;
      case kXQSegCurve:
        for (const XQPoint& p : s->p) Grow(box, p, empty);
        break;
      case kXQSegMove:
      case kXQSegLine: Grow(box, s->p[0], empty); break;
      default: break;
    }
    if (!empty && Meets(box, target)) return true;
  }
  return false;
}

bool xqPathClipBoxIsEmpty(const XQRect& box) {
  // Both extents must vanish: a box 10 wide and 0 high is not empty.
  return std::fabs(box.top - box.bottom) <= kEpsilon && std::fabs(box.right - box.left) <= kEpsilon;
}

}  // namespace kyv::Qestra
