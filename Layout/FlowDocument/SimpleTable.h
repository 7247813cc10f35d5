#pragma once
// Flow tables: a table node holds its rows as children and the rows hold
// their cells, while a rectangular grid (the cell array) records which cell
// covers every (column, row) position and how. Merged cells cover several
// positions; free positions may be covered by the table's shared default
// cell, which becomes a real cell when someone asks for it. Lengths are
// 1/40 point integers; operations that take points convert.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/FrugalBoxBorder.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"

namespace kyv {
class WorkerVar;
namespace Layout {

// A requested width: kind 0 auto, 1 percent of the reference width, 2 points.
struct WidthSpec {
  Int32 kind = 0;
  double value = 0;
};
inline bool operator==(const WidthSpec& a, const WidthSpec& b) { return a.kind == b.kind && a.value == b.value; }
// A width property: a number is 1/40 point (kind 2), "N%" a percentage,
// anything else auto.
WidthSpec ParseWidthValue(const PropertyValue& value);
// Record type numbers of the table classes.
constexpr Int32 kTableRecordType = 34;
constexpr Int32 kTableRowRecordType = 35;
constexpr Int32 kTableCellRecordType = 36;

namespace ElementKind {
constexpr UInt64 kTable = 0x8017;
constexpr UInt64 kTableRow = 0x100017;
constexpr UInt64 kTableCell = 0x200817;
}  // namespace ElementKind

enum CellFlags : UInt32 {
  eCellFlagsInvalid = 0,
  Valid = 0x001,
  HMerged = 0x002,
  VMerged = 0x004,
  VStart = 0x008,
  VEnd = 0x010,
  VOngoing = 0x020,
  HStart = 0x040,
  HEnd = 0x080,
  DefaultCell = 0x100,
};

// Converted files can ask for absurd grids; these bound what a table accepts.
constexpr UInt32 kMaxTableColumns = 16384;
// Cells of the grid (columns x rows); a setting of the process.
UInt64 GetMaxTableGridEntries();
void SetMaxTableGridEntries(UInt64 entries);

class SimpleTable;
class SimpleTableRow;
class SimpleTableCell;

struct TableRange {
  UInt32 index = 0;
  UInt32 size = 0;
  UInt32 Index() const { return index; }
  UInt32 Size() const { return size; }
  UInt32 End() const { return index + size; }
};

// A rectangle of grid positions.
class TableRange2D {
public:
  TableRange2D() = default;
  TableRange2D(UInt32 x, UInt32 width, UInt32 y, UInt32 height) : m_x{x, width}, m_y{y, height} {}
  // The bounding rectangle of two rectangles.
  TableRange2D(const TableRange2D& a, const TableRange2D& b);
  const TableRange& X() const { return m_x; }
  const TableRange& Y() const { return m_y; }
  void SetX(const TableRange& x) { m_x = x; }
  void SetY(const TableRange& y) { m_y = y; }
  void Assign(const TableRange2D& other) { SetX(other.X()), SetY(other.Y()); }
  // "Type" "TableRange2D", then objects "X" and "Y" of "Type" "TableRange",
  // "Index" and "Size".
  void Serialize(KeyValueSerializerBase& w) const;
  const TableRange& Axis(bool vertical) const { return vertical ? m_y : m_x; }
  bool IsEmpty() const { return m_x.size == 0 || m_y.size == 0; }
  bool Contains(UInt32 x, UInt32 y) const {
    return x >= m_x.index && x - m_x.index < m_x.size && y >= m_y.index && y - m_y.index < m_y.size;
  }
  bool Contains(const TableRange2D& r) const;
  bool Intersects(const TableRange2D& r) const;
  bool operator==(const TableRange2D& o) const {
    return m_x.index == o.m_x.index && m_x.size == o.m_x.size && m_y.index == o.m_y.index && m_y.size == o.m_y.size;
  }

private:
  TableRange m_x, m_y;
};

// Table-level formatting shared by tables, rows and grid rectangles; unset
// properties come from the parent.
class SimpleTableStyle : public iSettableProperties {
public:
  enum SetBits : UInt32 {
    kLeftSet = 0x001, kRightSet = 0x002, kTopSet = 0x004, kBottomSet = 0x008,
    kInsideHorizontalSet = 0x010, kInsideVerticalSet = 0x020,
    kCellSpacingSet = 0x040, kIndentSet = 0x080, kJustificationSet = 0x100,
  };
  enum Justification : UInt8 { Left = 1, Center = 2, Right = 3, Inside = 4, Outside = 5 };

