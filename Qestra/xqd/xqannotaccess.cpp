// Reading and writing single annotation dictionaries: subtype and action
// type, the markup and link-like classes, rectangles, quad boxes, URIs and
// group ids; an annotation taken off or put on a page as an undo record.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Accepts null, so look-up results can be passed in untested.
bool IsDict(const SDF::Obj* o) { return o && xqObjIsKind(const_cast<SDF::Obj*>(o), 1); }

const char* NameOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = IsDict(dict) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 2) ? xqObjGetName(v) : nullptr;
}

// Writes *out only on success. NaN and infinities are refused, so the minima and maxima built from
// these numbers stay meaningful.
bool Number(SDF::Obj* array, int i, double* out) {
  SDF::Obj* v = xqArrayGet(array, i);
  if (!v || !xqObjIsKind(v, 5) || !std::isfinite(xqObjGetDouble(v))) return false;
  *out = xqObjGetDouble(v);
  return true;
}

SDF::Obj* PageAnnots(XQPage* page) {
  SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
  SDF::Obj* annots = dict ? xqDictFind(dict, "Annots") : nullptr;
  return annots && xqObjIsKind(annots, 7) ? annots : nullptr;
}

// Compares object pointers, not contents, and runs from the end, so an annotation listed twice is
// found at its later place. A null array gives -1, which lets callers pass the result of
// PageAnnots straight in.
int IndexIn(SDF::Obj* annots, SDF::Obj* annot) {
  for (int i = annots ? xqObjSize(annots) - 1 : -1; i >= 0; --i) {
    if (xqArrayGet(annots, i) == annot) return i;
  }
  return -1;
}

// An annotation's place in its page's /Annots, which an edit filled or
// emptied: undo and redo take it out or put it back at its index.
class AnnotPlace : public XQUndoAction {
public:
  // `added` is true when the edit put the annotation on the page, so Undo takes it off, and false
  // when the edit took it off, so Undo puts it back.
  AnnotPlace(XQPage* page, SDF::Obj* annot, int index, bool added)
      : m_page(page), m_annot(annot), m_index(index), m_added(added) {}
  void Undo() override { m_added ? Take() : Put(); }
  void Redo() override { m_added ? Put() : Take(); }

private:
  // A damaged array leaves the annotation as it stands; the text of the
  // edit still goes back.
  void Take() {
    try {
      SDF::Obj* annots = PageAnnots(m_page);
      // Looked up again because other edits may have shifted the place since. The index found
      // replaces m_index, so the next Put returns the annotation to where it last stood.
      const int i = IndexIn(annots, m_annot);
      if (i < 0) return;
      xqArrayRemoveAt(annots, i);
      m_index = i;
      xqPageNextSerial(m_page);
    } catch (const Common::Exception&) {
    }
  }
  void Put() {
    try {
      SDF::Obj* dict = xqPageGetDict(m_page);
      if (!dict) return;
      SDF::Obj* annots = PageAnnots(m_page);
      if (!annots) annots = xqDictPutArray(dict, "Annots");
      // Already listed: a second Put must not enter the same annotation twice.
      if (IndexIn(annots, m_annot) >= 0) return;
      xqArrayInsert(annots, m_index, m_annot);
      xqPageNextSerial(m_page);
    } catch (const Common::Exception&) {
    }
  }
  XQPage* m_page;
  // A plain pointer: the dictionary has to outlive the record, which is why xqPageTakeAnnot first
  // turns a direct one into an indirect object.
  SDF::Obj* m_annot;
  int m_index;
  bool m_added;
};

}  // namespace

