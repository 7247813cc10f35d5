// Rows and cells of flow tables, and the table's builders, properties,
// records and copies.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/NullElement.h"

namespace kyv {
namespace Layout {

namespace {

// These names stand in for __FILE__ in the exceptions raised below, so row checks and cell checks
// report different sources although both live here.
constexpr char kRowSource[] = "Layout/FlowDocument/impl/SimpleTableRow";
constexpr char kCellSource[] = "Layout/FlowDocument/impl/SimpleTableCell";

// A macro rather than a function, because __LINE__ and KYV_FUNCTION have to expand where the check
// stands. The do/while (0) makes it a single statement, so it can be the body of an if without
// capturing a following else.
#define ROW_CHECK(cond, cond_text, message)                                                        \
  do {                                                                                             \
    if (!(cond)) throw LayoutAssertException(cond_text, __LINE__, kRowSource, KYV_FUNCTION, message, 0); \
  } while (0)
#define CELL_CHECK(cond, cond_text, message)                                                        \
  do {                                                                                              \
    if (!(cond)) throw LayoutAssertException(cond_text, __LINE__, kCellSource, KYV_FUNCTION, message, 0); \
  } while (0)

void PutKey(KeyValueSerializerBase& w, UInt16 key, Int32 value) { w.Put(GetPropertyName(key), value); }

// Writes a width in one of three shapes chosen by spec.kind. Kind 2 is a length in points, stored
// as a number of units; kind 1 is a percentage, stored as text; any other kind becomes the text
// "auto". A reader therefore has to tell a number from a string.
void PutWidthSpec(KeyValueSerializerBase& w, StringRef key, const WidthSpec& spec) {
  if (spec.kind == 2) {
    w.Put(key, PointsToUnits(spec.value));
  } else if (spec.kind == 1) {
    char buf[64];
    // %g keeps six significant digits and drops trailing zeros: 12.5 gives "12.5%" and 33.333333
    // gives "33.3333%". Even the longest exponent form fits well within the buffer.
    std::snprintf(buf, sizeof buf, "%g%%", spec.value);
    w.Put(key, StringRef(buf));
  } else {
    w.Put(key, StringRef("auto"));
  }
}

// A span of 0 is read as 1, because a cell covers at least one column and one row.
UInt32 ToSpan(const PropertyValue& v) { return std::max<UInt32>(1, PropertyToUInt32(v)); }

}  // namespace

// ---- Builders ----------------------------------------------------------------

SimpleTable* iContentNode::AddTable(Int32 mode, Where where) {
  // The table is created with the content node as its parent and then linked in. Both steps must
  // use the same node, which can differ from the one the call was made on.
  iContentNode* target = GetContentNode();
  SimpleTable* t = Make<SimpleTable>(target, m_doc);
  if (target->InsertChild(t, mode, where) == nullptr) {
    // A table that could not be linked has no place in the tree, so it is destroyed here and the
    // caller gets null.
    SimpleFlowDocument::DestroyElement(t);
    return nullptr;
  }
  return t;
}

// The table starts without a parent, so the caller has to insert it into a content node itself.
SimpleTable* SimpleFlowDocument::NewTable() { return New<SimpleTable>(nullptr, this); }

// ---- Rows --------------------------------------------------------------------------

SimpleTableRow::SimpleTableRow(SimpleTable* table, SimpleFlowDocument* doc, Int32 index)
    : iContentNode(table, doc), m_table(table), m_index(index) {}

SimpleTableCell* SimpleTableRow::AddCell(WidthSpec size) {
  // The column is looked up before the cell exists. Entries already taken in this row, including
  // those held by a cell that reaches down from a row above, are stepped over.
  const UInt32 col = m_table->FirstFreeColumn(static_cast<UInt32>(m_index));
  auto* cell = m_doc->New<SimpleTableCell>(this, m_doc);
  AppendChild(cell);
  m_table->PlaceCell(this, col, cell, 0);
  m_table->RegisterCellWidth(cell, 1, size);
  return cell;
}

// Appends one cell over num adjacent columns. The free column is found first, then the cell is
// linked as a child, entered in the grid and given its width. The vertical variants build on this
// method and then rewrite the grid flags.
SimpleTableCell* SimpleTableRow::AddHMergedCell(UInt32 num, WidthSpec size) {
  ROW_CHECK(num > 0, "(num > 0)", "horizontal span must be at least 1");
  const UInt32 col = m_table->FirstFreeColumn(static_cast<UInt32>(m_index));
  // The sum is formed in 64 bits, so a huge num cannot wrap round and pass the limit. The test
  // comes before the cell is created, so a refused call leaves the row as it was.
  if (static_cast<UInt64>(col) + num > kMaxTableColumns)
    throw LayoutException("a table has at most 16384 columns", __LINE__, kRowSource, KYV_FUNCTION,
                          "a table has at most 16384 columns", 0);
  auto* cell = m_doc->New<SimpleTableCell>(this, m_doc);
  AppendChild(cell);
  // PlaceCell takes the number of extra columns beyond the first, hence num - 1: a span of 3
  // passes 2.
  m_table->PlaceCell(this, col, cell, num - 1);
  m_table->RegisterCellWidth(cell, num, size);
  return cell;
}

// Adds a cell over x_span columns and y_span rows, starting in this row. AddHMergedCell settles
// the column and the first row; the loops below then write the final flags over the whole
// rectangle. A y_span of 1 becomes a vertical merge that is opened and closed at once.
SimpleTableCell* SimpleTableRow::AddVMergedCell(UInt32 x_span, UInt32 y_span, WidthSpec size) {
  ROW_CHECK(x_span > 0 && y_span > 0, "(x_span > 0 && y_span > 0)", "x and y spans must be at least 1");
  SimpleTableCell* cell = AddHMergedCell(x_span, size);
  const UInt32 start = static_cast<UInt32>(m_index);
  const UInt32 first = cell->GetColumn();
  // Rows below the present grid are added before the loops write to them. The product of columns
  // and rows is compared in 64 bits with the grid limit, so an oversized span throws before any
  // storage is requested.
  if (static_cast<UInt64>(start) + y_span > m_table->m_cells.NumRows()) {
    if (static_cast<UInt64>(m_table->NumColumns()) * (static_cast<UInt64>(start) + y_span) > GetMaxTableGridEntries())
      throw LayoutException("the table's grid is too large", __LINE__, kRowSource, KYV_FUNCTION,
                            "the table's grid is too large", 0);
    m_table->EnsureGridRows(start + y_span);
  }
  for (UInt32 r = start; r < start + y_span; ++r) {
    for (UInt32 x = first; x < first + x_span; ++x) {
      // Each entry records which edges of the merged area it lies on. For a cell of 2 columns by 3
      // rows starting at row 4, the top left entry gets HStart and VStart, the bottom right one at
      // row 6 gets HEnd and VEnd, and row 5 has neither VStart nor VEnd.
      UInt32 flags = Valid | VMerged;
      if (x_span > 1) flags |= HMerged | (x == first ? HStart : 0u) | (x + 1 == first + x_span ? HEnd : 0u);
      if (r == start) flags |= VStart;
      if (r + 1 == start + y_span && y_span > 1) flags |= VEnd;
      // With one row there is no VEnd yet. The entry is marked as still open, and the
      // FinalizeVMergedCell call after the loops closes it.
      if (y_span == 1) flags |= VOngoing;
      m_table->m_cells.At(x, r) = CellEntry{flags, cell};
    }
  }
  if (y_span == 1) m_table->FinalizeVMergedCell(cell);
  return cell;
}

// Opens a vertical merge whose height is not known yet. The entries of this row get VStart and
// VOngoing but no VEnd; VOngoing is the mark FinalizeVMergedColumn looks for when the merge is to
// be closed.
SimpleTableCell* SimpleTableRow::BeginVMergedCell(UInt32 x_span, WidthSpec size) {
  ROW_CHECK(x_span > 0, "(x_span > 0)", "x and y spans must be at least 1");
  SimpleTableCell* cell = AddHMergedCell(x_span, size);
  const UInt32 first = cell->GetColumn();
  for (UInt32 x = first; x < first + x_span; ++x) {
    UInt32 flags = Valid | VMerged | VStart | VOngoing;
    if (x_span > 1) flags |= HMerged | (x == first ? HStart : 0u) | (x + 1 == first + x_span ? HEnd : 0u);
    m_table->m_cells.At(x, static_cast<UInt32>(m_index)) = CellEntry{flags, cell};
  }
  return cell;
}

// Closes the open vertical merge in a column. It looks at the table's last row, not at the row it
// is called on. The result is null when the column lies outside the grid or has no open merge
// there; a table without rows throws.
SimpleTableCell* SimpleTableRow::FinalizeVMergedColumn(UInt32 column) {
  SimpleTable& t = *m_table;
  // This test also protects the subtraction below: with no rows, NumRows() - 1 would wrap to the
  // largest UInt32.
  if (t.m_rows.empty())
    throw LayoutAssertException("(m_rows.size() >0)", __LINE__, "Layout/FlowDocument/impl/SimpleTable",
                                "kyv::Layout::SimpleTable::FinalizeVMergedCell", "m_rows.size() >0", 0);
  const UInt32 last = t.NumRows() - 1;
  if (column >= t.NumColumns() || last >= t.m_cells.NumRows()) return nullptr;
  const CellEntry& e = t.m_cells.At(column, last);
  if ((e.m_status & VOngoing) == 0) return nullptr;
  if (e.m_cell == nullptr)
    throw LayoutAssertException("(cell)", __LINE__, "Layout/FlowDocument/impl/SimpleTable",
                                "kyv::Layout::SimpleTable::FinalizeVMergedCell", "cell", 0);
  return t.FinalizeVMergedCell(e.m_cell);
}

// Starts a horizontal merge that ExtendHMergedCell widens one column at a time. Until then the
// single entry is both the start and the end of its run, so the flags are complete after every
// step.
SimpleTableCell* SimpleTableRow::BeginHMergedCell(WidthSpec size) {
  const UInt32 col = m_table->FirstFreeColumn(static_cast<UInt32>(m_index));
  auto* cell = m_doc->New<SimpleTableCell>(this, m_doc);
  AppendChild(cell);
  m_table->PlaceCell(this, col, cell, 0);
  CellEntry& e = m_table->m_cells.At(col, static_cast<UInt32>(m_index));
  e.m_status |= HMerged | HStart | HEnd;
  // The width is kept for the cell itself and not for its first column, since the cell may still
  // grow over more columns. A spec of kind 0 carries no width and is not stored.
  if (size.kind != 0) m_table->m_merged_widths[cell] = size;
  return cell;
}

// Widens the last cell of the row by one column and returns it, or returns null when the row has
// no entry yet. The new entry takes over the cell pointer and the vertical flags of its left
// neighbour.
SimpleTableCell* SimpleTableRow::ExtendHMergedCell() {
  const UInt32 y = static_cast<UInt32>(m_index);
  const UInt32 col = m_table->FirstFreeColumn(y);
  if (col == 0) return nullptr;
  // The grid grows before the two references are taken, so it is not resized while they are held.
  m_table->GrowColumns(col + 1);
  CellEntry& before = m_table->m_cells.At(col - 1, y);
  CellEntry& e = m_table->m_cells.At(col, y);
  // HStart stays behind on the old entry and HEnd moves to the new one. A run begun at column 2
  // has HStart and HEnd there; after one step column 2 has HStart and column 3 HEnd; after two
  // steps column 3 has neither and column 4 has HEnd.
  e = CellEntry{before.m_status & ~HStart, before.m_cell};
  e.m_status |= HMerged | HEnd;
  before.m_status = (before.m_status & ~HEnd) | HMerged;
  return e.m_cell;
}

// Places a cell at a chosen column with a chosen span. When the rectangle exceeds the table limits
// or touches an entry already in use, the request is dropped and a plain 1 by 1 cell is added at
// the first free column instead. Callers must therefore read the column from the returned cell.
SimpleTableCell* SimpleTableRow::AddCellAt(UInt32 column, UInt32 x_span, UInt32 y_span) {
  SimpleTable& t = *m_table;
  const UInt32 y = static_cast<UInt32>(m_index);
  x_span = std::max<UInt32>(1, x_span);
  y_span = std::max<UInt32>(1, y_span);
  // Both edges are 64-bit. The column limit is tested first, so right is already small when it is
  // multiplied by bottom and the product cannot overflow.
  const UInt64 right = static_cast<UInt64>(column) + x_span, bottom = static_cast<UInt64>(y) + y_span;
  if (right > kMaxTableColumns || right * bottom > GetMaxTableGridEntries()) return AddCell();
  // The grid must cover the whole rectangle before the overlap test and the writes below index
  // into it.
  t.GrowColumns(static_cast<UInt32>(right));
  t.EnsureGridRows(static_cast<UInt32>(bottom));
  for (UInt32 r = y; r < bottom; ++r)
    for (UInt32 c = column; c < right; ++c)
      if (t.m_cells.At(c, r).m_status != 0) return AddCell();
  auto* cell = m_doc->New<SimpleTableCell>(this, m_doc);
  AppendChild(cell);
  for (UInt32 j = 0; j < y_span; ++j) {
    UInt32 row_part = Valid;
    // The vertical flags are the same across one row of the rectangle, so they are worked out once
    // per row and the horizontal ones are added per column.
    if (y_span > 1) row_part |= VMerged | (j == 0 ? VStart : 0u) | (j + 1 == y_span ? VEnd : 0u);
    for (UInt32 i = 0; i < x_span; ++i) {
      UInt32 flags = row_part;
      if (x_span > 1) flags |= HMerged | (i == 0 ? HStart : 0u) | (i + 1 == x_span ? HEnd : 0u);
      t.m_cells.At(column + i, y + j) = CellEntry{flags, cell};
    }
  }
  // This path writes the grid directly instead of calling PlaceCell, so the cell has to be told
  // its own position.
  cell->SetColumn(column);
  cell->SetRow(y);
  return cell;
}

// Enters the table's shared default cell in the grid. No child is added to the row, so such a
// column has an entry but no element of its own.
void SimpleTableRow::AddDefaultCell(UInt32 column) {
  m_table->PlaceCell(this, column, m_table->DefaultCell(), 0);
}

// Fills the row up to count columns and never shortens it. A row with 3 columns taken and a count
// of 5 gets default cells at 3 and 4; a count of 3 or less changes nothing.
void SimpleTableRow::FillWithDefaultCells(UInt32 count) {
  count = std::min<UInt32>(count, kMaxTableColumns);
  for (UInt32 c = GetCellCount(); c < count; ++c) AddDefaultCell(c);
}

// This counts grid columns, not child elements: a cell merged over three columns adds three, and
// default cells count although they are not children.
UInt32 SimpleTableRow::GetCellCount() const { return m_table->FirstFreeColumn(static_cast<UInt32>(m_index)); }

// Looks without changing the grid. Null means the position is outside it or unused; the shared
// default cell can be returned as well.
SimpleTableCell* SimpleTableRow::PeekCell(UInt32 column) const {
  const UInt32 y = static_cast<UInt32>(m_index);
  if (column >= m_table->NumColumns() || y >= m_table->m_cells.NumRows()) return nullptr;
  const CellEntry& e = m_table->m_cells.At(column, y);
  return e.m_status != 0 ? e.m_cell : nullptr;
}

SimpleTableCell* SimpleTableRow::GetCell(UInt32 column) { return m_table->Cell(column, static_cast<UInt32>(m_index)); }

// Inserts a cell and moves the rest of the row one column to the right. The position comes from
// `before`: a cell gives its grid column, another child gives its index among the children, and
// null or an element that is not a child gives the end of the row.
SimpleTableCell* SimpleTableRow::InsertCell(const iContentElement* before, WidthSpec size) {
  SimpleTable& t = *m_table;
  const UInt32 y = static_cast<UInt32>(m_index);
  UInt32 col = 0;
  if (before != nullptr && IsA(before, ElementKind::kTableCell)) {
    col = static_cast<const SimpleTableCell*>(before)->GetColumn();
  } else if (before != nullptr) {
    const Int32 i = IndexOf(before);
    col = i < 0 ? GetCellCount() : static_cast<UInt32>(i);
  } else {
    col = GetCellCount();
  }
  // The cell pushes the row's entries right: the grid grows by one column
  // first when the last entry is taken, so that no cell falls out of it.
  t.EnsureGridRows(y + 1);
  // The zero test comes first because NumColumns() - 1 would otherwise wrap. With 3 columns all
  // taken and an insertion at 1, the grid grows to 4, the entries at 1 and 2 move to 2 and 3, and
  // column 1 is free for the new cell.
  if (t.NumColumns() == 0 || t.m_cells.At(t.NumColumns() - 1, y).m_status != 0 || col >= t.NumColumns())
    t.GrowColumns(std::max(t.NumColumns(), col) + 1);
  t.m_cells.ShiftRight(y, col);
  auto* cell = m_doc->New<SimpleTableCell>(this, m_doc);
  // The child list has to follow the grid order, so the cell is linked at `before`; if that is not
  // given or the insertion fails, it goes to the end.
  if (before == nullptr || InsertChild(cell, 1, Where(static_cast<const iConstElement*>(before))) == nullptr)
    AppendChild(cell);
  t.PlaceCell(this, col, cell, 0);
  t.RegisterCellWidth(cell, 1, size);
  for (UInt32 x = col + 1; x < t.NumColumns(); ++x) {
    CellEntry& e = t.m_cells.At(x, y);
    // Cells that moved must learn their new column. For a merged cell only the HStart entry
    // counts, otherwise a cell over columns 2 and 3 would end up recording 3. The default cell is
    // shared by many positions, so it has no column to update.
    if (e.m_cell != nullptr && e.m_cell != t.m_default_cell && ((e.m_status & HMerged) == 0 || (e.m_status & HStart) != 0))
      e.m_cell->SetColumn(x);
  }
  return cell;
}

// Takes a cell out of the grid and closes the gap by moving later entries left, in each row the
// cell covers.
void SimpleTableRow::RemoveCellChild(SimpleTableCell* cell) {
  SimpleTable& t = *m_table;
  t.ForgetCell(cell);
  const UInt32 x = cell->GetColumn();
  const UInt32 y = static_cast<UInt32>(m_index);
  // The grid is edited only if it really holds this cell at its recorded position. Otherwise the
  // shift below would remove entries that belong to another cell.
  if (x >= t.NumColumns() || y >= t.m_cells.NumRows() || t.m_cells.At(x, y).m_cell != cell) return;
  // The range is worked out from the grid, so it must be read before any entry moves.
  const TableRange2D r = cell->GetRange2D();
  const UInt32 h = r.X().size;
  const UInt32 cols = t.NumColumns();
  for (UInt32 row = r.Y().index; row < r.Y().End() && row < t.m_cells.NumRows(); ++row) {
    // When the cell reaches the right edge there is nothing to move left, so its own entries are
    // simply emptied.
    if (r.X().End() >= cols) {
      for (UInt32 c = r.X().index; c < cols; ++c)
        if (t.m_cells.At(c, row).m_cell == cell) t.m_cells.At(c, row) = CellEntry();
      continue;
    }
    // With 5 columns and a cell over 1 and 2, h is 2: the entries at 3 and 4 move to 1 and 2, then
    // columns 3 and 4 are emptied. The number of columns in the grid stays the same.
    for (UInt32 c = r.X().index; c + h < cols; ++c) t.m_cells.At(c, row) = t.m_cells.At(c + h, row);
    for (UInt32 c = cols - h; c < cols; ++c) t.m_cells.At(c, row) = CellEntry();
    for (UInt32 c = r.X().index; c < cols; ++c) {
      const CellEntry& e = t.m_cells.At(c, row);
      if (e.m_cell != nullptr && e.m_cell != t.m_default_cell && ((e.m_status & HMerged) == 0 || (e.m_status & HStart) != 0))
        e.m_cell->SetColumn(c);
    }
  }
}

// Unlinking a cell also clears it from the grid, so no entry is left pointing at it. During the
// table's internal edits this step is skipped and the grid is left to that edit.
void SimpleTableRow::BeforeChildUnlinked(iContentElement* child) {
  if (!m_table->InInternalEdit() && IsA(child, ElementKind::kTableCell))
    RemoveCellChild(static_cast<SimpleTableCell*>(child));
}

// Row heights are stored in units of 1/40 point, so 600 units are returned as 15 points.
double SimpleTableRow::GetHeight() const { return m_table->RowHeightUnits(static_cast<UInt32>(m_index)) * 0.025; }

void SimpleTableRow::SetHeight(double points) { m_table->SetRowHeight(static_cast<UInt32>(m_index), PointsToUnits(points)); }

const SimpleTableStyle& SimpleTableRow::GetRowStyle() const { return m_table->RowStyle(this); }

SimpleTableStyle& SimpleTableRow::GetOrCreateRowStyle() { return m_table->GetOrCreateRowStyle(this); }

// The height arrives in stored units and is passed on without conversion, unlike SetHeight, which
// takes points. Setting the style empties the row's own style, creating one first if the row has
// none.
bool SimpleTableRow::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kStyle: GetOrCreateRowStyle().Clear(); return true;
    case PropertyKey::kHeight:
      m_table->SetRowHeight(static_cast<UInt32>(m_index), PropertyToInt32(value));
      return true;
    case 143: FillWithDefaultCells(PropertyToUInt32(value)); return true;
    case 147: m_flags_word = PropertyToUInt32(value); return true;
    default: return iContentNode::SetProperty(id, value);
  }
}

