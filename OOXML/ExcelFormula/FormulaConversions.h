#pragma once
// Conversions of formula results to booleans, numbers, texts, references and
// value lists, and the comparisons between results.
#include <optional>
#include <string>
#include <vector>

#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FormulaSolverImpl;

// A text that reads whole as a number, a percentage, a clock time or a date.
std::optional<double> TextToNumber(const std::string& text);
// 15 significant digits, never an exponent.
std::string NumberToText(double x);
// yyyy-Mon-dd.
std::string DateToText(const DateTime& d);

struct FormulaResultBoolVisitor {
  FormulaSolverImpl* m_caller = nullptr;
  std::optional<bool> Convert(const FormulaResult& r) const;
  std::optional<bool> Convert(const CellValue& v) const;
};
struct FormulaResultDoubleVisitor {
  FormulaSolverImpl* m_caller = nullptr;
  std::optional<double> Convert(const FormulaResult& r) const;
  std::optional<double> Convert(const CellValue& v) const;
};
struct FormulaResultStringVisitor {
  FormulaSolverImpl* m_caller = nullptr;
  bool m_resolve_ranges = false;
  std::optional<std::string> Convert(const FormulaResult& r) const;
  std::optional<std::string> Convert(const CellValue& v) const;
};
struct FormulaResultRangeReferenceVisitor {
  FormulaSolverImpl* m_caller = nullptr;
  std::optional<RangeReference> Convert(const FormulaResult& r) const;
};
struct FormulaResultCellValueVisitor {
  CellValue Convert(const FormulaResult& r) const;
};
struct FormulaResultsVisitor {
  FormulaSolverImpl* m_caller = nullptr;
  std::optional<std::vector<FormulaResult>> Convert(const FormulaResult& r) const;
};

// A range operand read into its values; anything else unchanged.
FormulaResult ResolveRange(const FormulaResult& r, FormulaSolverImpl* caller);

// "=" and "<>": a boolean, an array of booleans or error code 1.
FormulaResult ResultEquals(const FormulaResult& l, const FormulaResult& r);
FormulaResult ResultNotEquals(const FormulaResult& l, const FormulaResult& r);
// "<", "<=", ">", ">=" with the spreadsheet order: numbers, then texts
// (case ignored), then booleans.
FormulaResult ResultCompare(const FormulaResult& l, const FormulaResult& r, const std::string& op);

// Three-way order of two cell values (numbers < texts < booleans); nullopt
// when either is an error.
std::optional<int> CompareCellValues(const CellValue& a, const CellValue& b);
// Text equality ignoring case (UTF-8 aware).
bool TextEqualsNoCase(const std::string& a, const std::string& b);
std::string ToLowerUtf8(const std::string& s);
// "?" one character, "*" any run, "~" makes the next character literal; the
// whole text must match, counted in characters, case ignored when asked.
bool WildcardMatch(const std::string& pattern, const std::string& text, bool ignore_case);
bool HasWildcard(const std::string& pattern);
std::string ToUpperUtf8(const std::string& s);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
