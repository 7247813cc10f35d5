/*
 * Reads caller memory through a clamped cursor; *data is read only at construction, so changing
 * that pointer later does not move the cursor.
 */
#include "Filters/RawBufferReader.h"

#include <algorithm>
#include <cstring>

namespace kyv {
namespace Filters {

RawBufferReader::RawBufferReader(const UChar** data, UInt32 len)
    : m_data(data), m_len(data && *data ? len : 0) {
  m_pos = data ? *data : nullptr;
  m_end = m_pos + m_len;
}

UInt32 RawBufferReader::Read(void* buf, UInt32 len) {
  UInt32 n = std::min(len, BytesLeft());
  if (n == 0) return 0;
  std::memcpy(buf, m_pos, n);
  m_pos += n;
  m_count += n;
  m_total += n;
  return n;
}

// Moves the cursor without adding to m_count or m_total.
UInt32 RawBufferReader::Skip(UInt32 n) {
  UInt32 left = BytesLeft();
  UInt32 step = std::min(n, left);
  m_pos += step;
  return step;
}

}  // namespace Filters
}  // namespace kyv
