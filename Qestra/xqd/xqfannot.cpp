// Annotation transforms: the rectangle, the popup and the geometry of each
// subtype, and the annotation's item on the page.
#include "Qestra/xqd/xqfannot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/PdfDate.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtext.h"

namespace kyv::Qestra {
namespace {

// Arrays of an annotation stay far below this; beyond it is damage.
constexpr int kMaxNumbers = 1000000;

const char* SubtypeOf(SDF::Obj* annot) {
  SDF::Obj* s = annot && xqObjIsKind(annot, 1) ? xqDictFind(annot, "Subtype") : nullptr;
  return s && xqObjIsKind(s, 2) ? xqObjGetName(s) : nullptr;
}

bool Is(const char* subtype, const char* name) { return subtype && !std::strcmp(subtype, name); }

// Highlight, StrikeOut, Underline and Squiggly: the subtypes over text.
bool IsTextMarkup(const char* s) {
  return Is(s, "Highlight") || Is(s, "StrikeOut") || Is(s, "Underline") || Is(s, "Squiggly");
}

double Num(SDF::Obj* o) { return o && xqObjIsKind(o, 5) && std::isfinite(xqObjGetDouble(o)) ? xqObjGetDouble(o) : 0; }

// The rectangle [x1 y1 x2 y2] normalised; false without one.
bool ReadRect(SDF::Obj* dict, XQRect& r) {
  SDF::Obj* a = dict ? xqDictFind(dict, "Rect") : nullptr;
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return false;
  const double x1 = Num(xqArrayGet(a, 0)), y1 = Num(xqArrayGet(a, 1)), x2 = Num(xqArrayGet(a, 2)), y2 = Num(xqArrayGet(a, 3));
  r.left = float(std::min(x1, x2));
  r.right = float(std::max(x1, x2));
  r.bottom = float(std::min(y1, y2));
  r.top = float(std::max(y1, y2));
  return true;
}

void WriteRect(SDF::Obj* dict, const XQRect& r) {
  SDF::Obj* a = xqDictPutArray(dict, "Rect");
  for (float v : {r.left, r.bottom, r.right, r.top}) xqArrayAppendNumber(a, v);
}

// The rectangle's lower-left and upper-right corners through the matrix.
XQRect TransformCorners(const XQRect& r, const XQMatrix& m) {
  const XQPoint a = xqMatrixApply(m, r.left, r.bottom);
  const XQPoint b = xqMatrixApply(m, r.right, r.top);
  return XQRect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
}

void Touch(XQPage* page, SDF::Obj* dict) {
  if (!page || !xqPageGetDoc(page) || !dict) return;
  const char* now = yzvPdfDateNow();
  if (now && *now) {
    xqDictPutString(dict, "M", now);
  } else if (xqDictFind(dict, "M")) {
    xqDictRemove(dict, "M");
  }
}

bool SameObject(SDF::Obj* a, SDF::Obj* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (xqObjIsIndirect(a) && xqObjIsIndirect(b)) return xqObjGetObjNum(a) == xqObjGetObjNum(b);
  return xqObjDirect(a) == xqObjDirect(b);
}

XQAnnotItem* ItemOf(XQPage* page, SDF::Obj* annot) {
  for (XQAnnotItem* item = page ? xqPageGetAnnotItems(page) : nullptr; item; item = item->next) {
    if (SameObject(item->annot, annot)) return item;
  }
  return nullptr;
}

}  // namespace

void xqAnnotTransformPoints(SDF::Obj* annot, SDF::Obj* array, const XQMatrix* matrix) {
  if (!array || !xqObjIsKind(array, 7) || !matrix) return;
  const int n = std::min(xqObjSize(array), kMaxNumbers) / 2 * 2;
  std::vector<double> values(size_t(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) values[size_t(i)] = Num(xqArrayGet(array, i));
  double smallest = 0;
  for (int i = 0; i < n; i += 2) {
    const XQPoint p = xqMatrixApply(*matrix, float(values[size_t(i)]), float(values[size_t(i + 1)]));
    values[size_t(i)] = p.x;
    values[size_t(i + 1)] = p.y;
    smallest = i == 0 ? p.x : std::min(smallest, double(p.x));
  }
  XQRect rect{};
  if (xqAnnotIsMarkupName(SubtypeOf(annot)) && ReadRect(annot, rect)) {
    // Quadrilaterals start at the annotation's left edge, whatever the
    // rounding of the transform made of it.
    for (int i = 0; i < n; i += 2) {
      if (std::fabs(values[size_t(i)] - smallest) <= 0.0005) values[size_t(i)] = rect.left;
    }
  }
  for (int i = 0; i < n; ++i) {
    SDF::Obj* item = xqArrayGet(array, i);
    if (item && xqObjIsKind(item, 5)) xqObjSetNumber(item, values[size_t(i)]);
  }
}

int xqAnnotTransformGeometry(XQPage* page, SDF::Obj* annot, const XQMatrix* matrix, float scale_x, float scale_y) {
  if (!page || !annot || !xqObjIsKind(annot, 1) || !matrix) return 10;
  const char* subtype = SubtypeOf(annot);
  // A link's quadrilaterals are where readers take it to be hit: they
  // go with its rectangle, which still bounds them (a reader passes over
  // quadrilaterals that leave it, as a turn but a quarter's may make them).
  if (Is(subtype, "Link") && xqAnnotQuadCount(annot) > 0) {
    xqAnnotTransformPoints(annot, xqDictFind(annot, "QuadPoints"), matrix);
    XQRect r{};
    if (ReadRect(annot, r)) {
      for (int k = 0; k < xqAnnotQuadCount(annot); ++k) {
        const XQRect q = xqRectNormalised(xqAnnotQuadBox(annot, k));
        r = XQRect{std::max(r.top, q.top), std::min(r.left, q.left), std::min(r.bottom, q.bottom),
                   std::max(r.right, q.right)};
      }
      WriteRect(annot, r);
    }
  } else if (IsTextMarkup(subtype)) {
    xqAnnotTransformPoints(annot, xqDictFind(annot, "QuadPoints"), matrix);
  } else if (Is(subtype, "Line")) {
    xqAnnotTransformPoints(annot, xqDictFind(annot, "L"), matrix);
  } else if (Is(subtype, "Polygon")) {
    xqAnnotTransformPoints(annot, xqDictFind(annot, "Vertices"), matrix);
  } else if (Is(subtype, "Ink")) {
    SDF::Obj* ink = xqDictFind(annot, "InkList");
    for (int i = 0; ink && xqObjIsKind(ink, 7) && i < std::min(xqObjSize(ink), kMaxNumbers); ++i) {
      xqAnnotTransformPoints(annot, xqArrayGet(ink, i), matrix);
    }
  }
  if (xqAnnotIsShape(subtype)) {
    if (!xqObjIsIndirect(annot)) {
      YZV_REPORT(35, "Highlight annot dict not a Reference");
      return 35;
    }
    XQAnnotItem* item = ItemOf(page, annot);
    if (!item) {
      YZV_REPORT(15, "unable to find annot in page's annot dict");
      return 15;
    }
    // The engine draws a shape from its dictionary: its item keeps the
    // scale it was given and the rectangle it now has.
    ReadRect(annot, item->rect);
  } else if (IsTextMarkup(subtype)) {
    XQAnnotItem* item = ItemOf(page, annot);
    if (!item) {
      YZV_REPORT(15, "unable to find annot in page's annot dict");
      return 15;
    }
    item->rect = TransformCorners(item->rect, *matrix);
    // Viewers fit the appearance into the rectangle, which a move or a
    // scale took along as it took the quadrilaterals: the appearance then
    // shows at the new place as it did. A turn or a flip does not fit so:
    // it is drawn again over the quadrilaterals in its own colour, and
    // goes only where it cannot be.
    const bool fits = matrix->b == 0 && matrix->c == 0 && matrix->a > 0 && matrix->d > 0;
    if (!fits && xqAnnotRedrawMarkup(annot) && xqDictFind(annot, "AP")) xqDictRemove(annot, "AP");
    item->appearance = nullptr;
    item->appearanceBox = XQRect{};
    std::memset(item->textColour, 0, sizeof(item->textColour));
    item->appearanceBoxValid = 0;
  } else if (!Is(subtype, "Text")) {
    if (XQAnnotItem* item = ItemOf(page, annot)) {
      if (Is(subtype, "FreeText") && !(item->textColour[0] >= 0)) item->textColour[0] = -1;
      item->appearance = nullptr;
      ReadRect(annot, item->rect);
    }
  }
  (void)scale_x;
  (void)scale_y;
  Touch(page, annot);
  return 0;
}

int xqAnnotTransform(XQPage* page, SDF::Obj* annot, const XQMatrix* matrix, int as_popup, float min_popup_size) {
  const char* popup_text = as_popup ? " popup" : "";
  if (!page) {
    YZV_REPORT(10, "Page argument missing for xqAnnotTransform%s", popup_text);
    return 10;
  }
  if (!annot || !xqObjIsKind(annot, 1)) {
    YZV_REPORT(10, as_popup ? "annot dict missing for xqAnnotTransform popup"
                            : "annot dict argument missing for xqAnnotTransform");
    return 10;
  }
  if (!matrix) {
    YZV_REPORT(10, "Matrix argument missing for xqAnnotTransform%s", popup_text);
    return 10;
  }
  SDF::Obj* target = annot;
  if (as_popup) {
    target = xqDictFind(annot, "Popup");
    if (!target || !xqObjIsKind(target, 1)) return 0;
  }
  XQRect old_rect{};
  if (!ReadRect(target, old_rect)) return 0;  // nothing placed, nothing to move
  if (as_popup && min_popup_size > 0) {
    if (old_rect.right - old_rect.left < min_popup_size) old_rect.right = old_rect.left + min_popup_size;
    if (old_rect.top - old_rect.bottom < min_popup_size) old_rect.bottom = old_rect.top - min_popup_size;
  }
  const XQRect new_rect = TransformCorners(old_rect, *matrix);
  WriteRect(target, new_rect);
  if (as_popup) {
    Touch(page, annot);
    return 0;
  }
  const float old_w = old_rect.right - old_rect.left, old_h = old_rect.top - old_rect.bottom;
  const float scale_x = old_w > 0 ? (new_rect.right - new_rect.left) / old_w : 1;
  const float scale_y = old_h > 0 ? (new_rect.top - new_rect.bottom) / old_h : 1;
  if (const int status = xqAnnotTransformGeometry(page, annot, matrix, scale_x, scale_y)) return status;
  const char* subtype = SubtypeOf(annot);
  if (Is(subtype, "Text") || Is(subtype, "Link") || xqAnnotIsShape(subtype)) return 0;
  XQAnnotItem* item = ItemOf(page, annot);
  if (!item) {
    yzvErrorClear();
    return 0;
  }
  if (Is(subtype, "Stamp")) {
    // A stamp keeps its proportions; one without an appearance box keeps
    // its factors.
    if (item->appearanceBoxValid == 0) return 0;
    const float f = std::min(scale_x, scale_y);
    item->scaleX *= f;
    item->scaleY *= f;
  } else {
    item->scaleX *= scale_x;
    item->scaleY *= scale_y;
  }
  item->appearanceBoxValid = 1;
  return 0;
}

}  // namespace kyv::Qestra
