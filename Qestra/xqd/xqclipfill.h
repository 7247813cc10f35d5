#pragma once
// A clipping path turned into an ordinary filled shape.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
struct XQColour;
class XQUndoEdit;

// The path that clips what follows it in its group becomes a filled shape
// of the colour: what it clipped leaves the page, the Clip group it heads
// is dissolved into its parent, and a clip-and-paint path keeps its stroke.
// Each change goes into the edit, so that one undo brings the clip, its
// group and its content back. Content holding a text galley, and a clip
// inside a form, are refused (code 24). 0, or the code
// reported with nothing changed.
int xqPathClipToFill(XQPage* page, XQVisual* path, XQColour* colour, XQUndoEdit& edit);

// What the path clips holds a text galley (which xqPathClipToFill refuses).
bool xqPathClipContentHasGalley(const XQVisual* path);
// The object is, or lies below, what the path clips.
bool xqPathClipsObject(const XQVisual* path, const XQVisual* v);

// The painting operation a clip code fills with: "Clip" 18 and "FillClip"
// 22 fill (5), the even-odd ones fill even-odd (6), and the clip-and-stroke
// codes 20 and 21 fill and stroke (1, 3). Other codes are answered as they
// are.
int xqPathClipFillOp(int op);

// Deletes the object; a clipping path that heads its Clip group takes the
// group with it, its content left unclipped in the group's place. The edit
// must hold the path already (captured); one undo puts group and path
// back. 0, or the code reported.
int xqPathDeleteClip(XQPage* page, XQVisual* path, XQUndoEdit& edit);

}  // namespace kyv::Qestra
