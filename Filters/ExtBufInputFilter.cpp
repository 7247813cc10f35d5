/*
 * Serves a caller's memory block as one input window, with an optional cap on the bytes still to
 * be read. The window pointer is the read position and m_remaining holds the cap. Seek and
 * SetStreamLength derive the window length from that cap and the bytes left in the block. An
 * iterator is a copy over the same bytes, which PositionIterator then moves into place.
 */
#include "Filters/ExtBufInputFilter.h"

#include <algorithm>

#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

ExtBufInputFilter::ExtBufInputFilter(const void* data, UInt32 len) : BufFilter(true) {
  if (!data) len = 0;
  mp_buf_begin = const_cast<UChar*>(static_cast<const UChar*>(data));
  mp_buf_end = mp_buf_begin + len;
  m_buf_size = len;
  mp_window = mp_buf_begin;
  m_window_len = len;
}

ExtBufInputFilter::ExtBufInputFilter(const ExtBufInputFilter& other) : BufFilter(true) {
  mp_buf_begin = other.mp_buf_begin;
  mp_buf_end = other.mp_buf_end;
  m_buf_size = other.m_buf_size;
  mp_window = mp_buf_begin;
  m_window_len = other.m_window_len;
}

void ExtBufInputFilter::ResetBuffer(const void* data, UInt32 len, UInt32 window_len) {
  // Taken first, because the old block may be deleted next. At offset 10, a new block of 6 bytes
  // puts the window at 6 with length 0.
  UInt32 offset = static_cast<UInt32>(mp_window - mp_buf_begin);
  if (m_owns_buffer) delete[] mp_buf_begin;
  m_owns_buffer = false;
  if (!data) len = 0;
  offset = std::min(offset, len);
  mp_buf_begin = const_cast<UChar*>(static_cast<const UChar*>(data));
  mp_buf_end = mp_buf_begin + len;
  m_buf_size = len;
  mp_window = mp_buf_begin + offset;
  // The window never reaches past the new bytes.
  m_window_len = std::min(window_len, len - offset);
}

void ExtBufInputFilter::Consume(UInt64 num_bytes) {
  // An oversized count throws here, before the limit has changed.
  UInt32 n = VerifyMemSized(num_bytes);
  if (m_remaining != kNoLimit) m_remaining -= std::min(n, m_remaining);
  BufFilter::Consume(num_bytes);
}

UInt64 ExtBufInputFilter::SetCount(UInt64 new_count) {
  KYV_FILTER_ASSERT(new_count < 0xFFFFFFFFull, "kyv::Filters::ExtBufInputFilter::SetCount",
                    "Count out of range");
  UInt64 old = m_count;
  m_count = new_count;
  // Count plus the remaining limit stays constant.
  if (m_remaining != kNoLimit) {
    Int64 r = static_cast<Int64>(m_remaining) + static_cast<Int64>(old) -
              static_cast<Int64>(new_count);
    // The upper bound keeps a finite limit from turning into kNoLimit. With count 10 and 90 left,
    // a new count of 30 leaves 70.
    m_remaining = static_cast<UInt32>(std::clamp<Int64>(r, 0, kNoLimit - 1));
  }
  return old;
}

void ExtBufInputFilter::SetStreamLength(UInt64 len) {
  m_remaining = VerifyMemSized(len);
  m_window_len = std::min<UInt32>(m_remaining, static_cast<UInt32>(mp_buf_end - mp_window));
}

Int64 ExtBufInputFilter::Tell() { return mp_window - mp_buf_begin; }

void ExtBufInputFilter::Seek(Int64 offset, SeekOrigin origin) {
  const Int64 len = mp_buf_end - mp_buf_begin;
  Int64 base = origin == e_begin ? 0 : origin == e_cur ? (mp_window - mp_buf_begin) : len;
  // From e_end, offset -4 in a block of 10 gives 6. Target 10, the end itself, is allowed and
  // leaves an empty window.
  Int64 target = base + offset;
  if (!(offset <= len && target <= len && 0 <= target))
    KYV_FILTER_THROW("kyv::Filters::ExtBufInputFilter::Seek",
                     "offset <= (mp_buf_end - mp_buf_begin) && new_pos<=mp_buf_end && "
                     "mp_buf_begin<=new_pos",
                     "seek failed");
  mp_window = mp_buf_begin + target;
  m_count = 0;
  m_window_len = std::min<UInt32>(m_remaining, static_cast<UInt32>(len - target));
}

// Seek zeroes the count, so SetCount must follow it; SetStreamLength comes last to set the exact
// limit and shorten the window to it.
void ExtBufInputFilter::PositionIterator(ExtBufInputFilter& it) {
  it.Seek(Tell(), e_begin);
  it.SetCount(Count());
  it.SetStreamLength(m_remaining);
}

std::unique_ptr<Filter> ExtBufInputFilter::CreateInputIterator() {
  auto it = std::make_unique<ExtBufInputFilter>(*this);
  PositionIterator(*it);
  return it;
}

}  // namespace Filters
}  // namespace kyv