  SimpleTableStyle() = default;
  SimpleTableStyle(const SimpleTableStyle& other);
  SimpleTableStyle& operator=(const SimpleTableStyle& other);
  ~SimpleTableStyle() override = default;

  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  const SimpleTableStyle* GetParent() const { return m_parent; }
  void SetParent(const SimpleTableStyle* parent) { m_parent = parent; }

  SimpleBoxBorder& GetMutableBoxBorder();
  const SimpleBoxBorder* GetBoxBorder() const { return m_box.get(); }
  // Side 0 left, 1 up, 2 right, 3 down; none when unset here and above.
  const SimpleBorder* GetBorder(Int32 side) const;
  SimpleBorder& GetMutableBorder(Int32 side);
  void SetBorder(Int32 side, const iBorder& border) { GetMutableBorder(side).CopyFrom(border); }
  void ClearBorder(Int32 side) { m_set &= ~SideBit(side); }
  bool HasBorder(Int32 side) const { return (m_set & SideBit(side)) != 0; }
  // 0 inside horizontal, 1 inside vertical.
  const SimpleBorder* GetInnerBorder(Int32 i) const;
  SimpleBorder& GetMutableInnerBorder(Int32 i);
  void SetInnerBorder(Int32 i, const iBorder& border) { GetMutableInnerBorder(i).CopyFrom(border); }
  void ClearInnerBorder(Int32 i) { m_set &= ~InnerBit(i); }
  bool HasInnerBorder(Int32 i) const { return (m_set & InnerBit(i)) != 0; }
  bool HasAnyProperty() const { return m_set != 0; }
  void Clear() { Assign(SimpleTableStyle()); }
  void AssignBorders(const SimpleTableStyle& other);
  void Assign(const SimpleTableStyle& other);
  void Serialize(KeyValueSerializerBase& w, UInt32 flags) const;

  const std::string& BaseName() const { return m_base_name; }
  void SetBaseName(StringRef name) { m_base_name.assign(name.Data() != nullptr ? name.Data() : "", name.Size()); }
  double CellSpacing() const;
  void SetCellSpacing(double points) { m_cell_spacing = points, m_set |= kCellSpacingSet; }
  void ClearCellSpacing() { m_set &= ~kCellSpacingSet; }
  bool HasCellSpacing() const { return (m_set & kCellSpacingSet) != 0; }
  double Indent() const;
  void SetIndent(double points) { m_indent = points, m_set |= kIndentSet; }
  void ClearIndent() { m_set &= ~kIndentSet; }
  bool HasIndent() const { return (m_set & kIndentSet) != 0; }
  UInt8 HorizontalJustification() const;
  void SetHorizontalJustification(UInt8 value) { m_justification = value, m_set |= kJustificationSet; }
  void ClearHorizontalJustification() { m_set &= ~kJustificationSet; }
  bool HasHorizontalJustification() const { return (m_set & kJustificationSet) != 0; }
  UInt32 SetFlags() const { return m_set; }

private:
  static UInt32 SideBit(Int32 side) {
    static const UInt32 kBits[4] = {kLeftSet, kTopSet, kRightSet, kBottomSet};
    return kBits[side & 3];
  }
  static UInt32 InnerBit(Int32 i) { return (i & 1) != 0 ? kInsideVerticalSet : kInsideHorizontalSet; }