iSettableProperties* SimpleTableRow::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kStyle) return &GetOrCreateRowStyle();
  if (id == PropertyKey::kBorders) {
    const SimpleTableStyle& s = GetRowStyle();
    // A row without a style of its own shares the one returned for a null row, so comparing
    // addresses tells the two cases apart. Asking for borders then gives null and creates no
    // style, whereas asking for the style itself does create one.
    return &s == &m_table->RowStyle(nullptr) ? nullptr : &GetOrCreateRowStyle().GetMutableBoxBorder();
  }
  return iContentNode::GetPropertyObject(id, index);
}

// Copies the row into another table; any other target gives null. Cells are cloned one at a time
// and placed by the new row, so horizontal spans are kept but vertical ones are not. Copying a
// whole table takes a different path that keeps both.
iContentElement* SimpleTableRow::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                           Int32 depth) const {
  iContentNode* dest = target.GetContentNode();
  if (!IsA(dest, ElementKind::kTable)) return nullptr;
  auto* table = static_cast<SimpleTable*>(dest);
  SimpleTableRow* row = table->AddRow(mode, where);
  if (row == nullptr) return nullptr;
  row->m_flags_word = m_flags_word;
  row->iContentElement::SetFlags(GetFlags());
  // The stored height is copied, not the effective one. m_sizes_y may be shorter than the row
  // list, and a row without an entry gets -1, the negative value that WriteRecord treats as no
  // height set.
  table->SetRowHeight(static_cast<UInt32>(row->m_index), m_table->m_sizes_y.size() > static_cast<size_t>(m_index)
                                                             ? m_table->m_sizes_y[static_cast<size_t>(m_index)]
                                                             : -1);
  // Option bit 2 asks for the element without its children.
  if ((options & 2) == 0) {
    for (const iContentElement* c = FirstChild(); c != nullptr; c = c->GetNextSibling())
      c->CloneInto(*row, options, 0, Where(-1), depth + 1);
  }
  return row;
}

