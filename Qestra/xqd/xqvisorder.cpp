#include "Qestra/xqd/xqvisorder.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool IsGroupHeader(const XQVisual* v) {
  return v && (v->type == XQ_VIS_GROUP || v->type == XQ_VIS_FORM_START || v->type == XQ_VIS_TEXT_GALLEY ||
               v->type == XQ_VIS_INTERACTIVE_FORM);
}

// The sibling before v in its chain, or null when v comes first.
XQVisual* PreviousSibling(XQPage* page, XQVisual* v) {
  XQVisual* prev = v ? v->prev : nullptr;
  if (!prev || prev == xqPageHead(page)) return nullptr;
  if (IsGroupHeader(prev) && reinterpret_cast<XQGroupVisual*>(prev)->firstChild == v) return nullptr;
  return prev;
}

bool InsideForm(const XQVisual* v) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm) return true;
  }
  return false;
}

// A path that neither fills nor strokes is a clip or a guide: it stays
// where it is, since the clip it sets must come before what it clips.
bool Paints(const XQVisual* v) {
  if (v->type != XQ_VIS_PATH) return true;
  const uint16_t op = reinterpret_cast<const XQPathVisual*>(v)->paintOp;
  return op == 1 || op == 3 || op == 5 || op == 6 || op == 15 || (op >= 20 && op <= 23);
}

bool Movable(const XQVisual* v) {
  return v && (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE) && v->contentIndex >= 0 && !InsideForm(v) &&
         Paints(v);
}

// Why v cannot change places, or null when it can.
const char* WhyFixed(const XQVisual* v) {
  if (!v) return "is missing";
  if (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE) return "is no path or picture: only those change places";
  if (InsideForm(v)) return "is drawn inside a form, which keeps its own order";
  if (!Paints(v)) return "paints nothing (a clip or a guide), and a clip stays before what it clips";
  if (v->contentIndex < 0) return "is not drawn by the page's content";
  return nullptr;
}

// Draws v before p, its previous sibling.
int SwapWithPrevious(XQPage* page, XQVisual* p, XQVisual* v) {
  if (!xqPageIsEditable(page)) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  if (!Movable(v) || !Movable(p)) {
    // The one that cannot move is named with its reason: two paths, one
    // a clip, were told only paths and images could.
    const char* why_p = WhyFixed(p);
    const bool first = why_p != nullptr;
    YZV_REPORT(26, "Cannot draw the %s before the %s: the %s %s", xqVisTypeName(v), xqVisTypeName(p),
               first ? "one drawn first" : "one drawn after it", first ? why_p : WhyFixed(v));
    return 26;
  }
  int rc = xqPageMarkModified(page, p);
  if (rc == 0) rc = xqPageMarkModified(page, v);
  if (rc != 0) return rc;
  XQVisual* group = v->group;
  xqVisUnlink(page, p);
  xqVisInsertAfter(page, v, p);
  std::swap(p->contentIndex, v->contentIndex);
  std::swap(p->orderIndex, v->orderIndex);
  if (group && IsGroupHeader(group) && reinterpret_cast<XQGroupVisual*>(group)->firstChild == v) {
    group->contentIndex = v->contentIndex;
    group->orderIndex = v->orderIndex;
  }
  xqPageNextSerial(page);
  return 0;
}

// A one-step move as an undo step: undoing draws the two the other way
// again, with their places in the content, and redoing swaps them back.
class SwapAction : public XQUndoAction {
public:
  SwapAction(XQPage* page, XQVisual* first, XQVisual* second) : m_page(page), m_first(first), m_second(second) {}
  // After the move m_second is drawn before m_first.
  void Undo() override { SwapWithPrevious(m_page, m_second, m_first); }
  void Redo() override { SwapWithPrevious(m_page, m_first, m_second); }

private:
  XQPage* m_page;
  XQVisual* m_first;
  XQVisual* m_second;
};

// Draws v before p as one undo step (or part of the edit under way).
int SwapRecorded(XQPage* page, XQVisual* p, XQVisual* v, const char* name) {
  XQUndoEdit edit(xqPageGetDoc(page), name);
  if (const int rc = SwapWithPrevious(page, p, v)) return rc;
  if (!edit.RecordAction(page, std::make_unique<SwapAction>(page, p, v))) {
    SwapWithPrevious(page, v, p);
    return 4;
  }
  edit.Commit();
  return 0;
}

