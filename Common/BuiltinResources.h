#pragma once
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// The resource file built into the program at build time: a PDF file (no
// catalog) whose trailer holds the 14 standard fonts under F, the predefined
// CMaps under C, the scripting implementation under JS ("compiled.js") and the
// default CMYK output profile under ICC ("DefaultCMYK"). Both values are fixed
// before main runs; the bytes are never copied or freed.
extern const Byte* const gl_builtin_resource_data;
extern const Int32 gl_builtin_resource_size;

// Where the default CMYK profile (the data of the trailer's ICC DefaultCMYK
// stream, stored unfiltered) lies in the built-in bytes, so that colour
// management can copy it without opening the resources document.
extern const UInt32 gl_builtin_cmyk_profile_offset;
extern const UInt32 gl_builtin_cmyk_profile_size;

}  // namespace PDF
}  // namespace kyv
