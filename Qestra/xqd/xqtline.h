#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqvisual.h"

// Text lines: one record per visual line, holding one-glyph text objects
// (characters) in reading order, with the engine's control characters for
// paragraph ends, forced breaks and tabs and synthetic spaces between
// words. Lines chain across galleys; characters stay in the page's visual
// tree. Character positions are in content space; a line's baseline, start
// and box are in display space, which differs from content space only on
// rotated pages.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPage;

// Control character codes (in the document's edit-control font).
constexpr uint16_t kXQCharPlaceholder = 1;
constexpr uint16_t kXQCharTab = 9;
constexpr uint16_t kXQCharParaEnd = 10;
constexpr uint16_t kXQCharLineBreak = 13;
constexpr uint16_t kXQCharSyntheticSpace = 0xE501;

// Pending-break flags the reader puts on the character after a mark.
constexpr int32_t kXQPendingLineBreak = 0x08;
constexpr int32_t kXQPendingParaBreak = 0x80;
// The word the line before ends in goes on with this character.
constexpr int32_t kXQPendingWordGoesOn = 0x20000;
// endsInText of a line that ends inside a word the reflow broke between
// letters: written back so that the next reading joins the pieces again.
constexpr uint8_t kXQEndsInWord = 2;

// Display space has types of its own, so that it cannot be mixed with
// content space (XQPoint, XQRect) by accident.
struct XQDisplayPoint {
  float x;
  float y;
};
struct XQDisplayRect {
  float top;
  float left;
  float bottom;
  float right;
};
XQDisplayPoint xqPageToDisplay(const XQPage* page, XQPoint p);
XQPoint xqPageFromDisplay(const XQPage* page, XQDisplayPoint p);
XQDisplayRect xqPageRectToDisplay(const XQPage* page, const XQRect& r);
XQRect xqPageRectFromDisplay(const XQPage* page, const XQDisplayRect& r);
// A move measured in display space, as a move in content space.
XQPoint xqPageDeltaFromDisplay(const XQPage* page, float dx, float dy);

struct XQTextLine {
  XQPage* page;
  void* layoutContext;
  XQTextVisual** chars;
  int32_t count;
  int32_t capacity;
  XQPoint quad[4];  // content space: lower-left, upper-left, upper-right, lower-right
  XQRect bbox;      // display space (the seam hands it out as a plain rectangle)
  XQRect damageBox;
  XQRect lastBox;
  float startX;  // display space
  float endX;
  XQPoint origin;  // content space
  float baseline;  // display space
  float fontSize;
  float charSpaceRatio;
  float wordSpaceRatio;
  uint8_t moved;
  uint8_t changed;
  uint8_t ownLimits;
  uint8_t overflowFlag;
  uint8_t keepFlag;
  int32_t building;
  XQVisual* galley;
  int32_t reflowLast;  // set while the line's paragraph waits for the reflow
  uint8_t hasTrailer;
  XQTextVisual* trailerChar;
  void* layoutSnapshot;  // the record xqTLTakeAsRead made, or null
  XQTextLine* prev;
  XQTextLine* next;
  // Its text or the metrics of its characters changed since it was last
  // laid out: the reflow places it again even where its words stay.
  uint8_t edited;
  // The reflow ended the line where its text goes on (after a space or a
  // hyphen, or inside a word), not where two words met without a space:
  // its end stands for no space, even once an edit took the space away.
  // kXQEndsInWord: inside a word too wide for the line, its pieces one word.
  uint8_t endsInText;
  // Its limits (startX, endX) were set anew since it was last laid out (a
  // paragraph's indents changed): the reflow lays it out again even where
  // its breaks would stand, to move it to them.
  uint8_t limitsMoved;
  // How far the line ran along its own way, from its start, as read or
  // as last set, while its glyphs run up, down or leftwards on a page its
  // /Rotate turns: there its limits as shown (startX, endX) cannot hold its
  // length. A turn that sets it upright takes its end from this. 0 where
  // not known.
  float sideLength;
};

