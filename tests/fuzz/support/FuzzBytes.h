#pragma once
// A fuzz target's input read as bytes, numbers and texts. An exhausted input
// reads as zeros, so every target runs to its end whatever it is given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace fuzz {

struct FuzzBytes {
  const uint8_t* p;
  size_t n;

  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Four bytes, most significant first.
  Int32 Int() {
    UInt32 v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<Int32>(v);
  }
  // The next bytes as a text of fewer than `most` bytes.
  std::string Bytes(size_t most) {
    size_t len = Byte() % most;
    if (len > n) len = n;
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

// The input cut at its first two NUL bytes; a missing cut leaves the later
// pieces empty.
inline std::array<std::string, 3> SplitAtTwoNuls(const std::string& input) {
  const size_t a = input.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : input.find('\0', a + 1);
  return {input.substr(0, a),
          a == std::string::npos ? std::string()
                                 : input.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
          b == std::string::npos ? std::string() : input.substr(b + 1)};
}

}  // namespace fuzz
}  // namespace kyv
