// The table model: the grid and its flag words, rows and cells, merges and
// splits, sizes, styles and borders of positions, copies and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// The document owns the table, so callers keep a bare pointer and never free it; the pointer is
// good only while doc lives and the table stays in its section.
SimpleTable* NewTable(SimpleFlowDocument& doc) { return doc.GetCurrentSection()->AddTable(); }

// The flag words of one grid row.
std::vector<UInt32> Flags(const SimpleTable& t, UInt32 row) {
  // The vector is as long as the grid is wide, so comparing it with an expected row also checks
  // the column count: {0x1, 0x43, 0x83} cannot match a grid of four columns.
  std::vector<UInt32> out;
  for (UInt32 x = 0; x < t.NumColumns(); ++x) out.push_back(t.CellStatus(x, row));
  return out;
}

// A table of r rows of c single cells.
SimpleTable* Grid(SimpleFlowDocument& doc, UInt32 cols, UInt32 rows) {
  // The column count is never set here. The cells of the first row widen the grid one by one, and
  // later rows of the same length fit into it. With rows == 0 the table therefore has no columns
  // either.
  SimpleTable* t = NewTable(doc);
  for (UInt32 y = 0; y < rows; ++y) {
    SimpleTableRow* row = t->AddRow();
    for (UInt32 x = 0; x < cols; ++x) row->AddCell();
  }
  return t;
}

}  // namespace

// A table can be made in two ways: AddTable hangs it into the section, while the document's own
// NewTable returns one with no parent.
TEST(SimpleTable, BuildersMakeTablesInsteadOfThrowing) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(IsA(t, ElementKind::kTable));
  EXPECT_EQ(t->GetParent(), doc.GetCurrentSection());
  SimpleTable* loose = doc.NewTable();
  EXPECT_EQ(loose->GetParent(), nullptr);
  // A table without a parent belongs to no tree that would free it, so the test has to destroy it
  // itself.
  SimpleFlowDocument::DestroyElement(loose);
  // rfind with position 0 can match only at the very start, so this is a prefix test; whatever
  // follows the prefix is left open.
  EXPECT_EQ(t->TablePlaceholder().rfind("<<Table::", 0), 0u);
}

// Widths are given in points but split in units of 1/40 point, so the parts must be whole units
// whose sum is exactly the whole. Wrong indexes and counts end in a layout assertion with a fixed
// message.
TEST(SimpleTable, DistributeColumnsSplitsInWholeUnitsThatAddUp) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  t->SetNumColumns(3);
  t->DistributeColumns(100, 0, 3);
  // 100 points are 4000 units, which three columns cannot share evenly. Edges rounded to 1333,
  // 2667 and 4000 give the widths 1333, 1334 and 1333, so the odd unit lands in the middle and
  // nothing is lost.
  EXPECT_EQ(PointsToUnits(t->ColumnWidth(0).value), 1333);
  EXPECT_EQ(PointsToUnits(t->ColumnWidth(1).value), 1334);
  EXPECT_EQ(PointsToUnits(t->ColumnWidth(2).value), 1333);
  EXPECT_EQ(t->ColumnWidth(1).kind, 2);
  // The arguments are the total, the first column and the number of columns. Column 3 is already
  // outside a table of three, so the index message comes even though the count is only 1.
  EXPECT_LAYOUT_ASSERT(t->DistributeColumns(10, 3, 1), "column index out of range");
  EXPECT_LAYOUT_ASSERT(t->DistributeColumns(10, 1, 3), "too many columns specified");
  // In 32 bits 1 + 0xFFFFFFFF wraps round to 0, so a bound check on the plain sum would let this
  // count through. The case keeps the check free of that overflow.
  EXPECT_LAYOUT_ASSERT(t->DistributeColumns(10, 1, 0xFFFFFFFFu), "too many columns specified");
  EXPECT_LAYOUT_ASSERT(t->SetColumnWidth(3, WidthSpec{2, 1}), "Cannot set column width Outside of range");
  EXPECT_LAYOUT_ASSERT(t->ColumnWidth(3), "Cannot get column width. Outside of range");

  t->SetNumRows(2);
  t->DistributeRows(1, 0, 2);  // 40 units: 20 + 20
  // Only the sum is compared: 20 units are 0.5 points for one row, and the two rows must give back
  // the whole point.
  EXPECT_DOUBLE_EQ(t->RowHeight(0) + t->RowHeight(1), 1.0);
  EXPECT_LAYOUT_ASSERT(t->DistributeRows(1, 0, 3), "too many rows specified");
  EXPECT_LAYOUT_ASSERT(t->DistributeRows(1, 2, 1), "row index out of range");
  EXPECT_LAYOUT_ASSERT(t->RowHeight(2), "Cannot get row height. Outside of range");
}

// Each case builds a small table and compares the whole grid, row by row, with literal words.
// Literals rather than the flag names are used, so a change of a bit's value shows up here as
// well.
TEST(SimpleTable, RowsAndCellsWriteTheFlagWordsOfTheGrid) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each gets a
    // fresh, empty table.
    void (*build)(SimpleTable&);
    // How the words add up in these cases: 0x1 a cell, 0x2 merged across, 0x4 merged down, 0x40
    // and 0x80 the first and last column of a merge, 0x8 and 0x10 its first and last row, 0x20 a
    // merge still open, 0x100 a default position. The top left of a merge of several rows and
    // columns is 0x1 + 0x2 + 0x4 + 0x8 + 0x40 = 0x4F.
    std::vector<std::vector<UInt32>> rows;
  };
  const Case cases[] = {
      {"plain then two merged",
       [](SimpleTable& t) {
         t.SetNumColumns(3);
         SimpleTableRow* r = t.AddRow();
         r->AddCell();
         r->AddHMergedCell(2);
       },
       {{0x1, 0x43, 0x83}}},
      {"a vertical merge of 2 x 3",
       [](SimpleTable& t) {
         SimpleTableRow* r = t.AddRow();
         // Two columns by three rows. The two rows added after it get no cells of their own; the
         // merge alone fills their positions, with neither row mark in the middle row (0x47, 0x87)
         // and the end mark in the last (0x57, 0x97).
         r->AddVMergedCell(2, 3);
         t.AddRow();
         t.AddRow();
       },
       {{0x4F, 0x8F}, {0x47, 0x87}, {0x57, 0x97}}},
      {"an open merge closed two rows later",
       [](SimpleTable& t) {
         // The number of rows is not known yet, so the merge stays open and rows appended later
         // continue it until it is finalized.
         t.AddRow()->BeginVMergedCell(1);
         t.AddRow();
         t.AddRow();
         // Closing the merge in row 2 also clears the open mark 0x20 in the rows above: they end
         // as 0xD and 0x5, where the next case, which never closes its merge, keeps 0x2D and 0x25.
         SimpleTableCell* c = t.Row(2)->FinalizeVMergedColumn(0);
         EXPECT_NE(c, nullptr);
       },
       {{0xD}, {0x5}, {0x15}}},
      {"an open merge continues into appended rows only",
       [](SimpleTable& t) {
         t.AddRow()->BeginVMergedCell(1);
         t.AddRow(0, Where(0));  // inserted in front: continues nothing
         t.AddRow();
       },
       {{0x0}, {0x2D}, {0x25}}},
      {"a default-filled grid",
       [](SimpleTable& t) {
         t.SetNumColumns(2);
         // No cell was added, so each position holds the valid mark and the default mark: 0x1 +
         // 0x100 = 0x101.
         t.SetNumRows(2);
       },
       {{0x101, 0x101}, {0x101, 0x101}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleFlowDocument doc;
    SimpleTable* t = NewTable(doc);
    c.build(*t);
    // The loop runs over the expected rows only, so a table with more rows than listed would still
    // pass.
    for (UInt32 y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Flags(*t, y), c.rows[y]) << "row " << y;
  }
}

// The grid widens when a cell finds no free column. It also holds one row more than NumRows()
// reports after rows are made by count, so code that walks CellArray() must not take its height
// for the number of rows.
TEST(SimpleTable, GridGrowsWithCellsAndRowsKeepASpareGridRow) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  t->SetNumColumns(3);
  SimpleTableRow* r = t->AddRow();
  r->AddCell();
  r->AddHMergedCell(2);
  r->AddCell();  // the row is full: a fourth column
  EXPECT_EQ(t->NumColumns(), 4u);
  // The column that appeared by itself has width kind 0, the kind that the text "auto" gives for a
  // preferred width.
  EXPECT_EQ(t->ColumnWidth(3).kind, 0);

  SimpleTable* d = NewTable(doc);
  d->SetNumColumns(3);
  d->SetNumRows(2);
  EXPECT_EQ(d->NumRows(), 2u);
  // Two rows plus the spare one. The loop below reads all three, and the spare row is filled with
  // the default cell like the others.
  EXPECT_EQ(d->CellArray().NumRows(), 3u);
  for (UInt32 y = 0; y < 3; ++y)
    for (UInt32 x = 0; x < 3; ++x) EXPECT_EQ(d->CellArray().At(x, y).m_cell, d->DefaultCell());
  // Setting a smaller number of rows does not shrink the table: it keeps its two rows.
  d->SetNumRows(1);
  EXPECT_EQ(d->NumRows(), 2u);
  // A default position becomes a real cell once, appended to its row.
  SimpleTableCell* def = d->ConstCell(1, 1);
  // The default cell is one shared placeholder, not a cell of this position, so ValidCell answers
  // null for it. Changing it would affect the other default positions too.
  EXPECT_EQ(d->ValidCell(def), nullptr);
  // Cell() makes the real cell on demand, while ConstCell() only looks. The second call below must
  // find the same cell and not append another one.
  SimpleTableCell* real = d->Cell(1, 1);
  ASSERT_NE(real, nullptr);
  EXPECT_NE(real, def);
  EXPECT_EQ(d->Cell(1, 1), real);
  EXPECT_EQ(real->GetParent(), d->Row(1));
  EXPECT_EQ(real->GetColumn(), 1u);
  // The word drops from 0x101 to 0x1: the position is still valid but no longer a default one. Its
  // column is 1 although the row has no real cell in column 0.
  EXPECT_EQ(d->CellStatus(1, 1), 0x1u);
}

