#pragma once

// Stacking order of page objects: an object changes places with its
// neighbour in its group. The two are written back each at the other's
// place in the content, so only objects the engine writes from its own
// records move: paths and images outside forms.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;

// One step back (drawn before its previous sibling) or forward. Nothing
// happens at the end of the group. 0, or 26 when the object or its
// neighbour cannot move (a clip path, text, a group, a form's member),
// 14 for a page that takes no edits. The repeated moves stop quietly at a
// clip or guide path. Each call is one undo step, the moves it made.
int xqObjSendBackward(XQPage* page, XQVisual* v);
int xqObjBringForward(XQPage* page, XQVisual* v);
// The one-step moves repeated to the group's end.
int xqObjSendToBack(XQPage* page, XQVisual* v);
int xqObjSendToFront(XQPage* page, XQVisual* v);

// What makes marks on the page: text and images; a path that paints (or
// ends without painting); a group of a kind that acts as one object.
bool xqVisIsPaintable(const XQVisual* v);
// The neighbour a one-step move passes: walking back (a group's first
// child reaches its group) or forward, the first paintable object or Clip
// group; a clipping path met on the way answers its group, and forward at
// the chain's end the answer is the object's own group. Null for none.
XQVisual* xqVisPrevPaintable(XQVisual* v);
XQVisual* xqVisNextPaintable(XQVisual* v);
// No neighbour to pass.
bool xqVisIsBackmost(XQPage* page, XQVisual* v);
bool xqVisIsFrontmost(XQPage* page, XQVisual* v);

}  // namespace kyv::Qestra
