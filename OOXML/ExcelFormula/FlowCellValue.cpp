/*
 * Turns one stored spreadsheet cell into a typed value. Text that starts with "ROW()" in the
 * formula is solved afresh for the cell's own position; for other cells the type token decides how
 * the stored text is read. The fresh path also rewrites the caller's type token to fit the new
 * result, so token and value stay in step.
 */
#include "OOXML/ExcelFormula/FlowCellValue.h"

#include "Common/StringRef.h"
#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"

namespace kyv {
namespace OOXML {
namespace Excel {

CellValue GetCellValueReal(StoredCell& cell, const SingleReference& ref,
                           FlowCellValuesProvider* data, WorkbookNames* names) {
  // Tested first: a cell without resolved text is Empty even when it carries a formula.
  if (cell.resolved_text.empty()) return CellValue(ExcelError::Empty);
  // A prefix test: "ROW()*2" is solved here, "ROW(A1)" keeps its stored value. Null data or names
  // also fall back to the stored value.
  if (cell.has_formula && !cell.formula.empty() && data && names &&
      cell.formula.compare(0, 5, "ROW()") == 0) {
    FormulaSolverImpl solver(data, names, cell.formula, ref, std::nullopt);
    std::string key = SolverChain::CellKey(data, ref);
    // The cell's own key must be in the active set before solving starts, so the chain holds it
    // while the formula runs.
    solver.Chain().active.insert(key);
    FormulaResult r = solver.SolveFormula();
    switch (r.Kind()) {
      case 1: cell.type.assign(1, 'n'); return CellValue(std::get<1>(r.m_value));
      case 3: cell.type.assign(1, 'b'); return CellValue(std::get<3>(r.m_value));
      case 0: cell.type = "str"; return CellValue(std::get<0>(r.m_value));
      case 2: cell.type.assign(1, 'd'); return CellValue(std::get<2>(r.m_value));
      case 4:
        if (r.IsError()) {
          cell.type.assign(1, 'e');
          return CellValue(std::get<4>(r.m_value));
        }
        return CellValue(std::string());
      default: return CellValue(std::string());
    }
  }
  auto parse = [&](double& d) {
    d = 0;
    const std::string& s = cell.resolved_text;
    return s.size() < 512 && StringRef(s).ToDouble(&d);
  };
  const std::string& t = cell.type;
  double d = 0;
  if (t.empty() || t == "n") {
    parse(d);
    return CellValue(d);
  }
  if (t == "b") {
    // A number other than zero is true, so "1" and "2" both are; the words are tried only when no
    // number can be read.
    if (parse(d)) return CellValue(d != 0);
    if (TextEqualsNoCase(cell.resolved_text, "FALSE")) return CellValue(false);
    if (TextEqualsNoCase(cell.resolved_text, "TRUE")) return CellValue(true);
    return CellValue(ExcelError::Generic);
  }
  if (t == "d") {
    parse(d);
    return CellValue(DateTime(d));
  }
  if (t == "e") {
    static const char* const lits[] = {"#DIV/0!", "#N/A",  "#NAME?", "#REF!", "#VALUE!",
                                       "#NULL!",  "#NUM!", "#SPILL!", "#CALC!"};
    static const ExcelError codes[] = {ExcelError::Div0, ExcelError::NA,    ExcelError::Name,
                                       ExcelError::Ref,  ExcelError::Value, ExcelError::Null,
                                       ExcelError::Num,  ExcelError::Spill, ExcelError::Calc};
    // The two tables are matched by index, so they must keep the same order and length. The raw
    // stored text is compared, case included.
    for (size_t i = 0; i < 9; ++i)
      if (cell.cell_value == lits[i]) return CellValue(codes[i]);
    return CellValue(ExcelError::Generic);
  }
  if (t == "s" || t == "str" || t == "inlineStr") return CellValue(cell.resolved_text);
  return CellValue(0.0);
}


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
