#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "Common/Types.h"
#include "SDF/HashTableProbing.h"

namespace kyv {
namespace Filters {
class FilterWriter;
}
namespace SDF {

class CacheIdentifier;
class DocImpl;
class Indirect;
class Obj;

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

  XRefTable();
  XRefTable(const XRefTable&) = delete;
  XRefTable& operator=(const XRefTable&) = delete;
  ~XRefTable();

  UInt32 Size() const noexcept { return static_cast<UInt32>(m_entries.size()); }
  bool Empty() const noexcept { return m_entries.empty(); }
  UInt32 Capacity() const noexcept { return static_cast<UInt32>(m_entries.capacity()); }

  // The slot of object number n. Below Size it is the table's own slot;
  // above, the slot of the pending entries (read under their mutex), which
  // must exist.
  Indirect*& operator[](UInt32 n) noexcept {
    if (n < m_entries.size()) return m_entries[n];
    return PendingSlot(n);
  }
  Indirect* operator[](UInt32 n) const noexcept {
    if (n < m_entries.size()) return m_entries[n];
    return const_cast<XRefTable*>(this)->PendingSlot(n);
  }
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

  // ---- Pending entries ----
  // Entries made beyond the end of the table by code that may not resize
  // it; the first is number Size(), the next Size() + 1 and so on.
  void PushPending(Indirect* entry);
  UInt32 PendingSize() const;
  // Appends the pending entries to the table.
  void MergePending();
  // The mutex of the pending entries, which GetDummyObj's caller holds.
  std::mutex& GetPendingMutex() const noexcept { return m_pending_mutex; }

  // ---- The dummy object ----
  // The object of the document's default font: made on the first request
  // as a pending entry numbered after the table's last, without a value,
  // free and changed; handed out again until the identifier watching it
  // (made when the pending entries merge) reports it invalid, when a new
  // one is made and the old stays a free entry. The caller holds
  // GetPendingMutex(). Throws "Bad obj num" when the table is full.
  Indirect* GetDummyObj(DocImpl* doc);
  // True when `obj` is the dummy object (the entry the table's
  // DummyObjectIdentifier watches) or its value. The caller holds
  // GetPendingMutex().
  bool IsDummyObj(const Obj* obj) const noexcept;

  // ---- Walk flags and modification ----
  // Clears the walk flag of every entry.
  void ClearMarks() noexcept;
  // True when some entry is modified since the last save.
  bool AnyModified() const noexcept;

  // ---- Writing (SDF/XRefTableWrite.cpp) ----
  // Writes the cross-reference section of a save at the writer's position:
  // a classic table (unless `without_table`) with its trailer, or a
  // cross-reference stream, then the startxref line. `start` is the
  // position where this save began writing: 0 for a full save, the kept
  // size for an increment, which lists only the modified entries and points
  // back with /Prev. Returns the cross-reference stream object when one was
  // written (it is free again afterwards), else null. Ends the save's
  // bookkeeping: no entry is modified afterwards.
  Indirect* WriteXRef(DocImpl& doc, Filters::FilterWriter& out, bool without_table, UInt64 start,
                      bool as_stream, UInt32 max_field3, UInt64 max_offset);
  // One 20-byte classic entry; `header_offset` is subtracted from the offset
  // of an entry in use. An offset that needs more than ten digits throws.
  static void WriteEntry(const Indirect& entry, Filters::FilterWriter& out, UInt64 header_offset);
  // Empties the modified set and clears every entry's modified state.
  void ClearChanges();

  // ---- Positions the readers and writers record ----
  UInt32 m_header_offset = 0;
  UInt64 m_last_startxref = 0;

  // ---- The table's own cache identifier ----
  // The root the identifier is made for; set by code outside the table.
  Obj* GetIdentifierRoot() const noexcept { return mp_identifier_root; }
  void SetIdentifierRoot(Obj* root) noexcept { mp_identifier_root = root; }
  CacheIdentifier* GetIdentifier() const noexcept { return m_identifier.get(); }
  void SetIdentifier(std::unique_ptr<CacheIdentifier> identifier) noexcept;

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
  Indirect*& PendingSlot(UInt32 n) noexcept;

  mutable std::mutex m_pending_mutex;
  std::vector<Indirect*> m_pending;
  Obj* mp_identifier_root = nullptr;
  std::unique_ptr<CacheIdentifier> m_identifier;
  std::vector<Indirect*> m_entries;
  HashTableProbing m_modified;
  UInt32 m_clean_count = 0;
};

}  // namespace SDF
}  // namespace kyv
