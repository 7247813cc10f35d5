/*
 * Maps schema words to 16-bit tokens and back through the shared enumeration table; unknown text
 * gets token 0.
 */
#include "OOXML/Base/NameRef.h"

#include "OOXML/Base/EnumValueTable.h"

namespace kyv {
namespace XML {

NameRef::NameRef(const char* text, UInt32 length) noexcept {
  m_token = OOXML::LookupEnumValue(text, length).id;
}

std::string_view NameRef::GetText() const noexcept { return OOXML::EnumValueText(m_token).text; }

}  // namespace XML
}  // namespace kyv
