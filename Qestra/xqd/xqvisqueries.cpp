#include "Qestra/xqd/xqvisqueries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool IsPath(const XQVisual* v) { return v && v->type == XQ_VIS_PATH; }

int Op(const XQVisual* v) { return IsPath(v) ? reinterpret_cast<const XQPathVisual*>(v)->paintOp : 0; }

}  // namespace

bool xqVisIsImage(const XQVisual* v) { return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE); }

XQVisual* xqVisAsImage(XQVisual* v) { return xqVisIsImage(v) ? v : nullptr; }

bool xqVisIsTextGroup(const XQVisual* v) { return xqGroupIsText(v); }

bool xqVisIsClipPath(const XQVisual* v) { return IsPath(v) && xqPathIsClip(v); }

bool xqVisIsClipOnlyPath(const XQVisual* v) { return Op(v) == 18 || Op(v) == 19; }

bool xqVisIsNoPaintPath(const XQVisual* v) { return Op(v) == 10; }

bool xqVisIsClipFillPath(const XQVisual* v) { return Op(v) >= 20 && Op(v) <= 23; }

bool xqVisIsInvisibleText(const XQVisual* v) {
  if (v && xqGroupIsText(v)) v = xqGroupFirstChild(v);
  return v && v->type == XQ_VIS_TEXT && (reinterpret_cast<const XQTextVisual*>(v)->render & 7) == 7;
}

int xqPathGetRawPaintOp(const XQVisual* path) { return Op(path); }

void xqPathSetPaintOp(XQVisual* path, int op) {
  if (IsPath(path)) reinterpret_cast<XQPathVisual*>(path)->paintOp = uint16_t(op);
}

void xqVisGetPaintColours(const XQVisual* path, XQColour* fill, XQColour* stroke) {
  if (!IsPath(path)) return;
  const auto* p = reinterpret_cast<const XQPathVisual*>(path);
  if (fill) *fill = p->fillColour;
  if (stroke) *stroke = p->strokeColour;
}

uint32_t xqVisGetChangeCount(const XQVisual* v) {
  return IsPath(v) ? reinterpret_cast<const XQPathVisual*>(v)->changeCount : 0;
}

uint32_t xqVisBumpChangeCount(XQVisual* v) {
  return IsPath(v) ? ++reinterpret_cast<XQPathVisual*>(v)->changeCount : 0;
}

int32_t xqVisGetContentIndex(const XQVisual* v) { return v ? v->contentIndex : 0; }

int32_t xqVisGetOrderIndex(const XQVisual* v) { return v ? v->orderIndex : 0; }

int xqVisDelete(XQPage* page, XQVisual* v) { return xqPageDeleteObject(page, v); }

bool xqVisIsHiddenNow(XQPage* /*page*/, const XQVisual* v) {
  if (!v) return false;
  if (XQGalley* g = xqTLGalleyOf(const_cast<XQVisual*>(v))) {
    XQTextLine* first = g ? g->firstLine : nullptr;
    if (!first) return true;
    return first->count > 0 ? first->chars[0]->header.hidden != 0 : false;
  }
  return v->hidden != 0;
}

bool xqVisIsLocked(const XQVisual* v) { return v && v->locked; }

bool xqVisIsIgnored(const XQVisual* v) {
  if (!v) return false;
  if (v->ignored) return true;
  return v->type == XQ_VIS_TEXT && (reinterpret_cast<const XQTextVisual*>(v)->flags & 1);
}

void xqVisSetIgnored(XQVisual* v, int value) {
  if (!v) return;
  std::vector<std::pair<XQVisual*, int>> stack{{v, 0}};
  while (!stack.empty()) {
    auto [w, depth] = stack.back();
    stack.pop_back();
    w->ignored = uint8_t(value);
    if (w->type != XQ_VIS_GROUP || depth > 1100) continue;
    for (XQVisual* c = xqGroupFirstChild(w); c; c = c->next) stack.emplace_back(c, depth + 1);
  }
}

namespace {

XQColour* Colour(const XQVisual* v, XQColour* out, bool fill) {
  if (!out) return out;
  if (IsPath(v)) {
    const auto* p = reinterpret_cast<const XQPathVisual*>(v);
    *out = fill ? p->fillColour : p->strokeColour;
    return out;
  }
  if (v && v->type == XQ_VIS_TEXT) {
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (const XQColour* c = xqTextColourGet(fill ? &t->fill : &t->stroke)) {
      *out = *c;
      return out;
    }
  }
  *out = XQColour{};
  out->type = 1;
  return out;
}

}  // namespace

