#pragma once

// Whether a hyphen ending a line is the author's ("type-" over "unstable")
// or the layout's ("com-" over "pile"), told first from the page's own
// words: the reflow and the translation export ask the same question.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kyv::Qestra {

struct XQPage;

// The words of a page's lines, lower-cased, ligatures spelt out.
struct XQHyphenWords {
  std::unordered_set<std::u32string> whole;   // standing alone within a line
  std::unordered_set<std::u32string> joined;  // "left-right": two parts a hyphen joins within a line
  std::unordered_set<std::u32string> parts;   // each part of a word, but those a line end broke
  int32_t serial = 0;                         // the page's change serial when read
  size_t boxes = 0;                           // the page's box count when read
};

// Adds one line, its letters lower-cased, '-' for each hyphen and ' ' for
// anything else. `brokenBefore` tells whether the line before ended in a
// hyphen after a letter, and is set for the next line. False once the
// words reach their bound: the rest tells nothing.
bool xqHyphenWordsAddLine(XQHyphenWords& words, std::u32string_view line, bool& brokenBefore);

// The page's words, read once into the page's slot; none for no page. With
// `current` they are read again where the page has changed since (an
// export); the reflow, which asks on every edit, takes them as first read,
// since reading the page again for each edit would cost it the page's length.
const XQHyphenWords& xqPageHyphenWordsRead(XQPage* page, bool current);

// How far a caller goes past the page's words: the reflow falls back on a
// small letter after the hyphen meaning the layout's; the export goes on
// through compounds, word endings and the hyphenation dictionary.
enum class XQHyphenReach { kPageWords, kFull };

// Whether the hyphen ending a line between the letters `before` and
// `after` (as shown, in their case) is the layout's, breaking one word.
bool xqHyphenBreaksWord(const XQHyphenWords& words, std::u32string_view before, std::u32string_view after,
                        XQHyphenReach reach);

// The letters a character code stands for, lower-cased, a ligature's spelt
// out; empty for no letter.
std::u32string xqHyphenLettersOf(uint32_t code);

}  // namespace kyv::Qestra
