#pragma once
// Object pointers mapped to one byte, with open addressing and no deletion:
// the document's dirty table (1 dirty, 0 clean again) and the visited sets and
// work maps of the readers and savers.
#include "Common/HashTableProbing.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Obj;

class HashTableProbing {
public:
  // The key's value byte, or null when the key is absent.
  UInt8* Find(const Obj* key) noexcept { return m_table.Lookup(key); }
  const UInt8* Find(const Obj* key) const noexcept { return m_table.Lookup(key); }

  // The key's value byte; a new key starts with 0 and the caller stores into
  // the byte.
  UInt8* Insert(const Obj* key);

  // Removes the key; false when it was absent. Keys are otherwise never
  // removed (a clean object keeps its key with 0), so this rebuilds the
  // table: it is for objects that cease to exist.
  bool Erase(const Obj* key) { return m_table.Erase(key); }
  // Removes every key at once (erasing them one by one rebuilds each time).
  void Clear() { m_table.Clear(); }

  // Rebuilds with the smallest power of two of at least 2 * size slots; 0
  // doubles the slot count (16 for a table without slots).
  void Rehash(UInt32 size) { m_table.Reserve(size); }

  UInt32 Count() const noexcept { return m_table.Count(); }
  UInt32 GetBucketCount() const noexcept { return m_table.BucketCount(); }

  // Calls fn(key, value byte) for every stored key, in slot order.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    const UInt32 buckets = m_table.BucketCount();
    for (UInt32 i = 0; i < buckets; ++i) {
      if (!m_table.IsSlotEmpty(i)) fn(m_table.Slot(i).key, m_table.Slot(i).value);
    }
  }

private:
  kyv::HashTableProbing<const Obj*, UInt8> m_table;
};

}  // namespace SDF
}  // namespace kyv
