#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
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
struct XQTextVisual;
struct XQRowPending;
struct XQRowTold;

struct XQRowCell {
  float left = 0, right = 0;  // display x of the cell's ink
  // 'L' the cell's text keeps its start, 'R' its end, 'C' its middle.
  char keep = 'L';
  std::vector<std::u16string> words;  // in capitals, as compared
  int first = -1, last = -1;          // the line's indexes of its first and last inked characters, as read
  // The cell is a leader's dots alone: a fill, whose start gives way to a
  // longer text before it.
  bool leader = false;
};

// Where a translated text parts into the row's cells: the text after the
// blank at `at` goes to cell `cell`; the text before the first part goes
// to the row's first cell.
struct XQRowPart {
  size_t at = 0;
  size_t cell = 0;
};

// Where an edit's row set cell by cell left each cell after a boundary:
// the boundary's tab, the cell's first and last inked characters, the edge
// its column keeps and where that edge stands across the page (display).
struct XQRowPlaces {
  struct Cell {
    const XQTextVisual* tab;
    const XQTextVisual* first;
    const XQTextVisual* last;
    char keep;
    float x;
  };
  XQTextLine* line = nullptr;
  std::vector<Cell> cells;
};

// The alignment of the runs of ink of a box's lines as the box stood when
// first asked: the rows of a table go in one after another, and a row
// whose neighbours are translated already reads nothing from them.
struct XQRowColumns {
  struct Ink {
    float left, right, baseline;
    char keep;
    bool told;  // the lines about it told the keep; else it is the default for its text
  };
  struct Box {
    std::vector<Ink> inks;
    float reach = 0;  // where its widest line ended
    float gapEms = 0;  // the gap, in ems, its lines' runs were parted at
  };
  std::unordered_map<const XQGalley*, Box> boxes;
  // A box read again for a line parted at another gap than its first
  // reading's (a line set alone): its columns are other runs.
  std::unordered_map<const XQGalley*, Box> otherGap;
  // The page the boxes stand on, for a caller going from page to page: a
  // box of a page let go may share its address with one of the next.
  const void* page = nullptr;
  // Boxes none of whose lines had a cell-wide gap when first asked: no
  // paragraph of theirs holds a table row.
  std::unordered_map<const XQGalley*, bool> rowless;
  // The places the last edit's row was set at (xqRowEditKeep), for a
  // change of its glyphs' widths after it (xqRowPlacesKeep); none once
  // the row is no row.
  XQRowPlaces placed;
  // Set by a caller whose new text goes in a fallback face first and then
  // back to its own face letter by letter: the edit's row waits in
  // `pending` to be kept once its glyphs have their last widths. Kept at
  // the fallback's wider widths, a cell that fits in its own face was
  // taken to overflow its column and the row wrapped.
  bool deferKeep = false;
  std::shared_ptr<XQRowPending> pending;
  // Rows whose warning told them as the reflow left them (cells wrapped
  // or pushed off): a later step setting their box again (widened along
  // its line, set smaller) may have brought them back, and they are told
  // afresh once their box is finished.
  std::vector<XQRowTold> told;
  // Where the leaders' end dots stood as the command first read them on
  // the page (display space), each with its character: a glyph made anew
  // where one went reads as none of these.
  struct FirstInk {
    float x, y;
    uint32_t code;
  };
  std::unordered_map<const XQTextVisual*, FirstInk> firstInks;
};

