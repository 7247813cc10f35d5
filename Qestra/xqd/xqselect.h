#pragma once
#include <cstdint>
#include <vector>

// Object selections: an ordered set of visual objects of one page, on
// which moves, scales and transforms work. Every change made through a
// selection is one step of the document's undo stack.
namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQVisual;
struct XQMatrix;
struct XQRect;
struct XQPoint;
class XQUndoEdit;

struct XQSelect {
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQVisual*> objects;  // a removed object leaves a null entry
  int32_t count = 0;               // live entries
  uint32_t pageIndex = 0;
  uint8_t allowDuplicates = 0;
  // While above 0 the selection's recorders (xqselectrecord) keep nothing.
  int32_t suspendDepth = 0;
  // Records ever kept through the selection's recorders.
  int32_t undoPushed = 0;
};

XQSelect* xqSelectCreate(XQDoc* doc);
// Each live entry in order; a nonzero return stops the walk with the error
// code then current (31 when none was reported). 0 when it ended.
using XQSelectFn = int (*)(XQVisual* object, void* userData);
int xqSelectForEach(XQSelect* sel, XQSelectFn callback, void* userData);
// Adds every object of src to dst (duplicates as dst allows them).
int xqSelectMerge(XQSelect* dst, const XQSelect* src, XQPage* page);
// A new selection with every group but a galley replaced by its children,
// all the way down.
XQSelect* xqSelectLeaves(const XQSelect* sel, XQPage* page);
// The first image; null with 15 "Unable to locate Image in selection".
XQVisual* xqSelectFirstImage(const XQSelect* sel);
// 1 when an entry is an image or a Select, Clip or Form group holding one.
int xqSelectHasImage(const XQSelect* sel);
// 1 when exactly one entry is live; outIsGroup says whether it is a group
// of a closed kind (one that acts as one object).
int xqSelectSingleObject(const XQSelect* sel, int* outIsGroup);
// Objects as a user sees them: a closed group counts its leaves (a galley
// one with textGroupsAsOne); outGroups gets the number of closed groups.
int xqSelectCountObjects(const XQSelect* sel, int* outGroups, int textGroupsAsOne);
// Text, a painted path, or a group holding either.
bool xqVisIsEditable(const XQVisual* v);
int xqSelectHasEditable(const XQSelect* sel);
// The ignored flag of every object and everything below it.
void xqSelectSetIgnored(XQSelect* sel, uint8_t value);
void xqSelectFree(XQSelect* sel);
// The objects with the OIDs (unknown ones skipped); with groupWide each is
// replaced by its outermost enclosing group that is not a galley or form.
// Null for no page or no OIDs.
XQSelect* xqSelectOids(XQPage* page, const uint32_t* oids, int n, int groupWide);
// Adds the object unless it is contained already.
int xqSelectAdd(XQSelect* sel, XQPage* page, XQVisual* v);
bool xqSelectContains(const XQSelect* sel, const XQVisual* v);
int xqSelectCount(const XQSelect* sel);
int xqSelectCountLive(const XQSelect* sel);
XQVisual* xqSelectFirst(const XQSelect* sel);
// The union of the live objects' boxes, all zero for none.
XQRect xqSelectGetBBox(const XQSelect* sel);
// Applies the matrix to every live object as one undo step named undoName
// (no step without a name). Nothing changes when the matrix is singular
// (24) or the undo step cannot be recorded (4).
int xqSelectTransform(XQSelect* sel, const XQMatrix* matrix, XQPage* page, const char* undoName);
// Moves by the offset of toRect's lower-left corner from fromRect's.
int xqSelectMove(XQSelect* sel, const XQRect* fromRect, const XQRect* toRect, XQPage* page);
// Scales about origin; the stroke-width factor is the one of the two
// nearer to 1 (the vertical one when both are as near).
int xqSelectScale(XQSelect* sel, float originX, float originY, float scaleX, float scaleY, XQPage* page,
                  int withUndo);
