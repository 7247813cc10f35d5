#pragma once
// In-place ASCII case changes and a white-space test on byte buffers. Bytes
// outside ASCII (0x80 and above, so every byte of a UTF-8 sequence) are never
// changed.
#include "Common/Types.h"

namespace kyv {
namespace Common {

// 'a'..'z' become 'A'..'Z'; every other byte stays.
void AsciiToUpper(char* bytes, UInt32 length) noexcept;
// 'A'..'Z' become 'a'..'z'; every other byte stays.
void AsciiToLower(char* bytes, UInt32 length) noexcept;

// True when every byte is tab, line feed, vertical tab, form feed, carriage
// return or space; true for length 0.
bool IsAsciiWhitespace(const char* bytes, UInt32 length) noexcept;

}  // namespace Common
}  // namespace kyv
