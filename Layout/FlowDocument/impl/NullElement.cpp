/*
 * Fills a place in the element list without content, reporting zero size and passing placement on
 * to the following sibling.
 */
#include "Layout/FlowDocument/impl/NullElement.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

iMutableElement* NullElement::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<NullElement>(ctx, prev, nullptr);
}

ResultBox& NullElement::PlaceContent(PaginationCtx&, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  // Assigned rather than or-ed in, so flags already in the box are dropped.
  box.m_flags = ZeroSizeContent;
  return box;
}

void NullElement::DumpProperties(KeyValueSerializerBase& out) const {
  out.Put(StringRef("Type"), StringRef("NullElement"));
}

NullElement* NullElement::Create(PaginationCtx& ctx, iMutableElement* prev, iConstElement* next) {
  NullElement* el = NewPooledElement<NullElement>(ctx, prev, nullptr);
  // The element gets no model, so the caller must supply what follows.
  el->SetSibling(next);
  return el;
}

}  // namespace Layout
}  // namespace kyv