// Heights and widths are reached both by setters and by property number. Setters such as
// SetDefaultRowHeight take points, whereas number properties count 1/40 points, so 400 reads back
// as 10.
TEST(SimpleTable, RowHeightsDefaultsAndInsertions) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 1, 2);
  // The default is set after the rows exist and still applies to them, since they have no height
  // of their own.
  t->SetDefaultRowHeight(12);
  EXPECT_DOUBLE_EQ(t->RowHeight(0), 12);
  SimpleTableRow* mid = t->AddRow(0, Where(1));
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->GetIndex(), 1);
  EXPECT_EQ(t->Row(2)->GetIndex(), 2);
  EXPECT_DOUBLE_EQ(t->RowHeight(1), 0);  // inserted rows have height 0
  // Row heights by property: an index past the last row touches nothing.
  PropertyValue v = MakeNumberValue(400);
  // The property carries its row in the index field. Index 7 in a table of three rows is accepted
  // (true) yet must not add rows up to 7.
  v.index = 7;
  EXPECT_TRUE(t->SetProperty(146, v));
  EXPECT_EQ(t->NumRows(), 3u);
  v.index = 0;
  t->SetProperty(146, v);
  EXPECT_DOUBLE_EQ(t->RowHeight(0), 10);
  // Preferred width from text and numbers.
  t->SetProperty(144, PropertyValue::Text(StringRef("50%")));
  EXPECT_EQ(t->PreferredWidth().kind, 1);
  EXPECT_DOUBLE_EQ(t->PreferredWidth().value, 50);
  t->SetProperty(144, PropertyValue::Text(StringRef("auto")));
  EXPECT_EQ(t->PreferredWidth().kind, 0);
  t->SetProperty(144, MakeNumberValue(400));
  EXPECT_EQ(t->PreferredWidth().kind, 2);
  EXPECT_DOUBLE_EQ(t->PreferredWidth().value, 10);
}

// Three tables, one for each topic: spans and labels, neighbours, and the height of a merged cell.
// Sides are numbered 0 left, 1 top, 2 right and 3 bottom.
TEST(SimpleTable, CellsKnowTheirSpansNeighboursAndLabels) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  SimpleTableRow* r0 = t->AddRow();
  SimpleTableCell* wide = r0->AddHMergedCell(3);
  EXPECT_EQ(wide->GetHorizontalSpan(), 3u);
  EXPECT_EQ(wide->GetVerticalSpan(), 1u);
  EXPECT_EQ(wide->GetRange2D(), TableRange2D(0, 3, 0, 1));
  // The label is made from the current state: position as [column,row], then column and row span.
  // Turning the row into a header changes the same cell's label from TD to TH.
  EXPECT_EQ(wide->GetLabelText(), "<<TD::[0,0]>>{cs:3,rs:1}");
  r0->SetRowFlag(SimpleTableRow::IsHeader);
  EXPECT_EQ(wide->GetLabelText().substr(0, 4), "<<TH");
  EXPECT_EQ(r0->GetRowFlags(), 0x20u);

  // Neighbours need the same extent along the shared side.
  SimpleTable* g = NewTable(doc);
  SimpleTableRow* a = g->AddRow();
  // Both cells of row 0 are two rows high, so row b gets no cells. c is then the first row below
  // them, and its single cell stands in column 0 only.
  SimpleTableCell* tall = a->AddVMergedCell(1, 2);
  SimpleTableCell* right_tall = a->AddVMergedCell(1, 2);
  SimpleTableRow* b = g->AddRow();
  (void)b;
  SimpleTableRow* c = g->AddRow();
  SimpleTableCell* below = c->AddCell();
  EXPECT_EQ(tall->GetNeighbour(2), right_tall);
  // The neighbour below is found from the end of the span: the cell starts in row 0 and covers two
  // rows, so row 2 is searched, not row 1.
  EXPECT_EQ(tall->GetNeighbour(3), below);
  EXPECT_EQ(right_tall->GetNeighbour(3), nullptr);  // row 2 has no cell there
  // Right-to-left mirrors the sides: column 1 now lies to the left of column 0. The cell in the
  // last column therefore has nothing on its left, and the cell in column 0 has the last column
  // there.
  g->SetRightToLeft(true);
  EXPECT_EQ(right_tall->GetNeighbour(0), nullptr);
  EXPECT_EQ(tall->GetNeighbour(0), right_tall);

  // Heights of a merged cell add the rows it covers.
  SimpleTable* h = NewTable(doc);
  SimpleTableRow* h0 = h->AddRow();
  SimpleTableCell* merged = h0->AddVMergedCell(1, 3);
  h->AddRow();
  h->AddRow();
  // This setter takes points and SetRowHeight takes units of 1/40 point. Row 0 is 400 units = 10,
  // row 1 falls back to the default 300 * 0.025 = 7.5, and row 2 is 200 units = 5, together 22.5.
  h->SetDefaultRowHeight(300 * 0.025);
  h->SetRowHeight(0, 400);
  h->SetRowHeight(2, 200);
  EXPECT_DOUBLE_EQ(merged->GetHeight(), 22.5);
}

// Ranges are written as first column, number of columns, first row, number of rows.
// DoPreMergeChecks reports a bad range by assertion; MergeCellsSkipChecks does the merge without
// these checks, so a caller has to run them first.
TEST(SimpleTable, MergesAndSplitsWithTheirMessages) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 3);
  EXPECT_TRUE(t->DoPreMergeChecks(TableRange2D(0, 2, 0, 2)));
  SimpleTableCell* origin = t->MergeCellsSkipChecks(TableRange2D(0, 2, 0, 2));
  EXPECT_EQ(Flags(*t, 0), (std::vector<UInt32>{0x4F, 0x8F, 0x1}));
  EXPECT_EQ(Flags(*t, 1), (std::vector<UInt32>{0x57, 0x97, 0x1}));
  // The merged cell stays a child of the row it starts in. Row 0 keeps it and the third cell, and
  // row 1 loses the two cells it covered and keeps one.
  EXPECT_EQ(t->Row(0)->CountChildren(), 2);
  EXPECT_EQ(t->Row(1)->CountChildren(), 1);
  EXPECT_EQ(origin->GetRange2D(), TableRange2D(0, 2, 0, 2));
  // Splitting with the current range gives single cells back.
  t->SplitOrMergeCells(origin, origin->GetRange2D());
  EXPECT_EQ(Flags(*t, 0), (std::vector<UInt32>{0x1, 0x1, 0x1}));
  EXPECT_EQ(t->Row(1)->CountChildren(), 3);
  EXPECT_NE(t->ConstCell(1, 1), origin);
  EXPECT_EQ(t->ConstCell(1, 1)->CountChildren(), 1);  // one empty group

  SimpleTable* m = Grid(doc, 3, 2);
  EXPECT_LAYOUT_ASSERT(m->DoPreMergeChecks(TableRange2D(0, 0, 0, 1)), "Merge range must be greater than 0");
  EXPECT_LAYOUT_ASSERT(m->DoPreMergeChecks(TableRange2D(5, 1, 0, 1)), "Cannot find cell (5, 0)");
  // Row 1 of m now holds a single cell in column 0 and a merged one over columns 1 and 2; the
  // three checks that follow all probe that merged cell.
  m->MergeCellsSkipChecks(TableRange2D(1, 2, 1, 1));
  // Columns 0 and 1 end in the middle of the merged cell, whose far limit is column 2.
  EXPECT_LAYOUT_ASSERT(m->DoPreMergeChecks(TableRange2D(0, 2, 1, 1)),
                       "Merge range must end at the far limit of an existing cell");
  // Clamped to the grid before the checks.
  EXPECT_TRUE(m->DoPreMergeChecks(TableRange2D(1, 5, 1, 1)));
  // A range that starts inside the merged cell does not contain it.
  EXPECT_LAYOUT_ASSERT(m->DoPreMergeChecks(TableRange2D(2, 1, 1, 1)), "Merge range must fully contain the source cell");
}

