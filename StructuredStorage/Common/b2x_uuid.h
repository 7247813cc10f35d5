#pragma once
#include <vector>

#include "Common/Types.h"

namespace kyv {

// A 16-byte GUID kept in the order its bytes came.
class b2x_uuid {
public:
  b2x_uuid() = default;
  explicit b2x_uuid(const std::vector<UInt8>& vec);
  const UInt8* data() const { return m_bytes; }
  std::vector<UInt8> ToVector() const { return std::vector<UInt8>(m_bytes, m_bytes + 16); }
  friend bool operator==(const b2x_uuid& a, const b2x_uuid& b);

private:
  UInt8 m_bytes[16] = {};
};

}  // namespace kyv
