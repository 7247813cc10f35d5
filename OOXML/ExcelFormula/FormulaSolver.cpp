/*
 * Evaluates formula text with two stacks, one of operands and one of operators. SolveFormula
 * tokenizes the text, SolveTokens feeds the tokens to SolveToken one by one, and ApplyOperator
 * reduces the top of the stacks once precedence allows. References stay unread on the operand
 * stack until an operator or the end of the formula needs their cells, which SolveRange and
 * ReadReference then fetch. Defined names are solved by child solvers with stacks of their own
 * that share one SolverChain, whose depth counter and active keys SolveRange checks before it
 * descends into a name.
 */
#include "OOXML/ExcelFormula/FormulaSolver.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "Common/DiagnosticHooks.h"
#include "Common/StringRef.h"
#include "OOXML/ExcelFormula/ExcelCellReferences.h"
#include "OOXML/ExcelFormula/ExcelFunctions.h"
#include "OOXML/ExcelFormula/FormulaConversions.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

const char* const kSource = "OOXML/ExcelFormula/FormulaSolver";

// Longest text any operator or function may build, as spreadsheets allow.
constexpr size_t kMaxTextLength = 32767;

// The unary minus binds tighter than every binary operator, so -2^2 is 4.
const char* const kUnaryMinus = "u-";

// A higher number binds tighter. The two markers on the operator stack, "" for an open parenthesis
// and "f" for a function call, rank 0, below every real operator, so a reduction driven by
// precedence stops at them.
const std::unordered_map<std::string, unsigned>& Precedence() {
  static const std::unordered_map<std::string, unsigned> table = {
      {"", 0},  {"f", 0},  {"=", 1},  {"<>", 1}, {"<=", 1}, {">=", 1}, {"<", 1},
      {">", 1}, {"&", 2},  {" ", 2},  {",", 2},  {"+", 3},  {"-", 3},  {"*", 4},
      {"/", 4}, {"^", 5},  {"%", 6},  {kUnaryMinus, 7}};
  return table;
}

unsigned PrecedenceOf(const std::string& op) {
  auto& p = Precedence();
  auto it = p.find(op);
  if (it == p.end())
    throw OOXMLException("it != precedence.end()", 295, kSource,
                         "kyv::OOXML::Excel::FormulaSolverImpl::SolveToken",
                         "it != precedence.end()");
  return it->second;
}

// Guards g_fixed_serial, which is process-wide: one fixed time serves all solvers, so both
// functions that touch it take this lock.
std::mutex g_time_mutex;
std::optional<double> g_fixed_serial;

// Element-wise arithmetic between two arrays, or an array and one value.
FormulaResult ArrayArithmetic(const CellValueContainer& a, const FormulaResult& b, char op) {
  CellValueContainer out(a.m_exclude_hidden, a.m_read_formulas);
  auto left = a.Values();
  std::vector<std::pair<SingleReference, CellValue>> right;
  bool scalar = !b.IsContainer();
  if (!scalar) right = std::get<5>(b.m_value).Values();
  std::optional<double> rs;
  // The single value is converted once, up front. If it is no number, rs stays empty and every
  // element of the result becomes the generic error.
  if (scalar) rs = FormulaResultDoubleVisitor{}.Convert(b);
  // Elements are paired by their order in the two lists, not by cell position, and the tail of the
  // longer list is dropped: three values against two give two results.
  size_t n = scalar ? left.size() : std::min(left.size(), right.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = FormulaResultDoubleVisitor{}.Convert(left[i].second);
    auto y = scalar ? rs : FormulaResultDoubleVisitor{}.Convert(right[i].second);
    CellValue v(ExcelError::Generic);
    if (x && y) {
      switch (op) {
        case '+': v = CellValue(*x + *y); break;
        case '-': v = CellValue(*x - *y); break;
        case '*': v = CellValue(*x * *y); break;
        case '/':
          if (*y != 0) v = CellValue(*x / *y);
          break;
      }
    }
    // The result takes its positions from the first array, so a caller that swaps the operands of
    // "+" or "*" still gets the cells of the array it passed first.
    out.AddValue(left[i].first, v);
  }
  return FormulaResult(std::move(out));
}

// The first error among the operands, handed on by "&" and the reference
// operators.
std::optional<FormulaResult> FirstError(const FormulaResult& a, const FormulaResult& b) {
  // The left operand is tested first, so with two errors the left one is the result: #N/A + #REF!
  // gives #N/A.
  if (a.IsError()) return a;
  if (b.IsError()) return b;
  return std::nullopt;
}

