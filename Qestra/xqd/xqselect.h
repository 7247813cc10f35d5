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

struct XQSelect {
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQVisual*> objects;  // a removed object leaves a null entry
  int32_t count = 0;               // live entries
  uint32_t pageIndex = 0;
  uint8_t allowDuplicates = 0;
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

// ---- Region selection and edits of the selected objects ----
struct XQColour;
// Adds the visual (through its outermost closed group unless asIs).
int xqSelectAddVisual(XQSelect* sel, XQPage* page, XQVisual* v, int asIs);
// A selected visual leaves the selection (*removed 1), another joins it; a
// locked or hidden visual leaves the selection as it is.
int xqSelectToggle(XQSelect* sel, XQVisual* v, XQPage* page, int* removed, int asIs);
void xqSelectClear(XQSelect* sel);
// The page's paintable visible objects inside the rectangle, or with
// touching set every one that meets it, toggled into the selection.
int xqSelectInRegion(XQSelect* sel, XQPage* page, const XQRect* rect, int touching);
// The colour's channels as 0 to 255, and whether each is within 12 of the value.
void xqColourToRGBBytes(XQPage* page, const XQColour* colour, int* red, int* green, int* blue);
int xqColourNear(XQPage* page, const XQColour* colour, int red, int green, int blue);
// The fill (which 1) or stroke colour of every selected paintable object,
// as one undo step.
int xqSelectSetColour(XQSelect* sel, XQColour* colour, XQPage* page, int which);
// The line width of every filled or stroked selected object, as one undo step.
int xqSelectSetLineWidth(XQSelect* sel, float width, XQPage* page);

}  // namespace kyv::Qestra
