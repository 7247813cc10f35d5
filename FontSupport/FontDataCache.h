#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/FontData.h"

namespace kyv {
namespace FontSupport {

// Font files kept in memory, bounded by the total byte size of the buffers.
// Several keys may name one buffer; it is then held and counted once. When a
// new buffer does not fit, the least recently used buffers are dropped; keys
// that named them become stale and are removed by the next Lookup.
//
// No lock of its own: the owner (the FreeType library) calls it under its
// face-cache lock.
class FontDataCache {
public:
  // A capacity of 0 is raised to 1; 2^32 or more means no limit.
  explicit FontDataCache(UInt64 capacity);
  FontDataCache(const FontDataCache&) = delete;
  FontDataCache& operator=(const FontDataCache&) = delete;

  // False, with no change, for an empty key or a null buffer. A buffer larger
  // than the capacity empties the cache and is stored anyway.
  bool Insert(StringRef key, std::shared_ptr<FontData> buffer);
  // The cached buffer, or null; a touch makes it the most recently used.
  std::shared_ptr<FontData> Lookup(StringRef key);

  // Bytes held: the sum of the sizes of the distinct cached buffers.
  UInt64 GetTotal() const { return m_total; }
  UInt64 GetCapacity() const { return m_capacity; }
  UInt32 GetEntryCount() const;

private:
  struct Entry {
    UInt32 tick = 0;
    UInt32 id = 0;
    std::shared_ptr<FontData> buffer;
  };
  struct SlotRef {
    UInt32 slot = 0;
    UInt32 id = 0;
  };

  UInt32 NextId();
  void Touch(Entry& entry);
  SlotRef AddBuffer(const std::shared_ptr<FontData>& buffer);
  void MakeRoom(UInt64 n);
  void Evict(UInt32 slot);

  UInt64 m_capacity;
  UInt64 m_total = 0;
  UInt32 m_clock = 0;
  UInt32 m_id_counter = 0;
  std::vector<Entry> m_entries;
  std::vector<UInt32> m_free_slots;
  std::map<std::string, SlotRef, std::less<>> m_keys;
  std::map<const FontData*, SlotRef> m_buffers;
};

}  // namespace FontSupport
}  // namespace kyv