void SimpleTableRow::DumpSelf(std::string& out) const {
  out += "TableRow Index=" + std::to_string(m_index);
  if (m_flags_word != 0) out += " RowFlags=" + std::to_string(m_flags_word);
  DumpFlags(out);
}

// Writes values that differ from their defaults; option bit 1 writes them all. The cell count is
// left out when it equals the table's column count, and the height when none was set for the row
// or it equals the default row height.
void SimpleTableRow::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  const bool all = (options & 1) != 0;
  PutKey(w, 1, kTableRowRecordType);
  const UInt32 count = GetCellCount();
  if (all || count != m_table->NumColumns()) PutKey(w, 143, static_cast<Int32>(count));
  const Int32 h = m_table->RowHeightUnits(static_cast<UInt32>(m_index));
  if (all || (static_cast<size_t>(m_index) < m_table->m_sizes_y.size() && m_table->m_sizes_y[m_index] >= 0 &&
              h != m_table->m_default_row_height))
    PutKey(w, PropertyKey::kHeight, h);
  if (all || m_flags_word != 0) PutKey(w, 147, static_cast<Int32>(m_flags_word));
  const SimpleTableStyle& style = GetRowStyle();
  if (&style != &m_table->RowStyle(nullptr)) {
    w.StartObject(StringRef("TableStyle"));
    style.Serialize(w, options);
    w.EndObject();
  }
  WriteElementTail(*this, w, options);
}

