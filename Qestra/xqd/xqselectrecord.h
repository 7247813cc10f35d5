#pragma once

// Undo records of object edits, for callers that change selected objects
// themselves: each keeps the object's state in the edit under way (or in a
// step of its own under the record's name), so that xqDocUndo puts it back
// and xqDocRedo makes the change again. A missing page, a selection with
// nothing live where one is needed, or an object of the wrong sort records
// nothing and answers 0; 4 when the state cannot be kept.
namespace kyv::Qestra {

struct XQSelect;
struct XQVisual;
struct XQMatrix;

// Kind 10: the whole object, under the name ("object" without one).
int xqSelectUndoSaveObject(XQSelect* sel, XQVisual* object, int pageIndex, const char* name, int flag);
// Kinds 17 ("fill colour") and 18 ("stroke colour") of a painted object
// (a path or text); another kind records nothing.
int xqSelectUndoSaveColour(XQSelect* sel, int pageIndex, XQVisual* object, int kind, int flag);
// The line width of a path or text.
int xqSelectUndoSaveLineWidth(XQSelect* sel, int pageIndex, XQVisual* object, int kind);
// The object before a transform by the matrix; only with a live entry.
int xqSelectUndoSaveTransform(XQSelect* sel, XQVisual* object, const XQMatrix* matrix, float factor, int kind,
                              int pageIndex, const char* name);
// Kind 51: the object's matrix before it changes, on the selection's page.
int xqSelectUndoSaveMatrix(XQSelect* sel, XQVisual* object, const XQMatrix* matrix);
// Kind 7: a group and its clipping path before the group is dissolved.
int xqSelectUndoSaveUngroup(XQSelect* sel, int pageIndex, XQVisual* clipPath, XQVisual* group);
// Kind 11 ("paste"): an object and the anchor it is moved beside in the
// stacking order, both where they stand now.
int xqSelectUndoSavePaste(XQSelect* sel, int pageIndex, XQVisual* object, XQVisual* anchor);
// enter 1 raises the selection's suspension depth, 0 lowers it (never
// below 0); while it is above 0 the recorders above keep nothing and
// answer 0. The depth after the call.
int xqSelectSuspend(XQSelect* sel, int enter);

}  // namespace kyv::Qestra
