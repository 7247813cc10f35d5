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

}  // namespace Layout
}  // namespace kyv
