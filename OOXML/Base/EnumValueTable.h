#pragma once
// The Office schema's enumeration token table: every enumeration word of all
// Office namespaces with its 16-bit id, the same id in every enumeration
// (ordered by length, then bytes). The names of the ids are in
// OOXML/schema/SchemaIds.h (kyv::OOXML::Tok).
#include <string_view>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

struct EnumValue {
  std::string_view text;
  UInt16 id = 0;
};

// The token id of a word, 0 when it is none (the empty word is token 379).
UInt16 EnumFromToken(const char* text, UInt32 length);
// The word of a token id; empty for 0 and beyond the table.
StringRef EnumToToken(UInt16 value);

// The table's entry for text, or {empty, 0} when the text is not in it (also
// for the empty text).
EnumValue LookupEnumValue(const char* text, UInt32 length);
inline EnumValue LookupEnumValue(std::string_view text) {
  return LookupEnumValue(text.data(), static_cast<UInt32>(text.size()));
}

// The text of id with the id; id 0 and unknown ids give an empty text.
EnumValue EnumValueText(UInt32 id);

}  // namespace OOXML
}  // namespace kyv
