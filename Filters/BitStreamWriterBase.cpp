/*
 * Drains the accumulator into PutByte from its top byte down: whole bytes to make room, everything
 * on a flush.
 */
#include "Filters/BitStreamWriterBase.h"

namespace kyv {
namespace Filters {

void BitStreamWriterBase::WriteFullBytes() {
  for (Int32 n = (64 - m_free) / 8; n > 0; --n) {
    PutByte(static_cast<UChar>(m_acc >> 56));
    m_acc <<= 8;
    m_free += 8;
  }
}

void BitStreamWriterBase::Flush() {
  // Rounds up: 13 pending bits give 2 bytes.
  for (Int32 n = (64 - m_free + 7) / 8; n > 0; --n) {
    PutByte(static_cast<UChar>(m_acc >> 56));
    m_acc <<= 8;
  }
  m_acc = 0;
  m_free = 64;
}

}  // namespace Filters
}  // namespace kyv
