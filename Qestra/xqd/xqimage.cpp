#include "Qestra/xqd/xqimage.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <cmath>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

XQImageVisual* AsImage(XQVisual* v) {
  return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) ? reinterpret_cast<XQImageVisual*>(v)
                                                                            : nullptr;
}

double Number(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* v = dict && (xqObjIsKind(dict, 1) || xqObjIsKind(dict, 136)) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? xqObjGetDouble(v) : fallback;
}

int Attribute(XQVisual* image, const char* key) { return int(Number(xqImageGetDict(image), key, 67)); }

}  // namespace

void xqImageComputeBounds(XQVisual* v) {
  XQImageVisual* image = AsImage(v);
  if (!image) return;
  const XQMatrix m = xqMatrixFromArray(image->matrix);
  v->quad[0] = xqMatrixApply(m, 0, 0);
  v->quad[1] = xqMatrixApply(m, 0, 1);
  v->quad[2] = xqMatrixApply(m, 1, 1);
  v->quad[3] = xqMatrixApply(m, 1, 0);
  XQRect r{v->quad[0].y, v->quad[0].x, v->quad[0].y, v->quad[0].x};
  for (const XQPoint& p : v->quad) {
    r.top = std::max(r.top, p.y);
    r.bottom = std::min(r.bottom, p.y);
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
  }
  v->bbox = r;
}

SDF::Obj* xqImageGetDict(XQVisual* v) {
  XQImageVisual* image = AsImage(v);
  if (!image) return nullptr;
  SDF::Obj* d = image->xobjectDict ? image->xobjectDict : image->xobject;
  return d && (xqObjIsKind(d, 1) || xqObjIsKind(d, 136)) ? d : nullptr;
}

int xqImageGetAlignH(XQVisual* image) { return Attribute(image, "QestraAlignH"); }
int xqImageGetAlignV(XQVisual* image) { return Attribute(image, "QestraAlignV"); }
int xqImageGetScale(XQVisual* image) { return Attribute(image, "QestraScale"); }

std::string xqImageGetName(XQPage* page, XQVisual* v, bool fallback) {
  SDF::Obj* dict = xqImageGetDict(v);
  SDF::Obj* name = dict ? xqDictFind(dict, "QestraName") : nullptr;
  if (name && xqObjIsKind(name, 3)) return xqObjGetText(name);
  if (!fallback || !dict) return "";
  SDF::Obj* resources = xqPageGetResources(page);
  SDF::Obj* xobjects = resources && xqObjIsKind(resources, 1) ? xqDictFind(resources, "XObject") : nullptr;
  if (!xobjects || !xqObjIsKind(xobjects, 1)) return "";
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (const auto& entry : xqDictEntries(xobjects)) entries.push_back(entry);
  for (const auto& [key, value] : entries) {
    if (value == dict || value == AsImage(v)->xobject) return "(" + key + ")";
  }
  return "";
}

void xqImageResolution(XQVisual* v, float* x, float* y, float* width, float* height) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!v) return;
  // The extent as placed, turned upright by the quad's own angle.
  const float angle = std::atan2(v->quad[3].y - v->quad[0].y, v->quad[3].x - v->quad[0].x);
  const float c = std::cos(-angle), s = std::sin(-angle);
  float l = 1e30f, r = -1e30f, b = 1e30f, t = -1e30f;
  for (const XQPoint& p : v->quad) {
    const float px = p.x * c - p.y * s, py = p.x * s + p.y * c;
    l = std::min(l, px);
    r = std::max(r, px);
    b = std::min(b, py);
    t = std::max(t, py);
  }
  const float w = (r - l) / 72, h = (t - b) / 72;
  float pw = 0, ph = 0;
  if (AsImage(v)) {
    SDF::Obj* dict = xqImageGetDict(v);
    pw = float(Number(dict, "Width", 0));
    ph = float(Number(dict, "Height", 0));
  } else if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) {
    pw = std::round(std::fabs(v->bbox.right - v->bbox.left));
    ph = std::round(std::fabs(v->bbox.top - v->bbox.bottom));
  } else {
    return;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (x) *x = w > 0 ? pw / w : 0;
  if (y) *y = h > 0 ? ph / h : 0;
}

