#include "Qestra/xqd/xqgalleyid.h"

#include <algorithm>
#include <cmath>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqrespage.h"

namespace kyv::Qestra {

namespace {
thread_local int64_t g_entries_read = 0;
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

}  // namespace kyv::Qestra
