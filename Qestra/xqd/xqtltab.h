#pragma once

// Tab stops of a paragraph: its dictionary's "Tabs" array of stop
// dictionaries ("Pos", "Type" Left/Right/Center/Decimal/Special,
// "TabLeader", "TabTrailers", "TabInheritsFID", "Name").
#include <cstdint>

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;
struct XQPage;

float xqTLTabGetPos(SDF::Obj* tab);
void xqTLTabSetPos(SDF::Obj* tab, float pos);
// 'L' (also for a missing or unknown type), 'R', 'C', 'D' or 'S'.
char xqTLTabGetType(SDF::Obj* tab);
void xqTLTabSetType(SDF::Obj* tab, char type);
int xqTLTabGetLeader(SDF::Obj* tab);
// A missing "TabInheritsFID" counts as 1.
int xqTLTabInheritsFID(SDF::Obj* tab);
SDF::Obj* xqTLTabGetStops(SDF::Obj* paraDict);
void xqTLTabRemoveAll(SDF::Obj* paraDict);
SDF::Obj* xqTLTabFindByName(SDF::Obj* paraDict, const char* name);
// The first stop within the tolerance of pos; none for pos 0.
SDF::Obj* xqTLTabFindAt(SDF::Obj* paraDict, float pos, float tolerance);
// The nearest stop beyond x + 0.05.
SDF::Obj* xqTLTabNextAfter(SDF::Obj* paraDict, float x);
// A stop within 0.01 of pos takes the type; otherwise a stop is added.
SDF::Obj* xqTLTabSet(SDF::Obj* paraDict, char type, float pos);
SDF::Obj* xqTLTabEnsureNamed(SDF::Obj* paraDict, char type, float pos, const char* name);

// The paragraph has a list style, or a character of the line is a filled
// leader (more than one glyph and "TabLeader").
bool xqTLLineHasListOrLeader(XQTextLine* line);
// A character of the line is a control-font tab or carries "TabLeader".
bool xqTLLineHasTabChar(XQTextLine* line);

// Fills the tab at the index with leader glyphs up to the next character:
// as many whole leaders as the gap takes, the rest kept as the tab's extra
// width; its attributes get "TabLeader" 1 and "Len" (the leader count).
// Nothing for the line's last character, a gap not above 0, or a count of
// 0 or above 500. 0 or the code reported.
int xqTLTabFillLeader(XQTextLine* line, int index, int leader);
// Every tab of the line's paragraph is filled with the leader of the stop
// after it; a filled tab whose stop has none loses its leader marks.
int xqTLTabApplyLeaders(XQTextLine* line);
// The tab back to one plain tab glyph in the control font, "Len" 0.
int xqTLTabResetChar(XQPage* page, XQTextVisual* c);
// Over the line's paragraph: a leader run read from a file (a tab of one
// glyph and "Len" n, not 1) loses the n characters after it, then every tab
// is reset. The number of runs deleted, or below 0 with the code negated.
int xqTLTabCollapseLeaders(XQTextLine* line);
// Deletes every tab of the line's paragraph: how many, or below 0 with the
// code negated.
int xqTLTabDeleteLeaderChars(XQTextLine* line);

// Trailers: leaders that run from a line's last character to the galley's
// right edge (less the paragraph's end indent). The trailer is a character
// of its own after the last one in the page's objects, not in the line, and
// is the line's trailerChar. Made while a page's galleys are set up, not as
// an edit: no undo step. 0 or the code reported.
int xqTLTabFillTrailer(XQTextLine* line, int leader);
// Every galley line marked as read with a trailer, that has a following
// line, gets the trailer of its paragraph's last stop when that stop has
// "TabTrailers" and a leader other than a space.
int xqTLTabAddTrailers(XQPage* page);
// Every line's trailer leaves the page.
int xqTLTabDropTrailers(XQPage* page);
// Galley text as read from a file: the leader run a line marked with a
// trailer ends in leaves the line and the page.
int xqTLTabTrimTrailers(XQPage* page);

// ---- Leaders drawn as text ----
// The characters a leader is drawn with as text: full stops, middle dots,
// ellipses, one-dot leaders, hyphens and low lines.
bool xqTLTabIsLeaderChar(uint32_t u);
// Hyphens and low lines also draw rules and a form's blanks to write on:
// such a run leads a figure only where the figure ends at a right edge
// other lines of its box share (xqTLTabEndsAtSharedEdge).
bool xqTLTabLeaderIsRule(uint32_t u);
// Whether another line of the line's box ends its last ink within 0.5 of
// x (display space): the line's last word is set at a right tab, or a
// right edge, its box's other lines keep. Walks at most a few hundred
// lines each way.
bool xqTLTabEndsAtSharedEdge(XQTextLine* line, float x);

// ---- Tabs in text read from a file ----
// Runs of four or more full stops (single blanks may stand between them)
// become dot-leader tabs: the paragraph gets a stop with leader '.' at the
// run's end ('L', when the runs of like lines end together but their lines
// do not) or at the line's last character ('R'), measured from the galley's
// left edge; the run collapses to one tab. A stop already within 3 of that
// place with another leader or type leaves the line alone. Over the whole
// chain, one undo step: the number of lines changed, or below 0 with the
// code negated.
int xqTLTabDetectDotLeaders(XQTextLine* line);
// How many of the lines from this one on start a column at m (from the
// galley's left edge): m lies left of the line's first character, or a
// character starts within 0.4 of m behind a single blank. A line with no
// character at m is passed unless it starts a paragraph; the walk ending
// inside a paragraph counts none.
int xqTLTabCountAlignedLines(XQTextLine* line, float m);
// In the first count lines from this one with a character starting within
// 0.4 of m, the blank before that character becomes a tab (a blank before
// it goes); the paragraphs get a left stop at m. One undo step: 0 or the
// code.
int xqTLTabConvertAligned(XQTextLine* line, float m, int count);
// Only with DoTabs on: dot leaders as above, then the blanks at which a
// paragraph's first line and the lines after it align turn into tabs with
// a left stop at the column. Reflows when leaders were found and at most
// three runs of blanks were turned. One undo step: leaders plus runs
// turned, or below 0 with the code negated.
int xqTLDetectTabs(XQTextLine* line);

// Gaps the page set up to default tab stops: a space made for a gap
// between two words (no space glyph) that is wider than two spaces and
// than twice the line's gaps on no stop, and ends on a multiple of a
// regular step (1.25 cm or half an inch) from its box's left edge, is a
// tab to that stop; none after a leader's dots or a list item's label.
// Only where the page's wide gaps agree on one step (at least two of them,
// after texts ending at different places, and more than half of all):
// such spaces get kXQTextDefaultStop with the stops they pass, and the
// page the step (xqPageSetDefaultTabEvery). No edit: nothing moves. How
// many were marked.
int xqTLMarkDefaultStopGaps(XQPage* page);
// The tabs a space made for a gap stands for (the default stops the gap
// passed as read), or 0: any other character.
int xqTLDefaultStopGap(const XQTextVisual* c);
// Whether text starting `distance` in from its row's left edge stands on a
// default tab stop: of the step the page's text was read set at, else of
// either regular step.
bool xqTLOnDefaultStop(const XQPage* page, float distance);

}  // namespace kyv::Qestra