XQColour* xqVisGetFillColour(const XQVisual* v, XQColour* out) { return Colour(v, out, true); }

XQColour* xqVisGetStrokeColour(const XQVisual* v, XQColour* out) { return Colour(v, out, false); }

float xqVisLineWidth(const XQVisual* v) {
  if (v && v->type == XQ_VIS_TEXT) return reinterpret_cast<const XQTextVisual*>(v)->lineWidth;
  return IsPath(v) && xqPathIsStroked(v, 1) ? xqPathPageLineWidth(v) : 0;
}

float xqPathUserLineScale(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH) return 1;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const float* m = p->userMatrix;
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double det = a * d - b * c;
  // As the writer draws it: without an inverse (or not finite) the path is
  // drawn on the page as it is.
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-12) || !std::isfinite(m[4]) || !std::isfinite(m[5])) return 1;
  const double scale = std::max(std::hypot(a, b), std::hypot(c, d));
  return std::isfinite(scale) && scale > 0 ? float(scale) : 1;
}

namespace {

// The linear part of the kept matrix the path is drawn under, or null when
// the writer draws it on the page as it is (no inverse, not finite).
const float* DrawnMatrix(const XQPathVisual* p) {
  const float* m = p->userMatrix;
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-12) || !std::isfinite(m[4]) || !std::isfinite(m[5])) return nullptr;
  return m;
}

float Measured(double width) { return std::isfinite(width) && width > 0 ? float(width) : 0.0f; }

}  // namespace

float xqPathPageLineWidth(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH) return 0;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const float* m = DrawnMatrix(p);
  if (!m) return Measured(p->lineWidth);
  return Measured(double(p->lineWidth) * std::sqrt(std::fabs(double(m[0]) * m[3] - double(m[1]) * m[2])));
}

float xqPathPageLineWidthAcross(const XQVisual* v, float dx, float dy) {
  if (!v || v->type != XQ_VIS_PATH) return 0;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const double length = std::hypot(double(dx), double(dy));
  const float* m = DrawnMatrix(p);
  if (!m) return Measured(p->lineWidth);
  if (!std::isfinite(length) || !(length > 0)) return xqPathPageLineWidth(v);
  // The pen's width w across a user direction u shows on the page as
  // w |det| / |M u|; with u the preimage of the page direction d that is
  // w |adj(M) d| / |d|.
  const double ux = dx / length, uy = dy / length;
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  return Measured(double(p->lineWidth) * std::hypot(d * ux - c * uy, a * uy - b * ux));
}

XQPoint xqPathPagePenReach(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH) return XQPoint{0, 0};
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const float half = Measured(p->lineWidth) / 2;
  const float* m = DrawnMatrix(p);
  if (!m) return XQPoint{half, half};
  return XQPoint{Measured(half * std::hypot(double(m[0]), double(m[2]))),
                 Measured(half * std::hypot(double(m[1]), double(m[3])))};
}

XQPoint xqPathPageStrokeSide(const XQVisual* v, float dx, float dy, float least) {
  const auto* p = v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v) : nullptr;
  const double length = std::hypot(double(dx), double(dy));
  if (!std::isfinite(length) || !(length > 0)) {
    return XQPoint{0, std::max(least, p ? xqPathPagePenReach(v).y : 0.0f)};
  }
  // Square to the segment on the page: the side of a path drawn on the
  // page as it is, and the way to widen a side shorter than `least`.
  const double nx = -dy / length, ny = dx / length;
  double sx = 0, sy = 0;
  if (const float* m = p ? DrawnMatrix(p) : nullptr) {
    // The segment's direction in the path's own space (the inverse's
    // linear part, up to the determinant, which the norm takes off), its
    // normal there, then to the page.
    const double a = m[0], b = m[1], c = m[2], d = m[3];
    const double det = a * d - b * c;
    const double ux = (d * dx - c * dy) / det, uy = (a * dy - b * dx) / det;
    const double u = std::hypot(ux, uy);
    if (std::isfinite(u) && u > 0) {
      const double half = double(Measured(p->lineWidth)) / 2;
      const double ox = -uy / u * half, oy = ux / u * half;
      sx = a * ox + c * oy;
      sy = b * ox + d * oy;
    }
  } else if (p) {
    const double half = double(Measured(p->lineWidth)) / 2;
    sx = nx * half;
    sy = ny * half;
  }
  const double side = std::hypot(sx, sy);
  if (!std::isfinite(side) || side < least) return XQPoint{float(nx * least), float(ny * least)};
  return XQPoint{float(sx), float(sy)};
}

