#pragma once
// Content made while pages are laid out (a table of contents, the pages of
// a sheet): when placement reaches a dynamic content element, its provider
// fills a fresh group, and the group's content is placed at that point as
// if it had been there all along. Copies share the group; a page break in
// the generated content is carried on by the dynamic element itself.
#include <memory>

#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

class SimpleGroup;
class SimpleFlowDocument;

class DynamicMutableElement final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eDynamicMutableElement;
  static constexpr UInt64 kTypeMask = 0x20000000000009;

  // A new empty group of `doc`; `next` follows the element.
  DynamicMutableElement(ObjectPool* pool, PaginationCtx& ctx, SimpleFlowDocument* doc, iConstElement* prev,
                        iConstElement* next);
  DynamicMutableElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const DynamicMutableElement& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override;
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  SimpleGroup* Group() const { return m_group.get(); }

private:
  std::shared_ptr<SimpleGroup> m_group;
  iMutableElement* m_inner = nullptr;
};

}  // namespace Layout
}  // namespace kyv
