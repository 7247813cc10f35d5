#pragma once
// Numbers against their defaults, and colour components as PDF number text.
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// A number within 1e-6 of 1 (of 0).
bool IsNumberOne(const SDF::Obj* obj);
bool IsNumberZero(const SDF::Obj* obj);

// A 0..255 component text as a 0..1 number rounded to `places` decimals
// (halves away from zero), printed with "%.6g". Text that does not start
// with a number is 0.
std::string FormatColorComponent(const char* text, Int32 places);

}  // namespace PDF
}  // namespace kyv
