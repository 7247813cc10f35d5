/*
 * Turns a formula's text into a flat list of typed tokens in two passes over one shared list.
 * Tokenize comes first and ClassifyTokens second, working on the stored tokens, which is why Token
 * has setters for its type, subtype and text. TokenizeFormula runs both passes for callers that
 * need just the finished list.
 */
#pragma once
// Splits a formula text ("=" first) into operand, function, parenthesis,
// separator and operator tokens.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class Token {
public:
  enum Type : Int32 {
    Operand = 0,
    Function = 1,
    Subexpression = 2,
    Argument = 3,
    PrefixOperator = 4,
    BinaryOperator = 5,
    PostfixOperator = 6,
    Whitespace = 7,
    Unknown = 8,
  };
  enum SubType : Int32 {
    Nothing = 0,
    Start = 1,
    Stop = 2,
    Text = 3,
    Number = 4,
    Logical = 5,
    Error = 6,
    Range = 7,
    Math = 8,
    Concatenation = 9,
    Intersection = 10,
    Union = 11,
    Name = 12,
  };

  Token(std::string text, Type type, SubType subtype = Nothing)
      : m_text(std::move(text)), m_type(type), m_subtype(subtype) {}
  Type GetType() const { return m_type; }
  SubType GetSubType() const { return m_subtype; }
  const std::string& GetStringValue() const { return m_text; }
  void SetSubType(SubType s) { m_subtype = s; }
  void SetType(Type t) { m_type = t; }
  void SetText(std::string t) { m_text = std::move(t); }

private:
  std::string m_text;
  Type m_type;
  SubType m_subtype;
};

using TokenList = std::vector<std::shared_ptr<Token>>;

class FormulaTokenizer {
public:
  explicit FormulaTokenizer(std::string formula) : m_formula(std::move(formula)) {}
  void Tokenize();
  void ClassifyTokens();
  // The reference is valid only while this tokenizer lives. A copied list outlives it but still
  // shares the same Token objects, so a change made through one list shows in the other.
  const TokenList& GetTokens() const { return m_tokens; }

private:
  std::string m_formula;
  TokenList m_tokens;
};

// Both passes over text (which must start with "=").
TokenList TokenizeFormula(const std::string& text);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
