/*
 * Keeps an object's present state for undo just before a caller changes it. Each recorder checks
 * its arguments, then hands one or two visuals to a shared helper, which captures them in an
 * XQUndoEdit and commits it. The call must come before the change, since the capture copies the
 * object as it stands.
 */
#include "Qestra/xqd/xqselectrecord.h"

#include <cstdint>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

XQPage* LivePage(XQSelect* sel, int pageIndex) {
  if (!sel || !sel->doc || pageIndex < 0) return nullptr;
  return xqDocPageSlot(sel->doc, pageIndex);
}

bool Painted(const XQVisual* v) { return v && (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT); }

// Inside an outer XQUndoEdit the captures join that edit, which alone decides the step and its
// name; a visual it already holds is not captured again.
int Keep(XQSelect* sel, XQPage* page, const char* name, XQVisual* a, XQVisual* b = nullptr) {
  if (sel->suspendDepth > 0) return 0;
  XQUndoEdit edit(sel->doc, name);
  // Returning without Commit makes the destructor cancel the edit, or leave the decision to an
  // outer one.
  if (a && !edit.CaptureVisual(page, a)) return 4;
  if (b && !edit.CaptureVisual(page, b)) return 4;
  edit.Commit();
  // Counts successful calls, not steps: captures that joined an outer edit or an open bracket
  // count too.
  ++sel->undoPushed;
  return 0;
}

}  // namespace

int xqSelectUndoSaveObject(XQSelect* sel, XQVisual* object, int pageIndex, const char* name, int) {
  XQPage* page = LivePage(sel, pageIndex);
  if (!page || !object) return 0;
  return Keep(sel, page, name ? name : "object", object);
}

int xqSelectUndoSaveColour(XQSelect* sel, int pageIndex, XQVisual* object, int kind, int) {
  XQPage* page = LivePage(sel, pageIndex);
  // The kind picks only the step's name; the capture holds fill and stroke alike.
  if (!page || !Painted(object) || (kind != 17 && kind != 18)) return 0;
  return Keep(sel, page, kind == 17 ? "fill colour" : "stroke colour", object);
}

int xqSelectUndoSaveLineWidth(XQSelect* sel, int pageIndex, XQVisual* object, int) {
  XQPage* page = LivePage(sel, pageIndex);
  if (!page || !Painted(object)) return 0;
  return Keep(sel, page, "line width", object);
}

int xqSelectUndoSaveTransform(XQSelect* sel, XQVisual* object, const XQMatrix*, float, int, int pageIndex,
                              const char* name) {
  XQPage* page = LivePage(sel, pageIndex);
  if (!page || !object || xqSelectCountLive(sel) == 0) return 0;
  return Keep(sel, page, name ? name : "transform", object);
}

int xqSelectUndoSaveMatrix(XQSelect* sel, XQVisual* object, const XQMatrix*) {
  if (!sel || !sel->page || !object) return 0;
  return Keep(sel, sel->page, "matrix", object);
}

int xqSelectUndoSaveUngroup(XQSelect* sel, int pageIndex, XQVisual* clipPath, XQVisual* group) {
  XQPage* page = LivePage(sel, pageIndex);
  if (!page || !group) return 0;
  // Undo goes through the targets last first, so clipPath is restored before the group.
  return Keep(sel, page, "ungroup", group, clipPath);
}

int xqSelectUndoSavePaste(XQSelect* sel, int pageIndex, XQVisual* object, XQVisual* anchor) {
  XQPage* page = LivePage(sel, pageIndex);
  if (!page || !object) return 0;
  return Keep(sel, page, "paste", object, anchor);
}

int xqSelectSuspend(XQSelect* sel, int enter) {
  if (!sel) return 0;
  // Calls nest: after two enters and one leave the depth is 1, and still nothing is recorded.
  if (enter) {
    if (sel->suspendDepth < INT32_MAX) ++sel->suspendDepth;
  } else if (sel->suspendDepth > 0) {
    --sel->suspendDepth;
  }
  return sel->suspendDepth;
}

}  // namespace kyv::Qestra
