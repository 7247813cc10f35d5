#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// A bounded cursor over caller memory. Reads never go past the end; every read
// adds to two running byte counts (one for the caller to reset, one in total).
class RawBufferReader {
public:
  // Reads from *data for len bytes.
  RawBufferReader(const UChar** data, UInt32 len);

  // Copies min(len, bytes left) bytes and returns how many; 0 at the end.
  UInt32 Read(void* buf, UInt32 len);
  UInt32 Read1(void* out) { return Read(out, 1); }
  // Two or four bytes as they lie (no byte-order conversion).
  UInt32 Read2(void* out) { return Read(out, 2); }
  UInt32 Read4(void* out) { return Read(out, 4); }
  // Advances n bytes and returns n when that many are left; otherwise moves
  // to the end and returns the bytes skipped (0 at the end already).
  UInt32 Skip(UInt32 n);

  UInt32 BytesLeft() const { return static_cast<UInt32>(m_end - m_pos); }
  UInt32 Length() const { return m_len; }
  UInt32 GetCount() const { return m_count; }
  void ResetCount() { m_count = 0; }
  UInt32 GetTotalCount() const { return m_total; }

private:
  const UChar** m_data;
  UInt32 m_len;
  UInt32 m_count = 0;
  UInt32 m_total = 0;
  const UChar* m_pos;
  const UChar* m_end;
};

}  // namespace Filters
}  // namespace kyv
