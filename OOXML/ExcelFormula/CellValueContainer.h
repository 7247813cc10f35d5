#pragma once
// The values of the formula engine: error codes, cell positions, cell values,
// range references, arrays of positioned values and formula results.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// 0, 2 and 12 are states, not errors.
enum class ExcelError : Int32 {
  Empty = 0,
  Generic = 1,
  Hidden = 2,
  Div0 = 3,
  NA = 4,
  Name = 5,
  Ref = 6,
  Value = 7,
  Null = 8,
  Num = 9,
  Spill = 10,
  Calc = 11,
  NoCell = 12,
};

inline bool IsErrorCode(ExcelError e) {
  Int32 c = static_cast<Int32>(e);
  return c == 1 || (c >= 3 && c <= 11);
}

constexpr Int32 kMaxRows = 1048576;
constexpr Int32 kMaxColumns = 16384;

using DateTime = Common::DataFormatter::DateTime;

struct SingleReference {
  Int32 row = -1;
  Int32 column = -1;
  bool absolute_row = true;
  bool absolute_column = true;

  SingleReference() = default;
  SingleReference(Int32 r, Int32 c, bool ar = false, bool ac = false)
      : row(r), column(c), absolute_row(ar), absolute_column(ac) {}

  bool IsValid() const {
    return static_cast<UInt32>(row) <= static_cast<UInt32>(kMaxRows) &&
           static_cast<UInt32>(column) <= static_cast<UInt32>(kMaxColumns) && row >= 1 &&
           column >= 1;
  }
  bool IsWithin(const SingleReference& first, const SingleReference& last) const {
    return column >= first.column && column <= last.column && row >= first.row &&
           row <= last.row;
  }
  // "$A$1" style address.
  std::string ToAddressText() const;
  friend bool operator<(const SingleReference& a, const SingleReference& b) {
    if (a.row != b.row) return static_cast<UInt32>(a.row) < static_cast<UInt32>(b.row);
    return static_cast<UInt32>(a.column) < static_cast<UInt32>(b.column);
  }
  friend bool operator==(const SingleReference& a, const SingleReference& b) {
    return a.row == b.row && a.column == b.column;
  }
};

// Kinds: 0 text, 1 number, 2 date-time, 3 boolean, 4 error.
struct CellValue {
  std::variant<std::string, double, DateTime, bool, ExcelError> m_value;

  CellValue() = default;
  CellValue(std::string s) : m_value(std::move(s)) {}
  CellValue(const char* s) : m_value(std::string(s)) {}
  CellValue(double d) : m_value(d) {}
  CellValue(const DateTime& d) : m_value(d) {}
  CellValue(bool b) : m_value(b) {}
  CellValue(ExcelError e) : m_value(e) {}
  size_t Kind() const { return m_value.index(); }
};

bool HasCellValue(const CellValue& v);

class FlowCellValuesProvider;

struct CellRect {
  SingleReference first;
  SingleReference last;
};

struct RangeReference {
  std::string m_text;
  std::optional<std::string> m_sheet;
  std::optional<SingleReference> m_first;
  std::optional<SingleReference> m_last;
  std::vector<SingleReference> m_single_cellrefs;
  std::vector<CellRect> m_areas;
  std::vector<RangeReference> m_parts;
  bool m_solved = false;
  FlowCellValuesProvider* m_sheet_context = nullptr;
  FlowCellValuesProvider* m_provider = nullptr;

  RangeReference() = default;
  explicit RangeReference(std::string text) : m_text(std::move(text)) {}
  explicit RangeReference(const SingleReference& cell);
  RangeReference(const SingleReference& first, const SingleReference& last);
  RangeReference(const RangeReference&) = default;
  RangeReference& operator=(const RangeReference&) = default;
  // A moved-from reference is empty (no sheet, corners or lists), not merely
  // unspecified, so that it can be refilled.
  RangeReference(RangeReference&& other) noexcept;
  RangeReference& operator=(RangeReference&& other) noexcept;

