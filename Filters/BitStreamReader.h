#pragma once
#include "Common/Types.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

class Filter;

// Reads packed samples of 1 to 32 bits, most significant bit first, from an
// input filter. The data ending inside a sample throws.
class BitStreamReader {
public:
  BitStreamReader(Filter* filter, Int32 bits);

  // The next sample at the current width.
  UInt32 GetSample();
  // Sets the width for this and every later sample, then reads one.
  UInt32 GetSample(Int32 bits);

  FilterReader& GetReader() { return m_reader; }

private:
  void SetBits(Int32 bits);

  FilterReader m_reader;
  Int32 m_bits;
  UInt32 m_mask;
  UInt32 m_last_byte = 0;
  // Bits of the last byte not taken yet.
  Int32 m_bits_left = 0;
};

}  // namespace Filters
}  // namespace kyv
