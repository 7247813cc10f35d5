#pragma once
// A place in the flow whose content only layout produces: the callback (the
// converter's object) fills the element's layout copy.
#include <memory>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

// Produces a dynamic element's content at layout time; pagination defines
// what it is asked. Owns nothing of the document.
class iDynamicContentCallback {
public:
  virtual ~iDynamicContentCallback() = default;
  // Called when placement reaches the element (once per layout pass): adds
  // the content (paragraphs, tables, boxes) to `group`, which is empty and
  // is then placed there.
  virtual void CreateContent(SimpleGroup& group) = 0;
};

class SimpleDynamicContentElement : public iContentElement {
public:
  SimpleDynamicContentElement(iContentNode* parent, std::shared_ptr<iDynamicContentCallback> callback)
      : iContentElement(parent), m_callback(std::move(callback)) {}

  // Its own layout class alone: not a content element by kind.
  UInt64 ElementType() const override { return ElementKind::kDynamicContentElement; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // The element properties only.
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  std::shared_ptr<iDynamicContentCallback> GetCallback() const { return m_callback; }
  void SetCallback(std::shared_ptr<iDynamicContentCallback> callback) { m_callback = std::move(callback); }
  Int32 GetSetting() const { return m_setting; }
  void SetSetting(Int32 setting) { m_setting = setting; }
  // The callback and the setting.
  void CopyFrom(const SimpleDynamicContentElement& other);

private:
  std::shared_ptr<iDynamicContentCallback> m_callback;
  Int32 m_setting = 1;
};

}  // namespace Layout
}  // namespace kyv