bool xqVisIntersectsRect(const XQVisual* v, const XQRect& rect) {
  if (!v) return false;
  const XQRect a = xqRectNormalised(v->bbox), b = xqRectNormalised(rect);
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

XQRect* xqVisUnionBBox(XQRect* out, const XQVisual* first, const XQVisual* last) {
  if (!out) return out;
  XQRect box{};
  bool any = false;
  int walked = 0;
  for (const XQVisual* v = first; v && walked < 10000000; v = v->next, ++walked) {
    const XQRect b = xqRectNormalised(v->bbox);
    if (!(b.top == 0 && b.left == 0 && b.bottom == 0 && b.right == 0)) xqRectMerge(box, any, b);
    if (v == last) break;
  }
  *out = box;
  return out;
}

int xqVisMarkModified(XQPage* page, XQVisual* v) { return xqPageMarkModified(page, v); }

int xqVisBringForward(XQPage* page, XQVisual* v) { return xqObjBringForward(page, v); }

int xqVisSendBackward(XQPage* page, XQVisual* v) { return xqObjSendBackward(page, v); }

int xqVisBringToFront(XQPage* page, XQVisual* v) { return xqObjSendToFront(page, v); }

int xqVisSendToBack(XQPage* page, XQVisual* v) { return xqObjSendToBack(page, v); }

bool xqVisIsNew(const XQVisual* v) { return v && v->contentIndex == -1; }

void xqVisSetIndices(XQVisual* v, int32_t index) {
  if (v) v->contentIndex = v->orderIndex = index;
}

void xqVisCopyIndices(XQVisual* to, const XQVisual* from) {
  if (!to || !from) return;
  to->contentIndex = from->contentIndex;
  to->orderIndex = from->orderIndex;
}

XQVisual* xqVisPrev(const XQVisual* v) { return v ? v->prev : nullptr; }

XQVisual* xqVisPrevVisible(const XQVisual* v) {
  XQVisual* p = xqVisPrevSibling(v);
  for (int walked = 0; p && IsPath(p) && reinterpret_cast<const XQPathVisual*>(p)->linkFlags && walked < 10000000; ++walked) {
    p = xqVisPrevSibling(p);
  }
  return p;
}

bool xqPageContainsVisual(XQPage* page, const XQVisual* v) {
  if (!page || !v) return false;
  for (XQVisual* w = xqPageFirstVisual(page); w; w = xqVisNextInOrder(w)) {
    if (w == v) return true;
  }
  return false;
}

int xqVisDeleteBetween(XQPage* page, XQVisual* from, XQVisual* to) {
  if (!from) return 0;
  std::vector<XQVisual*> doomed;
  for (XQVisual* v = from->next; v && v != to; v = v->next) doomed.push_back(v);
  for (XQVisual* v : doomed) {
    if (int status = xqPageDeleteObject(page, v)) return status;
  }
  return 0;
}

int xqPageCountPainted(XQPage* page) {
  int n = 0;
  for (XQVisual* v = page ? xqPageFirstVisual(page) : nullptr; v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_GROUP && (xqVisHasFill(v) || xqVisHasStroke(v))) ++n;
  }
  return n;
}

// ---- Order, clips and flags by the visual layer's names ----

int xqVisSwapOrder(XQPage* page, XQVisual* a, XQVisual* b) {
  if (!a || !b || a == b) return 0;
  std::swap(a->orderIndex, b->orderIndex);
  for (XQVisual* v : {a, b}) {
    if (!xqVisIsPaintable(v) || v->type == XQ_VIS_GROUP) continue;
    if (IsPath(v)) {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      if (p->paintOp == 10 || p->linkFlags) continue;
    }
    if (int status = xqVisMarkModified(page, v)) return status;
  }
  return 0;
}

namespace {

bool ClipOnlyText(const XQVisual* v) {
  if (v && v->type == XQ_VIS_GROUP && xqGroupGetKind(v) == kXQGroupText) v = xqGroupFirstChild(v);
  return v && v->type == XQ_VIS_TEXT && (reinterpret_cast<const XQTextVisual*>(v)->render & 0x0F) == 7;
}

}  // namespace

XQVisual* xqVisEnclosingClip(const XQVisual* v) {
  if (!v) return nullptr;
  // A clip-only character stands for its Text group; a clip's own group
  // is not what clips it.
  if (v->type == XQ_VIS_TEXT && ClipOnlyText(v) && v->group && xqGroupGetKind(v->group) == kXQGroupText) v = v->group;
  int depth = 0;
  for (XQVisual* g = v->group; g && depth < 1100; g = g->group, ++depth) {
    if (!xqGroupIsClip(g)) continue;
    XQVisual* first = xqGroupFirstChild(g);
    if (first && first != v) return first;
  }
  return nullptr;
}

