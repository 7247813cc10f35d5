#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Text selections: a run of characters of one chain of text lines, named by
// its first and last character (inclusive), so that it survives edits
// elsewhere in the text; its positions are found again on every use. The
// copies, deletion, text and attribute changes made over a selection.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;
struct XQVisual;
struct XQColour;
struct XQRect;

struct XQTextSelection {
  XQTextLine* line;  // holds the first character
  XQTextVisual* first;
  XQTextVisual* last;
  int32_t count;
};

// ---- Positions ----
// The character's line and index, searching the chain of from's galley
// from that galley's first line, then the rest of the chain.
bool xqTLFindObject(XQTextLine* from, const XQTextVisual* c, XQTextLine** line, int* index);
// The next (previous) position across lines, empty lines passed over;
// false, the position unchanged, at the chain's end (start).
bool xqTLNextPos(XQTextLine** line, int* index);
bool xqTLPrevPos(XQTextLine** line, int* index);

// ---- Creation (free with xqTLSelectFree) ----
XQTextSelection* xqTLCreateSelection(XQTextLine* line, XQVisual* a, XQVisual* b);
// From the first character's position to the last's (inclusive).
XQTextSelection* xqTLSelectionFromPositions(XQTextLine* lineA, int indexA, XQTextLine* lineB, int indexB);
XQTextSelection* xqTLParaSelection(XQTextLine* line);
XQTextSelection* xqTLChainSelection(XQTextLine* line);
XQTextSelection* xqTLWordSelection(XQTextLine* line, int index);
XQTextSelection* xqTLSelectDup(const XQTextSelection* selection);
void xqTLSelectFree(XQTextSelection* selection);

// ---- Queries ----
int xqTLSelectCount(XQTextSelection* selection);
bool xqTLSelectGetStart(XQTextSelection* selection, XQTextLine** line, int* index);
// The position after the last character (on it when it ends the chain).
bool xqTLSelectGetEnd(XQTextSelection* selection, XQTextLine** line, int* index);
int xqTLSelectIsValid(XQTextSelection* selection);
bool xqTLSelectIsSingleLine(XQTextSelection* selection);

// ---- Enumerations ----
// 0 when the walk ended; a callback that stops it answers its own error,
// or 31 ("Cancel") when it reported none.
using XQTLCharFn = int (*)(XQTextVisual* c, XQTextLine* line, int index, void* data);
using XQTLLineFn = int (*)(XQTextLine* line, void* data);
int xqTLSelectEnumChars(XQTextSelection* selection, XQTLCharFn fn, void* data);
int xqTLSelectEnumLines(XQTextSelection* selection, XQTLLineFn fn, void* data);

// ---- Content ----
struct XQTextCopy {
  int32_t kind;  // 1
  int32_t count;
  int32_t duplicate;
  char copyId[20];
  XQTextVisual* chars[1];  // count entries
};
// The selected characters other than soft hyphens (free()), or null.
XQTextCopy* xqTLCopy(XQTextSelection* selection);
// The copy, then the selection deleted; a deletion that fails puts the
// text back and answers null with its error.
XQTextCopy* xqTLSelectCut(XQTextSelection* selection);
void xqTLCopySetMoved(XQTextCopy* copy);
ichar* xqTLCopyGetText(const XQTextCopy* copy);
// The selection's text without soft hyphens (free()), or null.
ichar* xqTLSelectGetText(XQTextSelection* selection);
// Deletes the selected characters; paragraphs joined take the dictionary
// of the paragraph end that now closes them. One undo step.
int xqTLSelectDelete(XQTextSelection* selection);
// The union of the selected lines' boxes on the page (display space).
int xqTLSelectGetBounds(XQTextSelection* selection, XQRect* rect, int pageIndex);

// ---- Attributes ----
// The fill colour of the selected printing characters; convert keeps each
// character's colour family (an RGB colour on grey text becomes grey).
int xqTLSelectSetColour(XQTextSelection* selection, XQColour* colour, int convert);
int xqTLSelectSetStrokeColour(XQTextSelection* selection, XQColour* colour, int convert);
// The size of the selected characters, in points (0.5 to 4000); the
// selection's paragraphs reflow.
int xqTLSelectSetFontSize(XQTextSelection* selection, float size);
int xqTLSelectSetFont(XQTextSelection* selection, PDF::YzvFont* font);
// Added character spacing in points, horizontal scale in percent and
// baseline rise in points.
int xqTLSelectSetCharSpacing(XQTextSelection* selection, float spacing);
int xqTLSelectSetHScale(XQTextSelection* selection, float percent);
int xqTLSelectSetRise(XQTextSelection* selection, float rise);
// A font or rise of each selected character, in one step with one reflow:
// for a run of characters that each want their own (a pasted text's bold
// and italic faces). The function gives a character's font, or null to keep
// it; a character the font cannot show keeps its own. The rise function
// answers false to keep the character's rise, else sets *rise in points.
using XQTLFontOfFn = PDF::YzvFont* (*)(const XQTextVisual* c, void* data);
using XQTLRiseOfFn = bool (*)(const XQTextVisual* c, void* data, float* rise);
int xqTLSelectSetFontEach(XQTextSelection* selection, XQTLFontOfFn fontOf, void* data);
int xqTLSelectSetRiseEach(XQTextSelection* selection, XQTLRiseOfFn riseOf, void* data);
// The common size of the selection's printing characters, 0 when they differ.
float xqTLSelectGetFontSize(XQTextSelection* selection);
// The common fill colour into out: true when one colour holds for all.
bool xqTLSelectGetColour(XQTextSelection* selection, XQColour* out);

}  // namespace kyv::Qestra

namespace kyv::Qestra {

struct XQPage;

// The copy as an HTML fragment: paragraphs, line breaks and spans of
// family, weight, style, size and colour with the paragraph's settings,
// superscripts and subscripts. Text and attribute values are escaped;
// only elements that are open are closed, so an empty copy gives the empty
// text. free(); null when it cannot be made.
ichar* xqTLCopyGetHTML(const XQTextCopy* copy, XQPage* page);

}  // namespace kyv::Qestra
