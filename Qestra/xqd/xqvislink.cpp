/*
 * Places visuals in a page's drawing order, measures and turns them, builds text and path records,
 * and answers queries about what joins, meets or lies under what. Bounds rest on angles: a path's
 * angle is read from its points, and its quad and box are then derived from that angle, so code
 * that changes points has to recompute the bounds afterwards. The search for connected paths
 * relies on those stored quads. The private dictionary setters share one routine that compares
 * first and writes second, which keeps shared bases untouched. Walks over chains, groups and clips
 * carry fixed limits, so a looped or very deep structure ends the walk instead of hanging it.
 */
#include "Qestra/xqd/xqvislink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "PDF/PDFDoc.h"

namespace kyv::Qestra {
namespace {

// Degrees in one radian, 180 divided by pi.
constexpr double kDegrees = 57.29577951308232;

bool IsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }

// A group standing before ref (not one that ref heads) is drawn through to
// its deepest last child.
XQVisual* DrawnBefore(XQVisual* ref) {
  XQVisual* at = ref->prev;
  // The comparison with ref matters on the first step only: a first child's prev leads to its
  // group, and descending there would land on something drawn after ref. In that case the group
  // itself is returned, and the caller has to recognise it.
  for (int depth = 0; IsGroup(at) && xqGroupFirstChild(at) != ref && depth < 2048; ++depth) {
    XQVisual* last = xqGroupLastChild(at);
    if (!last) break;
    at = last;
    // Below the first level no group can be headed by ref, so the test is cleared; against null it
    // now stops at a group without a first child.
    ref = nullptr;
  }
  return at;
}

SDF::Obj* OwnDict(const XQVisual* v) { return v && v->dict && xqObjIsKind(v->dict, 1) ? v->dict : nullptr; }

// The dictionary the key is to be written into: the visual's own, made or
// derived as needed; null when one cannot be made.
SDF::Obj* WritableDict(XQDoc* doc, XQVisual* v) {
  SDF::Obj* dict = OwnDict(v);
  if (!dict) {
    PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
    if (!library) return nullptr;
    dict = xqObjCreateIndirectDict(library->GetSDFDoc());
    if (!dict) return nullptr;
    // The presence of "Parent", not its value, marks a dictionary as the visual's own. Without
    // this entry the next write would take the new dictionary for a shared base and derive another
    // from it.
    xqDictPutBool(dict, "Parent", false);
    v->dict = dict;
    return dict;
  }
  if (xqDictFind(dict, "Parent")) return dict;
  SDF::Obj* derived = xqStyleDerive(dict);
  if (!derived || !xqObjIsKind(xqObjDirect(derived), 1)) return nullptr;
  v->dict = derived;
  return xqObjDirect(derived);
}

// Common frame of the three setters: same tells whether the held value already equals the new one,
// put writes it into the dictionary chosen by WritableDict.
template <typename Same, typename Put>
int SetKey(XQDoc* doc, XQVisual* v, const char* key, Same same, Put put) {
  if (!doc || !v || !key) {
    yzvErrorClear();
    return 0;
  }
  // Compared before WritableDict is called, since that call may create or derive a dictionary;
  // setting a value already held must leave the visual's dictionary as it is.
  if (SDF::Obj* dict = OwnDict(v)) {
    if (SDF::Obj* held = xqDictFind(dict, key); held && same(held)) return 0;
  }
  SDF::Obj* dict = WritableDict(doc, v);
  if (!dict) {
    YZV_REPORT(4, "Out of memory (%s)", "xqVisDictSet");
    return 4;
  }
  put(dict);
  return 0;
}

float QuadAngle(const XQPoint q[4]) {
  YzvQuad quad;
  for (int i = 0; i < 4; ++i) quad.corner[i] = {q[i].x, q[i].y};
  return yzvQuadAngle(&quad);
}

}  // namespace

