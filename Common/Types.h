#pragma once
// Fixed-width names used across the library.
#include <cstddef>
#include <cstdint>

namespace kyv {

using Int8 = std::int8_t;
using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using Byte = std::uint8_t;
using UChar = unsigned char;

// One UTF-16 code unit; code points are UInt32.
using Unicode = char16_t;

}  // namespace kyv