  const SimpleTableStyle* m_parent = nullptr;
  std::string m_base_name;
  UInt32 m_set = 0;
  std::unique_ptr<SimpleBoxBorder> m_box;
  SimpleBorder m_inner[2];
  double m_cell_spacing = 0;
  double m_indent = 0;
  UInt8 m_justification = 0;
};

// A table style attached to a rectangle of the grid.
struct RangeStyle {
  UInt32 id = 0;
  Int32 left = 0, top = 0, width = 0, height = 0;
  SimpleTableStyle style;
  bool Covers(UInt32 x, UInt32 y) const {
    return width > 0 && height > 0 && static_cast<Int64>(x) >= left && static_cast<Int64>(x) < static_cast<Int64>(left) + width &&
           static_cast<Int64>(y) >= top && static_cast<Int64>(y) < static_cast<Int64>(top) + height;
  }
};

// Row styles are found by the row's address: FNV-1a over its 8 bytes.
struct RowPointerHash {
  size_t operator()(const SimpleTableRow* row) const noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(row);
    UInt32 h = 0x811C9DC5u;
    for (size_t i = 0; i < sizeof bits; ++i) {
      h ^= static_cast<UInt32>((bits >> (8 * i)) & 0xFF);
      h *= 16777619u;
    }
    return h;
  }
};

// Of the 13 conditional parts of a table style, the one that gives a cell a
// property: the preferred part when it has the property, else the first
// flagged part (in table order) that has it, else the first flagged part,
// else none. `has` answers whether a part has the property.
template <typename Part, typename Has>
const Part* PickConditionalPart(const Part* preferred, const bool (&flags)[13], const Part* const (&parts)[13],
                                Has has) {
  if (preferred != nullptr && has(*preferred)) return preferred;
  const Part* first = nullptr;
  for (int i = 0; i < 13; ++i) {
    if (!flags[i] || parts[i] == nullptr) continue;
    if (has(*parts[i])) return parts[i];
    if (first == nullptr) first = parts[i];
  }
  return first;
}

// One grid position: its flag word and the covering cell.
struct CellEntry {
  UInt32 m_status = 0;
  SimpleTableCell* m_cell = nullptr;
};

// The grid, row-major; growth is bounded by the table caps.
class TableCellArray {
public:
  UInt32 NumColumns() const { return m_cols; }
  UInt32 NumRows() const { return m_rows; }
  CellEntry& At(UInt32 x, UInt32 y) { return m_entries[static_cast<size_t>(y) * m_cols + x]; }
  const CellEntry& At(UInt32 x, UInt32 y) const { return m_entries[static_cast<size_t>(y) * m_cols + x]; }
  // Throws LayoutException past the caps; nothing changes then.
  void Resize(UInt32 cols, UInt32 rows);
  void InsertRows(UInt32 at, UInt32 count);
  void EraseRows(UInt32 at, UInt32 count);
  // Moves entries [from, end of row) of row y right by one, dropping the last.
  void ShiftRight(UInt32 y, UInt32 from);

private:
  UInt32 m_cols = 0;
  UInt32 m_rows = 0;
  std::vector<CellEntry> m_entries;
};

// The span step of placement that stops at row `max_row` inside vertical
// merges: `span_flags` is the flag word of the merged cell being placed (at
// `row`, `column`), `current` the slot of the cell being placed and `next`
// the one that follows it. A merge ending here loses its end mark at the
// bound; a merge starting at or above the bound loses its marks there; one
// starting past the bound is finished (listed in `finished` unless it only
// continues a horizontal merge) and the slot moves on to `next`.
void CellSpanStep(UInt32& span_flags, const SimpleTableCell*& current, const SimpleTableCell* next, UInt32 row,
                  UInt32 column, TableCellArray& grid, UInt32 max_row, std::vector<const SimpleTableCell*>& finished);

class SimpleTableCell : public SimpleBox {
public:
  enum CellFlagBits : UInt8 { kSpacerBit = 0x20, kClippingBit = 0x40, kNoWrapBit = 0x80 };

  SimpleTableCell(SimpleTableRow* row, SimpleFlowDocument* doc);
  ~SimpleTableCell() override;

