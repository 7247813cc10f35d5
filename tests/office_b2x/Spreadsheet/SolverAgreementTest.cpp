// The formulas of the LibreOffice-saved workbook, evaluated by the formula
// engine over the converted cells, give the cached values the conversion
// wrote (for every formula whose functions the engine has).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>

#include "OOXML/ExcelFormula/ExcelFunctions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"
#include "OOXML/ExcelFormula/MemoryCellValuesProvider.h"
#include "OOXML/ExcelFormula/WorkbookNames.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace kyv::xls_testing {
namespace {

using namespace OOXML::Excel;

// Turns a cell name into row and column, both counted from 1. The letters are read as base-26
// digits from A = 1, so "AB12" gives column 1 * 26 + 2 = 28 and row 12. The letters must be
// capitals, and digits must follow them or std::stoi throws. SingleReference takes the row first.
SingleReference At(const std::string& a1) {
  Int32 col = 0;
  size_t i = 0;
  while (i < a1.size() && std::isalpha(static_cast<unsigned char>(a1[i]))) col = col * 26 + (a1[i++] - 'A' + 1);
  return SingleReference(std::stoi(a1.substr(i)), col);
}

// Walks the tokens of the formula and asks the engine for each function that is opened. A formula
// without functions, such as A1+B1, passes. The equals sign is put in front because the formula
// text of a cell is stored without one.
bool FunctionsKnown(const std::string& formula) {
  FormulaTokenizer t("=" + formula);
  t.Tokenize();
  for (const auto& tok : t.GetTokens())
    if (tok->GetType() == Token::Function && tok->GetSubType() == Token::Start) {
      std::string name = tok->GetStringValue();
      // The name is looked up without the opening parenthesis, which the token's text may carry.
      if (!name.empty() && name.back() == '(') name.pop_back();
      // Functions the engine knows by name but does not evaluate refuse.
      try {
        if (!CreateFunction(name)) return false;
      } catch (const Common::Exception&) {
        return false;
      }
    }
  return true;
}

// Formula results can depend on other sheets and on defined names, so three sheets are loaded
// before the first formula is solved. Only the formulas of Calc are then compared; the other two
// sheets just supply values.
TEST(XlsSolverAgreementTest, EngineGivesTheCachedValues) {
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/xls/";
  std::ifstream in(dir + "formulas.xls", std::ios::binary);
  const Bytes xls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xls.empty());
  const auto parts = OpenPackage(b2xtranslator::ConvertXlsToXlsx(xls));
  const auto strings = ReadSharedStrings(parts.at("xl/sharedStrings.xml"));
  // The order matters: names[i] belongs to the part sheet(i + 1).xml and to index i in the book.
  const char* const names[] = {"Calc", "Other", "Sheet Two"};
  // The book gets raw pointers to the providers. Holding them through unique_ptr keeps those
  // pointers valid when the vector grows.
  std::vector<std::unique_ptr<MemoryCellValuesProvider>> sheets;
  std::vector<std::map<std::string, WrittenCell>> cells;
  WorkbookNames book;
  for (int i = 0; i < 3; ++i) {
    sheets.push_back(std::make_unique<MemoryCellValuesProvider>(names[i]));
    cells.push_back(ReadCells(parts.at("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml")));
    book.AddSheet(i, sheets.back().get());
    for (const auto& [ref, c] : cells.back()) {
      // The cell's type decides how its text is read: "s" is an index into the shared strings,
      // "str" is the text itself, "b" is 1 or 0, and the rest are numbers. Error cells are loaded
      // as a division error whatever their text says; formulas with a cached error are not
      // compared below. Cells without a value are left unset.
      CellValue v;
      if (c.t == "s") v = CellValue(strings.at(std::stoul(c.v)));
      else if (c.t == "str") v = CellValue(c.v);
      else if (c.t == "b") v = CellValue(c.v == "1");
      else if (c.t == "e") v = CellValue(ExcelError::Div0);
      else if (!c.v.empty()) v = CellValue(std::stod(c.v));
      else continue;
      sheets.back()->SetCell(At(ref), v, c.f);
    }
  }
  book.DefineName(std::nullopt, "MyName", "Calc!$A$2");
  book.DefineName(std::nullopt, "MyRange", "Calc!$A$1:$A$3");
  int evaluated = 0;
  std::vector<std::string> differ;
  for (const auto& [ref, c] : cells[0]) {
    if (c.f.empty() || c.t == "e" || !FunctionsKnown(c.f)) continue;
    // A whole column of the source that LibreOffice could not store is #REF!.
    const bool beyond = c.f.find("#REF!") != std::string::npos;
    if (beyond) continue;
    FormulaSolverImpl solver(sheets[0].get(), &book, c.f, At(ref), std::nullopt);
    const FormulaResult r = solver.SolveFormula();
    // Stays false when the result is of another kind than the cached value, so a wrong kind counts
    // as a difference. Numbers may differ by a billionth of the cached value, but by no less than
    // 1e-9: for 2000000 the margin is 0.002, for 0.5 it is 1e-9.
    bool same = false;
    if (c.t == "str") same = r.Kind() == 0 && std::get<0>(r.m_value) == c.v;
    else if (c.t == "b") same = r.Kind() == 3 && std::get<3>(r.m_value) == (c.v == "1");
    else if (r.Kind() == 1) same = std::fabs(std::get<1>(r.m_value) - std::stod(c.v)) <= 1e-9 * std::max(1.0, std::fabs(std::stod(c.v)));
    else if (r.Kind() == 2) same = std::fabs(std::get<2>(r.m_value).m_serial - std::stod(c.v)) < 1e-9;
    ++evaluated;
    if (!same) differ.push_back(ref + " " + c.f + " = " + c.v);
  }
  // Guards the filter above: if too many formulas were skipped, the loop would find no differences
  // and prove little.
  EXPECT_GT(evaluated, 90);
  for (const auto& d : differ) ADD_FAILURE() << d;
}

