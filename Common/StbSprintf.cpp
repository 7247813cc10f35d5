// The one translation unit that holds the formatting engine's code.
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_SPRINTF_IMPLEMENTATION
#include "Common/StbSprintf.h"
