#pragma once
#include <cstdint>
#include <memory>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// Annotation items: one record per supported annotation of a page, read
// from its annotation dictionaries on first use, with the classes and the
// look-ups the editing commands need.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;
struct XQVisual;

struct XQAnnotItem {
  uint8_t kind;
  XQRect rect;
  XQRect origRect;
  int32_t flags;
  SDF::Obj* annot;
  uint8_t open;
  ichar* title;     // free()
  ichar* contents;  // line ends normalised to CR
  ichar* subject;
  char modDate[64];
  char iconName[64];
  XQRect popupRect;
  SDF::Obj* popup;
  XQVisual* appearance;
  XQRect appearanceBox;
  float textColour[3];
  int32_t appearanceBoxValid;
  XQRect origIconRect;
  float extraColour[3];
  float colour[3];
  float origColour[3];
  int32_t pageIndex;
  float scaleX, scaleY;
  float opacity, origOpacity;
  XQAnnotItem* next;
};

// The kind code of a /Subtype name (0 for none or an unknown one).
int xqAnnotKindFromSubtype(const char* name);
bool xqAnnotIsMarkupName(const char* subtype);
bool xqAnnotIsShape(const char* subtype);
// Builds the item of one annotation dictionary in front of head. A /C with
// fewer than three numbers is ignored (the colour stays black); a damaged
// dictionary gives head back without an item; null only when memory runs
// out, the items given staying as they were.
XQAnnotItem* parseTextAnnot(XQPage* page, SDF::Obj* annot, XQAnnotItem* head, int kind);
void xqAnnotItemsFree(XQAnnotItem* list);
// The visuals standing for the item's appearance (made outside the
// engine), or null.
XQVisual* xqAnnotItemGetAppearance(XQAnnotItem* item);
// appearanceBox becomes the union of the boxes of the appearance's
// paintable objects (an empty box for none), and appearanceBoxValid 1.
void xqAnnotItemRefreshAppearanceBox(XQAnnotItem* item);
// The colour the appearance draws in, for items other than Text notes: the
// last stroked path's stroke colour and width, unless a filled text object
// comes first, whose fill colour ends the search. *found 0 (colour black)
// when nothing gives one; *width starts at 1.
void xqAnnotItemAppearanceColour(XQAnnotItem* item, float colour[3], int* found, float* width);
// Reads the page's items once (links, popups and widgets are not items).
int xqPageLoadAnnotItems(XQPage* page);
XQAnnotItem* xqPageGetAnnotItems(XQPage* page);
void xqPageDropAnnotItems(XQPage* page);
int xqPageAnnotCount(XQPage* page);
SDF::Obj* xqPageGetAnnot(XQPage* page, int index);
int xqPageAnnotIndex(XQPage* page, SDF::Obj* annot);
// The annotation's index in base 62 ("A" is 0, 62 is "BA"); out holds 8 bytes.
int xqAnnotGetOidStr(XQPage* page, SDF::Obj* annot, char* out);
// "Note" 1 ... "Paragraph" 7; 1 when absent or unknown.
int xqAnnotIconIndex(SDF::Obj* annot);

// ---- One annotation dictionary ----
struct XQDoc;
struct XQRect;
// The /Subtype name, or null.
const char* xqAnnotGetSubtype(SDF::Obj* annot);
// Highlight, Underline, StrikeOut, Squiggly or Caret.
bool xqAnnotIsMarkup(SDF::Obj* annot);
// The /S of its /A, "GoTo" for a /Dest; null (35 when it is not an
// annotation or, without /Type, not a link; 12 without a destination or
// action).
const char* xqAnnotGetActionType(SDF::Obj* annot);
// Its action is a link's: GoTo, GoToR, URI, Launch or one of the engine's
// "Qestra ... Box" actions.
bool xqAnnotIsLinkLike(SDF::Obj* annot);
// /Rect as a normalised rectangle; false without four numbers.
bool xqAnnotGetRect(SDF::Obj* annot, XQRect* out);
// Into its "R" array when it has one, else into /Rect. 0.
int xqAnnotSetRect(SDF::Obj* annot, const XQRect& rect);
// The box of the four points from index first of a QuadPoints array.
bool xqAnnotQuadBBox(SDF::Obj* quadPoints, int first, XQRect* out);
// The /URI of its /A (malloc'd), or null; 35 for no annotation.
char* xqAnnotGetURI(SDF::Obj* annot);
int xqAnnotHasURI(SDF::Obj* annot);
// "GroupID", 0 when absent.
int32_t xqAnnotGetGroupId(SDF::Obj* annot);
void xqAnnotSetGroupId(XQDoc* doc, SDF::Obj* annot, int32_t id);

// ---- Page annotations ----
// A new annotation dictionary (/Type /Annot, an empty /Rect) appended to the
// page's /Annots; null with the code.
SDF::Obj* xqPageNewAnnot(XQPage* page);
// A copy of the annotation on the page, mapped onto the rectangle; the two
// share a "GroupID" (the original's object key when it had none). 0 or the
// code.
int xqAnnotCopyToRect(XQPage* page, SDF::Obj* annot, const XQRect& rect);
// Removes the annotation at the index: 19 outside /Annots.
int xqPageDeleteAnnot(XQPage* page, int index);
// Takes the annotation off the page's /Annots: 0, or 15 when it is not
// there. With `undo`, that receives the record an edit keeps to put it
// back where it stood (a direct dictionary becomes an indirect object
// first, so that it outlives its place in the array).
struct XQUndoAction;
int xqPageTakeAnnot(XQPage* page, SDF::Obj* annot, std::unique_ptr<XQUndoAction>* undo);
// The record an edit keeps of an annotation it put on the page: undoing
// takes it off again, redoing puts it back where it was. Null when the
// annotation is not on the page.
std::unique_ptr<XQUndoAction> xqUndoAnnotAdded(XQPage* page, SDF::Obj* annot);
// Removes the link-like annotations (with includeMarkup the markup ones
// too) whose rectangle meets the rectangle, last first. 0.
int xqPageDeleteAnnotsInRect(XQPage* page, const XQRect& rect, int includeMarkup);
// Those annotations over the box, in page order (malloc'd), or null with 0.
SDF::Obj** xqPageGetLinkAnnotsFromBBox(XQPage* page, const XQRect& bbox, int* outCount, int includeMarkup);
// The link over the box sharing most of it, when it covers more than
// minPercent of the box (the first of equals); with uriOnly only URI links.
SDF::Obj* xqPageFindLinkInBBox(XQPage* page, const XQRect& bbox, float minPercent, int* outIndex, int uriOnly);
// The last link whose rectangle is the rectangle within 0.0005; null and -1.
SDF::Obj* xqPageFindLinkByRect(XQPage* page, const XQRect& rect, int* outIndex);
// The page's item of the dictionary, by object key: 35 for a direct
// dictionary, 15 for none.
XQAnnotItem* getXQAnnotFromDict(XQPage* page, SDF::Obj* annot);
// Removes the links (and markup) over the visual's box.
int xqDeleteAnnotsOverObject(XQPage* page, XQVisual* v, int includeMarkup);

}  // namespace kyv::Qestra