// The error a literal such as "#DIV/0!" in a formula stands for.
ExcelError ErrorOfLiteral(const std::string& text) {
  static const std::pair<const char*, ExcelError> kLiterals[] = {
      {"#NULL!", ExcelError::Null}, {"#DIV/0!", ExcelError::Div0}, {"#VALUE!", ExcelError::Value},
      {"#REF!", ExcelError::Ref},   {"#NAME?", ExcelError::Name},  {"#NUM!", ExcelError::Num},
      {"#N/A", ExcelError::NA}};
  for (const auto& [literal, code] : kLiterals)
    if (TextEqualsNoCase(text, literal)) return code;
  return ExcelError::Generic;
}

// An arithmetic operand that is no number: a text is #VALUE!, as in a
// spreadsheet; anything else the engine did not make a value of stays
// its own code.
FormulaResult NotANumber(const FormulaResult& a, const FormulaResult& b) {
  const bool text = a.Kind() == 0 || b.Kind() == 0;
  return FormulaResult(text ? ExcelError::Value : ExcelError::Generic);
}


}  // namespace

// Builds keys such as "cell:Sheet1!4:2" for row 4, column 2. Marking a cell active and testing for
// it must both go through this function, or a cycle goes unnoticed. The "cell:" prefix keeps these
// keys apart from the "name:" keys that share the same set.
std::string SolverChain::CellKey(const FlowCellValuesProvider* data, const SingleReference& ref) {
  return "cell:" + std::string(data ? data->GetSheetName() : "") + "!" +
         std::to_string(ref.row) + ":" + std::to_string(ref.column);
}

// An empty optional removes the fixed value and brings the local clock back.
void SetFixedCurrentDateTime(std::optional<double> serial) {
  std::lock_guard<std::mutex> lock(g_time_mutex);
  g_fixed_serial = serial;
}

double CurrentDateTimeSerial() {
  {
    std::lock_guard<std::mutex> lock(g_time_mutex);
    if (g_fixed_serial) return *g_fixed_serial;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) throw std::runtime_error("could not convert calendar time to local time");
  // Days from 1899-12-30 by the civil-from-days algorithm.
  auto days_from_civil = [](Int64 y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0, so day 0 is that date.
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
  };
  // Subtracting the count for 1899-12-30, which is -25569, moves the zero point to the
  // spreadsheet's: 1970-01-01 becomes 25569, and noon on that day 25569.5 once the fraction is
  // added.
  Int64 days = days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) -
               days_from_civil(1899, 12, 30);
  return static_cast<double>(days) +
         (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}

// The solver keeps the two pointers without owning them, so the provider and the names must
// outlive it and every child made from it. The formula is stored without its leading "=", which
// SolveFormula adds. AdjustPosition uses ref and origin, and only when both are set.
FormulaSolverImpl::FormulaSolverImpl(FlowCellValuesProvider* data, WorkbookNames* names,
                                     std::string formula, std::optional<SingleReference> ref,
                                     std::optional<SingleReference> origin)
    : m_data(data), m_names(names), m_formula(std::move(formula)), m_ref(ref),
      m_second_ref(origin) {}

// Leaves m_formula empty, so SolveFormula() without an argument gives the generic error; a solver
// built this way is handed its text or its tokens directly.
FormulaSolverImpl::FormulaSolverImpl(FlowCellValuesProvider* data, WorkbookNames* names,
                                     std::optional<SingleReference> ref,
                                     std::optional<SingleReference> origin, bool exclude_hidden)
    : m_data(data), m_names(names), m_ref(ref), m_second_ref(origin),
      m_exclude_hidden(exclude_hidden) {}

// The child starts with empty stacks, so it cannot disturb a formula half solved here. It works
// from the same cell and origin, so relative references inside a name shift as they do in this
// formula. Sharing m_chain rather than copying it is what lets depth and active keys count across
// the whole nest of solvers.
std::unique_ptr<FormulaSolverImpl> FormulaSolverImpl::MakeChild(const std::string& formula) const {
  auto child = std::make_unique<FormulaSolverImpl>(m_data, m_names, formula, m_ref, m_second_ref);
  child->m_exclude_hidden = m_exclude_hidden;
  child->m_chain = m_chain;
  return child;
}

FormulaResult FormulaSolverImpl::SolveFormula() { return SolveFormula(m_formula); }

// Operands or operators left from earlier work would mix with the new formula, since SolveFormula
// itself doesn't empty the stacks.
FormulaResult FormulaSolverImpl::ResetAndSolve(const std::string& text) {
  m_operands.clear();
  m_operators.clear();
  return SolveFormula(text);
}