// ---- Cells --------------------------------------------------------------------------

namespace {

// Cells of a table share its border manager. A cell without a row or table gets a manager of its
// own, because m_box_border is built on one in either case.
std::shared_ptr<FrugalBoxBorderManager> ManagerOf(const SimpleTableRow* row) {
  const SimpleTable* t = row != nullptr ? row->GetTable() : nullptr;
  return t != nullptr ? t->BorderManager() : std::make_shared<FrugalBoxBorderManager>();
}

}  // namespace

// m_box_border is constructed from *m_border_manager. Members are initialised in the order of
// their declaration, so the manager has to stay declared ahead of the border.
SimpleTableCell::SimpleTableCell(SimpleTableRow* row, SimpleFlowDocument* doc)
    : SimpleBox(row, doc), m_border_manager(ManagerOf(row)), m_box_border(*m_border_manager) {}

SimpleTableCell::SimpleTableCell(SimpleFlowDocument* doc, std::shared_ptr<FrugalBoxBorderManager> manager)
    : SimpleBox(nullptr, doc), m_border_manager(std::move(manager)), m_box_border(*m_border_manager) {}

// Null resets the border and marks the cell as having none. Any other argument is copied, after
// the check for the cell's own border.
void SimpleTableCell::SetBorders(const iBoxBorder* borders) {
  if (borders == nullptr) {
    m_border_manager->MakeBorder(m_box_border);
    m_has_borders = false;
    return;
  }
  // When the cell's own border or its values are passed back in, they already hold the wanted
  // content. Setting the mark is enough and avoids copying the border onto itself.
  if (borders == &m_box_border || borders == &m_box_border.Values()) {
    m_has_borders = true;
    return;
  }
  GetOrCreateBorders().CopyFrom(*borders);
}

iSettableProperties* SimpleTableCell::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kBorders) return m_has_borders ? &m_box_border : nullptr;
  return SimpleBox::GetPropertyObject(id, index);
}

SimpleTableCell::~SimpleTableCell() = default;

// The table is reached through the parent row. A cell without a parent, or one placed in some
// other kind of node, gives null, and the methods below treat that as a cell standing alone.
SimpleTable* SimpleTableCell::GetTable() const {
  const iContentNode* p = GetParent();
  return p != nullptr && IsA(p, ElementKind::kTableRow) ? static_cast<const SimpleTableRow*>(p)->GetTable() : nullptr;
}

SimpleTableRow* SimpleTableCell::GetRowNode() const {
  iContentNode* p = GetParent();
  return p != nullptr && IsA(p, ElementKind::kTableRow) ? static_cast<SimpleTableRow*>(p) : nullptr;
}

// The extent along one axis is read from the grid and is not stored in the cell. When there is no
// table, or the grid does not hold this cell at its recorded position, the answer is that position
// with size 1. This also makes the call usable before the cell is placed.
TableRange SimpleTableCell::GetRange(bool vertical) const {
  const SimpleTable* t = GetTable();
  if (t == nullptr || t->IsDefaultCell(this)) return TableRange{vertical ? m_row : m_column, 1};
  if (m_column >= t->NumColumns() || m_row >= t->CellArray().NumRows() || t->CellArray().At(m_column, m_row).m_cell != this)
    return TableRange{vertical ? m_row : m_column, 1};
  return vertical ? t->FindCellVertRange(this, m_column) : t->FindCellHorzRange(this, m_row);
}

