#pragma once
#include <string>

// Accented letters a page draws as their base letter and a spacing mark,
// a glyph of its own set over (or under) it, as typesetting programs
// compose them: the text reads "c" and "\u00B8" where the writer typed
// "\u00E7". Find matches a typed accented letter against such a pair where
// the page's geometry puts the mark over the letter.
namespace kyv::Qestra {

struct YzvAccented {
  char16_t letter, base, mark;  // the letter, its base letter and its combining mark
};

// The letter's base and mark, or null for a letter of no one mark.
const YzvAccented* yzvAccentedLetter(char16_t c);
inline bool yzvIsCombiningMark(char16_t u) { return u >= 0x0300 && u <= 0x036F; }
// Whether `u` is a spacing form of the combining mark, as files draw it.
bool yzvSpacingFormOf(char16_t u, char16_t mark);
// Whether `u` is a spacing accent files set over a letter.
bool yzvIsSpacingMark(char16_t u);
// The text's letters typed as a base letter and a combining mark, as the
// one letter they make.
std::u16string yzvComposedText(const std::u16string& text);
// The text's longest stretch with no accented letter (nor a letter with a
// combining mark): what a page holds wherever it holds the text, whichever
// way it draws its accents.
std::u16string yzvUnaccentedStretch(const std::u16string& text);

}  // namespace kyv::Qestra
