/*
 * Copies or compares whole filters by putting temporary cursors on them, which commit what they
 * used when they go out of scope.
 */
#include "Filters/FilterUtils.h"

#include <cstring>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"

namespace kyv {
namespace Filters {

UInt64 CopyFilter(Filter& src, Filter& dst, UInt64 limit) {
  FilterReader reader(src);
  FilterWriter writer(dst);
  UInt64 copied = writer.WriteFilter(reader, limit);
  writer.Flush();
  return copied;
}

bool FilterDataEqual(Filter& a, Filter& b) {
  FilterReader ra(a);
  FilterReader rb(b);
  UChar ba[1024];
  UChar bb[1024];
  for (;;) {
    UInt32 na = ra.Read(ba, sizeof ba);
    UInt32 nb = rb.Read(bb, sizeof bb);
    // Read comes up short only at the end of the data, so different lengths mean different totals,
    // however each filter sizes its windows.
    if (na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba, bb, na) != 0) return false;
  }
}

}  // namespace Filters
}  // namespace kyv
