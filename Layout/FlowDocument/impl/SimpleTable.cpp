/*
 * Keeps a table as a dense grid in which every position covered by a cell points to that cell,
 * with the rows and their heights in lists that run beside it. Rows come in through AddRow and
 * cells through PlaceCell; a vertical merge still open is carried into each appended row until
 * FinalizeVMergedCell closes it. Positions without content share one default cell, which Cell
 * replaces with a real one on first use. Borders and backgrounds are not stored per position but
 * worked out on request from cell, range styles, row style and table style. Structural edits must
 * keep grid, row list, heights and recorded cell positions in step, and raise m_internal_edit so
 * that the unlink hook does not delete a row twice.
 */
#include "Layout/FlowDocument/SimpleTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {

constexpr char kTableSource[] = "Layout/FlowDocument/impl/SimpleTable";

// A failed check with the condition and message the callers report.
#define TABLE_CHECK(cond, cond_text, message)                                                         \
  do {                                                                                                \
    if (!(cond)) throw LayoutAssertException(cond_text, __LINE__, kTableSource, KYV_FUNCTION, message, 0); \
  } while (0)

// Upper limit on columns times rows for one grid, shared by all tables of the process; atomic
// because it may be read and changed from different threads. The default of 16777216 allows 16384
// columns by 1024 rows.
std::atomic<UInt64> g_max_grid_entries{16u * 1024u * 1024u};

// The text serves as both condition and message of the exception. Being noreturn, it can end a
// check or a catch block without a return after it.
[[noreturn]] void TooLarge(const char* what) {
  throw LayoutException(what, __LINE__, kTableSource, KYV_FUNCTION, what, 0);
}

// One shared object, so that the resolvers below can return a reference even where no border
// applies. It must stay unchanged, since every table sees the same one.
const SimpleBorder& EmptyBorder() {
  static const SimpleBorder empty;
  return empty;
}

// The counterpart for whole boxes: CellBoxBorder returns it where nothing paints a background.
const SimpleBoxBorder& EmptyBoxBorder() {
  static const SimpleBoxBorder empty;
  return empty;
}

// How much a border style weighs in a conflict, by style number.
UInt32 StyleWeight(UInt32 style) {
  // The weight is a factor that ResolveBorderConflict multiplies by the thickness. Style numbers
  // of 18 and above weigh 1, so an unexpected style still takes part in a conflict instead of
  // reading past the table.
  static const UInt8 kWeights[18] = {1, 3, 10, 1, 1, 1, 8, 9, 1, 1, 11, 12, 13, 14, 15, 16, 1, 1};
  return style < 18 ? kWeights[style] : 1;
}

}  // namespace

// Numbers are in 1/40 pt and give kind 2, a width in points: 1440 becomes 36. Text ending in a
// percent sign gives kind 1, with the percentage as its value. Everything else, plain text such as
// "50" included, leaves the spec as constructed.
WidthSpec ParseWidthValue(const PropertyValue& value) {
  WidthSpec spec;
  if (value.kind == PropertyValue::eNumber) {
    spec.kind = 2;
    spec.value = PropertyToInt32(value) * 0.025;
  } else if (value.kind == PropertyValue::eText && value.data != nullptr) {
    // The value comes as a pointer with a length; the copy gives atof the terminating zero that it
    // needs.
    std::string text(value.data, value.length);
    if (!text.empty() && text.back() == '%') {
      spec.kind = 1;
      // atof stops at the percent sign, so "33.5%" gives 33.5, and text that starts with no number
      // gives 0.
      spec.value = std::atof(text.c_str());
      // atof also accepts words such as "inf" and "nan"; those are thrown away here, before they
      // can reach the width arithmetic.
      if (!std::isfinite(spec.value)) spec = WidthSpec();
    }
  }
  return spec;
}

UInt64 GetMaxTableGridEntries() { return g_max_grid_entries.load(); }
// A limit of 0 is raised to 1, so a grid of a single entry stays possible.
void SetMaxTableGridEntries(UInt64 entries) { g_max_grid_entries.store(std::max<UInt64>(entries, 1)); }

// ---- Ranges ---------------------------------------------------------------

TableRange2D::TableRange2D(const TableRange2D& a, const TableRange2D& b) {
  // The smallest range that covers both, gaps included: columns 1 to 2 joined with columns 4 to 5
  // give index 1 and size 5, which takes in column 3 as well.
  const UInt32 x = std::min(a.m_x.index, b.m_x.index), y = std::min(a.m_y.index, b.m_y.index);
  m_x = {x, std::max(a.m_x.End(), b.m_x.End()) - x};
  m_y = {y, std::max(a.m_y.End(), b.m_y.End()) - y};
}

bool TableRange2D::Contains(const TableRange2D& r) const {
  // End() is one past the last position, so ranges that share an edge still count as contained,
  // and a range contains itself.
  return r.m_x.index >= m_x.index && r.m_x.End() <= m_x.End() && r.m_y.index >= m_y.index &&
         r.m_y.End() <= m_y.End();
}

bool TableRange2D::Intersects(const TableRange2D& r) const {
  // Ranges that only touch do not intersect: columns 0 to 1 end at 2, and a range that starts at 2
  // fails the strict comparison.
  return m_x.index < r.m_x.End() && r.m_x.index < m_x.End() && m_y.index < r.m_y.End() && r.m_y.index < m_y.End();
}

void TableRange2D::Serialize(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("TableRange2D"));
  const TableRange* axes[2] = {&m_x, &m_y};
  const char* names[2] = {"X", "Y"};
  for (int i = 0; i < 2; ++i) {
    w.StartObject(StringRef(names[i]));
    w.Put(StringRef("Type"), StringRef("TableRange"));
    w.Put(StringRef("Index"), axes[i]->index);
    w.Put(StringRef("Size"), axes[i]->size);
    w.EndObject();
  }
}

// ---- The grid ---------------------------------------------------------------

void CellSpanStep(UInt32& span_flags, const SimpleTableCell*& current, const SimpleTableCell* next, UInt32 row,
                  UInt32 column, TableCellArray& grid, UInt32 max_row, std::vector<const SimpleTableCell*>& finished) {
  // Yields null outside the grid, so the status changes below simply do nothing there.
  auto entry = [&](UInt32 r) -> CellEntry* {
    return column < grid.NumColumns() && r < grid.NumRows() ? &grid.At(column, r) : nullptr;
  };
  // A span already marked as ending has just that mark taken off its entry. The row may have run
  // past the table, hence the clamp to max_row.
  if ((span_flags & VEnd) != 0) {
    if (CellEntry* e = entry(std::min(row, max_row))) e->m_status &= ~static_cast<UInt32>(VEnd);
    return;
  }
  // Without an open vertical start there is nothing to close in this column.
  if ((span_flags & VStart) == 0) return;
  // Still inside the table: the entry loses its merge start and becomes an ordinary position. The
  // cell is not reported as finished yet.
  if (row <= max_row) {
    if (CellEntry* e = entry(row)) e->m_status &= ~static_cast<UInt32>(VMerged | VStart);
    return;
  }
  // Past the last row the cell is complete. A horizontally merged cell is seen once per column, so
  // only the column with HStart reports it; a cell three columns wide goes into the list once, not
  // three times.
  if (!((span_flags & HMerged) != 0 && (span_flags & HStart) == 0)) finished.push_back(current);
  // With the start flag gone, a further call with the same flags returns early and cannot report
  // the cell again.
  span_flags &= ~static_cast<UInt32>(VStart);
  current = next;
}

void TableCellArray::Resize(UInt32 cols, UInt32 rows) {
  if (cols > kMaxTableColumns) TooLarge("a table has at most 16384 columns");
  // The product is taken in 64 bits: 16384 columns by 262144 rows is 2^32, which would wrap to 0
  // in 32 bits and pass the check.
  if (static_cast<UInt64>(cols) * rows > GetMaxTableGridEntries()) TooLarge("the table's grid is too large");
  if (cols == m_cols && rows == m_rows) return;
  // Entries are stored row after row, so with an unchanged column count no entry moves and the
  // vector can be resized in place.
  if (cols == m_cols) {
    // Rows appended one by one: the vector's own growth keeps this linear.
    try {
      m_entries.resize(static_cast<size_t>(cols) * rows);
    } catch (const std::bad_alloc&) {
      TooLarge("no memory for the table's grid");
    }
    m_rows = rows;
    return;
  }
  // A new width moves every row's offset, so the grid is built aside and swapped in at the end. If
  // memory runs out, the old grid is still whole.
  std::vector<CellEntry> next;
  try {
    next.resize(static_cast<size_t>(cols) * rows);
  } catch (const std::bad_alloc&) {
    TooLarge("no memory for the table's grid");
  }
  // Only the part common to both sizes is copied, row by row. Position (1, 2) of a 3-column grid
  // lies at 2 * 3 + 1 = 7 and goes to 2 * 5 + 1 = 11 in a 5-column one.
  const UInt32 keep_c = std::min(cols, m_cols), keep_r = std::min(rows, m_rows);
  for (UInt32 y = 0; y < keep_r; ++y)
    std::copy_n(m_entries.begin() + static_cast<size_t>(y) * m_cols, keep_c, next.begin() + static_cast<size_t>(y) * cols);
  m_entries.swap(next);
  m_cols = cols;
  m_rows = rows;
}

// Opens empty rows before row `at`, or at the end when `at` lies beyond it. Only the grid changes;
// SimpleTable::InsertGridRows moves the row list and the heights along with it.
void TableCellArray::InsertRows(UInt32 at, UInt32 count) {
  if (count == 0) return;
  at = std::min(at, m_rows);
  if (static_cast<UInt64>(m_cols) * (static_cast<UInt64>(m_rows) + count) > GetMaxTableGridEntries())
    TooLarge("the table's grid is too large");
  m_entries.insert(m_entries.begin() + static_cast<size_t>(at) * m_cols, static_cast<size_t>(count) * m_cols, CellEntry());
  m_rows += count;
}

void TableCellArray::EraseRows(UInt32 at, UInt32 count) {
  if (at >= m_rows || count == 0) return;
  // Since `at` is below m_rows here, the subtraction cannot wrap, and at + count stays within the
  // grid for the iterators that follow.
  count = std::min(count, m_rows - at);
  m_entries.erase(m_entries.begin() + static_cast<size_t>(at) * m_cols,
                  m_entries.begin() + static_cast<size_t>(at + count) * m_cols);
  m_rows -= count;
}

// Opens an empty entry at `from` without widening the grid, so the row's last entry is lost: A B C
// D shifted from 1 becomes A, empty, B, C. Callers must make room first if that entry matters.
void TableCellArray::ShiftRight(UInt32 y, UInt32 from) {
  if (y >= m_rows || from >= m_cols) return;
  // Runs from right to left so that each entry is read before it is overwritten.
  for (UInt32 x = m_cols - 1; x > from; --x) At(x, y) = At(x - 1, y);
  At(from, y) = CellEntry();
}

// ---- Table styles -------------------------------------------------------------

SimpleTableStyle::SimpleTableStyle(const SimpleTableStyle& other)
    : m_parent(other.m_parent),
      m_base_name(other.m_base_name),
      m_set(other.m_set),
      m_box(other.m_box ? std::make_unique<SimpleBoxBorder>(*other.m_box) : nullptr),
      m_cell_spacing(other.m_cell_spacing),
      m_indent(other.m_indent),
      m_justification(other.m_justification) {
  // The arrays cannot be copied in the initializer list. The box border is cloned there, so that
  // editing one style leaves the other alone, while the parent is only pointed to and must outlive
  // both.
  m_inner[0] = other.m_inner[0];
  m_inner[1] = other.m_inner[1];
}

SimpleTableStyle& SimpleTableStyle::operator=(const SimpleTableStyle& other) {
  if (this == &other) return *this;
  // The box border is allocated in this copy, before any member of the style changes, so a failed
  // allocation leaves the style as it was.
  SimpleTableStyle copy(other);
  m_parent = copy.m_parent;
  m_base_name.swap(copy.m_base_name);
  m_set = copy.m_set;
  m_box.swap(copy.m_box);
  m_inner[0] = copy.m_inner[0];
  m_inner[1] = copy.m_inner[1];
  m_cell_spacing = copy.m_cell_spacing;
  m_indent = copy.m_indent;
  m_justification = copy.m_justification;
  return *this;
}

// A null value clears the style's own setting, which lets the parent's show again; that differs
// from setting 0. Lengths arrive in 1/40 pt, so a cell spacing of 60 is stored as 1.5 pt.
bool SimpleTableStyle::SetProperty(UInt16 id, const PropertyValue& value) {
  const bool none = value.kind == PropertyValue::eNull;
  switch (id) {
    case PropertyKey::kBaseName:
      SetBaseName(value.kind == PropertyValue::eText ? StringRef(value.data, value.length) : StringRef());
      return true;
    case 74:
      if (none) {
        ClearHorizontalJustification();
      } else {
        SetHorizontalJustification(static_cast<UInt8>(PropertyToUInt32(value)));
      }
      return true;
    case 84:
      if (none) {
        ClearCellSpacing();
      } else {
        SetCellSpacing(PropertyToInt32(value) * 0.025);
      }
      return true;
    case 141:
      if (none) {
        ClearIndent();
      } else {
        SetIndent(PropertyToInt32(value) * 0.025);
      }
      return true;
    // Clears the inner border yet answers false, as for an id not handled here; the border's own
    // properties are reached through GetPropertyObject.
    case 82: ClearInnerBorder(0); return false;
    case 83: ClearInnerBorder(1); return false;
    default: return false;
  }
}

// Asking for the object is already an edit: the getters mark the borders as set, so from then on
// they hide those of the parent style.
iSettableProperties* SimpleTableStyle::GetPropertyObject(UInt16 id, Int32) {
  switch (id) {
    case PropertyKey::kBorders: return &GetMutableBoxBorder();
    case 82: return &GetMutableInnerBorder(0);
    case 83: return &GetMutableInnerBorder(1);
    default: return nullptr;
  }
}

SimpleBoxBorder& SimpleTableStyle::GetMutableBoxBorder() {
  // All four sides count as set from here on, even if the caller then changes only one. Use
  // GetMutableBorder where the other sides should still come from the parent.
  m_set |= kLeftSet | kRightSet | kTopSet | kBottomSet;
  if (!m_box) m_box = std::make_unique<SimpleBoxBorder>();
  return *m_box;
}

// The style's own side comes first, then the chain of parents; null means that no style on the way
// sets it. The chain must not contain a loop, as the walk ends only at a style without a parent.
const SimpleBorder* SimpleTableStyle::GetBorder(Int32 side) const {
  if (HasBorder(side)) return m_box ? &m_box->GetBorder(side) : nullptr;
  return m_parent != nullptr ? m_parent->GetBorder(side) : nullptr;
}

SimpleBorder& SimpleTableStyle::GetMutableBorder(Int32 side) {
  // Marks this side alone, so the other three still come from the parent even though the box now
  // holds objects for them.
  m_set |= SideBit(side);
  if (!m_box) m_box = std::make_unique<SimpleBoxBorder>();
  return m_box->GetBorder(side);
}

// Index 0 is the line between rows and 1 the line between columns, as the border lookup further
// down uses them. The mask keeps the array access within its two entries.
const SimpleBorder* SimpleTableStyle::GetInnerBorder(Int32 i) const {
  if (HasInnerBorder(i)) return &m_inner[i & 1];
  return m_parent != nullptr ? m_parent->GetInnerBorder(i) : nullptr;
}

SimpleBorder& SimpleTableStyle::GetMutableInnerBorder(Int32 i) {
  m_set |= InnerBit(i);
  return m_inner[i & 1];
}

// Takes over only what the other style sets itself, not what it inherits. Sides it leaves open are
// cleared here too, so they fall back to this style's own parent.
void SimpleTableStyle::AssignBorders(const SimpleTableStyle& other) {
  for (Int32 side = 0; side < 4; ++side) {
    if (other.HasBorder(side) && other.m_box) {
      SetBorder(side, other.m_box->GetBorder(side));
    } else {
      ClearBorder(side);
    }
  }
  for (Int32 i = 0; i < 2; ++i) {
    if (other.HasInnerBorder(i)) {
      SetInnerBorder(i, other.m_inner[i]);
    } else {
      ClearInnerBorder(i);
    }
  }
}

// Parent and base name stay as they are, so the result may still look different from `other` under
// another parent. CopyProperties carries the base name over separately.
void SimpleTableStyle::Assign(const SimpleTableStyle& other) {
  AssignBorders(other);
  if (other.HasCellSpacing()) SetCellSpacing(other.m_cell_spacing); else ClearCellSpacing();
  if (other.HasIndent()) SetIndent(other.m_indent); else ClearIndent();
  if (other.HasHorizontalJustification()) SetHorizontalJustification(other.m_justification);
  else ClearHorizontalJustification();
}

double SimpleTableStyle::CellSpacing() const {
  if (HasCellSpacing()) return m_cell_spacing;
  return m_parent != nullptr ? m_parent->CellSpacing() : 0;
}

double SimpleTableStyle::Indent() const {
  if (HasIndent()) return m_indent;
  return m_parent != nullptr ? m_parent->Indent() : 0;
}

UInt8 SimpleTableStyle::HorizontalJustification() const {
  if (HasHorizontalJustification()) return m_justification;
  // Without a setting anywhere in the chain the answer is 1, whereas spacing and indent fall back
  // to 0.
  return m_parent != nullptr ? m_parent->HorizontalJustification() : 1;
}

// Writes the style's own settings, not inherited ones. With bit 0 of the flags, unset entries are
// written as null, which SetProperty reads back as cleared; without it they are left out. Lengths
// go out in 1/40 pt.
void SimpleTableStyle::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  const bool all = (flags & 1) != 0;
  static const UInt16 kSideKeys[4] = {PropertyKey::kLeft, PropertyKey::kUp, PropertyKey::kRight, PropertyKey::kDown};
  w.StartObject(GetPropertyName(PropertyKey::kBorders));
  for (Int32 side = 0; side < 4; ++side) {
    if (HasBorder(side) && m_box) {
      w.StartObject(GetPropertyName(kSideKeys[side]));
      m_box->GetBorder(side).SerializeProperties(w, all);
      w.EndObject();
    } else if (all) {
      w.PutNull(GetPropertyName(kSideKeys[side]));
    }
  }
  w.EndObject();
  for (Int32 i = 0; i < 2; ++i) {
    // The property keys 82 and 83 follow the index of the inner borders, 0 and 1.
    const StringRef key = GetPropertyName(static_cast<UInt16>(82 + i));
    if (HasInnerBorder(i)) {
      w.StartObject(key);
      m_inner[i].SerializeProperties(w, all);
      w.EndObject();
    } else if (all) {
      w.PutNull(key);
    }
  }
  if (!m_base_name.empty() || all)
    w.Put(GetPropertyName(PropertyKey::kBaseName), StringRef(m_base_name.data(), static_cast<UInt32>(m_base_name.size())));
  if (HasCellSpacing()) w.Put(GetPropertyName(84), PointsToUnits(m_cell_spacing));
  else if (all) w.PutNull(GetPropertyName(84));
  if (HasIndent()) w.Put(GetPropertyName(141), PointsToUnits(m_indent));
  else if (all) w.PutNull(GetPropertyName(141));
  if (HasHorizontalJustification()) w.Put(GetPropertyName(74), static_cast<Int32>(m_justification));
  else if (all) w.PutNull(GetPropertyName(74));
}

