#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Which characters run right to left, and text set in the order a line
// shows it. A line holds its characters as shown, left to right; text that
// runs right to left reads the other way.
namespace kyv::Qestra {

struct XQTextVisual;
struct XQTextLine;

// A code of the blocks whose characters run right to left: Hebrew to
// Arabic Extended, and the presentation forms of both. Their digits and
// marks count too: this is the share of a line that tells its direction.
constexpr bool xqIsRightToLeftCode(uint32_t u) {
  return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// No code before Hebrew's block runs right to left: a character below it
// need not be asked its direction, and text of none past it reads as shown.
constexpr bool xqMayRunRightToLeft(uint32_t u) { return u >= 0x0590; }

// A format character that prints nothing: a direction mark, embedding,
// override or isolate, a zero-width space, joiner or non-joiner, a word
// joiner, a byte-order mark, a soft hyphen, a variation selector or a tag.
// It says how the text around it reads, or where a line may break, and
// needs no glyph: text set on a page goes in without it.
constexpr bool xqIsInvisibleFormat(uint32_t u) {
  if (u < 0xAD) return false;
  return u == 0xAD || u == 0x34F || u == 0x61C || (u >= 0x180B && u <= 0x180F) || (u >= 0x200B && u <= 0x200F) ||
         (u >= 0x202A && u <= 0x202E) || (u >= 0x2060 && u <= 0x2064) || (u >= 0x2066 && u <= 0x206F) ||
         (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFEFF || (u >= 0x1BCA0 && u <= 0x1BCA3) || u == 0xE0001 ||
         (u >= 0xE0020 && u <= 0xE007F) || (u >= 0xE0100 && u <= 0xE01EF);
}

// Of those, the ones a line keeps on the glyph before it (xqTLInsertString)
// with no glyph of their own: a zero-width space or a soft hyphen, a place
// the line may end; a zero-width non-joiner or joiner, which parts or joins
// the Arabic letters either side; a variation selector.
constexpr bool xqIsBreakHint(uint32_t u) { return u == 0x200B || u == 0xAD; }
// A variation selector, which asks for a form of the glyph before it: the
// line keeps it on that glyph (XQTextVisual::variation), as its text.
constexpr bool xqIsVariationSelector(uint32_t u) {
  return (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF);
}
constexpr bool xqIsGlyphHint(uint32_t u) {
  return xqIsBreakHint(u) || u == 0x200C || u == 0x200D || xqIsVariationSelector(u);
}

// The variation selector a line's glyph keeps (in its flags' top byte),
// 0 for none; setting one replaces the glyph's. Of the selectors beyond the
// basic plane a glyph keeps U+E0100 to U+E01EE: the last, U+E01EF, goes
// as any mark does, taking no glyph.
uint32_t xqTLCharVariation(const XQTextVisual* c);
void xqTLSetCharVariation(XQTextVisual* c, uint32_t selector);

// Whether the text holds such a character, and the text without them (a
// pair of surrogates read as one character); with `keep_hints`, with those
// the line keeps on its glyphs still.
bool xqTextHasInvisibleFormat(const std::u16string& text);
bool xqTextHasVariationSelector(const std::u16string& text);
std::u16string xqTextWithoutInvisibleFormat(const std::u16string& text, bool keep_hints = false);

// `now`, text made from `marked` without its characters that print nothing
// and changed since (a label's blanks taken off, a tab set for a blank, a
// leader's dots fitted), with those characters put back: each after the
// character of `now` it followed in `marked`, or opening the text where
// none of those before it stayed. The two are matched by their common
// start and end and the longest run of characters in common between;
// where that would take too much work, `now` as it is.
std::u16string xqTextWithMarksOf(const std::u16string& marked, const std::u16string& now);

// A strong right-to-left character of the basic plane, as the
// bidirectional algorithm classes it (a letter, a mark or embedding of that
// direction). Beyond the plane a character reads as left to right, as the
// line's units for the algorithm give it.
bool xqIsStrongRightToLeft(uint32_t u);

// The unit the bidirectional algorithm reads for a line's character:
// controls and synthetic spaces read as spaces, a character beyond the basic
// plane (or half a pair) as a left-to-right letter, one unit a character.
char16_t xqTLBidiUnit(const XQTextVisual* c);

// Whether the text holds a strong right-to-left character: text without
// one stands as it reads.
bool xqTextHasStrongRightToLeft(const std::u16string& text);

// The units of `text` in `order` (each index once), a variation selector of
// the basic plane kept right after the character it follows in `text`,
// whichever way the order takes that one: the line keeps a selector on the
// glyph before it, and reordered with the letters of right-to-left text it
// stood before its own.
std::u16string xqTextInOrderKeepingSelectors(const std::u16string& text, const std::vector<size_t>& order);

// Text given in reading order as a line shows it, left to right, in a
// paragraph running right to left or not, each piece between line breaks
// on its own. A piece holding a pair of surrogates (which would come apart)
// and a piece the algorithm fails on stay as given.
std::u16string xqTextAsShown(const std::u16string& text, bool right_to_left);

// ---- A line's characters in reading order ----
// Commands count a box's characters in reading order: line after line, each
// line as the translation export and find read it (xqReadingOrder), so that
// a position taken from the text a copy gives names the character read
// there. Each line's characters keep their line, so a line's positions are
// the same in either order; only their order within it differs.

// The order a line's characters read in: order[k] is the index as shown of
// the k-th character read. Empty for a line that reads as shown (one with
// no right-to-left letter), which most lines are.
std::vector<int> xqTLLineReadingOrder(const XQTextLine* line);

// Whether the line reads as a paragraph running right to left: more of
// its characters of a strong direction run so than the other way, as its
// reading order counts them (European digits with the left-to-right
// letters, marks and blanks with neither).
bool xqTLReadsRightToLeft(const XQTextLine* line);

// Where text read at `reading` (before the character read there; the
// line's count for after its last) goes into the line as shown, `order`
// being the line's reading order (empty: as shown): after the
// character read before it, on that character's side as its text runs (to
// its left in text read right to left), or for the line's first character
// read, beside it on the side its text starts from. New text then reads
// from `reading` on, the line's other characters where they read.
// With `typed` (the text to go in, in reading order) and `shown` (the same
// as it is to stand on the line, xqTLTextAsShown), the place among those
// either side of the characters read before and after it where the line
// then reads the text at `reading`: after a run of the other direction
// the side of the run's last character is not always the one.
int xqTLInsertIndexShown(const XQTextLine* line, const std::vector<int>& order, int reading,
                         const std::u16string& typed = {}, const std::u16string& shown = {});

}  // namespace kyv::Qestra
