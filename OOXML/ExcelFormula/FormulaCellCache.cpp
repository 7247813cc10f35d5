#include "OOXML/ExcelFormula/FormulaCellCache.h"

#include "OOXML/ExcelFormula/FormulaSolver.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Nesting of cells computing cells across every sheet of the thread: a
// chain may pass through several sheets, each with its own cache.
thread_local Int32 t_nesting = 0;
// Evaluations cut by the nesting bound on this thread, ever.
thread_local UInt64 t_cut = 0;

std::string CellName(Int32 row, Int32 column) {
  std::string letters;
  for (Int32 c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace

CellValue FormulaCellCache::Evaluate(FlowCellValuesProvider* sheet, WorkbookNames* names, const SingleReference& cell,
                                     const std::string& formula) {
  const Key key(cell.row, cell.column);
  if (auto it = m_values.find(key); it != m_values.end()) return it->second;
  if (m_computing.count(key)) {
    // Every cell from the first reading of this one on is part of the cycle.
    for (auto it = m_computing_order.rbegin(); it != m_computing_order.rend(); ++it) {
      m_cycles.insert(*it);
      if (*it == key) break;
    }
    return CellValue(ExcelError::Generic);
  }
  if (t_nesting >= kMaxNesting) {
    // Not kept: read again from a shallower place it may be computed.
    ++m_too_deep;
    ++t_cut;
    return CellValue(ExcelError::Generic);
  }
  ++t_nesting;
  m_computing.insert(key);
  m_computing_order.push_back(key);
  struct Unwind {
    FormulaCellCache& self;
    Key key;
    ~Unwind() {
      self.m_computing.erase(key);
      self.m_computing_order.pop_back();
      --t_nesting;
    }
  } unwind{*this, key};
  CellValue v(ExcelError::Generic);
  const UInt64 cut_before = t_cut;
  try {
    FormulaSolverImpl solver(sheet, names, formula, cell);
    solver.Chain().collect_unsupported = true;
    struct Gather {
      FormulaSolverImpl& solver;
      FormulaCellCache& self;
      Key key;
      ~Gather() {
        for (const std::string& name : solver.Chain().unsupported) self.m_unsupported.emplace(name, key);
      }
    } gather{solver, *this, key};
    v = FormulaResultToCellValue(solver.SolveFormula());
    // A formula reading an empty cell shows 0.
    if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::Empty) v = CellValue(0.0);
  } catch (const std::exception&) {
    // A formula the engine cannot read is an error value, as a spreadsheet
    // shows one it cannot evaluate.
    v = CellValue(ExcelError::Generic);
  }
  // A cell whose chain was cut is not kept: from a shallower start it may
  // be computed whole.
  if (t_cut == cut_before) m_values.emplace(key, v);
  return v;
}

std::vector<std::pair<std::string, std::string>> FormulaCellCache::UnsupportedFunctions() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, key] : m_unsupported) out.emplace_back(name, CellName(key.first, key.second));
  return out;
}

void FormulaCellCache::Clear() {
  m_values.clear();
  m_cycles.clear();
  m_unsupported.clear();
  m_too_deep = 0;
}

std::string FormulaCellCache::CycleCells(size_t limit) const {
  std::string out;
  size_t n = 0;
  for (const Key& k : m_cycles) {
    if (n++ == limit) {
      out += ", ...";
      break;
    }
    if (!out.empty()) out += ", ";
    out += CellName(k.first, k.second);
  }
  return out;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
