#pragma once
#include <string>

#include "OOXML/ExcelFormula/FlowCellValuesProvider.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// The value of a converter cell from its type token, stored text and formula;
// formulas that start with "ROW()" are evaluated for the cell itself.
struct StoredCell {
  std::string type;          // the SpreadsheetML "t" token; empty when absent
  std::string cell_value;    // the stored text as in the file
  std::string resolved_text; // after shared-string lookup; empty: no value
  std::string formula;       // without "="
  bool has_formula = false;
};
CellValue GetCellValueReal(StoredCell& cell, const SingleReference& ref,
                           FlowCellValuesProvider* data, WorkbookNames* names);


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