// With `undo`, a direct dictionary is swapped for an indirect clone: the record refers to the
// clone, and the caller's pointer no longer names anything on the page. *undo is written only on
// success.
int xqPageTakeAnnot(XQPage* page, SDF::Obj* annot, std::unique_ptr<XQUndoAction>* undo) {
  SDF::Obj* annots = PageAnnots(page);
  int index = IndexIn(annots, annot);
  if (index < 0) {
    YZV_REPORT(15, "%s", "The annotation is not on the page");
    return 15;
  }
  try {
    if (undo && !xqObjIsIndirect(annot)) {
      // The array owns a direct dictionary and frees it with its place: an
      // indirect copy takes that place, and is what can come back.
      PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
      // The copy is made before the array is touched, so a failure here leaves the page as it was.
      SDF::Obj* own = library ? xqObjCreateIndirect(library->GetSDFDoc(), xqObjClone(annot)) : nullptr;
      if (!own) {
        YZV_REPORT(4, "Out of memory (%s)", "xqPageTakeAnnot");
        return 4;
      }
      xqArrayReplace(annots, index, own);
      annot = own;
    }
    xqArrayRemoveAt(annots, index);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    YZV_REPORT(14, "%s", e.GetMessage());
    return 14;
  }
  xqPageNextSerial(page);
  if (undo) *undo = std::make_unique<AnnotPlace>(page, annot, index, false);
  return 0;
}

std::unique_ptr<XQUndoAction> xqUndoAnnotAdded(XQPage* page, SDF::Obj* annot) {
  // Not on the page: there is no place to take it from again.
  const int at = IndexIn(PageAnnots(page), annot);
  if (at < 0) return nullptr;
  return std::make_unique<AnnotPlace>(page, annot, at, true);
}

const char* xqAnnotGetSubtype(SDF::Obj* annot) { return NameOf(annot, "Subtype"); }

bool xqAnnotIsMarkup(SDF::Obj* annot) {
  const char* subtype = xqAnnotGetSubtype(annot);
  return subtype && xqAnnotIsMarkupName(subtype);
}

// A dictionary with a /Type need only say Annot, whatever its subtype; one without must be a Link.
// So a Highlight with neither /A nor /Dest reports 12 when it has /Type /Annot, and 35 when it has
// no /Type.
const char* xqAnnotGetActionType(SDF::Obj* annot) {
  if (!IsDict(annot)) return nullptr;
  if (const char* type = NameOf(annot, "Type")) {
    if (std::strcmp(type, "Annot") != 0) {
      YZV_REPORT(35, "%s", "Not an annotation");
      return nullptr;
    }
  } else {
    const char* subtype = xqAnnotGetSubtype(annot);
    if (!subtype) return nullptr;
    if (std::strcmp(subtype, "Link") != 0) {
      YZV_REPORT(35, "%s", "Not a link annotation");
      return nullptr;
    }
  }
  SDF::Obj* action = xqDictFind(annot, "A");
  // /A goes before /Dest: an action without a name under /S gives null even when a /Dest is there.
  if (IsDict(action)) return NameOf(action, "S");
  if (xqDictFind(annot, "Dest")) return "GoTo";
  YZV_REPORT(12, "%s", "Not a valid annot (no dest or action)");
  return nullptr;
}

bool xqAnnotIsLinkLike(SDF::Obj* annot) {
  const char* action = xqAnnotGetActionType(annot);
  if (!action) return false;
  static const char* const kLinkActions[] = {"GoTo",           "Qestra Image Box", "Qestra Table Box",
                                             "Qestra Crop Box", "Qestra Area Box",  "Qestra Zone Box",
                                             "GoToR",          "URI",              "Launch",
                                             "Qestra Order Box"};
  for (const char* name : kLinkActions) {
    if (std::strcmp(action, name) == 0) return true;
  }
  return false;
}

// *out is written only once all four numbers have been read. XQRect is filled in the order top,
// left, bottom, right, so /Rect [100 50 20 10] becomes top 50, left 20, bottom 10, right 100.
bool xqAnnotGetRect(SDF::Obj* annot, XQRect* out) {
  SDF::Obj* rect = IsDict(annot) ? xqDictFind(annot, "Rect") : nullptr;
  if (!out || !rect || !xqObjIsKind(rect, 7) || xqObjSize(rect) < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!Number(rect, i, &v[i])) return false;
  }
  *out = XQRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])), float(std::min(v[1], v[3])),
                float(std::max(v[0], v[2]))};
  return true;
}

