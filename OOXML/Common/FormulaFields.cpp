#include "OOXML/Common/FormulaFields.h"

#include <cstdlib>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"
#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/ExcelFormula/FormulaTokenizer.h"

namespace kyv {
namespace OOXML {
namespace {

std::string Trim(const std::string& s, const char* chars) {
  const size_t first = s.find_first_not_of(chars);
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

}  // namespace

bool ResolveLayoutPlaceholder(StringRef text, const FormulaFieldContext& context, double& value) {
  const std::string t = text.ToStdString();
  if (t == "{PAGE}") return value = context.page, true;
  if (t == "{NUMPAGES}") return value = context.pages, true;
  if (t == "{SECTIONPAGES}") return value = context.section_pages, true;
  const std::string pageref = "{PAGEREF}";
  if (t.compare(0, pageref.size(), pageref) == 0) {
    auto it = context.bookmark_pages.find(Trim(t.substr(pageref.size()), " "));
    if (it == context.bookmark_pages.end()) return false;
    value = it->second;
    return true;
  }
  Int32 number = 0;
  if (StringRef(t).ToInt32(&number)) return value = number, true;
  return false;
}

bool EvaluateFieldFormula(const std::string& expression, const FormulaFieldContext& context, double& value,
                          Int32 depth) {
  // Text operands starting with "=" nest: past the cap the field keeps its text.
  if (depth >= kMaxFormulaFieldDepth) return false;
  Excel::TokenList tokens = Excel::TokenizeFormula("=" + expression);
  for (const auto& token : tokens) {
    if (token->GetType() == Excel::Token::BinaryOperator && token->GetSubType() == Excel::Token::Union) return false;
    if (token->GetType() == Excel::Token::Operand && token->GetSubType() == Excel::Token::Range &&
        !context.bookmark_values.empty()) {
      // A bare name is a bookmark holding a number.
      std::string name = Trim(token->GetStringValue(), " ");
      for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      auto it = context.bookmark_values.find(name);
      if (it != context.bookmark_values.end()) {
        token->SetText(FormatDouble(it->second));
        token->SetSubType(Excel::Token::Number);
      }
      continue;
    }
    if (token->GetType() != Excel::Token::Operand || token->GetSubType() != Excel::Token::Text) continue;
    const std::string text = Trim(token->GetStringValue(), " ");
    double resolved = 0;
    bool ok = false;
    if (!text.empty() && text[0] == '=') ok = EvaluateFieldFormula(text.substr(1), context, resolved, depth + 1);
    else ok = ResolveLayoutPlaceholder(text, context, resolved);
    if (ok) {
      token->SetText(FormatDouble(resolved));
      token->SetSubType(Excel::Token::Number);
    }
  }
  Excel::FormulaSolverImpl solver;
  const Excel::FormulaResult result = solver.SolveTokens(tokens);
  if (!result.IsDouble()) return false;
  value = std::get<double>(result.m_value);
  return true;
}

bool EvaluateFormulaField(const std::string& formula, const FormulaFieldContext& context, std::string& text) {
  try {
    std::string expression = formula;
    std::string picture;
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
