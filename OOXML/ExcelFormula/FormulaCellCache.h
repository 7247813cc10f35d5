#pragma once
// Formula cells evaluated on demand: a cell whose file stores no result (or
// whose workbook asks for recalculation) is computed the first time a
// reader asks for it, the formula cells it refers to first, and the result
// kept. A cell met again while it is being computed is a cycle: it reads as
// an error and is counted, so the converter can say so.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FlowCellValuesProvider;
class WorkbookNames;

class FormulaCellCache {
public:
  // Cells computing other cells nest at most this deep on one thread; a
  // deeper chain reads as an error rather than overflowing the stack.
  static constexpr Int32 kMaxNesting = 200;

  // The value of the formula of `cell` on `sheet`: computed once, then kept.
  CellValue Evaluate(FlowCellValuesProvider* sheet, WorkbookNames* names, const SingleReference& cell,
                     const std::string& formula);
  // Computed results are dropped (the cells changed).
  void Clear();

  // Cells found reading themselves, and cells cut by the nesting bound.
  UInt32 CycleCount() const { return static_cast<UInt32>(m_cycles.size()); }
  UInt32 TooDeepCount() const { return m_too_deep; }
  // The first cells of a cycle, as "A1" references, at most `limit`.
  std::string CycleCells(size_t limit) const;
  // Functions met that the engine recognises but does not compute (lower
  // case), each with the first cell that called it ("A1" form).
  std::vector<std::pair<std::string, std::string>> UnsupportedFunctions() const;

  // How much of the above the reader has told already.
  UInt32 m_reported_cycles = 0;
  bool m_reported_too_deep = false;

private:
  using Key = std::pair<Int32, Int32>;
  std::map<Key, CellValue> m_values;
  std::set<Key> m_computing;
  // The same cells in the order they began, to name every cell of a cycle.
  std::vector<Key> m_computing_order;
  std::set<Key> m_cycles;
  std::map<std::string, Key> m_unsupported;
  UInt32 m_too_deep = 0;
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
