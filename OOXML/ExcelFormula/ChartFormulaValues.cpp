#include "OOXML/ExcelFormula/ChartFormulaValues.h"

#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {
bool IsNAText(const CellValue& v) { return v.Kind() == 0 && std::get<0>(v.m_value) == "#N/A"; }
bool IsCode(const CellValue& v, ExcelError e) {
  return v.Kind() == 4 && std::get<4>(v.m_value) == e;
}
}  // namespace

void ChartFormulaValues::SolveValues(FormulaSolverImpl& solver, const std::string& formula) {
  m_result = solver.ResetAndSolve(formula);
  if (!m_result.IsContainer()) {
    CellValue v = m_result.IsRange() ? CellValue(ExcelError::Generic)
                                     : FormulaResultToCellValue(m_result);
    if (IsCode(v, ExcelError::Hidden)) {
      m_all_hidden = true;
    } else if (!IsNAText(v)) {
      m_values[0] = FormulaResultDoubleVisitor{}.Convert(v).value_or(0.0);
    }
    m_point_count = 1;
    return;
  }
  const CellValueContainer array = std::get<5>(m_result.m_value);
  m_all_hidden = m_all_na = !array.IsEmpty();
  UInt32 index = 0;
  array.ForEachCell([&](const SingleReference& pos, const CellValue& v, const RangeReference* ref) {
    UInt32 n = index++;
    if (IsCode(v, ExcelError::Hidden)) return true;
    m_all_hidden = false;
    if (!IsNAText(v)) m_all_na = false;
    bool point = true;
    if (IsCode(v, ExcelError::Empty)) {
      // A blank cell is a point only when a formula stands in it.
      point = false;
      if (ref && ref->m_provider) {
        CellValue f = ref->m_provider->GetCellFormula(pos, array.m_exclude_hidden);
        point = f.Kind() == 0 && !std::get<0>(f.m_value).empty();
      }
    }
    if (!point || IsNAText(v) || IsCode(v, ExcelError::NA)) return true;
    m_values[n] = FormulaResultDoubleVisitor{}.Convert(v).value_or(0.0);
    return true;
  });
  m_point_count = m_values.empty() ? 0 : static_cast<Int32>(index);
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
