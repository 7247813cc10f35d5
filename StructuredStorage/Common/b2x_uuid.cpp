/*
 * Copies sixteen bytes into a fixed array and compares such arrays byte for byte.
 */
#include "StructuredStorage/Common/b2x_uuid.h"

#include <cstring>

#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {

b2x_uuid::b2x_uuid(const std::vector<UInt8>& vec) {
  // Longer vectors pass too; bytes after the sixteenth are ignored.
  B2X_CHECK(vec.size() >= 16, "(int)vec.size() >= 16", b2x_msg::kUnexpectedVecSize);
  std::memcpy(m_bytes, vec.data(), 16);
}

bool operator==(const b2x_uuid& a, const b2x_uuid& b) {
  return std::memcmp(a.m_bytes, b.m_bytes, 16) == 0;
}

}  // namespace kyv