// ---- The table ----------------------------------------------------------------

SimpleTable::SimpleTable(iContentNode* parent, SimpleFlowDocument* doc) : iContentNode(parent, doc) {
  // Rows without a style of their own read through this one to the table's style. The pointer
  // refers to a member of the same table, so it lives as long as its user.
  m_default_row_style.SetParent(&m_style);
  if (doc != nullptr) m_number = doc->NextUniqueId();
}

SimpleTable::~SimpleTable() {
  // The default row and cell are no children: they go with the table.
  SimpleFlowDocument::DestroyElement(m_default_cell);
  // The row goes after its cell, because the cell was created with this row as its parent.
  SimpleFlowDocument::DestroyElement(m_default_row);
}

// Creates the row but neither links it as a child nor enters it in m_rows. The caller must do
// both, or destroy the row if linking fails.
SimpleTableRow* SimpleTable::NewRow(Int32 index) { return m_doc->New<SimpleTableRow>(this, m_doc, index); }

// Grows the grid and leaves the row list alone, so the grid can be taller than the table. Code
// that means real rows must therefore also check against NumRows().
void SimpleTable::EnsureGridRows(UInt32 rows) {
  if (m_cells.NumRows() < rows) m_cells.Resize(m_cells.NumColumns(), rows);
}

// New columns come in empty, free for PlaceCell, whereas SetNumColumns fills them with the default
// cell. Resizing the grid first means a refused size leaves the widths unchanged.
void SimpleTable::GrowColumns(UInt32 cols) {
  if (cols <= m_cells.NumColumns()) return;
  if (cols > kMaxTableColumns) TooLarge("a table has at most 16384 columns");
  m_cells.Resize(cols, m_cells.NumRows());
  m_sizes_x.resize(cols);
}

// Overwrites whatever the half-open range held, so it is meant for positions without a cell. Every
// entry points to the same shared cell.
void SimpleTable::FillDefault(UInt32 x0, UInt32 x1, UInt32 y0, UInt32 y1) {
  if (x0 >= x1 || y0 >= y1) return;
  SimpleTableCell* def = DefaultCell();
  for (UInt32 y = y0; y < y1; ++y)
    for (UInt32 x = x0; x < x1; ++x) m_cells.At(x, y) = CellEntry{Valid | CellFlags::DefaultCell, def};
}

// Made on first need, in a row that is in neither the child list nor m_rows. As it stands for many
// positions at once, it has no column or row of its own, and callers compare against it before
// they use or change a cell's position.
SimpleTableCell* SimpleTable::DefaultCell() {
  if (m_default_cell == nullptr) {
    if (m_default_row == nullptr) m_default_row = NewRow(0);
    m_default_cell = m_doc->New<SimpleTableCell>(m_default_row, m_doc);
  }
  return m_default_cell;
}

// Mode 0 places by index, with -1 for the end; mode 1 places before the sibling and mode 2 after
// it. The result is null when the sibling is not found or the place lies outside the table.
SimpleTableRow* SimpleTable::AddRow(Int32 mode, Where where) {
  const UInt32 r = NumRows();
  Int64 t = 0;
  bool append = false;
  if (mode == 0 && where.sibling == nullptr && where.index == -1) {
    append = true;
  } else if (mode == 0 && where.sibling == nullptr) {
    // Negative indexes count back from the end: with 3 children, -2 gives 3 - 2 + 1 = 2, the place
    // before the last row.
    t = where.index < 0 ? static_cast<Int64>(CountChildren()) + where.index + 1 : where.index;
  } else if (mode == 1 || mode == 2) {
    // A row of the row list knows its place in the grid, without a count
    // of the children.
    const auto* sibling = static_cast<const iContentElement*>(where.sibling);
    Int32 i = -1;
    if (IsA(sibling, ElementKind::kTableRow)) {
      const auto* row = static_cast<const SimpleTableRow*>(sibling);
      const Int32 k = row->GetIndex();
      // The recorded index is trusted only if that slot of this table really holds the row;
      // otherwise the search through the children decides.
      if (row->GetParent() == this && k >= 0 && static_cast<UInt32>(k) < r && m_rows[static_cast<size_t>(k)] == row)
        i = k;
    }
    if (i < 0) i = IndexOf(sibling);
    if (i < 0) return nullptr;
    t = mode == 1 ? i : i + 1;
  }
  // A place right after the last row is treated as an append, so that open vertical merges are
  // carried on there too.
  if (!append && t == static_cast<Int64>(r)) append = true;
  if (!append) {
    if (t < 0 || t > static_cast<Int64>(r)) return nullptr;
    const UInt32 at = static_cast<UInt32>(t);
    // The grid slot is opened before the row is linked, and m_rows holds null in it until linking
    // has worked. RenumberRows skips such a slot.
    InsertGridRows(at, 1);
    SimpleTableRow* row = NewRow(static_cast<Int32>(at));
    iContentElement* placed = mode == 2 ? InsertChild(row, 2, where) : InsertChildAt(row, static_cast<Int32>(at));
    if (placed == nullptr) {
      // Undo: the slot still holds null, so the lists only have to close up again, and no merge
      // needs repair because nothing was placed in it.
      SimpleFlowDocument::DestroyElement(row);
      DeleteRows(at, 1, false);
      return nullptr;
    }
    m_rows[at] = row;
    return row;
  }
  // Keeps the grid at least one row taller than the row list once this row is in: the first row,
  // with r = 0, makes a grid of 2 rows.
  if (r + 2 >= m_cells.NumRows()) EnsureGridRows(r + 2);
  if (r > 0) {
    TABLE_CHECK(m_cells.NumRows() > m_rows.size(), "(m_cell_array.NumRows() > m_rows.size())",
                "m_cell_array.NumRows() > m_rows.size()");
    for (UInt32 x = 0; x < m_cells.NumColumns(); ++x) {
      const CellEntry& above = m_cells.At(x, r - 1);
      // An open merge takes its columns in the new row before any cell is placed, so
      // FirstFreeColumn passes over them. VStart is dropped because the merge began further up.
      // The grid already has its size, so the reference to the row above stays valid.
      if ((above.m_status & VOngoing) != 0) m_cells.At(x, r) = CellEntry{above.m_status & ~VStart, above.m_cell};
    }
  }
  SimpleTableRow* row = NewRow(static_cast<Int32>(r));
  AppendChild(row);
  m_rows.push_back(row);
  // -1 stands for no height of its own; RowHeightUnits then gives the table's default.
  m_sizes_y.push_back(-1);
  return row;
}

// Opens the same number of slots in the grid, the row list and the heights. Each position is
// clamped to its own list, since the lists can differ in length. The caller must fill the null row
// slots.
void SimpleTable::InsertGridRows(UInt32 at, UInt32 count) {
  if (count == 0) return;
  const size_t pos = std::min<size_t>(at, m_rows.size());
  m_cells.InsertRows(std::min(at, m_cells.NumRows()), count);
  m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(pos), count, nullptr);
  m_sizes_y.insert(m_sizes_y.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at, m_sizes_y.size())), count, 0);
  // Rows before `at` keep their numbers and the new slots have no row yet, so only the rows pushed
  // down are renumbered.
  RenumberRows(at + count);
}

// Brings the indexes stored in rows and cells back in line with the lists; needed after every
// shift, since lookups start from those stored numbers.
void SimpleTable::RenumberRows(UInt32 start) {
  for (UInt32 i = start; i < NumRows(); ++i) {
    if (m_rows[i] != nullptr) m_rows[i]->SetIndex(static_cast<Int32>(i));
    if (i >= m_cells.NumRows()) continue;
    for (UInt32 x = 0; x < m_cells.NumColumns(); ++x) {
      const CellEntry& e = m_cells.At(x, i);
      // Only the top-left entry of a merged cell may set its row. Without this test, a cell over
      // rows 2 to 4 would end up with row 4, the last one visited.
      const bool anchor = ((e.m_status & HMerged) == 0 || (e.m_status & HStart) != 0) &&
                          ((e.m_status & VMerged) == 0 || (e.m_status & VStart) != 0);
      if (e.m_status != 0 && anchor && e.m_cell != nullptr && e.m_cell != m_default_cell) e.m_cell->SetRow(i);
    }
  }
}

// Shrinking cuts off the columns and their widths. Growing fills the new positions with the
// default cell in every grid row, spare rows included.
void SimpleTable::SetNumColumns(UInt32 n) {
  if (n > kMaxTableColumns) TooLarge("a table has at most 16384 columns");
  const UInt32 old = m_cells.NumColumns();
  m_cells.Resize(n, m_cells.NumRows());
  m_sizes_x.resize(n);
  if (n > old) FillDefault(old, n, 0, m_cells.NumRows());
}

// Only ever grows the table; a smaller number is ignored.
void SimpleTable::SetNumRows(UInt32 n) {
  if (n <= NumRows()) return;
  // Checked before the first row is added, so a request that is too large fails without leaving
  // the table half grown. The 2 extra rows allow for the spare room that AddRow keeps.
  if (m_cells.NumColumns() != 0 &&
      static_cast<UInt64>(m_cells.NumColumns()) * (static_cast<UInt64>(n) + 2) > GetMaxTableGridEntries())
    TooLarge("the table's grid is too large");
  const UInt32 before = m_cells.NumRows();
  while (NumRows() < n) AddRow(0, Where(-1));
  FillDefault(0, m_cells.NumColumns(), before, m_cells.NumRows());
}