// visuals are text objects in reading order; a null entry marks a word
// boundary where a space may be needed. The objects are exploded into
// characters in the page's visual tree. Null after a report.
XQTextLine* xqTLCreate(XQPage* page, XQVisual** visuals, int n, void* layoutContext);
XQTextLine* xqTLCreateEmpty(XQPage* page);
// An empty line after the chain's last line, or directly after the line.
int xqTLAppendEmptyLine(XQTextLine* line);
int xqTLInsertEmptyLine(XQTextLine* line);
void xqTLComputeBBox(XQTextLine* line);
// Characters xqTLComputeBBox has walked in this process: a measure of
// work for tests, which must stay linear in the text edited.
int64_t xqTLBoxCharsWalked();
float xqTLGetFontSize(XQTextLine* line);
void xqTLLink(XQTextLine* a, XQTextLine* b);
XQTextLine* xqTLFirstOfChain(XQTextLine* line);
// Lines xqTLFirstOfChain has stepped back over in this process: a measure
// of work for tests, which must stay linear in the text edited.
int64_t xqTLHeadLinesWalked();
// Adds a walk back over `lines` made outside xqTLFirstOfChain to that count.
void xqTLCountHeadLines(int64_t lines);
XQTextLine* xqTLLastOfChain(XQTextLine* line);

// ---- Access ----
// The line's text (free()); a form of two or more values is written
// between "<" and ">", synthetic spaces as spaces. Null for no line.
ichar* xqTLGetStr(XQTextLine* line);
int xqTLCharCount(XQTextLine* line);
// An index past the end gives the last character; a negative index or an
// empty line reports 19 ("Out of range").
XQVisual* xqTLGetChar(XQTextLine* line, int index);
const XQRect* xqTLGetBBoxRef(XQTextLine* line);
int xqTLGetPageIndex(XQTextLine* line);

// ---- Moves ----
// Moves every character by (dx, dy) in display space; 0 or the code.
int xqTLShiftLine(XQTextLine* line, float dx, float dy);
// The same, leaving the line's box (bbox, quad and the characters' union)
// as it was: for a caller that makes it again with xqTLComputeBBox before
// anything reads it.
int xqTLShiftLineBoxLater(XQTextLine* line, float dx, float dy);
bool xqTLTakeChanged(XQTextLine* line);
void xqTLMarkChanged(XQTextLine* line);

