#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// New text in several fonts: where no one font shows all of a replacement
// (a Type 3 font draws its own letters and no installed face has them),
// each character goes in the first font that shows it.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQTextSelection;
struct xqReplaceInfo;
class XQChainSnapshot;

// The character at text[k] and how many units it takes (a pair of halves
// is one character).
uint32_t xqTextCharAt(const std::u16string& text, size_t k, size_t* units);

// The first of the fonts that shows the character, or null.
PDF::YzvFont* xqFirstFontShowing(const std::vector<PDF::YzvFont*>& fonts, const std::u16string& one);

// The text in place of the range, each character in the first of the fonts
// that shows it (blanks go with the run they stand in). The first run
// replaces the range, the others go in after it. 0, or the code of the step
// that failed. Text of more than one run goes in by several steps: as_was
// takes the chain as it stood before the first, for the caller to put back
// should a later one fail.
int xqReplaceAlterRangeInRuns(XQTextSelection* s, xqReplaceInfo* info, const std::u16string& text,
                              const std::vector<PDF::YzvFont*>& fonts, std::optional<XQChainSnapshot>* as_was);

}  // namespace kyv::Qestra