int Siblings(XQVisual* v) {
  int n = 0;
  for (XQVisual* s = v; s && n < 10000000; s = s->next) ++n;
  return n;
}

}  // namespace

int xqObjSendBackward(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  XQVisual* p = PreviousSibling(page, v);
  return p ? SwapRecorded(page, p, v, "send backward") : 0;
}

int xqObjBringForward(XQPage* page, XQVisual* v) {
  if (!page || !v || !v->next) return 0;
  return SwapRecorded(page, v, v->next, "bring forward");
}

int xqObjSendToBack(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  // Every one-step move is part of one step.
  XQUndoEdit edit(xqPageGetDoc(page), "send to back");
  // Bounded by the group's length, counted from its first member; a clip
  // or a guide before it ends the walk.
  XQVisual* first = v;
  for (XQVisual* p = PreviousSibling(page, first); p; p = PreviousSibling(page, first)) first = p;
  for (int steps = Siblings(first); steps > 0; --steps) {
    XQVisual* p = PreviousSibling(page, v);
    if (!p || (p->type == XQ_VIS_PATH && !Paints(p))) break;
    if (int rc = xqObjSendBackward(page, v)) {
      edit.Commit();  // the moves made stand, as one step
      return rc;
    }
  }
  edit.Commit();
  return 0;
}

int xqObjSendToFront(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  XQUndoEdit edit(xqPageGetDoc(page), "send to front");
  for (int steps = Siblings(v); steps > 0; --steps) {
    XQVisual* n = v->next;
    if (!n || (n->type == XQ_VIS_PATH && !Paints(n))) break;
    if (int rc = xqObjBringForward(page, v)) {
      edit.Commit();
      return rc;
    }
  }
  edit.Commit();
  return 0;
}

namespace {

bool ClosedKind(int kind) {
  return kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 8 || kind == 9 || kind == 10;
}

bool IsClipGroup(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupClip;
}

// A path that clips rather than paints what follows it.
bool IsClippingPath(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH) return false;
  const int op = reinterpret_cast<const XQPathVisual*>(v)->paintOp & 0xFF;
  return op == 18 || op == 19 || (op >= 20 && op <= 23);
}

bool Passable(const XQVisual* v) {
  if (IsClipGroup(v)) return true;
  if (!xqVisIsPaintable(v)) return false;
  // A path that ends without painting is no neighbour to pass.
  return !(v->type == XQ_VIS_PATH && (reinterpret_cast<const XQPathVisual*>(v)->paintOp & 0xFF) == 10);
}

}  // namespace

bool xqVisIsPaintable(const XQVisual* v) {
  if (!v) return false;
  switch (v->type) {
    case XQ_VIS_TEXT:
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return true;
    case XQ_VIS_PATH: {
      const int op = reinterpret_cast<const XQPathVisual*>(v)->paintOp & 0xFF;
      return op == 1 || op == 3 || op == 5 || op == 6 || op == 10 || op == 15 || (op >= 17 && op <= 23);
    }
    case XQ_VIS_GROUP: return ClosedKind(reinterpret_cast<const XQGroupVisual*>(v)->kind);
    default: return false;
  }
}

XQVisual* xqVisPrevPaintable(XQVisual* v) {
  // Prev links end at the page's head (a first child's lead to its group).
  for (XQVisual* p = v ? v->prev : nullptr; p; p = p->prev) {
    if (IsClippingPath(p)) return p->group;
    if (Passable(p)) return p;
  }
  return nullptr;
}

XQVisual* xqVisNextPaintable(XQVisual* v) {
  if (!v) return nullptr;
  for (XQVisual* n = v->next; n; n = n->next) {
    if (IsClippingPath(n)) return n->group;
    if (Passable(n)) return n;
  }
  return v->group;
}

bool xqVisIsBackmost(XQPage* /*page*/, XQVisual* v) { return xqVisPrevPaintable(v) == nullptr; }

bool xqVisIsFrontmost(XQPage* /*page*/, XQVisual* v) { return xqVisNextPaintable(v) == nullptr; }

}  // namespace kyv::Qestra
