#pragma once
// The ligature tables behind Common/Ligatures.h. Their source is generated at
// build time from ICU's Unicode data (tools/ligaturegen); only the lookups in
// Ligatures.cpp and the tests that compare the tables with ICU read them.
#include "Common/Types.h"

namespace kyv {
namespace Uni {
namespace detail {

// The longest component sequence (U+FDFA).
inline constexpr UInt32 kLigatureMaxComponents = 18;

struct LigatureEntry {
  UInt16 code_point;
  UInt16 offset;  // into kLigatureUnits
  UInt8 length;
  UInt8 group;  // 1 ligatures, 2 Arabic presentation forms
};

// Component units; sequences overlap where one is a run of another.
extern const Unicode kLigatureUnits[];
// Entry 0 is unused, so that index 0 in the pages means "none".
extern const LigatureEntry kLigatureEntries[];
extern const UInt32 kLigatureEntryCount;
extern const UInt32 kLigatureGroupCounts[2];
// A unit's entry is kLigaturePages[kLigaturePageOfHighByte[u >> 8]][u & 0xFF].
extern const UInt8 kLigaturePageOfHighByte[256];
extern const UInt16 kLigaturePages[][256];
// Entry indices of group 1 with two units or more, sorted by length and then
// by units, one per distinct sequence (its lowest code point); those of length
// n are at [kLigatureComposeStart[n], kLigatureComposeStart[n + 1]).
extern const UInt16 kLigatureComposeOrder[];
extern const UInt16 kLigatureComposeStart[kLigatureMaxComponents + 2];

}  // namespace detail
}  // namespace Uni
}  // namespace kyv
