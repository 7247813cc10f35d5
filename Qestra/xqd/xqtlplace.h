#pragma once

// Setting a line's characters again along its baseline, and moving the
// characters of whole lines between lines of a chain. Each character keeps
// the advance the justifier measures for it (its glyph, and the spacing
// its place holds), so a line set again keeps its words' spacing.
namespace kyv::Qestra {

struct XQMatrix;
struct XQPage;
struct XQTextLine;

// Sets the characters in [from, to) one after another from the matrix's
// translation (content space) along the line's baseline, each at its own
// rise. 0, 26 for a vertical line (nothing moved), or the code reported.
int xqTLPlaceRange(XQTextLine* line, int from, int to, const XQMatrix& matrix);
// The same from the index to the line's end.
int xqTLPlaceFrom(XQTextLine* line, int index, const XQMatrix& matrix);
// The whole line again from its first character's start, and its box.
int xqTLReplace(XQTextLine* line);

// Every character of source goes to target in place of target's own (which
// leave the line, not the page), set from target's start point; source is
// left empty, and both lines are marked moved and changed. An empty source
// empties target. The page's tree is left as it was (xqTLSyncVisualOrder).
// 0 or the code reported.
int xqTLMoveChars(XQTextLine* target, XQTextLine* source);
// Makes room for k lines above the line's text: the chain ends with at
// least k empty lines (new ones a line apart in the last line's galley),
// and from the bottom up to the line the text of each line moves k lines
// down. 0 or the code reported.
int xqTLPushDown(XQTextLine* line, int k);
// Closes up the empty lines after the line: each following line takes the
// text of the line as many lines below it, and the lines left at the
// chain's end are emptied. 0 or the code reported. Both end with the
// page's tree in the characters' order.
int xqTLPullUp(XQTextLine* line);
// Makes each galley's group, from the line's galley on, hold its lines'
// characters first and in line order, so that the page paints and saves
// them as the lines read. The page.
XQPage* xqTLSyncVisualOrder(XQTextLine* line);

// Cuts the chain before the first line of another galley walking back from
// the line, and after the first one walking forward, so that the chain
// holds the line's galley alone. Not an edit: a caller that cuts for a walk
// links the pieces back.
void xqTLCutAtGalley(XQTextLine* line);

}  // namespace kyv::Qestra
