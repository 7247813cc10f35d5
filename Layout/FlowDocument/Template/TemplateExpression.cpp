// Evaluation, truth values, equality, keys, scope validation and the static
// type check of template expressions.
#include "Layout/FlowDocument/Template/TemplateExpression.h"

#include <cmath>
#include <string>

#include "Common/DataFormatter/DataFormatter.h"
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"
#include "Layout/FlowDocument/Template/TemplateDocument.h"

namespace kyv {
namespace Layout {
namespace Template {

namespace {

constexpr char kExpressionSource[] = "Layout/FlowDocument/Template/TemplateExpression";

// The produced type must be a subtype of the expected one.
void CheckProduces(Int32 expected, Int32 actual, const Tag& tag, const char* function) {
  if (IsSubtype(actual, expected)) return;
  if (function == nullptr) {
    ThrowTemplateError("TagTypeInfo::IsSubtype(actual, expected)", __LINE__, kExpressionSource,
                       "kyv::Layout::Template::Expression::TypeCheck",
                       "Template error: Type error: expected an expression producing %s, but got %s in tag '%s'.",
                       TagTypePhrase(expected), TagTypePhrase(actual), tag.GetText().c_str());
  }
  ThrowTemplateError("TagTypeInfo::IsSubtype(actual, expected)", __LINE__, kExpressionSource,
                     "kyv::Layout::Template::Expression::TypeCheck",
                     "Template error: Type error: expected an expression producing %s, but %s() produces %s in tag "
                     "'%s'.",
                     TagTypePhrase(expected), function, TagTypePhrase(actual), tag.GetText().c_str());
}

Common::DataFormatter& Formatter() {
  thread_local Common::DataFormatter formatter;
  return formatter;
}

}  // namespace

bool Truth(const WorkerVar& v) {
  switch (v.GetType()) {
    case WorkerVar::kBool: return v.AsBool();
    case WorkerVar::kInt: return v.AsInt() != 0;
    case WorkerVar::kDouble: {
      const double d = v.AsDouble();
      return d != 0 && !std::isnan(d);
    }
    case WorkerVar::kString: return !v.AsStringRef().IsEmpty();
    case WorkerVar::kDictionary:
    case WorkerVar::kArray:
    case WorkerVar::kByteArray: return true;
    default: return false;
  }
}

bool ValuesEqual(const WorkerVar& a, const WorkerVar& b) {
  if (a.GetType() == WorkerVar::kString && b.GetType() == WorkerVar::kString) return a.AsStringRef() == b.AsStringRef();
  if (a.GetType() == WorkerVar::kBool && b.GetType() == WorkerVar::kBool) return a.AsBool() == b.AsBool();
  return false;
}

bool Expression::EvalAsBool(const Context& context, const Tag& tag, bool root_only) const {
  WorkerVar v;
  Eval(v, context, tag, root_only);
  return Truth(v);
}

std::string Expression::KeyText() const {
  std::vector<KeyEntry> keys;
  Keys(keys);
  return keys.empty() ? std::string() : keys.front().name;
}

std::string JoinKeys(const Expression& expression) {
  std::vector<KeyEntry> keys;
  expression.Keys(keys);
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) out += ',';
    out += keys[i].name;
  }
  return out;
}

// ---- DataAccess ---------------------------------------------------------------------------

bool DataAccess::IsEqual(const Expression& other) const {
  if (other.GetKind() != GetKind()) return false;
  const auto& o = static_cast<const DataAccess&>(other);
  return o.m_rooted == m_rooted && o.m_name == m_name;
}

void DataAccess::Eval(WorkerVar& result, const Context& context, const Tag&, bool root_only) const {
  if (m_rooted || root_only) {
    result = context.Root().GetType() == WorkerVar::kDictionary ? context.Root().GetMember(StringRef(m_name))
                                                                 : WorkerVar();
    return;
  }
  context.Lookup(result, StringRef(m_name));
}

void DataAccess::Validate(const Scope&, const TagLocation&) const {}

void DataAccess::Keys(std::vector<KeyEntry>& out) const {
  if (m_alias) {
    m_alias->Keys(out);
    return;
  }
  out.push_back(KeyEntry{m_name, m_rooted});
}

TypeRecord* DataAccess::TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const {
  return &NarrowType(table, KeyText(), expected, tag);
}

void DataAccess::SetAlias(std::unique_ptr<MemberAccess> alias) { m_alias = std::move(alias); }

// ---- MemberAccess -------------------------------------------------------------------------

bool MemberAccess::IsEqual(const Expression& other) const {
  if (other.GetKind() != GetKind()) return false;
  const auto& o = static_cast<const MemberAccess&>(other);
  return o.m_name == m_name && m_left->IsEqual(*o.m_left);
}

void MemberAccess::Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const {
  WorkerVar left;
  m_left->Eval(left, context, tag, root_only);
  if (m_namespaced == 0) {
    if (left.GetType() == WorkerVar::kEmpty) {
      result = WorkerVar();
      return;
    }
    KYV_TEMPLATE_CHECK(left.GetType() == WorkerVar::kDictionary,
                       "Template error: '%s' did not evaluate to an object used in the tag '%s'",
                       m_left->KeyText().c_str(), tag.GetText().c_str());
    result = left.GetMember(StringRef(m_name));
    return;
  }
  KYV_TEMPLATE_CHECK(left.GetType() == WorkerVar::kArray,
                     "Template error: '%s' did not evaluate to an array used in the tag '%s'.",
                     m_left->KeyText().c_str(), tag.GetText().c_str());
  const LoopEntry* found = nullptr;
  for (size_t k = context.loops.size(); k-- > 0;) {
    if (context.loops[k].array.SharesPayloadWith(left)) {
      found = &context.loops[k];
      break;
    }
  }
  KYV_TEMPLATE_CHECK(found != nullptr && found->index != 0xFFFFFFFFu,
                     "Template error: The array given by '%s' is not in the loop context in the tag '%s'.",
                     m_left->KeyText().c_str(), tag.GetText().c_str());
  const WorkerVar& item = found->array.GetAt(found->index);
  KYV_TEMPLATE_CHECK(item.GetType() == WorkerVar::kDictionary,
                     "Template error: The loop array item given by '%s' with index [%d] is not a JSON object.",
                     m_left->KeyText().c_str(), static_cast<int>(found->index));
  result = item.GetMember(StringRef(m_name));
}

void MemberAccess::Validate(const Scope& scope, const TagLocation& location) const {
  if (m_namespaced == 0) {
    m_left->Validate(scope, location);
    return;
  }
  KYV_TEMPLATE_CHECK(scope.HasOpenLoopOver(*m_left), "Template error: %sTag namespaced key not in scope:%s", "",
                     location.ErrorExcerpt().c_str());
}

void MemberAccess::Keys(std::vector<KeyEntry>& out) const {
  std::vector<KeyEntry> left;
  m_left->Keys(left);
  KYV_TEMPLATE_CHECK(left.size() == 1, "Template error: Internal consistency error.");
  KeyEntry entry = std::move(left.front());
  entry.name += m_namespaced != 0 ? "::" : ".";
  entry.name += m_name;
  entry.flag = entry.flag || m_namespaced != 0;
  out.push_back(std::move(entry));
}

TypeRecord* MemberAccess::TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const {
  m_left->TypeCheck(table, m_namespaced == 0 ? eObject : eArray, tag);
  return &NarrowType(table, KeyText(), expected, tag);
}

// ---- Literal ------------------------------------------------------------------------------

bool Literal::IsEqual(const Expression& other) const {
  return other.GetKind() == GetKind() && ValuesEqual(m_value, static_cast<const Literal&>(other).m_value);
}

void Literal::Eval(WorkerVar& result, const Context&, const Tag&, bool) const { result = m_value; }

TypeRecord* Literal::TypeCheck(TypeTable&, Int32 expected, const Tag& tag) const {
  CheckProduces(expected, eString, tag, nullptr);
  return nullptr;
}

// ---- UnaryOperator ------------------------------------------------------------------------

bool UnaryOperator::IsEqual(const Expression& other) const {
  if (other.GetKind() != GetKind()) return false;
  const auto& o = static_cast<const UnaryOperator&>(other);
  return o.m_op == m_op && m_operand->IsEqual(*o.m_operand);
}

void UnaryOperator::Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const {
  result = WorkerVar(EvalAsBool(context, tag, root_only));
}

bool UnaryOperator::EvalAsBool(const Context& context, const Tag& tag, bool root_only) const {
  if (m_op == eNot) return !m_operand->EvalAsBool(context, tag, root_only);
  WorkerVar v;
  m_operand->Eval(v, context, tag, root_only);
  KYV_TEMPLATE_CHECK(v.GetType() == WorkerVar::kArray,
                     "Template error: Non-array argument to empty() function in evaluation of the tag '%s'.",
                     tag.GetText().c_str());
  return v.Size() == 0;
}

void UnaryOperator::Validate(const Scope& scope, const TagLocation& location) const {
  m_operand->Validate(scope, location);
}

void UnaryOperator::Keys(std::vector<KeyEntry>& out) const { m_operand->Keys(out); }

TypeRecord* UnaryOperator::TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const {
  CheckProduces(expected, eBoolean, tag, m_op == eNot ? "not" : "empty");
  m_operand->TypeCheck(table, m_op == eNot ? eBoolean : eArray, tag);
  return nullptr;
}

// ---- BinaryOperator -----------------------------------------------------------------------

bool BinaryOperator::IsEqual(const Expression& other) const {
  if (other.GetKind() != GetKind()) return false;
  const auto& o = static_cast<const BinaryOperator&>(other);
  return o.m_op == m_op && m_first->IsEqual(*o.m_first) && m_second->IsEqual(*o.m_second);
}

void BinaryOperator::Eval(WorkerVar& result, const Context& context, const Tag& tag, bool root_only) const {
  if (m_op == eEqual) {
    result = WorkerVar(EvalAsBool(context, tag, root_only));
    return;
  }
  WorkerVar format;
  m_second->Eval(format, context, tag, root_only);
  KYV_TEMPLATE_CHECK(format.GetType() == WorkerVar::kString,
                     "Template error: Date format is not string in evaluation of the tag '%s'.", tag.GetText().c_str());
  WorkerVar date;
  m_first->Eval(date, context, tag, root_only);
  KYV_TEMPLATE_CHECK(date.GetType() == WorkerVar::kString,
                     "Template error: Date is not string in evaluation of the tag '%s'.", tag.GetText().c_str());
  const std::string date_text = date.AsString();
  const auto parsed = Common::DataFormatter::ISODateTimeFromString(date_text);
  KYV_TEMPLATE_CHECK(parsed.has_value(), "Template error: Could not parse the date '%s' used in the tag '%s'.",
                     date_text.c_str(), tag.GetText().c_str());
  result = WorkerVar(Formatter().Format(parsed->m_serial, 2, format.AsString()).m_value);
}

bool BinaryOperator::EvalAsBool(const Context& context, const Tag& tag, bool root_only) const {
  if (m_op == eFormatDate) return Expression::EvalAsBool(context, tag, root_only);
  WorkerVar a, b;
  m_first->Eval(a, context, tag, root_only);
  m_second->Eval(b, context, tag, root_only);
  return ValuesEqual(a, b);
}

void BinaryOperator::Validate(const Scope& scope, const TagLocation& location) const {
  m_first->Validate(scope, location);
  m_second->Validate(scope, location);
}

void BinaryOperator::Keys(std::vector<KeyEntry>& out) const {
  m_first->Keys(out);
  m_second->Keys(out);
}

TypeRecord* BinaryOperator::TypeCheck(TypeTable& table, Int32 expected, const Tag& tag) const {
  if (m_op == eEqual) {
    CheckProduces(expected, eBoolean, tag, "equal");
    m_first->TypeCheck(table, eFillValue, tag);
    m_second->TypeCheck(table, eFillValue, tag);
  } else {
    CheckProduces(expected, eString, tag, "format_date");
    m_first->TypeCheck(table, eString, tag);
    m_second->TypeCheck(table, eString, tag);
  }
  return nullptr;
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
