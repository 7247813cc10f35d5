#include "Filters/RunLengthDecode.h"

#include <algorithm>
#include <cstring>

namespace kyv {
namespace Filters {

RunLengthDecode::RunLengthDecode(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : CursorDecodeFilter(std::move(source), buffer_size) {}

const char* RunLengthDecode::GetName() const { return "RunLengthDecode"; }

UInt32 RunLengthDecode::Process() {
  if (m_eod) return 0;
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  while (n < m_buf_size) {
    if (m_run_left == 0) {
      Int32 len = m_reader.Get();
      if (len < 0 || len == 128) {
        m_eod = true;
        break;
      }
      if (len < 128) {
        m_repeat = false;
        m_run_left = static_cast<UInt32>(len) + 1;
      } else {
        m_repeat = true;
        m_run_left = 257u - static_cast<UInt32>(len);
        // The end of the source reads as -1, stored as the byte 0xFF.
        m_run_byte = static_cast<UChar>(m_reader.Get());
      }
    }
    UInt32 k = std::min(m_run_left, m_buf_size - n);
    if (m_repeat) {
      std::memset(out + n, m_run_byte, k);
    } else {
      UInt32 got = m_reader.Read(out + n, k);
      // Bytes missing at the end of the source read as 0xFF; the next length
      // byte then ends the data.
      if (got < k) std::memset(out + n + got, 0xFF, k - got);
    }
    n += k;
    m_run_left -= k;
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv
