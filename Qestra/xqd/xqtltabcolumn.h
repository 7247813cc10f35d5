#pragma once

// A box of one line that is a column of a row set with tab stops: boxes
// on one baseline beside each other, the same column in the rows above
// and below it lined up on the decimal point or about one middle. Each
// such column is a box of its own, and an edit set its new text from the
// box's start or end: the points no longer stood under each other, a
// centred word kept its old left edge, and a longer word wrapped in its
// own word's width although the row had room.
namespace kyv::Qestra {

struct XQGalley;

struct XQTabColumn {
  // 'D' the decimal points stand under each other, 'C' the middles do;
  // 0 for none of these (a column set from the left or to a right edge
  // is kept as the box's own alignment keeps it).
  char kind = 0;
  float at = 0;  // the point's or the middle's x (display space)
  // Where the line may reach on its row: up to the columns beside it,
  // or the page's text edges.
  float roomLeft = 0;
  float roomRight = 0;
  // The box's frame across as it stood when read.
  float frameLeft = 0;
  float frameRight = 0;
};

// Reads the column the box's one line stands in from the rows above and
// below it. False, `col` cleared, for anything else.
bool xqTLTabColumnByRows(XQGalley* g, XQTabColumn* col);
// Before an edit: the box's frame and its line's limits take the room of
// its row, so that a longer text grows sideways before it wraps.
void xqTLOpenTabColumnRoom(XQGalley* g, const XQTabColumn& col);
// After the edit: each line moved along its baseline to keep the column's
// point (the end of the figure where it has none) or middle, within its
// room, and the frame about the text. True when the lines stand so.
bool xqTLKeepTabColumn(XQGalley* g, const XQTabColumn& col);

}  // namespace kyv::Qestra
