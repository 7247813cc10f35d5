/*
 * Keeps a byte stream in one block of memory and shows it through a window set inside that block.
 * Begin and Size hand out the window and, when it is empty, call Process, which ends a reader but
 * grows the storage of a writer. A writer also tracks m_write_pos, which a seek may put beyond the
 * storage, and m_written_size, how far the data reaches. Growing swaps the storage for a larger
 * one, so a pointer got from Begin holds only until then.
 */
#include "Filters/MemoryFilter.h"

#include <algorithm>
#include <cstring>

#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

MemoryFilter::MemoryFilter(UInt32 size, bool is_input) : BufFilter(is_input) {
  m_buf_size = std::max<UInt32>(size, 64);
  ResetWindow();
}

// ResetWindow finds the shared storage already in place and keeps it, so both filters then point
// at the same bytes until one of them grows and moves to storage of its own.
MemoryFilter::MemoryFilter(MemoryFilter& other) : BufFilter(other.m_is_input) {
  m_attached = other.m_attached;
  other.m_attached = nullptr;
  m_storage = other.m_storage;
  mp_buf_begin = other.mp_buf_begin;
  mp_buf_end = other.mp_buf_end;
  m_buf_size = other.m_buf_size;
  m_readable_limit = other.m_readable_limit;
  ResetWindow();
}

MemoryFilter::~MemoryFilter() {
  m_storage.Clear();
  mp_buf_begin = mp_buf_end = mp_window = nullptr;
}

void MemoryFilter::ResetWindow() {
  // Storage that still backs the buffer is kept with its bytes; only the counters and the window
  // go back to the start.
  if (!(m_storage && m_storage->GetData() == mp_buf_begin)) {
    RefPtr<RefCountedLargeBuffer> storage = RefCountedLargeBuffer::Create(m_buf_size);
    // Fresh storage is zeroed: a reader may be shown bytes nobody wrote.
    std::memset(storage->GetData(), 0, m_buf_size);
    FreeBuffer();
    m_storage = std::move(storage);
    mp_buf_begin = m_storage->GetData();
    m_buf_size = m_storage->GetSize();
    mp_buf_end = mp_buf_begin + m_buf_size;
    m_owns_buffer = false;
  }
  m_count = 0;
  m_written_size = 0;
  mp_window = mp_buf_begin;
  m_write_pos = 0;
  m_window_len = std::min(m_readable_limit, m_buf_size);
}

UChar* MemoryFilter::Begin() {
  if (m_window_len == 0) m_window_len = Process();
  return mp_window;
}

UInt32 MemoryFilter::Size() {
  if (m_window_len == 0) m_window_len = Process();
  return m_window_len;
}

// The written size is a high-water mark: after 100 bytes, a seek to 10 and 20 more bytes,
// m_write_pos is 30 and the size stays 100.
void MemoryFilter::Consume(UInt64 num_bytes) {
  BufFilter::Consume(num_bytes);
  if (!m_is_input) {
    m_write_pos = static_cast<UInt64>(mp_window - mp_buf_begin);
    m_written_size = std::max(m_written_size, static_cast<UInt32>(m_write_pos));
  }
}

UInt64 MemoryFilter::Count() const { return m_is_input ? m_count : m_written_size; }

void MemoryFilter::SetStreamLength(UInt64 len) {
  m_readable_limit = VerifyMemSized(len);
  if (m_readable_limit < static_cast<UInt64>(mp_buf_end - mp_window))
    m_window_len = m_readable_limit;
}

// A writer can't use the window here, since Seek stops the window at the storage's end while
// m_write_pos goes further.
Int64 MemoryFilter::Tell() {
  return m_is_input ? static_cast<Int64>(mp_window - mp_buf_begin)
                    : static_cast<Int64>(m_write_pos);
}

// Sets neither m_window_len nor m_write_pos; the callers place the window again afterwards. The
// old bytes must be copied before m_storage is replaced, as that may free them.
void MemoryFilter::GrowStorage(UInt64 new_size) {
  UInt32 size = VerifyMemSized(new_size);
  RefPtr<RefCountedLargeBuffer> storage = RefCountedLargeBuffer::Create(size);
  UInt32 keep = std::min(m_buf_size, size);
  if (keep) std::memcpy(storage->GetData(), mp_buf_begin, keep);
  std::memset(storage->GetData() + keep, 0, size - keep);
  m_storage = std::move(storage);
  mp_buf_begin = m_storage->GetData();
  m_buf_size = size;
  mp_buf_end = mp_buf_begin + size;
  mp_window = mp_buf_begin;
}

UInt32 MemoryFilter::Process() {
  if (m_is_input) return 0;
  if (m_write_pos > m_buf_size) {
    // A seek went past the end: the gap up to the write position reads as zeros.
    UInt64 pos = m_write_pos;
    // With 64 bytes of storage and a seek to 1000, the storage becomes 2024 bytes, the written
    // size 1000, and the window the last 1024 bytes.
    GrowStorage(pos + 1024);
    m_written_size = static_cast<UInt32>(pos);
    mp_window = mp_buf_begin + pos;
    return 1024;
  }
  UInt32 old_size = m_buf_size;
  // Doubled in 64 bits so that the product can't wrap before it is capped. The minimum of 64
  // matters for an empty buffer, as left by SetAsInputFilter when nothing was written: twice 0
  // would never grow.
  UInt64 new_size = std::max<UInt64>(2ull * old_size, 64);
  if (new_size > 0xFFFFFFFFull) new_size = 0xFFFFFFFFull;
  if (new_size == old_size) VerifyMemSized(new_size + 1);  // nothing left to grow into
  GrowStorage(new_size);
  m_write_pos = old_size;
  mp_window = mp_buf_begin + old_size;
  return m_buf_size - old_size;
}

