#pragma once
#include <cstdint>

// Small questions and accessors over one visual: its kind, its painting
// operation, its change count and its place in the content.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
struct XQColour;
struct XQRect;
struct XQPoint;

// Type predicates; 0 for no visual.
bool xqVisIsImage(const XQVisual* v);
XQVisual* xqVisAsImage(XQVisual* v);
bool xqVisIsTextGroup(const XQVisual* v);
// Painting codes 18 to 23.
bool xqVisIsClipPath(const XQVisual* v);
// Codes 18 and 19: a clip that paints nothing.
bool xqVisIsClipOnlyPath(const XQVisual* v);
// Code 10.
bool xqVisIsNoPaintPath(const XQVisual* v);
// Codes 20 to 23: a clip that paints too.
bool xqVisIsClipFillPath(const XQVisual* v);
// Text drawn invisible (rendering code 7), or a text group led by such.
bool xqVisIsInvisibleText(const XQVisual* v);

// The painting operation as stored (0 for no path), and its setter.
int xqPathGetRawPaintOp(const XQVisual* path);
void xqPathSetPaintOp(XQVisual* path, int op);
// Copies the path's colours; either output may be null.
void xqVisGetPaintColours(const XQVisual* path, XQColour* fill, XQColour* stroke);
// Changes made to a path (0 for none); the bump answers the new count.
uint32_t xqVisGetChangeCount(const XQVisual* v);
uint32_t xqVisBumpChangeCount(XQVisual* v);

// The element the visual came from in the page's content (-1 for a new
// visual, 0 for none), and its place in drawing order (0 for none).
int32_t xqVisGetContentIndex(const XQVisual* v);
int32_t xqVisGetOrderIndex(const XQVisual* v);
// Takes the visual off the page: the next save leaves its element out.
int xqVisDelete(XQPage* page, XQVisual* v);

// Flags. A galley record asks its first character.
bool xqVisIsHiddenNow(XQPage* page, const XQVisual* v);
bool xqVisIsLocked(const XQVisual* v);
// The ignored byte; a character also when bit 0 of its flags is set.
bool xqVisIsIgnored(const XQVisual* v);
// A group passes the value on to every descendant.
void xqVisSetIgnored(XQVisual* v, int value);

// A path's or text's colour; anything else gives a cleared colour of
// family 1. Returns out.
XQColour* xqVisGetFillColour(const XQVisual* v, XQColour* out);
XQColour* xqVisGetStrokeColour(const XQVisual* v, XQColour* out);
// The stroke width of a text, or of a path that strokes (in page points);
// else 0.
float xqVisLineWidth(const XQVisual* v);
// How much the user space a path read from the file was painted in (its
// kept matrix) scales its pen on the page: the longer of the images of the
// unit axes. 1 for a path the engine made, one drawn on the page as it is
// and any other visual. A path's width is kept in that user space: times
// this it is the width the page shows.
float xqPathUserLineScale(const XQVisual* v);
// A path's stroke width in page points, as bounds, overlaps and hit tests
// measure it: its width times the square root of its kept matrix's
// determinant (the width it keeps for a path the engine made or one drawn
// on the page as it is). 0 for a width that is no number or below 0.
float xqPathPageLineWidth(const XQVisual* v);
// How thick a path's stroke is on the page across a segment going along
// (dx, dy) on the page: under a matrix that scales the axes apart, a level
// rule is as thick as the vertical scale makes it. xqPathPageLineWidth
// for a direction of no length.
float xqPathPageLineWidthAcross(const XQVisual* v, float dx, float dy);
// How far a path's stroke reaches past its outline along the page's x and
// y: the pen of half its width, drawn under its kept matrix [a b c d], is
// an ellipse of half-extents (w/2)*sqrt(a^2+c^2) across and
// (w/2)*sqrt(b^2+d^2) up (w/2 each way for a path drawn on the page as it
// is). Exact under any matrix; half of xqPathPageLineWidth each way under
// a uniform scale. 0 for a width that is no number or below 0, and for
// any other visual.
XQPoint xqPathPagePenReach(const XQVisual* v);
// Where a stroke along the page segment (dx, dy) has its side: the pen's
// half width square to the segment in the path's own space, taken to the
// page by its kept matrix (a square end's corner is the segment's end
// plus or minus this). Its length is at least `least`; for a segment of
// no length it points up the page.
XQPoint xqPathPageStrokeSide(const XQVisual* v, float dx, float dy, float least);
// The visual's box meets the rectangle (both normalised), and the
// first..last chain's union of boxes (unset ones skipped).
bool xqVisIntersectsRect(const XQVisual* v, const XQRect& rect);
XQRect* xqVisUnionBBox(XQRect* out, const XQVisual* first, const XQVisual* last);
// Records the visual as changed: the next save writes it from its record.
int xqVisMarkModified(XQPage* page, XQVisual* v);

// Stacking order by the visual layer's names.
int xqVisBringForward(XQPage* page, XQVisual* v);
int xqVisSendBackward(XQPage* page, XQVisual* v);
int xqVisBringToFront(XQPage* page, XQVisual* v);
int xqVisSendToBack(XQPage* page, XQVisual* v);

// New since the content was read (no element of its own).
bool xqVisIsNew(const XQVisual* v);
void xqVisSetIndices(XQVisual* v, int32_t index);
void xqVisCopyIndices(XQVisual* to, const XQVisual* from);
XQVisual* xqVisPrev(const XQVisual* v);
// The sibling before, passing over link paths.
XQVisual* xqVisPrevVisible(const XQVisual* v);
// The visual is on the page's tree.
bool xqPageContainsVisual(XQPage* page, const XQVisual* v);
// Deletes every sibling after from up to, not including, to (or the end
// of the chain). 0 or the first failure.
int xqVisDeleteBetween(XQPage* page, XQVisual* from, XQVisual* to);

// The visuals of the page's tree, in document order, that fill or stroke.
int xqPageCountPainted(XQPage* page);

// The two exchange their stacking numbers; those that paint on their own
// are marked changed, so that the next save writes them in their new order.
int xqVisSwapOrder(XQPage* page, XQVisual* a, XQVisual* b);
// The clipping path of the nearest Clip group around the visual, passing
// over the visual's own group when it is that group's clip. Null for none.
XQVisual* xqVisEnclosingClip(const XQVisual* v);
// The part of the page's crop box left by every clip around the visual:
// 1, or 0 when a clip leaves nothing (out then holds the empty overlap).
int xqVisVisibleRect(XQPage* page, const XQVisual* v, XQRect* out);
// Hidden and locked through groups: a group of a closed kind takes the
// flag itself, and every child below it; a Text group being locked keeps
// its characters as they are. An engine link path is never unlocked.
void xqVisSetHidden(XQVisual* v, int value);
void xqVisSetLocked(XQVisual* v, int value);

}  // namespace kyv::Qestra
