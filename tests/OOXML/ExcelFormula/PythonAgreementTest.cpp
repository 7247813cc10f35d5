// The engine against values python3 computed for generated formulas
// (tests/OOXML/ExcelFormula/gen_python_cases.py writes the table).
#include <cmath>
#include <fstream>
#include <sstream>

#include "FormulaTestKit.h"

namespace kyv::OOXML::Excel::testing {
namespace {

// Reads tab-separated lines in file order: a cell line fills the workbook and other lines are
// formulas to check. A cell must therefore stand before the formulas that use it.
TEST(FormulaPythonAgreement, GeneratedCases) {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/ooxml_formula/python_cases.tsv");
  ASSERT_TRUE(in) << "missing python_cases.tsv";
  Workbook wb;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, a, b;
    std::getline(fields, kind, '\t');
    std::getline(fields, a, '\t');
    std::getline(fields, b, '\t');
    if (kind == "cell") {
      wb.Set(a.c_str(), std::stod(b));
      continue;
    }
    FormulaResult r = wb.Eval(a);
    // Booleans and errors are compared as text, the rest as numbers.
    if (b == "TRUE" || b == "FALSE" || b.rfind("err:", 0) == 0) {
      EXPECT_EQ(Show(r), b) << a;
    } else {
      double want = std::stod(b);
      ASSERT_TRUE(r.IsDouble()) << a << " gave " << Show(r);
      double got = std::get<1>(r.m_value);
      // The tolerance grows with the expected value but not below 1e-12: for 2,000,000 it is 2e-6.
      EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << a;
    }
    ++checked;
  }
  // Cell lines are not counted. A cut-off table fails here instead of passing with few checks.
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing
