#pragma once
// A pivot table laid out from its cached records, for a sheet that stores
// none (or not all) of the cells the table shows: the row items of its row
// fields (nested, with their subtotals), the items of one column field, the
// data fields aggregated as they ask, and the grand totals, in the compact
// form a spreadsheet gives a new pivot table (outline form when the table
// turns compact off).
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class PivotCacheLayout {
public:
  // One cell of the table, relative to its top-left corner (0-based).
  struct Cell {
    UInt32 row = 0, column = 0;
    std::string text;
    bool number = false;  // text is a number in plain decimal form
    UInt32 number_format = 0;  // a data field's own number format id; 0 for none
  };

  // Bounds the work: records read and cells laid out.
  static constexpr size_t kMaxRecords = 2000000;
  static constexpr size_t kMaxCells = 1000000;
  // Values of all records together (and elements of the cache's parts).
  static constexpr size_t kMaxRecordValues = 20000000;

  // Lays the table out from its definition ("pivotTableDefinition"), its
  // cache definition ("pivotCacheDefinition") and the cache's records
  // ("pivotCacheRecords"). False when it cannot: Problem() then says why.
  bool Lay(const XML::ParserBranchBase* table, const XML::ParserBranchBase* cache,
           const XML::ParserBranchBase* records);

  const std::vector<Cell>& Cells() const { return m_cells; }
  // By row of the table: the level of the row field whose item heads the
  // row (1 outermost) when that field has inner fields, else 0; the
  // pivot style draws these rows as subheadings.
  const std::vector<UInt8>& SubheadingLevels() const { return m_subheading_levels; }
  // By row: the level of the subtotal the row shows, 0 for none.
  const std::vector<UInt8>& SubtotalLevels() const { return m_subtotal_levels; }
  const std::string& Problem() const { return m_problem; }
  void SetProblem(std::string problem) { m_problem = std::move(problem); }
  // The extent laid out, and the rows above the values and the columns of
  // row labels (the table style's header and first-column regions).
  UInt32 RowCount() const { return m_rows; }
  UInt32 ColumnCount() const { return m_columns; }
  UInt32 HeaderRows() const { return m_header_rows; }
  UInt32 LabelColumns() const { return m_label_columns; }

private:
  void Put(UInt32 row, UInt32 column, std::string text, bool number, UInt32 number_format = 0);

  std::vector<Cell> m_cells;
  std::vector<UInt8> m_subheading_levels, m_subtotal_levels;
  std::string m_problem;
  UInt32 m_rows = 0, m_columns = 0, m_header_rows = 0, m_label_columns = 0;
};

}  // namespace OOXML
}  // namespace kyv
