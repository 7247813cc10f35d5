/*
 * Adds, copies and describes the markers that carry a condition. The condition is held by shared
 * pointer, so a copied marker asks the same condition object as its source. Text dump and record
 * mention the condition for type 0 alone and treat a missing one as "False", in line with
 * Evaluate.
 */
#include "Layout/FlowDocument/SimpleConditionMarker.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/StartupConstants.h"

namespace kyv {
namespace Layout {

SimpleConditionMarker* iContentNode::AddConditionMarker(Int32 marker_type, std::shared_ptr<iConditionCallback> condition,
                                                        Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  auto* m = Make<SimpleConditionMarker>(target, marker_type, std::move(condition));
  // On refusal the marker is in no tree, so it is destroyed here, which also drops its hold on the
  // condition.
  if (target->InsertChild(m, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(m);
    return nullptr;
  }
  return m;
}

// Takes over type, condition and flags; the marker's own place in the tree stays as it was.
void SimpleConditionMarker::CopyFrom(const SimpleConditionMarker& other) {
  if (&other == this) return;
  m_type = other.m_type;
  m_condition = other.m_condition;
  iContentElement::SetFlags(other.GetFlags());
}

iContentElement* SimpleConditionMarker::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32) const {
  SimpleConditionMarker* m = target.GetContentNode()->AddConditionMarker(m_type, m_condition, mode, where);
  if (m == nullptr) return nullptr;
  m->iContentElement::SetFlags(GetFlags());
  if (SimpleFlowDocument* doc = m->GetDocument()) doc->NotifyElementCopied(this, m);
  return m;
}

void SimpleConditionMarker::DumpSelf(std::string& out) const {
  out += "ConditionMarker Type=" + std::to_string(m_type);
  if (m_type == 0) out += " Condition=" + (m_condition != nullptr ? m_condition->Describe() : std::string("False"));
  DumpFlags(out);
}

void SimpleConditionMarker::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  w.Put(GetPropertyName(PropertyKey::kType), 44);
  w.Put(StringRef("MarkerType"), m_type);
  if (m_type == 0) w.Put(StringRef("Condition"), m_condition != nullptr ? m_condition->Describe() : std::string("False"));
  WriteElementTail(*this, w, options);
}

// Hands the same object to every caller. Sharing works because its value is fixed at construction,
// and the static pointer keeps it alive when callers let go.
std::shared_ptr<SimpleConditionCallback> DefaultConditionCallback() {
  static const std::shared_ptr<SimpleConditionCallback> condition = std::make_shared<SimpleConditionCallback>(false);
  return condition;
}

}  // namespace Layout
}  // namespace kyv
