#pragma once
// Template expressions: keys, members of objects, members of a loop's
// current item, string literals and the four functions.
#include <memory>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {
namespace Layout {
namespace Template {

class Scope;
class MemberAccess;

struct KeyEntry {
  std::string name;
  // Rooted, or reached through "::".
  bool flag = false;
};

class Expression {
public:
  enum Kind : Int32 { eDataAccess = 0, eMemberAccess = 1, eLiteral = 2, eUnaryOperator = 3, eBinaryOperator = 4 };
  explicit Expression(Kind kind) : m_kind(kind) {}
  virtual ~Expression() = default;
  Kind GetKind() const { return m_kind; }

  virtual bool IsEqual(const Expression& other) const = 0;
  virtual void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const = 0;
  virtual bool EvalAsBool(const Context& context, const Tag& tag, bool root_only) const;
  virtual void Validate(const Scope& scope, const TagLocation& location) const = 0;
  virtual void Keys(std::vector<KeyEntry>& out) const = 0;
  // The key's record for key accesses, null for the other nodes.
  virtual TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const = 0;

  // The first key's name, empty without keys.
  std::string KeyText() const;

private:
  Kind m_kind;
};

// The truth rule of plain values.
bool Truth(const WorkerVar& v);
// Strings with equal bytes or booleans with equal values.
bool ValuesEqual(const WorkerVar& a, const WorkerVar& b);

class DataAccess : public Expression {
public:
  DataAccess(std::string name, bool rooted) : Expression(eDataAccess), m_name(std::move(name)), m_rooted(rooted) {}
  bool IsEqual(const Expression& other) const override;
  void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const override;
  void Validate(const Scope& scope, const TagLocation& location) const override;
  void Keys(std::vector<KeyEntry>& out) const override;
  TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const override;

  const std::string& GetName() const { return m_name; }
  bool IsRooted() const { return m_rooted; }
  // Set by key qualification: the member of a loop's items the key stands for.
  void SetAlias(std::unique_ptr<MemberAccess> alias);
  const MemberAccess* GetAlias() const { return m_alias.get(); }

private:
  std::string m_name;
  bool m_rooted;
  std::unique_ptr<MemberAccess> m_alias;
};

class MemberAccess : public Expression {
public:
  MemberAccess(std::shared_ptr<Expression> left, std::string name, Int32 namespaced)
      : Expression(eMemberAccess), m_namespaced(namespaced), m_left(std::move(left)), m_name(std::move(name)) {}
  bool IsEqual(const Expression& other) const override;
  void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const override;
  void Validate(const Scope& scope, const TagLocation& location) const override;
  void Keys(std::vector<KeyEntry>& out) const override;
  TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const override;

  Int32 GetNamespaced() const { return m_namespaced; }
  const std::shared_ptr<Expression>& GetLeft() const { return m_left; }
  const std::string& GetName() const { return m_name; }

private:
  Int32 m_namespaced;
  std::shared_ptr<Expression> m_left;
  std::string m_name;
};

class Literal : public Expression {
public:
  explicit Literal(StringRef text) : Expression(eLiteral), m_value(text) {}
  bool IsEqual(const Expression& other) const override;
  void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const override;
  void Validate(const Scope&, const TagLocation&) const override {}
  void Keys(std::vector<KeyEntry>&) const override {}
  TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const override;

private:
  WorkerVar m_value;
};

class UnaryOperator : public Expression {
public:
  enum Op : Int32 { eNot = 0, eEmpty = 1 };
  UnaryOperator(Op op, std::shared_ptr<Expression> operand)
      : Expression(eUnaryOperator), m_op(op), m_operand(std::move(operand)) {}
  bool IsEqual(const Expression& other) const override;
  void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const override;
  bool EvalAsBool(const Context& context, const Tag& tag, bool root_only) const override;
  void Validate(const Scope& scope, const TagLocation& location) const override;
  void Keys(std::vector<KeyEntry>& out) const override;
  TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const override;
  const std::shared_ptr<Expression>& GetOperand() const { return m_operand; }

private:
  Op m_op;
  std::shared_ptr<Expression> m_operand;
};

class BinaryOperator : public Expression {
public:
  enum Op : Int32 { eEqual = 0, eFormatDate = 1 };
  BinaryOperator(Op op, std::shared_ptr<Expression> first, std::shared_ptr<Expression> second)
      : Expression(eBinaryOperator), m_op(op), m_first(std::move(first)), m_second(std::move(second)) {}
  bool IsEqual(const Expression& other) const override;
  void Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const override;
  bool EvalAsBool(const Context& context, const Tag& tag, bool root_only) const override;
  void Validate(const Scope& scope, const TagLocation& location) const override;
  void Keys(std::vector<KeyEntry>& out) const override;
  TypeRecord* TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const override;
  const std::shared_ptr<Expression>& GetFirst() const { return m_first; }
  const std::shared_ptr<Expression>& GetSecond() const { return m_second; }

private:
  Op m_op;
  std::shared_ptr<Expression> m_first;
  std::shared_ptr<Expression> m_second;
};

// The keys an expression reads, joined with ",".
std::string JoinKeys(const Expression& expression);

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
