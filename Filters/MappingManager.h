#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "Common/Types.h"
#include "Common/UString.h"

namespace boost {
class mutex;
}

namespace kyv {
namespace Filters {

// Owns a file read by many MappedFile readers, possibly on several threads.
// The file is divided into chunks of kMaxChunkSize bytes; at most four chunks
// are "mapped" at a time, each with its own C stream, read with positioned
// reads of its descriptor, so readers never share or move a file position.
//
// Locking: the mutex guards entry into the copy section and every change of
// the slot table, the size and the handles; a thread changing them first waits
// until no other reader is copying. A per-slot lock serialises readers of
// the same chunk. Order: the mutex, then a slot's lock.
class MappingManager {
public:
  static constexpr UInt32 kMaxChunkSize = 8388608;
  static constexpr UInt32 kSlotCount = 4;

  // read_write: every handle is opened with "r+b" instead of "rb".
  explicit MappingManager(bool read_write);
  MappingManager(const MappingManager&) = delete;
  MappingManager& operator=(const MappingManager&) = delete;
  ~MappingManager();

  void Init(const UString& path);

  // Copies up to len bytes at offset, never past the end of the chunk holding
  // offset (nor past the end of the file); returns the number copied.
  UInt32 CopyChunkImpl(UChar* dest, Int64 offset, UInt32 len);

  // The file size, refreshed when undetermined.
  Int64 FileSize();
  // Closes every chunk stream and forgets the size; the main stream stays open.
  void ReleaseFileHandles();
  // Learns a new size after bytes were appended (see RefreshSize).
  void SetFileSize(Int64 size);

  const UString& GetPath() const { return m_path; }
  // The chunk mapped in a slot, -1 for an empty slot (for diagnostics).
  Int64 MappedChunk(UInt32 slot) const;

private:
  struct Entry {
    Int64 chunk_index = -1;
    UInt32 length = 0;
    std::FILE* stream = nullptr;
  };
  // What a reader needs of a mapped chunk for one copy.
  struct Mapping {
    UInt32 slot;
    UInt32 length;
  };

  void CreateCoreHandle();
  Mapping GetMapping(UInt32 chunk_index);
  Entry CreateMapping(UInt32 chunk_index, Entry& reused);
  void PushMapping(Entry entry);
  void ClearSlot(UInt32 slot);
  // Both need the mutex held and no other reader copying.
  void RefreshSize(Int64 size);
  Int64 SizeOnDisk();
  // Locks the mutex and waits until every other reader in the copy section
  // is one that waits for the mutex itself.
  void LockQuiescent(bool inside_copy);
  std::FILE* OpenHandle() const;

  std::FILE* m_mapped_file = nullptr;
  std::unique_ptr<boost::mutex> m_mutex;
  UString m_path;
  std::string m_utf8_path;
  bool m_read_write;
  std::atomic<Int64> m_entire_file_size{-1};
  std::atomic<Int32> m_copy_count{0};
  std::atomic<Int32> m_remap_count{0};
  // Moves on whenever either count changes; LockQuiescent sleeps on it.
  std::atomic<UInt32> m_quiesce_generation{0};
  Entry m_slots[kSlotCount];
  std::atomic<Int32> m_slot_locks[kSlotCount] = {};
  UInt32 m_next_slot = 0;
  bool m_is_open = false;
};

}  // namespace Filters
}  // namespace kyv
