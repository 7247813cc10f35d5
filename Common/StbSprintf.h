#pragma once
// The formatting engine behind the library's printf-style routines.
#include <cstdarg>

#define STB_SPRINTF_MIN 512
// Byte-wise copies: the engine's unaligned word stores trip the sanitizers.
#define STB_SPRINTF_NOUNALIGNED
#include <stb_sprintf.h>