int xqPatternTransform(SDF::Obj* pattern, const XQMatrix& m) {
  if (!pattern || !(xqObjIsKind(pattern, 1) || xqObjIsKind(pattern, 136))) return 0;
  SDF::Obj* type = xqDictFind(pattern, "PatternType");
  if (!type || !xqObjIsKind(type, 5)) return yzvErrorGet();
  if (xqObjGetDouble(type) != 1) return 0;
  SDF::Obj* array = xqDictFind(pattern, "Matrix");
  if (!array || !xqObjIsKind(array, 7) || xqObjSize(array) < 6) return 0;
  float v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = xqArrayGet(array, i);
    if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) {
      YZV_REPORT(35, "Type check");
      return 35;
    }
    v[i] = float(xqObjGetDouble(n));
  }
  float out[6];
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(v), m), out);
  SDF::Obj* fresh = xqDictPutArray(pattern, "Matrix");
  for (float f : out) xqArrayAppendNumber(fresh, f);
  return 0;
}

namespace {

// The pattern's "Matrix", or none (the identity).
bool PatternMatrix(SDF::Obj* pattern, float out[6]) {
  SDF::Obj* array = xqDictFind(pattern, "Matrix");
  if (!array || !xqObjIsKind(array, 7) || xqObjSize(array) < 6) return false;
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = xqArrayGet(array, i);
    if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) return false;
    out[i] = float(xqObjGetDouble(n));
  }
  return true;
}

void SetPatternMatrix(SDF::Obj* pattern, const float* values) {
  if (!values) {
    xqDictRemove(pattern, "Matrix");
    return;
  }
  SDF::Obj* fresh = xqDictPutArray(pattern, "Matrix");
  for (int i = 0; i < 6; ++i) xqArrayAppendNumber(fresh, values[i]);
}

struct PatternMatrixUndo : XQUndoAction {
  SDF::Obj* pattern = nullptr;
  bool had = false;
  float before[6] = {}, after[6] = {};
  void Undo() override { SetPatternMatrix(pattern, had ? before : nullptr); }
  void Redo() override { SetPatternMatrix(pattern, after); }
};

}  // namespace

namespace {

// A tiling or shading pattern: the kinds whose place lies in a space of
// their own, which a move of what they paint does not reach.
bool MovablePattern(SDF::Obj* pattern) {
  if (!pattern || !(xqObjIsKind(pattern, 1) || xqObjIsKind(pattern, 136))) return false;
  SDF::Obj* type = xqDictFind(pattern, "PatternType");
  return type && xqObjIsKind(type, 5) && (xqObjGetDouble(type) == 1 || xqObjGetDouble(type) == 2);
}

// The patterns a path or a text paints with, each once.
int Patterns(const XQVisual* v, SDF::Obj* out[2]) {
  SDF::Obj* fill = nullptr;
  SDF::Obj* stroke = nullptr;
  if (v->type == XQ_VIS_PATH) {
    const auto* p = reinterpret_cast<const XQPathVisual*>(v);
    if (p->fillColour.type == 12) fill = p->fillPattern;
    if (p->strokeColour.type == 12) stroke = p->strokePattern;
  } else if (v->type == XQ_VIS_TEXT) {
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    const XQColour* f = xqTextColourGet(&t->fill);
    const XQColour* s = xqTextColourGet(&t->stroke);
    if (f && f->type == 12) fill = f->pattern;
    if (s && s->type == 12) stroke = s->pattern;
  }
  int n = 0;
  if (MovablePattern(fill)) out[n++] = fill;
  if (MovablePattern(stroke) && (n == 0 || out[0] != stroke)) out[n++] = stroke;
  return n;
}

// The space a form's patterns lie in, as the page sees it: the form's own
// matrix, then where the page draws the form.
bool FormPatternSpace(const XQVisual* form, XQMatrix* out) {
  const auto* g = reinterpret_cast<const XQGroupVisual*>(form);
  XQMatrix own;
  if (SDF::Obj* array = g->form ? xqDictFind(g->form, "Matrix") : nullptr;
      array && xqObjIsKind(array, 7) && xqObjSize(array) >= 6) {
    float v[6];
    for (int i = 0; i < 6; ++i) {
      SDF::Obj* n = xqArrayGet(array, i);
      if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) return false;
      v[i] = float(xqObjGetDouble(n));
    }
    own = xqMatrixFromArray(v);
  }
  *out = xqMatrixConcat(own, xqMatrixFromArray(g->matrix));
  return true;
}

// A matrix that takes the page's points of a pattern's path where m takes
// them, read in the pattern's space. A path in a form has its pattern in
// the form's space: a form moved whole takes it along (false, nothing to
// do); within a form that stays, m is read through the form's space.
bool PatternMove(const XQVisual* path, const XQMatrix& m, const std::unordered_set<const XQVisual*>& moving,
                 XQMatrix* out) {
  const XQVisual* form = xqGroupEnclosingForm(path);
  if (!form) {
    *out = m;
    return true;
  }
  if (moving.count(form)) return false;
  XQMatrix space, inverse;
  if (!FormPatternSpace(form, &space) || calcInverseMatrix(&inverse, space) != 0) return false;
  *out = xqMatrixConcat(xqMatrixConcat(space, m), inverse);
  return true;
}