UInt32 SimpleTableCell::GetHorizontalSpan() const { return GetRange(false).size; }
UInt32 SimpleTableCell::GetVerticalSpan() const { return GetRange(true).size; }

TableRange2D SimpleTableCell::GetRange2D() const {
  const SimpleTable* t = GetTable();
  // The default cell stands at many positions at once, so it has no single rectangle. Callers have
  // to test for it first.
  CELL_CHECK(t == nullptr || !t->IsDefaultCell(this), "(!m_parent->IsDefaultCell(this))", "!m_parent->IsDefaultCell(this)");
  const TableRange x = GetRange(false), y = GetRange(true);
  return TableRange2D(x.index, x.size, y.index, y.size);
}

// Returns the neighbour only if it matches this cell along the whole shared edge. A cell over rows
// 2 and 3 beside one that covers only row 2 gives null, as do the table's edge and default cells.
SimpleTableCell* SimpleTableCell::GetNeighbour(Int32 direction) const {
  const SimpleTable* t = GetTable();
  if (t == nullptr) return nullptr;
  // Directions are 0 left, 1 up, 2 right and 3 down; the mask brings other values into that range,
  // so -1 becomes 3. Even values are horizontal, and in a right-to-left table ^= 2 swaps 0 with 2.
  direction &= 3;
  if (t->RightToLeft() && (direction & 1) == 0) direction ^= 2;
  const TableRange2D r = GetRange2D();
  // Signed 64-bit positions let a step left from column 0 become -1 and be caught below, where an
  // unsigned value would wrap.
  Int64 x = r.X().index, y = r.Y().index;
  switch (direction) {
    case 0: x -= 1; break;
    case 1: y -= 1; break;
    case 2: x = r.X().End(); break;
    default: y = r.Y().End(); break;
  }
  if (x < 0 || y < 0) return nullptr;
  SimpleTableCell* n = t->ConstCell(static_cast<UInt32>(x), static_cast<UInt32>(y));
  if (n == nullptr || t->IsDefaultCell(n)) return nullptr;
  const bool vertical_side = (direction & 1) == 0;
  const TableRange mine = vertical_side ? r.Y() : r.X();
  const TableRange theirs = n->GetRange(vertical_side);
  return theirs.index == mine.index && theirs.size == mine.size ? n : nullptr;
}

// Lists the cells that touch one side, from top to bottom or left to right, whatever their sizes.
// Unlike GetNeighbour it does not filter out the default cell, which can therefore appear in the
// result.
std::vector<SimpleTableCell*> SimpleTableCell::GetNeighbours(Int32 direction) const {
  std::vector<SimpleTableCell*> out;
  const SimpleTable* t = GetTable();
  if (t == nullptr) return out;
  direction &= 3;
  if (t->RightToLeft() && (direction & 1) == 0) direction ^= 2;
  const TableRange2D r = GetRange2D();
  const bool vertical_side = (direction & 1) == 0;
  const Int64 line = direction == 0 ? static_cast<Int64>(r.X().index) - 1
                     : direction == 1 ? static_cast<Int64>(r.Y().index) - 1
                     : direction == 2 ? r.X().End()
                                      : r.Y().End();
  if (line < 0) return out;
  const TableRange along = vertical_side ? r.Y() : r.X();
  for (UInt32 i = along.index; i < along.End(); ++i) {
    SimpleTableCell* c = vertical_side ? t->ConstCell(static_cast<UInt32>(line), i) : t->ConstCell(i, static_cast<UInt32>(line));
    // A merged cell fills consecutive positions along the edge, so comparing with the last one
    // added is enough. For rows 2 to 4 with A at 2 and 3 and B at 4, the result is A, B.
    if (c == nullptr || (!out.empty() && out.back() == c)) continue;
    out.push_back(c);
  }
  return out;
}

// Merges the smallest rectangle that encloses this cell and the given range. It returns false,
// without merging, when there is no table or the table's checks refuse the rectangle.
bool SimpleTableCell::MergeWith(const TableRange2D& range, WidthSpec width) {
  SimpleTable* t = GetTable();
  if (t == nullptr) return false;
  const TableRange2D bound(GetRange2D(), range);
  if (!t->DoPreMergeChecks(bound)) return false;
  // The rectangle is cut to the table: with 4 columns, a range that starts at 2 with size 5 is
  // reduced to 2. The subtraction relies on the checks above having accepted the start.
  const UInt32 xs = std::min(bound.X().size, t->NumColumns() - bound.X().index);
  const UInt32 ys = std::min(bound.Y().size, t->NumRows() - bound.Y().index);
  t->MergeCellsSkipChecks(TableRange2D(bound.X().index, xs, bound.Y().index, ys), width);
  return true;
}

bool SimpleTableCell::MergeWithCell(const SimpleTableCell& other, WidthSpec width) {
  return MergeWith(other.GetRange2D(), width);
}

// Merges with the adjacent cell on one side. Unlike MergeWith it reports a refusal by throwing:
// the target must exist and must have the same start and size along the shared edge, so that the
// two together form a rectangle.
void SimpleTableCell::MergeWithNeighbour(Int32 direction) {
  SimpleTable* t = GetTable();
  if (t == nullptr) return;
  static const Int32 kDx[4] = {-1, 0, 1, 0}, kDy[4] = {0, -1, 0, 1};
  direction &= 3;
  const TableRange2D mine = GetRange2D();
  const Int64 x = direction == 2 ? static_cast<Int64>(mine.X().End()) : static_cast<Int64>(mine.X().index) + kDx[direction];
  const Int64 y = direction == 3 ? static_cast<Int64>(mine.Y().End()) : static_cast<Int64>(mine.Y().index) + kDy[direction];
  const SimpleTableCell* other =
      x < 0 || y < 0 ? nullptr : t->ConstCell(static_cast<UInt32>(x), static_cast<UInt32>(y));
  CELL_CHECK(other != nullptr, "(other)", "Invalid cell merge: target is outside the table");
  const bool horizontal = (direction & 1) == 0;
  const TableRange range = horizontal ? mine.Y() : mine.X();
  // The default cell has no range of its own, and GetRange2D throws for it. It is therefore
  // treated as a 1 by 1 cell at the position that was looked up.
  const TableRange other_range =
      t->IsDefaultCell(other) ? TableRange{horizontal ? static_cast<UInt32>(y) : static_cast<UInt32>(x), 1}
                              : other->GetRange(horizontal);
  CELL_CHECK(range.Index() == other_range.Index() && range.Size() == other_range.Size(),
             "(range.Index() == other_range.Index() && range.Size() == other_range.Size())",
             "Invalid cell merge: target has a different size");
  // The two rectangles together: the cell that stands first keeps the
  // merged range.
  const TableRange2D theirs = t->IsDefaultCell(other)
                                  ? TableRange2D(static_cast<UInt32>(x), 1, static_cast<UInt32>(y), 1)
                                  : other->GetRange2D();
  const TableRange2D both(mine, theirs);
  // The origin may be the neighbour and not this cell. A cell at column 3 that merges left with
  // column 2 gives a range starting at 2, so the cell at 2 survives and this one is absorbed.
  SimpleTableCell* origin = t->Cell(both.X().index, both.Y().index);
  t->SplitOrMergeCells(origin, both);
}