// ---- Characters ----
bool xqTLIsControlChar(const XQTextVisual* c);
// The character's first code as the line sees it: Unicode for raw and
// control characters, 0 read as the synthetic space.
uint32_t xqTLCharCode(const XQTextVisual* c);
bool xqTLIsSpaceChar(const XQTextVisual* c);
// Of a character xqTLCharCode reads as the synthetic space: whether it
// still draws a glyph of its font (a symbol whose code has no Unicode
// value, as a proof's closing box). A gap the line builder put in, a
// control, a space code and a code whose glyph the font lacks draw none.
// Only the checks of text printed over other text ask it: everything that
// reads text takes such a character for a space.
bool xqTLValuelessGlyphDrawsInk(const XQTextVisual* c);
// A character that prints: no control, space (the synthetic one too) or
// other code up to 32.
bool xqTLIsPrintingChar(const XQTextVisual* c);
// Where the line's text starts on its baseline (content space): its first
// glyph's start, or, for a line that opens with a mark set smaller above
// or below its text (a footnote's raised number), that start taken square
// onto the baseline of the text after the mark. The line's origin and
// baseline are taken from it where the line is built or laid out again,
// so that the characters' rises, read from the baseline, are the mark's
// alone. An empty line's origin.
XQPoint xqTLTextStart(const XQTextLine* line);
// The baseline of the line's text (display space): its baseline, or, for a
// line whose baseline was taken from a mark that opens it (its first glyph
// standing on it), the baseline of the text after the mark. Line pitches
// and the paragraph breaks read from them are measured between these.
float xqTLBodyBaseline(const XQTextLine* line);
// Whether the line holds a character other than controls: text that takes
// its room on the page, spaces too.
bool xqTLHasInk(const XQTextLine* l);
// A control character placed at the model's glyph end, linked after the
// model in the visual tree (or appended to the page without a model).
XQTextVisual* xqTLNewControlChar(XQPage* page, XQTextVisual* model, uint16_t code);
// Appends a control character at the line's end; 0 or the code.
int xqTLAppendControl(XQTextLine* line, uint16_t code);
// The same for a line whose characters and box are as its last box
// computation left them (a line just made, or appended to only by this):
// the box takes in the new character alone, which gives what computing it
// anew gives, as a control character adds nothing to the glyphs' extent.
int xqTLAppendControlToBoxed(XQTextLine* line, uint16_t code);
// Puts the character into the line's array at the index (not into the page).
int xqTLInsertCharAt(XQTextLine* line, int index, XQTextVisual* c);
// Room in the line's array for `count` characters, grown as xqTLInsertCharAt
// grows it: a line set again character by character takes its room once
// and puts each character after the last.
int xqTLReserveChars(XQTextLine* line, int count);
// Takes the character at the index out of the line (not out of the page).
XQTextVisual* xqTLRemoveCharAt(XQTextLine* line, int index);
bool xqTLEndsPara(const XQTextLine* line);
bool xqTLEndsBreak(const XQTextLine* line);
// A line the paragraph wraps onto (no end nor break closes the line above)
// that opens with two or more blanks pushing its text in, as a word
// processor indents an item's wrapped lines under its text: the number of
// those blanks, and at `text_x` (when given) where the text past them
// starts as shown. 0 for any other line.
int xqTLPushedInBlanks(const XQTextLine* line, float* text_x = nullptr);
// A line's reach across the page as shown, from `from` to `to` (its ink),
// widened by the blanks that close it: a setter that centres a line with
// its closing space puts its ink half a space off the middle of the lines
// under it.
std::pair<float, float> xqTLReachWithClosingBlanks(const XQTextLine* line, float from, float to);
// Of those blanks, the ones a line set anew leaves out: all of them, but
// one after a line that ends on a word.
int xqTLPushedInBlanksLeftOut(const XQTextLine* line);
// The paragraph dictionary of the line's paragraph: held by the paragraph
// end closing it; null when there is none.
SDF::Obj* xqTLParaDict(XQTextLine* line);
XQTextLine* xqTLParaFirstLine(XQTextLine* line);
XQTextLine* xqTLParaLastLine(XQTextLine* line);
// The character's font writes vertically (a "-V" CMap or "WMode" 1).
bool xqTLCharIsVertical(const XQTextVisual* c);
// Told of each font dictionary an engine font is made from, before any
// glyph takes the font: a line is asked whether it is a column only once
// one of them writes vertically.
void xqTLNoteFontDict(SDF::Obj* dict);
// The line is a column of vertical writing: it holds glyphs of a font that
// writes vertically, and they go down their text space's y axis. A line a
// page sets across glyph by glyph in such a font, each glyph at its own
// pen, is a line across.
bool xqTLLineIsVertical(const XQTextLine* line);
// How far the line's text reaches along its own way from its start, where
// that way runs up, down or leftwards as shown (as `sideLength` is read);
// 0 for a line that runs rightwards or at a slant as shown.
float xqTLLineSideReach(const XQTextLine* line);
// Marks the character raw (its code is its Unicode value) or not.
void xqTLCharSetUnicode(XQTextVisual* c, bool flag);
// Most printing characters of the line are right to left.
bool xqTLIsRightToLeft(const XQTextLine* line);
// The distance between the lines' text baselines (xqTLBodyBaseline) beyond
// b's line height.
float xqTLLineGap(XQTextLine* a, XQTextLine* b);
// The most frequent of the values, counting those within the tolerance of
// a value seen first as that value; 0 when none occurs twice. At most 4,096
// distinct values are told apart.
float xqTLMostFrequent(const std::vector<float>& values, float tolerance);
int xqTLSetUndoSuspend(XQPage* page, int on);

