#pragma once
// The annotations that sit on a galley's text: before an edit each link
// or markup annotation over the galley remembers the run of characters it
// covers; the edit adjusts the run, and after reflow the annotation's
// rectangle or quadrilateral is fitted to the run's new place. A link
// that now spans several lines becomes one annotation per line.
#include <cstdint>
#include <vector>

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQRect;
struct XQTextLine;
struct XQTextSelection;
struct XQTextVisual;

struct XQTextAnnotRef {
  SDF::Obj* annot;
  int32_t quadIndex;  // in /QuadPoints; 0 for an annotation of its rectangle
  XQGalley* galley;
  XQTextLine* line;  // where the run started
  XQTextVisual* firstChar;
  XQTextVisual* lastChar;
  int32_t firstPos, lastPos;      // galley positions
  int32_t firstIndex, lastIndex;  // indexes within their lines
  uint8_t moved;    // refit after reflow
  uint8_t removed;  // the run was deleted
};

// The galley position of a character (every character of the galley's
// lines counts, from 0), or -1.
int32_t xqTLGalleyCharIndex(XQGalley* galley, const XQTextVisual* c);
// The character at a galley position with its line and index; null past
// the end.
XQTextVisual* xqTLGalleyCharAtPos(XQGalley* galley, int32_t pos, XQTextLine** line, int* index);

// The references of the annotations over the galley, or null (count 0);
// *error gets the code (0 when there are simply none).
XQTextAnnotRef* xqGalleyloadTextAnnotArray(XQPage* page, XQGalley* galley, int* error, int* count);
// Keeps them in the galley; 0 or the code.
int xqGalleyLoadTextAnnots(XQPage* page, XQGalley* galley);
// Loads, then marks moved the references whose run holds a character of
// the selection.
int xqGalleyLoadTextAnnotsForSelection(XQPage* page, XQGalley* galley, XQTextSelection* selection);
// Marks moved the references whose run meets the paragraphs the
// selection spans (each paragraph once).
void xqGalleyMarkTextAnnotsInParas(XQGalley* galley, XQTextSelection* selection);
// After `count` characters were deleted at galley position pos (the
// selection that was deleted may be null), or inserted there.
void xqGalleyTextAnnotsAfterDelete(XQTextLine* edit_line, XQGalley* galley, int count, XQTextSelection* selection,
                                   int32_t pos);
void xqGalleyTextAnnotsAfterInsert(XQTextLine* edit_line, XQGalley* galley, int count, int32_t pos);
// Refits moved references and removes deleted ones; 0 or the code.
int xqGalleyApplyTextAnnots(XQPage* page, XQGalley* galley);
// Applies, then forgets the references.
int xqGalleyFinishTextAnnots(XQPage* page, XQGalley* galley);

// A page-level copy of the annotation over the rectangle (content space),
// appended to the page's annotations; both carry the "GroupID" group. Null
// on failure.
SDF::Obj* xqAnnotCopyToRect(XQPage* page, SDF::Obj* annot, const XQRect& r, int32_t group,
                            const XQTextLine* line = nullptr);
// A link whose rectangle was `was` before its words moved keeps a look that
// fits its present rectangle: its own appearance while that shows as drawn
// (the rectangle kept its size, or the appearance is of the new size),
// else its border drawn anew into a new stream, or none where it has no
// border; viewers would stretch the old one into the new rectangle. True
// when the appearance changed.
bool xqLinkFitLook(SDF::Obj* link, const XQRect& was);
// The group id an annotation's line copies share: its own, or one above
// every id on the page.
int32_t xqAnnotLineGroupId(XQPage* page, SDF::Obj* annot);

int transformLinkAfterReflow(XQPage* page, XQTextAnnotRef* ref);
int xqAnnotFitToChars(XQPage* page, XQTextAnnotRef* ref, XQTextVisual* first, XQTextVisual* last);
// Quadrilateral k becomes the rectangle, its corners lying on it as they
// lay on the old one's box (a line read up or down the page keeps the
// text's own order: upper-left, upper-right, lower-left, lower-right of
// the text); the rectangle the union of all quadrilaterals. 19 when
// /QuadPoints has no quadrilateral k.
int updateAnnotQuadPointsAndRect(SDF::Obj* annot, int k, const XQRect& rect);
// The quadrilateral over characters from..to of the line (content space)
// as /QuadPoints holds one: upper-left, upper-right, lower-left and
// lower-right of the text's own direction, so that a line set aslant (a
// scan's words) or running up or down the page is covered as it runs.
// Along the line from the first glyph's start to the last one's end;
// across it the line's own height where the line runs level as the page
// is shown (links of one line line up), no further than a fifth of the
// glyphs' own height past them, else the glyphs' own. False where the
// line has no direction to go by.
bool xqTLLineRunQuad(XQTextLine* line, int from, int to, float out[8]);
// The rectangle that bounds such a quadrilateral.
XQRect xqQuadBounds(const float q[8]);
// Quadrilateral k of the annotation's /QuadPoints takes its corners in the
// text order of the line it lies over (a box turned by a matrix turns its
// text, not the order of the corners it had); nothing where the line or
// the quadrilateral gives no order.
void xqAnnotQuadAlongLine(SDF::Obj* annot, int k, const XQTextLine* line);
// The link's /QuadPoints become that one quadrilateral.
void xqLinkPutQuad(SDF::Obj* link, const float q[8]);
// The annotation's /QuadPoints, where it has them, follow its rectangle
// from `was` to `now`: each point at the same place of the rectangle, in
// a new array, all inside `now`.
void xqAnnotQuadsFollowRect(SDF::Obj* annot, const XQRect& was, const XQRect& now);
// The complete quadrilaterals of a markup annotation's /QuadPoints (0
// without one), and the box of quadrilateral k.
int xqAnnotQuadCount(SDF::Obj* annot);
XQRect xqAnnotQuadBox(SDF::Obj* annot, int k);
// /QuadPoints becomes one quadrilateral a rectangle, the corners of each
// lying as those of the quadrilateral it takes the place of (the last
// where there are more now), the rectangle their union. An
// appearance of its own goes along: where the words were only moved, or
// moved and scaled alike, the rectangle is mapped as they were and the
// appearance kept; otherwise it is drawn again over the quadrilaterals in
// the annotation's colour and opacity. 19 for no rectangle; 35, the
// annotation as it was, when it has no colour to be drawn in.
int xqAnnotSetQuads(SDF::Obj* annot, const std::vector<XQRect>& rects,
                    const std::vector<const XQTextLine*>* lines = nullptr);
// A markup annotation's appearance drawn again over its quadrilaterals in
// its own colour and opacity, as a new stream; 0 (nothing done without
// one), or 35 with the old appearance kept when it cannot be drawn.
int xqAnnotRedrawMarkup(SDF::Obj* annot);
bool xqTLLineInSelection(XQTextLine* line, XQTextSelection* selection);

}  // namespace kyv::Qestra
