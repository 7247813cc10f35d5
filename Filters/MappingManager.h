#pragma once
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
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
  // Blocks of the file kept for readers that ask for them (see Block): a
  // divisor of the chunk size, so that no block reaches into the next
  // chunk, read with kBlockSlack bytes more after it, so that a read of up
  // to that many bytes from anywhere in the block lies in what was read.
  static constexpr UInt32 kBlockSize = 65536;
  static constexpr UInt32 kBlockSlack = 16384;
  static constexpr UInt32 kKeptBlocks = 4;
  static_assert(kMaxChunkSize % kBlockSize == 0);

  // What one read of kBlockSize + kBlockSlack bytes at a block's start
  // gave (a read stops at its chunk's end and the file's), as the file
  // stood at `generation`. Never changed once made: readers on several
  // threads share it.
  struct FileBlock {
    Int64 offset = 0;
    UInt32 length = 0;
    UInt64 generation = 0;
    std::unique_ptr<UChar[]> bytes;
  };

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

  // Moves on whenever what was read of the file may no longer stand: the
  // handles released or the size learnt anew.
  UInt64 ContentGeneration() const { return m_content_generation.load(std::memory_order_acquire); }
  // The block starting at `start` (a multiple of kBlockSize), one of the
  // last few read when it still stands, else read now.
  std::shared_ptr<const FileBlock> Block(Int64 start);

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
  std::atomic<UInt64> m_content_generation{0};
  // Guards only the kept blocks; no other lock is taken while it is held.
  std::mutex m_block_mutex;
  std::shared_ptr<const FileBlock> m_blocks[kKeptBlocks];
  UInt32 m_next_block = 0;
};

}  // namespace Filters
}  // namespace kyv
