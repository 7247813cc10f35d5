/*
 * Walks the rows with m_row and m_offset as its whole position. When a row is used up, Size steps
 * to the next through Process, so it must be called between Consume and Begin.
 */
#include "Filters/StridedExtBufFilter.h"

namespace kyv {
namespace Filters {

StridedExtBufFilter::StridedExtBufFilter(const BitmapDescription& bitmap)
    : mp_first_row(bitmap.Data()),
      m_stride(bitmap.Stride()),
      m_row_len(VerifyMemSized(bitmap.RowBytes())),
      m_num_rows(bitmap.Height()) {}

UChar* StridedExtBufFilter::Begin() {
  return const_cast<UChar*>(mp_first_row) + static_cast<UInt64>(m_row) * m_stride + m_offset;
}

UInt32 StridedExtBufFilter::Size() {
  if (m_row >= m_num_rows) return 0;
  if (mp_first_row && m_offset < m_row_len) return m_row_len - m_offset;
  return Process();
}

// Must not pass the end of the row; only Size changes rows.
void StridedExtBufFilter::Consume(UInt64 num_bytes) {
  m_offset += static_cast<UInt32>(num_bytes);
}

UInt64 StridedExtBufFilter::Count() const {
  Int64 passed = static_cast<Int64>(m_row) * m_row_len + m_offset;
  return static_cast<UInt64>(passed + m_count_adjust);
}

UInt64 StridedExtBufFilter::SetCount(UInt64 new_count) {
  VerifyMemSized(new_count);
  UInt64 old = Count();
  // With 10-byte rows, row 2 and offset 3 count 23; SetCount(0) stores -23.
  m_count_adjust += static_cast<Int64>(new_count) - static_cast<Int64>(old);
  return old;
}

UInt32 StridedExtBufFilter::Process() {
  ++m_row;
  m_offset = 0;
  if (m_row < m_num_rows) return m_row_len;
  // Held at the row count, so further calls do not raise Count.
  m_row = m_num_rows;
  return 0;
}

void StridedExtBufFilter::ResetWindow() {
  m_offset = 0;
  m_row = 0;
}

}  // namespace Filters
}  // namespace kyv