float xqSelectStrokeFactor(float scaleX, float scaleY);
// Stretches the selection from the frame oldQuad to newQuad (corners
// lower-left, upper-left, upper-right, lower-right) while stretchFrom, a
// corner or side of the frame, stays put; a fixed point that lies on
// neither answers 14 "stretchfrom variable not valid". Dragging a side
// over the fixed one mirrors. One undo step ("resize page/s" with
// resizingPages, else "scale") with withUndo. Galleys are transformed as
// any object (scaleText is taken as set).
int xqSelectTransformBoxes(XQSelect* sel, XQPoint stretchFrom, const XQPoint oldQuad[4], const XQPoint newQuad[4],
                           XQPage* page, int resizingPages, int withUndo, int scaleText);

// ---- Quadrilaterals and matrices ----
// Every corner the same within the engine tolerance.
bool xqQuadEqual(const XQPoint a[4], const XQPoint b[4]);
// Turns the corners about (cx, cy) in place; null, q untouched, for an
// angle below 0.0005 degrees.
XQPoint* xqQuadRotateAbout(XQPoint q[4], float degrees, float cx, float cy);
// The matrix's rotation in radians.
float xqMatrixAngle(const XQMatrix& m);

// ---- Region selection and edits of the selected objects ----
struct XQColour;
// Adds the visual (through its outermost closed group unless asIs).
int xqSelectAddVisual(XQSelect* sel, XQPage* page, XQVisual* v, int asIs);
// The same, always through the outermost closed group, or never.
int xqSelectAddOutermost(XQSelect* sel, XQPage* page, XQVisual* v);
int xqSelectAddObject(XQSelect* sel, XQPage* page, XQVisual* v);
// A visible object that makes marks and whose box lies inside the
// rectangle, or meets it.
bool xqSelectTestInside(XQPage* page, const XQRect& rect, const XQVisual* v);
bool xqSelectTestTouch(XQPage* page, const XQRect& rect, const XQVisual* v);
// A selected visual leaves the selection (*removed 1), another joins it; a
// locked or hidden visual leaves the selection as it is.
int xqSelectToggle(XQSelect* sel, XQVisual* v, XQPage* page, int* removed, int asIs);
void xqSelectClear(XQSelect* sel);
// The page's paintable visible objects inside the rectangle, or with
// touching set every one that meets it, toggled into the selection.
// Afterwards a selection that holds link paths beside other objects
// drops the link paths.
int xqSelectInRegion(XQSelect* sel, XQPage* page, const XQRect* rect, int touching);
// Region selection by the engine's select-by-touching setting.
int xqSelectInRect(XQSelect* sel, XQPage* page, const XQRect* rect);
// A selection of link paths and other objects keeps the others: the link
// paths' entries become null (the live count stays). A selection of one
// sort is left alone.
void xqSelectDropLinkedPaths(XQSelect* sel);
// A path's link flag byte, 0 for other visuals.
uint8_t xqVisPathLinkFlags(const XQVisual* v);
void xqVisSetPathLinkFlags(XQVisual* v, uint8_t flags);
// The colour's channels as 0 to 255, and whether each is within 12 of the value.
void xqColourToRGBBytes(XQPage* page, const XQColour* colour, int* red, int* green, int* blue);
int xqColourNear(XQPage* page, const XQColour* colour, int red, int green, int blue);
// The fill (which 1) or stroke colour of every selected paintable object,
// as one undo step.
int xqSelectSetColour(XQSelect* sel, XQColour* colour, XQPage* page, int which);
// The line width of every filled or stroked selected object, as one undo
// step; the content a selected clipping path clips keeps its widths.
int xqSelectSetLineWidth(XQSelect* sel, float width, XQPage* page);
// Whether the object paints a fill (or a stroke): text by its rendering
// mode, a path by its painting operation, a group by any child.
bool xqVisHasFill(const XQVisual* v);
bool xqVisHasStroke(const XQVisual* v);
// The stroke width of a text or path object (second is the path's second
// stroke value, which paths here do not keep); other objects are left.
int xqVisSetStrokeWidth(XQPage* page, XQVisual* v, float width, float second);

