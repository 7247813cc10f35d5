/*
 * Keeps a workbook's sheets in the order they were added and its defined names in a map keyed by
 * sheet index and lower-cased name. Lookups on a named sheet first find its provider and then pass
 * the call on. The providers are held as plain pointers and never deleted here, so their owner
 * must keep them alive.
 */
#include "OOXML/ExcelFormula/WorkbookNames.h"

#include "OOXML/ExcelFormula/FormulaConversions.h"

namespace kyv {
namespace OOXML {
namespace Excel {

void WorkbookNames::AddSheet(Int32 index, FlowCellValuesProvider* provider) {
  m_sheets.emplace_back(index, provider);
}

void WorkbookNames::DefineName(std::optional<Int32> sheet, std::string name, std::string formula) {
  // One leading "=" is dropped, so "=A1+1" and "A1+1" are stored alike.
  if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
  // Index -1 marks a workbook-wide name, so no real sheet may use it. Defining the same name again
  // in the same scope replaces its formula.
  m_names[{sheet.value_or(-1), ToLowerUtf8(name)}] = std::move(formula);
}

// The comparison is exact, letter case included, and the first match in order of adding wins.
FlowCellValuesProvider* WorkbookNames::FindSheetProvider(std::string_view name) const {
  for (const auto& s : m_sheets)
    if (s.second && s.second->GetSheetName() == name) return s.second;
  return nullptr;
}

std::vector<FlowCellValuesProvider*> WorkbookNames::SheetSpan(std::string_view span) const {
  std::vector<FlowCellValuesProvider*> out;
  const size_t colon = span.find(':');
  if (colon == std::string_view::npos) return out;
  // Each end may be quoted of its own: Sheet1:'My Data'.
  const auto unquote = [](std::string_view v) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    return v;
  };
  const std::string_view first = unquote(span.substr(0, colon)), last = unquote(span.substr(colon + 1));
  std::optional<size_t> a, b;
  // Finds the positions of both ends in m_sheets, not their sheet indexes; the first sheet with a
  // matching name counts.
  for (size_t i = 0; i < m_sheets.size(); ++i) {
    if (!m_sheets[i].second) continue;
    if (!a && m_sheets[i].second->GetSheetName() == first) a = i;
    if (!b && m_sheets[i].second->GetSheetName() == last) b = i;
  }
  if (!a || !b) return out;
  // Taking the smaller position first makes the direction irrelevant: for "C:A" with sheets A, B,
  // C the ends are 2 and 0, and the loop still runs 0 to 2. Entries without a provider are left
  // out.
  for (size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i)
    if (m_sheets[i].second) out.push_back(m_sheets[i].second);
  return out;
}

std::optional<Int32> WorkbookNames::SheetIndex(const FlowCellValuesProvider* provider) const {
  for (const auto& s : m_sheets)
    if (s.second == provider) return s.first;
  return std::nullopt;
}

CellValue WorkbookNames::GetCellValueOnSheet(std::string_view sheet, const SingleReference& cell,
                                             bool skip_hidden) const {
  FlowCellValuesProvider* p = FindSheetProvider(sheet);
  // An unknown sheet gives NoCell, which keeps it apart from the Empty a provider may report for a
  // blank cell.
  if (!p) return CellValue(ExcelError::NoCell);
  return p->GetCellValue(cell, skip_hidden);
}

CellValue WorkbookNames::GetCellFormulaOnSheet(std::string_view sheet, const SingleReference& cell,
                                               bool skip_hidden) const {
  FlowCellValuesProvider* p = FindSheetProvider(sheet);
  if (!p) return CellValue(ExcelError::NoCell);
  return p->GetCellFormula(cell, skip_hidden);
}

const std::string* WorkbookNames::FindName(std::optional<Int32> sheet, std::string_view name) const {
  std::string key = ToLowerUtf8(std::string(name));
  if (sheet) {
    auto it = m_names.find({*sheet, key});
    if (it != m_names.end()) return &it->second;
  }
  // Reached when no sheet was given or the sheet has no such name of its own. The returned pointer
  // leads into the map, so redefining the name changes the text behind it.
  auto it = m_names.find({-1, key});
  if (it != m_names.end()) return &it->second;
  return nullptr;
}


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
