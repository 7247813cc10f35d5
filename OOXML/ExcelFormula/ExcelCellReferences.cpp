#include "OOXML/ExcelFormula/ExcelCellReferences.h"

#include <algorithm>
#include <cctype>

#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

const char* const kSource = "OOXML/ExcelFormula/ExcelCellReferences";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "[$]letters" with one to three letters; returns the column or 0.
bool ReadColumn(std::string_view s, size_t& i, Int32& col, bool& abs) {
  size_t j = i;
  abs = false;
  if (j < s.size() && s[j] == '$') {
    abs = true;
    ++j;
  }
  size_t start = j;
  while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
  size_t n = j - start;
  if (n == 0 || n > 3) return false;  // four letters or more are a name
  UInt32 c = AlphabetsToInteger(s.substr(start, n));
  if (c > static_cast<UInt32>(kMaxColumns)) return false;
  col = static_cast<Int32>(c);
  i = j;
  return true;
}

bool ReadRow(std::string_view s, size_t& i, Int32& row, bool& abs) {
  size_t j = i;
  abs = false;
  if (j < s.size() && s[j] == '$') {
    abs = true;
    ++j;
  }
  size_t start = j;
  Int64 v = 0;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
    v = v * 10 + (s[j] - '0');
    if (v > kMaxRows) return false;
    ++j;
  }
  if (j == start || v < 1) return false;
  row = static_cast<Int32>(v);
  i = j;
  return true;
}

bool ReadCell(std::string_view s, size_t& i, SingleReference& cell) {
  size_t j = i;
  Int32 col = 0, row = 0;
  bool ac = false, ar = false;
  if (!ReadColumn(s, j, col, ac)) return false;
  if (!ReadRow(s, j, row, ar)) return false;
  cell = SingleReference(row, col, ar, ac);
  i = j;
  return true;
}

