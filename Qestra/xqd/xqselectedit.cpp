// Object selections: ranges, galleys and enclosing groups; flattening,
// rotation, skew and ink boxes; deletion with undo; the group builders;
// overlap search.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqclipfill.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxDepth = 1024;

bool IsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }
int KindOf(const XQVisual* v) { return IsGroup(v) ? reinterpret_cast<const XQGroupVisual*>(v)->kind : 0; }

bool IsClosedKind(const XQVisual* v) { return xqGroupIsClosedKind(v); }

XQVisual* OutermostClosed(XQVisual* v) {
  XQVisual* out = v;
  int depth = 0;
  for (XQVisual* g = v ? v->group : nullptr; g && depth < kMaxDepth; g = g->group, ++depth) {
    if (IsClosedKind(g)) out = g;
  }
  return out;
}

const float* MatrixOf(const XQVisual* v) {
  if (!v) return nullptr;
  switch (v->type) {
    case XQ_VIS_TEXT: return reinterpret_cast<const XQTextVisual*>(v)->matrix;
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return reinterpret_cast<const XQImageVisual*>(v)->matrix;
    case XQ_VIS_GROUP: return reinterpret_cast<const XQGroupVisual*>(v)->matrix;
    default: return nullptr;
  }
}

XQVisual* OnlyLive(const XQSelect* sel) {
  if (!sel || sel->count != 1) return nullptr;
  return xqSelectFirst(sel);
}

void FlattenInto(XQVisual* v, std::vector<XQVisual*>& out, int depth) {
  if (!v || depth > kMaxDepth) return;
  if (!IsGroup(v)) {
    out.push_back(v);
    return;
  }
  for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) FlattenInto(c, out, depth + 1);
}

bool Empty(const XQRect& r) { return r.top == r.bottom && r.left == r.right; }

void Merge(XQRect& into, bool& any, const XQRect& b) {
  if (!Empty(b)) xqRectMerge(into, any, b);
}

float LineWidthOf(const XQVisual* v) {
  if (!v) return 0;
  if (v->type == XQ_VIS_TEXT) {
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    return xqTextIsStrokeMode(t) ? t->lineWidth : 0;
  }
  if (v->type == XQ_VIS_PATH) return xqPathIsStroked(v, 0) ? xqPathPageLineWidth(v) : 0;
  return 0;
}

XQSelect* Range(XQPage* page, XQVisual* first, XQVisual* last, int groupWide) {
  if (!page || !first) return nullptr;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return nullptr;
  // Each object once, known by a set: the list's own search for each
  // object added was the square of the range.
  const uint8_t duplicates = sel->allowDuplicates;
  sel->allowDuplicates = 1;
  try {
    std::unordered_set<XQVisual*> added;
    for (XQVisual* v = first; v; v = xqVisNextInOrder(v)) {
      XQVisual* object = groupWide ? OutermostClosed(v) : v;
      if (added.insert(object).second) xqSelectAdd(sel, page, object);
      if (v == last) break;
    }
  } catch (const std::bad_alloc&) {
    xqSelectFree(sel);
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectVisualRange");
    return nullptr;
  }
  sel->allowDuplicates = duplicates;
  yzvErrorClear();
  return sel;
}

}  // namespace

// ---- Building ----

XQSelect* xqSelectOidRange(XQPage* page, uint32_t firstOid, uint32_t lastOid, int groupWide) {
  if (!page) return nullptr;
  XQVisual* first = xqPageFindVisualByOID(page, firstOid);
  XQVisual* last = xqPageFindVisualByOID(page, lastOid);
  return Range(page, first, last, groupWide);
}

XQSelect* xqSelectVisualRange(XQPage* page, XQVisual* first, XQVisual* last, int groupWide) {
  return Range(page, first, last, groupWide);
}

XQSelect* xqSelectFromGalleyIds(XQPage* page, const int* ids, int n) {
  if (!page || !ids || n <= 0) return nullptr;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return nullptr;
  for (int i = 0; i < n; ++i) {
    if (XQGalley* g = xqTLGalleyFindById(page, ids[i])) xqSelectAdd(sel, page, &g->group.header);
  }
  yzvErrorClear();
  return sel;
}

