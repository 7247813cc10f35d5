// Page-level annotation look-ups and changes: new annotations, copies of a
// link onto another rectangle, deletion by index and by rectangle, links
// over a box, and the item of a dictionary.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfannot.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The rectangles meet (edges touching count).
bool Meets(const XQRect& a, const XQRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

double Area(const XQRect& r) { return double(std::max(0.0f, r.right - r.left)) * double(std::max(0.0f, r.top - r.bottom)); }

// Rectangles apart from each other give crossed edges here, which Area counts as zero.
XQRect Intersection(const XQRect& a, const XQRect& b) {
  return XQRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right)};
}

bool IsUri(SDF::Obj* annot) {
  const char* type = xqAnnotGetActionType(annot);
  return type && std::string(type) == "URI";
}

// The link-like annotation test without the errors a non-link reports.
bool LinkLike(SDF::Obj* annot) {
  // With no error pending on entry, whatever the test reports is cleared; with one pending, the
  // error record is not cleared here.
  const int code = yzvErrorGet();
  const bool link = xqAnnotIsLinkLike(annot);
  if (!code) yzvErrorClear();
  return link;
}

// Object number and generation in one value: object 12, generation 0 gives 12288. 0 stands for a
// direct dictionary, which has no number to be found by.
uint32_t ObjectKey(SDF::Obj* annot) {
  if (!annot || !xqObjIsIndirect(annot)) return 0;
  return (xqObjGetObjNum(annot) << 10) | xqObjGetGenNum(annot);
}

}  // namespace

// The annotation is an indirect object at the end of /Annots, which is created anew when it is
// absent or not an array. The page's item list is not dropped here; xqAnnotCopyToRect does that
// itself once the copy is filled.
SDF::Obj* xqPageNewAnnot(XQPage* page) {
  SDF::Obj* dict = xqPageGetDict(page);
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
  if (!dict || !xqObjIsKind(dict, 1) || !library) {
    YZV_REPORT(10, "Argument/s missing for xqPageNewAnnot");
    return nullptr;
  }
  auto* annot = xqObjCreateIndirectDict(library->GetSDFDoc());
  if (!annot) return nullptr;
  xqDictPutName(annot, "Type", "Annot");
  xqDictPutRect(annot, "Rect", 0, 0, 0, 0);
  SDF::Obj* annots = xqDictFind(dict, "Annots");
  if (!annots || !xqObjIsKind(annots, 7)) annots = xqDictPutArray(dict, "Annots");
  xqArrayPush(annots, annot);
  return annot;
}

int xqAnnotCopyToRect(XQPage* page, SDF::Obj* annot, const XQRect& rect) {
  if (!page || !annot || !xqObjIsKind(annot, 1)) {
    YZV_REPORT(10, "Argument/s missing for xqAnnotCopyToRect");
    return 10;
  }
  SDF::Obj* copy = xqPageNewAnnot(page);
  if (!copy) return yzvErrorGet() ? yzvErrorGet() : 4;
  xqDictCopyAll(copy, annot);
  // The pieces of one link share one group identifier.
  int32_t group = xqAnnotGetGroupId(annot);
  // Settled after xqDictCopyAll, and written to the original as well when it had no group, so both
  // carry the same number.
  if (!group) {
    group = int32_t(ObjectKey(annot));
    xqAnnotSetGroupId(xqPageGetDoc(page), annot, group);
  }
  xqAnnotSetGroupId(xqPageGetDoc(page), copy, group);
  xqPageDropAnnotItems(page);
  const XQRect to = xqRectNormalised(rect);
  XQRect r{};
  if (!xqAnnotGetRect(copy, &r)) {
    // The original's rectangle is damaged: the copy takes the one asked for,
    // in an array of its own (a shared one would change the original too).
    xqDictPutArray(copy, "Rect");
    return xqAnnotSetRect(copy, to);
  }
  const float w = r.right - r.left, h = r.top - r.bottom;
  // Written as negations so that a NaN size lands here too, and the divisions below do not meet a
  // zero.
  if (!(w > 0) || !(h > 0)) {
    // Nothing to scale: the copy takes the rectangle as it is.
    return xqAnnotSetRect(copy, to);
  }
  XQMatrix m;
  // Scales and then shifts: from left 10, right 30 to left 100, right 140, a is 40 / 20 = 2 and e
  // is 100 - 10 * 2 = 80, so 10 goes to 100 and 30 to 140. d and f do the same for bottom and top.
  m.a = (to.right - to.left) / w;
  m.d = (to.top - to.bottom) / h;
  m.e = to.left - r.left * m.a;
  m.f = to.bottom - r.bottom * m.d;
  return xqAnnotTransform(page, copy, &m, 0, 0);
}

int xqPageDeleteAnnot(XQPage* page, int index) {
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* annots = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "Annots") : nullptr;
  if (!annots || !xqObjIsKind(annots, 7) || index < 0 || index >= int(xqObjSize(annots))) {
    YZV_REPORT(19, "Array index out of bounds");
    return 19;
  }
  xqArrayRemoveAt(annots, index);
  // The items hold pointers to annotation dictionaries, so the list must go when one of them
  // leaves the array.
  xqPageDropAnnotItems(page);
  return 0;
}

