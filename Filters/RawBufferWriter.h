#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// A bounded writer into caller memory. A write that does not fit leaves
// everything unchanged and answers false; the caller then enlarges or empties
// the buffer and writes again.
class RawBufferWriter {
public:
  RawBufferWriter() = default;

  void Init(UChar* base, UInt32 capacity, UInt32 used);
  // Only when n is less than the room left: copies, advances, returns true.
  bool Write(const void* data, UInt32 n);

  UInt32 BytesWritten() const { return m_written; }
  UInt32 Capacity() const { return m_capacity; }
  UInt32 Room() const { return static_cast<UInt32>(m_end - m_pos); }

private:
  UInt32 m_written = 0;
  UChar* m_pos = nullptr;
  UChar* m_end = nullptr;
  UInt32 m_capacity = 0;
};

}  // namespace Filters
}  // namespace kyv
