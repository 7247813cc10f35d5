#pragma once
#include <cstdint>
#include <utility>
#include <functional>
#include <vector>

#include "Qestra/xqd/xqtline.h"

// The justifier's flat copy of a paragraph and the fitting of its words
// into lines. The copy is made without touching the text lines, so that a
// paragraph that cannot be justified keeps its text as it was.
namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;

// A justify character: its Unicode value as the line sees it (control codes
// 10, 13 and 9 kept; the synthetic space U+E501), its advance to the next
// character in display space, its glyph width, and its height above the
// line's baseline (a rise). A line's end between two words is a space
// without a character (chr null).
struct XQJC {
  uint16_t code;
  float advance;
  float width;
  float rise;
  XQTextVisual* chr;
  // A hyphen the text itself set after this entry at a line's end, the
  // word going on on the next line: the word is whole in the copy, and a
  // line may end there again with that hyphen.
  XQTextVisual* hyphen = nullptr;
  // The further characters one glyph stands for after `code` (a ligature's
  // "i" of "fi"): a word is hyphenated as its letters read, and never
  // broken between the characters of one glyph.
  char16_t more[3] = {};
  // The entry goes with the glyph before it: a space the file set inside a
  // ligature's box to stand for its further characters. No line ends and
  // no letter spacing opens between the two.
  bool joined = false;
  // A line may end after the entry with no space there: the text's own
  // hyphen that ended a line, the word going on with no part to join.
  bool breakAfter = false;
  // That place is one between Chinese or Japanese letters (or their
  // punctuation), which set no space between words: set with breakAfter.
  bool unspacedBreak = false;
  // The page set the glyph after this one apart from it by position, a
  // gap narrow enough for letter spacing to close up below a word gap
  // ("RPI. The" with no space glyph, read as one word or with a space made
  // for the gap): no letter spacing closes it up or opens it.
  bool partedAfter = false;
  // What the reflow asks of every entry's character, read while the copy
  // reads it (a kept copy holds them with the rest, told by the same bits):
  // its size (c->size, or the font size's magnitude without one), whether
  // it is a control character, and whether its spacing changed since it
  // was placed (xqTLSpacingPending). Asked of the character each time, they
  // cost a walk over the paragraph's records per reflow.
  float size = 0;
  bool control = false;
  bool pending = false;
  // The text's own spacing the advance holds (character and word spacing,
  // with the justifier's natural spacing): a space glyph's advance without
  // it is what a reflow notes on it (XQTextVisual's gapSpaces).
  float ownSpacing = 0;
  // The advance was read from where the next character stands on the
  // line (or from the note a reflow made of it): only such an advance is
  // noted, not a line's last glyph's width.
  bool measured = false;
  // The gap after a list item's label, the item's tab to its text: a fit
  // spreads the line's room over the spaces between its words, not this.
  bool labelGap = false;
  // A gap the page set by position narrower than a word space of its font
  // (a thin space between math symbols, a kern the author put): a fit may
  // widen it with the line's other spaces, never close it.
  bool keepsWidth = false;
  // A tab its paragraph has no stop for (no stop of its own, no list
  // item's indent), typed or imported: it reaches the next default stop of
  // its line once the lines are broken (xqJReachDefaultStops).
  bool defaultStop = false;
  // How many default stops such a tab reaches, one after another: a gap
  // the page set across more than one stands for as many tabs.
  uint8_t stops = 1;
};

// One output line: entries from..to (exclusive) of the copy.
struct XQJLine {
  int from;
  int to;
  float natural;  // the width up to the last glyph's end
  int spaces;     // word spaces inside the line
  bool forced;    // ends with a break or the paragraph's end
  bool hyphenated = false;  // ends inside a word, before a hyphen the line adds
  bool typedHyphen = false;  // that hyphen is the one the text set there
  bool split = false;  // ends inside a word too wide for a line, with no hyphen
  // The file's own line kept with its word gaps closed past the state's
  // bound, as far as its paragraph's other lines hold theirs: the least
  // word spacing its setting takes (0: the state's).
  float minWordSpace = 0;
};

