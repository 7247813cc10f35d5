#include "Qestra/global/WordEdges.h"

#include "Qestra/global/CharClass.h"

namespace kyv::Qestra {
namespace {

bool wordUnit(ichar u) { return yzvIsAlnum(int32_t(u)) != 0; }
bool apostrophe(ichar u) { return yzvIsApostrophe(int32_t(u)) != 0; }
// A mark that belongs to the character before it (an accent, a vowel
// sign, a voicing mark). None lies below U+0300.
bool markUnit(ichar u) { return u >= 0x300 && yzvIsClusterExtend(int32_t(u)) != 0; }

// Whether the word ending just before the apostrophe at `at` is an elided
// article or pronoun ("l'", "d'", "qu'") standing at a word's start: the
// apostrophe ends it, and the word after it stands whole ("acidose" in
// "d'acidose"). A short word that is itself one of a word's parts is none:
// "rock'n'roll" holds no word "roll".
bool elidedBefore(std::u16string_view text, size_t at, ichar joiner) {
  size_t start = at;
  while (start > 0 && wordUnit(text[start - 1]) && at - start < 3) --start;
  if (start > 0 && wordUnit(text[start - 1])) return false;
  if (start > 1 && (apostrophe(text[start - 1]) || (joiner && text[start - 1] == joiner)) &&
      wordUnit(text[start - 2])) {
    return false;
  }
  const auto fold = [](ichar c) { return c >= u'A' && c <= u'Z' ? ichar(c + 32) : c; };
  const size_t n = at - start;
  if (n == 2) return fold(text[start]) == u'q' && fold(text[start + 1]) == u'u';
  if (n != 1) return false;
  switch (fold(text[start])) {
    case u'c': case u'd': case u'j': case u'l': case u'm': case u'n': case u's': case u't':
      return true;
    default:
      return false;
  }
}

// Whether the apostrophe at `at` opens a possessive "'s" (or "’s") that
// ends its word: what stands before it is a word of its own, as "taxpayer"
// in "taxpayer's" (and in "taxpayers'", whose apostrophe ends the word).
// Any other ending keeps one word with the letters before the apostrophe:
// "don't" holds no word "don", "o'clock" no "o", "l'acidose" no "l".
bool possessiveAt(std::u16string_view text, size_t at, ichar joiner) {
  const size_t s = at + 1, after = at + 2;
  if (s >= text.size() || (text[s] != u's' && text[s] != u'S')) return false;
  if (after >= text.size()) return true;
  const ichar u = text[after];
  return !wordUnit(u) && !apostrophe(u) && !(joiner && u == joiner) && !markUnit(u);
}

}  // namespace

bool yzvCarriesWordOn(std::u16string_view text, size_t at, int step, ichar joiner) {
  if (at >= text.size()) return false;
  const ichar u = text[at];
  if (wordUnit(u)) return true;
  // A mark is its letter's, on either side of the word.
  if (markUnit(u)) return at > 0 && wordUnit(text[at - 1]);
  const bool joins = joiner && u == joiner;
  if (!joins && !apostrophe(u)) return false;
  const long beyond = long(at) + (step < 0 ? -1 : 1);
  if (beyond < 0 || size_t(beyond) >= text.size() || !wordUnit(text[size_t(beyond)])) return false;
  if (joins) return true;
  return !(step < 0 ? elidedBefore(text, at, joiner) : possessiveAt(text, at, joiner));
}

bool yzvWholeWordStartsAt(std::u16string_view text, size_t start, ichar joiner) {
  if (start == 0 || start > text.size()) return true;
  if (!yzvCarriesWordOn(text, start - 1, -1, joiner)) return true;
  return start < text.size() && yzvUnspacedWordBreak(int32_t(text[start - 1]), int32_t(text[start])) != 0;
}

bool yzvWholeWordEndsAt(std::u16string_view text, size_t end, ichar joiner) {
  if (end >= text.size()) return true;
  const ichar u = text[end];
  if (!yzvCarriesWordOn(text, end, +1, joiner) && !yzvIsKanaVoicingMark(int32_t(u))) return true;
  return end > 0 && yzvUnspacedWordBreak(int32_t(text[end - 1]), int32_t(u)) != 0;
}

}  // namespace kyv::Qestra