void xqVisInsertNear(XQPage* page, XQVisual* anchor, XQVisual* v, XQVisual* ref) {
  if (!page || !v) return;
  if (anchor) {
    xqVisInsertAfter(page, anchor, v);
    return;
  }
  // A visual with no prev link gives no position to insert at, so v stays unplaced and the caller
  // gets no sign of it.
  if (!ref || !ref->prev) return;
  XQVisual* before = ref->prev;
  // A prev that is a group with ref as its first child is the parent of ref, not a sibling.
  // Inserting after it would put the text behind the whole group instead of before its first
  // character.
  if (v->type == XQ_VIS_TEXT && xqGroupIsText(before) && xqGroupFirstChild(before) == ref) {
    xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(before), v);
    return;
  }
  // Only other kinds look inside a preceding group for their place. A text goes directly after the
  // preceding sibling, even when that sibling is a group.
  if (v->type != XQ_VIS_TEXT) before = DrawnBefore(ref);
  // DrawnBefore hands back the parent itself when ref heads it, so v becomes the new first child,
  // ahead of ref.
  if (IsGroup(before) && xqGroupFirstChild(before) == ref) {
    xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(before), v);
    return;
  }
  xqVisInsertAfter(page, before, v);
}

void xqVisMarkNew(XQPage* page, XQVisual* v) {
  if (!v) return;
  // A negative index means the visual is not drawn by the page's content; the reordering code in
  // xqvisorder.cpp refuses to move such a visual.
  v->contentIndex = -1;
  v->orderIndex = xqPageGetLastElement(page);
}

// The casts rely on each record starting with its XQVisual header, so the type has to be checked
// before a matrix is read.
bool xqVisGetMatrix(const XQVisual* v, XQMatrix* out) {
  if (!v || !out) return false;
  switch (v->type) {
    case XQ_VIS_TEXT: *out = xqMatrixFromArray(reinterpret_cast<const XQTextVisual*>(v)->matrix); return true;
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: *out = xqMatrixFromArray(reinterpret_cast<const XQImageVisual*>(v)->matrix); return true;
    case XQ_VIS_GROUP: *out = xqMatrixFromArray(reinterpret_cast<const XQGroupVisual*>(v)->matrix); return true;
    case XQ_VIS_PATH: *out = XQMatrix{}; return true;
    default: return false;
  }
}

float xqVisRotation(const XQVisual* v) {
  if (!v) return 0;
  double degrees = 0;
  if (v->type == XQ_VIS_TEXT) {
    const float* m = reinterpret_cast<const XQTextVisual*>(v)->matrix;
    // The angle of the matrix's first row: with m[0] = 0 and m[1] = 1 this is atan2(1, 0), or 90
    // degrees.
    degrees = std::atan2(double(m[1]), double(m[0])) * kDegrees;
  } else if (v->type == XQ_VIS_PATH) {
    XQPoint a, b;
    // A path that is not a single line, or whose two ends coincide, has no direction and keeps the
    // angle 0.
    if (xqPathGetLine(v, &a, &b) && (a.x != b.x || a.y != b.y)) {
      degrees = std::atan2(double(b.y) - a.y, double(b.x) - a.x) * kDegrees;
      // Distance in degrees to the nearest quarter turn. For 90.005 the quotient is about 1.00006,
      // it rounds to 1, and off is 0.005, so the line counts as unturned. Horizontal and vertical
      // rules thereby keep upright quads.
      const double off = std::fabs(degrees / 90 - std::round(degrees / 90)) * 90;
      if (off <= 0.01) degrees = 0;
    }
  } else {
    degrees = QuadAngle(v->quad);
  }
  if (!std::isfinite(degrees) || std::fabs(degrees) < 0.001) return 0;
  return float(degrees);
}

void xqPathRotate(XQVisual* path, float degrees, float cx, float cy) {
  if (!path || path->type != XQ_VIS_PATH || !std::isfinite(degrees)) return;
  auto* p = reinterpret_cast<XQPathVisual*>(path);
  xqPointsRotate(p->points, p->pointCount, degrees, cx, cy);
  // Raised with each turn of the points, before the bounds are worked out again from them.
  ++p->changeCount;
  xqPathComputeBounds(nullptr, path);
}

