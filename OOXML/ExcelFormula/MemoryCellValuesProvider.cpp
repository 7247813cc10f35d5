/*
 * Answers cell, formula, range and table lookups for one sheet from memory. SetCell and AddTable
 * fill the stores and widen the used extent as they go, and the getters read them back through the
 * same packed row and column key. With skip_hidden set, the single-cell getters test hiding before
 * they look anything up. The range getters build a container around a range that points back to
 * this provider.
 */
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"

#include <algorithm>

#include "OOXML/ExcelFormula/FormulaConversions.h"

namespace kyv {
namespace OOXML {
namespace Excel {

void MemoryCellValuesProvider::SetCell(const SingleReference& cell, CellValue value,
                                       std::string formula) {
  if (!cell.IsValid()) return;
  // Replaces both value and formula, so setting a cell again without a formula drops its old one.
  m_cells[Key(cell.row, cell.column)] = Cell{std::move(value), std::move(formula)};
  m_extent.row = std::max(m_extent.row, cell.row);
  m_extent.column = std::max(m_extent.column, cell.column);
}

void MemoryCellValuesProvider::AddTable(std::string name, SingleReference first,
                                        SingleReference last, std::vector<std::string> columns) {
  TableInfo t;
  t.name = std::move(name);
  t.first = first;
  t.last = last;
  t.columns = std::move(columns);
  m_tables.push_back(std::move(t));
  // Only the last corner widens the extent, so it must be the bottom right one.
  m_extent.row = std::max(m_extent.row, last.row);
  m_extent.column = std::max(m_extent.column, last.column);
}

const FlowCellValuesProvider::TableInfo* MemoryCellValuesProvider::FindTable(
    std::string_view name) const {
  for (const auto& t : m_tables)
    if (TextEqualsNoCase(t.name, std::string(name))) return &t;
  return nullptr;
}

const FlowCellValuesProvider::TableInfo* MemoryCellValuesProvider::TableAt(
    const SingleReference& cell) const {
  for (const auto& t : m_tables)
    if (cell.IsWithin(t.first, t.last)) return &t;
  return nullptr;
}

CellValue MemoryCellValuesProvider::GetCellValue(const SingleReference& cell, bool skip_hidden) {
  // Tested before the lookup, so a hidden cell reports Hidden even when nothing is stored there.
  if (skip_hidden && IsHidden(cell)) return CellValue(ExcelError::Hidden);
  auto it = m_cells.find(Key(cell.row, cell.column));
  if (it == m_cells.end()) return CellValue(ExcelError::Empty);
  return it->second.value;
}

CellValue MemoryCellValuesProvider::GetCellFormula(const SingleReference& cell, bool skip_hidden) {
  if (skip_hidden && IsHidden(cell)) return CellValue(ExcelError::Hidden);
  auto it = m_cells.find(Key(cell.row, cell.column));
  // Unlike GetCellValue, a cell that was never set gives empty text here, the same as a cell
  // stored without a formula.
  if (it == m_cells.end()) return CellValue(std::string());
  return CellValue(it->second.formula);
}

CellValueContainer MemoryCellValuesProvider::GetRangeValues(const SingleReference& first,
                                                            const SingleReference& last,
                                                            bool skip_hidden) {
  CellValueContainer c(skip_hidden, false);
  RangeReference r(first, last);
  // The caller may pass the corners as they come; they are updated before the range goes into the
  // container.
  r.UpdateCorners();
  r.m_provider = this;
  r.m_sheet = m_name;
  c.AddRange(r);
  return c;
}

CellValueContainer MemoryCellValuesProvider::GetRangeFormulas(const SingleReference& first,
                                                              const SingleReference& last,
                                                              bool skip_hidden) {
  CellValueContainer c = GetRangeValues(first, last, skip_hidden);
  // Cells, sheet and hiding rule are those of the value container; this flag alone marks it as one
  // of formulas.
  c.m_read_formulas = true;
  return c;
}


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
