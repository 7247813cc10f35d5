#pragma once

#include <cstddef>

// Line counts of a text box: how many of its lines that carry text stand
// inside its frame, and how many run past its foot (overset).
namespace kyv::Qestra {

struct XQGalley;
struct XQTextLine;

// 0, or 19 for no galley (both counts 0).
int xqTBLineCounts(XQGalley* galley, int* set, int* overset);

// Whether a line runs past the foot of its frame (`foot`, display space):
// it carries text and reaches below the foot by more than a fifth of its
// height above the baseline. A descender that grazes the foot, as a new
// font's deeper one does in a frame built round the old, is set, not lost.
bool xqTBLineOverset(const XQTextLine* line, float foot);

// The overset warning's text for a box with lines past its foot: "Overset:
// 3 lines of the text box B-M do not fit and are not shown", the box named
// by `name`. False (and `out` empty) when no line is past the foot.
bool xqTBOversetMessage(XQGalley* galley, const char* name, char* out, size_t size);

}  // namespace kyv::Qestra
