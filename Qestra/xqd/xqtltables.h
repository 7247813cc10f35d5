#pragma once
#include <cstdint>

// Table columns: galleys stacked one below the other about a common
// centre (the cells of one column of a table, each its own galley) are
// chained into a column; its single-line cells narrower than its widest
// are widened to that width about their own centres, and every cell is
// marked as a column galley.
namespace kyv::Qestra {

struct XQPage;
struct XQGalley;

// The column pass; does nothing unless the engine's table-detection
// setting is on. The number of galleys marked, or 0.
int xqTLTableColumns(XQPage* page);
// 'L' for a galley of one line or lines that are not symmetric about a
// common centre; of symmetric lines, 'F' when their left edges differ by
// less than 1 on average, else 'C'.
char xqTLGalleyGuessAlign(XQGalley* g);
// Any line of the galley holds a tab.
bool xqTLGalleyHasTabLine(XQGalley* g);
// Writes a new column mark into "GalleyColumn" and centres every paragraph
// of the galley without indents.
int xqTLGalleyMarkColumn(XQGalley* g);
// Once the page's text boxes are built: centres the one-line paragraphs
// that stand centred apart from what follows them, and marks as centred
// columns the galleys (not read from a dictionary) whose lines are
// symmetric about one centre. The number of galleys marked.
int xqTLGalleysDetectCentred(XQPage* page);

struct XQVisual;
struct XQTextLine;

// A group of the interactive-form control kind.
bool xqVisIsFormControl(const XQVisual* v);
// The line's construction mark: 0 once a line is complete, 1 for empty and
// appended lines.
void xqTLSetBuildMark(XQTextLine* line, int32_t value);
// Moves the point by (dx, dy) in display space, in place: on rotated pages
// the move is turned with the page.
void xqPointShiftInPageSpace(XQPage* page, float* x, float* y, float dx, float dy);

}  // namespace kyv::Qestra
