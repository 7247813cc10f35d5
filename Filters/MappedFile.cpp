/*
 * Reads a file as a seekable filter, through a MappingManager that a reader shares with the
 * iterators made from it. Process supplies bytes at m_pos, either copied into the reader's own
 * buffer or, when blocks are kept, as a window straight onto a shared block. It does not move
 * m_pos; Consume does that, and also counts down the optional length limit. Seek and
 * SetKeepsBlocks empty the window, so that the next bytes are taken from m_pos again.
 */
#include "Filters/MappedFile.h"

#include <algorithm>

#include "Filters/MappingManager.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

MappedFile::MappedFile(const UString& path, UInt32 mode)
    : BufFilter(nullptr, kBufferSize, true),
      m_manager(std::make_shared<MappingManager>(mode == 1)),
      m_path(path) {
  // The manager must have the file before its size is asked for, and Seek checks its target
  // against that size.
  m_manager->Init(path);
  m_entire_file_size = m_manager->FileSize();
  Seek(0, e_begin);
}

// An iterator of a reader that keeps blocks reads none into a buffer of its own.
MappedFile::MappedFile(std::shared_ptr<MappingManager> manager, const MappedFile& source)
    : BufFilter(nullptr, source.m_keeps_blocks ? 0 : kBufferSize, true),
      m_manager(std::move(manager)),
      m_has_limit(source.m_has_limit),
      m_remaining(source.m_remaining),
      m_entire_file_size(source.m_entire_file_size),
      m_path(source.m_path) {
  SetKeepsBlocks(source.m_keeps_blocks);
  // An iterator starts at the beginning of the file, not at the source's place.
  Seek(0, e_begin);
}

MappedFile::~MappedFile() = default;

// The size is cached; a negative value means it must be asked for again.
Int64 MappedFile::EntireFileSize() {
  if (m_entire_file_size < 0) m_entire_file_size = m_manager->FileSize();
  return m_entire_file_size;
}

UInt32 MappedFile::Process() {
  const Int64 size = EntireFileSize();
  if (m_has_limit && m_remaining == 0) return 0;
  if (m_pos >= size) return 0;
  UInt64 want = kBufferSize;
  if (m_has_limit) want = std::min(want, m_remaining);
  if (!m_keeps_blocks) return m_manager->CopyChunkImpl(mp_buf_begin, m_pos, static_cast<UInt32>(want));
  // The block read from its start holds every byte a read from a place in
  // it would give, and ends where that read would end.
  static_assert(kBufferSize <= MappingManager::kBlockSlack);
  const Int64 start = m_pos - m_pos % MappingManager::kBlockSize;
  // The held block serves as long as m_pos stays within it and the manager's content generation is
  // unchanged; otherwise it is let go before another is fetched.
  if (!m_block || m_block->offset != start || m_block->generation != m_manager->ContentGeneration()) {
    m_block.reset();
    m_block = m_manager->Block(start);
  }
  // Read only: the block is every reader's.
  UChar* bytes = const_cast<UChar*>(m_block->bytes.get());
  const UInt32 length = m_block->length;
  const UInt32 at = static_cast<UInt32>(m_pos - start);
  mp_buf_begin = bytes + std::min(at, length);
  mp_buf_end = bytes + length;
  // The block ends at or before this place, so there is nothing to give; the min above keeps the
  // buffer start from passing its end.
  if (at >= length) return 0;
  return static_cast<UInt32>(std::min<UInt64>(want, length - at));
}

void MappedFile::SetKeepsBlocks(bool on) {
  if (on == m_keeps_blocks) return;
  m_keeps_blocks = on;
  m_block.reset();
  if (on) {
    FreeBuffer();
  } else {
    AllocateBuffer(kBufferSize);
  }
  // Read again from the place reached, into the new buffer.
  mp_window = mp_buf_end;
  m_window_len = 0;
}

void MappedFile::Consume(UInt64 num_bytes) {
  m_pos += static_cast<Int64>(num_bytes);
  // Clamped so that consuming more than the limit leaves 0 rather than wrapping to a huge count.
  if (m_has_limit) m_remaining -= std::min(m_remaining, num_bytes);
  BufFilter::Consume(num_bytes);
}

void MappedFile::Seek(Int64 offset, SeekOrigin origin) {
  Int64 base = 0;
  if (origin == e_cur) base = m_pos;
  else if (origin == e_end) base = EntireFileSize();
  const Int64 tmp_offset = base + offset;
  // The end itself is a valid target, where Process returns 0: in a file of 100 bytes, e_end with
  // -10 gives 90 and with 0 gives 100. The check comes before any change, so a refused seek keeps
  // the old place.
  if (!(tmp_offset >= 0 && tmp_offset <= EntireFileSize()))
    KYV_FILTER_THROW("kyv::Filters::MappedFile::Seek",
                     "tmp_offset >= 0 && tmp_offset <= static_cast<Int64>(m_entire_file_size)",
                     "File seek failed");
  m_pos = tmp_offset;
  m_window_len = 0;
  mp_window = mp_buf_end;
  m_count = 0;
}

void MappedFile::SetStreamLength(UInt64 len) {
  m_has_limit = true;
  m_remaining = len;
  // Bytes already in the window count against the limit too, so the window is cut to it.
  if (m_window_len > len) m_window_len = static_cast<UInt32>(len);
}

std::unique_ptr<Filter> MappedFile::CreateInputIterator() {
  KYV_FILTER_ASSERT(CanSeek() && IsInputFilter(), "kyv::Filters::MappedFile::CreateInputIterator",
                    "%s", "");
  return std::unique_ptr<Filter>(new MappedFile(m_manager, *this));
}

void MappedFile::ReleaseFileHandles() {
  m_manager->ReleaseFileHandles();
  // Marks the size as unknown, so that EntireFileSize asks the manager afresh.
  m_entire_file_size = -1;
}

void MappedFile::SetFileSize(Int64 size) {
  m_manager->SetFileSize(size);
  m_entire_file_size = m_manager->FileSize();
}

}  // namespace Filters
}  // namespace kyv
