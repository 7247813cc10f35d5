#pragma once

namespace kyv::Qestra {

struct XQTextLine;

// New spaces, line->chars[first, first + count), stand between the words
// they part as far as the line's own word gaps do, where the line drew its
// gaps by positioning (most of them gaps the page left, no space glyph's):
// at the font's space, a new gap stood half as wide again as those beside
// it, and the line's spacing read uneven. The line's gap is the median of
// those, in ems. A line set with space glyphs keeps the font's space.
// Moves the glyphs after each such space; the reflow reads the gap from
// their places.
void xqTLNewSpacesTakeLineGap(XQTextLine* line, int first, int count);

}  // namespace kyv::Qestra
