// Text a galley's clipping hides.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlclipped.h"

#include <algorithm>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 100000;

double Area(const XQRect& r) { return r.top > r.bottom && r.right > r.left ? double(r.top - r.bottom) * (r.right - r.left) : 0; }

XQRect Meet(const XQRect& a, const XQRect& b) {
  return XQRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right)};
}

bool Printing(const XQTextVisual* c) { return !xqTLIsControlChar(c) && xqTLCharCode(c) > 32; }

// The character the clipping hides, with its index.
int HiddenChar(XQTextLine* line, const XQRect& area, int from = 0) {
  for (int i = from; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (xqTLIsControlChar(c)) continue;
    const XQRect box = xqRectNormalised(c->header.bbox);
    const XQRect seen = Meet(box, area);
    const bool meets = seen.top >= seen.bottom && seen.right >= seen.left;
    if (!meets) return i;
    if (Printing(c) && Area(seen) < 0.5 * Area(box)) return i;
  }
  return -1;
}

}  // namespace

bool xqTLGalleyVisibleArea(XQTextLine* line, XQRect* out) {
  if (!line || !line->page || !out) return false;
  XQRect area = xqRectNormalised(xqPageGetCropBox(line->page));
  int depth = 0;
  XQVisual* from = line->galley ? line->galley : (line->count ? &line->chars[0]->header : nullptr);
  for (XQVisual* g = from ? from->group : nullptr; g && depth < kMaxWalk; g = g->group, ++depth) {
    auto* group = reinterpret_cast<XQGroupVisual*>(g);
    // A clip group opens with its clipping path.
    if (g->type != XQ_VIS_GROUP || group->kind != kXQGroupClip || !group->firstChild) continue;
    area = Meet(area, xqRectNormalised(group->firstChild->bbox));
  }
  *out = area;
  return area.top > area.bottom && area.right > area.left;
}

XQVisual* xqTLFindClipped(XQTextLine* line) {
  if (!line) return nullptr;
  XQRect area{};
  if (!xqTLGalleyVisibleArea(line, &area)) return line->galley;
  const int i = HiddenChar(line, area);
  return i >= 0 ? &line->chars[i]->header : nullptr;
}

bool xqTLHasClippedText(XQTextLine* line) {
  XQTextLine* first = xqTLFirstOfChain(line);
  int walked = 0;
  for (XQTextLine* l = first; l && l->count > 0 && walked < kMaxWalk; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
    SDF::Obj* allow = dict ? xqDictFind(dict, "AllowClippedText") : nullptr;
    if (allow && (xqObjGetBool(allow) || (xqObjIsKind(allow, 5) && xqObjGetDouble(allow) != 0))) continue;
    if (xqTLFindClipped(l)) return true;
  }
  return false;
}

int xqTLRemoveClippedText(XQTextLine* line) {
  XQTextLine* first = xqTLFirstOfChain(line);
  if (!first) return 0;
  XQPage* page = first->page;
  XQUndoEdit edit(xqPageGetDoc(page), "Delete");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return 4;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    XQRect area{};
    // A galley clipped away entirely is left to its caller: deleting its
    // lines would leave the chain without its story.
    if (!xqTLGalleyVisibleArea(l, &area)) continue;
    // The glyphs go and the rest stay where they are drawn: nothing moves
    // into the clipped part to be hidden in turn.
    std::vector<int> hidden;
    for (int from = 0; from < l->count;) {
      const int i = HiddenChar(l, area, from);
      if (i < 0) break;
      hidden.push_back(i);
      from = i + 1;
    }
    for (auto at = hidden.rbegin(); at != hidden.rend(); ++at) {
      XQTextVisual* c = xqTLRemoveCharAt(l, *at);
      if (!c) continue;
      if (const int status = xqPageDeleteObject(page, &c->header)) return status;
    }
    if (!hidden.empty()) {
      xqTLComputeBBox(l);
      l->changed = 1;
    }
  }
  edit.Commit();
  return 0;
}

bool xqTLAllTextHidden(XQTextLine* line) {
  XQTextLine* first = xqTLFirstOfChain(line);
  bool printing = false;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    bool prints = false;
    for (int i = 0; i < l->count && !prints; ++i) prints = Printing(l->chars[i]);
    if (!prints) continue;
    printing = true;
    XQRect area{};
    if (!xqTLGalleyVisibleArea(l, &area)) continue;
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      const XQRect seen = Meet(xqRectNormalised(c->header.bbox), area);
      if (Printing(c) && seen.top >= seen.bottom && seen.right >= seen.left) return false;
    }
  }
  // No printing character shows, whether the visible area is empty or the
  // text merely lies outside it.
  return printing;
}

}  // namespace kyv::Qestra
