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
#include "OOXML/ExcelFormula/FlowCellValuesProvider.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FormulaSolverImpl;

// State shared by a solver and the solvers it starts for names, criteria and
// cells: the nesting guard and the conditional-sum cache.
struct SolverChain {
  Int32 depth = 0;
  Int32 call_depth = 0;  // nested function calls
  std::set<std::string> active;  // names and cells being evaluated
  std::map<std::string, FormulaResult> sumifs_cache;
  // When set, recognised functions the engine does not implement are
  // gathered (lower case) for the caller to report with its cell, rather
  // than told once for the whole process.
  bool collect_unsupported = false;
  std::set<std::string> unsupported;

  // The key under which a cell being evaluated is marked active.
  static std::string CellKey(const FlowCellValuesProvider* sheet, const SingleReference& cell);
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
  // An operand that is a reference as one rectangle with ordered corners.
  std::optional<RangeReference> ReferenceRect(const FormulaResult& r);
  // An operand that is a reference (or a union of them) as its cells.
  std::optional<CellValueContainer> ReferenceCells(const FormulaResult& r);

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

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