// ---- Ranges, galleys, groups, flattening ----
struct XQGroupVisual;
// Document order from the first object to the last (to the page's end when
// the last is not met); with groupWide each object is its outermost group
// that acts as one object.
XQSelect* xqSelectOidRange(XQPage* page, uint32_t firstOid, uint32_t lastOid, int groupWide);
XQSelect* xqSelectVisualRange(XQPage* page, XQVisual* first, XQVisual* last, int groupWide);
// The page's galleys of the ids (unknown ids passed over).
XQSelect* xqSelectFromGalleyIds(XQPage* page, const int* ids, int n);
// Every group enclosing an object, nearest first.
XQSelect* xqSelectEnclosingGroups(const XQSelect* sel, XQPage* page);
// The objects with every group opened, all the way down (malloc'd); null
// for no entry (outCount left) or nothing found (outCount 0).
XQVisual** xqSelectFlatten(const XQSelect* sel, XQPage* page, int* outCount);

// ---- Rotation, skew, ink ----
// The single live object's rotation in degrees; 0 unless exactly one.
float xqSelectRotation(const XQSelect* sel);
// The single live object's skew in whole degrees, modulo 180.
int xqSelectSkew(const XQSelect* sel);
// The skew angle of a matrix in radians, its rotation taken out.
float xqMatrixSkewAngleOf(const float m[6]);
// Degrees rounded half away from zero, modulo 180 (the sign kept).
int xqSelectSkewOfAngle(double degrees);
// The union of the boxes, each grown by half its stroke's width; null when
// the page is not loaded.
XQRect* xqSelectGetInkBBox(const XQSelect* sel, int pageIndex, XQRect* out);
// May be selected by itself: not locked, hidden or deleted, and paints.
bool xqVisIsSelectable(XQPage* page, const XQVisual* v);
// The (skip+1)-th object in document order, other than after and accepted,
// whose box strictly overlaps the rectangle; null for none.
XQVisual* xqPageFindOverlapping(XQPage* page, XQVisual* after, const XQRect& rect, int skip,
                                bool (*accept)(XQVisual*));

// ---- Deleting ----
// Deletes the selected objects (one undo step named undoName with
// withUndo); outArea the union of their boxes within the page. The
// selection is emptied. 1, or 0 for an empty selection or a page not
// loaded.
// A text box in the selection goes whole (xqPageDeleteTextBoxes); the links
// and shapes over the other objects deleted go with them
// (xqTLMarksOverDeleted), named by xqDocNoteLeftBehind.
int xqSelectDelete(XQSelect* sel, int pageIndex, const char* undoName, XQRect* outArea, int withUndo);
// Deletes the text boxes whole as a step of the edit: every character
// each holds and the copies of its text the page drew again elsewhere;
// each leaves the page's list of boxes. The links, highlights, shapes and
// carets over their words go too; a stamp, text box or note over them
// stays. Those are named by xqDocNoteLeftBehind. keepUndo: the edit keeps
// undo (the annotations' changes follow it). 0 or the code; objects that
// are no text box, or no longer on the page, are passed over.
int xqPageDeleteTextBoxes(XQPage* page, const std::vector<XQVisual*>& boxes, XQUndoEdit& edit, bool keepUndo);
// What a warning calls an object deleted that is no text box ("a
// picture", "a form", "a drawing"), over which annotations may lie; null
// for a clipping path, whose deletion leaves what it clipped drawn.
const char* xqDeletedKindName(const XQVisual* v);
// Gives every path among the selection's leaves the painting operation, as
// one undo step. 0 or the code.
int xqSelectSetPaintOp(XQSelect* sel, int pageIndex, int op);
// Deletes the link and markup annotations over the selection's galleys.
int xqSelectDeleteAnnotsOverText(XQSelect* sel, int pageIndex);

// ---- Group builders ----
struct XQGroupAppendPair {
  XQPage* page = nullptr;
  XQGroupVisual* group = nullptr;
  XQVisual* last = nullptr;  // the object moved last
};
// A xqSelectForEach callback: moves the object into the pair's group as
// its last child; the group takes the first object's place.
int xqGroupAppendObject(XQVisual* object, void* pair);
void xqGroupAppendChild(XQGroupVisual* group, XQVisual* v);
void xqGroupSetFirstObject(XQGroupVisual* group, XQVisual* v);
void xqGroupFlattenInto(XQGroupVisual* group, std::vector<XQVisual*>& out);
void xqGroupRecomputeQuad(XQGroupVisual* group);

}  // namespace kyv::Qestra
