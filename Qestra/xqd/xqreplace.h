#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"

// The engine's side of find and replace: the replace information record
// that a caller fills and hands to the galley library's replace driver,
// and the alteration of one found range, which writes the new text first
// and removes the old only once the new stands.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQTextSelection;
struct XQTextLine;
struct XQColour;
struct XQGalley;

// Settings for fitting a changed text box; the fields and defaults of the
// command's "Fitting" element.
struct xqFitting {
  int32_t shrink = 0, shrinkFontSize = 0, shrinkLeading = 0;
  int32_t stretch = 0, stretchFontSize = 0, stretchLeading = 0;
  int32_t mode = 0;  // "Old" 1, "Gentle" 2, "Strong" 3
  int32_t onlyFitIfOverset = 1;
  int32_t vAlign = 'T';
  int32_t fitLeading = 1, fitFontSize = 0, fitWordSpace = 1, fitCharSpace = 1, fitParaSpace = 0;
  float paraSpaceMin = 0, paraSpaceMax = 10.0f;
  float fontSizeMin = 0.7f, fontSizeMax = 5.0f;
  float leadingMin = 0.8f, leadingMax = 1.5f;
  int32_t wordSpaceMin = 0, wordSpaceMax = 200;
  int32_t charSpaceMin = -35, charSpaceMax = 50;
};

struct xqReplaceFormat {
  PDF::YzvFont* font = nullptr;
  std::string fontName, fontFamily;
  int32_t weight = -1;  // -1 not given, 0 regular, 1 bold, 2 italic, 3 bold italic
  float size = 0;
  XQColour* fill = nullptr;
  XQColour* stroke = nullptr;
  uint8_t strokeNone = 0, fillNone = 0;
};

// A change record: type 1 a range (its line and characters), type 4 a
// dictionary key of the metadata replace.
struct xqReplaceChange {
  int32_t type = 1;
  XQTextLine* line = nullptr;
  void* first = nullptr;
  void* last = nullptr;
  int32_t count = 0;
  std::string key;
};

// Letters a match's font lacked that a replace set in another font: the
// two fonts by name, each letter once.
struct xqReplaceFellBack {
  std::string face;
  std::string fallback;
  std::vector<uint32_t> chars;
};

// Adds the letters to the list's entry for the pair, each letter once.
void xqReplaceNoteFellBack(std::vector<xqReplaceFellBack>* list, const std::string& face, const std::string& fallback,
                           const std::vector<uint32_t>& chars);

struct XQTextVisual;

// A contents line's or table row's leader ("Introduction ........ 5") fitted
// to its title edited: a longer title takes dots off the leader, a shorter
// one is given more, so that what follows the leader (its page number,
// its figure) keeps its column. Kept whole, the leader pushed the figure
// past its cell, or its dots across the column's rule.
struct XQLeaderFit {
  XQTextVisual* next = nullptr;  // what follows the leader
  float stoodX = 0, stoodY = 0;  // where it starts before the edit
  std::vector<XQTextVisual*> drop;  // the dots (and blanks) that go, in order
  XQTextVisual* after = nullptr;    // the leader's last character: new dots go after it
  std::u16string more;              // the dots that go in
  // A leader whose dots stand further apart than their advance: the new
  // dots go in each this far on from the one before, from its last dot.
  XQTextVisual* lastDot = nullptr;
  float pitchX = 0, pitchY = 0;
};
// Reads the line's characters i0..i1 replaced by `text` (i1 = i0 - 1: the
// text typed in at i0, none for a deletion), before the line changes. True
// with the fit when the line is a leader's and its dots are to change;
// only a line with a run of dots after the range is read further. With
// `againstOwn`, the dots change by what the edit changes in the room
// measured, the line as it stands measured the same way.
bool xqLeaderFitRead(XQTextLine* line, int i0, int i1, const std::u16string& text, XQLeaderFit* fit,
                     bool againstOwn = false);
// Takes the dots off or puts them in, and sets what follows the leader
// back where it stood; the edit itself may stand in the line already, before
// the leader. 0 or the code reported.
int xqLeaderFitApply(XQTextLine* line, const XQLeaderFit& fit);

