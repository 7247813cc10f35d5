#pragma once
// The orderings of the package's maps. Part names sort naturally without
// regard to ASCII case (image2 before image10, /WORD/DOCUMENT.XML is
// /word/document.xml); relationship ids naturally with case; extensions
// plainly without case. Digit runs compare by value without overflow: by
// their length once leading zeros are dropped, then digit by digit; equal
// values written with more leading zeros sort first.
#include <array>
#include <string>

#include "Common/StringRef.h"

namespace kyv {
namespace OPC {

// Negative, zero or positive as a sorts before, with or after b.
int NaturalCompare(StringRef a, StringRef b, bool fold_case);
inline bool NaturalLessNoCase(StringRef a, StringRef b) { return NaturalCompare(a, b, true) < 0; }
inline bool NaturalLess(StringRef a, StringRef b) { return NaturalCompare(a, b, false) < 0; }
bool LessNoCase(StringRef a, StringRef b);
bool EqualsNoCase(StringRef a, StringRef b);
bool StartsWithNoCase(StringRef text, StringRef prefix);

// "External" 1, "Internal" 2, anything else 0 (unset); exact case.
int ParseTargetMode(StringRef text);

// A GUID as 16 bytes in stored order.
using Guid = std::array<UInt8, 16>;
// Four draws of the library's pseudo-random sequence seeded with `seed`,
// each stored little-endian. Only a non-zero seed repeats; a GUID is a name,
// never a secret.
Guid NewGuidFromSeed(UInt32 seed);
// The bytes in stored order as hex digits grouped 4-2-2-2-6 and joined by
// '-': 36 characters, or 38 with braces.
std::string GuidToText(const Guid& guid, bool upper_case, bool with_braces);

// One more than the number that follows the prefix in the key sorting last
// before prefix + ':' (the character after '9'); 1 when that key does not
// begin with the prefix or has no digits after it.
template <typename Map>
UInt64 NextNameNumber(const Map& map, StringRef prefix, bool fold_case) {
  std::string key = prefix.ToStdString() + ':';
  auto it = map.lower_bound(key);
  if (it == map.begin()) return 1;
  --it;
  const StringRef found(it->first);
  if (fold_case ? !StartsWithNoCase(found, prefix) : !found.StartsWith(prefix)) return 1;
  UInt64 n = 0;
  UInt32 digits = 0;
  for (UInt32 i = prefix.Size(); i < found.Size() && found[i] >= '0' && found[i] <= '9'; ++i, ++digits) {
    if (n < (UInt64(1) << 56)) n = n * 10 + static_cast<UInt64>(found[i] - '0');
  }
  return digits == 0 ? 1 : n + 1;
}

struct NaturalNoCaseOrder {
  using is_transparent = void;
  bool operator()(StringRef a, StringRef b) const { return NaturalLessNoCase(a, b); }
};
struct NaturalOrder {
  using is_transparent = void;
  bool operator()(StringRef a, StringRef b) const { return NaturalLess(a, b); }
};
struct NoCaseOrder {
  using is_transparent = void;
  bool operator()(StringRef a, StringRef b) const { return LessNoCase(a, b); }
};

}  // namespace OPC
}  // namespace kyv
