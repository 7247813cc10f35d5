#include "FormulaTestKit.h"

namespace kyv::OOXML::Excel::testing {
namespace {

TEST(FormulaSolver, Arithmetic) {
  Workbook wb;
  wb.Set("A1", 5.0);
  const Case cases[] = {
      {"1+2*3", "7"},        {"(1+2)*3", "9"},      {"2^3^2", "64"},
      {"-2^2", "4"},         {"10/-2*3", "-15"},    {"2*-3^2", "18"},
      {"50%", "0.5"},        {"A1%", "0.05"},       {"1/0", "err:3"},
      {"1+TRUE", "2"},       {"\"a\"+1", "err:7"},  {"\"a\"&1", "\"a1\""},
      {"=", "err:1"},        {"(", "err:1"},        {")", "err:1"},
      {"(1)2", "err:1"},     {"(1", "1"},           {"1)", "1"},
      {"1 2", "err:7"},          {"2/3", "0.666666666666667"},
      {"0.1+0.2", "0.3"},    {"1E+5", "100000"},    {"\"a\"\"b\"", "\"a\"b\""},
      {"1=1", "TRUE"},       {"\"abc\"=\"ABC\"", "TRUE"}, {"1=TRUE", "FALSE"},
      {"1<\"a\"", "TRUE"},   {"\"a\"<TRUE", "TRUE"}, {"B9=0", "TRUE"},
      {"B9=\"\"", "TRUE"},   {"1/0&\"x\"", "err:3"}, {"NA()&\"x\"", "err:4"},
      {"(1/0,1)", "err:3"},  {"A1 1/0", "err:3"},  {"(A1,B1)", "{5,err:0}"},
      {"SUM(1,2", "3"},      {"FOO(1/0)", "err:1"}, {"_xlfn.FORECAST.ETS(1)", "err:1"},
      {"{1,2;3,4}", "{1,2,3,4}"},
      // A percent sign applies to its own argument, not to the next.
      {"SUM(10%,1)", "1.1"}, {"ROUND(10%,2)", "0.1"}, {"IF(TRUE,50%,1)", "0.5"},
      {"SUM(1,10%*2,3)", "4.2"},
      // A time written as text is a fraction of a day.
      {"\"12:00\"+0", "0.5"}, {"\"6:00:36\"*24", "6.01"}, {"\"1:2:3:4\"+0", "err:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
  EXPECT_EQ(Show(wb.Eval("")), "err:1");
}

// Errors as spreadsheets give them: a division by zero, an overflowing
// power, a text in arithmetic, an error literal; an operand's error is the
// result of every operator over it.
TEST(FormulaSolver, OperatorsGiveAndPassOnSpreadsheetErrors) {
  Workbook wb;
  wb.Set("A1", 5.0);
  wb.Set("A2", ExcelError::Div0, "A1/0");
  wb.Set("A3", CellValue("text"));
  const Case cases[] = {
      {"A1/0", "err:3"},       {"A1/B9", "err:3"},      {"A2+1", "err:3"},     {"1-A2", "err:3"},
      {"-A2", "err:3"},        {"A2*0", "err:3"},       {"2^A2", "err:3"},     {"A3*2", "err:7"},
      {"10^400", "err:9"},     {"(-8)^0.5", "err:9"},   {"#DIV/0!", "err:3"},  {"#N/A+1", "err:4"},
      {"#VALUE!", "err:7"},    {"#REF!*2", "err:6"},    {"NA()/0", "err:4"},   {"IFERROR(A2+1,7)", "7"},
      // Functions and comparisons over an error give it too.
      {"SUM(A1:A2)", "err:3"}, {"AVERAGE(A1:A2)", "err:3"}, {"MAX(A1:A2)", "err:3"}, {"ROUND(A2,1)", "err:3"},
      {"ABS(A2)", "err:3"},    {"LEN(A2)", "err:3"},    {"TEXT(A2,\"0\")", "err:3"}, {"A2>1", "err:3"},
      {"A2=1", "err:3"},       {"IF(A2>1,1,2)", "err:3"}, {"COUNT(A1:A3)", "1"},  {"ISERROR(A2)", "TRUE"},
      {"MOD(7,0)", "err:3"},   {"MOD(A2,2)", "err:3"},  {"MOD(7,3)", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
}

// The reference operators and ranges of sheets, as spreadsheets give them.
TEST(FormulaSolver, ReferenceOperatorsAndSheetRanges) {
  Workbook wb;
  wb.Set("A1", 1.0);
  wb.Set("A2", 2.0);
  wb.Set("A3", 3.0);
  wb.Set("B2", 10.0);
  wb.Set("B3", 20.0);
  wb.data.SetCell(Workbook::At("A1"), CellValue(100.0), "");
  wb.data.SetCell(Workbook::At("B2"), CellValue(1000.0), "");
  const Case cases[] = {
      {"SUM(A1:A3 A2:B3)", "5"},            // the intersection A2:A3
      {"SUM(A1:B3 B2:C9)", "30"},           // B2:B3
      {"A1:A3 A2", "2"},                    // one shared cell reads as its value
      {"A1:A2 B3:C4", "err:8"},            // nothing shared: #NULL!
      {"SUM((A1,B2))", "11"},               // the union of two cells
      {"SUM((A1:A3,B2:B3),1)", "37"},       // of two ranges, then a number
      {"COUNT((A1,A2,B3))", "3"},
      {"SUM('Sheet1:My Data'!A1)", "101"},  // a range of sheets
      {"SUM('Sheet1:My Data'!A1:B2)", "1113"},
      {"SUM('My Data:Sheet1'!B2)", "1010"},  // either way round
      {"SUM(Sheet1:Nowhere!A1)", "0"},
      {"ISNA(NA())", "TRUE"},
      {"ISERROR(NA())", "TRUE"},
      {"COUNTBLANK(Z1:Z3)", "3"},           // past the used extent
      {"COUNTBLANK(A1:C3)", "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
}

// Math and statistics functions, and the errors lookups, logic and averages
// give, as spreadsheets compute them; where LibreOffice shows its own error
// ("invalid argument", or 0 for ATAN2(0,0)) the spreadsheet's code is kept.
TEST(FormulaSolver, MathFunctionsAndTheirErrorsAsSpreadsheetsGiveThem) {
  Workbook wb;
  wb.Set("A1", 5.0);
  wb.Set("A2", ExcelError::Div0, "A1/0");
  wb.Set("A3", CellValue("text"));
  wb.Set("A4", CellValue("more"));
  wb.Set("A5", 4.0);
  wb.Set("A6", -2.0);
  const Case cases[] = {
      {"SQRT(16)", "4"},          {"SQRT(2)", "1.4142135623731"}, {"SQRT(-1)", "err:9"},    {"SQRT(A2)", "err:3"},
      {"SQRT(\"9\")", "3"},       {"SQRT(A3)", "err:1"},      {"LN(1)", "0"},             {"LN(EXP(2))", "2"},
      {"LN(0)", "err:9"},         {"LN(-1)", "err:9"},        {"LN(A2)", "err:3"},        {"LOG(100)", "2"},
      {"LOG(8,2)", "3"},          {"LOG(1000,10)", "3"},      {"LOG(0)", "err:9"},        {"LOG(10,1)", "err:3"},
      {"LOG(10,-2)", "err:9"},    {"LOG(A2,2)", "err:3"},     {"LOG10(1000)", "3"},       {"LOG10(0.01)", "-2"},
      {"LOG10(0)", "err:9"},      {"LOG10(A2)", "err:3"},     {"EXP(0)", "1"},            {"EXP(1)", "2.71828182845905"},
      {"EXP(1000)", "err:9"},     {"EXP(A2)", "err:3"},       {"POWER(2,10)", "1024"},    {"POWER(A5,0.5)", "2"},
      {"POWER(-8,1/3)", "err:9"}, {"POWER(0,-1)", "err:3"},   {"POWER(A6,3)", "-8"},      {"POWER(2,A2)", "err:3"},
      {"POWER(10,400)", "err:9"}, {"SIGN(-3)", "-1"},         {"SIGN(0)", "0"},           {"SIGN(2.5)", "1"},
      {"SIGN(A2)", "err:3"},      {"PI()", "3.14159265358979"}, {"PI()*2", "6.28318530717959"},
      {"PRODUCT(2,3,4)", "24"},   {"PRODUCT(A1,A5,A6)", "-40"}, {"PRODUCT(A1:A6)", "err:3"}, {"PRODUCT(A3:A4)", "0"},
      {"PRODUCT(Z1:Z3)", "0"},    {"PRODUCT(A5:A6,0.5)", "-4"},
      {"SIN(PI()/2)", "1"},       {"COS(0)", "1"},            {"TAN(PI()/4)", "1"},       {"ASIN(1)", "1.5707963267949"},
      {"ACOS(2)", "err:9"},       {"ATAN(1)", "0.785398163397448"}, {"ATAN2(1,1)", "0.785398163397448"},
      {"ATAN2(0,0)", "err:3"},    {"ATAN2(-1,0)", "3.14159265358979"}, {"RADIANS(180)", "3.14159265358979"},
      {"DEGREES(PI())", "180"},   {"SIN(A2)", "err:3"},       {"QUOTIENT(7,2)", "3"},     {"QUOTIENT(-7,2)", "-3"},
      {"QUOTIENT(1,0)", "err:3"},
      {"STDEV(A1:A6)", "err:3"},  {"STDEV.S(2,4,4,4,5,5,7,9)", "2.1380899352994"}, {"STDEVP(2,4,4,4,5,5,7,9)", "2"},
      {"STDEV.P(A1,A5,A6)", "3.09120616516524"}, {"VAR(A1,A5,A6)", "14.3333333333333"}, {"VAR.S(1,2,3,4)", "1.66666666666667"},
      {"VARP(1,2,3,4)", "1.25"},  {"VAR.P(A1,A5)", "0.25"},   {"STDEV(A1)", "err:3"},     {"STDEV(A3:A4)", "err:3"},
      {"VARP(A1:A2)", "err:3"},   {"LARGE(A1:A6,1)", "err:3"}, {"LARGE(A5:A6,1)", "4"},   {"SMALL({3,1,2},1)", "1"},
      {"SMALL(A5:A6,1)", "-2"},   {"SMALL(A5:A6,0)", "err:9"}, {"SMALL(A5:A6,3)", "err:9"}, {"LARGE(A5:A6,1.5)", "4"},
      {"IFNA(NA(),7)", "7"},      {"IFNA(A2,7)", "err:3"},    {"IFNA(3,7)", "3"},         {"IFNA(MATCH(9,A1:A6,0),\"none\")", "\"none\""},
      {"T(A3)", "\"text\""},      {"T(A1)", "\"\""},           {"T(A2)", "err:3"},         {"T(\"x\")&T(1)", "\"x\""},
      {"SUBTOTAL(6,A5:A6)", "-8"}, {"SUBTOTAL(7,A5:A6)", "4.24264068711929"}, {"SUBTOTAL(8,A5:A6)", "3"},
      {"SUBTOTAL(10,A5:A6)", "18"}, {"SUBTOTAL(111,A5:A6)", "9"}, {"SUBTOTAL(12,A5:A6)", "err:1"},
      {"SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", "\"a+b+c\""}, {"SUBSTITUTE(\"a-b-c\",\"-\",\"+\",2)", "\"a-b+c\""},
      {"SUBSTITUTE(\"abc\",\"\",\"x\")", "\"abc\""}, {"SUBSTITUTE(A3,\"t\",\"T\")", "\"TexT\""},
      {"SUBSTITUTE(\"aa\",\"a\",\"b\",0)", "err:7"}, {"SUBSTITUTE(A2,\"a\",\"b\")", "err:3"},
      {"SUBSTITUTE(1234,3,\"x\")", "\"12x4\""}, {"SUBSTITUTE(\"aaa\",\"a\",\"bb\",5)", "\"aaa\""},
      // A position past the range refers to no cell.
      {"INDEX(A1:A6,7)", "err:6"}, {"INDEX(A1:A6,2,2)", "err:6"}, {"INDEX({1,2,3},4)", "err:6"},
      {"INDEX({1,2;3,4},3,1)", "err:6"}, {"INDEX(A1:A6,1)", "5"},  {"INDEX(A1:A6,3)", "\"text\""},
      // AND and OR pass an error they meet on.
      {"AND(A2,TRUE())", "err:3"}, {"AND(TRUE(),A2)", "err:3"}, {"OR(A2,TRUE())", "err:3"},
      {"OR(FALSE(),NA())", "err:4"}, {"AND(A1:A2)", "err:3"},   {"OR(A1:A3)", "err:3"},     {"AND(A1,A5)", "TRUE"},
      // Text cells are no numbers to average.
      {"AVERAGE(A3:A4)", "err:3"}, {"AVERAGE(A3)", "err:3"},    {"AVERAGE(A3:A5)", "4"},    {"AVERAGE(A1,A3:A4)", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing
