/*
 * Keeps a text object's number attributes in the dictionary its `props` points to. Both changing
 * functions first test whether the dictionary would differ at all, then have FreshCopy build a new
 * one and store it in `props` as the last step, so a failed copy leaves the object as it was. The
 * readers treat null, or a `props` of another kind, as an object without attributes.
 */
#include "Qestra/xqd/xqtextattrs.h"

#include <cmath>
#include <cstring>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A new dictionary of the document holding the character's attributes
// without `without`; null with code 4 reported.
SDF::Obj* FreshCopy(XQPage* page, const XQTextVisual* t, const char* without) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
  SDF::Obj* copy = library ? xqObjCreateIndirectDict(library->GetSDFDoc()) : nullptr;
  if (!copy) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTextSetAttr");
    return nullptr;
  }
  if (t->props && xqObjIsKind(t->props, 1)) {
    xqDictCopyAll(copy, t->props);
    if (without && xqDictFind(copy, without)) xqDictRemove(copy, without);
  }
  return copy;
}

}  // namespace

int xqTextSetAttrNumber(XQPage* page, XQTextVisual* t, const char* key, double value) {
  if (!page || !t || !key || !std::isfinite(value)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  // NAN equals nothing, so a key that is missing or not a number never matches here and goes on to
  // the copy. Setting 5 where 5 already stands allocates nothing.
  if (xqTextAttrNumber(t, key, NAN) == value) return 0;
  SDF::Obj* copy = FreshCopy(page, t, nullptr);
  if (!copy) return 4;
  xqDictPutNumber(copy, key, value);
  t->props = copy;
  return 0;
}

int xqTextRemoveAttr(XQPage* page, XQTextVisual* t, const char* key) {
  if (!page || !t || !key) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  if (!t->props || !xqObjIsKind(t->props, 1) || !xqDictFind(t->props, key)) return 0;
  SDF::Obj* copy = FreshCopy(page, t, key);
  if (!copy) return 4;
  t->props = xqObjSize(copy) > 0 ? copy : nullptr;
  return 0;
}

double xqTextAttrNumber(const XQTextVisual* t, const char* key, double fallback) {
  SDF::Obj* v = t && key && t->props && xqObjIsKind(t->props, 1) ? xqDictFind(t->props, key) : nullptr;
  return v && xqObjIsKind(v, 5) ? xqObjGetDouble(v) : fallback;
}

int xqTextAttrCount(const XQTextVisual* t) {
  return t && t->props && xqObjIsKind(t->props, 1) ? int(xqObjSize(t->props)) : 0;
}

}  // namespace kyv::Qestra