// The entries with leaders ("Introduction ........ 5") of the paragraphs a
// change of look covers (bold, a size, a font), read before the change.
// Once their lines are set again, Refit gives each leader the dots that
// keep its figure ending where it ended: a label set wider takes dots off,
// one set narrower is given more, and an entry the reflow wrapped comes
// back onto one line where fewer dots let it. An entry whose label alone
// no longer fits wraps, its leader and figure on its last line, the figure
// at its end.
class XQLeaderRestyle {
 public:
  explicit XQLeaderRestyle(XQTextSelection* selection);
  ~XQLeaderRestyle();
  XQLeaderRestyle(const XQLeaderRestyle&) = delete;
  XQLeaderRestyle& operator=(const XQLeaderRestyle&) = delete;
  // Whether an entry was read on `line` (compared, not read) whose leader
  // Refit sets.
  bool Holds(const XQTextLine* line) const;
  // Once the lines are set again: an entry set wider gives up the dots
  // its growth takes (as far as that keeps three), each figure is set at
  // its end, the leader given the dots that fill up to it, and an entry
  // wrapped onto a line of its own comes back up where fewer dots let it.
  // `from` a line of the box at or before the first entry. The entries
  // that wrapped or whose figure could not be kept where it ended.
  struct Told {
    std::u16string label, figure;
    bool wrapped = false;
    float off = 0;  // how far the figure's end stands from where it ended
  };
  std::vector<Told> Refit(XQTextLine* from);

 private:
  void* m_read = nullptr;  // the entries read, owned
};

struct xqReplaceInfo;
struct XQRowColumns;
struct XQMarginPages;
using xqReplaceFailure = int (*)(int kind, XQTextSelection* range, PDF::YzvFont* font, void* user);
using xqReplaceAfter = int (*)(void* user);
using xqReplacePost = int (*)(XQTextSelection* range, void* user);
using xqReplaceCompute = int (*)(XQTextSelection* range, const char* callout, void* user, int* continue_after);

// The warning code of hidden text that new text in its place shows again.
constexpr int32_t kXQShownAgainCode = 3;

