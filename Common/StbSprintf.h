#pragma once
// The formatting engine behind the library's printf-style routines.
#include <cstdarg>

#define STB_SPRINTF_MIN 512
#include <stb_sprintf.h>
