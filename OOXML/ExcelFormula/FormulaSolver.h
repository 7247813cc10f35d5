#pragma once
// The formula solver: an operator-precedence evaluator over the token list,
// reading cells through the sheets' cell-value providers and defined names
// through the workbook's names.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OOXML/ExcelFormula/CellValueContainer.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

// One sheet's cells as the engine reads them.
class FlowCellValuesProvider {
public:
  virtual ~FlowCellValuesProvider() = default;
  virtual std::string_view GetSheetName() const = 0;
  virtual CellValue GetCellValue(const SingleReference& cell, bool skip_hidden) = 0;
  virtual CellValueContainer GetRangeValues(const SingleReference& first,
                                            const SingleReference& last, bool skip_hidden) = 0;
  virtual CellValue GetCellFormula(const SingleReference& cell, bool skip_hidden) = 0;
  virtual CellValueContainer GetRangeFormulas(const SingleReference& first,
                                              const SingleReference& last, bool skip_hidden) = 0;

  // The last used row and column (0 when the sheet is empty): whole-row and
  // whole-column references stop there.
  virtual SingleReference GetUsedExtent() const { return SingleReference(kMaxRows, kMaxColumns); }
  // The table whose name matches (case-insensitively), for structured references.
  struct TableInfo {
    std::string name;
    SingleReference first;  // header row's first cell
    SingleReference last;
    std::vector<std::string> columns;
    Int32 header_rows = 1;
    Int32 totals_rows = 0;
  };
  virtual const TableInfo* FindTable(std::string_view name) const { return nullptr; }
  virtual const TableInfo* TableAt(const SingleReference& cell) const { return nullptr; }
};

// A sheet held in memory, for tests and for callers without a converter.
class MemoryCellValuesProvider : public FlowCellValuesProvider {
public:
  explicit MemoryCellValuesProvider(std::string sheet_name) : m_name(std::move(sheet_name)) {}

  void SetCell(const SingleReference& cell, CellValue value, std::string formula = {});
  void HideRow(Int32 row) { m_hidden_rows.insert(row); }
  void HideColumn(Int32 column) { m_hidden_columns.insert(column); }
  void AddTable(std::string name, SingleReference first, SingleReference last,
                std::vector<std::string> columns);

  std::string_view GetSheetName() const override { return m_name; }
  CellValue GetCellValue(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeValues(const SingleReference& first, const SingleReference& last,
                                    bool skip_hidden) override;
  CellValue GetCellFormula(const SingleReference& cell, bool skip_hidden) override;
  CellValueContainer GetRangeFormulas(const SingleReference& first, const SingleReference& last,
                                      bool skip_hidden) override;
  SingleReference GetUsedExtent() const override { return m_extent; }
  const TableInfo* FindTable(std::string_view name) const override;
  const TableInfo* TableAt(const SingleReference& cell) const override;

private:
  bool IsHidden(const SingleReference& cell) const {
    return m_hidden_rows.count(cell.row) || m_hidden_columns.count(cell.column);
  }
  struct Cell {
    CellValue value;
    std::string formula;
  };
  std::string m_name;
  static UInt64 Key(Int32 row, Int32 column) {
    return (static_cast<UInt64>(static_cast<UInt32>(row)) << 32) | static_cast<UInt32>(column);
  }
  std::unordered_map<UInt64, Cell> m_cells;
  std::set<Int32> m_hidden_rows;
  std::set<Int32> m_hidden_columns;
  std::vector<TableInfo> m_tables;
  SingleReference m_extent{0, 0};
};

class FormulaSolverImpl;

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
  CellValue GetCellValueOnSheet(std::string_view sheet, const SingleReference& cell,
                                bool skip_hidden) const;
  CellValue GetCellFormulaOnSheet(std::string_view sheet, const SingleReference& cell,
                                  bool skip_hidden) const;
  // The formula of a defined name: the sheet's own name first, then the
  // workbook's.
  const std::string* FindName(std::optional<Int32> sheet, std::string_view name) const;
  const std::vector<std::pair<Int32, FlowCellValuesProvider*>>& Sheets() const { return m_sheets; }

private:
  std::vector<std::pair<Int32, FlowCellValuesProvider*>> m_sheets;
  std::map<std::pair<Int32, std::string>, std::string> m_names;  // sheet -1: global
  bool m_date1904 = false;
};

// State shared by a solver and the solvers it starts for names, criteria and
// cells: the nesting guard and the conditional-sum cache.
struct SolverChain {
  Int32 depth = 0;
  Int32 call_depth = 0;  // nested function calls
  std::set<std::string> active;  // names and cells being evaluated
  std::map<std::string, FormulaResult> sumifs_cache;
};

class FormulaSolverImpl {
public:
  static constexpr Int32 kMaxDepth = 64;

  FormulaSolverImpl() = default;
  FormulaSolverImpl(FlowCellValuesProvider* data, WorkbookNames* names, std::string formula,
                    std::optional<SingleReference> ref = {},
                    std::optional<SingleReference> origin = {});
  FormulaSolverImpl(FlowCellValuesProvider* data, WorkbookNames* names,
                    std::optional<SingleReference> ref, std::optional<SingleReference> origin,
                    bool exclude_hidden);

  FormulaResult SolveFormula();
  FormulaResult SolveFormula(const std::string& text);
  FormulaResult ResetAndSolve(const std::string& text);
  FormulaResult SolveTokens(const TokenList& tokens);
  bool SolveToken(size_t& index, const TokenList& tokens);
  FormulaResult SolveFunction(size_t& index, const TokenList& tokens);
  FormulaResult ApplyOperator();
  FormulaResult SolveRange(const std::string& text, bool formulas);
  std::optional<RangeReference> SolveRange2(const std::string& text);
  // Values of a reference already solved (its sheet, corners and cells).
  FormulaResult ReadReference(RangeReference ref, bool formulas);

  // A child solver sharing this solver's chain (nesting guard, caches).
  std::unique_ptr<FormulaSolverImpl> MakeChild(const std::string& formula) const;
  SolverChain& Chain() const { return *m_chain; }
  SingleReference AdjustPosition(const SingleReference& cell) const;

  std::vector<std::string> m_operators;
  std::vector<FormulaResult> m_operands;
  FlowCellValuesProvider* m_data = nullptr;
  WorkbookNames* m_names = nullptr;
  std::string m_formula;
  std::optional<SingleReference> m_ref;
  std::optional<SingleReference> m_second_ref;
  bool m_resolve_range_result = true;
  bool m_exclude_hidden = false;

private:
  std::shared_ptr<SolverChain> m_chain = std::make_shared<SolverChain>();
};

// The engine's date-time for TODAY and NOW: a fixed value when one is set
// (tests, reproducible conversions), otherwise the local clock.
void SetFixedCurrentDateTime(std::optional<double> serial);
double CurrentDateTimeSerial();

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