XQSelect* xqSelectEnclosingGroups(const XQSelect* sel, XQPage* page) {
  if (!sel) return nullptr;
  XQSelect* out = xqSelectCreate(sel->doc);
  if (!out) return nullptr;
  for (XQVisual* v : sel->objects) {
    int depth = 0;
    for (XQVisual* g = v ? v->group : nullptr; g && depth < kMaxDepth; g = g->group, ++depth) {
      if (IsGroup(g)) xqSelectAdd(out, page, g);
    }
  }
  yzvErrorClear();
  return out;
}

XQVisual** xqSelectFlatten(const XQSelect* sel, XQPage* page, int* outCount) {
  (void)page;
  if (!sel || sel->objects.empty()) return nullptr;
  std::vector<XQVisual*> all;
  try {
    for (XQVisual* v : sel->objects) FlattenInto(v, all, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectFlatten");
    return nullptr;
  }
  if (outCount) *outCount = int(all.size());
  if (all.empty()) return nullptr;
  auto* out = static_cast<XQVisual**>(std::malloc(sizeof(XQVisual*) * all.size()));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectFlatten");
    if (outCount) *outCount = 0;
    return nullptr;
  }
  std::copy(all.begin(), all.end(), out);
  return out;
}

// ---- Queries ----

float xqSelectRotation(const XQSelect* sel) {
  const float* m = MatrixOf(OnlyLive(sel));
  if (!m || (m[0] == 0 && m[1] == 0)) return 0;
  return float(std::atan2(double(m[1]), double(m[0])) * 180.0 / M_PI);
}

float xqMatrixSkewAngleOf(const float m[6]) {
  constexpr double kEps = 1e-5;
  if (!m) return 0;
  if (std::fabs(m[1]) < kEps && std::fabs(m[2]) < kEps) return 0;
  const double theta = std::atan2(double(m[1]), double(m[0]));
  double c = m[2], d = m[3];
  if (std::fabs(theta) >= kEps) {
    const double c2 = c * std::cos(theta) + d * std::sin(theta);
    const double d2 = d * std::cos(theta) - c * std::sin(theta);
    c = c2;
    d = d2;
  }
  return float(std::atan2(c, d));
}

int xqSelectSkewOfAngle(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  const long rounded = std::lround(degrees);  // halves away from zero
  return int(rounded % 180);
}

int xqSelectSkew(const XQSelect* sel) {
  const float* m = MatrixOf(OnlyLive(sel));
  if (!m) return 0;
  return xqSelectSkewOfAngle(double(xqMatrixSkewAngleOf(m)) * 180.0 / M_PI);
}

XQRect* xqSelectGetInkBBox(const XQSelect* sel, int pageIndex, XQRect* out) {
  if (!sel || !out) return nullptr;
  if (!xqDocGetLivePage(sel->doc, pageIndex)) return nullptr;
  *out = XQRect{};
  bool any = false;
  for (const XQVisual* v : sel->objects) {
    if (!v) continue;
    XQRect b = xqRectNormalised(v->bbox);
    const float w = LineWidthOf(v) / 2;
    if (w > 0 && !Empty(b)) {
      b.top += w;
      b.bottom -= w;
      b.left -= w;
      b.right += w;
    }
    Merge(*out, any, b);
  }
  return out;
}

bool xqVisIsSelectable(XQPage* page, const XQVisual* v) {
  (void)page;
  if (!v || v->locked || v->hidden || v->ignored) return false;
  switch (v->type) {
    case XQ_VIS_TEXT:
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return true;
    case XQ_VIS_PATH: {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      return p->paintOp != 10 && (!p->linkFlags || xqGetLinkedPathsSelectable());
    }
    case XQ_VIS_GROUP: return true;
    default: return false;
  }
}

XQVisual* xqPageFindOverlapping(XQPage* page, XQVisual* after, const XQRect& rect, int skip,
                                bool (*accept)(XQVisual*)) {
  if (!page) return nullptr;
  const XQRect r = xqRectNormalised(rect);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v == after || (accept && !accept(v))) continue;
    const XQRect b = xqRectNormalised(v->bbox);
    if (!(b.left < r.right && r.left < b.right && b.bottom < r.top && r.bottom < b.top)) continue;
    if (skip-- <= 0) return v;
  }
  return nullptr;
}

