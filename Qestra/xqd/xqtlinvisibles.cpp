#include "Qestra/xqd/xqtlinvisibles.h"

#include <set>

#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

bool g_show = false;

// Galleys whose marks are shown; only compared, never read through.
std::set<const XQGalley*>& shown() {
  static std::set<const XQGalley*> all;
  return all;
}

void flagLines(XQGalley* g) {
  size_t guard = 0;
  for (XQTextLine* l = g->firstLine; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    l->changed = 1;
    if (!l->next || l->next->galley != &g->group.header) break;
  }
}

}  // namespace

void xqSetShowInvisibles(bool on) { g_show = on; }
bool xqGetShowInvisibles() { return g_show; }

void xqTLShowInvisibleMarks(XQGalley* g) {
  if (!g) return;
  shown().insert(g);
  flagLines(g);
}

void xqTLHideInvisibleMarks(XQGalley* g) {
  if (!g || !shown().erase(g)) return;
  flagLines(g);
}

bool xqTLGalleyShowsInvisibles(const XQGalley* g) { return g && shown().count(g) != 0; }

int32_t xqTLInvisibleMarkCount(XQGalley* g) {
  if (!g) return 0;
  int32_t n = 0;
  size_t guard = 0;
  for (XQTextLine* l = g->firstLine; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsControlChar(l->chars[i])) ++n;
    }
    if (!l->next || l->next->galley != &g->group.header) break;
  }
  return n;
}

void xqTLInvisibleMarksClear() { shown().clear(); }

}  // namespace kyv::Qestra
