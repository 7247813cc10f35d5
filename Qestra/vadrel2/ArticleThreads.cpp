#include <algorithm>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqthread.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {

bool beadRect(SDF::Obj* bead, YzvRect* out) {
  SDF::Obj* r = bead ? bead->FindObj("R") : nullptr;
  if (!r || !r->IsArray() || r->Size() < 4) return false;
  float v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* x = r->GetAt(i);
    v[i] = x && x->IsNumber() ? float(x->GetNumber()) : 0;
  }
  *out = YzvRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
  return true;
}

// Galleys inside the page's beads follow the beads' order: each bead's
// galleys chain to the next bead's on the same page.
void applyArticleThreads(YZVPage* page) {
  XQDoc* engine = page->doc->engine;
  const int threads = threadCount(engine);
  for (int t = 0; t < threads; ++t) {
    SDF::Obj* first = threadFirstBead(threadGet(engine, t));
    std::vector<Galley*> order;
    int steps = 0;
    for (SDF::Obj* b = first; b && steps < 100000; ++steps) {
      if (beadPageIndex(engine, b) == page->number) {
        YzvRect bead{};
        if (beadRect(b, &bead)) {
          for (Galley* g : page->info.galleys) {
            const float cx = (g->item.rect.left + g->item.rect.right) / 2;
            const float cy = (g->item.rect.top + g->item.rect.bottom) / 2;
            if (cx >= bead.left && cx <= bead.right && cy >= bead.bottom && cy <= bead.top &&
                std::find(order.begin(), order.end(), g) == order.end()) {
              order.push_back(g);
            }
          }
        }
      }
      yzvErrorClear();
      SDF::Obj* n = beadNext(b);
      if (!n || n == first) break;
      b = n;
    }
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      Galley *a = order[i], *b = order[i + 1];
      if (a->chainNext || b->chainPrev) continue;
      a->chainNext = b;
      b->chainPrev = a;
    }
  }
  identifyGalleyChains(page);
}

}  // namespace kyv::Qestra
