// The sheet records as the formula engine reads them, and the cell texts of
// the tab-separated export.
#include <algorithm>

#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/ExcelFormula/FlowCellValue.h"
#include "OOXML/Workbook/FlowSheetBuilder.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// Binary search, so m_rows must be sorted by ascending row number. The returned pointer goes into
// the vector and holds until that changes; a missing row gives null.
const FlowRow* FlowSheetData::FindRow(UInt32 row) const {
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row, [](const FlowRow& r, UInt32 v) { return r.m_row < v; });
  return it != m_rows.end() && it->m_row == row ? &*it : nullptr;
}

// Cells within a row must be sorted by column for the same reason. Null covers both a row without
// a record and a record without that column.
const FlowCell* FlowSheetData::FindCell(UInt32 row, UInt32 column) const {
  const FlowRow* r = FindRow(row);
  if (r == nullptr) return nullptr;
  auto it = std::lower_bound(r->m_cells.begin(), r->m_cells.end(), column,
                             [](const FlowCell& c, UInt32 v) { return c.m_column < v; });
  return it != r->m_cells.end() && it->m_column == column ? &*it : nullptr;
}

// FindTable and TableAt search this derived list and not m_tables, so it has to be rebuilt after
// the tables change. A table without a name is listed under its display name.
void FlowSheetData::IndexTables() {
  m_table_infos.clear();
  for (const FlowTable& t : m_tables) {
    TableInfo info;
    info.name = t.m_name.empty() ? t.m_display_name : t.m_name;
    info.first = SingleReference(static_cast<Int32>(t.m_first_row), static_cast<Int32>(t.m_first_column));
    info.last = SingleReference(static_cast<Int32>(t.m_last_row), static_cast<Int32>(t.m_last_column));
    info.columns = t.m_columns;
    info.header_rows = static_cast<Int32>(t.m_header_rows);
    info.totals_rows = static_cast<Int32>(t.m_totals_rows);
    m_table_infos.push_back(std::move(info));
  }
}

// A computed cell is evaluated through the formula cache first. Whatever is not returned there is
// read from the stored type, value, resolved text and formula.
CellValue FlowSheetData::ValueOf(const FlowCell& cell, UInt32 row) {
  const SingleReference at(static_cast<Int32>(row), static_cast<Int32>(cell.m_column));
  if (IsComputed(cell)) {
    CellValue v = m_formula_cache.Evaluate(this, m_names, at, cell.m_formula);
    // On recalculation a formula the engine cannot evaluate keeps the
    // result the file stores.
    const bool error = v.Kind() == 4 && IsErrorCode(std::get<4>(v.m_value));
    if (!(error && !cell.m_resolved.empty())) return v;
  }
  StoredCell stored;
  stored.type = cell.m_type;
  stored.cell_value = cell.m_value;
  stored.resolved_text = cell.m_resolved;
  stored.formula = cell.m_formula;
  stored.has_formula = cell.m_has_formula;
  return GetCellValueReal(stored, SingleReference(static_cast<Int32>(row), static_cast<Int32>(cell.m_column)), this,
                          m_names);
}

CellValue FlowSheetData::GetCellValue(const SingleReference& ref, bool skip_hidden) {
  if (!ref.IsValid()) return CellValue(ExcelError::NoCell);
  const UInt32 row = static_cast<UInt32>(ref.row), column = static_cast<UInt32>(ref.column);
  // Hidden is tested before the lookup, so a hidden position reports Hidden even when no cell is
  // stored there.
  if (skip_hidden && (m_hidden_rows.count(row) || m_hidden_columns.count(column))) return CellValue(ExcelError::Hidden);
  const FlowCell* cell = FindCell(row, column);
  if (cell == nullptr) return CellValue(ExcelError::Empty);
  return ValueOf(*cell, row);
}

CellValueContainer FlowSheetData::GetRangeValues(const SingleReference& first, const SingleReference& last,
                                                 bool skip_hidden) {
  CellValueContainer c(skip_hidden, false);
  // Whole rows and columns stop at the used extent.
  const SingleReference extent = GetUsedExtent();
  SingleReference a = first, b = last;
  // The last corner is cut to the extent but not below the first: on a sheet of 200 rows,
  // A1:A1048576 becomes A1:A200, and A500:A1048576 shrinks to the single row 500 instead of
  // turning back to row 200.
  b.row = std::min(b.row, std::max(extent.row, a.row));
  b.column = std::min(b.column, std::max(extent.column, a.column));
  RangeReference r(a, b);
  r.UpdateCorners();
  r.m_provider = this;
  r.m_sheet = m_name;
  c.AddRange(r);
  return c;
}

