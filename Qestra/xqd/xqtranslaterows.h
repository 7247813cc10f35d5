#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Table rows a page reads as one line of one paragraph: the cells of the
// row, each a run of words parted from the next by a gap far wider than a
// word space, are one translation unit. The unit's new text goes back
// into the row cell by cell: the blank between two cells becomes a tab as
// wide as keeps the next cell's text at its column (its start, its end, or
// its middle, as the rows about it align that column). Set as one line of
// words from the row's start, figures right of their columns ran into the
// cells before them.
namespace kyv::Qestra {

struct XQGalley;
struct XQTextLine;

struct XQRowCell {
  float left = 0, right = 0;  // display x of the cell's ink
  // 'L' the cell's text keeps its start, 'R' its end, 'C' its middle.
  char keep = 'L';
  std::vector<std::u16string> words;  // in capitals, as compared
  int first = -1, last = -1;          // the line's indexes of its first and last inked characters, as read
};

// Where a translated text parts into the row's cells: the text after the
// blank at `at` goes to cell `cell`; the text before the first part goes
// to the row's first cell.
struct XQRowPart {
  size_t at = 0;
  size_t cell = 0;
};

// The alignment of the runs of ink of a box's lines as the box stood when
// first asked: the rows of a table go in one after another, and a row
// whose neighbours are translated already reads nothing from them.
struct XQRowColumns {
  struct Ink {
    float left, right, baseline;
    char keep;
  };
  struct Box {
    std::vector<Ink> inks;
    float reach = 0;  // where its widest line ended
  };
  std::unordered_map<const XQGalley*, Box> boxes;
  // The page the boxes stand on, for a caller going from page to page: a
  // box of a page let go may share its address with one of the next.
  const void* page = nullptr;
};

// The cells of a paragraph of one line (its characters by line and
// index), which the rows about it in its galley tell the alignment of;
// none (or one) for a paragraph that is no such row. With `tabs_part`, a
// tab parts two cells as a wide gap does (a row set cell by cell before);
// else a row holding a tab is none.
std::vector<XQRowCell> xqTranslateRowCells(const std::vector<std::pair<XQTextLine*, int>>& chars,
                                           XQRowColumns* known, bool tabs_part = false);

// The parts of the text, one for each cell boundary it keeps: the words
// that are the row's own (figures, names) say which cell the words about
// them belong to; tabs the text holds already, one for each boundary of
// the row, part it as they stand. False when the text cannot be told apart
// into the cells (its parts would fall to cells by a guess).
bool xqTranslateRowParts(const std::vector<XQRowCell>& cells, const std::u16string& text,
                         std::vector<XQRowPart>* parts);

// Once the text is in the paragraph that starts on the line, its blanks at
// the parts a tab each: each tab is widened so that the text after it
// stands at its cell's place, no nearer the text before it than a word
// space and not past where the box's widest line ends (the measure a line
// alone keeps to), as `known` read it. Where that cannot be, each tab is a
// word space. `placed` tells whether every part stands at its cell's
// place. With `trial`, the line's indexes of the blanks that are to become
// its tabs, nothing changes: `placed` tells whether every part would stand
// so (as far as can be told before the reflow). 0 or the code reported.
int xqTranslateRowPlace(XQTextLine* line, const std::vector<XQRowCell>& cells, const std::vector<XQRowPart>& parts,
                        const XQRowColumns& known, bool* placed, const std::vector<int>* trial = nullptr);

}  // namespace kyv::Qestra
