#pragma once
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {

// A set of Unicode code points as ranges sorted by start: the coverage that a
// font request needs or a font offers. After the building operations the
// ranges are disjoint, non-adjacent and non-empty ("normalised").
//
// The code points U+0000..U+001F, U+200B, U+F8FF and U+FEFF are never required
// of a font: building leaves them out and a non-empty set contains them.
class CharacterSet {
public:
  struct CharRange {
    UInt32 start = 0;
    UInt32 count = 0;
    bool operator==(const CharRange& o) const { return start == o.start && count == o.count; }
  };

  CharacterSet() = default;

  // ---- building ----
  void Assign(const CharacterSet& other) { m_ranges = other.m_ranges; }
  // Takes other's ranges, sorted and merged; other receives this set's old ones.
  void AssignNormalized(CharacterSet&& other);
  // From ascending code points; 0 and repeats are skipped.
  void FromSortedCodePoints(const UInt32* cps, UInt32 n);
  void AddCodePoints(const UInt32* cps, UInt32 n);
  // Unites the code points of a UTF-8 text; malformed UTF-8 throws
  // kyv::Uni::UnicodeException, a sequence cut off at the end stops decoding.
  void AddText(StringRef utf8);
  // this = this ∪ other; both must be sorted.
  void Union(const CharacterSet& other);
  // Parses the text form "U+41-5B,U+E9" (the end is exclusive).
  static CharacterSet FromText(StringRef text);
  void Resize(UInt32 n) { m_ranges.resize(n); }
  void Clear() { m_ranges.clear(); }
  void PushRange(UInt32 start, UInt32 count) { m_ranges.push_back(CharRange{start, count}); }

  // ---- queries ----
  static bool IsIgnorable(UInt32 cp) {
    return cp < 0x20 || cp == 0x200B || cp == 0xF8FF || cp == 0xFEFF;
  }
  bool Contains(UInt32 cp) const;
  bool Covers(const CharacterSet& other) const;
  bool CoversText(StringRef utf8) const;
  CharacterSet Subtract(const CharacterSet& other) const;
  std::vector<UInt32> ToCodePoints() const;
  UString ToUString() const;
  UInt32 TotalCount() const;
  StackBackedString<128, char> ToText() const;

  bool IsEmpty() const { return m_ranges.empty(); }
  UInt32 Size() const { return static_cast<UInt32>(m_ranges.size()); }
  const CharRange& operator[](UInt32 i) const { return m_ranges[i]; }
  const std::vector<CharRange>& Ranges() const { return m_ranges; }
  bool operator==(const CharacterSet& o) const { return m_ranges == o.m_ranges; }
  bool operator!=(const CharacterSet& o) const { return !(*this == o); }

private:
  std::vector<CharRange> m_ranges;
};

}  // namespace kyv