int xqVisVisibleRect(XQPage* page, const XQVisual* v, XQRect* out) {
  if (!page || !v || !out) return 0;
  XQRect r = xqRectNormalised(xqPageGetCropBox(page));
  const XQVisual* at = v;
  for (int depth = 0; depth < 1100; ++depth) {
    const XQVisual* clip = xqVisEnclosingClip(at);
    if (!clip) break;
    const XQRect c = xqRectNormalised(clip->bbox);
    r = XQRect{std::min(r.top, c.top), std::max(r.left, c.left), std::max(r.bottom, c.bottom), std::min(r.right, c.right)};
    *out = r;
    if (r.top < r.bottom || r.right < r.left) return 0;  // clipped away
    at = clip;
  }
  *out = r;
  return 1;
}

namespace {

// The flag through a group: the group holds it when of a closed kind, and
// every child below; a Text group being locked keeps its characters'.
void Propagate(XQVisual* v, int value, bool locked) {
  std::vector<std::pair<XQVisual*, int>> stack{{v, 0}};
  while (!stack.empty()) {
    auto [w, depth] = stack.back();
    stack.pop_back();
    if (w->type != XQ_VIS_GROUP) {
      (locked ? w->locked : w->hidden) = uint8_t(value);
      continue;
    }
    if (xqGroupIsClosedKind(w)) (locked ? w->locked : w->hidden) = uint8_t(value);
    if (depth > 1100 || (locked && value && xqGroupGetKind(w) == kXQGroupText)) continue;
    for (XQVisual* c = xqGroupFirstChild(w); c; c = c->next) stack.emplace_back(c, depth + 1);
  }
}

}  // namespace

void xqVisSetHidden(XQVisual* v, int value) {
  if (!v) return;
  if (value) xqVisNoteHidden();
  Propagate(v, value ? 1 : 0, false);
}

void xqVisSetLocked(XQVisual* v, int value) {
  if (!v) return;
  // A link drawn by the engine stays locked.
  if (!value && IsPath(v) && (reinterpret_cast<const XQPathVisual*>(v)->linkFlags & 0x38) == 0x38) return;
  Propagate(v, value ? 1 : 0, true);
}


namespace {

// Set once anything is hidden: until then no commit walks its page for
// hidden objects (a walk of every visual on every commit of every page).
std::atomic<bool> g_hidden_seen{false};

}  // namespace

void xqVisNoteHidden() { g_hidden_seen.store(true, std::memory_order_relaxed); }

namespace {

bool HidingDisagrees(XQPage* page) {
  XQVisual* head = xqPageHead(page);
  if (!head) return false;
  auto is_form = [](const XQVisual* v) { return v->type == XQ_VIS_GROUP && xqGroupGetKind(v) == kXQGroupForm; };
  std::vector<XQVisual*> stack;
  for (XQVisual* v = head->next; v; v = v->next) stack.push_back(v);
  size_t seen = 0;
  while (!stack.empty() && ++seen < 50000000) {
    XQVisual* v = stack.back();
    stack.pop_back();
    const bool form = is_form(v);
    if (form || v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_TEXT) {
      if (v->hidden ? v->contentIndex >= 0 : v->contentIndex == kXQLeftOutHidden) return true;
    }
    // What lies inside a hidden form goes with its Do.
    if ((v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY) && !(form && v->hidden)) {
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
    }
  }
  return false;
}

}  // namespace

bool xqPageHidingPending(XQPage* page) {
  if (!g_hidden_seen.load(std::memory_order_relaxed) || !HidingDisagrees(page)) return false;
  // The numbers a commit gave may wait to be read: asked again with them.
  xqPageSettle(page);
  return HidingDisagrees(page);
}

