#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/ExcelFormula/FlowCellValuesProvider.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// The workbook's sheets by index and its defined names, global or per sheet.
class WorkbookNames {
public:
  void AddSheet(Int32 index, FlowCellValuesProvider* provider);
  void DefineName(std::optional<Int32> sheet, std::string name, std::string formula);
  // Serial numbers count from 1904-01-01 instead of 1899-12-30.
  void SetDate1904(bool on) { m_date1904 = on; }
  bool IsDate1904() const { return m_date1904; }

  FlowCellValuesProvider* FindSheetProvider(std::string_view name) const;
  std::optional<Int32> SheetIndex(const FlowCellValuesProvider* provider) const;
  // The sheets of a range of sheets ("First:Last", either way round), in
  // workbook order; empty when either end is no sheet.
  std::vector<FlowCellValuesProvider*> SheetSpan(std::string_view span) const;
  CellValue GetCellValueOnSheet(std::string_view sheet, const SingleReference& cell,
                                bool skip_hidden) const;
  CellValue GetCellFormulaOnSheet(std::string_view sheet, const SingleReference& cell,
                                  bool skip_hidden) const;
  // The formula of a defined name: the sheet's own name first, then the
  // workbook's.
  const std::string* FindName(std::optional<Int32> sheet, std::string_view name) const;
  const std::vector<std::pair<Int32, FlowCellValuesProvider*>>& Sheets() const { return m_sheets; }
  // True the first time a function is named for this workbook, so a missing
  // function is reported once however many sheets call it.
  bool FirstReportOfFunction(const std::string& name) { return m_reported_functions.insert(name).second; }

private:
  std::vector<std::pair<Int32, FlowCellValuesProvider*>> m_sheets;
  std::map<std::pair<Int32, std::string>, std::string> m_names;  // sheet -1: global
  bool m_date1904 = false;
  std::set<std::string> m_reported_functions;
};


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