FormulaResult FormulaSolverImpl::SolveFormula(const std::string& text) {
  if (text.empty()) return FormulaResult(ExcelError::Generic);
  // Depth counts the solvers nested through the shared chain. With kMaxDepth at 64, the 65th
  // nested formula gives the generic error instead of using more native stack.
  if (m_chain->depth >= kMaxDepth) return FormulaResult(ExcelError::Generic);
  ++m_chain->depth;
  // The destructor lowers the count on every way out, exceptions included. A count left too high
  // would stay in the shared chain and make later formulas fail early.
  struct DepthGuard {
    SolverChain& c;
    ~DepthGuard() { --c.depth; }
  } guard{*m_chain};
  // The tokenizer returns nothing for text that doesn't begin with "=", so the sign is put in
  // front here.
  TokenList tokens = TokenizeFormula("=" + text);
  return SolveTokens(tokens);
}

// On return both stacks are empty, whether the formula succeeded or not, unless an exception
// passes through. The index is handed on by reference because a function call consumes its
// arguments and leaves it on the call's closing token; the loop then steps past that.
FormulaResult FormulaSolverImpl::SolveTokens(const TokenList& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!SolveToken(i, tokens)) {
      m_operands.clear();
      m_operators.clear();
      return FormulaResult(ExcelError::Generic);
    }
  }
  while (!m_operators.empty()) {
    // A marker still here belongs to a parenthesis that was never closed. It is dropped, so "(1+2"
    // still gives 3.
    if (m_operators.back().empty()) {
      m_operators.pop_back();
      continue;
    }
    // With no operand left, ApplyOperator returns an error without popping the operator. Pushing
    // that error gives the next round an operand, so the operator is popped then and the loop
    // ends.
    FormulaResult r = ApplyOperator();
    m_operands.push_back(std::move(r));
  }
  // A formula that is just a reference, such as "A1", ends as an unread range and is read here.
  // SolveRange2 turns this off in its child because it wants the reference itself, not the cell
  // values.
  if (m_resolve_range_result && m_operands.size() == 1 && m_operands.back().IsRange())
    m_operands.back() = SolveRange(std::get<6>(m_operands.back().m_value).m_text, false);
  // A well-formed formula leaves exactly one operand. More than one means that operands had no
  // operator between them, and none means there was nothing to solve; both give the generic error.
  if (m_operators.empty() && m_operands.size() == 1) {
    FormulaResult r = std::move(m_operands.back());
    m_operands.pop_back();
    return r;
  }
  m_operands.clear();
  m_operators.clear();
  return FormulaResult(ExcelError::Generic);
}

// Returns false for a token that has no place in a formula, at which SolveTokens abandons the
// whole formula. A bad value, such as a number that doesn't convert, isn't a failure of this kind:
// it becomes an error operand and solving goes on.
bool FormulaSolverImpl::SolveToken(size_t& index, const TokenList& tokens) {
  const Token& t = *tokens[index];
  switch (t.GetType()) {
    case Token::Operand:
      switch (t.GetSubType()) {
        case Token::Text: m_operands.emplace_back(t.GetStringValue()); return true;
        case Token::Number: {
          double d = 0;
          const std::string& s = t.GetStringValue();
          if (s.size() < 512 && StringRef(s).ToDouble(&d))
            m_operands.emplace_back(d);
          else
            m_operands.emplace_back(ExcelError::Generic);
          return true;
        }
        case Token::Logical:
          m_operands.emplace_back(TextEqualsNoCase(t.GetStringValue(), "true"));
          return true;
        case Token::Error: m_operands.emplace_back(ErrorOfLiteral(t.GetStringValue())); return true;
        // Only the text is stored. The cells aren't read yet, because the union and intersection
        // operators need to know where the operand lies and not what it holds.
        case Token::Range: m_operands.emplace_back(RangeReference(t.GetStringValue())); return true;
        case Token::Name: m_operands.emplace_back(NameText{t.GetStringValue()}); return true;
        default: return false;
      }
    case Token::Function:
      if (t.GetSubType() != Token::Start) return false;
      // This marker must be on the stack before SolveFunction runs: it shields the operators of
      // the outer formula from reductions inside the call, and SolveFunction expects to find it on
      // top.
      m_operators.push_back("f");
      {
        FormulaResult r = SolveFunction(index, tokens);
        m_operands.push_back(std::move(r));
      }
      return true;
    case Token::Subexpression:
      if (t.GetSubType() == Token::Start) {
        m_operators.push_back("");
        return true;
      }
      if (t.GetSubType() == Token::Stop) {
        // Reduces everything since the matching "(" to one operand and then removes the marker. In
        // 2*(3+4), the "+" is applied here and gives 7, while "*" waits below the marker.
        while (!m_operators.empty() && !m_operators.back().empty()) {
          FormulaResult r = ApplyOperator();
          m_operands.push_back(std::move(r));
        }
        if (!m_operators.empty()) m_operators.pop_back();
        return true;
      }
      return false;
    case Token::PrefixOperator:
      // Negation is solved as 0 - x, so the 0 goes on the stack now, ahead of the operand to come.
      // Nothing is reduced first, which lets signs stack up and follow another operator: --3
      // becomes 0-(0-3) = 3, and 2^-2 keeps its "^" waiting until -2 is known.
      m_operands.emplace_back(0.0);
      m_operators.push_back(kUnaryMinus);
      return true;
    case Token::BinaryOperator: {
      auto s = t.GetSubType();
      if (s != Token::Math && s != Token::Logical && s != Token::Concatenation &&
          s != Token::Intersection && s != Token::Union)
        return false;
      unsigned p = PrecedenceOf(t.GetStringValue());
      // Using >= makes operators of equal rank group from the left: in 8-3-2 the second "-" first
      // reduces 8-3 to 5, which ends in 3, and 2^3^2 is 8^2 = 64. Markers stop the loop, so an
      // operator never reaches outside its parenthesis or call.
      while (!m_operators.empty() && PrecedenceOf(m_operators.back()) >= p &&
             !m_operators.back().empty() && m_operators.back() != "f") {
        FormulaResult r = ApplyOperator();
        m_operands.push_back(std::move(r));
      }
      m_operators.push_back(t.GetStringValue());
      return true;
    }
    case Token::PostfixOperator:
      // The operand of "%" is already on the stack, so the operator can wait on top until the next
      // reduction. In -50% the "%" lies above the unary minus and is applied first: 50 becomes
      // 0.5, then -0.5.
      m_operators.push_back(t.GetStringValue());
      return true;
    default:
      return false;
  }
}

