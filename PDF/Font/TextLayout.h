#pragma once
// Plain text measured and set into boxes for generated content (annotation
// and field appearances, notices): wrap units, measured blocks, and lines
// broken, ordered for display, aligned and rotated in steps of 90 degrees.
#include <vector>

#include "Common/Rect.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "PDF/Font.h"

namespace kyv {
namespace PDF {

class ElementBuilder;
class ElementWriterImpl;

// Appends to `list` the units of `length` characters of `text` from `start`:
// one line break alone as itself; else each character on its own with
// `per_character` (stopping at the end of the text), or the whole stretch.
void EmitTextTokens(const UString& text, UInt32 start, UInt32 length, std::vector<UString>& list,
                    bool per_character);

// Appends the wrap units of `text`: each word with the break character that
// ends it (and at most one following space), each run of break characters
// before a word, and each line break on its own (CR LF, LF CR and lone CRs
// become LF first). With `per_character` every character of a unit is a
// unit of its own (line breaks stay single units).
void SplitTextIntoWrapUnits(const UString& text, std::vector<UString>& units, bool per_character);

// True when every unit is blank (U+0001-U+0020, U+00A0, U+2000-U+200F,
// U+2028-U+202F, U+206A-U+206F); true for the empty text.
bool IsBlankText(const UString& text);

// The box (0, 0, widest line, lines × 1.2 × size) of the text's lines (LF
// and CR each end one) as runs of the font. Runs are two-byte UTF-16 codes
// with `two_byte`, else the lines' ASCII forms. `ink_top`, when given,
// receives how far the ink rises above the first baseline (the outlines of
// the first line), or 0.8 of a later line's box top when higher.
// Returns `out`.
Rect& MeasureTextBlock(Rect& out, const Font& font, double size, const UString& text, bool two_byte,
                       double* ink_top);

// Lays the text out in `box`: words wrapped (a word wider than the box
// breaks between characters on a second try), right-to-left words ordered
// for display, lines aligned (0 left, 1 centred, 2 right) and rotated
// (rotation 0 to 3: quarter turns counter-clockwise of the reading
// direction, 1 reading upward). Writes an opening empty run, then one run
// per line with its text matrix, to `writer` when `write` is set; the caller
// keeps the text object open around them. `remaining` (may be null)
// receives the part of the box below the lines. Returns the text that did
// not fit; empty when all did or the rest is blank.
UString LayOutTextInBox(const Rect& box, const UString& text, const Font& font, double size, Int32 alignment,
                        ElementWriterImpl& writer, ElementBuilder& builder, bool two_byte, Rect* remaining,
                        bool write, Int32 rotation);

}  // namespace PDF
}  // namespace kyv
