// Text a galley's clipping hides.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlclipped.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlselect.h"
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

namespace {

// Where an upright glyph's ink reaches (page space), read from its
// outline; false for a turned glyph or one whose outline is not to be had.
bool UprightInk(const XQTextVisual* c, XQRect* out) {
  if (!c || !c->font || xqTLIsControlChar(c)) return false;
  // Upright on the page: the box's edges run straight up from its foot.
  const XQPoint* q = c->header.quad;
  const float up = q[1].y - q[0].y;
  if (!(up > 0) || !(std::fabs(q[1].x - q[0].x) <= 0.01f * up)) return false;
  double lo = 1, hi = 0;
  if (!xqTBGlyphsInk(c, lo, hi, true) || !(lo <= hi)) return false;
  const PDF::YzvRect extent = c->font->GetGlyphExtent();
  if (!(extent.y2 > extent.y1)) return false;
  const XQRect ink = xqTBGlyphSpan(c, extent.y1, extent.y2, lo, hi);
  if (!(std::isfinite(ink.top) && std::isfinite(ink.bottom) && std::isfinite(ink.left) && std::isfinite(ink.right))) {
    return false;
  }
  *out = ink;
  return true;
}

}  // namespace

float xqTLGlyphInkPastClip(const XQTextVisual* c, const XQRect& clip) {
  XQRect ink{};
  if (!UprightInk(c, &ink)) return 0;
  const XQRect r = xqRectNormalised(clip);
  // A glyph beside the clip is cut whole, and told so by its middle.
  if (!(ink.right > r.left && ink.left < r.right && ink.top > r.bottom && ink.bottom < r.top)) return 0;
  return std::max({0.0f, ink.top - r.top, r.bottom - ink.bottom});
}

float xqTLGlyphInkShareIn(const XQTextVisual* c, const XQRect& clip) {
  XQRect ink{};
  if (!UprightInk(c, &ink)) return -1;
  const XQRect r = xqRectNormalised(clip);
  const float h = ink.top - ink.bottom, across = 0.5f * (ink.left + ink.right);
  if (!(h > 0)) return -1;
  if (across < r.left || across > r.right) return 0;
  return std::clamp((std::min(ink.top, r.top) - std::max(ink.bottom, r.bottom)) / h, 0.0f, 1.0f);
}

bool xqTLGrownGlyphInkCutByClip(const XQTextVisual* c, const XQRect& clip, float drawn) {
  if (!c || !(drawn > 0) || !(xqTLCharShownSize(c) > 1.02f * drawn)) return false;
  const float past = xqTLGlyphInkPastClip(c, clip);
  if (!(past > 0)) return false;
  const XQRect box = xqRectNormalised(c->header.bbox);
  return past > std::max(0.3f, 0.04f * (box.top - box.bottom));
}

}  // namespace kyv::Qestra
