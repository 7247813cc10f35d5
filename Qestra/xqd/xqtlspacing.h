#pragma once

// Spacing a character's place is to hold, as the justifier sees it: the
// character's own spacing, the natural spacing a fit adds for a trial, and
// the spacing its position holds already. The justifier moves a character
// by the difference, so that a spacing change shows on the page when the
// paragraph is set again, and a trial taken off again leaves the layout it
// was set with until that paragraph is set anew.
namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;

// Records the spacing the character's position holds before a setter
// changes its spacing (once; later calls keep the first record).
void xqTLHoldSpacing(XQTextVisual* c);
// The spacing wanted after the character and the spacing its place holds
// (page units): character spacing, plus word spacing for a space.
void xqTLSpacingOf(const XQTextVisual* c, bool space, float* wanted, float* held);
// True when the character's place does not hold the spacing it wants.
bool xqTLSpacingPending(const XQTextVisual* c);
// The character has been placed with the spacing it wants.
void xqTLSpacingPlaced(XQTextVisual* c);
// Adds wordDelta and charDelta thousandths of each character's size to
// the natural word and character spacing of every character from the
// line to the chain's end, and marks those lines for the reflow.
void xqTLAddSpacing(XQTextLine* line, float wordDelta, float charDelta);

// The character spacing the character's own text state puts after it, in
// page units along its baseline (no natural spacing of a fit).
float xqTLOwnCharSpacing(const XQTextVisual* c);
// The same for the character's word spacing.
float xqTLOwnWordSpacing(const XQTextVisual* c);
// Page units along the baseline per unit of the character's own spacing
// (unscaled text space): the matrix's scale over the text's size, 1 for
// text set at its size; 1 where it cannot be read.
float xqTLSpacingScale(const XQTextVisual* c);

// The galley-wide adjustments a fit uses: a factor on the leading (0:
// none) and points added after each paragraph. Read from and written to
// the dictionary of the galley of the chain's first line; 0 without one.
float xqTLGetLeadingAdjust(XQTextLine* line);
float xqTLGetParaAdjust(XQTextLine* line);
// 0, or 24 for a value that is not finite; a galley without a dictionary
// is left alone. The chain's first line is marked for the reflow.
int xqTLSetLeadingAdjust(XQTextLine* line, float value);
int xqTLSetParaAdjust(XQTextLine* line, float value);

}  // namespace kyv::Qestra
