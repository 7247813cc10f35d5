#pragma once

// Transforming a galley whole: its characters, its frame and its lines'
// starts and limits, with the paragraph measures scaled alongside; and
// resizing a turned galley in its own upright frame.
namespace kyv::Qestra {

struct XQGalley;
struct XQMatrix;
struct XQPage;
struct XQPoint;
struct XQRect;
struct XQTextLine;
struct XQVisual;

// The line's characters (their stroke widths by widthScale), start and
// origin through the matrix (content space), and its box again. 0 or the
// first failure.
int xqTLLineTransform(XQTextLine* line, const XQMatrix& m, float widthScale);
// The line's own places through the matrix (its start and baseline through
// display space, its origin in content space), the size it was laid out in
// by the matrix's scale, as its characters' sizes went, and its box again
// from its characters, which the caller has moved.
void xqTLLinePlaceThrough(XQTextLine* line, const XQMatrix& m);
// The galley's quad through the matrix, and its frame the quad's bounds.
void xqTLGalleyTransformFrame(XQGalley* g, const XQMatrix& m);

// Transforms the galley's characters (their stroke widths by scale while
// text scales with its galley, else 1; a galley without lines transforms
// the objects it holds) and its frame; with a scale other than 1 the
// paragraphs' indents, space after, fixed leading and tab stops scale by
// it. The lines of an upright result are then laid out in the new frame
// (xqTLGalleyRelayLines); those of a turned one keep their turned starts. One undo step; 0, 24
// for a singular matrix or a scale that is not finite and positive
// (nothing changed), or the code reported.
int xqTLGalleyTransform(XQPage* page, XQGalley* g, const XQMatrix& matrix, float scale);
// Lines without limits of their own take the frame's sides; each line's
// origin becomes its first character's (an empty line's old origin through
// the matrix) and its baseline that origin's height.
int xqTLGalleyRelayLines(XQGalley* g, const XQMatrix& matrix);
// Resizes a turned galley: rect holds the new frame's lower-left corner at
// (left, bottom) and its upper-right at (right, top), in page space. The
// galley is turned upright, resized as xqTLGalleySetRect does, except that
// a change of the bottom alone marks the lines for layout instead of
// moving them, stops being a centred column, and is turned back. One undo
// step; 0 or the code reported.
int xqTLGalleySetRotatedRect(XQGalley* g, const XQRect& rect);

// Every line with text of the chain stands turned a quarter the same way
// as the page is shown (on a page turned a quarter by its /Rotate, upright
// in the page's own space; on any page, turned by its text matrix), none
// upright, mirrored or vertical among them, and some paragraph has two
// lines or more: the turn of their glyphs as shown (pi/2 with their tops
// to the left, -pi/2 to the right), and *centre the first galley's
// frame's centre, about which the chain is turned upright by the opposite
// turn. 0 for any other chain. `only`, when given, keeps the test to that
// galley's lines.
double xqTLChainQuarterTurn(XQTextLine* first, XQPoint* centre, const XQVisual* only = nullptr);
// As xqTLChainQuarterTurn, or pi for a chain whose lines are all shown
// upside down (upright on a page turned 180 by its /Rotate, say) with
// some paragraph of two lines or more: the turn that sets them upright
// as shown, about *centre, to lay them out within their frame.
double xqTLChainTurnAsShown(XQTextLine* first, XQPoint* centre, const XQVisual* only = nullptr);
// The axes of the glyph matrix of the line's first printing character as
// the page is shown: its x axis (ax, bx) and its y axis (ay, by) in
// display space. False for a line without a printing character.
struct XQShownAxes {
  float ax, bx, ay, by;
};
bool xqTLShownGlyphAxes(const XQTextLine* l, XQShownAxes* out);
// Such a chain turned upright had no measure as shown, only its lines'
// extent across: its galley's frame, which kept its lines' extent, is its
// measure. Lines without limits of their own end at their frame's right.
// `aligned_alone` leaves every line but centred or right-aligned
// paragraphs of one line as it is.
// `justified_as_read` ends a justified paragraph's lines where its widest
// line the edit left alone (its last one aside) ends.
void xqTLChainEndAtFrame(XQTextLine* first, const XQVisual* only = nullptr, bool aligned_alone = false,
                         bool justified_as_read = false);

}  // namespace kyv::Qestra
