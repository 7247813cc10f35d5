#pragma once
// A place in the flow whose content only layout produces: the content
// provider (the converter's object) fills the element's layout copy.
#include <memory>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

// Produces a dynamic element's content at layout time; pagination defines
// what it is asked.
class iDynamicContentProvider {
public:
  virtual ~iDynamicContentProvider() = default;
  // Called once when placement reaches the element: adds the content
  // (paragraphs, tables, boxes) to `group`, which is then placed there.
  virtual void FillContent(SimpleGroup& group) { (void)group; }
};

class SimpleDynamicContentElement : public iContentElement {
public:
  SimpleDynamicContentElement(iContentNode* parent, std::shared_ptr<iDynamicContentProvider> provider)
      : iContentElement(parent), m_provider(std::move(provider)) {}

  // Its own layout class alone: not a content element by kind.
  UInt64 ElementType() const override { return ElementKind::kDynamicContentElement; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // The element properties only.
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  std::shared_ptr<iDynamicContentProvider> GetContentProvider() const { return m_provider; }
  void SetContentProvider(std::shared_ptr<iDynamicContentProvider> provider) { m_provider = std::move(provider); }
  Int32 GetSetting() const { return m_setting; }
  void SetSetting(Int32 setting) { m_setting = setting; }
  // The provider and the setting.
  void CopyFrom(const SimpleDynamicContentElement& other);

private:
  std::shared_ptr<iDynamicContentProvider> m_provider;
  Int32 m_setting = 1;
};

}  // namespace Layout
}  // namespace kyv
