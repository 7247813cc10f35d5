/*
 * Manages the buffer and the window that callers move through. Begin and Size each run Process
 * when the window is empty, so whichever is called first refills it and the other then sees the
 * same bytes, until Consume has used them up.
 */
#include "Filters/BufFilter.h"

#include <new>

namespace kyv {
namespace Filters {

BufFilter::BufFilter(bool is_input) : m_is_input(is_input) {}

BufFilter::BufFilter(std::unique_ptr<Filter> attached, UInt32 buffer_size, bool is_input,
                     UChar* buffer)
    : Filter(std::move(attached)), m_is_input(is_input) {
  if (buffer) {
    mp_buf_begin = buffer;
    m_owns_buffer = false;
  } else {
    mp_buf_begin = new UChar[buffer_size];
    m_owns_buffer = true;
  }
  m_buf_size = buffer_size;
  mp_buf_end = mp_buf_begin + buffer_size;
  if (is_input) {
    mp_window = mp_buf_end;
    m_window_len = 0;
  } else {
    mp_window = mp_buf_begin;
    m_window_len = buffer_size;
  }
}

BufFilter::~BufFilter() { FreeBuffer(); }

void BufFilter::FreeBuffer() {
  // Ownership is cleared afterwards, so that a second call, such as the destructor's, deletes
  // nothing.
  if (m_owns_buffer) delete[] mp_buf_begin;
  m_owns_buffer = false;
  mp_buf_begin = mp_buf_end = mp_window = nullptr;
  m_buf_size = 0;
  m_window_len = 0;
}

void BufFilter::AllocateBuffer(UInt32 size) {
  // Allocated before the old buffer is freed: if new throws, the filter keeps its old state.
  UChar* buffer = new UChar[size];
  FreeBuffer();
  mp_buf_begin = buffer;
  mp_buf_end = buffer + size;
  m_buf_size = size;
  m_owns_buffer = true;
  mp_window = m_is_input ? mp_buf_end : mp_buf_begin;
  m_window_len = m_is_input ? 0 : size;
}

UChar* BufFilter::Begin() {
  if (m_window_len != 0) return mp_window;
  m_window_len = Process();
  // Read only after Process, which in a subclass may have moved the buffer.
  mp_window = mp_buf_begin;
  return mp_buf_begin;
}

UInt32 BufFilter::Size() {
  if (m_window_len != 0) return m_window_len;
  // A result of 0 leaves the window empty, so the next call runs Process again; a finished filter
  // must keep returning 0.
  m_window_len = Process();
  mp_window = mp_buf_begin;
  return m_window_len;
}

void BufFilter::Consume(UInt64 num_bytes) {
  m_count += num_bytes;
  mp_window += num_bytes;
  // The length is unsigned, so num_bytes must not exceed it.
  m_window_len -= static_cast<UInt32>(num_bytes);
}

UInt64 BufFilter::Count() const { return m_count; }

UInt64 BufFilter::SetCount(UInt64 new_count) {
  UInt64 old = m_count;
  m_count = new_count;
  return old;
}

bool BufFilter::IsInputFilter() const { return m_is_input; }

void BufFilter::ResetWindow() {
  m_count = 0;
  if (m_is_input) {
    mp_window = mp_buf_end;
    m_window_len = 0;
  } else {
    mp_window = mp_buf_begin;
    m_window_len = m_buf_size;
  }
}

}  // namespace Filters
}  // namespace kyv
