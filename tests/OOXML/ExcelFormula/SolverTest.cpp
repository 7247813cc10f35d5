#include "FormulaTestKit.h"

namespace kyv::OOXML::Excel::testing {
namespace {

TEST(FormulaSolver, Arithmetic) {
  Workbook wb;
  wb.Set("A1", 5.0);
  const Case cases[] = {
      {"1+2*3", "7"},        {"(1+2)*3", "9"},      {"2^3^2", "64"},
      {"-2^2", "4"},         {"10/-2*3", "-15"},    {"2*-3^2", "18"},
      {"50%", "0.5"},        {"A1%", "0.05"},       {"1/0", "err:1"},
      {"1+TRUE", "2"},       {"\"a\"+1", "err:1"},  {"\"a\"&1", "\"a1\""},
      {"=", "err:1"},        {"(", "err:1"},        {")", "err:1"},
      {"(1)2", "err:1"},     {"(1", "1"},           {"1)", "1"},
      {"1 2", "0"},          {"2/3", "0.666666666666667"},
      {"0.1+0.2", "0.3"},    {"1E+5", "100000"},    {"\"a\"\"b\"", "\"a\"b\""},
      {"1=1", "TRUE"},       {"\"abc\"=\"ABC\"", "TRUE"}, {"1=TRUE", "FALSE"},
      {"1<\"a\"", "TRUE"},   {"\"a\"<TRUE", "TRUE"}, {"B9=0", "TRUE"},
      {"B9=\"\"", "TRUE"},   {"1/0&\"x\"", "err:1"}, {"NA()&\"x\"", "err:1"},
      {"(1/0,1)", "err:1"},  {"A1 1/0", "err:1"},  {"(A1,B1)", "0"},
      {"SUM(1,2", "3"},      {"FOO(1/0)", "err:1"}, {"_xlfn.CONCAT(1)", "err:1"},
      {"{1,2;3,4}", "{1,2,3,4}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
  EXPECT_EQ(Show(wb.Eval("")), "err:1");
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing
