#include "Filters/MappingManager.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/thread/mutex.hpp>

#include "Filters/detail/FileSystemOps.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// Announces a change of the copy or remap count to a thread waiting in
// LockQuiescent; wakes it only when one sleeps.
void BumpGeneration(std::atomic<UInt32>& generation) {
  generation.fetch_add(1);
  generation.notify_all();
}

// Releases the copy section however the copy ends.
class CopySection {
public:
  CopySection(std::atomic<Int32>& count, std::atomic<UInt32>& generation)
      : m_count(count), m_generation(generation) {}
  ~CopySection() {
    --m_count;
    BumpGeneration(m_generation);
  }

private:
  std::atomic<Int32>& m_count;
  std::atomic<UInt32>& m_generation;
};

// Serialises readers of one chunk. A waiter sleeps in the kernel instead of
// yielding in a loop: a batch of processes needs the CPU a spin would burn.
class SlotLock {
public:
  explicit SlotLock(std::atomic<Int32>& word) : m_word(word) {
    while (m_word.exchange(1, std::memory_order_acquire) != 0) m_word.wait(1, std::memory_order_relaxed);
  }
  ~SlotLock() {
    m_word.store(0, std::memory_order_release);
    m_word.notify_one();
  }

private:
  std::atomic<Int32>& m_word;
};

