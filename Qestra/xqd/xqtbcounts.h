#pragma once

#include <cstddef>

#include "Qestra/xqd/xqtline.h"

// Line counts of a text box: how many of its lines that carry text stand
// inside its frame, and how many run past its foot (overset).
namespace kyv::Qestra {

struct XQGalley;
struct XQPage;
struct XQTextLine;
struct XQTextVisual;

// 0, or 19 for no galley (both counts 0).
int xqTBLineCounts(XQGalley* galley, int* set, int* overset);

// Whether a line runs past the foot of its frame (`foot`, display space):
// it carries text and reaches below the foot by more than a fifth of its
// height above the baseline. A descender that grazes the foot, as a new
// font's deeper one does in a frame built round the old, is set, not lost.
// Only a line running level and upright as shown is measured so.
bool xqTBLineOverset(const XQTextLine* line, float foot);

// A text box's own axes as shown: its lines run along `along` and follow
// one another away from `up`, so that its foot is the frame's edge lowest
// along `up`. Display space itself for a box of upright lines, or one whose
// lines are neither turned by quarters nor mirrored (at a slant, or written
// vertically): such a box is measured as xqTBLineOverset measures. The
// line counts measure a box of vertical writing by its columns instead
// (XQTBColumns).
struct XQTBAxes {
  float ax = 1, ay = 0;  // along its lines (unit, display space)
  float ux = 0, uy = 1;  // up, away from its foot
  bool Upright() const { return ax == 1 && ay == 0 && ux == 0 && uy == 1; }
  // Lines level as shown that follow one another down it (upright, or
  // mirrored left to right, running leftwards): the foot is the frame's
  // bottom as shown, and what follows the box lies below it.
  bool FootDown() const { return ay == 0 && (ax == 1 || ax == -1) && ux == 0 && uy == 1; }
  float Up(XQDisplayPoint p) const { return p.x * ux + p.y * uy; }
  bool Same(const XQTBAxes& o) const { return ax == o.ax && ay == o.ay && ux == o.ux && uy == o.uy; }
};
XQTBAxes xqTBBoxAxes(XQGalley* galley);
// The frame's foot as `axes` measure up: display y for an upright box.
float xqTBBoxFoot(XQGalley* galley, const XQTBAxes& axes);
// xqTBLineOverset in the box's axes, `foot` from xqTBBoxFoot. A line whose
// own axes are not the box's is not taken for overset.
bool xqTBLineOversetIn(const XQTextLine* line, const XQTBAxes& axes, float foot);
// Whether an upright box held at its foot (a ruled cell) shows the line
// whole all the same: its letters' ink stands above the foot, only its
// box's descent reaches past. The writer draws such a line as it is.
bool xqTBLineInkInCell(const XQGalley* galley, const XQTextLine* line, const XQTBAxes& axes);
// The part of the frame (display space) shown when `held` is the first of
// its lines held past the foot: the frame up to that line's top as `axes`
// measure it, no further than the frame's foot.
XQDisplayRect xqTBShownPart(const XQDisplayRect& frame, const XQTBAxes& axes, const XQTextLine* held);

// A box of vertical writing, as its first column with a printing character
// stands: its columns run along (ax, ay) from the box's head to its foot
// and follow one another against (ux, uy), the way their glyphs' tops
// face (leftwards, for columns set right to left). `foot` is the frame's
// furthest reach along, `end` its nearest across and `start` its furthest
// (display space). False
// for a box whose first such line is not a column, or is not set along
// display space's axes.
struct XQTBColumns {
  float ax = 0, ay = -1;  // down the column (unit, display space)
  float ux = 1, uy = 0;   // across, towards the columns before it
  float foot = 0, end = 0, start = 0;
  const XQPage* page = nullptr;
};
bool xqTBBoxColumns(XQGalley* galley, XQTBColumns* out);
// Whether a column's glyph runs past the box's foot: held, not shown.
bool xqTBColumnGlyphHeld(const XQTBColumns& columns, const XQTextVisual* glyph);
// Whether a column's glyph reaches past the box's sides across, as a
// glyph set larger about its pen does: shown only within them.
bool xqTBColumnGlyphSpills(const XQTBColumns& columns, const XQTextVisual* glyph);
// Whether a column, not overset, has a glyph reaching past the box's sides.
bool xqTBColumnSpills(const XQTBColumns& columns, const XQTextLine* column);
// Whether a column with text stands past the box's last edge (its middle
// beyond it): held whole.
bool xqTBColumnPastEnd(const XQTBColumns& columns, const XQTextLine* column);
// Whether any of a column's text is held: overset.
bool xqTBColumnOverset(const XQTBColumns& columns, const XQTextLine* column);
// The part of the frame (display space) that shows a column's text: the
// frame up to the column's first held glyph along it, or, for a column
// past the box's last edge, up to the column across. The frame itself for
// a column with nothing held.
XQDisplayRect xqTBColumnShownPart(const XQDisplayRect& frame, const XQTBColumns& columns, const XQTextLine* column);
// Where the glyphs a box of vertical writing shows reach (display space):
// those of its columns but the ones held. False for a box of no columns,
// or one showing no glyph.
bool xqTBColumnsShown(XQGalley* galley, XQDisplayRect* out);

// Where the ink of an upright line's glyphs ends at its top (`top`) or its
// foot, display space: read from the outlines of a font whose boxes reach
// implausibly far from its baseline, from the glyphs' boxes (and the
// line's) otherwise, which clears `read`.
float xqTBLineInk(const XQTextLine* line, bool top, bool* read);
// The same read from every glyph's outline, whatever its font's box; a
// glyph whose outline is not to be had clears `read`.
float xqTBLineOutlineInk(const XQTextLine* line, bool top, bool* read);
// Where a character's glyphs put ink below and above the baseline (lo,
// hi, in 1/1000 of text space; lo above hi for none), from their outlines;
// false where those are not to be had, or (without `any_font`) the font's
// box does not reach implausibly far.
bool xqTBGlyphsInk(const XQTextVisual* c, double& lo, double& hi, bool any_font);
// The part of a glyph's box (page space) between heights lo and hi of its
// font's glyph extent, y1 to y2 (font units), along the box's upright edges.
XQRect xqTBGlyphSpan(const XQTextVisual* c, double y1, double y2, double lo, double hi);
// Whether the clip over an upright box's held lines ends on its last shown
// line: the ink of the two interleaves (read from outlines), and the clip
// ends at the held line's top, cutting the foot of the shown one.
bool xqTBHeldClipCutsShown(XQGalley* galley);

// The overset warning's text for a box with lines past its foot: "Overset:
// 3 lines of the text box B-M do not fit and are not shown", the box named
// by `name`. For a box of vertical writing with none past its foot but
// columns reaching past its sides: "Clipped: 1 column of the text box B-M
// on page 2 reaches past its sides and is shown only within them" (the
// page left out when `name` gives it). For an upright box with none past
// its foot but letters on the page wholly past its sides: "Overflow: 1 line
// of the text box B-M on page 2 runs past its sides and is shown outside
// it". A held line whose ink reaches into the last shown line's adds
// "; the foot of its last shown line is cut". False (and `out` empty) when
// no line is past the foot or sides.
bool xqTBOversetMessage(XQGalley* galley, const char* name, char* out, size_t size);

// The warning's text for a box whose text reaches `amount` points past the
// room it was held to: "Overset by 21.98 points on page 6 in the text box
// at 72, 255", the page 1-based, the box by its frame's top left corner.
void xqTBOversetByMessage(float amount, int page, float left, float top, char* out, size_t size);
// The same, the box (`galley`, when given) named after its corner by its
// id and the lines it holds past its foot by their count and first words:
// "... at 72, 255 (A-Dj; 1 line not shown: “MITGLIED IM”)", or ", from
// “...”" for more lines, the words cut at 32 letters. A message past the
// room given drops the words, then the whole parenthesis.
void xqTBOversetByMessage(XQGalley* galley, float amount, int page, float left, float top, char* out, size_t size);

}  // namespace kyv::Qestra