// Looks up without creating: the result can be the shared default cell, which must not be edited,
// or null outside the table and at an empty position. Both row counts are checked because grid and
// row list can differ in height.
SimpleTableCell* SimpleTable::ConstCell(UInt32 x, UInt32 y) const {
  if (x >= m_cells.NumColumns() || y >= NumRows() || y >= m_cells.NumRows()) return nullptr;
  const CellEntry& e = m_cells.At(x, y);
  return e.m_status != 0 ? e.m_cell : nullptr;
}

// The access for editing. A default position gets its own cell here, because a change to the
// shared one would show at every other default position; real cells and null are returned as they
// are.
SimpleTableCell* SimpleTable::Cell(UInt32 x, UInt32 y) {
  SimpleTableCell* c = ConstCell(x, y);
  if (c == nullptr || (m_cells.At(x, y).m_status & CellFlags::DefaultCell) == 0) return c;
  SimpleTableRow* row = m_rows[y];
  if (row == nullptr) return nullptr;
  auto* cell = m_doc->New<SimpleTableCell>(row, m_doc);
  cell->SetColumn(x);
  cell->SetRow(y);
  CellEntry& e = m_cells.At(x, y);
  e.m_cell = cell;
  // Only the default mark goes; Valid and the other flags stay, so the position remains occupied.
  e.m_status &= ~CellFlags::DefaultCell;
  row->AppendChild(cell);
  return cell;
}

// Columns taken by a merge from above are not free, as AddRow has already marked them. For a full
// row the answer is the column count, where PlaceCell then widens the grid.
UInt32 SimpleTable::FirstFreeColumn(UInt32 row) const {
  if (row >= m_cells.NumRows()) return 0;
  for (UInt32 x = 0; x < m_cells.NumColumns(); ++x)
    if (m_cells.At(x, row).m_status == 0) return x;
  return m_cells.NumColumns();
}

// `extra` counts the columns beyond the first: first 1 with extra 2 fills columns 1 to 3, the
// first with HStart, the last with HEnd and all three with HMerged. The row must already have its
// index.
void SimpleTable::PlaceCell(SimpleTableRow* row, UInt32 first, SimpleTableCell* cell, UInt32 extra) {
  const UInt32 y = static_cast<UInt32>(row->GetIndex());
  const bool is_default = cell == m_default_cell;
  // Summed in 64 bits, so a huge span from the input cannot wrap around to a small column number.
  if (static_cast<UInt64>(first) + extra + 1 > kMaxTableColumns) TooLarge("a table has at most 16384 columns");
  GrowColumns(first + extra + 1);
  EnsureGridRows(y + 1);
  // The shared default cell stands at many positions and keeps none.
  if (!is_default) {
    cell->SetColumn(first);
    cell->SetRow(y);
  }
  for (UInt32 x = first; x <= first + extra; ++x) {
    CellEntry& e = m_cells.At(x, y);
    // Only these two bits are replaced; flags of a vertical merge already on the entry survive.
    e.m_status &= ~(Valid | CellFlags::DefaultCell);
    e.m_status |= Valid | (extra > 0 ? HMerged : 0u) | (is_default ? CellFlags::DefaultCell : 0u);
    if (extra > 0 && x == first) e.m_status |= HStart;
    if (extra > 0 && x == first + extra) e.m_status |= HEnd;
    e.m_cell = cell;
  }
}

// Column widths gather the strongest wish among their cells: a percentage beats points, and within
// one kind the larger value wins. After 100 pt, 20% and 150 pt in that order the column holds 20%.
void SimpleTable::RegisterCellWidth(SimpleTableCell* cell, UInt32 span, WidthSpec spec) {
  if (cell == nullptr || cell == m_default_cell || spec.kind == 0) return;
  if (!std::isfinite(spec.value)) return;
  if (span > 1) {
    // A merged cell's width belongs to no single column, so it is kept by cell; a later call for
    // the same cell replaces it.
    m_merged_widths[cell] = spec;
    return;
  }
  const UInt32 c = cell->GetColumn();
  if (c >= m_sizes_x.size()) return;
  WidthSpec& col = m_sizes_x[c];
  if (col.kind == 0) {
    col = spec;
  } else if (col.kind == 1) {
    if (spec.kind == 1 && spec.value > col.value) col = spec;
  } else if (col.kind == 2) {
    if (spec.kind == 1) col = spec;
    else if (spec.kind == 2 && spec.value > col.value) col = spec;
  }
}

WidthSpec SimpleTable::MergedCellWidth(const SimpleTableCell* cell) const {
  auto it = m_merged_widths.find(cell);
  return it != m_merged_widths.end() ? it->second : WidthSpec();
}

// Finds where a new cell belongs among the row's children: after the nearest real cell to its
// left, given as mode 2 with that cell, or at the front, given as mode 0 with index 0.
void SimpleTable::FindCellInsertPlace(UInt32 row, UInt32 column, Int32& mode, Where& where) const {
  mode = 0;
  where = Where(0);
  if (row >= m_cells.NumRows()) return;
  // Begins one column left of `column`; the decrement inside the condition lets the unsigned
  // counter reach 0 without wrapping.
  for (UInt32 x = std::min(column, m_cells.NumColumns()); x-- > 0;) {
    const CellEntry& e = m_cells.At(x, row);
    if (e.m_cell == nullptr || e.m_cell == m_default_cell) continue;
    if ((e.m_status & VMerged) == 0 || (e.m_status & VStart) != 0) {
      // A cell whose parent is another row cannot serve as a sibling in this one.
      if (e.m_cell->GetParent() != m_rows[row]) continue;
      mode = 2;
      where = Where(static_cast<const iConstElement*>(e.m_cell));
      return;
    }
  }
}

// Strict about the index and in points, whereas RowHeightUnits answers any index, in 1/40 pt.
double SimpleTable::RowHeight(UInt32 row_index) const {
  TABLE_CHECK(row_index < m_sizes_y.size(), "(row_index < m_sizes_y.size())", "Cannot get row height. Outside of range");
  return RowHeightUnits(row_index) * 0.025;
}

Int32 SimpleTable::RowHeightUnits(UInt32 row_index) const {
  if (row_index >= m_sizes_y.size()) return std::max(0, m_default_row_height);
  // A negative entry means that the row has no height of its own.
  const Int32 h = m_sizes_y[row_index];
  return h < 0 ? m_default_row_height : h;
}

void SimpleTable::SetRowHeight(UInt32 row_index, Int32 height) {
  if (row_index >= m_sizes_y.size()) {
    if (static_cast<UInt64>(row_index) + 1 > GetMaxTableGridEntries()) TooLarge("the table's grid is too large");
    // Rows skipped on the way to this one get -1 and so keep the default height.
    m_sizes_y.resize(static_cast<size_t>(row_index) + 1, -1);
  }
  m_sizes_y[row_index] = height;
}

// Rounds the running edges, not the single widths, so that rounding errors do not add up. 100 pt
// over 3 columns gives edges at 1333, 2667 and 4000 units, hence widths of 1333, 1334 and 1333,
// exactly 100 pt together. A count of 0 changes nothing.
void SimpleTable::DistributeColumns(double total, UInt32 first, UInt32 count) {
  TABLE_CHECK(first < m_sizes_x.size(), "(first_column_index < m_sizes_x.size())", "column index out of range");
  TABLE_CHECK(static_cast<UInt64>(first) + count <= m_sizes_x.size(),
              "(first_column_index + num_columns <= m_sizes_x.size())", "too many columns specified");
  Int32 prev = 0;
  for (UInt32 i = 1; i <= count; ++i) {
    const Int32 c = RoundToInt32(total / count * i * 40);
    m_sizes_x[first + i - 1] = WidthSpec{2, (static_cast<Int64>(c) - prev) * 0.025};
    prev = c;
  }
}

// The same edge rounding, stored directly in units: 10 pt over 3 rows gives 133, 134 and 133,
// together 400.
void SimpleTable::DistributeRows(double total, UInt32 first, UInt32 count) {
  TABLE_CHECK(first < m_sizes_y.size(), "(first_row_index < m_sizes_y.size())", "row index out of range");
  TABLE_CHECK(static_cast<UInt64>(first) + count <= m_sizes_y.size(), "(first_row_index + num_rows <= m_sizes_y.size())",
              "too many rows specified");
  Int32 prev = 0;
  for (UInt32 i = 1; i <= count; ++i) {
    const Int32 c = RoundToInt32(total / count * i * 40);
    m_sizes_y[first + i - 1] = c - prev;
    prev = c;
  }
}

void SimpleTable::SetColumnWidth(UInt32 column_index, WidthSpec spec) {
  TABLE_CHECK(column_index < m_sizes_x.size(), "(column_index < m_sizes_x.size())",
              "Cannot set column width Outside of range");
  m_sizes_x[column_index] = spec;
}

WidthSpec SimpleTable::ColumnWidth(UInt32 column_index) const {
  TABLE_CHECK(column_index < m_sizes_x.size(), "(column_index < m_sizes_x.size())",
              "Cannot get column width. Outside of range");
  return m_sizes_x[column_index];
}

// Reading creates nothing: a row without its own style shares the default row style.
const SimpleTableStyle& SimpleTable::RowStyle(const SimpleTableRow* row) const {
  auto it = m_row_styles.find(row);
  return it != m_row_styles.end() ? *it->second : m_default_row_style;
}

