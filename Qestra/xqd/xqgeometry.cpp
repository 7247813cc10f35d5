/*
 * Matrix, point, rectangle and quad arithmetic on plain structs, with no state kept between calls
 * except the error record that some of them set or clear. Points pass through a matrix by way of
 * xqMatrixApply, while in-place turns share the local Rotate and take degrees; the matrix builders
 * take radians. Functions that take a result pointer and return it give back the same pointer,
 * null included. The converters at the end carry rectangles and quads to and from SDF arrays.
 */
#include "Qestra/xqd/xqgeometry.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "Common/Matrix2D.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqselect.h"

namespace kyv::Qestra {
namespace {

// Counter-clockwise where y points up. Both offsets are taken before p is written, since each new
// coordinate needs the two old ones. Turning (3, 2) by 90 about (2, 2) has offsets 1 and 0 and
// gives (2, 3).
void Rotate(XQPoint* p, double degrees, double cx, double cy) {
  const double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  const double dx = p->x - cx, dy = p->y - cy;
  p->x = float(cx + c * dx - s * dy);
  p->y = float(cy + s * dx + c * dy);
}

}  // namespace

XQMatrix* xqMatrixIdentity(XQMatrix* m) {
  if (m) *m = XQMatrix{};
  return m;
}

void xqMatrixTransformXY(float* outX, float* outY, const XQMatrix& m, float x, float y) {
  const XQPoint p = xqMatrixApply(m, x, y);
  if (outX) *outX = p.x;
  if (outY) *outY = p.y;
}

XQPoint* xqMatrixTransformPoint(XQPoint* dst, const XQMatrix& m, const XQPoint& src) {
  if (dst) *dst = xqMatrixApply(m, src.x, src.y);
  return dst;
}

XQPoint* xqMatrixTransformQuad(XQPoint dst[4], const XQMatrix& m, const XQPoint src[4]) {
  if (!dst || !src) return dst;
  // Results gather in a local array first, so dst may be src itself or overlap it.
  XQPoint out[4];
  for (int i = 0; i < 4; ++i) out[i] = xqMatrixApply(m, src[i].x, src[i].y);
  std::copy(out, out + 4, dst);
  return dst;
}

XQRect* xqMatrixTransformRectCorners(XQRect* dst, const XQMatrix& m, const XQRect& src) {
  if (!dst) return dst;
  const XQPoint lb = xqMatrixApply(m, src.left, src.bottom), rt = xqMatrixApply(m, src.right, src.top);
  *dst = XQRect{rt.y, lb.x, lb.y, rt.x};
  return dst;
}

int calcInverseMatrix(XQMatrix* dst, const XQMatrix& m) {
  // Copied out before dst is written, so dst may be m itself.
  const double a = m.a, b = m.b, c = m.c, d = m.d, e = m.e, f = m.f;
  const double det = a * d - b * c;
  // The negated >= also refuses a NaN determinant, for which every ordered comparison is false.
  if (!(std::fabs(det) >= 3e-8)) {
    YZV_REPORT(19, "non-invertible matrix");
    return 19;
  }
  // A null dst makes the call a plain test for invertibility. Scaling by 2 with e = 10 has det 4
  // and inverts to scaling by 0.5 with e = -5.
  if (dst) {
    *dst = XQMatrix{float(d / det), float(-b / det), float(-c / det), float(a / det), float((c * f - d * e) / det),
                    float((b * e - a * f) / det)};
  }
  yzvErrorClear();
  return 0;
}

XQMatrix* xqMatrixFromDoubles(XQMatrix* dst, double a, double b, double c, double d, double e, double f) {
  if (dst) *dst = XQMatrix{float(a), float(b), float(c), float(d), float(e), float(f)};
  return dst;
}

XQMatrix* xqMatrixRotationAbout(XQMatrix* dst, double theta, XQPoint centre) {
  if (!dst) return dst;
  // The translation part makes the centre map to itself: a quarter turn about (2, 2) gets e = 4
  // and f = 0, so (2, 2) gives x = -2 + 4 and y = 2 + 0.
  const double c = std::cos(theta), s = std::sin(theta), cx = centre.x, cy = centre.y;
  *dst = XQMatrix{float(c), float(s), float(-s), float(c), float(cx - cx * c + cy * s), float(cy - cx * s - cy * c)};
  return dst;
}

XQMatrix* xqMatrixSkewAbout(XQMatrix* dst, double theta, XQPoint centre) {
  if (!dst) return dst;
  // Points with y = centre.y stay put, because e cancels their shift; centre.x has no effect.
  const double t = std::tan(theta);
  *dst = XQMatrix{1, 0, float(t), 1, float(-centre.y * t), 0};
  return dst;
}

XQMatrix* xqMatrixQuarterTurn(XQMatrix* dst, int code) {
  if (!dst) return dst;
  // The entries are exact, where the cosine of a rounded pi / 2 would leave a small residue
  // instead of 0.
  switch (code) {
    case 1: *dst = XQMatrix{0, 1, -1, 0, 0, 0}; break;
    case 2: *dst = XQMatrix{-1, 0, 0, -1, 0, 0}; break;
    case 3: *dst = XQMatrix{0, -1, 1, 0, 0, 0}; break;
    default: *dst = XQMatrix{}; break;
  }
  return dst;
}

float xqMatrixSkewAngle(const XQMatrix& m) {
  float array[6];
  xqMatrixToArray(m, array);
  return xqMatrixSkewAngleOf(array);
}

bool xqMatrixHasLargeSkew(const XQMatrix& m) { return xqMatrixSkewAngle(m) > 1.0f; }

void xqMatrixScaleFactors(float* sx, float* sy, const XQMatrix& m) {
  if (sx) *sx = float(std::hypot(double(m.a), double(m.b)));
  if (sy) *sy = float(std::hypot(double(m.c), double(m.d)));
}

void xqMatrixSignedScaleFactors(float* sx, float* sy, const XQMatrix& m) {
  float x = 0, y = 0;
  xqMatrixScaleFactors(&x, &y, m);
  // A sign per axis, not a test for a mirror: the plain quarter turn {0, 1, -1, 0} gives 1 and -1.
  if (sx) *sx = m.a < 0 || m.b < 0 ? -x : x;
  if (sy) *sy = m.c < 0 || m.d < 0 ? -y : y;
}

void xqPointRotateAbout(XQPoint* p, float degrees, XQPoint centre) {
  if (p) Rotate(p, degrees, centre.x, centre.y);
}

void xqPointRotate(XQPoint* p, float degrees, float cx, float cy) {
  if (p) Rotate(p, degrees, cx, cy);
}

void xqPointsRotate(XQPoint* points, int count, float degrees, float cx, float cy) {
  for (int i = 0; points && i < count; ++i) Rotate(points + i, degrees, cx, cy);
}

// Negative when left and right are out of order, as xqRectRotateAbout can leave them.
float xqRectWidth(const XQRect& r) { return r.right - r.left; }

float xqRectHeight(const XQRect& r) { return r.top - r.bottom; }

void xqRectClear(XQRect* r) {
  if (r) *r = XQRect{};
}

bool xqRectIsUnset(const XQRect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

XQRect* xqRectUnionSet(XQRect* dst, const XQRect& a, const XQRect& b) {
  if (!dst) return dst;
  // Unset sides are dealt with first, or their zeros would pull the union to the origin: unset
  // joined with left 5 would give left 0. The min and max below expect normalised inputs.
  if (xqRectIsUnset(a)) {
    *dst = b;
  } else if (xqRectIsUnset(b)) {
    *dst = a;
  } else {
    *dst = XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right)};
  }
  return dst;
}

