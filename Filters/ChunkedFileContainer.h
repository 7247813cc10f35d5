#pragma once
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace boost {
class mutex;
}

namespace kyv {
namespace Filters {

// Reads one record (32-bit LE length n, n payload bytes, fill to a multiple of
// four, CRC-32 of the payload) and checks its CRC. Gives the payload and the
// bytes after the record.
std::pair<StringRef, StringRef> ReadBufferPlusCRC(const UChar* data, UInt32 len);

// A packed resource file: an entry table, a scrambled pool of names and an
// area of compressed chunks, each a CRC-guarded record. Entries are looked up
// by name; a compressed chunk is decompressed the first time one of its
// entries is asked for and kept. The container bytes are not copied: the
// caller keeps them alive for the container's lifetime.
class ChunkedFileContainer {
public:
  // lock may be null; with a lock, look-ups may come from any thread.
  ChunkedFileContainer(const UChar* data, UInt32 len, boost::mutex* lock);
  ~ChunkedFileContainer();
  ChunkedFileContainer(const ChunkedFileContainer&) = delete;
  ChunkedFileContainer& operator=(const ChunkedFileContainer&) = delete;

  // The bytes of the entry named name; an empty view when there is none. The
  // view lives as long as the container.
  StringRef GetData(StringRef name);
  bool HasEntry(StringRef name);

  // The 4-byte XOR pattern of the name pool. A process-wide setting rather
  // than a constant in the code, so a deployment can pack with its own; it
  // defaults to kDefaultScramblePattern, the value packs made so far use.
  // Containers read the pattern when they are built.
  static constexpr std::array<UInt8, 4> kDefaultScramblePattern = {0x6B, 0x79, 0x76, 0x5F};
  static void SetScramblePattern(const std::array<UInt8, 4>& pattern);
  static std::array<UInt8, 4> GetScramblePattern();

  // A decompressed chunk larger than this is refused, so that a hostile pack
  // cannot make a look-up allocate without bound.
  static constexpr UInt64 kMaxChunkSize = UInt64(1) << 30;

  // Chunks decompressed so far (for tests and statistics).
  UInt32 GetDecompressedChunkCount();

private:
  struct Entry {
    UInt32 name_offset;
    UInt32 chunk_offset;
    UInt32 inner_offset;
    UInt32 length;
  };
  struct NameSlot {
    StringRef name;
    UInt32 entry;
  };

  Entry GetEntry(UInt32 index) const;
  const NameSlot* Find(StringRef name) const;
  StringRef GetDataLocked(StringRef name);

  const UChar* mp_entries = nullptr;
  UInt32 m_entry_count = 0;
  const UChar* mp_chunk_area = nullptr;
  UInt32 m_chunk_area_size = 0;
  std::vector<char> m_names;       // the unscrambled name pool
  std::vector<NameSlot> m_index;   // sorted by the names' bytes
  std::vector<UInt32> m_chunks;    // distinct chunk offsets, ascending
  std::vector<std::vector<UInt8>> m_caches;
  boost::mutex* mp_lock;
};

}  // namespace Filters
}  // namespace kyv