  bool IsCellRangeReference() const {
    return m_areas.size() == 1 && m_single_cellrefs.empty() && m_first && m_last;
  }
  bool IsSingleCell() const {
    return m_single_cellrefs.size() == 1 && m_areas.empty() && m_first.has_value();
  }
  // Parses m_text into cells and areas (and structured table references
  // when attached to a sheet); true when something was found.
  bool SolveReferenceString();
  void UpdateCorners();
  // Cells the reference lists, 64-bit: a whole sheet exceeds 32 bits.
  UInt64 CellCount() const;
};

// Positioned values, partly stored and partly read from the referenced sheets
// when walked.
class CellValueContainer {
public:
  CellValueContainer(bool exclude_hidden = false, bool read_formulas = false)
      : m_exclude_hidden(exclude_hidden), m_read_formulas(read_formulas) {}

  void AddValue(const SingleReference& pos, CellValue value);
  void AddRange(const RangeReference& ref);
  void Append(const CellValueContainer& other);
  bool IsEmpty() const;
  UInt64 CellCount() const;

  // Walks every cell in order: stored values, then each reference's cells row
  // by row. The callback returns false to stop.
  void ForEach(const std::function<bool(const SingleReference&, const CellValue&)>& f) const;
  // The same walk, also naming the reference a cell was read from (null for
  // a stored value).
  void ForEachCell(const std::function<bool(const SingleReference&, const CellValue&,
                                            const RangeReference*)>& f) const;
  // The cells as a list (reads every referenced cell).
  std::vector<std::pair<SingleReference, CellValue>> Values() const;
  std::optional<CellValue> FirstValue() const;

  // One array per column of the first range.
  void SplitColumns(std::vector<CellValueContainer>& out) const;

  SingleReference m_first;
  SingleReference m_last;
  std::multimap<SingleReference, CellValue> m_values;
  std::vector<RangeReference> m_ranges;
  bool m_exclude_hidden = false;
  bool m_read_formulas = false;
  std::function<CellValue(const SingleReference&, const CellValue&)> m_transform;
};

void ExtendBounds(SingleReference& first, SingleReference& last, const SingleReference& cell);

// Kinds: 0 text, 1 number, 2 date-time, 3 boolean, 4 error, 5 array, 6 range,
// 7 name. The name kind wraps its text so the variant stays index-addressed.
struct NameText {
  std::string text;
};

struct FormulaResult {
  std::variant<std::string, double, DateTime, bool, ExcelError, CellValueContainer,
               RangeReference, NameText>
      m_value;

  FormulaResult() = default;
  FormulaResult(std::string s) : m_value(std::move(s)) {}
  FormulaResult(const char* s) : m_value(std::string(s)) {}
  FormulaResult(double d) : m_value(d) {}
  FormulaResult(const DateTime& d) : m_value(d) {}
  FormulaResult(bool b) : m_value(b) {}
  FormulaResult(ExcelError e) : m_value(e) {}
  FormulaResult(CellValueContainer c) : m_value(std::move(c)) {}
  FormulaResult(RangeReference r) : m_value(std::move(r)) {}
  FormulaResult(NameText n) : m_value(std::move(n)) {}
  FormulaResult(const CellValue& v);
  // The zero value of a kind number.
  static FormulaResult FromKind(Int32 kind);

  size_t Kind() const { return m_value.index(); }
  bool IsString() const { return m_value.index() == 0; }
  bool IsDouble() const { return m_value.index() == 1; }
  bool IsBool() const { return m_value.index() == 3; }
  bool IsContainer() const { return m_value.index() == 5; }
  bool IsRange() const { return m_value.index() == 6; }
  bool IsName() const { return m_value.index() == 7; }
  bool IsEmpty() const {
    return m_value.index() == 4 && std::get<4>(m_value) == ExcelError::Empty;
  }
  bool IsError() const { return m_value.index() == 4 && IsErrorCode(std::get<4>(m_value)); }
  CellValueContainer GetContainer() const;
  RangeReference GetRange() const;
};

CellValue FormulaResultToCellValue(const FormulaResult& r);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
