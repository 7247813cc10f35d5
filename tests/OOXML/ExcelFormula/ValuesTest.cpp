/*
 * Checks the values formulas work on: conversions between results and cells, the order and bounds
 * of arrays, equality, text read as numbers, and the points a chart takes from a formula. Most
 * checks compare the text Show gives, where err:N is an error by its number and quotes mark a
 * string. Walk and Points flatten a container into one string, so a single comparison covers
 * positions, values and order. Hidden rows need two steps: HideRow on the sheet, then a
 * FormulaSolverImpl built with true as its last argument.
 */
#include "FormulaTestKit.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv::OOXML::Excel::testing {
namespace {

// Each entry ends in a space, so the expected strings do too.
std::string Walk(const CellValueContainer& c) {
  std::string s;
  for (auto& p : c.Values())
    s += std::to_string(p.first.row) + "," + std::to_string(p.first.column) + "=" +
         Show(FormulaResult(p.second)) + " ";
  return s;
}

TEST(FormulaValues, ZeroValuesKindsAndConversions) {
  EXPECT_EQ(Show(FormulaResult::FromKind(4)), "err:12");
  EXPECT_EQ(Show(FormulaResult::FromKind(1)), "0");
  EXPECT_EQ(Show(FormulaResult::FromKind(3)), "FALSE");
  EXPECT_EQ(Show(FormulaResult::FromKind(6)), "\"\"");
  EXPECT_EQ(Show(FormulaResult::FromKind(9)), "\"\"");
  EXPECT_FALSE(FormulaResult(NameText{"x"}).IsString());
  // An empty array still converts, to err:1, while a bare range reference throws.
  EXPECT_EQ(Show(FormulaResult(FormulaResultToCellValue(FormulaResult(CellValueContainer())))),
            "err:1");
  EXPECT_THROW(FormulaResultToCellValue(FormulaResult(RangeReference("A1"))), OOXMLException);
  EXPECT_THROW(FormulaResult(1.0).GetRange(), OOXMLException);
  EXPECT_FALSE(HasCellValue(CellValue(ExcelError::NoCell)));
  EXPECT_TRUE(HasCellValue(CellValue(ExcelError::Empty)));
}

TEST(FormulaValues, ArrayWalkOrderAndBounds) {
  CellValueContainer c;
  c.AddValue(SingleReference(2, 1), CellValue(1.0));
  c.AddValue(SingleReference(1, 5), CellValue(2.0));
  c.AddValue(SingleReference(), CellValue(3.0));
  c.AddValue(SingleReference(1, 5), CellValue(4.0));
  // The walk goes by row, then column. The two values at 1,5 both stay, in the order added, and
  // the default reference -1,-1 comes last without pulling m_first below row 1.
  EXPECT_EQ(Walk(c), "1,5=2 1,5=4 2,1=1 -1,-1=3 ");
  EXPECT_EQ(c.m_first.row, 1);
  EXPECT_EQ(c.m_last.column, 5);
  CellValueContainer outside;
  // A sheet ends at row 1048576, so this value is kept and counted but sets no bounds.
  outside.AddValue(SingleReference(1048577, 1), CellValue(1.0));
  EXPECT_FALSE(outside.m_first.IsValid());
  EXPECT_EQ(outside.CellCount(), 1u);

  MemoryCellValuesProvider sheet("S");
  // Each value spells its position: 23 is row 2, column 3.
  for (int r = 1; r <= 3; ++r)
    for (int col = 1; col <= 3; ++col) sheet.SetCell(SingleReference(r, col), CellValue(double(r * 10 + col)));
  sheet.HideRow(3);
  CellValueContainer walk = sheet.GetRangeValues(SingleReference(2, 2), SingleReference(3, 3), true);
  // Cells of the hidden row stay in the walk as err:2 instead of dropping out.
  EXPECT_EQ(Walk(walk), "2,2=22 2,3=23 3,2=err:2 3,3=err:2 ");
}

TEST(FormulaValues, Equality) {
  Workbook wb;
  wb.sheet1.SetCell(SingleReference(1, 1), CellValue(1.0));
  wb.sheet1.HideRow(1);
  const Case cases[] = {
      {"Z1=0", "TRUE"},          {"Z1=\"\"", "TRUE"},      {"Z1=FALSE", "TRUE"},
      {"Z1=Z2", "TRUE"},         {"\"abc\"=\"ABC\"", "TRUE"}, {"1=TRUE", "FALSE"},
      {"1<>TRUE", "TRUE"},       {"\"1\"=1", "FALSE"},     {"DATE(2024,1,5)=45296", "TRUE"},
      {"1/0=1", "err:3"},        {"1/0<>1", "err:3"},      {"{1,2}=1", "{TRUE,FALSE}"},
      {"{1,2}<>1", "TRUE"},      {"{1,2}<2", "{TRUE,FALSE}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(wb.Eval(c.formula)), c.expected) << c.formula;
  // A text against a name: the name is a case-sensitive wildcard pattern.
  auto eq = [](const char* text, const char* pattern) {
    // The pattern has to be a NameText: two plain strings compare without regard to case and
    // without wildcards.
    return Show(ResultEquals(FormulaResult(text), FormulaResult(NameText{pattern})));
  };
  EXPECT_EQ(eq("abc", "a*"), "TRUE");
  // The star also matches nothing, while a question mark needs exactly one character.
  EXPECT_EQ(eq("a", "a*"), "TRUE");
  EXPECT_EQ(eq("ABC", "a*"), "FALSE");
  EXPECT_EQ(eq("abc", "a?c"), "TRUE");
  EXPECT_EQ(eq("ac", "a?c"), "FALSE");
  // The dot is a plain character here, as the pattern is no regular expression.
  EXPECT_EQ(eq("xzy", "x.y"), "FALSE");
  // An empty value against a hidden cell is no answer.
  EXPECT_EQ(Show(ResultEquals(FormulaResult(ExcelError::Empty), FormulaResult(ExcelError::Hidden))),
            "err:1");
  FormulaSolverImpl hidden(&wb.sheet1, &wb.names, std::nullopt, std::nullopt, true);
  EXPECT_EQ(Show(hidden.SolveFormula("A1")), "err:2");
}

// A time of day written as text is the fraction of a day it writes, as
// spreadsheets read "1:30" (an hour and a half).
TEST(FormulaValues, TextToNumberRule) {
  // For 1:02:03 that is 3723 seconds of 86400, or 0.0430902777777778. Text shown as "none" yields
  // no number at all.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"12", "12"},     {" 12 ", "12"}, {"1e3", "1000"}, {"50%", "0.5"}, {"1:30", "0.0625"},
      {"1:02:03", "0.0430902777777778"}, {"Item 5", "none"}, {"5 apples", "none"}, {"0x10", "none"},
      {"inf", "none"},  {"", "none"},   {"2024-01-05", "45296"},
  };
  for (const auto& c : cases) {
    auto d = TextToNumber(c.text);
    EXPECT_EQ(d ? NumberToText(*d) : std::string("none"), c.shown) << c.text;
  }
  EXPECT_EQ(NumberToText(1e20), "100000000000000000000");
  EXPECT_EQ(NumberToText(-2.5), "-2.5");
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing

#include "OOXML/ExcelFormula/ChartFormulaValues.h"

namespace kyv::OOXML::Excel::testing {
namespace {

// A gap shows as a missing index while n still counts it: "0:1 3:1 4:7 n=5" has gaps at 1 and 2.
std::string Points(const ChartFormulaValues& c) {
  std::string s;
  for (auto& kv : c.m_values) s += std::to_string(kv.first) + ":" + NumberToText(kv.second) + " ";
  return s + "n=" + std::to_string(c.m_point_count);
}

TEST(FormulaChartValues, PointsGapsAndFlags) {
  Workbook wb;
  wb.Set("A1", 1.0);
  wb.Set("A3", "#N/A");
  wb.Set("A4", true);
  wb.Set("A5", 7.0);
  // An Empty result draws a point at 0, but the unset B2 below it leaves a gap.
  wb.Set("B1", ExcelError::Empty, "IF(1,\"\",1)");
  wb.Set("C1", "#N/A");
  wb.Set("C2", "#N/A");
  wb.Set("D1", ExcelError::Generic);
  // Only the upper-case marker makes a gap; this one becomes 0.
  wb.Set("D2", "#n/a");
  FormulaSolverImpl solver(&wb.sheet1, &wb.names, std::nullopt, std::nullopt, false);
  const struct {
    const char* formula;
    const char* points;
  } cases[] = {
      {"5", "0:5 n=1"},           {"\"x\"", "0:0 n=1"},       {"\"#N/A\"", "n=1"},
      {"A1:A5", "0:1 3:1 4:7 n=5"}, {"B1:B2", "0:0 n=2"},      {"D1:D2", "0:0 1:0 n=2"},
  };
  for (const auto& c : cases) {
    ChartFormulaValues v;
    v.SolveValues(solver, c.formula);
    EXPECT_EQ(Points(v), c.points) << c.formula;
  }
  ChartFormulaValues na;
  na.SolveValues(solver, "C1:C2");
  EXPECT_EQ(Points(na), "n=0");
  // With nothing but #N/A the point count drops to 0 and the flag tells why.
  EXPECT_TRUE(na.m_all_na);
  wb.sheet1.HideRow(1);
  wb.sheet1.HideRow(2);
  FormulaSolverImpl hidden(&wb.sheet1, &wb.names, std::nullopt, std::nullopt, true);
  ChartFormulaValues h;
  h.SolveValues(hidden, "C1:C2");
  EXPECT_EQ(Points(h), "n=0");
  EXPECT_TRUE(h.m_all_hidden);
}

}  // namespace
}  // namespace kyv::OOXML::Excel::testing
