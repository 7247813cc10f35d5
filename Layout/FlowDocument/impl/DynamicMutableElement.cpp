#include "Layout/FlowDocument/impl/DynamicMutableElement.h"

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

DynamicMutableElement::DynamicMutableElement(ObjectPool* pool, PaginationCtx& ctx, SimpleFlowDocument* doc,
                                             iConstElement* prev, iConstElement* next)
    : iMutableElement(pool, ctx, prev, nullptr) {
  // The group stands outside the document's tree; it goes with the last
  // element that shares it.
  m_group = std::shared_ptr<SimpleGroup>(doc->New<SimpleGroup>(nullptr, doc),
                                         [](SimpleGroup* g) { SimpleFlowDocument::DestroyElement(g); });
  if (next != nullptr) SetSibling(next);
}

DynamicMutableElement::DynamicMutableElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                             const DynamicMutableElement& other)
    : iMutableElement(pool, ctx, prev, nullptr), m_group(other.m_group) {
  if (other.ConstNext() != nullptr) SetSibling(other.ConstNext());
  if (other.m_inner != nullptr) m_inner = other.m_inner->CloneMutablePart(ctx);
}

iConstElement* DynamicMutableElement::ConstFirstChild() const {
  if (m_inner != nullptr) return m_inner;
  return m_group ? m_group->FirstChild() : nullptr;
}

iMutableElement* DynamicMutableElement::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<DynamicMutableElement>(ctx, prev, *this);
}

void DynamicMutableElement::KeepChildrenAlive() {
  if (m_inner != nullptr) KeepListAlive(m_inner);
}

ResultBox& DynamicMutableElement::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  if (m_inner == nullptr && m_group) m_inner = m_group->AsMutable(nullptr, ctx);
  if (m_inner == nullptr || m_inner->ChildrenMatchContext(ctx)) {
    box.m_element = this;
    box.m_next = ConstNext();
    box.m_flags = ZeroSizeContent;
    return box;
  }
  m_inner->PlaceContent(ctx, box);
  if ((box.m_flags & OverStack) != 0 && box.m_overstack_next != nullptr) {
    // The rest of the generated content goes on in this element.
    if (iMutableElement* rest = box.m_overstack_next->TryMutable()) m_inner = rest;
    box.m_overstack_next = this;
    KeepListAlive(this);
  }
  box.m_element = this;
  box.m_next = ConstNext();
  return box;
}

iMutableElement* SimpleDynamicContentElement::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  if (IsHidden() || GetDocument() == nullptr) return NullElement::Create(ctx, prev, GetNextSibling());
  DynamicMutableElement* e = NewPooledElement<DynamicMutableElement>(ctx, GetDocument(), prev, GetNextSibling());
  if (m_callback) m_callback->CreateContent(*e->Group());
  return e;
}

}  // namespace Layout
}  // namespace kyv
