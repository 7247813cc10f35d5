#include "Common/KeyRange.h"

#include "Common/Exception.h"

namespace kyv {
namespace detail {

// The range is a template compiled into every includer: the report names one
// fixed place so that it reads the same from all of them.
void ThrowInvalidKeyRange(const char* function) {
  throw Common::Exception("start <= end", 74, "Common/NonOverlappingRangedMap", function,
                          "Range start must be less than or equal to end", 0);
}

}  // namespace detail
}  // namespace kyv