// Reads exactly `size` bytes at `offset`; false on an error or an early end
// of the file (a file cut short while open).
bool ReadFully(int fd, UChar* dest, size_t size, Int64 offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, dest, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dest += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

MappingManager::MappingManager(bool read_write)
    : m_mutex(std::make_unique<boost::mutex>()), m_read_write(read_write) {}

MappingManager::~MappingManager() {
  for (UInt32 i = 0; i < kSlotCount; ++i) ClearSlot(i);
  if (m_mapped_file) std::fclose(m_mapped_file);
}

std::FILE* MappingManager::OpenHandle() const {
  return std::fopen(m_utf8_path.c_str(), m_read_write ? "r+b" : "rb");
}

void MappingManager::Init(const UString& path) {
  m_path = path;
  m_utf8_path = path.ConvertToUtf8();
  if (!PathOps::Exists(m_utf8_path))
    KYV_FILTER_THROW("kyv::Filters::MappingManager::Init", "PathOps::Exists(filename)",
                     "MappingManager file not found: %s", m_utf8_path.c_str());
  if (PathOps::IsDirectory(m_utf8_path))
    KYV_FILTER_THROW("kyv::Filters::MappingManager::Init", "!PathOps::IsDirectory(filename)",
                     "MappingManager expected file but got a folder: %s", m_utf8_path.c_str());
  try {
    CreateCoreHandle();
    Int64 size = -1;
    if (fseeko(m_mapped_file, 0, SEEK_END) == 0) size = ftello(m_mapped_file);
    fseeko(m_mapped_file, 0, SEEK_SET);
    if (size < 0) size = PathOps::FileSize(m_utf8_path);
    m_entire_file_size = size < 0 ? 0 : size;
    for (UInt32 i = 0; i < kSlotCount; ++i) ClearSlot(i);
    m_next_slot = 0;
    // A PDF file is read from both ends: first, last, second and third chunk.
    const Int64 chunks = (size + kMaxChunkSize - 1) / kMaxChunkSize;
    Entry none;
    if (chunks >= 1) PushMapping(CreateMapping(0, none));
    if (chunks >= 2) PushMapping(CreateMapping(static_cast<UInt32>(chunks - 1), none));
    for (Int64 c = 1; c <= 2 && c < chunks - 1; ++c)
      PushMapping(CreateMapping(static_cast<UInt32>(c), none));
  } catch (const std::exception& e) {
    KYV_FILTER_THROW("kyv::Filters::MappingManager::Init", "false", "Error opening file: %s\n%s",
                     m_utf8_path.c_str(), e.what());
  }
  m_is_open = true;
}

void MappingManager::CreateCoreHandle() {
  m_mapped_file = OpenHandle();
  if (!m_mapped_file)
    KYV_FILTER_THROW("kyv::Filters::MappingManager::CreateCoreHandle", "m_mapped_file",
                     "failed to open file for read");
}

MappingManager::Entry MappingManager::CreateMapping(UInt32 chunk_index, Entry& reused) {
  Entry entry;
  const Int64 start = static_cast<Int64>(chunk_index) * kMaxChunkSize;
  const Int64 size = m_entire_file_size;
  entry.chunk_index = chunk_index;
  entry.length = static_cast<UInt32>(std::clamp<Int64>(size - start, 0, kMaxChunkSize));
  entry.stream = reused.stream;
  reused.stream = nullptr;
  // Reads are positioned, so the handle needs no seek to the chunk.
  if (!entry.stream) entry.stream = OpenHandle();
  if (!entry.stream)
    KYV_FILTER_THROW("kyv::Filters::MappingManager::CreateMapping", "entry.stream", "failed to open file for read");
  return entry;
}

void MappingManager::PushMapping(Entry entry) {
  ClearSlot(m_next_slot);
  m_slots[m_next_slot] = entry;
  m_next_slot = (m_next_slot + 1) % kSlotCount;
}

void MappingManager::ClearSlot(UInt32 slot) {
  Entry& e = m_slots[slot];
  if (e.stream) std::fclose(e.stream);
  e = Entry();
}

Int64 MappingManager::MappedChunk(UInt32 slot) const {
  return slot < kSlotCount ? m_slots[slot].chunk_index : -1;
}

void MappingManager::LockQuiescent(bool inside_copy) {
  // A reader inside the copy section counts itself as a remapper, so that the
  // counts match once every other reader there waits for the mutex too.
  if (inside_copy) {
    ++m_remap_count;
    BumpGeneration(m_quiesce_generation);
  }
  m_mutex->lock();
  for (;;) {
    // Read before the counts: a change after the test moves the generation
    // on, so the wait below returns at once.
    const UInt32 seen = m_quiesce_generation.load();
    if (m_copy_count.load() == m_remap_count.load()) break;
    m_quiesce_generation.wait(seen);
  }
  if (inside_copy) --m_remap_count;
}

Int64 MappingManager::SizeOnDisk() {
  Int64 size = PathOps::FileSize(m_utf8_path);
  if (size < 0 && m_mapped_file && fseeko(m_mapped_file, 0, SEEK_END) == 0)
    size = ftello(m_mapped_file);
  return size < 0 ? 0 : size;
}

void MappingManager::RefreshSize(Int64 size) {
  Int64 on_disk = SizeOnDisk();
  if (size != -1 && size < on_disk) on_disk = size;
  if (on_disk != m_entire_file_size.load()) {
    m_content_generation.fetch_add(1, std::memory_order_acq_rel);
    for (UInt32 i = 0; i < kSlotCount; ++i) ClearSlot(i);
    m_next_slot = 0;
    m_entire_file_size = on_disk;
  }
}

Int64 MappingManager::FileSize() {
  Int64 size = m_entire_file_size.load();
  if (size >= 0) return size;
  LockQuiescent(false);
  if (m_entire_file_size.load() < 0) RefreshSize(-1);
  size = m_entire_file_size.load();
  m_mutex->unlock();
  return size;
}

void MappingManager::ReleaseFileHandles() {
  LockQuiescent(false);
  m_content_generation.fetch_add(1, std::memory_order_acq_rel);
  for (UInt32 i = 0; i < kSlotCount; ++i) ClearSlot(i);
  m_next_slot = 0;
  m_entire_file_size = -1;
  m_mutex->unlock();
}

void MappingManager::SetFileSize(Int64 size) {
  LockQuiescent(false);
  m_content_generation.fetch_add(1, std::memory_order_acq_rel);
  RefreshSize(size);
  m_mutex->unlock();
}

MappingManager::Mapping MappingManager::GetMapping(UInt32 chunk_index) {
  if (m_entire_file_size.load() < 0) {
    LockQuiescent(true);
    if (m_entire_file_size.load() < 0) RefreshSize(-1);
    m_mutex->unlock();
  }
  if (!m_is_open)
    KYV_FILTER_THROW("kyv::Filters::MappingManager::GetMapping", "m_is_open",
                     "File is closed, cannot access data");
  if (chunk_index > m_entire_file_size.load() / kMaxChunkSize)
    KYV_FILTER_THROW("kyv::Filters::MappingManager::GetMapping",
                     "chunk_index <= m_entire_file_size/kMaxChunkSize",
                     "Cannot access file at this offset!");
  for (UInt32 i = 0; i < kSlotCount; ++i)
    if (m_slots[i].chunk_index == chunk_index && m_slots[i].stream)
      return Mapping{i, m_slots[i].length};

  LockQuiescent(true);
  boost::mutex::scoped_lock lock(*m_mutex, boost::adopt_lock);
  // Another reader may have mapped the chunk meanwhile.
  for (UInt32 i = 0; i < kSlotCount; ++i)
    if (m_slots[i].chunk_index == chunk_index && m_slots[i].stream)
      return Mapping{i, m_slots[i].length};
  UInt32 slot = m_next_slot;
  PushMapping(CreateMapping(chunk_index, m_slots[slot]));
  return Mapping{slot, m_slots[slot].length};
}

std::shared_ptr<const MappingManager::FileBlock> MappingManager::Block(Int64 start) {
  // Read before the copy: a change during it leaves the block never found.
  const UInt64 generation = ContentGeneration();
  {
    std::lock_guard<std::mutex> hold(m_block_mutex);
    for (const auto& kept : m_blocks) {
      if (kept && kept->offset == start && kept->generation == generation) return kept;
    }
  }
  auto block = std::make_shared<FileBlock>();
  // The read fills the block: only what it did not reach (past the file's
  // end or its chunk's) is zeroed, not the whole block first.
  block->bytes = std::make_unique_for_overwrite<UChar[]>(kBlockSize + kBlockSlack);
  block->length = CopyChunkImpl(block->bytes.get(), start, kBlockSize + kBlockSlack);
  std::memset(block->bytes.get() + block->length, 0, kBlockSize + kBlockSlack - block->length);
  block->offset = start;
  block->generation = generation;
  std::lock_guard<std::mutex> hold(m_block_mutex);
  m_blocks[m_next_block] = block;
  m_next_block = (m_next_block + 1) % kKeptBlocks;
  return block;
}

UInt32 MappingManager::CopyChunkImpl(UChar* dest, Int64 offset, UInt32 len) {
  if (m_entire_file_size.load() == 0 || offset < 0) return 0;
  m_mutex->lock();
  ++m_copy_count;
  m_mutex->unlock();
  CopySection section(m_copy_count, m_quiesce_generation);

  const Int64 size = m_entire_file_size.load();
  if (size >= 0 && offset >= size) return 0;
  Mapping mapping = GetMapping(static_cast<UInt32>(offset / kMaxChunkSize));
  const UInt32 in_chunk = static_cast<UInt32>(offset % kMaxChunkSize);
  const UInt32 n = mapping.length > in_chunk ? std::min(len, mapping.length - in_chunk) : 0;
  if (n == 0) return 0;

  SlotLock slot_lock(m_slot_locks[mapping.slot]);
  Entry& entry = m_slots[mapping.slot];
  // One positioned read of the descriptor: a seek and the C stream's buffer
  // would cost a seek and three reads for every object a document parses.
  if (!ReadFully(fileno(entry.stream), dest, n, offset))
    KYV_FILTER_THROW("kyv::Filters::MappingManager::CopyChunkImpl", "actually_read == 1",
                     "File read failed");
  return n;
}

}  // namespace Filters
}  // namespace kyv
