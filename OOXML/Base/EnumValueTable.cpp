#include "OOXML/Base/EnumValueTable.h"

#include <algorithm>
#include <cstring>

#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace Generated {
extern const char* const kTokens[];
extern const UInt16 kTokensByText[];
}  // namespace Generated

namespace {

// Texts longer than the longest token are never tokens of the schema;
// the bound comes from the table, so that a token added to it is found.
UInt32 MaxTextLength() {
  static const UInt32 longest = [] {
    size_t n = 0;
    for (UInt32 id = 1; id < Tok::kCount; ++id) n = std::max(n, std::strlen(Generated::kTokens[id]));
    return static_cast<UInt32>(n);
  }();
  return longest;
}

int Compare(const char* a, const char* b, UInt32 b_length) {
  const size_t a_length = std::strlen(a);
  const int c = std::memcmp(a, b, std::min<size_t>(a_length, b_length));
  if (c != 0) return c;
  return a_length < b_length ? -1 : (a_length > b_length ? 1 : 0);
}

}  // namespace

UInt16 EnumFromToken(const char* text, UInt32 length) {
  if (length > MaxTextLength() || (length && !text)) return 0;
  if (length == 0) text = "";
  const UInt16* begin = Generated::kTokensByText;
  const UInt16* end = Generated::kTokensByText + (Tok::kCount - 1);
  const UInt16* it = std::lower_bound(begin, end, 0, [&](UInt16 id, int) {
    return Compare(Generated::kTokens[id], text, length) < 0;
  });
  if (it == end || Compare(Generated::kTokens[*it], text, length) != 0) return 0;
  return *it;
}

StringRef EnumToToken(UInt16 value) {
  if (value == 0 || value >= Tok::kCount) return StringRef();
  return StringRef(Generated::kTokens[value]);
}

EnumValue LookupEnumValue(const char* text, UInt32 length) {
  // The empty text names no value, although one enumeration has it as a word.
  if (text == nullptr || length == 0) return {};
  const UInt16 id = EnumFromToken(text, length);
  if (id == 0) return {};
  return {std::string_view(Generated::kTokens[id]), id};
}

EnumValue EnumValueText(UInt32 id) {
  if (id == 0 || id >= Tok::kCount) return {};
  return {std::string_view(Generated::kTokens[id]), static_cast<UInt16>(id)};
}

}  // namespace OOXML
}  // namespace kyv
