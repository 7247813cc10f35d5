#pragma once

namespace kyv::Qestra {

struct XQTextLine;

// New spaces, line->chars[first, first + count), stand between the words
// they part as far as the line's own word gaps do, where the line drew its
// gaps by positioning (most of them gaps the page left, no space glyph's):
// at the font's space, a new gap stood half as wide again as those beside
// it, and the line's spacing read uneven. The line's gap is the median of
// those, in ems; a new space is only narrowed to it, never widened (wider
// gaps are most often a justified line's). A line set with space glyphs
// keeps the font's space.
// Moves the glyphs after each such space; the reflow reads the gap from
// their places.
void xqTLNewSpacesTakeLineGap(XQTextLine* line, int first, int count);

// The room the word gaps the page set by position (made spaces, no space
// glyph) take within line->chars[from, to], and the line's direction: what
// a deletion of the range pulls back besides its glyphs' advances.
struct XQGapRoom {
  float room = 0;
  float ux = 1, uy = 0;
};
XQGapRoom xqTLPositionedGapRoom(const XQTextLine* line, int from, int to);

}  // namespace kyv::Qestra
