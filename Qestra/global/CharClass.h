#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Character tests and case mapping for wide text: ICU's properties and
// simple case mappings, plus the fixed lists of the editing engine.
namespace kyv::Qestra {

int yzvIsAlpha(int32_t c);
int yzvIsDigit(int32_t c);
int yzvIsAlnum(int32_t c);
int yzvIsLowerLetter(int32_t c);
int yzvIsUpperLetter(int32_t c);
int yzvIsDiacritic(int32_t c);
// A mark that belongs to the character before it (a combining accent, a
// vowel sign, a joiner, a variation selector): no line breaks before it.
int yzvIsClusterExtend(int32_t c);
int yzvIsSpaceChar(int32_t c);
int yzvIsSymbolChar(int32_t c);
int yzvIsApostrophe(int32_t c);
int yzvIsHyphen(int32_t c);
int yzvIsRightToLeft(int32_t c);
int yzvIsLatinRange(int32_t c);
int yzvIsBullet(int32_t c);
int yzvIsHexDigitW(int32_t c);

// A letter of a script written with no spaces between its words: an
// ideograph, kana or a Hangul syllable.
int yzvIsUnspacedLetter(int32_t c);
// A mark that voices the kana before it (set apart or combining): part of
// that kana, no word ends before it.
inline int yzvIsKanaVoicingMark(int32_t c) {
  return (c >= 0x3099 && c <= 0x309C) || c == 0xFF9E || c == 0xFF9F ? 1 : 0;
}
// Whether a word may stop between `before` and `after`, in reading order,
// as text with no spaces between words does: one of them is an ideograph,
// kana or a Hangul syllable, and `after` is no voicing mark of the kana.
int yzvUnspacedWordBreak(int32_t before, int32_t after);
// Whole words: WordEdges.h.
// A character of the text Chinese and Japanese set with no spaces between
// words: an ideograph, kana, or their own punctuation and full-width forms.
// Not Hangul: Korean spaces its words.
int yzvSetsUnspaced(int32_t c);
// Whether a line may end between `before` and `after` with no space there,
// as Chinese and Japanese text breaks: one of them is set unspaced
// (yzvSetsUnspaced), `after` may open a line (no closing punctuation, small
// kana, prolonged sound, iteration or voicing mark) and `before` may end one
// (no opening punctuation or bracket).
int yzvUnspacedLineBreak(int32_t before, int32_t after);

ichar yzvToLower(ichar c);
ichar yzvToUpper(ichar c);

void istrlwr2(ichar* s);
void istrCapitalise(ichar* s);
int istrCase(ichar* destination, const ichar* source, int mode);
// Mode 3 is title case; *state (1 = a word starts, 2 = inside a word) carries
// over between calls so that a text can be converted run by run.
int istrTitleCase(ichar* destination, const ichar* source, int mode, int* state);

}  // namespace kyv::Qestra
