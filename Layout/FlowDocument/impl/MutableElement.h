#pragma once
// Layout-time elements: what placement changes while pages are laid out.
// Lists are mutable at the front (what placement has visited) and still
// const at the back (model elements not yet reached); a page break copies
// only the mutable front. Elements live in pools and are reclaimed by a
// keep-alive flag and a sweep, not by reference counts.
#include "Layout/FlowDocument/iConstElement.h"
#include "Layout/FlowDocument/impl/ElementPools.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

namespace kyv {
namespace Layout {

class ResultBox;

// The kind mask of a layout-time condition marker: hiding never hides it.
constexpr UInt64 kMutableConditionMarkerKind = 0x100000000000;

class iMutableElement : public iConstElement {
public:
  enum Flags : Int32 { kKeepAlive = 0x2, kDestroyed = 0x4 };

  // Links the element after `prev`, which must be mutable.
  iMutableElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model);
  ~iMutableElement() override = default;

  iConstElement* ConstNext() const override { return m_next; }
  UInt64 ElementType() const override { return 0x9; }
  iMutableElement* AsMutable(iMutableElement*, PaginationCtx&) override { return this; }
  iMutableElement* TryMutable() override { return this; }
  bool IsModelOwnedByParent() const override { return true; }

  virtual iConstElement* ConstFirstChild() const = 0;                                   // 25
  virtual Int32 Reserved26() const { return -1; }                                       // 26
  virtual void* Reserved27() const { return nullptr; }                                  // 27
  virtual iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) = 0;        // 28
  // Containers that accept over-stacked children return where placement
  // goes on; leaves fail.
  virtual iConstElement* HandleOOBContent(PaginationCtx& ctx, ResultBox& box, ResultBox& child_box,
                                          Int32 child_index);                           // 29
  virtual void KeepChildrenAlive() {}                                                   // 30
  virtual ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) = 0;              // 31

  bool IsValid() const { return (m_flags & kDestroyed) == 0; }
  iMutableElement* ConstPrev() const { return m_prev; }
  void SetSibling(iConstElement* sibling);
  void BreakBonds();
  static void DetachFromPrev(iConstElement* element);
  void DestroySelf();
  static void DestroyChain(iConstElement* head);
  static iConstElement* CloneList(iConstElement* head, PaginationCtx& ctx);
  iMutableElement* CloneMutablePart(PaginationCtx& ctx);
  static void KeepSingleAlive(iMutableElement* head);
  static void KeepListAlive(iConstElement* head);
  iConstElement* HandleNonPlacement();
  bool ChildrenMatchContext(PaginationCtx& ctx) const;
  ResultBox& PlaceOrSkip(PaginationCtx& ctx, ResultBox& box);
  // The sweep's release of an element that was not kept.
  void Release();

  Int32 m_serial = 0;
  Int32 m_flags = 0;
  iConstElement* m_next = nullptr;
  iMutableElement* m_prev = nullptr;
  ObjectPool* m_pool_of_tears = nullptr;
  Int32 m_reserved = 0;
};

// Builds a pooled element of type T in a slot of the context's pools; a
// constructor that throws gives its slot back.
template <typename T, typename... Args>
T* NewPooledElement(PaginationCtx& ctx, Args&&... args) {
  SpecificObjectPoolManager<T>& manager = ctx.Core().Pools().template Manager<T>();
  auto* pool = static_cast<SpecificObjectPool<T>*>(manager.Acquire());
  void* slot = pool->Take();
  try {
    return new (slot) T(pool, ctx, std::forward<Args>(args)...);
  } catch (...) {
    pool->GiveBackSlot(pool->IndexOf(slot));
    throw;
  }
}

}  // namespace Layout
}  // namespace kyv
