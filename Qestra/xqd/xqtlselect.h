#pragma once
#include <cstdint>
#include <vector>

#include "Qestra/global/WideChar.h"

// Text selections: a run of characters of one chain of text lines, named by
// its first and last character (inclusive), so that it survives edits
// elsewhere in the text; its positions are found again on every use. The
// copies, deletion, text and attribute changes made over a selection.
namespace kyv::PDF {
class YzvFont;
}
namespace kyv::SDF {
class Obj;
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
// The character's line and index, searching from's chain from from on,
// then from its galley's first line, then the rest of the chain.
bool xqTLFindObject(XQTextLine* from, const XQTextVisual* c, XQTextLine** line, int* index);
// Lines the finds have looked through so far, over the process.
int64_t xqTLFindObjectLineVisits();
// The next (previous) position across lines, empty lines passed over;
// false, the position unchanged, at the chain's end (start).
bool xqTLNextPos(XQTextLine** line, int* index);
bool xqTLPrevPos(XQTextLine** line, int* index);

// ---- Creation (free with xqTLSelectFree) ----
XQTextSelection* xqTLCreateSelection(XQTextLine* line, XQVisual* a, XQVisual* b);
// From the first character's position to the last's (inclusive).
XQTextSelection* xqTLSelectionFromPositions(XQTextLine* lineA, int indexA, XQTextLine* lineB, int indexB);
// The characters read from index readingA of lineA to readingB of lineB
// (inclusive, in reading order: xqTLLineReadingOrder), lineB being lineA
// or after it: from the first of them as shown to the last. Null with 19
// when they do not stand together as shown, so that no command takes in
// characters it was not given: a range over both directions of a line, or
// over a line's end in text read right to left, stands in pieces.
XQTextSelection* xqTLSelectionFromReading(XQTextLine* lineA, int readingA, XQTextLine* lineB, int readingB);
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
// The same visit for callbacks that put characters after the one they are
// given: each line's array is read afresh, up to the line's last character
// as it stood (the selection's last on its line). fn may be null.
int xqTLSelectEnumCharsLive(XQTextSelection* selection, XQTLCharFn fn, void* data);
// Each paragraph the selection touches with a dictionary: its last line and
// its dictionary.
using XQTLParaDictFn = int (*)(XQTextLine* lastLine, SDF::Obj* dict, void* data);
int xqTLSelectEnumParaDicts(XQTextSelection* selection, XQTLParaDictFn fn, void* data);
// Each paragraph the selection touches: its selected characters without
// soft hyphens (up to the position after the last character) and the index
// of the last of them. The array lives for the call.
using XQTLParaTextFn = int (*)(XQTextVisual** chars, int lastIndex, void* data);
int xqTLSelectEnumPara(XQTextSelection* selection, XQTLParaTextFn fn, void* data);

// ---- Whole galleys, the chain's text, boxes and points ----
struct XQGalley;
struct XQPage;
struct XQPoint;
// From the start of the first character's paragraph to the end of the
// last character's; null when either is not found.
XQTextSelection* xqTLSelectExtendToParas(XQTextSelection* selection);
// Every line of the line's galley.
XQTextSelection* xqTLGalleySelection(XQTextLine* line);
// The galley's lines n to m (line n alone when there is no line m).
XQTextSelection* xqTLGalleyLinesSelection(XQGalley* galley, int n, int m);
// The whole chain but its final mark (a last line of two keeps both).
XQTextSelection* xqTLChainTextSelection(XQTextLine* line);
// From the line's start to the end of its galley.
XQTextSelection* xqTLSelectToGalleyEnd(XQTextLine* line);
// The galley's characters whose boxes match the two boxes (top, bottom
// and the near side within 0.5, the far side within 0.5 or inside), or
// hold the two points; null with 15 when either is missing.
XQTextSelection* xqTLSelectionFromGalleyAndBBoxes(XQPage* page, XQGalley* galley, const XQRect& firstBox,
                                                  const XQRect& lastBox);
XQTextSelection* xqTLSelectionFromGalleyAndPoints(XQPage* page, XQGalley* galley, XQPoint firstPoint, XQPoint lastPoint);
// Marks the lines from the selection's first to its last character's line
// changed; that last line, or null.
XQTextLine* xqTLSelectMarkLinesChanged(XQTextSelection* selection);
// Fills the record with n characters from the position (n < 0: -n ending
// there; 0: the line's first character, none counted). Nothing for a null
// record or an empty line.
void xqTLSelectSetFromCount(XQTextSelection* selection, XQTextLine* line, int index, int n);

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
// The copy's identifier (null for no copy); a new one of 19 characters
// from the random-name alphabet.
char* xqTLCopyGetId(XQTextCopy* copy);
void xqTLCopyNewId(XQTextCopy* copy);

// ---- What a selection names ----
// One box per selected line on the page (display space, a galley's boxes
// not overlapping), malloc'd; null with count 0 for none.
XQRect* xqTLSelectionGetBBoxes(XQTextSelection* selection, int pageIndex, int* count);
// The field id of each run of characters of one id (-1 outside fields),
// in text order, malloc'd; null when the selection's ends are lost.
int32_t* xqTLSelectionGetFieldIDs(XQPage* page, XQTextSelection* selection, int* count);
// The galleys of the runs of characters of one galley id, malloc'd; null
// with count 0 for none.
XQGalley** xqTLSelectGetGalleyIds(XQTextSelection* selection, int* count);
// Those galleys' ids ("3,7") or object identifiers, malloc'd; null for none.
char* xqTLSelectGalleyIdList(XQTextSelection* selection);
char* xqTLSelectGalleyOIDList(XQTextSelection* selection);
// Sets the key in every selected character's attribute dictionary, or
// removes it for a value that says nothing (null, the empty name or
// string, false, 0). A changed character takes a changed copy of its
// dictionary: characters outside the selection keep theirs. 0 or the code.
int xqTLSelectSetExtraAttribute(XQTextSelection* selection, const char* key, SDF::Obj* value);
// The chain's control characters hidden (and no character marked as new
// text), or, with the engine's NewTextMark setting on, shown with every
// character marked new.
void xqTLHideControlChars(XQTextLine* line);
void xqTLShowControlChars(XQTextLine* line);
// The selection's text without soft hyphens (free()), or null; nor with
// the characters of `dropped` (may be null).
ichar* xqTLSelectGetText(XQTextSelection* selection, const std::vector<const XQTextVisual*>* dropped = nullptr);
// The same text in reading order: each line's selected characters as the
// line reads (xqTLLineReadingOrder), line after line.
ichar* xqTLSelectGetReadingText(XQTextSelection* selection,
                                const std::vector<const XQTextVisual*>* dropped = nullptr);
// The hyphen ending the line where it breaks a word that goes on at the
// next line's start (the layout's "compre-" over "hensive", not the
// author's "well-" over "known"), told as the translation export tells
// it; null for any other line end. A hyphen the engine marked soft is no
// text already and is not this one.
const XQTextVisual* xqTLLayoutHyphenAtEnd(XQTextLine* line);
// Those hyphens of the lines whose end the selection holds, in order.
std::vector<const XQTextVisual*> xqTLSelectLayoutHyphens(XQTextSelection* selection);
// The selection's first character read: its line and its index there in
// reading order.
bool xqTLSelectGetReadingStart(XQTextSelection* selection, XQTextLine** line, int* reading);
// Deletes the selected characters; paragraphs joined take the dictionary
// of the paragraph end that now closes them. One undo step.
int xqTLSelectDelete(XQTextSelection* selection);
// The union of the selected lines' boxes on the page (display space).
int xqTLSelectGetBounds(XQTextSelection* selection, XQRect* rect, int pageIndex);

// ---- Attributes ----
// A change of each selected character (control characters aside, spaces
// too with withSpaces) as one undo step: fn changes the character, the
// text after a character that grew moves on by its growth, the lines are
// measured again and, with reflow, the paragraphs reflow. 0 or the first
// code fn or the reflow answers; a failure takes the change back.
using XQTLCharChangeFn = int (*)(XQTextVisual* c, XQTextLine* line, void* data);
// The size a character is shown at, in points: its text space unit as
// drawn (the font size times the text matrix's scale), which is what the
// size queries report; the font size alone when that is unknown. A file
// that writes "1 Tf" and puts the size in its text matrix has a font size
// of 1 and text of any size.
float xqTLCharShownSize(const XQTextVisual* c);
// One character to the size it is shown at (points): its matrix and font
// size scaled by the new size over the shown one, its rise kept as high,
// its glyphs laid out again. Nothing for a size not above 0.
void xqTLCharScaleToSize(XQTextVisual* c, float size);
int xqTLSelectChangeChars(XQTextSelection* selection, const char* undoName, XQTLCharChangeFn fn, void* data, int reflow,
                          int withSpaces);
// The fill colour of the selected printing characters; convert keeps each
// character's colour family (an RGB colour on grey text becomes grey).
int xqTLSelectSetColour(XQTextSelection* selection, XQColour* colour, int convert);
int xqTLSelectSetStrokeColour(XQTextSelection* selection, XQColour* colour, int convert);
// The size the selected characters are shown at, in points (0.5 to 4000;
// xqTLCharShownSize), their spaces with them; the selection's paragraphs
// reflow.
// reflow false: the lines are not set again, each character left at its
// pen (the caller places them).
// `keepMarks` false: raised and lowered marks among the text take the size
// as well (text whose style gives every character its size).
// `asked`: the size is one a command asked for, the text's own from then
// on: a box a fit set smaller takes its text as shown for its own (its
// scale 1), so that no later fit, starting again from the text's own
// size, sets the size asked for larger.
int xqTLSelectSetFontSize(XQTextSelection* selection, float size, bool reflow = true, bool keepMarks = true,
                          bool asked = false);
// Every selected character in the font, encoded in it anew, when the font
// shows them all (a pair of surrogates by the one value it stands for);
// else nothing changes and 19 names the first character it lacks.
int xqTLSelectSetFont(XQTextSelection* selection, PDF::YzvFont* font);
// Added character spacing in points, horizontal scale in percent and
// baseline rise in points.
int xqTLSelectSetCharSpacing(XQTextSelection* selection, float spacing);
// The word spacing of the selected characters, as the character spacing above.
int xqTLSelectSetWordSpacing(XQTextSelection* selection, float spacing);
int xqTLSelectSetHScale(XQTextSelection* selection, float percent);
int xqTLSelectSetRise(XQTextSelection* selection, float rise);
// The fill or the stroke of every character that has one taken out of its
// rendering mode (a character filled only becomes invisible).
int xqTLSelectRemoveColour(XQTextSelection* selection);
int xqTLSelectRemoveStrokeColour(XQTextSelection* selection);
// Character and word spacing in thousandths of each character's size (the
// second value for characters of Type 3 fonts); the paragraphs reflow.
int xqTLSelectSetCharSpace(XQTextSelection* selection, float value, float type3Value);
int xqTLSelectSetWordSpace(XQTextSelection* selection, float value);
// The stroke width, with the characters stroked (and filled when they were).
int xqTLSelectSetStrokeWidth(XQTextSelection* selection, float width);
// Sets the key in the dictionary of every paragraph the selection touches
// whose inherited value differs; a style without a "Parent" is derived
// first, so that other paragraphs sharing it keep theirs. relayout 1
// reflows. 0 or the code.
int xqTLSelectSetParaEntry(XQTextSelection* selection, const char* key, SDF::Obj* value, int relayout);
// Stamps those paragraphs with the page's change index ("CI") and marks
// the selection's characters modified.
int xqTLSelectStampParas(XQTextSelection* selection, int relayout);
// 1 with the value when every character's character (word) spacing in
// thousandths of its size, rounded, is the first one's; else 0.
int xqTLSelectGetCommonCharSpace(XQTextSelection* selection, float* value);
int xqTLSelectGetCommonWordSpace(XQTextSelection* selection, float* value);
// The mean character and word spacing in thousandths and, with both
// deviation pointers, the mean absolute deviations. 0.
int xqTLSelectGetAverageSpacing(XQTextSelection* selection, float* charAverage, float* wordAverage, float* charDeviation,
                                float* wordDeviation);
// The stroke width shared by every printing character of the character's
// chain (spaces and control characters aside), -1 when they differ; 0 with 35 when the
// character is in no galley's chain.
float xqTLGetCommonStrokeWidth(XQTextVisual* character);
// The first character's attribute when every character (paragraph ends
// aside) holds an equal one; else null.
SDF::Obj* xqTLSelectGetCommonExtraAttribute(XQTextSelection* selection, const char* key);
int xqTLSelectContainsChar(XQTextSelection* selection, const XQTextVisual* character);
// The last character of the run from the character on, in the selection,
// on its line and in its font; null when the walk does not meet it.
XQTextVisual* xqTLSelectSameFontRunEnd(XQTextSelection* selection, XQTextVisual* character);
// A font or rise of each selected character, in one step with one reflow:
// for a run of characters that each want their own (a pasted text's bold
// and italic faces). The function gives a character's font, or null to keep
// it; a character the font cannot show keeps its own. With evenSame a
// character given its own font is encoded in it anew, as
// xqTLSelectSetFont does. The rise function answers false to keep the
// character's rise, else sets *rise in points. With withSpaces the word
// spaces are asked too (a space the font has no code for keeps its own).
using XQTLFontOfFn = PDF::YzvFont* (*)(const XQTextVisual* c, void* data);
using XQTLRiseOfFn = bool (*)(const XQTextVisual* c, void* data, float* rise);
int xqTLSelectSetFontEach(XQTextSelection* selection, XQTLFontOfFn fontOf, void* data, bool evenSame = false,
                          bool withSpaces = false);
// 1 when the font shows every printing character of the selection, else 0.
int xqTLSelectFontShowsAll(XQTextSelection* selection, PDF::YzvFont* font);
int xqTLSelectSetRiseEach(XQTextSelection* selection, XQTLRiseOfFn riseOf, void* data);
// The common size the selection's printing characters are shown at
// (xqTLCharShownSize), 0 when they differ.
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
// text. free(); null when it cannot be made. The first `led` characters
// (a large initial set in a box of its own) lead the first paragraph: its
// settings are those of the paragraph they lead.
// The characters of `softHyphens` (may be null) are written as soft
// hyphens (U+00AD): a paste shows them only where a line ends at them.
ichar* xqTLCopyGetHTML(const XQTextCopy* copy, XQPage* page, int led = 0,
                       const std::vector<const XQTextVisual*>* softHyphens = nullptr);

// Character `index` of the line is the blank the engine made for the gap
// the page set by position between a list item's label and its text (the
// item's first line): it stands for the item's tab.
bool xqTLIsLabelTab(XQTextLine* line, int index);

// Appends a character's text in Unicode: its code as it stands for control
// characters and Unicode text, else what its font maps the code to (several
// values for a ligature that reads as its letters).
// The character a glyph's span gives it where the glyph's own text tells
// another (one glyph drawn for letters its font lacks), which it reads as;
// 0 for any other glyph, small capitals and joined Arabic forms among
// them, whose letters read as drawn.
uint32_t xqTLCharSpanGiven(const XQTextVisual* c);
void xqTLAppendCharUnicode(std::vector<ichar>& out, const XQTextVisual* c);

// The character's text as the values a font is asked for: a pair of
// surrogates is the one value beyond the basic plane it stands for (its
// halves are no characters and no font shows them); a lone half stays
// itself.
// as_drawn: an Arabic letter the engine joined by its presentation form
// reads as that form, the glyph a font must have to draw it so joined.
std::vector<uint32_t> xqTLCharValues(const XQTextVisual* c, bool as_drawn = false);

// How many characters the character stands for in its text as a copy reads
// it: a glyph its font maps to several (a ligature read as its letters)
// counts each, any other glyph or control 1, also one that reads as
// nothing. Positions in a box count these, so that a position after a
// ligature is the index of its character in the copied text.
int xqTLCharTextLength(const XQTextVisual* c);

}  // namespace kyv::Qestra
