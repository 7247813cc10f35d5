#pragma once
#include <cstdint>
#include <string>

// Which characters run right to left, and text set in the order a line
// shows it. A line holds its characters as shown, left to right; text that
// runs right to left reads the other way.
namespace kyv::Qestra {

struct XQTextVisual;

// A code of the blocks whose characters run right to left: Hebrew to
// Arabic Extended, and the presentation forms of both. Their digits and
// marks count too: this is the share of a line that tells its direction.
constexpr bool xqIsRightToLeftCode(uint32_t u) {
  return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// No code before Hebrew's block runs right to left: a character below it
// need not be asked its direction, and text of none past it reads as shown.
constexpr bool xqMayRunRightToLeft(uint32_t u) { return u >= 0x0590; }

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

// Text given in reading order as a line shows it, left to right, in a
// paragraph running right to left or not, each piece between line breaks
// on its own. A piece holding a pair of surrogates (which would come apart)
// and a piece the algorithm fails on stay as given.
std::u16string xqTextAsShown(const std::u16string& text, bool right_to_left);

}  // namespace kyv::Qestra