// ---- Deleting ----

namespace {

// A deleted text box leaves the page's list of boxes, so that no search
// finds its words and no edit writes it back; undone, it is listed again
// where it stood.
struct BoxUnlisted : XQUndoAction {
  BoxUnlisted(XQPage* p, XQVisual* b, size_t at) : page(p), box(b), index(at) {}
  void Undo() override {
    std::vector<XQVisual*>* list = xqPageGalleyList(page);
    if (!list || std::find(list->begin(), list->end(), box) != list->end()) return;
    try {
      list->insert(list->begin() + std::ptrdiff_t(std::min(index, list->size())), box);
    } catch (const std::bad_alloc&) {
      YZV_REPORT(4, "Out of memory (%s)", "xqDocUndo");
    }
  }
  void Redo() override {
    if (std::vector<XQVisual*>* list = xqPageGalleyList(page)) std::erase(*list, box);
  }
  XQPage* page;
  XQVisual* box;
  size_t index;
};

}  // namespace

const char* xqDeletedKindName(const XQVisual* v) {
  if (!v) return nullptr;
  switch (v->type) {
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return "a picture";
    // A clipping path deleted leaves what it clipped drawn.
    case XQ_VIS_PATH: return xqPathIsClip(v) ? nullptr : "a drawing";
    case XQ_VIS_TEXT: return "text";
    case XQ_VIS_GROUP: return KindOf(v) == kXQGroupForm ? "a form" : "a group";
    default: return nullptr;
  }
}

namespace {

// Still on the page: neither it nor a group round it was taken off.
bool Attached(const XQVisual* v) {
  int depth = 0;
  for (; v && depth < kMaxDepth; v = v->group, ++depth) {
    if (!v->prev) return false;
  }
  return true;
}

// Takes the box and all it holds off the page, as a step of the edit.
int DeleteBox(XQPage* page, XQVisual* box, XQGalley* g, XQUndoEdit& edit) {
  std::vector<XQVisual*> members;
  try {
    for (XQVisual* c = g->group.firstChild; c && members.size() < 50000000; c = xqVisNext(c)) members.push_back(c);
    // Its text the file drew again after a painting is drawn there by that
    // copy too, which goes with it: left, the deleted text still printed.
    for (XQTextVisual* copy : xqPageUntiedCopiesOf(page, g)) {
      if (Attached(&copy->header)) members.push_back(&copy->header);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPageDeleteTextBoxes");
    return 4;
  }
  // The box first, then its members last first: undoing goes the other
  // way, so that each member comes back after one already back, and the
  // box round them once they are.
  if (!edit.CaptureVisual(page, box)) return 4;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (!edit.CaptureVisual(page, *it)) return 4;
  }
  // Deleted by itself the box's group drops only its first character's
  // element (as for a box the galley library gives up on, whose text
  // stays): the rest of its text stayed in the saved page.
  for (XQVisual* c : members) {
    if (const int status = xqPageDeleteObject(page, c)) return status;  // the edit puts back what went
  }
  if (const int status = xqPathDeleteClip(page, box, edit)) return status;
  if (std::vector<XQVisual*>* list = xqPageGalleyList(page)) {
    const auto at = std::find(list->begin(), list->end(), box);
    if (at != list->end()) {
      const size_t index = size_t(at - list->begin());
      list->erase(at);
      if (!edit.RecordAction(page, std::make_unique<BoxUnlisted>(page, box, index))) {
        BoxUnlisted(page, box, index).Undo();
        return 4;
      }
    }
  }
  return 0;
}

}  // namespace

