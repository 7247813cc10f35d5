#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"

// Paragraph structure of text lines inferred from their geometry: where
// paragraphs break, their leading, space after and indents, and their
// alignment.
namespace kyv::Qestra {

struct XQTextLine;
struct XQTextSelection;
struct XQGalley;

// The leading between a and the following b: "Auto" (a factor of the font
// size) or "Exactly" (a distance) into mode (8 bytes); 0 when a ends its
// paragraph.
float xqTLComputeLeading(XQTextLine* a, XQTextLine* b, char mode[8]);
// Sets the paragraphs' leading, ending a paragraph where the line distance
// changes by more than 6 % between lines of one size.
int xqTLComputeParaLeading(XQTextLine* line);
// The lines from `line` to its paragraph's end line, within its galley.
std::vector<XQTextLine*> xqTLParaLinesFrom(XQTextLine* line);
// Splits left-aligned paragraphs where the left edge moves after the first line.
int xqTLComputeIndentParaBreaks(XQTextLine* line);
int xqTLComputeSpaceAfter(XQTextLine* line);
int xqTLComputeIndents(XQTextLine* line);
// Classifies the paragraph starting at the line and stores "TextAlign".
int xqTLComputeTextAlign(XQTextLine* line);
bool xqTLIsLeftAligned(XQTextLine* line, float x);
bool xqTLIsRightAligned(XQTextLine* line, int* moved, float x);
bool xqTLIsCentred(XQTextLine* line, float x);
bool xqTLIsJustified(XQTextLine* line, float x);
float xqTLQuarterSize(XQTextLine* line);
// Lines the leading and alignment passes have walked to a paragraph's end
// or along the lines that start alike, in this process: a measure of work
// for tests, which must stay linear in the text.
int64_t xqTLAlignPassLines();
// How a paragraph of one line placed from start to end (display x) stands
// in the ruled cell of its galley: 'C' with equal room on both sides, 'R'
// at the cell's right side, else (or in no cell) 'L'.
char xqTLAlignInCell(XQTextLine* line, float start, float end);
// The leading pass's measures of lines (the sizes of their printing
// characters), taken by a caller as it makes a galley's lines, while their
// characters are still in the cache: xqTLComputeParaLeading reads them
// instead of walking every character of the galley again. A line whose
// count has changed since is measured anew. Lent on this thread for the
// holder's life.
class XQLineMeasureLoan {
 public:
  XQLineMeasureLoan();
  ~XQLineMeasureLoan();
  XQLineMeasureLoan(const XQLineMeasureLoan&) = delete;
  XQLineMeasureLoan& operator=(const XQLineMeasureLoan&) = delete;
  // Measures the line as it stands now; taken once it gains no more
  // characters.
  void Take(const XQTextLine* line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// While counts is set, each lent measure the leading pass reads is also
// taken anew and compared bit for bit: read counts them, differed those
// that were not the same. Each measure of a line of one size (oneSize
// counts them) is also compared with a walk of every character's code,
// into differed. Null stops the check.
struct XQLineMeasureCheck {
  size_t read = 0;
  size_t differed = 0;
  size_t oneSize = 0;
};
void xqTLCheckLentMeasures(XQLineMeasureCheck* counts);
// The passes after the lines of a galley are built: a closing paragraph
// end, paragraph breaks, leading, space after, indents and alignment.
int xqTLGalleyAnalyse(XQGalley* galley);

}  // namespace kyv::Qestra

// ---- Character insertion and deletion ----
namespace kyv::PDF {
class YzvFont;
}
namespace kyv::SDF {
class Obj;
}
namespace kyv::Qestra {

struct XQTextVisual;
struct XQColour;

// A new paragraph dictionary with the entries of `dict`, made in the
// document that holds it: for a paragraph split off another, which must
// not share its settings. Null when `dict` is no dictionary of a document.
SDF::Obj* xqTLCopyParaDict(SDF::Obj* dict);

// The character whose style a character inserted at the position takes:
// the nearest printing character before it in its paragraph, else the
// first after it, else the nearest blank before it (also in *space).
XQTextVisual* xqTLStyleCharAt(XQTextLine* line, int index, XQTextVisual** space);
// Inserts Unicode ch (a whole value, beyond the basic plane too) at the index (clamped to the line's count; a negative
// index does nothing). A null font and size 0 take those of the model
// character; null colours keep the model's. Controls 1, 9, 10 and 13 and
// U+E501 become control characters; a space the font lacks becomes U+E501;
// any other character the font lacks is refused with 19 ("Char not
// available in font"). One undo step.
int xqTLInsertChar(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float size, XQColour* fill,
                   XQColour* stroke);
// As xqTLInsertChar, with the size the character is to be shown at (its
// font size under its text matrix, xqTLCharShownSize) in place of its font
// size: for text carried from elsewhere, whose font size may be set under
// another matrix there. 0 takes the model's.
int xqTLInsertCharShownSize(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float shown, XQColour* fill,
                            XQColour* stroke);
// Inserts count characters of text from the index on, each as
// xqTLInsertChar would, in one undo step and in time linear in the line's
// length; a surrogate pair goes in as one character. *inserted: how many
// characters went in; *units: how many units of text they took, so that on
// failure text[*units] begins the character refused. The step puts back
// what went in (unless it is part of an outer edit, which then decides).
// A character that prints nothing (xqIsInvisibleFormat) takes no glyph:
// it counts in *units and not in *inserted.
// The text, given in reading order, as it is to stand on the line: on a
// line of right-to-left text, in the order the bidirectional algorithm
// shows it (characters go into a line in the order shown); elsewhere as it is.
std::u16string xqTLTextAsShown(const XQTextLine* line, const std::u16string& text);
// The same for text typed at the line's `reading` position, `order` being
// its reading order (xqTLLineReadingOrder).
std::u16string xqTLTextAsShownAt(const XQTextLine* line, const std::vector<int>& order, int reading,
                                 const std::u16string& text);
// With `measure` false the line's box is left as it was, for a caller who
// deletes from the line next, which measures it (a replace).
int xqTLInsertString(XQTextLine* line, int index, const ichar* text, int count, PDF::YzvFont* font, float size,
                     XQColour* fill, XQColour* stroke, int* inserted, int* units = nullptr, bool measure = true);
// While one stands on this thread (with `on`), a soft hyphen goes into a
// line as a glyph of its own, as any printing character: for text of a
// paragraph that draws its hyphens by that character (a producer that
// reads its hyphen glyph so), where it is no hint but the hyphen shown.
// A character that prints nothing (xqIsInvisibleFormat) going in on its
// own at index takes no glyph: true, with a zero-width space or soft hyphen
// kept as a place the line may end after the printing glyph before index,
// and a variation selector kept on that glyph, as xqTLInsertString keeps
// them (a joiner, typed alone, joins nothing). False for any other
// character, which needs a glyph.
bool xqTLKeepFormatChar(XQTextLine* line, int index, uint32_t ch);
class XQTLSoftHyphensDrawn {
public:
  explicit XQTLSoftHyphensDrawn(bool on);
  ~XQTLSoftHyphensDrawn();
  XQTLSoftHyphensDrawn(const XQTLSoftHyphensDrawn&) = delete;
  XQTLSoftHyphensDrawn& operator=(const XQTLSoftHyphensDrawn&) = delete;

private:
  bool was_;
};
// Where a glyph stands by the printing character before it on its line
// (or, opening the line, by the one after it): how far its start stands
// above that one's (across the line) and how far it starts back over that
// one's end (along it).
struct XQGlyphOffsets {
  float rise = 0;
  float overlap = 0;
  // How far the printing character after it starts back over its end.
  float follow = 0;
  float size = 0;  // the glyph's size as it stood so
};
// The offsets of the line's glyph at index; false for a control, a glyph
// of a vertical font or one alone on its line.
bool xqTLGlyphOffsets(const XQTextLine* line, int index, XQGlyphOffsets* out);
// Inserts at the index a copy of `glyph` (its font, size, colours and
// glyph code), placed on the line's baseline, or with `by` at that rise
// from the character before it and, where it overlapped it, drawn as far
// back over it (what follows closes up by as much), and with what follows
// drawn as far back over it as `follow` says: for a glyph with no
// character value to insert it by, a mark carried into new text. One undo
// step.
int xqTLInsertGlyph(XQTextLine* line, int index, XQTextVisual* glyph, const XQGlyphOffsets* by = nullptr);
// Moves the line's glyph at index, with what follows it on the line, to
// those offsets from the character before it again: a reflow sets a glyph
// drawn back over its letter at that letter's end. One undo step.
int xqTLPlaceGlyph(XQTextLine* line, int index, const XQGlyphOffsets& by);
// As xqTLInsertCharShownSize, but the line's box and a loose line's marks
// are left to xqTLInsertFinish: for callers that insert many characters
// into one line inside an edit of their own (each walks the whole line).
int xqTLInsertCharHeld(XQTextLine* line, int index, uint32_t ch, PDF::YzvFont* font, float shown, XQColour* fill,
                       XQColour* stroke);
// The box and marks after xqTLInsertCharHeld calls: 0 or the failing code.
int xqTLInsertFinish(XQTextLine* line);
// Deletes the characters from..to (inclusive) of one line, as xqTLDeleteChar
// would one by one, with the box and marks done once. *deleted: how many
// went. One undo step.
int xqTLDeleteChars(XQTextLine* line, int from, int to, int* deleted);
// Deletes the characters at the indexes (each once, in any order) of one
// line, as xqTLDeleteChar would one by one, with what follows each moved
// back once and the box and marks done once. *deleted: how many went. An
// index beyond the line is 19 and deletes nothing. One undo step.
int xqTLDeleteCharsAt(XQTextLine* line, std::vector<int> indexes, int* deleted);
// Deletes the character at the index: count does nothing, beyond reports
// 19. The chain's last paragraph end stays; deleting another paragraph end
// joins the paragraphs under the first one's dictionary. One undo step.
int xqTLDeleteChar(XQTextLine* line, int index);
// A hyphen for the justifier to end a line with after the model character:
// a character of the model's font and style, flagged as the justifier's,
// linked into the page after the model but in no line. Null when the font
// has no hyphen.
XQTextVisual* xqTLNewJustifyHyphen(XQTextLine* line, XQTextVisual* model);
// The advance of that hyphen in display space; below 0 when the font has none.
float xqTLJustifyHyphenAdvance(const XQTextVisual* model);

// Every printing character of the line has one size (within 0.1).
bool xqTLUniformSize(const XQTextLine* line);
// The most common leading between the lines of the paragraph that starts at
// the line (values within 0.1 count as one); 0 for a paragraph of one line
// or when no value occurs twice.
float xqTLParaLeadingValue(XQTextLine* line);
// Every line from the line on that ends neither a paragraph nor with a
// break, and whose next line prints nothing, gets a forced break: a blank
// line below is not the same paragraph. 0 or the first error.
int xqTLBreakBeforeBlankLines(XQTextLine* line);

// The line's closing control when its code is one of `codes` and its
// string holds that code, where it can be changed; else null.
XQTextVisual* xqTLClosingControl(const XQTextLine* line, std::initializer_list<uint32_t> codes);
// The control (as xqTLClosingControl gives) takes the code.
void xqTLSetControlCode(XQTextVisual* control, uint16_t code);
// The line ends with control `to`: its closing control of `codes` takes
// that code, as the line ended there, else one is appended. *turned: the
// control that took it, null when one was appended. 0 or the code reported.
int xqTLEndLineWith(XQTextLine* line, uint16_t to, std::initializer_list<uint32_t> codes,
                    XQTextVisual** turned = nullptr);

// Whether a character of the text is drawn neither filled nor stroked
// (text render mode 3, or 7, which only clips): a scan's text layer over
// its image, there to be searched and copied, never shown. Controls are
// not asked.
bool xqTLIsInvisibleGlyph(const XQTextVisual* c);
// How many of the box's characters are drawn so.
int xqTLInvisibleGlyphCount(const XQGalley* g);
// The warning for `count` edits (`what`: "replacement", "translated
// unit") whose new text went into such text on `pages` (from 1, ascending,
// each once): one line for a command, however many words it changed.
std::string xqTLInvisibleEditsMessage(int count, const char* what, const std::vector<int32_t>& pages);
// The warning for `count` characters an edit put into the text box `name`
// on `page` (from 1), typed or pasted, that went in so.
std::string xqTLInvisibleNewTextMessage(int count, const char* name, int page);

// A replace in a line of such text: its words stand over the image's words
// they were read from, so the new text takes the old text's place and
// width (its glyphs scaled across) and the line's other words stay where
// they are. What xqTLReadInPlace notes of the line before the replace.
struct XQTLInPlace {
  XQTextLine* line = nullptr;
  XQGalley* galley = nullptr;
  float start[2] = {0, 0}, end[2] = {0, 0};  // the old text's ends (content space)
  // The line's characters after the range, where each began.
  std::vector<std::pair<const XQTextVisual*, std::pair<float, float>>> after;
};
// True, with `out` filled, when the range lies on one line whose printing
// characters are all invisible, across (not a column).
bool xqTLReadInPlace(XQTextSelection* range, XQTLInPlace* out);
// After the range's text was replaced with no reflow (the range now holds
// the new text): the new text is set over the old one's width from its
// start and the line's other characters go back to where they began.
void xqTLSetInPlace(XQTextSelection* range, const XQTLInPlace& was);
// Where each character of a box of such text began and ended, for a change
// of its look (its size) that leaves every word over its word of the
// image.
struct XQTLGalleyPlaces {
  XQGalley* galley = nullptr;
  struct Place {
    XQTextVisual* c;
    float start[2], end[2];
  };
  std::vector<Place> chars;
};
// True, with `out` filled, when every printing character of the box is
// invisible and set across (not a column).
bool xqTLReadGalleyPlaces(XQGalley* g, XQTLGalleyPlaces* out);
// Each character still in the box goes back to where it began, scaled
// across to its old width where its change made it wider or narrower;
// the lines are measured again.
void xqTLPutBackPlaces(const XQTLGalleyPlaces& was);

// A translated paragraph of such text: its new text is set over its old
// lines, each line keeping its place and taking its share of the new text
// (as its printing characters were of the old), fitted to its old width
// by horizontal scaling; no line of the box is set again. What
// xqTLReadParaInPlace notes of the lines before the import.
struct XQTLParaInPlace {
  XQGalley* galley = nullptr;
  struct Line {
    XQTextLine* line;
    int keep;                    // characters before the paragraph's text on it (a label)
    float start[2], end[2];      // its old text's ends (content space)
    float dir[2];                // along its baseline, of length 1
    int weight;                  // its printing characters
    bool forced;                 // its text ended in a forced break
  };
  std::vector<Line> lines;
};
// True, with `out` filled, when the paragraph's characters from `from` on
// (lines, indexes, in order) lie on lines whose printing characters are
// all invisible, set across, and hold no placeholder.
bool xqTLReadParaInPlace(const std::vector<std::pair<XQTextLine*, int>>& chars, size_t from, XQTLParaInPlace* out);
// After the paragraph's text was replaced with nothing set again: the
// characters on its old lines after their kept ones are shared out over
// the lines anew (the new text's forced breaks end lines of the old ones
// where both hold as many) and each line's set over its old extent. May be
// asked again after a change of their look. False, with nothing changed,
// when the lines no longer stand one after another in their box.
bool xqTLSetParaInPlace(const XQTLParaInPlace& was);
// Text typed into a line of such text: set from where it goes in, with
// the line's words after it, fitted back into the line's old extent (from
// the line's start where the room after the place would squeeze it to
// less than a quarter of its width). What xqTLReadInsertInPlace notes.
struct XQTLInsertInPlace {
  XQTextLine* line = nullptr;
  XQGalley* galley = nullptr;
  float lineStart[2] = {0, 0};  // where the line's first character began
  float at[2] = {0, 0};         // where the text goes in
  float end[2] = {0, 0};        // where the line's last printing character ended
  float dir[2] = {1, 0};
  // Two letters of a word one after the other and the room between them
  // along the line (a scan's letters set apart by their own spacing or by
  // positioning): kept, scaled with the line, while they stand so again.
  struct LetterGap {
    const XQTextVisual* c;
    const XQTextVisual* next;
    float gap;
  };
  std::vector<LetterGap> gaps;
};
// True, with `out` filled, when the line's printing characters are all
// invisible and set across, the line holds one, and `index` is on it.
bool xqTLReadInsertInPlace(XQTextLine* line, int index, XQTLInsertInPlace* out);
// After the text went in at `index` with nothing set again.
void xqTLSetInsertInPlace(const XQTLInsertInPlace& was, int index);
// While one stands (on this thread), the reflow sets no line of the galley
// again: an import sets a scan's text layer where its words stand, and the
// changes of look its styles make must not break its lines anew.
class XQTLHoldLinesScope {
 public:
  explicit XQTLHoldLinesScope(const XQGalley* galley);
  ~XQTLHoldLinesScope();
  XQTLHoldLinesScope(const XQTLHoldLinesScope&) = delete;
  XQTLHoldLinesScope& operator=(const XQTLHoldLinesScope&) = delete;
  static bool Holds(const XQTextLine* line);

 private:
  const XQGalley* m_galley;
  const XQTLHoldLinesScope* m_outer;
};

// While one stands (on this thread), text is typed into or taken out of a
// box as a user edits it: the reflow notes the room a justified line's fit
// spreads it by as the line's (XQTextVisual's spreadNext), so that text
// taken out again gives back the lines as they were. A replace notes it
// on lines whose letters the fit spread apart or closed up.
class XQTLTypingScope {
 public:
  XQTLTypingScope();
  ~XQTLTypingScope();
  XQTLTypingScope(const XQTLTypingScope&) = delete;
  XQTLTypingScope& operator=(const XQTLTypingScope&) = delete;
  static bool Active();

 private:
  bool m_outer;
};

}  // namespace kyv::Qestra
