#include <algorithm>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqthread.h"

namespace kyv::Qestra {

bool beadRect(SDF::Obj* bead, YzvRect* out) {
  SDF::Obj* r = bead ? xqDictFind(bead, "R") : nullptr;
  if (!r || !xqObjIsKind(r, 7) || xqObjSize(r) < 4) return false;
  float v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* x = xqArrayGet(r, i);
    v[i] = x && xqObjIsKind(x, 5) ? float(xqObjGetDouble(x)) : 0;
  }
  *out = YzvRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
  return true;
}

int yzvDocThreadCount(const YZVDoc* doc) { return doc && doc->engine ? threadCount(doc->engine) : 0; }

bool compareBeadItems(const DItem* a, const DItem* b) {
  if (a->rect.top != b->rect.top) return a->rect.top > b->rect.top;
  return a->rect.bottom > b->rect.bottom;
}

Galley* ditemChain(const std::vector<Galley*>& items, Galley* after) {
  Galley* previous = after;
  for (Galley* g : items) {
    // Links made before stay: a galley continues one text only.
    if (previous && !previous->chainNext && !g->chainPrev && previous != g) {
      previous->chainNext = g;
      g->chainPrev = previous;
    }
    previous = g;
  }
  return previous;
}

SDF::Obj* gatherBeadItems(YZVPage* page, SDF::Obj* bead, std::vector<Galley*>* chain) {
  if (!page || !bead || !chain) return nullptr;
  YzvRect rect{};
  if (!beadRect(bead, &rect)) return beadNext(bead);
  std::vector<Galley*> items;
  for (Galley* g : selectGalleysInRect(page, rect)) {
    // Only what lies in the bead: not the nearest galley of an empty bead.
    if (!rectMostlyInside(g->item.rect, rect)) continue;
    // A galley an earlier bead of the thread took stays where it was put.
    if (std::find(chain->begin(), chain->end(), g) == chain->end()) items.push_back(g);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Galley* a, const Galley* b) { return compareBeadItems(&a->item, &b->item); });
  ditemChain(items, chain->empty() ? nullptr : chain->back());
  chain->insert(chain->end(), items.begin(), items.end());
  return beadNext(bead);
}

// Galleys inside the page's beads follow the thread's order: top to bottom
// inside a bead, and each bead's after the galleys of the thread's earlier
// beads on the page.
void applyArticleThreads(YZVPage* page) {
  XQDoc* engine = page->doc->engine;
  const int threads = yzvDocThreadCount(page->doc);
  for (int t = 0; t < threads; ++t) {
    SDF::Obj* first = threadFirstBead(threadGet(engine, t));
    std::vector<Galley*> chain;
    int steps = 0;
    for (SDF::Obj* b = first; b && steps < 100000; ++steps) {
      SDF::Obj* n = beadPageIndex(engine, b) == page->number ? gatherBeadItems(page, b, &chain) : beadNext(b);
      yzvErrorClear();
      if (!n || n == first) break;
      b = n;
    }
  }
  identifyGalleyChains(page);
}

}  // namespace kyv::Qestra
