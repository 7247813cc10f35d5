#include "Qestra/xqd/xqtbcounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

namespace {

// A line that runs level and upright as shown: only such a line has a foot
// the frame's can be measured against. A line turned sideways grows along
// itself, up or down the page, and one upside down or mirrored grows from
// the other edge; their reach is reported where they are placed.
bool RunsUprightAsShown(const XQTextLine* l) {
  const XQDisplayPoint o = xqPageToDisplay(l->page, l->quad[0]);
  const XQDisplayPoint along = xqPageToDisplay(l->page, l->quad[3]);
  const XQDisplayPoint up = xqPageToDisplay(l->page, l->quad[1]);
  const float dx = along.x - o.x, dy = along.y - o.y;
  const float ux = up.x - o.x, uy = up.y - o.y;
  // A line of no length (one glyph of no width) is read by its height.
  if (std::fabs(dx) + std::fabs(dy) < 1e-3f) return uy > 0 && std::fabs(ux) <= 0.1f * uy;
  return dx > 0 && std::fabs(dy) <= 0.1f * dx && uy > 0;
}

}  // namespace

bool xqTBLineOverset(const XQTextLine* l, float foot) {
  if (!l || !l->page) return false;
  if (!RunsUprightAsShown(l)) return false;
  const float height = std::max(0.0f, l->bbox.top - l->baseline);
  if (!(l->bbox.bottom < foot - 0.01f - 0.2f * height)) return false;
  for (int i = 0; i < l->count; ++i) {
    if (!xqTLIsControlChar(l->chars[i])) return true;
  }
  return false;
}

int xqTBLineCounts(XQGalley* g, int* set, int* overset) {
  if (set) *set = 0;
  if (overset) *overset = 0;
  if (!g || !g->firstLine) {
    YZV_REPORT(19, "No text box");
    return 19;
  }
  // Display space, the frame's foot, as the fitting measures.
  const XQDisplayRect frame = xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    bool ink = false;
    for (int i = 0; i < l->count && !ink; ++i) ink = !xqTLIsControlChar(l->chars[i]);
    if (!ink) continue;
    if (xqTBLineOverset(l, frame.bottom)) {
      if (overset) ++*overset;
    } else if (set) {
      ++*set;
    }
  }
  return 0;
}

bool xqTBOversetMessage(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  int set = 0, overset = 0;
  if (xqTBLineCounts(g, &set, &overset) != 0) {
    yzvErrorClear();
    return false;
  }
  if (overset <= 0) return false;
  const bool one = overset == 1;
  if (out && size) {
    std::snprintf(out, size, "Overset: %d %s of the text box %s %s not fit and %s not shown", overset,
                  one ? "line" : "lines", name ? name : "", one ? "does" : "do", one ? "is" : "are");
  }
  return true;
}

}  // namespace kyv::Qestra
