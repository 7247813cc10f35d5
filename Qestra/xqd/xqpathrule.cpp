/*
 * Turns a stroked two-point rule into a filled five-point outline, and later recovers the centre
 * line from that outline. The conversion takes the page points back through the inverse matrix,
 * builds the rectangle there, where the line width applies, and maps it out again. The corner
 * order and the ruleConverted flag it leaves are what the centre line query relies on.
 */
#include "Qestra/xqd/xqpathrule.h"

#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

constexpr float kEpsilon = 0.0001f;
constexpr uint16_t kStroke = 15;
constexpr uint16_t kEvenOddFill = 6;

bool Near(float a, float b) { return std::fabs(a - b) < kEpsilon; }

}  // namespace

bool xqPathStrokeToRect(XQPage* page, XQVisual* v, const XQMatrix& ctm, float lineWidth, int lineCap) {
  if (!v || v->type != XQ_VIS_PATH) return false;
  auto* p = reinterpret_cast<XQPathVisual*>(v);
  if (p->paintOp != kStroke || lineWidth == 0 || !std::isfinite(lineWidth) || lineCap != 0) return false;
  if (!xqMatrixHasLargeSkew(ctm)) return false;
  if (p->opCount != 2 || p->pointCount != 2 || !p->ops || !p->points || p->ops[0] != kXQPathMove ||
      p->ops[1] != kXQPathLine) {
    return false;
  }
  // The level and upright tests below only mean something before the matrix, since the page points
  // may be turned.
  XQMatrix inverse;
  if (calcInverseMatrix(&inverse, ctm) != 0) {
    yzvErrorClear();
    return false;
  }
  XQPoint a, b;
  xqMatrixTransformPoint(&a, inverse, p->points[0]);
  xqMatrixTransformPoint(&b, inverse, p->points[1]);
  // Half the width goes to each side: (0,0) to (10,0) at width 2 gives (0,-1), (0,1), (10,1),
  // (10,-1).
  const float h = lineWidth / 2;
  XQPoint outline[5];
  if (Near(a.x, b.x)) {
    // Both ends coincide, so there is no direction to widen across.
    if (Near(a.y, b.y)) return false;
    outline[0] = {a.x - h, a.y};
    outline[1] = {a.x + h, a.y};
    outline[2] = {b.x + h, b.y};
    outline[3] = {b.x - h, b.y};
  } else if (Near(a.y, b.y)) {
    outline[0] = {a.x, a.y - h};
    outline[1] = {a.x, a.y + h};
    outline[2] = {b.x, b.y + h};
    outline[3] = {b.x, b.y - h};
  } else {
    return false;
  }
  outline[4] = outline[0];
  // Both arrays come from the page's object chain, and are obtained before the path is touched, so
  // a failure leaves it intact.
  auto* ops = static_cast<uint8_t*>(xqChainAlloc(xqPageGetObjectChain(page), 5, __FILE__, __LINE__));
  auto* points =
      static_cast<XQPoint*>(xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQPoint) * 5, __FILE__, __LINE__));
  if (!ops || !points) {
    yzvErrorClear();
    return false;  // the stroke stays as it is
  }
  ops[0] = kXQPathMove;
  for (int i = 1; i < 5; ++i) ops[i] = kXQPathLine;
  for (int i = 0; i < 5; ++i) xqMatrixTransformPoint(&points[i], ctm, outline[i]);
  p->ops = ops;
  p->points = points;
  p->opCount = 5;
  p->pointCount = 5;
  p->paintOp = kEvenOddFill;
  // Filled with what stroked it.
  const XQColour fill = p->fillColour;
  // The colours are swapped, so the old fill colour is kept as the stroke colour.
  p->fillColour = p->strokeColour;
  p->strokeColour = fill;
  p->ruleConverted = 1;
  // Box and quad must follow the new outline, which is wider than the old line.
  XQRect box = xqRectAt<XQRect>(points[0]);
  for (int i = 1; i < 5; ++i) xqRectInclude(box, points[i]);
  v->bbox = box;
  v->quad[0] = {box.left, box.bottom};
  v->quad[1] = {box.left, box.top};
  v->quad[2] = {box.right, box.top};
  v->quad[3] = {box.right, box.bottom};
  return true;
}

bool xqPathRuleLine(const XQVisual* v, XQPoint* start, XQPoint* end) {
  if (!v || v->type != XQ_VIS_PATH) return false;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  if (!p->ruleConverted || p->pointCount != 5 || !p->points) return false;
  // The middles of the rectangle's two ends.
  const XQPoint* q = p->points;
  // Corners 0 and 1 share the start, 2 and 3 the end. In the example above the midpoints are (0,0)
  // and (10,0), and the matrix keeps midpoints, so these are the old ends on the page.
  if (start) *start = XQPoint{(q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2};
  if (end) *end = XQPoint{(q[2].x + q[3].x) / 2, (q[2].y + q[3].y) / 2};
  return true;
}

}  // namespace kyv::Qestra
