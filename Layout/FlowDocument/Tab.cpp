#include "Layout/FlowDocument/Tab.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

bool Tab::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kFillString: SetFillString(value.AsText()); return true;
    case PropertyKey::kPosition: SetPosition(PropertyToInt32(value)); return true;
    case PropertyKey::kAlignment: SetAlignment(static_cast<Int32>(PropertyToUInt32(value))); return true;
    case PropertyKey::kIsListIndentTab: SetIsListIndentTab(PropertyToBool(value)); return true;
    default: return false;
  }
}

Tab& Tab::CopyFrom(const Tab& other) {
  if (&other == this) return *this;
  SetFillString(other.GetFillString());
  SetPosition(other.GetPosition());
  SetAlignment(other.GetAlignment());
  SetIsListIndentTab(other.IsListIndentTab());
  m_default = other.m_default;
  return *this;
}

bool Tab::IsEqual(const Tab& other) const {
  return GetFillString() == other.GetFillString() && m_alignment == other.m_alignment &&
         m_position == other.m_position && m_listIndent == other.m_listIndent;
}

void Tab::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  const bool all = (flags & 1) != 0;
  if (all || m_fill.Size() != 0) w.Put(StringRef("FillString"), GetFillString());
  w.Put(StringRef("Position"), m_position);
  if (all || m_alignment != 1) w.Put(StringRef("Alignment"), m_alignment);
  if (all || m_listIndent) w.Put(StringRef("IsListIndentTab"), m_listIndent);
}

}  // namespace Layout
}  // namespace kyv
