#pragma once
// The drawing context of one sheet's objects: the workbook's theme, the
// colour map and theme faces sheets use, and the workbook's names and
// formats that its charts read.
#include <memory>

#include "OOXML/DrawingML/DrawingContext.h"

namespace kyv {
namespace OOXML {
namespace Excel {

struct SheetConstructionContext : DrawingContext {
  // Readies the context for a drawing part of the workbook: `theme` (null:
  // the built-in one), scheme colours mapped as a slide master maps them,
  // "+mn-lt" and "+mj-lt" in the usual faces, and `names` for the cells
  // that charts name. `part`, `names` and `run_info` are borrowed.
  void PrepareForWorkbook(std::shared_ptr<const FlowTheme> theme, WorkbookNames* names, OPC::Part* part,
                          Layout::ConversionRunInfo* run_info);
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