void xqPathComputeBounds(XQPoint quad[4], XQVisual* path) {
  if (!path || path->type != XQ_VIS_PATH) return;
  auto* p = reinterpret_cast<XQPathVisual*>(path);
  // Taken from the points rather than from path->quad, which is about to be replaced and may still
  // describe the path's earlier position.
  const float theta = xqVisRotation(path);
  XQRect box{};
  std::vector<XQPoint> upright;
  if (theta != 0 && p->points && p->pointCount > 0) {
    try {
      upright.assign(p->points, p->points + p->pointCount);
    } catch (const std::bad_alloc&) {
      upright.clear();
    }
  }
  // For a line from (0, 0) to (10, 10) theta is 45. The copy turned by -45 runs along the x axis
  // from 0 to about 14.14, and its box turned back by 45 lies along the line. Both turns use the
  // origin as centre, so they cancel out.
  if (!upright.empty()) {
    // Measured on a copy stood upright: turning the path's own points there
    // and back would move them by the rounding.
    xqPointsRotate(upright.data(), p->pointCount, -theta, 0, 0);
    // The bounding box routine reads the path's own record, so the record points at the copy for
    // this one call. The original pointer has to be back before upright goes out of scope, or the
    // path would keep a dangling one.
    XQPoint* own = p->points;
    p->points = upright.data();
    xqPathComputeBBox(&box, path);
    p->points = own;
  } else {
    xqPathComputeBBox(&box, path);
  }
  XQPoint q[4] = {{box.left, box.bottom}, {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}};
  if (theta != 0) xqPointsRotate(q, 4, theta, 0, 0);
  for (int i = 0; i < 4; ++i) path->quad[i] = q[i];
  // The box encloses the turned quad, so for a slanted line it is larger than the quad.
  xqQuadBounds(&path->bbox, q);
  if (quad) {
    for (int i = 0; i < 4; ++i) quad[i] = q[i];
  }
}

XQVisual* xqVisCreateText(XQDoc* doc, yzvChain* pool, uint32_t mcProps) {
  auto* t = reinterpret_cast<XQTextVisual*>(xqVisCreate(pool, XQ_VIS_TEXT, mcProps));
  if (!t) return nullptr;
  const XQColour cleared{};
  t->colourDoc = doc;
  xqTextColourInit(&t->fill, doc, &cleared);
  xqTextColourInit(&t->stroke, doc, &cleared);
  return &t->header;
}

XQVisual* xqPathCreatePolygon(XQPage* page, int detached, const XQPoint* points, int count, int paintOp, int close) {
  if (!page) return nullptr;
  if (!points || count <= 0) {
    YZV_REPORT(10, "coordinate array missing for buildPolyPath");
    return nullptr;
  }
  // The closing line and the count of each array must fit.
  if (count > (1 << 24) || paintOp < 1 || paintOp > 23) {
    YZV_REPORT(24, "The path of %d points with paint operator %d cannot be made", count, paintOp);
    return nullptr;
  }
  // All input is checked before anything is taken from the pool, so a refused call leaves no
  // partial record behind.
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
      YZV_REPORT(24, "Point %d of the path is not a finite number", i + 1);
      return nullptr;
    }
  }
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* p = reinterpret_cast<XQPathVisual*>(xqVisCreate(pool, XQ_VIS_PATH, 0));
  if (!p) return nullptr;
  // Each operator here uses exactly one point, so one length serves both arrays. Three points with
  // close set give n = 4: a move and three lines, the last back to points[0]. The closure is a
  // drawn line, not a kXQPathClose operator.
  const int n = count + (close ? 1 : 0);
  p->ops = static_cast<uint8_t*>(xqChainAlloc(pool, size_t(n), __FILE__, __LINE__));
  p->points = static_cast<XQPoint*>(xqChainAlloc(pool, sizeof(XQPoint) * size_t(n), __FILE__, __LINE__));
  if (!p->ops || !p->points) return nullptr;
  for (int i = 0; i < count; ++i) {
    p->ops[i] = i == 0 ? kXQPathMove : kXQPathLine;
    p->points[i] = points[i];
  }
  if (close) {
    p->ops[count] = kXQPathLine;
    p->points[count] = points[0];
  }
  p->opCount = n;
  p->pointCount = n;
  p->paintOp = uint16_t(paintOp);
  const XQGState fresh;
  p->fillColour = fresh.fillColour;
  p->strokeColour = fresh.strokeColour;
  p->lineWidth = fresh.lineWidth;
  // Has to follow the points, counts and line width, since the bounds are computed from the
  // finished record.
  xqPathComputeBounds(nullptr, &p->header);
  // A detached path has its bounds but no place in the page's chain; placing it is left to the
  // caller.
  if (!detached) {
    xqVisInsertAfter(page, xqPageGetTail(page), &p->header);
    xqPageMarkModified(page, &p->header);  // written as new content
    xqPageNextSerial(page);
  }
  return &p->header;
}

