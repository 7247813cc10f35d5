#include "Qestra/xqd/xqsharedclip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxWalk = 200000;

bool IsClipGroup(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupClip;
}

// The clipping path that heads a clip group as the page read it; null for
// any other group.
XQPathVisual* ReadClipOf(const XQVisual* g) {
  if (!IsClipGroup(g)) return nullptr;
  XQVisual* first = reinterpret_cast<const XQGroupVisual*>(g)->firstChild;
  if (!first || first->type != XQ_VIS_PATH || !xqPathIsClip(first) || first->contentIndex < 0 || first->hidden) {
    return nullptr;
  }
  return reinterpret_cast<XQPathVisual*>(first);
}

// What a move may take out from under its clips: a picture or a drawing,
// or a clip group of its own around pictures and drawings alone.
bool Movable(const XQVisual* v, int depth) {
  if (!v || depth > kMaxDepth || v->hidden) return false;
  if (v->type == XQ_VIS_IMAGE) return true;
  if (v->type == XQ_VIS_PATH) return depth > 0 || !xqPathIsClip(v);
  if (!IsClipGroup(v)) return false;
  for (const XQVisual* c = reinterpret_cast<const XQGroupVisual*>(v)->firstChild; c; c = c->next) {
    if (!Movable(c, depth + 1)) return false;
  }
  return true;
}

// Whether the visual shows anything of its own: a clip or a guide does not.
bool Paints(const XQVisual* v) {
  if (v->hidden) return false;
  if (v->type == XQ_VIS_PATH) return !xqPathIsClip(v) && (xqPathIsFilled(v) || xqPathIsStroked(v, 1));
  return v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_TEXT ||
         xqGroupIsForm(v) || xqTLGalleyOf(const_cast<XQVisual*>(v)) != nullptr;
}

// Whether the visual, or any visual under it, shows anything.
bool PaintsAny(const XQVisual* v, size_t* walked, int depth) {
  if (Paints(v)) return true;
  if (v->type != XQ_VIS_GROUP || depth > kMaxDepth) return depth > kMaxDepth;
  for (const XQVisual* c = reinterpret_cast<const XQGroupVisual*>(v)->firstChild; c; c = c->next) {
    if (++*walked > kMaxWalk || PaintsAny(c, walked, depth + 1)) return true;
  }
  return false;
}

// The painting objects under `group` other than `target`'s, as drawn
// before it and after it. False when the walk ran past its bounds.
bool OthersAround(const XQVisual* group, const XQVisual* target, bool* before, bool* after, bool* passed,
                  size_t* walked, int depth) {
  if (depth > kMaxDepth) return false;
  for (const XQVisual* v = reinterpret_cast<const XQGroupVisual*>(group)->firstChild; v; v = v->next) {
    if (++*walked > kMaxWalk) return false;
    if (v == target) {
      *passed = true;
      continue;
    }
    if (Paints(v)) {
      (*passed ? *after : *before) = true;
    } else if (v->type == XQ_VIS_GROUP && !OthersAround(v, target, before, after, passed, walked, depth + 1)) {
      return false;
    }
  }
  return true;
}

// The box an upright rectangle of a path encloses; false for any other shape.
bool UprightBox(const XQPathVisual& p, XQRect* box) {
  if (p.pointCount < 4 || p.pointCount > 6 || !p.points) return false;
  float x0 = p.points[0].x, x1 = x0, y0 = p.points[0].y, y1 = y0;
  for (int32_t i = 1; i < p.pointCount; ++i) {
    x0 = std::min(x0, p.points[i].x);
    x1 = std::max(x1, p.points[i].x);
    y0 = std::min(y0, p.points[i].y);
    y1 = std::max(y1, p.points[i].y);
  }
  for (int32_t i = 0; i < p.pointCount; ++i) {
    const XQPoint& q = p.points[i];
    if ((q.x != x0 && q.x != x1) || (q.y != y0 && q.y != y1)) return false;
  }
  *box = XQRect{y1, x0, y0, x1};
  return true;
}

bool Holds(const XQRect& outer, const XQRect& r) {
  constexpr float kSlack = 0.5f;
  const XQRect b = xqRectNormalised(r);
  return b.left >= outer.left - kSlack && b.right <= outer.right + kSlack && b.bottom >= outer.bottom - kSlack &&
         b.top <= outer.top + kSlack;
}

