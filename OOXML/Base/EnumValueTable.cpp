#include "OOXML/Base/EnumValueTable.h"

#include <algorithm>
#include <cstring>

#include "OOXML/schema/SchemaIds.h"
#include "XMLParserGen/SchemaTables.h"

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

// Every enumerated attribute value of a part is looked up: an open-addressed
// table over the tokens, built once for the process and read-only after,
// answers with one hash and one compare.
struct TokenIndex {
  static constexpr UInt32 kSlots = 8192;
  static constexpr UInt32 kMask = kSlots - 1;
  UInt16 ids[kSlots] = {};
  UInt32 lengths[Tok::kCount] = {};
};

UInt32 TokenHash(const char* text, UInt32 length) {
  UInt32 h = 2166136261u;
  for (UInt32 i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h ^ (h >> 15);
}

const TokenIndex& Tokens() {
  static const TokenIndex* const kIndex = [] {
    static TokenIndex index;
    static_assert(Tok::kCount < TokenIndex::kSlots / 2, "the token table must stay sparse");
    // In text order: of tokens spelt alike the first in that order is found
    // first, as a search of the sorted list finds it.
    for (UInt32 i = 0; i + 1 < Tok::kCount; ++i) {
      const UInt16 id = Generated::kTokensByText[i];
      const char* text = Generated::kTokens[id];
      const UInt32 length = static_cast<UInt32>(std::strlen(text));
      index.lengths[id] = length;
      UInt32 slot = TokenHash(text, length) & TokenIndex::kMask;
      while (index.ids[slot] != 0) slot = (slot + 1) & TokenIndex::kMask;
      index.ids[slot] = id;
    }
    return &index;
  }();
  return *kIndex;
}

}  // namespace

UInt16 EnumFromToken(const char* text, UInt32 length) {
  if (length > MaxTextLength() || (length && !text)) return 0;
  if (length == 0) text = "";
  const TokenIndex& index = Tokens();
  for (UInt32 slot = TokenHash(text, length) & TokenIndex::kMask;; slot = (slot + 1) & TokenIndex::kMask) {
    const UInt16 id = index.ids[slot];
    if (id == 0) return 0;
    if (index.lengths[id] == length && XML::SameBytes(Generated::kTokens[id], text, length)) return id;
  }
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