// The cells of a paragraph of one line (its characters by line and
// index), which the rows about it in its galley tell the alignment of;
// none (or one) for a paragraph that is no such row. With `tabs_part`, a
// tab parts two cells as a wide gap does (a row set cell by cell before);
// else a row holding a tab is none. With `leaders`, a leader (a run of
// dots) and the figure that ends the line or cell after it are two cells
// whatever the gap between them (a contents line, a table's label and
// its figure). With `lone`, the row is a line set alone (a paragraph or a
// box of one line): where no cell-wide gap parts it, its gaps of an em
// (and three word spaces) after a blank do, if they part it into
// `lone_cells` cells or more (or two, the second a figure).
std::vector<XQRowCell> xqTranslateRowCells(const std::vector<std::pair<XQTextLine*, int>>& chars,
                                           XQRowColumns* known, bool tabs_part = false, bool leaders = false,
                                           bool lone = false, size_t lone_cells = 2);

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
// so (as far as can be told before the reflow). With `alone`, the row is
// `line` alone, not the paragraph starting on it. With `tabs_at`, the
// line's indexes of the tabs that part its cells (other tabs are a cell's
// own): an edit's row, whose first ink stays where it stood (`first_at`:
// that ink and where it stood across the page before the edit, if known;
// else before the row is laid out). 0 or the code reported.
// With `off`, the cells (by index) that do not stand at their places,
// pushed on by the text before them; with `trial`, those the text before
// them would push on where the row still keeps within its measure (none
// where it would not).
int xqTranslateRowPlace(XQTextLine* line, const std::vector<XQRowCell>& cells, const std::vector<XQRowPart>& parts,
                        const XQRowColumns& known, bool* placed, const std::vector<int>* trial = nullptr,
                        bool alone = false, const std::vector<int>* tabs_at = nullptr,
                        const std::pair<const XQTextVisual*, float>* first_at = nullptr,
                        std::vector<size_t>* off = nullptr);

// An edit inside one cell of a table row the page reads as one line, its
// cells parted by wide gaps after blanks (or tabs a replace set before):
// set from the row's start, the edited text pulled every later cell to a word
// space after the one before it.
struct XQRowEdit {
  std::vector<XQRowCell> cells;
  // The blank (or tab) before each cell after the first: the boundaries
  // that become tabs, widened to keep the next cell at its column.
  std::vector<XQTextVisual*> bounds;
  bool across = false;  // the edit takes in a boundary: no cell is its own
  // Across: the text of the cells before and after the boundaries it takes
  // in, as they read before the edit (what it joins).
  std::u16string joinedBefore, joinedAfter;
  size_t whole = 0;     // 1 + the cell whose text the edit takes in whole
  // The row is its box's last line with no paragraph end: it is set as
  // that line alone.
  bool alone = false;
  // The row is a line of a paragraph of rows (a line beside it is a row
  // too): while the edit is reflowed (XQTLRowLinesScope naming the row's
  // line, where `keepsLines`), each line of the paragraph stays as it
  // broke, and the row is set cell by cell as its line alone. Where it
  // still ran into the lines about it, its cells are only told where they
  // left their places.
  bool inPara = false;
  // The paragraph's other lines stand as the file set them, or as rows:
  // each can stay the line it is (XQTLRowLinesScope); else the paragraph
  // is set again as running text, and the row's cells only watched.
  bool keepsLines = false;
  std::vector<const XQTextVisual*> heads;  // the first inked character of each cell
  std::vector<float> headY;                // where each stood down the page (display)
  size_t edited = 0;                       // the cell the edit is in
  // The edited cell's inks before the edit (editInk) and before the text
  // after it (editEnd: those the edit took in are between), and for each
  // ink whether only blanks wider than a word space stood before it (a
  // column of the cell's own).
  size_t editInk = 0, editEnd = 0;
  std::vector<char> wideBefore;
  // The same for every cell's inks (the edited one's is wideBefore): only
  // such a gap is a column a cell keeps; a word space closed by a look
  // change (tighter letters, smaller text) is the change's own.
  std::vector<std::vector<char>> wideIn;
  // Each cell's inked characters and where each stood across the page
  // (display), as read.
  std::vector<std::vector<std::pair<const XQTextVisual*, float>>> inks;
  // Each cell's text as read, its blanks one space each (to name a cell).
  std::vector<std::u16string> texts;
  // For each leader cell, where its first and last dots stood across the
  // page when the command first read them (XQRowColumns::firstInks):
  // a later match in the row reads the dots where an earlier one left
  // them. NaN where the cell is no leader.
  std::vector<std::pair<float, float>> leaderWas;
};

