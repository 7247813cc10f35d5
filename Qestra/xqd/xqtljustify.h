#pragma once
#include <cstdint>
#include <vector>

// The justifier's flat copy of a paragraph and the fitting of its words
// into lines. The copy is made without touching the text lines, so that a
// paragraph that cannot be justified keeps its text as it was.
namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;

// A justify character: its Unicode value as the line sees it (control codes
// 10, 13 and 9 kept; the synthetic space U+E501), its advance to the next
// character in display space, its glyph width, and its height above the
// line's baseline (a rise). A line's end between two words is a space
// without a character (chr null).
struct XQJC {
  uint16_t code;
  float advance;
  float width;
  float rise;
  XQTextVisual* chr;
};

// One output line: entries from..to (exclusive) of the copy.
struct XQJLine {
  int from;
  int to;
  float natural;  // the width up to the last glyph's end
  int spaces;     // word spaces inside the line
  bool forced;    // ends with a break or the paragraph's end
};

// The characters of first..last (inclusive, along next) as a copy; false
// with code 4 when the copy cannot be made.
bool createJCFromTLine(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& out);
// Breaks the copy into lines no wider than widths[i] (the last width for
// all further lines): first fit at word boundaries, a word too long for
// an empty line standing alone.
std::vector<XQJLine> createJLines(const std::vector<XQJC>& chars, const std::vector<float>& widths);
bool xqJIsSpace(const XQJC& c);
bool xqJIsBreak(const XQJC& c);

}  // namespace kyv::Qestra
