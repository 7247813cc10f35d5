#pragma once

#include "Qestra/xqd/xqtext.h"

// An object moved out from under a clip it shares with objects that stay:
// it takes a copy of the clip along, and the others keep the clip.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
class XQUndoEdit;

// The object `target` is about to move by `m`. Where the clips it is drawn
// under (every group around it a clip group of the page's own level) also
// cut objects that stay, and the clips cut it before or after the move,
// it is given copies of them: a new clip group of each, nested as they
// were, around it alone, drawn where the content can hold them without
// changing what is drawn over what (before the clips, the object being
// the first they draw, or after them, the last; nothing else the clips'
// save paints, a shading or an inline picture among them, between). The
// outermost new group, to move in its place, is answered; `target` itself
// where it needs no copy or cannot be given one (it then moves as before,
// cut by the clips where they are). Null, with the code reported, when memory ran out or
// the change could not be kept for undo; nothing has changed then.
XQVisual* xqGiveOwnClips(XQPage* page, XQVisual* target, const XQMatrix& m, XQUndoEdit* edit);

// The copies of the clips an object took along (xqGiveOwnClips), outermost,
// while the page was not written since and they clip nothing else: what
// goes when the object is deleted. The object itself for any other.
XQVisual* xqOwnClipsOf(XQVisual* v);

}  // namespace kyv::Qestra
