#pragma once
// A map from integer or pointer keys to small values in one flat array of
// slots, with no allocation per key.
//
// Open addressing over a power-of-two slot count: the key is its own hash and
// the probe sequence adds the triangular numbers 0, 1, 3, 6, 10, ... to it,
// which visits every slot of such a table. A key with every bit set marks an
// empty slot and cannot be stored. The table is kept under half full, so
// every probe sequence meets an empty slot quickly. A set is the same table
// with a bool value (Insert).
#include <cstdint>
#include <type_traits>

#include "Common/AlignedBufferStorage.h"
#include "Common/Exception.h"
#include "Common/FlexVector.h"
#include "Common/Types.h"

namespace kyv {

// One slot: the key first in memory, then the value.
template <typename V, typename K>
struct HashTableEntry {
  K key;
  V value;
};

namespace detail {

template <typename K>
struct ProbingKeyTraits {
  static_assert(std::is_integral_v<K> || std::is_pointer_v<K>,
                "keys are integers or pointers");

  static K Empty() noexcept {
    if constexpr (std::is_pointer_v<K>) {
      return reinterpret_cast<K>(~std::uintptr_t{0});
    } else {
      return static_cast<K>(~std::make_unsigned_t<K>{0});
    }
  }

  // Only the low bits take part: they are all the mask keeps.
  static UInt32 Hash(K key) noexcept {
    if constexpr (std::is_pointer_v<K>) {
      return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(key));
    } else {
      return static_cast<UInt32>(static_cast<std::make_unsigned_t<K>>(key));
    }
  }
};

}  // namespace detail

template <typename K, typename V>
class HashTableProbing {
public:
  using Entry = HashTableEntry<V, K>;
  using KeyTraits = detail::ProbingKeyTraits<K>;

  static K EmptyKey() noexcept { return KeyTraits::Empty(); }

  // Room for reserve keys when it is not 0; otherwise the slots come with the
  // first key.
  explicit HashTableProbing(UInt32 reserve = 0) {
    if (reserve != 0) Reserve(reserve);
  }

  // ---- Lookup ----

  // The slot index holding key, or -1.
  Int32 Find(K key) const noexcept {
    if (m_buckets == 0) return -1;
    const UInt32 mask = m_buckets - 1;
    const Entry* slots = m_slots.Data();
    const K empty = EmptyKey();
    UInt32 index = KeyTraits::Hash(key) & mask;
    // The triangular sequence visits every slot within m_buckets steps; the
    // bound only guards a table whose invariant was broken.
    for (UInt32 i = 1; i <= m_buckets; ++i) {
      const K found = slots[index].key;
      if (found == key) return static_cast<Int32>(index);
      if (found == empty) return -1;
      index = (index + i) & mask;
    }
    return -1;
  }

  // The slot holding key, or the first empty slot of its probe sequence. The
  // table must have slots.
  UInt32 FindSlot(K key) const noexcept {
    const UInt32 mask = m_buckets - 1;
    const Entry* slots = m_slots.Data();
    const K empty = EmptyKey();
    UInt32 index = KeyTraits::Hash(key) & mask;
    for (UInt32 i = 1; i <= m_buckets; ++i) {
      const K found = slots[index].key;
      if (found == key || found == empty) return index;
      index = (index + i) & mask;
    }
    return index;
  }

  bool Contains(K key) const noexcept { return Find(key) >= 0; }

  // The value stored for key, or null.
  V* Lookup(K key) noexcept {
    const Int32 index = Find(key);
    return index >= 0 ? &m_slots.Data()[index].value : nullptr;
  }
  const V* Lookup(K key) const noexcept {
    const Int32 index = Find(key);
    return index >= 0 ? &m_slots.Data()[index].value : nullptr;
  }

  // ---- Changes ----

  // Inserts key with value, or overwrites the value of a stored key. The
  // all-ones key marks empty slots: storing it would corrupt the table, so it
  // is refused.
  void Set(K key, const V& value) {
    if (key == EmptyKey()) {
      KYV_THROW("key != EmptyKey()", "The key with all bits set cannot be stored");
    }
    if (m_count != 0) {
      const Int32 index = Find(key);
      if (index >= 0) {
        m_slots.Data()[index].value = value;
        return;
      }
    }
    if (m_buckets == 0 || m_count >= m_buckets / 2 - 1) Reserve(0);
    Entry& slot = m_slots.Data()[FindSlot(key)];
    if (slot.key == EmptyKey()) {
      slot.key = key;
      ++m_count;
    }
    slot.value = value;
  }

  // The set form: stores true for key.
  void Insert(K key) { Set(key, V(true)); }

  // Removes key; false when it was not stored. Other keys may have probed past
  // its slot, so the table is rebuilt at its current size: removal costs time
  // in proportion to the slot count.
  bool Erase(K key) {
    const Int32 index = Find(key);
    if (index < 0) return false;
    Entry& slot = m_slots.Data()[index];
    slot.key = EmptyKey();
    slot.value = V();
    --m_count;
    Rebuild(m_buckets);
    return true;
  }

  // Rebuilds the table with room for n keys: the smallest power of two of at
  // least 2 * n slots. With n = 0 the slot count doubles (16 for a table
  // without slots).
  void Reserve(UInt32 n) {
    UInt64 buckets;
    if (n != 0) {
      buckets = 1;
      while (buckets < 2 * static_cast<UInt64>(n)) buckets <<= 1;
    } else {
      buckets = static_cast<UInt64>(m_buckets) * 2;
      if (buckets == 0) buckets = 16;
    }
    Rebuild(buckets);
  }

  // Removes every key; the slots stay.
  void Clear() {
    const Entry empty{EmptyKey(), V()};
    for (Entry& slot : m_slots) slot = empty;
    m_count = 0;
  }

  // ---- State ----
  UInt32 Count() const noexcept { return m_count; }
  bool IsEmpty() const noexcept { return m_count == 0; }
  UInt32 BucketCount() const noexcept { return m_buckets; }

  // Slot access by index, for walking the table; empty slots hold EmptyKey().
  const Entry& Slot(UInt32 index) const noexcept { return m_slots.Data()[index]; }
  Entry& Slot(UInt32 index) noexcept { return m_slots.Data()[index]; }
  bool IsSlotEmpty(UInt32 index) const noexcept { return Slot(index).key == EmptyKey(); }

private:
  // Moves every key into a fresh array of `buckets` slots. The fresh array is
  // complete before it replaces the old one, so a refused allocation leaves
  // the table as it was.
  void Rebuild(UInt64 buckets) {
    // A count past the storage's limit saturates, which the storage refuses
    // with its capacity exception.
    const UInt32 count = buckets > 0x80000000u ? 0xFFFFFFFFu : static_cast<UInt32>(buckets);
    FlexVector<Entry, 0> fresh;
    fresh.Resize(count, Entry{EmptyKey(), V()});

    FlexVector<Entry, 0> old(std::move(m_slots));
    const UInt32 old_count = m_count;
    m_slots = std::move(fresh);
    m_buckets = count;
    m_count = 0;

    UInt32 moved = 0;
    for (const Entry& slot : old) {
      if (moved == old_count) break;
      if (slot.key == EmptyKey()) continue;
      Set(slot.key, slot.value);
      ++moved;
    }
  }

  UInt32 m_buckets = 0;
  UInt32 m_count = 0;
  FlexVector<Entry, 0> m_slots;
};

extern template class HashTableProbing<UInt32, UInt32>;
extern template class HashTableProbing<UInt32, bool>;

}  // namespace kyv
