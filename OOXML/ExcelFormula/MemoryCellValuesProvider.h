/*
 * Declares a sheet provider that keeps cells in a hash map, hidden rows and columns in sets and
 * tables in a list. Callers fill it first through the setters and then query it through the
 * provider interface.
 */
#pragma once
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "OOXML/ExcelFormula/FlowCellValuesProvider.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// A sheet held in memory, for tests and for callers without a converter.
class MemoryCellValuesProvider : public FlowCellValuesProvider {
public:
  explicit MemoryCellValuesProvider(std::string sheet_name) : m_name(std::move(sheet_name)) {}

  void SetCell(const SingleReference& cell, CellValue value, std::string formula = {});
  void HideRow(Int32 row) { m_hidden_rows.insert(row); }
  void HideColumn(Int32 column) { m_hidden_columns.insert(column); }
  void AddTable(std::string name, SingleReference first, SingleReference last,
                std::vector<std::string> columns);

  std::string_view GetSheetName() const override { return m_name; }
  CellValue GetCellValue(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeValues(const SingleReference& first, const SingleReference& last,
                                    bool skip_hidden) override;
  CellValue GetCellFormula(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeFormulas(const SingleReference& first, const SingleReference& last,
                                      bool skip_hidden) override;
  // Covers stored cells and table corners, hidden or not. It only grows, and is {0, 0} while
  // nothing has been added.
  SingleReference GetUsedExtent() const override { return m_extent; }
  // The pointer from FindTable or TableAt leads into m_tables, so a later AddTable can invalidate
  // it.
  const TableInfo* FindTable(std::string_view name) const override;
  const TableInfo* TableAt(const SingleReference& cell) const override;

private:
  // Hiding either the row or the column is enough to hide the cell.
  bool IsHidden(const SingleReference& cell) const {
    return m_hidden_rows.count(cell.row) || m_hidden_columns.count(cell.column);
  }
  struct Cell {
    CellValue value;
    std::string formula;
  };
  std::string m_name;
  // Packs the row into the high 32 bits and the column into the low 32: row 2, column 3 gives
  // 0x0000000200000003. The casts to UInt32 come first so that a negative column can't spread its
  // sign bits over the row.
  static UInt64 Key(Int32 row, Int32 column) {
    return (static_cast<UInt64>(static_cast<UInt32>(row)) << 32) | static_cast<UInt32>(column);
  }
  std::unordered_map<UInt64, Cell> m_cells;
  std::set<Int32> m_hidden_rows;
  std::set<Int32> m_hidden_columns;
  std::vector<TableInfo> m_tables;
  SingleReference m_extent{0, 0};
};


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
