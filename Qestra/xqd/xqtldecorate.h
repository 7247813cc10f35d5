#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqvisual.h"

// Text decorations: a character's underline (slot 0) and strike-through
// (slot 1), set over selections and drawn again as thin filled rectangles
// when the page is written.
namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;
struct XQTextVisual;
struct XQTextSelection;

struct XQDecorationSlot {
  uint8_t on;
  uint8_t autoOffset;
  uint8_t autoThickness;
  uint8_t textColour;
  uint8_t mixed;
  uint8_t spanSpace;
  float offset;
  float thickness;
  float startExtension;
  float endExtension;
  ichar name[40];
  char uid[10];
  XQColour colour;
  int32_t sourceIndex;
};

struct XQDecoration {
  XQDecorationSlot slot[2];
};

// The automatic values for a font size: the underline's centre 0.0757 of
// the size below the baseline, the strike-through's a third above it, and
// a thickness of 0.0493 of the size.
float xqTLDecorationDefaultOffset(int kind, float size);
float xqTLDecorationDefaultThickness(float size);
size_t xqTLDecorationSize();
int xqTLDecorationOn(const XQDecoration* record, int kind);
int xqTLCharDecorationOn(const XQTextVisual* c, int kind);
// A new record: automatic offset and thickness, the text's colour.
void xqTLDecorationInit(XQDecoration* record);
XQDecoration* xqTLDecorationCopy(XQPage* page, const XQDecoration* record);
// Switches the character's decoration; the character gets a record of its
// own, so that one shared with another is never changed under it.
int xqTLCharSetDecoration(XQPage* page, XQTextVisual* c, int kind, int on);
// Over the selection's characters (spaces included); one undo step. The
// characters of a line whose rules a save does not draw (a column of a box
// that is not one of columns at the page's level, xqTLDecorationsDrawn)
// take no decoration switched on, and their codes go to *left (when
// given), each once, for the caller to say so. Switching off applies to
// them too.
int xqTLSelectSetDecoration(XQTextSelection* selection, int kind, int on, std::vector<uint32_t>* left = nullptr);
// Takes the underlines (left[0]) and strike-throughs (left[1]) off the
// characters of a box whose rules a save does not draw (xqTLDecorationsDrawn),
// as a paste into it may leave them: kept, the box would report text
// decorated that its saved page shows plain. Each character's codes go to
// `left`, each once, for the caller to say so. Nothing for a box whose rules
// are drawn. 0 or the error code.
struct XQGalley;
int xqTLBoxDropUndrawnDecorations(XQGalley* g, std::vector<uint32_t> left[2]);

struct XQMatrix;
// Slot 0's (1's) on, for enumeration callbacks.
int xqTLCharHasUnderline(const XQTextVisual* c);
int xqTLCharHasStrike(const XQTextVisual* c);
// Whether two records draw the same: the slots' on, and for a slot that is
// on its thickness, offset and colour unless automatic (within 0.0005).
int xqTLDecorationEqual(const XQDecoration* a, const XQDecoration* b);
// One field of a slot, which is then no longer mixed; the name (kind 1
// only) keeps at most 39 units.
void xqTLDecorationSetTextColour(XQDecoration* record, int kind, int value);
void xqTLDecorationSetAutoThickness(XQDecoration* record, int kind, int value);
void xqTLDecorationSetColour(XQDecoration* record, int kind, const XQColour* colour);
void xqTLDecorationSetThickness(XQDecoration* record, int kind, float value);
void xqTLDecorationSetName(XQDecoration* record, int kind, const ichar* name);
// Explicit thicknesses and offsets scale with the matrix's y scale, the
// extensions with its x scale.
void xqTLDecorationScale(XQDecoration* record, const XQMatrix* matrix);
// Slot kind of a new record (free()) holds the values the selected
// characters share and, in mixed, those they do not (0x01 colour, 0x02
// offset, 0x04 thickness, 0x08 on, 0x10 automatic offset, 0x20 automatic
// thickness, 0x40 text colour, 0x80 name).
XQDecoration* xqTLSelectGetCommonDecoration(XQTextSelection* selection, int kind);
// Slot kind of the record to every selected character, the mixed fields
// left as each character has them (0x08: nothing switched on or off, and
// characters without a record left alone). One undo step.
int xqTLSelectApplyDecoration(XQTextSelection* selection, const XQDecoration* record, int kind);
// With a source record, every selected character takes a copy of it;
// without, as xqTLSelectSetDecoration.
int xqTLSelectSetDecorationFrom(XQTextSelection* selection, int kind, int on, const XQDecoration* source);

// One line to draw: its rectangle (content space) and colour. A line of
// text that does not run left to right up the page (turned with its page,
// upside down, mirrored) has its line drawn as the four corners, the
// rectangle then their bounds.
struct XQDecorationPath {
  XQRect rect;
  XQColour colour;
  int kind = 0;  // 0 underline, 1 strike-through
  bool turned = false;
  XQPoint corner[4]{};  // when turned: along the line from its start, under then over
  // Whether a character of the font's own lies under it; a redaction bar
  // lies over spaces of the control font alone.
  bool overGlyphs = true;
};
// The decoration lines of a text line: one per run of characters with the
// same decoration on, from the run's first glyph to its last (a trailing
// blank only when the decoration spans spaces). A column's run down
// beside its glyphs on their right, or through their middle.
void xqTLDecorationPathsForLine(XQTextLine* line, std::vector<XQDecorationPath>& out);
// Drawn decorations of the chain's galley text become its characters' own: a
// straight line or thin rectangle that lies under (or through) a run of
// upright characters, as an underline or strike-through drawn with its
// words, is taken off the page and set on those characters (its
// thickness, colour, offset and ends), to be drawn again with them. One
// undo step; *taken (when given) the number of lines taken. 0, or the
// code of a failure, which changes nothing. Nothing is taken while the
// decoration setting is off, or on a page of more than 10,000 painted
// objects.
//
// A scan (when given) carries what was gathered from the page from one
// galley's call to the next of the same page, so that a page of many
// galleys is walked once: give each page's galleys one scan of their own,
// made while they are made, and no other change to the page's drawings.
struct XQDecorationScan {
  std::shared_ptr<void> state;
};
int xqTLComputeDecorations(XQTextLine* line, int* taken = nullptr, XQDecorationScan* scan = nullptr);
// Visuals the calls above walked to count a page's painted objects, so far
// on this thread: a measure of their work.
int64_t xqTLDecorationVisualsCounted();

// The page's drawings over its columns of vertical writing (a redaction
// bar read back from a save) are the page's, written where the content has
// them whatever an edit does to the columns' glyphs, which are written
// glyph by glyph. Called after an edit (by the command server after each
// command, and by a page's commit before it writes): a drawing whose
// glyphs about it the edit moved all alike, none come in, is moved with
// them (and marked changed); one whose glyphs moved apart, or all went, is
// noted as left behind (xqDocNoteLeftBehind), naming the page and the box,
// once, and no longer followed. The document's form does each page it
// holds.
struct XQDoc;
void xqPageFollowColumnMarks(XQPage* page);
void xqDocFollowColumnMarks(XQDoc* doc);

struct XQGalley;
// The decoration lines of the galley's own lines, in order.
void xqTLDecorationPathsForGalley(XQGalley* galley, std::vector<XQDecorationPath>& out);
// The decoration lines of every galley of the page, galley by galley in
// page order, each galley's lines in order: what a save draws after the
// galleys' text.
void xqTLDecorationPathsForPage(XQPage* page, std::vector<XQDecorationPath>& out);

}  // namespace kyv::Qestra