CellValue FlowSheetData::GetCellFormula(const SingleReference& ref, bool skip_hidden) {
  if (!ref.IsValid()) return CellValue(ExcelError::NoCell);
  const FlowCell* cell = FindCell(static_cast<UInt32>(ref.row), static_cast<UInt32>(ref.column));
  if (cell == nullptr) return CellValue(ExcelError::Empty);
  // Formula text is handed out with a leading "="; a cell without a formula falls back to its
  // value.
  if (cell->m_has_formula) return CellValue("=" + cell->m_formula);
  return GetCellValue(ref, skip_hidden);
}

CellValueContainer FlowSheetData::GetRangeFormulas(const SingleReference& first, const SingleReference& last,
                                                   bool skip_hidden) {
  // The cells are chosen exactly as for values; the flag alone tells the container to read
  // formulas from them.
  CellValueContainer c = GetRangeValues(first, last, skip_hidden);
  c.m_read_formulas = true;
  return c;
}

SingleReference FlowSheetData::GetUsedExtent() const {
  return SingleReference(static_cast<Int32>(m_num_rows), static_cast<Int32>(m_num_cols));
}

const FlowCellValuesProvider::TableInfo* FlowSheetData::FindTable(std::string_view name) const {
  for (const TableInfo& t : m_table_infos) {
    // The length test comes first because the loop below indexes both names by the same position.
    // The comparison ignores case, and the first table that matches wins.
    if (t.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(t.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &t;
  }
  return nullptr;
}

const FlowCellValuesProvider::TableInfo* FlowSheetData::TableAt(const SingleReference& cell) const {
  for (const TableInfo& t : m_table_infos)
    if (cell.IsWithin(t.first, t.last)) return &t;
  return nullptr;
}

std::vector<SingleReference> FlowSheetData::QueryRangeCells(const SingleReference& first,
                                                             const SingleReference& last) const {
  std::vector<SingleReference> out;
  // The corners may come in either order, and the result is cut to the used extent. With three
  // used rows and columns, B2:D9 yields B2, C2, B3 and C3; positions are listed whether or not a
  // cell is stored there.
  const Int64 r0 = std::max(1, std::min(first.row, last.row)), c0 = std::max(1, std::min(first.column, last.column));
  const Int64 r1 = std::min<Int64>(std::max(first.row, last.row), m_num_rows);
  const Int64 c1 = std::min<Int64>(std::max(first.column, last.column), m_num_cols);
  for (Int64 r = r0; r <= r1; ++r)
    for (Int64 c = c0; c <= c1; ++c) out.emplace_back(static_cast<Int32>(r), static_cast<Int32>(c));
  return out;
}

}  // namespace Excel

Excel2FlowConverter::SheetTexts Excel2FlowConverter::CollectSheetTexts(Excel::FlowWorkSheet& sheet) {
  SheetTexts out;
  out.name = sheet.m_name;
  FlowSheetBuilder builder(*this, sheet, false);
  size_t longest = 0;
  for (const Excel::FlowRow& row : sheet.m_data->m_rows) {
    std::vector<std::string> texts;
    for (const Excel::FlowCell& cell : row.m_cells) {
      std::string text = builder.FormatCell(cell, row.m_row).text;
      // Tabs and line breaks separate the fields and rows of the export, so within a text they
      // become spaces.
      for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
      // Fills the columns skipped since the last stored cell: with two texts so far and a cell in
      // column 5, the list grows to four and the text lands at index 4.
      if (cell.m_column > texts.size() + 1) texts.resize(cell.m_column - 1);
      texts.push_back(std::move(text));
    }
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
    // A row without text adds nothing now; it becomes an empty line when a later row with text
    // pads the list, so trailing empty rows are dropped.
    if (texts.empty()) continue;
    // Rows from the first one on; rows without text are empty lines.
    if (out.rows.size() < row.m_row - 1) out.rows.resize(row.m_row - 1);
    longest = std::max(longest, texts.size());
    out.rows.push_back(std::move(texts));
  }
  // Pads all rows to the widest one, which makes the export rectangular.
  for (auto& r : out.rows) r.resize(longest);
  return out;
}

}  // namespace OOXML
}  // namespace kyv
