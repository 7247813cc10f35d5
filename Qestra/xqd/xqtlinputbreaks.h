#pragma once

#include <vector>

#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

// A paragraph's lines as the page broke them, kept from when its box was
// made: an edit that gives the paragraph back its text, styles and widths
// (a style set and taken off again, text cut and pasted back) gives it back
// those breaks. The page's own breaks need not be the engine's (a line
// the file ended short, a justified line read at another word gap).

// Notes each paragraph of `galley` from `first` on as it stands: what it
// holds, at what measure, and how many characters each of its lines has.
// `just_recorded`: xqTLTakeAsReadIfHolds has just recorded the galley's
// lines as read (it answered true) and nothing has touched them since, so
// that a line's record stands without its glyphs being read again.
void xqTLNoteInputBreaks(XQTextLine* first, const XQVisual* galley, bool just_recorded = false);

// Notes the paragraph first..last as it stands, but broken before each of
// `starts` (its characters, in the order they stand), as a page broke it
// that the file in hand no longer shows: the next reflow of the paragraph
// breaks it there while its lines fit. False, with nothing noted, when a
// start is not one of its characters in that order.
bool xqTLNoteInputBreaksAt(XQTextLine* first, XQTextLine* last, const std::vector<const XQTextVisual*>& starts);

// The characters that open the second and later lines of a noted paragraph
// that holds what first..last hold now, at their measure, as they hold
// them; false (and none) when none was noted so. With `lengths`, each
// noted line's length from its first glyph to the end of its last printing
// one, as the page set it.
bool xqTLInputLineStarts(XQTextLine* first, XQTextLine* last, std::vector<const XQTextVisual*>* starts,
                         std::vector<float>* lengths = nullptr);

}  // namespace kyv::Qestra
