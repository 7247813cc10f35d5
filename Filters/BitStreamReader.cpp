/*
 * Cuts samples out of single source bytes, keeping the last byte and its count of untaken bits
 * between calls, so that samples may straddle bytes and change width.
 */
#include "Filters/BitStreamReader.h"

#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// Shifting a 32-bit value by 32 is undefined, so the full width is handled apart.
inline UInt32 LowMask(Int32 n) { return n >= 32 ? ~0u : (1u << n) - 1; }

}  // namespace

BitStreamReader::BitStreamReader(Filter* filter, Int32 bits) : m_reader(filter) { SetBits(bits); }

void BitStreamReader::SetBits(Int32 bits) {
  m_bits = bits;
  m_mask = LowMask(bits);
}

UInt32 BitStreamReader::GetSample(Int32 bits) {
  SetBits(bits);
  return GetSample();
}

UInt32 BitStreamReader::GetSample() {
  Int32 n = m_bits;
  if (m_bits_left > 0 && m_bits_left >= n) {
    m_bits_left -= n;
    return (m_last_byte >> m_bits_left) & LowMask(n);
  }
  UInt32 result = 0;
  // A 12-bit sample with 3 bits left takes those 3, then a whole byte, then the top bit of the
  // next, leaving 7.
  if (m_bits_left > 0) {
    result = m_last_byte & LowMask(m_bits_left);
    n -= m_bits_left;
    m_bits_left = 0;
  }
  while (n > 0) {
    const Int32 c = m_reader.Get();
    if (c < 0) {
      KYV_FILTER_THROW("kyv::Filters::BitStreamReader::GetSample", "false",
                       "BitsPerSample per sample is not valid.");
    }
    m_last_byte = static_cast<UInt32>(c);
    if (n < 8) {
      m_bits_left = 8 - n;
      return (result << n) | (m_last_byte >> m_bits_left);
    }
    result = (result << 8) | m_last_byte;
    n -= 8;
  }
  return result;
}

}  // namespace Filters
}  // namespace kyv
