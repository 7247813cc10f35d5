#include "Qestra/xqd/xqgalleyid.h"

#include "Qestra/global/ErrorRecord.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

namespace {
thread_local int64_t g_entries_read = 0;
// A bound on a galley's line walk: a chain damaged into a ring ends.
constexpr int kMaxLineWalk = 1 << 22;
}  // namespace

int32_t xqDocNewGalleyId(XQDoc* doc) {
  if (!doc) return 1;
  // Ids stored by earlier runs; a damaged entry counts as none. Entries
  // read before are not read again: the category only grows at its end
  // between the points that make it anew.
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  XQGalleyIdScan* scan = xqDocGalleyIdScan(doc);
  const int size = array && xqObjIsKind(array, 7) ? int(xqObjSize(array)) : 0;
  if (scan->array != array || scan->scanned > size) *scan = XQGalleyIdScan{array, 0, 0};
  for (int i = scan->scanned; i < size; ++i) {
    ++g_entries_read;
    SDF::Obj* dict = xqArrayGet(array, i);
    SDF::Obj* id = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "ID") : nullptr;
    if (!id || !xqObjIsKind(id, 5)) continue;
    const double v = xqObjGetDouble(id);
    if (std::isfinite(v) && v > scan->highest && v < 2147483647.0) scan->highest = int32_t(v);
  }
  scan->scanned = size;
  return xqDocNextGalleyId(doc, scan->highest);
}

int64_t xqGalleyIdEntriesRead() { return g_entries_read; }

int32_t xqDocStoredGalleyIdFloor(XQDoc* doc) {
  SDF::Obj* root = doc ? xqDocGetRoot(doc) : nullptr;
  SDF::Obj* scratch = root ? xqDictFind(root, "__QestraScratch") : nullptr;
  SDF::Obj* styles = scratch && xqObjIsKind(scratch, 1) ? xqDictFind(scratch, "Styles") : nullptr;
  SDF::Obj* array = styles && xqObjIsKind(styles, 1) ? xqDictFind(styles, "Galley") : nullptr;
  const int size = array && xqObjIsKind(array, 7) ? int(xqObjSize(array)) : 0;
  int32_t highest = 0;
  for (int i = 0; i < size; ++i) {
    SDF::Obj* dict = xqArrayGet(array, i);
    SDF::Obj* id = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "ID") : nullptr;
    if (!id || !xqObjIsKind(id, 5)) continue;
    const double v = xqObjGetDouble(id);
    if (std::isfinite(v) && v > highest && v < 2147483647.0) highest = int32_t(v);
  }
  return highest;
}

namespace {

// A record's id entry moved as the galleys' own are.
void ShiftStoredId(SDF::Obj* dict, const char* key, int32_t above, int32_t shift) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  if (!v || !xqObjIsKind(v, 5)) return;
  const double n = xqObjGetDouble(v);
  if (n > double(above) && n < double(INT32_MAX)) xqDictPutNumber(dict, key, n + shift);
  if (n < -double(above) && n > -double(INT32_MAX)) xqDictPutNumber(dict, key, n - shift);
}

void ShiftRecord(SDF::Obj* dict, int32_t above, int32_t shift) {
  for (const char* key : {"ID", "NextID", "PrevID"}) ShiftStoredId(dict, key, above, shift);
}

}  // namespace

int xqDocShiftGalleyIds(XQDoc* doc, int32_t above, int32_t shift) {
  if (!doc || shift == 0) return 0;
  // Checked before anything moves: a shift that would overflow moves none.
  if (!xqDocShiftGalleyIdNotes(doc, above, shift)) {
    YZV_REPORT(15, "No galley ids left: the document already holds the highest");
    return 15;
  }
  // A number that would pass the highest (a damaged link) links nothing.
  auto moved = [&](int32_t& id) {
    if (id > above) id = id <= INT32_MAX - shift ? id + shift : 0;
    else if (id < -above) id = id >= -INT32_MAX + shift ? id - shift : 0;
  };
  for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
    XQPage* page = xqDocPageSlot(doc, i);
    if (!page) continue;
    std::unordered_set<XQTextVisual*> seen;
    auto text = [&](XQTextVisual* t) {
      if (t && t->header.type == XQ_VIS_TEXT && seen.insert(t).second) moved(t->galleyNumber);
    };
    for (XQVisual* v = xqPageHead(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) text(reinterpret_cast<XQTextVisual*>(v));
    }
    std::vector<XQVisual*>* list = xqPageGalleyList(page);
    for (XQVisual* gv : list ? *list : std::vector<XQVisual*>{}) {
      XQGalley* g = xqTLGalleyOf(gv);
      if (!g) continue;
      moved(g->id);
      moved(g->nextId);
      moved(g->prevId);
      // Characters its lines hold that the page's chain does not.
      int walked = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == gv && walked < kMaxLineWalk; l = l->next, ++walked) {
        for (int c = 0; c < l->count; ++c) text(l->chars[c]);
      }
    }
    SDF::Obj* page_dict = xqPageGetDict(page);
    SDF::Obj* ids = page_dict ? xqDictFind(page_dict, "GIDArray") : nullptr;
    for (int k = 0; ids && xqObjIsKind(ids, 7) && k < xqObjSize(ids); ++k) {
      SDF::Obj* n = xqArrayGet(ids, k);
      if (!n || !xqObjIsKind(n, 5)) continue;
      const double value = xqObjGetDouble(n);
      if (value > double(above) && value < double(INT32_MAX)) xqArraySetNumber(ids, k, value + shift);
      if (value < -double(above) && value > -double(INT32_MAX)) xqArraySetNumber(ids, k, value - shift);
    }
  }
  // The records, whether or not a galley in memory holds them; the
  // category is not made here when the document has none.
  SDF::Obj* root = xqDocGetRoot(doc);
  SDF::Obj* scratch = root ? xqDictFind(root, "__QestraScratch") : nullptr;
  SDF::Obj* styles = scratch && xqObjIsKind(scratch, 1) ? xqDictFind(scratch, "Styles") : nullptr;
  SDF::Obj* array = styles && xqObjIsKind(styles, 1) ? xqDictFind(styles, "Galley") : nullptr;
  for (int k = 0; array && xqObjIsKind(array, 7) && k < xqObjSize(array); ++k) ShiftRecord(xqArrayGet(array, k), above, shift);
  return 0;
}

}  // namespace kyv::Qestra