// A copy of the clipping path, in no chain and of no element: written anew.
XQPathVisual* CopyClip(XQPage* page, const XQPathVisual& clip) {
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* copy = reinterpret_cast<XQPathVisual*>(xqVisCreate(pool, XQ_VIS_PATH, clip.header.mcProps));
  if (!copy) return nullptr;
  std::memcpy(static_cast<void*>(copy), &clip, sizeof clip);
  copy->header.next = copy->header.prev = copy->header.group = nullptr;
  copy->header.contentIndex = copy->header.orderIndex = -1;
  copy->header.oid = 0;
  copy->header.dict = nullptr;
  copy->header.extGStates = nullptr;
  copy->header.extGStateTop = -1;
  copy->linkFlags = 0;
  copy->linkRecord = nullptr;
  copy->ops = clip.ops && clip.opCount > 0 ? static_cast<uint8_t*>(xqChainCopy(pool, clip.ops, size_t(clip.opCount)))
                                           : nullptr;
  copy->points = clip.points && clip.pointCount > 0
                     ? static_cast<XQPoint*>(xqChainCopy(pool, clip.points, sizeof(XQPoint) * size_t(clip.pointCount)))
                     : nullptr;
  if ((clip.opCount > 0 && !copy->ops) || (clip.pointCount > 0 && !copy->points)) return nullptr;
  return copy;
}

void BoxesOut(const std::vector<XQGroupVisual*>& inner_first) {
  for (XQGroupVisual* g : inner_first) xqGroupComputeQuad(g);
}

// The groups made, and where the object stood: undoing puts it back among
// the objects of its clip and takes the copies away. Once a save wrote the
// copies, the object stays in them (the undo puts its place back, and the
// copies' with it, which clip it as the shared clip did there): written
// back among the others, it would stand where the save left its copies.
class OwnClipsAction : public XQUndoAction {
 public:
  OwnClipsAction(XQPage* page, XQVisual* target, XQVisual* was_after, XQVisual* outer, XQVisual* outer_after,
                 std::vector<XQGroupVisual*> made, std::vector<XQGroupVisual*> shared,
                 std::vector<XQPathVisual*> copies)
      : m_page(page), m_target(target), m_was_after(was_after), m_outer(outer), m_outer_after(outer_after), m_made(std::move(made)), m_shared(std::move(shared)),
        m_copies(std::move(copies)) {}

  void Undo() override {
    if (!m_in) return;
    for (const XQPathVisual* c : m_copies) {
      if (c->header.contentIndex >= 0) return;
    }
    xqVisUnlink(m_page, m_target);
    xqVisInsertAfter(m_page, m_was_after, m_target);
    xqVisUnlink(m_page, m_outer);
    for (XQPathVisual* c : m_copies) xqPageUnmarkModified(m_page, &c->header);
    xqPageMarkModified(m_page, m_target);
    BoxesOut(m_shared);
    m_in = false;
    xqPageNextSerial(m_page);
  }

  void Redo() override {
    if (m_in) return;
    xqVisUnlink(m_page, m_target);
    xqVisAppendChild(m_made.front(), m_target);
    xqVisInsertAfter(m_page, m_outer_after, m_outer);
    for (XQPathVisual* c : m_copies) xqPageMarkModified(m_page, &c->header);
    xqPageMarkModified(m_page, m_target);
    BoxesOut(m_made);
    BoxesOut(m_shared);
    m_in = true;
    xqPageNextSerial(m_page);
  }

 private:
  XQPage* m_page;
  XQVisual* m_target;
  XQVisual* m_was_after;
  XQVisual* m_outer;
  XQVisual* m_outer_after;
  std::vector<XQGroupVisual*> m_made;    // innermost first
  std::vector<XQGroupVisual*> m_shared;  // the groups it was taken from, innermost first
  std::vector<XQPathVisual*> m_copies;
  bool m_in = true;
};

}  // namespace

