#pragma once
// The DrawingML enumeration token table: schema names and their 16-bit ids.
// Until the schema's full table is generated this holds only the names whose
// ids are already fixed; every other text misses.
#include <string_view>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {

struct EnumValue {
  std::string_view text;
  UInt16 id = 0;
};

// The table's entry for text, or {empty, 0} when the text is not in it.
EnumValue LookupEnumValue(const char* text, UInt32 length);
inline EnumValue LookupEnumValue(std::string_view text) {
  return LookupEnumValue(text.data(), static_cast<UInt32>(text.size()));
}

// The text of id with the id; id 0 and unknown ids give an empty text.
EnumValue EnumValueText(UInt32 id);

}  // namespace OOXML
}  // namespace kyv
