#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Letters with marks a page draws as their base letter and a spacing mark,
// a glyph of its own set over (or under) it, as typesetting programs
// compose them: the text reads "c" and "\u00B8" where the writer typed
// "\u00E7", or "\u02DC" and "x" where Unicode has no one letter for the
// x with a tilde. Find matches a typed letter with marks (composed or as a
// letter and combining marks) against such a letter where the page's
// geometry puts each mark over it.
namespace kyv::Qestra {

// A letter and its marks, as canonical decomposition gives them: the base
// letter, then each mark as a combining one, those below before those
// above, each side's nearest the letter first.
struct YzvMarkedLetter {
  static constexpr int kMostMarks = 4;
  char16_t base = 0;
  unsigned char count = 0;  // marks; 0: no marked letter
  unsigned char units = 0;  // the text's units it was read from
  char16_t marks[kMostMarks] = {};
};

// The combining marks' blocks (with their supplements, and those for
// symbols and half marks).
inline bool yzvIsCombiningMark(char16_t u) {
  return (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF) ||
         (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE20 && u <= 0xFE2F);
}
// Whether `u` is a spacing accent files set over (or under) a letter.
bool yzvIsSpacingMark(char16_t u);
// The combining mark a spacing accent stands for; 0 for none.
char16_t yzvCombiningFormOf(char16_t spacing);
// The letter at text[at] with the combining marks typed after it; false
// (and `out` cleared) where it has none, more than kMostMarks, or its
// decomposition is no letter and marks.
bool yzvReadMarkedLetter(const std::u16string& text, size_t at, YzvMarkedLetter* out);
// By each unit of the text, the marked letter that begins there (count 0
// where none does); empty when the text holds none.
std::vector<YzvMarkedLetter> yzvMarkedLetters(const std::u16string& text);
// The text's letters typed as a base letter and combining marks, as the
// one letter they make where Unicode has one (canonical composition of
// those letters only; the rest of the text stays as typed).
std::u16string yzvComposedText(const std::u16string& text);
// The text's longest stretch with no letter with a mark: what a page holds
// wherever it holds the text, whichever way it draws its marks.
std::u16string yzvUnaccentedStretch(const std::u16string& text);

// The page a marked letter is read from: where its glyphs stand.
class YzvMarkedPage {
 public:
  virtual ~YzvMarkedPage() = default;
  // Whether unit `mark`'s glyph is drawn over (or under) unit `base`'s,
  // each a glyph of its own, and how far its start stands above the
  // letter's, in ems of the letter.
  virtual bool drawnOver(size_t mark, size_t base, float* rise) const = 0;
};

// The page units from `at` that read as `want` (0 for none): a letter
// whose base is its base (a dotless i or j where a mark above takes the
// dot's place), composed with some of its marks or none, with the rest
// after it as combining marks or drawn over it as glyphs of their own,
// before it or after it in the text. The marks must be the letter's, no
// more and no fewer, and stand in its order as far as the page shows one:
// two drawn on one side go by their height, and either way where they
// stand at one.
size_t yzvMatchMarkedLetter(const YzvMarkedLetter& want, const std::u16string& units, size_t at, bool match_case,
                            const YzvMarkedPage& page);

}  // namespace kyv::Qestra
