#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

class Filter;

// Copies src into dst (limit 0: everything), commits and flushes dst; returns
// the bytes copied.
UInt64 CopyFilter(Filter& src, Filter& dst, UInt64 limit = 0);

// Whether two input filters deliver the same bytes: read in steps of 1,024
// bytes, equal exactly when every step has the same length and bytes. The
// object layer compares decoded stream data through it.
bool FilterDataEqual(Filter& a, Filter& b);

}  // namespace Filters
}  // namespace kyv
