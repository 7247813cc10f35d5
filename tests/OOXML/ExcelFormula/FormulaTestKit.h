/*
 * Gives a test a two-sheet workbook in memory, runs a formula over it and turns the result into a
 * short text, so that a test can be a table of formulas and expected texts. Tests fill cells
 * through Set, Eval hands Sheet1 and the names to a solver, and Show renders what comes back.
 */
#pragma once
// A small in-memory workbook and helpers to evaluate formulas over it.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"
#include "OOXML/ExcelFormula/FlowCellValue.h"

namespace kyv::OOXML::Excel::testing {

struct Workbook {
  MemoryCellValuesProvider sheet1{"Sheet1"};
  MemoryCellValuesProvider data{"My Data"};
  WorkbookNames names;

  Workbook() {
    names.AddSheet(0, &sheet1);
    names.AddSheet(1, &data);
  }
  // A bad address is recorded as a test failure, then a default reference is returned instead of
  // reading an empty optional.
  static SingleReference At(const char* a1) {
    RangeReference r(a1);
    EXPECT_TRUE(r.SolveReferenceString()) << a1;
    return r.m_first ? *r.m_first : SingleReference();
  }
  void Set(const char* a1, CellValue v, std::string formula = {}) {
    sheet1.SetCell(At(a1), std::move(v), std::move(formula));
  }
  // A new solver is built per call. The default calling cell is row 100, column 100, so a bare
  // ROW() gives 100.
  FormulaResult Eval(const std::string& formula,
                     std::optional<SingleReference> ref = SingleReference(100, 100)) {
    FormulaSolverImpl s(&sheet1, &names, formula, ref, std::nullopt);
    return s.SolveFormula();
  }
};

// What a result shows, for table comparisons: numbers with 15 digits, texts
// quoted, booleans as TRUE/FALSE, errors as "err:N".
inline std::string Show(const FormulaResult& r) {
  switch (r.Kind()) {
    case 0: return "\"" + std::get<0>(r.m_value) + "\"";
    case 1: return NumberToText(std::get<1>(r.m_value));
    case 2: return "date:" + NumberToText(std::get<2>(r.m_value).m_serial);
    case 3: return std::get<3>(r.m_value) ? "TRUE" : "FALSE";
    case 4: return "err:" + std::to_string(static_cast<int>(std::get<4>(r.m_value)));
    case 5: {
      std::string s = "{";
      for (auto& p : std::get<5>(r.m_value).Values()) {
        // A size above 1 means a value already follows the brace, so 1 and 2 give {1,2}.
        if (s.size() > 1) s += ",";
        s += Show(FormulaResult(p.second));
      }
      return s + "}";
    }
    case 6: return "range:" + std::get<6>(r.m_value).m_text;
    default: return "name:" + std::get<7>(r.m_value).text;
  }
}

struct Case {
  const char* formula;
  const char* expected;
};

}  // namespace kyv::OOXML::Excel::testing
