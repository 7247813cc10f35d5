#pragma once
// The numbers a chart series formula gives, one per point.
#include <map>
#include <string>

#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FormulaSolverImpl;

struct ChartFormulaValues {
  FormulaResult m_result;
  std::map<UInt32, double> m_values;  // a point without an entry is a gap
  Int32 m_point_count = 0;
  bool m_all_hidden = false;
  bool m_all_na = false;

  void SolveValues(FormulaSolverImpl& solver, const std::string& formula);
};

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