SimpleTableCell* SimpleTableCell::SplitOrMerge(const TableRange2D& range) {
  SimpleTable* t = GetTable();
  return t != nullptr ? t->SplitOrMergeCells(this, range) : this;
}

void SimpleTableCell::FinalizeVMerge() {
  if (SimpleTable* t = GetTable()) t->FinalizeVMergedCell(this);
}

void SimpleTableCell::SetPreferredWidth(WidthSpec spec) {
  if (SimpleTable* t = GetTable()) t->RegisterCellWidth(this, GetHorizontalSpan(), spec);
}

// A width kept for the cell itself wins. Otherwise a cell of one column takes the width of that
// column, while a wider cell without an entry gives an empty spec, since no single column speaks
// for it.
WidthSpec SimpleTableCell::GetPreferredWidth() const {
  const SimpleTable* t = GetTable();
  if (t == nullptr) return WidthSpec();
  auto it = t->MergedCellWidths().find(this);
  if (it != t->MergedCellWidths().end()) return it->second;
  if (GetHorizontalSpan() == 1 && m_column < t->NumColumns()) return t->ColumnWidth(m_column);
  return WidthSpec();
}

double SimpleTableCell::GetWidth() const {
  const WidthSpec w = GetPreferredWidth();
  const SimpleTable* t = GetTable();
  // Only a width in points can be returned as it is. Percentages and automatic widths have no
  // fixed length here, so the table's default column width is used in their place.
  if (w.kind == 2) return w.value;
  return t != nullptr ? t->DefaultColumnWidth() : 0;
}

// A cell that is not merged vertically has the height of its row. For a merged one the rows from
// its start to its VEnd are added up; an entry that is not the start of the merge gives 0, so the
// height is not counted twice.
double SimpleTableCell::GetHeight() const {
  const SimpleTable* t = GetTable();
  if (t == nullptr) return 0;
  const UInt32 status = t->CellStatus(m_column, m_row);
  if ((status & VMerged) == 0) return t->RowHeightUnits(m_row) * 0.025;
  if ((status & VStart) == 0) return 0;
  Int64 sum = 0;
  for (UInt32 y = m_row; y < t->NumRows(); ++y) {
    // Units are summed as integers and converted once. Rows of 600, 400 and 200 units give 1200
    // units, or 30 points. If no VEnd is found, as in a merge still open, the sum runs to the last
    // row.
    sum += t->RowHeightUnits(y);
    if ((t->CellStatus(m_column, y) & VEnd) != 0) break;
  }
  return static_cast<double>(sum) * 0.025;
}

// This sets the width of the cell's first column, so it affects every cell in that column; for a
// merged cell the other columns keep theirs. SetHeight works the same way on the first row.
void SimpleTableCell::SetWidth(double points) {
  SimpleTable* t = GetTable();
  if (t != nullptr && m_column < t->NumColumns()) t->SetColumnWidth(m_column, WidthSpec{2, points});
}

void SimpleTableCell::SetHeight(double points) {
  if (SimpleTable* t = GetTable()) t->SetRowHeight(m_row, PointsToUnits(points));
}

const SimpleBorder* SimpleTableCell::OwnBorder(Int32 side) const {
  const SimpleBoxBorder* b = GetBorders();
  if (b == nullptr) return nullptr;
  const SimpleBorder& s = b->GetBorder(side);
  // A side of zero thickness is reported as no border, so callers need only test for null.
  return s.GetThickness() > 0 ? &s : nullptr;
}

// Copies the look of a cell but not its place or content. The no-wrap flag, hidden sides and
// preferred width are not included, so code that clones a cell has to carry them over itself. If
// the other cell has no borders, those of this cell stay as they are.
void SimpleTableCell::CopyCellProperties(const SimpleTableCell& other) {
  std::copy(other.padding, other.padding + 4, padding);
  background_argb = other.background_argb;
  fixed_width = other.fixed_width;
  fixed_height = other.fixed_height;
  if (const SimpleBoxBorder* b = other.GetBorders()) {
    // By value: editing this cell's border may recycle the values `b`
    // points at when `other` is the border being edited.
    SimpleBorder sides[4];
    for (Int32 side = 0; side < 4; ++side) static_cast<iBorder&>(sides[side]).CopyFrom(b->GetBorder(side));
    const UInt32 background = b->GetBackground();
    FrugalBoxBorder& mine = GetOrCreateBorders();
    for (Int32 side = 0; side < 4; ++side) mine.GetBorder(side).CopyFrom(sides[side]);
    mine.SetBackground(background);
  }
  SetSpacer(other.IsSpacer());
  SetClipping(other.GetClipping());
  m_text_direction = other.m_text_direction;
}

// Builds a label such as "<<TD::[2,0]>>{cs:2,rs:1}": column first, then row, with the prefix right
// after "<<". The part in braces is added when either span exceeds 1, and a cell in a header row
// gets TH.
std::string SimpleTableCell::GetLabelText(StringRef prefix) const {
  // Made for every cell placed: written into one string, no temporaries.
  const auto number = [](std::string& out, UInt64 v) {
    // The largest 64-bit number has 20 digits, so to_chars cannot run out of room and its error
    // code need not be checked.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
  };
  std::string out;
  out.reserve(48 + prefix.Size());
  out += "<<";
  out.append(prefix.Data() != nullptr ? prefix.Data() : "", prefix.Size());
  const SimpleTableRow* row = GetRowNode();
  out += row != nullptr && row->HasRowFlag(SimpleTableRow::IsHeader) ? "TH" : "TD";
  out += "::[";
  number(out, m_column);
  out += ',';
  number(out, m_row);
  const UInt32 cs = GetHorizontalSpan(), rs = GetVerticalSpan();
  out += "]>>";
  if (cs > 1 || rs > 1) {
    out += "{cs:";
    number(out, cs);
    out += ",rs:";
    number(out, rs);
    out += '}';
  }
  return out;
}

bool SimpleTableCell::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case 107: SetClipping(PropertyToBool(value)); return true;
    case 148: SetSpacer(PropertyToBool(value)); return true;
    case 149: SetNoWrap(PropertyToBool(value)); return true;
    case 150: m_text_direction = static_cast<UInt8>(PropertyToUInt32(value) & 0xFF); return true;
    case 154: {
      // Changing one span keeps the other: the current range supplies the rows here and the
      // columns in the next case. The request goes through the table, which may split or merge
      // cells, so the spans are never set on the cell alone.
      const TableRange2D r = GetRange2D();
      SplitOrMerge(TableRange2D(m_column, ToSpan(value), m_row, r.Y().size));
      return true;
    }
    case 155: {
      const TableRange2D r = GetRange2D();
      SplitOrMerge(TableRange2D(m_column, r.X().size, m_row, ToSpan(value)));
      return true;
    }
    // The two position cases change just the recorded row or column; the grid is not touched.
    // While the record and the grid disagree, GetRange reports a span of 1.
    case 156: m_row = PropertyToUInt32(value); return true;
    case 157: m_column = PropertyToUInt32(value); return true;
    default: return SimpleBox::SetProperty(id, value);
  }
}