XQVisual* xqGiveOwnClips(XQPage* page, XQVisual* target, const XQMatrix& m, XQUndoEdit* edit) {
  if (!page || !target || !Movable(target, 0) || !IsClipGroup(target->group)) return target;
  // The clips around it, innermost first, every one of the page's level.
  std::vector<XQGroupVisual*> shared;
  std::vector<XQPathVisual*> clips;
  try {
    int depth = 0;
    for (XQVisual* g = target->group; g; g = g->group) {
      XQPathVisual* clip = ReadClipOf(g);
      if (!clip || ++depth > kMaxDepth || g->hidden) return target;
      shared.push_back(reinterpret_cast<XQGroupVisual*>(g));
      clips.push_back(clip);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqGiveOwnClips");
    return nullptr;
  }
  // Clips that hold it whole where it is and where it goes cut nothing of it.
  const XQRect now = xqRectNormalised(target->bbox);
  XQPoint corners[4] = {{now.left, now.bottom}, {now.right, now.bottom}, {now.right, now.top}, {now.left, now.top}};
  for (XQPoint& p : corners) p = xqMatrixApply(m, p.x, p.y);
  XQRect moved{};
  xqQuadBounds(&moved, corners);
  bool cuts = false;
  for (const XQPathVisual* clip : clips) {
    XQRect box{};
    if (!UprightBox(*clip, &box) || !Holds(box, now) || !Holds(box, moved)) cuts = true;
  }
  if (!cuts) return target;
  // Written before the outermost clip's save when nothing drawn under it
  // comes before the object, or after its restore when nothing comes after.
  XQGroupVisual* outermost = shared.back();
  if (outermost->header.group) return target;
  int32_t save = -1, restore = -1;
  if (!xqPageSaveAround(page, clips.back()->header.contentIndex, &save, &restore)) return target;
  // Inline pictures and shadings the save paints are no objects of the
  // page's: what is drawn over what around them is not known.
  const auto inside = [&](int32_t element) { return element > save && element < restore; };
  if (const auto* images = xqPageInlineImages(page)) {
    for (const XQInlineImageMark& mark : *images) {
      if (inside(mark.element)) return target;
    }
  }
  if (const auto* shadings = xqPageShadings(page)) {
    for (const XQShadingMark& mark : *shadings) {
      if (!mark.form && inside(mark.element)) return target;
    }
  }
  bool before = false, after = false;
  bool passed = false;
  size_t walked_under = 0;
  if (!OthersAround(&outermost->header, target, &before, &after, &passed, &walked_under, 0) || !passed ||
      before == after) {
    return target;
  }
  const bool first = !before;
  int32_t place = restore;
  if (first) {
    // Written at the save's head, ahead of the clip: what the save draws
    // before the clip would then lie over the object.
    size_t walked = 0;
    for (XQVisual* p = outermost->header.prev; p && p != xqPageHead(page); p = p->prev) {
      if (++walked > kMaxWalk) return target;
      if (p->contentIndex >= 0 && p->contentIndex < save) break;
      size_t under = 0;
      if (p->contentIndex > save && PaintsAny(p, &under, 0)) return target;
    }
    place = save;
  }
  // The copies and their groups, innermost first.
  std::vector<XQGroupVisual*> made;
  std::vector<XQPathVisual*> copies;
  try {
    made.reserve(shared.size());
    copies.reserve(shared.size());
    for (XQPathVisual* clip : clips) {
      XQPathVisual* copy = CopyClip(page, *clip);
      XQGroupVisual* group = copy ? xqGroupCreate(xqPageGetObjectChain(page), kXQGroupClip, nullptr, nullptr) : nullptr;
      if (!group) return nullptr;
      copies.push_back(copy);
      made.push_back(group);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqGiveOwnClips");
    return nullptr;
  }
  XQVisual* was_after = target->prev;
  XQVisual* outer_after = first ? outermost->header.prev : &outermost->header;
  for (size_t k = 0; k < made.size(); ++k) {
    xqVisAppendChild(made[k], &copies[k]->header);
    if (k > 0) xqVisAppendChild(made[k], &made[k - 1]->header);
  }
  XQGroupVisual* outer = made.back();
  outer->madeOwn = 1;
  outer->madeAfter = place;
  xqVisUnlink(page, target);
  xqVisAppendChild(made.front(), target);
  xqVisInsertAfter(page, outer_after, &outer->header);
  for (XQPathVisual* c : copies) xqPageMarkModified(page, &c->header);
  xqPageMarkModified(page, target);
  BoxesOut(made);
  BoxesOut(shared);
  xqPageNextSerial(page);
  std::unique_ptr<OwnClipsAction> action;
  try {
    action = std::make_unique<OwnClipsAction>(page, target, was_after, &outer->header, outer_after, made,
                                              shared, copies);
  } catch (const std::bad_alloc&) {
    action.reset();
  }
  if (!action || (edit && !edit->RecordAction(page, std::move(action)))) {
    // Taken back: the object moves as it would have without copies.
    OwnClipsAction back(page, target, was_after, &outer->header, outer_after, made, shared, copies);
    back.Undo();
    if (!yzvErrorGet()) YZV_REPORT(4, "Out of memory (%s)", "xqGiveOwnClips");
    return nullptr;
  }
  return &outer->header;
}

XQVisual* xqOwnClipsOf(XQVisual* v) {
  if (!v) return v;
  XQVisual* top = v;
  int depth = 0;
  while (top->group && ++depth <= kMaxDepth) top = top->group;
  if (top == v || top->group || !IsClipGroup(top)) return v;
  const auto* g = reinterpret_cast<const XQGroupVisual*>(top);
  if (!g->madeOwn || !g->firstChild || g->firstChild->contentIndex >= 0) return v;
  bool before = false, after = false, passed = false;
  size_t walked = 0;
  // v may lie in a clip group of its own inside the copies.
  XQVisual* unit = v;
  while (unit->group != top && unit->group && IsClipGroup(unit->group)) unit = unit->group;
  if (!OthersAround(top, unit, &before, &after, &passed, &walked, 0) || before || after) return v;
  return top;
}

}  // namespace kyv::Qestra