  // The cell's borders are a handle over values interned by its table:
  // every edit goes through the handle, which copies on write, so equal
  // cells never see each other's edits. Readers get the values as they are
  // now; a pointer into them is only good until a cell of the same table
  // is edited (SimpleTable::CommitBorders makes them all stable).
  const SimpleBoxBorder* GetBorders() const override { return m_has_borders ? &m_box_border.Values() : nullptr; }
  FrugalBoxBorder& GetOrCreateBorders() {
    m_has_borders = true;
    return m_box_border;
  }
  iBoxBorder& EditBorders() override { return GetOrCreateBorders(); }
  void SetBorders(const iBoxBorder* borders) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  const FrugalBoxBorder& BoxBorderHandle() const { return m_box_border; }
  UInt64 ElementType() const override { return ElementKind::kTableCell; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

  SimpleTable* GetTable() const;
  SimpleTableRow* GetRowNode() const;
  UInt32 GetColumn() const { return m_column; }
  UInt32 GetRow() const { return m_row; }
  void SetColumn(UInt32 c) { m_column = c; }
  void SetRow(UInt32 r) { m_row = r; }
  UInt32 GetHorizontalSpan() const;
  UInt32 GetVerticalSpan() const;
  TableRange GetRange(bool vertical) const;
  TableRange GetHorizontalRange() const { return GetRange(false); }
  TableRange GetVerticalRange() const { return GetRange(true); }
  TableRange2D GetRange2D() const;
  // The cell across side `direction` whose range along that side is the
  // same as this cell's; none otherwise. Left and right swap in a
  // right-to-left table.
  SimpleTableCell* GetNeighbour(Int32 direction) const;
  std::vector<SimpleTableCell*> GetNeighbours(Int32 direction) const;
  bool MergeWith(const TableRange2D& range, WidthSpec width = {});
  bool MergeWithCell(const SimpleTableCell& other, WidthSpec width = {});
  // Merges with the cell next to it (direction 0 to 3) when that cell has
  // the same extent across the merge direction.
  void MergeWithNeighbour(Int32 direction);
  SimpleTableCell* SplitOrMerge(const TableRange2D& range);
  void FinalizeVMerge();

  void SetPreferredWidth(WidthSpec spec);
  WidthSpec GetPreferredWidth() const;
  // Points: the absolute preferred width, else the table's default.
  double GetWidth() const;
  double GetHeight() const;
  void SetWidth(double points);
  void SetHeight(double points);

  bool IsSpacer() const { return (m_cell_flags & kSpacerBit) != 0; }
  void SetSpacer(bool on) { SetBit(kSpacerBit, on); }
  bool GetClipping() const { return (m_cell_flags & kClippingBit) != 0; }
  void SetClipping(bool on) { SetBit(kClippingBit, on); }
  bool GetNoWrap() const { return (m_cell_flags & kNoWrapBit) != 0; }
  void SetNoWrap(bool on) { SetBit(kNoWrapBit, on); }
  UInt8 GetTextDirection() const { return m_text_direction; }
  void SetTextDirection(UInt8 d) { m_text_direction = d; }
  bool IsBorderHidden(Int32 side) const { return m_hidden[side & 3]; }
  void SetBorderHidden(Int32 side, bool hidden) { m_hidden[side & 3] = hidden; }
  bool HasCellFlags(UInt8 mask) const { return (m_cell_flags & mask & 0x1F) == (mask & 0x1F); }
  void SetCellFlags(UInt8 mask) { m_cell_flags |= mask & 0x1F; }
  void ClearLowCellFlags() { m_cell_flags &= 0xE0; }
  UInt16 SetPlacementFlags(UInt16 mask) { return m_placement_flags |= mask; }
  void ClearPlacementFlags(UInt16 mask) { m_placement_flags &= static_cast<UInt16>(~mask); }
  bool HasPlacementFlags(UInt16 mask) const { return (m_placement_flags & mask) == mask; }
  // "<<" prefix "TD::[x,y]>>", "TH" in a header row, with spans when merged.
  std::string GetLabelText(StringRef prefix = StringRef()) const;
  // The cell's own side border, none when it has no borders or a zero one.
  const SimpleBorder* OwnBorder(Int32 side) const;
  void CopyCellProperties(const SimpleTableCell& other);

protected:
  // A cell outside the grid (a prototype) that shares `manager`.
  SimpleTableCell(SimpleFlowDocument* doc, std::shared_ptr<FrugalBoxBorderManager> manager);

private:
  void SetBit(UInt8 bit, bool on) { m_cell_flags = on ? (m_cell_flags | bit) : (m_cell_flags & ~bit); }
  // The small fields come first: they fill the box's tail, so a sheet's
  // many cells are a word smaller each.
  bool m_has_borders = false;
  UInt8 m_text_direction = 2;
  UInt8 m_cell_flags = kClippingBit;
  bool m_hidden[4] = {false, false, false, false};
  UInt16 m_placement_flags = 0;
  UInt32 m_column = 0;
  UInt32 m_row = 0;
  // Kept alive by every cell: the table may go before its cells do.
  std::shared_ptr<FrugalBoxBorderManager> m_border_manager;
  FrugalBoxBorder m_box_border;
};

// The formatting a table style gives one position of the grid (a corner,
// the first row, a band...): a cell outside the grid whose borders,
// background and paragraph style SimpleTable::ApplyPositionalPrototypes
// copies onto the cells at that position while the prototype is enabled.
class SimplePositionalPrototypeCell : public SimpleTableCell {
public:
  SimplePositionalPrototypeCell(SimpleFlowDocument* doc, std::shared_ptr<FrugalBoxBorderManager> manager)
      : SimpleTableCell(doc, std::move(manager)) {}
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool on) { m_enabled = on; }
  SimpleTableCell& AsTableCell() { return *this; }
  StyleRef<iParagraphStyle> GetParagraphStyleReference() const { return GetStyleReference(); }

private:
  bool m_enabled = false;
};

// Prototype indexes in priority order: a smaller index wins.
enum PositionalPrototypeIndex : Int32 {
  TopLeftCellPrototype = 0,
  TopRightCellPrototype = 1,
  BottomLeftCellPrototype = 2,
  BottomRightCellPrototype = 3,
  FirstRowPrototype = 4,
  LastRowPrototype = 5,
  FirstColumnPrototype = 6,
  LastColumnPrototype = 7,
  SecondColumnBandPrototype = 8,
  FirstColumnBandPrototype = 9,
  SecondRowBandPrototype = 10,
  FirstRowBandPrototype = 11,
  InnerCellPrototype = 12,
  kNumPositionalPrototypes = 13,
};

// Fills one cell of a template row from a data element; the template
// engine passes one as the `context` of AutoFillRow and TemplateInsertRows.
class iTemplateCellFiller {
public:
  virtual ~iTemplateCellFiller() = default;
  virtual void FillCell(SimpleTableCell& cell, const WorkerVar& value) = 0;
};

class SimpleTableRow : public iContentNode {
public:
  enum RowFlag : UInt32 {
    NoSpecialFlags = 0,
    FixedHeight = 1,
    IsRepeatedHeader = 2,
    CantSplitRow = 3,
    AttachedToNextRow = 4,
    PageBreakBefore = 5,
    IsHeader = 6,
  };

