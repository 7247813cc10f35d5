#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {

// Standard-alphabet Base64 with "=" padding.
std::string Base64Encode(const UInt8* data, UInt32 length);
// Lenient: decoding stops at the first character that cannot belong to the data.
std::string Base64Decode(const std::string& text);

}  // namespace kyv
