#include "Qestra/xqd/xqvisualtransform.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxDepth = 64;
// A path whose points span less than this either way is a rule.
constexpr float kLeastFrameSide = 1.0f;

XQRect Bounds(const XQPoint* p, int n) {
  XQRect r{p[0].y, p[0].x, p[0].y, p[0].x};
  for (int i = 1; i < n; ++i) {
    r.top = std::max(r.top, p[i].y);
    r.bottom = std::min(r.bottom, p[i].y);
    r.left = std::min(r.left, p[i].x);
    r.right = std::max(r.right, p[i].x);
  }
  return r;
}

void MapQuad(XQPoint q[4], const XQMatrix& m) {
  for (int i = 0; i < 4; ++i) q[i] = xqMatrixApply(m, q[i].x, q[i].y);
}

int Refuse() {
  YZV_REPORT(24, "Invalid argument");
  return 24;
}

// A text box moved as an object: its characters go with its group, but its
// lines keep places of their own (start, limit, baseline, origin). They
// follow here, or the next edit of the box set its text where the box had
// been, out of its frame, and held it hidden.
void FollowLines(XQPage* page, XQGalley* galley, const XQMatrix& m) {
  constexpr int kMaxLines = 1000000;
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; l && l->galley == &galley->group.header && walked < kMaxLines;
       l = l->next, ++walked) {
    if (l->endX > 0) {
      const XQPoint end = xqPageFromDisplay(page, XQDisplayPoint{l->endX, l->baseline});
      l->endX = xqPageToDisplay(page, xqMatrixApply(m, end.x, end.y)).x;
    }
    xqTLLinePlaceThrough(l, m);
    l->changed = 1;
  }
}

int GroupTransform(XQPage* page, XQVisual* group, const XQMatrix& m, float s, int depth) {
  auto* g = reinterpret_cast<XQGroupVisual*>(group);
  if (depth > kMaxDepth) return 0;
  for (XQVisual* c = g->firstChild; c; c = c->next) {
    const int status = c->type == XQ_VIS_GROUP ? GroupTransform(page, c, m, s, depth + 1) : xqVisTransform(page, c, m, s);
    if (status) return status;
  }
  if (XQGalley* galley = xqTLGalleyOf(group); galley && galley->firstLine) {
    // Its run-around room, read in its own measure, scales with it.
    xqGalleyKeepProfileWidth(galley);
    FollowLines(page, galley, m);
  }
  XQMatrix own = xqMatrixFromArray(g->matrix);
  xqMatrixToArray(xqMatrixConcat(own, m), g->matrix);
  MapQuad(group->quad, m);
  group->bbox = Bounds(group->quad, 4);
  return 0;
}

}  // namespace

bool xqMatrixIsSingular(const XQMatrix& m) {
  const float v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (float x : v) {
    if (!std::isfinite(x)) return true;
  }
  return std::fabs(double(m.a) * m.d - double(m.b) * m.c) < 3e-8;
}

int xqVisTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s) {
  if (!v) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(s)) return Refuse();
  if (v->locked) return 0;
  switch (v->type) {
    case XQ_VIS_TEXT: return xqTextTransform(page, v, m, s);
    case XQ_VIS_PATH: return xqPathTransform(page, v, m, s);
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return xqImageTransform(page, v, m);
    case XQ_VIS_GROUP: return xqGroupTransform(page, v, m, s);
    default: return 0;
  }
}

int xqPathTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s) {
  if (!v || v->type != XQ_VIS_PATH) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(s)) return Refuse();
  if (XQTransformHook hook = xqPathTransformHook()) return hook(page, v, &m, s);
  auto* p = reinterpret_cast<XQPathVisual*>(v);
  // Every operation is checked before any point moves.
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    if (op != kXQPathMove && op != kXQPathLine && op != kXQPathCurve && op != kXQPathClose) {
      YZV_REPORT(3, "Invalid path op");
      return 3;
    }
  }
  const float scale = std::fabs(s);
  const double* dashes = p->dashes;
  if (scale != 1 && p->dashes && p->dashCount > 0) {
    // The dashes are measured in the user space the width is: scaled with
    // it, or a rule made twice as thick kept its short dashes. A copy, as
    // the read pattern may be shared and undo puts the old one back.
    yzvChain* pool = xqPageGetObjectChain(page);
    const size_t size = sizeof(double) * size_t(p->dashCount);
    auto* scaled = pool ? static_cast<double*>(xqChainAlloc(pool, size, __FILE__, __LINE__)) : nullptr;
    if (!scaled) {
      YZV_REPORT(4, "Out of memory (%s)", "xqPathTransform");
      return 4;
    }
    for (int32_t i = 0; i < p->dashCount; ++i) scaled[i] = p->dashes[i] * scale;
    dashes = scaled;
  }
  // A frame (a path whose points span some room both ways, not a rule)
  // moved alone, as a longer text pushing the objects below moves it a
  // step at a time, keeps the reach past its points its box had: measured
  // again, a thin frame's box took half a point at every side, and the
  // room below it, kept from the page's foot, shrank the text that pushed
  // it. A rule's box keeps at least that half point, for a check to meet.
  bool shift = m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && scale == 1 && p->pointCount > 0;
  XQRect had_reach{};  // how far the box reached past the points, each side
  if (shift) {
    const XQRect was = xqRectNormalised(v->bbox), at = Bounds(p->points, p->pointCount);
    shift = at.top - at.bottom > kLeastFrameSide && at.right - at.left > kLeastFrameSide;
    had_reach = XQRect{std::max(0.0f, was.top - at.top), std::max(0.0f, at.left - was.left),
                       std::max(0.0f, at.bottom - was.bottom), std::max(0.0f, was.right - at.right)};
  }
  for (int32_t i = 0; i < p->pointCount; ++i) p->points[i] = xqMatrixApply(m, p->points[i].x, p->points[i].y);
  p->lineWidth *= scale;
  if (dashes != p->dashes) {
    p->dashes = dashes;
    p->dashPhase *= scale;
  }
  ++p->changeCount;
  if (p->pointCount > 0) {
    // Its points, and as far as its stroke reaches past them at the new
    // place: the box of a thick rule moved is as thick as the rule.
    v->bbox = Bounds(p->points, p->pointCount);
    XQRect stroke{};
    // A path that draws nothing (moves alone) gets a cleared box: no reach.
    if (xqPathIsStroked(v, 0) && xqPathComputeBBox(&stroke, v) &&
        (stroke.top != 0 || stroke.left != 0 || stroke.bottom != 0 || stroke.right != 0)) {
      const XQRect at = v->bbox;
      v->bbox = XQRect{std::max(v->bbox.top, stroke.top), std::min(v->bbox.left, stroke.left),
                       std::min(v->bbox.bottom, stroke.bottom), std::max(v->bbox.right, stroke.right)};
      if (shift) {
        // No further than the box reached before, nor short of the pen.
        const XQPoint pen = xqPathPagePenReach(v);
        const auto side = [](float measured, float had, float pen_reach) {
          return std::min(measured, std::max(had, pen_reach));
        };
        v->bbox = XQRect{at.top + side(v->bbox.top - at.top, had_reach.top, pen.y),
                         at.left - side(at.left - v->bbox.left, had_reach.left, pen.x),
                         at.bottom - side(at.bottom - v->bbox.bottom, had_reach.bottom, pen.y),
                         at.right + side(v->bbox.right - at.right, had_reach.right, pen.x)};
      }
    }
    v->quad[0] = {v->bbox.left, v->bbox.bottom};
    v->quad[1] = {v->bbox.left, v->bbox.top};
    v->quad[2] = {v->bbox.right, v->bbox.top};
    v->quad[3] = {v->bbox.right, v->bbox.bottom};
  }
  xqPageMarkModified(page, v);
  xqPageNextSerial(page);
  return 0;
}

int xqTextTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s) {
  if (!v || v->type != XQ_VIS_TEXT) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(s)) return Refuse();
  auto* t = reinterpret_cast<XQTextVisual*>(v);
  for (int32_t i = 0; t->string && i < t->string->length; ++i) {
    XQChar& g = t->string->chars[i];
    if (xqTextIsGapChar(g)) continue;
    const XQPoint a = xqMatrixApply(m, g.x0, g.y0), b = xqMatrixApply(m, g.x1, g.y1);
    g.x0 = a.x;
    g.y0 = a.y;
    g.x1 = b.x;
    g.y1 = b.y;
  }
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(t->matrix), m), t->matrix);
  const float scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  t->size *= scale;
  t->lineWidth *= std::fabs(s);
  MapQuad(v->quad, m);
  MapQuad(t->rangeQuad, m);
  v->bbox = Bounds(v->quad, 4);
  xqPageMarkModified(page, v);
  xqPageNextSerial(page);
  return 0;
}

int xqImageTransform(XQPage* page, XQVisual* v, const XQMatrix& m) {
  if (!v || (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE)) return 0;
  if (xqMatrixIsSingular(m)) return Refuse();
  if (XQTransformHook hook = xqImageTransformHook()) return hook(page, v, &m, 1);
  auto* image = reinterpret_cast<XQImageVisual*>(v);
  const XQMatrix placed = xqMatrixConcat(xqMatrixFromArray(image->matrix), m);
  xqMatrixToArray(placed, image->matrix);
  v->quad[0] = xqMatrixApply(placed, 0, 0);
  v->quad[1] = xqMatrixApply(placed, 0, 1);
  v->quad[2] = xqMatrixApply(placed, 1, 1);
  v->quad[3] = xqMatrixApply(placed, 1, 0);
  v->bbox = Bounds(v->quad, 4);
  xqPageMarkModified(page, v);
  xqPageNextSerial(page);
  return 0;
}

int xqGroupTransform(XQPage* page, XQVisual* group, const XQMatrix& m, float s) {
  if (!group || group->type != XQ_VIS_GROUP) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(s)) return Refuse();
  return GroupTransform(page, group, m, s, 0);
}

int xqVisTransformRange(XQPage* page, XQVisual* first, XQVisual* stop, const XQMatrix& m, float s) {
  for (XQVisual* v = first; v && v != stop; v = v->next) {
    const int status = xqVisTransform(page, v, m, s);
    if (status) return status;
  }
  return 0;
}

XQPoint xqMatrixGetColumn2(const XQMatrix* m) { return m ? XQPoint{m->c, m->d} : XQPoint{0, 0}; }

}  // namespace kyv::Qestra
