#pragma once
// Stands in an element list for a model element that is not to be placed:
// it places nothing and lets placement go on with its next sibling.
#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

class NullElement final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eNullElement;
  static constexpr UInt64 kTypeMask = 0x10000000;

  NullElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model)
      : iMutableElement(pool, ctx, prev, model) {}

  UInt64 ElementType() const override { return kTypeMask; }
  bool HasNoVisibleContent() const override { return true; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;
  virtual void DumpProperties(KeyValueSerializerBase& out) const;  // 32

  // Takes the place of `model` after `prev`, continuing with `next`.
  static NullElement* Create(PaginationCtx& ctx, iMutableElement* prev, iConstElement* next);
};

// The layout-time element of a model node: a pooled T made from the node,
// followed by the node's next sibling; a hidden node gives a null element.
template <typename T, typename Node>
iMutableElement* PooledForNode(PaginationCtx& ctx, iMutableElement* prev, Node* node) {
  if (node->IsHidden()) return NullElement::Create(ctx, prev, node->GetNextSibling());
  T* e = NewPooledElement<T>(ctx, prev, node);
  e->SetSibling(node->GetNextSibling());
  return e;
}

}  // namespace Layout
}  // namespace kyv
