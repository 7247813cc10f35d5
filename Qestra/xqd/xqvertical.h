#pragma once
#include <cstdint>

// CID fonts whose text the library cannot map by itself, and the glyph
// boxes of fonts that write vertically.
namespace kyv::PDF {
class Element;
class Type0Font;
class YzvFont;
}  // namespace kyv::PDF

namespace kyv::Qestra {

struct XQTextVisual;
struct XQPoint;
struct XQTextLine;

// A Type 0 font whose text the library cannot map (an Identity or embedded
// CMap and no usable ToUnicode): the code's CID is one of the descendant's
// character collection, whose UCS-2 map gives the text (Adobe Japan1, GB1,
// CNS1 and Korea1). At most `capacity` values, 0
// when the font is of another kind or the CID has none.
uint32_t xqFontCollectionUnicode(const PDF::YzvFont* font, uint32_t code, uint32_t* out, uint32_t capacity);

// A glyph's vertical metrics and width (glyph units): the vertical advance,
// the position vector's x and the width, the defaults where the font gives
// none; false when they are not numbers.
bool xqFontColumnMetrics(PDF::Type0Font* type0, uint32_t code, double& w1y, double& vx, double& w0);

// Where a glyph set across in a vertical font (shown alone, not down a
// column) stands on its line: its origin, the glyph's position vector (W2,
// or half its width across and 880 units up by default) left of and below
// its pen, as the page draws it. Glyphs of two sizes share a baseline when
// their feet do, not their pens. False for a column, text of a font that
// writes across, or metrics that are not numbers.
bool xqTextAcrossFoot(const XQTextVisual* t, XQPoint* foot);

// Whether new text may go in the code of a vertical font as far as its
// place down a column goes: false for a code the font's W2 leaves out, in
// a font that lists its glyphs' vectors, when the default vector hangs
// more than half an em of the glyph above its pen (over the glyph before
// it, while the listed ones hang below theirs). True for every other code
// and every font that writes across.
bool xqFontHangsInItsCell(const PDF::YzvFont* font, uint32_t code);

// Whether the font's encoding CMap writes vertically.
bool xqFontWritesVertically(const PDF::YzvFont* font);

// A vertical font's glyph hangs from its pen by its position vector: the
// vector (vx, vy) in glyph units (half the width and 880 where the font
// gives none) for `code`; false when the font does not write vertically or
// the vector is not a number.
bool xqFontPositionVector(const PDF::YzvFont* font, uint32_t code, double& vx, double& vy);

// One glyph unit across a column in the units of a text matrix that holds
// the horizontal scaling `percent`: the page draws a vertical glyph, and
// its position vector, that much narrower or wider. A scaling too small to
// draw by keeps the glyph's own width, so that no box is flat.
double xqColumnAcrossUnit(float percent);

// The vertical advance (glyph units) a glyph's box spans down its column:
// its own, or an em down for a glyph that does not advance, which still
// shows an em high where its default position vector hangs it.
double xqColumnBoxAdvance(double w1y);

// A text object built from `e` in a vertical font: its characters stand at
// the library's pen positions, which move down the column, shifted by each
// glyph's position vector; a glyph's box is its vertical advance high (an
// em for a glyph that does not advance) and its width, horizontally scaled,
// wide. The object's quad is the upright union of those boxes. False
// (nothing changed) when the font does not write vertically or the element's
// characters do not match the object's.
bool xqTextPlaceVertical(XQTextVisual* t, const PDF::Element& e);

// Whether a text object of a vertical font holds a column as placed above:
// each glyph starts and stops on the column's centre line, going down.
bool xqTextIsColumn(const XQTextVisual* t);

// The quad of a column's one glyph (a piece cut from a column, its start
// and stop as placed above): the box the column gives a glyph shown alone.
// False when the font does not write vertically or the box is not finite.
bool xqTextColumnGlyphQuad(const XQTextVisual* part, XQPoint quad[4]);

// Sets the line's characters [from, to) down their column from `pen`, each
// with the start, stop and box of a glyph shown alone there, the pen going
// down by each one's advance and letter spacing (none: the pen itself);
// the characters after them move as one to follow. A glyph of a font that
// writes across stands upright in a cell an em high centred on the column
// (its baseline 0.88 em below the cell's top). Every glyph of the line is
// marked changed, as a column is saved glyph by glyph. False, the line as
// it was, when one of [from, to) is not one glyph or its place is not a
// number.
bool xqTLSetColumnFrom(XQTextLine* line, int from, int to, XQPoint pen);

// Whether text object `next` stands as the cell under `before`'s in a
// column of vertical writing, one of them a glyph of a font across set
// upright in it (as xqTLSetColumnFrom sets one, an em high): the other such
// a glyph or glyphs of a vertical font down the column, of a like size, in
// text spaces turned alike, centred on the column's centre line, its head
// from half a cell over the foot of `before` to two ems under it. False
// for columns in their own fonts alone and for text across.
bool xqTextColumnCellFollows(const XQTextVisual* before, const XQTextVisual* next);

// Where a glyph put in at `index` of a column starts down it: the top of
// the cell of the glyph standing there, or below the one before by its
// advance and letter spacing at the column's end. A glyph of a font that
// writes across, set upright in the column (xqTLSetColumnFrom), has its
// cell's top an em's 0.88 above its baseline's middle. False when neither
// gives a place.
bool xqTLColumnPenAt(const XQTextLine* line, int index, XQPoint* pen);

// A column holding glyphs of a font across set upright in it (an edit
// measures those along their own baselines, across the column): from the
// first glyph that no longer stands on the column's centre line, under
// the one before, the rest up to a line break are set down the column
// again after it. True when it set any; false for a column in its fonts
// alone, or one in order.
bool xqTLColumnSetInOrder(XQTextLine* line);

// Marks every glyph of the line's text box to be written again when the
// line is a column: a column is written glyph by glyph, and the writer
// takes out each run an edited glyph came in, with the glyphs of that run
// the edit left alone. Nothing for a line across or one of no box.
int xqTLMarkColumnsWritten(XQTextLine* line);

// The rule of a column's underline (kind 0) or strike-through (kind 1)
// from `first`'s head down to `last`'s foot, glyphs of one column: an
// underline stands beside the glyphs on their right (the side their tops
// face), a strike-through runs through their middle. `offset` is the
// horizontal writing's (from the baseline, up), used only when `own`: an
// underline's offset moves the rule out from the glyphs' edge, a
// strike-through's moves it from the middle by as much as it differs from
// the automatic one. Corners along the rule from its head, the glyphs' side
// first for an underline; false when the glyphs give no direction or do
// not go down their column (a run set across).
bool xqTLColumnRule(const XQTextVisual* first, const XQTextVisual* last, int kind, float size, bool own,
                    float offset, float thickness, float head, float foot, XQPoint corner[4]);

// Whether the decorations of the line's characters are drawn when their
// page is saved: true for a line of a box of lines across; for a line of a
// box holding a column (written glyph by glyph, with its rules), only when
// the box is one of columns at the page's level; false for a column of no
// box.
bool xqTLDecorationsDrawn(XQTextLine* line);

}  // namespace kyv::Qestra
