/*
 * Gives each sibling a private position and a private buffer over an iterator from the shared
 * pool. Process locks the mutex, seeks the iterator to m_pos and copies up to 4096 bytes; the
 * windows shown from them need no lock. Seek only changes the sibling's own fields, and the
 * iterator follows at the next refill. Offsets are checked against m_base_size, measured once when
 * the first filter is built.
 */
#include "Filters/ThreadSafeFilter.h"

#include <algorithm>

#include <boost/thread/mutex.hpp>

#include "Filters/FilterReader.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

ThreadSafeFilter::ThreadSafeFilter(std::unique_ptr<Filter> base, RefPtr<FilterPool> pool)
    : BufFilter(nullptr, kBufferSize, true), m_pool(std::move(pool)) {
  KYV_FILTER_ASSERT(m_pool, "kyv::Filters::ThreadSafeFilter::ThreadSafeFilter",
                    "A filter pool is required");
  KYV_FILTER_ASSERT(base, "kyv::Filters::ThreadSafeFilter::ThreadSafeFilter",
                    "Provided filter is not a seekable input filter");
  m_base_filter = base.get();
  // The pool owns the filter from here on, also when the check below throws; m_base_filter only
  // borrows it.
  m_pool->Add(base.release());
  m_mutex = std::make_shared<boost::mutex>();
  if (!(m_base_filter->CanSeek() && m_base_filter->IsInputFilter()))
    KYV_FILTER_THROW("kyv::Filters::ThreadSafeFilter::ThreadSafeFilter",
                     "m_base_filter->CanSeek() && m_base_filter->IsInputFilter()",
                     "Provided filter is not a seekable input filter");
  m_base_filter->Seek(0, e_end);
  m_base_size = m_base_filter->Tell();
  m_base_filter->Seek(0, e_begin);
  m_name = std::string("ThreadSafeFilter: ") + m_base_filter->GetName();
  mp_window = mp_buf_begin;
}

// Takes a free iterator from the pool before making a new one. A reused iterator may stand
// anywhere, which does not matter because Process seeks before reading. The sibling starts at
// offset 0 with no stream length, whatever the original's state.
ThreadSafeFilter::ThreadSafeFilter(const ThreadSafeFilter& sibling)
    : BufFilter(nullptr, kBufferSize, true),
      m_pool(sibling.m_pool),
      m_mutex(sibling.m_mutex),
      m_base_size(sibling.m_base_size),
      m_name(sibling.m_name) {
  if (m_pool->HasFree()) {
    m_base_filter = m_pool->At(m_pool->PopFree());
  } else {
    std::unique_ptr<Filter> it = sibling.m_base_filter->CreateInputIterator();
    m_base_filter = it.get();
    m_pool->Add(it.release());
  }
  mp_window = mp_buf_begin;
}

ThreadSafeFilter::~ThreadSafeFilter() {
  if (m_mutex && m_pool && m_base_filter) {
    // The iterator goes back to the free list for a later sibling instead of being destroyed. The
    // lock ends with this block, before the mutex can be released below.
    boost::mutex::scoped_lock lock(*m_mutex);
    UInt32 index = m_pool->IndexOf(m_base_filter);
    if (index < m_pool->IteratorCount()) m_pool->PushFree(index);
  }
  // The pool (and with the last sibling every iterator) goes before the mutex.
  m_pool.Clear();
  m_mutex.reset();
}

UChar* ThreadSafeFilter::Begin() {
  if (m_window_len == 0) m_window_len = Process();
  return mp_window;
}

UInt32 ThreadSafeFilter::Size() {
  if (m_window_len == 0) m_window_len = Process();
  return m_window_len;
}

void ThreadSafeFilter::Consume(UInt64 num_bytes) {
  m_pos += static_cast<Int64>(num_bytes);
  BufFilter::Consume(num_bytes);
}

// Expects the old window to be consumed, so that m_pos is the offset of the next byte to read.
// Unlike the position, the limit is charged when bytes enter a window, not when they are consumed.
UInt32 ThreadSafeFilter::Process() {
  if (m_has_limit && m_remaining == 0) return 0;
  if (m_delivered >= m_buffered) {
    m_buffered = m_delivered = 0;
    UInt64 want = kBufferSize;
    if (m_has_limit) want = std::min(want, m_remaining);
    boost::mutex::scoped_lock lock(*m_mutex);
    // The iterator is shared through the pool: never assume it stayed put.
    m_base_filter->Seek(m_pos, e_begin);
    FilterReader reader(m_base_filter);
    m_buffered = reader.Read(mp_buf_begin, static_cast<UInt32>(want));
  }
  UInt32 k = m_buffered - m_delivered;
  if (m_has_limit) k = static_cast<UInt32>(std::min<UInt64>(k, m_remaining));
  mp_window = mp_buf_begin + m_delivered;
  if (m_has_limit) m_remaining -= k;
  m_delivered += k;
  return k;
}

// The end itself is a valid target: with size 100, offset 100 is accepted and 101 throws. A
// refused seek changes nothing.
void ThreadSafeFilter::Seek(Int64 offset, SeekOrigin origin) {
  Int64 base = origin == e_cur ? m_pos : origin == e_end ? m_base_size : 0;
  Int64 tmp_offset = base + offset;
  if (!(tmp_offset >= 0 && tmp_offset <= m_base_size))
    KYV_FILTER_THROW("kyv::Filters::ThreadSafeFilter::Seek",
                     "tmp_offset >= 0 && tmp_offset <= (Int64)m_base_size", "Seek failed");
  m_pos = tmp_offset;
  // Nothing read before the seek can be shown again.
  mp_window = mp_buf_begin;
  m_window_len = 0;
  m_buffered = m_delivered = 0;
  m_count = 0;
}

// Cuts the window to len but keeps the bytes behind it in the buffer, so a later, longer length
// can show them without reading again. With 4096 buffered, the window at 1000 and len 500, the
// window ends at 1500 and nothing remains.
void ThreadSafeFilter::SetStreamLength(UInt64 len) {
  UInt32 start = static_cast<UInt32>(mp_window - mp_buf_begin);
  UInt32 available = m_buffered > start ? m_buffered - start : 0;
  UInt32 window = static_cast<UInt32>(std::min<UInt64>(len, available));
  m_window_len = window;
  m_delivered = start + window;
  m_has_limit = true;
  m_remaining = len - window;
}

std::unique_ptr<Filter> ThreadSafeFilter::CreateInputIterator() {
  // Held while the sibling is built, because that constructor uses the pool and this filter's
  // iterator without locking.
  boost::mutex::scoped_lock lock(*m_mutex);
  return std::unique_ptr<Filter>(new ThreadSafeFilter(*this));
}

const UString& ThreadSafeFilter::GetFilePath() const { return m_base_filter->GetFilePath(); }

Int64 ThreadSafeFilter::Truncate(Int64 new_size) {
  boost::mutex::scoped_lock lock(*m_mutex);
  Int64 result = new_size;
  // Each iterator in the pool is called, free ones too, and the last answer is returned.
  for (UInt32 i = 0; i < m_pool->IteratorCount(); ++i) result = m_pool->At(i)->Truncate(new_size);
  return result;
}

Int64 ThreadSafeFilter::FileSize() { return m_base_size; }

}  // namespace Filters
}  // namespace kyv
