#include "Layout/FlowDocument/TrackedChangeDeserializer.h"

#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

bool ListItemInfoProperties::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case 125:  // ListId
      m_info.list = m_doc != nullptr ? m_doc->GetListManager().FindList(PropertyToInt32(value)) : nullptr;
      return true;
    case 126: {  // IndentationLevel
      const Int32 level = PropertyToInt32(value);
      m_info.level = level < 0 ? 0 : level;
      return true;
    }
    case 133:  // RestartNumberingOverride
      m_info.restart = value.kind == PropertyValue::eBool ? value.boolean : PropertyToInt32(value) != 0;
      return true;
    default:
      return false;
  }
}

void* TrackedChangeDeserializer::CreateDeserializer(UInt16 id) {
  if (id != 124) return nullptr;  // ListInfo
  m_change.SetListItemInfo(nullptr);
  iContentElement* element = m_change.GetChangedElement();
  if (!IsA(element, ElementKind::kParagraph)) return nullptr;
  m_change.SetListItemInfo(std::make_unique<ListItemInfo>());
  ListItemInfo* info = m_change.GetListItemInfo();
  if (info == nullptr) return nullptr;
  return static_cast<iSettableProperties*>(new ListItemInfoProperties(*info, element->GetDocument()));
}

}  // namespace Layout
}  // namespace kyv
