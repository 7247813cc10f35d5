#pragma once
// Layout-time elements that take no room but act when placement passes
// them: comment range markers and meta nodes send signals into the page,
// condition markers switch the hiding of the content after them, and
// callback elements hand placement to a callback at their position.
#include <memory>
#include <string>

#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

class SimpleConditionMarker;

class MutableCommentMarker final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableCommentMarker;
  static constexpr UInt64 kTypeMask = 0x8000000000009;

  MutableCommentMarker(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, Int32 comment_id, bool is_end,
                       UInt8 second_flag);
  UInt64 ElementType() const override { return kTypeMask; }
  bool HasNoVisibleContent() const override { return true; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  // A copy starts with the second flag clear.
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  Int32 m_comment_id;
  bool m_is_end;
  UInt8 m_second_flag;
};

class MutableConditionMarker final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableConditionMarker;
  static constexpr UInt64 kTypeMask = kMutableConditionMarkerKind;

  MutableConditionMarker(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleConditionMarker* model);
  UInt64 ElementType() const override { return kTypeMask; }
  bool HasNoVisibleContent() const override { return true; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;
  // "Type": "MutableConditionMarker".
  void DumpProperties(KeyValueSerializerBase& out) const;

private:
  const SimpleConditionMarker* m_model;
};

class MutableMetaNode final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableMetaNode;
  static constexpr UInt64 kTypeMask = 0x1000000009;

  // `text` is not copied: it belongs to the model and outlives the element.
  MutableMetaNode(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, StringRef text);
  UInt64 ElementType() const override { return kTypeMask; }
  bool HasNoVisibleContent() const override { return true; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;
  StringRef Text() const { return m_text; }

private:
  StringRef m_text;
  Int32 m_reserved = 0;
};

// What a callback element hands placement to.
class iContentPlacementCallback {
public:
  virtual ~iContentPlacementCallback() = default;
  // Places what the callback stands for at the element's position; `next`
  // is the element after it. Returns `box`.
  virtual ResultBox& Place(PaginationCtx& ctx, iConstElement* next, ResultBox& box) = 0;
};

class MutableCallbackElement final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableCallbackElement;
  static constexpr UInt64 kTypeMask = 0x9;

  MutableCallbackElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                         std::shared_ptr<iContentPlacementCallback> callback);
  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

private:
  std::shared_ptr<iContentPlacementCallback> m_callback;
};

}  // namespace Layout
}  // namespace kyv
