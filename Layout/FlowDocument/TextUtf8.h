#pragma once
// Lenient UTF-8 reading for layout text: a malformed or cut-off sequence
// counts as one byte standing for U+FFFD, so any bytes can be walked.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// The code point at `pos`, advancing pos by its length (at least 1).
UInt32 Utf8Next(StringRef text, UInt32& pos);
// True when every byte belongs to a well-formed sequence (no overlong
// forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(StringRef text);
// Appends the UTF-8 form of a code point (U+FFFD for one out of range).
void Utf8Append(std::string& out, UInt32 cp);

}  // namespace Layout
}  // namespace kyv