struct xqReplaceInfo {
  std::u16string replacement;  // the text to write
  bool hasReplacement = false;
  xqReplaceFormat format;
  uint8_t driverFlag = 0;  // set by the driver when the case is to be adapted
  uint8_t force = 0;
  int32_t align = 0;
  int32_t reflowMode = 2;  // 0 text, 1 line, 2 paragraph
  // The range is set where the old text stood (a scan's text layer): its
  // letters take the old spacing as a reflow would set them, but no line is
  // set again; the caller places the new text.
  bool inPlace = false;
  // The range's box is set once the page's last match is in (mirrored
  // lines growing leftwards, `reflowMode` 0 meanwhile): its new glyphs
  // take their spacing as for the reflow that sets them then.
  bool setLater = false;
  // New spaces between words of a line whose gaps the page set by position
  // take the line's gap (xqTLNewSpacesTakeLineGap); a translation, which
  // sets a unit's text anew, leaves them to its fit.
  bool spacesTakeLineGap = true;
  int32_t driverSet = 0;
  std::string missingCharFormat;
  xqFitting* fitting = nullptr;  // owned
  int32_t fitScope = 0;
  int32_t oversetSeen = 0;
  int32_t count = 0;
  uint8_t changed = 0;
  // Replacements whose new text went into invisible text (a scan's text
  // layer): the caller says so once for all of them.
  int32_t invisible = 0;
  std::vector<xqReplaceChange> changes;
  // When set, every glyph the replace types in is added.
  std::unordered_set<const XQTextVisual*>* typedGlyphs = nullptr;
  xqReplaceCompute compute = nullptr;
  xqReplaceFailure failure = nullptr;
  xqReplaceAfter after = nullptr;
  xqReplacePost post = nullptr;
  ichar missingChar = 0;
  // The line whose leader this match fitted: a second try of the match
  // (in a fallback font) finds its dots fitted already.
  const XQTextLine* leaderFitted = nullptr;
  bool leaderEndKnown = false;           // and where its figure ended
  float leaderEndX = 0, leaderEndY = 0;
  float leaderGap = 0;                   // and how far it stood from its leader
  std::vector<xqReplaceChange>* collect = nullptr;  // redaction mode when set
  // Replacements that are never undone (a batch that saves and drops the
  // document): the driver runs each page's matches inside one edit that
  // keeps nothing, so that no match's edit captures the page's text.
  bool neverUndone = false;
  void* user = nullptr;
  // What the replace driver could not do in full, one warning each: its
  // code (1 a text box left overset, 15 a page not searched whole,
  // kXQShownAgainCode hidden text the new text shows again) and text.
  std::vector<std::pair<int32_t, std::string>> warnings;
  // Of those warnings, the ones a box that fits its room still earns (text
  // grown over other text or over a form field, its own lines printing over
  // each other, a check that could not be made), each with its box: a caller
  // that says a box's overset its own way may still pass these on.
  std::vector<std::pair<const XQGalley*, std::string>> boxWarnings;
  // The letters the driver set in a fallback font, also said in warnings
  // (one for each entry): a caller joining several runs says each pair once.
  // Noted as each match is done, so that a post-replacement callback that
  // sets the new text in other faces may set its match's notes right.
  std::vector<xqReplaceFellBack> fellBack;
  // Set by the replace driver: a match in a table row read as one line
  // changes its own cell alone, the row's other cells kept in their
  // columns, whose alignment this holds as each box stood (not owned).
  XQRowColumns* rowColumns = nullptr;
  // Set by a caller that replaces page by page (not owned): the pages
  // finished, for the note of text grown into the bottom margin, which the
  // caller says once all its pages are done. Null: the driver says it.
  XQMarginPages* margins = nullptr;
  // Set by a caller whose new text goes in by several steps (runs in
  // several fonts) for every step but the last: a mark a step ends with
  // waits for the letter the next one brings (markAwaits, until
  // xqReplaceSetRunMarks sets it over that letter).
  bool replacementGoesOn = false;
  // Set with replacementGoesOn by a caller that reflows the paragraph once
  // its last step is in: the first step leaves its lines unbroken, so that
  // the paragraph is broken once with its text whole, on its old lines (set
  // to its first step's few words, a paragraph of many lines was one line,
  // which then took no pitch or alignment of its own lines).
  bool holdReflow = false;
  bool markAwaits = false;
  // The marks the old text held only apart from any letter, which the
  // later steps keep as typed too.
  std::u16string marksApart;
  // Set by the replace driver: the characters a match and its new text
  // share at their start and their end stay as they stand, in their own
  // fonts and places, and only what differs between is written, in the
  // font at its start. The last alteration says what it kept: units of
  // the new text at its front and back, and the font the rest went in
  // (null where it wrote the whole).
  bool keepSharedEnds = false;
  size_t keptFront = 0, keptBack = 0;
  // Set by the replace driver: new glyphs that stand for raised or lowered
  // ones of the match take their size and height, those that stand for
  // plain ones stay on the line (a caller that styles its new text run by
  // run, as a translation does, leaves it clear).
  bool scriptsOfOld = false;
  PDF::YzvFont* middleFont = nullptr;
};

// Null after a report (4).
xqReplaceInfo* xqReplaceInfoCreate();
void xqReplaceInfoFree(xqReplaceInfo* info);
int32_t xqReplaceInfoChangeCount(const xqReplaceInfo* info);
const xqReplaceChange* xqReplaceInfoGetChange(const xqReplaceInfo* info, int32_t i);
void xqReplaceInfoResetChanges(xqReplaceInfo* info);
int xqReplaceInfoLogRange(xqReplaceInfo* info, XQTextSelection* selection);
int xqReplaceInfoLogKey(xqReplaceInfo* info, const char* name);
void xqReplaceInfoSetText(xqReplaceInfo* info, const ichar* text);

// The positions of the selection's first and last characters (both
// inclusive); false when either is gone.
bool xqSelectionCharEnds(XQTextSelection* selection, XQTextLine** l0, int* i0, XQTextLine** l1, int* i1);

