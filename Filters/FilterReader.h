#pragma once
#include <vector>

#include "Common/Types.h"
#include "Filters/FilterRWBase.h"

namespace kyv {
template <typename T, UInt32 N>
class FlexVector;

namespace Filters {

// Reads from any input filter. The end of the data is a short count or -1,
// never an exception.
class FilterReader : public FilterRWBase {
public:
  FilterReader() = default;
  explicit FilterReader(Filter* filter) : FilterRWBase(filter) {}
  FilterReader(Filter& filter) : FilterRWBase(filter) {}

  // Copies up to len bytes; fewer only when the data ended.
  UInt32 Read(UChar* buf, UInt32 len);
  UInt32 Read(char* buf, UInt32 len) { return Read(reinterpret_cast<UChar*>(buf), len); }
  // The next byte (0..255), consumed; -1 at the end.
  Int32 Get() {
    if (mp_cur == mp_end && NextWindow() == 0) return -1;
    return *mp_cur++;
  }
  // The next byte without consuming it; -1 at the end.
  Int32 Peek() {
    if (mp_cur == mp_end && NextWindow() == 0) return -1;
    return *mp_cur;
  }
  // Skips every byte b with table[b] != 0 and returns the first other byte,
  // unconsumed; -1 when the data ends first.
  Int32 SkipWhile(const UChar table[256]);
  // A pointer to the next n bytes when the current window holds them; null
  // otherwise. Nothing is consumed.
  const UChar* TryPeekBytes(Int32 n);
  // Copies the next n bytes and moves past them when the current window holds
  // them; otherwise copies nothing and returns false.
  bool TryRead(UChar* buf, UInt32 n);
  // The whole length of a seekable filter; use only before reading.
  UInt64 TotalFilterSize();

  // Replaces `out` with the rest of the data, read in steps of
  // max(chunk, 128) bytes (2048 without a chunk); returns the byte count.
  UInt32 ReadAll(std::vector<UInt8>& out, UInt32 chunk);
  UInt32 ReadAll(std::vector<UInt8>& out) { return ReadAll(out, 2048); }
  UInt32 ReadAll(FlexVector<UInt8, 0>& out, UInt32 chunk);
  UInt32 ReadAll(FlexVector<UInt8, 0>& out) { return ReadAll(out, 2048); }

  // Bytes left in the held window after the cursor.
  UInt32 BytesInWindow() const { return static_cast<UInt32>(mp_end - mp_cur); }
};

}  // namespace Filters
}  // namespace kyv
