/*
 * Builds, combines and queries sets of code points held as start and count ranges. Input is first
 * put in ascending order, then folded into ranges, and set operations walk two sorted lists side
 * by side. The queries rely on that order and on touching ranges having been merged. Parsing the
 * text form is the exception: it leaves overlaps and empty ranges in place, which AssignNormalized
 * removes.
 */
#include "FontSupport/CharacterSet.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "Common/Exception.h"

namespace kyv {

namespace {

using RangeList = std::vector<CharacterSet::CharRange>;

// Merges one range into the end of a sorted output.
void MergeInto(RangeList& out, const CharacterSet::CharRange& r) {
  // Compares with the last range only, so callers must pass ranges by ascending start.
  if (out.empty()) {
    out.push_back(r);
    return;
  }
  CharacterSet::CharRange& last = out.back();
  // An empty range is just a placeholder and gives way to the next one.
  if (last.count == 0) {
    last = r;
  } else if (r.start == last.start + last.count) {
    last.count += r.count;
  } else if (r.start >= last.start && r.start < last.start + last.count) {
    // With last U+41 count 3 and r U+42 count 5, end is 0x47 and the count grows to 6. A range
    // lying wholly inside last changes nothing.
    const UInt64 end = UInt64(r.start) + r.count;
    if (end - last.start > last.count) last.count = static_cast<UInt32>(end - last.start);
  } else {
    out.push_back(r);
  }
}

// Needs ascending input, as only the last range is looked at: 41, 42, 42, 44 (hex) becomes 41
// count 2 and 44 count 1.
RangeList RangesOf(const std::vector<UInt32>& sorted) {
  RangeList out;
  for (UInt32 cp : sorted) {
    if (cp == 0) continue;
    if (!out.empty()) {
      CharacterSet::CharRange& last = out.back();
      if (cp < last.start + last.count) continue;  // repeated value
      if (cp == last.start + last.count) {
        ++last.count;
        continue;
      }
    }
    out.push_back(CharacterSet::CharRange{cp, 1});
  }
  return out;
}

// "U+", "+", " " and (for the first attempt) "0" prefixes, then hex.
bool ReadHexItem(StringRef text, UInt32* value) {
  // "U+0041" is cut to "41" here. An item of zeros alone, such as "U+0", loses all its digits, so
  // the second attempt keeps them.
  StringRef t = text.TrimLeft(" +U0");
  if (t.HexToUInt32(value)) return true;
  t = text.TrimLeft(" +U");
  return t.HexToUInt32(value);
}

}  // namespace

void CharacterSet::AssignNormalized(CharacterSet&& other) {
  RangeList in;
  // Taking other's ranges out first leaves it free to receive the old ones of this set.
  in.swap(other.m_ranges);
  other.m_ranges.swap(m_ranges);
  std::sort(in.begin(), in.end(), [](const CharRange& a, const CharRange& b) {
    return a.start != b.start ? a.start < b.start : a.count < b.count;
  });
  RangeList out;
  for (const CharRange& r : in) {
    if (r.count == 0) continue;
    MergeInto(out, r);
  }
  m_ranges.swap(out);
}

void CharacterSet::FromSortedCodePoints(const UInt32* cps, UInt32 n) {
  // Drops only 0; the other ignorable code points stay if the caller passes them.
  m_ranges = RangesOf(std::vector<UInt32>(cps, cps + n));
}

void CharacterSet::AddCodePoints(const UInt32* cps, UInt32 n) {
  // A cheap first pass: when nothing new turns up, the set is left alone without allocating or
  // sorting.
  bool any_new = false;
  for (UInt32 i = 0; i < n && !any_new; ++i) {
    any_new = cps[i] >= 0x20 && !Contains(cps[i]);
  }
  if (!any_new) return;
  std::vector<UInt32> wanted;
  wanted.reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    if (!IsIgnorable(cps[i])) wanted.push_back(cps[i]);
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  CharacterSet added;
  added.m_ranges = RangesOf(wanted);
  if (m_ranges.empty()) {
    m_ranges.swap(added.m_ranges);
  } else {
    Union(added);
  }
}

void CharacterSet::AddText(StringRef utf8) {
  // Existing ranges are spelt out code point by code point, so the cost grows with the size of the
  // set as well as the text. m_ranges is replaced only at the end, so a decoding exception leaves
  // the set as it was.
  std::unordered_set<UInt32> all;
  for (const CharRange& r : m_ranges) {
    for (UInt32 k = 0; k < r.count; ++k) all.insert(r.start + k);
  }
  StringRef rest = utf8;
  while (!rest.IsEmpty()) {
    UInt32 cp = 0;
    const UInt32 before = rest.Size();
    rest.PopFrontCodePoint(&cp);
    if (rest.Size() == before) break;  // cut-off sequence at the end
    if (!IsIgnorable(cp)) all.insert(cp);
  }
  std::vector<UInt32> sorted(all.begin(), all.end());
  std::sort(sorted.begin(), sorted.end());
  m_ranges = RangesOf(sorted);
}

void CharacterSet::Union(const CharacterSet& other) {
  // Merged into a separate list because both inputs are still being read.
  RangeList out;
  out.reserve(m_ranges.size() + other.m_ranges.size());
  size_t i = 0, j = 0;
  while (i < m_ranges.size() || j < other.m_ranges.size()) {
    // At equal starts the argument's range goes first.
    if (j < other.m_ranges.size() &&
        (i >= m_ranges.size() || other.m_ranges[j].start <= m_ranges[i].start)) {
      MergeInto(out, other.m_ranges[j++]);
    } else {
      MergeInto(out, m_ranges[i++]);
    }
  }
  m_ranges.swap(out);
}

CharacterSet CharacterSet::FromText(StringRef text) {
  CharacterSet set;
  for (StringRef item : text.Split(',')) {
    if (item.IsEmpty()) continue;
    auto [head, tail] = item.SplitAtFirst('-');
    UInt32 start = 0, end = 0;
    const bool has_dash = item.Contains('-');
    if (!ReadHexItem(head, &start)) {
      // An unreadable item is kept as an empty range, so the set is not empty although it holds no
      // code point.
      set.m_ranges.push_back(CharRange{0, 0});
      continue;
    }
    if (!has_dash || tail.IsEmpty()) {
      end = start + 1;
    } else if (!ReadHexItem(tail, &end)) {
      set.m_ranges.push_back(CharRange{0, 0});
      continue;
    }
    // "U+41-5B" gives start 0x41 and count 0x1A, U+41 to U+5A. An end below the start gives an
    // empty range.
    set.m_ranges.push_back(CharRange{start, end >= start ? end - start : 0});
  }
  // Sorted but not merged; AssignNormalized does the merging.
  std::sort(set.m_ranges.begin(), set.m_ranges.end(), [](const CharRange& a, const CharRange& b) {
    return a.start != b.start ? a.start < b.start : a.count < b.count;
  });
  return set;
}

bool CharacterSet::Contains(UInt32 cp) const {
  if (m_ranges.empty()) return false;
  if (IsIgnorable(cp)) return true;
  // Finds the first non-empty range starting at cp or any range starting later. cp can then lie
  // only in that range or the one before it, provided the ranges are merged.
  auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), cp, [](const CharRange& r, UInt32 v) {
    return r.start < v || (r.start == v && r.count == 0);
  });
  auto inside = [cp](const CharRange& r) { return cp >= r.start && cp - r.start < r.count; };
  if (it != m_ranges.end() && inside(*it)) return true;
  return it != m_ranges.begin() && inside(*(it - 1));
}

