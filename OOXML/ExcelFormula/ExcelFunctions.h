#pragma once
// The interface of spreadsheet functions and their registry.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/ExcelFormula/CellValueContainer.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FormulaSolverImpl;

// An argument that is an error value: the call's value is that error, as a
// spreadsheet passes an argument's error on.
struct ArgumentError : std::exception {
  explicit ArgumentError(ExcelError e) : code(e) {}
  const char* what() const noexcept override { return "an argument is an error value"; }
  ExcelError code;
};

class ExcelFunction {
public:
  virtual ~ExcelFunction();
  // Evaluates the call whose opening token is at index; leaves index on the
  // call's closing token.
  virtual FormulaResult Solve(FormulaResult& result, size_t& index, const TokenList& tokens,
                              FormulaSolverImpl& caller) = 0;
  virtual std::string GetName() const = 0;
  virtual bool CheckName(std::string_view name) const;

  // Evaluates and collects the call's arguments through the caller's stacks.
  std::vector<FormulaResult>& GetArguments(std::vector<FormulaResult>& args, size_t& index,
                                           const TokenList& tokens, FormulaSolverImpl& caller);
};

// A fresh object for an implemented name; none for an unknown name. A
// recognised name without an implementation throws the not-supported message.
std::unique_ptr<ExcelFunction> CreateFunction(const std::string& name);
// Whether the name is one the spreadsheet defines.
bool IsRecognisedFunctionName(const std::string& lower_name);
// The implemented names, lower case.
std::vector<std::string> ImplementedFunctionNames();

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
