/*
 * Evaluates formula fields whose operands may be bookmarks, page counts or nested formulas.
 * EvaluateFormulaField splits off the number picture and calls EvaluateFieldFormula, which
 * tokenizes the expression, replaces the operands it can resolve with numbers and passes the
 * tokens to the Excel solver. Page placeholders go through ResolveLayoutPlaceholder, which depends
 * on the layout figures in the context. Bookmark numbers come from FormulaBookmarkNumbers, a
 * versioned history that lets a field evaluated during layout see the values that held at its own
 * place in the document.
 */
#include "OOXML/Common/FormulaFields.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"

namespace kyv {
namespace OOXML {
namespace {

// chars is a set of characters to strip from both ends, not a prefix or suffix; a string made up
// of nothing else gives an empty one.
std::string Trim(const std::string& s, const char* chars) {
  const size_t first = s.find_first_not_of(chars);
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

}  // namespace

// One counter serves all names, so the versions in each list ascend, as the binary search in Find
// requires. With the counter at 7, setting A to 5 records version 8, setting it to 5 again records
// nothing, and clearing A records an empty value at 9. Clearing an unknown name stores nothing, so
// no list is empty and back() is valid.
void FormulaBookmarkNumbers::Set(const std::string& name, std::optional<double> number) {
  auto it = m_changes.find(name);
  if (it == m_changes.end()) {
    if (!number) return;
    it = m_changes.emplace(name, std::vector<std::pair<UInt32, std::optional<double>>>()).first;
  } else if (it->second.back().second == number) {
    return;
  }
  it->second.emplace_back(++m_version, number);
}

const double* FormulaBookmarkNumbers::Find(const std::string& name, UInt32 version) const {
  const auto it = m_changes.find(name);
  if (it == m_changes.end()) return nullptr;
  const auto& changes = it->second;
  // Finds the first change later than the version; the one before it is in force. With A set to 5
  // at version 8 and cleared at 9, version 8 finds 5, while 7 and 9 find nothing. The pointer
  // leads into the stored list, so a later Set of the same name can invalidate it.
  auto after = std::upper_bound(changes.begin(), changes.end(), version,
                                [](UInt32 v, const std::pair<UInt32, std::optional<double>>& c) { return v < c.first; });
  if (after == changes.begin() || !std::prev(after)->second) return nullptr;
  return &*std::prev(after)->second;
}

bool ResolveLayoutPlaceholder(StringRef text, const FormulaFieldContext& context, double& value) {
  const std::string t = text.ToStdString();
  if (t == "{PAGE}") return value = context.page, true;
  const auto starts = [&t](const char* prefix) { return t.rfind(prefix, 0) == 0; };
  Int32 number = 0;
  // A count not known yet is the cached one after the placeholder, if any.
  const auto count = [&](size_t prefix, Int32 known) {
    // The layout's count wins when positive: "{NUMPAGES}12" gives 30 if 30 pages are known, and 12
    // if none are. The prefix arguments are the lengths of the placeholders. With no usable number
    // after it, the unknown count itself is returned and still reported as resolved.
    if (known <= 0 && t.size() > prefix && StringRef(t.data() + prefix, static_cast<UInt32>(t.size() - prefix)).ToInt32(&number))
      known = number;
    value = known;
    return true;
  };
  if (starts("{NUMPAGES}")) return count(10, context.pages);
  if (starts("{SECTIONPAGES}")) return count(14, context.section_pages);
  if (starts("{PAGEREF}")) {
    const std::string rest = t.substr(9);
    const size_t ff = rest.find('\f');
    // For "7\f12", target 7 is looked up among the reference pages, and 12 is used if it is not
    // there. Without the form feed the rest is a bookmark name.
    if (ff != std::string::npos) {
      // A target id, then the page the document stored for it.
      if (StringRef(rest.data(), static_cast<UInt32>(ff)).ToInt32(&number) && context.reference_pages != nullptr) {
        auto it = context.reference_pages->find(number);
        if (it != context.reference_pages->end()) return value = it->second, true;
      }
      if (!StringRef(rest.data() + ff + 1, static_cast<UInt32>(rest.size() - ff - 1)).ToInt32(&number)) return false;
      return value = number, true;
    }
    auto it = context.bookmark_pages.find(Trim(rest, " "));
    if (it == context.bookmark_pages.end()) return false;
    value = it->second;
    return true;
  }
  if (StringRef(t).ToInt32(&number)) return value = number, true;
  return false;
}

// m_version fixes which bookmark values the field sees, however many were set after it. The pages
// by bookmark name are not filled in here, so a page reference has to come in the form with a
// target id.
bool FormulaDynamicContentCallback::GetText(const Layout::ConditionPage& page, std::string& text) const {
  FormulaFieldContext context;
  context.bookmark_values = m_values.get();
  context.bookmark_version = m_version;
  context.page = page.page_number;
  context.pages = page.total_pages;
  context.section_pages = page.section_pages;
  context.reference_pages = page.reference_pages;
  return GetText(context, text);
}

bool EvaluateFieldFormula(const std::string& expression, const FormulaFieldContext& context, double& value,
                          Int32 depth) {
  // Text operands starting with "=" nest: past the cap the field keeps its text.
  if (depth >= kMaxFormulaFieldDepth) return false;
  Excel::TokenList tokens = Excel::TokenizeFormula("=" + expression);
  for (const auto& token : tokens) {
    // A union has no single numeric value, so the whole formula is refused.
    if (token->GetType() == Excel::Token::BinaryOperator && token->GetSubType() == Excel::Token::Union) return false;
    if (token->GetType() == Excel::Token::Operand && token->GetSubType() == Excel::Token::Range &&
        context.bookmark_values != nullptr) {
      // A bare name is a bookmark holding a number.
      std::string name = Trim(token->GetStringValue(), " ");
      // The lookup uses the name in ASCII upper case, so bookmark numbers have to be set under
      // that form. Other letters stay as they are, and a name that is not found goes to the solver
      // unchanged.
      for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (const double* number = context.bookmark_values->Find(name, context.bookmark_version)) {
        token->SetText(FormatDouble(*number));
        token->SetSubType(Excel::Token::Number);
      }
      continue;
    }
    if (token->GetType() != Excel::Token::Operand || token->GetSubType() != Excel::Token::Text) continue;
    const std::string text = Trim(token->GetStringValue(), " ");
    double resolved = 0;
    bool ok = false;
    // An operand that cannot be resolved stays text and is left to the solver; it does not fail
    // the formula by itself.
    if (!text.empty() && text[0] == '=') ok = EvaluateFieldFormula(text.substr(1), context, resolved, depth + 1);
    else ok = ResolveLayoutPlaceholder(text, context, resolved);
    if (ok) {
      token->SetText(FormatDouble(resolved));
      token->SetSubType(Excel::Token::Number);
    }
  }
  Excel::FormulaSolverImpl solver;
  const Excel::FormulaResult result = solver.SolveTokens(tokens);
  // value is written only when the solver returns a number; on false the caller's variable is
  // unchanged.
  if (!result.IsDouble()) return false;
  value = std::get<double>(result.m_value);
  return true;
}

bool EvaluateFormulaField(const std::string& formula, const FormulaFieldContext& context, std::string& text) {
  try {
    std::string expression = formula;
    std::string picture;
    // All that follows the first \# is the picture, stripped of spaces and quotes: 3*2 \# "0.00"
    // splits into the expression 3*2 and the picture 0.00.
    const size_t at = formula.find("\\#");
    if (at != std::string::npos) {
      expression = formula.substr(0, at);
      picture = Trim(formula.substr(at + 2), " '\"");
    }
    double value = 0;
    if (!EvaluateFieldFormula(expression, context, value)) return false;
    if (picture.empty()) {
      text = FormatDouble(value);
    } else {
      Common::DataFormatter formatter;
      text = formatter.Format(value, 1, picture).m_value;
    }
    return true;
  } catch (const Common::Exception&) {
    return false;
  }
}

}  // namespace OOXML
}  // namespace kyv
