#pragma once
// The seam through which the formula engine reads one sheet's cells.
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// One sheet's cells as the engine reads them.
class FlowCellValuesProvider {
public:
  virtual ~FlowCellValuesProvider() = default;
  virtual std::string_view GetSheetName() const = 0;
  virtual CellValue GetCellValue(const SingleReference& cell, bool skip_hidden) = 0;
  virtual CellValueContainer GetRangeValues(const SingleReference& first,
                                            const SingleReference& last, bool skip_hidden) = 0;
  virtual CellValue GetCellFormula(const SingleReference& cell, bool skip_hidden) = 0;
  virtual CellValueContainer GetRangeFormulas(const SingleReference& first,
                                              const SingleReference& last, bool skip_hidden) = 0;

  // The last used row and column (0 when the sheet is empty): whole-row and
  // whole-column references stop there.
  virtual SingleReference GetUsedExtent() const { return SingleReference(kMaxRows, kMaxColumns); }
  // The table whose name matches (case-insensitively), for structured references.
  struct TableInfo {
    std::string name;
    SingleReference first;  // header row's first cell
    SingleReference last;
    std::vector<std::string> columns;
    Int32 header_rows = 1;
    Int32 totals_rows = 0;
  };
  virtual const TableInfo* FindTable(std::string_view name) const { return nullptr; }
  virtual const TableInfo* TableAt(const SingleReference& cell) const { return nullptr; }
};


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