// Empties and refills the array in place, so another dictionary sharing it changes as well. The
// numbers go out as left, bottom, right, top, which is not the order XQRect is filled in.
int xqAnnotSetRect(SDF::Obj* annot, const XQRect& rect) {
  if (!IsDict(annot)) return 0;
  SDF::Obj* target = xqDictFind(annot, "Rect");
  if (!target || !xqObjIsKind(target, 7)) target = xqDictPutArray(annot, "Rect");
  while (xqObjSize(target) > 0) xqArrayRemoveAt(target, xqObjSize(target) - 1);
  for (float v : {rect.left, rect.bottom, rect.right, rect.top}) xqArrayAppendNumber(target, v);
  return 0;
}

// Eight numbers make one quad, as x and y in turn, so `first` 8 reads the second quad and needs at
// least 16 entries. Taking minima and maxima makes the order of the four points irrelevant.
bool xqAnnotQuadBBox(SDF::Obj* quadPoints, int first, XQRect* out) {
  if (!out || !quadPoints || !xqObjIsKind(quadPoints, 7) || first < 0 || first + 8 > xqObjSize(quadPoints)) return false;
  double x[4], y[4];
  for (int k = 0; k < 4; ++k) {
    if (!Number(quadPoints, first + 2 * k, &x[k]) || !Number(quadPoints, first + 2 * k + 1, &y[k])) return false;
  }
  *out = XQRect{float(*std::max_element(y, y + 4)), float(*std::min_element(x, x + 4)), float(*std::min_element(y, y + 4)),
                float(*std::max_element(x, x + 4))};
  return true;
}

char* xqAnnotGetURI(SDF::Obj* annot) {
  if (!IsDict(annot)) {
    YZV_REPORT(35, "%s", "xqAnnotAddAction: Not an annot");
    return nullptr;
  }
  SDF::Obj* action = xqDictFind(annot, "A");
  SDF::Obj* uri = IsDict(action) ? xqDictFind(action, "URI") : nullptr;
  if (!uri || !xqObjIsKind(uri, 3)) return nullptr;
  // The string's value: a string made in this session has no stored bytes,
  // and an encrypted file's stored bytes are not the text.
  size_t length = 0;
  const unsigned char* data = xqObjGetStringBytes(uri, &length);
  const std::vector<unsigned char> bytes(data, data + length);
  // One byte more for the terminator, so an empty URI gives an empty string and not null.
  auto* out = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqAnnotGetURI");
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

int xqAnnotHasURI(SDF::Obj* annot) {
  if (!IsDict(annot)) {
    YZV_REPORT(35, "%s", "xqAnnotAddAction: Not an annot");
    return 0;
  }
  SDF::Obj* action = xqDictFind(annot, "A");
  SDF::Obj* uri = IsDict(action) ? xqDictFind(action, "URI") : nullptr;
  return uri && xqObjIsKind(uri, 3) ? 1 : 0;
}

int32_t xqAnnotGetGroupId(SDF::Obj* annot) {
  SDF::Obj* id = IsDict(annot) ? xqDictFind(annot, "GroupID") : nullptr;
  // The range is tested before the cast, since converting a double beyond int32_t is undefined.
  // Fractions are cut off, 7.9 giving 7, and -2147483648 falls outside the limit and reads as 0,
  // the value that also stands for no group.
  if (!id || !xqObjIsKind(id, 5) || !std::isfinite(xqObjGetDouble(id)) || std::fabs(xqObjGetDouble(id)) > 2147483647.0) return 0;
  return int32_t(xqObjGetDouble(id));
}

void xqAnnotSetGroupId(XQDoc* doc, SDF::Obj* annot, int32_t id) {
  (void)doc;
  if (IsDict(annot)) xqDictPutNumber(annot, "GroupID", id);
}

}  // namespace kyv::Qestra
