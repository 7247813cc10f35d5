#include "Common/SystemUtils.h"

#include <cerrno>
#include <cstring>

namespace kyv {
namespace Common {

namespace {

// glibc's strerror_r gives "Unknown error N" for codes it has no text for;
// strerrordesc_np tells those apart without depending on the locale.
bool SystemKnowsError(int code) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrordesc_np(code) != nullptr;
#else
  return code > 0;
#endif
}

// Adapts to both forms of strerror_r: the GNU one returns the text (maybe a
// static string), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* ErrorTextFrom(char* result, const char*) { return result; }
[[maybe_unused]] const char* ErrorTextFrom(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

}  // namespace

UString GetCloudFontCacheFolder() {
  return UString();
}

std::string GetLastWindowsErrorText() {
  const int code = errno;
  return GetSystemErrorText(code);
}

std::string GetSystemErrorText(int code) {
  if (SystemKnowsError(code)) {
    char buffer[256] = {};
    const char* text = ErrorTextFrom(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text != nullptr && *text != '\0') return text;
  }
  return "Windows System Error Code: " + std::to_string(code);
}

}  // namespace Common
}  // namespace kyv
