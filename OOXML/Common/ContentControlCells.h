#pragma once
// Cell-level content controls (a w:sdt whose w:sdtContent holds the w:tc):
// the control's properties, the end of a deleted custom-XML range inside it,
// and the text the control displays (plain-text line breaks, list items,
// placeholders, dates).
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

// A w:sdtPr as the Word converter reads it.
struct ContentControlRecord {
  bool valid = false;
  Int32 kind = 0;  // 0 rich text, 1 plain text, 2 picture, 3 drop-down list, 4 combo box, 5 date
  bool multi_line = false;
  bool has_list = false;
  std::vector<std::pair<std::string, std::string>> list_items;  // (display text, value)
  std::string reference_text;                                   // the list's last value
  bool placeholder_shown = false;
  std::string date_format;
  std::string full_date;
  std::string text;  // what the control's content shows
};

ContentControlRecord CollectSdtPr(const XML::ParserBranchBase& sdt);
// Fills `result` for one cell-level control. A date control whose date does
// not read and that shows no fallback text throws OOXMLBadOfficeDocException.
void BuildDynamicContentText(const XML::ParserBranchBase& sdt, CellContentControl& result, WordConverterState& state);

}  // namespace OOXML
}  // namespace kyv
