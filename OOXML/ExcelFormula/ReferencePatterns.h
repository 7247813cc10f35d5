#pragma once
// The reference patterns of formula text: cell references, column and row
// ranges, structured table references and the MATCH wildcard. The compiled
// patterns stay in the source file so that the regex headers reach no one else.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// One match of the cell-reference pattern.
struct CellReferenceMatch {
  enum class Kind { Cell, Columns, Rows };
  Kind kind = Kind::Cell;
  size_t position = 0;  // in the searched text
  size_t length = 0;
  std::optional<std::string> sheet;  // as written, enclosing quotes dropped
  // Cell: column letters and row digits. Ranges: the two columns or rows.
  std::string first, second;
  bool absolute_first = false, absolute_second = false;
  bool opens_range = false;  // a cell followed by ":"
};

// The earliest match at or after from; nothing when there is none or when
// the matcher gave up on the text's complexity.
std::optional<CellReferenceMatch> SearchCellReference(std::string_view text, size_t from = 0);

// A structured reference split into its table name and bracketed items, with
// the "," or ":" that follows each item but the last.
struct TableReferenceParts {
  std::string table;
  std::vector<std::string> items;
  std::vector<std::string> separators;
};
std::optional<TableReferenceParts> MatchTableReference(std::string_view text);

// "#All", "#Data", "#Totals" and "#Headers" in any letter case.
bool IsSpecialTableItem(std::string_view item);

// Each "?" of a lookup text turned into the regex wildcard ".".
std::string ReplaceLookupWildcards(std::string_view text);

// Reads a reference as charts and names write it: cells, areas, whole columns
// or rows, optionally sheet-qualified ('My Sheet'!, doubled quotes inside), or
// a union of such in parentheses. Nothing for anything else (names, formulas,
// bad or pathological text). The record is solved; a union keeps its members
// in m_parts and their cells and areas in its own lists.
std::optional<RangeReference> ReadReferenceText(std::string_view text);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
