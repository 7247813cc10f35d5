#pragma once
// Small services of the operating system that error messages and font lookup
// use.
#include <string>

#include "Common/UString.h"

namespace kyv {
namespace Common {

// The folder where the system keeps downloaded cloud fonts, with a trailing
// separator, or the empty string when there is none. Linux has no such
// folder: always empty.
UString GetCloudFontCacheFolder();

// UTF-8 text describing the calling thread's last system error (errno), read
// before anything else can change it. A code the system has no text for gives
// "Windows System Error Code: " and the code in decimal.
std::string GetLastWindowsErrorText();

// The same for a given error code.
std::string GetSystemErrorText(int code);

}  // namespace Common
}  // namespace kyv