iMutableElement* SimpleTableCell::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  // Cells are placed by their table; on their own they lay out as boxes.
  return SimpleBox::AsMutable(prev, ctx);
}

iContentElement* SimpleTableCell::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                            Int32 depth) const {
  iContentNode* dest = target.GetContentNode();
  if (!IsA(dest, ElementKind::kTableRow)) return SimpleBox::CloneInto(target, options, mode, where, depth);
  auto* row = static_cast<SimpleTableRow*>(dest);
  // The new row chooses the column, so the source column is not kept. The horizontal span is
  // carried over, but the cell occupies one row in the copy. A target that is not a row was
  // handled above by copying the cell as a plain box.
  SimpleTableCell* cell = row->AddHMergedCell(std::max<UInt32>(1, GetHorizontalSpan()));
  cell->CopyCellProperties(*this);
  cell->SetNoWrap(GetNoWrap());
  for (Int32 s = 0; s < 4; ++s) cell->m_hidden[s] = m_hidden[s];
  // Styles belong to a resource provider, so the reference is translated for the one the target
  // uses.
  cell->SetStyleReference(CopyParagraphStyleFor(GetStyleReference(), *dest->GetResourceProvider()));
  cell->iContentElement::SetFlags(GetFlags());
  if ((options & 2) == 0) CloneChildrenInto(*cell, options, depth);
  return cell;
}

void SimpleTableCell::DumpSelf(std::string& out) const {
  out += "TableCell [" + std::to_string(m_column) + "," + std::to_string(m_row) + "]";
  const UInt32 cs = GetHorizontalSpan(), rs = GetVerticalSpan();
  if (cs != 1 || rs != 1) out += " Span=" + std::to_string(cs) + "x" + std::to_string(rs);
  DumpFlags(out);
}

void SimpleTableCell::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  const bool all = (options & 1) != 0;
  PutKey(w, 1, kTableCellRecordType);
  WriteNodeStyleRecord(*this, w, ctx);
  if (all || padding[0] != 0 || padding[1] != 0 || padding[2] != 0 || padding[3] != 0) {
    w.StartArray(GetPropertyName(PropertyKey::kInnerPadding));
    for (Fwips v : padding) w.Put(StringRef(""), v);
    w.EndArray();
  }
  if (all || background_argb != 0) w.Put(StringRef("Background"), background_argb);
  // Position is written in every record, whatever the options, while spans are left out when they
  // are 1.
  PutKey(w, 156, static_cast<Int32>(m_row));
  PutKey(w, 157, static_cast<Int32>(m_column));
  const UInt32 cs = GetHorizontalSpan(), rs = GetVerticalSpan();
  if (all || cs != 1) PutKey(w, 154, static_cast<Int32>(cs));
  if (all || rs != 1) PutKey(w, 155, static_cast<Int32>(rs));
  if (all || IsSpacer()) w.Put(GetPropertyName(148), IsSpacer());
  // Clipping is on by default, so it is the off state that gets written. In the same way a text
  // direction of 2 is the default and is left out. A reader must assume these values when the key
  // is absent.
  if (all || !GetClipping()) w.Put(GetPropertyName(107), GetClipping());
  if (all || GetNoWrap()) w.Put(GetPropertyName(149), GetNoWrap());
  if (all || m_text_direction != 2) PutKey(w, 150, m_text_direction);
  if (all || m_hidden[0] || m_hidden[1] || m_hidden[2] || m_hidden[3]) {
    w.StartObject(GetPropertyName(151));
    // The order must match the side numbering used for m_hidden: 0 left, 1 up, 2 right, 3 down.
    static const UInt16 kSides[4] = {PropertyKey::kLeft, PropertyKey::kUp, PropertyKey::kRight, PropertyKey::kDown};
    for (Int32 s = 0; s < 4; ++s) w.Put(GetPropertyName(kSides[s]), m_hidden[s]);
    w.EndObject();
  }
  WriteElementTail(*this, w, options);
}

// ---- The table's properties, records and copies ------------------------------------------

bool SimpleTable::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case 143: SetNumColumns(PropertyToUInt32(value)); return true;
    case 142: SetNumRows(PropertyToUInt32(value)); return true;
    case 144: m_preferred_width = ParseWidthValue(value); return true;
    case 145: {
      // A negative index is read as 0. A width for an index beyond m_sizes_x is dropped without
      // notice, so the column slots have to exist before the widths arrive.
      const UInt32 i = static_cast<UInt32>(std::max(0, value.index));
      if (i < m_sizes_x.size()) m_sizes_x[i] = ParseWidthValue(value);
      return true;
    }
    case 146: {
      // Heights of rows that do not exist are dropped: no row takes them.
      const UInt32 i = static_cast<UInt32>(std::max(0, value.index));
      if (i < NumRows()) SetRowHeight(i, PropertyToInt32(value));
      return true;
    }
    case PropertyKey::kSpaceBefore: m_space_before = PropertyToInt32(value); return true;
    case PropertyKey::kSpaceAfter: m_space_after = PropertyToInt32(value); return true;
    case PropertyKey::kRightToLeft: m_rtl = PropertyToBool(value); return true;
    case PropertyKey::kBackground: m_background = PropertyToUInt32(value); return true;
    default: return iContentNode::SetProperty(id, value);
  }
}

iSettableProperties* SimpleTable::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kStyle) return &m_style;
  // Asking for borders does not create any: a style without a box border gives null. The style
  // itself is a member of the table and can always be returned.
  if (id == PropertyKey::kBorders) return m_style.GetBoxBorder() != nullptr ? &m_style.GetMutableBoxBorder() : nullptr;
  return iContentNode::GetPropertyObject(id, index);
}

