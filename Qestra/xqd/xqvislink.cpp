#include "Qestra/xqd/xqvislink.h"

#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqvisual.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {
namespace {

constexpr double kDegrees = 57.29577951308232;

bool IsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }

// A group standing before ref (not one that ref heads) is drawn through to
// its deepest last child.
XQVisual* DrawnBefore(XQVisual* ref) {
  XQVisual* at = ref->prev;
  for (int depth = 0; IsGroup(at) && xqGroupFirstChild(at) != ref && depth < 2048; ++depth) {
    XQVisual* last = xqGroupLastChild(at);
    if (!last) break;
    at = last;
    ref = nullptr;
  }
  return at;
}

SDF::Obj* OwnDict(const XQVisual* v) { return v && v->dict && v->dict->IsDict() ? v->dict : nullptr; }

// The dictionary the key is to be written into: the visual's own, made or
// derived as needed; null when one cannot be made.
SDF::Obj* WritableDict(XQDoc* doc, XQVisual* v) {
  SDF::Obj* dict = OwnDict(v);
  if (!dict) {
    PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
    if (!library) return nullptr;
    dict = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
    if (!dict) return nullptr;
    dict->PutBool("Parent", false);
    v->dict = dict;
    return dict;
  }
  if (dict->FindObj("Parent")) return dict;
  SDF::Obj* derived = xqStyleDerive(dict);
  if (!derived || !derived->GetDirect(true)->IsDict()) return nullptr;
  v->dict = derived;
  return derived->GetDirect(true);
}

template <typename Same, typename Put>
int SetKey(XQDoc* doc, XQVisual* v, const char* key, Same same, Put put) {
  if (!doc || !v || !key) {
    yzvErrorClear();
    return 0;
  }
  if (SDF::Obj* dict = OwnDict(v)) {
    if (SDF::Obj* held = dict->FindObj(key); held && same(held)) return 0;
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
  if (!ref || !ref->prev) return;
  XQVisual* before = ref->prev;
  if (v->type == XQ_VIS_TEXT && xqGroupIsText(before) && xqGroupFirstChild(before) == ref) {
    xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(before), v);
    return;
  }
  if (v->type != XQ_VIS_TEXT) before = DrawnBefore(ref);
  if (IsGroup(before) && xqGroupFirstChild(before) == ref) {
    xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(before), v);
    return;
  }
  xqVisInsertAfter(page, before, v);
}

void xqVisMarkNew(XQPage* page, XQVisual* v) {
  if (!v) return;
  v->contentIndex = -1;
  v->orderIndex = xqPageGetLastElement(page);
}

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
    degrees = std::atan2(double(m[1]), double(m[0])) * kDegrees;
  } else if (v->type == XQ_VIS_PATH) {
    XQPoint a, b;
    if (xqPathGetLine(v, &a, &b) && (a.x != b.x || a.y != b.y)) {
      degrees = std::atan2(double(b.y) - a.y, double(b.x) - a.x) * kDegrees;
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
  ++p->changeCount;
  xqPathComputeBounds(nullptr, path);
}

void xqPathComputeBounds(XQPoint quad[4], XQVisual* path) {
  if (!path || path->type != XQ_VIS_PATH) return;
  auto* p = reinterpret_cast<XQPathVisual*>(path);
  const float theta = xqVisRotation(path);
  XQRect box{};
  if (theta != 0) {
    xqPointsRotate(p->points, p->pointCount, -theta, 0, 0);
    xqPathComputeBBox(&box, path);
    xqPointsRotate(p->points, p->pointCount, theta, 0, 0);
  } else {
    xqPathComputeBBox(&box, path);
  }
  XQPoint q[4] = {{box.left, box.bottom}, {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}};
  if (theta != 0) xqPointsRotate(q, 4, theta, 0, 0);
  for (int i = 0; i < 4; ++i) path->quad[i] = q[i];
  xqQuadBounds(&path->bbox, q);
  if (quad) {
    for (int i = 0; i < 4; ++i) quad[i] = q[i];
  }
}

XQVisual* xqVisCreateText(XQDoc* doc, yzvChain* pool, uint32_t mcProps) {
  auto* t = reinterpret_cast<XQTextVisual*>(xqVisCreate(pool, XQ_VIS_TEXT, mcProps));
  if (!t) return nullptr;
  const XQColour cleared{};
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
    YZV_REPORT(24, "Invalid argument");
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
      YZV_REPORT(24, "Invalid argument");
      return nullptr;
    }
  }
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* p = reinterpret_cast<XQPathVisual*>(xqVisCreate(pool, XQ_VIS_PATH, 0));
  if (!p) return nullptr;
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
  xqPathComputeBounds(nullptr, &p->header);
  if (!detached) {
    xqVisInsertAfter(page, xqPageGetTail(page), &p->header);
    xqPageMarkModified(page, &p->header);  // written as new content
    xqPageNextSerial(page);
  }
  return &p->header;
}

SDF::Obj* xqVisDictGet(const XQVisual* v, const char* key) {
  SDF::Obj* dict = OwnDict(v);
  return dict && key ? dict->FindObj(key) : nullptr;
}

int32_t xqVisDictGetIntOr0(const XQVisual* v, const char* key) { return xqVisDictGetInt(v, key, 0); }

int32_t xqVisDictGetInt(const XQVisual* v, const char* key, int32_t fallback) {
  SDF::Obj* value = xqVisDictGet(v, key);
  yzvErrorClear();
  if (xqObjGetKind(value) != 5) return fallback;
  const double n = value->GetNumber();
  return n >= -2147483648.0 && n <= 2147483647.0 ? int32_t(n) : fallback;
}

float xqVisDictGetFloat(const XQVisual* v, const char* key, float fallback) {
  SDF::Obj* value = xqVisDictGet(v, key);
  yzvErrorClear();
  if (!value || !value->IsNumber()) return fallback;
  const double n = value->GetNumber();
  return std::isfinite(n) && std::fabs(n) <= 3.4e38 ? float(n) : fallback;
}

int xqVisDictSet(XQDoc* doc, XQVisual* v, const char* key, SDF::Obj* value) {
  if (!value) {
    yzvErrorClear();
    return 0;
  }
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return xqObjEqual(held, value); },
      [key, value](SDF::Obj* dict) { dict->PutClone(key, value); });
}

int xqVisDictSetInt(XQDoc* doc, XQVisual* v, const char* key, int32_t value) {
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return xqObjGetKind(held) == 5 && held->GetNumber() == double(value); },
      [key, value](SDF::Obj* dict) { dict->PutNumber(key, double(value)); });
}

int xqVisDictSetFloat(XQDoc* doc, XQVisual* v, const char* key, float value) {
  return SetKey(
      doc, v, key, [value](SDF::Obj* held) { return held->IsNumber() && float(held->GetNumber()) == value; },
      [key, value](SDF::Obj* dict) { dict->PutNumber(key, double(value)); });
}

}  // namespace kyv::Qestra
