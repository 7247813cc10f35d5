/*
 * Reads article threads out of the document's catalog and walks their beads. The thread calls
 * start from the catalog's array, while the bead calls follow dictionary links from one object to
 * the next and keep no state between calls. Finding a bead's page goes through the bead chain
 * first and then through the document's pages, and its place in the thread is counted from the
 * thread's first bead.
 */
#include "Qestra/xqd/xqthread.h"

#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {
namespace {

// Bead circles come from the file: every walk stops after this many steps.
constexpr int kMaxBeads = 100000;

// A missing document, a root that is no dictionary and a "Threads" entry that is no array all give
// null, which callers treat as having no threads.
SDF::Obj* Threads(XQDoc* doc) {
  SDF::Obj* root = doc ? xqDocGetRoot(doc) : nullptr;
  SDF::Obj* threads = root && xqObjIsKind(root, 1) ? xqDictFind(root, "Threads") : nullptr;
  return threads && xqObjIsKind(threads, 7) ? threads : nullptr;
}

// A bead entry counts only as a dictionary whose Type is absent or "Bead".
SDF::Obj* AsBead(SDF::Obj* obj) {
  if (!obj || !xqObjIsKind(obj, 1)) return nullptr;
  SDF::Obj* type = xqDictFind(obj, "Type");
  if (type && (!xqObjIsKind(type, 2) || std::strcmp(xqObjGetName(type), "Bead") != 0)) return nullptr;
  return obj;
}

// Two different pointers can stand for one indirect object, so object numbers are compared as
// well. Number 0 identifies nothing: such objects match only by pointer.
bool Same(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  return xqObjIsIndirect(a) && xqObjIsIndirect(b) && xqObjGetObjNum(a) == xqObjGetObjNum(b) && xqObjGetObjNum(a) != 0;
}

}  // namespace

// Counts array entries of whatever kind, so threadGet can still give null for an index below this
// count.
int threadCount(XQDoc* doc) {
  SDF::Obj* threads = Threads(doc);
  return threads ? xqObjSize(threads) : 0;
}

SDF::Obj* threadGet(XQDoc* doc, int index) {
  SDF::Obj* threads = Threads(doc);
  if (!threads) return nullptr;
  if (index < 0 || index >= xqObjSize(threads)) {
    YZV_REPORT(19, "Array index out of bounds");
    return nullptr;
  }
  SDF::Obj* t = xqArrayGet(threads, index);
  return t && xqObjIsKind(t, 1) ? t : nullptr;
}

SDF::Obj* threadFirstBead(SDF::Obj* thread) {
  return thread && xqObjIsKind(thread, 1) ? AsBead(xqDictFind(thread, "F")) : nullptr;
}

SDF::Obj* beadNext(SDF::Obj* bead) { return bead && xqObjIsKind(bead, 1) ? AsBead(xqDictFind(bead, "N")) : nullptr; }

int beadPageIndex(XQDoc* doc, SDF::Obj* bead) {
  if (!doc || !bead) return -1;
  SDF::Obj* page = nullptr;
  SDF::Obj* b = bead;
  for (int steps = 0; b && steps < kMaxBeads; ++steps) {
    page = xqDictFind(b, "P");
    if (page) break;
    b = beadNext(b);
    // Back at the starting bead: the whole circle has been asked and none has a "P".
    if (Same(b, bead) || b == bead) {
      YZV_REPORT(34, "No Page reference in article");
      return -1;
    }
  }
  // A chain that breaks off before closing its circle ends here, without a report.
  if (!page) return -1;
  // The page the reference names, by its place in the document.
  const int count = xqDocGetPageCount(doc);
  for (int i = 0; i < count; ++i) {
    XQPage* p = xqDocGetPage(doc, i);
    if (!p) continue;
    SDF::Obj* dict = xqPageGetDict(p);
    const bool match = Same(dict, page) || dict == page;
    // Each page is let go before the next is fetched, on a match too; the comparison comes first
    // because dict was obtained from p.
    xqPageRelease(p);
    if (match) return i;
  }
  YZV_REPORT(26, "Page ref missing from document");
  return -1;
}

XQPage* beadPage(XQDoc* doc, SDF::Obj* bead) {
  const int index = beadPageIndex(doc, bead);
  return index >= 0 ? xqDocGetPage(doc, index) : nullptr;
}

// The thread comes from the bead's own "T" or, failing that, from the nearest earlier bead along
// "V" that has one. Counting then runs from the thread's first bead: in a circle A, B, C, bead C
// gives 2.
int beadIndex(SDF::Obj* bead) {
  bead = AsBead(bead);
  if (!bead) return -1;
  SDF::Obj* thread = xqDictFind(bead, "T");
  for (SDF::Obj* b = bead; !thread && b; ) {
    b = AsBead(xqDictFind(b, "V"));
    if (!b || Same(b, bead) || b == bead) return -1;
    thread = xqDictFind(b, "T");
  }
  SDF::Obj* first = threadFirstBead(thread);
  SDF::Obj* b = first;
  for (int n = 0; b && n < kMaxBeads; ++n) {
    if (Same(b, bead) || b == bead) return n;
    b = beadNext(b);
    // Reaching the first bead again means the circle was counted through without a match.
    if (!b || Same(b, first) || b == first) break;
  }
  YZV_REPORT(26, "Bead not part of thread");
  return -1;
}

}  // namespace kyv::Qestra
