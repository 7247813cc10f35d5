#pragma once

// Whether a hyphen ending a line is the author's ("type-" over "unstable")
// or the layout's ("com-" over "pile"), told first from the page's own
// words: the reflow and the translation export ask the same question.

#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kyv::Qestra {

struct XQPage;

// The words of a language, as the installed spelling checker knows them
// (hunspell: a stem list and its affix rules): whether the letters before
// and after a line-end hyphen are words, and whether the two joined are.
// One may be asked from any thread.
struct XQHyphenSpelling;

// The checker's list from an affix file and a stem list; null when either
// is missing or over 16 MB, or the stems give no word. A list is read
// into the checker as its words need it, unless `whole` (read at once),
// and answers alike either way.
std::shared_ptr<const XQHyphenSpelling> xqHyphenSpellingOpen(const std::string& affixes, const std::string& stems,
                                                              bool whole = false);

// The system's English list, opened once for the process; null when the
// machine has none.
const XQHyphenSpelling* xqHyphenSpellingDefault();

// Whether the list holds the word, given lower-cased; with `small`, only
// as the list writes it in small letters, not as a name alone.
bool xqHyphenSpellingKnows(const XQHyphenSpelling& spelling, std::u32string_view word, bool small);

// A set of words, asked by their letters in any string. The hash may
// throw as far as the set knows: it then keeps each word's hash beside the
// word, as for a string's own hash, and hashes none again as it grows.
struct XQHyphenWordHash {
  using is_transparent = void;
  size_t operator()(std::u32string_view word) const { return std::hash<std::u32string_view>{}(word); }
};
struct XQHyphenWordEqual {
  using is_transparent = void;
  bool operator()(std::u32string_view a, std::u32string_view b) const noexcept { return a == b; }
};
using XQHyphenWordSet = std::pmr::unordered_set<std::pmr::u32string, XQHyphenWordHash, XQHyphenWordEqual>;

// The words of a page's lines, lower-cased, ligatures spelt out. A page's
// words are hundreds, most of them met once: they are held in room of
// their own, taken in large pieces and given back at once with the words,
// where each took two pieces of the heap to itself and gave them back
// one by one.
// A line's end broken by a hyphen between letters, the word going on at the
// next line's start: its parts lower-cased, and '-' where a hyphen joins
// either part to more ("self-em-" over "ployment") else 0.
struct XQHyphenLineBreak {
  std::u32string before, after;
  uint32_t ahead = 0, behind = 0;
};

struct XQHyphenWords {
  std::unique_ptr<std::pmr::monotonic_buffer_resource> room = std::make_unique<std::pmr::monotonic_buffer_resource>();
  XQHyphenWordSet whole{room.get()};   // standing alone within a line
  XQHyphenWordSet joined{room.get()};  // "left-right": two parts a hyphen joins within a line
  XQHyphenWordSet parts{room.get()};   // each part of a word, but those a line end broke
  XQHyphenWordSet heads{room.get()};   // a part a hyphen joins to more within a line ("non" of "non-zero")
  const XQHyphenSpelling* spelling = nullptr;  // the language's words, when the machine has them
  bool machineSpelling = false;                // else the machine's list, opened when first needed
  int32_t serial = 0;                         // the page's change serial when read
  size_t boxes = 0;                           // the page's box count when read
  // The page's line ends broken by a hyphen as it came (not those the
  // reflow set), up to a bound: whether its layout hyphenates at all.
  std::vector<XQHyphenLineBreak> breaks;
  std::u32string brokenPart;  // the part the line read last ended in, before its hyphen
  uint32_t brokenAhead = 0;
  // Whether some line end of `breaks` is the layout's by its letters alone:
  // -1 not asked yet, else 0 or 1. Asked once, from any thread.
  std::unique_ptr<std::atomic<int>> hyphenates = std::make_unique<std::atomic<int>>(-1);
  // The first two line ends of `breaks`, of different letters, that the
  // words take for the layout's: -1 not asked yet, else each index + 1 in
  // 15 bits (0 for none). Asked once, from any thread.
  std::unique_ptr<std::atomic<int>> layoutBreaks = std::make_unique<std::atomic<int>>(-1);
  // The file comes from a word processor whose layout hyphenates only
  // where its document asks it to, and leaves the author's hyphens alone
  // at its line ends otherwise.
  bool hyphenlessLayout = false;
};

// What a line says beyond its letters, for xqHyphenWordsAddLine.
enum : uint32_t {
  kXQHyphenLineCapitalFirst = 1,  // its first letter is a capital
  kXQHyphenLineOwnHyphen = 2,     // the hyphen it ends in is one the reflow set
};

// Adds one line, its letters lower-cased, '-' for each hyphen and ' ' for
// anything else. `brokenBefore` tells whether the line before ended in a
// hyphen after a letter, and is set for the next line. `flags` are the
// kXQHyphenLine ones. False once the words reach their bound: the rest
// tells nothing.
bool xqHyphenWordsAddLine(XQHyphenWords& words, std::u32string_view line, bool& brokenBefore, uint32_t flags = 0);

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
// `ahead` is the character before those letters on their line and
// `behind` the one after them on the next (0 for none): a second part
// that goes on in a hyphen or a digit belongs to a compound or a name
// ("interpreter-" over "to-trace"), as does a first after a digit ("3d-").
// A prefix the language writes either way before a word ("semi-" over
// "arid") is the layout's only on a page whose layout breaks other words.
// On a page of a word processor that hyphenates only when asked
// (`hyphenlessLayout`), a line end of the page's own that only the letters
// take for the layout's ("rendez-" over "vous", the word written nowhere
// whole) is the author's unless the page's layout breaks another word.
bool xqHyphenBreaksWord(const XQHyphenWords& words, std::u32string_view before, std::u32string_view after,
                        uint32_t ahead, uint32_t behind, XQHyphenReach reach);

// The letters a character code stands for, lower-cased, a ligature's spelt
// out; empty for no letter.
std::u32string xqHyphenLettersOf(uint32_t code);

}  // namespace kyv::Qestra
