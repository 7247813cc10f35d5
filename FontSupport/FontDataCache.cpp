/*
 * Keys and buffer addresses both lead to a slot in m_entries, paired with the id the slot had at
 * that time. Insert stores a new buffer through AddBuffer, which calls MakeRoom, and so Evict,
 * before it takes a slot. Eviction clears the id and frees the slot for reuse but leaves the keys
 * alone. A key whose id no longer matches its slot is stale.
 */
#include "FontSupport/FontDataCache.h"

#include <algorithm>
#include <queue>

namespace kyv {
namespace FontSupport {

namespace {
constexpr UInt64 kNoLimit = UInt64(1) << 32;
}

FontDataCache::FontDataCache(UInt64 capacity) : m_capacity(capacity == 0 ? 1 : capacity) {
  m_entries.reserve(16);
  m_free_slots.reserve(16);
}

// Zero marks a free slot and an unset SlotRef, so the counter skips it when it wraps.
UInt32 FontDataCache::NextId() {
  if (++m_id_counter == 0) ++m_id_counter;
  return m_id_counter;
}

void FontDataCache::Touch(Entry& entry) {
  entry.tick = m_clock;
  if (++m_clock == 0) ++m_clock;
}

UInt32 FontDataCache::GetEntryCount() const {
  UInt32 n = 0;
  for (const Entry& e : m_entries) n += e.id != 0;
  return n;
}

bool FontDataCache::Insert(StringRef key, std::shared_ptr<FontData> buffer) {
  if (key.IsEmpty() || !buffer) return false;
  auto it = m_keys.find(key.ToStringView());
  // A new key starts with id 0, which never counts as live. The reference stays valid below
  // because Evict and AddBuffer do not touch m_keys.
  if (it == m_keys.end()) it = m_keys.emplace(key.ToStdString(), SlotRef{}).first;
  SlotRef& ref = it->second;
  const bool live = ref.id != 0 && ref.slot < m_entries.size() && m_entries[ref.slot].id == ref.id;
  if (live && m_entries[ref.slot].buffer == buffer) {
    Touch(m_entries[ref.slot]);
    return true;
  }
  if (live) {
    // The old buffer leaves the cache as a whole (with its size), so that
    // the total always equals the sum of the cached buffers and the new one
    // gets room like any other addition. Other keys of the old buffer go stale.
    Evict(ref.slot);
  }
  ref = AddBuffer(buffer);
  return true;
}

FontDataCache::SlotRef FontDataCache::AddBuffer(const std::shared_ptr<FontData>& buffer) {
  auto found = m_buffers.find(buffer.get());
  if (found != m_buffers.end()) {
    Touch(m_entries[found->second.slot]);
    return found->second;
  }
  const UInt32 id = NextId();
  const UInt64 size = buffer->Capacity();
  // Room is made before a slot is chosen, so a slot freed by eviction can be reused at once.
  MakeRoom(size);
  UInt32 slot;
  if (!m_free_slots.empty()) {
    slot = m_free_slots.back();
    m_free_slots.pop_back();
  } else {
    slot = static_cast<UInt32>(m_entries.size());
    m_entries.emplace_back();
  }
  m_total += size;
  Entry& entry = m_entries[slot];
  entry.id = id;
  entry.buffer = buffer;
  Touch(entry);
  m_buffers[buffer.get()] = SlotRef{slot, id};
  return SlotRef{slot, id};
}

void FontDataCache::MakeRoom(UInt64 n) {
  if (m_capacity >= kNoLimit || m_total + n < m_capacity) return;
  // Oldest first: age in unsigned 32-bit arithmetic, so the clock may wrap.
  using Aged = std::pair<UInt32, UInt32>;  // (age, slot)
  std::priority_queue<Aged> heap;
  for (UInt32 i = 0; i < m_entries.size(); ++i) {
    // With the clock wrapped to 2, a tick of 0xFFFFFFFF still gives age 3 and sorts as older than
    // a tick of 1.
    if (m_entries[i].id != 0) heap.emplace(m_clock - m_entries[i].tick, i);
  }
  const bool evict_all = n >= m_capacity;
  // For capacity 100, total 80 and n 30, buffers go until the total is 70 or less.
  while (!heap.empty() && (evict_all || m_total + n > m_capacity)) {
    Evict(heap.top().second);
    heap.pop();
  }
}

void FontDataCache::Evict(UInt32 slot) {
  Entry& entry = m_entries[slot];
  if (entry.id == 0) return;
  const UInt64 size = entry.buffer->Capacity();
  m_total = m_total >= size ? m_total - size : 0;
  // Erased before the reset, since the address is the map key; a leftover would match a new buffer
  // allocated at the same address.
  m_buffers.erase(entry.buffer.get());
  entry.buffer.reset();
  entry.tick = 0;
  entry.id = 0;
  m_free_slots.push_back(slot);
}

std::shared_ptr<FontData> FontDataCache::Lookup(StringRef key) {
  if (key.IsEmpty()) return nullptr;
  auto it = m_keys.find(key.ToStringView());
  if (it == m_keys.end()) return nullptr;
  const SlotRef ref = it->second;
  if (ref.id == 0 || ref.slot >= m_entries.size() || m_entries[ref.slot].id != ref.id) {
    m_keys.erase(it);
    return nullptr;
  }
  Touch(m_entries[ref.slot]);
  return m_entries[ref.slot].buffer;
}

}  // namespace FontSupport
}  // namespace kyv
