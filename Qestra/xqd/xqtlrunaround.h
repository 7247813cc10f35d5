#pragma once
// Text run-around: a galley's height is cut into bands, two per font size,
// and each band records how far text keeps from the galley's left and
// right edges to stay clear of the page's run-around objects (images,
// other galleys, the shapes behind them, each enlarged by its "Offset").
// A turned galley works in its own frame, turned upright. Reflow lays a line into the interval the
// bands of its height leave.
#include <cstdint>

namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQPoint;
struct XQRect;
struct XQTextLine;
struct XQVisual;

struct XQRunaroundEntry {
  XQVisual* owner;  // the object that set the last maximum
  double t;         // the band's place, 0 at the galley's bottom, 1 at its top
  double leftInset;
  double rightInset;
  XQRect ownerBox;  // the owner's box when it set the entry: where it stood
};

// Adds one object (its region in page space, enlarged by offset) to the
// galley's profile; 0 or the code (1 "Profile too small for galley").
int xqPageComputeGalleyRunaround(XQGalley* galley, XQVisual* object, const XQRect& region, float offset);
// The galley's profile from the page's run-around images and other
// galleys (or the filled shape drawn behind one); 0 or the code. Only with
// the engine's run-around setting on. On a page as loaded, an object the
// galley's lines lie across takes no part, and no line is marked to be
// laid out again: the lines stand inside their intervals as read.
int xqGalleyComputeRunaround(XQGalley* galley, float min_gap);
// Page objects this thread has walked to find the shapes drawn behind
// galleys: one walk per computation, or per page pass.
int64_t xqRunaroundObjectsVisited();
// Frees the profile, or builds it again.
void xqGalleyDropProfile(XQGalley* galley, int recompute);
bool xqGalleyHasProfile(const XQGalley* galley);
// With run-around off, the pictures the galley's profile was made from
// that no longer stand where they stood (moved, hidden) are run around
// where they stand now: the profile is made again from them, and a line
// whose end or start was set by the room a picture took gets the room the
// new profile leaves it, for the next reflow to measure. 1 when the
// profile was made again, 0 when nothing had moved.
int xqGalleyProfileFollowObjects(XQGalley* galley);
// Keeps the width of the frame the galley's profile was measured across,
// before the box is scaled with its text: the insets scale with the frame.
void xqGalleyKeepProfileWidth(XQGalley* galley);
// The interval the profile leaves a line of the given extent (bottom and
// top in the galley's upright frame: page space for an unturned galley); 1 when any band inset applies, with the insets and the
// interval's ends.
int xqTLRunaroundIntervalAt(XQGalley* galley, float bottom, float top, float* x0, float* x1, float* left_inset,
                            float* right_inset);
int xqTLRunaroundInterval(XQTextLine* line, float* x0, float* x1, float* left_inset, float* right_inset);
// Sets the line's startX and endX from its interval at the baseline (the
// line's own when they differ by 1 or less); ownLimits is set for an
// interval of at least 5 and cleared without one. 1 when the line keeps
// limits of its own.
int xqTLComputeRunaround(XQTextLine* line, float baseline);
// Applies the galley's profile to its text as it stands: the bands beside
// each line (one more on either side) are lowered to the line's own
// distances from the galley's edges, and a line beside an object ending in
// a break that ends no sentence loses the break. 0 or the code.
int xqGalleyApplyProfile(XQGalley* galley);
// The ends of a line's interval in page space, at the foot of the line in
// the galley's frame; 1 when any band inset applies.
int xqTLRunaroundIntervalEnds(XQTextLine* line, XQPoint* from, XQPoint* to);
// Whether the galley's baseline is turned (by more than a hundredth of a
// degree): its profile, intervals and outline are then in its upright frame.
bool xqGalleyIsTurned(const XQGalley* galley);
// A turned galley's frame: the point it turns about and its baseline angle
// in radians. False for a galley that is not turned.
bool xqGalleyTurnFrame(const XQGalley* galley, XQPoint* origin, double* angle);
// Every galley of the page takes its profile; a paragraph indented from
// the start whose lines the profile already moves right (more than one
// with a left inset only, each at least as far as the indent) loses
// "StartIndent" and is classified again. Whole or not at all: a galley
// that fails leaves every galley of the page with the profile, breaks and
// frame before reflow it had, and no object's offset lowered. 0 or that
// galley's code. `as_read` says the page's
// text stands as the file has it though its lists of changes hold objects
// (a conversion moves characters into the boxes it builds): its lines then
// keep their places, as on a page not yet edited.
int xqPageApplyRunaround(XQPage* page, float min_gap, bool as_read = false);
// With run-around off: each galley whose lines stand as read takes the
// profile of the pictures beside its lines that none of them crosses, so
// that text an edit moves keeps the measure of the lines read wrapping
// round them; as xqPageApplyRunaround otherwise. 0 (nothing done with
// run-around on) or the code.
int xqPageApplyPictureRunaround(XQPage* page, float min_gap);
// The same for one galley whose lines stand as read (a box read after the
// rest of its page).
int xqGalleyApplyPictureRunaround(XQGalley* galley, float min_gap);
// Lowers the object's "Offset" to the free gap between it and the galley's
// lines beside it (no lower than 0); the gap found, or the one given.
float xqRunaroundLimitOffset(XQGalley* galley, XQVisual* object, float gap);
// A galley of a column set takes back the quad it had before reflow: 1;
// any other galley is left as it is: 0.
int xqGalleyFitToRunaround(XQGalley* galley, float offset);
// Every galley of the page runs around, and so does each image meeting it
// that crosses none of its lines (an image across a line gets 0).
int xqPageMarkRunaround(XQPage* page);
// Whether an object the galley's text runs around meets it (a picture, or
// another galley, that takes part in run-around).
bool xqGalleyMeetsRunaroundObject(XQGalley* galley);
// A closed path (not in the page) outlining the profile: up the bands'
// right ends, down their left ends; null without a profile.
XQVisual* xqGalleyProfileOutline(XQGalley* galley, XQPage* page);
// Every galley of the page splits its paragraphs where the first-line
// indent changes; 0 or the first code.
int xqPageSplitIndentParas(XQPage* page);

}  // namespace kyv::Qestra
