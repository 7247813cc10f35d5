#include "Qestra/xqd/xqtbcounts.h"

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

int xqTBLineCounts(XQGalley* g, int* set, int* overset) {
  if (set) *set = 0;
  if (overset) *overset = 0;
  if (!g || !g->firstLine) {
    YZV_REPORT(19, "No text box");
    return 19;
  }
  // The same measure as the fitting's: display space, the frame's foot.
  const XQDisplayRect frame = xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    bool ink = false;
    for (int i = 0; i < l->count && !ink; ++i) ink = !xqTLIsControlChar(l->chars[i]);
    if (!ink) continue;
    if (l->bbox.bottom < frame.bottom - 0.01f) {
      if (overset) ++*overset;
    } else if (set) {
      ++*set;
    }
  }
  return 0;
}

}  // namespace kyv::Qestra