// The error a stored error text names.
std::optional<ExcelError> ErrorOfText(const std::string& text) {
  static const std::pair<const char*, ExcelError> kTexts[] = {
      {"#NULL!", ExcelError::Null}, {"#DIV/0!", ExcelError::Div0}, {"#VALUE!", ExcelError::Value},
      {"#REF!", ExcelError::Ref},   {"#NAME?", ExcelError::Name},  {"#NUM!", ExcelError::Num},
      {"#N/A", ExcelError::NA}};
  for (const auto& [t, e] : kTexts)
    if (text == t) return e;
  // Text outside the table gives no value, and each caller decides what that means.
  return std::nullopt;
}

// Lookup, text, logical, math, statistics, date and financial functions in
// a workbook LibreOffice computed and saved: the engine computes every one
// of them and gives LibreOffice's value, errors included.
TEST(XlsSolverAgreementTest, FunctionsGiveLibreOfficeValues) {
  const std::string path = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/xls/functions.xlsx";
  std::ifstream in(path, std::ios::binary);
  const Bytes xlsx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xlsx.empty()) << path;
  const auto parts = OpenPackage(xlsx);
  const auto strings = ReadSharedStrings(parts.at("xl/sharedStrings.xml"));
  const auto cells = ReadCells(parts.at("xl/worksheets/sheet1.xml"));
  MemoryCellValuesProvider sheet("Calc");
  WorkbookNames book;
  book.AddSheet(0, &sheet);
  for (const auto& [ref, c] : cells) {
    // Unlike in the test above, errors keep their own kind here, because formulas with cached
    // errors are compared too. An error text the table lacks becomes Generic.
    CellValue v;
    if (c.t == "s") v = CellValue(strings.at(std::stoul(c.v)));
    else if (c.t == "str") v = CellValue(c.v);
    else if (c.t == "b") v = CellValue(c.v == "1");
    else if (c.t == "e") v = CellValue(ErrorOfText(c.v).value_or(ExcelError::Generic));
    else if (!c.v.empty()) v = CellValue(std::stod(c.v));
    else continue;
    sheet.SetCell(At(ref), v, c.f);
  }
  int evaluated = 0;
  for (const auto& [ref, c] : cells) {
    if (c.f.empty()) continue;
    ++evaluated;
    // Nothing is skipped for an unknown function: the failure is noted and the formula is solved
    // all the same.
    EXPECT_TRUE(FunctionsKnown(c.f)) << ref << " " << c.f;
    FormulaSolverImpl solver(&sheet, &book, c.f, At(ref), std::nullopt);
    const FormulaResult r = solver.SolveFormula();
    bool same = false;
    if (c.t == "str" || c.t == "s") {
      const std::string want = c.t == "s" ? strings.at(std::stoul(c.v)) : c.v;
      same = r.Kind() == 0 && std::get<0>(r.m_value) == want;
    } else if (c.t == "b") {
      same = r.Kind() == 3 && std::get<3>(r.m_value) == (c.v == "1");
    } else if (c.t == "e") {
      // An empty optional equals no error, so a cached error text missing from the table fails
      // here.
      same = r.Kind() == 4 && ErrorOfText(c.v) == std::get<4>(r.m_value);
    } else {
      const double want = std::stod(c.v);
      // A result that is neither number nor date becomes NAN. Comparisons with NAN are false, so
      // the formula is reported as different.
      const double got = r.Kind() == 1 ? std::get<1>(r.m_value) : r.Kind() == 2 ? std::get<2>(r.m_value).m_serial : NAN;
      same = std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want));
    }
    if (!same) ADD_FAILURE() << ref << " " << c.f << " = " << c.v << " (" << c.t << ")";
  }
  EXPECT_GT(evaluated, 180);
}

}  // namespace
}  // namespace kyv::xls_testing