SDF::Obj* xqVisDictGet(const XQVisual* v, const char* key) {
  SDF::Obj* dict = OwnDict(v);
  return dict && key ? xqDictFind(dict, key) : nullptr;
}

int32_t xqVisDictGetIntOr0(const XQVisual* v, const char* key) { return xqVisDictGetInt(v, key, 0); }

int32_t xqVisDictGetInt(const XQVisual* v, const char* key, int32_t fallback) {
  SDF::Obj* value = xqVisDictGet(v, key);
  // Clears what the lookup may have recorded, so an absent key is not mistaken later for a
  // failure.
  yzvErrorClear();
  if (xqObjGetKind(value) != 5) return fallback;
  const double n = xqObjGetDouble(value);
  // Converting a double outside the range of int32_t is undefined, so the range is tested first:
  // 3000000000 gives the fallback. NaN fails both comparisons and gives it too.
  return n >= -2147483648.0 && n <= 2147483647.0 ? int32_t(n) : fallback;
}

float xqVisDictGetFloat(const XQVisual* v, const char* key, float fallback) {
  SDF::Obj* value = xqVisDictGet(v, key);
  yzvErrorClear();
  if (!value || !xqObjIsKind(value, 5)) return fallback;
  const double n = xqObjGetDouble(value);
  // The limit lies just under the largest float, so 1e39 yields the fallback instead of an
  // overflowing conversion.
  return std::isfinite(n) && std::fabs(n) <= 3.4e38 ? float(n) : fallback;
}

int xqVisDictSet(XQDoc* doc, XQVisual* v, const char* key, SDF::Obj* value) {
  if (!value) {
    yzvErrorClear();
    return 0;
  }
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return xqObjEqual(held, value); },
      [key, value](SDF::Obj* dict) { xqDictPutCopy(dict, key, value); });
}

int xqVisDictSetInt(XQDoc* doc, XQVisual* v, const char* key, int32_t value) {
  // Compared as doubles, which hold every int32_t exactly, so no two different integers look
  // equal.
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return xqObjGetKind(held) == 5 && xqObjGetDouble(held) == double(value); },
      [key, value](SDF::Obj* dict) { xqDictPutNumber(dict, key, double(value)); });
}

int xqVisDictSetFloat(XQDoc* doc, XQVisual* v, const char* key, float value) {
  // The held number is narrowed before the comparison. A held 0.1 differs from double(0.1f) but
  // equals 0.1f once narrowed, so setting 0.1f again neither writes nor derives a dictionary.
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return xqObjIsKind(held, 5) && float(xqObjGetDouble(held)) == value; },
      [key, value](SDF::Obj* dict) { xqDictPutNumber(dict, key, double(value)); });
}

int xqPathEnum(const XQVisual* path, const XQPathEnumProcs* procs, void* data) {
  if (!path || path->type != XQ_VIS_PATH || !procs) return 0;
  const auto* p = reinterpret_cast<const XQPathVisual*>(path);
  constexpr int kLimit = 100000;
  int handled = 0;
  int at = 0;  // the first point of the operator
  try {
    for (int i = 0; i < p->opCount; ++i) {
      const uint8_t op = p->ops[i];
      const int n = xqPathOpPointCount(op);
      if (at + n > p->pointCount) break;  // a damaged record ends the walk
      const XQPoint* q = p->points + at;
      // Advanced before the operator is examined, so the points of a skipped or unknown operator
      // are still consumed and the following ones stay aligned.
      at += n;
      if (handled > kLimit) {
        yzvTrace(__FILE__, __LINE__, __func__, "Skipping long path [%d]\n", handled);
        break;
      }
      // A missing callback leaves this at 1: the segment counts as handled and the walk goes on.
      int go = 1;
      switch (op) {
        case kXQPathMove:
          // Only a move in the last position is dropped; a move followed directly by another move
          // is still reported.
          if (i + 1 >= p->opCount) continue;
          if (procs->move) go = procs->move(q[0], data);
          break;
        case kXQPathLine:
          if (procs->line) go = procs->line(q[0], data);
          break;
        case kXQPathCurve:
          if (procs->curve) go = procs->curve(q[0], q[1], q[2], data);
          break;
        case kXQPathClose:
          if (procs->close) go = procs->close(data);
          break;
        default: continue;
      }
      ++handled;
      if (go == 0) return 31;
    }
  } catch (const std::exception&) {
    yzvTrace(__FILE__, __LINE__, __func__, "BANG! %s - %d\n", "xqPathEnum", handled);
    return 31;
  }
  // Also reached when the walk broke off early on too few points or too many segments, so a caller
  // of end cannot assume that it saw the entire path.
  if (procs->end) procs->end(data);
  return 0;
}

namespace {

// Growing by 0 serves as a plain conversion from a visual's quad to a YzvQuad.
YzvQuad Grown(const XQPoint q[4], float by) {
  YzvQuad out;
  for (int i = 0; i < 4; ++i) out.corner[i] = {q[i].x, q[i].y};
  yzvQuadInflate(&out, by, by);
  return out;
}

// When no edges cross, the quads are either apart or one lies wholly within the other, so testing
// a single corner of each settles it.
bool QuadsMeet(const YzvQuad& a, const YzvQuad& b) {
  if (yzvQuadEdgesCross(&a, &b)) return true;
  return yzvQuadContainsPoint(&a, &b.corner[0]) || yzvQuadContainsPoint(&b, &a.corner[0]);
}

// XQRect is filled in the order top, left, bottom, right, with top the largest y because the
// page's y goes up.
XQRect QuadBox(const YzvQuad& q) {
  XQRect box{float(q.corner[0].y), float(q.corner[0].x), float(q.corner[0].y), float(q.corner[0].x)};
  for (const auto& c : q.corner) {
    box = XQRect{std::max(box.top, float(c.y)), std::min(box.left, float(c.x)), std::min(box.bottom, float(c.y)),
                 std::max(box.right, float(c.x))};
  }
  return box;
}

// A rule 300 wide and 2 high and one 2 wide and 300 high both give 2, so the two can join at a
// corner.
float Thickness(const XQVisual* v) {
  YzvQuad q;
  for (int i = 0; i < 4; ++i) q.corner[i] = {v->quad[i].x, v->quad[i].y};
  float w = 0, h = 0;
  yzvQuadSize(&q, &w, &h);
  // A rule's quad is upright even when the rule runs up the page: its
  // thickness is its short side.
  return std::min(w, h);
}

// Colours count only where they are used: two paths that stroke but do not fill match even when
// their fill colours differ.
bool SamePaint(const XQVisual* a, const XQVisual* b) {
  const bool fa = xqPathIsFilled(a), fb = xqPathIsFilled(b);
  const bool sa = xqPathIsStroked(a, 1), sb = xqPathIsStroked(b, 1);
  if (fa != fb || sa != sb) return false;
  const auto* pa = reinterpret_cast<const XQPathVisual*>(a);
  const auto* pb = reinterpret_cast<const XQPathVisual*>(b);
  if (fa && xqColourDiffers(&pa->fillColour, &pb->fillColour)) return false;
  if (sa && xqColourDiffers(&pa->strokeColour, &pb->strokeColour)) return false;
  return true;
}

}  // namespace

XQVisual** xqPathFindConnected(XQPage* page, XQVisual* path, int* count, long long* work) {
  // Cleared before any return, so callers can read both after a null result.
  if (count) *count = 0;
  if (work) *work = 0;
  if (!page || !path || path->type != XQ_VIS_PATH) return nullptr;
  std::vector<XQVisual*> taken;
  try {
    const float thick = Thickness(path);
    // The pieces that could join: those painted as the start is. Each is
    // kept with its quad's box, sorted by the box's left side, so that a
    // piece taken looks only at those whose boxes can reach it.
    struct Piece {
      XQVisual* v;
      YzvQuad quad;
      XQRect box;
      // Both flags persist from one taken piece to the next. A piece may meet the region of one
      // and have its near point on another; it is taken as soon as both are set.
      bool meets = false;  // its quad meets the region of a piece taken
      bool near = false;   // one of its points is near a point taken
      bool in = false;
    };
    std::vector<Piece> pieces;
    int walked = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v && walked < 10000000; v = xqVisNextInOrder(v), ++walked) {
      const int op = v->type == XQ_VIS_PATH ? xqPathGetPaintOp(v) : 0;
      // Here 0 stands for a visual that is not a path, so one test drops those together with the
      // paint operators that are not wanted.
      if (v == path || op == 0 || op == 10 || std::string_view(xqPathPaintOpName(op)) == "Unknown") continue;
      // Written as a negated "less than" so that a thickness that is not a number is rejected as
      // well.
      if (!SamePaint(path, v) || !(std::fabs(Thickness(v) - thick) < 1.0f)) continue;
      Piece piece{v, Grown(v->quad, 0), {}};
      piece.box = QuadBox(piece.quad);
      pieces.push_back(piece);
    }
    // Stable, so pieces with the same left side stay in drawing order and the result's order is
    // repeatable.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.box.left < b.box.left; });
    std::vector<float> lefts;
    lefts.reserve(pieces.size());
    float widest = 0;
    for (const Piece& piece : pieces) {
      lefts.push_back(piece.box.left);
      widest = std::max(widest, piece.box.right - piece.box.left);
    }
    // Work is bounded by quad tests and point comparisons together, so a
    // page of many small pieces cannot stall the search.
    long long budget = 50000000;
    // Pieces are searched breadth first: each one taken joins the queue and is later used as a
    // starting point itself. When the budget runs out, the search ends with the pieces found so
    // far.
    std::vector<XQVisual*> queue{path};
    for (size_t at = 0; at < queue.size() && budget > 0; ++at) {
      // The pointer is copied out because push_back below may reallocate the queue.
      XQVisual* from = queue[at];
      const YzvQuad region = Grown(from->quad, 5);
      const XQRect reach = QuadBox(region);
      const auto* fp = reinterpret_cast<const XQPathVisual*>(from);
      const int from_points = std::max(0, fp->pointCount);
      // Boxes starting from a widest piece's width left of the reach on.
      auto k = size_t(std::lower_bound(lefts.begin(), lefts.end(), reach.left - widest) - lefts.begin());
      for (; k < pieces.size() && pieces[k].box.left <= reach.right && budget > 0; ++k) {
        Piece& c = pieces[k];
        if (c.in || c.box.right < reach.left || c.box.bottom > reach.top || c.box.top < reach.bottom) continue;
        if (!c.meets) {
          --budget;
          c.meets = QuadsMeet(region, c.quad);
        }
        const auto* cp = reinterpret_cast<const XQPathVisual*>(c.v);
        for (int i = 0; i < cp->pointCount && !c.near && budget > 0; ++i) {
          for (int j = 0; j < from_points; ++j) {
            --budget;
            if (std::fabs(fp->points[j].x - cp->points[i].x) <= 1.0f && std::fabs(fp->points[j].y - cp->points[i].y) <= 1.0f) {
              c.near = true;
              break;
            }
          }
        }
        if (!c.meets || !c.near) continue;
        c.in = true;
        taken.push_back(c.v);
        queue.push_back(c.v);
      }
    }
    if (work) *work = 50000000 - budget;
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathFindConnected");
    return nullptr;
  }
  if (taken.empty()) return nullptr;
  // The start path is in the queue but not in taken, so it is not part of the result.
  auto* out = static_cast<XQVisual**>(std::malloc(sizeof(XQVisual*) * taken.size()));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathFindConnected");
    return nullptr;
  }
  std::copy(taken.begin(), taken.end(), out);
  if (count) *count = int(taken.size());
  return out;
}

namespace {

// Shared edges count as meeting: a box ending at x = 10 meets one starting at x = 10. Both are
// normalised first, so swapped corners do not matter.
bool BoxesMeet(const XQRect& a, const XQRect& b) {
  const XQRect x = xqRectNormalised(a), y = xqRectNormalised(b);
  return x.left <= y.right && y.left <= x.right && x.bottom <= y.top && y.bottom <= x.top;
}

// Declared ahead because this function and ChainMeets call each other, one for a visual and one
// for a list of them; depth grows as they descend into groups.
bool MeetsThroughClips(const XQVisual* v, const XQRect& rect, int depth);

bool ChainMeets(const XQVisual* first, const XQRect* rect, int depth) {
  // Without a rectangle no visual is tested, so the answer is false however long the chain is.
  if (!first || depth > 1100) return false;
  if (first->group && xqGroupIsShade(first->group)) return rect ? MeetsThroughClips(first, *rect, depth) : false;
  int walked = 0;
  for (const XQVisual* v = first; v && walked < 10000000; v = v->next, ++walked) {
    if (v->type == XQ_VIS_GROUP) {
      if (ChainMeets(xqGroupFirstChild(v), rect, depth + 1)) return true;
    } else if (rect && MeetsThroughClips(v, *rect, depth)) {
      return true;
    }
  }
  return false;
}

bool MeetsThroughClips(const XQVisual* v, const XQRect& rect, int depth) {
  // A group is judged by its children alone; its own box is not consulted.
  if (v->type == XQ_VIS_GROUP) return ChainMeets(xqGroupFirstChild(v), &rect, depth + 1);
  if (!BoxesMeet(v->bbox, rect)) return false;
  // A clip that misses the rectangle hides what it holds there.
  int guard = 0;
  for (const XQVisual* clip = xqVisEnclosingClip(v); clip && guard < 1100; clip = xqVisEnclosingClip(clip), ++guard) {
    if (!BoxesMeet(clip->bbox, rect)) return false;
  }
  // Meeting boxes are enough for text and images, while a path is tested further, since its box
  // can cover much that it does not draw on.
  if (v->type == XQ_VIS_PATH) return xqPathIntersectsRect(v, rect);
  return v->type == XQ_VIS_TEXT || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE;
}

}  // namespace

bool xqVisChainIntersectsRect(const XQVisual* first, const XQRect* rect) { return ChainMeets(first, rect, 0); }

bool xqVisVisibleBBoxInside(const XQVisual* v, const XQRect& rect) {
  if (!v) return false;
  XQRect box = xqRectNormalised(v->bbox);
  int guard = 0;
  for (const XQVisual* clip = xqVisEnclosingClip(v); clip && guard < 1100; clip = xqVisEnclosingClip(clip), ++guard) {
    const XQRect c = xqRectNormalised(clip->bbox);
    // Cuts the box down by each enclosing clip. A box from x = 0 to 200 under a clip from 50 to
    // 150 becomes 50 to 150, which fits in a rectangle from 40 to 160 although the full box does
    // not.
    box = XQRect{std::min(box.top, c.top), std::max(box.left, c.left), std::max(box.bottom, c.bottom), std::min(box.right, c.right)};
  }
  const XQRect r = xqRectNormalised(rect);
  // Equal edges count as inside.
  return box.left >= r.left && box.right <= r.right && box.bottom >= r.bottom && box.top <= r.top;
}

XQVisual* xqVisFindUnderRect(const XQRect& rect, const XQVisual* stop, XQVisual* start) {
  int walked = 0;
  // Start itself is examined, stop is not. The walk goes over siblings and does not look into
  // groups.
  for (XQVisual* v = start; v && v != stop && v->type != XQ_VIS_NONE && walked < 10000000; ++walked) {
    // xqVisIsPaintable also accepts text, some groups and paths with paint operator 10, so it
    // cannot decide alone and the further tests exclude those kinds.
    if (xqVisIsPaintable(v) && v->type != XQ_VIS_TEXT && !xqVisIsClipPath(v) && v->type != XQ_VIS_GROUP &&
        !(v->type == XQ_VIS_PATH && xqVisIsNoPaintPath(v)) && BoxesMeet(v->bbox, rect)) {
      return v;
    }
    v = xqVisPrevSibling(v);
  }
  return nullptr;
}

bool xqVisImageHasMask(const XQVisual* v) {
  if (!xqVisIsImage(v)) return false;
  const auto* image = reinterpret_cast<const XQImageVisual*>(v);
  // The separate dictionary takes precedence; the XObject itself is used only when there is none.
  SDF::Obj* dict = image->xobjectDict ? image->xobjectDict : image->xobject;
  if (!dict || !(xqObjIsKind(dict, 1) || xqObjIsKind(dict, 136))) return false;
  if (xqDictFind(dict, "SMask")) return true;
  SDF::Obj* mask = xqDictFind(dict, "Mask");
  // Unlike "SMask", whose presence is enough, a "Mask" entry counts only when its value is of one
  // of these two kinds.
  return mask && (xqObjIsKind(mask, 7) || xqObjIsKind(mask, 136));
}

}  // namespace kyv::Qestra
