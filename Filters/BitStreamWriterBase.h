#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// Packs samples of 1 to 32 bits, most significant bit first, into bytes handed
// to PutByte. A writer must be flushed: pending bits are written only then.
class BitStreamWriterBase {
public:
  explicit BitStreamWriterBase(Int32 bits)
      : m_mask(bits >= 32 ? ~0u : (1u << bits) - 1), m_bits(bits) {}
  virtual ~BitStreamWriterBase() = default;

  // Writes the pending bits, the last byte completed with 0 bits.
  virtual void Flush();
  virtual void PutByte(UChar byte) = 0;
  // Writes the low `width` bits of `value` (width 0 to 32; 0 writes nothing),
  // whatever the writer's own sample width.
  void PutBits(UInt32 value, Int32 width) {
    if (width <= 0) return;
    if (width > 32) width = 32;
    if (m_free < width) WriteFullBytes();
    m_free -= width;
    const UInt32 mask = width >= 32 ? ~0u : (1u << width) - 1;
    m_acc |= static_cast<UInt64>(value & mask) << m_free;
  }
  // Completes the pending byte with 0 bits and hands it on; the next value
  // starts on a byte boundary.
  void AlignToByte() { BitStreamWriterBase::Flush(); }

  void PutSample(UInt32 value) {
    if (m_bits == 0) return;
    if (m_free < m_bits) WriteFullBytes();
    m_free -= m_bits;
    m_acc |= static_cast<UInt64>(value & m_mask) << m_free;
  }

protected:
  // Bits still free in the accumulator, which fills from the top. It is 64 bits
  // wide so that a sample of any width fits beside up to 7 bits of a byte not
  // yet complete.
  Int32 m_free = 64;
  UInt64 m_acc = 0;
  UInt32 m_mask;
  Int32 m_bits;

private:
  void WriteFullBytes();
};

}  // namespace Filters
}  // namespace kyv