int xqPageDeleteTextBoxes(XQPage* page, const std::vector<XQVisual*>& boxes, XQUndoEdit& edit, bool keepUndo) {
  if (!page) return 0;
  struct Box {
    XQVisual* box;
    XQGalley* g;
    std::vector<XQLinkWords> links;
  };
  std::vector<Box> all;
  try {
    // The marks over every box's words are noted before any box goes: one
    // over the words of two of them then finds none left under it.
    for (XQVisual* v : boxes) {
      XQGalley* g = v && Attached(v) ? xqTLGalleyOf(v) : nullptr;
      if (!g || std::any_of(all.begin(), all.end(), [&](const Box& b) { return b.box == v; })) continue;
      all.push_back({v, g, {}});
      xqTLNoteLinkWords(page, g, &all.back().links);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPageDeleteTextBoxes");
    return 4;
  }
  for (const Box& b : all) {
    if (const int status = DeleteBox(page, b.box, b.g, edit)) return status;
  }
  // The links and marks over their words go with them, in the same step:
  // left, they stood over an empty place of the page, a link still to be
  // clicked. A stamp, text box or note stays. Both are named.
  for (const Box& b : all) {
    std::string marks;
    xqTLLinkWordsBoxGone(page, b.g, b.links, &marks, keepUndo);
    if (!marks.empty()) xqDocNoteLeftBehind(xqPageGetDoc(page), marks);
  }
  return 0;
}

int xqSelectDelete(XQSelect* sel, int pageIndex, const char* undoName, XQRect* outArea, int withUndo) {
  if (outArea) *outArea = XQRect{};
  if (!sel || sel->count == 0) return 0;
  XQPage* page = xqDocGetLivePage(sel->doc, pageIndex);
  if (!page) return 0;
  // Document order: the numbers the page's walk gives.
  std::map<const XQVisual*, int> order;
  int n = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) order.emplace(v, n++);
  std::vector<XQVisual*> entries;
  for (XQVisual* v : sel->objects) {
    if (v && order.count(v)) entries.push_back(v);
  }
  std::sort(entries.begin(), entries.end(), [&](const XQVisual* a, const XQVisual* b) { return order[a] < order[b]; });
  XQUndoEdit edit(withUndo ? sel->doc : nullptr, undoName ? undoName : "delete");
  // Captured last first: undoing goes the other way, so that each visual
  // comes back after one that is already back.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!edit.CaptureVisual(page, *it)) return 0;
  }
  XQRect area{};
  bool any = false;
  std::vector<XQDeletedObject> others;  // the objects deleted that are no text box
  std::vector<XQVisual*> boxes;
  for (XQVisual* v : entries) {
    if (outArea) {
      XQRect b = v->bbox;
      if (v->type == XQ_VIS_PATH && v->group && KindOf(v->group) == kXQGroupClip &&
          reinterpret_cast<XQGroupVisual*>(v->group)->firstChild == v) {
        xqGroupComputeQuad(reinterpret_cast<XQGroupVisual*>(v->group));
        b = v->group->bbox;
      }
      Merge(area, any, xqRectNormalised(b));
    }
    // A text box goes whole, with the marks over its words, once the rest
    // went.
    if (xqTLGalleyOf(v)) {
      boxes.push_back(v);
      continue;
    }
    // Gone already with a group deleted before it.
    if (!Attached(v)) continue;
    if (const char* what = xqDeletedKindName(v)) others.push_back({v->bbox, what});
    // A clipping path takes its Clip group with it.
    const int status = xqPathDeleteClip(page, v, edit);
    if (status) return 0;  // the edit puts back what went
  }
  if (xqPageDeleteTextBoxes(page, boxes, edit, withUndo != 0)) return 0;  // the edit puts back what went
  // The links and shapes over what went go with it, in the same step.
  std::string marks;
  xqTLMarksOverDeleted(page, others, withUndo != 0, &marks);
  if (!marks.empty()) xqDocNoteLeftBehind(xqPageGetDoc(page), marks);
  edit.Commit();
  if (outArea) {
    XQRect box{};
    if (xqPageGetBox(page, "MediaBox", &box) == 0 && any) {
      box = xqRectNormalised(box);
      area.top = std::min(area.top, box.top);
      area.bottom = std::max(area.bottom, box.bottom);
      area.left = std::max(area.left, box.left);
      area.right = std::min(area.right, box.right);
    }
    *outArea = area;
  }
  xqSelectClear(sel);
  xqPageNextSerial(page);
  yzvErrorClear();
  return 1;
}