// CheckRangeEdges is the questioning form: for a range that cuts a cell or leaves the grid it
// returns false, where the checks before a merge raise an assertion.
TEST(SimpleTable, RangeEdgeWalksAnswerFalseInsteadOfThrowing) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 3);
  t->MergeCellsSkipChecks(TableRange2D(1, 2, 0, 2));
  // The range cuts the merged cell: an ordinary failure.
  EXPECT_FALSE(t->CheckRangeEdges(TableRange2D(0, 2, 0, 3)));
  EXPECT_FALSE(t->CheckRangeEdges(TableRange2D(0, 9, 0, 9)));
  EXPECT_TRUE(t->CheckRangeEdges(TableRange2D(0, 3, 0, 3)));
  // A malformed grid (an open merge with no end) from a converted file.
  SimpleTable* bad = NewTable(doc);
  bad->AddRow()->BeginVMergedCell(2);
  bad->AddRow()->AddCell();
  // The answer itself is left open; what counts is that the walk along the edges comes to an end
  // although the merge has no end mark to stop at.
  EXPECT_NO_THROW(bad->CheckRangeEdges(TableRange2D(0, 3, 0, 2)));
}

// Two cells can be joined only if they have the same extent along the side they share. The test
// fails with unequal cells first, evens them out, and then repeats the same call with success.
TEST(SimpleTable, MergeWithNeighbourJoinsTwoCellsOfTheSameExtent) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 2);
  SimpleTableCell* a = t->ConstCell(0, 0);
  a->MergeWithNeighbour(2);
  EXPECT_EQ(a->GetRange2D(), TableRange2D(0, 2, 0, 1));
  EXPECT_EQ(t->Row(0)->CountChildren(), 2);
  SimpleTableCell* below = t->ConstCell(0, 1);
  // Side 1 is the cell above, already two columns wide, while this one is still a single column.
  EXPECT_LAYOUT_ASSERT(below->MergeWithNeighbour(1), "Invalid cell merge: target has a different size");
  EXPECT_LAYOUT_ASSERT(a->MergeWithNeighbour(0), "Invalid cell merge: target is outside the table");
  below->MergeWithNeighbour(3 - 3 + 2);  // to the right
  EXPECT_EQ(below->GetRange2D(), TableRange2D(0, 2, 1, 1));
  below->MergeWithNeighbour(1);  // now the same width as the cell above
  // The result is looked up by position, not through a or below, so the test does not depend on
  // which of the two cell objects goes on as the merged one.
  EXPECT_EQ(t->ConstCell(0, 0)->GetRange2D(), TableRange2D(0, 2, 0, 2));
}

// The cell passed to InsertCell is the one to insert in front of. The row is full, so the grid
// grows by one column and the cells from there on move right, with their stored columns kept in
// step with the grid.
TEST(SimpleTable, InsertCellIntoAFullRowWidensTheGrid) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 2, 1);
  SimpleTableRow* r = t->Row(0);
  SimpleTableCell* first = t->ConstCell(0, 0);
  SimpleTableCell* second = t->ConstCell(1, 0);
  SimpleTableCell* inserted = r->InsertCell(first);
  EXPECT_EQ(t->NumColumns(), 3u);
  EXPECT_EQ(inserted->GetColumn(), 0u);
  EXPECT_EQ(first->GetColumn(), 1u);
  EXPECT_EQ(second->GetColumn(), 2u);
  EXPECT_EQ(t->ConstCell(2, 0), second);
  EXPECT_EQ(r->FirstChild(), inserted);
  // Removing a cell closes the gap.
  r->RemoveChild(first);
  EXPECT_EQ(t->ConstCell(1, 0), second);
  EXPECT_EQ(second->GetColumn(), 1u);
  // The grid does not shrink again: column 2 stays, and its word is 0, which is neither a cell nor
  // a default position.
  EXPECT_EQ(t->CellStatus(2, 0), 0u);
}

// Deleting rows must not tear a vertical merge. The cell belongs to the row where the merge
// starts, so when that row goes, the cell has to be handed to the next row and its marks
// rewritten.
TEST(SimpleTable, DeleteRowsMovesAMergeStartDown) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  SimpleTableRow* r0 = t->AddRow();
  SimpleTableCell* merged = r0->AddVMergedCell(1, 3);
  r0->AddCell();
  // Column 0 is covered by the merge, so the cell added here goes to column 1 by itself; the same
  // holds for the next row.
  t->AddRow()->AddCell();
  t->AddRow()->AddCell();
  t->DeleteRows(0, 1, true);
  EXPECT_EQ(t->NumRows(), 2u);
  // The same cell object lives on in the new first row. Its span shrinks from three rows to two,
  // hence the start word 0xD directly above the end word 0x15.
  EXPECT_EQ(merged->GetParent(), t->Row(0));
  EXPECT_EQ(merged->GetRow(), 0u);
  EXPECT_EQ(Flags(*t, 0)[0], 0xDu);
  EXPECT_EQ(Flags(*t, 1)[0], 0x15u);
  EXPECT_EQ(t->Row(1)->GetIndex(), 1);
  // Deleting where a merge ends closes it one row higher.
  t->DeleteRows(1, 1, true);
  // One row is left of the merge, so the vertical marks disappear altogether and the word is that
  // of a plain cell.
  EXPECT_EQ(Flags(*t, 0)[0], 0x1u);
  // Removing a row child takes it out of the grid as well.
  SimpleTable* g = Grid(doc, 2, 3);
  SimpleTableCell* last = g->ConstCell(0, 2);
  // Row 1 is taken out as a child element, without DeleteRows. The grid has to follow: the cell of
  // row 2 is found one row higher and reports row 1 itself.
  g->RemoveChild(g->Row(1));
  EXPECT_EQ(g->NumRows(), 2u);
  EXPECT_EQ(g->ConstCell(0, 1), last);
  EXPECT_EQ(last->GetRow(), 1u);
}

// A row without a style of its own reads through to the table's style, and GetOrCreateRowStyle
// gives it one. Range styles are a separate list, searched from the newest to the oldest.
TEST(SimpleTable, StylesInheritAndRangeStylesComeNewestFirst) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 3);
  SimpleBorder thick;
  thick.SetThickness(80).SetStyle(Single);
  t->TableStyle().SetBorder(0, thick);
  const SimpleTableStyle& row_style = t->Row(0)->GetRowStyle();
  ASSERT_NE(row_style.GetBorder(0), nullptr);
  EXPECT_EQ(row_style.GetBorder(0)->GetThickness(), 80);
  EXPECT_EQ(t->TableStyle().HorizontalJustification(), 1);
  SimpleTableStyle& own = t->Row(1)->GetOrCreateRowStyle();
  own.SetCellSpacing(3);
  EXPECT_DOUBLE_EQ(t->RowStyle(t->Row(1)).CellSpacing(), 3);
  EXPECT_TRUE(own.SetProperty(84, MakeNumberValue(400)));
  EXPECT_DOUBLE_EQ(own.CellSpacing(), 10);
  // An empty value clears the property instead of setting it to 0, so afterwards HasCellSpacing()
  // is false.
  EXPECT_TRUE(own.SetProperty(84, PropertyValue()));
  EXPECT_FALSE(own.HasCellSpacing());
  // A number is no border: the property is refused with false, and no inner border may be left
  // behind by the attempt.
  EXPECT_FALSE(own.SetProperty(82, MakeNumberValue(1)));
  EXPECT_FALSE(own.HasInnerBorder(0));

  SimpleTableStyle* first = t->CreateDefaultRangeStyle(TableRange2D(0, 3, 0, 3));
  SimpleTableStyle* second = t->CreateDefaultRangeStyle(TableRange2D(1, 2, 1, 2));
  // This range starts at (2, 2) but is zero columns wide, so it covers nothing and is not among
  // the two styles found there.
  t->CreateDefaultRangeStyle(TableRange2D(2, 0, 2, 1));
  first->SetBaseName(StringRef("first"));
  second->SetBaseName(StringRef("second"));
  const std::vector<const RangeStyle*> at = t->RangeStylesAt(2, 2);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0]->style.BaseName(), "second");
  EXPECT_EQ(at[1]->style.BaseName(), "first");
}