// The patterns other pages name among their own resources (or those they
// inherit): moved for this page, such a pattern would move there too.
std::unordered_set<SDF::Obj*> NamedByOtherPages(XQPage* page) {
  std::unordered_set<SDF::Obj*> out;
  XQDoc* doc = xqPageGetDoc(page);
  const int here = xqPageGetIndex(page);
  const int count = xqDocGetPageCount(doc);
  std::vector<SDF::Obj*> values;
  for (int i = 0; i < count; ++i) {
    if (i == here) continue;
    SDF::Obj* node = xqDocGetPageDict(doc, i);
    for (int depth = 0; node && depth < 32; ++depth, node = xqDictFind(node, "Parent")) {
      if (SDF::Obj* resources = xqDictFind(node, "Resources")) {
        values.clear();
        xqDictValuesDirect(xqDictFind(resources, "Pattern"), &values);
        out.insert(values.begin(), values.end());
        break;
      }
    }
  }
  yzvErrorClear();
  return out;
}

// The pattern's matrix, then m, kept for undo. 0, or 4 when the edit
// could not keep the old matrix: the pattern stays as it was.
int MovePattern(XQPage* page, SDF::Obj* pattern, const XQMatrix& m, XQUndoEdit* edit) {
  auto undo = std::make_unique<PatternMatrixUndo>();
  undo->pattern = pattern;
  float now[6] = {1, 0, 0, 1, 0, 0};
  undo->had = PatternMatrix(pattern, now);
  std::copy(now, now + 6, undo->before);
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(now), m), undo->after);
  SetPatternMatrix(pattern, undo->after);
  const bool had = undo->had;
  float before[6];
  std::copy(undo->before, undo->before + 6, before);
  if (edit && !edit->RecordAction(page, std::move(undo))) {
    // Not kept for undo: the pattern goes back as it was.
    SetPatternMatrix(pattern, had ? before : nullptr);
    return 4;
  }
  return 0;
}

}  // namespace

int xqPatternsFollowMove(XQPage* page, const std::vector<XQVisual*>& moved, const XQMatrix& m, XQUndoEdit* edit) {
  if (!page || moved.empty()) return 0;
  // Only a moved path or text that paints with a pattern can move one: the
  // walk over the page below tells for those alone whether their patterns
  // stay. Objects that a box's growth pushes down seldom paint with any,
  // and each walk read every object of the page.
  const bool any_painted = std::any_of(moved.begin(), moved.end(), [](const XQVisual* v) {
    SDF::Obj* patterns[2];
    return v && (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT) && !v->locked && Patterns(v, patterns) > 0;
  });
  if (!any_painted) return 0;
  std::unordered_set<const XQVisual*> moving(moved.begin(), moved.end());
  // Every path and text of the page by the patterns it paints with: a
  // pattern something that stays paints with stays where it is for it.
  std::unordered_map<SDF::Obj*, bool> stays;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_PATH && v->type != XQ_VIS_TEXT) continue;
    SDF::Obj* patterns[2];
    const int n = Patterns(v, patterns);
    for (int i = 0; i < n; ++i) stays[patterns[i]] |= !moving.count(v) || v->locked;
  }
  std::unordered_set<SDF::Obj*> done;
  std::unordered_set<SDF::Obj*> elsewhere;
  bool elsewhere_read = false;
  for (XQVisual* v : moved) {
    if (!v || (v->type != XQ_VIS_PATH && v->type != XQ_VIS_TEXT) || v->locked) continue;
    SDF::Obj* patterns[2];
    const int n = Patterns(v, patterns);
    XQMatrix pm;
    if (n == 0 || !PatternMove(v, m, moving, &pm)) continue;
    for (int i = 0; i < n; ++i) {
      if (stays[patterns[i]] || !done.insert(patterns[i]).second) continue;
      if (!elsewhere_read) {
        elsewhere = NamedByOtherPages(page);
        elsewhere_read = true;
      }
      if (elsewhere.count(xqObjDirect(patterns[i]))) {
        xqDocNoteLeftBehind(xqPageGetDoc(page), "Page " + std::to_string(xqPageGetIndex(page) + 1) +
                                                    ": a pattern other pages paint with stays where it was");
        continue;
      }
      if (const int status = MovePattern(page, patterns[i], pm, edit)) return status;
    }
  }
  return 0;
}

}  // namespace kyv::Qestra