// Copies the table with its merges intact. Rows and cells are built directly, without AddRow or
// PlaceCell, because the grid is taken over whole afterwards and carries the horizontal and
// vertical spans with it.
iContentElement* SimpleTable::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                        Int32 depth) const {
  iContentNode* dest = target.GetContentNode();
  SimpleTable* t = dest->AddTable(mode, where);
  if (t == nullptr) return nullptr;
  t->CopyProperties(*this);
  t->m_default_padding = m_default_padding;
  t->m_second_option = m_second_option;
  t->SetStyleReference(CopyParagraphStyleFor(GetStyleReference(), *dest->GetResourceProvider()));
  t->iContentElement::SetFlags(GetFlags());
  t->GrowColumns(NumColumns());
  t->m_sizes_x = m_sizes_x;
  // The prototypes live in this document's arena: shared only within it.
  if (t->m_doc == m_doc) t->m_prototypes = m_prototypes;
  // With option bit 2 the copy ends here: it has the table's properties and columns but no rows,
  // and the document is not notified.
  if ((options & 2) != 0) return t;
  // Rows and cells are copied in order; the grid is then copied with every
  // cell replaced by its copy (the default cell by the copy's own).
  std::unordered_map<const SimpleTableCell*, SimpleTableCell*> map;
  for (UInt32 i = 0; i < NumRows(); ++i) {
    const SimpleTableRow* src = m_rows[i];
    if (src == nullptr) continue;
    SimpleTableRow* row = t->NewRow(static_cast<Int32>(i));
    t->AppendChild(row);
    t->m_rows.push_back(row);
    row->m_flags_word = src->m_flags_word;
    row->iContentElement::SetFlags(src->GetFlags());
    auto style = m_row_styles.find(src);
    // The style is copied into one owned by the new row, so later changes to either table do not
    // reach the other.
    if (style != m_row_styles.end()) t->GetOrCreateRowStyle(row).Assign(*style->second);
    for (const iContentElement* c = src->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      if (!IsA(c, ElementKind::kTableCell)) {
        c->CloneInto(*row, options, 0, Where(-1), depth + 1);
        continue;
      }
      const auto* cell = static_cast<const SimpleTableCell*>(c);
      auto* copy = m_doc != nullptr ? t->m_doc->New<SimpleTableCell>(row, t->m_doc) : nullptr;
      if (copy == nullptr) continue;
      row->AppendChild(copy);
      copy->CopyCellProperties(*cell);
      copy->SetNoWrap(cell->GetNoWrap());
      for (Int32 s = 0; s < 4; ++s) copy->SetBorderHidden(s, cell->IsBorderHidden(s));
      copy->SetColumn(cell->GetColumn());
      copy->SetRow(cell->GetRow());
      copy->SetStyleReference(CopyParagraphStyleFor(cell->GetStyleReference(), *dest->GetResourceProvider()));
      copy->iContentElement::SetFlags(cell->GetFlags());
      cell->CloneChildrenInto(*copy, options, depth + 2);
      // Remembers which copy belongs to which cell; the grid pass below depends on it. Merged
      // widths are also keyed by cell address, so they have to be entered again under the copy.
      map[cell] = copy;
      auto w = m_merged_widths.find(cell);
      if (w != m_merged_widths.end()) t->m_merged_widths[copy] = w->second;
    }
  }
  t->m_sizes_y = m_sizes_y;
  // At this point the copied grid still points at cells of the source table. The loop below must
  // replace every such pointer before the copy is used.
  t->m_cells = m_cells;
  for (UInt32 y = 0; y < t->m_cells.NumRows(); ++y) {
    for (UInt32 x = 0; x < t->m_cells.NumColumns(); ++x) {
      CellEntry& e = t->m_cells.At(x, y);
      if (e.m_cell == nullptr) continue;
      if (e.m_cell == m_default_cell) {
        e.m_cell = t->DefaultCell();
        continue;
      }
      auto it = map.find(e.m_cell);
      if (it != map.end()) {
        e.m_cell = it->second;
      } else {
        // An entry whose cell was not copied is emptied, so the new grid does not refer to a cell
        // of the old table.
        e = CellEntry();
      }
    }
  }
  // The document is told once rows, cells and grid are complete, so a listener sees a finished
  // copy.
  if (m_doc != nullptr) m_doc->NotifyElementCopied(this, t);
  return t;
}

bool SimpleTable::ValidateInto(std::vector<std::string>& findings, Int32 depth) const {
  bool ok = iContentNode::ValidateInto(findings, depth);
  for (UInt32 i = 0; i < NumRows(); ++i) {
    // Row methods use the row's index to address the grid and the height list. A row whose index
    // differs from its place would work on another row's entries. The loop goes on after a
    // finding, so all bad rows are reported.
    if (m_rows[i] == nullptr || m_rows[i]->GetIndex() != static_cast<Int32>(i)) {
      findings.push_back("table row " + std::to_string(i) + " is missing or misnumbered");
      ok = false;
    }
  }
  return ok;
}

void SimpleTable::DumpSelf(std::string& out) const {
  out += "Table Columns=" + std::to_string(NumColumns()) + " Rows=" + std::to_string(NumRows());
  DumpFlags(out);
}

void SimpleTable::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  const bool all = (options & 1) != 0;
  PutKey(w, 1, kTableRecordType);
  WriteNodeStyleRecord(*this, w, ctx);
  // Option bit 0x10 leaves out the row and column counts here and the row heights further down;
  // column widths are written either way. The counts come ahead of the sizes, which suits
  // SetProperty, since it drops sizes for rows or columns that do not exist yet.
  if ((options & 0x10) == 0) {
    PutKey(w, 143, static_cast<Int32>(NumColumns()));
    PutKey(w, 142, static_cast<Int32>(NumRows()));
  }
  if (all || m_preferred_width.kind != 0) PutWidthSpec(w, GetPropertyName(144), m_preferred_width);
  w.StartArray(GetPropertyName(145));
  for (const WidthSpec& s : m_sizes_x) PutWidthSpec(w, StringRef(""), s);
  w.EndArray();
  if ((options & 0x10) == 0) {
    w.StartArray(GetPropertyName(146));
    // These are effective heights: a row without its own height is written with the value
    // RowHeightUnits gives it. The array therefore has one entry per row, and the position in it
    // identifies the row.
    for (UInt32 i = 0; i < NumRows(); ++i) w.Put(StringRef(""), RowHeightUnits(i));
    w.EndArray();
  }
  if (all || m_space_before != 0) PutKey(w, PropertyKey::kSpaceBefore, m_space_before);
  if (all || m_space_after != 0) PutKey(w, PropertyKey::kSpaceAfter, m_space_after);
  if (all || m_rtl) w.Put(GetPropertyName(PropertyKey::kRightToLeft), m_rtl);
  if (all || m_auto_layout) w.Put(StringRef("AutoLayout"), m_auto_layout);
  if (all || m_background != 0) w.Put(GetPropertyName(PropertyKey::kBackground), m_background);
  // The table's style object is written even when nothing in it was set, whereas a row writes its
  // style just when it has one of its own.
  w.StartObject(StringRef("TableStyle"));
  m_style.Serialize(w, options);
  w.EndObject();
  if (!m_range_styles.empty()) {
    w.StartArray(StringRef("DefaultRangeStyles"));
    for (const auto& r : m_range_styles) {
      w.StartObject(StringRef("RangeStyle"));
      w.StartObject(StringRef("Range"));
      w.Put(StringRef("Left"), r->left);
      w.Put(StringRef("Top"), r->top);
      w.Put(StringRef("Width"), r->width);
      w.Put(StringRef("Height"), r->height);
      w.EndObject();
      w.StartObject(StringRef("Style"));
      r->style.Serialize(w, options);
      w.EndObject();
      w.EndObject();
    }
    w.EndArray();
  }
  WriteElementTail(*this, w, options);
}

}  // namespace Layout
}  // namespace kyv