// Expects the index on the opening token of a call and the "f" marker on top of m_operators. The
// value is returned, not pushed; SolveToken pushes it.
FormulaResult FormulaSolverImpl::SolveFunction(size_t& index, const TokenList& tokens) {
  if (tokens[index]->GetType() != Token::Function)
    throw OOXMLException("tokens[index]->GetType() == Token::Function", 355, kSource,
                         "kyv::OOXML::Excel::FormulaSolverImpl::SolveFunction",
                         "tokens[index]->GetType() == Token::Function");
  const std::string name = tokens[index]->GetStringValue();
  std::unique_ptr<ExcelFunction> fn;
  // Calls nested deeper than spreadsheets allow are skipped like unknown
  // names, which keeps the native stack bounded.
  const bool too_deep = m_chain->call_depth >= kMaxDepth;
  struct CallGuard {
    SolverChain& c;
    explicit CallGuard(SolverChain& chain) : c(chain) { ++c.call_depth; }
    ~CallGuard() { --c.call_depth; }
  } call_guard{*m_chain};
  if (!too_deep) try {
    fn = CreateFunction(name);
  } catch (const OOXMLException& e) {
    // A recognised function we do not implement: the call's value is the
    // generic error; a cell's evaluation reports it with the cell, any other
    // once per name.
    if (!m_chain->collect_unsupported) {
      static std::mutex mutex;
      static std::set<std::string> reported;
      bool first = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        first = reported.insert(name).second;
      }
      // The lock is released before the report is sent, so the sink doesn't run while other
      // threads wait for the mutex.
      if (first) Common::ReportToSink(1, e.GetMessage());
    }
  }
  if (!fn && !too_deep && m_chain->collect_unsupported) {
    // A name the spreadsheet defines, written with or without the prefix
    // of newer functions, is gathered for the cell's report.
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Lower case comes first so that the prefix matches however it was written: "_XLFN.CONCAT" and
    // "concat" are both gathered as "concat".
    if (lower.compare(0, 6, "_xlfn.") == 0) lower.erase(0, 6);
    if (IsRecognisedFunctionName(lower)) m_chain->unsupported.insert(std::move(lower));
  }
  if (fn) {
    FormulaResult result;
    // The sizes are taken before the call so that a failure can be undone. The operator count
    // already includes this call's own "f", which is why the code below cuts back to one less.
    size_t operands = m_operands.size();
    size_t operators = m_operators.size();
    try {
      return fn->Solve(result, index, tokens, *this);
    } catch (const std::exception& failure) {
      // Drop what the failed call left on the stacks, and skip its tokens.
      // The sentinel of this call sits at operators - 1; the call may have
      // popped it already, and an outer call's sentinel below must stay.
      m_operands.resize(std::min(m_operands.size(), operands));
      if (operators > 0 && m_operators.size() >= operators &&
          m_operators[operators - 1] == "f")
        m_operators.resize(operators - 1);
      else
        m_operators.resize(std::min(m_operators.size(), operators > 0 ? operators - 1 : 0));
      // Find the closing token of this call when the function stopped early.
      if (index < tokens.size() && !(tokens[index]->GetType() == Token::Function &&
                                     tokens[index]->GetSubType() == Token::Stop &&
                                     tokens[index]->GetStringValue() == name)) {
        int level = 0;
        for (; index < tokens.size(); ++index) {
          const Token& t = *tokens[index];
          if (t.GetType() != Token::Function) continue;
          if (t.GetSubType() == Token::Start) ++level;
          if (t.GetSubType() == Token::Stop && --level == 0) break;
        }
        if (index >= tokens.size()) index = tokens.size() - 1;
      }
      // A function can choose the error its call shows by throwing ArgumentError with a code. Any
      // other exception derived from std::exception becomes the generic error, and the formula
      // around the call goes on with it as an operand.
      if (const auto* argument = dynamic_cast<const ArgumentError*>(&failure)) return FormulaResult(argument->code);
      return FormulaResult(ExcelError::Generic);
    }
  }
  // Skips the arguments unsolved. Only tokens with this call's name are counted, which is enough
  // because calls nest: in FOO(FOO(1),2) the level goes to 1, then 2, back to 1 at the inner
  // close, and the loop stops at the outer one.
  int level = 0;
  for (; index < tokens.size(); ++index) {
    const Token& t = *tokens[index];
    if (t.GetType() != Token::Function || t.GetStringValue() != name) continue;
    if (t.GetSubType() == Token::Start) ++level;
    else if (t.GetSubType() == Token::Stop) {
      if (level == 1) break;
      --level;
    }
  }
  // A call that is never closed uses up the tokens. The index is put on the last one so that
  // callers can still read tokens[index] and their own loops then end.
  if (index >= tokens.size()) index = tokens.size() - 1;
  if (!m_operators.empty()) {
    if (m_operators.back() != "f")
      throw OOXMLException("m_operators.back() == \"f\"", 394, kSource,
                           "kyv::OOXML::Excel::FormulaSolverImpl::SolveFunction",
                           "m_operators.back() == \"f\"");
    // The skipped arguments pushed nothing, so the top entry is still this call's marker. Left in
    // place, it would block the reductions of the outer formula.
    m_operators.pop_back();
  }
  return FormulaResult(ExcelError::Generic);
}