// The heavier border wins, where the weight is the thickness times a factor of the style; among
// equals the darker colour wins. The first part tests the bare comparison, the second its use on
// the shared edge of two cells.
TEST(SimpleTable, BorderConflictsPickTheHeavierThenTheDarker) {
  struct Case {
    Int32 ta;
    UInt32 sa, ca;
    Int32 tb;
    UInt32 sb, cb;
    // 0 if the first border wins, 1 if the second does, and 2 if the two are equal in every
    // respect.
    Int32 winner;
  };
  // The styles' factors can be read off the notes: Double counts three times (20 becomes 60),
  // Single once, ThinThickThinMediumGap sixteen times (10 becomes 160). For colours the smaller
  // sum is the darker: red and blue both give 255 for R + B + 2G, then B + 2G is 0 for red and 255
  // for blue.
  const Case cases[] = {
      {40, Single, 0xFF000000, 20, Double, 0xFF000000, 1},  // Double 0.5 pt (60) beats Single 1 pt (40)
      {1, Double, 0xFF000000, 2, Single, 0xFF000000, 0},    // Double 1/40 (3) beats Single 2/40 (2)
      {20, Single, 0xFFFF0000, 20, Single, 0xFF0000FF, 0},  // red and blue: R + B + 2G ties, B + 2G: red wins
      {20, Single, 0xFF000000, 20, Single, 0xFF0000FF, 0},  // black beats blue
      {20, Single, 0xFF123456, 20, Single, 0xFF123456, 2},
      {10, ThinThickThinMediumGap, 0xFF000000, 100, Single, 0xFF000000, 0},  // 160 against 100
  };
  for (const Case& c : cases) {
    SimpleBorder a, b;
    a.SetThickness(c.ta).SetStyle(c.sa).SetColor(c.ca);
    b.SetThickness(c.tb).SetStyle(c.sb).SetColor(c.cb);
    EXPECT_EQ(SimpleTable::ResolveBorderConflict(a, b), c.winner) << c.ta << " " << c.tb;
  }
  // Between two cells the winner is drawn from both sides; inside a merged
  // cell nothing is.
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 1);
  SimpleTableCell* left = t->ConstCell(0, 0);
  SimpleTableCell* right = t->ConstCell(1, 0);
  // Both borders lie on the same edge, side 2 of the left cell and side 0 of the right one. Double
  // 1 weighs 3 and Single 2 weighs 2, so asking from either cell must give the Double border.
  left->GetOrCreateBorders().GetBorder(2).SetThickness(1).SetStyle(Double).SetColor(0xFF000000);
  right->GetOrCreateBorders().GetBorder(0).SetThickness(2).SetStyle(Single).SetColor(0xFF000000);
  // The flag is passed to the call as a variable, so it is set back to false before each one to
  // give them all the same start.
  bool outer = false;
  EXPECT_EQ(t->ResolveCellBorder(1, 0, 0, outer, true).GetStyle(), static_cast<UInt32>(Double));
  outer = false;
  EXPECT_EQ(t->ResolveCellBorder(0, 0, 2, outer, true).GetStyle(), static_cast<UInt32>(Double));
  // Columns 1 and 2 become one cell, so side 2 of position (1, 0) now lies inside it and has no
  // border, shown as thickness 0.
  t->MergeCellsSkipChecks(TableRange2D(1, 2, 0, 1));
  outer = false;
  EXPECT_EQ(t->ResolveCellBorder(1, 0, 2, outer, true).GetThickness(), 0);
  t->TableStyle().SetCellSpacing(2);
  outer = false;
  // With space between the cells the edge is no longer shared. The cell shows its own Single
  // border of thickness 2, though the left cell's Double one would outweigh it.
  EXPECT_EQ(t->ResolveCellBorder(1, 0, 0, outer, true).GetThickness(), 2);  // spacing: no conflict
}

// The copy goes into another document, so it has to bring along all it needs: text, merges, styles
// and a default cell of its own.
TEST(SimpleTable, ClonesCarryRowsCellsMergesAndStylesAcrossDocuments) {
  SimpleFlowDocument src, dst;
  SimpleTable* t = NewTable(src);
  SimpleTableRow* r0 = t->AddRow();
  r0->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
  r0->AddVMergedCell(1, 2)->AddParagraph()->AppendText(StringRef("merged"));
  r0->AddCell()->AddParagraph()->AppendText(StringRef("a"));
  t->AddRow()->AddCell()->AddParagraph()->AppendText(StringRef("b"));
  t->Row(1)->SetHeight(20);
  // The rows have only two cells, so the third column consists of default positions. That sets up
  // the check of the default cell below.
  t->SetNumColumns(3);
  t->SetColumnWidth(1, WidthSpec{1, 40});
  t->TableStyle().SetCellSpacing(1.5);
  t->CreateDefaultRangeStyle(TableRange2D(0, 1, 0, 1))->SetIndent(2);
  // Where(-1) appends the copy at the end of the section.
  auto* copy = static_cast<SimpleTable*>(t->CloneInto(*dst.GetCurrentSection(), 0, 0, Where(-1)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->NumRows(), 2u);
  EXPECT_EQ(copy->NumColumns(), 3u);
  EXPECT_TRUE(copy->Row(0)->HasRowFlag(SimpleTableRow::IsRepeatedHeader));
  EXPECT_DOUBLE_EQ(copy->RowHeight(1), 20);
  EXPECT_EQ(copy->ColumnWidth(1).kind, 1);
  EXPECT_DOUBLE_EQ(copy->TableStyle().CellSpacing(), 1.5);
  EXPECT_EQ(copy->NumDefaultRangeStyles(), 1u);
  for (UInt32 y = 0; y < 2; ++y) EXPECT_EQ(Flags(*copy, y), Flags(*t, y));
  SimpleTableCell* m = copy->ConstCell(0, 1);
  ASSERT_NE(m, nullptr);
  // Both positions of the vertical merge must lead to one cell, which shows that the merge was
  // rebuilt and not copied as two cells.
  EXPECT_EQ(m, copy->ConstCell(0, 0));
  EXPECT_EQ(m->GetParent(), copy->Row(0));
  EXPECT_EQ(copy->ConstCell(2, 0), copy->DefaultCell());
  // A copied grid that still pointed to the source's default cell would depend on the other
  // document's lifetime.
  EXPECT_NE(copy->ConstCell(2, 0), t->DefaultCell());
  // The source survives the copy's removal.
  dst.GetCurrentSection()->RemoveChild(copy);
  // Reading the source after the copy has been removed shows that the removal did not take any of
  // its rows.
  EXPECT_EQ(t->NumRows(), 2u);
}

// Sizes can come from data, so they are checked before the grid is enlarged: a refused size throws
// and leaves the table as it was, here with 0 columns.
TEST(SimpleTable, SizesFromOutsideAreBoundedWithoutAllocating) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  EXPECT_THROW(t->SetNumColumns(5000000), LayoutException);
  EXPECT_EQ(t->NumColumns(), 0u);
  EXPECT_THROW(t->SetProperty(143, MakeNumberValue(1e9)), LayoutException);
  // This many columns are still accepted. It takes the product with the rows, 32,768,000 entries,
  // to go over the limit, so neither number has to be out of range on its own.
  t->SetNumColumns(16384);
  EXPECT_THROW(t->SetNumRows(2000), LayoutException);  // 16384 x 2000 > 16 M entries
  SimpleTable* wide = NewTable(doc);
  SimpleTableRow* r = wide->AddRow();
  EXPECT_THROW(r->AddHMergedCell(20000), LayoutException);
  // The merge would need as many grid rows as its span says, so spans are bounded just as the
  // direct sizes are.
  EXPECT_THROW(r->AddVMergedCell(1, 0x7FFFFFFF), LayoutException);
  // The limit is global to the process, so it is saved here and put back at the end. Only EXPECT
  // checks may stand in between: a failing ASSERT would leave the function and keep the limit of
  // 100 for later tests.
  const UInt64 old = GetMaxTableGridEntries();
  SetMaxTableGridEntries(100);
  SimpleTable* small = NewTable(doc);
  small->SetNumColumns(10);
  // 10 columns by 20 rows need at least 200 entries against a limit of 100, while the 10 columns
  // alone were accepted.
  EXPECT_THROW(small->SetNumRows(20), LayoutException);
  SetMaxTableGridEntries(old);
}