// A line's part of a copy that the line memo (XQJLineMemoScope) may keep:
// its entries and its characters' values, by their places in the copy and
// in the values given with it.
struct XQJLineToKeep {
  const XQTextLine* line;
  bool isLast;
  int typed;
  bool keepSoft;
  float spaceIn, spaceOut;
  size_t entryFrom, entryTo;
  size_t codeFrom, codeTo;
  // The line's fingerprint as the copy read it, when the copy took it (a
  // kept line that no longer read the same): keeping the line takes it
  // rather than walking the line again.
  uint64_t digest[4] = {};
  bool digested = false;
  // The line's hyphens the copy left out, by their places in the list the
  // copy gave (hyphensListed: it gave one).
  size_t hyphenFrom = 0, hyphenTo = 0;
  bool hyphensListed = false;
  // The line holds Chinese, Japanese or Korean text, whose break places a
  // copy reads once it is whole.
  bool unspaced = false;
};

// A line's fingerprint as the line memo takes it, when it was taken.
struct XQJLineFingerprint {
  uint64_t words[4] = {};
  bool taken = false;
};

// A glyph of this process was given a typed break hint (kXQTextBreakAfter,
// kXQTextSoftHyphenAfter): until one is, the copy of a line asks no glyph
// for them.
void xqJNoteBreakHint();

// The characters of first..last (inclusive, along next) as a copy; false
// with code 4 when the copy cannot be made. `codes`, when given, receives
// the character value (xqTLCharCode) of every character of those lines,
// line after line. With `later` (and `codes`), the lines the memo would
// keep are handed back instead, for the caller to keep those whose text
// it leaves as it stands (xqJKeepLine): a line set anew reads otherwise
// the next time. `dropped`, when given, receives the characters the copy
// leaves out as hyphens that are not the text's own word breaks, line
// after line in each line's order: those an earlier justification added,
// soft hyphens unless the context keeps them, and after them the text's
// own hyphen where a word broke at a line's end (but the last line's),
// which the reflow deletes once no line ends with it again; and the blanks
// that push a wrapped line in (xqTLPushedInBlanks), which are no text.
// `known`, when given, holds xqJLineCodes of first..last, line after line,
// read as the lines stand now: the copy reads its values from there.
// `fingerprints`, when given with it, holds what xqJKeptLineCodes took of
// the same lines, one a line, as they stand now.
bool createJCFromTLine(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& out,
                       std::vector<uint32_t>* codes = nullptr, std::vector<XQJLineToKeep>* later = nullptr,
                       std::vector<XQTextVisual*>* dropped = nullptr, const std::vector<uint32_t>* known = nullptr,
                       const std::vector<XQJLineFingerprint>* fingerprints = nullptr);
// Offers the line's copy to this thread's line memo, if one lives; the line
// and its characters must read as they did when the copy was made.
// `dropped` is the list the copy gave, when it gave one.
void xqJKeepLine(const XQJLineToKeep& line, const std::vector<XQJC>& entries, const std::vector<uint32_t>& codes,
                 const std::vector<XQTextVisual*>* dropped = nullptr);
// While one lives (on this thread), the copy keeps each line's entries and
// hands them back to a later copy of the same line when every value the
// copy reads of the line and its characters is as it was: a paragraph
// reflowed after each of its replacements read its untouched lines again
// each time. A line is kept the second time a copy offers it (most
// paragraphs are reflowed once, and keeping their lines cost more than
// reading them), and once one line has been offered twice, every line the
// first time. The values are told by their bits (folded into a few
// words), so a line that is the same gives the same entries, and any
// change reads the line anew. A font is taken to read the same while it
// lives: end the scope (or Clear it) before the lines' fonts may go, as
// when a page is let go. Clear forgets the lines, not that lines came back:
// lines are kept the first time on from there while a line came back
// before each Clear.
class XQJLineMemoScope {
 public:
  XQJLineMemoScope();
  ~XQJLineMemoScope();
  XQJLineMemoScope(const XQJLineMemoScope&) = delete;
  XQJLineMemoScope& operator=(const XQJLineMemoScope&) = delete;
  void Clear();
  // Lines handed back whole, and lines read and kept, since the scope began.
  int64_t Reused() const;
  int64_t Kept() const;
  struct Memo;

 private:
  Memo* m_memo;
  Memo* m_outer;
};