SimpleTableStyle& SimpleTable::GetOrCreateRowStyle(const SimpleTableRow* row) {
  std::unique_ptr<SimpleTableStyle>& s = m_row_styles[row];
  if (!s) {
    s = std::make_unique<SimpleTableStyle>();
    // The parent is the table's style, not the default row style, so a row that gets its own style
    // no longer sees what is set on the default one.
    s->SetParent(&m_style);
  }
  return *s;
}

// Later styles take precedence over earlier ones where ranges overlap. The returned pointer stays
// valid while more are added, because each style is allocated on its own and the list only holds
// the pointers.
SimpleTableStyle* SimpleTable::CreateDefaultRangeStyle(const TableRange2D& range) {
  auto r = std::make_unique<RangeStyle>();
  r->id = static_cast<UInt32>(m_range_styles.size());
  r->left = static_cast<Int32>(std::min<UInt32>(range.X().index, 0x7FFFFFFF));
  r->top = static_cast<Int32>(std::min<UInt32>(range.Y().index, 0x7FFFFFFF));
  // The sizes are stored signed; a size of 0xFFFFFFFF, for instance, is cut to 0x7FFFFFFF instead
  // of turning negative.
  r->width = static_cast<Int32>(std::min<UInt32>(range.X().size, 0x7FFFFFFF));
  r->height = static_cast<Int32>(std::min<UInt32>(range.Y().size, 0x7FFFFFFF));
  m_range_styles.push_back(std::move(r));
  return &m_range_styles.back()->style;
}

bool SimpleTable::GetDefaultRangeStyle(UInt32 index, TableRange2D& range, SimpleTableStyle*& style) {
  // On false, both output arguments are left untouched.
  if (index >= m_range_styles.size()) return false;
  const RangeStyle& r = *m_range_styles[index];
  range = TableRange2D(static_cast<UInt32>(r.left), static_cast<UInt32>(r.width), static_cast<UInt32>(r.top),
                       static_cast<UInt32>(r.height));
  style = &m_range_styles[index]->style;
  return true;
}

// Newest first, so callers that stop at the first fitting style let the most recent one win.
std::vector<const RangeStyle*> SimpleTable::RangeStylesAt(UInt32 x, UInt32 y) const {
  std::vector<const RangeStyle*> out;
  for (auto it = m_range_styles.rbegin(); it != m_range_styles.rend(); ++it)
    if ((*it)->Covers(x, y)) out.push_back(it->get());
  return out;
}

std::string SimpleTable::TablePlaceholder() const { return "<<Table::" + std::to_string(m_number) + ">>"; }

// Copies settings of the table as a whole; rows, cells, column widths and row styles stay behind.
// The other table's range styles are added after those already here, so they win where they
// overlap.
void SimpleTable::CopyProperties(const SimpleTable& other) {
  m_preferred_width = other.m_preferred_width;
  m_default_row_height = other.m_default_row_height;
  m_default_column_width = other.m_default_column_width;
  m_space_before = other.m_space_before;
  m_space_after = other.m_space_after;
  m_rtl = other.m_rtl;
  m_auto_layout = other.m_auto_layout;
  m_background = other.m_background;
  m_style.Assign(other.m_style);
  m_style.SetBaseName(StringRef(other.m_style.BaseName().data(), static_cast<UInt32>(other.m_style.BaseName().size())));
  for (const auto& r : other.m_range_styles) {
    SimpleTableStyle* s = CreateDefaultRangeStyle(TableRange2D(static_cast<UInt32>(r->left), static_cast<UInt32>(r->width),
                                                               static_cast<UInt32>(r->top), static_cast<UInt32>(r->height)));
    s->Assign(r->style);
  }
}

// ---- Borders of positions ------------------------------------------------------

Int32 SimpleTable::ResolveBorderConflict(const iBorder& a, const iBorder& b) {
  // Returns 0 when `a` wins, 1 when `b` wins and 2 when nothing tells them apart. Thickness counts
  // together with style: weight 3 at thickness 20 gives 60 and loses to weight 10 at thickness 10,
  // which gives 100.
  auto weight = [](const iBorder& x) {
    const UInt64 w = static_cast<UInt64>(StyleWeight(x.GetStyle())) * static_cast<UInt32>(std::max(0, x.GetThickness()));
    // A border without thickness still weighs 1, so two such borders go on to the colour
    // comparison.
    return w == 0 ? UInt64{1} : w;
  };
  const UInt64 wa = weight(a), wb = weight(b);
  if (wa != wb) return wa > wb ? 0 : 1;
  // Equal weights are settled by colour, the darker one winning, in three steps: red + blue +
  // twice green, then blue + twice green, then green. Pure red and pure blue tie at 255 in the
  // first step; in the second, red has 0 against 255 and wins. Alpha plays no part.
  auto channels = [](UInt32 argb, Int32 k) {
    const UInt32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, bl = argb & 0xFF;
    return k == 0 ? r + bl + 2 * g : k == 1 ? bl + 2 * g : g;
  };
  for (Int32 k = 0; k < 3; ++k) {
    const UInt32 ca = channels(a.GetColor(), k), cb = channels(b.GetColor(), k);
    if (ca != cb) return ca < cb ? 0 : 1;
  }
  return 2;
}

// On the rim of a range the range's outer border counts, inside it the inner one. For a range over
// columns 2 to 4, the left side of column 2 takes border 0 and that of column 3 takes inner border
// 1.
const SimpleBorder& SimpleTable::RangeBorder(UInt32 x, UInt32 y, Int32 side) const {
  for (const RangeStyle* r : RangeStylesAt(x, y)) {
    const SimpleBorder* b = nullptr;
    switch (side) {
      case 0: b = static_cast<Int64>(x) == r->left ? r->style.GetBorder(0) : r->style.GetInnerBorder(1); break;
      case 1: b = static_cast<Int64>(y) == r->top ? r->style.GetBorder(1) : r->style.GetInnerBorder(0); break;
      case 2:
        // Added in 64 bits, because left plus a width cut to 0x7FFFFFFF can exceed 32 bits.
        b = static_cast<Int64>(x) + 1 == static_cast<Int64>(r->left) + r->width ? r->style.GetBorder(2)
                                                                                   : r->style.GetInnerBorder(1);
        break;
      default:
        b = static_cast<Int64>(y) + 1 == static_cast<Int64>(r->top) + r->height ? r->style.GetBorder(3)
                                                                                  : r->style.GetInnerBorder(0);
        break;
    }
    // A border without thickness does not end the search, so an older range below can still show
    // through.
    if (b != nullptr && b->GetThickness() > 0) return *b;
  }
  return EmptyBorder();
}

const SimpleBorder& SimpleTable::ResolveEdgeBorder(UInt32 x, UInt32 y, Int32 side, bool& is_outer) const {
  side &= 3;
  // is_outer goes both ways: a caller that passes true forces the outer border, and one that
  // passes false gets the computed answer back. Sides are 0 left, 1 top, 2 right and 3 bottom.
  if (!is_outer) {
    auto spacer = [this](UInt32 cx, UInt32 cy) {
      const SimpleTableCell* c = ConstCell(cx, cy);
      return c != nullptr && c->IsSpacer();
    };
    const UInt32 cols = NumColumns();
    if (side == 0) {
      // Spacer cells do not count as neighbours. In a row of a spacer, A and B, the left side of A
      // is an outer edge although A stands in column 1.
      is_outer = true;
      for (UInt32 i = 0; i < x && is_outer; ++i) is_outer = spacer(i, y);
    } else if (side == 1) {
      is_outer = y == 0;
    } else if (side == 2) {
      is_outer = true;
      for (UInt32 i = x + 1; i < cols && is_outer; ++i) is_outer = spacer(i, y);
    } else {
      is_outer = NumRows() == 0 || y + 1 >= NumRows();
    }
  }
  const SimpleTableCell* k = ConstCell(x, y);
  // A spacer or a hidden side ends the search, so no style can bring the border back.
  if (k != nullptr && (k->IsSpacer() || k->IsBorderHidden(side))) return EmptyBorder();
  if (k != nullptr) {
    if (const SimpleBorder* own = k->OwnBorder(side)) return *own;
  }
  // Range styles reach only positions without a real cell; a cell of its own goes straight on to
  // the row style.
  if (k == nullptr || k == m_default_cell) {
    const SimpleBorder& r = RangeBorder(x, y, side);
    if (r.GetThickness() > 0) return r;
  }
  const SimpleTableRow* row = Row(y);
  const SimpleTableStyle& style = row != nullptr ? RowStyle(row) : m_style;
  // Outer borders apply only to cells that touch the table's edge. With cell spacing, even the
  // outermost cells take the inner borders.
  if (style.CellSpacing() == 0 && is_outer) {
    const SimpleBorder* b = style.GetBorder(side);
    return b != nullptr ? *b : EmptyBorder();
  }
  // Left and right sides are lines between columns, inner border 1; top and bottom are lines
  // between rows, inner border 0.
  const SimpleBorder* inner = style.GetInnerBorder((side & 1) == 0 ? 1 : 0);
  return inner != nullptr ? *inner : EmptyBorder();
}