// An edit's row waiting to be kept (XQRowColumns::deferKeep): the row as
// read, and what names the edit in a warning.
struct XQRowPending {
  XQRowEdit row;
  std::u16string oldText, text;
  bool emptied = false;
  int page = 0;  // 1-based
};

// A row told as its edit's reflow left it, to be told afresh once its
// box is finished: the row as read, its box and page (compared, never
// read, once the page is let go), and the warning as it was told (its
// text up to what the row lost, and where it stands among the warnings;
// `at` past them all where nothing was told).
struct XQRowTold {
  XQRowEdit row;
  const XQGalley* galley = nullptr;
  const void* page = nullptr;
  std::string head, said;
  size_t at = 0;
};

// The row an edit of characters i0..i1 of line l stands in (i1 = i0 - 1:
// text going in before i0), as it reads before the edit; no cells where
// the line is no row. `known` keeps the page's boxes read so far. With
// `lines_of_rows`, a row may also be its box's last line, or a line of a
// paragraph of rows; with `rows_of_para`, a line of a paragraph of rows.
// A paragraph of one line parts at gaps of an em too (xqTranslateRowCells'
// `lone`): typed in, into two cells or more; else (a replace) into three
// or more, or two ending in a figure. A blank that may draw its glyph
// (a symbol with no Unicode value) before a cell is no boundary: no row.
XQRowEdit xqRowEditRead(XQTextLine* l, int i0, int i1, XQRowColumns* known, bool lines_of_rows = false,
                        bool rows_of_para = false);

// Once the edited text stands (reflowed from `line`, any line of its box),
// the row's boundaries become tabs, each as wide as keeps the cell after
// it at its column's start, end or middle. *placed: every cell stands so.
// Where they could not all, a row of blanks is left as the edit left it:
// pushed on past its neighbours it could wrap once its box is fitted to
// its room. A row whose cells the edit only pushes on within its measure
// is set cell by cell still, the cells after them at their columns:
// `off` gets the cells pushed off theirs. A grown cell takes its room
// from the blanks after it (before it too, for a cell keeping its end or
// middle) while a word space is left; with `least_scale` below 1, one
// grown past that room is set smaller, to that share of its size at the
// least, before its row may wrap (*scaled: the share it is set at, 1 where
// it is not). 0 or the code reported.
int xqRowEditPlace(XQTextLine* line, const XQRowEdit& row, const XQRowColumns& known, bool* placed,
                   std::vector<size_t>* off = nullptr, XQRowPlaces* places = nullptr, float least_scale = 1.0f,
                   float* scaled = nullptr);


// Before the edit of a row of a paragraph of rows is reflowed: the tabs an
// earlier edit set at the row's boundaries, each as wide as kept its cell
// at its column then, a word space each. Kept as wide, the grown row ran
// past its measure and broke, its last cells onto a line of their own over
// the next row; set a word space, it stays one line and is set cell by
// cell again once the edit stands (xqRowEditKeep). 0 or the code reported.
int xqRowEditNarrowTabs(XQTextLine* line, const XQRowEdit& row);

// The row's cells kept once the edit stands, as xqRowEditPlace keeps them;
// `emptied`: the edit left no text of its own (a deletion). A cell the
// edit emptied is no cell; cells of a row in a paragraph of rows that
// left their places are told. *lost: what the row lost, to follow a warning's
// naming of the edit (" does not fit its cell: ..."); empty when every
// cell stands at its column. 0 or the code reported.
// With `places`, where the row's cells were set, where it was set cell
// by cell (else none).
// `least_scale` and *scaled as xqRowEditPlace has them.
// With `as_set`: whether the row was left as the edit set it and *lost
// tells it as the line then stands (its cells wrapped or pushed on, or
// nothing), which later steps on its box may change (xqRowEditTellAgain).
int xqRowEditKeep(XQTextLine* line, XQRowEdit row, const XQRowColumns& known, bool emptied, std::string* lost,
                  XQRowPlaces* places = nullptr, float least_scale = 1.0f, float* scaled = nullptr,
                  bool* as_set = nullptr);