// A paragraph of Chinese or Japanese text (three glyphs or more) whose
// every measure is too narrow for two of its largest such glyphs side by
// side, a column of upright glyphs set a glyph to a line: a line may end
// after each of them, the punctuation and small kana no line across
// opens with too, which kept on the line before stood out of the column
// beside it. True when it opened any such place.
bool xqJColumnBreaks(std::vector<XQJC>& chars, const std::vector<float>& widths);
// Whether a word too wide for its line (an address, a path) may end a line
// between the characters `before` and `after` though no space parts them:
// after a slash or backslash that no other follows, or after a hyphen or
// dash between letters or digits. Such a word is broken there before it is
// broken anywhere else.
bool xqJBreaksInsideWord(uint32_t before, uint32_t after);
// Whether the reflow ended the line inside a word too wide for it
// (kXQEndsInWord) between two of its letters, not at a place the word's
// text allows a break (xqJBreaksInsideWord).
bool xqTLEndsBetweenLetters(const XQTextLine* line);
// Sets the advance of each tab that reaches a default stop (XQJC's
// defaultStop) for the lines as broken: to the next multiple of `every`
// past where the line's text before it ends (XQJC's stops-th such
// multiple), counted from `origin`; a stop
// past the line's measure ends the tab at the measure, the line going on
// on the next. `lineStart(j)` and `lineWidth(j)` give line j's start (on
// the same axis as origin) and measure. True when an advance changed: the
// lines are to be broken again.
bool xqJReachDefaultStops(std::vector<XQJC>& chars, const std::vector<XQJLine>& lines, float origin, float every,
                          const std::function<float(size_t)>& lineStart, const std::function<float(size_t)>& lineWidth);

// Breaks the copy into lines no wider than widths[i] (the last width for
// all further lines): first fit at word boundaries; a word too wide for
// an empty line (a letter of it starting more than half a point past the
// line's end) is broken between its letters, each piece filling its line.
// `wideRoom` and `wholeWordRoom` as XQJState's.
std::vector<XQJLine> createJLines(const std::vector<XQJC>& chars, const std::vector<float>& widths,
                                  bool breakWideWords = true, float wideRoom = 0, float wholeWordRoom = 0);