const SimpleBorder& SimpleTable::ResolveCellBorder(UInt32 x, UInt32 y, Int32 side, bool& is_outer,
                                                   bool resolve_conflict) const {
  side &= 3;
  const SimpleBorder& b = ResolveEdgeBorder(x, y, side, is_outer);
  if (is_outer) return b;
  // With spacing, neighbours do not share a line, so each keeps its own border and there is no
  // conflict to settle.
  if (m_style.CellSpacing() > 0) return b;
  static const Int32 kDx[4] = {-1, 0, 1, 0}, kDy[4] = {0, -1, 0, 1};
  const Int64 nx = static_cast<Int64>(x) + kDx[side], ny = static_cast<Int64>(y) + kDy[side];
  if (nx < 0 || ny < 0) return b;
  const SimpleTableCell* k = ConstCell(x, y);
  const SimpleTableCell* n = ConstCell(static_cast<UInt32>(nx), static_cast<UInt32>(ny));
  // A line between two positions of the same merged cell is not drawn. The default cell is left
  // out of this test, since neighbouring default positions share it without being merged.
  if (k != nullptr && k != m_default_cell && n == k) return EmptyBorder();
  if (!resolve_conflict) return b;
  bool outer = false;
  // The neighbour is asked for the side that faces this one: (side + 2) & 3 turns right, 2, into
  // left, 0. It gets its own flag, so the caller's is_outer keeps its value.
  const SimpleBorder& other = ResolveEdgeBorder(static_cast<UInt32>(nx), static_cast<UInt32>(ny), (side + 2) & 3, outer);
  // On a full tie the position keeps its own border.
  return ResolveBorderConflict(b, other) == 1 ? other : b;
}

// A cell's own box counts only if it paints something: a colour with some alpha, a gradient or an
// image. A real cell without one gets the empty box; only default positions go on to the range
// styles, newest first.
const SimpleBoxBorder& SimpleTable::CellBoxBorder(UInt32 x, UInt32 y) const {
  const SimpleTableCell* k = ConstCell(x, y);
  if (k == nullptr) return EmptyBoxBorder();
  auto has_background = [](const SimpleBoxBorder* b) {
    return b != nullptr && ((b->GetBackground() >> 24) != 0 || b->GetBackgroundGradient() != nullptr ||
                            b->GetBackgroundImage() != nullptr);
  };
  if (has_background(k->GetBorders())) return *k->GetBorders();
  if (k != m_default_cell) return EmptyBoxBorder();
  for (const RangeStyle* r : RangeStylesAt(x, y))
    if (has_background(r->style.GetBoxBorder())) return *r->style.GetBoxBorder();
  return EmptyBoxBorder();
}

bool SimpleTable::GetCellBackground(UInt32 x, UInt32 y, UInt32& argb, const Gradient*& gradient,
                                    const ImageFill*& image) const {
  const SimpleBoxBorder& b = CellBoxBorder(x, y);
  argb = b.GetBackground();
  gradient = b.GetBackgroundGradient();
  image = b.GetBackgroundImage();
  // The outputs are filled in either way; the result tells whether any of them paints.
  return (argb >> 24) != 0 || gradient != nullptr || image != nullptr;
}

// ---- Positional formatting -------------------------------------------------------

struct SimpleTable::PrototypeSet {
  // The prototypes are no children of the table, so this set destroys them when its last holder
  // lets go.
  SimplePositionalPrototypeCell* cells[kNumPositionalPrototypes] = {};
  ~PrototypeSet() {
    for (SimplePositionalPrototypeCell* c : cells) SimpleFlowDocument::DestroyElement(c);
  }
};

SimplePositionalPrototypeCell* SimpleTable::PositionalPrototype(Int32 index) {
  if (index < 0 || index >= kNumPositionalPrototypes) return nullptr;
  // All prototypes are made together on the first request, and the member is set only once the set
  // is complete. Until then ApplyPositionalPrototypes sees null and does nothing.
  if (m_prototypes == nullptr) {
    auto set = std::make_shared<PrototypeSet>();
    for (SimplePositionalPrototypeCell*& c : set->cells) {
      c = m_doc->New<SimplePositionalPrototypeCell>(m_doc, m_border_manager);
      c->SetStyleReference(GetStyleReference());
    }
    m_prototypes = std::move(set);
  }
  return m_prototypes->cells[index];
}

namespace {

// A cell's background colour: its box border's, else its plain one.
UInt32 CellBackgroundColour(const SimpleTableCell& cell) {
  // A colour with zero alpha counts as none, and 0 means no background at all; the test in
  // ApplyPositionalPrototypes relies on that.
  const SimpleBoxBorder* b = cell.GetBorders();
  if (b != nullptr && (b->GetBackground() >> 24) != 0) return b->GetBackground();
  return (cell.background_argb >> 24) != 0 ? cell.background_argb : 0;
}

}  // namespace

void SimpleTable::ApplyPositionalPrototypes() {
  // Writes the enabled prototypes' formatting into the real cells themselves. Cells created
  // afterwards do not get it until the method runs again.
  if (m_prototypes == nullptr) return;  // never asked for: nothing is enabled
  bool enabled[kNumPositionalPrototypes];
  const SimpleTableCell* parts[kNumPositionalPrototypes];
  for (Int32 i = 0; i < kNumPositionalPrototypes; ++i) {
    enabled[i] = m_prototypes->cells[i]->IsEnabled();
    parts[i] = m_prototypes->cells[i];
  }
  // The grid may keep a spare row beyond the last real one.
  const UInt32 cols = m_cells.NumColumns(), rows = std::min(NumRows(), m_cells.NumRows());
  if (cols == 0 || rows == 0) return;
  const UInt32 last_col = cols - 1, last_row = rows - 1;
  for (UInt32 r = 0; r < rows; ++r) {
    for (UInt32 c = 0; c < cols; ++c) {
      SimpleTableCell* cell = m_cells.At(c, r).m_cell;
      // Default positions are left out, because a change to their shared cell would show at all of
      // them.
      if (cell == nullptr || cell == m_default_cell) continue;
      // A merged cell takes the formatting of its top-left position only.
      if ((c > 0 && m_cells.At(c - 1, r).m_cell == cell) || (r > 0 && m_cells.At(c, r - 1).m_cell == cell)) continue;
      // A first or last row that has its own prototype enabled stays out of the banding.
      const bool row_banded = !((r == 0 && enabled[FirstRowPrototype]) || (r == last_row && enabled[LastRowPrototype]));
      const bool col_banded =
          !((c == 0 && enabled[FirstColumnPrototype]) || (c == last_col && enabled[LastColumnPrototype]));
      // Bands are counted from the first column that is not taken by the first-column prototype:
      // with it enabled, column 1 starts the first band, without it column 0 does. Rows work the
      // same way.
      const bool col_first_band = (c % 2 != 0) == enabled[FirstColumnPrototype];
      const bool row_first_band = (r % 2 != 0) == enabled[FirstRowPrototype];
      // The entries must stand in the order of the prototype indexes, because they are matched
      // with `enabled` and `parts` by position. In a table with one row, that row counts as the
      // first and not as the last; the same goes for a single column.
      bool at[kNumPositionalPrototypes] = {
          r == 0 && c == 0,
          r == 0 && c == last_col,
          r == last_row && c == 0,
          r == last_row && c == last_col,
          r == 0,
          r == last_row && r > 0,
          c == 0,
          c == last_col && c > 0,
          col_banded && !col_first_band,
          col_banded && col_first_band,
          row_banded && !row_first_band,
          row_banded && row_first_band,
          r > 0 && r < last_row && c > 0 && c < last_col,
      };
      // A prototype that is not enabled formats nothing.
      for (Int32 i = 0; i < kNumPositionalPrototypes; ++i) at[i] = at[i] && enabled[i];

      // Every source is read before the cell's border is edited: the
      // prototypes share the table's interned borders with the cells.
      CommitBorders();
      const SimpleTableCell* bg = PickConditionalPart<SimpleTableCell>(
          cell, at, parts, [](const SimpleTableCell& k) { return CellBackgroundColour(k) != 0; });
      // Stays 0 when the cell's own background won or no source has one.
      const UInt32 colour = bg != nullptr && bg != cell ? CellBackgroundColour(*bg) : 0;
      bool take[4] = {false, false, false, false};
      SimpleBorder sides[4];
      for (Int32 side = 0; side < 4; ++side) {
        const SimpleTableCell* src = PickConditionalPart<SimpleTableCell>(
            cell, at, parts, [side](const SimpleTableCell& k) { return k.OwnBorder(side) != nullptr; });
        // The cell's own border beats every prototype, so this side stays untouched.
        if (src == cell) continue;
        const SimpleBorder* from = src != nullptr ? src->OwnBorder(side) : nullptr;
        // A side without a source is still written, as empty, if the cell already has a border
        // object. A cell with neither is left without one.
        take[side] = from != nullptr || cell->GetBorders() != nullptr;
        sides[side].CopyFrom(from != nullptr ? *from : EmptyBorder());
      }
      if (bg != cell && (colour != 0 || cell->GetBorders() != nullptr)) cell->GetOrCreateBorders().SetBackground(colour);
      for (Int32 side = 0; side < 4; ++side)
        if (take[side]) cell->GetOrCreateBorders().GetBorder(side).CopyFrom(sides[side]);
    }
  }
}

// ---- Spans, merging and splitting ------------------------------------------------

TableRange SimpleTable::FindCellHorzRange(const SimpleTableCell* cell, UInt32 y) const {
  // Starts at the cell's recorded column and looks for the run around it, so a slightly outdated
  // column still works. A cell over columns 2 to 4 gives index 2 and size 3. A cell not found in
  // row `y` raises an exception; the shared default cell must not be passed in.
  const UInt32 cols = m_cells.NumColumns();
  TABLE_CHECK(y < m_cells.NumRows(), "(row_start > 0)", "row_start > 0");
  UInt32 x = std::min(cell->GetColumn(), cols == 0 ? 0 : cols - 1);
  while (x > 0 && x < cols && m_cells.At(x - 1, y).m_cell == cell) --x;
  while (x < cols && m_cells.At(x, y).m_cell != cell) ++x;
  TABLE_CHECK(x < cols, "(row_start > 0)", "row_start > 0");
  UInt32 end = x;
  while (end < cols && m_cells.At(end, y).m_cell == cell) ++end;
  return TableRange{x, end - x};
}

