#pragma once
// Shared pieces of the spreadsheet function classes: the class pattern, the
// registry hook, argument checks and value collection.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OOXML/ExcelFormula/ExcelFunctions.h"
#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

using FunctionFactory = std::unique_ptr<ExcelFunction> (*)();
using FunctionRegistry = std::map<std::string, FunctionFactory>;

void RegisterMathFunctions(FunctionRegistry& r);
void RegisterStatFunctions(FunctionRegistry& r);
void RegisterTextFunctions(FunctionRegistry& r);
void RegisterDateFunctions(FunctionRegistry& r);
void RegisterLookupFunctions(FunctionRegistry& r);
void RegisterLogicalFunctions(FunctionRegistry& r);
void RegisterCriteriaFunctions(FunctionRegistry& r);
void RegisterFinanceFunctions(FunctionRegistry& r);
void RegisterDistributionFunctions(FunctionRegistry& r);
void RegisterComplexFunctions(FunctionRegistry& r);
void RegisterArrayFunctions(FunctionRegistry& r);

using Args = std::vector<FormulaResult>;

// The longest text a function may build.
constexpr size_t kMaxTextLength = 32767;

// A function whose value depends only on its evaluated arguments.
class ArgumentFunction : public ExcelFunction {
public:
  FormulaResult Solve(FormulaResult& result, size_t& index, const TokenList& tokens,
                      FormulaSolverImpl& caller) override {
    Args args;
    GetArguments(args, index, tokens, caller);
    result = Evaluate(args, caller);
    return result;
  }
  virtual FormulaResult Evaluate(Args& args, FormulaSolverImpl& caller) = 0;
};

#define KYV_EXCEL_FUNCTION(CLASS, NAME)                                          \
  class CLASS : public ArgumentFunction {                                        \
  public:                                                                        \
    std::string GetName() const override { return NAME; }                       \
    FormulaResult Evaluate(Args& args, FormulaSolverImpl& caller) override;      \
  };                                                                             \
  FormulaResult CLASS::Evaluate([[maybe_unused]] Args& args,                     \
                                [[maybe_unused]] FormulaSolverImpl& caller)

#define KYV_REGISTER(REG, CLASS, NAME) \
  REG[NAME] = []() -> std::unique_ptr<ExcelFunction> { return std::make_unique<CLASS>(); }

// An argument rule; a broken rule makes the call's value the generic error.
#define KYV_ARG_CHECK(cond)                                                                  \
  do {                                                                                       \
    if (!(cond))                                                                             \
      throw ::kyv::OOXML::OOXMLException(#cond, __LINE__, "OOXML/ExcelFormula/ExcelFunctions", \
                                         __func__, #cond);                                   \
  } while (0)

inline FormulaResult Err(ExcelError e = ExcelError::Generic) { return FormulaResult(e); }

// Throws ArgumentError when the argument (a value or a one-cell reference)
// holds an error other than the engine's own; returns otherwise.
void ThrowIfErrorArgument(const FormulaResult& r, FormulaSolverImpl& caller);

std::optional<double> ToNumber(const FormulaResult& r, FormulaSolverImpl& caller);
std::optional<std::string> ToText(const FormulaResult& r, FormulaSolverImpl& caller);
std::optional<bool> ToBool(const FormulaResult& r, FormulaSolverImpl& caller);
// A number argument, or a thrown check when it has none.
double NumberArg(const Args& args, size_t i, FormulaSolverImpl& caller);
std::string TextArg(const Args& args, size_t i, FormulaSolverImpl& caller);

// A TRUE/FALSE argument: a boolean, a number (true unless 0) or the text
// TRUE or FALSE; another text is #VALUE!, an error value the call's, an
// argument left out the fallback.
bool FlagArg(const Args& args, size_t i, bool fallback, FormulaSolverImpl& caller);

// Whether the argument is a reference or array (whose texts and booleans
// aggregates skip) rather than a direct value.
bool IsMultiValued(const FormulaResult& r);
// Walks every value of an argument: a range's or array's cells (with the flag
// "from_cells") or the value itself. f returns false to stop.
void ForEachValue(const FormulaResult& r, FormulaSolverImpl& caller,
                  const std::function<bool(const CellValue&, bool from_cells)>& f);

// The numbers of the arguments by the aggregate rules: numbers from cells,
// direct values converted; the first error stops the walk.
struct NumberList {
  std::vector<double> values;
  std::optional<ExcelError> error;
  // An argument the engine could not compute was left out.
  bool dropped = false;
};
NumberList CollectNumbers(const Args& args, FormulaSolverImpl& caller, bool skip_errors = false);

// The mean of a non-empty list, and the sum of its squared deviations from it.
inline double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}
inline double Squares(const std::vector<double>& v) {
  const double m = Mean(v);
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  return s;
}

// Serial number offset of the workbook's date system (1462 for 1904).
double DateSystemOffset(FormulaSolverImpl& caller);

// Civil calendar on day counts from 1899-12-30.
Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d);
void CivilFromDays(Int64 days, Int64& y, Int64& m, Int64& d);

// A date, a time of day or both written as text, as a serial number of the
// 1899 calendar; nothing for a text that writes neither.
std::optional<double> SerialFromText(const std::string& text);

// The fraction of a year between two days (counted from 1899-12-30) by a
// day-count basis 0 to 4, as YEARFRAC gives it.
double YearFraction(Int64 first_day, Int64 last_day, int basis);

// The range an argument refers to, read without values.
std::optional<RangeReference> RangeArg(const FormulaResult& r, FormulaSolverImpl& caller);

// A rectangle of values: a sheet's cells or an array's stored values.
struct Grid {
  FlowCellValuesProvider* provider = nullptr;
  SingleReference first;
  SingleReference last;
  std::optional<std::string> sheet;
  std::map<std::pair<Int32, Int32>, CellValue> values;  // arrays, by offset
  Int32 rows = 0;
  Int32 cols = 0;
  bool exclude_hidden = false;

  CellValue Get(Int32 r, Int32 c) const {
    if (r < 0 || c < 0 || r >= rows || c >= cols) return CellValue(ExcelError::Generic);
    if (provider)
      return provider->GetCellValue(SingleReference(first.row + r, first.column + c),
                                    exclude_hidden);
    auto it = values.find({r, c});
    return it == values.end() ? CellValue(ExcelError::Empty) : it->second;
  }
};

// A range, name or array argument as a rectangle; whole rows and columns are
// clipped to the sheet's used extent when clip is set.
std::optional<Grid> GridOf(const FormulaResult& a, FormulaSolverImpl& caller, bool clip = true);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
