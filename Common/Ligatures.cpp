/*
 * Looks ligatures up in static tables, in both directions. Decomposition goes from a unit through
 * a two-level page table to an entry that points into the shared pool of component units.
 * Composition runs the other way, by binary search over entry indices grouped by sequence length.
 * Nothing is allocated; a unit that stands for itself comes back as a pointer to the caller's own
 * storage, so that result lives only as long as the input.
 */
#include "Common/Ligatures.h"

#include <algorithm>

#include "Common/LigatureTables.h"

namespace kyv {
namespace Uni {

using namespace detail;

namespace {

const LigatureEntry* FindEntry(Unicode unit) noexcept {
  const UInt8 page = kLigaturePageOfHighByte[static_cast<UInt16>(unit) >> 8];
  if (page == 0) return nullptr;
  const UInt16 index = kLigaturePages[page][static_cast<UInt16>(unit) & 0xFFu];
  return index != 0 ? &kLigatureEntries[index] : nullptr;
}

}  // namespace

Int32 DecomposeLigature(const Unicode* unit, const Unicode** components, int flags) noexcept {
  const LigatureEntry* entry = FindEntry(*unit);
  // The groups do not overlap, so one lookup answers both flag bits.
  if (entry != nullptr && ((entry->group == 1 && (flags & kDecomposeLigatures) != 0) ||
                           (entry->group == 2 && (flags & kDecomposeArabicForms) != 0))) {
    *components = kLigatureUnits + entry->offset;
    return entry->length;
  }
  *components = unit;
  return 1;
}

UStringRef GetLigatureComponents(const Unicode* unit, int flags) noexcept {
  const Unicode* components = nullptr;
  const Int32 count = DecomposeLigature(unit, &components, flags);
  return UStringRef(components, static_cast<UInt32>(count));
}

Unicode ComposeLigature(const Unicode* units, UInt32 count) noexcept {
  if (units == nullptr || count < 2 || count > kLigatureMaxComponents) return 0;
  // Each sequence in this range has exactly `count` units, which lets the comparison read `count`
  // units from any of them.
  const UInt16* first = kLigatureComposeOrder + kLigatureComposeStart[count];
  const UInt16* last = kLigatureComposeOrder + kLigatureComposeStart[count + 1];
  const UInt16* found =
      std::lower_bound(first, last, units, [count](UInt16 index, const Unicode* key) {
        const Unicode* seq = kLigatureUnits + kLigatureEntries[index].offset;
        return std::lexicographical_compare(seq, seq + count, key, key + count);
      });
  // lower_bound finds the first sequence not less than the key, so a hit still has to be compared
  // for equality.
  if (found == last) return 0;
  const LigatureEntry& entry = kLigatureEntries[*found];
  return std::equal(units, units + count, kLigatureUnits + entry.offset)
             ? static_cast<Unicode>(entry.code_point)
             : 0;
}

}  // namespace Uni
}  // namespace kyv