TableRange SimpleTable::FindCellVertRange(const SimpleTableCell* cell, UInt32 x) const {
  // The same search down column `x`, starting at the cell's recorded row.
  const UInt32 rows = m_cells.NumRows();
  TABLE_CHECK(x < m_cells.NumColumns(), "(row_start > 0)", "row_start > 0");
  UInt32 y = std::min(cell->GetRow(), rows == 0 ? 0 : rows - 1);
  while (y > 0 && y < rows && m_cells.At(x, y - 1).m_cell == cell) --y;
  while (y < rows && m_cells.At(x, y).m_cell != cell) ++y;
  TABLE_CHECK(y < rows, "(row_start > 0)", "row_start > 0");
  UInt32 end = y;
  while (end < rows && m_cells.At(x, end).m_cell == cell) ++end;
  return TableRange{y, end - y};
}

bool SimpleTable::CheckRangeEdges(const TableRange2D& range) const {
  // Every walk reads only positions inside the grid, and a walk that
  // overshoots its end answers false: a malformed merge from a converted
  // file is an ordinary failure, not an abort.
  const UInt32 x0 = range.X().index, x1 = range.X().End(), y0 = range.Y().index, y1 = range.Y().End();
  // The walks below read the grid directly, so the bounds must hold before the first of them.
  if (range.IsEmpty() || x1 > NumColumns() || y1 > m_cells.NumRows()) return false;
  // Empty and default positions count as 1 by 1. Measured like other cells, neighbouring default
  // positions would look like one large merged cell.
  auto span = [this](UInt32 x, UInt32 y, bool vertical, TableRange& out) {
    const SimpleTableCell* c = m_cells.At(x, y).m_cell;
    if (m_cells.At(x, y).m_status == 0 || c == nullptr) {
      out = TableRange{vertical ? y : x, 1};
      return true;
    }
    if (c == m_default_cell) {
      out = TableRange{vertical ? y : x, 1};
      return true;
    }
    out = vertical ? FindCellVertRange(c, x) : FindCellHorzRange(c, y);
    return out.size > 0;
  };
  TableRange h, v;
  // Only the rim is walked, since a cell that sticks out of the range must cross it. Along the
  // top, each cell must begin at y0 and end by x1: with x1 = 3, a cell over columns 2 and 3 ends
  // at 4 and fails. The test that h.End() lies beyond x also makes sure the loop moves on.
  for (UInt32 x = x0; x < x1;) {
    if (!span(x, y0, true, v) || v.index != y0 || !span(x, y0, false, h) || h.End() <= x) return false;
    x = h.End();
    if (x > x1) return false;
  }
  // Down the right edge, each cell must end exactly at x1.
  for (UInt32 y = y0; y < y1;) {
    if (!span(x1 - 1, y, false, h) || h.End() != x1 || !span(x1 - 1, y, true, v) || v.End() <= y) return false;
    y = v.End();
    if (y > y1) return false;
  }
  // Back along the bottom, where each cell must end at y1. The counter is signed and 64 bits wide
  // because it steps to x0 - 1, which is -1 for a range at column 0.
  for (Int64 x = static_cast<Int64>(x1) - 1; x >= static_cast<Int64>(x0);) {
    if (!span(static_cast<UInt32>(x), y1 - 1, true, v) || v.End() != y1) return false;
    if (!span(static_cast<UInt32>(x), y1 - 1, false, h)) return false;
    x = static_cast<Int64>(h.index) - 1;
    if (x + 1 < static_cast<Int64>(x0)) return false;
  }
  // Up the left edge, where each cell must begin at x0.
  for (Int64 y = static_cast<Int64>(y1) - 1; y >= static_cast<Int64>(y0);) {
    if (!span(x0, static_cast<UInt32>(y), false, h) || h.index != x0) return false;
    if (!span(x0, static_cast<UInt32>(y), true, v)) return false;
    y = static_cast<Int64>(v.index) - 1;
    if (y + 1 < static_cast<Int64>(y0)) return false;
  }
  return true;
}

// Corner cells that do not fit raise an exception, while a cell crossing the rim elsewhere gives
// false. Callers have to deal with both.
bool SimpleTable::DoPreMergeChecks(const TableRange2D& requested) const {
  const UInt32 xi = requested.X().index, yi = requested.Y().index;
  // The requested size is cut to the table. A start outside it gives 0 directly, since the
  // subtraction would wrap.
  const UInt32 xs = xi < NumColumns() ? std::min(requested.X().size, NumColumns() - xi) : 0;
  const UInt32 ys = yi < NumRows() ? std::min(requested.Y().size, NumRows() - yi) : 0;
  const TableRange2D range(xi, xs, yi, ys);
  const SimpleTableCell* top = ConstCell(xi, yi);
  if (top == nullptr) {
    const std::string msg = "Cannot find cell (" + std::to_string(xi) + ", " + std::to_string(yi) + ")";
    throw LayoutAssertException("(top_cell != 0)", __LINE__, kTableSource, KYV_FUNCTION, msg.c_str(), 0);
  }
  TABLE_CHECK(xs > 0 && ys > 0, "(range.X().Size() > 0 && range.Y().Size() >0)", "Merge range must be greater than 0");
  // The default cell has no range of its own, so it is taken as the single position it stands for
  // here.
  const TableRange2D current = top == m_default_cell ? TableRange2D(xi, 1, yi, 1) : top->GetRange2D();
  TABLE_CHECK(range.Contains(current), "(Contains(range, current_range))", "Merge range must fully contain the source cell");
  const SimpleTableCell* far = ConstCell(range.X().End() - 1, range.Y().End() - 1);
  const TableRange2D far_range = far == nullptr || far == m_default_cell
                                     ? TableRange2D(range.X().End() - 1, 1, range.Y().End() - 1, 1)
                                     : far->GetRange2D();
  TABLE_CHECK(range.X().End() == far_range.X().End() && range.Y().End() == far_range.Y().End(),
              "(range.X().Index() + range.X().Size() == far_range.X().Index() + far_range.X().Size() && "
              "range.Y().Index() + range.Y().Size() == far_range.Y().Index() + far_range.Y().Size())",
              "Merge range must end at the far limit of an existing cell");
  return CheckRangeEdges(range);
}

namespace {

void DeleteCellFrom(SimpleTable& t, TableCellArray& cells, SimpleTableCell* cell) {
  // The default cell must survive, as other positions still use it.
  if (cell == nullptr || t.IsDefaultCell(cell)) return;
  const TableRange2D r = cell->GetRange2D();
  for (UInt32 y = r.Y().index; y < r.Y().End() && y < cells.NumRows(); ++y)
    for (UInt32 x = r.X().index; x < r.X().End() && x < cells.NumColumns(); ++x)
      if (cells.At(x, y).m_cell == cell) cells.At(x, y) = CellEntry();
  t.ForgetCell(cell);
  if (iContentNode* row = cell->GetParent()) row->RemoveChild(cell);
}

// Marks the table as editing its own structure for the scope.
struct InternalEdit {
  // While the flag is up, BeforeChildUnlinked ignores unlinked rows. The destructor restores the
  // earlier value instead of false, so an inner scope does not end an outer one.
  explicit InternalEdit(bool& flag) : m_flag(flag), m_was(flag) { flag = true; }
  ~InternalEdit() { m_flag = m_was; }
  bool& m_flag;
  bool m_was;
};

}  // namespace

SimpleTableCell* SimpleTable::MergeCellsSkipChecks(const TableRange2D& range, WidthSpec width) {
  // The top-left cell survives and takes over the whole range; a default position gets a real cell
  // first. The other cells are removed, not joined into it.
  SimpleTableCell* cell = Cell(range.X().index, range.Y().index);
  TABLE_CHECK(cell != nullptr, "(simple_cell)", "simple_cell");
  InternalEdit edit(m_internal_edit);
  // A range that does not fit the grid merges nothing, and the cell is returned as it stands.
  if (range.IsEmpty() || range.X().End() > NumColumns() || range.Y().End() > m_cells.NumRows()) return cell;
  const UInt32 xs = range.X().size, ys = range.Y().size;
  for (UInt32 j = 0; j < ys; ++j) {
    const UInt32 y = range.Y().index + j;
    UInt32 row_part = Valid;
    // For 3 columns by 2 rows, the top-left entry gets VStart and HStart and the bottom-right one
    // VEnd and HEnd, all of them with VMerged and HMerged. A range one row high gets no vertical
    // flags at all.
    if (ys > 1) row_part |= VMerged | (j == 0 ? VStart : 0u) | (j + 1 == ys ? VEnd : 0u);
    for (UInt32 i = 0; i < xs; ++i) {
      const UInt32 x = range.X().index + i;
      UInt32 flags = row_part;
      if (xs > 1) flags |= HMerged | (i == 0 ? HStart : 0u) | (i + 1 == xs ? HEnd : 0u);
      CellEntry& e = m_cells.At(x, y);
      // Clears every position of the other cell, not just this one, so no entry is left pointing
      // to a removed cell.
      if (e.m_cell != nullptr && e.m_cell != cell) DeleteCellFrom(*this, m_cells, e.m_cell);
      m_cells.At(x, y) = CellEntry{flags, cell};
    }
  }
  cell->SetColumn(range.X().index);
  cell->SetRow(range.Y().index);
  RegisterCellWidth(cell, xs, width);
  return cell;
}