// One part: cell, cell:cell, col:col or row:row, which must fill all of s.
bool ParsePart(std::string_view s, RangeReference& ref, Int32 row_bound) {
  size_t i = 0;
  SingleReference a, b;
  if (ReadCell(s, i, a)) {
    if (i == s.size()) {
      ref.m_single_cellrefs.push_back(a);
      return true;
    }
    if (s[i] != ':') return false;
    ++i;
    if (!ReadCell(s, i, b) || i != s.size()) return false;
    ref.m_areas.push_back(CellRect{a, b});
    return true;
  }
  i = 0;
  Int32 c1 = 0, c2 = 0;
  bool a1 = false, a2 = false;
  if (ReadColumn(s, i, c1, a1) && i < s.size() && s[i] == ':') {
    ++i;
    if (ReadColumn(s, i, c2, a2) && i == s.size()) {
      ref.m_areas.push_back(CellRect{SingleReference(1, c1, true, a1),
                                     SingleReference(row_bound, c2, true, a2)});
      return true;
    }
    return false;
  }
  i = 0;
  Int32 r1 = 0, r2 = 0;
  if (ReadRow(s, i, r1, a1) && i < s.size() && s[i] == ':') {
    ++i;
    if (ReadRow(s, i, r2, a2) && i == s.size()) {
      ref.m_areas.push_back(CellRect{SingleReference(r1, 1, a1, true),
                                     SingleReference(r2, kMaxColumns, a2, true)});
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadReferencePart(std::string_view text, RangeReference& ref) { return ParsePart(text, ref, kMaxRows); }

UInt32 AlphabetsToInteger(std::string_view letters) {
  UInt64 v = 0;
  for (char ch : letters) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalpha(c))
      v = v * 26 + static_cast<UInt64>(std::toupper(c) - 'A' + 1);
    else if (!std::isdigit(c))
      throw OOXMLException("Unexpected input string!", 38, kSource,
                           "kyv::OOXML::Excel::AlphabetsToInteger", "false");
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<UInt32>(v);
}

std::string IntegerToAlphabets(Int32 column) {
  std::string s;
  for (Int32 c = column; c > 0; c = (c - 1) / 26) s += static_cast<char>('A' + (c - 1) % 26);
  std::reverse(s.begin(), s.end());
  return s;
}

void RangeReference::UpdateCorners() {
  if (m_single_cellrefs.size() == 1 && m_areas.empty()) {
    m_first = m_single_cellrefs[0];
    m_last = m_single_cellrefs[0];
  } else if (m_single_cellrefs.empty() && m_areas.size() == 1) {
    // Corners ordered: smaller row and column first.
    CellRect r = m_areas[0];
    if (r.last.row < r.first.row) std::swap(r.first.row, r.last.row);
    if (r.last.column < r.first.column) std::swap(r.first.column, r.last.column);
    m_areas[0] = r;
    m_first = r.first;
    m_last = r.last;
  }
}

bool RangeReference::SolveReferenceString() {
  if (m_solved) return true;
  std::string_view text(m_text);
  // The sheet is everything before the last "!".
  size_t bang = text.rfind('!');
  std::string_view body = text;
  if (bang != std::string_view::npos) {
    std::string sheet(text.substr(0, bang));
    size_t b = 0;
    while (b < sheet.size() && IsBlank(sheet[b])) ++b;
    sheet = sheet.substr(b);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'')
      sheet = sheet.substr(1, sheet.size() - 2);
    m_sheet = sheet;
    body = text.substr(bang + 1);
  }
  Int32 row_bound = kMaxRows;
  bool found = true;
  size_t i = 0;
  std::vector<SingleReference> cells;
  std::vector<CellRect> areas;
  RangeReference tmp;
  while (i < body.size()) {
    while (i < body.size() && IsBlank(body[i])) ++i;
    if (i >= body.size()) break;
    size_t j = i;
    while (j < body.size() && !IsBlank(body[j])) ++j;
    if (!ParsePart(body.substr(i, j - i), tmp, row_bound)) {
      found = false;
      break;
    }
    i = j;
  }
  if (found && (!tmp.m_single_cellrefs.empty() || !tmp.m_areas.empty())) {
    m_single_cellrefs = std::move(tmp.m_single_cellrefs);
    m_areas = std::move(tmp.m_areas);
    if (!m_sheet) m_sheet = std::string();
    UpdateCorners();
    if (m_sheet_context && !m_provider) m_provider = m_sheet_context;
    m_solved = true;
    return true;
  }
  if (bang == std::string_view::npos) m_sheet.reset();
  return false;
}

bool SolveStructuredReference(RangeReference& ref, FlowCellValuesProvider* provider,
                              const std::optional<SingleReference>& calling_cell) {
  if (!provider) return false;
  const std::string& text = ref.m_text;
  size_t open = text.find('[');
  if (open == std::string::npos || text.empty() || text.back() != ']') return false;
  std::string table_name = text.substr(0, open);
  const FlowCellValuesProvider::TableInfo* table = nullptr;
  if (table_name.empty()) {
    if (calling_cell) table = provider->TableAt(*calling_cell);
  } else {
    table = provider->FindTable(table_name);
  }
  if (!table) return false;
  // Items inside the outer brackets: "[#Headers],[Col]" or "Col" or "@Col".
  std::string inner = text.substr(open + 1, text.size() - open - 2);
  std::vector<std::string> items;
  if (inner.find('[') == std::string::npos) {
    if (!inner.empty()) items.push_back(inner);
  } else {
    size_t k = 0;
    while (k < inner.size()) {
      if (inner[k] == '[') {
        size_t e = inner.find(']', k);
        if (e == std::string::npos) return false;
        items.push_back(inner.substr(k, e - k + 1));
        k = e + 1;
      } else if (inner[k] == ',' || inner[k] == ' ') {
        ++k;
      } else if (inner[k] == ':') {
        items.push_back(":");
        ++k;
      } else if (inner[k] == '@') {
        items.push_back("#This Row");
        ++k;
      } else {
        return false;
      }
    }
  }
  Int32 header_row = table->first.row;
  Int32 data_first = table->first.row + table->header_rows;
  Int32 data_last = table->last.row - table->totals_rows;
  Int32 row1 = data_first, row2 = data_last;
  Int32 col1 = table->first.column, col2 = table->last.column;
  bool rows_set = false, have_col = false;
  bool pending_span = false;
  auto column_index = [&](std::string name) -> std::optional<Int32> {
    for (size_t c = 0; c < table->columns.size(); ++c)
      if (TextEqualsNoCase(table->columns[c], name))
        return table->first.column + static_cast<Int32>(c);
    return std::nullopt;
  };
  for (std::string item : items) {
    if (item == ":") {
      pending_span = true;
      continue;
    }
    if (item.size() >= 2 && item.front() == '[' && item.back() == ']')
      item = item.substr(1, item.size() - 2);
    if (!item.empty() && item[0] == '@') {
      item = item.substr(1);
      if (!calling_cell) return false;
      row1 = row2 = calling_cell->row;
      rows_set = true;
      if (item.empty()) continue;
    }
    std::string lower = ToLowerUtf8(item);
    if (!lower.empty() && lower[0] == '#') {
      auto extend = [&](Int32 a, Int32 b) {
        if (!rows_set) {
          row1 = a;
          row2 = b;
          rows_set = true;
        } else {
          row1 = std::min(row1, a);
          row2 = std::max(row2, b);
        }
      };
      if (lower == "#all") extend(table->first.row, table->last.row);
      else if (lower == "#data") extend(data_first, data_last);
      else if (lower == "#headers") extend(header_row, header_row + table->header_rows - 1);
      else if (lower == "#totals") {
        if (table->totals_rows == 0) return false;
        extend(data_last + 1, table->last.row);
      } else if (lower == "#this row") {
        if (!calling_cell) return false;
        row1 = row2 = calling_cell->row;
        rows_set = true;
      } else {
        return false;
      }
      continue;
    }
    auto c = column_index(item);
    if (!c) return false;
    if (pending_span && have_col) {
      col2 = std::max(col2, *c);
      col1 = std::min(col1, *c);
      pending_span = false;
    } else {
      col1 = col2 = *c;
      have_col = true;
    }
  }
  if (row2 < row1) return false;
  SingleReference first(row1, col1, true, true), last(row2, col2, true, true);
  ref.m_single_cellrefs.clear();
  ref.m_areas.clear();
  if (first == last)
    ref.m_single_cellrefs.push_back(first);
  else
    ref.m_areas.push_back(CellRect{first, last});
  ref.UpdateCorners();
  ref.m_provider = provider;
  ref.m_sheet = std::string(provider->GetSheetName());
  ref.m_solved = true;
  return true;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
