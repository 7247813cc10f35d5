/*
 * Builds, copies and writes flow elements whose content a callback supplies during layout.
 * AddDynamicContentElement makes the element and puts it in the tree, and CloneInto goes through
 * it before carrying the setting over. The callback never reaches the written record, which holds
 * a type number and the common element tail.
 */
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

SimpleDynamicContentElement* iContentNode::AddDynamicContentElement(std::shared_ptr<iDynamicContentCallback> callback,
                                                                    Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  auto* e = Make<SimpleDynamicContentElement>(target, std::move(callback));
  if (target->InsertChild(e, mode, where) == nullptr) {
    // The tree refused the element and so does not hold it; without this call nothing would
    // release it.
    SimpleFlowDocument::DestroyElement(e);
    return nullptr;
  }
  return e;
}

void SimpleDynamicContentElement::CopyFrom(const SimpleDynamicContentElement& other) {
  m_callback = other.m_callback;
  m_setting = other.m_setting;
}

// The copy shares the callback and starts with no flags.
iContentElement* SimpleDynamicContentElement::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where,
                                                        Int32) const {
  SimpleDynamicContentElement* e = target.GetContentNode()->AddDynamicContentElement(m_callback, mode, where);
  if (e == nullptr) return nullptr;
  e->m_setting = m_setting;
  // Sent last, so that a listener sees the copy with its callback and setting in place.
  if (SimpleFlowDocument* doc = e->GetDocument()) doc->NotifyElementCopied(this, e);
  return e;
}

void SimpleDynamicContentElement::DumpSelf(std::string& out) const {
  out += "DynamicContent";
  DumpFlags(out);
}

void SimpleDynamicContentElement::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  w.Put(GetPropertyName(PropertyKey::kType), 41);
  WriteElementTail(*this, w, options);
}

}  // namespace Layout
}  // namespace kyv