// Replaces the selected characters by the info's replacement: the new text
// goes in after the range in the style of the range's last character, then
// the old text is deleted and the paragraph reflowed (reflow mode 1 or 2).
// When the new text cannot be written (a character the font lacks: 50
// "Some of the characters are unavailable in the target font"), what was
// written is taken out again and the old text stays. On success the
// selection is set to the new text.
int xqReplaceAlterRange(XQTextSelection* selection, xqReplaceInfo* info);
// While on, a replacement in a plain running line leaves its paragraph's
// reflow waiting until a match in another paragraph (or a flush): a
// paragraph of many matches is set again once. Off, each one reflows.
void xqReplaceDeferReflows(bool on);
// Sets again the paragraph whose reflow waits, if any. 0 or its status.
int xqReplaceFlushReflow();

// The table row of the last match, which xqReplaceAlterRange left to keep
// (info->rowColumns->deferKeep), kept cell by cell now that its glyphs
// have their last widths; `line` any line of its box. A failure is
// reported as xqReplaceAlterRange's own. 0 or the code reported.
int xqReplaceKeepPendingRow(xqReplaceInfo* info, XQTextLine* line);

// Letter spacing written as the same gap after every glyph of a range
// (even per-glyph adjustments, which xqReplaceAlterRange gives its new
// glyphs), read before the range is replaced: new text that goes in by
// several steps (runs in several fonts) takes it through every run, not
// the first alone.
struct XQEvenSpacing {
  bool set = false;
  float spacing = 0;   // page units
  bool after = false;  // the glyph after the range stood the gap on too: the last new one takes it
  float own = 0;       // the range's last glyph's own spacing, which the last new one keeps otherwise
  float size = 0, hScale = 0;  // the range's; new text of another size or scale keeps its own
};
XQEvenSpacing xqReplaceReadEvenSpacing(XQTextSelection* range);
// Sets the marks of a run of new text just inserted at line->chars[first,
// first + count) (its text `run`) over their letters, as
// xqReplaceAlterRange sets those of the text it writes, and a mark the run
// before ended with (info->markAwaits) over the run's first letter; a mark
// that could not be set is warned in the info.
void xqReplaceSetRunMarks(XQTextLine* line, int first, int count, xqReplaceInfo* info, const std::u16string& run);
// Whether the page drew `mark`, an accent set as a glyph of its own (a
// spacing or combining mark), over (or under) the letter `base`, as
// Replace reads the old text's marks with their letters; `rise`, when
// given, gets how far above the letter's start the mark's starts, in ems of
// the letter.
bool xqMarkDrawnOver(const XQTextVisual* mark, const XQTextVisual* base, float* rise = nullptr);
// Whether the line's glyphs at index and index + 1 are a letter and a mark
// drawn over it (either first), or two marks one over the other.
bool xqMarksOneLetter(const XQTextLine* line, int index);
// Gives a run of new text just inserted at line->chars[first, first +
// count) the spacing, each glyph in its own font's units (a fallback
// face's at its size), and the glyph before it, the run before's last; the
// run's last glyph keeps `own` where it ends the new text and the spacing
// does not run on after it.
void xqReplaceSpaceRun(XQTextLine* line, int first, int count, const XQEvenSpacing& spacing, bool last_run);

// Text for a warning, in double quotes: at most 40 characters, "..."
// after a longer one.
std::string xqReplaceQuoted(const std::u16string& text);
// The note of a box whose text a fit set smaller to `scale` of its size,
// naming the box by its frame's left and top and its page (from 1).
std::string xqReplaceSizeReducedMessage(double scale, int page_number, float left, float top);
// Whether a warning's text is that note.
bool xqReplaceIsSizeReducedMessage(const std::string& text);
// Whether a fit set the box's text smaller than `scale_was` (its scale
// before the edit), as a whole or only in its changed paragraphs; *scale
// is then the least share it was set to. Reads and clears the box's note
// of its changed paragraphs' share.
bool xqReplaceFitSetSmaller(XQGalley* g, double scale_was, double* scale);

// Applies the fitting settings to the text box of the line's chain.
int xqReplaceApplyFitting(XQTextLine* line, const xqFitting& fitting);

}  // namespace kyv::Qestra