// A table using many features at once is written as records, replayed into an empty document and
// compared three ways: as JSON, as a dump and through the model. The last one finds values that
// neither text form would show.
TEST(SimpleTable, SerialisedTablesReadBackToTheSameTree) {
  SimpleFlowDocument src;
  SimpleTable* t = NewTable(src);
  t->SetNumColumns(4);
  t->SetColumnWidth(0, WidthSpec{2, 72});
  t->SetColumnWidth(1, WidthSpec{1, 25});
  t->SetPreferredWidth(WidthSpec{1, 80});
  t->SetSpaceBefore(3);
  t->SetSpaceAfter(6);
  t->SetAutoLayout(true);
  SimpleBorder dbl;
  dbl.SetThickness(20).SetStyle(Double).SetColor(0xFF112233);
  t->TableStyle().SetBorder(1, dbl);
  t->TableStyle().SetInnerBorder(1, dbl);
  t->TableStyle().SetCellSpacing(1.5);
  t->TableStyle().SetHorizontalJustification(SimpleTableStyle::Center);
  SimpleTableStyle* range = t->CreateDefaultRangeStyle(TableRange2D(1, 2, 0, 2));
  range->SetBorder(3, dbl);
  range->SetIndent(4);
  SimpleTableRow* r0 = t->AddRow();
  r0->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
  r0->SetRowFlag(SimpleTableRow::CantSplitRow);
  r0->SetHeight(18);
  r0->GetOrCreateRowStyle().SetBorder(0, dbl);
  r0->AddHMergedCell(2)->AddParagraph()->AppendText(StringRef("wide"));
  // The resulting layout: row 0 has the wide cell in columns 0 and 1, this one in column 2 and a
  // spacer in column 3. In row 1 column 2 is covered, so its third cell goes to column 3.
  SimpleTableCell* tall = r0->AddVMergedCell(1, 2);
  tall->AddParagraph()->AppendText(StringRef("tall"));
  tall->padding[0] = 80;
  tall->SetNoWrap(true);
  tall->GetOrCreateBorders().SetBackground(0xFF00FF00);
  r0->AddCell()->SetSpacer(true);
  SimpleTableRow* r1 = t->AddRow();
  r1->SetRowFlag(SimpleTableRow::AttachedToNextRow);
  r1->AddCell()->AddParagraph()->AppendText(StringRef("a"));
  r1->AddCell()->AddParagraph()->AppendText(StringRef("b"));
  r1->AddCell();  // after the merged column
  SimpleTableRow* r2 = t->AddRow();
  for (int i = 0; i < 4; ++i) r2->AddCell();

  // The text is copied into a std::string before the serializer that made it goes out of scope.
  auto json = [](const SimpleFlowDocument& doc) {
    JsonSerializer w(false, false, true);
    doc.Serialize(w, 0);
    return std::string(w.Flush().Data());
  };
  const std::string written = json(src);
  // Checked on the text by itself, since a property missing on both sides would otherwise go
  // unnoticed in the comparison of source and copy.
  for (const char* key : {"\"NumColumns\":4", "\"NumRows\":3", "\"PreferredWidth\":\"80%\"", "\"ColumnWidths\":[",
                          "\"RowHeights\":[", "\"RowFlags\":", "\"TableStyle\":{", "\"DefaultRangeStyles\":["}) {
    EXPECT_NE(written.find(key), std::string::npos) << key;
  }
  // The records go through a real reader: Replay feeds them to a deserializer that builds the
  // elements under the body of dst.
  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  EXPECT_EQ(json(dst), written);
  EXPECT_EQ(dst.Dump(), src.Dump());
  // The model itself.
  const SimpleTable* back = nullptr;
  for (iContentElement* e = dst.GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (IsA(e, ElementKind::kTable)) back = static_cast<const SimpleTable*>(e);
  ASSERT_NE(back, nullptr);
  for (UInt32 y = 0; y < 3; ++y) EXPECT_EQ(Flags(*back, y), Flags(*t, y)) << y;
  EXPECT_EQ(back->Row(0)->GetRowFlags(), t->Row(0)->GetRowFlags());
  EXPECT_DOUBLE_EQ(back->RowHeight(0), 18);
  EXPECT_EQ(back->ColumnWidth(1).kind, 1);
  EXPECT_TRUE(back->AutoLayout());
  EXPECT_DOUBLE_EQ(back->TableStyle().CellSpacing(), 1.5);
  ASSERT_NE(back->TableStyle().GetInnerBorder(1), nullptr);
  EXPECT_EQ(back->TableStyle().GetInnerBorder(1)->GetStyle(), static_cast<UInt32>(Double));
  // Only side 1 was given a border, so side 0 must still count as not set, rather than come back
  // as an explicit empty border.
  EXPECT_FALSE(back->TableStyle().HasBorder(0));
  EXPECT_EQ(back->NumDefaultRangeStyles(), 1u);
  // The range covers columns 1 and 2 in rows 0 and 1, so (2, 1) is its last position; an extent
  // lost or shortened on the way would miss it.
  ASSERT_EQ(back->RangeStylesAt(2, 1).size(), 1u);
  EXPECT_DOUBLE_EQ(back->RangeStylesAt(2, 1)[0]->style.Indent(), 4);
  const SimpleTableCell* tall_back = back->ConstCell(2, 1);
  ASSERT_NE(tall_back, nullptr);
  EXPECT_EQ(tall_back->GetVerticalSpan(), 2u);
  EXPECT_TRUE(tall_back->GetNoWrap());
  EXPECT_EQ(tall_back->padding[0], 80);
  EXPECT_TRUE(back->ConstCell(3, 0)->IsSpacer());
}

namespace {

// A table of `cols` columns whose row 1 is a template between rows 0 and 2.
SimpleTable* TemplateTable(SimpleFlowDocument& doc, UInt32 cols) {
  SimpleTable* t = Grid(doc, cols, 3);
  // The placeholder text tells a template cell from a filled one: if it shows up in an inserted
  // row, the data did not replace it.
  for (UInt32 x = 0; x < cols; ++x) t->ConstCell(x, 1)->AddParagraph()->AppendText(StringRef("placeholder"));
  return t;
}

// Returns the text of the first paragraph, or an empty string if the cell is missing, empty or
// starts with something else. Positions covered by a merge lead to the merged cell and so repeat
// its text.
std::string CellText(const SimpleTable& t, UInt32 x, UInt32 y) {
  const SimpleTableCell* c = t.ConstCell(x, y);
  if (c == nullptr || c->FirstChild() == nullptr || !IsA(c->FirstChild(), ElementKind::kParagraph)) return "";
  return static_cast<const SimpleParagraph*>(c->FirstChild())->GetPlainText();
}

}  // namespace

// Row 1 is the template between two fixed rows. It is replaced by as many rows as the data has, so
// three rows become 2 + n: four for two data rows, and two for an empty array.
TEST(TemplateRows, DataRowsRepeatTheTemplateWithTheirSpans) {
  struct Case {
    const char* data;
    // Also the width of the template. In the cases with data, the column spans of a row, together
    // with positions held by a row span from above, add up to it.
    UInt32 cols;
    UInt32 rows;  // after the insertion
    // A merged cell is listed at each position it covers: a col_span of 2 gives "ab" twice in one
    // row, and a row_span of 2 gives "x" in both rows. Spans may also be text, decimal or
    // hexadecimal.
    std::vector<std::vector<std::string>> texts;  // rows 1.. of the result
  };
  const Case cases[] = {
      {R"([["a","b"],["c","d"]])", 2, 4, {{"a", "b"}, {"c", "d"}}},
      {R"([[{"col_span":2,"text":"ab"},"c"]])", 3, 3, {{"ab", "ab", "c"}}},
      {R"([[{"row_span":2,"text":"x"},"y"],["z"]])", 2, 4, {{"x", "y"}, {"x", "z"}}},
      {R"([[{"col_span":"3","text":"t"}]])", 3, 3, {{"t", "t", "t"}}},
      {R"([[{"col_span":"0x3","text":"h"}]])", 3, 3, {{"h", "h", "h"}}},
      {R"([])", 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SimpleFlowDocument doc;
    SimpleTable* t = TemplateTable(doc, c.cols);
    SimpleTableRow* templ = t->Row(1);
    SimpleTableRow* last = t->Row(2);
    t->TemplateInsertRows(nullptr, 1, WorkerVar::FromJSON(StringRef(c.data)), 0);
    EXPECT_EQ(t->NumRows(), c.rows);
    // The row after the template must still be the same object, moved to the end, with its stored
    // index matching its new place.
    EXPECT_EQ(t->Row(t->NumRows() - 1), last);
    EXPECT_EQ(last->GetIndex(), static_cast<Int32>(t->NumRows() - 1));
    for (UInt32 j = 0; j < c.texts.size(); ++j) {
      EXPECT_NE(t->Row(1 + j), templ);
      for (UInt32 x = 0; x < c.cols; ++x) EXPECT_EQ(CellText(*t, x, 1 + j), c.texts[j][x]) << j << "," << x;
    }
    if (!c.texts.empty()) {
      // The template has left the table's rows but can still be asked. This is checked only where
      // rows were inserted.
      EXPECT_TRUE(templ->IsHidden());
    }
    EXPECT_NO_THROW(doc.Validate());
  }
}

// Bad data may turn up after good rows, so a failed insertion has to undo what it began. Tree and
// flag words are recorded before the call and compared after it.
TEST(TemplateRows, BadDataFailsWithItsMessageAndLeavesTheTableAsItWas) {
  struct Case {
    const char* data;
    const char* message;
  };
  // The second and last cases have a good first row and fail in the second one, which is where
  // leftovers could occur. In the last, a span of 2 starting in row 1 would need three rows where
  // only two are inserted.
  const Case cases[] = {
      {R"([["a","b"],"flat"])", "Template error: Insert rows directive input must be two-dimensional array"},
      {R"([["a","b"],[{"col_span":"x"}]])", "Template error: The provided col_span is not an integer: x"},
      {R"([[{"col_span":1.5}]])", "Template error: The provided col_span is not an integer: "},
      {R"([[{"row_span":0}]])", "Template error: Provided row_span 0 must be positive"},
      // A negative span is refused as such, not wrapped to a huge one.
      {R"([[{"col_span":-1}]])", "Template error: Provided col_span -1 must be positive"},
      {R"([["a"],[{"row_span":2}]])",
       "Template error: The cell in inserted row 1 has row_span 2 which causes the cell to overflow the 2 inserted "
       "rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SimpleFlowDocument doc;
    SimpleTable* t = TemplateTable(doc, 2);
    // The dump holds the tree; the flag words are saved separately below so that the grid is
    // compared directly as well.
    const std::string before = doc.Dump();
    std::vector<std::vector<UInt32>> flags;
    for (UInt32 y = 0; y < 3; ++y) flags.push_back(Flags(*t, y));
    bool thrown = false;
    // The exception is caught by hand and not with EXPECT_THROW, because its message is compared
    // too. The flag makes a call that throws nothing fail.
    try {
      t->TemplateInsertRows(nullptr, 1, WorkerVar::FromJSON(StringRef(c.data)), 0);
    } catch (const TemplateException& e) {
      thrown = true;
      EXPECT_EQ(std::string(e.GetMessage()), c.message);
    }
    EXPECT_TRUE(thrown);
    // Nothing of earlier data rows is left: no null rows, the same tree.
    EXPECT_EQ(doc.Dump(), before);
    ASSERT_EQ(t->NumRows(), 3u);
    for (UInt32 y = 0; y < 3; ++y) {
      ASSERT_NE(t->Row(y), nullptr);
      EXPECT_EQ(Flags(*t, y), flags[y]);
    }
  }
  // A template row holding a vertical merge.
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  // The template is row 0 here, and its only cell reaches into row 1. Repeating such a row would
  // tear the merge, so it is refused whatever the data is.
  t->AddRow()->AddVMergedCell(1, 2);
  t->AddRow();
  try {
    t->TemplateInsertRows(nullptr, 0, WorkerVar::FromJSON(StringRef(R"([["a"]])")), 0);
    // Reached only if the call did not throw; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "no exception";
  } catch (const TemplateException& e) {
    EXPECT_EQ(std::string(e.GetMessage()),
              "Template error: The template row for insert_rows cannot contain any vertically-merged cells.");
  }
  // More values than columns.
  SimpleTable* small = Grid(doc, 1, 1);
  try {
    small->Row(0)->AutoFillRow(nullptr, WorkerVar::FromJSON(StringRef(R"(["a","b"])")), 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const TemplateException& e) {
    EXPECT_EQ(std::string(e.GetMessage()),
              "Template error: Not enough table columns (1 available) to display autofill row content (2 required)");
  }
}

// First the choice of a conditional part: the base part if it has the value, else the first
// flagged part that has it, else the first flagged part at all, else null. Then two searches over
// the element tree.
TEST(TableSupport, ConditionalPartsKindSearchesAndOutermostNodes) {
  struct Part {
    bool has;
  };
  const Part with{true}, without{false};
  const Part* parts[13] = {};
  bool flags[13] = {};
  auto has = [](const Part& p) { return p.has; };
  EXPECT_EQ(PickConditionalPart(&with, flags, parts, has), &with);
  EXPECT_EQ(PickConditionalPart(&without, flags, parts, has), nullptr);
  const Part second_without{false};
  parts[2] = &without;
  parts[5] = &second_without;
  flags[2] = flags[5] = true;
  // The same base gave null while no part was flagged, so the result comes from slot 2 of the
  // list. None of the flagged parts has the value here, and slot 2 comes before slot 5.
  EXPECT_EQ(PickConditionalPart(&without, flags, parts, has), &without);  // the first flagged one
  const Part later_with{true};
  parts[9] = &later_with;
  flags[9] = true;
  // Slot 9 is the last flagged one but the only one with the value, so it beats slots 2 and 5. A
  // null base is allowed and simply skipped.
  EXPECT_EQ(PickConditionalPart(static_cast<const Part*>(nullptr), flags, parts, has), &later_with);

  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  s->AddParagraph();
  s->AddParagraph();
  SimpleGroup* g = s->AddGroup();
  SimpleTable* t = g->AddGroup()->AddTable();
  SimpleTableCell* cell = t->AddRow()->AddCell();
  SimpleParagraph* deep = cell->AddParagraph();
  // The search starts at the first child, a paragraph, yet the table lies two groups deep under a
  // later sibling, so it must go on to siblings as well as down.
  EXPECT_TRUE(HasElementOfKind(s->FirstChild(), ElementKind::kTable));
  // The table does have a row, but the kind asked for has one more bit. All bits must match;
  // sharing some of them is not enough.
  EXPECT_FALSE(HasElementOfKind(s->FirstChild(), ElementKind::kTableRow | 0x80000000000000));
  EXPECT_FALSE(HasElementOfKind(nullptr, ElementKind::kTable));
  EXPECT_EQ(OutermostNode(deep), doc.GetBody());
  EXPECT_EQ(OutermostNode(nullptr), nullptr);
}

namespace {

// Gives 0 where the position has no background, because argb starts at 0 and the return value is
// not looked at. The tests therefore use 0 to mean "none".
UInt32 Background(const SimpleTable& t, UInt32 x, UInt32 y) {
  UInt32 argb = 0;
  const Gradient* gradient = nullptr;
  const ImageFill* image = nullptr;
  t.GetCellBackground(x, y, argb, gradient, image);
  return argb;
}

void Enable(SimpleTable& t, Int32 index, UInt32 background) {
  // A prototype formats nothing until it is enabled, so both steps are needed. A background of 0
  // leaves the borders untouched, for parts meant to set something else or nothing.
  SimplePositionalPrototypeCell* p = t.PositionalPrototype(index);
  p->SetEnabled(true);
  if (background != 0) p->GetOrCreateBorders().SetBackground(background);
}

}  // namespace

// The band count starts at the first row or column that is not a header, so the header shifts the
// pattern: row 1 has band 1 below a header and band 2 without one.
TEST(PositionalPrototypes, BandsAlternateAfterTheHeaderRowAndColumn) {
  // Rows: the header row keeps its own part, the bands start after it.
  struct RowCase {
    bool header;
    bool last_row;
    std::vector<UInt32> expected;
  };
  const UInt32 kHead = 0xFF000001, kLast = 0xFF000002, kBand1 = 0xFF0000B1, kBand2 = 0xFF0000B2;
  // In the last case row 4 would be in band 2, as the first case shows, but the last-row part
  // takes precedence.
  const RowCase rows[] = {
      {true, false, {kHead, kBand1, kBand2, kBand1, kBand2}},
      {false, false, {kBand1, kBand2, kBand1, kBand2, kBand1}},
      {true, true, {kHead, kBand1, kBand2, kBand1, kLast}},
  };
  for (const RowCase& c : rows) {
    SimpleFlowDocument doc;
    SimpleTable* t = Grid(doc, 1, 5);
    if (c.header) Enable(*t, FirstRowPrototype, kHead);
    if (c.last_row) Enable(*t, LastRowPrototype, kLast);
    Enable(*t, FirstRowBandPrototype, kBand1);
    Enable(*t, SecondRowBandPrototype, kBand2);
    t->ApplyPositionalPrototypes();
    std::vector<UInt32> got;
    for (UInt32 y = 0; y < 5; ++y) got.push_back(Background(*t, 0, y));
    EXPECT_EQ(got, c.expected) << c.header << c.last_row;
  }
  // Columns likewise, with the first column as the header.
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 4, 1);
  Enable(*t, FirstColumnPrototype, kHead);
  Enable(*t, FirstColumnBandPrototype, kBand1);
  Enable(*t, SecondColumnBandPrototype, kBand2);
  t->ApplyPositionalPrototypes();
  const std::vector<UInt32> expected = {kHead, kBand1, kBand2, kBand1};
  for (UInt32 x = 0; x < 4; ++x) EXPECT_EQ(Background(*t, x, 0), expected[x]) << x;
}

// Several parts can apply to one cell. They are merged value by value and not as a whole, and they
// only fill what the cell does not already have.
TEST(PositionalPrototypes, PriorityOwnValuesMergedCellsAndDisabledParts) {
  // A single cell is every corner, the first row and the first column: the
  // top-left part wins where it has a value, the others fill the rest.
  {
    SimpleFlowDocument doc;
    SimpleTable* t = Grid(doc, 1, 1);
    Enable(*t, TopLeftCellPrototype, 0xFFFF0000);
    t->PositionalPrototype(TopLeftCellPrototype)->GetOrCreateBorders().GetBorder(1).SetThickness(40);
    Enable(*t, FirstRowPrototype, 0xFF00FF00);
    t->PositionalPrototype(FirstRowPrototype)->GetOrCreateBorders().GetBorder(1).SetThickness(80);
    t->PositionalPrototype(FirstRowPrototype)->GetOrCreateBorders().GetBorder(3).SetThickness(20);
    Enable(*t, FirstColumnPrototype, 0);
    t->PositionalPrototype(FirstColumnPrototype)->GetOrCreateBorders().GetBorder(0).SetThickness(10);
    Enable(*t, InnerCellPrototype, 0xFF0000FF);  // a 1 x 1 table has no inner cell
    t->ApplyPositionalPrototypes();
    const SimpleTableCell* k = t->ConstCell(0, 0);
    EXPECT_EQ(Background(*t, 0, 0), 0xFFFF0000u);
    ASSERT_NE(k->GetBorders(), nullptr);
    // By side: left 10 comes only from the first column; top is 40 from the corner, which beats
    // the first row's 80; right is set by no part; bottom 20 comes from the first row.
    const Int32 expected[4] = {10, 40, 0, 20};
    for (Int32 side = 0; side < 4; ++side) EXPECT_EQ(k->GetBorders()->GetBorder(side).GetThickness(), expected[side]) << side;
  }
  // A cell's own values stay; a part that is not enabled formats nothing; a
  // merged cell is formatted once, by its first position.
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 3, 3);
  // Only one value is set: the cell keeps its top border of 7 but still takes the first row's
  // background, so having borders of its own does not shut the prototypes out.
  t->ConstCell(1, 0)->GetOrCreateBorders().GetBorder(1).SetThickness(7);
  t->ConstCell(2, 0)->GetOrCreateBorders().SetBackground(0xFF123456);
  SimplePositionalPrototypeCell* first_row = t->PositionalPrototype(FirstRowPrototype);
  first_row->SetEnabled(true);
  first_row->GetOrCreateBorders().SetBackground(0xFF00FF00).GetBorder(1).SetThickness(30);
  t->PositionalPrototype(LastRowPrototype)->GetOrCreateBorders().SetBackground(0xFFFF00FF);  // not enabled
  Enable(*t, InnerCellPrototype, 0xFF0000FF);
  Enable(*t, LastColumnPrototype, 0xFF000003);
  // The merge has to come before the prototypes are applied, since the part is chosen by where the
  // cell starts.
  t->MergeCellsSkipChecks(TableRange2D(0, 2, 1, 1));
  t->ApplyPositionalPrototypes();
  EXPECT_EQ(t->ConstCell(1, 0)->GetBorders()->GetBorder(1).GetThickness(), 7);
  EXPECT_EQ(t->ConstCell(0, 0)->GetBorders()->GetBorder(1).GetThickness(), 30);
  EXPECT_EQ(Background(*t, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Background(*t, 2, 0), 0xFF123456u);
  // The last-row part is not enabled, so in row 2 only the last column gets a colour.
  for (UInt32 x = 0; x < 3; ++x) EXPECT_EQ(Background(*t, x, 2), x == 2 ? 0xFF000003u : 0u) << x;
  // The merged cell anchors in column 0, which is no inner position.
  EXPECT_EQ(Background(*t, 0, 1), 0u);
  // Taken alone, position (1, 1) would be an inner cell; it shows no background because it belongs
  // to the cell that starts in column 0.
  EXPECT_EQ(Background(*t, 1, 1), 0u);
  EXPECT_EQ(Background(*t, 2, 1), 0xFF000003u);

  EXPECT_EQ(t->PositionalPrototype(-1), nullptr);
  EXPECT_EQ(t->PositionalPrototype(kNumPositionalPrototypes), nullptr);
  // Copies in the same document share the prototypes; the others get none.
  auto* same = static_cast<SimpleTable*>(t->CloneInto(*doc.GetCurrentSection(), 0, 0, Where(-1)));
  EXPECT_EQ(same->PositionalPrototype(FirstRowPrototype), first_row);
  SimpleFlowDocument other;
  auto* far = static_cast<SimpleTable*>(t->CloneInto(*other.GetCurrentSection(), 0, 0, Where(-1)));
  EXPECT_FALSE(far->PositionalPrototype(FirstRowPrototype)->IsEnabled());
}

TEST(PositionalPrototypes, RangeBackgroundsShowOnlyAtDefaultPositions) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  t->AddRow()->AddCell();
  // The column is added after the row's only cell, so position (1, 0) is a default one while (0,
  // 0) is a real cell. The range style covers both.
  t->SetNumColumns(2);
  t->CreateDefaultRangeStyle(TableRange2D(0, 2, 0, 1))->GetMutableBoxBorder().SetBackground(0xFF00AA00);
  UInt32 argb = 0;
  const Gradient* gradient = nullptr;
  const ImageFill* image = nullptr;
  EXPECT_TRUE(t->GetCellBackground(1, 0, argb, gradient, image));
  EXPECT_EQ(argb, 0xFF00AA00u);
  // False although the range covers the position: a real cell shows only its own background. argb
  // still holds the colour of the call before, so the return value is what counts here.
  EXPECT_FALSE(t->GetCellBackground(0, 0, argb, gradient, image));
  EXPECT_FALSE(t->GetCellBackground(5, 5, argb, gradient, image));
}

// Cells keep their borders interned per table: equal borders share one
// value, and an edit, or a copy from the border being edited, never lands in
// another cell's values.
TEST(CellBorders, EditingOneOfEqualBordersLeavesTheOthersAlone) {
  SimpleFlowDocument doc;
  SimpleTable* t = Grid(doc, 4, 2);
  // Returns the border by value, so a result does not change with later edits. The cell must have
  // borders, since the pointer is followed without a test.
  auto top = [&](UInt32 x, UInt32 y) { return t->ConstCell(x, y)->GetBorders()->GetBorder(1); };
  for (UInt32 x = 0; x < 4; ++x) t->ConstCell(x, 0)->GetOrCreateBorders().GetBorder(1).SetThickness(40).SetColor(0xFFFF0000);
  // Ends the editing of the last touched border, so that its values are interned too. Without this
  // the cell edited last might not yet share its values with the others.
  t->CommitBorders();
  for (UInt32 x = 1; x < 4; ++x)
    EXPECT_TRUE(t->ConstCell(x, 0)->BoxBorderHandle().SharesValuesWith(t->ConstCell(0, 0)->BoxBorderHandle())) << x;
  // Cells without borders of their own report none; a new cell takes its
  // row's paragraph style.
  EXPECT_EQ(t->ConstCell(0, 1)->GetBorders(), nullptr);
  {
    SimpleTable* styled = NewTable(doc);
    SimpleTableRow* row = styled->AddRow();
    const StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
    row->SetStyleReference(style);
    EXPECT_TRUE(row->AddCell()->GetStyleReference() == style);
  }

  // Cells 2 and 3 start out sharing one value with cells 0 and 1. Each edit has to separate its
  // own cell first; the loop below looks for a colour or background that has leaked into a
  // neighbour.
  t->ConstCell(2, 0)->GetOrCreateBorders().GetBorder(1).SetColor(0xFF0000FF);
  t->ConstCell(3, 0)->GetOrCreateBorders().SetBackground(0xFF00FF00);
  for (UInt32 x = 0; x < 4; ++x) {
    EXPECT_EQ(top(x, 0).GetThickness(), 40) << x;
    EXPECT_EQ(top(x, 0).GetColor(), x == 2 ? 0xFF0000FFu : 0xFFFF0000u) << x;
    EXPECT_EQ(t->ConstCell(x, 0)->GetBorders()->GetBackground(), x == 3 ? 0xFF00FF00u : 0u) << x;
  }

  // Copies from the border being edited while an equal value is interned:
  // starting the copy commits the source, whose values must still be read.
  t->ConstCell(0, 1)->GetOrCreateBorders().GetBorder(1).SetThickness(40).SetColor(0xFFFF0000);  // now being edited
  t->ConstCell(1, 1)->CopyCellProperties(*t->ConstCell(0, 1));
  EXPECT_EQ(top(1, 1).GetThickness(), 40);
  EXPECT_EQ(top(1, 1).GetColor(), 0xFFFF0000u);
  // Cell (3, 1) made equal to cell (3, 0) and still being edited.
  t->ConstCell(3, 1)->GetOrCreateBorders().SetBackground(0xFF00FF00).GetBorder(1).SetThickness(40).SetColor(0xFFFF0000);
  // The argument points into the borders of another cell that is still being edited, and taking a
  // border into cell (2, 1) may end that editing. The values must arrive complete all the same.
  t->ConstCell(2, 1)->SetBorders(t->ConstCell(3, 1)->GetBorders());
  EXPECT_EQ(t->ConstCell(2, 1)->GetBorders()->GetBackground(), 0xFF00FF00u);
  EXPECT_EQ(top(2, 1).GetThickness(), 40);
  // Null takes the cell's borders away, so it reports none again, and not a set of empty ones.
  t->ConstCell(2, 1)->SetBorders(nullptr);
  EXPECT_EQ(t->ConstCell(2, 1)->GetBorders(), nullptr);

  // A prototype edited last (so being edited) still gives its own values.
  SimpleTable* u = Grid(doc, 2, 2);
  u->ConstCell(0, 0)->GetOrCreateBorders().GetBorder(3).SetThickness(80);
  SimplePositionalPrototypeCell* first_row = u->PositionalPrototype(FirstRowPrototype);
  first_row->SetEnabled(true);
  first_row->GetOrCreateBorders().GetBorder(3).SetThickness(80);  // equal to cell (0, 0)'s
  u->ApplyPositionalPrototypes();
  for (UInt32 x = 0; x < 2; ++x) {
    // Cell (0, 0) had this border already and cell (1, 0) gets it from the prototype; row 1
    // matches no enabled part and stays without borders.
    EXPECT_EQ(u->ConstCell(x, 0)->GetBorders()->GetBorder(3).GetThickness(), 80) << x;
    EXPECT_EQ(u->ConstCell(x, 1)->GetBorders(), nullptr) << x;
  }
  EXPECT_EQ(first_row->GetBorders()->GetBorder(3).GetThickness(), 80);

  // Read back, the cells of one table get their borders one after the other.
  BinaryKeyValueSerializer records;
  doc.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  const SimpleTable* back = nullptr;
  // This document holds three tables, so the loop stops at the first one, which is the counterpart
  // of t.
  for (iContentElement* e = dst.GetCurrentSection()->FirstChild(); e != nullptr && back == nullptr; e = e->GetNextSibling())
    if (IsA(e, ElementKind::kTable)) back = static_cast<const SimpleTable*>(e);
  ASSERT_NE(back, nullptr);
  for (UInt32 x = 0; x < 4; ++x) {
    const SimpleBoxBorder* b = back->ConstCell(x, 0)->GetBorders();
    ASSERT_NE(b, nullptr) << x;
    EXPECT_EQ(b->GetBorder(1).GetColor(), x == 2 ? 0xFF0000FFu : 0xFFFF0000u) << x;
    EXPECT_EQ(b->GetBackground(), x == 3 ? 0xFF00FF00u : 0u) << x;
  }
  EXPECT_EQ(back->ConstCell(2, 1)->GetBorders(), nullptr);
}

// A range is stored as index and size for columns and rows, not as first and last, so an end is
// always index + size.
TEST(TableRanges, BoundsContainmentEqualityAndRecord) {
  const TableRange2D a(1, 2, 0, 1), b(2, 3, 3, 1);
  // The range around both: columns 1 to 2 and 2 to 4 give 1 to 4, rows 0 and 3 to 3 give 0 to 3,
  // so both sizes are 4 and the gap between the rows is included.
  EXPECT_TRUE(TableRange2D(a, b) == TableRange2D(1, 4, 0, 4));
  // An empty range contains an equal empty one, but not a range of size 1 at the same place.
  EXPECT_TRUE(TableRange2D(2, 0, 1, 0).Contains(TableRange2D(2, 0, 1, 0)));
  EXPECT_FALSE(TableRange2D(2, 0, 1, 0).Contains(TableRange2D(2, 1, 1, 1)));
  EXPECT_FALSE(TableRange2D(1, 2, 3, 4) == TableRange2D(1, 2, 3, 5));
  TableRange2D c;
  c.Assign(b);
  EXPECT_TRUE(c == b);
  JsonSerializer w(false, false, true);
  TableRange2D(1, 2, 3, 4).Serialize(w);
  EXPECT_EQ(std::string(w.Flush().Data()),
            "{\"Type\":\"TableRange2D\",\"X\":{\"Type\":\"TableRange\",\"Index\":1,\"Size\":2},"
            "\"Y\":{\"Type\":\"TableRange\",\"Index\":3,\"Size\":4}}");
}

// Placement that stops at a row bound inside vertical merges.
TEST(TableSupport, CellSpanStepCutsMergesAtTheRowBound) {
  SimpleFlowDocument doc;
  SimpleTable* t = NewTable(doc);
  t->AddRow()->AddVMergedCell(1, 4);
  for (int i = 0; i < 3; ++i) t->AddRow();
  const SimpleTableCell* merged = t->ConstCell(0, 0);
  const SimpleTableCell* other = t->ConstCell(0, 1);
  // CellArray() hands out the grid read-only. The cast lets the test put marks into rows directly,
  // in combinations that building a table would not produce.
  TableCellArray& grid = const_cast<TableCellArray&>(t->CellArray());
  // In numbers these are 0xD and 0x15, the words of the first and last row of a merge one column
  // wide.
  const UInt32 kStart = Valid | VMerged | VStart, kEnd = Valid | VMerged | VEnd;
  struct Case {
    UInt32 flags;  // of the spanning cell
    // The row the step is at, and the last row allowed for placement; a row beyond max_row means
    // that the bound cuts the merge.
    UInt32 row, max_row;
    UInt32 status_row;  // the grid entry looked at afterwards
    UInt32 status_after;
    UInt32 flags_after;
    bool advanced, listed;
  };
  const Case cases[] = {
      // An end mark is cleared at the bound (row past it: at the bound).
      {kEnd, 3, 2, 2, Valid | VMerged, kEnd, false, false},
      {kEnd, 1, 2, 1, Valid | VMerged, kEnd, false, false},
      // A start at or above the bound loses its marks there.
      {kStart, 1, 2, 1, Valid, kStart, false, false},
      // A start past the bound finishes the cell and moves the slot on.
      {kStart, 3, 2, 3, kEnd, Valid | VMerged, true, true},
      // ... but a cell that only continues a horizontal merge is not listed.
      {kStart | HMerged, 3, 2, 3, kEnd, Valid | VMerged | HMerged, true, false},
      {kStart | HMerged | HStart, 3, 2, 3, kEnd, Valid | VMerged | HMerged | HStart, true, true},
      // Neither mark: nothing happens.
      {Valid | VMerged, 3, 2, 3, kEnd, Valid | VMerged, false, false},
  };
  for (const Case& k : cases) {
    // Each step writes into the grid, so every case starts by restoring the plain merge: start in
    // row 0, end in row 3, no marks between.
    for (UInt32 y = 0; y < 4; ++y) grid.At(0, y).m_status = y == 0 ? kStart : y == 3 ? kEnd : Valid | VMerged;
    grid.At(0, 1).m_status = grid.At(0, 2).m_status = Valid | VMerged;
    // Where the entry to be looked at is a middle row, it first gets the mark the step is expected
    // to clear; otherwise the check afterwards would hold without any work done.
    if (k.status_row == 1 || k.status_row == 2) grid.At(0, k.status_row).m_status = k.flags == kEnd ? kEnd : kStart;
    UInt32 flags = k.flags;
    const SimpleTableCell* slot = merged;
    std::vector<const SimpleTableCell*> finished;
    // Flags, slot and the finished list are changed by the call, so they are local copies made
    // anew for each case.
    CellSpanStep(flags, slot, other, k.row, 0, grid, k.max_row, finished);
    EXPECT_EQ(grid.At(0, k.status_row).m_status, k.status_after) << std::hex << k.flags << " row " << k.row;
    EXPECT_EQ(flags, k.flags_after) << std::hex << k.flags;
    EXPECT_EQ(slot, k.advanced ? other : merged) << std::hex << k.flags;
    EXPECT_EQ(finished.size(), k.listed ? 1u : 0u) << std::hex << k.flags;
  }
  // Out of the grid: nothing is touched.
  UInt32 flags = kEnd;
  const SimpleTableCell* slot = merged;
  std::vector<const SimpleTableCell*> finished;
  // Row 9 and column 7 lie far outside a grid one column wide, and the bound of 9 does not cut the
  // row off first, so the step has to check the grid's own size.
  CellSpanStep(flags, slot, other, 9, 7, grid, 9, finished);
  EXPECT_EQ(slot, merged);
}