// The range decides the direction. One equal to the cell's present range, or one row high at the
// same width, or one column wide at the same height, splits the cell into single positions; other
// ranges merge. Cell and range must share their origin.
SimpleTableCell* SimpleTable::SplitOrMergeCells(SimpleTableCell* cell, const TableRange2D& range) {
  TABLE_CHECK(cell != nullptr && range.X().index == cell->GetColumn() && range.Y().index == cell->GetRow(),
              "(merge_range.X().Index() == source_cell.GetX() && merge_range.Y().Index() == source_cell.GetY())",
              "cell/range mismatch");
  const TableRange2D current = cell->GetRange2D();
  TABLE_CHECK(current.X().index == cell->GetColumn() && current.Y().index == cell->GetRow(),
              "(cell_range.X().Index() == source_cell.GetX() && cell_range.Y().Index() == source_cell.GetY())",
              "cell/range mismatch");
  const bool one_row_same_width = range.Y().size == 1 && range.X().size == current.X().size;
  const bool one_col_same_height = range.X().size == 1 && range.Y().size == current.Y().size;
  if (!(range == current) && !one_row_same_width && !one_col_same_height) {
    // A range that is empty or leaves the table changes nothing.
    if (range.IsEmpty() || range.X().End() > NumColumns() || range.Y().End() > NumRows()) return cell;
    return MergeCellsSkipChecks(range, WidthSpec());
  }
  if (current.X().size == 1 && current.Y().size == 1) return cell;
  InternalEdit edit(m_internal_edit);
  // Split the current range into single cells: the cell keeps the origin,
  // content-less copies take the other positions.
  for (UInt32 y = current.Y().index; y < current.Y().End(); ++y) {
    for (UInt32 x = current.X().index; x < current.X().End(); ++x) {
      CellEntry& e = m_cells.At(x, y);
      e.m_status = Valid;
      if (x == current.X().index && y == current.Y().index) continue;
      SimpleTableRow* row = Row(y);
      if (row == nullptr) {
        e = CellEntry();
        continue;
      }
      Int32 mode = 0;
      Where where;
      e.m_cell = nullptr;
      // Positions are filled from left to right, so the copy made for the column before is found
      // here and the children stay in column order.
      FindCellInsertPlace(y, x, mode, where);
      auto* copy = m_doc->New<SimpleTableCell>(row, m_doc);
      copy->CopyCellProperties(*cell);
      if (row->InsertChild(copy, mode, where) == nullptr) row->AppendChild(copy);
      copy->AddGroup();
      copy->SetColumn(x);
      copy->SetRow(y);
      // The position is written again through the grid after the insertion, not through the
      // reference taken before it.
      m_cells.At(x, y) = CellEntry{Valid, copy};
    }
  }
  ForgetCell(cell);
  return cell;
}

SimpleTableCell* SimpleTable::FinalizeVMergedCell(SimpleTableCell* cell) {
  // Closes a merge that AddRow has been carrying down; after this, rows appended later no longer
  // continue the cell.
  TABLE_CHECK(!m_rows.empty(), "(m_rows.size() >0)", "m_rows.size() >0");
  TABLE_CHECK(cell != nullptr, "(cell)", "cell");
  // The merge ends at the lowest row of the grid that the cell reaches.
  const UInt32 c = cell->GetColumn();
  if (c >= NumColumns()) return cell;
  UInt32 last = std::min<UInt32>(cell->GetRow(), m_cells.NumRows() == 0 ? 0 : m_cells.NumRows() - 1);
  // The spare grid row is no part of the table, so the merge cannot end there.
  const UInt32 limit = std::min<UInt32>(NumRows(), m_cells.NumRows());
  while (last + 1 < limit && m_cells.At(c, last + 1).m_cell == cell) ++last;
  const TableRange cols = FindCellHorzRange(cell, last);
  // Goes from the bottom row up to the start. A merge carried from row 2 to row 4 loses VOngoing
  // in all three rows and gets VEnd in row 4.
  for (UInt32 y = last + 1; y-- > 0;) {
    for (UInt32 x = cols.index; x < cols.End(); ++x) {
      CellEntry& e = m_cells.At(x, y);
      if (e.m_cell != cell) continue;
      e.m_status &= ~VOngoing;
      if (y == last) e.m_status |= VEnd;
    }
    if ((m_cells.At(cols.index, y).m_status & VStart) != 0 || m_cells.At(cols.index, y).m_cell != cell) break;
  }
  // A merge closed on its first row covers one row only.
  if (last == cell->GetRow()) {
    for (UInt32 x = cols.index; x < cols.End(); ++x) {
      CellEntry& e = m_cells.At(x, last);
      if (e.m_cell == cell) e.m_status &= ~(VMerged | VStart | VEnd);
    }
  }
  return cell;
}

// ---- Removing rows ----------------------------------------------------------------

void SimpleTable::DeleteRows(UInt32 first, UInt32 count, bool fix_structure) {
  if (count == 0 || first >= m_rows.size()) return;
  // Cut to the rows that exist, so first + count cannot wrap.
  count = std::min<UInt32>(count, NumRows() - first);
  const UInt32 cols = NumColumns();
  const UInt32 end = first + count;
  InternalEdit edit(m_internal_edit);
  // With fix_structure, merges that cross the edge are repaired and the rows are unlinked. Without
  // it only the lists close up, for a row that was never linked or is already being unlinked.
  if (fix_structure) {
    // Cells whose merge starts in the deleted rows and has not ended there, by their left column.
    // These go on below and must be saved from the rows that are removed.
    std::map<UInt32, SimpleTableCell*> open;
    for (UInt32 y = first; y < end && y < m_cells.NumRows(); ++y) {
      for (UInt32 x = 0; x < cols; ++x) {
        CellEntry& e = m_cells.At(x, y);
        if ((e.m_status & VStart) != 0 && ((e.m_status & HStart) != 0 || (e.m_status & HMerged) == 0))
          open[x] = e.m_cell;
        if ((e.m_status & VEnd) != 0) {
          if (open.erase(x) == 0 && first > 0) {
            CellEntry& above = m_cells.At(x, first - 1);
            // For a merge that comes from above and ends in the deleted rows: if it began in the
            // row just above, one row is left and it is no merge any more; if it began higher, it
            // now ends in that row.
            if ((above.m_status & VStart) != 0) {
              above.m_status &= ~(VMerged | VStart);
            } else {
              above.m_status |= VEnd;
            }
          }
        }
      }
    }
    if (end < NumRows()) {
      SimpleTableRow* below = m_rows[end];
      for (const auto& [x, cell] : open) {
        if (cell == nullptr || cell == m_default_cell || below == nullptr) continue;
        Int32 mode = 0;
        Where where;
        FindCellInsertPlace(end, x, mode, where);
        // The cell is still a child of a row about to go, so it moves to the first row that stays,
        // to its place among the children there.
        if (iContentNode* from = cell->GetParent()) from->MoveChild(cell, below, mode, where);
        // `end` is the number before the lists shrink; RenumberRows sets the final one.
        cell->SetRow(end);
        for (UInt32 c = x; c < cols && m_cells.At(c, end).m_cell == cell; ++c) {
          CellEntry& e = m_cells.At(c, end);
          // With a merge over rows 1 to 3, deleting rows 1 and 2 leaves only row 3, whose merge
          // flags go. Deleting row 1 alone makes row 2 the new start.
          if ((e.m_status & VEnd) != 0) {
            e.m_status &= ~(VMerged | VEnd);
          } else {
            e.m_status |= VStart;
          }
        }
      }
    }
    for (UInt32 y = end; y-- > first;) {
      SimpleTableRow* row = m_rows[y];
      if (row == nullptr) continue;
      // Row styles are kept by the row's address, so the entry has to go before the row does.
      m_row_styles.erase(row);
      m_rows[y] = nullptr;  // the unlink hook must not delete it again
      RemoveChild(row);
    }
  }
  m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
  m_cells.EraseRows(first, count);
  // The list of heights can be shorter than the row list, hence its own bounds.
  if (first < m_sizes_y.size())
    m_sizes_y.erase(m_sizes_y.begin() + first, m_sizes_y.begin() + std::min<size_t>(end, m_sizes_y.size()));
  RenumberRows(first);
}

void SimpleTable::RemoveRowChild(SimpleTableRow* row) {
  // Handles a row that is taken out from outside the table's own edits. The slot is checked first,
  // since a row that never got into the list has none to remove; its style entry is dropped either
  // way.
  const Int32 i = row->GetIndex();
  if (i >= 0 && static_cast<UInt32>(i) < NumRows() && m_rows[i] == row) DeleteRows(static_cast<UInt32>(i), 1, false);
  m_row_styles.erase(row);
}

void SimpleTable::BeforeChildUnlinked(iContentElement* child) {
  // During the table's own edits the lists are handled by the edit itself, and a second deletion
  // here would remove the wrong row.
  if (!m_internal_edit && IsA(child, ElementKind::kTableRow)) RemoveRowChild(static_cast<SimpleTableRow*>(child));
}

// ---- Templates ------------------------------------------------------------------------

void SimpleTable::SaveTemplateSnapshot() {
  if (!m_snapshot) m_snapshot = std::make_unique<Snapshot>();
  // Copies the grid, the row list and the heights, but not the rows and cells they point to, which
  // must still exist when the snapshot is restored. A second call replaces the first snapshot.
  m_snapshot->cells = m_cells;
  m_snapshot->rows = m_rows;
  m_snapshot->sizes_y = m_sizes_y;
}

void SimpleTable::RestoreTemplateSnapshot() {
  // Without a saved snapshot nothing happens. The snapshot is kept afterwards, so the same state
  // can be restored again.
  if (!m_snapshot) return;
  m_cells = m_snapshot->cells;
  m_rows = m_snapshot->rows;
  m_sizes_y = m_snapshot->sizes_y;
  // Rows and cells may have been renumbered since the snapshot was taken, so every stored position
  // is set anew.
  RenumberRows(0);
}

}  // namespace Layout
}  // namespace kyv