void xqQuadClear(XQPoint q[4]) {
  if (q) std::fill(q, q + 4, XQPoint{0, 0});
}

XQRect* xqQuadBounds(XQRect* r, const XQPoint q[4]) {
  if (!r || !q) return r;
  *r = xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(q, 4));
  return r;
}

void xqMatrixToKyv(Common::Matrix2D* target, const XQMatrix& m) {
  if (target) target->Set(m.a, m.b, m.c, m.d, m.e, m.f);
}

void xqRectRotateAbout(XQRect* r, float degrees, float cx, float cy) {
  if (!r) return;
  // Both corners are copied out before r is overwritten. Left 0, bottom 0, right 2, top 1 turned
  // by 90 about the origin becomes right -1, top 2, so this is not the box around the turned
  // rectangle.
  XQPoint lb{r->left, r->bottom}, rt{r->right, r->top};
  Rotate(&lb, degrees, cx, cy);
  Rotate(&rt, degrees, cx, cy);
  *r = XQRect{rt.y, lb.x, lb.y, rt.x};
}

// Turns a copy of the quad by -degrees about p, so the line becomes the horizontal y = p.y, cuts
// each edge with it and turns the hits back. For the unit square with p = (0.5, 0.5) and 0
// degrees, the hits are (0, 0.5) and (1, 0.5).
bool xqQuadChordAt(XQPoint* out1, XQPoint* out2, const XQPoint q[4], XQPoint p, float degrees) {
  if (!q) return false;
  XQPoint w[4];
  std::copy(q, q + 4, w);
  const bool turned = std::fabs(degrees) >= 0.0005f;
  if (turned) xqPointsRotate(w, 4, -degrees, p.x, p.y);
  // Stands in for an endless line, so crossings beyond a million units either way are not found.
  const YzvPoint a{-1000000.0f, p.y}, b{1000000.0f, p.y};
  XQPoint hits[4];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const XQPoint& s = w[i];
    const XQPoint& e = w[(i + 1) % 4];
    // Only edges wholly above or below the line are passed over. A corner lying exactly on it lets
    // both of its edges through to the intersection test.
    if ((s.y > p.y && e.y > p.y) || (s.y < p.y && e.y < p.y)) continue;
    const YzvPoint c{s.x, s.y}, d{e.x, e.y};
    YzvPoint at{};
    if (yzvSegmentIntersection(&a, &b, &c, &d, &at)) hits[n++] = XQPoint{at.x, at.y};
  }
  if (n < 2) return false;
  for (int i = 0; i < 2; ++i) Rotate(&hits[i], degrees, p.x, p.y);
  if (out1) *out1 = hits[0];
  if (out2) *out2 = hits[1];
  return true;
}

