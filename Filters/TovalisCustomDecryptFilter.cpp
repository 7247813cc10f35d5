/*
 * Undoes a repeating four-byte XOR on the bytes of the attached source. The constructor combines
 * the caller's key with a process-wide constant, and Process gathers a buffer, decodes it in place
 * and carries the key position to the next one.
 */
#include "Filters/TovalisCustomDecryptFilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kyv {
namespace Filters {

namespace {
// Read once per filter, at construction, so a change affects only filters built later. Relaxed
// order is enough because no other data depends on it.
std::atomic<UInt32> g_key_constant{TovalisCustomDecryptFilter::kDefaultKeyConstant};
}

void TovalisCustomDecryptFilter::SetKeyConstant(UInt32 value) {
  g_key_constant.store(value, std::memory_order_relaxed);
}

UInt32 TovalisCustomDecryptFilter::GetKeyConstant() {
  return g_key_constant.load(std::memory_order_relaxed);
}

TovalisCustomDecryptFilter::TovalisCustomDecryptFilter(std::unique_ptr<Filter> source,
                                                       UInt32 key, UInt32 buffer_size)
    : BufFilter(std::move(source), buffer_size, true), m_key(key ^ GetKeyConstant()) {}

const char* TovalisCustomDecryptFilter::GetName() const { return "TovalisCustomDecryptFilter"; }

void TovalisCustomDecryptFilter::Flush() {}

UInt32 TovalisCustomDecryptFilter::Process() {
  if (m_eod) return 0;
  UInt32 filled = 0;
  while (filled < m_buf_size) {
    UInt32 n = m_attached ? m_attached->Size() : 0;
    if (n == 0) {
      // Bytes gathered before the end are still decoded and returned; the next call gives 0.
      m_eod = true;
      break;
    }
    UInt32 k = std::min(n, m_buf_size - filled);
    std::memcpy(mp_buf_begin + filled, m_attached->Begin(), k);
    m_attached->Consume(k);
    filled += k;
  }
  // Byte k of the stream takes key byte k mod 4, least significant first,
  // whatever the buffer size.
  UChar key[4] = {static_cast<UChar>(m_key), static_cast<UChar>(m_key >> 8),
                  static_cast<UChar>(m_key >> 16), static_cast<UChar>(m_key >> 24)};
  for (UInt32 k = 0; k < filled; ++k) mp_buf_begin[k] ^= key[(m_phase + k) & 3];
  // After 6 bytes from phase 0, the next buffer starts with key byte 2.
  m_phase = (m_phase + filled) & 3;
  return filled;
}

}  // namespace Filters
}  // namespace kyv