// A word space (a space that is no ligature's stand-in, or a synthetic
// space) and a break entry: asked of every entry a line places, inline.
inline bool xqJIsSpace(const XQJC& c) { return (c.code == 32 && !c.joined) || c.code == kXQCharSyntheticSpace; }
// True when character i of the line is a space the file set well inside
// the box of the glyph before it, a glyph standing for several characters:
// the file's stand-in for the ligature's further letters, no word space.
// It reads as nothing, and it goes with the ligature wherever that goes.
bool xqJIsLigatureStandIn(const XQTextLine* line, int i);
// The same, told whether the glyph before character i stands for several
// characters (xqJStandsForSeveral of it): a caller that reads many lines
// knows that once per kind of glyph, where asking the font costs a mapping.
bool xqJIsLigatureStandInAfter(const XQTextLine* line, int i, bool beforeStandsForSeveral);
// The character is a glyph that stands for several characters: a ligature
// code, or a glyph its font maps to more than one.
bool xqJStandsForSeveral(const XQTextVisual* c);
// The index of a hyphen the text set at the line's end to break a word
// that goes on on the next line (a letter before it, a small letter
// after), or -1.
int xqJTypedLineEndHyphen(const XQTextLine* line);
// xqTLCharCode of each of the line's characters, into out[0..count): the
// values its font already holds are read in the walk, one call a line.
void xqJLineCodes(const XQTextLine* line, uint32_t* out);
// Whether one of those values is an Arabic letter that joins (joining type
// D or R), read in the same walk without keeping them.
bool xqJLineHoldsJoiningLetter(const XQTextLine* line);
// The line's values as xqJLineCodes gives them, into out[0..count), from
// this thread's line memo where it keeps a copy of the line whose
// characters read as the line's do now: true then. The memo tells that by
// the line's fingerprint, which `fingerprint` receives whenever it was
// taken, kept or not; a copy of the line made before anything changes it
// takes it from there rather than again (createJCFromTLine).
bool xqJKeptLineCodes(const XQTextLine* line, uint32_t* out, XQJLineFingerprint* fingerprint);
// The index of the first glyph of a list item's text on a line that opens
// with the item's label (after any blanks), the text set apart from it by
// blanks or by position alone; -1 for a line opening with no label.
int xqJListItemTextStart(const XQTextLine* line);
inline bool xqJIsBreak(const XQJC& c) {
  return c.code == kXQCharParaEnd || c.code == kXQCharLineBreak || c.code == kXQCharPlaceholder;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

// The justifier's limits and penalties for one paragraph, preset by the
// alignment code ('A', 'F', 'f' justified; 'C'; 'L', 'R'; any other code
// all zero).
struct XQJState {
  float minWordSpace, maxWordSpace;
  float minCharSpace, maxCharSpace;
  int32_t maxHyphens;
  int32_t minHyphenWord;
  float hyphenPenalty;
  float linePenalty;
  float splitPenalty;
  uint8_t mode;
  // A word too wide for a line even alone is broken between its letters;
  // off, it stands alone on its line and runs past it.
  bool breakWideWords = true;
  // Room past each line's width that such a word may still take (a ruled
  // cell's sides beyond its box): it is broken only where it cannot stand
  // in the line's width and this, and its pieces fill both.
  float wideRoom = 0;
  // Room past that a word too wide for its line may stand in whole (its
  // frame's beyond the lines' measure); one wider still is broken as if
  // there were none.
  float wholeWordRoom = 0;
};

void setJStatePreset(XQJState* js, char mode, bool forceReflow, bool paraJoin);

// The fit of entries from..to in the width: the extra per glyph gap and per
// word space, and the spacing ratios. True when the line fits.
struct XQJFit {
  float glyphExtra;
  float spaceExtra;
  double charSpaceRatio;
  double wordSpaceRatio;
  bool fits;
};
XQJFit fitJLine(const XQJState& js, const std::vector<XQJC>& chars, int from, int to, float width);
// A fitted line squeezed past what reads well: the text line's overflow mark.
bool xqJLineOverflows(const XQJFit& fit);
// The penalty of one fitted line: spacing terms, and the fill shortfall
// unless it is the paragraph's last line (except in mode 'A').
float scoreJLine(const XQJState& js, const XQJFit& fit, float penX, float start, float limit, bool hasNext);

// How a search ended: its best total score (100000 for none), the candidate
// lines it scored, and whether a limit (time or work) cut it short.
struct XQJSearchInfo {
  float score = 100000;
  int64_t tried = 0;
  bool limited = false;
};
// Breaks the copy into lines no wider than widths[i] (the last width for
// all further lines) by the smallest total score: each line that a word
// overfills either ends before the word or squeezes it in, whichever
// scores better over the rest of the paragraph. Paragraphs of 850 entries
// or more take the first complete configuration. The search stops with
// the best configuration found at the engine's time and work limits.
// Hyphenation for the search: the engine's dictionary, and the advance of
// a hyphen after an entry (below 0 when its font has none).
struct XQJHyphenation {
  const void* dictionary = nullptr;
  float (*hyphenAdvance)(const XQJC& after, void* data) = nullptr;
  void* data = nullptr;
};
// With hyphenation, a word that does not fit may also be broken at one of
// its hyphenation points (the line pays the hyphen penalty; at most
// maxHyphens lines a paragraph). A word that does not fit a line even
// alone (squeezed as far as the mode allows), so that a letter of it
// would start more than half a point past the line's end, is broken between its
// letters with no hyphen, the longest piece that fits on each line (the
// line pays the split penalty); never before a mark that belongs to the
// letter before it, inside a surrogate pair or inside a ligature.
// `keep`, when given, holds the ends (entry indices, rising) of the first
// lines, which end there whatever the rest scores: lines whose text did
// not change keep their breaks.
// `own`, when given, holds the paragraph's lines as the file set them
// (start and end entries, rising by start, its last line's too): a line
// that runs from such a start to its end and that the spaces alone set to
// its width scores as well as a line can, so that an edit moves the words
// of as few lines as it must, and a line beyond their number scores worse
// than closing the others up.
// `ownFloor`, given with `own`, holds for each of those lines the least
// word spacing it may close to and still keep its end (the narrowest gap
// its paragraph's other lines hold, as a ratio of its own): a line that so
// fits its width keeps its end before any other, scoring as the file's own.
std::vector<XQJLine> searchJLines(const XQJState& js, const std::vector<XQJC>& chars,
                                  const std::vector<float>& widths, XQJSearchInfo* info = nullptr,
                                  const XQJHyphenation* hyphenation = nullptr, const std::vector<int>* keep = nullptr,
                                  const std::vector<std::pair<int, int>>* own = nullptr,
                                  const std::vector<float>* ownFloor = nullptr);

}  // namespace kyv::Qestra
