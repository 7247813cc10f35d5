#pragma once
#include <cstddef>
#include <string_view>

#include "Qestra/global/WideChar.h"

// Where a whole word of a find stops, in any text: a page's, a form
// field's value, a document property. One test for all of them, so that a
// whole-word Replace takes the same words wherever it looks.
namespace kyv::Qestra {

// Whether the unit at `at`, just across an edge of a word (before its first
// unit for `step` -1, after its last for +1), carries that word on: a letter
// or digit; a mark on a letter; an apostrophe with a letter or digit beyond
// it ("don't" holds no "don", "rock'n'roll" no "roll"), but for the
// apostrophe of an elided word before it ("acidose" in "d'acidose") and of
// a possessive "'s" after it ("taxpayer" in "taxpayer's"). `joiner`, where
// not 0, is a unit that joins the letters either side of it into one word.
bool yzvCarriesWordOn(std::u16string_view text, size_t at, int step, ichar joiner = 0);

// Whether a whole word may begin at text[start] (nothing before it carries
// a word on into it) or end before text[end]; where ideographs, kana or
// Hangul meet, which set no spaces between words, a word may stop
// whatever stands across (a voicing mark aside, which is its kana's).
bool yzvWholeWordStartsAt(std::u16string_view text, size_t start, ichar joiner = 0);
bool yzvWholeWordEndsAt(std::u16string_view text, size_t end, ichar joiner = 0);

inline bool yzvIsWholeWordAt(std::u16string_view text, size_t start, size_t end) {
  return yzvWholeWordStartsAt(text, start) && yzvWholeWordEndsAt(text, end);
}

}  // namespace kyv::Qestra