// Pops one operator with its one or two operands and returns the result, which the caller must
// push back. The right operand lies on top of the left one, so it comes off first.
FormulaResult FormulaSolverImpl::ApplyOperator() {
  if (m_operators.empty() || m_operands.empty()) return FormulaResult(ExcelError::Generic);
  std::string op = std::move(m_operators.back());
  m_operators.pop_back();
  FormulaResult right = std::move(m_operands.back());
  m_operands.pop_back();
  if (op == "%") {
    if (right.IsRange()) right = SolveRange(std::get<6>(right.m_value).m_text, false);
    if (right.IsContainer()) return FormulaResult(CellValueContainer());
    auto d = FormulaResultDoubleVisitor{}.Convert(right);
    if (!d) return FormulaResult(ExcelError::Generic);
    return FormulaResult(*d * 0.01);
  }
  if (m_operands.empty()) return FormulaResult(ExcelError::Generic);
  FormulaResult left = std::move(m_operands.back());
  m_operands.pop_back();
  // These two are handled ahead of the SolveRange calls further down, which replace a reference by
  // its values and so lose the rectangle or the cells' places.
  if (op == "," || op == " ") {
    if (auto e = FirstError(left, right)) return *e;
    if (op == ",") {
      // A union: the cells of both references, in order.
      std::optional<CellValueContainer> a = ReferenceCells(left), b = ReferenceCells(right);
      if (!a || !b) return FormulaResult(ExcelError::Value);
      a->Append(*b);
      return FormulaResult(std::move(*a));
    }
    // An intersection: the cells two rectangles on one sheet share.
    std::optional<RangeReference> a = ReferenceRect(left), b = ReferenceRect(right);
    if (!a || !b) return FormulaResult(ExcelError::Value);
    if (a->m_provider != b->m_provider) return FormulaResult(ExcelError::Null);
    // The shared rectangle runs from the larger of the first corners to the smaller of the last
    // ones. A1:C3 and B2:D5 give rows 2 to 3 and columns 2 to 3, which is B2:C3. If a first corner
    // ends up past the last, the rectangles don't meet and the result is #NULL!.
    SingleReference first(std::max(a->m_first->row, b->m_first->row), std::max(a->m_first->column, b->m_first->column),
                          true, true);
    SingleReference last(std::min(a->m_last->row, b->m_last->row), std::min(a->m_last->column, b->m_last->column),
                         true, true);
    if (first.row > last.row || first.column > last.column) return FormulaResult(ExcelError::Null);
    // One shared cell is that cell's value, as a formula shows it.
    if (first == last) return FormulaResult(a->m_provider->GetCellValue(first, m_exclude_hidden));
    RangeReference shared(first, last);
    shared.m_provider = a->m_provider;
    shared.m_sheet = std::string(a->m_provider->GetSheetName());
    shared.m_sheet_context = m_data;
    CellValueContainer out(m_exclude_hidden, false);
    out.AddRange(shared);
    return FormulaResult(std::move(out));
  }
  if (right.IsRange()) right = SolveRange(std::get<6>(right.m_value).m_text, false);
  if (left.IsRange()) left = SolveRange(std::get<6>(left.m_value).m_text, false);
  if (op == "+" || op == "-" || op == "*" || op == "/" || op == kUnaryMinus) {
    char c = op == kUnaryMinus ? '-' : op[0];
    if (left.IsContainer()) return ArrayArithmetic(std::get<5>(left.m_value), right, c);
    // ArrayArithmetic wants the array first, so the operands are swapped. That is sound only for
    // "+" and "*", where order doesn't change the result.
    if (right.IsContainer() && op != kUnaryMinus && (c == '+' || c == '*'))
      return ArrayArithmetic(std::get<5>(right.m_value), left, c);
    if (right.IsContainer() && op == kUnaryMinus) {
      // The 0 pushed for the sign is on the left and the array on the right, an order that
      // ArrayArithmetic can't take. Multiplying each element by -1 gives the same negation.
      return ArrayArithmetic(std::get<5>(right.m_value), FormulaResult(-1.0), '*');
    }
    // An operand's error is the result, as a spreadsheet shows it.
    if (auto e = FirstError(left, right)) return *e;
    auto x = FormulaResultDoubleVisitor{}.Convert(left);
    auto y = FormulaResultDoubleVisitor{}.Convert(right);
    if (!x || !y) return NotANumber(left, right);
    switch (c) {
      case '+': return FormulaResult(*x + *y);
      case '-': return FormulaResult(*x - *y);
      case '*': return FormulaResult(*x * *y);
      default:
        if (*y == 0) return FormulaResult(ExcelError::Div0);
        return FormulaResult(*x / *y);
    }
  }
  if (op == "^") {
    if (auto e = FirstError(left, right)) return *e;
    auto x = FormulaResultDoubleVisitor{}.Convert(left);
    auto y = FormulaResultDoubleVisitor{}.Convert(right);
    if (!x || !y) return NotANumber(left, right);
    double v = std::pow(*x, *y);
    // std::pow gives NaN for a negative base with a fractional exponent, as in (-8)^0.5, and
    // infinity on overflow, as in 10^400. Both become #NUM!, so neither value gets into later
    // arithmetic.
    if (std::isnan(v) || std::isinf(v)) return FormulaResult(ExcelError::Num);
    return FormulaResult(v);
  }
  if (op == "=") return ResultEquals(left, right);
  if (op == "<>") return ResultNotEquals(left, right);
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return ResultCompare(left, right, op);
  if (op == "&") {
    if (auto e = FirstError(left, right)) return *e;
    FormulaResultStringVisitor sv{this, true};
    auto a = sv.Convert(left);
    auto b = sv.Convert(right);
    if (!a || !b) return FormulaResult(0.0);
    // The lengths are added before the strings are joined, so an oversized text is never built:
    // 20000 and 13000 make 33000, above the limit, and give #VALUE!.
    if (a->size() + b->size() > kMaxTextLength) return FormulaResult(ExcelError::Value);
    return FormulaResult(*a + *b);
  }
  return FormulaResult(0.0);
}