bool CharacterSet::Covers(const CharacterSet& other) const {
  if (other.m_ranges.empty()) return true;
  if (m_ranges.empty()) return false;
  // i never moves back, since both lists ascend. Each needed range must fit inside a single range
  // of this set, which is why touching ranges have to be merged beforehand.
  size_t i = 0;
  for (const CharRange& r : other.m_ranges) {
    if (r.count == 0) continue;
    while (i < m_ranges.size() && UInt64(m_ranges[i].start) + m_ranges[i].count <= r.start) ++i;
    if (i == m_ranges.size()) return false;
    const CharRange& c = m_ranges[i];
    if (r.start < c.start || UInt64(r.start) + r.count > UInt64(c.start) + c.count) return false;
  }
  return true;
}

bool CharacterSet::CoversText(StringRef utf8) const {
  if (utf8.IsEmpty()) return true;
  // Short texts are checked while decoding, without building a set; on this path malformed or
  // cut-off UTF-8 answers false.
  if (utf8.Size() <= 512) {
    StringRef rest = utf8;
    while (!rest.IsEmpty()) {
      UInt32 cp = 0;
      const UInt32 before = rest.Size();
      try {
        rest.PopFrontCodePoint(&cp);
      } catch (const Common::Exception&) {
        return false;
      }
      if (rest.Size() == before) return false;
      if (m_ranges.empty()) return false;
      if (IsIgnorable(cp)) continue;
      if (!Contains(cp)) return false;
    }
    return true;
  }
  CharacterSet needed;
  needed.AddText(utf8);
  return Covers(needed);
}

CharacterSet CharacterSet::Subtract(const CharacterSet& other) const {
  std::vector<UInt32> kept;
  for (UInt32 cp : ToCodePoints()) {
    // Ignorable code points also drop out when other is non-empty, as Contains accepts them.
    if (!other.Contains(cp)) kept.push_back(cp);
  }
  CharacterSet out;
  out.m_ranges = RangesOf(kept);
  return out;
}

std::vector<UInt32> CharacterSet::ToCodePoints() const {
  std::vector<UInt32> out;
  out.reserve(TotalCount());
  for (const CharRange& r : m_ranges) {
    for (UInt32 k = 0; k < r.count; ++k) out.push_back(r.start + k);
  }
  return out;
}

UString CharacterSet::ToUString() const {
  const std::vector<UInt32> cps = ToCodePoints();
  return UString(cps.data(), static_cast<Int32>(cps.size()));
}

UInt32 CharacterSet::TotalCount() const {
  // Summed in 64 bits and capped at the 32-bit maximum instead of wrapping.
  UInt64 n = 0;
  for (const CharRange& r : m_ranges) n += r.count;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(n);
}

StackBackedString<128, char> CharacterSet::ToText() const {
  StackBackedString<128, char> out;
  char buf[32];
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    const CharRange& r = m_ranges[i];
    if (r.count == 0) continue;
    if (i > 0) out.Append(",");
    // The printed end is exclusive, as FromText expects: start 0x41 with count 26 prints
    // "U+41-5B". Adding in 64 bits keeps an end beyond 0xFFFFFFFF from wrapping.
    int n = r.count > 1 ? std::snprintf(buf, sizeof buf, "U+%X-%llX", r.start,
                                        static_cast<unsigned long long>(UInt64(r.start) + r.count))
                        : std::snprintf(buf, sizeof buf, "U+%X", r.start);
    out.Append(StringRef(buf, static_cast<UInt32>(n)));
  }
  return out;
}

}  // namespace kyv
