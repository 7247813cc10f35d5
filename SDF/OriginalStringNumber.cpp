/*
 * Builds a number that owns a zero-terminated copy of its source text, length + 1 bytes in all.
 */
#include "SDF/OriginalStringNumber.h"

#include <cstring>

namespace kyv {
namespace SDF {

OriginalStringNumber::OriginalStringNumber(double value, const char* text, UInt32 length)
    : Number(value), m_text(new char[static_cast<size_t>(length) + 1]), m_length(length) {
  if (length != 0) std::memcpy(m_text.get(), text, length);
  m_text[length] = '\0';
}

}  // namespace SDF
}  // namespace kyv
