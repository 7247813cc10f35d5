/*
 * Splits formula text into typed tokens in two passes. Tokenize walks the characters and cuts them
 * into operands, operators, calls and parentheses, with separate modes for quoted text, quoted
 * names, brackets and error literals in which ordinary separators lose their meaning.
 * ClassifyTokens then settles what depends on neighbours: whether a space is an intersection,
 * whether a sign is unary, and what kind of operand a piece of text is. TokenizeFormula runs both,
 * in that order.
 */
#include "OOXML/ExcelFormula/FormulaTokenizer.h"

#include <boost/regex.hpp>
#include <cstring>

#include "Common/StringRef.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// None of these is the beginning of another, so the scan can end an error literal at the first one
// that matches.
const char* const kErrorLiterals[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                      "#NAME?", "#NUM!",   "#N/A"};

bool IsNumberText(const std::string& s) {
  double d = 0;
  return !s.empty() && StringRef(s.data(), static_cast<UInt32>(s.size())).ToDouble(&d);
}

}  // namespace

void FormulaTokenizer::Tokenize() {
  m_tokens.clear();
  const std::string& f = m_formula;
  // The text must start with "=" and hold at least one more character; otherwise the token list
  // stays empty.
  if (f.size() < 2 || f[0] != '=') return;
  // Recognises the front of a number in scientific notation, so that in 1.5E+3 the sign joins the
  // number instead of becoming an operator. The mantissa must have a single nonzero digit before
  // the point.
  static const boost::regex exponent("^[1-9]{1}(\\.[0-9]+)?E{1}$", boost::regex::perl);
  // Holds the opening tokens not yet closed. A closing token copies its text and type from here,
  // which is how the solver can match the end of a call by name, and the top entry tells a comma
  // between arguments from a union.
  std::vector<std::shared_ptr<Token>> stack;
  std::string cur;
  bool in_text = false, in_name = false, in_error = false;
  int bracket_depth = 0;
  auto push = [&](Token::Type t) {
    if (!cur.empty()) {
      m_tokens.push_back(std::make_shared<Token>(cur, t));
      cur.clear();
    }
  };
  auto pop = [&]() {
    if (stack.empty()) return;
    auto s = stack.back();
    stack.pop_back();
    m_tokens.push_back(std::make_shared<Token>(s->GetStringValue(), s->GetType(), Token::Stop));
  };
  size_t n = f.size();
  for (size_t i = 1; i < n; ++i) {
    char c = f[i];
    if (in_text) {
      if (c == '"') {
        if (i + 1 < n && f[i + 1] == '"') {
          cur += '"';
          ++i;
        } else {
          in_text = false;
          // Added directly and not through push, which drops empty text: the formula ="" must
          // still yield one operand.
          m_tokens.push_back(std::make_shared<Token>(cur, Token::Operand, Token::Text));
          cur.clear();
        }
      } else {
        cur += c;
      }
      continue;
    }
    if (in_name) {
      // The quotes are removed but the token isn't ended, so 'My Sheet'!A1 is gathered as the
      // single operand My Sheet!A1. A doubled quote stands for one quote inside the name.
      if (c == '\'') {
        if (i + 1 < n && f[i + 1] == '\'') {
          cur += '\'';
          ++i;
        } else {
          in_name = false;
        }
      } else {
        cur += c;
      }
      continue;
    }
    // Inside brackets everything is kept, so the comma in Sales[[a],[b]] doesn't split the
    // reference. The depth goes 1, 2, 1, 2, 1, 0, and normal scanning resumes at 0.
    if (bracket_depth > 0) {
      if (c == ']') --bracket_depth;
      if (c == '[') ++bracket_depth;
      cur += c;
      continue;
    }
    if (in_error) {
      // Characters are gathered until they spell a known literal, so the "/" in #DIV/0! isn't
      // taken for a division.
      cur += c;
      for (const char* lit : kErrorLiterals) {
        if (cur == lit) {
          in_error = false;
          m_tokens.push_back(std::make_shared<Token>(cur, Token::Operand, Token::Error));
          cur.clear();
          break;
        }
      }
      continue;
    }
    if ((c == '+' || c == '-') && cur.size() > 1 && boost::regex_match(cur, exponent)) {
      cur += c;
      continue;
    }
    switch (c) {
      case '"':
        push(Token::Unknown);
        in_text = true;
        continue;
      case '\'':
        push(Token::Unknown);
        in_name = true;
        continue;
      case '[':
        bracket_depth = 1;
        cur += c;
        continue;
      case '#':
        push(Token::Unknown);
        in_error = true;
        cur += c;
        continue;
      // An array constant is written out as nested calls: {1,2;3,4} gives the tokens of
      // ARRAY(ARRAYROW(1,2),ARRAYROW(3,4)). A ";" closes one row and opens the next, and "}"
      // therefore closes two levels, the row and the array.
      case '{': {
        push(Token::Unknown);
        auto a = std::make_shared<Token>("ARRAY", Token::Function, Token::Start);
        auto r = std::make_shared<Token>("ARRAYROW", Token::Function, Token::Start);
        m_tokens.push_back(a);
        m_tokens.push_back(r);
        stack.push_back(a);
        stack.push_back(r);
        continue;
      }
      case ';': {
        push(Token::Operand);
        pop();
        m_tokens.push_back(std::make_shared<Token>(",", Token::Argument));
        auto r = std::make_shared<Token>("ARRAYROW", Token::Function, Token::Start);
        m_tokens.push_back(r);
        stack.push_back(r);
        continue;
      }
      case '}':
        push(Token::Operand);
        pop();
        pop();
        continue;
      case ' ':
        push(Token::Operand);
        m_tokens.push_back(std::make_shared<Token>("", Token::Whitespace));
        while (i + 1 < n && f[i + 1] == ' ') ++i;
        continue;
      default:
        break;
    }
    // Must come before the test for single characters, which would otherwise split ">=" into ">"
    // and "=".
    if (i + 1 < n && ((c == '>' && f[i + 1] == '=') || (c == '<' && f[i + 1] == '=') ||
                      (c == '<' && f[i + 1] == '>'))) {
      push(Token::Operand);
      m_tokens.push_back(
          std::make_shared<Token>(f.substr(i, 2), Token::BinaryOperator, Token::Logical));
      ++i;
      continue;
    }
    if (std::strchr("+-*/^&=><", c)) {
      push(Token::Operand);
      m_tokens.push_back(std::make_shared<Token>(std::string(1, c), Token::BinaryOperator));
      continue;
    }
    if (c == '%') {
      push(Token::Operand);
      m_tokens.push_back(std::make_shared<Token>("%", Token::PostfixOperator));
      continue;
    }
    if (c == '(') {
      // Text directly before "(" is a function name; without it the parenthesis only groups.
      if (!cur.empty()) {
        auto t = std::make_shared<Token>(cur, Token::Function, Token::Start);
        m_tokens.push_back(t);
        stack.push_back(t);
        cur.clear();
      } else {
        auto t = std::make_shared<Token>("", Token::Subexpression, Token::Start);
        m_tokens.push_back(t);
        stack.push_back(t);
      }
      continue;
    }
    if (c == ',') {
      push(Token::Operand);
      // Only the innermost open level counts. In SUM((A1,B1),C1) the first comma lies in a plain
      // parenthesis and is a union, the second separates arguments.
      if (!stack.empty() && stack.back()->GetType() == Token::Function)
        m_tokens.push_back(std::make_shared<Token>(",", Token::Argument));
      else
        m_tokens.push_back(std::make_shared<Token>(",", Token::BinaryOperator, Token::Union));
      continue;
    }
    if (c == ')') {
      push(Token::Operand);
      pop();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) m_tokens.push_back(std::make_shared<Token>(cur, Token::Operand));
}

// Spaces are settled first, because the second loop looks at the previous token to judge a sign
// and a leftover space would hide it. The tokens are shared pointers and are changed in place.
void FormulaTokenizer::ClassifyTokens() {
  TokenList pass;
  for (size_t i = 0; i < m_tokens.size(); ++i) {
    const auto& t = m_tokens[i];
    if (t->GetType() != Token::Whitespace) {
      pass.push_back(t);
      continue;
    }
    if (i == 0 || i + 1 == m_tokens.size()) continue;
    const auto& p = m_tokens[i - 1];
    const auto& nx = m_tokens[i + 1];
    bool before = p->GetType() == Token::Operand ||
                  ((p->GetType() == Token::Function || p->GetType() == Token::Subexpression) &&
                   p->GetSubType() == Token::Stop);
    bool after = nx->GetType() == Token::Operand ||
                 ((nx->GetType() == Token::Function || nx->GetType() == Token::Subexpression) &&
                  nx->GetSubType() == Token::Start);
    // A space between two operands is an intersection, as in A1:C3 B2:D5. Next to an operator or a
    // comma, as in A1 + B1, it is only layout and is dropped.
    if (before && after)
      pass.push_back(std::make_shared<Token>(" ", Token::BinaryOperator, Token::Intersection));
  }
  TokenList out;
  for (auto& t : pass) {
    const Token* prev = out.empty() ? nullptr : out.back().get();
    // Tells whether a value has just ended, which makes a following sign binary: in 5%-2 the "-"
    // subtracts, while in 3*-2 it follows an operator and becomes a prefix.
    bool prev_ends_operand =
        prev && (((prev->GetType() == Token::Function || prev->GetType() == Token::Subexpression) &&
                  prev->GetSubType() == Token::Stop) ||
                 prev->GetType() == Token::PostfixOperator || prev->GetType() == Token::Operand);
    if (t->GetType() == Token::BinaryOperator && t->GetStringValue() == "-") {
      if (prev_ends_operand)
        t->SetSubType(Token::Math);
      else
        t->SetType(Token::PrefixOperator);
    } else if (t->GetType() == Token::BinaryOperator && t->GetStringValue() == "+") {
      if (!prev_ends_operand) continue;  // a unary plus changes nothing
      t->SetSubType(Token::Math);
    } else if (t->GetType() == Token::BinaryOperator && t->GetSubType() == Token::Nothing) {
      char c0 = t->GetStringValue().empty() ? 0 : t->GetStringValue()[0];
      if (c0 && std::strchr("<>=", c0))
        t->SetSubType(Token::Logical);
      else if (c0 == '&')
        t->SetSubType(Token::Concatenation);
      else
        t->SetSubType(Token::Math);
    } else if (t->GetType() == Token::Operand && t->GetSubType() == Token::Nothing) {
      const std::string& s = t->GetStringValue();
      StringRef v(s.data(), static_cast<UInt32>(s.size()));
      // The order matters: whatever is neither a number nor true or false is taken as a range.
      // That includes defined names, which the solver tells apart later.
      if (IsNumberText(s))
        t->SetSubType(Token::Number);
      else if (v.EqualsNoCase(StringRef("true")) || v.EqualsNoCase(StringRef("false")))
        t->SetSubType(Token::Logical);
      else
        t->SetSubType(Token::Range);
    } else if (t->GetType() == Token::Function && !t->GetStringValue().empty() &&
               t->GetStringValue()[0] == '@') {
      // Opening and closing tokens both pass through here, so their names still agree once the "@"
      // is gone; SolveFunction compares them to find the end of a call.
      t->SetText(t->GetStringValue().substr(1));
    }
    out.push_back(t);
  }
  m_tokens = std::move(out);
}

TokenList TokenizeFormula(const std::string& text) {
  FormulaTokenizer t(text);
  t.Tokenize();
  t.ClassifyTokens();
  return t.GetTokens();
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