int xqSelectDeleteAnnotsOverText(XQSelect* sel, int pageIndex) {
  if (!sel) return 0;
  XQPage* page = xqDocGetLivePage(sel->doc, pageIndex);
  if (!page) return yzvErrorGet();
  std::vector<XQVisual*> texts;
  std::vector<std::pair<XQVisual*, int>> stack;
  for (XQVisual* v : sel->objects) {
    if (v) stack.emplace_back(v, 0);
    while (!stack.empty()) {
      auto [g, depth] = stack.back();
      stack.pop_back();
      if (!IsGroup(g) || depth > kMaxDepth) continue;
      if (KindOf(g) == kXQGroupText) {
        texts.push_back(g);
        continue;
      }
      std::vector<XQVisual*> children;
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(g)->firstChild; c; c = c->next) children.push_back(c);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  }
  for (XQVisual* t : texts) {
    const int status = xqPageDeleteAnnotsInRect(page, xqRectNormalised(t->bbox), 1);
    if (status) return status;
  }
  return 0;
}

int xqSelectSetPaintOp(XQSelect* sel, int pageIndex, int op) {
  if (!sel) return 0;
  XQPage* page = xqDocGetLivePage(sel->doc, pageIndex);
  if (!page) return yzvErrorGet();
  if (op < 0 || op > 0xFFFF) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  std::vector<XQVisual*> leaves;
  try {
    for (XQVisual* v : sel->objects) FlattenInto(v, leaves, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectSetPaintOp");
    return 4;
  }
  XQUndoEdit edit(sel->doc, "set paint op");
  for (XQVisual* v : leaves) {
    if (v->type == XQ_VIS_PATH && !edit.CaptureVisual(page, v)) return 4;
  }
  for (XQVisual* v : leaves) {
    if (v->type != XQ_VIS_PATH) continue;
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    p->paintOp = uint16_t(op);
    ++p->changeCount;
    const int status = xqPageMarkModified(page, v);
    if (status) return status;  // the edit puts back what changed
  }
  edit.Commit();
  xqPageNextSerial(page);
  yzvErrorClear();
  return 0;
}

// ---- Group builders ----

void xqGroupAppendChild(XQGroupVisual* group, XQVisual* v) {
  if (!group || !v) return;
  if (!group->firstChild) {
    xqGroupSetFirstObject(group, v);
    return;
  }
  XQVisual* last = group->lastHint && group->lastHint->group == &group->header ? group->lastHint : group->firstChild;
  while (last->next) last = last->next;
  v->prev = last;
  v->next = nullptr;
  v->group = &group->header;
  last->next = v;
  group->lastHint = v;
}

void xqGroupSetFirstObject(XQGroupVisual* group, XQVisual* v) {
  if (!group || !v) return;
  v->next = group->firstChild;
  if (group->firstChild) group->firstChild->prev = v;
  v->prev = &group->header;
  v->group = &group->header;
  group->firstChild = v;
  if (!group->lastHint) group->lastHint = v;
  // A group stands where its first child was read.
  group->header.contentIndex = v->contentIndex;
  group->header.orderIndex = v->orderIndex;
}

int xqGroupAppendObject(XQVisual* object, void* pairData) {
  auto* pair = static_cast<XQGroupAppendPair*>(pairData);
  if (!pair || !pair->group || !object || object == &pair->group->header) return 0;
  XQGroupVisual* group = pair->group;
  if (!pair->last && object->prev && !group->header.prev) {
    // The group takes the first object's place.
    XQVisual* anchor = object->prev;
    if (IsGroup(anchor) && reinterpret_cast<XQGroupVisual*>(anchor)->firstChild == object) {
      xqVisUnlink(pair->page, object);
      xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(anchor), &group->header);
    } else {
      xqVisInsertAfter(pair->page, anchor, &group->header);
      xqVisUnlink(pair->page, object);
    }
  } else {
    xqVisUnlink(pair->page, object);
  }
  xqGroupAppendChild(group, object);
  pair->last = object;
  return 0;
}

void xqGroupFlattenInto(XQGroupVisual* group, std::vector<XQVisual*>& out) {
  if (group) FlattenInto(&group->header, out, 0);
}

void xqGroupRecomputeQuad(XQGroupVisual* group) { xqGroupComputeQuad(group); }

}  // namespace kyv::Qestra
