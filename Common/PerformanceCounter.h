#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Common {

// A high-resolution monotonic counter for timing; its value has no meaning
// beyond differences between two readings.
UInt64 GetPerformanceCounter();

// The length of one counter tick in seconds.
double SecondsPerCount();

}  // namespace Common
}  // namespace kyv
