#pragma once
#include <vector>

#include "Common/Types.h"
#include "SDF/HashTableProbing.h"

namespace kyv {
namespace SDF {

class Indirect;

// A document's cross-reference table: entry n is the indirect object numbered
// n, a null slot means no entry. The table owns its entries. Beside them it
// keeps the set of entries modified since the last save (1 while modified,
// 0 once clean again) with the count of clean ones.
//
// Object numbers come from files, so every growth is capped: a table never
// holds more than kMaxObjNum + 1 entries, whatever number a damaged file
// names.
class XRefTable {
public:
  static constexpr UInt32 kMaxObjNum = 8388607;
  // Readers reserve this much beyond a number that extends the table.
  static constexpr UInt32 kGrowthReserve = 1024;

  XRefTable() = default;
  XRefTable(const XRefTable&) = delete;
  XRefTable& operator=(const XRefTable&) = delete;
  ~XRefTable();

  UInt32 Size() const noexcept { return static_cast<UInt32>(m_entries.size()); }
  bool Empty() const noexcept { return m_entries.empty(); }
  UInt32 Capacity() const noexcept { return static_cast<UInt32>(m_entries.capacity()); }

  // The slot of object number n; n must be below Size.
  Indirect*& operator[](UInt32 n) noexcept { return m_entries[n]; }
  Indirect* operator[](UInt32 n) const noexcept { return m_entries[n]; }
  // The entry numbered n, or null when there is none.
  Indirect* Find(UInt32 n) const noexcept { return n < m_entries.size() ? m_entries[n] : nullptr; }

  // Both refuse sizes above kMaxObjNum + 1 ("Bad obj num"). Resize only
  // grows, with empty new slots: entries are owned and referred to from
  // other objects, so they are never dropped this way.
  void Reserve(UInt64 count);
  void Resize(UInt64 count);
  void PushBack(Indirect* entry);

  // Makes room for object number n: when n is not below Size, reserves room
  // for n plus kGrowthReserve entries (within the cap) and resizes to n + 1.
  // A number above kMaxObjNum throws "Bad obj num" and leaves the table as
  // it was.
  void GrowToInclude(UInt32 n);

  // Destroys every entry and its loaded value (a shared value only loses its
  // owner), and empties the modified set.
  void Clear() noexcept;

  // ---- Modified set ----
  // Records the entry as modified: inserted with 1, or set back from 0 to 1.
  void RecordModified(const Indirect* entry);
  // Sets the record of a modified entry to 0; nothing when it has none.
  void RecordClean(const Indirect* entry) noexcept;
  // Drops the record of an entry that is being destroyed.
  void ForgetModified(const Indirect* entry);
  // The entry's record (1 modified, 0 clean again), or null.
  const UInt8* FindModified(const Indirect* entry) const noexcept;
  // The number of records whose value is 0.
  UInt32 GetCleanCount() const noexcept { return m_clean_count; }

private:
  std::vector<Indirect*> m_entries;
  HashTableProbing m_modified;
  UInt32 m_clean_count = 0;
};

}  // namespace SDF
}  // namespace kyv