std::optional<RangeReference> FormulaSolverImpl::ReferenceRect(const FormulaResult& r) {
  // SolveRange2 throws without names and data, so their absence is caught here and the operand
  // just counts as no reference.
  if (!r.IsRange() || !m_names || !m_data) return std::nullopt;
  std::optional<RangeReference> ref = SolveRange2(std::get<6>(r.m_value).m_text);
  if (!ref || !ref->m_first || !ref->m_provider) return std::nullopt;
  if (!ref->m_last) ref->m_last = ref->m_first;
  SingleReference& a = *ref->m_first;
  SingleReference& b = *ref->m_last;
  // Rows and columns are swapped separately, because a range may be written from any corner: C1:A3
  // has its rows in order but not its columns, and becomes A1:C3. The overlap arithmetic in
  // ApplyOperator relies on this order.
  if (b.row < a.row) std::swap(a.row, b.row);
  if (b.column < a.column) std::swap(a.column, b.column);
  return ref;
}

std::optional<CellValueContainer> FormulaSolverImpl::ReferenceCells(const FormulaResult& r) {
  // A container here is usually the result of an earlier union, which is how a chain works: in
  // (A1,B1,C1) the first comma yields a container that the second one extends.
  if (r.IsContainer()) return std::get<5>(r.m_value);
  if (!r.IsRange() || !m_names || !m_data) return std::nullopt;
  FormulaResult cells = SolveRange(std::get<6>(r.m_value).m_text, false);
  if (cells.IsContainer()) return std::get<5>(cells.m_value);
  // One cell: kept as a reference, so the union still names its place.
  std::optional<RangeReference> ref = SolveRange2(std::get<6>(r.m_value).m_text);
  if (!ref || !ref->m_first || !ref->m_provider) return std::nullopt;
  RangeReference one(*ref->m_first);
  one.m_provider = ref->m_provider;
  one.m_sheet = std::string(ref->m_provider->GetSheetName());
  CellValueContainer out(m_exclude_hidden, false);
  out.AddRange(one);
  return out;
}