// What a row left as its grown text set it (told by xqRowEditKeep with
// `as_set`) lost as it stands now (reflowed from `line`, any line of its
// box), in xqRowEditKeep's words (*lost): empty where every cell but the one
// edited (and a leader's dots, a fill) stands where it stood, on one line.
// False where it cannot be told: a cell the edit did not take has none of
// its first ink left (set again since, its glyphs made anew).
bool xqRowEditTellAgain(XQTextLine* line, const XQRowEdit& row, std::string* lost);

// After the widths of a row's glyphs changed once it was set cell by cell
// (the letters a fallback face took going back to their own face, the
// row laid out again): each boundary's tab set again so that the cell
// after it stands where `places` has it, the cells after it with it,
// while a word space is left before it. *stands: every cell stands at its
// place on one line once the row is laid out again. 0 or the code
// reported.
int xqRowPlacesKeep(const XQRowPlaces& places, bool* stands = nullptr);

// Once the edit stands (reflowed from `line`, any line of the box):
// whether every character of the row's cells but the one edited (and a
// leader's, a fill) stands where it stood across the page, on one line. Set anew, a cell's own
// wide gaps (columns closer than cells are apart) closed to word spaces.
bool xqRowEditCellsStand(XQTextLine* line, const XQRowEdit& row);

// Once the edit stands: whether the edited cell's own wide gaps (columns
// of the cell nearer each other than cells are) are as wide as they stood
// where only blanks still part their text. Set anew, they closed to word
// spaces.
bool xqRowEditOwnGapsStand(XQTextLine* line, const XQRowEdit& row);

// The table rows of the paragraph of an ordinary line of running text
// about to be edited (each a line whose runs of words wide gaps part, as
// a row read as a line of a paragraph of rows is told), as they stand:
// while the edit is reflowed, XQTLRowLinesScope naming the edited line
// and these rows keeps each row a line of its own with its gaps.
struct XQParaRows {
  std::vector<const XQTextLine*> lines;
  std::vector<std::vector<const XQTextVisual*>> heads;  // the first inked character of each cell of each row
  std::vector<std::vector<float>> headX;                // where each stood across the page (display)
};

// The rows of l's paragraph but l; none where l parts into cells itself
// (a row read otherwise), or the paragraph holds no row.
XQParaRows xqParaRowsRead(XQTextLine* l, XQRowColumns* known);

// The rows of the paragraphs a deletion from character i0 of line l0 to
// character i1 of a later line l1 of its box joins, but those among
// l0..l1: while the joined lines are reflowed, XQTLRowLinesScope naming l0
// and these rows keeps each row a line of its own. `cut` gets the text of
// each row among l0..l1 whose ink the deletion takes only in part: its
// rest joins the line beside it.
XQParaRows xqParaRowsReadAcross(XQTextLine* l0, int i0, XQTextLine* l1, int i1, XQRowColumns* known,
                                std::vector<std::u16string>* cut);

// The table rows among all the lines of l's paragraph, l's own among
// them, read as xqParaRowsRead reads them: a paragraph of rows whose text
// is set anew whole. `known` keeps the boxes read so far, and only those.
XQParaRows xqParaRowsReadWhole(XQTextLine* l, XQRowColumns* known);

// Once the paragraph starting on `l` was set anew: whether it holds as
// many rows as `rows` read (xqParaRowsReadWhole), each cell of each
// starting at the column it did, in order.
bool xqParaRowsStandAgain(XQTextLine* l, const XQParaRows& rows);

// Once the edit stands (reflowed from `line`, any line of the box): every
// row's cells still on one line, each at the column it stood at. Rows
// the edit took out whole are not asked of.
bool xqParaRowsKept(XQTextLine* line, const XQParaRows& rows);

}  // namespace kyv::Qestra
