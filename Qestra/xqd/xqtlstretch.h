#pragma once
#include <vector>

// Letters a justified paragraph's layout spread apart by what each line
// lacks, told from spacing of the text's own and from a scan's letters.
namespace kyv::Qestra {

struct XQJC;
struct XQTextLine;
struct XQTextSelection;

// The gap most of a line's letters stand apart by beyond their advances and
// own spacing (page units), from `gaps`, those positioning set between its
// letters, which it sorts: one that two thirds of them share, four at
// least, within the rounding of glyphs of `size`, three hundredths of an em
// or more; 0 for none (a line set at its advances, kerned alone, or spaced
// to a scan letter by letter). On an `edited` line a third will do, if two
// thirds of the open gaps share it: its new text stands at its advances,
// or at `base` past them (the paragraph's own gap, which new text among
// letters positioned so takes), and makes no open gap. Where the pairs
// differ by their kerns besides (two thirds of the open ones within five
// hundredths of an em of one another, every one of those apart, a dozen
// at least), their mean, a least stretch or more; `kerned` is set so.
float xqTLCommonLetterGap(std::vector<float>& gaps, float size, bool edited, float base = 0, bool* kerned = nullptr);
// How much further apart than the paragraph's own spacing the layout set
// the letters of the line, one of a justified paragraph's, as they stand
// on the page (page units): the line's gap less its paragraph's own (the
// gap its last line holds, one too slight to be a stretch where every pair
// of it and every other line holds it, or where the last line is too short
// to tell, the one all the others share); 0 for none, on the last line,
// and where fewer than two lines are spread so or all alike (a run spaced
// out on its own, as small capitals are, is no line's stretch).
float xqTLLineLetterStretch(XQTextLine* line);
// The letter spacing of its own that a justified paragraph, whose layout
// spread its lines' letters by what each lacks (as xqTLLineLetterStretch
// reads them), sets by positioning (page units past what each glyph's
// place holds): the gap its last line's letters share. `lineGap` receives
// the gap `line`'s letters share (the spacing and the line's stretch).
// 0 for none, or where the paragraph is not spread so.
float xqTLParagraphOwnLetterGap(XQTextLine* line, float* lineGap);
// The same of the justified paragraph of `line` (any of its lines) as a
// whole, whose letters carry no spacing of their own: the gap beyond
// their advances its positioning sets its letters apart by, besides what
// its layout spread each line's by; 0 for none, a gap too slight to be
// spacing (less than half a hundredth of an em) or one of half an em or
// more.
float xqTLPositionedParagraphGap(XQTextLine* line);
// The gap beyond their advances and own spacing (page units) by which
// positioning sets the letters of the paragraph of `line` apart, one not
// justified (a letter-spaced heading, its small capitals of another size
// among its capitals spaced alike): the one two thirds of its pairs of
// letters share within a kern's reach, four pairs at least, four
// hundredths of an em or more and less than half an em; 0 for none.
float xqTLSpreadLettersGap(XQTextLine* line);
// Gives each glyph of the selection `gap` more character spacing (page
// units), for the reflow to place: new text set in such a paragraph whole
// takes its letters' gap as their spacing. The first line that holds one,
// for the reflow, or null.
XQTextLine* xqTLSpaceSelectionBy(XQTextSelection* selection, float gap);
// A justified paragraph's layout may spread a line's letters by what the
// line lacks (another gap on each line, none on the last): that room is
// the line's, as a fit's is. The justifier's copy of first..last (`chars`)
// reads each such line's entries without it, so that a word a reflow moves
// to another line takes that line's justification, and its letters no
// longer read as parted. A gap the paragraph's last line shares is its
// own letter spacing, kept; so is the copy where fewer than two lines are
// spread or all alike (as xqTLLineLetterStretch reads them).
void xqTLTakeOutLetterStretch(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& chars);

}  // namespace kyv::Qestra