// Moves a relative reference by the distance from the origin to the cell being solved; absolute
// parts stay. With the origin in row 2 and the solver's cell in row 5, a relative row 7 becomes
// 10. Rows and columns are independent, so a mixed reference shifts along one axis only.
SingleReference FormulaSolverImpl::AdjustPosition(const SingleReference& cell) const {
  if (!m_ref || !m_second_ref) return cell;
  SingleReference out = cell;
  if (!cell.absolute_row) out.row += m_ref->row - m_second_ref->row;
  if (!cell.absolute_column) out.column += m_ref->column - m_second_ref->column;
  return out;
}

// Takes the reference by value because the positions are shifted in place. The provider already
// attached is used if its sheet matches, then the solver's own sheet, then a lookup by name. With
// no sheet found, a single cell gives NoCell, which SolveRange takes as a sign to try defined
// names, and a larger range gives an empty container.
FormulaResult FormulaSolverImpl::ReadReference(RangeReference ref, bool formulas) {
  FlowCellValuesProvider* provider = nullptr;
  if (ref.m_provider && (!ref.m_sheet || ref.m_sheet->empty() ||
                         *ref.m_sheet == ref.m_provider->GetSheetName()))
    provider = ref.m_provider;
  else if (!ref.m_sheet || ref.m_sheet->empty() || (m_data && *ref.m_sheet == m_data->GetSheetName()))
    provider = m_data;
  else if (m_names)
    provider = m_names->FindSheetProvider(*ref.m_sheet);
  // A range of sheets ("First:Last!A1") reads the same cells on each.
  std::vector<FlowCellValuesProvider*> span;
  if (!provider && m_names && ref.m_sheet) span = m_names->SheetSpan(*ref.m_sheet);
  if (!provider && span.empty()) {
    if (ref.IsSingleCell()) return FormulaResult(ExcelError::NoCell);
    return FormulaResult(CellValueContainer(m_exclude_hidden, formulas));
  }
  for (auto& c : ref.m_single_cellrefs) c = AdjustPosition(c);
  for (auto& a : ref.m_areas) {
    a.first = AdjustPosition(a.first);
    a.last = AdjustPosition(a.last);
  }
  if (!provider) {
    CellValueContainer out(m_exclude_hidden, formulas);
    for (FlowCellValuesProvider* p : span) {
      RangeReference part = ref;
      part.m_provider = p;
      part.m_sheet = std::string(p->GetSheetName());
      // The corners were computed before the positions were shifted, so they are brought up to
      // date before the cells are added.
      part.UpdateCorners();
      out.AddRange(part);
    }
    return FormulaResult(std::move(out));
  }
  if (ref.IsSingleCell()) {
    const SingleReference& c = ref.m_single_cellrefs[0];
    if (!c.IsValid()) return FormulaResult(ExcelError::Generic);
    // A cell that reads itself through its own formula is a cycle.
    if (m_chain->active.count(SolverChain::CellKey(provider, c))) return FormulaResult(ExcelError::Generic);
    CellValue v = formulas ? provider->GetCellFormula(c, m_exclude_hidden)
                           : provider->GetCellValue(c, m_exclude_hidden);
    return FormulaResult(v);
  }
  ref.m_provider = provider;
  ref.m_sheet = std::string(provider->GetSheetName());
  ref.UpdateCorners();
  CellValueContainer out(m_exclude_hidden, formulas);
  out.AddRange(ref);
  return FormulaResult(std::move(out));
}