int xqRectFromArrayObj(XQRect* r, SDF::Obj* array) {
  if (!array || !xqObjIsKind(array, 7)) {
    YZV_REPORT(35, "Array required for xqRectFromArrayObj");
    return 35;
  }
  return xqArrayToRect(r, array);
}

int xqRectToArray(const XQRect& r, SDF::Obj* array) {
  // A null or non-array target is passed over with 0, unlike xqRectFromArrayObj, which reports 35.
  if (!array || !xqObjIsKind(array, 7)) return 0;
  const float values[4] = {r.left, r.bottom, r.right, r.top};
  for (int i = 0; i < 4; ++i) xqArraySetNumber(array, i, values[i]);
  return 0;
}

int xqQuadFromArray(XQPoint q[4], SDF::Obj* array) {
  if (!array || !xqObjIsKind(array, 7) || xqObjSize(array) != 8) {
    YZV_REPORT(12, "Cannot convert array to quad");
    return 12;
  }
  // A null q still gets the array's kind and length checked.
  if (!q) return 0;
  // QuadPoints order: p1, p0, p2, p3.
  float* fields[8] = {&q[1].x, &q[1].y, &q[0].x, &q[0].y, &q[2].x, &q[2].y, &q[3].x, &q[3].y};
  int status = 0;
  // The results are or-ed, so non-zero says that some element failed, but mixed codes need not
  // equal any single one.
  for (int i = 0; i < 8; ++i) status |= xqObjToFloat(fields[i], xqArrayGet(array, i));
  return status;
}

int xqQuadToArray(const XQPoint q[4], SDF::Obj* array) {
  if (!q || !array || !xqObjIsKind(array, 7)) return 0;
  xqArrayClear(array);
  for (int k : {1, 0, 2, 3}) {
    xqArrayAppendNumber(array, q[k].x);
    xqArrayAppendNumber(array, q[k].y);
  }
  return 0;
}

}  // namespace kyv::Qestra