void xqPageHiddenElements(XQPage* page, std::vector<int32_t>* top, std::map<XQVisual*, std::vector<int32_t>>* forms,
                          std::vector<XQVisual*>* write_again) {
  XQVisual* head = xqPageHead(page);
  if (!head || !top || !forms || !g_hidden_seen.load(std::memory_order_relaxed)) return;
  auto is_form = [](const XQVisual* v) { return v->type == XQ_VIS_GROUP && xqGroupGetKind(v) == kXQGroupForm; };
  // Each visual with the form it lies in (null on the page itself).
  std::vector<std::pair<XQVisual*, XQVisual*>> stack;
  for (XQVisual* v = head->next; v; v = v->next) stack.emplace_back(v, nullptr);
  std::reverse(stack.begin(), stack.end());
  int32_t glyphs_done = -1;  // the element whose glyphs were last written again
  XQVisual* glyphs_form = nullptr;  // and the form it lies in
  std::vector<XQGalley*> hiding;  // boxes with a hidden glyph their content still draws
  size_t seen = 0;
  while (!stack.empty() && ++seen < 50000000) {
    auto [v, form] = stack.back();
    stack.pop_back();
    // A form shown again after a commit left its Do out is drawn anew.
    if (is_form(v) && !v->hidden && v->contentIndex == kXQLeftOutHidden && write_again) {
      write_again->push_back(v);
    }
    if ((v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY) && !(is_form(v) && v->hidden)) {
      // A group has no element of its own (its index is its first
      // child's): its members answer for themselves.
      XQVisual* in = is_form(v) ? v : form;
      const size_t at = stack.size();
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.emplace_back(c, in);
      std::reverse(stack.begin() + std::ptrdiff_t(at), stack.end());
      continue;
    }
    const bool writable = v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_TEXT;
    // Shown again after a commit left its element out: it has none, and
    // is written anew (inside a form, into the form's copy).
    if (!v->hidden && v->contentIndex == kXQLeftOutHidden && writable && write_again) {
      write_again->push_back(v);
      // Loose text goes after the text object of the glyph before it, in
      // reading order, not at the content's end.
      XQVisual* up = v->group;
      while (up && !xqTLGalleyOf(up)) up = up->group;
      XQVisual* before = v->prev;
      while (before && before->type == XQ_VIS_TEXT && reinterpret_cast<XQTextVisual*>(before)->endId < 0) {
        before = before->prev;
      }
      if (v->type == XQ_VIS_TEXT && !up && before && before->type == XQ_VIS_TEXT) {
        reinterpret_cast<XQTextVisual*>(v)->endId = reinterpret_cast<XQTextVisual*>(before)->endId;
      }
      continue;
    }
    // A hidden form goes as its Do, its own content untouched.
    if (!v->hidden || v->contentIndex < 0) continue;
    if (v->type != XQ_VIS_TEXT) {
      (form ? (*forms)[form] : *top).push_back(v->contentIndex);
      continue;
    }
    // A run joined from several strings leaves out all their elements.
    std::vector<int32_t>& out = form ? (*forms)[form] : *top;
    const size_t from = out.size();
    xqTextForEachElement(reinterpret_cast<const XQTextVisual*>(v), [&](int32_t element) { out.push_back(element); });
    if (!write_again) continue;
    // A glyph's element draws the glyphs beside it too: they are written
    // again without it (a text box's line of them with the box, loose text
    // and a column of vertical writing from their records, inside a form
    // into the form's copy). A box's line holding it is written again
    // whichever glyphs share the element.
    XQGalley* g = nullptr;
    for (XQVisual* up = v->group; up && !g; up = up->group) g = xqTLGalleyOf(up);
    if (g && !g->group.header.hidden && (hiding.empty() || hiding.back() != g)) hiding.push_back(g);
    // A box read from a form is written at the page's level, its glyphs
    // with it: none goes into the form's copy as well.
    if (form && g) continue;
    // Numbers count from 0 in each form: an element is known by its level too.
    if (v->contentIndex == glyphs_done && form == glyphs_form) continue;  // its element's glyphs are in already
    glyphs_done = v->contentIndex;
    glyphs_form = form;
    XQVisual* first = v;
    while (first->prev && first->prev->type == XQ_VIS_TEXT && first->prev->contentIndex == v->contentIndex) {
      first = first->prev;
    }
    const auto left_out = [&](int32_t element) {
      return std::find(out.begin() + std::ptrdiff_t(from), out.end(), element) != out.end();
    };
    for (XQVisual* n = first; n && n->type == XQ_VIS_TEXT && left_out(n->contentIndex); n = n->next) {
      if (!n->hidden) write_again->push_back(n);
    }
  }
  std::sort(hiding.begin(), hiding.end());
  hiding.erase(std::unique(hiding.begin(), hiding.end()), hiding.end());
  for (XQGalley* g : hiding) {
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
      for (int i = 0; i < l->count && !l->changed; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (c->header.hidden && c->header.contentIndex >= 0 && !xqTLIsControlChar(c)) l->changed = 1;
      }
    }
  }
}

}  // namespace kyv::Qestra
