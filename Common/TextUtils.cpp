/*
 * Changes case and tests for white space by comparing byte ranges, without a locale; the length
 * alone bounds each loop, so a zero byte does not end it.
 */
#include "Common/TextUtils.h"

namespace kyv {
namespace Common {

void AsciiToUpper(char* bytes, UInt32 length) noexcept {
  for (UInt32 i = 0; i < length; ++i) {
    if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - ('a' - 'A'));
  }
}

void AsciiToLower(char* bytes, UInt32 length) noexcept {
  for (UInt32 i = 0; i < length; ++i) {
    if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + ('a' - 'A'));
  }
}

bool IsAsciiWhitespace(const char* bytes, UInt32 length) noexcept {
  for (UInt32 i = 0; i < length; ++i) {
    const char c = bytes[i];
    // Tab to carriage return is the unbroken range 9 to 13.
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  }
  return true;
}

}  // namespace Common
}  // namespace kyv
