#pragma once
// The read-only element interface shared by the document model's elements
// and the layout-time elements of pagination. A list is walked with
// ConstNext(); TryMutable() tells the mutable front of a list from its
// still-const rest; AsMutable() turns an element into its layout-time
// counterpart, linked after the previous one.
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class KeyValueSerializerBase;
namespace Layout {

class iMutableElement;
class iDrawableBox;
class PaginationCtx;

class iConstElement : public iSettableProperties {
public:
  ~iConstElement() override = default;                                                       // 3
  virtual iConstElement* ConstNext() const = 0;                                               // 4
  virtual UInt64 ElementType() const { return 0x1; }                                          // 5
  virtual bool Validate(void* validator) const { (void)validator; return true; }              // 6
  virtual iDrawableBox* GetDrawableBox() { return nullptr; }                                  // 7
  virtual iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) = 0;          // 8
  // Whether the element is left out of placement in this context.
  virtual bool IsSkipped(PaginationCtx& ctx) const { (void)ctx; return false; }               // 9
  virtual iMutableElement* TryMutable() { return nullptr; }                                   // 10
  virtual void Serialize(KeyValueSerializerBase& writer, UInt32 options) const {              // 11
    (void)writer, (void)options;
  }
  virtual void DumpChildren(KeyValueSerializerBase& writer) const { (void)writer; }          // 12
  virtual void DumpTree(const char* name, UInt32 name_length, KeyValueSerializerBase& out) const;  // 13
  virtual bool IsModelOwnedByParent() const { return false; }                                 // 14
  virtual void* AsNode() { return nullptr; }                                                  // 15
  virtual const void* AsNode() const { return nullptr; }                                      // 16
  virtual bool IsPageAreaBound() const { return false; }                                      // 17
  virtual bool HasNoVisibleContent() const { return IsMarker(); }                             // 18
  virtual bool IsMarker() const { return false; }                                             // 19
  virtual bool HasFloat() const { return false; }                                             // 20
  virtual bool IsText() const { return false; }                                               // 21
  virtual bool IsPageBreak() const { return false; }                                          // 22
  virtual bool IsColumnBreak() const { return false; }                                        // 23
  virtual const void* GetTextStyle() const { return nullptr; }                                // 24
};

}  // namespace Layout
}  // namespace kyv
