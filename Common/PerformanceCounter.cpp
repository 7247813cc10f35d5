/*
 * Forwards to the platform's monotonic clock; a difference of counts times SecondsPerCount gives
 * elapsed seconds.
 */
#include "Common/PerformanceCounter.h"

#include "Common/Platform/Platform.h"

namespace kyv {
namespace Common {

UInt64 GetPerformanceCounter() { return Platform::GetMonotonicCounter(); }

double SecondsPerCount() { return Platform::GetMonotonicSecondsPerCount(); }

}  // namespace Common
}  // namespace kyv