int xqPageDeleteAnnotsInRect(XQPage* page, const XQRect& rect, int includeMarkup) {
  const XQRect area = xqRectNormalised(rect);
  bool removed = false;
  // Runs from the end because removing entry i moves the later ones down; the indices still to
  // come keep their meaning.
  for (int i = xqPageAnnotCount(page) - 1; i >= 0; --i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    if (!annot) continue;  // a damaged entry hides none after it
    if (!LinkLike(annot) && !(includeMarkup && xqAnnotIsMarkup(annot))) continue;
    XQRect r{};
    // A rectangle stored with its corners the other way round is the same
    // rectangle: it is compared normalised.
    if (!xqAnnotGetRect(annot, &r) || !Meets(r, area)) continue;
    SDF::Obj* annots = xqDictFind(xqPageGetDict(page), "Annots");
    xqArrayRemoveAt(annots, i);
    removed = true;
  }
  if (removed) xqPageDropAnnotItems(page);
  // Clears an error pending before the call too, as the scan may have left reports about entries
  // it passed over.
  yzvErrorClear();
  return 0;
}

// The caller frees the array; the annotations in it still belong to the page.
SDF::Obj** xqPageGetLinkAnnotsFromBBox(XQPage* page, const XQRect& bbox, int* outCount, int includeMarkup) {
  if (outCount) *outCount = 0;
  const XQRect area = xqRectNormalised(bbox);
  std::vector<SDF::Obj*> found;
  const int n = xqPageAnnotCount(page);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    if (!annot) continue;  // a damaged entry hides none after it
    if (!LinkLike(annot) && !(includeMarkup && xqAnnotIsMarkup(annot))) continue;
    XQRect r{};
    if (xqAnnotGetRect(annot, &r) && Meets(r, area)) found.push_back(annot);
  }
  // Cleared before the allocation, so that a memory failure below stays on record: it is what
  // tells that null from the null for nothing found.
  yzvErrorClear();
  if (found.empty()) return nullptr;
  auto* out = static_cast<SDF::Obj**>(std::malloc(sizeof(SDF::Obj*) * found.size()));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPageGetLinkAnnotsFromBBox");
    return nullptr;
  }
  std::copy(found.begin(), found.end(), out);
  if (outCount) *outCount = int(found.size());
  return out;
}

SDF::Obj* xqPageFindLinkInBBox(XQPage* page, const XQRect& bbox, float minPercent, int* outIndex, int uriOnly) {
  if (outIndex) *outIndex = -1;
  const XQRect area = xqRectNormalised(bbox);
  const double whole = Area(area);
  SDF::Obj* best = nullptr;
  double best_area = 0;
  const int n = xqPageAnnotCount(page);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    if (!annot) continue;  // a damaged entry hides none after it
    if (!LinkLike(annot) || (uriOnly && !IsUri(annot))) continue;
    XQRect r{};
    if (!xqAnnotGetRect(annot, &r) || !Meets(r, area)) continue;
    const double shared = Area(Intersection(r, area));
    // For a box of 200 by 100 and minPercent 50, the shared area must exceed 10000; exactly 10000
    // is passed over. A box without area finds nothing.
    if (!(whole > 0) || shared * 100.0 <= double(minPercent) * whole) continue;
    // Strictly greater, so the earlier of two equal overlaps stays, and *outIndex moves together
    // with `best`.
    if (shared > best_area) {
      best = annot;
      best_area = shared;
      if (outIndex) *outIndex = i;
    }
  }
  yzvErrorClear();
  return best;
}

SDF::Obj* xqPageFindLinkByRect(XQPage* page, const XQRect& rect, int* outIndex) {
  if (outIndex) *outIndex = -1;
  const XQRect want = xqRectNormalised(rect);
  for (int i = xqPageAnnotCount(page) - 1; i >= 0; --i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    if (!annot || !LinkLike(annot)) continue;
    XQRect r{};
    if (!xqAnnotGetRect(annot, &r)) continue;
    // Each edge is compared by itself: 100.0004 matches 100, 100.001 does not.
    if (std::fabs(r.top - want.top) <= 0.0005f && std::fabs(r.left - want.left) <= 0.0005f &&
        std::fabs(r.bottom - want.bottom) <= 0.0005f && std::fabs(r.right - want.right) <= 0.0005f) {
      if (outIndex) *outIndex = i;
      yzvErrorClear();
      return annot;
    }
  }
  yzvErrorClear();
  return nullptr;
}

XQAnnotItem* getXQAnnotFromDict(XQPage* page, SDF::Obj* annot) {
  const uint32_t key = ObjectKey(annot);
  // Without this test a direct dictionary, key 0, would match the first item whose own dictionary
  // is direct.
  if (!key) {
    YZV_REPORT(35, "getXQAnnotFromDict annot dict not a Reference");
    return nullptr;
  }
  for (XQAnnotItem* item = xqPageGetAnnotItems(page); item; item = item->next) {
    if (ObjectKey(item->annot) == key) return item;
  }
  YZV_REPORT(15, "unable to locate annot for getXQAnnotFromDict");
  return nullptr;
}

int xqDeleteAnnotsOverObject(XQPage* page, XQVisual* v, int includeMarkup) {
  if (!page || !v) return 0;
  return xqPageDeleteAnnotsInRect(page, xqRectNormalised(v->bbox), includeMarkup);
}

}  // namespace kyv::Qestra