// Where content point p stands along the line's reading direction as the
// page shows it: its display x where the line runs across the page from
// the left, its place down, up or back across the page where a turned
// page runs the line that way.
float xqTLShownAlong(const XQTextLine* line, XQPoint p);
// The unit step of that direction on the display: exactly (1, 0) for a line
// running across the page, and for one a mirrored page draws backwards
// (read there as drawn); a place along it is x * dx + y * dy.
XQDisplayPoint xqTLShownDirection(const XQTextLine* line);

// ---- Glyph geometry of one character (content space) ----
XQPoint xqTLCharStart(const XQTextVisual* c);
XQPoint xqTLCharEnd(const XQTextVisual* c);
// Moves the character's glyphs, matrix and boxes by d.
void xqTLMoveChar(XQTextVisual* c, XQPoint d);
// xqTLMoveChar by each of the `count` moves in turn, the same sums in the
// same order, each place read and written once for them all.
void xqTLMoveCharBy(XQTextVisual* c, const XQPoint* moves, size_t count);
// xqTLMoveCharBy of each of the `n` characters (null ones passed over):
// the moves are made ready once for all of them.
void xqTLMoveCharsBy(XQTextVisual* const* chars, int n, const XQPoint* moves, size_t count);
// The advance of a space in the character's font at its size (content
// space, along the baseline); 0 without a font.
float xqTLSpaceWidth(const XQTextVisual* c);

// Clears `moved` on every line of the chain.
void xqTLClearMoved(XQTextLine* line);
// Clears `changed` and `moved`: the line stands for its text as the file
// has it, and a save leaves that text's content as it is.
// Records the line's characters as they stand (`layoutSnapshot`).
void xqTLTakeAsRead(XQTextLine* line);
// True when the line was taken as read and its characters still stand
// exactly so: same characters, codes, places, fonts, colours and marks, and
// no flag of a change since.
bool xqTLStandsAsRead(const XQTextLine* line);
// xqTLStandsAsRead of a line whose record was made since anything last
// touched its glyphs: the record alone, and the marks of an edit or a move.
bool xqTLHasReadRecord(const XQTextLine* line);

// A printing character as a line held it when made: its record, string,
// length, font and matrix.
struct XQReadChar {
  const XQTextVisual* c;
  const void* string;
  int32_t length;
  const void* font;
  float matrix[6];
};
// A galley's printing characters as its lines held them when made, in
// order: how many, and a word folded of each one's record, string, length,
// font and matrix at its place among them (a change of any one of them
// changes the word). A page's text would be read back from a list of
// records once the lines' own had pushed it out of the cache.
struct XQReadText {
  size_t count = 0;
  uint64_t word = 0;
  // Filled as well while the check is on (xqTLCheckReadText).
  std::vector<XQReadChar> exact;
};
// Adds the line's printing characters to `out`: taken right after the
// line is made, while its new records are still in the cache.
void xqTLReadChars(const XQTextLine* line, XQReadText* out);
// Takes every line from `first` on that is in `galley` as read (as
// xqTLTakeAsRead does) when their printing characters are `as_read`, each
// as it was; false, and no line taken, otherwise. One walk over the
// characters both compares them and takes the lines' records.
// `unrecorded`, when given, holds a mark for each of those lines in order:
// a marked line, which the edit to come writes again whatever it holds, is
// not compared (`as_read` holds the unmarked lines' characters) and gets
// no record, its changes let go as a taken line's are.
bool xqTLTakeAsReadIfHolds(XQTextLine* first, const XQVisual* galley, const XQReadText& as_read,
                           const std::vector<uint8_t>* unrecorded = nullptr);
// While counts is set, each galley's characters are also read one by one
// and compared as they stand: judged counts the galleys, differed those
// where the folded word and the comparison one by one disagreed. Null stops
// the check.
struct XQReadTextCheck {
  size_t judged = 0;
  size_t differed = 0;
};
void xqTLCheckReadText(XQReadTextCheck* counts);

}  // namespace kyv::Qestra