  SimpleTableRow(SimpleTable* table, SimpleFlowDocument* doc, Int32 index);
  UInt64 ElementType() const override { return ElementKind::kTableRow; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  SimpleTable* GetTable() const { return m_table; }
  Int32 GetIndex() const { return m_index; }
  void SetIndex(Int32 i) { m_index = i; }

  SimpleTableCell* AddCell(WidthSpec size = {});
  SimpleTableCell* AddHMergedCell(UInt32 num, WidthSpec size = {});
  SimpleTableCell* AddVMergedCell(UInt32 x_span, UInt32 y_span, WidthSpec size = {});
  SimpleTableCell* BeginVMergedCell(UInt32 x_span = 1, WidthSpec size = {});
  SimpleTableCell* FinalizeVMergedColumn(UInt32 column);
  SimpleTableCell* BeginHMergedCell(WidthSpec size = {});
  SimpleTableCell* ExtendHMergedCell();
  void AddDefaultCell(UInt32 column);
  void FillWithDefaultCells(UInt32 count);
  // A cell over the given rectangle from `column` of this row, as a reader
  // rebuilds it; a rectangle that is taken or too large gives a plain cell.
  SimpleTableCell* AddCellAt(UInt32 column, UInt32 x_span, UInt32 y_span);
  // A new cell linked before the child `before` (appended without one).
  SimpleTableCell* InsertCell(const iContentElement* before, WidthSpec size = {});
  SimpleTableCell* PeekCell(UInt32 column) const;
  SimpleTableCell* GetCell(UInt32 column);
  // Leading occupied entries: the first free column.
  UInt32 GetCellCount() const;

  void SetRowFlag(UInt32 n) {
    if (n >= 1 && n <= 32) m_flags_word |= 1u << (n - 1);
  }
  void ClearRowFlag(UInt32 n) {
    if (n >= 1 && n <= 32) m_flags_word &= ~(1u << (n - 1));
  }
  bool HasRowFlag(UInt32 n) const { return n >= 1 && n <= 32 && (m_flags_word & (1u << (n - 1))) != 0; }
  UInt32 GetRowFlags() const { return m_flags_word; }
  void SetRowFlags(UInt32 flags) { m_flags_word = flags; }
  double GetHeight() const;
  void SetHeight(double points);
  const SimpleTableStyle& GetRowStyle() const;
  SimpleTableStyle& GetOrCreateRowStyle();

  // Fills the cells from `first_column` on with the elements of the data
  // array, one per cell in child order: the text runs of their paragraphs
  // give way to the element's text. More elements than columns is a
  // TemplateException. `context`, when not null, is the engine's
  // iTemplateCellFiller, which fills each cell in place of the plain text;
  // `options` belong to the template engine and are passed on.
  void AutoFillRow(void* context, const WorkerVar& data, UInt32 first_column, UInt32 options);

  // Removing a cell closes its gap in the grid.
  void RemoveCellChild(SimpleTableCell* cell);
  void BeforeChildUnlinked(iContentElement* child) override;

private:
  friend class SimpleTable;
  SimpleTable* m_table;
  Int32 m_index;
  UInt32 m_flags_word = 0;
};

class SimpleTable : public iContentNode {
public:
  SimpleTable(iContentNode* parent, SimpleFlowDocument* doc);
  ~SimpleTable() override;
  UInt64 ElementType() const override { return ElementKind::kTable; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  bool ValidateInto(std::vector<std::string>& findings, Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  // ---- Rows and the grid ----
  SimpleTableRow* AddRow(Int32 mode = 0, Where where = Where());
  SimpleTableRow* Row(UInt32 index) const { return index < m_rows.size() ? m_rows[index] : nullptr; }
  UInt32 NumRows() const { return static_cast<UInt32>(m_rows.size()); }
  UInt32 NumColumns() const { return m_cells.NumColumns(); }
  void SetNumColumns(UInt32 n);
  void SetNumRows(UInt32 n);
  const TableCellArray& CellArray() const { return m_cells; }
  UInt32 CellStatus(UInt32 x, UInt32 y) const {
    return x < m_cells.NumColumns() && y < m_cells.NumRows() ? m_cells.At(x, y).m_status : 0;
  }
  SimpleTableCell* Cell(UInt32 x, UInt32 y);
  SimpleTableCell* ConstCell(UInt32 x, UInt32 y) const;
  SimpleTableCell* ValidCell(SimpleTableCell* cell) const { return cell == m_default_cell ? nullptr : cell; }
  SimpleTableCell* DefaultCell();
  bool IsDefaultCell(const SimpleTableCell* cell) const { return cell != nullptr && cell == m_default_cell; }
  void DeleteRows(UInt32 first, UInt32 count, bool fix_structure);
  void InsertGridRows(UInt32 at, UInt32 count);
  void RenumberRows(UInt32 start);
  // Where a cell anchoring at `column` goes among row `row`'s children.
  void FindCellInsertPlace(UInt32 row, UInt32 column, Int32& mode, Where& where) const;

  // ---- Sizes ----
  double RowHeight(UInt32 row_index) const;
  void SetRowHeight(UInt32 row_index, Int32 height);
  Int32 RowHeightUnits(UInt32 row_index) const;
  void DistributeRows(double total, UInt32 first_row_index, UInt32 num_rows);
  void DistributeColumns(double total, UInt32 first_column_index, UInt32 num_columns);
  void SetPreferredWidth(WidthSpec spec) { m_preferred_width = spec; }
  WidthSpec PreferredWidth() const { return m_preferred_width; }
  void SetColumnWidth(UInt32 column_index, WidthSpec spec);
  WidthSpec ColumnWidth(UInt32 column_index) const;
  void SetDefaultColumnWidth(double points) { m_default_column_width = PointsToUnits(points); }
  double DefaultColumnWidth() const { return UnitsToPoints(m_default_column_width); }
  Int32 DefaultColumnWidthUnits() const { return m_default_column_width; }
  void SetDefaultRowHeight(double points) { m_default_row_height = PointsToUnits(points); }
  double DefaultRowHeight() const { return UnitsToPoints(m_default_row_height); }
  void SetSpaceBefore(double points) { m_space_before = PointsToUnits(points); }
  double SpaceBefore() const { return UnitsToPoints(m_space_before); }
  void SetSpaceAfter(double points) { m_space_after = PointsToUnits(points); }
  double SpaceAfter() const { return UnitsToPoints(m_space_after); }
  void SetDefaultCellPadding(const PaddingX4& padding) { m_default_padding = padding; }
  const PaddingX4& DefaultCellPadding() const { return m_default_padding; }
  // The width request of a cell spanning several columns (none: kind 0).
  WidthSpec MergedCellWidth(const SimpleTableCell* cell) const;
  const std::unordered_map<const SimpleTableCell*, WidthSpec>& MergedCellWidths() const { return m_merged_widths; }
  void RegisterCellWidth(SimpleTableCell* cell, UInt32 span, WidthSpec spec);
  void ForgetCell(const SimpleTableCell* cell) { m_merged_widths.erase(cell); }
  const std::vector<WidthSpec>& ColumnSpecs() const { return m_sizes_x; }

  // ---- Options and styles ----
  bool RightToLeft() const { return m_rtl; }
  void SetRightToLeft(bool rtl) { m_rtl = rtl; }
  // Column widths from the cells' content instead of the model.
  bool AutoLayout() const { return m_auto_layout; }
  void SetAutoLayout(bool on) { m_auto_layout = on; }
  bool SecondOption() const { return m_second_option; }
  void SetSecondOption(bool on) { m_second_option = on; }
  // The table's own fill (ARGB, 0 none): painted under its cells, so that
  // it shows in the gaps between spaced cells.
  UInt32 BackgroundColor() const { return m_background; }
  void SetBackgroundColor(UInt32 argb) { m_background = argb; }
  UInt32 TableNumber() const { return m_number; }
  SimpleTableStyle& TableStyle() { return m_style; }
  const SimpleTableStyle& TableStyle() const { return m_style; }
  const SimpleTableStyle& RowStyle(const SimpleTableRow* row) const;
  SimpleTableStyle& GetOrCreateRowStyle(const SimpleTableRow* row);
  SimpleTableStyle* CreateDefaultRangeStyle(const TableRange2D& range);
  UInt32 NumDefaultRangeStyles() const { return static_cast<UInt32>(m_range_styles.size()); }
  bool GetDefaultRangeStyle(UInt32 index, TableRange2D& range, SimpleTableStyle*& style);
  // Range styles covering (x, y), newest first.
  std::vector<const RangeStyle*> RangeStylesAt(UInt32 x, UInt32 y) const;
  // "<<Table::" number ">>".
  std::string TablePlaceholder() const;
  void CopyProperties(const SimpleTable& other);

  // ---- Borders and backgrounds of positions ----
  static Int32 ResolveBorderConflict(const iBorder& a, const iBorder& b);
  const SimpleBorder& RangeBorder(UInt32 x, UInt32 y, Int32 side) const;
  const SimpleBorder& ResolveEdgeBorder(UInt32 x, UInt32 y, Int32 side, bool& is_outer) const;
  const SimpleBorder& ResolveCellBorder(UInt32 x, UInt32 y, Int32 side, bool& is_outer, bool resolve_conflict) const;
  // The cell's box border when it has a background, else the empty one.
  const SimpleBoxBorder& CellBoxBorder(UInt32 x, UInt32 y) const;
  // The background of CellBoxBorder(x, y); true when it shows anything.
  bool GetCellBackground(UInt32 x, UInt32 y, UInt32& argb, const Gradient*& gradient, const ImageFill*& image) const;

  // The interned cell borders of this table.
  const std::shared_ptr<FrugalBoxBorderManager>& BorderManager() const { return m_border_manager; }
  // Commits the cell border being edited, so that border values read from
  // now on stay put until the next edit.
  void CommitBorders() const { m_border_manager->BeginEdit(nullptr); }

  // ---- Positional formatting ----
  // The prototype of a position (PositionalPrototypeIndex); all 13 are made
  // on the first call. None for an index out of range.
  SimplePositionalPrototypeCell* PositionalPrototype(Int32 index);
  // Gives every cell the background and side borders it does not set itself
  // from the enabled prototypes of its positions, the highest priority first.
  void ApplyPositionalPrototypes();

  // ---- Merging and splitting ----
  bool DoPreMergeChecks(const TableRange2D& range) const;
  // Walks the border of `range` and answers whether no cell crosses it.
  bool CheckRangeEdges(const TableRange2D& range) const;
  SimpleTableCell* MergeCellsSkipChecks(const TableRange2D& range, WidthSpec width = {});
  SimpleTableCell* SplitOrMergeCells(SimpleTableCell* cell, const TableRange2D& range);
  SimpleTableCell* FinalizeVMergedCell(SimpleTableCell* cell);
  TableRange FindCellHorzRange(const SimpleTableCell* cell, UInt32 y) const;
  TableRange FindCellVertRange(const SimpleTableCell* cell, UInt32 x) const;

  // ---- Templates ----
  // Repeats template row `template_row` once per data row (an array of
  // arrays); a data cell's "col_span" and "row_span" merge its cell. Every
  // data row is checked before the table changes, and a failure leaves the
  // table as it was; errors are TemplateExceptions.
  void TemplateInsertRows(void* context, UInt32 template_row, const WorkerVar& data, UInt32 options);
  void SaveTemplateSnapshot();
  void RestoreTemplateSnapshot();
  bool HasTemplateSnapshot() const { return m_snapshot != nullptr; }

  // Row-level operations the rows call.
  void PlaceCell(SimpleTableRow* row, UInt32 first, SimpleTableCell* cell, UInt32 extra);
  void GrowColumns(UInt32 cols);
  UInt32 FirstFreeColumn(UInt32 row) const;
  void RemoveRowChild(SimpleTableRow* row);
  void BeforeChildUnlinked(iContentElement* child) override;
  // Set while the table moves or removes its own rows and cells, so that
  // the unlink hooks leave the grid alone.
  bool InInternalEdit() const { return m_internal_edit; }

private:
  friend class SimpleTableRow;
  friend class SimpleTableCell;
  SimpleTableRow* NewRow(Int32 index);
  void EnsureGridRows(UInt32 rows);
  void FillDefault(UInt32 x0, UInt32 x1, UInt32 y0, UInt32 y1);

  // Made first: cells take their borders from it.
  std::shared_ptr<FrugalBoxBorderManager> m_border_manager = std::make_shared<FrugalBoxBorderManager>();
  SimpleTableCell* m_default_cell = nullptr;
  SimpleTableRow* m_default_row = nullptr;
  bool m_internal_edit = false;
  TableCellArray m_cells;
  std::vector<WidthSpec> m_sizes_x;
  std::vector<Int32> m_sizes_y;
  std::unordered_map<const SimpleTableCell*, WidthSpec> m_merged_widths;
  WidthSpec m_preferred_width;
  Int32 m_default_row_height = 0;
  Int32 m_default_column_width = 0;
  std::vector<SimpleTableRow*> m_rows;
  Int32 m_space_before = 0;
  Int32 m_space_after = 0;
  UInt32 m_number = 0;
  bool m_rtl = false;
  bool m_auto_layout = false;
  bool m_second_option = false;
  UInt32 m_background = 0;
  PaddingX4 m_default_padding;
  std::unordered_map<const SimpleTableRow*, std::unique_ptr<SimpleTableStyle>, RowPointerHash> m_row_styles;
  SimpleTableStyle m_default_row_style;
  struct Snapshot {
    TableCellArray cells;
    std::vector<SimpleTableRow*> rows;
    std::vector<Int32> sizes_y;
  };
  std::unique_ptr<Snapshot> m_snapshot;
  SimpleTableStyle m_style;
  std::vector<std::unique_ptr<RangeStyle>> m_range_styles;
  // Shared with the table's clones in the same document.
  struct PrototypeSet;
  std::shared_ptr<PrototypeSet> m_prototypes;
};

}  // namespace Layout
}  // namespace kyv
