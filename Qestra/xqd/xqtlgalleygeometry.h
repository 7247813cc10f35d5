#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqtlgalley.h"

// A galley's frame kept consistent with its lines: lines appended and
// released to the spare list, the growth keys, own line limits, vertical
// alignment and the frame's measures.
namespace kyv::Qestra {

class XQUndoEdit;
struct XQMatrix;
struct XQTextBefore;

// Appends one empty line after the galley's last: its first spare line
// when it has one (taking the last line's limits), else a new one. 0 or
// the code reported.
int xqTLGalleyAppendLine(XQGalley* g);
// Moves the lines from the line (from the second when it is the galley's
// first) to the galley's last into the spare list: the number of those
// that held characters.
int xqTLGalleyReleaseTrailingLines(XQTextLine* line);
void xqTLGalleyClearSpareCount(XQTextLine* line);
int xqTLGalleySpareCount(XQTextLine* line);
// The box of the first spare line that has one, widened by the boxes of
// the spare lines after it (at most spare count - 1 of them); false when
// no spare line has a box.
bool xqTLGalleySpareLinesBox(XQTextLine* line, XQRect* out);

// Moves the text below the frame into the next galley of the chain: from
// the first line whose baseline lies under the frame's bottom, its text
// goes to the start of the next galley's first line, and those lines go to
// the spare list (a galley keeps its first). When nothing overflows, the
// frame is filled with empty lines and the next galley waits for layout.
// Nothing for a galley that ends its chain. One undo step; 0 or the code
// reported, with the text left in place.
int xqTLGalleyPushOverflow(XQGalley* g);
// The same from the line on, whatever its place.
int xqTLGalleyPushOverflowFrom(XQTextLine* line);

// Whether the frame may grow downward, and the least height it keeps.
// Without "CanGrow" the engine's grow setting decides and the least height
// is 4; with it and without "MinHeight" there is no least height.
int xqTLGalleyCanGrow(XQGalley* g, int32_t* outMinHeight);
// Whether the box keeps the frame it was given (put into a rectangle): its
// own "CanGrow" is false. Text past its foot stays there, unshown.
bool xqTLGalleyHoldsGivenFrame(const XQGalley* g);
// Writes "CanGrow" and "MinHeight" 4.
int xqTLGalleySetCanGrow(XQTextLine* line, int flag);
// The chain's last galley takes the height of its text (no less than its
// "MinHeight", which its first growth sets to the height it had), the page
// height plus the growth rounded up to a whole "GrowthStep". Nothing for a
// galley that cannot grow, fits automatically, or starts a chain of more
// than two galleys. With "MoveObjects" (or no galley dictionary) the
// objects below the frame move down by as much as its foot, as it stands
// on the page, went down (a turned galley grows down its own frame), and
// the page grows at its foot by as much, so nothing is pushed off it (on a turned page at
// the foot as shown); a clip over the page's width that ended at the old
// foot grows with it. 0 or the code reported.
int xqTLGalleyGrow(XQTextLine* line);
// The same for a chain its caller turned upright by itself: `turn` takes
// the working frame back to the page (null: the straighten bracket's own
// turn). The frame grows in the working frame; what moves and how far the
// page grows follow the galley's foot as it stands on the page.
int xqTLGalleyGrowTurned(XQTextLine* line, const XQMatrix* turn);

// The content matrix that maps display y to `a` × y + `b` (page space in
// and out), x kept.
XQMatrix xqTLDisplayYMap(const XQPage* page, double a, double b);
// Moves the objects of the chain from root (the galley aside) that lie
// wholly below the region (display space) by amount down or up the page
// as shown, each
// through its outermost closed group; clip groups are looked into. Locked,
// hidden and unpainted objects stay. A thin upright rule that crosses the
// region's foot and ends on an object that moves (a table's column rule
// on its last rule) is lengthened by as much, its top kept, in the same
// undo step. 0 or the first failure.
int xqTLGalleyMoveObjectsBelow(XQPage* page, XQGalley* g, XQVisual* root, const XQDisplayRect& region, float amount);
// A galley whose text runs `over` past the room below its frame (upright
// as shown) makes more: the objects wholly below its frame move down the
// page, as far as `over` and no further than keeps them on the page and
// above its foot furniture (a wide thin rule low on the page, a box of a
// line or two at its foot, and what lies under them: these stay); an
// empty text box laid out under it keeps its place, and nothing moves. The
// frame then grows into the room made, down to its text when all of it
// fits (`boxes`: the page's text boxes, as xqTLGrowGalleyToRoom takes
// them); the lines still past its foot are held. Frame and moves are one
// undo step, joined to the edit before. Returns how far the objects moved
// (0: nothing did; a failure is cleared and the page left as it was).
// `pushed` (when given) hears of each text box the move takes down with
// it (among the objects that move, or within one that does; not g): once
// as it still stands (`moved` false), and once it moved, with how far
// (display space, down the page as shown). A caller that checks what the
// edit moved reads the box before it moves.
// `textWas` (when given): where the box's text ended before the edit
// (display space, as xqTLGalleyTextExtent reads it). What moves then keeps
// the gap it had under that text, as far as the page's room allows (a gap
// wider than twice the size of the box's last line is blank room, grown
// into down to half that size), and is pushed to keep it even where the
// text alone would not reach it.
using XQPushWatch = std::function<void(XQGalley* pushed, bool moved, float amount)>;
// The pitch of a box of numbered rows (a transcript's margin: five lone
// numbers at least, counting up by one, one under the other at one pitch),
// with the baseline of its first row in `row`; 0 for any other box.
float xqTLGalleyNumberedRowPitch(const XQGalley* o, float* row);
// A push after which the box still runs past its foot and shows no more
// of its lines than before is taken back whole, unless `setSmallerAfter`
// (the caller then sets the text smaller into the room made).
float xqTLGalleyMakeRoomBelow(XQGalley* g, const std::vector<XQVisual*>& boxes, float over,
                              const XQPushWatch* pushed = nullptr, const float* textWas = nullptr,
                              bool setSmallerAfter = false);
// A box whose growth pushed what lay below it down (its last push, by
// xqTLGalleyMakeRoomBelow) and whose text was then set smaller, all of it
// within its frame: the push its text no longer needs is taken back, what
// moved going back up to where the push for the text as it now ends would
// have put it (no higher than it stood, nor nearer the text's end than it
// stood under the text before), the frame's foot with it. `reached` (when
// given): where the box's text ended before the edit (display space); text
// that ends no lower needs no push. Only while what moved stands as the
// push left it; one undo step joined to the edit before. `pushed` hears of
// each text box taken back up (moved, the amount negative). Returns how far
// (0: nothing went back).
float xqTLGalleyTakeBackPush(XQGalley* g, const XQPushWatch* pushed = nullptr, const float* reached = nullptr);
// A box whose growth under an earlier edit of this session pushed what lay
// below it down, and whose text a later edit left needing less room (made
// shorter again, all of it within its frame): the push goes back up as far
// as the text now allows, as xqTLGalleyTakeBackPush takes it back, the
// text's end before the first push standing for `reached`. Only while what
// moved stands as the push left it. Returns how far (0: nothing went back).
float xqTLGalleyTakeBackStandingPush(XQGalley* g, const XQPushWatch* pushed = nullptr);
// Forgets the standing pushes of the page's boxes (the page is freed).
void xqTLForgetStandingPushes(const XQPage* page);
// The push an earlier edit of the box made that still stands: how far
// what it moved went down, and where that stands (display space, its left
// and top, the highest first); false when none stands.
bool xqTLGalleyStandingPush(const XQGalley* g, float* down, std::vector<XQDisplayPoint>* places);
// A standing push held by the numbers of its objects on the page
// (XQVisual::oid), for the same page read again from the file a save
// wrote: the pushes stand there as here, and a later edit that leaves the
// box needing less room takes them back as it would have here.
struct XQCarriedPush {
  uint32_t galley = 0;
  std::vector<uint32_t> moving;
  std::vector<XQRect> at;  // each of `moving` as the push left it
  std::vector<std::pair<uint32_t, XQDisplayRect>> rules;
  float down = 0, over = 0, textEnd = 0, nearest = 0, textWas = 0, pitch = 0, pageGap = 0, reachOver = 0, before = 0;
  // Where what it moved stands (display space, the highest first), to
  // name it should it not be found again.
  std::vector<XQDisplayPoint> places;
};
// The page's standing pushes by number. A push one of whose objects has
// no number cannot be found again: it goes to `unnumbered` (when given).
std::vector<XQCarriedPush> xqTLCarryStandingPushes(const XQPage* page, std::vector<XQCarriedPush>* unnumbered);
// The pushes noted again for `page`, their objects found by number through
// `find` (null: not on the page). A push whose objects are not all found,
// or not where the push left them (within a rounding of the saved
// numbers), is not noted: it goes to `lost` (when given).
void xqTLAdoptStandingPushes(XQPage* page, const std::vector<XQCarriedPush>& pushes,
                             const std::function<XQVisual*(uint32_t)>& find, std::vector<XQCarriedPush>* lost);
// The warning for what the box's growth pushed down out of line with what
// stands beside it, naming the box (`name`) and its page; false, with
// nothing written, when its growth pushed nothing so. The record is cleared.
bool xqTLGalleyTakePushedOutOfLine(XQGalley* g, const char* name, char* out, size_t size);
// The warning for what the box's growths pushed down the page at all (its
// text boxes by place, its pictures and drawn shapes counted, and how
// far), naming the box (`name`) and its page; false, with nothing written,
// when nothing was pushed or what went back up left nothing moved. The
// record is cleared, as xqTLGalleyTakePushedOutOfLine clears it too.
bool xqTLGalleyTakePushedBelow(XQGalley* g, const char* name, char* out, size_t size);
// The note for the gap under text that the box's last growth closed, the
// page's room too short to keep it (its own gap over what lies below, or
// the gap under a box its push took down): "Moved: the gap between the
// text box at X, Y and the text box below it on page N closed from A to B
// points", the grown box named by `name` when the gap is its own. False,
// with nothing written, when no gap closed or the text now keeps it. The
// record is cleared.
bool xqTLGalleyTakeGapClosed(XQGalley* g, const char* name, char* out, size_t size);
// Text an edit ran past the galley's foot: the frame grows down to it
// where the room below allows (xqTLGrowGalleyToRoom), and where that is
// not enough what lies below moves down to make more
// (xqTLGalleyMakeRoomBelow), unless the box fits its text by its own
// settings. The lines still past the foot are left to the caller to hold
// or report. True when the frame changed; failures are cleared.
// `moved` (when given) is set when objects below moved.
// `pushed`, `textWas`, `setSmallerAfter`: as xqTLGalleyMakeRoomBelow takes
// them; `textBefore`: as xqTLGrowGalleyToRoom takes it.
bool xqTLGalleyGrowMakingRoom(XQGalley* g, const std::vector<XQVisual*>& boxes, bool* moved = nullptr,
                              const XQPushWatch* pushed = nullptr, const float* textWas = nullptr,
                              const XQTextBefore* textBefore = nullptr, bool setSmallerAfter = false);
// A box held at its foot in a ruled cell (`holdsAtFoot`) whose text an
// edit ran past that foot: its row grows, what lies under the rule it
// stands on moving down across the table (the column rules beside it
// lengthened, the cells drawn in clips of their own going with their
// clips) as far as the page's room allows, the frame growing with it, as
// xqTLGalleyGrowMakingRoom grows a box (`pushed`, `textWas` as it takes
// them). Not where a box within the cell's frame (`frameBefore`, the frame
// before the edit, when given) begins a line or more under its top: the
// cell's lines are then rows of their own beside it. The lines still past
// the foot stay held there. True when the frame changed; failures are
// cleared. `textBefore`, the text's lines as shown before the edit, tells
// where it ended on a page its /Rotate shows turned, as `textWas` does
// upright: what lies below keeps the gap it had under the text.
bool xqTLGalleyGrowRow(XQGalley* g, const std::vector<XQVisual*>& boxes, const XQPushWatch* pushed = nullptr,
                       const float* textWas = nullptr, const XQRect* frameBefore = nullptr,
                       const XQTextBefore* textBefore = nullptr);
// The quarter turns display space is mapped by while the box's growth is
// measured in the frame its text reads in (its lines upright on the page's
// own space, which the page's /Rotate shows turned; or following one
// another down, for lines mirrored top to bottom), or -1 where it is
// measured on the page as shown.
int xqTLGalleyReadingQuadrant(XQGalley* g);
// Places on a page as shown taken into the frame `quadrant` maps (as
// xqPageShowTurnedFor maps it), normalised; the page's mapping is left as
// it was. A quadrant below 0 leaves them as shown.
struct XQReadingFrameMap {
  XQPage* page = nullptr;
  int quadrant = -1;
  bool Turned() const { return page && quadrant >= 0; }
  XQDisplayRect FromShown(const XQDisplayRect& r) const;
  XQDisplayRect FromContent(const XQRect& r) const;
  XQDisplayPoint FromShown(XQDisplayPoint p) const;
};
// While it lives, the page of `g` is read unturned where its /Rotate shows
// it turned and the box's lines stand upright on its own space: each
// line's places as shown are taken into that frame, and back as shown
// (moved by as much as they moved meanwhile) when it goes. A table row
// runs down such a page as shown; its cells' gaps are measured across it
// as on the page upright. `hold`: what is done meanwhile may change the
// page, and every box is held by the undo as it stands first. Anywhere
// else (an upright page, text turned otherwise, a page read unturned
// already) it changes nothing.
class XQUprightRowsFrame {
 public:
  explicit XQUprightRowsFrame(XQGalley* g, bool hold = false);
  ~XQUprightRowsFrame();
  XQUprightRowsFrame(const XQUprightRowsFrame&) = delete;
  XQUprightRowsFrame& operator=(const XQUprightRowsFrame&) = delete;
  bool Turned() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};
// Whether every glyph of the page's text stands upright on the page's own
// space (its matrix neither turned, mirrored nor slanted), and there is
// some: the text of a page its /Rotate alone shows turned.
bool xqPageTextUprightOnOwnSpace(XQPage* page);
// Whether the text box `v` reads as a backdrop of the page behind `g` (a
// watermark: a line or two of light glyphs, turned or far larger than the
// text of `g`, drawn before it). The growth of `g` does not push it, and
// text set over it prints over nothing.
bool xqTLGalleyIsBackdropOf(XQGalley* g, XQVisual* v);
// Moves the count objects down the page as shown by amount (display space),
// in one selection move, each as given. 0 or the first failure.
int xqPageMoveObjectsDown(XQPage* page, XQVisual* const* objects, size_t count, float amount);
// The same by (dx, dy) as shown, for a box whose lines follow one another
// another way than down the page as shown.
int xqPageMoveObjectsBy(XQPage* page, XQVisual* const* objects, size_t count, float dx, float dy);
// How many times this process moved objects down a page so far: what
// keeps the place of a page's boxes (their lines, pictures and rules)
// reads them again once it changed.
int64_t xqPageObjectMoves();
// Every Clip group's clipping path that spans the page's width and ends at
// oldFoot (display space, within 1 pt) is stretched about its top down to
// newFoot, so that what moved below the old foot stays visible. Each
// stretched path is captured into the edit when one is given. 0 or the
// code reported.
int xqPageStretchFootClips(XQPage* page, float oldFoot, float newFoot, XQUndoEdit* edit);
// Some line with text runs past the frame's foot.
bool xqTLGalleyHasOversetLine(XQGalley* g);
// How far the text of a box held at its foot (`holdsAtFoot`) runs past
// the frame's foot, in points; 0 when it fits or the box is another.
float xqTLGalleyHeldOverset(XQGalley* g);
// Writes "Overset".
int xqTLGalleySetOverset(XQGalley* g, int flag);

// A line with limits of its own (run-around) keeps them when its galley's
// frame sets the others; a change marks the line for layout.
void xqTLLineSetOwnLimits(XQTextLine* line, int flag);
int xqTLLineHasOwnLimits(const XQTextLine* line);
// Every line of the galley from the line on without limits of its own
// takes the frame's left and right (display space).
void xqTLGalleySetLineLimits(XQTextLine* line);
// Marks every line of the line's galley for layout.
void xqTLGalleyMarkDirty(XQTextLine* line);

// Moves the text within the frame: 'M' centres it, 'B' sets it on the
// bottom; 'T', 'F' and 0 leave it. Text taller than the frame stays at the
// top. 0 or the code reported.
int xqTLGalleyApplyVAlign(XQGalley* g, char code);
// The galley's own alignment, when the galley holds its whole chain.
int xqTLGalleyApplyVAlignIfLast(XQGalley* g);

// The frame becomes the bounds of the lines with characters (content
// space), and "Overset" is written; a galley without text keeps its frame.
void xqTLGalleyRecomputeBox(XQGalley* g);
// The quad (content space) and the frame its bounds.
void xqTLGalleySetQuad(XQGalley* g, const XQPoint quad[4]);
// The width of the galley's quad along its own lower edge; 0 for none.
float xqTLGalleyWidth(const XQGalley* g);
// The frame in display space; false without a page.
bool xqTLGalleyPageRect(const XQGalley* g, XQDisplayRect* out);
// When the frame's bottom and the bottom of its last line with characters
// differ by more than 2, the frame ends at the line's bottom (*outChanged).
int xqTLGalleySnapBottom(XQGalley* g, int* outChanged);

// Clips each edge of the quad (corners 1-2, 2-3, 3-4, 4-1 in turn) to the
// rectangle into out: an edge inside is kept, one crossing no side has its
// ends clamped into the rectangle, and each outside end of one crossing a
// side moves to the crossing nearest it. Nonzero when some edge crossed.
int xqQuadClipToRect(const XQPoint quad[4], const XQRect& rect, XQPoint out[4]);
// The frame becomes the rectangle (content space): the lines move with the
// top (or, when only the bottom moved, with the bottom), and when a side
// moved they take the new sides as their limits and wait for the reflow.
// A resized frame is no centred column any more ("GalleyColumn" 0). One
// undo step; 0 or the code reported.
int xqTLGalleySetRect(XQGalley* g, const XQRect& rect);
// The frame overlaps the page's crop box by more than a tenth of its area.
bool xqTLGalleyOnPage(XQGalley* g);
// A galley mostly on its page is cut to the page, 5 in from its left and
// right, unless too little (5 by 5) would be left: 1 when resized.
int xqTLGalleyClipToPage(XQGalley* g);

// The galley's lines with text that stand inside its frame and those that
// run past its foot. 0, or 19 for no galley (both counts 0).
int xqTLGalleyCountOverset(XQGalley* g, int* outFitting, int* outOverset);
// The frame is at least twice as tall as its first line's ascent.
bool xqTLGalleyIsMultiLine(XQGalley* g);
// The galley's quad with its lower edge raised by a fifth of its last text
// line's height (page space; a turned frame is raised along its own side).
bool xqTLGalleyTextQuad(XQPoint outQuad[4], XQGalley* g);
// Every character of the galley (not of the rest of its chain) takes the
// stroke width, in points; for text only the first width counts. 0, 19 for
// no galley, 24 for a width that is not finite or lies outside 0 to 10,000
// (nothing changed), or the first failure.
int xqTLGalleySetStrokeWidth(XQPage* page, XQGalley* g, float width, float second);
// Whether a line's text reads as a page number: a few digits, or roman
// numerals of one case, a dash either side at the most.
bool xqTLLineReadsAsPageNumber(XQTextLine* line);
// Marks which frames hold a single line to be fitted whole: walking the
// visuals from root on (into select, clip and form groups), the first line
// of a galley of one line that is not chained to another takes the reflow
// mark unless the galley fits automatically or one-line resizing is off
// (NoSingleLineResize); every other galley's first line loses it.
void xqTLGalleysResetSingleLine(XQVisual* root);

}  // namespace kyv::Qestra
