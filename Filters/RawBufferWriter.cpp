/*
 * Appends to caller memory behind the bytes already used.
 */
#include "Filters/RawBufferWriter.h"

#include <cstring>

namespace kyv {
namespace Filters {

void RawBufferWriter::Init(UChar* base, UInt32 capacity, UInt32 used) {
  if (used > capacity) used = capacity;
  m_pos = base + used;
  m_end = base + capacity;
  m_written = used;
  m_capacity = capacity;
}

bool RawBufferWriter::Write(const void* data, UInt32 n) {
  // An exact fit is refused too: with 4 bytes of room, 3 are accepted but 4 are not.
  if (!(n < Room())) return false;
  std::memcpy(m_pos, data, n);
  m_pos += n;
  m_written += n;
  return true;
}

}  // namespace Filters
}  // namespace kyv
