/*
 * Readies a drawing context for one workbook part: theme and colour map first, then the two theme
 * faces, then the pointers it borrows for charts and warnings.
 */
#include "OOXML/Workbook/SheetConstructionContext.h"

namespace kyv {
namespace OOXML {
namespace Excel {

void SheetConstructionContext::PrepareForWorkbook(std::shared_ptr<const FlowTheme> theme, WorkbookNames* names,
                                                  OPC::Part* part, Layout::ConversionRunInfo* info) {
  if (theme) SetTheme(std::move(theme));
  SetMasterColorMap();
  theme_fonts.minor.latin = StringRef("Calibri");
  theme_fonts.major.latin = StringRef("Calibri Light");
  source_part = part;
  workbook = names;
  run_info = info;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
