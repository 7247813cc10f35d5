#pragma once

// Corrections of a galley's paragraph structure once its lines are built:
// centred paragraphs that are really left-aligned, the last line of a
// paragraph that belongs to the next one, paragraphs read bottom-up, and
// space after measured alike for paragraphs of one style.
#include <cmath>

namespace kyv::Qestra {

struct XQPage;
struct XQTextLine;
struct XQTextVisual;

// A blank between a list label and its text: a space, a tab or the line's
// own end, not a forced break.
bool xqTLIsLabelBlank(const XQTextVisual* c);
// A glyph the text cannot carry back: one of a symbol font (a bullet drawn
// as "x" or "l" of its own encoding), one in the private use area, or one
// whose text reads as a blank.
bool xqTLIsRawGlyph(const XQTextVisual* c);
// A raw glyph that may stand as a list item's bullet: not a sign of a
// formula or a digit.
bool xqTLIsRawBullet(const XQTextVisual* c);

// The kinds of list label a line's text may start with.
enum XQTLLabelKind : int {
  kXQLabelNone = 0,
  kXQLabelBullet,  // a bullet: a raw glyph of a symbol font, U+2022, a dingbat
  kXQLabelDash,    // a hyphen or dash with a blank after it
  kXQLabelNumber,  // "2.", "1.1.", "3)"
  kXQLabelRoman,   // "iv.", "II)"
  kXQLabelLetter,  // "b)", "A."
};
// The list label the line's text starts with (after blanks): a bullet, or
// a number, letter or roman numeral closed by "." or ")" and followed by a
// blank. `at` receives the label's first character, when given.
XQTLLabelKind xqTLLineListLabel(const XQTextLine* line, int* at = nullptr);
// The first character of the line's list item text: past its label (as
// xqTLLineListLabel reads it) and the blanks after it; -1 when the line
// starts with no label or holds nothing after it.
int xqTLLineLabelBody(const XQTextLine* line);
// Ends a paragraph before each of its lines that starts a list item: a line
// led by a label, the line before it ending a forced break, another line
// of the paragraph led by a label of its kind at its place, or the label a
// bullet. Items whose lines line up with one another were read as one
// paragraph, and an edit ran the next item on after one that grew. From
// `line`'s paragraph to the end of its galley; 0 or the code reported.
int xqTLSplitAtListItems(XQTextLine* line);
// Keeps the line ends of centred and right-aligned paragraphs whose lines
// the author ended (a title's lines, an address): when a line other than
// the last could have taken the next line's first word and still been no
// wider than the paragraph's widest line, no measure broke the lines, and
// each line's end becomes a forced break. Left-aligned lines are judged
// one by one: each a quarter or more shorter than the widest that could
// have taken the next line's first word and a space more within the
// measure (the room its box gives where the paragraph's widest line is a
// quarter short of it, else that widest line) ends with a forced break;
// where three or more ended so (a list), so does each other line ending
// more than an em short of the widest; and where the ends so kept are as
// many as those left, so does a line before one ended within a sentence
// when the lines after it are narrower and open in its face (a name over
// its street). Read as wrap spaces, the lines ran together once a
// translation or an edit set them again. From `line`'s paragraph to the
// end of its galley; 0 or the code reported.
int xqTLKeepAuthorLineEnds(XQTextLine* line);

// The width of the line's first word (up to its first blank, or in Chinese
// or Japanese text up to the first place a line may end) and a quarter em
// for the blank before it; false for a line with no printing character.
bool xqTLFirstWordWidth(const XQTextLine* l, float* word, float* space);

// 0 when both lines hold characters, start at the same place (within 0.1),
// end more than a quarter of a's most common size apart, and have the same
// most common size (within 0.1): two lines of left-aligned text. Else 1.
int xqTLLinesAlike(XQTextLine* a, XQTextLine* b);
// Reviews the centred paragraphs of the line's galley. One narrower than
// the galley stays centred (its indents 0) unless the lines around it
// start where it does and end elsewhere, or it starts with a bullet: then
// it is left-aligned. One as wide as the galley takes the alignment of the
// paragraph before it, left when that has none. The number changed.
int xqTLFixCentredParas(XQTextLine* line);
// For every galley of the page, a paragraph's last line that stands closer
// to the next paragraph than to the line above it joins the next one: the
// paragraph ends a line earlier, and its space after becomes the gap it
// leaves. Lines marked to keep are left alone, and so is a line before a
// list label. The number of paragraphs changed.
int xqTLFixParaBoundaries(XQPage* page);
// For every galley that ends its chain: a final paragraph of two lines
// that stands right-aligned after a justified paragraph is the justified
// text's end, and becomes justified too (its indents computed again). The
// number of paragraphs changed.
int xqTLJustifyShortLastParas(XQPage* page);
// A paragraph of two lines or more read as set from the left, in a galley
// whose justified paragraphs end their full lines at one edge: where its
// lines but the last end at that edge too (each within half a point of two
// of those lines' ends) and its last line short of it, it is justified
// text whose full lines filled their measure with about the font's own
// spaces, and becomes justified. Read as set from the left, its lines went ragged at the first
// edit, beside paragraphs that kept their spread. From `line`'s galley;
// the number of paragraphs changed.
int xqTLJustifyFullTwoLineParas(XQTextLine* line);
// A chain built bottom-up (every line at least 2 above the one before) is
// put in reading order: its links are reversed, its line ends become
// spaces, and its paragraph ends on the new last line. 1 when reversed,
// 0 when the chain was in order, or the code reported.
int xqTLNormalisePara(XQTextLine* line);
// Measures the space after every paragraph of the chain followed by one in
// the same galley, and gives each paragraph dictionary the value measured
// most often for it (the first on ties), so that paragraphs of one style
// share one space after. 0.
int xqTLChainNormaliseSpaceAfter(XQTextLine* line);

// The paragraph's lines take their limits from its indents ("StartIndent"
// and "EndIndent" from the galley's edges, "TextIndent" more for its first
// line), for the reflow to set them in. Indents that leave less than an em
// of the galley change nothing and report code 28; text not shown upright
// is not indented, code 26. A justified paragraph's lines were set to a
// measure of their own, which may end short of the galley's frame (one
// widened by trailing blanks): its right edge is where they ended, less
// `endWas`, the end indent they were set for (NaN: the one it has now).
// 0 or the code.
int xqTLParaApplyIndents(XQTextLine* line, float endWas = NAN);

// The line's paragraph was set in alignment `was` and is now set in its
// own: lines set flush right or centred start where their text ended up,
// not where their measure does, and the reflow sets a line from its start.
// Leaving such an alignment, the lines take their limits from the
// paragraph's indents again (as xqTLParaApplyIndents), so that they move to
// the new one; from the galley's edges where the indents leave no room.
// So does a paragraph of one line made flush right or centred, whose end
// or middle the reflow otherwise keeps where it was placed. Anything else,
// and text not shown upright, changes nothing.
// 0 or the code reported.
int xqTLParaLeaveAlign(XQTextLine* line, char was);

// The space after the line's paragraph grew by `delta` points (shrank
// when negative): the lines after it in its galley move down by as much,
// for the reflow to finish the galley with them. 0 or the code reported.
int xqTLParaApplySpaceAfter(XQTextLine* line, float delta);

// The space before the line's paragraph grew by `delta` points (shrank
// when negative): the paragraph and the lines after it in its galley move
// down by as much. Vertical text is not moved: code 26 then, nothing
// changed. 0 or the code reported.
int xqTLParaApplySpaceBefore(XQTextLine* line, float delta);

// The line's paragraph has a new leading: each line after its first
// stands one line height (`xqTLLineHeight`) below the one before, and the
// first line, when a line of its galley stands above it, keeps the gap
// beyond its height, which was `height_was`. The lines after it in the
// galley move with its last line. Vertical text and a galley that fits
// its text (its own leading) are not re-pitched: code 26, nothing
// changed. 0 or the code reported.
int xqTLParaApplyLeading(XQTextLine* line, float height_was);

}  // namespace kyv::Qestra