// The end is the whole buffer for a reader but the written size for a writer. Only a writer may go
// past it; nothing is allocated until Process is next called.
void MemoryFilter::Seek(Int64 offset, SeekOrigin origin) {
  Int64 base = 0;
  if (origin == e_cur)
    base = m_is_input ? (mp_window - mp_buf_begin) : static_cast<Int64>(m_write_pos);
  else if (origin == e_end)
    base = m_is_input ? static_cast<Int64>(m_buf_size) : static_cast<Int64>(m_written_size);
  Int64 target = base + offset;
  if (m_is_input && target > static_cast<Int64>(m_buf_size))
    KYV_FILTER_THROW("kyv::Filters::MemoryFilter::Seek", "new_pos<=mp_buf_end",
                     "File seek failed");
  if (target < 0)
    KYV_FILTER_THROW("kyv::Filters::MemoryFilter::Seek", "mp_buf_begin<=new_pos",
                     "File seek failed");
  UInt64 window_pos = static_cast<UInt64>(target);
  if (!m_is_input) {
    m_write_pos = static_cast<UInt64>(target);
    // Beyond the storage the window is left empty at its end, which makes the next Begin or Size
    // call Process to fill the gap.
    window_pos = std::min<UInt64>(window_pos, m_buf_size);
  }
  m_count = 0;
  mp_window = mp_buf_begin + window_pos;
  m_window_len = std::min<UInt32>(m_readable_limit, static_cast<UInt32>(m_buf_size - window_pos));
}

Int64 MemoryFilter::Truncate(Int64 new_size) {
  KYV_FILTER_ASSERT(!m_is_input, "kyv::Filters::MemoryFilter::Truncate",
                    "Truncate cannot be applied to read-only filters");
  if (new_size < 0 || static_cast<UInt64>(new_size) > 0xFFFFFFFFull)
    KYV_FILTER_THROW("kyv::Filters::MemoryFilter::Truncate",
                     "new_size <= (UInt64)(size_t(-1))",
                     "MemoryFilter cannot support buffers of greater than 2^32 bytes on this "
                     "platform");
  // Kept because the write position may be cut below and GrowStorage moves the window to the
  // start. The closing Seek rebuilds the window from it: from position 100, Truncate(40) ends at
  // 40 and Truncate(200) stays at 100.
  Int64 t = Tell();
  UInt32 size = static_cast<UInt32>(new_size);
  if (size < m_written_size) {
    m_written_size = size;
    m_write_pos = std::min<UInt64>(m_write_pos, size);
  } else {
    if (size > m_buf_size) GrowStorage(static_cast<UInt64>(size) + 1024);
    m_written_size = size;
  }
  Seek(std::min<Int64>(t, new_size), e_begin);
  return new_size;
}

UInt64 MemoryFilter::StreamSize() { return m_is_input ? m_buf_size : Count(); }

void MemoryFilter::SetReadMode(bool reading) {
  m_is_input = reading;
  ResetWindow();
}

void MemoryFilter::SetAsInputFilter() {
  // A second call must do nothing: after SetReadMode(true) the written size is 0, and going on
  // would shrink the reader to no bytes.
  if (m_is_input) return;
  m_is_input = true;
  m_buf_size = m_written_size;
  mp_buf_end = mp_buf_begin + m_written_size;
  mp_window = mp_buf_begin;
  m_window_len = m_written_size;
  m_readable_limit = kNoLimit;
  m_count = 0;
}

std::unique_ptr<Filter> MemoryFilter::CreateInputIterator() {
  std::unique_ptr<Filter> it;
  if (m_is_input) {
    // Exactly the bytes this reader shows, which after SetAsInputFilter are
    // fewer than the storage holds.
    if (m_buf_size == 0)
      it = std::make_unique<ExtSharedBufInputFilter>(nullptr);
    else
      it = std::make_unique<ExtSharedBufInputFilter>(m_storage, m_buf_size);
  } else {
    // A writer's bytes are copied, since later writes into the same storage would otherwise show
    // through in the iterator.
    RefPtr<RefCountedLargeBuffer> copy = RefCountedLargeBuffer::Create(m_written_size);
    if (m_written_size) std::memcpy(copy->GetData(), mp_buf_begin, m_written_size);
    if (m_written_size == 0)
      it = std::make_unique<ExtSharedBufInputFilter>(nullptr);
    else
      it = std::make_unique<ExtSharedBufInputFilter>(std::move(copy), m_written_size);
  }
  if (m_readable_limit < m_window_len) it->SetStreamLength(m_readable_limit);
  return it;
}

}  // namespace Filters
}  // namespace kyv