// Tries the text as a cell reference, then as a structured reference, then as a defined name. The
// formulas flag asks for the cells' formulas instead of their values; it has no effect on a name,
// whose formula is always solved.
FormulaResult FormulaSolverImpl::SolveRange(const std::string& text, bool formulas) {
  if (!m_names || !m_data)
    throw OOXMLException("names && data", 40, kSource,
                         "kyv::OOXML::Excel::FormulaSolverImpl::SolveRange", "names && data");
  RangeReference ref(text);
  ref.m_sheet_context = m_data;
  bool is_ref = ref.SolveReferenceString();
  if (!is_ref) {
    // Structured references name a table on any sheet.
    for (const auto& s : m_names->Sheets()) {
      if (SolveStructuredReference(ref, s.second, m_ref)) {
        is_ref = true;
        break;
      }
    }
  }
  if (is_ref) {
    FormulaResult r = ReadReference(ref, formulas);
    if (!(r.Kind() == 4 && std::get<4>(r.m_value) == ExcelError::NoCell)) return r;
  }
  // Defined names.
  std::optional<Int32> sheet = m_names->SheetIndex(m_data);
  const std::string* formula = m_names->FindName(sheet, text);
  if (!formula) return FormulaResult(0.0);
  // The key is lower case, so a name refers back to itself whatever its spelling. If Rate is
  // defined as RATE+1, the child meets an active key and gets the generic error instead of
  // recursing. The sheet index is part of the key because the same name may be defined separately
  // for different sheets.
  std::string key = "name:" + std::to_string(sheet.value_or(-1)) + ":" + ToLowerUtf8(text);
  if (m_chain->active.count(key) || m_chain->depth >= kMaxDepth)
    return FormulaResult(ExcelError::Generic);
  m_chain->active.insert(key);
  auto child = MakeChild(*formula);
  child->m_resolve_range_result = true;
  FormulaResult r(ExcelError::Generic);
  try {
    r = child->SolveFormula();
  } catch (...) {
    // The chain outlives this call, so a key left behind would make every later use of the name
    // look like a cycle.
    m_chain->active.erase(key);
    throw;
  }
  m_chain->active.erase(key);
  return r;
}

// Finds where a text points without reading cells: the result has shifted corners and a provider.
// Returns nothing if the text is neither a reference nor a name that leads to one.
std::optional<RangeReference> FormulaSolverImpl::SolveRange2(const std::string& text) {
  if (!m_names || !m_data)
    throw OOXMLException("names && data", 118, kSource,
                         "kyv::OOXML::Excel::FormulaSolverImpl::SolveRange2", "names && data");
  RangeReference ref(text);
  ref.m_sheet_context = m_data;
  bool is_ref = ref.SolveReferenceString();
  if (!is_ref)
    for (const auto& s : m_names->Sheets())
      if (SolveStructuredReference(ref, s.second, m_ref)) {
        is_ref = true;
        break;
      }
  if (is_ref) {
    RangeReference out;
    if (ref.IsSingleCell())
      out = RangeReference(AdjustPosition(*ref.m_first));
    else if (ref.m_first && ref.m_last)
      out = RangeReference(AdjustPosition(*ref.m_first), AdjustPosition(*ref.m_last));
    else
      return std::nullopt;
    out.m_text = text;
    out.m_sheet = ref.m_sheet;
    FlowCellValuesProvider* p = ref.m_provider;
    if (ref.m_sheet && !ref.m_sheet->empty() && *ref.m_sheet != m_data->GetSheetName())
      p = m_names->FindSheetProvider(*ref.m_sheet);
    out.m_provider = p ? p : m_data;
    out.m_sheet_context = m_data;
    return out;
  }
  std::optional<Int32> sheet = m_names->SheetIndex(m_data);
  const std::string* formula = m_names->FindName(sheet, text);
  if (!formula) return std::nullopt;
  std::string key = "name:" + std::to_string(sheet.value_or(-1)) + ":" + ToLowerUtf8(text);
  if (m_chain->active.count(key) || m_chain->depth >= kMaxDepth) return std::nullopt;
  m_chain->active.insert(key);
  auto child = MakeChild(*formula);
  // Keeps the child from replacing a lone reference by its values, since the text of that
  // reference is needed below.
  child->m_resolve_range_result = false;
  FormulaResult r(ExcelError::Generic);
  try {
    r = child->SolveFormula();
  } catch (...) {
    m_chain->active.erase(key);
    throw;
  }
  m_chain->active.erase(key);
  if (!r.IsRange()) return std::nullopt;
  return child->SolveRange2(std::get<6>(r.m_value).m_text);
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
