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

void Grow(XQRect& r, XQPoint p, bool& first) {
  if (first) {
    r = xqRectAt<XQRect>(p);
    first = false;
    return;
  }
  xqRectInclude(r, p);
}

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

XQRect Normal(XQRect r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
  return r;
}

}  // namespace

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

bool xqPathIsAreaOp(const XQVisual* path) {
  const int op = xqPathGetPaintOp(path);
  return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 17 && op <= 23);
}

bool xqPathIsClip(const XQVisual* path) {
  const int op = xqPathGetPaintOp(path);
  return op >= 18 && op <= 23;
}

XQPathSeg* xqPathSegRect(yzvChain* pool, XQPoint corner, XQPoint opposite) {
  auto* seg = static_cast<XQPathSeg*>(xqChainAlloc(pool, sizeof(XQPathSeg), __FILE__, __LINE__));
  if (!seg) return nullptr;
  *seg = XQPathSeg{kXQSegRect, {corner, opposite, {0, 0}}, nullptr};
  return seg;
}

bool xqPathSegBounds(const XQPathSeg* first, XQRect* out) {
  bool empty = true;
  XQRect r{};
  int walked = 0;
  for (const XQPathSeg* s = first; s && walked < 10000000; s = s->next, ++walked) {
    switch (s->kind) {
      case kXQSegMove:
      case kXQSegLine: Grow(r, s->p[0], empty); break;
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
  if (out) *out = r;
  return !empty;
}

bool xqPathSegsMeetRect(const XQPathSeg* first, const XQRect& rect) {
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
  return std::fabs(box.top - box.bottom) <= kEpsilon && std::fabs(box.right - box.left) <= kEpsilon;
}

}  // namespace kyv::Qestra
